// The layer types as the scene reader and writer see them, for the scene
// fuzzer: each instrument's name, parameter table and built-in presets with
// the scene's facts (scene/layers/layer_facts.h), but no engine, adapter or page
// (those need the window toolkit and vector code this compiler does not
// build).
#include "engine_list/instruments.h"
#include "scene/layers/layer_facts.h"
#include "scene/layers/layers.h"

namespace lumbrascene {
namespace {

constexpr lumbra::Rgb kNoColour{};

template <class Glue>
constexpr LayerType record(int32_t index) {
    const SceneFacts& f = kSceneFacts[index];
    return LayerType{index, Glue::kRow.displayName, f.label, kNoColour, &Glue::paramTable, Glue::kRow.paramCount,
                     &Glue::librarySpec, f.defaultPreset, 0.0, nullptr, 0, nullptr, 0, f.shotLevelParam, -1, -1, 1,
                     nullptr, nullptr, nullptr};
}

#define LUMBRASCENE_FUZZ_RECORD(ns, Engine, header, Record, kind) record<ns::Instrument>(lumbra::engineIndex(#kind)),
constexpr LayerType kRecords[] = {LUMBRA_ENGINES(LUMBRASCENE_FUZZ_RECORD)};
#undef LUMBRASCENE_FUZZ_RECORD

}  // namespace

#define LUMBRASCENE_FUZZ_RECORD(ns, Engine, header, Record, kind) \
    const LayerType* ns##Layer() noexcept { return &kRecords[lumbra::engineIndex(#kind)]; }
LUMBRA_ENGINES(LUMBRASCENE_FUZZ_RECORD)
#undef LUMBRASCENE_FUZZ_RECORD

}  // namespace lumbrascene
