// Scene and layer presets loaded and saved by the scene plugin: in process
// for the window's operations (no host: host calls are skipped), through
// the headless host and the LumbraScene module for the host's preset
// loading, its recorded error callback and log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/presets/preset.h"
#include "plugin_presets_support.h"
#include "plugin_support.h"
#include "scene/plugin/plugin.h"
#include "scene/document/scene_preset.h"
#include "tests/plugin/family_support.h"
#include "tools/host/host.h"

namespace fs = std::filesystem;
using lumbra::GuiPreset;
using lumbrascene::LumbraScenePlugin;
using lumbrascene::PresetState;
using lumbrascene::Scene;
using lumbrascene::SceneLayer;
using lumbrascene::kSlotCount;
using lumbrascene::kSceneChain;
using scenepresets::ConfigFolder;
using scenepresets::indexOf;
using scenepresets::makePlugin;
using scenepresets::readText;

namespace {

// Stands for the whole scene wherever a slot number is expected. Being negative, it cannot collide
// with a slot, and tests below tell the two apart by sign.
constexpr int kScene = -1;
// Layer type indices. A type's first slot is its index times four, so rain owns slots 0 to 3,
// waves 8 to 11 and wind 12 to 15.
constexpr int kRain = 0, kWaves = 2, kWind = 3;
constexpr uint32_t kFile = CLAP_PRESET_DISCOVERY_LOCATION_FILE;
constexpr uint32_t kPlugin = CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN;

uint32_t slotId(int slot, uint32_t k) { return lumbrascene::slotParamId(uint32_t(slot), k); }
uint32_t engineId(int slot, uint32_t e) { return lumbrascene::engineParamId(uint32_t(slot), e); }

// A snapshot of the stored values in which the index is the parameter id, so two snapshots can be
// compared whole or id by id.
std::vector<double> allValues(const LumbraScenePlugin& p) {
    std::vector<double> v(lumbrascene::kHostParamCount);
    for (uint32_t id = 0; id < v.size(); ++id) v[id] = p.storedValue(id);
    return v;
}

// Everything but name and level stays at the type's defaults, so a distinct level shows which
// layer ended up in which slot.
SceneLayer namedLayer(int type, const std::string& name, double levelDb) {
    SceneLayer layer = lumbrascene::defaultLayer(type);
    layer.name = name;
    layer.slot[lumbrascene::kSlotLevel] = levelDb;
    return layer;
}

// Callers check that the result is not negative before they use it as an index.
int indexNamed(const std::vector<GuiPreset>& list, const std::string& name) {
    return indexOf(list, [&](const GuiPreset& e) { return e.name == name; });
}

// Run after a test's setup, so that flags found set later come from the load under test.
void clearDirtyFlags(LumbraScenePlugin& p) {
    p.sceneDirty = false;
    for (auto& f : p.slotDirty) f = false;
    for (auto& f : p.fxDirty) f = false;
}

// ---- scene loading ----------------------------------------------------------

TEST(ScenePresetLoad, LayersGoToTheirTypesSlotsInOrder) {
    ConfigFolder config;
    Scene scene = lumbrascene::emptyScene();
    scene.name = "Five Rains";
    scene.params[lumbrascene::kSceneGain] = -6.0;
    scene.fx[lumbrascene::kFxReverbOn] = 1.0;
    // Five rain layers for a type with four slots: the fifth has nowhere to go and is dropped.
    // Levels run from -1 to -5 dB to make each one recognisable.
    for (int i = 0; i < 5; ++i) scene.layers.push_back(namedLayer(kRain, "Rain " + std::to_string(i), -1.0 - i));
    // The wind layer sits between the second and third rain layer, which shows that slots follow
    // the order within a type, not the position in the file.
    scene.layers.insert(scene.layers.begin() + 2, namedLayer(kWind, "Breeze", -3.0));
    scene.layers.back().fx[lumbrascene::kFxDelayOn] = 1.0;  // the dropped fifth rain layer
    const std::string path = config.write("LumbraScene", "five_rains.lumbrascene", lumbrascene::formatScene(scene));

    auto p = makePlugin();
    // What the load replaces: a birds layer, mutes, solos, records with sources.
    p->writeLayer(20, namedLayer(4, "Old Birds", -9.0), true);
    // Gives the load something to clear in different combinations: even slots are muted, every
    // third is soloed, and slot 0 is both.
    for (int s = 0; s < static_cast<int>(kSlotCount); ++s) {
        p->muted[s] = s % 2 == 0;
        p->soloed[s] = s % 3 == 0;
        p->layerPresets[s] = PresetState{"Old", "/old/source", true};
    }
    p->scenePreset = PresetState{"Old Scene", "old_stem", true};
    clearDirtyFlags(*p);

    ASSERT_TRUE(p->presetLoadFromLocation(kFile, path.c_str(), nullptr));
    // Rain fills its four slots and the wind layer takes the first slot of its own type, 3 * 4 =
    // 12.
    const std::vector<int> active = {0, 1, 2, 3, 12};
    for (int s = 0; s < static_cast<int>(kSlotCount); ++s) {
        const bool on = std::find(active.begin(), active.end(), s) != active.end();
        EXPECT_EQ(p->layerActive(s), on) << s;
        EXPECT_FALSE(p->muted[s].load()) << s;
        EXPECT_FALSE(p->soloed[s].load()) << s;
        EXPECT_EQ(p->layerPresets[s].source, "") << s;
        EXPECT_FALSE(p->layerPresets[s].edited) << s;
        // Every slot is marked changed, since even an emptied one is switched off, but effect
        // chains are marked only where a layer was written.
        EXPECT_TRUE(p->slotDirty[s].load()) << s;
        EXPECT_EQ(p->fxDirty[s].load(), on) << s;
        if (!on) {
            EXPECT_EQ(p->layerPresets[s].name, "") << s;
        }
    }
    for (int n = 0; n < 4; ++n) {
        // Slot n must hold rain layer n: slot 3 reads -4, and the -5 of the dropped fifth layer
        // appears nowhere.
        EXPECT_EQ(p->storedValue(slotId(n, lumbrascene::kSlotLevel)), -1.0 - n) << n;
        EXPECT_EQ(p->layerPresets[n].name, "Rain " + std::to_string(n));
        // The dropped layer had its delay on, so this would catch its effects landing in one of
        // the four rain chains.
        EXPECT_EQ(p->storedValue(lumbrascene::fxParamId(uint32_t(n), lumbrascene::kFxDelayOn)), 0.0) << n;
    }
    EXPECT_EQ(p->layerPresets[12].name, "Breeze");
    EXPECT_EQ(p->storedValue(slotId(12, lumbrascene::kSlotLevel)), -3.0);
    // A slot the scene leaves empty keeps its old values, switched off.
    EXPECT_EQ(p->storedValue(slotId(20, lumbrascene::kSlotLevel)), -9.0);
    EXPECT_EQ(p->storedValue(lumbrascene::kSceneGain), -6.0);
    EXPECT_EQ(p->storedValue(lumbrascene::fxParamId(kSceneChain, lumbrascene::kFxReverbOn)), 1.0);
    EXPECT_TRUE(p->sceneDirty.load());
    EXPECT_TRUE(p->fxDirty[kSceneChain].load());
    EXPECT_EQ(p->scenePreset.name, "Five Rains");
    EXPECT_EQ(p->scenePreset.source, path);
    EXPECT_FALSE(p->scenePreset.edited);

    // A scene without layers empties every slot; the built-in's stem becomes
    // the source.
    const std::string bare = config.write("LumbraScene", "bare.lumbrascene", "format = 1\ngain = -2\n");
    // This file has a gain but no name and no layers. It is still a valid scene: the gain is
    // taken, the name becomes empty and the slots are switched off.
    ASSERT_TRUE(p->presetLoadFromLocation(kFile, bare.c_str(), nullptr));
    for (int s = 0; s < static_cast<int>(kSlotCount); ++s) EXPECT_FALSE(p->layerActive(s)) << s;
    EXPECT_EQ(p->storedValue(lumbrascene::kSceneGain), -2.0);
    EXPECT_EQ(p->scenePreset.name, "");
    ASSERT_TRUE(p->presetLoadFromLocation(kPlugin, nullptr, "distant_storm"));
    EXPECT_EQ(p->scenePreset.name, "Distant Storm");
    EXPECT_EQ(p->scenePreset.source, "distant_storm");
    // The first slots of types 0, 1 and 3.
    for (int s : {0, 4, 12}) EXPECT_TRUE(p->layerActive(s)) << s;
}

TEST(ScenePresetLoad, AFailedLoadChangesNothing) {
    ConfigFolder config;
    // The first line is valid and the second is not, so a load that applied values while parsing
    // would already have changed the name.
    const std::string bad = config.write("LumbraScene", "bad.lumbrascene", "name = Broken\nthis line has no equals\n");
    const std::string empty = config.write("LumbraScene", "empty.lumbrascene", "");
    auto p = makePlugin();
    p->writeLayer(5, namedLayer(1, "Thunder", -4.0), true);
    p->layerPresets[5] = PresetState{"Thunder", "far_horizon", true};
    p->scenePreset = PresetState{"Before", "before", true};
    // Taken after the setup, so the comparison covers the thunder layer in slot 5 as well as the
    // untouched defaults.
    const std::vector<double> before = allValues(*p);
    clearDirtyFlags(*p);
    for (const std::string& path : {bad, empty, config.root() + "/missing.lumbrascene"})
        EXPECT_FALSE(p->presetLoadFromLocation(kFile, path.c_str(), nullptr)) << path;
    EXPECT_FALSE(p->presetLoadFromLocation(kPlugin, nullptr, "no_such_scene"));
    // 7 is neither of the two location kinds used here, so the load is refused although a path is
    // given.
    EXPECT_FALSE(p->presetLoadFromLocation(7, bad.c_str(), nullptr));
    EXPECT_EQ(allValues(*p), before);
    EXPECT_EQ(p->layerPresets[5].source, "far_horizon");
    EXPECT_EQ(p->scenePreset.source, "before");
    // The edited marks were set before the loads; a failed load must not clear them.
    EXPECT_TRUE(p->scenePreset.edited);
    EXPECT_FALSE(p->sceneDirty.load());
    for (auto& f : p->slotDirty) EXPECT_FALSE(f.load());
}

// ---- layer presets from the window ------------------------------------------

TEST(LayerPresetLoad, OnlyTheSlotsEngineValuesChange) {
    ConfigFolder config;
    auto p = makePlugin();
    // All four wave slots hold a layer, so a preset written to a neighbour of slot 9 would show
    // up.
    for (int s = 8; s < 12; ++s) p->writeLayer(s, lumbrascene::freshLayer(kWaves), true);
    // Level, pan, attack curve and reverb belong to the slot and its chain, not to the engine.
    // Giving slot 9 unusual values shows that the preset leaves them alone.
    p->storeValue(slotId(9, lumbrascene::kSlotLevel), -5.0);
    p->storeValue(slotId(9, lumbrascene::kSlotPan), 0.3);
    p->storeValue(slotId(9, lumbrascene::kSlotAttackCurve), 0.2);
    p->storeValue(lumbrascene::fxParamId(9, lumbrascene::kFxReverbOn), 1.0);
    p->scenePreset = PresetState{"Walk", "walk", false};
    p->layerPresets[9] = PresetState{"Before", "", true};
    const std::vector<GuiPreset> list = p->presets(9);
    const lumbrascene::LayerType& waves = lumbrascene::layerType(kWaves);
    const int big = indexNamed(list, "Big Waves Crashing");
    ASSERT_GE(big, 0);
    const std::vector<double> before = allValues(*p);

    p->loadPreset(9, big);
    // The expected engine values are built apart from the plugin: the type's defaults with the
    // built-in preset's text applied on top.
    SceneLayer expected = lumbrascene::defaultLayer(kWaves);
    std::string error;
    ASSERT_TRUE(lumbrascene::applyLayerPreset(kWaves, lumbrascene::findLayerPresetText(kWaves, "Big Waves Crashing"),
                                              expected, error));
    const std::vector<double> after = allValues(*p);
    int changed = 0;
    for (uint32_t id = 0; id < after.size(); ++id) {
        // The slot's engine ids form one run, from engineId(9, 0) up to but not including
        // engineId(9, paramCount). Subtracting its start gives the index into the expected values.
        const bool slot9Engine = id >= engineId(9, 0) && id < engineId(9, waves.paramCount);
        if (slot9Engine)
            EXPECT_EQ(after[id], expected.values[id - engineId(9, 0)]) << id;
        else
            EXPECT_EQ(after[id], before[id]) << id;
        changed += after[id] != before[id];
    }
    // Without this the loop would also pass for a preset that equals the fresh layer, proving
    // nothing about the load.
    EXPECT_GT(changed, 0);
    EXPECT_EQ(p->layerPresets[9].name, "Big Waves Crashing");
    EXPECT_EQ(p->layerPresets[9].source, list[size_t(big)].builtinStem);
    EXPECT_FALSE(p->layerPresets[9].edited);
    // Loading a layer preset changes the scene around it, so the scene counts as edited while the
    // layer itself does not.
    EXPECT_TRUE(p->scenePreset.edited);
    EXPECT_EQ(p->currentPreset(9), big);

    // A user preset's source is its path.
    const std::string user = config.write("MoorSpindrift", "shore.moorspindrift",
                                          lumbrascene::formatLayerPreset(lumbrascene::defaultLayer(kWaves), "Shore"));
    std::string folder;
    // The list for slot 9 was read before the user file was written, so a rescan is needed for the
    // new preset to appear.
    ASSERT_TRUE(p->createCollection(9, "Any", folder, error)) << error;  // rescans
    const int shore = indexNamed(p->presets(9), "Shore");
    ASSERT_GE(shore, 0);
    // An index taken from slot 9's list is used for slot 10: slots of one type share the list.
    p->loadPreset(10, shore);
    EXPECT_EQ(p->layerPresets[10].source, user);
    EXPECT_EQ(p->currentPreset(10), shore);
}

TEST(LayerPresetLoad, NothingChangesWithoutALayerOrAReadableText) {
    ConfigFolder config;
    const std::string user = config.write("MoorSpindrift", "shore.moorspindrift",
                                          lumbrascene::formatLayerPreset(lumbrascene::defaultLayer(kWaves), "Shore"));
    auto p = makePlugin();
    p->writeLayer(8, lumbrascene::freshLayer(kWaves), true);
    p->layerPresets[8] = PresetState{"Before", "", true};
    const std::vector<GuiPreset> list = p->presets(8);  // scanned while the file still reads
    const int shore = indexNamed(list, "Shore");
    ASSERT_GE(shore, 0);
    const std::vector<double> before = allValues(*p);
    // The rows run in order on one plugin and one user file. A rewritten text stays for the rows
    // after it, and the row that deletes the file has to come last.
    struct Case {
        const char* what;
        int slot, index;
        const char* fileText;  // replaces the user file first; null keeps it
    } cases[] = {
        {"empty slot", 9, 0, nullptr},
        {"index below the list", 8, -1, nullptr},
        {"index past the list", 8, int(list.size()), nullptr},
        {"file emptied", 8, shore, ""},
        {"file no longer reads", 8, shore, "not a preset line\n"},
        {"file gone", 8, shore, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fileText) scenepresets::writeFile(user, c.fileText);
        // Made a std::string so that the texts are compared; two char pointers would compare
        // addresses.
        if (std::string(c.what) == "file gone") fs::remove(user);
        p->loadPreset(c.slot, c.index);
        EXPECT_EQ(allValues(*p), before);
        EXPECT_EQ(p->layerPresets[8].name, "Before");
        EXPECT_TRUE(p->layerPresets[8].edited);
        // A load that fails or has nowhere to go is not an edit of the scene.
        EXPECT_FALSE(p->scenePreset.edited);
    }
}

// ---- saving ---------------------------------------------------------------

TEST(ScenePresetSave, WritesTheLiveSceneAndFollowsTheFile) {
    ConfigFolder config;
    auto p = makePlugin();
    // Only the third rain slot holds a layer.
    SceneLayer rain = lumbrascene::freshLayer(kRain);
    rain.slot[lumbrascene::kSlotLevel] = -7.5;
    // Slot 2 is the third rain slot, but the saved text below calls the layer Rain 1: the number
    // counts the layers present, not the slots.
    p->writeLayer(2, rain, true);
    p->layerPresets[2] = PresetState{"Soft Rain", "soft_rain_stem", true};
    p->storeValue(lumbrascene::kSceneGain, -4.0);
    p->scenePreset = PresetState{"", "", true};
    std::string error;
    ASSERT_TRUE(p->savePreset(kScene, "", "Dusk Walk", "A walk at dusk", error)) << error;
    // An empty collection name puts the file directly into the user folder, and the space in the
    // name becomes an underscore.
    const std::string path = config.userDir("LumbraScene") + "/Dusk_Walk.lumbrascene";
    EXPECT_EQ(p->scenePreset.name, "Dusk Walk");
    EXPECT_EQ(p->scenePreset.source, path);
    EXPECT_FALSE(p->scenePreset.edited);
    // The list must already contain the new file, so a save also refreshes the presets the window
    // shows.
    EXPECT_EQ(p->currentPreset(kScene), indexOf(p->presets(kScene), [&](const GuiPreset& e) { return e.path == path; }));

    const std::string text = readText(path);
    // rfind with position 0 can only match at the start, so this checks that the text begins with
    // these lines.
    EXPECT_EQ(text.rfind("# LumbraScene preset\nformat = 1\nname = Dusk Walk\ndescription = A walk at dusk\n", 0), 0u)
        << text.substr(0, 200);
    EXPECT_NE(text.find("\n# Rain 1\nlayer = PitterGlade\nlayer_preset = Soft Rain\n"), std::string::npos);
    EXPECT_EQ(text.find("# Rain 2"), std::string::npos);
    // The layer's preset is saved by its displayed name only; the source it came from stays out of
    // the file.
    EXPECT_EQ(text.find("soft_rain_stem"), std::string::npos);
    EXPECT_EQ(text.find("author"), std::string::npos);
    EXPECT_EQ(text.find("features"), std::string::npos);

    // Loaded back, the layer sits in the first rain slot.
    auto q = makePlugin();
    // Slots are not part of the file, so loading into a fresh plugin moves the layer from slot 2
    // to slot 0 with its values intact.
    ASSERT_TRUE(q->presetLoadFromLocation(kFile, path.c_str(), nullptr));
    EXPECT_TRUE(q->layerActive(0));
    EXPECT_FALSE(q->layerActive(2));
    EXPECT_EQ(q->layerPresets[0].name, "Soft Rain");
    EXPECT_EQ(q->storedValue(slotId(0, lumbrascene::kSlotLevel)), -7.5);
    EXPECT_EQ(q->storedValue(lumbrascene::kSceneGain), -4.0);
}

TEST(LayerPresetSave, WritesTheSlotsInstrumentPreset) {
    ConfigFolder config;
    auto p = makePlugin();
    p->writeLayer(9, lumbrascene::freshLayer(kWaves), true);
    p->layerPresets[9] = PresetState{"Gentle Waves", "gentle_waves", true};
    std::string error;
    ASSERT_TRUE(p->savePreset(9, "Shore", "Calm Shore", "", error)) << error;
    // The collection becomes a folder under the instrument's own preset directory, not under the
    // scene's.
    const std::string path = config.userDir("MoorSpindrift") + "/Shore/Calm_Shore.moorspindrift";
    EXPECT_EQ(p->layerPresets[9].source, path);
    EXPECT_EQ(p->layerPresets[9].name, "Calm Shore");
    EXPECT_FALSE(p->layerPresets[9].edited);
    // The file must match what the formatter makes of the live slot, so current values are saved,
    // not those of the preset loaded before.
    EXPECT_EQ(readText(path), lumbrascene::formatLayerPreset(p->slotLayer(9), "Calm Shore"));
    EXPECT_GE(indexNamed(p->presets(8), "Calm Shore"), 0);  // the type's list is rescanned

    // An empty slot cannot be saved, whatever the name; without a user
    // folder that message comes first.
    EXPECT_FALSE(p->savePreset(10, "", "Fine Name", "", error));
    EXPECT_EQ(error, "That layer is no longer in the scene.");
    // From here the target no longer matters: the empty slot 10, the filled slot 9 and the scene
    // fail with the same message.
    config.clearUserFolder();
    for (int target : {10, 9, kScene}) {
        EXPECT_FALSE(p->savePreset(target, "", "Fine Name", "", error)) << target;
        EXPECT_EQ(error, "No user preset directory: neither XDG_CONFIG_HOME nor HOME is set.") << target;
    }
    EXPECT_EQ(p->layerPresets[9].source, path);
}

// A save never replaces a file that holds another preset: "Rain (1)" and
// "Rain 1" share the stem Rain_1.
TEST(PresetSave, NeverReplacesAnotherPresetsFile) {
    ConfigFolder config;
    // The file's stem is Rain_1 and the name stored inside is Rain 1. That stored name decides
    // whether a later save may replace the file.
    const std::string rainText = lumbrascene::formatLayerPreset(lumbrascene::defaultLayer(kRain), "Rain 1");
    const std::string rainFile = config.write("PitterGlade", "Rain_1.pitterglade", rainText);
    const std::string sceneText = "# LumbraScene preset\nformat = 1\nname = Walk\n";
    const std::string sceneFile = config.write("LumbraScene", "Walk.lumbrascene", sceneText);
    auto p = makePlugin();
    p->writeLayer(0, lumbrascene::freshLayer(kRain), true);
    std::string error;
    // The rows build on each other. The first finds Rain_1 taken by another name and moves on to
    // Rain_1_2; the second finds its own name there and writes over it, where a blind search for a
    // free file would give Rain_1_3.
    struct Case {
        int target;
        std::string name, expectedFile;
    } cases[] = {
        {0, "Rain (1)", config.userDir("PitterGlade") + "/Rain_1_2.pitterglade"},
        {0, "Rain (1)", config.userDir("PitterGlade") + "/Rain_1_2.pitterglade"},  // its own file again
        {kScene, "Walk!", config.userDir("LumbraScene") + "/Walk_2.lumbrascene"},
        {kScene, "Walk", sceneFile},  // the same name replaces its own file
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(p->savePreset(c.target, "", c.name, "", error)) << error;
        EXPECT_EQ((c.target < 0 ? p->scenePreset : p->layerPresets[c.target]).source, c.expectedFile) << c.name;
    }
    // The rain file must be unchanged to the byte, while the scene file was rightly replaced and
    // now lists the layer in slot 0.
    EXPECT_EQ(readText(rainFile), rainText);
    EXPECT_NE(readText(sceneFile), sceneText);
    EXPECT_NE(readText(sceneFile).find("# Rain 1"), std::string::npos);
}

TEST(PresetSave, AFailedWriteKeepsTheRecords) {
    ConfigFolder config;
    auto p = makePlugin();
    p->writeLayer(0, lumbrascene::freshLayer(kRain), true);
    p->layerPresets[0] = PresetState{"Before", "before", true};
    p->scenePreset = PresetState{"Scene", "scene", true};
    // A file where the collection's folder would go.
    config.write("LumbraScene", "Blocked", "x");
    // A regular file already has the name the collection's folder would need, so the folder cannot
    // be created and the write fails.
    config.write("PitterGlade", "Blocked", "x");
    std::string error;
    for (int target : {kScene, 0}) {
        // Emptied for each target, so that a message found afterwards comes from this attempt.
        error.clear();
        EXPECT_FALSE(p->savePreset(target, "Blocked", "Name", "", error)) << target;
        EXPECT_FALSE(error.empty()) << target;
    }
    EXPECT_EQ(p->layerPresets[0].source, "before");
    EXPECT_TRUE(p->layerPresets[0].edited);
    EXPECT_EQ(p->scenePreset.source, "scene");
    EXPECT_TRUE(p->scenePreset.edited);
}

// ---- the host's view -----------------------------------------------------

#ifdef LUMBRASCENE_CLAP

class HostedScene : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests can rely on a loaded
    // module.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(module.load(LUMBRASCENE_CLAP, error)) << error;
    }
    // Values come back in the order of hostParamIds, not indexed by id. An id the host cannot read
    // leaves 0.0 in its place.
    std::vector<double> hostValues(lumbra::host::Host& host) const {
        std::vector<double> v;
        for (uint32_t id : lumbrascene::hostParamIds()) {
            double x = 0.0;
            host.paramValue(id, x);
            v.push_back(x);
        }
        return v;
    }
    ConfigFolder config;
    // Tests create their hosts as locals, which are gone before this member is destroyed, so no
    // plugin instance outlives the module's code.
    lumbra::host::Module module;
};

