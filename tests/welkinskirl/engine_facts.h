// What the family's tests know of the wind (engines/engine_facts.h).
#pragma once

#include "engines/engine_facts.h"
#include "welkinskirl/engine_params.h"
#include "welkinskirl/presets.h"

namespace welkinskirl::test_facts {

inline constexpr const char* kStems[3] = {nullptr, "bare_trees", "howling_wind"};

// A leaf that falls inside a block adds in after the others: the order of the sums.
inline constexpr float kBlockTolerance = 1e-5f;

inline const lumbra::test::PoolFacts kPool = {
    "autumn_leaves", kParamMaxGusts, 4, 256, 1e-5f,
    {{kParamGustRate, 1.0}, {kParamSquallRate, 1.0}},
    "no setting found yet that fills the pool: its smallest render equals its largest"};

inline constexpr lumbra::test::LevelFacts kLevels = {kBuiltinPresets, kBuiltinPresetCount,
                                                     lumbra::test::kValuesFixed, nullptr};

// The wind held at its mean speed (no turbulence, gusts or squalls): its
// walks draw from the stream the noise draws from every sample. The rows
// with leaves average six seeds, as the leaves draw from that stream too.
inline const lumbra::test::Settings kSteadyWind = {
    {kParamTurbulence, 0.0},
    {kParamGustDepth, 0.0},
    {kParamSquall, 0.0},
};
inline const lumbra::test::RateCase kRateCases[] = {
    {nullptr, kSteadyWind, 6},
    {"howling_wind", kSteadyWind},
    // The air's stages and the leaves' low-pass pairs are designed at the
    // host's rate, their corners high in the band taking more off 8 kHz above
    // 48 kHz: the 8 kHz band reads 1.0 dB low at 96 and 1.2 dB at 192 kHz.
    {.stem = "autumn_leaves", .set = kSteadyWind, .seeds = 6, .tolerance = {1.0, 1.0, 1.2, 1.4}},
    {"desert_dune", kSteadyWind, 6},
};

inline constexpr lumbra::test::LayerFacts kLayer = {
    "WelkinSkirl", "Wind", 0.941, 0.518, 0.361, 53, 23, "Meadow Breeze", 0, nullptr, nullptr, "max_gusts", 0};

inline const lumbra::test::WaitingFacts kWaiting = {false};

inline const lumbra::test::OnsetFacts kOnsets = {"held apart: its built-ins are not yet held to the onset and click tables"};

}  // namespace welkinskirl::test_facts
