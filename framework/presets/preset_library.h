// The preset library: built-in presets plus the user's preset files and
// collections (subfolders of the user preset folder), collection and file
// operations, and pack import/export. Nothing here keeps state; every call
// reads the built-in table and the disk afresh. Main or editor thread only.
#pragma once

#include "framework/presets/preset.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumbra {

// One row of an instrument's built-in preset table (kBuiltinPresets).
struct BuiltinPreset {
    const char* stem;  // lower-case file-name stem, also the host load key
    const char* text;  // the whole preset text
};

// The row of `rows` (count of them) whose stem equals `stem` byte for byte;
// null when none does or `stem` is null. Any thread; no allocation.
const BuiltinPreset* findBuiltin(const BuiltinPreset* rows, uint32_t count, const char* stem);

// The collection of every built-in entry; users may not take this name.
inline constexpr const char* kFactoryFolder = "Factory Presets";

// The input of every library function; callers build it on their stack.
struct PresetLibrarySpec {
    PresetContext context;
    const BuiltinPreset* builtins = nullptr;
    uint32_t builtinCount = 0;
};

// One entry of the library as the editor shows it.
struct GuiPreset {
    std::string name;
    std::string description;
    std::string builtinStem;  // empty for user presets
    std::string path;         // empty for built-ins
    bool user = false;
    std::string collection;   // kFactoryFolder for built-ins, "" for unfiled
};

// ---- scan and order ------------------------------------------------------

// Built-ins in table order, then the user presets: every collection's presets
// (collections in byte order, names in byte order), then the unfiled ones.
std::vector<GuiPreset> scanPresetLibrary(const PresetLibrarySpec& spec);

// Rescans into `list` and returns the new index of the entry that was at
// `selected` (matched by built-in stem or path, after swapping oldPrefix for
// newPrefix in the path), or -1.
int rescanFollowing(const PresetLibrarySpec& spec, std::vector<GuiPreset>& list, int selected,
                    const std::string& oldPrefix, const std::string& newPrefix);

// ---- collections and preset files -----------------------------------------

// The folder of a collection: the user folder joined with the name, the user
// folder itself for "" (unfiled). Empty when there is no user folder, or when
// the name is not one folder name ("." , "..", anything with a "/").
std::string presetCollectionDir(const PresetLibrarySpec& spec, const std::string& collection);
std::vector<std::string> presetCollections(const PresetLibrarySpec& spec);
bool createPresetCollection(const PresetLibrarySpec& spec, const std::string& name,
                            std::string& folder, std::string& error);
bool renamePresetCollection(const PresetLibrarySpec& spec, const std::string& collection,
                            const std::string& newName, std::string& folder, std::string& error);
bool deletePresetCollection(const PresetLibrarySpec& spec, const std::string& collection,
                            std::string& error);
bool movePresetToCollection(const PresetLibrarySpec& spec, const GuiPreset& preset,
                            const std::string& collection, std::string& newPath,
                            std::string& error);
bool deletePreset(const PresetLibrarySpec& spec, const GuiPreset& preset, std::string& error);
bool editPreset(const PresetLibrarySpec& spec, const GuiPreset& preset, const std::string& name,
                const std::string& description, std::string& newPath, std::string& error);
std::string withPresetHeader(const std::string& text, const std::string& name,
                             const std::string& description);

// The file a save of preset `name` into `collection` writes, chosen so that
// a save never replaces another preset: the name's own file, unless that
// file holds a preset of another name ("Rain (1)" and "Rain 1" share a
// stem); then the first of stem_2, stem_3, ... that is free or holds this
// very name. Empty when there is no user folder or no stem is free.
std::string presetSavePath(const PresetLibrarySpec& spec, const std::string& collection,
                           const std::string& name);

// ---- packs ----------------------------------------------------------------

std::string presetPackPathFor(const PresetLibrarySpec& spec, const std::string& name);
std::vector<std::string> presetPackFiles(const PresetLibrarySpec& spec);
bool exportPresetPack(const PresetLibrarySpec& spec, const std::vector<GuiPreset>& presets,
                      const std::string& collection, const std::string& path, std::string& error);
bool importPresetPack(const PresetLibrarySpec& spec, const std::string& path,
                      std::string& collection, std::string& error);

}  // namespace lumbra
