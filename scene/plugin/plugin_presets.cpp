// The scene plugin's preset work: the scene library and the layer types'
// libraries its window browses and edits, the records of the current scene
// preset and of each slot's layer preset, loading scene presets (from the
// host and the window) and layer presets (from the window), and saving
// both into the user library.
//
// Targets: 0..35 a slot, working on the library of its type (slot / 4; the
// four slots of a type share one library); any other value the scene.
//
// Threads: the host's preset loading runs on the main thread, the window's
// operations on the thread that ticks it (the main thread, or the editor's
// clock thread). Every delegate operation and the host's preset loading
// hold editor.mutex, the plugin mutex, so the two never overlap (the
// helpers slotLayer, writeLayer, readFile and reportPresetError run inside
// them); the audio thread never takes it and never touches the caches and
// records. Values are stored before their dirty flags are raised, so the
// audio thread never takes over a half written layer. Host calls CLAP
// allows only on the main thread go through the editor driver and
// structureChanged, which hold them for on_main_thread when this runs on
// the clock thread.
#include <clap/clap.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "framework/presets/preset.h"
#include "framework/presets/preset_library.h"
#include "plugins/preset_ops.h"
#include "scene/document/builtin_scenes.h"
#include "scene/plugin/plugin.h"
#include "scene/document/scene_preset.h"

namespace lumbrascene {

namespace {

using lumbra::GuiPreset;
using lumbra::PresetLibrarySpec;
using Lock = std::lock_guard<std::recursive_mutex>;

bool isSlotTarget(int target) { return static_cast<unsigned>(target) < kSlotCount; }

// Built afresh for every operation: the specs are cheap and carry no state.
PresetLibrarySpec targetSpec(int target) {
    return isSlotTarget(target) ? layerType(slotType(target)).library() : librarySpec();
}

std::vector<GuiPreset>& cachedList(LumbraScenePlugin& p, int target) {
    return isSlotTarget(target) ? p.typeLibraries[slotType(target)] : p.sceneLibrary;
}

bool& scannedFlag(LumbraScenePlugin& p, int target) {
    return isSlotTarget(target) ? p.typeLibraryScanned[slotType(target)] : p.sceneLibraryScanned;
}

const std::vector<GuiPreset>& rescan(LumbraScenePlugin& p, int target) {
    return lumbra::plugin::rescanLibrary(targetSpec(target), cachedList(p, target), scannedFlag(p, target));
}

PresetState& record(LumbraScenePlugin& p, int target) {
    return isSlotTarget(target) ? p.layerPresets[target] : p.scenePreset;
}

const GuiPreset* entryAt(const std::vector<GuiPreset>& list, int index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
    return &list[static_cast<size_t>(index)];
}

const char* builtinText(const PresetLibrarySpec& spec, const std::string& stem) {
    const lumbra::BuiltinPreset* row = lumbra::findBuiltin(spec.builtins, spec.builtinCount, stem.c_str());
    return row && row->text ? row->text : "";
}

// Slot 4t + n for the n-th layer of type t in the scene (n below 4); -1 for
// a slot the scene leaves empty. Later layers of a full type are dropped.
void assignSlots(const Scene& scene, int (&layerOf)[kSlotCount]) {
    for (int& l : layerOf) l = -1;
    uint32_t used[kLayerTypeCount] = {};
    for (size_t i = 0; i < scene.layers.size(); ++i) {
        const int type = scene.layers[i].type;
        if (type < 0 || type >= kLayerTypeCount || used[type] >= kInstancesPerType) continue;
        layerOf[kInstancesPerType * static_cast<uint32_t>(type) + used[type]++] = static_cast<int>(i);
    }
}

}  // namespace

// ---- library operations -------------------------------------------------

const std::vector<GuiPreset>& LumbraScenePlugin::libraryList(int target) {
    Lock lock(editor.mutex);
    return lumbra::plugin::cachedLibrary(targetSpec(target), cachedList(*this, target), scannedFlag(*this, target));
}

const std::vector<GuiPreset>& LumbraScenePlugin::presets(int target) { return libraryList(target); }

int LumbraScenePlugin::currentPreset(int target) {
    Lock lock(editor.mutex);
    const std::vector<GuiPreset>& list = libraryList(target);
    if (isSlotTarget(target) && !slotIsActive(target)) return -1;
    const PresetState& current = record(*this, target);
    if (!current.source.empty()) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].builtinStem == current.source || list[i].path == current.source) return static_cast<int>(i);
    }
    if (!current.name.empty()) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name == current.name) return static_cast<int>(i);
    }
    return -1;
}

