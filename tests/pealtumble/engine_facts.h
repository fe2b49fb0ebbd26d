// What the family's tests know of the thunder (engines/engine_facts.h).
#pragma once

#include "engines/engine_facts.h"
#include "pealtumble/engine_params.h"
#include "pealtumble/presets.h"

namespace pealtumble::test_facts {

inline constexpr const char* kStems[3] = {nullptr, "rolling_thunder", "storm_front"};

inline constexpr float kBlockTolerance = 0.0f;

inline const lumbra::test::PoolFacts kPool = {"storm_front", kParamMaxShocks, 128, 4096, 0.0f};

inline constexpr lumbra::test::LevelFacts kLevels = {
    kBuiltinPresets, kBuiltinPresetCount,
    "the thunder's built-ins are held under the knee over 60 s by its own level test", nullptr};

// Whole renders: its drifts step on clocks kept in seconds and draw as at
// 48 kHz.
inline const lumbra::test::RateCase kRateCases[] = {
    {nullptr, {}},
    {"rolling_thunder", {}},
    {"storm_front", {}},
};

inline constexpr lumbra::test::LayerFacts kLayer = {
    "PealTumble", "Thunder", 0.702, 0.588, 0.98, 47, 18, "Summer Storm", -8, nullptr, "storm_rate", nullptr, 8192};

inline const lumbra::test::WaitingFacts kWaiting = {false};

// Fronts are the sound. Built-ins whose texts ask for ticks: strikes'
// cracks ("a tearing crack", "sharp and short", "one blow", "the crack", "a
// short, violent tear").
inline const lumbra::test::OnsetFacts kOnsets = {
    nullptr, true, {"close_strike", "dry_crack", "heavy_impact", "hollow_strike", "overhead_crack"}};

}  // namespace pealtumble::test_facts
