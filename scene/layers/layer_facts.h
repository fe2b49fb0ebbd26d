// What the scene itself says about each layer type, one row per engine of
// instruments/engines.h in its order, each from the engine's own
// instruments/<namespace>/scene_facts.h (the row's shape: instruments/scene_facts.h).
// The layer units (scene/layers/layer_*.cpp) build their records from these rows
// and the scene fuzzer builds its engine-less records from the same.
//
// Threads: constant data only; read it from any thread.
#pragma once

#include "engine_list/scene_facts.h"
#include "instruments/engines.h"
#include "instruments/scene_facts.h"

namespace lumbrascene {

#define LUMBRASCENE_SCENE_FACTS_ROW(ns, Engine, header, Record, kind) ns::kSceneFacts,
inline constexpr SceneFacts kSceneFacts[] = {LUMBRA_ENGINES(LUMBRASCENE_SCENE_FACTS_ROW)};
#undef LUMBRASCENE_SCENE_FACTS_ROW

}  // namespace lumbrascene
