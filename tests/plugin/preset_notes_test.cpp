// What each module's preset reader passed over on a load, as the family's
// preset-notes extension hands it to a host: nothing for a factory preset,
// each mistake of a hand-written file by its line, none after a load that
// failed; and the notes change nothing of what the load sets.
#include <gtest/gtest.h>

#include <clap/clap.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/scratch.h"
#include "tools/host/discovery.h"
#include "tools/host/host.h"
#include "six_modules.h"

using lumbra::host::Host;
using lumbra::host::Module;
using moduletest::kModules;
using moduletest::ModuleCase;

namespace {

class PresetNotes : public testing::TestWithParam<ModuleCase> {};

// A file of the test's own, in the test process's scratch folder.
std::string write(const std::string& name, const std::string& text) {
    const std::string file = lumbra::host::test::Scratch::dir() + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

std::string noteList(const std::vector<lumbra::host::PresetNote>& notes) {
    std::string text;
    for (const auto& n : notes) text += "\n  line " + std::to_string(n.line) + ": " + n.text;
    return text;
}

std::vector<uint8_t> stateAfterLoading(const Module& module, const std::string& file) {
    Host host;
    std::string error;
    EXPECT_TRUE(host.create(module, "", error)) << error;
    EXPECT_TRUE(host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, file, "", error)) << error;
    std::vector<uint8_t> state;
    EXPECT_TRUE(host.saveState(state));
    return state;
}

TEST_P(PresetNotes, FactoryPresetsReadWithoutOneAndEveryMistakeIsNotedByItsLine) {
    const ModuleCase& m = GetParam();
    Module module;
    std::string error;
    ASSERT_TRUE(module.load(m.clap, error)) << error;
    Host host;
    ASSERT_TRUE(host.create(module, "", error)) << error;

    const clap_preset_discovery_factory_t* factory = module.presetDiscoveryFactory();
    ASSERT_NE(factory, nullptr);
    size_t loaded = 0;
    for (uint32_t i = 0; i < factory->count(factory); ++i) {
        lumbra::host::DiscoveryResult found;
        ASSERT_TRUE(lumbra::host::discoverPresets(module, factory->get_descriptor(factory, i)->id, found, error,
                                                  /*factoryOnly=*/true))
            << error;
        for (const auto& p : found.receiver.presets) {
            const bool builtin = p.hasLoadKey && !p.loadKey.empty();
            SCOPED_TRACE(builtin ? p.loadKey : p.location);
            ASSERT_TRUE(builtin ? host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", p.loadKey, error)
                                : host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, p.location, "", error))
                << error;
            EXPECT_TRUE(host.presetNotes().empty()) << noteList(host.presetNotes());
            ++loaded;
        }
    }
    EXPECT_GT(loaded, 0u);

    // A hand-written file with a mistake on some lines, and the file it
    // reads as: the mistakes' notes by their lines, the same state.
    const std::string head = std::string("# ") + m.name + " preset\nname = Notes\n";
    struct Noted {
        unsigned line;
        const char* text;
    };
    std::string mistaken, meant;
    std::vector<Noted> expected;
    if (m.scene) {
        mistaken = head + "gain = 40\nlayer = Aurora\ndensity = 3\nlayer = Rain\ngian = -3\nlayer_level = -6,5\n";
        meant = head + "gain = 12\nlayer = Rain\nlayer_level = -6\n";
        expected = {{3, "40 for gain lies beyond its range -60 .. 12: read as 12"},
                    {4, "no layer called \"Aurora\" in this version ("},
                    {7, "unknown key 'gian' (nearest: "},
                    {8, "'-6,5' for layer_level reads as -6: the reader stops at the comma"}};
    } else {
        mistaken = head + "gain = 40\ngian = -3\nformat = 2\ngain = -6,5\n";
        meant = head + "gain = 12\ngain = -6\n";
        expected = {{3, "40 for gain lies beyond its range -60 .. 12: read as 12"},
                    {4, "unknown key 'gian' (nearest: "},
                    {5, "format 2 is newer than this version reads (format 1)"},
                    {6, "'-6,5' for gain reads as -6: the reader stops at the comma"}};
    }
    const std::string file = write("mistaken.preset", mistaken);
    ASSERT_TRUE(host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, file, "", error)) << error;
    const std::vector<lumbra::host::PresetNote> notes = host.presetNotes();
    ASSERT_EQ(notes.size(), expected.size()) << noteList(notes);
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].line, expected[i].line) << notes[i].text;
        EXPECT_EQ(notes[i].text.rfind(expected[i].text, 0), 0u) << notes[i].text;
    }
    EXPECT_EQ(stateAfterLoading(module, file), stateAfterLoading(module, write("meant.preset", meant)));

    // A load that fails leaves none.
    EXPECT_FALSE(host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, write("broken.preset", "broken\n"), "",
                                 error));
    EXPECT_TRUE(host.presetNotes().empty()) << noteList(host.presetNotes());
}

INSTANTIATE_TEST_SUITE_P(Modules, PresetNotes, testing::ValuesIn(kModules),
                         [](const testing::TestParamInfo<ModuleCase>& info) { return info.param.name; });

}  // namespace
