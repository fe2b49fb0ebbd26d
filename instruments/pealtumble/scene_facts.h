// The thunder as a scene layer type: what the scene itself says of it (the
// row's shape and how the scene gathers it: instruments/scene_facts.h).
//
// Threads: constant data only; read it from any thread.
#pragma once

#include "pealtumble/engine_params.h"
#include "instruments/scene_facts.h"

namespace pealtumble {

// A new thunder layer storms about three times a minute (the table's
// default is about six); the layer always runs the engine in Storm mode, and
// its storm rate also spaces the layer's start after the gate opens.
inline constexpr lumbrascene::ParamOverride kSceneDefaults[] = {{kParamStormRate, 0.26833}};
inline constexpr lumbrascene::ParamOverride kScenePinned[] = {{kParamMode, 2.0}};

inline constexpr lumbrascene::SceneFacts kSceneFacts{
    .label = "Thunder", .defaultPreset = "Summer Storm", .defaultLevelDb = -8.0,
    .defaults = kSceneDefaults, .defaultCount = 1, .pinned = kScenePinned, .pinnedCount = 1,
    .startRateParam = kParamStormRate, .fixedVoiceLimit = 8192};

}  // namespace pealtumble
