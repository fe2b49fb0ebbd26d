/*
 * Draws a differing generator seed per engine instance and blends the room into a block.
 */
#include "framework/engine/engine_frame.h"

#include <chrono>

namespace lumbra {

uint32_t prepareSeed(std::atomic<uint32_t>& instanceCounter) {
    const uint32_t clock = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const uint32_t instance = instanceCounter.fetch_add(1, std::memory_order_relaxed) + 1u;
    return clock ^ (instance * 0x9E3779B9u);
}

void mixRoom(Space& room, float amount, float* left, float* right, uint32_t frames, float dryDrop) {
    // Negated so that a NaN amount also leaves the block dry.
    if (!(amount > 0.001f)) return;
    // Amount 0.5 with dryDrop 0.6 gives a dry gain of 0.7.
    room.mixInto(left, right, frames, amount, 1.0f - dryDrop * amount);
}

}  // namespace lumbra
