// Shared pieces of the preset-window tests: a delegate that serves a preset
// list with folders and records every call the window makes, and helpers to
// build windows without a display.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/window_spec.h"

namespace presettest {

using lumbra::GuiPreset;

// Leaves path at its default, since a built-in is identified by builtinStem, here simply equal to
// the name.
inline GuiPreset builtin(const std::string& name, const std::string& description = "") {
    GuiPreset p;
    p.name = name;
    p.description = description;
    p.builtinStem = name;
    p.user = false;
    p.collection = lumbra::kFactoryFolder;
    return p;
}

// The path mirrors the folder: "Moths" in "Moth_Set" gives "/u/Moth_Set/Moths.wc", while an empty
// collection, an unfiled preset, gives "/u/Loose.wc" with no doubled slash. No such file is
// created.
inline GuiPreset user(const std::string& name, const std::string& collection,
                      const std::string& description = "") {
    GuiPreset p;
    p.name = name;
    p.description = description;
    p.path = "/u/" + (collection.empty() ? std::string() : collection + "/") + name + ".wc";
    p.user = true;
    p.collection = collection;
    return p;
}

// Every call is appended to `log` as one line, e.g. "set 3 -60", "load 2",
// "move 4 Birds", so tests can check both what was called and in what order.
class PresetDelegate : public lumbra::GuiDelegate {
public:
    // All values start at 0, not at the parameters' defaults, so a test that needs real levels
    // sets them itself. The count can be chosen to suit a window with another parameter list.
    explicit PresetDelegate(size_t paramCount = whirrcoppice::kParamCount)
        : values(paramCount, 0.0) {}

    // An id past the end reads as 0 and does not touch the vector.
    double guiParamValue(uint32_t id) const override {
        return id < values.size() ? values[id] : 0.0;
    }
    void guiBeginEdit(uint32_t id) override { log.push_back("begin " + std::to_string(id)); }
    // Logs before the range check, so a write to an unknown id leaves a line in the log but stores
    // nothing.
    void guiSetParam(uint32_t id, double value) override {
        log.push_back("set " + std::to_string(id) + " " + num(value));
        if (id < values.size()) values[id] = value;
    }
    void guiEndEdit(uint32_t id) override { log.push_back("end " + std::to_string(id)); }
    void guiOutputPeaks(float& l, float& r) const override { l = r = 0.0f; }
    uint32_t guiVoiceCount() const override { return 0; }
    uint32_t guiVoiceLimit() const override { return 16; }
    const std::vector<GuiPreset>& guiPresets() const override { return presets; }
    int guiCurrentPreset() const override { return current; }
    bool guiPresetEdited() const override { return edited; }
    // Moves current, so the next step starts from the preset just loaded, but leaves values and
    // edited alone. The index is not checked against presets.
    void guiLoadPreset(int index) override {
        log.push_back("load " + std::to_string(index));
        current = index;
    }
    std::string guiSuggestedPresetName() const override { return suggested; }
    // The pattern shared by the calls that can fail: log the arguments, copy failWith into error,
    // return succeed. The error text is set even on success, so a window that showed it regardless
    // would be caught. The preset list itself does not change.
    bool guiSavePreset(const std::string& collection, const std::string& name,
                       const std::string& description, std::string& error) override {
        log.push_back("save [" + collection + "] [" + name + "] [" + description + "]");
        error = failWith;
        return succeed;
    }
    bool guiPresetFoldersSupported() const override { return folders; }
    std::vector<std::string> guiPresetPacks() const override { return packs; }
    // An empty packDir gives an empty path, which the window takes as having nowhere to write. The
    // name is used as it comes, so an empty one yields a file called just packExtension.
    std::string guiPackPathFor(const std::string& name) const override {
        return packDir.empty() ? std::string() : packDir + "/" + name + packExtension;
    }
    bool guiExportPack(const std::string& collection, const std::string& path,
                       std::string& error) override {
        log.push_back("export [" + collection + "] " + path);
        error = failWith;
        return succeed;
    }
    // Hands back made even when the import is refused. The collections list is not extended, so a
    // test that wants the new folder to be found adds it beforehand.
    bool guiImportPack(const std::string& path, std::string& collection,
                       std::string& error) override {
        log.push_back("import " + path);
        collection = made;
        error = failWith;
        return succeed;
    }
    std::vector<std::string> guiPresetCollections() const override { return collections; }
    // A non-empty made stands in for a folder name that differs from the one asked for. On success
    // the folder joins collections, so a window that reads the list again will find it.
    bool guiCreateCollection(const std::string& name, std::string& folder,
                             std::string& error) override {
        log.push_back("create [" + name + "]");
        folder = made.empty() ? name : made;
        if (succeed) collections.push_back(folder);
        error = failWith;
        return succeed;
    }
    // Unlike creating, renaming leaves collections as it was. A test that needs the new name in
    // the list has to put it there.
    bool guiRenameCollection(const std::string& collection, const std::string& newName,
                             std::string& folder, std::string& error) override {
        log.push_back("rename [" + collection + "] [" + newName + "]");
        folder = made.empty() ? newName : made;
        error = failWith;
        return succeed;
    }
    bool guiDeleteCollection(const std::string& collection, std::string& error) override {
        log.push_back("delcoll [" + collection + "]");
        error = failWith;
        return succeed;
    }
    // Only logs: the preset keeps its collection, so tests check the request and not a changed
    // list.
    bool guiMovePreset(int index, const std::string& collection, std::string& error) override {
        log.push_back("move " + std::to_string(index) + " [" + collection + "]");
        error = failWith;
        return succeed;
    }
    bool guiEditPreset(int index, const std::string& name, const std::string& description,
                       std::string& error) override {
        log.push_back("edit " + std::to_string(index) + " [" + name + "] [" + description + "]");
        error = failWith;
        return succeed;
    }
    bool guiDeletePreset(int index, std::string& error) override {
        log.push_back("delete " + std::to_string(index));
        error = failWith;
        return succeed;
    }
    void guiVersionClicked() override { log.push_back("version"); }

