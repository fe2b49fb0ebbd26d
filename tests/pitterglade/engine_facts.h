// What the family's tests know of the rain (engines/engine_facts.h).
#pragma once

#include "engines/engine_facts.h"
#include "pitterglade/engine_params.h"
#include "pitterglade/presets.h"

namespace pitterglade::test_facts {

inline constexpr const char* kStems[3] = {nullptr, "storm_front", "steady_rain"};

// Pools free their slots at other points of a block: the order of the sums.
inline constexpr float kBlockTolerance = 1e-5f;

inline const lumbra::test::PoolFacts kPool = {"downpour", kParamMaxDroplets, 32, 2048, 1e-5f};

inline constexpr lumbra::test::LevelFacts kLevels = {
    kBuiltinPresets, kBuiltinPresetCount,
    "the rain's built-ins are held under the knee over 60 s by its own level test", nullptr};

// The bed alone: its droplets and drift draw from the stream the noise
// draws from every sample, so that another rate draws another walk.
inline const lumbra::test::Settings kBedAlone = {
    {kParamDensity, 0.0},
    {kParamBedDrift, 0.0},
};
// The bed's two high-pass stages pass exp(-2 pi f / rate) of the power
// above their corner, less the lower the rate, with nothing to make it up:
// at 22.05 kHz the 4 kHz band reads 1.1 to 1.25 dB low.
inline const lumbra::test::RateCase kRateCases[] = {
    {.stem = nullptr, .set = kBedAlone, .tolerance = {1.45, 1.0, 1.0, 1.0}},
    {.stem = "steady_rain", .set = kBedAlone, .tolerance = {1.45, 1.0, 1.0, 1.0}},
    {.stem = "downpour", .set = kBedAlone, .tolerance = {1.45, 1.0, 1.0, 1.0}},
};

inline constexpr lumbra::test::LayerFacts kLayer = {
    "PitterGlade", "Rain", 0.345, 0.714, 0.91, 50, 17, "Steady Rain", -5, nullptr, nullptr, "max_droplets", 0};

inline const lumbra::test::WaitingFacts kWaiting = {true, "downpour", {{kParamMaxDroplets, 32}}};

// Drops are the sound. Built-ins whose texts ask for ticks: drops striking
// close by ("large scattered drops", "small drops here and there", "dry
// ticks", "drumming", "small glassy ticks", and the reference rain's drops).
inline const lumbra::test::OnsetFacts kOnsets = {nullptr, true,
                                                 {"first_drops", "light_drizzle", "rain_on_leaves", "steady_rain",
                                                  "under_an_umbrella", "window_pane"}};

}  // namespace pitterglade::test_facts
