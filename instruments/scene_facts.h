// The shape of what the scene itself says about one layer type. Each engine
// of instruments/engines.h keeps its row in its own folder,
// instruments/<namespace>/scene_facts.h, as
//
//   inline constexpr lumbrascene::SceneFacts <namespace>::kSceneFacts
//
// (with any override rows it points to beside it). scene/layers/layer_facts.h
// gathers the rows through the list, so that an engine without the header
// stops the configuration (cmake/LumbraEngines.cmake) and a header without
// the row does not compile. Plain data: an engine's folder names nothing of
// the scene's rooms.
//
// Threads: constant data only; read it from any thread.
#pragma once

#include <cstdint>

namespace lumbrascene {

// One engine parameter's value in the row's stored terms.
struct ParamOverride {
    uint32_t param;
    double value;
};

// The label, the built-in a new layer starts from, its level, and the few
// engine rows the scene sets, pins or reads.
struct SceneFacts {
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

}  // namespace lumbrascene
