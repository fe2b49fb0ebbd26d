// Collections and preset file operations on real files, and rewriting the
// header lines of a preset text.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "library_fixture.h"

namespace {

using namespace libtest;
using lumbra::GuiPreset;

// Runs the library's collection and preset operations against real files in a temporary folder and
// compares the return value, the out string, the error text and what is left on disk. Most cases
// are rows of a table: the standard tree is rebuilt, the row's operation runs, its result is
// compared and then its check looks at the files. Rows look up their preset by scanning when they
// run, so the tree has to exist first. Separate tests cover the choice of a save path and refusals
// by the system, for which a path is pinned and must be unpinned again. The header tests work on
// strings alone.
class OperationsTest : public LibraryTest {
protected:
    // The disk every table row starts from.
    void standardTree() {
        // Clears what the previous row left behind. One row puts a plain file where the user
        // folder should be; resetDisk removes the parent folder, so that goes too and the writes
        // below can make the folders again.
        resetDisk();
        const fs::path u = user();
        // Night exists unfiled, in Birds and in Moths, so moves and edits have a taken name to run
        // into. The descriptions differ, which makes the unfiled, Birds and Moths files tell apart
        // by content.
        writeFile(u / "Night.whirrcoppice", presetText("Night", "unfiled night"));
        writeFile(u / "Birds" / "Wren.whirrcoppice", presetText("Wren"));
        writeFile(u / "Birds" / "Night.whirrcoppice", presetText("Night", "bird night"));
        writeFile(u / "Moths" / "Night.whirrcoppice", presetText("Night"));
        writeFile(u / "Moths" / "Dusk.whirrcoppice", presetText("Dusk"));
        // The folder carries the stem form of its name, so creating a collection from the typed
        // text "Field Recordings!" meets it.
        writeFile(u / "Field_Recordings" / "Brook.whirrcoppice", presetText("Brook"));
        writeFile(u / "Mixed" / "Hum.whirrcoppice", presetText("Hum"));
        // A file that is not a preset: it has to survive when the collection is deleted, and it
        // keeps the folder from going away.
        writeFile(u / "Mixed" / "readme.txt", "keep me\n");
        writeFile(u / "Soft.whirrcoppice", presetText("Soft", "quiet"));
    }
    // Relies on the scan listing a built-in first. If a user preset came first, the rows that
    // expect "Factory presets are locked." would act on an ordinary file.
    GuiPreset builtin() const { return lumbra::scanPresetLibrary(testSpec()).front(); }
};

// One table row. The op is stored and run later by the loop, after the tree has been rebuilt, so
// it may scan the disk or damage it before calling the library.
struct OpCase {
    const char* label;
    std::function<bool(std::string& out, std::string& error)> op;
    bool ok;
    std::string message;  // the error on failure; on success the folder or path handed back
    // For errors that end in the system's own text, which differs between platforms: the fixed
    // beginning is compared, and something must follow it.
    bool messageIsPrefix = false;
    // Defaults to doing nothing, so the loop can call it for each row without testing for an empty
    // function.
    std::function<void()> check = [] {};
};

TEST_F(OperationsTest, EachOperationGivesItsExactResult) {
    const auto spec = testSpec();
    const std::string noDir = "No user preset directory: neither XDG_CONFIG_HOME nor HOME is set.";
    const fs::path u = user();
    // Wraps an operation so that it runs with no place to find a user folder. HOME has to go as
    // well as XDG_CONFIG_HOME, because either one is enough to give a folder. The guards end with
    // the call, so both variables are back before the loop compares results.
    auto noEnv = [](auto fn) {
        return [fn](std::string& out, std::string& error) {
            ScopedEnv a("XDG_CONFIG_HOME", nullptr), b("HOME", nullptr);
            return fn(out, error);
        };
    };
    // Looks at the entry itself and not at what a link points to, so a dangling link would still
    // count as present where a row expects nothing to be left.
    auto exists = [](const fs::path& p) { return fs::exists(fs::symlink_status(p)); };

    // The lambdas hold references to the locals above and are run before this function returns.
    // Expected paths are built right here, which works because the root folder is fixed in SetUp
    // and stays the same when the disk is reset.
    std::vector<OpCase> cases = {
        // making collections
        {"create from typed text", [&](auto& out, auto& e) {
             // The outer blanks and the exclamation mark go and the inner blank becomes an
             // underscore, giving Field_Recordings, which the standard tree already has. The
             // message names the stem, not the typed text.
             return lumbra::createPresetCollection(spec, "  Field Recordings!\t", out, e); },
         false, "There is already a collection called \"Field_Recordings\"."},
        {"create new", [&](auto& out, auto& e) {
             return lumbra::createPresetCollection(spec, "  Night Walks! ", out, e); },
         true, "Night_Walks", false, [&] { EXPECT_TRUE(fs::is_directory(u / "Night_Walks")); }},
        {"create over a plain file", [&](auto& out, auto& e) {
             // A plain file blocks the name just as a folder would.
             writeFile(u / "Taken", "x");
             return lumbra::createPresetCollection(spec, "Taken", out, e); },
         false, "There is already a collection called \"Taken\"."},
        {"create reserved", [&](auto& out, auto& e) {
             return lumbra::createPresetCollection(spec, "Factory Presets", out, e); },
         false, "That name belongs to the factory presets."},
        {"create reserved with blanks", [&](auto& out, auto& e) {
             // The reserved name is also caught with extra blanks or in its stem form, not just
             // when typed exactly. Case does count: the lower-case spelling further down is
             // accepted and becomes factory_presets.
             return lumbra::createPresetCollection(spec, "Factory   Presets", out, e); },
         false, "That name belongs to the factory presets."},
        {"create reserved stem", [&](auto& out, auto& e) {
             return lumbra::createPresetCollection(spec, "Factory_Presets", out, e); },
         false, "That name belongs to the factory presets."},
        {"create lower-case factory", [&](auto& out, auto& e) {
             return lumbra::createPresetCollection(spec, "factory presets", out, e); },
         true, "factory_presets"},
        {"create punctuation only", [&](auto& out, auto& e) {
             return lumbra::createPresetCollection(spec, "?!.", out, e); },
         false, "Give the collection a name."},
        {"create without user folder", noEnv([&](auto& out, auto& e) {
             return lumbra::createPresetCollection(spec, "Moths2", out, e); }),
         false, noDir},
        {"create below a file", [&](auto& out, auto& e) {
             // Replaces the user folder by a file of the same path, so no folder can be made below
             // it and the system's error is reported.
             fs::remove_all(u);
             writeFile(u, "the user folder is a file");
             return lumbra::createPresetCollection(spec, "Moths", out, e); },
         false, "Could not make the collection: ", true},
        // renaming collections
        {"rename unfiled", [&](auto& out, auto& e) {
             // The empty collection name stands for the presets that lie directly in the user
             // folder, so there is no folder of its own to rename.
             return lumbra::renamePresetCollection(spec, "", "Any", out, e); },
         false, "Unfiled is not a collection and cannot be renamed."},
        {"rename to reserved", [&](auto& out, auto& e) {
             return lumbra::renamePresetCollection(spec, "Birds", "Factory Presets", out, e); },
         false, "That name belongs to the factory presets."},
        {"rename missing", [&](auto& out, auto& e) {
             return lumbra::renamePresetCollection(spec, "Gone", "Any", out, e); },
         false, "That collection is not there any more."},
        {"rename dot", [&](auto& out, auto& e) {
             // As a path, a dot would mean the user folder itself, and renaming it would carry off
             // every collection. It is answered like a missing collection, and the check makes
             // sure nothing moved.
             return lumbra::renamePresetCollection(spec, ".", "Any", out, e); },
         false, "That collection is not there any more.", false,
         [&] { EXPECT_TRUE(fs::exists(u / "Night.whirrcoppice")); EXPECT_FALSE(exists(u / "Any")); }},
        {"rename to own stem", [&](auto& out, auto& e) {
             // The typed text reduces to Birds, the name the folder already has. That counts as
             // success with nothing to do, not as a clash with itself.
             return lumbra::renamePresetCollection(spec, "Birds", " Birds! ", out, e); },
         true, "Birds", false, [&] { EXPECT_TRUE(fs::exists(u / "Birds" / "Wren.whirrcoppice")); }},
        {"rename onto another", [&](auto& out, auto& e) {
             return lumbra::renamePresetCollection(spec, "Birds", "Moths", out, e); },
         false, "There is already a collection called \"Moths\".", false,
         [&] { EXPECT_TRUE(fs::exists(u / "Birds" / "Wren.whirrcoppice")); }},
        {"rename", [&](auto& out, auto& e) {
             // The string handed back is the new folder's name in stem form, Song_Birds, which the
             // caller needs to find the collection again.
             return lumbra::renamePresetCollection(spec, "Birds", "Song Birds", out, e); },
         true, "Song_Birds", false, [&] {
             EXPECT_TRUE(fs::exists(u / "Song_Birds" / "Wren.whirrcoppice"));
             EXPECT_FALSE(exists(u / "Birds"));
         }},
        // deleting collections
        {"delete unfiled", [&](auto&, auto& e) { return lumbra::deletePresetCollection(spec, "", e); },
         false, "Unfiled is not a collection and cannot be deleted."},
        {"delete missing", [&](auto&, auto& e) { return lumbra::deletePresetCollection(spec, "Gone", e); },
         false, "That collection is not there any more."},
        {"delete dot", [&](auto&, auto& e) { return lumbra::deletePresetCollection(spec, ".", e); },
         false, "That collection is not there any more.", false,
         [&] { EXPECT_TRUE(fs::exists(u / "Night.whirrcoppice")); }},
        {"delete dot-dot", [&](auto&, auto& e) { return lumbra::deletePresetCollection(spec, "..", e); },
         false, "That collection is not there any more.", false,
         [&] { EXPECT_TRUE(fs::exists(u / "Night.whirrcoppice")); }},
        {"delete a path", [&](auto&, auto& e) {
             // Resolved as a path this would reach the existing Moths folder. Collection names are
             // taken as single folder names, so it is refused and Dusk stays.
             return lumbra::deletePresetCollection(spec, "Birds/../Moths", e); },
         false, "That collection is not there any more.", false,
         [&] { EXPECT_TRUE(fs::exists(u / "Moths" / "Dusk.whirrcoppice")); }},
        {"delete", [&](auto&, auto& e) { return lumbra::deletePresetCollection(spec, "Moths", e); },
         true, "", false, [&] { EXPECT_FALSE(exists(u / "Moths")); }},
        {"delete with other files", [&](auto&, auto& e) { return lumbra::deletePresetCollection(spec, "Mixed", e); },
         false, "The presets are deleted, but the folder holds other files and was left in place.", false,
         [&] {
             // The call reports failure although the preset is gone: false here means the folder
             // could not be removed, not that nothing happened.
             EXPECT_FALSE(exists(u / "Mixed" / "Hum.whirrcoppice"));
             EXPECT_EQ(readFile(u / "Mixed" / "readme.txt"), "keep me\n");
         }},
        // moving presets
        {"move built-in", [&](auto& out, auto& e) {
             return lumbra::movePresetToCollection(spec, builtin(), "Birds", out, e); },
         false, "Factory presets are locked."},
        {"move to its own collection", [&](auto& out, auto& e) {
             // Source and target are the same file. The move succeeds and hands back the present
             // path instead of reporting the name as taken by the preset itself.
             return lumbra::movePresetToCollection(spec, entry("Wren", "Birds"), "Birds", out, e); },
         true, userStr("Birds/Wren.whirrcoppice")},
        {"move unfiled to unfiled", [&](auto& out, auto& e) {
             return lumbra::movePresetToCollection(spec, entry("Soft", ""), "", out, e); },
         true, userStr("Soft.whirrcoppice")},
        {"move onto a taken name", [&](auto& out, auto& e) {
             return lumbra::movePresetToCollection(spec, entry("Night", "Birds"), "Moths", out, e); },
         false, "\"Moths\" already has a preset called \"Night\".", false,
         [&] { EXPECT_NE(readFile(u / "Moths" / "Night.whirrcoppice"), readFile(u / "Birds" / "Night.whirrcoppice")); }},
        {"move onto a taken unfiled name", [&](auto& out, auto& e) {
             // An empty target means the user folder itself, and the message shows it as
             // "Unfiled".
             return lumbra::movePresetToCollection(spec, entry("Night", "Birds"), "", out, e); },
         false, "\"Unfiled\" already has a preset called \"Night\"."},
        {"move into a new folder", [&](auto& out, auto& e) {
             // A move makes the missing folder under the name exactly as given, blank included.
             // This differs from createPresetCollection, which would turn it into Quiet_Ones.
             return lumbra::movePresetToCollection(spec, entry("Soft", ""), "Quiet Ones", out, e); },
         true, userStr("Quiet Ones/Soft.whirrcoppice"), false, [&] {
             EXPECT_FALSE(exists(u / "Soft.whirrcoppice"));
             EXPECT_EQ(readFile(u / "Quiet Ones" / "Soft.whirrcoppice"), presetText("Soft", "quiet"));
         }},
        {"move a vanished file", [&](auto& out, auto& e) {
             // The entry is taken while the file exists and the file is removed afterwards, which
             // gives the operation an outdated record like one held by a list that was not
             // refreshed.
             GuiPreset p = entry("Soft", "");
             fs::remove(p.path);
             return lumbra::movePresetToCollection(spec, p, "Birds", out, e); },
         false, "Could not move the preset: ", true},
        {"move without user folder", [&](auto& out, auto& e) {
             // The entry has to be found before the variables are cleared, since the scan finds
             // the user folder through them. Wrapping the whole lambda in noEnv would make the
             // lookup fail.
             GuiPreset p = entry("Soft", "");
             ScopedEnv a("XDG_CONFIG_HOME", nullptr), b("HOME", nullptr);
             return lumbra::movePresetToCollection(spec, p, "Birds", out, e); },
         false, noDir},
        {"move into a path", [&](auto& out, auto& e) {
             // A target that climbs out of the user folder is refused, and the preset stays where
             // it was.
             return lumbra::movePresetToCollection(spec, entry("Soft", ""), "../../x", out, e); },
         false, "That collection is not there any more.", false,
         [&] { EXPECT_TRUE(fs::exists(u / "Soft.whirrcoppice")); }},
        // deleting presets
        {"delete built-in preset", [&](auto&, auto& e) { return lumbra::deletePreset(spec, builtin(), e); },
         false, "Factory presets are locked."},
        {"delete preset", [&](auto&, auto& e) { return lumbra::deletePreset(spec, entry("Soft", ""), e); },
         true, "", false, [&] { EXPECT_FALSE(exists(u / "Soft.whirrcoppice")); }},
        {"delete vanished preset", [&](auto&, auto& e) {
             GuiPreset p = entry("Soft", "");
             fs::remove(p.path);
             return lumbra::deletePreset(spec, p, e); },
         false, "The preset's file is not there any more."},
        {"delete preset that cannot go", [&](auto&, auto& e) {
             GuiPreset p = entry("Soft", "");
             fs::remove(p.path);
             // writeFile makes the parent folders of its path, so the preset's own path becomes a
             // folder. Removing a single entry fails on a folder that is not empty, which brings
             // out the system's error instead of the "not there any more" message.
             writeFile(fs::path(p.path) / "inside", "x");  // now a folder with something in it
             return lumbra::deletePreset(spec, p, e); },
         false, "Could not delete the preset: ", true},
        // editing presets
        {"edit built-in", [&](auto& out, auto& e) {
             return lumbra::editPreset(spec, builtin(), "Any", "", out, e); },
         false, "Factory presets are locked."},
        {"edit to a nameless name", [&](auto& out, auto& e) {
             // The name is judged after its blanks and punctuation are dropped; nothing is left,
             // so the edit stops.
             return lumbra::editPreset(spec, entry("Soft", ""), " ?? ", "", out, e); },
         false, "Give the preset a name."},
        {"edit an empty file", [&](auto& out, auto& e) {
             GuiPreset p = entry("Soft", "");
             // Cuts the file to zero bytes. An empty file counts as unreadable, so the edit does
             // not turn it into a preset made of header lines alone.
             writeFile(p.path, "");
             return lumbra::editPreset(spec, p, "Soft", "", out, e); },
         false, "The preset's file could not be read."},
        {"edit a preset that became a FIFO", [&](auto& out, auto& e) {
             GuiPreset p = entry("Soft", "");
             fs::remove(p.path);
             // Opening a FIFO for reading in the usual blocking way waits for a writer, and there
             // is none here. The expected message shows that the kind of file is checked instead
             // of the test hanging.
             EXPECT_EQ(::mkfifo(p.path.c_str(), 0600), 0);
             return lumbra::editPreset(spec, p, "Soft", "", out, e); },
         false, "cannot open '" + userStr("Soft.whirrcoppice") + "': not a regular file"},
        {"edit a preset over the size cap", [&](auto& out, auto& e) {
             GuiPreset p = entry("Soft", "");
             // One byte above 16 MiB, so 16777217 bytes. The check reads the size again to show
             // that the refused file was neither cut nor rewritten.
             fs::resize_file(p.path, 16 * 1024 * 1024 + 1);
             return lumbra::editPreset(spec, p, "Soft", "", out, e); },
         false, "cannot open '" + userStr("Soft.whirrcoppice") + "': file too large", false,
         [&] { EXPECT_EQ(fs::file_size(u / "Soft.whirrcoppice"), 16u * 1024 * 1024 + 1); }},
        {"edit into an unparsable text", [&](auto& out, auto& e) {
             GuiPreset p = entry("Soft", "");
             writeFile(p.path, "garbage\n");
             return lumbra::editPreset(spec, p, "Soft", "", out, e); },
         false, "line 2: expected 'key = value'", false,
         [&] { EXPECT_EQ(readFile(u / "Soft.whirrcoppice"), "garbage\n"); }},
        {"edit onto a taken name", [&](auto& out, auto& e) {
             // Both files are compared in full, because a failed rename must neither overwrite the
             // other preset nor leave the edited one with its new header.
             return lumbra::editPreset(spec, entry("Dusk", "Moths"), "Night", "", out, e); },
         false, "There is already a preset called \"Night\" in this collection.", false, [&] {
             EXPECT_EQ(readFile(u / "Moths" / "Dusk.whirrcoppice"), presetText("Dusk"));
             EXPECT_EQ(readFile(u / "Moths" / "Night.whirrcoppice"), presetText("Night"));
         }},
        {"edit description only", [&](auto& out, auto& e) {
             return lumbra::editPreset(spec, entry("Soft", ""), "Soft", "very quiet", out, e); },
         true, userStr("Soft.whirrcoppice"), false, [&] {
             EXPECT_EQ(readFile(u / "Soft.whirrcoppice"), presetText("Soft", "very quiet"));
         }},
        {"edit name to another stem", [&](auto& out, auto& e) {
             // The blanks around the name are trimmed for the header line, and the stem Late_Dusk
             // gives the file name. The old file must be gone, otherwise the preset would be
             // listed twice.
             return lumbra::editPreset(spec, entry("Dusk", "Moths"), " Late Dusk ", "", out, e); },
         true, userStr("Moths/Late_Dusk.whirrcoppice"), false, [&] {
             EXPECT_FALSE(exists(u / "Moths" / "Dusk.whirrcoppice"));
             EXPECT_EQ(readFile(u / "Moths" / "Late_Dusk.whirrcoppice"), presetText("Late Dusk"));
         }},
    };

    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Has to come before the operation, as the rows scan this tree for their entries.
        standardTree();
        // A marker value that shows whether an operation wrote to its out string.
        std::string out = "untouched", error;
        bool ok = c.op(out, error);
        EXPECT_EQ(ok, c.ok);
        const std::string& got = ok ? out : error;
        if (c.messageIsPrefix) {
            // substr stops at the end of a shorter string, so an error that is too short fails the
            // comparison instead of throwing.
            EXPECT_EQ(got.substr(0, c.message.size()), c.message);
            EXPECT_GT(got.size(), c.message.size()) << "the system's text follows the fixed words";
        } else if (ok && c.message.empty()) {
            // Successful rows without a message are the deletes, which take no out string, so the
            // marker must still be there.
            EXPECT_EQ(out, "untouched");
        } else {
            EXPECT_EQ(got, c.message);
        }
        // Runs even after a failed comparison, because the EXPECT macros do not leave the loop;
        // the disk state is then reported along with the wrong result.
        c.check();
    }
}

