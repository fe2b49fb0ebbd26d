// The scene's presets as a host indexes them: the LumbraScene module loaded
// by the headless host, its discovery factory under both ids, and the crawl
// of its factory folder through the host's recording indexer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "discovery.h"
#include "host.h"
#include "scene/document/builtin_scenes.h"
#include "scene/document/scene_preset.h"
#include "tests/framework/presets/library_fixture.h"

namespace ls = lumbrascene;

namespace {

using SceneDiscoveryTest = libtest::LibraryTest;

TEST_F(SceneDiscoveryTest, HostIndexesTheBuiltinScenesFromTheFactoryFolder) {
    lumbra::host::Module module;
    std::string error;
    ASSERT_TRUE(module.load(LUMBRASCENE_CLAP, error)) << error;
    const void* current = module.factory(CLAP_PRESET_DISCOVERY_FACTORY_ID);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(module.factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT), current);

    lumbra::host::DiscoveryResult result;
    ASSERT_TRUE(lumbra::host::discoverPresets(module, "org.fennick.lumbrascene.preset-provider", result, error, true))
        << error;
    ASSERT_EQ(result.indexer.fileTypes.size(), 1u);
    EXPECT_EQ(result.indexer.fileTypes[0].name, "LumbraScene Preset");
    EXPECT_EQ(result.indexer.fileTypes[0].description, "LumbraScene nature scene preset");
    EXPECT_EQ(result.indexer.fileTypes[0].extension, "lumbrascene");
    // The user folder of the test's empty configuration does not exist.
    ASSERT_EQ(result.indexer.locations.size(), 1u);
    EXPECT_EQ(result.indexer.locations[0].name, "LumbraScene Factory Presets");
    // The build wrote the 19 texts beside the module; the folder is the location.
    EXPECT_EQ(result.indexer.locations[0].kind, uint32_t{CLAP_PRESET_DISCOVERY_LOCATION_FILE});

    std::vector<std::string> found;
    for (const auto& preset : result.receiver.presets) {
        found.push_back(preset.name);
        ASSERT_FALSE(preset.pluginIds.empty());
        EXPECT_EQ(preset.pluginIds[0].second, "org.fennick.lumbrascene");
        EXPECT_EQ(preset.creators, std::vector<std::string>{"LumbraScene"});
    }
    std::vector<std::string> expected;
    for (const lumbra::BuiltinPreset& row : ls::kBuiltinPresets) {
        ls::Scene scene;
        ASSERT_TRUE(ls::parseScene(row.text, std::strlen(row.text), scene, error)) << error;
        expected.push_back(scene.name);
    }
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(result.receiver.errors.empty());
}

}  // namespace
