// The six VST3 bundles as a VST3 host sees them: one audio class each, under
// a class id a saved session finds it by, the factory info as the
// descriptor gives it, and preset files that hold each factory preset's
// state as the module itself saves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/presets/preset.h"
#include "plugins/vst3_class_ids.h"
#include "six_bundles.h"
#include "tools/host/host.h"
#include "vst3_bundle.h"

namespace {

namespace fs = std::filesystem;

using vst3test::BundleCase;
using vst3test::kBundles;

class Vst3Bundles : public testing::TestWithParam<BundleCase> {};

TEST_P(Vst3Bundles, OneAudioClassUnderItsFixedIdWithTheDescriptorsFactoryInfo) {
    const BundleCase& c = GetParam();
    lumbra::host::Module clap;
    std::string error;
    ASSERT_TRUE(clap.load(c.clap, error)) << error;
    ASSERT_EQ(clap.descriptors().size(), 1u);
    const clap_plugin_descriptor_t& d = *clap.descriptors()[0];

    lumbra::vst3::Bundle bundle;
    ASSERT_TRUE(bundle.load(c.vst3, error)) << error;
    EXPECT_EQ(bundle.audioClassCount(), 1u);
    EXPECT_EQ(bundle.classId(), c.classId);
    // Pinned in the module, not left to the wrapper's making.
    EXPECT_NE(lumbra::vst3ClassId(d.id), nullptr);
    EXPECT_EQ(bundle.className(), d.name);
    EXPECT_EQ(bundle.classVendor(), d.vendor);
    EXPECT_EQ(bundle.classVersion(), d.version);
    EXPECT_EQ(bundle.classCategories(), "Instrument|Synth");
    const lumbra::vst3::FactoryInfo info = bundle.factoryInfo();
    EXPECT_EQ(info.vendor, d.vendor);
    EXPECT_EQ(info.url, d.url);
    EXPECT_EQ(info.email, "");
}

// Every factory preset of the bundle has its .vstpreset, named by the
// preset's own name, and nothing else is there; read back into the VST3
// module, each gives the state the CLAP module saves after loading that
// factory preset.
TEST_P(Vst3Bundles, EachPresetFileGivesItsFactoryPresetsState) {
    const BundleCase& c = GetParam();
    lumbra::host::Module clap;
    std::string error;
    ASSERT_TRUE(clap.load(c.clap, error)) << error;
    const clap_plugin_descriptor_t& d = *clap.descriptors()[0];
    lumbra::vst3::Bundle bundle;
    ASSERT_TRUE(bundle.load(c.vst3, error)) << error;

    const fs::path factory = fs::path(c.vst3) / "Contents/Resources/presets";
    const fs::path files = fs::path(LUMBRA_VST3_PRESETS) / d.vendor / d.name;
    std::vector<std::string> expected, found;
    for (const fs::directory_entry& e : fs::directory_iterator(files))
        found.push_back(e.path().filename().string());
    std::vector<std::vector<uint8_t>> states;
    for (const fs::directory_entry& e : fs::directory_iterator(factory)) {
        SCOPED_TRACE(e.path().string());
        std::string text, name;
        ASSERT_TRUE(lumbra::readRegularFile(e.path().string(), text, error)) << error;
        lumbra::readPresetLines(
            text.data(), text.size(),
            [&](const lumbra::PresetLine& line) {
                if (name.empty() && line.key == "name") name = line.value;
            },
            error);
        ASSERT_FALSE(name.empty());
        expected.push_back(name + ".vstpreset");

        lumbra::host::Host host;
        std::vector<uint8_t> own, read;
        ASSERT_TRUE(host.create(clap, d.id, error)) << error;
        ASSERT_TRUE(host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, e.path().string(), "", error)) << error;
        ASSERT_TRUE(host.saveState(own));
        ASSERT_TRUE(bundle.readPreset((files / expected.back()).string(), error)) << error;
        ASSERT_TRUE(bundle.state(read));
        EXPECT_EQ(read, own);
        states.push_back(own);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    // Presets that all gave one state would pass the comparison above with
    // any file: the factory presets differ.
    std::sort(states.begin(), states.end());
    EXPECT_EQ(std::unique(states.begin(), states.end()), states.end());
    EXPECT_GE(states.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Vst3, Vst3Bundles, testing::ValuesIn(kBundles),
                         [](const testing::TestParamInfo<BundleCase>& info) { return info.param.name; });

}  // namespace
