// A scene plugin stand-in for window tests: stored values for all host ids
// (starting at their defaults), layer slots switched by their layer_active
// value, runtime mute and solo, settable meters, preset lists per target,
// and a log of every call that changes something or addresses presets.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "scene/layers/host_params.h"
#include "scene/layers/layers.h"
#include "scene/window/scene_delegate.h"
#include "scene/window/scene_window_class.h"

namespace scenetest {

using lumbrascene::kHostParamCount;
using lumbrascene::slotParamId;

// Every slot of the scene, as an index.
inline constexpr int kSlots = static_cast<int>(lumbrascene::kSlotCount);

// Keeps its state in public fields, so a test can set a value, peak or voice count directly and
// then read what the window did from the log. The value at slotParamId(slot, 0) is the one record
// of whether a slot is on: activate() writes it, layerActive() reads it, and addLayer() and
// removeLayer() go through those two. A preset target in 0..kSlots-1 means that layer; any other,
// such as -1, means the scene.
class FakeScene : public lumbrascene::SceneDelegate {
public:
    // Host ids index both the parameter table and values, so the two must have the same length and
    // order. Each layer type gets two presets and the scene three, so the lists differ in size.
    FakeScene() : values(kHostParamCount, 0.0) {
        const lumbra::ParamDesc* table = lumbrascene::fullTable();
        for (uint32_t i = 0; i < kHostParamCount; ++i) values[i] = table[i].defaultValue;
        for (auto& l : typeLists) l = {preset("Alpha"), preset("Beta")};
        sceneList = {preset("Scene One"), preset("Scene Two"), preset("Scene Three")};
    }

    static lumbra::GuiPreset preset(const char* name) {
        lumbra::GuiPreset p;
        p.name = name;
        p.collection = "Factory";
        return p;
    }

    // The long parameters convert the int, bool and uint32_t arguments of the callers, so each
    // number in fmt must be written %ld. A format with one number ignores the second argument. The
    // method is const because const queries such as presetEdited() log too.
    void note(const char* fmt, long a = 0, long b = 0) const {
        if (!logging) return;
        char text[128];
        std::snprintf(text, sizeof text, fmt, a, b);
        log.push_back(text);
    }

    // Switches a slot on without the log, as a preset load would.
    void activate(int slot, bool on = true) { values[slotParamId(slot, 0)] = on ? 1.0 : 0.0; }

    double paramValue(uint32_t id) const override { return id < kHostParamCount ? values[id] : 0.0; }
    void beginEdit(uint32_t id) override { note("begin %ld", id); }
    // Formats its own entry because note() takes whole numbers only; %g keeps it short, as in "set
    // 300 0.25". An id past the end is still logged but stores nothing, and the value is stored
    // without clamping.
    void setParam(uint32_t id, double v) override {
        char text[96];
        std::snprintf(text, sizeof text, "set %u %g", id, v);
        if (logging) log.push_back(text);
        if (id < kHostParamCount) values[id] = v;
    }
    void endEdit(uint32_t id) override { note("end %ld", id); }

    // The range test must come first: it keeps a slot such as -1 from being turned into an index.
    bool layerActive(int slot) const override {
        return slot >= 0 && slot < kSlots && values[slotParamId(slot, 0)] >= 0.5;
    }
    // Takes the first free of the type's four slots: type 4 owns 16 to 19, so with 16 on it
    // returns 17. A full type or one outside 0..8 gives -1, after the call has been logged.
    int addLayer(int type) override {
        note("addLayer %ld", type);
        if (type < 0 || type > 8) return -1;
        for (int s = 4 * type; s < 4 * type + 4; ++s) {
            if (!layerActive(s)) {
                // activate() adds no set entry, so the log shows one addLayer line for the whole
                // call.
                activate(s);
                return s;
            }
        }
        return -1;
    }
    void removeLayer(int slot) override {
        note("removeLayer %ld", slot);
        // layerActive() also guards the index here, since activate() checks no range.
        if (layerActive(slot)) activate(slot, false);
    }
    bool layerMuted(int slot) const override { return slot >= 0 && slot < kSlots && muted[slot]; }
    bool layerSoloed(int slot) const override { return slot >= 0 && slot < kSlots && soloed[slot]; }
    void setLayerMuted(int slot, bool on) override {
        note("mute %ld %ld", slot, on);
        if (slot >= 0 && slot < kSlots) muted[slot] = on;
    }
    void setLayerSoloed(int slot, bool on) override {
        note("solo %ld %ld", slot, on);
        if (slot >= 0 && slot < kSlots) soloed[slot] = on;
    }
    bool sceneGateOpen() const override { return gate; }
    void outputPeaks(float& l, float& r) const override {
        l = outL;
        r = outR;
    }
    void layerPeaks(int slot, float& l, float& r) const override {
        l = slot >= 0 && slot < kSlots ? peakL[slot] : 0;
        r = slot >= 0 && slot < kSlots ? peakR[slot] : 0;
    }
    uint32_t layerVoices(int slot) const override { return slot >= 0 && slot < kSlots ? voices[slot] : 0; }
    // An out-of-range slot gives 1, while a real slot gives 0 until the test fills limits.
    uint32_t layerVoiceLimit(int slot) const override {
        return slot >= 0 && slot < kSlots ? limits[slot] : 1;
    }
    uint32_t layerEvents(int slot) const override { return slot >= 0 && slot < kSlots ? events[slot] : 0; }