    // The log lines that start with `prefix`, in order.
    std::vector<std::string> calls(const std::string& prefix) const {
        std::vector<std::string> out;
        // This is a plain text prefix, so "set 3" also matches "set 30 1". End the prefix with a
        // space to pin down one id. A line shorter than the prefix simply does not match.
        for (const std::string& line : log)
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }

    static std::string num(double v) {
        char buf[64];
        // Seventeen significant digits tell any two doubles apart, while short values stay
        // readable: -60 prints as "-60" and -18.75 as "-18.75". A value such as 0.1 prints as
        // 0.10000000000000001, which expected log lines must allow for.
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return buf;
    }

    std::vector<double> values;
    std::vector<std::string> log;
    std::vector<GuiPreset> presets;
    std::vector<std::string> collections;
    std::vector<std::string> packs;
    // -1 means no preset is loaded, and the name box then shows "Init".
    int current = -1;
    bool edited = false;
    bool folders = true;
    // One switch for all calls that return bool, so a test that wants one to fail and the next to
    // work changes it in between.
    bool succeed = true;
    std::string failWith;
    // The folder name handed back by create, rename and import. When empty, create and rename
    // return the requested name, but import returns the empty string.
    std::string made;
    std::string suggested = "New Preset";
    std::string packDir;
    std::string packExtension = ".whirrcoppicepack";
};

// The insect page (1020 x 840, five mixer strips), built without a display.
inline std::unique_ptr<lumbra::PluginWindow> insectWindow(lumbra::GuiDelegate& d) {
    // The window keeps calling the delegate after this returns, so d has to outlive it. Tests get
    // this by declaring the delegate first.
    const lumbra::WindowSpec spec = whirrcoppice::windowSpec();
    return std::make_unique<lumbra::PluginWindow>(d, spec);
}

// The centre of a rectangle, the point tests click at.
struct At {
    double x, y;
};
// For a rectangle of positive size the centre lies clear of the edges, so the half-open hit tests
// cannot miss it.
inline At centre(const lumbra::Rect& r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

}  // namespace presettest
