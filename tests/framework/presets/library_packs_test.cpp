// Pack paths, the packs folder listing, export and import on real files.
#include <sys/stat.h>

#include <functional>

#include "library_fixture.h"

namespace {

using namespace libtest;
using lumbra::GuiPreset;

// Checks preset packs on real files: where a pack is stored, which files the listing accepts, and
// what export and import return and leave on disk. Most cases are table rows; before each one the
// disk is reset and given one preset in Birds and one unfiled, then the operation runs, its result
// is compared and its check looks at the files. Packs are mostly built and read back with the
// library's own formatter and parser. Two further tests import entries whose file names would
// clash, and send a collection out and back in.
class PacksTest : public LibraryTest {
protected:
    std::string pack(const std::string& name, const std::vector<lumbra::PresetPackEntry>& entries) {
        return lumbra::formatPresetPack(testContext(), name, entries);
    }
};

TEST_F(PacksTest, PackPathsAndListing) {
    const auto spec = testSpec();
    const std::string dir = packs().string();
    EXPECT_EQ(lumbra::presetPackPathFor(spec, "Field Recordings"), dir + "/Field_Recordings.whirrcoppicepack");
    // A name that is empty or leaves nothing usable falls back to the stem "presets", so there is
    // still a path to write to.
    EXPECT_EQ(lumbra::presetPackPathFor(spec, ""), dir + "/presets.whirrcoppicepack");
    EXPECT_EQ(lumbra::presetPackPathFor(spec, "?!"), dir + "/presets.whirrcoppicepack");
    // Dots and slashes cannot lead out of the packs folder: what remains of the name is joined
    // into the single file name etc_x.
    EXPECT_EQ(lumbra::presetPackPathFor(spec, "../../etc/x"), dir + "/etc_x.whirrcoppicepack");
    EXPECT_TRUE(lumbra::presetPackFiles(spec).empty());  // no packs folder yet
    {
        // The inner block ends the guards early. The listing further down needs XDG_CONFIG_HOME
        // again to find the files written there.
        ScopedEnv a("XDG_CONFIG_HOME", nullptr), b("HOME", nullptr);
        EXPECT_EQ(lumbra::presetPackPathFor(spec, "Field Recordings"), "");
        EXPECT_TRUE(lumbra::presetPackFiles(spec).empty());
    }

    writeFile(packs() / "b.whirrcoppicepack", "x");
    writeFile(packs() / "a.whirrcoppicepack", "x");
    // A name that consists of the extension alone has no stem and is not listed. The upper-case
    // extension on the next line is not accepted either.
    writeFile(packs() / ".whirrcoppicepack", "x");
    writeFile(packs() / "C.WHIRRCOPPICEPACK", "x");
    writeFile(packs() / "d.whirrcoppice", "x");
    // The folder's own name ends in the pack extension. Neither it nor the file inside is
    // expected, so the listing takes files and does not go down into folders.
    writeFile(packs() / "sub.whirrcoppicepack" / "e.whirrcoppicepack", "x");
    // A link to a regular file is listed under the link's name, while the dangling link made next
    // is left out.
    fs::create_symlink(packs() / "a.whirrcoppicepack", packs() / "Z.whirrcoppicepack");
    fs::create_symlink(packs() / "missing", packs() / "y.whirrcoppicepack");
    // The order is by character code, in which capital letters come before small ones, so Z stands
    // ahead of a.
    std::vector<std::string> want = {dir + "/Z.whirrcoppicepack", dir + "/a.whirrcoppicepack",
                                     dir + "/b.whirrcoppicepack"};
    EXPECT_EQ(lumbra::presetPackFiles(spec), want);
}

// One table row, run by the loop after the disk has been reset. Errors are compared in full here,
// including the system's text where there is one.
struct PackCase {
    const char* label;
    std::function<bool(std::string& out, std::string& error)> op;
    bool ok;
    // Empty on success means that the out string must stay untouched, which is the case for the
    // exports.
    std::string message;  // error on failure, collection folder on import success
    std::function<void()> check = [] {};
};

TEST_F(PacksTest, EachPackOperationGivesItsExactResult) {
    const auto spec = testSpec();
    const fs::path u = user();
    // The packs folder does not exist when a row begins, so a successful export also has to make
    // it.
    const std::string target = (packs() / "out.whirrcoppicepack").string();
    const std::string noPresets = "That folder has no presets in it.";

    // Reads a pack back through the library's parser. A failure is recorded with EXPECT, because
    // ASSERT cannot be used in a lambda that returns a value; callers then get whatever was read
    // and check the size before indexing.
    auto readPack = [&](const std::string& path, std::string& name) {
        std::vector<lumbra::PresetPackEntry> entries;
        std::string error;
        EXPECT_TRUE(lumbra::parsePresetPackFile(testContext(), path, name, entries, error)) << error;
        return entries;
    };
    auto writePack = [&](const std::string& file, const std::string& text) {
        writeFile(packs() / file, text);
        return (packs() / file).string();
    };

    const std::vector<PackCase> cases = {
        {"export an empty list", [&](auto&, auto& e) {
             return lumbra::exportPresetPack(spec, {}, "Birds", target, e); },
         false, noPresets, [&] { EXPECT_FALSE(fs::exists(target)); }},
        {"export a collection without presets", [&](auto&, auto& e) {
             // The list passed in holds the whole library, so the export has to pick out the
             // presets of the named collection itself.
             return lumbra::exportPresetPack(spec, lumbra::scanPresetLibrary(spec), "Nobody", target, e); },
         false, noPresets},
        {"export a collection whose files vanished", [&](auto&, auto& e) {
             // The list is taken first and the files removed afterwards. Presets that are gone are
             // passed over, and when none remain the answer is the same as for an empty list and
             // no pack is made.
             auto list = lumbra::scanPresetLibrary(spec);
             fs::remove_all(u / "Birds");
             return lumbra::exportPresetPack(spec, list, "Birds", target, e); },
         false, noPresets, [&] { EXPECT_FALSE(fs::exists(target)); }},
        {"export unfiled", [&](auto&, auto& e) {
             return lumbra::exportPresetPack(spec, lumbra::scanPresetLibrary(spec), "", target, e); },
         true, "", [&] {
             std::string name;
             auto entries = readPack(target, name);
             // Unfiled presets have no collection name to put into the pack, so it is called
             // "Presets".
             EXPECT_EQ(name, "Presets");
             ASSERT_EQ(entries.size(), 1u);
             EXPECT_EQ(entries[0].name, "Loose");
             EXPECT_EQ(entries[0].text, presetText("Loose"));
         }},
        {"export the built-ins", [&](auto&, auto& e) {
             return lumbra::exportPresetPack(spec, lumbra::scanPresetLibrary(spec), "Factory Presets", target, e); },
         true, "", [&] {
             std::string name;
             auto entries = readPack(target, name);
             EXPECT_EQ(name, "Factory Presets");
             // The table has four built-ins, but "broken" does not parse and is missing from the
             // scan. The rest keep their table order, so the last entry is index 3 of the table
             // even though its name, Aardvark Dusk, would sort first. The built-in without a name
             // line goes by its key, no_name.
             ASSERT_EQ(entries.size(), 3u);
             EXPECT_EQ(entries[0].name, "Summer Meadow");
             EXPECT_EQ(entries[0].text, kTestBuiltins[0].text);
             EXPECT_EQ(entries[1].name, "no_name");
             EXPECT_EQ(entries[2].text, kTestBuiltins[3].text);
         }},
        // A file that turned into something the reader refuses after the scan
        // stops the export with the reader's message.
        {"export a preset that became a FIFO", [&](auto&, auto& e) {
             auto list = lumbra::scanPresetLibrary(spec);
             fs::remove(u / "Birds" / "Wren.whirrcoppice");
             // Unlike a vanished file, this one is not passed over: the export stops and no pack
             // is left. A plain blocking open would wait for a writer that does not come.
             EXPECT_EQ(::mkfifo((u / "Birds" / "Wren.whirrcoppice").c_str(), 0600), 0);
             return lumbra::exportPresetPack(spec, list, "Birds", target, e); },
         false, "cannot open '" + userStr("Birds/Wren.whirrcoppice") + "': not a regular file",
         [&] { EXPECT_FALSE(fs::exists(target)); }},
        {"export a preset over the size cap", [&](auto&, auto& e) {
             auto list = lumbra::scanPresetLibrary(spec);
             // One byte above 16 MiB, the smallest size that has to be refused.
             fs::resize_file(u / "Birds" / "Wren.whirrcoppice", 16 * 1024 * 1024 + 1);
             return lumbra::exportPresetPack(spec, list, "Birds", target, e); },
         false, "cannot open '" + userStr("Birds/Wren.whirrcoppice") + "': file too large",
         [&] { EXPECT_FALSE(fs::exists(target)); }},
        {"export where the write fails", [&](auto&, auto& e) {
             // Puts a plain file where the packs folder belongs, so the target's folder cannot be
             // made.
             writeFile(packs(), "a file where the folder should be");
             return lumbra::exportPresetPack(spec, lumbra::scanPresetLibrary(spec), "Birds", target, e); },
         false, "cannot create " + packs().string() + ": Not a directory"},
        {"import a missing file", [&](auto& out, auto& e) {
             return lumbra::importPresetPack(spec, (packs() / "none.whirrcoppicepack").string(), out, e); },
         false, "cannot open '" + (packs() / "none.whirrcoppicepack").string() + "'"},
        {"import a file that is not a pack", [&](auto& out, auto& e) {
             return lumbra::importPresetPack(spec, writePack("x.whirrcoppicepack", "hello\n"), out, e); },
         false, (packs() / "x.whirrcoppicepack").string() + ": not a preset pack: no pack_format line"},
        {"import without user folder", [&](auto& out, auto& e) {
             std::string path = writePack("p.whirrcoppicepack", pack("P", {{"A", presetText("A")}}));
             ScopedEnv a("XDG_CONFIG_HOME", nullptr), b("HOME", nullptr);
             return lumbra::importPresetPack(spec, path, out, e); },
         false, "No user preset directory: neither XDG_CONFIG_HOME nor HOME is set."},
        {"import numbers the folder", [&](auto& out, auto& e) {
             fs::create_directories(u / "Dusk_Walk");
             // Dusk_Walk is taken by a folder and Dusk_Walk_2 by a file, so the import goes to
             // Dusk_Walk_3. It makes a folder of its own instead of mixing its presets into an
             // existing one.
             writeFile(u / "Dusk_Walk_2", "a file also takes the name");
             return lumbra::importPresetPack(
                 spec, writePack("dw.whirrcoppicepack", pack("Dusk Walk", {{"A", presetText("A")}})), out, e); },
         true, "Dusk_Walk_3", [&] { EXPECT_EQ(readFile(u / "Dusk_Walk_3" / "A.whirrcoppice"), presetText("A")); }},
        {"import takes the file name without pack_name", [&](auto& out, auto& e) {
             // The pack has no pack_name line, so the collection is named after the file without
             // its extension.
             return lumbra::importPresetPack(
                 spec, writePack("my_rain.whirrcoppicepack", "pack_format = 1\n--- preset: R ---\nformat = 1\n"), out,
                 e); },
         true, "my_rain"},
        {"import cuts the file name at its last dot", [&](auto& out, auto& e) {
             // Cutting at the last dot leaves "dusk.walk", and the stem rule then turns the inner
             // dot into an underscore.
             return lumbra::importPresetPack(
                 spec, writePack("dusk.walk.whirrcoppicepack", "pack_format = 1\n--- preset: R ---\nformat = 1\n"),
                 out, e); },
         true, "dusk_walk"},
        {"import keeps a file name whose only dot leads", [&](auto& out, auto& e) {
             // Here the last dot is also the first character, and cutting there would leave an
             // empty name. The whole file name is kept and the stem rule drops the dot.
             return lumbra::importPresetPack(spec, writePack(".moths", "pack_format = 1\n--- preset: R ---\nformat = 1\n"),
                                             out, e); },
         true, "moths"},
        {"import a pack name of punctuation", [&](auto& out, auto& e) {
             // Nothing usable remains of this pack name, so the folder is called "pack" and the
             // import stays inside the user folder.
             return lumbra::importPresetPack(spec, writePack("q.whirrcoppicepack", pack("../..", {{"A", "x = 1\n"}})),
                                             out, e); },
         true, "pack", [&] { EXPECT_TRUE(fs::exists(u / "pack" / "A.whirrcoppice")); }},
        {"import keeps texts that do not parse", [&](auto& out, auto& e) {
             // Import stores the texts as they are, so a damaged preset is not lost. The scan is
             // what leaves Junk out, while Good appears as usual.
             return lumbra::importPresetPack(
                 spec, writePack("k.whirrcoppicepack", pack("Keep", {{"Junk", "no equals\n"}, {"Good", presetText("Good")}})),
                 out, e); },
         true, "Keep", [&] {
             EXPECT_EQ(readFile(u / "Keep" / "Junk.whirrcoppice"), "no equals\n");
             EXPECT_EQ(entry("Good", "Keep").path, (u / "Keep" / "Good.whirrcoppice").string());
             for (const GuiPreset& p : lumbra::scanPresetLibrary(spec)) EXPECT_NE(p.name, "Junk");
         }},
        {"import where every write fails", [&](auto& out, auto& e) {
             std::string path = writePack("f.whirrcoppicepack", pack("Fail", {{"A", "x = 1\n"}}));
             // The pack lies in the packs folder beside the user folder, so it can still be read
             // after this and the failure comes from writing.
             fs::remove_all(u);
             writeFile(u, "the user folder is a file");
             return lumbra::importPresetPack(spec, path, out, e); },
         false, "cannot create " + userStr("Fail") + ": Not a directory"},
        {"import with every folder name taken", [&](auto& out, auto& e) {
             fs::create_directories(u / "Full");
             // Together with Full itself this takes 99 names, the plain one and the numbers 2 to
             // 99. The import then gives up, and the check shows that it did not fall back to
             // writing into Full.
             for (int i = 2; i <= 99; ++i) fs::create_directories(u / ("Full_" + std::to_string(i)));
             return lumbra::importPresetPack(spec, writePack("full.whirrcoppicepack", pack("Full", {{"A", "x = 1\n"}})),
                                             out, e); },
         false, "There is no free folder name for the collection \"Full\".",
         [&] { EXPECT_TRUE(fs::is_empty(u / "Full")); }},
    };

    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes the packs folder too, as it shares its parent with the user folder, so a pack
        // from one row cannot satisfy the next.
        resetDisk();
        writeFile(u / "Birds" / "Wren.whirrcoppice", presetText("Wren"));
        writeFile(u / "Loose.whirrcoppice", presetText("Loose"));
        std::string out = "untouched", error;
        bool ok = c.op(out, error);
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(out, c.message.empty() ? "untouched" : c.message);
        } else {
            EXPECT_EQ(error, c.message);
            // A failed import must not hand back a folder name, since the caller would take it for
            // a new collection.
            EXPECT_EQ(out, "untouched");
        }
        c.check();
    }
}

