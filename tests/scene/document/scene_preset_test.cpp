// The scene document and its text: writing, reading, the layer helpers and
// the reader's errors, warnings and conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "framework/dsp/dsp.h"
#include "scene/layers/layers.h"
#include "scene/document/scene_preset.h"
#include "tests/framework/presets/library_fixture.h"
#include "scene_preset_texts.h"

namespace ls = lumbrascene;

namespace {

// The layer type indices.
enum : int { kRain, kThunder, kWaves, kWind, kBirds, kRiver, kFire, kInsects, kNight };

// Every read goes through a fresh, empty configuration folder unless a test
// writes presets into it.
using ScenePresetTest = libtest::LibraryTest;

// Hands the reader the pointer and the length of the string, and leaves the result, the error and
// the filled scene to the caller. Tests that expect a failure use this one.
bool parse(const std::string& text, ls::Scene& scene, std::string& error) {
    return ls::parseScene(text.data(), text.size(), scene, error);
}

// For texts that must read. A function that returns a value can't use ASSERT, so a failed read is
// recorded with its error and the scene still goes back as it is. Callers that go on to index
// layers should check the count or use at().
ls::Scene parsed(const std::string& text) {
    ls::Scene scene;
    std::string error;
    EXPECT_TRUE(parse(text, scene, error)) << error;
    return scene;
}

const std::string kHead = "# LumbraScene preset\nformat = 1\n";

// ---------------------------------------------------------------------------
// Writing

TEST_F(ScenePresetTest, ReadingAndWritingTheDistantStormGivesItsTextBack) {
    // The stored text has to be in the writer's exact form, in row order, number format and blank
    // lines, because the comparison below is byte for byte.
    const std::string text = scenetest::kDistantStormText;
    const ls::Scene scene = parsed(text);
    EXPECT_TRUE(scene.warnings.empty());
    ASSERT_EQ(scene.layers.size(), 3u);
    EXPECT_EQ(ls::formatScene(scene), text);
}

// A scene with only a name shows the fixed skeleton: header, name, then the scene's parameter
// blocks. Author, description and features are empty here and must leave no line between the name
// and the envelope block.
TEST_F(ScenePresetTest, EmptySceneWritesHeaderAndSceneBlocksOnly) {
    ls::Scene scene = ls::emptyScene();
    scene.name = "Plain";
    const std::string text = ls::formatScene(scene);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // same idiom is used throughout these tests.
    EXPECT_EQ(text.rfind(kHead + "name = Plain\n\n# Envelope\ngate = ", 0), 0u) << text;
    EXPECT_NE(text.find("\n\n# Filter\n"), std::string::npos);
    // 17 is the length of "tails = Ring Out" with its line feed, so this pins the end of the text:
    // nothing may follow the last scene row.
    EXPECT_EQ(text.substr(text.size() - 17), "tails = Ring Out\n");
    EXPECT_EQ(text.find("fx_"), std::string::npos);
}

// An effect kind counts as changed when any of its rows differs from its default, not when it is
// switched on. One changed row brings out the whole block, and an untouched kind leaves no trace.
TEST_F(ScenePresetTest, EffectKindsAreWrittenWholeOnlyWhenChanged) {
    ls::Scene scene = ls::emptyScene();
    scene.fx[ls::kFxReverbMix] = 0.5;  // reverb still off
    ls::SceneLayer layer = ls::defaultLayer(kWind);
    layer.fx[ls::kFxAutoPanOn] = 1.0;
    scene.layers.push_back(layer);
    const std::string text = ls::formatScene(scene);

    // The switch is written as Off although only the mix was changed, and the block opens with it.
    const size_t reverb = text.find("\n\n# Reverb\nfx_reverb_on = Off\nfx_reverb_mix = 0.5\n");
    ASSERT_NE(reverb, std::string::npos) << text;
    // The freeze row closes the reverb block and the first layer follows at once, so the scene's
    // effects stand before all layers.
    EXPECT_NE(text.find("fx_reverb_freeze = Off\n\n# Wind 1\nlayer = WelkinSkirl\nlayer_level = 0\n"), std::string::npos);
    size_t lines = 0;
    // Counts the reverb rows in the whole text. The search resumes one character after each hit.
    // The 14 all belong to the scene's block, because the layer changed only its auto pan and must
    // add none.
    for (size_t p = text.find("fx_reverb_"); p != std::string::npos; p = text.find("fx_reverb_", p + 1)) ++lines;
    EXPECT_EQ(lines, 14u);
    // The layer's own effect block follows its last slot row, under the same keys the scene uses.
    // Only its position after a layer line tells the reader whose effect it is.
    EXPECT_NE(text.find("layer_release_curve = 0\n\n# Auto Pan\nfx_autopan_on = On\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("fx_delay"), std::string::npos);
}

// The number in a block's comment counts layers of the same type, not positions. In Wind, Birds,
// Wind, Thunder the third layer is therefore "Wind 2".
TEST_F(ScenePresetTest, LayersAreNumberedPerTypeInDocumentOrder) {
    ls::Scene scene = ls::emptyScene();
    for (int type : {kWind, kBirds, kWind, kThunder}) scene.layers.push_back(ls::defaultLayer(type));
    const std::string text = ls::formatScene(scene);
    const size_t w1 = text.find("\n# Wind 1\nlayer = WelkinSkirl\n");
    const size_t b1 = text.find("\n# Birds 1\nlayer = LiltMarch\n");
    const size_t w2 = text.find("\n# Wind 2\nlayer = WelkinSkirl\n");
    const size_t t1 = text.find("\n# Thunder 1\nlayer = PealTumble\n");
    // Only the last position needs checking for npos. That is the largest size_t, so if an earlier
    // block were missing, one of the three comparisons below would fail.
    ASSERT_NE(t1, std::string::npos) << text;
    EXPECT_LT(w1, b1);
    EXPECT_LT(b1, w2);
    EXPECT_LT(w2, t1);
    // Slot rows by type: shots only with a shot level, the decay curve only
    // with a "decay" engine row; never layer_active.
    const std::string thunder = text.substr(t1);
    // Thunder is the last layer, so its slice runs to the end of the text and holds no rows of
    // another layer.
    EXPECT_EQ(thunder.find("layer_decay_curve"), std::string::npos);
    EXPECT_EQ(thunder.find("layer_shot_rate"), std::string::npos);
    // The slice from Birds 1 up to Wind 2 keeps the search inside the birds block, so a shot rate
    // written for another layer can't satisfy it.
    EXPECT_NE(text.substr(b1, w2 - b1).find("layer_shot_rate = 2\n"), std::string::npos);
    EXPECT_EQ(text.find("layer_active"), std::string::npos);
}

// A line break inside a name would end its line, and the rest would be read as a line of its own.
// Here that would open a thunder layer in the middle of the rain section.
TEST_F(ScenePresetTest, LayerPresetNameIsWrittenOnOneLine) {
    ls::Scene scene = ls::emptyScene();
    ls::SceneLayer layer = ls::defaultLayer(kRain);
    // The line feed, the carriage return and the tab each become one space and the outer spaces
    // are trimmed. "Soft" is thus followed by one space, and "PealTumble" by two.
    layer.name = " Soft\nlayer = PealTumble\r\tRain ";
    scene.layers.push_back(layer);
    const std::string text = ls::formatScene(scene);
    EXPECT_NE(text.find("\nlayer_preset = Soft layer = PealTumble  Rain\nlayer_level"), std::string::npos) << text;
    const ls::Scene back = parsed(text);
    // One layer, still rain, proves that the "layer = PealTumble" within the name was not taken
    // for a new section.
    ASSERT_EQ(back.layers.size(), 1u);
    EXPECT_EQ(back.layers[0].type, kRain);
    EXPECT_EQ(back.layers[0].name, "Soft layer = PealTumble  Rain");
}

// Random documents survive a write and a read to printed precision, and
// the second write is the first one byte for byte.
TEST_F(ScenePresetTest, RandomScenesRoundTrip) {
    // The fixed seed makes each run draw the same documents, so a failing round can be repeated.
    // Adding or removing a draw anywhere below changes every document after it.
    lumbra::Rng rng;
    rng.reseed(0x5ce7e5u);
    // Draws one stored value for a row. Choices and integers are rounded to whole steps, since
    // their text can name only those. Other rows return their default for draws below 0.1, so for
    // them the lowest tenth of the range comes up only if the default lies there.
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
        // The three remainders mix the optional header fields: round 0 has none of them, round 1
        // has all, round 2 lacks only the author.
        if (round % 2) scene.author = "Someone";
        // The value holds an equals sign and commas on purpose. The line must be split at its
        // first equals sign only, and commas separate entries in features but not here.
        if (round % 3) scene.description = "A place, with commas, and = signs";
        if (round % 4) scene.features = {"ambient", "test " + std::to_string(round)};
        for (uint32_t i = 0; i < ls::kSceneParamCount; ++i) scene.params[i] = pick(ls::kScene[i]);
        // Roughly seven in ten effect values stay at their default, so a written block mixes
        // changed and default rows, and a kind left untouched must come back from the defaults
        // alone.
        for (uint32_t i = 0; i < ls::kFxParamCount; ++i)
            scene.fx[i] = rng.uniform() < 0.7f ? ls::kFx[i].defaultValue : pick(ls::kFx[i]);
        // The cast drops the fraction: a draw of 0.5 gives 3.5 and so 3 layers. Draws below one
        // seventh give a scene without layers, which has to survive as well.
        const int layerCount = static_cast<int>(rng.uniform() * 7.0f);
        for (int l = 0; l < layerCount; ++l) {
            // The remainder keeps the index inside the type table even if the float product
            // reaches the count itself.
            const int type = static_cast<int>(rng.uniform() * static_cast<float>(ls::kLayerTypeCount)) % ls::kLayerTypeCount;
            ls::SceneLayer layer = ls::defaultLayer(type);
            if (l % 2) layer.name = "Preset " + std::to_string(l);
            const lumbra::ParamDesc* rows = ls::layerType(type).params();
            for (size_t i = 0; i < layer.values.size(); ++i) layer.values[i] = pick(rows[i]);
            // Starts at 1, as the comparison further down does. The active flag is never written,
            // so a value drawn for it could not come back.
            for (uint32_t k = 1; k < ls::kSlotParamCount; ++k) layer.slot[k] = pick(ls::kSlot[k]);
            for (uint32_t i = 0; i < ls::kFxParamCount; ++i)
                layer.fx[i] = rng.uniform() < 0.8f ? ls::kFx[i].defaultValue : pick(ls::kFx[i]);
            scene.layers.push_back(layer);
        }

        // A small negative value is written "-0" and read back as 0, so the
        // text is stable from its first reading on, not from the draw.
        const std::string first = ls::formatScene(scene);
        ls::Scene back;
        std::string error;
        // ASSERT, because the comparisons below mean nothing on a scene that was not read.
        ASSERT_TRUE(parse(first, back, error)) << error;
        EXPECT_TRUE(back.warnings.empty());
        // The text of the scene as read is the reference. Writing the scene read from it must give
        // the same bytes, so reading and writing cause no further drift.
        const std::string normal = ls::formatScene(back);
        ls::Scene again;
        ASSERT_TRUE(parse(normal, again, error)) << error;
        EXPECT_EQ(ls::formatScene(again), normal) << "round " << round;

        // The same document to the precision the text prints.
        EXPECT_EQ(back.name, scene.name);
        EXPECT_EQ(back.author, scene.author);
        EXPECT_EQ(back.description, scene.description);
        EXPECT_EQ(back.features, scene.features);
        // Compares in the unit the text prints, since some rows are stored on another scale than
        // they are written in. The tolerance is relative with a floor: around 1000 it allows 5.1,
        // and for anything up to 1 it allows 0.0051.
        auto near = [](const lumbra::ParamDesc& row, double a, double b) {
            const double ra = lumbra::paramToReal(row, a);
            const double rb = lumbra::paramToReal(row, b);
            return std::fabs(ra - rb) <= 0.0051 * std::max(1.0, std::fabs(ra));
        };
        for (uint32_t i = 0; i < ls::kSceneParamCount; ++i)
            EXPECT_TRUE(near(ls::kScene[i], scene.params[i], back.params[i])) << ls::kScene[i].key;
        for (uint32_t i = 0; i < ls::kFxParamCount; ++i)
            EXPECT_TRUE(near(ls::kFx[i], scene.fx[i], back.fx[i])) << ls::kFx[i].key;
        // Must stop the test on a mismatch, because the loop indexes both lists with the same
        // number.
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
            // The flag describes no part of the document, so a layer that was read has it at 0.
            EXPECT_EQ(b.slot[ls::kSlotActive], 0.0);
            for (uint32_t k = 1; k < ls::kSlotParamCount; ++k) {
                // A slot row that doesn't apply to the type is left out of the text. The value
                // drawn for it is lost by design, and the default is expected in its place. The
                // shot rate of a thunder layer is such a row.
                const double expected = ls::slotParamApplies(type, k) ? a.slot[k] : ls::kSlot[k].defaultValue;
                EXPECT_TRUE(near(ls::kSlot[k], expected, b.slot[k])) << ls::kSlot[k].key;
            }
            for (uint32_t i = 0; i < ls::kFxParamCount; ++i)
                EXPECT_TRUE(near(ls::kFx[i], a.fx[i], b.fx[i])) << ls::kFx[i].key;
        }
    }
}

// ---------------------------------------------------------------------------
// Reading: errors and warnings

TEST_F(ScenePresetTest, ReaderErrorsAndWarnings) {
    // One text and what reading it must yield. The error is compared only when the read should
    // fail, the warnings in both cases.
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        std::string error;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"empty text", "", false, "preset is empty", {}},
        {"only comments and blank lines", "# LumbraScene preset\n\n; note\n   \n", false, "preset is empty", {}},
        {"only empty keys", "= 1\n  = Notes\n", false, "preset is empty", {}},
        {"a line without equals", kHead + "name = A\n\nthis is not a value\ngain = 1\n", false,
         "line 5: expected 'key = value'", {}},
        {"line numbers count CRLF lines", "format = 1\r\n\r\n; c\r\nbroken\r\n", false,
         "line 4: expected 'key = value'", {}},
        {"inside a skipped section", kHead + "layer = Volcano\nrumble\n", false, "line 4: expected 'key = value'",
         {"line 3: no layer called \"Volcano\""}},
        {"unknown layer type", kHead + "layer = Volcano\nlayer_preset = Etna\n\nlayer = Wind\n", true, "",
         {"line 3: no layer called \"Volcano\""}},
        {"unknown layer_from preset", kHead + "layer = Wind\nlayer_from = Nowhere\n", true, "",
         {"WelkinSkirl has no preset called \"Nowhere\""}},
        {"only the format line", "format = 1\n", true, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scene for each case, so warnings of an earlier text can't show up in a later one.
        ls::Scene scene;
        std::string error;
        EXPECT_EQ(parse(c.text, scene, error), c.ok);
        if (!c.ok) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(scene.warnings, c.warnings);
    }