bool LumbraScenePlugin::presetEdited(int target) const {
    Lock lock(const_cast<LumbraScenePlugin*>(this)->editor.mutex);
    return isSlotTarget(target) ? layerPresets[target].edited : scenePreset.edited;
}

std::string LumbraScenePlugin::suggestedPresetName(int target) {
    Lock lock(editor.mutex);
    const PresetState& current = record(*this, target);
    if (!current.name.empty()) return current.name;
    if (!isSlotTarget(target)) return "My Scene";
    return std::string("My ") + layerType(slotType(target)).label;
}

const std::vector<GuiPreset>& LumbraScenePlugin::followPreset(int target, const std::string& oldSource,
                                                              const std::string& newSource,
                                                              const std::string& newName) {
    Lock lock(editor.mutex);
    const lumbra::plugin::PresetMove move{oldSource, newSource, newName};
    auto follow = [&](PresetState& r) {
        if (lumbra::plugin::followSource(r.source, move) && !newName.empty() && r.source == newSource)
            r.name = newName;
    };
    if (isSlotTarget(target)) {
        const int type = slotType(target);
        for (int s = firstSlotOf(type); s < firstSlotOf(type + 1); ++s) follow(layerPresets[s]);
    } else {
        follow(scenePreset);
    }
    return rescan(*this, target);
}

bool LumbraScenePlugin::deletePreset(int target, int index, std::string& error) {
    Lock lock(editor.mutex);
    lumbra::plugin::PresetMove move;
    if (!lumbra::plugin::deleteListedPreset(targetSpec(target), libraryList(target), index, move, error))
        return false;
    followPreset(target, move.from, move.to, move.name);
    return true;
}

bool LumbraScenePlugin::editPreset(int target, int index, const std::string& name, const std::string& description,
                                   std::string& error) {
    Lock lock(editor.mutex);
    lumbra::plugin::PresetMove move;
    if (!lumbra::plugin::editListedPreset(targetSpec(target), libraryList(target), index, name, description, move,
                                          error))
        return false;
    followPreset(target, move.from, move.to, move.name);
    return true;
}

bool LumbraScenePlugin::movePreset(int target, int index, const std::string& collection, std::string& error) {
    Lock lock(editor.mutex);
    lumbra::plugin::PresetMove move;
    if (!lumbra::plugin::moveListedPreset(targetSpec(target), libraryList(target), index, collection, move, error))
        return false;
    followPreset(target, move.from, move.to, move.name);
    return true;
}

std::vector<std::string> LumbraScenePlugin::presetCollections(int target) {
    return lumbra::presetCollections(targetSpec(target));
}

bool LumbraScenePlugin::createCollection(int target, const std::string& name, std::string& folder,
                                         std::string& error) {
    Lock lock(editor.mutex);
    if (!lumbra::createPresetCollection(targetSpec(target), name, folder, error)) return false;
    rescan(*this, target);
    return true;
}

bool LumbraScenePlugin::renameCollection(int target, const std::string& collection, const std::string& newName,
                                         std::string& folder, std::string& error) {
    Lock lock(editor.mutex);
    lumbra::plugin::PresetMove move;
    if (!lumbra::plugin::renameCollectionFollowing(targetSpec(target), collection, newName, folder, move, error))
        return false;
    followPreset(target, move.from, move.to, move.name);
    return true;
}

bool LumbraScenePlugin::deleteCollection(int target, const std::string& collection, std::string& error) {
    Lock lock(editor.mutex);
    lumbra::plugin::PresetMove move;
    const bool ok = lumbra::plugin::deleteCollectionFollowing(targetSpec(target), collection, move, error);
    followPreset(target, move.from, move.to, move.name);
    return ok;
}