TEST_F(HostedScene, ErrorsReachTheErrorCallbackAndTheLog) {
    const std::string bad = config.write("LumbraScene", "bad.lumbrascene", "name = Broken\nno equals here\n");
    const std::string empty = config.write("LumbraScene", "empty.lumbrascene", "");
    const std::string missing = config.root() + "/missing.lumbrascene";
    const std::string fifo = config.root() + "/pipe.lumbrascene";
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here,
    // so a load that simply opened it would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        uint32_t kind;
        const char* location;
        const char* key;
        std::string message;
    } cases[] = {
        {kFile, nullptr, nullptr, "missing preset path"},
        {kFile, "", nullptr, "missing preset path"},
        {kFile, missing.c_str(), nullptr, "cannot read " + missing},
        {kFile, empty.c_str(), nullptr, "cannot read " + empty},
        {kFile, fifo.c_str(), nullptr, "cannot read " + fifo},  // refused, not waited on
        {kFile, bad.c_str(), nullptr, "line 2: expected 'key = value'"},
        {kPlugin, nullptr, nullptr, "unknown built-in preset ''"},
        {kPlugin, nullptr, "Distant_Storm", "unknown built-in preset 'Distant_Storm'"},
        {2, bad.c_str(), "distant_storm", "unsupported location kind"},
    };
    // Each host may lack one of the two ways to hear of an error. The failure must reach whichever
    // is present, and both when both are.
    struct HostKind {
        bool presetLoad, log;
    } hosts[] = {{true, true}, {true, false}, {false, true}};
    for (const HostKind& h : hosts) {
        lumbra::host::Host::Options options;
        options.presetLoad = h.presetLoad;
        options.log = h.log;
        lumbra::host::Host host(options);
        std::string error;
        ASSERT_TRUE(host.create(module, "", error)) << error;
        // The plugin offers its extension in all three cases; the option above only decides what
        // the host offers in return.
        auto* ext = static_cast<const clap_plugin_preset_load_t*>(host.extension(CLAP_EXT_PRESET_LOAD));
        ASSERT_NE(ext, nullptr);
        std::vector<uint8_t> before, after;
        ASSERT_TRUE(host.saveState(before));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.message + (h.presetLoad ? "" : " (no preset-load)") + (h.log ? "" : " (no log)"));
            // Each case starts from empty records, so exactly one error and one log entry can be
            // expected of it.
            host.clearRecords();
            EXPECT_FALSE(ext->from_location(host.plugin(), c.kind, c.location, c.key));
            const std::vector<lumbra::host::PresetError> errors = host.presetErrors();
            if (h.presetLoad) {
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_EQ(errors[0].locationKind, c.kind);
                // The record holds an empty string where the plugin passed null, so null and empty
                // locations look alike here.
                EXPECT_EQ(errors[0].location, c.location ? c.location : "");
                EXPECT_EQ(errors[0].loadKey, c.key ? c.key : "");
                EXPECT_EQ(errors[0].osError, 0);
                EXPECT_EQ(errors[0].message, c.message);
            } else {
                EXPECT_TRUE(errors.empty());
            }
            const std::vector<lumbra::host::LogEntry> logs = host.logs();
            if (h.log) {
                ASSERT_EQ(logs.size(), 1u);
                EXPECT_EQ(logs[0].severity, CLAP_LOG_WARNING);
                EXPECT_EQ(logs[0].message, c.message);
            } else {
                EXPECT_TRUE(logs.empty());
            }
            // A failed load must neither be announced as loaded nor make the host read the
            // parameters again.
            EXPECT_TRUE(host.presetsLoaded().empty());
            EXPECT_EQ(host.callCount(lumbra::host::HostCall::ParamsRescan), 0u);
            EXPECT_EQ(host.violationCount(), 0u);
        }
        // Saved once after all nine cases, so a change left behind by any one of them shows up
        // here.
        ASSERT_TRUE(host.saveState(after));
        EXPECT_EQ(after, before);
    }
}

