// How a lane kernel runs its voices, events or bubbles: the one setting every
// engine with lane kernels takes, so that tests and tools can hold each form
// to the others.
//
// Best takes eight side by side where the processor has AVX2 and four
// otherwise; Eight falls back to Four without AVX2; OneByOne runs the plain
// one-at-a-time code (engines whose lanes have no such form run four). Every
// form gives the same samples.
//
// Threads: plain values and pure functions; safe anywhere.
#pragma once

#include <cstdint>

namespace lumbra {

enum class LaneForm : uint8_t { Best, Four, Eight, OneByOne };

// Best and Eight as this processor runs them (Eight or Four); the others as
// they are.
LaneForm resolveLaneForm(LaneForm form);

// The lanes a resolved form runs side by side: 1, 4 or 8.
inline int laneCount(LaneForm resolved) {
    return resolved == LaneForm::OneByOne ? 1 : resolved == LaneForm::Four ? 4 : 8;
}

}  // namespace lumbra
