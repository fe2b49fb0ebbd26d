// What the family's tests know of each engine, kept in the engine's own test
// folder: tests/<namespace>/engine_facts.h, one per engine of
// instruments/engines.h, with these members in namespace
// <namespace>::test_facts:
//
//   kStems           the three stems the family's renders take: null (the
//                    table defaults), the loudest noise-driven built-in and
//                    one more (engines/engine_table.cpp)
//   kBlockTolerance  the largest difference allowed between block sizes,
//                    with the engine's reason (engines/block_size_test.cpp)
//   kPool            the voice pool at its smallest under a dense built-in
//                    (engines/block_size_test.cpp)
//   kLevels          its built-ins, and which of them are ours to hold under
//                    the clipper's knee (engines/builtin_level_test.cpp)
//   kRateCases       what its sample-rate cases compare
//                    (engines/sample_rate_test.cpp)
//   kLayer           what its scene layer record holds (scene/layers_test.cpp)
//   kWaiting         whether its spawns wait for a slot of a full pool, and
//                    the crowded built-in that holds them to it
//                    (engines/block_size_test.cpp)
//   kOnsets          whether its built-ins are held to have no ticks at their
//                    onsets and no clicks or DC as a scene layer, and which of
//                    them ask for ticks (engines/onset_test.cpp,
//                    scene/layer_sound_test.cpp)
//
// The tests include them all through "engine_list/test_facts.h" (written by
// cmake/LumbraEngines.cmake from the list) and build each table over the
// engines with LUMBRA_ENGINES, so that an engine without its header, or a
// header without one of these members, does not build.
//
// Threads: constant data only; read it from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/presets/preset_library.h"

namespace lumbra::test {

// Engine rows and real values a render sets, over the built-in's.
using Settings = std::vector<std::pair<uint32_t, double>>;

// A full pool: the row that sizes the pool at its smallest under a
// built-in dense enough to fill it. The limit is the engine's block
// tolerance over 30 s instead of 2; a row with a reason still moves with the
// block and is held apart until its own change mends it.
struct PoolFacts {
    const char* stem;    // null: the table defaults
    uint32_t poolRow;    // the row that sizes the pool
    double smallest;     // the row's minimum
    double largest;      // the row's maximum, to show the small pool is full
    float limit;
    Settings busier = {};  // real values that crowd the pool
    const char* heldApart = nullptr;
};

// An engine's built-ins and which of them are ours: every stem but
// `fixedStem` when `skipAll` is null, none when it names the reason.
struct LevelFacts {
    const BuiltinPreset* builtins;
    uint32_t count;
    const char* skipAll;
    const char* fixedStem;
};

// The reason for a built-in whose level is not ours to choose.
inline constexpr const char* kValuesFixed =
    "every value of this built-in is fixed as given, its level is not ours to change";

// One sample-rate case: a stem with the settings that keep the compared
// sound alike at every rate.
struct RateCase {
    const char* stem;  // null: the table defaults
    Settings set;
    int seeds = 1;     // seeds 7, 8, ... whose powers are averaged
    double lowestRate = 22050.0;  // the lowest rate compared
    std::array<double, 4> tolerance = {1.0, 1.0, 1.0, 1.0};  // dB at 22.05, 44.1, 96 and 192 kHz
};

// Spawns that wait for a slot of a full pool (an engine with PoolEnds): the
// smallest pool under spawns as dense as they go. `waits` must say what the
// engine does: a test holds it to the engine class.
struct WaitingFacts {
    bool waits;
    const char* stem = nullptr;  // null: the table defaults
    Settings set = {};
};

// The onset and click tables: an engine whose sounds start and stop is held
// to them (null `heldApart`); `impulses` marks one whose steps at drop or
// front onsets are the sound itself (its clicks are not counted, its DC is
// the mean of the whole render), `ticking` the built-ins whose texts ask for
// ticks.
struct OnsetFacts {
    const char* heldApart;
    bool impulses = false;
    std::vector<const char*> ticking = {};
};

// What the engine's scene layer record holds.
struct LayerFacts {
    const char* name;
    const char* label;
    double r, g, b;
    uint32_t paramCount;
    uint32_t builtinCount;
    const char* defaultPreset;
    double defaultLevelDb;
    const char* shotLevelKey;   // null: none
    const char* startRateKey;   // null: none
    const char* voiceLimitKey;  // null: the fixed limit below
    int32_t fixedVoiceLimit;
};

}  // namespace lumbra::test
