// What the family's tests know of the river (engines/engine_facts.h).
#pragma once

#include "engines/engine_facts.h"
#include "eddywend/engine_params.h"
#include "eddywend/presets.h"

namespace eddywend::test_facts {

inline constexpr const char* kStems[3] = {nullptr, "river_rush", "wild_river"};

// A pocket is freed at the end of the block it falls silent in.
inline constexpr float kBlockTolerance = 1e-4f;

inline const lumbra::test::PoolFacts kPool = {"wild_river", kParamMaxEvents, 16, 2048, 1e-4f};

inline constexpr lumbra::test::LevelFacts kLevels = {kBuiltinPresets, kBuiltinPresetCount, nullptr,
                                                     "forest_stream"};

// Whole renders: its drifts step on clocks kept in seconds and draw as at
// 48 kHz; Wild River without its surges, which draw from the stream the
// noise draws from every sample.
inline const lumbra::test::Settings kSteadyRiver = {
    {kParamTurbulence, 0.0},
};
inline const lumbra::test::RateCase kRateCases[] = {
    {nullptr, {}},
    // The bed is normalised against what this rate's noise carries below its
    // own Nyquist: at 22.05 kHz the top octave's share goes to the others, and
    // the 4 kHz band of this bright bed reads 1.05 dB high.
    {.stem = "river_rush", .set = {}, .tolerance = {1.3, 1.0, 1.0, 1.0}},
    {"wild_river", kSteadyRiver},
};

inline constexpr lumbra::test::LayerFacts kLayer = {
    "EddyWend", "River", 0.341, 0.78, 0.478, 50, 20, "Forest Stream", -6, nullptr, nullptr, "max_events", 0};

inline const lumbra::test::WaitingFacts kWaiting = {
    true,
    "wild_river",
    {{kParamMaxEvents, 16}, {kParamDabbleRate, 40}, {kParamDabbleCluster, 12}, {kParamTrickleRate, 200}}};

inline const lumbra::test::OnsetFacts kOnsets = {nullptr};

}  // namespace eddywend::test_facts