TEST_F(OperationsTest, EditKeepsAPresetInAHandMadeFolder) {
    // A folder made by hand whose name is not its own stem: the edited file
    // stays there under its new name, and no stem folder appears.
    writeFile(user() / "My Stuff" / "Hiss.whirrcoppice", presetText("Hiss"));
    std::string newPath, error;
    // Stops the test on failure, since the lines below depend on the path it hands back.
    ASSERT_TRUE(lumbra::editPreset(testSpec(), entry("Hiss", "My Stuff"), "Long Hiss", "soft", newPath, error))
        << error;
    EXPECT_EQ(newPath, userStr("My Stuff/Long_Hiss.whirrcoppice"));
    EXPECT_EQ(readFile(newPath), presetText("Long Hiss", "soft"));
    EXPECT_FALSE(fs::exists(user() / "My Stuff" / "Hiss.whirrcoppice"));
    EXPECT_FALSE(fs::exists(user() / "My_Stuff"));
    // A fresh scan has to find the preset under its new name, with the folder's real name as its
    // collection.
    EXPECT_EQ(entry("Long Hiss", "My Stuff").path, newPath);

    // Only the description changes: same file, same path.
    ASSERT_TRUE(lumbra::editPreset(testSpec(), entry("Long Hiss", "My Stuff"), "Long Hiss", "", newPath, error));
    EXPECT_EQ(newPath, userStr("My Stuff/Long_Hiss.whirrcoppice"));
    // The empty description takes away the "description = soft" line that the first edit wrote.
    EXPECT_EQ(readFile(newPath), presetText("Long Hiss"));
}

