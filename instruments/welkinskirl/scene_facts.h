// The wind as a scene layer type: what the scene itself says of it (the
// row's shape and how the scene gathers it: instruments/scene_facts.h).
//
// Threads: constant data only; read it from any thread.
#pragma once

#include "instruments/scene_facts.h"

namespace welkinskirl {

inline constexpr lumbrascene::SceneFacts kSceneFacts{
    .label = "Wind", .defaultPreset = "Meadow Breeze", .defaultLevelDb = 0.0};

}  // namespace welkinskirl