    // A null text leaves the scene as it was.
    ls::Scene scene = ls::emptyScene();
    // The name serves as a marker: had the reader reset the scene before looking at the pointer,
    // it would be gone. The length of 10 makes sure that the null pointer is what gets rejected,
    // not a length of zero.
    scene.name = "kept";
    std::string error;
    EXPECT_FALSE(ls::parseScene(nullptr, 10, scene, error));
    EXPECT_EQ(error, "no preset data");
    EXPECT_EQ(scene.name, "kept");
}

// What the reader passed over, or read otherwise than written, by its line:
// the warnings among it, and what an instrument preset's reader notes, in
// the header and in each section; a scene read with notes is the scene read
// without them.
TEST_F(ScenePresetTest, NotesSayByLineWhatTheReaderPassedOver) {
    const std::string text =
        "# LumbraScene preset\n"     // 1
        "format = 1\n"               // 2
        "name = Notes\n"             // 3
        "gian = 1\n"                 // 4
        "gain = 40\n"                // 5
        "gate = Nots\n"              // 6
        "layer = Aurora\n"           // 7
        "density = 3\n"              // 8: in the section passed over
        "layer = Rain\n"             // 9
        "layer_from = Nowhere\n"     // 10
        "layer_level = 20\n"         // 11
        "density = 1,5\n"            // 12
        "densty = 2\n"               // 13
        "fx_reverb_mix = loud\n"     // 14
        "pitterglade_version = 2\n"  // 15: the layer's own, read as nothing
        "layer = Wind\n"             // 16
        "gain = 1\rpan = 2\n"        // 17
        "format = 3\n";              // 18
    const struct {
        unsigned line;
        const char* text;
    } expected[] = {
        {4, "unknown key 'gian' (nearest: "},
        {5, "40 for gain lies beyond its range -60 .. 12: read as 12"},
        {6, "'Nots' for gate is none of its labels (nearest: Notes): the line is passed over"},
        {7, "no layer called \"Aurora\" in this version (its layers are PitterGlade, "},
        {11, "20 for layer_level lies beyond its range -60 .. 12: read as 12"},
        {12, "'1,5' for density reads as 1: the reader stops at the comma (1.5 with a decimal point is the number meant)"},
        {13, "unknown key 'densty' (nearest: density): the line is passed over"},
        {14, "'loud' for fx_reverb_mix is not a number: the line is passed over"},
        {10, "PitterGlade has no preset called \"Nowhere\""},
        {17, "a carriage return alone ends no line here: 'pan = 2' after it is read as part of this line"},
        {18, "format 3 is newer than this version reads (format 1)"},
    };
    // The same text is read without and with a notes list. Asking for notes must change neither
    // the scene nor its warnings.
    ls::Scene plain, noted;
    lumbra::PresetNotes notes;
    std::string error;
    ASSERT_TRUE(parse(text, plain, error)) << error;
    ASSERT_TRUE(ls::parseScene(text.data(), text.size(), noted, error, &notes)) << error;
    EXPECT_EQ(ls::formatScene(noted), ls::formatScene(plain));
    EXPECT_EQ(noted.warnings, plain.warnings);
    // The loop indexes the expected table by the note's position, so a different count has to end
    // the test here.
    ASSERT_EQ(notes.size(), std::size(expected));
    for (size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(notes[i].text);
        EXPECT_EQ(notes[i].line, expected[i].line);
        EXPECT_EQ(notes[i].text.rfind(expected[i].text, 0), 0u);
    }
    // The table leaves open which keys are suggested for 'gian'. The misspelt key does not contain
    // "gain", so a hit can come only from the suggestions.
    EXPECT_NE(notes[0].text.find("gain"), std::string::npos);

    // What the writer writes reads with none.
    notes.clear();
    // The mistakes are not carried into the written text. The gain of 40, for one, was stored as
    // 12 and is written within its range.
    const std::string written = ls::formatScene(plain);
    ASSERT_TRUE(ls::parseScene(written.data(), written.size(), noted, error, &notes)) << error;
    // Each note left over becomes a failure of its own, with line and text, which says more than a
    // wrong count would.
    for (const lumbra::PresetNote& n : notes) ADD_FAILURE() << "line " << n.line << ": " << n.text;
}

