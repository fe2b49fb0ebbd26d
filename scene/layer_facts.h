// What the scene itself says about each layer type, one row per engine of
// instruments/engines.h in its order: the label, the built-in a new layer
// starts from, its level, and the few engine rows the scene sets, pins or
// reads. The layer units (scene/layer_*.cpp) build their records from these
// rows and the scene fuzzer builds its engine-less records from the same.
//
// Threads: constant data only; read it from any thread.
#pragma once

#include <cstdint>
#include <iterator>

#include "engine_list/instruments.h"
#include "instruments/engines.h"
#include "scene/layers.h"

namespace lumbrascene {

struct SceneFacts {
    const char* kind;  // the engine's kind in the list, which orders this table
    const char* label;
    const char* defaultPreset;
    double defaultLevelDb;
    const ParamOverride* defaults = nullptr;
    int32_t defaultCount = 0;
    const ParamOverride* pinned = nullptr;
    int32_t pinnedCount = 0;
    int32_t shotLevelParam = -1;
    int32_t startRateParam = -1;
    int32_t fixedVoiceLimit = 0;  // non-zero: this limit instead of the row's voice-limit parameter
};

// A new thunder layer storms about three times a minute (the table's
// default is about six); the layer always runs the engine in Storm mode, and
// its storm rate also spaces the layer's start after the gate opens.
inline constexpr ParamOverride kThunderDefaults[] = {{pealtumble::kParamStormRate, 0.26833}};
inline constexpr ParamOverride kThunderPinned[] = {{pealtumble::kParamMode, 2.0}};

inline constexpr SceneFacts kSceneFacts[] = {
    {.kind = "rain", .label = "Rain", .defaultPreset = "Steady Rain", .defaultLevelDb = -5.0},
    {.kind = "thunder", .label = "Thunder", .defaultPreset = "Summer Storm", .defaultLevelDb = -8.0,
     .defaults = kThunderDefaults, .defaultCount = 1, .pinned = kThunderPinned, .pinnedCount = 1,
     .startRateParam = pealtumble::kParamStormRate, .fixedVoiceLimit = 8192},
    {.kind = "surf", .label = "Waves", .defaultPreset = "Rolling Tide", .defaultLevelDb = -2.0},
    {.kind = "wind", .label = "Wind", .defaultPreset = "Meadow Breeze", .defaultLevelDb = 0.0},
    {.kind = "birds", .label = "Birds", .defaultPreset = "Forest Morning", .defaultLevelDb = 0.0,
     .shotLevelParam = liltmarch::kParamShotLevel},
    {.kind = "river", .label = "River", .defaultPreset = "Forest Stream", .defaultLevelDb = -6.0},
    {.kind = "fire", .label = "Fire", .defaultPreset = "Camp Fire", .defaultLevelDb = 0.0},
    {.kind = "insects", .label = "Insects", .defaultPreset = "Summer Meadow", .defaultLevelDb = -4.0},
    {.kind = "night", .label = "Night", .defaultPreset = "Summer Night", .defaultLevelDb = -5.0,
     .shotLevelParam = vesperhymn::kParamShotLevel},
};
static_assert(lumbra::followsEngineList(kSceneFacts), "one row of scene facts per engine, in the list's order");

}  // namespace lumbrascene
