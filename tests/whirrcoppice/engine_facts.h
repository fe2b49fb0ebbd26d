// What the family's tests know of the insects (engines/engine_facts.h).
#pragma once

#include "engines/engine_facts.h"
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/presets.h"

namespace whirrcoppice::test_facts {

inline constexpr const char* kStems[3] = {nullptr, "beehive_interior", "summer_meadow"};

inline constexpr float kBlockTolerance = 0.0f;

inline const lumbra::test::PoolFacts kPool = {"hive_wall", kParamMaxVoices, 8, 256, 0.0f};

inline constexpr lumbra::test::LevelFacts kLevels = {kBuiltinPresets, kBuiltinPresetCount,
                                                     lumbra::test::kValuesFixed, nullptr};

// Whole renders: their flybys step on clocks kept in seconds and draw as
// at 48 kHz.
inline const lumbra::test::RateCase kRateCases[] = {
    {nullptr, {}},
    // A fly-by's air low-passes are designed at the host's rate: at 192 kHz
    // its 20 kHz corner takes 1.05 dB off the 8 kHz band.
    {.stem = "mosquito_night", .set = {}, .tolerance = {1.0, 1.0, 1.0, 1.3}},
    {"hive_wall", {}},
    {"single_bee", {}},
};

inline constexpr lumbra::test::LayerFacts kLayer = {
    "WhirrCoppice", "Insects", 0.902, 0.851, 0.231, 54, 16, "Summer Meadow", -4, nullptr, nullptr, "max_voices", 0};

inline const lumbra::test::WaitingFacts kWaiting = {false};

inline const lumbra::test::OnsetFacts kOnsets = {"held apart: its built-ins are not yet held to the onset and click tables"};

}  // namespace whirrcoppice::test_facts
