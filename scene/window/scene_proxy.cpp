// The plugin window's delegate in the scene window: every call goes to the
// scene plugin, preset calls for the current preset target, meter calls for
// the current meter focus.
#include "scene/layers/host_params.h"
#include "scene/window/scene_window_class.h"

namespace lumbrascene {

// Relays the plugin window's calls to the scene plugin and keeps no results of its own. Parameter
// edits pass through with their host id unchanged, whatever page is shown. Two fields steer the
// rest: a meterFocus of 0 or more picks one slot and a negative one the whole scene, while
// presetTarget goes along as the first argument of the preset calls. SceneWindow::showPage sets
// both.
double SceneProxy::guiParamValue(uint32_t id) const { return scene->paramValue(id); }
void SceneProxy::guiBeginEdit(uint32_t id) { scene->beginEdit(id); }
void SceneProxy::guiSetParam(uint32_t id, double value) { scene->setParam(id, value); }
void SceneProxy::guiEndEdit(uint32_t id) { scene->endEdit(id); }

// The whole-scene reading is the plugin's own output peak, not a sum over layers as the voice
// count and limit are.
void SceneProxy::guiOutputPeaks(float& left, float& right) const {
    if (meterFocus >= 0)
        scene->layerPeaks(meterFocus, left, right);
    else
        scene->outputPeaks(left, right);
}

// The scene sums are recomputed on every call: the layer set may have
// changed since the last one and nothing tells the proxy.
uint32_t SceneProxy::guiVoiceCount() const {
    if (meterFocus >= 0) return scene->layerVoices(meterFocus);
    uint32_t sum = 0;
    for (int s = 0; s < static_cast<int>(kSlotCount); ++s)
        if (scene->layerActive(s)) sum += scene->layerVoices(s);
    return sum;
}

uint32_t SceneProxy::guiVoiceLimit() const {
    if (meterFocus >= 0) return scene->layerVoiceLimit(meterFocus);
    uint32_t sum = 0;
    for (int s = 0; s < static_cast<int>(kSlotCount); ++s)
        if (scene->layerActive(s)) sum += scene->layerVoiceLimit(s);
    // With no active layer the sum is 0 and 1 goes back instead, so a ratio of voices to limit
    // reads 0 / 1 rather than 0 / 0.
    return sum == 0 ? 1 : sum;
}

uint32_t SceneProxy::guiEventCounter() const {
    if (meterFocus >= 0) return scene->layerEvents(meterFocus);
    // For the whole scene this counts active layers, not events: slots 0, 4 and 9 active give 3.
    // It agrees with the noun "layers" that showPage sets.
    uint32_t n = 0;
    for (int s = 0; s < static_cast<int>(kSlotCount); ++s)
        if (scene->layerActive(s)) ++n;
    return n;
}

const std::vector<lumbra::GuiPreset>& SceneProxy::guiPresets() const {
    // An index into this list holds only for the target it was read under: index 3 of the scene's
    // presets is another preset once presetTarget is 5.
    return scene->presets(presetTarget);
}
int SceneProxy::guiCurrentPreset() const { return scene->currentPreset(presetTarget); }
bool SceneProxy::guiPresetEdited() const { return scene->presetEdited(presetTarget); }
void SceneProxy::guiLoadPreset(int index) { scene->loadPreset(presetTarget, index); }
std::string SceneProxy::guiSuggestedPresetName() const {
    return scene->suggestedPresetName(presetTarget);
}
bool SceneProxy::guiSavePreset(const std::string& collection, const std::string& name,
                               const std::string& description, std::string& error) {
    // The target is read when the save happens, not when its dialog opened, which is why showPage
    // closes the dialogs before it resets the target.
    return scene->savePreset(presetTarget, collection, name, description, error);
}
std::vector<std::string> SceneProxy::guiPresetPacks() const {
    return scene->presetPacks(presetTarget);
}
std::string SceneProxy::guiPackPathFor(const std::string& name) const {
    return scene->packPathFor(presetTarget, name);
}
bool SceneProxy::guiExportPack(const std::string& collection, const std::string& path,
                               std::string& error) {
    return scene->exportPack(presetTarget, collection, path, error);
}
bool SceneProxy::guiImportPack(const std::string& path, std::string& collection,
                               std::string& error) {
    return scene->importPack(presetTarget, path, collection, error);
}
std::vector<std::string> SceneProxy::guiPresetCollections() const {
    return scene->presetCollections(presetTarget);
}
bool SceneProxy::guiCreateCollection(const std::string& name, std::string& folder,
                                     std::string& error) {
    return scene->createCollection(presetTarget, name, folder, error);
}
bool SceneProxy::guiRenameCollection(const std::string& collection, const std::string& newName,
                                     std::string& folder, std::string& error) {
    return scene->renameCollection(presetTarget, collection, newName, folder, error);
}
bool SceneProxy::guiDeleteCollection(const std::string& collection, std::string& error) {
    return scene->deleteCollection(presetTarget, collection, error);
}
// The index counts within the current target's guiPresets list, as it does for the edit and delete
// calls below.
bool SceneProxy::guiMovePreset(int index, const std::string& collection, std::string& error) {
    return scene->movePreset(presetTarget, index, collection, error);
}
bool SceneProxy::guiEditPreset(int index, const std::string& name,
                               const std::string& description, std::string& error) {
    return scene->editPreset(presetTarget, index, name, description, error);
}
bool SceneProxy::guiDeletePreset(int index, std::string& error) {
    return scene->deletePreset(presetTarget, index, error);
}

}  // namespace lumbrascene
