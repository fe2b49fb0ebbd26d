// Lookups over the layer types.
#include "scene/layers/layers.h"

#include <iterator>

#include "scene/tables/table.h"

namespace lumbrascene {

namespace {

#define LUMBRASCENE_LAYER_RECORD(ns, Engine, header, Record, kind) &ns##Layer,
// Entries follow the order of LUMBRA_ENGINES, so an entry's position is the type index that
// layerType looks up.
const LayerType* (*const kLayerRecords[])() noexcept = {LUMBRA_ENGINES(LUMBRASCENE_LAYER_RECORD)};
#undef LUMBRASCENE_LAYER_RECORD
// layerType checks its index against kLayerTypeCount alone, so the table must have exactly that
// many entries.
static_assert(std::size(kLayerRecords) == kLayerTypeCount);

}  // namespace

const LayerType& layerType(int type) noexcept {
    if (type < 0 || type >= kLayerTypeCount) type = 0;
    return *kLayerRecords[type]();
}

const ParamOverride* pinnedParam(const LayerType& type, uint32_t param) noexcept {
    // With a pinnedCount of 0 the pinned pointer is never read; a match points into the type's own
    // rows, not a copy.
    for (int32_t i = 0; i < type.pinnedCount; ++i) {
        if (type.pinned[i].param == param) return &type.pinned[i];
    }
    return nullptr;
}

int32_t layerParamByKey(const LayerType& type, const char* key) noexcept {
    const lumbra::ParamDesc* row = lumbra::paramByKeyIn(type.params(), type.paramCount, key);
    // Gives the row's id, not its position in the table.
    return row ? static_cast<int32_t>(row->id) : -1;
}

bool slotParamApplies(const LayerType& type, uint32_t k) noexcept {
    // Comes first, since an out-of-range k would otherwise reach the final return true.
    if (k >= kSlotParamCount) return false;
    if (k == kSlotShotRate) return type.shotLevelParam != -1;
    if (k == kSlotDecayCurve) return layerParamByKey(type, "decay") != -1;
    return true;
}

uint32_t layerVoiceLimit(const LayerType& type, const double* realValues) noexcept {
    if (type.voiceLimitParam < 0) return static_cast<uint32_t>(type.fixedVoiceLimit > 0 ? type.fixedVoiceLimit : 1);
    // A real value of 7.9 gives 7 voices; 1.9, -3 and NaN all fail the comparison below and give
    // 1.
    const double real = realValues[type.voiceLimitParam];
    // Truncation toward zero; a limit of nothing (or below) still reports one voice.
    return real >= 2.0 ? static_cast<uint32_t>(real) : 1u;
}

}  // namespace lumbrascene
