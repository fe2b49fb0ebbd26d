// What the family's tests know of the night (engines/engine_facts.h).
#pragma once

#include "engines/engine_facts.h"
#include "vesperhymn/engine_params.h"
#include "vesperhymn/presets.h"

namespace vesperhymn::test_facts {

inline constexpr const char* kStems[3] = {nullptr, "summer_night", "deep_forest_bed"};

inline constexpr float kBlockTolerance = 0.0f;

inline const lumbra::test::PoolFacts kPool = {"pack_answering", kParamMaxVoices, 4, 64, 0.0f};

inline constexpr lumbra::test::LevelFacts kLevels = {kBuiltinPresets, kBuiltinPresetCount, nullptr,
                                                     "summer_night"};

// Whole renders of the built-ins; the defaults without their calls (shot
// and pack levels off): the pack's drift draws on every control step of 32
// samples, so each rate calls other animals at other times (at 44.1 and
// 96 kHz, 500 Hz and 1 kHz, where the calls lie, read up to 2 dB off on one
// seed and within 0.25 dB averaged over 24 seeds); with the pack silent its
// chorus croaks fall alike at every rate.
inline const lumbra::test::Settings kWithoutCalls = {
    {kParamShotLevel, -60.0},
    {kParamPackLevel, -60.0},
};
inline const lumbra::test::RateCase kRateCases[] = {
    {nullptr, kWithoutCalls},
    {"summer_night", {}},
    {"deep_forest_bed", {}},
};

inline constexpr lumbra::test::LayerFacts kLayer = {
    "VesperHymn", "Night", 0.624, 0.706, 0.91, 75, 16, "Summer Night", -5, "shot_level", nullptr, "max_voices", 0};

inline const lumbra::test::WaitingFacts kWaiting = {false};

inline const lumbra::test::OnsetFacts kOnsets = {nullptr};

}  // namespace vesperhymn::test_facts
