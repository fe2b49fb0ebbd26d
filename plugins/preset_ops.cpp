/*
 * Runs preset library operations on entries chosen by list index and reports each change as a
 * from/to pair of paths. An index is resolved to an entry, the entry is copied, the library call
 * does the file work, and the resulting move is handed back for followSource to apply to any path
 * the caller remembers. The cached list and its scanned flag belong to the caller, and the
 * operations leave both untouched, so the caller has to rescan after a change before using indices
 * again.
 */
#include "plugins/preset_ops.h"

namespace lumbra::plugin {

namespace {

// The pointer aims into the vector and dangles once the list is replaced. A null result stands for
// an index out of range, including any index into an empty list.
const GuiPreset* listed(const std::vector<GuiPreset>& list, int index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
    return &list[static_cast<size_t>(index)];
}

}  // namespace

const std::vector<GuiPreset>& cachedLibrary(const PresetLibrarySpec& spec, std::vector<GuiPreset>& list,
                                            bool& scanned) {
    if (!scanned) rescanLibrary(spec, list, scanned);
    return list;
}

const std::vector<GuiPreset>& rescanLibrary(const PresetLibrarySpec& spec, std::vector<GuiPreset>& list,
                                            bool& scanned) {
    list = scanPresetLibrary(spec);
    // Set after the scan, so an exception from the scan leaves the flag as it was.
    scanned = true;
    return list;
}

bool followSource(std::string& source, const PresetMove& move) {
    const std::string& from = move.from;
    if (source.empty() || from.empty()) return false;
    // With from "/u/Pads", the source "/u/Pads/Warm" is covered, while "/u/Pads2/Warm" fails
    // because the character after the prefix is "2" and not a separator.
    const bool covered =
        source == from || (source.size() > from.size() && source.compare(0, from.size(), from) == 0 &&
                           (source[from.size()] == '/' || source[from.size()] == '\\'));
    if (!covered) return false;
    // The kept tail starts with the separator: moving "/u/Pads" to "/u/Soft" turns "/u/Pads/Warm"
    // into "/u/Soft/Warm". When source equals from, the tail is empty and the result is exactly
    // to.
    source = move.to.empty() ? std::string() : move.to + source.substr(from.size());
    return true;
}

// Each copies its entry first: the library call may be followed by a
// rescan that replaces the list the caller handed in.
bool deleteListedPreset(const PresetLibrarySpec& spec, const std::vector<GuiPreset>& list, int index,
                        PresetMove& move, std::string& error) {
    const GuiPreset* found = listed(list, index);
    if (!found) return false;
    const GuiPreset entry = *found;
    if (!deletePreset(spec, entry, error)) return false;
    // Written after the library call succeeds, so on failure the caller's move keeps its earlier
    // contents. The edit and move operations below follow the same rule.
    move = PresetMove{entry.path, std::string(), std::string()};
    return true;
}

bool editListedPreset(const PresetLibrarySpec& spec, const std::vector<GuiPreset>& list, int index,
                      const std::string& name, const std::string& description, PresetMove& move,
                      std::string& error) {
    const GuiPreset* found = listed(list, index);
    if (!found) return false;
    const GuiPreset entry = *found;
    std::string newPath;
    if (!editPreset(spec, entry, name, description, newPath, error)) return false;
    move = PresetMove{entry.path, newPath, name};
    return true;
}

bool moveListedPreset(const PresetLibrarySpec& spec, const std::vector<GuiPreset>& list, int index,
                      const std::string& collection, PresetMove& move, std::string& error) {
    const GuiPreset* found = listed(list, index);
    if (!found) return false;
    const GuiPreset entry = *found;
    std::string newPath;
    if (!movePresetToCollection(spec, entry, collection, newPath, error)) return false;
    move = PresetMove{entry.path, newPath, std::string()};
    return true;
}

bool renameCollectionFollowing(const PresetLibrarySpec& spec, const std::string& collection,
                               const std::string& newName, std::string& folder, PresetMove& move,
                               std::string& error) {
    const std::string oldDir = presetCollectionDir(spec, collection);
    if (!renamePresetCollection(spec, collection, newName, folder, error)) return false;
    // The new path is built from folder, which the library call fills, and not from the requested
    // newName.
    move = PresetMove{oldDir, presetCollectionDir(spec, folder), std::string()};
    return true;
}

bool deleteCollectionFollowing(const PresetLibrarySpec& spec, const std::string& collection, PresetMove& move,
                               std::string& error) {
    // Unfiled is the user folder itself and is never deleted: following it
    // would forget every user preset a record names.
    move = PresetMove{collection.empty() ? std::string() : presetCollectionDir(spec, collection), std::string(),
                      std::string()};
    // With an empty from, as set above for Unfiled, followSource covers nothing, so callers can
    // apply the move without a special case.
    return deletePresetCollection(spec, collection, error);
}

bool userSavePath(const PresetLibrarySpec& spec, const std::string& collection, const std::string& name,
                  std::string& path, std::string& error) {
    path = presetSavePath(spec, collection, name);
    if (!path.empty()) return true;
    // This lookup serves only to choose the message: an empty result here is taken to mean that
    // there is no user folder at all.
    if (userPresetPathIn(spec.context, collection, name).empty())
        error = "No user preset directory: neither XDG_CONFIG_HOME nor HOME is set.";
    else
        error = "There is no free file name left for a preset called \"" + name + "\".";
    return false;
}

}  // namespace lumbra::plugin
