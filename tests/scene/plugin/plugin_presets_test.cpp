// The scene plugin's preset library operations, loading and saving, in
// process (no host: every host call is skipped) with the user preset
// folders in a temporary config folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/presets/preset.h"
#include "framework/presets/preset_library.h"
#include "plugin_presets_support.h"
#include "scene/document/builtin_scenes.h"
#include "scene/plugin/plugin.h"
#include "scene/document/scene_preset.h"

namespace fs = std::filesystem;
using lumbra::GuiPreset;
using lumbrascene::LumbraScenePlugin;
using lumbrascene::PresetState;
using lumbrascene::Scene;
using lumbrascene::SceneLayer;
using lumbrascene::kSlotCount;
using scenepresets::ConfigFolder;
using scenepresets::indexOf;
using scenepresets::makePlugin;

namespace {

// Negative targets stand for the scene and 0 and up index the layer slots; the tests below use the
// sign alone to choose between scenePreset and layerPresets[target].
constexpr int kScene = -1;
// Layer type numbers. Each type owns four consecutive slots, so the type is slot / 4: slots 4 to 7
// are thunder, and slot 9 gives 9 / 4 = 2, waves.
constexpr int kRain = 0, kThunder = 1, kWaves = 2, kWind = 3;

uint32_t activeId(int slot) { return lumbrascene::slotParamId(uint32_t(slot), lumbrascene::kSlotActive); }
// Writes the slot's active parameter straight into the plugin as 1.0 or 0.0. currentPreset reports
// -1 for an inactive slot whatever its record says, so a test must switch the slot on before it
// expects a match.
void setActive(LumbraScenePlugin& p, int slot, bool on) { p.storeValue(activeId(slot), on ? 1.0 : 0.0); }

// Exact, case-sensitive match that returns the first hit or -1. Names need not be unique, so where
// a user file shares a built-in's name, look it up by path or stem instead.
int indexNamed(const std::vector<GuiPreset>& list, const std::string& name) {
    return indexOf(list, [&](const GuiPreset& e) { return e.name == name; });
}
// Compares paths as plain strings, so the argument has to be spelled just as the library lists it;
// a path returned by ConfigFolder::write meets that.
int indexAt(const std::vector<GuiPreset>& list, const std::string& path) {
    return indexOf(list, [&](const GuiPreset& e) { return e.path == path; });
}
int indexOfStem(const std::vector<GuiPreset>& list, const std::string& stem) {
    return indexOf(list, [&](const GuiPreset& e) { return e.builtinStem == stem; });
}

// A user preset of a layer type with this name and default engine values.
std::string layerPresetText(int type, const std::string& name) {
    // The preset's name goes into the text, apart from the file's name: late_storm.pealtumble
    // below is listed as "Late Storm".
    return lumbrascene::formatLayerPreset(lumbrascene::defaultLayer(type), name);
}

// ---- library operations ---------------------------------------------------

TEST(ScenePresetLibrary, TargetsReachTheSceneOrTheirTypesLibrary) {
    // Declared before the plugin so that XDG_CONFIG_HOME already points at the temporary folder
    // when presets are scanned, and destroyed after it, because locals are destroyed in reverse
    // order.
    ConfigFolder config;
    auto p = makePlugin();
    // Kept as a pointer because the checks below compare addresses: targets that share a library
    // must return the same list object, not an equal copy.
    const std::vector<GuiPreset>* scene = &p->presets(kScene);
    ASSERT_EQ(scene->size(), lumbrascene::kBuiltinPresetCount);
    // Targets outside the slot range fall back to the scene's list: the first number past the last
    // slot, a negative other than kScene, and the largest int.
    for (int target : {static_cast<int>(kSlotCount), -100, 1000, 0x7fffffff})
        EXPECT_EQ(&p->presets(target), scene) << target;
    for (const GuiPreset& e : *scene) EXPECT_FALSE(e.builtinStem.empty()) << e.name;

    const std::vector<GuiPreset>* thunder = &p->presets(4);
    EXPECT_EQ(thunder->size(), lumbrascene::layerType(kThunder).library().builtinCount);
    for (int target : {5, 6, 7}) EXPECT_EQ(&p->presets(target), thunder) << target;
    // Slots 3 and 8 sit on either side of the thunder block 4 to 7, so an off-by-one in the slot
    // to type mapping shows up here.
    for (int target : {3, 8}) EXPECT_NE(&p->presets(target), thunder) << target;

    // The list stays cached until an operation through any slot of the type
    // changes the library: then all the type's slots see the new list.
    const size_t before = thunder->size();
    // Written behind the plugin's back, so the next check still sees the old count; the file
    // appears only once createCollection has refreshed the list.
    config.write("PealTumble", "late_storm.pealtumble", layerPresetText(kThunder, "Late Storm"));
    EXPECT_EQ(p->presets(4).size(), before);
    std::string folder, error;
    ASSERT_TRUE(p->createCollection(5, "Storms", folder, error)) << error;
    EXPECT_EQ(folder, "Storms");
    // The one extra entry is the Late Storm file. The new, empty collection adds nothing to the
    // preset list and shows up in presetCollections instead.
    EXPECT_EQ(p->presets(4).size(), before + 1);
    EXPECT_GE(indexNamed(p->presets(7), "Late Storm"), 0);
    EXPECT_EQ(p->presetCollections(6), std::vector<std::string>{"Storms"});
    EXPECT_TRUE(p->presetCollections(kScene).empty());
}

// The record's source is tried first, as a built-in stem or a file path, and the name is only the
// fallback when the source matches nothing. With neither, the result is -1.
TEST(ScenePresetLibrary, CurrentPresetBySourceThenName) {
    ConfigFolder config;
    // A user scene that bears a built-in scene's name, and a user waves preset.
    const std::string userScene = config.write("LumbraScene", "my_storm.lumbrascene",
                                               "# LumbraScene preset\nformat = 1\nname = Distant Storm\n");
    const std::string userWaves = config.write("MoorSpindrift", "Shore/calm.moorspindrift",
                                               layerPresetText(kWaves, "Calm Shore"));
    auto p = makePlugin();
    // These references and the indices taken from them stay usable through the loop because
    // nothing in this test changes the library after this point.
    const std::vector<GuiPreset>& scenes = p->presets(kScene);
    const std::vector<GuiPreset>& waves = p->presets(8);
    const int builtinStorm = indexOfStem(scenes, "distant_storm");
    const int fileStorm = indexAt(scenes, userScene);
    const int gentle = indexNamed(waves, "Gentle Waves");
    const int calm = indexAt(waves, userWaves);
    ASSERT_GE(builtinStorm, 0);
    ASSERT_GE(fileStorm, 0);
    ASSERT_GE(gentle, 0);
    ASSERT_GE(calm, 0);

    struct Case {
        const char* what;
        int target;
        bool active;
        std::string source, name;
        int expected;
    } cases[] = {
        {"built-in stem", kScene, true, "distant_storm", "Anything", builtinStorm},
        {"file path over a built-in's name", kScene, true, userScene, "Distant Storm", fileStorm},
        {"source gone: by name", kScene, true, "/nowhere/x.lumbrascene", "Distant Storm", builtinStorm},
        {"nothing", kScene, true, "", "", -1},
        {"slot by name", 8, true, "", "Gentle Waves", gentle},
        {"slot by path", 9, true, userWaves, "Gentle Waves", calm},
        {"slot by stem", 10, true, waves[size_t(gentle)].builtinStem, "", gentle},
        {"empty slot", 11, false, "", "Gentle Waves", -1},
        {"unknown name", 8, true, "", "gentle waves", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PresetState& record = c.target < 0 ? p->scenePreset : p->layerPresets[c.target];
        // PresetState takes the name before the source, the reverse of the order in Case; both are
        // strings, so a swap would compile unnoticed.
        record = PresetState{c.name, c.source, false};
        // Only slots have an active parameter, so the scene target is skipped.
        if (c.target >= 0) setActive(*p, c.target, c.active);
        EXPECT_EQ(p->currentPreset(c.target), c.expected);
    }
}

// An exact match on the old source takes the new source, plus the new name if one is given. A
// source below the old folder has only its prefix replaced and keeps its name: with Alpha to Beta,
// Alpha/a.moorspindrift becomes Beta/a.moorspindrift. Alpha2/a.moorspindrift stays, since the
// character after the prefix is 2 and not a separator. An empty new source clears the record's
// source, and an empty old source matches nothing.
TEST(ScenePresetLibrary, FollowPresetRewritesCoveredSources) {
    ConfigFolder config;
    // None of the paths built from this folder are created on disk; the cases exercise the
    // rewriting of the record strings alone.
    const std::string u = config.userDir("MoorSpindrift");
    struct Case {
        const char* what;
        std::string source, oldSource, newSource, newName;
        std::string expectedSource, expectedName;
    } cases[] = {
        {"file renamed", u + "/a.moorspindrift", u + "/a.moorspindrift", u + "/b.moorspindrift", "B",
         u + "/b.moorspindrift", "B"},
        {"file moved", u + "/a.moorspindrift", u + "/a.moorspindrift", u + "/Beta/a.moorspindrift", "",
         u + "/Beta/a.moorspindrift", "Old"},
        {"inside a renamed folder", u + "/Alpha/a.moorspindrift", u + "/Alpha", u + "/Beta", "New",
         u + "/Beta/a.moorspindrift", "Old"},
        {"backslash separator", u + "/Alpha\\a.moorspindrift", u + "/Alpha", u + "/Beta", "",
         u + "/Beta\\a.moorspindrift", "Old"},
        {"sibling folder", u + "/Alpha2/a.moorspindrift", u + "/Alpha", u + "/Beta", "",
         u + "/Alpha2/a.moorspindrift", "Old"},
        {"deleted", u + "/a.moorspindrift", u + "/a.moorspindrift", "", "", "", "Old"},
        {"folder deleted", u + "/Alpha/a.moorspindrift", u + "/Alpha", "", "", "", "Old"},
        {"empty source", "", u + "/a.moorspindrift", u + "/b.moorspindrift", "B", "", "Old"},
        {"empty old source", u + "/a.moorspindrift", "", u + "/b.moorspindrift", "B", u + "/a.moorspindrift",
         "Old"},
        {"built-in stem", "gentle_waves", u + "/a.moorspindrift", "", "", "gentle_waves", "Old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh plugin for each case, so no record rewritten by one case reaches the next.
        auto p = makePlugin();
        // Slots 8 and 10 are waves slots (one of them empty), slot 12 is wind;
        // the scene's record is followed only through the scene target.
        for (int s : {8, 10, 12}) p->layerPresets[s] = PresetState{"Old", c.source, true};
        setActive(*p, 8, true);
        p->scenePreset = PresetState{"Old", c.source, true};
        // Called through slot 11, which holds none of the records under test: the slot only
        // selects the type, and all the waves records are followed, active or not.
        const std::vector<GuiPreset>& list = p->followPreset(11, c.oldSource, c.newSource, c.newName);
        EXPECT_EQ(&list, &p->presets(9));
        for (int s : {8, 10}) {
            EXPECT_EQ(p->layerPresets[s].source, c.expectedSource) << s;
            EXPECT_EQ(p->layerPresets[s].name, c.expectedName) << s;
            // Following a moved or deleted preset must not lose the mark that the sound has
            // unsaved edits.
            EXPECT_TRUE(p->layerPresets[s].edited) << s;
        }
        // Slot 12 and the scene hold the same source string as the waves slots, yet stay as they
        // were because they belong to other libraries. This has to be checked before the scene
        // call below rewrites the scene's record.
        EXPECT_EQ(p->layerPresets[12].source, c.source);
        EXPECT_EQ(p->scenePreset.source, c.source);

        p->followPreset(kScene, c.oldSource, c.newSource, c.newName);
        EXPECT_EQ(p->scenePreset.source, c.expectedSource);
        EXPECT_EQ(p->scenePreset.name, c.expectedName);
        EXPECT_TRUE(p->scenePreset.edited);
    }
}

// A record that has a name suggests that name; otherwise the suggestion is "My " and the word for
// the scene or the slot's type. Slot 35 gives 35 / 4 = 8, the night type, hence "My Night".
TEST(ScenePresetLibrary, SuggestedNames) {
    auto p = makePlugin();
    struct Case {
        int target;
        std::string name, expected;
    } cases[] = {
        {kScene, "", "My Scene"},       {kScene, "Dusk Walk", "Dusk Walk"}, {0, "", "My Rain"},
        {7, "", "My Thunder"},          {8, "", "My Waves"},                {15, "", "My Wind"},
        {16, "", "My Birds"},           {20, "", "My River"},               {24, "", "My Fire"},
        {28, "", "My Insects"},         {35, "", "My Night"},               {9, "Gentle Waves", "Gentle Waves"},
    };
    for (const Case& c : cases) {
        (c.target < 0 ? p->scenePreset : p->layerPresets[c.target]).name = c.name;
        EXPECT_EQ(p->suggestedPresetName(c.target), c.expected) << c.target;
    }
}

// Renaming, moving and deleting a user preset or a collection keeps every
// record that names it in step: both waves slots that show the preset.
TEST(ScenePresetLibrary, RecordsFollowEditsMovesAndDeletes) {
    ConfigFolder config;
    config.write("MoorSpindrift", "Alpha/study.moorspindrift", layerPresetText(kWaves, "Surf Study"));
    auto p = makePlugin();
    // The auto return type drops the reference, so each call yields a fresh copy of the current
    // list. Indices are looked up again before every operation, since an edit or move can change
    // the order.
    auto waves = [&] { return p->presets(8); };
    auto pathOf = [&](const std::string& name) {
        const std::vector<GuiPreset> list = waves();
        const int i = indexNamed(list, name);
        return i < 0 ? std::string() : list[size_t(i)].path;
    };
    const std::string first = pathOf("Surf Study");
    // An empty path would mean the preset was not found, and the comparisons that follow would
    // prove nothing.
    ASSERT_FALSE(first.empty());
    for (int s : {8, 9}) {
        setActive(*p, s, true);
        p->layerPresets[s] = PresetState{"Surf Study", first, false};
    }
    std::string error, folder;

    // The edit goes through slot 9, but slot 8 must follow too. Renaming the preset also changes
    // its file path, so both the source and the name in the records have to be updated.
    ASSERT_TRUE(p->editPreset(9, indexNamed(waves(), "Surf Study"), "Surf Sketch", "Waves at noon", error)) << error;
    const std::string renamed = pathOf("Surf Sketch");
    ASSERT_FALSE(renamed.empty());
    EXPECT_NE(renamed, first);
    for (int s : {8, 9}) {
        EXPECT_EQ(p->layerPresets[s].source, renamed);
        EXPECT_EQ(p->layerPresets[s].name, "Surf Sketch");
        EXPECT_EQ(p->currentPreset(s), indexNamed(waves(), "Surf Sketch"));
    }

    ASSERT_TRUE(p->renameCollection(10, "Alpha", "Beta", folder, error)) << error;
    EXPECT_EQ(folder, "Beta");
    // Only the folder part changes; the file keeps the name it got from the edit above.
    EXPECT_EQ(p->layerPresets[8].source, config.userDir("MoorSpindrift") + "/Beta/" +
                                             fs::path(renamed).filename().string());
    // The rewritten source must equal the path in the refreshed list character for character, or
    // the record would no longer be matched by path.
    EXPECT_EQ(p->layerPresets[8].source, pathOf("Surf Sketch"));

    // An empty collection name moves the preset out of Beta into the user folder itself.
    ASSERT_TRUE(p->movePreset(11, indexNamed(waves(), "Surf Sketch"), "", error)) << error;
    const std::string unfiled = pathOf("Surf Sketch");
    EXPECT_EQ(fs::path(unfiled).parent_path(), fs::path(config.userDir("MoorSpindrift")));
    EXPECT_EQ(p->layerPresets[9].source, unfiled);
    EXPECT_EQ(p->layerPresets[9].name, "Surf Sketch");

    // Unfiled is the user folder itself: the refused delete forgets nothing.
    EXPECT_FALSE(p->deleteCollection(8, "", error));
    EXPECT_EQ(error, "Unfiled is not a collection and cannot be deleted.");
    EXPECT_EQ(p->layerPresets[9].source, unfiled);

    ASSERT_TRUE(p->deletePreset(8, indexNamed(waves(), "Surf Sketch"), error)) << error;
    EXPECT_FALSE(fs::exists(unfiled));
    for (int s : {8, 9}) {
        EXPECT_EQ(p->layerPresets[s].source, "");
        // Deletion clears the source but leaves the name, so the slot can still show what it was
        // loaded from.
        EXPECT_EQ(p->layerPresets[s].name, "Surf Sketch");
    }
    EXPECT_EQ(indexNamed(waves(), "Surf Sketch"), -1);

    // A collection deleted with its presets clears the records inside it.
    config.write("MoorSpindrift", "Gamma/tide.moorspindrift", layerPresetText(kWaves, "Tide"));
    ASSERT_TRUE(p->createCollection(8, "Delta", folder, error)) << error;  // rescans the list
    p->layerPresets[8] = PresetState{"Tide", pathOf("Tide"), false};
    // Without this guard the check for an empty source after the delete would pass even if the
    // delete had cleared nothing.
    ASSERT_FALSE(p->layerPresets[8].source.empty());
    ASSERT_TRUE(p->deleteCollection(9, "Gamma", error)) << error;
    EXPECT_EQ(p->layerPresets[8].source, "");
    EXPECT_EQ(p->layerPresets[8].name, "Tide");
}

// Failures carry the library's own message, word for word: each call is
// repeated straight on the library with the same spec.
TEST(ScenePresetLibrary, LibraryMessagesPassThroughUnchanged) {
    ConfigFolder config;
    auto p = makePlugin();
    const lumbra::PresetLibrarySpec wavesSpec = lumbrascene::layerType(kWaves).library();
    const std::vector<GuiPreset> waves = p->presets(8);
    ASSERT_FALSE(waves.empty());
    // The plugin calls below address this preset by index 0 and the library calls take the entry
    // itself, so both sides must mean the same built-in for the messages to be comparable.
    const GuiPreset builtin = waves[0];
    ASSERT_FALSE(builtin.builtinStem.empty());
    // Nothing creates this file, which is what makes the import fail on both sides.
    const std::string missingPack = config.root() + "/missing.moorspindriftpack";
    std::string folder, collection, newPath;
    // Pairs a call through the plugin with the same call straight on the library. The lambdas
    // capture by reference, so the locals above must outlive the table.
    struct Case {
        const char* what;
        std::function<bool(std::string&)> scene;
        std::function<bool(std::string&)> library;
    } cases[] = {
        {"delete a built-in", [&](std::string& e) { return p->deletePreset(8, 0, e); },
         [&](std::string& e) { return lumbra::deletePreset(wavesSpec, builtin, e); }},
        {"edit a built-in", [&](std::string& e) { return p->editPreset(9, 0, "X", "", e); },
         [&](std::string& e) { return lumbra::editPreset(wavesSpec, builtin, "X", "", newPath, e); }},
        {"move a built-in", [&](std::string& e) { return p->movePreset(10, 0, "Mine", e); },
         [&](std::string& e) { return lumbra::movePresetToCollection(wavesSpec, builtin, "Mine", newPath, e); }},
        {"collection without a name", [&](std::string& e) { return p->createCollection(8, "  ", folder, e); },
         [&](std::string& e) { return lumbra::createPresetCollection(wavesSpec, "  ", folder, e); }},
        {"the factory's name", [&](std::string& e) { return p->createCollection(8, "Factory Presets", folder, e); },
         [&](std::string& e) { return lumbra::createPresetCollection(wavesSpec, "Factory Presets", folder, e); }},
        {"rename Unfiled", [&](std::string& e) { return p->renameCollection(8, "", "X", folder, e); },
         [&](std::string& e) { return lumbra::renamePresetCollection(wavesSpec, "", "X", folder, e); }},
        {"rename a missing collection", [&](std::string& e) { return p->renameCollection(8, "Nope", "X", folder, e); },
         [&](std::string& e) { return lumbra::renamePresetCollection(wavesSpec, "Nope", "X", folder, e); }},
        {"delete a missing collection", [&](std::string& e) { return p->deleteCollection(8, "Nope", e); },
         [&](std::string& e) { return lumbra::deletePresetCollection(wavesSpec, "Nope", e); }},
        {"export an empty collection",
         [&](std::string& e) { return p->exportPack(8, "Nope", config.root() + "/x.pack", e); },
         [&](std::string& e) { return lumbra::exportPresetPack(wavesSpec, waves, "Nope", config.root() + "/x.pack", e); }},
        {"import a missing pack", [&](std::string& e) { return p->importPack(8, missingPack, collection, e); },
         [&](std::string& e) { return lumbra::importPresetPack(wavesSpec, missingPack, collection, e); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string ours, theirs;
        EXPECT_FALSE(c.scene(ours));
        EXPECT_FALSE(c.library(theirs));
        // Two empty strings would also compare equal, so a lost message has to be caught
        // separately.
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(ours, theirs);
    }

    // An index outside the list: false, and the error string is not touched.
    for (int index : {-1, int(waves.size())}) {
        std::string error = "untouched";
        EXPECT_FALSE(p->deletePreset(8, index, error));
        EXPECT_FALSE(p->editPreset(8, index, "X", "", error));
        EXPECT_FALSE(p->movePreset(8, index, "", error));
        // Checked once after all three calls; a write by any of them would have replaced the text.
        EXPECT_EQ(error, "untouched");
    }

    // Without a user folder the library's own message reaches the window.
    config.clearUserFolder();
    std::string error;
    EXPECT_FALSE(p->createCollection(kScene, "Walks", folder, error));
    EXPECT_EQ(error, "No user preset directory: neither XDG_CONFIG_HOME nor HOME is set.");
}

}  // namespace