// The window saves a scene, the host loads the file into another instance:
// every value arrives.
TEST_F(HostedScene, SavedSceneLoadsThroughTheHost) {
    auto p = makePlugin();
    SceneLayer wind = lumbrascene::freshLayer(kWind);
    wind.slot[lumbrascene::kSlotPan] = -0.25;
    wind.fx[lumbrascene::kFxReverbOn] = 1.0;
    // The layers sit in the first slots of their types, 12 for wind and 0 and 1 for rain. Loading
    // fills slots from the first one, so they return to the same places and values can be compared
    // id by id.
    p->writeLayer(12, wind, true);
    p->writeLayer(0, lumbrascene::freshLayer(kRain), true);
    p->writeLayer(1, lumbrascene::freshLayer(kRain), true);
    p->storeValue(lumbrascene::kSceneAttack, 0.5);
    p->storeValue(lumbrascene::fxParamId(kSceneChain, lumbrascene::kFxReverbOn), 1.0);
    std::string error;
    ASSERT_TRUE(p->savePreset(kScene, "Walks", "Windy Rain", "", error)) << error;

    lumbra::host::Host host;
    ASSERT_TRUE(host.create(module, "", error)) << error;
    ASSERT_TRUE(host.activate(48000, 1, 256));
    host.clearRecords();
    ASSERT_TRUE(host.loadPreset(kFile, p->scenePreset.source, "", error)) << error;
    // Values travel as preset text: equal as the text prints them.
    auto printed = [](uint32_t id, double v) {
        // Stored values are turned into real units and then into text before comparing; comparing
        // the doubles would fail on digits the text does not carry.
        return lumbra::formatNumber(lumbra::paramToReal(lumbrascene::fullTable()[id], v));
    };
    const std::vector<double> got = hostValues(host);
    const std::vector<uint32_t>& ids = lumbrascene::hostParamIds();
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(printed(ids[i], got[i]), printed(ids[i], p->storedValue(ids[i]))) << ids[i];
    // One load tells the host once: one loaded notice, one rescan and one state change, however
    // many parameters it set.
    ASSERT_EQ(host.presetsLoaded().size(), 1u);
    EXPECT_EQ(host.presetsLoaded()[0].locationKind, kFile);
    EXPECT_EQ(host.presetsLoaded()[0].location, p->scenePreset.source);
    EXPECT_EQ(host.callCount(lumbra::host::HostCall::ParamsRescan), 1u);
    EXPECT_EQ(host.callCount(lumbra::host::HostCall::StateMarkDirty), 1u);
    EXPECT_TRUE(host.presetErrors().empty());
    EXPECT_TRUE(host.logs().empty());
    EXPECT_EQ(host.violationCount(), 0u);

    // A built-in by its key, as the host's preset browser loads it.
    host.clearRecords();
    ASSERT_TRUE(host.loadPreset(kPlugin, "", "distant_storm", error)) << error;
    double on = 0.0;
    ASSERT_TRUE(host.paramValue(slotId(4, lumbrascene::kSlotActive), on));
    EXPECT_EQ(on, 1.0);
    // Slot 1 held the second rain layer of the scene loaded before, so reading 0 shows that the
    // built-in replaced that scene and was not merged into it.
    ASSERT_TRUE(host.paramValue(slotId(1, lumbrascene::kSlotActive), on));
    EXPECT_EQ(on, 0.0);
    ASSERT_EQ(host.presetsLoaded().size(), 1u);
    EXPECT_EQ(host.presetsLoaded()[0].loadKey, "distant_storm");
}

