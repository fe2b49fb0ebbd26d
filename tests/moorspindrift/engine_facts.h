// What the family's tests know of the surf (engines/engine_facts.h).
#pragma once

#include "engines/engine_facts.h"
#include "moorspindrift/engine_params.h"
#include "moorspindrift/presets.h"

namespace moorspindrift::test_facts {

inline constexpr const char* kStems[3] = {nullptr, "big_waves_crashing", "distant_roar"};

// A bubble shed inside a block adds in after the others: the order of the sums.
inline constexpr float kBlockTolerance = 1e-6f;

inline const lumbra::test::PoolFacts kPool = {
    "turmoil_fjord", kParamMaxWaves, 8, 512, 1e-5f,
    {{kParamBubbleRate, 1.0}, {kParamBubbleMix, 1.0}},
    "no setting found yet that fills the pool: its smallest render equals its largest"};

inline constexpr lumbra::test::LevelFacts kLevels = {kBuiltinPresets, kBuiltinPresetCount, nullptr,
                                                     "rolling_tide"};

// Whole renders of the built-ins carried by their bed; the noise alone
// where the waves draw from the stream the noise draws from every sample:
// the defaults with the waves at size 0, Rolling Tide's waves with the
// swell off.
inline const lumbra::test::RateCase kRateCases[] = {
    {nullptr, {{kParamWaveSize, 0.0}}},
    {"distant_roar", {}},
    {"open_sea_murmur", {}},
    {"rolling_tide", {{kParamSwellLevel, -80.0}}},
};

inline constexpr lumbra::test::LayerFacts kLayer = {
    "MoorSpindrift", "Waves", 0.31, 0.816, 0.729, 52, 17, "Rolling Tide", -2, nullptr, nullptr, "max_waves", 0};

inline const lumbra::test::WaitingFacts kWaiting = {false};

inline const lumbra::test::OnsetFacts kOnsets = {nullptr};

}  // namespace moorspindrift::test_facts
