/*
 * Joins the built-in preset table and the user's preset folder into one list, and carries out the
 * edits users make on that list: collections (folders directly inside the user folder), single
 * preset files and packs. No state is kept between calls: the folders are read again each time, so
 * a list from an earlier scan is out of date once an edit succeeds. Edits that create, rename or
 * move something hand back its new folder name or path; with the old and new paths,
 * rescanFollowing rebuilds the list and finds the selected preset again. Names typed by users
 * become file and folder names through presetFileStem.
 */
#include "framework/presets/preset_library.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

namespace lumbra {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNoUserDir = "No user preset directory: neither XDG_CONFIG_HOME nor HOME is set.";
constexpr const char* kLocked = "Factory presets are locked.";
constexpr const char* kCollectionGone = "That collection is not there any more.";

// Names that users type: tabs and line ends become blanks, outer blanks go.
std::string trimmed(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    size_t b = s.find_first_not_of(' ');
    // A text of blanks alone gives an empty string. Without this return, substr would throw,
    // because its start would be npos.
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

struct FolderEntry {
    std::string name;
    std::string path;
    fs::file_type type;  // with symbolic links followed; none when unknown
};

// The entries of a folder without "." and "..". An entry whose type cannot
// be determined is listed with type none; a listing that fails part-way
// gives what was read so far.
std::vector<FolderEntry> listFolder(const std::string& folder) {
    std::vector<FolderEntry> out;
    std::error_code ec;
    // With an error code the constructor doesn't throw, so a folder that is missing or cannot be
    // read gives the same empty list as an empty one.
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (fs::directory_iterator end; it != end;) {
        std::string name = it->path().filename().string();
        if (name != "." && name != "..") {
            std::error_code sec;
            // Links are followed, so a link to a folder can serve as a collection and a link to a
            // file as a preset. A link that leads nowhere is neither regular nor directory, and
            // the callers' type tests drop it.
            fs::file_status st = fs::status(it->path(), sec);
            out.push_back({name, it->path().string(), sec ? fs::file_type::none : st.type()});
        }
        // The loop advances with increment(ec) because ++ would throw on a read error.
        it.increment(ec);
        if (ec) break;
    }
    return out;
}

// Takes the empty path that userPresetDir gives when there is no user folder, and answers false.
bool isFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// Something (a file, folder, link or other entry) is at path. A status that
// cannot be determined counts as nothing there.
bool existsAt(const std::string& path) {
    std::error_code ec;
    // The link itself is looked at, not what it leads to, so a link that leads nowhere still
    // occupies its name and is not taken for a free one.
    fs::file_status st = fs::symlink_status(path, ec);
    if (ec) return false;
    return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

// Compares the file system objects, not the texts: two spellings of one entry, as "bass" and
// "Bass" are where case is ignored, count as the same. False when the comparison fails, for
// instance because a path is missing.
bool sameObject(const std::string& a, const std::string& b) {
    std::error_code ec;
    bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

// The name must be longer than the extension, so a file called just ".ext" has no stem and is no
// preset. `ext` includes the dot.
bool endsWithExt(const std::string& name, const std::string& ext) {
    return name.size() > ext.size() &&
           name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
}

// A collection name handed in by a caller names one folder directly inside
// the user folder: never a path of its own, "." or "..".
bool isCollectionName(const std::string& name) {
    // Without "/" the name cannot reach further than one level down when it is joined to the user
    // folder; a NUL would cut the path short in the system call.
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// "/p/Bass/Pad.ext" gives "/p/Bass"; a path without a slash gives "".
std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool collectionStem(const std::string& name, std::string& stem, std::string& error) {
    // The stem, not the typed name, becomes the folder name, so the tests below look at what would
    // really be on disk.
    stem = presetFileStem(trimmed(name));
    if (stem.empty()) {
        error = "Give the collection a name.";
        return false;
    }
    // Presets are grouped by their collection string alone, and the built-in ones carry
    // kFactoryFolder there. Both sides are compared as stems, so a spelling that only differs in
    // replaced bytes is refused too.
    if (stem == presetFileStem(kFactoryFolder)) {
        error = "That name belongs to the factory presets.";
        return false;
    }
    return true;
}

void scanFolder(const PresetContext& ctx, const std::string& folder, const std::string& collection,
                const std::string& ext, std::vector<GuiPreset>& out) {
    for (const FolderEntry& e : listFolder(folder)) {
        if (e.type != fs::file_type::regular || !endsWithExt(e.name, ext)) continue;
        PresetData data;
        std::string error;
        // One file that does not parse is left out without a message, so it cannot hide the other
        // presets of the folder.
        if (!parsePresetFile(ctx, e.path, data, error)) continue;
        GuiPreset p;
        // A preset text without a name shows under its file name less the extension: "Pad_1.ext"
        // becomes "Pad_1".
        p.name = data.name.empty() ? e.name.substr(0, e.name.size() - ext.size()) : data.name;
        p.description = data.description;
        p.path = e.path;
        p.user = true;
        p.collection = collection;
        out.push_back(std::move(p));
    }
}

bool libraryOrder(const GuiPreset& a, const GuiPreset& b) {
    bool aUnfiled = a.collection.empty(), bUnfiled = b.collection.empty();
    // When just one of the two is unfiled, the other one goes first, which puts unfiled presets
    // after all collections.
    if (aUnfiled != bUnfiled) return bUnfiled;
    if (a.collection != b.collection) return a.collection < b.collection;  // byte-wise
    return a.name < b.name;
}

// The trimmed key of a "key = value" line; false for comment lines and
// lines without "=".
bool lineKey(const std::string& line, std::string& key) {
    // Only the first "=" parts key from value, so a value may hold more of them. Blanks around the
    // key don't matter: "  name = A" gives "name".
    if (!line.empty() && line[0] == '#') return false;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = trimmed(line.substr(0, eq));
    return true;
}

}  // namespace

// ---- scan and order ------------------------------------------------------

std::vector<GuiPreset> scanPresetLibrary(const PresetLibrarySpec& spec) {
    std::vector<GuiPreset> result;
    // A null table gives no rows whatever its count says. A row whose text does not parse is left
    // out.
    for (uint32_t i = 0; spec.builtins && i < spec.builtinCount; ++i) {
        const BuiltinPreset& row = spec.builtins[i];
        PresetData data;
        std::string error;
        size_t length = row.text ? std::strlen(row.text) : 0;
        if (!parsePreset(spec.context, row.text, length, data, error)) continue;
        GuiPreset p;
        p.name = data.name.empty() ? std::string(row.stem ? row.stem : "") : data.name;
        p.description = data.description;
        // The stem is what identifies a built-in preset later on: it has no path, and the edit
        // functions refuse a preset without one.
        p.builtinStem = row.stem ? row.stem : "";
        p.user = false;
        p.collection = kFactoryFolder;
        result.push_back(std::move(p));
    }

    std::string dir = userPresetDir(spec.context);
    if (!isFolder(dir)) return result;
    std::string ext = std::string(".") + spec.context.extension;

    // User presets are collected apart so that sorting them leaves the built-in ones in table
    // order at the front.
    std::vector<GuiPreset> user;
    scanFolder(spec.context, dir, std::string(), ext, user);
    std::vector<std::string> collections;
    for (const FolderEntry& e : listFolder(dir))
        if (e.type == fs::file_type::directory) collections.push_back(e.name);
    std::sort(collections.begin(), collections.end());
    // The scan goes one level down and no further: folders inside a collection are not looked
    // into.
    for (const std::string& name : collections) scanFolder(spec.context, dir + "/" + name, name, ext, user);

    std::sort(user.begin(), user.end(), libraryOrder);
    result.insert(result.end(), std::make_move_iterator(user.begin()),
                  std::make_move_iterator(user.end()));
    return result;
}

// Scans again and returns the new index of the preset selected before, or -1 when there was none
// or it is gone. `oldPrefix` and `newPrefix` tell of a file or folder that moved; an empty
// `newPrefix` means it was deleted.
int rescanFollowing(const PresetLibrarySpec& spec, std::vector<GuiPreset>& list, int selected,
                    const std::string& oldPrefix, const std::string& newPrefix) {
    // An index means nothing after a new scan, so the stem and path are copied out before `list`
    // is replaced.
    std::string stem, path;
    if (selected >= 0 && size_t(selected) < list.size()) {
        stem = list[size_t(selected)].builtinStem;
        path = list[size_t(selected)].path;
    }
    if (!path.empty() && !oldPrefix.empty()) {
        // The prefix has to end where a path part ends: "/p/Bass" covers "/p/Bass" and
        // "/p/Bass/a.ext" but not "/p/Bass2/a.ext".
        bool inside = path == oldPrefix ||
                      (path.size() > oldPrefix.size() && path.compare(0, oldPrefix.size(), oldPrefix) == 0 &&
                       (path[oldPrefix.size()] == '/' || path[oldPrefix.size()] == '\\'));
        // With "/p/Bass" renamed to "/p/Low", "/p/Bass/a.ext" becomes "/p/Low" plus "/a.ext".
        // After a deletion the path is emptied, so nothing matches it below.
        if (inside) path = newPrefix.empty() ? std::string() : newPrefix + path.substr(oldPrefix.size());
    }
    list = scanPresetLibrary(spec);
    if (stem.empty() && path.empty()) return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if ((!stem.empty() && list[i].builtinStem == stem) || (!path.empty() && list[i].path == path))
            return int(i);
    }
    return -1;
}

// ---- collections and preset files -----------------------------------------

std::string presetCollectionDir(const PresetLibrarySpec& spec, const std::string& collection) {
    // An empty result means either that there is no user folder or that the name is not usable; a
    // caller that must tell them apart asks userPresetDir again. Whether the folder exists is not
    // checked. An empty collection stands for the user folder itself.
    std::string dir = userPresetDir(spec.context);
    if (dir.empty()) return {};
    if (collection.empty()) return dir;
    if (!isCollectionName(collection)) return {};
    return dir + "/" + collection;
}

std::vector<std::string> presetCollections(const PresetLibrarySpec& spec) {
    std::vector<std::string> names;
    std::string dir = userPresetDir(spec.context);
    if (!isFolder(dir)) return names;
    // Folders without presets are listed too, whereas a scan gives no row that would show them.
    for (const FolderEntry& e : listFolder(dir))
        if (e.type == fs::file_type::directory) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

bool createPresetCollection(const PresetLibrarySpec& spec, const std::string& name,
                            std::string& folder, std::string& error) {
    std::string stem;
    if (!collectionStem(name, stem, error)) return false;
    std::string path = presetCollectionDir(spec, stem);
    // The stem has passed as a name already, so an empty path can only mean that there is no user
    // folder.
    if (path.empty()) {
        error = kNoUserDir;
        return false;
    }
    // create_directories reports no error for a folder that is already there, so without this test
    // an existing collection would pass for a new one.
    if (existsAt(path)) {
        error = "There is already a collection called \"" + stem + "\".";
        return false;
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) {
        error = "Could not make the collection: " + ec.message();
        return false;
    }
    // The caller gets the name on disk, which can differ from the typed one: "Deep Bass!" makes
    // "Deep_Bass".
    folder = stem;
    return true;
}

bool renamePresetCollection(const PresetLibrarySpec& spec, const std::string& collection,
                            const std::string& newName, std::string& folder, std::string& error) {
    if (collection.empty()) {
        error = "Unfiled is not a collection and cannot be renamed.";
        return false;
    }
    std::string stem;
    if (!collectionStem(newName, stem, error)) return false;
    std::string from = presetCollectionDir(spec, collection);
    std::string to = presetCollectionDir(spec, stem);
    if (from.empty() || !isFolder(from)) {
        error = kCollectionGone;
        return false;
    }
    // The new name may differ as typed and still give the same stem; that counts as done, with
    // nothing to rename.
    if (stem == collection) {
        folder = stem;
        return true;
    }
    // The rename could silently replace an empty folder, hence the test. An entry that is the same
    // folder is let through, so that a change of case alone works where the file system ignores
    // case.
    if (existsAt(to) && !sameObject(from, to)) {
        error = "There is already a collection called \"" + stem + "\".";
        return false;
    }
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        error = "Could not rename the collection: " + ec.message();
        return false;
    }
    folder = stem;
    return true;
}

bool deletePresetCollection(const PresetLibrarySpec& spec, const std::string& collection,
                            std::string& error) {
    if (collection.empty()) {
        error = "Unfiled is not a collection and cannot be deleted.";
        return false;
    }
    std::string path = presetCollectionDir(spec, collection);
    if (path.empty() || !isFolder(path)) {
        error = kCollectionGone;
        return false;
    }
    std::string ext = std::string(".") + spec.context.extension;
    bool allRemoved = true;
    // Only preset files are deleted; other files and subfolders are left alone. The listing is
    // complete before the first deletion, so removing files cannot disturb it.
    for (const FolderEntry& e : listFolder(path)) {
        if (e.type != fs::file_type::regular || !endsWithExt(e.name, ext)) continue;
        std::error_code ec;
        fs::remove(e.path, ec);
        // A file that vanished in the meantime sets no error and counts as deleted.
        if (ec) allRemoved = false;
    }
    if (!allRemoved) {
        error = "Some presets could not be deleted.";
        return false;
    }
    std::error_code ec;
    // This removes a folder only when it is empty, so files other than presets keep it in place.
    // The result is then false although the presets are gone: the list needs a new scan after a
    // failure as well.
    if (!fs::remove(path, ec) || ec) {
        error = "The presets are deleted, but the folder holds other files and was left in place.";
        return false;
    }
    return true;
}

bool movePresetToCollection(const PresetLibrarySpec& spec, const GuiPreset& preset,
                            const std::string& collection, std::string& newPath,
                            std::string& error) {
    if (preset.path.empty() || !preset.user) {
        error = kLocked;
        return false;
    }
    std::string folder = presetCollectionDir(spec, collection);
    if (folder.empty()) {
        error = userPresetDir(spec.context).empty() ? kNoUserDir : kCollectionGone;
        return false;
    }
    std::string target = folder + "/" + fileNameOf(preset.path);
    // This comes before the test for an existing target, which would otherwise find the preset
    // itself and refuse a move to where it already is.
    if (sameObject(parentOf(preset.path), folder)) {
        newPath = preset.path;
        return true;
    }
    // A rename replaces an existing file without asking, so a target in use has to be refused
    // first.
    if (existsAt(target)) {
        error = "\"" + (collection.empty() ? std::string("Unfiled") : collection) +
                "\" already has a preset called \"" + preset.name + "\".";
        return false;
    }
    std::error_code ec;
    // An error here is not reported on its own: if the folder is still missing, the rename and the
    // copy below fail too, and the copy gives the reason.
    fs::create_directories(folder, ec);
    ec.clear();
    fs::rename(preset.path, target, ec);
    // A rename cannot cross file systems, as when a collection is a link to another disk, so the
    // file is then copied and the old one removed. The option `none` makes the copy fail if a
    // target has appeared by now.
    if (ec) {
        std::error_code cec;
        fs::copy_file(preset.path, target, fs::copy_options::none, cec);
        if (cec) {
            error = "Could not move the preset: " + cec.message();
            return false;
        }
        std::error_code rec;
        fs::remove(preset.path, rec);
    }
    newPath = target;
    return true;
}

bool deletePreset(const PresetLibrarySpec&, const GuiPreset& preset, std::string& error) {
    if (preset.path.empty() || !preset.user) {
        error = kLocked;
        return false;
    }
    std::error_code ec;
    // remove has three outcomes: true for a deleted file, false with an error code for a failure,
    // and false without one when nothing was there.
    if (fs::remove(preset.path, ec)) return true;
    if (ec) {
        error = "Could not delete the preset: " + ec.message();
        return false;
    }
    error = "The preset's file is not there any more.";
    return false;
}

bool editPreset(const PresetLibrarySpec& spec, const GuiPreset& preset, const std::string& name,
                const std::string& description, std::string& newPath, std::string& error) {
    if (preset.path.empty() || !preset.user) {
        error = kLocked;
        return false;
    }
    // The trimmed name goes into the preset text, its stem into the file name: "Warm Pad" is
    // stored as it is in a file called "Warm_Pad" plus the extension.
    std::string n = trimmed(name);
    std::string stem = presetFileStem(n);
    if (stem.empty()) {
        error = "Give the preset a name.";
        return false;
    }
    std::string text;
    if (!readRegularFile(preset.path, text, error)) return false;
    if (text.empty()) {
        error = "The preset's file could not be read.";
        return false;
    }
    std::string text2 = withPresetHeader(text, n, description);
    // The changed text is parsed before anything is written, so a text the reader refuses never
    // replaces the preset on disk.
    PresetData check;
    if (!parsePreset(spec.context, text2.data(), text2.size(), check, error)) return false;

    // The file stays in the folder that holds it, whatever that folder's
    // name; only its own name follows the preset's name.
    std::string target =
        (fs::path(preset.path).parent_path() / (stem + "." + spec.context.extension)).string();
    // Where the new text goes: the old path if the file name stays the same, a new path if that
    // one is free. A name used by another file is refused.
    std::string writeAt;
    if (target == preset.path)
        writeAt = preset.path;
    else if (existsAt(target)) {
        if (!sameObject(target, preset.path)) {
            error = "There is already a preset called \"" + n + "\" in this collection.";
            return false;
        }
        // The target is this very file under another spelling. Writing to the old path keeps the
        // two paths equal, so the removal below does not delete what was just written.
        writeAt = preset.path;
    } else
        writeAt = target;

    if (!writePresetFile(writeAt, text2, error)) return false;
    // The old file goes only after the new one is written; a failed write leaves the preset as it
    // was.
    if (writeAt != preset.path) {
        std::error_code ec;
        fs::remove(preset.path, ec);
    }
    newPath = writeAt;
    return true;
}

// Returns `text` with its name and description lines set and its other lines kept in order. Lines
// come out ending in a line feed, the last one included, and a carriage return before a line feed
// is dropped.
std::string withPresetHeader(const std::string& text, const std::string& name,
                             const std::string& description) {
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    // Trimming also turns line breaks into blanks, so a description of several lines stays one
    // line and cannot start a new key.
    std::string desc = trimmed(description);
    std::string nameLine = "name = " + trimmed(name);

    long nameIdx = -1, descIdx = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string key;
        if (!lineKey(lines[i], key)) continue;
        if (key == "name" && nameIdx < 0) nameIdx = long(i);
        if (key == "description" && descIdx < 0) descIdx = long(i);
    }

    if (nameIdx >= 0) {
        lines[size_t(nameIdx)] = nameLine;
    } else {
        // Without a name line, one goes before the first line that is not empty, a comment or the
        // format: after "# X preset" and "format = 1" it lands at index 2. If there is no such
        // line, it goes at the end.
        size_t at = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            if (l.empty() || l[0] == '#') continue;
            std::string key;
            if (lineKey(l, key) && key == "format") continue;
            at = i;
            break;
        }
        lines.insert(lines.begin() + long(at), nameLine);
        nameIdx = long(at);
        // The inserted line pushes later ones down, so a description found at or after that place
        // is now one further on.
        if (descIdx >= long(at)) ++descIdx;
    }

    if (descIdx >= 0) {
        // An empty description takes its line out of the text instead of leaving a key without a
        // value.
        if (!desc.empty())
            lines[size_t(descIdx)] = "description = " + desc;
        else
            lines.erase(lines.begin() + descIdx);
    } else if (!desc.empty()) {
        // A new description follows the name, or the author if that is the very next line.
        size_t at = size_t(nameIdx) + 1;
        std::string key;
        if (at < lines.size() && lineKey(lines[at], key) && key == "author") ++at;
        lines.insert(lines.begin() + long(at), "description = " + desc);
    }

    std::string out;
    for (const std::string& l : lines) {
        out += l;
        out += '\n';
    }
    return out;
}

// ---- packs ----------------------------------------------------------------

std::string presetPackPathFor(const PresetLibrarySpec& spec, const std::string& name) {
    std::string packs = presetPackDir(spec.context);
    if (packs.empty()) return {};
    // "presets" stands in both for an empty name and for one that leaves no usable character. The
    // path is only put together; whether a file is there already is not checked.
    std::string stem = presetFileStem(name.empty() ? std::string("presets") : name);
    if (stem.empty()) stem = "presets";
    return packs + "/" + stem + "." + presetPackExtension(spec.context);
}

std::vector<std::string> presetPackFiles(const PresetLibrarySpec& spec) {
    std::vector<std::string> paths;
    std::string packs = presetPackDir(spec.context);
    if (!isFolder(packs)) return paths;
    std::string ext = "." + presetPackExtension(spec.context);
    for (const FolderEntry& e : listFolder(packs))
        if (e.type == fs::file_type::regular && endsWithExt(e.name, ext)) paths.push_back(e.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool exportPresetPack(const PresetLibrarySpec& spec, const std::vector<GuiPreset>& presets,
                      const std::string& collection, const std::string& path, std::string& error) {
    constexpr const char* kNoPresets = "That folder has no presets in it.";
    if (presets.empty()) {
        error = kNoPresets;
        return false;
    }
    std::vector<PresetPackEntry> entries;
    for (const GuiPreset& p : presets) {
        // An empty `collection` picks the unfiled presets, kFactoryFolder the built-in ones.
        if (p.collection != collection) continue;
        std::string text;
        // Built-in presets have no file, so their text comes from the table, found by stem.
        if (!p.builtinStem.empty()) {
            for (uint32_t i = 0; spec.builtins && i < spec.builtinCount; ++i) {
                const BuiltinPreset& row = spec.builtins[i];
                if (row.stem && row.text && p.builtinStem == row.stem) text = row.text;
            }
        } else {
            // A file gone since the scan is left out; one that is there but
            // cannot be read (a FIFO, a file over the size cap) stops the
            // export with the reader's message.
            std::error_code ec;
            if (!fs::exists(fs::symlink_status(p.path, ec))) continue;
            if (!readRegularFile(p.path, text, error)) return false;
        }
        if (text.empty()) continue;
        entries.push_back({p.name, std::move(text)});
    }
    if (entries.empty()) {
        error = kNoPresets;
        return false;
    }
    // On import the pack's name gives the new collection its folder name.
    std::string packName = collection.empty() ? std::string("Presets") : collection;
    return writePresetFile(path, formatPresetPack(spec.context, packName, entries), error);
}

bool importPresetPack(const PresetLibrarySpec& spec, const std::string& path,
                      std::string& collection, std::string& error) {
    std::string packName;
    std::vector<PresetPackEntry> entries;
    if (!parsePresetPackFile(spec.context, path, packName, entries, error)) return false;
    // A pack that names nothing takes its file name up to the last dot; a dot in first place is
    // kept, so the name does not end up empty.
    if (packName.empty()) {
        packName = fileNameOf(path);
        size_t dot = packName.rfind('.');
        if (dot != std::string::npos && dot != 0) packName.resize(dot);
    }
    std::string dir = userPresetDir(spec.context);
    if (dir.empty()) {
        error = kNoUserDir;
        return false;
    }
    std::string base = presetFileStem(packName);
    if (base.empty()) base = "pack";

    std::string folder;
    // Tries "Bass", then "Bass_2" up to "Bass_99". The import always goes to a folder name not yet
    // in use, so it cannot overwrite presets that are already there.
    for (int i = 1; i <= 99 && folder.empty(); ++i) {
        std::string candidate = i == 1 ? base : base + "_" + std::to_string(i);
        if (!existsAt(dir + "/" + candidate)) folder = candidate;
    }
    if (folder.empty()) {
        error = "There is no free folder name for the collection \"" + base + "\".";
        return false;
    }

    // Entries whose names give the same file name get numbered files, so no
    // entry replaces another.
    std::set<std::string> used;
    int written = 0;
    // From here on `error` holds only failed writes. A true result with a message in it means that
    // some entries were written and others were not.
    error.clear();
    for (const PresetPackEntry& entry : entries) {
        std::string stem = presetFileStem(entry.name);
        if (stem.empty()) stem = "preset";
        std::string fileStem = stem;
        // "Pad!" and "Pad?" both give "Pad": the first keeps it and the second becomes "Pad_2".
        // Numbered stems go into `used` too, so a later entry really called "Pad_2" moves on as
        // well.
        for (int i = 2; used.count(fileStem); ++i) fileStem = stem + "_" + std::to_string(i);
        used.insert(fileStem);
        std::string file = userPresetPathIn(spec.context, folder, fileStem);
        std::string writeError;
        // The collection folder is not made beforehand: writePresetFile creates missing parent
        // folders.
        if (writePresetFile(file, entry.text, writeError))
            ++written;
        else
            error = writeError;
    }
    if (written > 0) {
        collection = folder;
        return true;
    }
    if (error.empty()) error = "Nothing in the pack could be written.";
    return false;
}

// Chooses the file for saving a preset so that only a preset of the same name is overwritten.
// Returns "" when there is no user folder or when all 99999 candidates are taken.
std::string presetSavePath(const PresetLibrarySpec& spec, const std::string& collection,
                           const std::string& name) {
    const PresetContext& ctx = spec.context;
    const std::string first = userPresetPathIn(ctx, collection, name);
    if (first.empty()) return first;
    std::string stem = presetFileStem(name);
    if (stem.empty()) stem = "preset";
    const std::string wanted = trimmed(name);
    for (uint32_t k = 1; k < 100000; ++k) {
        const std::string path = k == 1 ? first : userPresetPathIn(ctx, collection, stem + "_" + std::to_string(k));
        PresetData existing;
        std::string ignored;
        std::error_code ec;
        if (!fs::exists(path, ec)) return path;
        // An existing file is used again only if it parses and holds the same name. Once "A B" is
        // saved in "A_B", saving it again returns that path, while "A/B", which has the same stem,
        // gets "A_B_2". A file that does not parse is never chosen.
        if (parsePresetFile(ctx, path, existing, ignored) && existing.name == wanted) return path;
    }
    return std::string();
}

// The result points into the caller's table and is valid as long as that is. The comparison is
// exact, case included; rows without a stem are skipped.
const BuiltinPreset* findBuiltin(const BuiltinPreset* rows, uint32_t count, const char* stem) {
    if (!rows || !stem) return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (rows[i].stem && std::strcmp(rows[i].stem, stem) == 0) return &rows[i];
    return nullptr;
}

}  // namespace lumbra
