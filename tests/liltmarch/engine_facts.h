// What the family's tests know of the birds (engines/engine_facts.h).
#pragma once

#include "engines/engine_facts.h"
#include "liltmarch/engine_params.h"
#include "liltmarch/presets.h"

namespace liltmarch::test_facts {

inline constexpr const char* kStems[3] = {nullptr, "dawn_chorus", "woodpecker_drum"};

inline constexpr float kBlockTolerance = 0.0f;

inline const lumbra::test::PoolFacts kPool = {"dawn_chorus", kParamMaxVoices, 4, 64, 0.0f};

inline constexpr lumbra::test::LevelFacts kLevels = {kBuiltinPresets, kBuiltinPresetCount,
                                                     lumbra::test::kValuesFixed, nullptr};

// Whole renders: their phrases step on clocks kept in seconds and draw as
// at 48 kHz.
inline const lumbra::test::RateCase kRateCases[] = {
    // The air's low-passes are designed at the host's rate, a 20 kHz corner
    // taking more off 8 kHz above 48 kHz than at it, and the valve's softness
    // is set per sample of it: the defaults' 8 kHz band reads 1.25 dB low at
    // 96 and 1.7 dB at 192 kHz.
    {.stem = nullptr, .set = {}, .tolerance = {1.0, 1.0, 1.45, 1.9}},
    {"dawn_chorus", {}},
    {"far_treeline", {}},
    // jungle_screech, the loudest breath and rasp, is compared from
    // 44.1 kHz: at 22.05 kHz the valve's closure limit, the share of the rate
    // that keeps the pulse from aliasing, holds its rough syllables' valves
    // further open, and its 1 to 4 kHz bands read 1.6 to 2.7 dB louder.
    // Above 48 kHz the valve's closure limit lets the rough syllables close
    // further, and its softness and the radiation's difference are set per
    // sample of the host's rate: with the syllables' level flutter the 1 to
    // 8 kHz bands read up to 2.0 dB low at 96 and 3.1 dB at 192 kHz.
    {.stem = "jungle_screech", .set = {}, .lowestRate = 44100.0, .tolerance = {1.0, 1.0, 2.2, 3.3}},
};

inline constexpr lumbra::test::LayerFacts kLayer = {
    "LiltMarch", "Birds", 0.949, 0.78, 0.267, 62, 20, "Forest Morning", 0, "shot_level", nullptr, "max_voices", 0};

inline const lumbra::test::WaitingFacts kWaiting = {false};

inline const lumbra::test::OnsetFacts kOnsets = {nullptr};

}  // namespace liltmarch::test_facts
