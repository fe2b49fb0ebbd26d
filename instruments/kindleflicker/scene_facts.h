// The fire as a scene layer type: what the scene itself says of it (the
// row's shape and how the scene gathers it: instruments/scene_facts.h).
//
// Threads: constant data only; read it from any thread.
#pragma once

#include "instruments/scene_facts.h"

namespace kindleflicker {

inline constexpr lumbrascene::SceneFacts kSceneFacts{
    .label = "Fire", .defaultPreset = "Camp Fire", .defaultLevelDb = 0.0};

}  // namespace kindleflicker
