// Preset text files, preset packs and the preset folders of an instrument.
//
// These functions allocate and touch files: they belong to the main or
// editor threads, never to the audio thread. Failures come back as false
// plus a user-readable message in the caller's error string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/presets/params.h"

namespace lumbra {

// What every preset and folder function needs to know about one instrument.
struct PresetContext {
    const char* pluginName;   // display name, e.g. "WhirrCoppice"
    const char* extension;    // file extension without the dot
    const ParamDesc* params;  // the instrument's parameter table
    uint32_t paramCount;      // number of rows
};

// One parsed or to-be-written preset. `values` holds (parameter id, stored
// value) pairs in text order; a key given twice yields two pairs.
struct PresetData {
    std::string name;
    std::string author;
    std::string description;
    std::vector<std::string> features;
    std::vector<std::pair<uint32_t, double>> values;
};

// One preset inside a pack: its name and its verbatim preset text.
struct PresetPackEntry {
    std::string name;
    std::string text;
};

// ---- preset lines -----------------------------------------------------
// The line rules every preset-format reader follows, for readers of texts
// that extend the format.

// One line that holds a key: its number (lines counted from 1, every line
// counting), the whole line trimmed, and its key and value trimmed.
struct PresetLine {
    unsigned number = 0;
    std::string line;
    std::string key;
    std::string value;
};

// What a reader passed over, or read otherwise than its text seems to
// say, while the text still read: the line it is about (counted as the
// readers count them) and one line of text, e.g. "unknown key
// 'swarm_levl' (nearest: swarm_level): the line is passed over". A reader
// given a list of notes loads exactly what it loads without one; the
// caller that asks for them (the host tool) tells the user.
struct PresetNote {
    unsigned line = 0;
    std::string text;
};
using PresetNotes = std::vector<PresetNote>;

// Calls `onLine`, in text order, for every line of the `length` bytes at
// `text` (split at line feeds, or at carriage returns in a text without a
// line feed; a last line without one counts; a UTF-8 byte-order mark at the
// start is passed over) that holds a key. Blank lines, "#" and ";"
// comments and lines whose key is empty are passed over. False with "line
// N: expected 'key = value'" at the first other line without "=". With
// `notes`, a line whose key is empty gets a note, and so does a line that a
// carriage return alone parts in two (in a text with line feeds it ends no
// line, so what follows it is read as part of the line).
bool readPresetLines(const char* text, size_t length, const std::function<void(const PresetLine&)>& onLine,
                     std::string& error, PresetNotes* notes = nullptr);

// Removes spaces, tabs, carriage returns and line feeds at both ends.
void trimPresetText(std::string& s);

// `s` as one line: tabs, carriage returns and line feeds become spaces,
// then the ends are trimmed.
std::string presetOneLine(const std::string& s);

// Whether `a` equals `b` ignoring ASCII case; false for a null `b`.
bool equalsIgnoringAsciiCase(const std::string& a, const char* b);

// Appends the comma-separated items of a features value, each trimmed,
// empty ones dropped.
void appendPresetFeatures(const std::string& value, std::vector<std::string>& features);

// One header line shared by instrument presets and scene documents, read
// into `fields` (anything with string members name, author and description
// and a vector of strings, features): "name", "author" (or "creator"),
// "description", and "features" (or "tags", appended item by item). True
// when `key` is one of these; anything else is the caller's.
template <class Fields>
bool readPresetHeaderKey(const std::string& key, const std::string& value, Fields& fields) {
    if (key == "name") {
        fields.name = value;
    } else if (key == "author" || key == "creator") {
        fields.author = value;
    } else if (key == "description") {
        fields.description = value;
    } else if (key == "features" || key == "tags") {
        appendPresetFeatures(value, fields.features);
    } else {
        return false;
    }
    return true;
}

// The stored value of a value text on `row`: a choice label in any case,
// else a number read with the C locale's meaning (cStrtod, whatever locale
// the host set), in real units, clamped into the row. False, `stored`
// untouched, when the text is neither or the number is not finite.
bool presetValueToStored(const ParamDesc& row, const std::string& value, double& stored);

// The notes of a line whose key names `row`, as presetValueToStored reads
// its value: a value that is neither one of the row's labels nor a number
// (the line is passed over), a number followed by a decimal comma (the
// reader stops at the comma) or by text other than the row's unit, and a
// number beyond the row's real range (clamped), with both numbers.
void notePresetValue(const ParamDesc& row, const PresetLine& line, PresetNotes& notes);

// The note of a line whose key the reader does not know, naming the
// nearest of the keys it does know.
void noteUnknownKey(const PresetLine& line, const std::vector<std::string>& known, PresetNotes& notes);

// The note of a "format" line giving a number above the format the writers
// write (1): its keys may mean more than this reader takes from them.
void notePresetFormat(const PresetLine& line, PresetNotes& notes);

// The header keys every preset reader takes (readPresetHeaderKey's and
// "format"), for the nearest key of a note.
std::vector<std::string> presetHeaderKeys();

// ---- preset text ------------------------------------------------------

// Number text used for real values in preset files: whole numbers as
// integers, others with 0..3 decimals by magnitude, trailing zeros cut;
// always with a decimal point, whatever locale the host set.
std::string formatNumber(double v);

std::string formatPreset(const PresetContext& ctx, const PresetData& data);

// The instrument a preset text's first line names, as formatPreset writes
// it ("# KindleFlicker preset" gives "KindleFlicker"), read as the preset
// reader reads lines (a UTF-8 byte-order mark passed over, a carriage
// return before the line feed dropped); "" when the line names none.
std::string presetTextProduct(const std::string& text);

// Reads a preset text into `out`; with `notes`, appends what the reading
// passed over (keys no row has, values not read, clamped or cut at a
// comma, a newer format, lines a lone carriage return joined), which
// changes nothing of what is read.
bool parsePreset(const PresetContext& ctx, const char* text, size_t length, PresetData& out,
                 std::string& error, PresetNotes* notes = nullptr);

bool parsePresetFile(const PresetContext& ctx, const std::string& path, PresetData& out,
                     std::string& error, PresetNotes* notes = nullptr);

// Writes `text` to `path`, creating missing parent folders. An existing file
// is replaced only once the new content is completely on disk.
bool writePresetFile(const std::string& path, const std::string& text, std::string& error);

// ---- whole files ------------------------------------------------------

// Reads a whole regular file of at most 16 MiB into `data`. It is opened
// without blocking, so a FIFO or a device is refused instead of waited on,
// and checked before any byte is read. Fails with "cannot open 'PATH': "
// followed by the system's reason, "not a regular file" or "file too large",
// or with "read error on 'PATH'".
bool readRegularFile(const std::string& path, std::string& data, std::string& error);

// A file written in pieces that replaces `path` only once it is completely
// written, as writePresetFile replaces a preset: the bytes go to a temporary
// file beside the target, renamed over it by commit(); a device or a FIFO is
// written in place (there is no old content to keep). An object destroyed or abandoned before commit() removes its
// temporary file and leaves the old file as it was. Every failure gives
// "cannot write PATH: " and the system's reason, abandons the file, and
// keeps the system's errno in failure().
//
//   FileReplacement out;
//   if (!out.open(path, error)) ...;          // checked before anything is made
//   out.write(bytes, n, error) ...;           // unbuffered, as often as needed
//   out.rewrite(0, header, 44, error) ...;    // only where seekable()
//   out.commit(error);                        // on disk, then renamed
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Refuses a folder, a file we may not write or a name the system refuses
    // before making anything; then opens the temporary file (or the device).
    bool open(const std::string& path, std::string& error);
    // Writes in place to a copy of the open descriptor `fd` (standard output,
    // say) instead of a file, as to a device; `name` stands for it in errors.
    bool openStream(int fd, const std::string& name, std::string& error);
    bool write(const void* data, size_t size, std::string& error);
    // Overwrites `size` bytes at `offset` of what was written; fails on a
    // device or FIFO written in place.
    bool rewrite(uint64_t offset, const void* data, size_t size, std::string& error);
    // Flushes the temporary file to disk, closes it and renames it over the
    // target (a device or FIFO is only closed).
    bool commit(std::string& error);
    void abandon();

