// What the family's tests know of the fire (engines/engine_facts.h).
#pragma once

#include "engines/engine_facts.h"
#include "kindleflicker/engine_params.h"
#include "kindleflicker/presets.h"

namespace kindleflicker::test_facts {

inline constexpr const char* kStems[3] = {nullptr, "furnace_roar", "crackle_close"};

// Events free their slots at other points of a block: the order of the sums.
inline constexpr float kBlockTolerance = 1e-6f;

inline const lumbra::test::PoolFacts kPool = {"furnace_roar", kParamMaxEvents, 16, 2048, 1e-6f};

inline constexpr lumbra::test::LevelFacts kLevels = {kBuiltinPresets, kBuiltinPresetCount,
                                                     lumbra::test::kValuesFixed, nullptr};

// Whole renders of the defaults and furnace_roar (their flare walk steps on
// a clock kept in seconds); the roar alone elsewhere, without its flare
// walk and with its events 60 dB down, as those draw from the stream the
// noise draws from every sample.
inline const lumbra::test::Settings kRoarAlone = {
    {kParamFlare, 0.0},
    {kParamCrackleLevel, -60.0},
    {kParamSizzleLevel, -60.0},
    {kParamSettleLevel, -60.0},
};
inline const lumbra::test::RateCase kRateCases[] = {
    {nullptr, {}},
    {"crackle_close", kRoarAlone},
    // The draught's 3 kHz high-pass pair is designed at the host's rate: at
    // 22.05 kHz it takes more off the octave above it, the 4 kHz band of
    // this draught-heavy bed 1.35 dB.
    {.stem = "furnace_roar", .set = {}, .tolerance = {1.55, 1.0, 1.0, 1.0}},
};

inline constexpr lumbra::test::LayerFacts kLayer = {
    "KindleFlicker", "Fire", 1.0, 0.353, 0.173, 47, 18, "Camp Fire", 0, nullptr, nullptr, "max_events", 0};

inline const lumbra::test::WaitingFacts kWaiting = {
    true, "furnace_roar", {{kParamMaxEvents, 16}, {kParamCrackleRate, 120}, {kParamBurst, 4}}};

inline const lumbra::test::OnsetFacts kOnsets = {"held apart: its built-ins are not yet held to the onset and click tables"};

}  // namespace kindleflicker::test_facts