// A layer past the fourth of its type is kept in the document, and its note
// says that the scene leaves it out.
TEST_F(ScenePresetTest, NotesSayALayerPastTheFourthOfItsTypeIsLeftOut) {
    const std::string text = kHead + "layer = Wind\nlayer = Wind\nlayer = Rain\nlayer = Wind\nlayer = Wind\nlayer = Wind\n";
    ls::Scene scene;
    lumbra::PresetNotes notes;
    std::string error;
    ASSERT_TRUE(ls::parseScene(text.data(), text.size(), scene, error, &notes)) << error;
    EXPECT_EQ(scene.layers.size(), 6u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].line, 8u);
    EXPECT_EQ(notes[0].text, "a scene plays 4 WelkinSkirl layers at most: this one is left out");
}

// ---------------------------------------------------------------------------
// Reading: what each line does

TEST_F(ScenePresetTest, SectionSemantics) {
    // Row numbers are looked up by key, so the test doesn't depend on the order of the wind table.
    // A missing key shows as a negative number, which must be ruled out before it is cast to an
    // index below.
    const int windGain = ls::layerParamByKey(ls::layerType(kWind), "gain");
    const int windFlow = ls::layerParamByKey(ls::layerType(kWind), "flow_level");
    ASSERT_GE(windGain, 0);
    ASSERT_GE(windFlow, 0);
    const ls::SceneLayer windDefaults = ls::defaultLayer(kWind);
    ls::SceneLayer meadow = ls::defaultLayer(kWind);
    std::string error;
    ASSERT_TRUE(ls::applyLayerPreset(kWind, ls::findLayerPresetText(kWind, "Meadow Breeze"), meadow, error)) << error;
    // The cases below tell a loaded preset from a merely named one by its values. If the preset
    // equalled the defaults, they would pass without proving anything.
    ASSERT_NE(meadow.values, windDefaults.values);

    // The check is a std::function because several of the lambdas capture the reference layers and
    // row numbers above by reference. They run in the loop at the end of this test, while those
    // are still alive. An ASSERT inside one leaves only that lambda.
    struct Case {
        const char* what;
        std::string text;
        std::function<void(const ls::Scene&)> check;
    };
    const Case cases[] = {
        {"type by label in lower case, by name in capitals", kHead + "layer = rain\nlayer = PITTERGLADE\nlayer = Wind\n",
         [](const ls::Scene& s) {
             ASSERT_EQ(s.layers.size(), 3u);
             EXPECT_EQ(s.layers[0].type, kRain);
             EXPECT_EQ(s.layers[1].type, kRain);
             EXPECT_EQ(s.layers[2].type, kWind);
         }},
        {"an unknown layer skips its lines up to the next layer line",
         kHead + "layer = Volcano\nlayer_preset = Etna\nlayer_level = -20\ngain = 5\nlayer = Wind\nlayer_level = -3\n",
         [&](const ls::Scene& s) {
             // None of the skipped lines may land elsewhere: the name must not reach the wind
             // layer that follows, and the gain of 5 must not fall back to the scene, which also
             // has a row of that key.
             ASSERT_EQ(s.layers.size(), 1u);
             EXPECT_EQ(s.layers[0].name, "");
             EXPECT_EQ(s.layers[0].slot[ls::kSlotLevel], -3.0);
             EXPECT_EQ(s.layers[0].values, windDefaults.values);
             EXPECT_EQ(s.params[ls::kSceneGain], ls::kScene[ls::kSceneGain].defaultValue);
         }},
        {"a layer line alone gives the table defaults", kHead + "layer = WelkinSkirl\n",
         [&](const ls::Scene& s) {
             ASSERT_EQ(s.layers.size(), 1u);
             const ls::SceneLayer& l = s.layers[0];
             EXPECT_EQ(l.name, "");
             EXPECT_EQ(l.values, windDefaults.values);
             for (uint32_t k = 0; k < ls::kSlotParamCount; ++k) EXPECT_EQ(l.slot[k], ls::kSlot[k].defaultValue);
             for (uint32_t i = 0; i < ls::kFxParamCount; ++i) EXPECT_EQ(l.fx[i], ls::kFx[i].defaultValue);
         }},
        {"layer_preset names the layer without loading it", kHead + "layer = Wind\nlayer_preset = Meadow Breeze\n",
         [&](const ls::Scene& s) {
             EXPECT_EQ(s.layers.at(0).name, "Meadow Breeze");
             EXPECT_EQ(s.layers.at(0).values, windDefaults.values);
         }},
        {"layer_from loads the preset, later lines override it",
         kHead + "layer = Wind\nflow_level = -30\nlayer_from = meadow breeze\ngain = -7\n",
         [&](const ls::Scene& s) {
             const ls::SceneLayer& l = s.layers.at(0);
             // The name is kept as the line spells it, in lower case, although the lookup ignores
             // case.
             EXPECT_EQ(l.name, "meadow breeze");
             for (size_t i = 0; i < l.values.size(); ++i) {
                 const int row = static_cast<int>(i);
                 // The gain after layer_from and the flow level before it both win over the
                 // preset. The preset thus lies beneath all lines of its section, wherever its own
                 // line stands.
                 const double expected = row == windGain ? -7.0 : row == windFlow ? -30.0 : meadow.values[i];
                 EXPECT_EQ(l.values[i], expected) << i;
             }
         }},
        {"layer_preset wins the name over layer_from",
         kHead + "layer = Wind\nlayer_preset = Shown\nlayer_from = Meadow Breeze\nlayer_preset = Shown Again\n",
         [&](const ls::Scene& s) {
             // Of two layer_preset lines the last one counts, and layer_from supplies only the
             // values, even though it stands between them.
             EXPECT_EQ(s.layers.at(0).name, "Shown Again");
             EXPECT_EQ(s.layers.at(0).values, meadow.values);
         }},
        {"gain before the first layer is the scene's, inside a section the engine's",
         kHead + "gain = -6\nlayer = Wind\ngain = 3\n",
         [&](const ls::Scene& s) {
             // Both tables have a row with the key gain, and only the position of the line decides
             // between them.
             EXPECT_EQ(s.params[ls::kSceneGain], -6.0);
             EXPECT_EQ(s.layers.at(0).values[static_cast<size_t>(windGain)], 3.0);
         }},
        {"a hand-written thunder decay curve is read into element 6",
         kHead + "layer = PealTumble\nlayer_decay_curve = 0.5\nlayer_active = 1\n",
         [](const ls::Scene& s) {
             // The writer leaves this row out for thunder, but the reader takes it when present.
             // The active flag is the opposite: its line is read without effect.
             EXPECT_EQ(s.layers.at(0).slot[ls::kSlotDecayCurve], 0.5);
             EXPECT_EQ(s.layers.at(0).slot[ls::kSlotActive], 0.0);
         }},
        {"header fields, creator, tags and several features lines",
         "name = One\nname = Two\ncreator = Me\ndescription = Here\nfeatures = a, ,b\ntags = c\nfeatures = d\n"
         "scene_version = 9\nlumbrascene_version = 2\nfx_reverb_on = on\n",
         [](const ls::Scene& s) {
             // A repeated name replaces the earlier one, whereas features and tags lines add to a
             // single list in reading order. The blank entry in "a, ,b" is dropped.
             EXPECT_EQ(s.name, "Two");
             EXPECT_EQ(s.author, "Me");
             EXPECT_EQ(s.description, "Here");
             EXPECT_EQ(s.features, (std::vector<std::string>{"a", "b", "c", "d"}));
             EXPECT_EQ(s.fx[ls::kFxReverbOn], 1.0);
             EXPECT_TRUE(s.layers.empty());
         }},
        {"CRLF line ends read like line feeds", "name = Crlf\r\ngain = -6\r\nlayer = Wind\r\nlayer_preset = Gale\r\n",
         [](const ls::Scene& s) {
             EXPECT_EQ(s.name, "Crlf");
             EXPECT_EQ(s.params[ls::kSceneGain], -6.0);
             EXPECT_EQ(s.layers.at(0).name, "Gale");
         }},
        {"a last line without a line feed is read", "name = Tail\nlayer = Wind\nlayer_preset = End",
         [](const ls::Scene& s) { EXPECT_EQ(s.layers.at(0).name, "End"); }},
        {"a lone carriage return does not end a line", "gain = -6\rwidth = 0.5\n",
         [](const ls::Scene& s) {
             // The text contains a line feed, so the carriage return stays inside the first line.
             // The number is read up to it, and the width behind it never becomes a line of its
             // own.
             EXPECT_EQ(s.params[ls::kSceneGain], -6.0);
             EXPECT_EQ(s.params[ls::kSceneWidth], ls::kScene[ls::kSceneWidth].defaultValue);
         }},
        {"carriage returns alone end the lines of a text without a line feed",
         "\xEF\xBB\xBF" "name = Old Mac\rgain = -6\rlayer = Wind\rlayer_preset = Gale\r",
         [](const ls::Scene& s) {
             // With no line feed anywhere, the carriage returns end the lines instead. The
             // byte-order mark must be gone as well, or the first key would not be recognised as
             // name.
             EXPECT_EQ(s.name, "Old Mac");
             EXPECT_EQ(s.params[ls::kSceneGain], -6.0);
             EXPECT_EQ(s.layers.at(0).name, "Gale");
         }},
        {"a byte-order mark before the first key is passed over", "\xEF\xBB\xBF" "gain = -6\r\nlayer = Wind\r\n",
         [](const ls::Scene& s) {
             EXPECT_EQ(s.params[ls::kSceneGain], -6.0);
             EXPECT_EQ(s.layers.size(), 1u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ls::Scene scene = parsed(c.text);
        c.check(scene);
    }
}

// ---------------------------------------------------------------------------
// Reading: value conversions

TEST_F(ScenePresetTest, ValueConversions) {
    // Says which array of the scene holds the value and which table holds its default. The same
    // effect key belongs to the scene or to a layer depending on where its line stands.
    enum Where { kSceneRow, kSceneFx, kSlotRow, kLayerFx };
    struct Case {
        const char* line;
        Where where;
        uint32_t row;
        double stored;  // NaN: nothing recorded, the default stands
    };
    // NaN can stand for "nothing recorded" because no stored value may ever be NaN. It has to be
    // tested with isnan, as it never compares equal to itself.
    const double none = std::nan("");
    // Labels match in any case, and a choice also takes a number within its range. A number may
    // have text after it: "20 dB" reads as 20 and is clamped to 12. Attack is written in its own
    // unit but stored from 0 to 1, so 30000 is the top and 50000 ends there too. An unknown label
    // or a word in place of a number leaves the default.
    const Case cases[] = {
        {"gate = notes", kSceneRow, ls::kSceneGate, 2.0},
        {"gate = ALWAYS", kSceneRow, ls::kSceneGate, 0.0},
        {"gate = Transport", kSceneRow, ls::kSceneGate, 1.0},
        {"gate = 0.5", kSceneRow, ls::kSceneGate, 0.5},
        {"gate = 1.6", kSceneRow, ls::kSceneGate, 1.6},  // clamped, not rounded
        {"gate = 7", kSceneRow, ls::kSceneGate, 2.0},
        {"filter_type = HIGHPASS", kSceneRow, ls::kSceneFilterType, 2.0},
        {"filter_type = Sideways", kSceneRow, ls::kSceneFilterType, none},
        {"gain = 20 dB", kSceneRow, ls::kSceneGain, 12.0},
        {"gain = -3.5dB", kSceneRow, ls::kSceneGain, -3.5},
        {"gain = loud", kSceneRow, ls::kSceneGain, none},
        {"attack = 0", kSceneRow, ls::kSceneAttack, 0.0},
        {"attack = -40", kSceneRow, ls::kSceneAttack, 0.0},
        {"attack = 50000", kSceneRow, ls::kSceneAttack, 1.0},
        {"attack = 30000", kSceneRow, ls::kSceneAttack, 1.0},
        {"sustain = 0.25", kSceneRow, ls::kSceneSustain, 0.25},
        {"fx_reverb_mix = 2", kSceneFx, ls::kFxReverbMix, 1.0},
        {"layer_level = 20", kSlotRow, ls::kSlotLevel, 12.0},
        {"layer_level = -6.5", kSlotRow, ls::kSlotLevel, -6.5},
        {"layer_level = quiet", kSlotRow, ls::kSlotLevel, none},
        {"layer_stereo = mono", kSlotRow, ls::kSlotStereo, 1.0},
        {"fx_delay_mode = ping-pong", kLayerFx, ls::kFxDelayMode, 2.0},
        // Numbers strtod reads as not-a-number or infinite are no numbers.
        {"gain = nan", kSceneRow, ls::kSceneGain, none},
        {"gain = inf", kSceneRow, ls::kSceneGain, none},
        {"fx_reverb_mix = NaN", kSceneFx, ls::kFxReverbMix, none},
        {"layer_level = -infinity", kSlotRow, ls::kSlotLevel, none},
        {"fx_delay_mix = INF", kLayerFx, ls::kFxDelayMix, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const bool inLayer = c.where == kSlotRow || c.where == kLayerFx;
        // Slot rows and layer effects need an open section, so their line goes below a layer line.
        // Scene rows have to come before any layer.
        const std::string text = inLayer ? kHead + "layer = Wind\n" + c.line + "\n" : kHead + c.line + "\n";
        const ls::Scene scene = parsed(text);
        double value = 0.0;
        double fallback = 0.0;
        switch (c.where) {
            case kSceneRow: value = scene.params[c.row]; fallback = ls::kScene[c.row].defaultValue; break;
            case kSceneFx: value = scene.fx[c.row]; fallback = ls::kFx[c.row].defaultValue; break;
            case kSlotRow: value = scene.layers.at(0).slot[c.row]; fallback = ls::kSlot[c.row].defaultValue; break;
            case kLayerFx: value = scene.layers.at(0).fx[c.row]; fallback = ls::kFx[c.row].defaultValue; break;
        }
        // Checked on its own for the nan and inf lines: neither may get into the scene, not even
        // as a clamped limit, since the next check expects the default.
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_NEAR(value, std::isnan(c.stored) ? fallback : c.stored, 1e-12);
    }
}

// ---------------------------------------------------------------------------
// Layers from instrument presets

TEST_F(ScenePresetTest, LayerPresetHelpers) {
    // A new layer: its default preset, the type's overrides, its level.
    for (int type = 0; type < ls::kLayerTypeCount; ++type) {
        const ls::LayerType& t = ls::layerType(type);
        SCOPED_TRACE(t.name);
        const ls::SceneLayer fresh = ls::freshLayer(type);
        // The fresh layer carries the name of its default preset, but its level comes from the
        // type.
        EXPECT_EQ(fresh.name, t.defaultPreset);
        EXPECT_EQ(fresh.slot[ls::kSlotLevel], t.defaultLevelDb);
        EXPECT_EQ(fresh.slot[ls::kSlotActive], 0.0);
        // The overrides are checked last on purpose: they must hold over whatever the default
        // preset sets for the same rows.
        for (int32_t i = 0; i < t.defaultCount; ++i) EXPECT_EQ(fresh.values.at(t.defaults[i].param), t.defaults[i].value);

        // What formatLayerPreset writes reads back as the same values.
        const std::string text = ls::formatLayerPreset(fresh, "Copy");
        EXPECT_EQ(text.rfind(std::string("# ") + t.name + " preset\nformat = 1\nname = Copy\n\n# ", 0), 0u) << text;
        // Starts from the plain defaults instead of a copy of the fresh layer, so the values can
        // come only from the text.
        ls::SceneLayer back = ls::defaultLayer(type);
        std::string error;
        ASSERT_TRUE(ls::applyLayerPreset(type, text, back, error)) << error;
        EXPECT_EQ(back.name, "Copy");
        // Texts are compared rather than values, since a value survives only to the precision that
        // is printed.
        EXPECT_EQ(ls::formatLayerPreset(back, "Copy"), text);
    }

    // A rejected text leaves the layer untouched; a text without a name keeps
    // the layer's own name; applying never touches slot or effects.
    ls::SceneLayer layer = ls::defaultLayer(kWind);
    layer.name = "Mine";
    layer.slot[ls::kSlotLevel] = -9.0;
    layer.values[0] = 0.123;  // wind_speed, back to its default below
    // A copy from before the rejected text, to show that a failed read changes no value.
    const ls::SceneLayer before = layer;
    std::string error;
    EXPECT_FALSE(ls::applyLayerPreset(kWind, "no equals here\n", layer, error));
    EXPECT_EQ(error, "line 1: expected 'key = value'");
    EXPECT_EQ(layer.values, before.values);
    // Applying starts from the type's defaults, not from the layer's current values: wind_speed is
    // missing from this text and loses its 0.123. Of the two flow_level lines the last one counts.
    ASSERT_TRUE(ls::applyLayerPreset(kWind, "format = 1\nflow_level = -30\nflow_level = -40\n", layer, error));
    EXPECT_EQ(layer.name, "Mine");
    EXPECT_EQ(layer.slot[ls::kSlotLevel], -9.0);
    EXPECT_EQ(layer.values[static_cast<size_t>(ls::layerParamByKey(ls::layerType(kWind), "flow_level"))], -40.0);
    EXPECT_EQ(layer.values[0], ls::defaultLayer(kWind).values[0]);
}

TEST_F(ScenePresetTest, FindLayerPresetTextPrefersBuiltinsThenReadableUserFiles) {
    // The user folder of the wind type inside the test's own configuration folder. The files go in
    // before the first lookup.
    const std::string user = (root() / "WelkinSkirl" / "presets").string();
    // A user preset with a built-in's name loses to the built-in.
    libtest::writeFile(user + "/Meadow_Breeze.welkinskirl",
                       "# WelkinSkirl preset\nformat = 1\nname = Meadow Breeze\nwind_speed = 1\n");
    libtest::writeFile(user + "/Mine.welkinskirl", "# WelkinSkirl preset\nname = My Gale\nwind_speed = 30\n");
    libtest::writeFile(user + "/Broken.welkinskirl", "# WelkinSkirl preset\nname = Broken One\nno equals\n");
    libtest::writeFile(user + "/Stem_Only.welkinskirl", "# WelkinSkirl preset\nname = Other Name\n");

    const std::string builtin = ls::findLayerPresetText(kWind, "MEADOW BREEZE");
    // The author line identifies the built-in text, as the user file of the same name has none.
    // Its wind_speed of 1 must not appear either.
    EXPECT_NE(builtin.find("author = WelkinSkirl"), std::string::npos);
    EXPECT_EQ(builtin.find("wind_speed = 1\n"), std::string::npos);

    // The file has no format line but the result does, so the text handed back was read and
    // written again instead of being copied from the file.
    const std::string mine = ls::findLayerPresetText(kWind, "my gale");
    EXPECT_EQ(mine.rfind("# WelkinSkirl preset\nformat = 1\nname = My Gale\n", 0), 0u) << mine;  // re-formatted
    EXPECT_NE(mine.find("wind_speed = 30\n"), std::string::npos);

    // One malformed line disqualifies the whole file, and the lookup answers with an empty text
    // just as for an unknown name.
    EXPECT_EQ(ls::findLayerPresetText(kWind, "Broken One"), "");
    EXPECT_EQ(ls::findLayerPresetText(kWind, "Stem Only"), "");  // names match, never stems
    EXPECT_EQ(ls::findLayerPresetText(kRain, "My Gale"), "");    // another type's folder

    // layer_from reaches a user preset too.
    const ls::Scene scene = parsed(kHead + "layer = Wind\nlayer_from = My Gale\n");
    // An unknown name would have left a warning here, so an empty list shows that the user preset
    // was found.
    EXPECT_TRUE(scene.warnings.empty());
    EXPECT_EQ(scene.layers.at(0).name, "My Gale");
}

}  // namespace
