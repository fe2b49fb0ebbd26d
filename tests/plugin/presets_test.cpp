// Presets through the host's preset-load extension and through the editor's
// delegate, with the user preset folder in a temporary config folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "family_support.h"
#include "plugins/whirrcoppice/member.h"
#include "tools/host/host.h"

namespace fs = std::filesystem;
using familytest::TestHost;
using lumbra::host::Host;
using lumbra::host::HostCall;
using lumbra::host::Module;
using Calls = std::vector<std::string>;

namespace {

using Insect = lumbra::InstrumentPlugin<whirrcoppice::Member>;

// A temporary XDG_CONFIG_HOME for the test's lifetime.
class ConfigFolder {
public:
    // Makes a fresh folder under /tmp and points XDG_CONFIG_HOME at it, so a test starts with no
    // user presets. The variable belongs to the whole process, so two of these alive at once would
    // overwrite each other's setting.
    ConfigFolder() {
        // An array rather than a pointer to a literal: mkdtemp writes the chosen name over the six
        // X's in place.
        char tmpl[] = "/tmp/lumbra-plugin-presets-XXXXXX";
        root_ = mkdtemp(tmpl);
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    // Unsets the variable rather than restoring an earlier value. The error_code form of
    // remove_all keeps a failed removal from throwing out of a destructor.
    ~ConfigFolder() {
        unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Has to spell the folder the plugin itself derives from XDG_CONFIG_HOME, since the tests
    // compare full paths with the ones in the plugin's list.
    std::string userDir() const { return (root_ / "WhirrCoppice" / "presets").string(); }
    // Puts a file in the user folder without going through the plugin. Parent folders are made as
    // needed, so "Gamma/notes.txt" lands inside the collection Gamma. Returns the full path as the
    // load calls take it.
    std::string write(const std::string& relative, const std::string& text) const {
        const fs::path p = fs::path(userDir()) / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string root() const { return root_.string(); }

private:
    fs::path root_;
};

// Reads every parameter through the host. The index doubles as the parameter id, which holds only
// while the ids run from 0 to kParamCount - 1 without gaps.
std::vector<double> valuesOf(Host& host) {
    std::vector<double> v(whirrcoppice::kParamCount);
    for (uint32_t i = 0; i < v.size(); ++i) host.paramValue(i, v[i]);
    return v;
}


// Finds the text a built-in preset is parsed from, by its exact stem. Gives null when no stem
// matches, so a misspelt stem in a test must not reach strlen.
const char* builtinText(const char* stem) {
    for (const lumbra::BuiltinPreset& b : whirrcoppice::kBuiltinPresets)
        if (!std::strcmp(b.stem, stem)) return b.text;
    return nullptr;
}

// Runs each load against a fresh instance, once on a host that offers preset-load and once on one
// that does not. The outcome, the values and the log must agree between the two; only the loaded
// and error notices depend on the extension.
TEST(HostPresetLoad, LoadsAndFailuresAsTheHostSeesThem) {
    ConfigFolder config;
    const std::string factoryFile = fs::path(WHIRRCOPPICE_CLAP).parent_path() / "presets" / "cricket_field.whirrcoppice";
    ASSERT_TRUE(fs::exists(factoryFile)) << "the factory folder is installed beside the module";
    const std::string missing = config.userDir() + "/nothing.whirrcoppice";
    // One load request and its outcome. An empty error marks a load that must succeed, and only
    // then is expectedText set; the failing rows hold null there.
    struct Case {
        uint32_t kind;
        std::string location, key;
        std::string error;  // empty: success
        const char* expectedText;
    } cases[] = {
        {1, "", "summer_meadow", "", builtinText("summer_meadow")},
        {0, factoryFile, "", "", builtinText("cricket_field")},
        {1, "", "Summer_Meadow", "unknown built-in preset 'Summer_Meadow'", nullptr},
        {1, "", "", "missing preset load key", nullptr},
        {0, "", "", "missing preset path", nullptr},
        {0, missing, "", "cannot open '" + missing + "': No such file or directory", nullptr},
        {2, factoryFile, "", "unsupported location kind", nullptr},
    };
    Module module;
    std::string error;
    ASSERT_TRUE(module.load(WHIRRCOPPICE_CLAP, error)) << error;
    for (bool hostHasPresetLoad : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key + c.location + (hostHasPresetLoad ? "" : " (host without preset-load)"));
            Host::Options options;
            options.presetLoad = hostHasPresetLoad;
            Host host(options);
            ASSERT_TRUE(host.create(module, "", error));
            const std::vector<double> before = valuesOf(host);
            // Creating the instance may already have left calls and logs, and the counts below are
            // meant for the load alone.
            host.clearRecords();
            std::string message;
            const bool ok = host.loadPreset(c.kind, c.location, c.key, message);
            EXPECT_EQ(ok, c.error.empty());
            if (ok) {
                lumbra::PresetData data;
                // Parses the same text the load should have read, so the expected values come from
                // the preset itself and need no copy in the test.
                ASSERT_TRUE(whirrcoppice::parsePreset(c.expectedText, std::strlen(c.expectedText), data, error));
                // Parameters the parsed data does not list keep the value they had before the
                // load, so the expectation starts from those and overlays the preset's.
                std::vector<double> expected = before;
                for (const auto& [id, v] : data.values) expected[id] = v;
                EXPECT_EQ(valuesOf(host), expected);
                EXPECT_EQ(host.callCount(HostCall::ParamsRescan), 1u);
                EXPECT_TRUE(host.presetErrors().empty());
                EXPECT_TRUE(host.logs().empty());
                if (hostHasPresetLoad) {
                    ASSERT_EQ(host.presetsLoaded().size(), 1u);
                    EXPECT_EQ(host.presetsLoaded()[0].locationKind, c.kind);
                    EXPECT_EQ(host.presetsLoaded()[0].loadKey, c.key);
                } else {
                    EXPECT_TRUE(host.presetsLoaded().empty());
                }
            } else {
                // A failed load must leave every parameter as it was, and with nothing changed
                // there is no rescan to ask of the host.
                EXPECT_EQ(valuesOf(host), before);
                EXPECT_EQ(host.callCount(HostCall::ParamsRescan), 0u);
                EXPECT_TRUE(host.presetsLoaded().empty());
                if (hostHasPresetLoad) {
                    ASSERT_EQ(host.presetErrors().size(), 1u);
                    EXPECT_EQ(host.presetErrors()[0].locationKind, c.kind);
                    // Stays 0 even for the missing file; the system's reason travels in the
                    // message text instead.
                    EXPECT_EQ(host.presetErrors()[0].osError, 0);
                    EXPECT_EQ(host.presetErrors()[0].message, c.error);
                } else {
                    EXPECT_TRUE(host.presetErrors().empty());
                }
                // The warning is logged on both kinds of host, so a host without preset-load still
                // learns why the load failed.
                ASSERT_EQ(host.logs().size(), 1u);
                EXPECT_EQ(host.logs()[0].severity, CLAP_LOG_WARNING);
                EXPECT_EQ(host.logs()[0].message, c.error);
            }
            EXPECT_EQ(host.violationCount(), 0u);
        }
    }
}

// An instance on a recording host, with its own config folder. The member order matters: config is
// built first, so the variable is set before the plugin exists, and destroyed last, so the folder
// outlives the plugin.
struct Rig {
    ConfigFolder config;
    TestHost host;
    familytest::Instance<whirrcoppice::Member> inst{host};
    Insect& p() { return *inst.plugin; }
    // Loads the way a host does, through the extension. The pointers go through unchanged, so a
    // test can pass null for the location or key that its kind does not use.
    bool load(uint32_t kind, const char* location, const char* key) {
        auto* ext = inst.ext<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
        return ext->from_location(inst.clap, kind, location, key);
    }
    // Compares paths as plain strings, so two spellings of one file count as different. Indexes go
    // stale whenever a save, delete, move or import changes the list; look them up again after
    // each.
    int indexOfPath(const std::string& path) {
        for (size_t i = 0; i < p().presets.size(); ++i)
            if (p().presets[i].path == path) return int(i);
        return -1;
    }
    int indexOfName(const std::string& name) {
        for (size_t i = 0; i < p().presets.size(); ++i)
            if (p().presets[i].name == name) return int(i);
        return -1;
    }
    std::string selectedName() {
        int i = p().guiCurrentPreset();
        return i < 0 ? "<none>" : p().presets[size_t(i)].name;
    }
    // Saves with an empty third argument and reports the plugin's error on failure. The result is
    // returned too, so the caller can stop the test with ASSERT_TRUE.
    bool save(const std::string& collection, const std::string& name) {
        std::string error;
        const bool ok = p().guiSavePreset(collection, name, "", error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
};

TEST(EditorPresets, HostLoadSelectsTheEntryAndClearsTheEditedMark) {
    Rig rig;
    EXPECT_EQ(rig.p().guiSuggestedPresetName(), "My Swarm");
    // Marks the preset as edited first; otherwise the cleared mark after the load would prove
    // nothing.
    rig.p().guiSetParam(2, 40);
    EXPECT_TRUE(rig.p().guiPresetEdited());
    ASSERT_TRUE(rig.load(1, nullptr, "summer_meadow"));
    EXPECT_FALSE(rig.p().guiPresetEdited());
    ASSERT_GE(rig.p().guiCurrentPreset(), 0);
    EXPECT_EQ(rig.p().presets[size_t(rig.p().guiCurrentPreset())].builtinStem, "summer_meadow");
    EXPECT_EQ(rig.p().guiSuggestedPresetName(), rig.selectedName());
    // One notice, carrying the location and key just as the host gave them: the null location is
    // not turned into an empty string.
    EXPECT_EQ(rig.host.texts("loaded"), Calls{"loaded 1 <null> summer_meadow"});

    // A failed load changes nothing, not even the selection.
    const int selected = rig.p().guiCurrentPreset();
    // The successful load cleared the edited mark, so it is set again to show that the failed load
    // leaves it standing.
    rig.p().guiSetParam(2, 41);
    EXPECT_FALSE(rig.load(1, nullptr, "no_such"));
    EXPECT_EQ(rig.p().guiCurrentPreset(), selected);
    EXPECT_TRUE(rig.p().guiPresetEdited());
    EXPECT_EQ(rig.host.texts("on_error"), Calls{"on_error 1 <null> no_such 0 unknown built-in preset 'no_such'"});

    // Out-of-range window loads do nothing.
    rig.host.clear();
    rig.p().guiLoadPreset(-1);
    // The size is the first index past the end, the nearest wrong value on that side.
    rig.p().guiLoadPreset(int(rig.p().presets.size()));
    EXPECT_TRUE(rig.host.texts().empty());
}

TEST(EditorPresets, FileLoadsSelectOnlyTheExactUserPath) {
    Rig rig;
    // The count of 70 lies above the parameter's maximum of 64, which the last check of this test
    // relies on.
    const std::string user = rig.config.write("Night.whirrcoppice", "name = Night\ncount = 70\n");
    const std::string onlyName = rig.config.write("Bare.whirrcoppice", "name = Bare\n");
    std::string doubled = user;
    // Doubles the last slash, as in "presets//Night.whirrcoppice". The file system opens the same
    // file, but the string no longer equals the list's path, so the load succeeds and selects
    // nothing.
    doubled.insert(doubled.rfind('/'), "/");
    // Loading a factory preset by its file path also works but selects no entry; by load key, as
    // in the test above, it does select one.
    const std::string factory = fs::path(WHIRRCOPPICE_CLAP).parent_path() / "presets" / "cicada_noon.whirrcoppice";
    struct Case {
        std::string path;
        bool selected;
    } cases[] = {{user, true}, {doubled, false}, {factory, false}, {onlyName, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        rig.host.clear();
        ASSERT_TRUE(rig.load(0, c.path.c_str(), nullptr));
        if (c.selected)
            EXPECT_EQ(rig.p().guiCurrentPreset(), rig.indexOfPath(c.path));
        else
            EXPECT_EQ(rig.p().guiCurrentPreset(), -1);
        // One rescan for each load, whether or not an entry was selected.
        EXPECT_EQ(rig.host.texts("rescan"), Calls{"rescan 3"});
    }
    // The last case loaded the file that holds only a name, so Night is loaded again to bring its
    // count back.
    ASSERT_TRUE(rig.load(0, user.c_str(), nullptr));
    EXPECT_EQ(rig.p().params.values[2].load(), 64) << "a value above the row's max is stored as max";
}

// The steps build on each other's files. "Rain (1)", "Rain 1" and "Rain_1 " all reduce to the stem
// Rain_1, yet are three presets: the first keeps the stem, the others get _2 and _3. Saving an
// existing name again reuses its own file.
TEST(EditorPresets, SavingFollowsTheNameAndNeverReplacesAnotherPreset) {
    Rig rig;
    const std::string dir = rig.config.userDir();
    struct Step {
        std::string collection, name;
        std::string file;      // the file written, relative to the user folder
        size_t userPresets;    // user entries in the list afterwards
    } steps[] = {
        {"", "Rain (1)", "Rain_1.whirrcoppice", 1},
        {"", "Rain 1", "Rain_1_2.whirrcoppice", 2},   // same stem, another preset: next free stem
        {"", "Rain 1", "Rain_1_2.whirrcoppice", 2},   // the same name again replaces its own file
        {"", "Rain (1)", "Rain_1.whirrcoppice", 2},
        {"", "Rain_1 ", "Rain_1_3.whirrcoppice", 3},
        {"Birds", "Rain 1", "Birds/Rain_1.whirrcoppice", 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // An edit before each save gives the save a mark to clear.
        rig.p().guiSetParam(2, 20);
        ASSERT_TRUE(rig.save(s.collection, s.name));
        const std::string path = dir + "/" + s.file;
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(rig.p().guiCurrentPreset(), rig.indexOfPath(path));
        EXPECT_FALSE(rig.p().guiPresetEdited());
        size_t users = 0;
        // Adds 1 for each user entry, so factory entries in the same list do not count.
        for (const lumbra::GuiPreset& g : rig.p().presets) users += g.user;
        EXPECT_EQ(users, s.userPresets);
    }
    lumbra::PresetData data;
    std::string error;
    // Steps one and four both wrote this file. The name inside keeps its brackets and space; only
    // the file name is reduced.
    ASSERT_TRUE(whirrcoppice::parsePresetFile(dir + "/Rain_1.whirrcoppice", data, error));
    EXPECT_EQ(data.name, "Rain (1)");
    EXPECT_EQ(data.values.size(), whirrcoppice::kParamCount) << "every parameter is written";
}

// The variables are removed after the instance exists, so the save has to look the folder up when
// it runs and not rely on one found at creation.
TEST(EditorPresets, SaveWithoutAUserFolderFails) {
    Rig rig;
    const char* home = std::getenv("HOME");
    // Copied because unsetenv may invalidate the pointer getenv returned.
    const std::string savedHome = home ? home : "";
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    std::string error;
    EXPECT_FALSE(rig.p().guiSavePreset("", "Anything", "", error));
    EXPECT_EQ(error, "No user preset directory: neither XDG_CONFIG_HOME nor HOME is set.");
    if (home) setenv("HOME", savedHome.c_str(), 1);
}

// One list goes through a chain of changes, each step starting from the state the last one left.
// The selection must follow the preset itself, since deletes, renames and moves can change both
// its index and its path.
TEST(EditorPresets, SelectionFollowsEditsMovesAndDeletes) {
    Rig rig;
    ASSERT_TRUE(rig.save("Alpha", "Dawn"));
    ASSERT_TRUE(rig.save("Alpha", "Dusk"));
    ASSERT_TRUE(rig.save("", "Zed"));
    std::string error, folder;

    // select Dusk, then delete Dawn: the selection stays on Dusk
    rig.p().guiLoadPreset(rig.indexOfName("Dusk"));
    ASSERT_EQ(rig.selectedName(), "Dusk");
    // Removing another entry can shift the indexes after it, so a selection kept as a bare number
    // could end up on the wrong preset.
    ASSERT_TRUE(rig.p().guiDeletePreset(rig.indexOfName("Dawn"), error)) << error;
    EXPECT_EQ(rig.selectedName(), "Dusk");

    // rename the selected preset: followed to its new file
    ASSERT_TRUE(rig.p().guiEditPreset(rig.p().guiCurrentPreset(), "Late Dusk", "dark", error)) << error;
    EXPECT_EQ(rig.selectedName(), "Late Dusk");
    // A new name means a new file: "Late Dusk" becomes Late_Dusk, still in the folder Alpha.
    EXPECT_EQ(rig.p().presets[size_t(rig.p().guiCurrentPreset())].path,
              rig.config.userDir() + "/Alpha/Late_Dusk.whirrcoppice");

    // rename its collection: followed into the new folder
    ASSERT_TRUE(rig.p().guiRenameCollection("Alpha", "Beta", folder, error)) << error;
    EXPECT_EQ(folder, "Beta");
    EXPECT_EQ(rig.p().presets[size_t(rig.p().guiCurrentPreset())].path,
              rig.config.userDir() + "/Beta/Late_Dusk.whirrcoppice");

    // move it to the unfiled group: followed
    ASSERT_TRUE(rig.p().guiMovePreset(rig.p().guiCurrentPreset(), "", error)) << error;
    EXPECT_EQ(rig.p().presets[size_t(rig.p().guiCurrentPreset())].path,
              rig.config.userDir() + "/Late_Dusk.whirrcoppice");
    // Back into Beta, so that deleting that collection further down takes the selected preset with
    // it.
    ASSERT_TRUE(rig.p().guiMovePreset(rig.p().guiCurrentPreset(), "Beta", error)) << error;

    // a built-in cannot be deleted; indexes outside the list give false
    error = "untouched";
    EXPECT_FALSE(rig.p().guiDeletePreset(-1, error));
    // An index outside the list returns false without touching the error text, unlike a refusal on
    // a real entry, which explains itself.
    EXPECT_FALSE(rig.p().guiEditPreset(int(rig.p().presets.size()), "x", "", error));
    EXPECT_EQ(error, "untouched");
    // Relies on the first entry being a factory preset, even with user presets in the list.
    EXPECT_FALSE(rig.p().guiDeletePreset(0, error));
    EXPECT_EQ(error, "Factory presets are locked.");

    // deleting the selected preset's collection leaves no selection
    ASSERT_TRUE(rig.p().guiDeleteCollection("Beta", error)) << error;
    EXPECT_EQ(rig.p().guiCurrentPreset(), -1);
    EXPECT_EQ(rig.p().guiSuggestedPresetName(), "My Swarm");

    // the selection follows a collection deletion that fails on the folder
    ASSERT_TRUE(rig.save("Gamma", "Haze"));
    // A file that is no preset keeps the folder from being removed. The call then returns false
    // although the presets are gone, so false here does not mean that nothing changed.
    rig.config.write("Gamma/notes.txt", "not a preset");
    ASSERT_EQ(rig.selectedName(), "Haze");
    EXPECT_FALSE(rig.p().guiDeleteCollection("Gamma", error));
    EXPECT_EQ(error, "The presets are deleted, but the folder holds other files and was left in place.");
    EXPECT_EQ(rig.indexOfName("Haze"), -1);
    EXPECT_EQ(rig.p().guiCurrentPreset(), -1);

    // deleting the selected preset leaves no selection
    rig.p().guiLoadPreset(rig.indexOfName("Zed"));
    ASSERT_EQ(rig.selectedName(), "Zed");
    ASSERT_TRUE(rig.p().guiDeletePreset(rig.p().guiCurrentPreset(), error)) << error;
    EXPECT_EQ(rig.p().guiCurrentPreset(), -1);
}

// Follows one collection from its creation through export to import, using at each step the name
// or path the plugin handed back.
TEST(EditorPresets, PacksAndCollectionsReachTheLibrary) {
    Rig rig;
    std::string error, folder, collection;
    EXPECT_TRUE(rig.p().guiPresetFoldersSupported());
    ASSERT_TRUE(rig.p().guiCreateCollection("Field Notes", folder, error)) << error;
    // The folder name can differ from the name asked for, so later calls use the returned
    // "Field_Notes".
    EXPECT_EQ(folder, "Field_Notes");
    EXPECT_EQ(rig.p().guiPresetCollections(), (std::vector<std::string>{"Field_Notes"}));
    ASSERT_TRUE(rig.save("Field_Notes", "Hum"));
    rig.p().guiLoadPreset(rig.indexOfName("summer meadow") >= 0 ? rig.indexOfName("summer meadow") : 0);
    // Remembers the stem and not the index, because the import adds entries and may move the
    // selected one.
    const std::string selectedStem = rig.p().presets[size_t(rig.p().guiCurrentPreset())].builtinStem;
    const std::string pack = rig.p().guiPackPathFor("Field Notes");
    ASSERT_FALSE(pack.empty());
    ASSERT_TRUE(rig.p().guiExportPack("Field_Notes", pack, error)) << error;
    // The exported pack has to show up in the list under exactly the path that guiPackPathFor
    // proposed.
    EXPECT_EQ(rig.p().guiPresetPacks(), (std::vector<std::string>{pack}));
    ASSERT_TRUE(rig.p().guiImportPack(pack, collection, error)) << error;
    // Field_Notes still exists at this point, so the test asks only that the import names some
    // collection, not which.
    EXPECT_FALSE(collection.empty());
    EXPECT_EQ(rig.p().presets[size_t(rig.p().guiCurrentPreset())].builtinStem, selectedStem)
        << "the same preset stays selected after the import rescans";
}

}  // namespace
