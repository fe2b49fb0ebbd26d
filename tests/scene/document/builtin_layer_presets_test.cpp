// The built-in layer presets as scene documents find them: read once per
// type, found by name in any case, the first of a name winning, and the
// same from threads that load scenes at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/presets/preset.h"
#include "scene/document/scene_preset.h"
#include "scene/layers/layers.h"
#include "tests/framework/presets/library_fixture.h"

namespace ls = lumbrascene;

namespace {

// What a look-up of each built-in name gives when every built-in of the
// type is read afresh: the first row in table order that reads and has the
// name (ASCII case ignored).
struct Expected {
    std::string name;
    const char* text;
};

std::vector<Expected> readAfresh(int type) {
    const lumbra::PresetLibrarySpec spec = ls::layerType(type).library();
    std::vector<Expected> rows;
    for (uint32_t i = 0; i < spec.builtinCount; ++i) {
        const char* text = spec.builtins[i].text;
        lumbra::PresetData data;
        std::string error;
        if (text == nullptr || !lumbra::parsePreset(spec.context, text, std::strlen(text), data, error)) continue;
        bool seen = false;
        for (const Expected& e : rows)
            seen = seen || (e.name.size() == data.name.size() && lumbra::equalsIgnoringAsciiCase(e.name, data.name.c_str()));
        if (!seen) rows.push_back({data.name, text});
    }
    return rows;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A scene with one layer of every type from each of its built-ins.
std::string everyBuiltinScene() {
    std::string text = "# LumbraScene preset\nformat = 1\n";
    for (int t = 0; t < ls::kLayerTypeCount; ++t)
        for (const Expected& e : readAfresh(t))
            text += "\nlayer = " + std::string(ls::layerType(t).name) + "\nlayer_from = " + upper(e.name) + "\n";
    return text;
}

using BuiltinLayerPresets = libtest::LibraryTest;

// Every type's built-ins: each name, in upper case too, finds the text of
// the first built-in of that name, and a scene layer from it takes that
// built-in's values; names no built-in has find nothing.
TEST_F(BuiltinLayerPresets, EveryBuiltinIsFoundByItsNameInAnyCase) {
    for (int t = 0; t < ls::kLayerTypeCount; ++t) {
        SCOPED_TRACE(ls::layerType(t).name);
        const std::vector<Expected> rows = readAfresh(t);
        ASSERT_FALSE(rows.empty());
        for (const Expected& e : rows) {
            EXPECT_EQ(ls::findLayerPresetText(t, e.name), e.text) << e.name;
            EXPECT_EQ(ls::findLayerPresetText(t, upper(e.name)), e.text) << e.name;
            ls::SceneLayer expected = ls::defaultLayer(t);
            std::string error;
            ASSERT_TRUE(ls::applyLayerPreset(t, e.text, expected, error)) << error;
            ls::Scene scene;
            const std::string text = "format = 1\nlayer = " + std::string(ls::layerType(t).name) +
                                     "\nlayer_from = " + upper(e.name) + "\n";
            ASSERT_TRUE(ls::parseScene(text.data(), text.size(), scene, error)) << error;
            ASSERT_EQ(scene.layers.size(), 1u);
            EXPECT_TRUE(scene.warnings.empty()) << e.name;
            EXPECT_EQ(scene.layers[0].values, expected.values) << e.name;
        }
        EXPECT_EQ(ls::findLayerPresetText(t, rows[0].name + " "), "");
        EXPECT_EQ(ls::findLayerPresetText(t, std::string(rows[0].name).append(1, '\0')), "");
    }
}

using BuiltinLayerPresetsAcrossThreads = libtest::LibraryTest;

// Threads that load scenes at the same moment, before any built-in has
// been looked up in this process, all read the same layers.
TEST_F(BuiltinLayerPresetsAcrossThreads, ScenesLoadedAtOnceReadTheSameLayers) {
    const std::string text = everyBuiltinScene();
    constexpr int kThreads = 4;
    std::vector<ls::Scene> scenes(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            std::string error;
            ls::parseScene(text.data(), text.size(), scenes[static_cast<size_t>(i)], error);
        });
    }
    for (std::thread& t : threads) t.join();
    for (const ls::Scene& scene : scenes) {
        EXPECT_TRUE(scene.warnings.empty());
        ASSERT_EQ(scene.layers.size(), scenes[0].layers.size());
        for (size_t k = 0; k < scene.layers.size(); ++k) {
            EXPECT_EQ(scene.layers[k].values, scenes[0].layers[k].values) << k;
            EXPECT_EQ(scene.layers[k].name, scenes[0].layers[k].name) << k;
        }
    }
    EXPECT_GT(scenes[0].layers.size(), static_cast<size_t>(ls::kLayerTypeCount));
}

}  // namespace