    // Removes the temporary files that replacements of `path` left beside
    // the file it names (through its links) in a process that ended before
    // it could commit or abandon them (one that was killed): files named as
    // open() names them for that file, owned by this user, whose process is
    // gone. A live process's temporary file stays. Returns how many were
    // removed.
    static int removeLeftovers(const std::string& path);

    bool seekable() const { return fd_ >= 0 && !inPlace_; }
    // Whether the temporary file (or the device) was opened.
    bool started() const { return started_; }
    // The temporary file being written; "" before open, after commit or
    // abandon, and for a device or FIFO written in place. (For a caller
    // that must remove it where the destructor cannot run: a signal.)
    const std::string& temporaryPath() const { return temp_; }
    int failure() const { return err_; }

private:
    bool fail(int err, std::string& error);

    std::string path_, target_, temp_;
    int fd_ = -1;
    int err_ = 0;
    bool inPlace_ = false;
    bool started_ = false;
};

// ---- folders and paths ------------------------------------------------

// The factory preset folder beside the module file, or "" when none exists.
std::string factoryPresetDir(const PresetContext& ctx);

// The user preset folder under XDG_CONFIG_HOME, else HOME; "" when neither
// is an absolute path. Creates nothing.
std::string userPresetDir(const PresetContext& ctx);

// File-name stem of a display name: letters, digits, "_" and "-" kept, runs
// of other bytes become one "_", trailing "_" removed. May be empty.
std::string presetFileStem(const std::string& displayName);

// Path of a user preset in a collection ("" collection: top of the user
// folder); "" when there is no user folder.
std::string userPresetPathIn(const PresetContext& ctx, const std::string& collection,
                             const std::string& name);

std::string userPresetPath(const PresetContext& ctx, const std::string& name);

// Pack file extension without the dot: the preset extension plus "pack".
std::string presetPackExtension(const PresetContext& ctx);

// The packs folder beside the user folder, or "".
std::string presetPackDir(const PresetContext& ctx);

// ---- packs ------------------------------------------------------------

std::string formatPresetPack(const PresetContext& ctx, const std::string& packName,
                             const std::vector<PresetPackEntry>& entries);

// Reads a pack's lines as readPresetLines splits them (a byte-order mark
// passed over, carriage-return-only line ends taken as line ends) and drops
// one carriage return at the end of each.
bool parsePresetPack(const PresetContext& ctx, const std::string& text, std::string& packName,
                     std::vector<PresetPackEntry>& entries, std::string& error);

bool parsePresetPackFile(const PresetContext& ctx, const std::string& path, std::string& packName,
                         std::vector<PresetPackEntry>& entries, std::string& error);

}  // namespace lumbra