#endif  // LUMBRASCENE_CLAP

// ---- layers the new scene keeps play on -------------------------------------

// While the audio thread renders, scene loads that keep every layer must
// never switch one off on the way: it would be released and started again,
// or retired. The scene holds one layer of each type but thunder, whose
// storms start after a random delay.
TEST(ScenePresetLoad, KeptLayersAreNeverReleased) {
    ConfigFolder config;
    Scene scene = lumbrascene::emptyScene();
    scene.params[lumbrascene::kSceneGate] = 0;  // Always
    std::vector<uint32_t> slots;
    for (int type = 0; type < lumbrascene::kLayerTypeCount; ++type) {
        if (type == 1) continue;
        scene.layers.push_back(lumbrascene::freshLayer(type));
        // A lone layer of a type lands in the type's first slot, so type 2 is found in slot 8. The
        // 4 has to agree with the number of slots per type.
        slots.push_back(uint32_t(type) * 4);
    }
    const std::string path = config.write("LumbraScene", "keep.lumbrascene", lumbrascene::formatScene(scene));

    scenetest::Scene rig(scenetest::makeProbe);
    rig.activate(48000.0, 64);
    ASSERT_TRUE(rig.plugin->presetLoadFromLocation(kFile, path.c_str(), nullptr));
    // Gives the audio side some short blocks to install the engines and start their notes before
    // the probes are looked up.
    for (int i = 0; i < 8; ++i) rig.process(8);
    std::vector<scenetest::ProbeEngine*> probes;
    for (uint32_t slot : slots) {
        probes.push_back(rig.probe(slot));
        ASSERT_NE(probes.back(), nullptr) << slot;
        // The baseline for the end of the test: each layer has started exactly once, so a second
        // start would be visible.
        ASSERT_EQ(probes.back()->noteOns, 1) << slot;
    }

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            rig.process(8);
            ++blocks;
        }
    });
    // The same file is loaded over and over while blocks run. A load that switched a slot off and
    // on again would sooner or later be caught halfway by a block.
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(rig.plugin->presetLoadFromLocation(kFile, path.c_str(), nullptr));
    while (blocks.load() < 50) std::this_thread::yield();
    // At least 50 blocks have run by now, so the test cannot pass merely because the audio thread
    // never got going.
    stop = true;
    audio.join();
    for (size_t i = 0; i < slots.size(); ++i) {
        const uint32_t slot = slots[i];
        scenetest::ProbeEngine* probe = probes[i];
        // The same address means that the engine was not replaced. No note-off and still one
        // note-on mean that it was not released and restarted either.
        EXPECT_EQ(rig.probe(slot), probe) << slot;
        EXPECT_EQ(probe->noteOffs, 0) << slot;
        EXPECT_EQ(probe->noteOns, 1) << slot;
    }
}

