// What the scene window reads and changes of the layers: the getters behind
// its mixer and meters, adding and removing layers, telling the host that
// the set of layers changed.
#include <algorithm>

#include "plugins/plugin_support.h"
#include "scene/plugin/plugin.h"
#include "scene/document/scene_preset.h"

namespace lumbrascene {

namespace {

// Used on the left of && or in an early return, so an out-of-range slot is turned away before it
// can index an array.
bool inRange(int slot) { return slot >= 0 && slot < static_cast<int>(kSlotCount); }


}  // namespace

bool LumbraScenePlugin::layerActive(int slot) const { return inRange(slot) && slotIsActive(slot); }
bool LumbraScenePlugin::layerMuted(int slot) const { return inRange(slot) && muted[slot].load(); }
bool LumbraScenePlugin::layerSoloed(int slot) const { return inRange(slot) && soloed[slot].load(); }
void LumbraScenePlugin::setLayerMuted(int slot, bool on) {
    if (inRange(slot)) muted[slot].store(on);
}
void LumbraScenePlugin::setLayerSoloed(int slot, bool on) {
    if (inRange(slot)) soloed[slot].store(on);
}
bool LumbraScenePlugin::sceneGateOpen() const { return gateShown.load(std::memory_order_relaxed); }
void LumbraScenePlugin::outputPeaks(float& left, float& right) const {
    left = meters.peakL.load(std::memory_order_relaxed);
    right = meters.peakR.load(std::memory_order_relaxed);
}
void LumbraScenePlugin::layerPeaks(int slot, float& left, float& right) const {
    // Both outputs are zeroed first, so a bad slot or one without an installed engine reads as
    // silence instead of leaving the caller's old values or showing the last held peak.
    left = right = 0.0f;
    if (!inRange(slot) || !installed[slot].load()) return;
    left = layerMeters[slot].peakL.load(std::memory_order_relaxed);
    right = layerMeters[slot].peakR.load(std::memory_order_relaxed);
}
uint32_t LumbraScenePlugin::layerVoices(int slot) const {
    if (!inRange(slot) || !installed[slot].load()) return 0;
    return layerVoiceCount[slot].load(std::memory_order_relaxed);
}
uint32_t LumbraScenePlugin::layerVoiceLimit(int slot) const {
    if (!inRange(slot)) return 1;
    // Slots are grouped by type in runs of kInstancesPerType; with four per type, slot 6 gives 6 /
    // 4 = type 1.
    const LayerType& type = layerType(slot / static_cast<int>(kInstancesPerType));
    double limit = 0.0;
    if (type.voiceLimitParam >= 0)
        limit = realValue(engineParamId(static_cast<uint32_t>(slot), static_cast<uint32_t>(type.voiceLimitParam)));
    else
        limit = type.fixedVoiceLimit;
    // Negative limits become 0 before the cast, because converting a negative double to unsigned
    // is undefined. The cast truncates, so 7.9 gives 7, while 0.5 gives 0 and is then raised to 1,
    // which keeps the result at 1 or more.
    const auto n = static_cast<uint32_t>(limit > 0.0 ? limit : 0.0);
    return n == 0 ? 1u : n;
}
uint32_t LumbraScenePlugin::layerEvents(int slot) const {
    return inRange(slot) ? layerEventCount[slot].load(std::memory_order_relaxed) : 0u;
}

// Returns the slot taken, or -1 when the type is unknown or all its slots are active. The lowest
// inactive slot wins: with four per type, type 2 tries slots 8 to 11 in order.
int LumbraScenePlugin::addLayer(int type) {
    if (type < 0 || type >= kLayerTypeCount) return -1;
    int s = -1;
    for (int i = 0; i < static_cast<int>(kInstancesPerType); ++i) {
        const int candidate = type * static_cast<int>(kInstancesPerType) + i;
        if (!slotIsActive(candidate)) {
            s = candidate;
            break;
        }
    }
    if (s < 0) return -1;
    const SceneLayer layer = freshLayer(type);
    const LayerType& record = layerType(type);
    const auto slot = static_cast<uint32_t>(s);
    // The smaller of the two counts keeps the loop inside both the type's parameter table and the
    // layer's values.
    const size_t count = std::min<size_t>(record.paramCount, layer.values.size());
    for (size_t e = 0; e < count; ++e) storeValue(engineParamId(slot, static_cast<uint32_t>(e)), layer.values[e]);
    // Slot parameter 0 is skipped here; the active flag gets its own store below, after the other
    // values.
    for (uint32_t k = 1; k < kSlotParamCount; ++k) storeValue(slotParamId(slot, k), layer.slot[k]);
    for (uint32_t f = 0; f < kFxParamCount; ++f) storeValue(fxParamId(slot, f), layer.fx[f]);
    fxDirty[slot].store(true);
    // Stored after the layer's values and before slotDirty is raised, so an audio thread that
    // takes the flag finds the whole new layer.
    storeValue(slotParamId(slot, kSlotActive), 1.0);
    slotDirty[slot].store(true);
    // The empty source makes currentPreset look this layer up by name.
    layerPresets[slot] = PresetState{layer.name, std::string(), false};
    muted[slot].store(false);
    soloed[slot].store(false);
    scenePreset.edited = true;
    structureChanged();
    return s;
}

// Clears only the active flag; the slot's other parameters stay stored until addLayer or a preset
// load overwrites them. Removing an inactive slot changes nothing, so the scene isn't marked
// edited.
void LumbraScenePlugin::removeLayer(int slot) {
    if (!inRange(slot) || !slotIsActive(slot)) return;
    storeValue(slotParamId(static_cast<uint32_t>(slot), kSlotActive), 0.0);
    slotDirty[slot].store(true);
    muted[slot].store(false);
    soloed[slot].store(false);
    scenePreset.edited = true;
    structureChanged();
}

// On the clock thread ensureEngines and ensureFx leave their work to the
// next on_main_thread, and the host calls wait for it too.
void LumbraScenePlugin::structureChanged() {
    // Callers store the active flags before this call, since engines are made or dropped according
    // to them.
    ensureEngines();
    ensureFx();
    rescanParams();
    markStateDirty();
}

void LumbraScenePlugin::rescanParams() { editor.rescanParams(); }
void LumbraScenePlugin::markStateDirty() { editor.markStateDirty(); }

}  // namespace lumbrascene