    const std::vector<lumbra::GuiPreset>& presets(int target) override {
        note("presets %ld", target);
        return listOf(target);
    }
    int currentPreset(int target) override {
        note("currentPreset %ld", target);
        return target >= 0 && target < kSlots ? current[target] : sceneCurrent;
    }
    bool presetEdited(int target) const override {
        note("presetEdited %ld", target);
        return target >= 0 && target < kSlots ? edited[target] : sceneEdited;
    }
    // Records the request and leaves current[] as it was; a test that needs a new current preset
    // sets it itself.
    void loadPreset(int target, int index) override { note("loadPreset %ld %ld", target, index); }
    std::string suggestedPresetName(int target) override {
        note("suggestedPresetName %ld", target);
        return "Suggested";
    }
    // Reports success without storing anything, unlike the pack, collection and preset edits
    // below, which return false and leave their output strings untouched.
    bool savePreset(int target, const std::string&, const std::string&, const std::string&,
                    std::string&) override {
        note("savePreset %ld", target);
        return true;
    }
    std::vector<std::string> presetPacks(int target) override {
        note("presetPacks %ld", target);
        return {};
    }
    std::string packPathFor(int target, const std::string&) override {
        note("packPathFor %ld", target);
        return "";
    }
    bool exportPack(int target, const std::string&, const std::string&, std::string&) override {
        note("exportPack %ld", target);
        return false;
    }
    bool importPack(int target, const std::string&, std::string&, std::string&) override {
        note("importPack %ld", target);
        return false;
    }
    std::vector<std::string> presetCollections(int target) override {
        note("presetCollections %ld", target);
        return {};
    }
    bool createCollection(int target, const std::string&, std::string&, std::string&) override {
        note("createCollection %ld", target);
        return false;
    }
    bool renameCollection(int target, const std::string&, const std::string&, std::string&,
                          std::string&) override {
        note("renameCollection %ld", target);
        return false;
    }
    bool deleteCollection(int target, const std::string&, std::string&) override {
        note("deleteCollection %ld", target);
        return false;
    }
    bool movePreset(int target, int index, const std::string&, std::string&) override {
        note("movePreset %ld %ld", target, index);
        return false;
    }
    bool editPreset(int target, int index, const std::string&, const std::string&, std::string&) override {
        note("editPreset %ld %ld", target, index);
        return false;
    }
    bool deletePreset(int target, int index, std::string&) override {
        note("deletePreset %ld %ld", target, index);
        return false;
    }

    // The integer division gives every slot of a type the same list. It adds no log entry, so a
    // test can look at a list without disturbing the log.
    const std::vector<lumbra::GuiPreset>& listOf(int target) const {
        return target >= 0 && target < kSlots ? typeLists[target / lumbrascene::kInstancesPerType] : sceneList;
    }
    // The log entries that start with `prefix`.
    std::vector<std::string> calls(const std::string& prefix) const {
        // The match is on plain text: "removeLayer 1" would also pick up "removeLayer 16". Entries
        // come back in call order.
        std::vector<std::string> out;
        for (const std::string& s : log)
            if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
        return out;
    }

    std::vector<double> values;
    bool muted[kSlots] = {};
    bool soloed[kSlots] = {};
    bool gate = false;
    float outL = 0, outR = 0;
    float peakL[kSlots] = {}, peakR[kSlots] = {};
    uint32_t voices[kSlots] = {};
    uint32_t limits[kSlots] = {};
    uint32_t events[kSlots] = {};
    int current[kSlots] = {};
    bool edited[kSlots] = {};
    int sceneCurrent = 0;
    bool sceneEdited = false;
    std::vector<lumbra::GuiPreset> typeLists[lumbrascene::kLayerTypeCount];
    std::vector<lumbra::GuiPreset> sceneList;
    mutable std::vector<std::string> log;
    bool logging = true;
};

}  // namespace scenetest
