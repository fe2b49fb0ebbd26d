// The night as a scene layer type: what the scene itself says of it (the
// row's shape and how the scene gathers it: instruments/scene_facts.h).
//
// Threads: constant data only; read it from any thread.
#pragma once

#include "vesperhymn/engine_params.h"
#include "instruments/scene_facts.h"

namespace vesperhymn {

inline constexpr lumbrascene::SceneFacts kSceneFacts{
    .label = "Night", .defaultPreset = "Summer Night", .defaultLevelDb = -5.0,
    .shotLevelParam = kParamShotLevel};

}  // namespace vesperhymn
