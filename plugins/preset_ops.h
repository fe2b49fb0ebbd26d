// The preset library work a plugin does for its window, over one library
// and the plugin's cached list of it: the list scanned once, an entry picked
// by its index in that list, the library call, and what the call moved, so
// that the plugin can make its own idea of the current preset follow the
// files (the single instrument keeps a selected index, the scene a
// current-preset record per slot and one for itself).
//
//   std::vector<GuiPreset> list; bool scanned = false;
//   const auto& presets = plugin::cachedLibrary(spec, list, scanned);
//   plugin::PresetMove move;
//   if (plugin::editListedPreset(spec, list, index, name, description, move, error))
//       follow(move);   // then rescan: the list is out of date
//
// Every operation that fails returns false with the library's message in
// `error`, unchanged; an index outside the list gives false and leaves
// `error` alone.
//
// Threads: main or editor thread only (they read and write files and
// allocate); the caller keeps two of them from running at once on one list.
#pragma once

#include <string>
#include <vector>

#include "framework/presets/preset_library.h"

namespace lumbra::plugin {

// The list, scanned first when `scanned` is clear (which it then sets).
const std::vector<GuiPreset>& cachedLibrary(const PresetLibrarySpec& spec, std::vector<GuiPreset>& list,
                                            bool& scanned);
// Scans again whatever the flag says, and sets it.
const std::vector<GuiPreset>& rescanLibrary(const PresetLibrarySpec& spec, std::vector<GuiPreset>& list,
                                            bool& scanned);

// What a change did to the user's files: every preset at `from`, or inside
// the folder `from` names, is now at the same place under `to`, or gone
// when `to` is empty. `name` is the new name of the preset at `from` itself
// when it was renamed, else empty.
struct PresetMove {
    std::string from;
    std::string to;
    std::string name;
};

// Rewrites a preset source (a file path) that `move` covers: `source`
// equal to `from`, or longer with `from` followed by "/" or "\" (a file in
// the folder `from`; a sibling folder whose name merely starts the same is
// not covered). Returns whether it was covered. An empty source or an empty
// `from` covers nothing.
bool followSource(std::string& source, const PresetMove& move);

// The entry at `index` of `list`, on which the operation below runs; each
// gives back, on success, what moved. The list is not rescanned.
bool deleteListedPreset(const PresetLibrarySpec& spec, const std::vector<GuiPreset>& list, int index,
                        PresetMove& move, std::string& error);
bool editListedPreset(const PresetLibrarySpec& spec, const std::vector<GuiPreset>& list, int index,
                      const std::string& name, const std::string& description, PresetMove& move,
                      std::string& error);
bool moveListedPreset(const PresetLibrarySpec& spec, const std::vector<GuiPreset>& list, int index,
                      const std::string& collection, PresetMove& move, std::string& error);

// Collections. `move` names the folders: the renamed folder on success of
// a rename, and the deleted folder after a delete whatever its result (a
// delete that fails on a folder holding other files has already removed
// the presets in it); nothing for "" (Unfiled, the user folder itself,
// which is never deleted).
bool renameCollectionFollowing(const PresetLibrarySpec& spec, const std::string& collection,
                               const std::string& newName, std::string& folder, PresetMove& move,
                               std::string& error);
bool deleteCollectionFollowing(const PresetLibrarySpec& spec, const std::string& collection, PresetMove& move,
                               std::string& error);

// The file a save of preset `name` into `collection` goes to: never the
// file of another preset (the library's free-stem rule). False with "No user
// preset directory: neither XDG_CONFIG_HOME nor HOME is set." when there is
// no user folder to save into, and with "There is no free file name left
// for a preset called " + the name in double quotes + "." when every stem the
// rule may take holds another preset.
bool userSavePath(const PresetLibrarySpec& spec, const std::string& collection, const std::string& name,
                  std::string& path, std::string& error);

}  // namespace lumbra::plugin
