// Every built-in preset of every engine and every built-in scene read and
// written again under the locales a host may set: the same values and the
// same bytes as in the C locale, so a preset a user saves in a German or
// French host reads the same everywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/presets/preset.h"
#include "framework/presets/preset_library.h"
#include "scene/document/builtin_scenes.h"
#include "scene/document/scene_preset.h"
#include "scene/layers/layers.h"
#include "support/process_locale.h"

namespace ls = lumbrascene;

namespace {

struct Saved {
    std::string what;
    std::vector<std::pair<uint32_t, double>> values;
    std::string written;
};

// Reads each built-in and writes it back as the library and the scene save.
std::vector<Saved> readAndWriteEveryBuiltin() {
    std::vector<Saved> out;
    std::string error;
    for (int t = 0; t < ls::kLayerTypeCount; ++t) {
        const lumbra::PresetLibrarySpec spec = ls::layerType(t).library();
        for (uint32_t i = 0; i < spec.builtinCount; ++i) {
            const char* text = spec.builtins[i].text;
            Saved s{std::string(ls::layerType(t).name) + " " + spec.builtins[i].stem, {}, {}};
            lumbra::PresetData data;
            EXPECT_TRUE(lumbra::parsePreset(spec.context, text, std::strlen(text), data, error)) << s.what << error;
            s.values = data.values;
            s.written = lumbra::formatPreset(spec.context, data);
            out.push_back(std::move(s));
        }
    }
    for (const lumbra::BuiltinPreset& b : ls::kBuiltinPresets) {
        Saved s{std::string("scene ") + b.stem, {}, {}};
        ls::Scene scene;
        EXPECT_TRUE(ls::parseScene(b.text, std::strlen(b.text), scene, error)) << s.what << error;
        for (const ls::SceneLayer& layer : scene.layers)
            for (uint32_t k = 0; k < layer.values.size(); ++k) s.values.emplace_back(k, layer.values[k]);
        s.written = ls::formatScene(scene);
        out.push_back(std::move(s));
    }
    return out;
}

TEST(DocumentLocale, EveryBuiltinReadsAndWritesTheSameInEveryHostLocale) {
    const std::vector<Saved> inC = readAndWriteEveryBuiltin();
    ASSERT_FALSE(inC.empty());
    for (const char* name : lumbra::test::kHostLocales) {
        SCOPED_TRACE(name);
        lumbra::test::ProcessLocale locale(name);
        ASSERT_TRUE(locale.ok());
        const std::vector<Saved> here = readAndWriteEveryBuiltin();
        ASSERT_EQ(here.size(), inC.size());
        for (size_t i = 0; i < here.size(); ++i) {
            SCOPED_TRACE(inC[i].what);
            EXPECT_EQ(here[i].values, inC[i].values);
            EXPECT_EQ(here[i].written, inC[i].written);
        }
    }
}

}  // namespace
