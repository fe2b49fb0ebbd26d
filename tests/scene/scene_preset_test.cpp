// The scene document and its text: writing, reading, the layer helpers and
// the reader's errors, warnings and conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/dsp.h"
#include "library/library_fixture.h"
#include "scene/layers.h"
#include "scene/scene_preset.h"
#include "scene/scene_preset_texts.h"

namespace ls = lumbrascene;

namespace {

// The layer type indices.
enum : int { kRain, kThunder, kWaves, kWind, kBirds, kRiver, kFire, kInsects, kNight };

// Every read goes through a fresh, empty configuration folder unless a test
// writes presets into it.
using ScenePresetTest = libtest::LibraryTest;

// The length goes in beside the pointer, so the reader works from an explicit size. A false return
// leaves the reason in error for the caller to print.
bool parse(const std::string& text, ls::Scene& scene, std::string& error) {
    return ls::parseScene(text.data(), text.size(), scene, error);
}

// For texts that must read. A failed read is recorded but does not stop the test: the scene comes
// back as the reader left it. Warnings are not checked here, so tests that care look at
// scene.warnings themselves.
ls::Scene parsed(const std::string& text) {
    ls::Scene scene;
    std::string error;
    EXPECT_TRUE(parse(text, scene, error)) << error;
    return scene;
}

// The two lines a written scene starts with, ahead of its name.
const std::string kHead = "# LumbraScene preset\nformat = 1\n";

// ---------------------------------------------------------------------------
// Writing

TEST_F(ScenePresetTest, ReadingAndWritingTheDistantStormGivesItsTextBack) {
    const std::string text = scenetest::kDistantStormText;
    const ls::Scene scene = parsed(text);
    EXPECT_TRUE(scene.warnings.empty());
    ASSERT_EQ(scene.layers.size(), 3u);
    EXPECT_EQ(ls::formatScene(scene), text);
}

TEST_F(ScenePresetTest, EmptySceneWritesHeaderAndSceneBlocksOnly) {
    ls::Scene scene = ls::emptyScene();
    scene.name = "Plain";
    const std::string text = ls::formatScene(scene);
    // Searching backwards from position 0 can match at index 0 alone, so this is a starts-with
    // check. With the envelope block right after the name, it also shows that empty author,
    // description and features leave no line behind.
    EXPECT_EQ(text.rfind(kHead + "name = Plain\n\n# Envelope\ngate = ", 0), 0u) << text;
    EXPECT_NE(text.find("\n\n# Filter\n"), std::string::npos);
    // "tails = Ring Out" and its newline are 17 characters, so this pins the last line and shows
    // that nothing follows it.
    EXPECT_EQ(text.substr(text.size() - 17), "tails = Ring Out\n");
    EXPECT_EQ(text.find("fx_"), std::string::npos);
}

TEST_F(ScenePresetTest, EffectKindsAreWrittenWholeOnlyWhenChanged) {
    ls::Scene scene = ls::emptyScene();
    // The default mix is 0.3, so this one row differs. That is enough to have the whole reverb
    // block written, its switch still reading Off.
    scene.fx[ls::kFxReverbMix] = 0.5;  // reverb still off
    ls::SceneLayer layer = ls::defaultLayer(kWind);
    layer.fx[ls::kFxAutoPanOn] = 1.0;
    scene.layers.push_back(layer);
    const std::string text = ls::formatScene(scene);

    const size_t reverb = text.find("\n\n# Reverb\nfx_reverb_on = Off\nfx_reverb_mix = 0.5\n");
    ASSERT_NE(reverb, std::string::npos) << text;
    // The scene's reverb block ends at its freeze row and the layer follows at once. The level
    // comes straight after the type because this layer has no preset name to write.
    EXPECT_NE(text.find("fx_reverb_freeze = Off\n\n# Wind 1\nlayer = WelkinSkirl\nlayer_level = 0\n"), std::string::npos);
    size_t lines = 0;
    // Each search resumes one character past the last hit, so every reverb key in the text is
    // counted. Fourteen is the number of reverb rows in the effects table: each written once for
    // the scene and none for the layer, whose reverb is untouched.
    for (size_t p = text.find("fx_reverb_"); p != std::string::npos; p = text.find("fx_reverb_", p + 1)) ++lines;
    EXPECT_EQ(lines, 14u);
    EXPECT_NE(text.find("layer_release_curve = 0\n\n# Auto Pan\nfx_autopan_on = On\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("fx_delay"), std::string::npos);
}

TEST_F(ScenePresetTest, LayersAreNumberedPerTypeInDocumentOrder) {
    ls::Scene scene = ls::emptyScene();
    // The two Wind layers have a Birds layer between them, so numbering by position would call the
    // second one Wind 3.
    for (int type : {kWind, kBirds, kWind, kThunder}) scene.layers.push_back(ls::defaultLayer(type));
    const std::string text = ls::formatScene(scene);
    const size_t w1 = text.find("\n# Wind 1\nlayer = WelkinSkirl\n");
    const size_t b1 = text.find("\n# Birds 1\nlayer = LiltMarch\n");
    const size_t w2 = text.find("\n# Wind 2\nlayer = WelkinSkirl\n");
    const size_t t1 = text.find("\n# Thunder 1\nlayer = PealTumble\n");
    // Checking the last position is enough. A heading that was not found gives npos, the largest
    // size_t, and then fails the less-than comparison it stands on the left of.
    ASSERT_NE(t1, std::string::npos) << text;
    EXPECT_LT(w1, b1);
    EXPECT_LT(b1, w2);
    EXPECT_LT(w2, t1);
    // Slot rows by type: shots only with a shot level, the decay curve only
    // with a "decay" engine row; never layer_active.
    const std::string thunder = text.substr(t1);
    EXPECT_EQ(thunder.find("layer_decay_curve"), std::string::npos);
    EXPECT_EQ(thunder.find("layer_shot_rate"), std::string::npos);
    EXPECT_NE(text.substr(b1, w2 - b1).find("layer_shot_rate = 2\n"), std::string::npos);
    EXPECT_EQ(text.find("layer_active"), std::string::npos);
}

TEST_F(ScenePresetTest, LayerPresetNameIsWrittenOnOneLine) {
    ls::Scene scene = ls::emptyScene();
    ls::SceneLayer layer = ls::defaultLayer(kRain);
    // Written as it stands, the second line of this name would read back as a layer type. The ends
    // are trimmed and each control character becomes one space, so the carriage return and tab
    // before Rain leave two.
    layer.name = " Soft\nlayer = PealTumble\r\tRain ";
    scene.layers.push_back(layer);
    const std::string text = ls::formatScene(scene);
    EXPECT_NE(text.find("\nlayer_preset = Soft layer = PealTumble  Rain\nlayer_level"), std::string::npos) << text;
    const ls::Scene back = parsed(text);
    ASSERT_EQ(back.layers.size(), 1u);
    EXPECT_EQ(back.layers[0].type, kRain);
    EXPECT_EQ(back.layers[0].name, "Soft layer = PealTumble  Rain");
}

// Random documents survive a write and a read to printed precision, and
// the second write is the first one byte for byte.
TEST_F(ScenePresetTest, RandomScenesRoundTrip) {
    // A fixed seed gives the same forty documents on every run, so a failing round can be
    // repeated.
    lumbra::Rng rng;
    rng.reseed(0x5ce7e5u);
    // Draws a stored value for a row. Choices and integers are rounded to a whole step: range 0 to
    // 2 with u = 0.6 gives round(1.2) = 1. Other rows take their exact default about one time in
    // ten, since defaults decide what is written.
    auto pick = [&](const lumbra::ParamDesc& row) {
        const double u = static_cast<double>(rng.uniform());
        if (row.kind == lumbra::ParamKind::Choice || row.kind == lumbra::ParamKind::Integer)
            return std::round(row.min + u * (row.max - row.min));
        if (u < 0.1) return row.defaultValue;
        return row.min + u * (row.max - row.min);
    };
    for (int round = 0; round < 40; ++round) {
        ls::Scene scene = ls::emptyScene();
        scene.name = "Scene " + std::to_string(round);
        // The three optional fields come and go on different cycles, so they are met in mixed
        // combinations; rounds 0, 12, 24 and 36 have none of them.
        if (round % 2) scene.author = "Someone";
        if (round % 3) scene.description = "A place, with commas, and = signs";
        if (round % 4) scene.features = {"ambient", "test " + std::to_string(round)};
        for (uint32_t i = 0; i < ls::kSceneParamCount; ++i) scene.params[i] = pick(ls::kScene[i]);
        // Most rows stay at their default so that some effect kinds are left out of the text. The
        // widener's four rows all stay put in at least 0.7^4, about 24 %, of the scenes.
        for (uint32_t i = 0; i < ls::kFxParamCount; ++i)
            scene.fx[i] = rng.uniform() < 0.7f ? ls::kFx[i].defaultValue : pick(ls::kFx[i]);
        const int layerCount = static_cast<int>(rng.uniform() * 7.0f);
        for (int l = 0; l < layerCount; ++l) {
            // The remainder keeps the type index within 0 to 8 even for a draw that reaches 9.
            const int type = static_cast<int>(rng.uniform() * 9.0f) % 9;
            ls::SceneLayer layer = ls::defaultLayer(type);
            if (l % 2) layer.name = "Preset " + std::to_string(l);
            const lumbra::ParamDesc* rows = ls::layerType(type).params();
            for (size_t i = 0; i < layer.values.size(); ++i) layer.values[i] = pick(rows[i]);
            // Starts at 1 because row 0, layer_active, is not part of the text and would not come
            // back.
            for (uint32_t k = 1; k < ls::kSlotParamCount; ++k) layer.slot[k] = pick(ls::kSlot[k]);
            for (uint32_t i = 0; i < ls::kFxParamCount; ++i)
                layer.fx[i] = rng.uniform() < 0.8f ? ls::kFx[i].defaultValue : pick(ls::kFx[i]);
            scene.layers.push_back(layer);
        }

        const std::string first = ls::formatScene(scene);
        ls::Scene back;
        std::string error;
        ASSERT_TRUE(parse(first, back, error)) << error;
        EXPECT_TRUE(back.warnings.empty());
        // Rounding may happen in the first write alone; from then on text and document must agree
        // exactly.
        EXPECT_EQ(ls::formatScene(back), first) << "round " << round;

        // The same document to the precision the text prints.
        EXPECT_EQ(back.name, scene.name);
        EXPECT_EQ(back.author, scene.author);
        EXPECT_EQ(back.description, scene.description);
        EXPECT_EQ(back.features, scene.features);
        // Compares real values, so a log row is judged in its own unit and not by its 0 to 1
        // position. The margin is 0.0051 up to a magnitude of 1 and in proportion above it: 1500
        // ms may be off by 7.65 ms.
        auto near = [](const lumbra::ParamDesc& row, double a, double b) {
            const double ra = lumbra::paramToReal(row, a);
            const double rb = lumbra::paramToReal(row, b);
            return std::fabs(ra - rb) <= 0.0051 * std::max(1.0, std::fabs(ra));
        };
        for (uint32_t i = 0; i < ls::kSceneParamCount; ++i)
            EXPECT_TRUE(near(ls::kScene[i], scene.params[i], back.params[i])) << ls::kScene[i].key;
        for (uint32_t i = 0; i < ls::kFxParamCount; ++i)
            EXPECT_TRUE(near(ls::kFx[i], scene.fx[i], back.fx[i])) << ls::kFx[i].key;
        ASSERT_EQ(back.layers.size(), scene.layers.size());
        for (size_t l = 0; l < scene.layers.size(); ++l) {
            const ls::SceneLayer& a = scene.layers[l];
            const ls::SceneLayer& b = back.layers[l];
            EXPECT_EQ(b.type, a.type);
            EXPECT_EQ(b.name, a.name);
            const ls::LayerType& type = ls::layerType(a.type);
            const lumbra::ParamDesc* rows = type.params();
            for (size_t i = 0; i < a.values.size(); ++i)
                EXPECT_TRUE(near(rows[i], a.values[i], b.values[i])) << type.name << " " << rows[i].key;
            EXPECT_EQ(b.slot[ls::kSlotActive], 0.0);
            for (uint32_t k = 1; k < ls::kSlotParamCount; ++k) {
                // A row that does not apply to the type is not written, so its random value is
                // lost and the default must come back. A Thunder layer's shot rate reads back as 2
                // whatever was drawn.
                if (ls::slotParamApplies(type, k))
                    EXPECT_TRUE(near(ls::kSlot[k], a.slot[k], b.slot[k])) << ls::kSlot[k].key;
                else
                    EXPECT_EQ(b.slot[k], ls::kSlot[k].defaultValue);
            }
            for (uint32_t i = 0; i < ls::kFxParamCount; ++i)
                EXPECT_TRUE(near(ls::kFx[i], a.fx[i], b.fx[i])) << ls::kFx[i].key;
        }
    }
}

}  // namespace