std::vector<std::string> LumbraScenePlugin::presetPacks(int target) {
    return lumbra::presetPackFiles(targetSpec(target));
}

std::string LumbraScenePlugin::packPathFor(int target, const std::string& name) {
    return lumbra::presetPackPathFor(targetSpec(target), name);
}

bool LumbraScenePlugin::exportPack(int target, const std::string& collection, const std::string& path,
                                   std::string& error) {
    Lock lock(editor.mutex);
    return lumbra::exportPresetPack(targetSpec(target), libraryList(target), collection, path, error);
}

bool LumbraScenePlugin::importPack(int target, const std::string& path, std::string& collection,
                                   std::string& error) {
    Lock lock(editor.mutex);
    if (!lumbra::importPresetPack(targetSpec(target), path, collection, error)) return false;
    rescan(*this, target);
    return true;
}

// ---- layers and files ---------------------------------------------------

SceneLayer LumbraScenePlugin::slotLayer(int slot) const {
    const LayerType& type = layerType(slotType(slot));
    SceneLayer layer;
    layer.type = type.index;
    layer.name = layerPresets[slot].name;
    layer.values.resize(type.paramCount);
    for (uint32_t e = 0; e < type.paramCount; ++e) layer.values[e] = storedValue(engineParamId(slot, e));
    for (uint32_t k = 0; k < kSlotParamCount; ++k) layer.slot[k] = storedValue(slotParamId(slot, k));
    for (uint32_t f = 0; f < kFxParamCount; ++f) layer.fx[f] = storedValue(fxParamId(slot, f));
    return layer;
}

void LumbraScenePlugin::writeLayer(int slot, const SceneLayer& layer, bool withMixer) {
    const LayerType& type = layerType(slotType(slot));
    const size_t count = std::min<size_t>(type.paramCount, layer.values.size());
    for (size_t e = 0; e < count; ++e) storeValue(engineParamId(slot, static_cast<uint32_t>(e)), layer.values[e]);
    if (withMixer) {
        for (uint32_t k = kSlotLevel; k < kSlotParamCount; ++k) storeValue(slotParamId(slot, k), layer.slot[k]);
        for (uint32_t f = 0; f < kFxParamCount; ++f) storeValue(fxParamId(slot, f), layer.fx[f]);
        fxDirty[slot] = true;
    }
    storeValue(slotParamId(slot, kSlotActive), 1.0);
    slotDirty[slot] = true;
}

// The framework's reader opens without blocking and takes regular files
// only, so a FIFO or a device named as a preset fails here instead of
// stalling the host's main thread.
std::string LumbraScenePlugin::readFile(const std::string& path) {
    std::string data;
    std::string ignored;
    if (!lumbra::readRegularFile(path, data, ignored)) return std::string();
    return data;
}

void LumbraScenePlugin::reportPresetError(uint32_t kind, const char* location, const char* loadKey,
                                          const std::string& message) {
    if (!host) return;
    editor.presetLoadFailed(kind, location, loadKey, message);
}

// ---- loading --------------------------------------------------------------