// ---- threads -------------------------------------------------------------

// The window's preset work on the editor's clock thread: the host hears of
// it on its main thread only, once on_main_thread runs (its log is the one
// call it takes from any thread).
TEST(ScenePresetThreads, ClockThreadHostCallsWaitForTheMainThread) {
    ConfigFolder config;
    // Valid at first so that the scan lists it. It is broken further down, once its index is
    // known, which makes the load fail while reading and not while looking it up.
    const std::string broken = config.write("LumbraScene", "broken.lumbrascene", "name = Broken\n");
    familytest::TestHost host;
    auto p = makePlugin(host.clap());
    const std::vector<GuiPreset> list = p->presets(kScene);
    const int storm = indexOf(list, [](const GuiPreset& e) { return e.builtinStem == "distant_storm"; });
    const int bad = indexOf(list, [&](const GuiPreset& e) { return e.path == broken; });
    ASSERT_GE(storm, 0);
    ASSERT_GE(bad, 0);
    scenepresets::writeFile(broken, "no equals here\n");

    std::thread clock([&] {
        lumbra::plugin::markClockThread();
        // The tick holds the mutex around both loads, as the window does. The mutex is recursive,
        // so plugin code called from here may take it again.
        std::lock_guard<std::recursive_mutex> tick(p->editor.mutex);
        p->loadPreset(kScene, storm);
        p->loadPreset(kScene, bad);
    });
    clock.join();
    // The second load failed, so the record still names the first.
    EXPECT_EQ(p->scenePreset.source, "distant_storm");
    for (const familytest::TestHost::Record& r : host.records()) {
        // These are the two host calls allowed off the main thread. Anything else recorded before
        // on_main_thread runs would be a call from the clock thread.
        const bool anyThread = r.text.rfind("log ", 0) == 0 || r.text == "request_callback";
        EXPECT_TRUE(anyThread) << r.text;
    }
    // The 2 is the severity, CLAP_LOG_WARNING. The log entry is written at once, while the error
    // callback for the same failure is still waiting.
    EXPECT_EQ(host.texts("log "), std::vector<std::string>{"log 2 line 1: expected 'key = value'"});
    // Drops what the clock thread caused, so the thread check at the end sees only the calls made
    // by on_main_thread.
    host.clear();

    p->clap()->on_main_thread(p->clap());
    const std::vector<std::string> rescans = host.texts("rescan ");
    EXPECT_FALSE(rescans.empty());
    for (const std::string& r : rescans) EXPECT_EQ(r, "rescan " + std::to_string(CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT));
    // The success and the later failure are both delivered, each once: the failed load does not
    // displace the notice for the scene that was loaded.
    EXPECT_EQ(host.texts("loaded "), std::vector<std::string>{"loaded 1 <null> distant_storm"});
    EXPECT_EQ(host.texts("on_error "),
              std::vector<std::string>{"on_error 0 " + broken + " <null> 0 line 1: expected 'key = value'"});
    for (const familytest::TestHost::Record& r : host.records()) EXPECT_TRUE(r.onMainThread) << r.text;
}

// A host preset load that arrives while the window's tick holds the plugin
// mutex waits for the tick to end.
TEST(ScenePresetThreads, HostLoadsWaitForTheWindowsTick) {
    auto p = makePlugin();
    // released is set while the mutex is still held, so whoever gets the mutex after the tick is
    // bound to see it as true.
    std::atomic<bool> locked{false}, released{false};
    std::thread tick([&] {
        std::lock_guard<std::recursive_mutex> lock(p->editor.mutex);
        locked = true;
        // Leaves the main thread time to reach its load call while the mutex is still taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
    });
    while (!locked.load()) std::this_thread::yield();
    auto* ext = static_cast<const clap_plugin_preset_load_t*>(p->clap()->get_extension(p->clap(), CLAP_EXT_PRESET_LOAD));
    ASSERT_NE(ext, nullptr);
    EXPECT_TRUE(ext->from_location(p->clap(), kPlugin, nullptr, "distant_storm"));
    // A load that did not wait would normally return within the 100 ms sleep and find this still
    // false.
    EXPECT_TRUE(released.load());
    tick.join();
}

}  // namespace