// Makes a file or folder unchangeable for the test (immutable as root, no
// write permission otherwise); false when this system cannot do that.
bool pin(const fs::path& path) {
    // Permission bits do not stop root, so the immutable flag is used instead. Not every file
    // system supports it; the exit status tells, and the callers skip their test on false.
    if (::geteuid() == 0) return std::system(("chattr +i '" + path.string() + "' 2>/dev/null").c_str()) == 0;
    std::error_code ec;
    // Taking write permission from a folder stops entries in it from being made, renamed or
    // removed. On a plain file it would not prevent deletion, as that depends on the folder, so
    // the caller has to choose the right path to pin.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove, ec);
    return !ec;
}

// Must be called after each successful pin and before any ASSERT that could leave the test early,
// or TearDown cannot remove the temporary folder.
void unpin(const fs::path& path) {
    if (::geteuid() == 0) {
        if (std::system(("chattr -i '" + path.string() + "' 2>/dev/null").c_str()) != 0) ADD_FAILURE() << "chattr -i";
    } else {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
    }
}

// Candidates are tried in the order stem, stem_2, stem_3, and the first one that is free or
// already holds a preset of this very name is chosen. With "Rain (1)" in Rain_1 and "Rain-1" in
// Rain_1_2, saving "Rain 1" goes to Rain_1_3; if Rain_1_2 holds "Rain 1" itself, that file is used
// again.
TEST_F(OperationsTest, SavePathNeverTakesAnotherPresetsFile) {
    const auto spec = testSpec();
    const fs::path u = user();
    const struct {
        const char* label;
        // An empty preset name makes the loop write a file of zero bytes. Its owner cannot be
        // read, so it is treated as somebody else's and Dusk moves on to Dusk_2.
        std::vector<std::pair<std::string, std::string>> files;  // file name, preset name inside
        std::string collection;
        std::string name;
        std::string expected;  // relative to the user folder; "" for none
    } cases[] = {
        {"free stem", {}, "", "Rain 1", "Rain_1.whirrcoppice"},
        {"own file again", {{"Rain_1.whirrcoppice", "Rain 1"}}, "", "Rain 1", "Rain_1.whirrcoppice"},
        {"same stem, another preset", {{"Rain_1.whirrcoppice", "Rain (1)"}}, "", "Rain 1", "Rain_1_2.whirrcoppice"},
        {"next ones taken too",
         {{"Rain_1.whirrcoppice", "Rain (1)"}, {"Rain_1_2.whirrcoppice", "Rain-1"}},
         "", "Rain 1", "Rain_1_3.whirrcoppice"},
        {"a later file of this name", {{"Rain_1.whirrcoppice", "Rain (1)"}, {"Rain_1_2.whirrcoppice", "Rain 1"}},
         "", "Rain 1", "Rain_1_2.whirrcoppice"},
        {"an unreadable file counts as another", {{"Dusk.whirrcoppice", ""}}, "Moths", "Dusk",
         "Moths/Dusk_2.whirrcoppice"},
        {"a nameless name", {}, "", "??", "preset.whirrcoppice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        resetDisk();
        for (const auto& [file, name] : c.files)
            writeFile(u / c.collection / file, name.empty() ? std::string() : presetText(name));
        EXPECT_EQ(lumbra::presetSavePath(spec, c.collection, c.name), userStr(c.expected));
    }
    // These guards last to the end of the test, so this step comes last. It cannot be a table row,
    // because userStr of an empty string gives the user folder and not an empty path.
    ScopedEnv a("XDG_CONFIG_HOME", nullptr), b("HOME", nullptr);
    EXPECT_EQ(lumbra::presetSavePath(spec, "", "Rain"), "");
}

TEST_F(OperationsTest, CollectionDeleteReportsPresetsThatStay) {
    // A preset that cannot be removed must not be reported as deleted.
    const fs::path stuck = user() / "Locked" / "Stuck.whirrcoppice";
    writeFile(stuck, presetText("Stuck"));
    writeFile(user() / "Locked" / "Other.whirrcoppice", presetText("Other"));
    // As root the immutable flag on the file itself blocks its removal. For other users removal
    // depends on the folder's write permission, so the folder is pinned and both presets stay.
    const fs::path pinned = ::geteuid() == 0 ? stuck : user() / "Locked";
    if (!pin(pinned)) GTEST_SKIP() << "cannot make a file undeletable here";

    std::string error;
    bool ok = lumbra::deletePresetCollection(testSpec(), "Locked", error);
    // Recorded while the pin holds; unpinning comes before the assertions so that an early exit
    // cannot leave the folder locked.
    bool stillThere = fs::exists(stuck);
    unpin(pinned);

    // If the file went away despite the pin, the rest would say nothing about presets that stay.
    ASSERT_TRUE(stillThere);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Some presets could not be deleted.");
    EXPECT_TRUE(fs::is_directory(user() / "Locked"));
}

TEST_F(OperationsTest, FileSystemRefusalsCarryTheSystemText) {
    writeFile(user() / "Birds" / "Wren.whirrcoppice", presetText("Wren"));
    // Renaming Birds and making Moths both change entries of the user folder, so pinning this one
    // folder makes both calls fail.
    if (!pin(user())) GTEST_SKIP() << "cannot make a folder unchangeable here";
    // The immutable flag makes the system answer EPERM, a missing write permission EACCES. The
    // text is taken from the error code, so the comparison does not depend on fixed wording.
    const std::error_code refused(::geteuid() == 0 ? EPERM : EACCES, std::generic_category());
    std::string folder = "untouched", error;
    bool renamed = lumbra::renamePresetCollection(testSpec(), "Birds", "Songbirds", folder, error);
    // The next call writes to the same string, so the first message is copied out.
    std::string renameError = error;
    bool made = lumbra::createPresetCollection(testSpec(), "Moths", folder, error);
    std::string makeError = error;
    unpin(user());

    EXPECT_FALSE(renamed);
    EXPECT_EQ(renameError, "Could not rename the collection: " + refused.message());
    EXPECT_FALSE(made);
    EXPECT_EQ(makeError, "Could not make the collection: " + refused.message());
    // Neither failed call may touch the folder name, as a caller could go on to use it.
    EXPECT_EQ(folder, "untouched");
    EXPECT_TRUE(fs::exists(user() / "Birds" / "Wren.whirrcoppice"));
}

// One rewrite: the text before, the name and description to set, and the whole text expected
// after.
struct HeaderCase {
    const char* label;
    std::string text, name, description, want;
};

// The name line goes below the format line when there is none yet, and the description goes below
// the name or, if present, the author line. Existing lines are replaced where they stand. Just the
// first name line counts, so a later "name = B" remains. Values take one line each, which is why
// the description "x\ny" becomes "x y".
TEST(PresetHeader, RewritesOnlyTheNameAndDescriptionLines) {
    const std::vector<HeaderCase> cases = {
        {"inserted after the format line", "# WhirrCoppice preset\nformat = 1\nlevel = 0.5\n", "Dusk", "Late swarm",
         "# WhirrCoppice preset\nformat = 1\nname = Dusk\ndescription = Late swarm\nlevel = 0.5\n"},
        {"description goes below an author line", "# h\nformat = 1\nauthor = Me\n\n# Output\nlevel = 1\n", "Dusk",
         "Late swarm", "# h\nformat = 1\nname = Dusk\nauthor = Me\ndescription = Late swarm\n\n# Output\nlevel = 1\n"},
        {"existing lines replaced in place", "format = 1\nname = Old\nauthor = Me\ndescription = old\nlevel = 1\n",
         "New", "fresh", "format = 1\nname = New\nauthor = Me\ndescription = fresh\nlevel = 1\n"},
        {"empty description removes the line", "format = 1\nname = Old\ndescription = old\nlevel = 1\n", "New", "",
         "format = 1\nname = New\nlevel = 1\n"},
        {"description line moves down with the insertion", "format = 1\ndescription = d\nlevel = 1\n", "N", "D2",
         "format = 1\nname = N\ndescription = D2\nlevel = 1\n"},
        {"empty description and none there", "format = 1\nlevel = 1\n", "N", " \t ",
         "format = 1\nname = N\nlevel = 1\n"},
        {"carriage returns go, final line feed comes", "format = 1\r\nname = A\r\n\r\nlevel = 1", "B", "",
         "format = 1\nname = B\n\nlevel = 1\n"},
        {"comments, later duplicates and spaced keys", "# name = c\nformat = 1\n  name\t= A\nname = B\n", " Z\t", "x\ny",
         "# name = c\nformat = 1\nname = Z\ndescription = x y\nname = B\n"},
        {"a line without equals stops the search", "format = 1\nplain words\nlevel = 1\n", "N", "",
         "format = 1\nname = N\nplain words\nlevel = 1\n"},
        {"only comments: appended", "# one\n\n# two\n", "N", "D", "# one\n\n# two\nname = N\ndescription = D\n"},
        {"empty text", "", "N", "", "name = N\n"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Compares the whole text, so a change to any other line, a lost blank line or a missing
        // final line feed shows up too.
        EXPECT_EQ(lumbra::withPresetHeader(c.text, c.name, c.description), c.want);
    }
}

}  // namespace