bool LumbraScenePlugin::presetLoadFromLocation(uint32_t kind, const char* location, const char* loadKey) {
    Lock lock(editor.mutex);
    std::string text;
    std::string error;
    presetNotes.clear();
    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE) {
        if (!location || !*location) {
            error = "missing preset path";
        } else {
            text = readFile(location);
            if (text.empty()) error = std::string("cannot read ") + location;
        }
    } else if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
        const lumbra::BuiltinPreset* row = lumbra::findBuiltin(kBuiltinPresets, kBuiltinPresetCount, loadKey);
        if (!row)
            error = std::string("unknown built-in preset '") + (loadKey ? loadKey : "") + "'";
        else
            text = row->text ? row->text : "";
    } else {
        error = "unsupported location kind";
    }
    Scene scene;
    const bool ok = error.empty() && parseScene(text.data(), text.size(), scene, error, &presetNotes);
    if (!ok) {
        presetNotes.clear();
        reportPresetError(kind, location, loadKey, error);
        return false;
    }

    for (uint32_t k = 0; k < kSceneParamCount; ++k) storeValue(k, scene.params[k]);
    for (uint32_t f = 0; f < kFxParamCount; ++f) storeValue(fxParamId(kSceneChain, f), scene.fx[f]);
    fxDirty[kSceneChain] = true;

    // The new set of active slots is known before any slot is written, so a
    // slot the scene keeps has its layer_active written once, to 1: a slot
    // switched off and on again in passing would let the audio thread
    // release and restart a layer that stays.
    int layerOf[kSlotCount];
    assignSlots(scene, layerOf);
    for (uint32_t s = 0; s < kSlotCount; ++s) {
        const int slot = static_cast<int>(s);
        if (layerOf[s] >= 0) {
            const SceneLayer& layer = scene.layers[static_cast<size_t>(layerOf[s])];
            writeLayer(slot, layer, true);
            layerPresets[s] = PresetState{layer.name, std::string(), false};
        } else {
            storeValue(slotParamId(s, kSlotActive), 0.0);
            slotDirty[s] = true;
            layerPresets[s] = PresetState{};
        }
        muted[s] = false;
        soloed[s] = false;
    }
    sceneDirty = true;
    structureChanged();

    const bool builtin = kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN;
    scenePreset = PresetState{scene.name, builtin ? std::string(loadKey) : std::string(location), false};
    editor.presetLoaded(kind, location, loadKey);
    return true;
}

void LumbraScenePlugin::loadPreset(int target, int index) {
    Lock lock(editor.mutex);
    const GuiPreset* found = entryAt(libraryList(target), index);
    if (!found) return;
    const GuiPreset entry = *found;
    if (!isSlotTarget(target)) {
        if (!entry.builtinStem.empty())
            presetLoadFromLocation(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, entry.builtinStem.c_str());
        else
            presetLoadFromLocation(CLAP_PRESET_DISCOVERY_LOCATION_FILE, entry.path.c_str(), nullptr);
        return;
    }
    if (!slotIsActive(target)) return;
    const int type = slotType(target);
    const bool builtin = !entry.builtinStem.empty();
    const std::string text = builtin ? builtinText(targetSpec(target), entry.builtinStem) : readFile(entry.path);
    if (text.empty()) return;
    SceneLayer layer = slotLayer(target);
    std::string ignored;
    if (!applyLayerPreset(type, text, layer, ignored)) return;
    writeLayer(target, layer, false);
    layerPresets[target] = PresetState{entry.name, builtin ? entry.builtinStem : entry.path, false};
    scenePreset.edited = true;
    structureChanged();
}

// ---- saving -----------------------------------------------------------------

bool LumbraScenePlugin::savePreset(int target, const std::string& collection, const std::string& name,
                                   const std::string& description, std::string& error) {
    Lock lock(editor.mutex);
    std::string path;
    if (!lumbra::plugin::userSavePath(targetSpec(target), collection, name, path, error)) return false;
    std::string text;
    if (isSlotTarget(target)) {
        if (!slotIsActive(target)) {
            error = "That layer is no longer in the scene.";
            return false;
        }
        text = formatLayerPreset(slotLayer(target), name);
    } else {
        Scene scene = emptyScene();
        for (uint32_t k = 0; k < kSceneParamCount; ++k) scene.params[k] = storedValue(k);
        for (uint32_t f = 0; f < kFxParamCount; ++f) scene.fx[f] = storedValue(fxParamId(kSceneChain, f));
        for (int s = 0; s < static_cast<int>(kSlotCount); ++s)
            if (slotIsActive(s)) scene.layers.push_back(slotLayer(s));
        scene.name = name;
        text = formatScene(scene);
    }
    if (!lumbra::writePresetFile(path, lumbra::withPresetHeader(text, name, description), error)) return false;
    rescan(*this, target);
    record(*this, target) = PresetState{name, path, false};
    return true;
}

}  // namespace lumbrascene