TEST_F(PacksTest, EntriesWithTheSameStemKeepTheirOwnFiles) {
    // Two entries called Night (and one whose stem is also Night) must not
    // replace each other on import.
    std::string path = (packs() / "n.whirrcoppicepack").string();
    // The second Night finds its file taken and becomes Night_2, and "Night!" has the same stem
    // and becomes Night_3. "Night 2" has the stem Night_2, which the second entry now holds, so it
    // ends up as Night_2_2.
    writeFile(path, pack("Nights", {{"Night", presetText("Night", "first")},
                                    {"Night", presetText("Night", "second")},
                                    {"Night!", presetText("Night", "third")},
                                    {"Night 2", presetText("Night 2")}}));
    std::string collection, error;
    ASSERT_TRUE(lumbra::importPresetPack(testSpec(), path, collection, error)) << error;
    EXPECT_EQ(collection, "Nights");
    const fs::path dir = user() / "Nights";
    EXPECT_EQ(readFile(dir / "Night.whirrcoppice"), presetText("Night", "first"));
    EXPECT_EQ(readFile(dir / "Night_2.whirrcoppice"), presetText("Night", "second"));
    EXPECT_EQ(readFile(dir / "Night_3.whirrcoppice"), presetText("Night", "third"));
    EXPECT_EQ(readFile(dir / "Night_2_2.whirrcoppice"), presetText("Night 2"));
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    // Four entries, four files: none was replaced and nothing extra was written.
    EXPECT_EQ(files, 4u);
}

