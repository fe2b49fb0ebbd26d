// The birds as a scene layer type: what the scene itself says of it (the
// row's shape and how the scene gathers it: instruments/scene_facts.h).
//
// Threads: constant data only; read it from any thread.
#pragma once

#include "liltmarch/engine_params.h"
#include "instruments/scene_facts.h"

namespace liltmarch {

inline constexpr lumbrascene::SceneFacts kSceneFacts{
    .label = "Birds", .defaultPreset = "Forest Morning", .defaultLevelDb = 0.0,
    .shotLevelParam = kParamShotLevel};

}  // namespace liltmarch
