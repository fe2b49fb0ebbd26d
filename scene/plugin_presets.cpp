// The scene plugin's preset library, loading and saving: not built yet.
// Every operation fails cleanly or answers empty.
#include "scene/plugin.h"

namespace lumbrascene {

// Casting to unsigned turns a negative target into a huge number, so the one comparison sends both
// -1 and 36 to the scene's list. Targets 0 to 35 are layer slots, and four neighbours share a
// type's list: 7 / 4 gives list 1, 35 / 4 gives list 8. The result refers to the plugin's own
// member, not a copy.
const std::vector<lumbra::GuiPreset>& LumbraScenePlugin::libraryList(int target) {
    if (static_cast<unsigned>(target) > 35u) return sceneLibrary;
    return typeLibraries[target / 4];
}
const std::vector<lumbra::GuiPreset>& LumbraScenePlugin::presets(int target) { return libraryList(target); }
// -1 is no row of a list, so it cannot be mistaken for the first preset.
int LumbraScenePlugin::currentPreset(int) { return -1; }
// Splits targets as libraryList does, but reads the slot's own record: two layers of one type
// share a list and still keep separate edited flags. stateLoad sets these flags from the stream.
bool LumbraScenePlugin::presetEdited(int target) const {
    if (static_cast<unsigned>(target) > 35u) return scenePreset.edited;
    return layerPresets[target].edited;
}
std::string LumbraScenePlugin::suggestedPresetName(int) { return std::string(); }
// The three strings have no effect on the answer, which is the same list that presets gives for
// this target.
const std::vector<lumbra::GuiPreset>& LumbraScenePlugin::followPreset(int target, const std::string&,
                                                                      const std::string&, const std::string&) {
    return libraryList(target);
}
bool LumbraScenePlugin::deletePreset(int, int, std::string&) { return false; }
bool LumbraScenePlugin::editPreset(int, int, const std::string&, const std::string&, std::string&) { return false; }
bool LumbraScenePlugin::movePreset(int, int, const std::string&, std::string&) { return false; }
std::vector<std::string> LumbraScenePlugin::presetCollections(int) { return {}; }
bool LumbraScenePlugin::createCollection(int, const std::string&, std::string&, std::string&) { return false; }
bool LumbraScenePlugin::renameCollection(int, const std::string&, const std::string&, std::string&,
                                         std::string&) {
    return false;
}
bool LumbraScenePlugin::deleteCollection(int, const std::string&, std::string&) { return false; }
std::vector<std::string> LumbraScenePlugin::presetPacks(int) { return {}; }
std::string LumbraScenePlugin::packPathFor(int, const std::string&) { return std::string(); }
bool LumbraScenePlugin::exportPack(int, const std::string&, const std::string&, std::string&) { return false; }
bool LumbraScenePlugin::importPack(int, const std::string&, std::string&, std::string&) { return false; }

// Reports before it fails, with the same message whatever the kind. The location and key are
// passed on without being read here.
bool LumbraScenePlugin::presetLoadFromLocation(uint32_t kind, const char* location, const char* loadKey) {
    reportPresetError(kind, location, loadKey, "unsupported location kind");
    return false;
}
void LumbraScenePlugin::reportPresetError(uint32_t, const char*, const char*, const std::string&) {}
std::string LumbraScenePlugin::readFile(const std::string&) { return std::string(); }
void LumbraScenePlugin::loadPreset(int, int) {}
bool LumbraScenePlugin::savePreset(int, const std::string&, const std::string&, const std::string&,
                                   std::string& error) {
    error = "No user preset directory: neither XDG_CONFIG_HOME nor HOME is set.";
    return false;
}

}  // namespace lumbrascene