TEST_F(PacksTest, ExportThenImportGivesTheSamePresets) {
    const auto spec = testSpec();
    // The folder name has a blank and so is not its own stem. The import therefore goes to
    // Field_Birds, and both collections lie side by side for the comparison.
    writeFile(user() / "Field Birds" / "Wren.whirrcoppice", presetText("Wren", "small and loud"));
    writeFile(user() / "Field Birds" / "Owl.whirrcoppice", presetText("Owl", "", "0.9"));
    writeFile(user() / "Field Birds" / "Crlf.whirrcoppice", "format = 1\r\nname = Crlf\r\nlevel = 0.1\r\n");
    // An unfiled preset that must not slip into the pack; the sizes checked below would show it.
    writeFile(user() / "Other.whirrcoppice", presetText("Other"));

    auto before = lumbra::scanPresetLibrary(spec);
    std::string path = lumbra::presetPackPathFor(spec, "Field Birds"), error;
    ASSERT_TRUE(lumbra::exportPresetPack(spec, before, "Field Birds", path, error)) << error;
    std::string collection;
    ASSERT_TRUE(lumbra::importPresetPack(spec, path, collection, error)) << error;
    EXPECT_EQ(collection, "Field_Birds");

    auto after = lumbra::scanPresetLibrary(spec);
    std::vector<GuiPreset> original, imported;
    for (const GuiPreset& p : after) {
        if (p.collection == "Field Birds") original.push_back(p);
        if (p.collection == "Field_Birds") imported.push_back(p);
    }
    // Makes sure the originals were found, so that the loop below cannot pass by comparing
    // nothing.
    ASSERT_EQ(original.size(), 3u);
    ASSERT_EQ(imported.size(), original.size());
    // Pairs the presets by position, which relies on the scan giving both collections the same
    // order; the name comparison would reveal a mismatch.
    for (size_t i = 0; i < original.size(); ++i) {
        SCOPED_TRACE(original[i].name);
        EXPECT_EQ(imported[i].name, original[i].name);
        EXPECT_EQ(imported[i].description, original[i].description);
        std::string want = readFile(original[i].path);
        if (original[i].name == "Crlf") want = "format = 1\nname = Crlf\nlevel = 0.1\n";  // packs carry plain line feeds
        EXPECT_EQ(readFile(imported[i].path), want);
    }
}

}  // namespace
