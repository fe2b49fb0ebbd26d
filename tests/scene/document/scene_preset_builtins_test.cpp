// The built-in scenes against the product's table of them, the generator
// that writes them, and the scene's preset identity and discovery.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/presets/preset.h"
#include "scene/document/builtin_scenes.h"
#include "scene/document/generator/scene_source.h"
#include "scene/layers/layers.h"
#include "scene/document/scene_preset.h"
#include "scene_preset_builtins.h"
#include "scene_preset_texts.h"
#include "scene/document/scene_provider.h"

namespace ls = lumbrascene;

namespace {

// Cuts the text at each occurrence of the separator. Text without one comes back whole and empty
// text gives one empty piece, so the result is never empty and a caller may read element 0
// unchecked. The separator must not be empty: the search would then match at the same position for
// ever.
std::vector<std::string> split(const std::string& text, const std::string& by) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(by, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + by.size();
    }
}

// One layer as the table lists it: `Label "Preset" L dB, item, item...`.
struct ListedLayer {
    // These stay as text because they are compared with what printed() gives. The defaults stand
    // for items a cell leaves out: no pan item means centre, and an empty shots means the cell
    // lists no shot rate.
    std::string label, preset, level, pan = "0", shots;
    bool mono = false;
    std::vector<std::string> kinds;  // effect kind names as kFxKinds spells them
    std::vector<bool> kindOn;
};

// Takes a cell apart by position. With `Rain "Soft" -6 dB, pan 0.2, Mono` the label ends one
// character before the first quote, to drop the space, and the items start two after the second
// quote, giving Rain, Soft, -6, pan 0.2 and mono. Both quotes and a level must be present, since
// nothing here checks for them.
ListedLayer readLayerCell(const std::string& cell) {
    ListedLayer l;
    const size_t q1 = cell.find('"');
    const size_t q2 = cell.find('"', q1 + 1);
    l.label = cell.substr(0, q1 - 1);
    l.preset = cell.substr(q1 + 1, q2 - q1 - 1);
    std::vector<std::string> items = split(cell.substr(q2 + 2), ", ");
    l.level = items[0].substr(0, items[0].size() - 3);  // "<n> dB"
    for (size_t i = 1; i < items.size(); ++i) {
        const std::string& item = items[i];
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        if (item.rfind("pan ", 0) == 0) {
            l.pan = item.substr(4);
        } else if (item == "Mono") {
            l.mono = true;
        } else if (item.rfind("shots ", 0) == 0) {
            // The 6 is the length of the leading word and its space, the 4 that of the unit:
            // "shots 12/min" has 12 characters, which leaves 2, the text "12".
            l.shots = item.substr(6, item.size() - 6 - 4);  // "/min"
        } else {
            // An item that is none of the above is a chain of effect kinds, each optionally marked
            // off: "a + b (off)" gives a switched on and b switched off.
            for (std::string kind : split(item, " + ")) {
                const bool off = kind.size() > 6 && kind.substr(kind.size() - 6) == " (off)";
                if (off) kind.resize(kind.size() - 6);
                // The table writes kinds in lower case, so the kind's own name is lowered for the
                // match, while the list keeps the original spelling for the comparison with the
                // scene's kinds.
                for (uint32_t k = 0; k < ls::kFxKindCount; ++k) {
                    std::string name = ls::kFxKinds[k].name;
                    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    if (name == kind) {
                        l.kinds.push_back(ls::kFxKinds[k].name);
                        l.kindOn.push_back(!off);
                    }
                }
                EXPECT_EQ(l.kinds.size(), l.kindOn.size());
            }
        }
    }
    return l;
}

// Turns a stored value into its real unit and prints it with the library's number format.
// Comparisons are made on this text, so a number in the table must be spelled exactly as
// formatNumber writes it.
std::string printed(const lumbra::ParamDesc& row, double stored) {
    return lumbra::formatNumber(lumbra::paramToReal(row, stored));
}

// A failed parse is recorded but does not stop the caller, which goes on with whatever the scene
// holds: the fatal ASSERT macros cannot be used in a function that returns a value.
const ls::Scene parsedBuiltin(const lumbra::BuiltinPreset& row) {
    ls::Scene scene;
    std::string error;
    EXPECT_TRUE(ls::parseScene(row.text, std::strlen(row.text), scene, error)) << row.stem << ": " << error;
    return scene;
}

// Compares the name inside each preset's text, not its stem, and with case respected, unlike the
// look-up scenes use for layer_from.
bool isBuiltinOf(int type, const std::string& name) {
    const lumbra::PresetLibrarySpec spec = ls::layerType(type).library();
    for (uint32_t i = 0; i < spec.builtinCount; ++i) {
        lumbra::PresetData data;
        std::string error;
        const char* text = spec.builtins[i].text;
        if (lumbra::parsePreset(spec.context, text, std::strlen(text), data, error) && data.name == name) return true;
    }
    return false;
}

TEST(BuiltinScenes, MatchTheListedTable) {
    constexpr size_t kRows = sizeof(scenetest::kBuiltinSceneRows) / sizeof(scenetest::kBuiltinSceneRows[0]);
    // Both tables are walked with one index below, so their sizes must agree before any row is
    // read, and their rows must stand in the same order.
    ASSERT_EQ(kRows, ls::kBuiltinPresetCount);
    for (uint32_t i = 0; i < ls::kBuiltinPresetCount; ++i) {
        const scenetest::BuiltinSceneRow& listed = scenetest::kBuiltinSceneRows[i];
        const lumbra::BuiltinPreset& row = ls::kBuiltinPresets[i];
        SCOPED_TRACE(listed.stem);
        EXPECT_STREQ(row.stem, listed.stem);
        const ls::Scene scene = parsedBuiltin(row);
        EXPECT_TRUE(scene.warnings.empty());
        EXPECT_EQ(scene.name, listed.name);
        EXPECT_EQ(scene.author, "LumbraScene");
        EXPECT_EQ(scene.description, listed.description);
        std::vector<std::string> features;
        lumbra::appendPresetFeatures(listed.features, features);
        EXPECT_EQ(scene.features, features);

        // The scene settings every built-in shares, the envelope and cutoff listed.
        std::string attack, release, cutoff = "20000";
        // The envelope cell is a list such as "attack 500, cutoff 8000 Hz". Attack and release
        // take all that follows the word; cutoff also drops three characters of unit, so 14 - 7 -
        // 3 leaves the four of "8000". A cell without a cutoff keeps the 20000 set above.
        for (const std::string& part : split(listed.envelope, ", ")) {
            if (part.rfind("attack ", 0) == 0) attack = part.substr(7);
            if (part.rfind("release ", 0) == 0) release = part.substr(8);
            if (part.rfind("cutoff ", 0) == 0) cutoff = part.substr(7, part.size() - 7 - 3);
        }
        // Every scene parameter needs an entry here: one left null would be compared with a
        // std::string, which is undefined. The attack, release and cutoff entries point into the
        // strings above, so those must not change until the loop below is done.
        const char* expected[ls::kSceneParamCount] = {};
        expected[ls::kSceneGate] = "2";
        expected[ls::kSceneAttack] = attack.c_str();
        expected[ls::kSceneDecay] = "1000";
        expected[ls::kSceneSustain] = "1";
        expected[ls::kSceneRelease] = release.c_str();
        expected[ls::kSceneFilterType] = "0";
        expected[ls::kSceneHighpass] = "20";
        expected[ls::kSceneFilterCutoff] = cutoff.c_str();
        expected[ls::kSceneFilterReso] = "0.1";
        expected[ls::kSceneWidth] = "1";
        expected[ls::kSceneGain] = "0";
        expected[ls::kSceneAttackCurve] = expected[ls::kSceneDecayCurve] = expected[ls::kSceneReleaseCurve] = "0";
        expected[ls::kSceneTails] = "0";
        for (uint32_t p = 0; p < ls::kSceneParamCount; ++p)
            EXPECT_EQ(printed(ls::kScene[p], scene.params[p]), expected[p]) << ls::kScene[p].key;
        // Exact equality with the defaults means that no built-in uses scene-wide effects; effects
        // are listed per layer only.
        for (uint32_t f = 0; f < ls::kFxParamCount; ++f) EXPECT_EQ(scene.fx[f], ls::kFx[f].defaultValue);

        const std::vector<std::string> cells = split(listed.layers, "; ");
        // Fatal, because the loop below indexes the scene's layers by cell. Cells stand in the
        // order of the layers in the scene's text.
        ASSERT_EQ(scene.layers.size(), cells.size());
        for (size_t l = 0; l < cells.size(); ++l) {
            const ListedLayer want = readLayerCell(cells[l]);
            const ls::SceneLayer& got = scene.layers[l];
            const ls::LayerType& type = ls::layerType(got.type);
            SCOPED_TRACE(cells[l]);
            EXPECT_EQ(type.label, want.label);
            EXPECT_EQ(got.name, want.preset);
            // The preset name in the scene must also exist in the library of that layer's own
            // type, so renaming a built-in layer preset fails here.
            EXPECT_TRUE(isBuiltinOf(got.type, got.name));
            EXPECT_EQ(printed(ls::kSlot[ls::kSlotLevel], got.slot[ls::kSlotLevel]), want.level);
            EXPECT_EQ(printed(ls::kSlot[ls::kSlotPan], got.slot[ls::kSlotPan]), want.pan);
            EXPECT_EQ(got.slot[ls::kSlotStereo], want.mono ? 1.0 : 0.0);
            // Holds in both directions: a type that has a shot rate must list one in its cell, and
            // a type without one must not.
            EXPECT_EQ(ls::slotParamApplies(type, ls::kSlotShotRate), !want.shots.empty());
            if (!want.shots.empty()) {
                EXPECT_EQ(printed(ls::kSlot[ls::kSlotShotRate], got.slot[ls::kSlotShotRate]), want.shots);
            }
            for (uint32_t k : {ls::kSlotAttackCurve, ls::kSlotDecayCurve, ls::kSlotReleaseCurve})
                EXPECT_EQ(got.slot[k], 0.0);

            std::vector<std::string> kinds;
            std::vector<bool> kindOn;
            for (uint32_t k = 0; k < ls::kFxKindCount; ++k) {
                const ls::FxKindDesc& kind = ls::kFxKinds[k];
                // A kind counts as used once any of its rows differs from its default, even if it
                // is switched off. That is how an "(off)" kind gets into the list: its settings
                // were changed while its first row, the switch, is not 1.
                bool changed = false;
                for (uint32_t r = kind.first; r < kind.first + kind.count; ++r)
                    changed |= got.fx[r] != ls::kFx[r].defaultValue;
                if (!changed) continue;
                kinds.push_back(kind.name);
                kindOn.push_back(got.fx[kind.first] == 1.0);
            }
            // The order counts too: the scene's list follows kFxKinds, so a cell must name its
            // effects in that order.
            EXPECT_EQ(kinds, want.kinds);
            EXPECT_EQ(kindOn, want.kindOn);
        }
    }
}

TEST(BuiltinScenes, QuotedTextsStandByteForByte) {
    const lumbra::BuiltinPreset* storm = lumbra::findBuiltin(ls::kBuiltinPresets, ls::kBuiltinPresetCount, "distant_storm");
    ASSERT_NE(storm, nullptr);
    EXPECT_EQ(std::string(storm->text), scenetest::kDistantStormText);

    const lumbra::BuiltinPreset* beach = lumbra::findBuiltin(ls::kBuiltinPresets, ls::kBuiltinPresetCount, "beach_bonfire");
    ASSERT_NE(beach, nullptr);
    const std::string text = beach->text;
    const size_t start = text.find("# Waves 1\n");
    ASSERT_NE(start, std::string::npos);
    // Only the opening of the section is quoted, so exactly that many bytes are cut from the
    // heading on; the check after it makes sure the next 8 bytes begin the engine block.
    EXPECT_EQ(text.substr(start, std::strlen(scenetest::kBeachBonfireFirstSection)),
              scenetest::kBeachBonfireFirstSection);
    // ...and goes on with the surf engine block.
    EXPECT_EQ(text.substr(start + std::strlen(scenetest::kBeachBonfireFirstSection), 8), "\n# Surf\n");
}

// Checks the generator against two things: the presets compiled into this test, and the source
// file on disk as a whole. The second also catches differences outside the preset texts.
TEST(BuiltinScenes, CommittedSourceIsTheGeneratorOutput) {
    const std::vector<lumbra::presetgen::GeneratedPreset> texts = ls::presetgen::buildSceneTexts();
    ASSERT_EQ(texts.size(), ls::kBuiltinPresetCount);
    for (uint32_t i = 0; i < ls::kBuiltinPresetCount; ++i) {
        EXPECT_EQ(texts[i].stem, ls::kBuiltinPresets[i].stem);
        EXPECT_EQ(texts[i].text, ls::kBuiltinPresets[i].text) << texts[i].stem;
    }
    // Binary mode keeps line endings as they are on disk, so the comparison is of the file's real
    // bytes.
    std::ifstream file(LUMBRASCENE_BUILTIN_SCENES_SOURCE, std::ios::binary);
    ASSERT_TRUE(file) << LUMBRASCENE_BUILTIN_SCENES_SOURCE;
    std::stringstream committed;
    committed << file.rdbuf();
    EXPECT_EQ(committed.str(), ls::presetgen::builtinScenesSource())
        << "builtin_scenes.cpp is stale: run lumbrascene_make_scenes scene/document/builtin_scenes.cpp";
}

TEST(ScenePresetIdentity, ContextSpecAndFactory) {
    // The spec is whole before anything has asked for the context.
    EXPECT_STREQ(ls::kSpec.context.pluginName, "LumbraScene");
    EXPECT_STREQ(ls::kSpec.context.extension, "lumbrascene");
    // Compares addresses: the spec must point at the scene's own parameter table, not at a copy
    // with equal rows.
    EXPECT_EQ(ls::kSpec.context.params, ls::kScene);
    EXPECT_EQ(ls::kSpec.context.paramCount, 15u);
    EXPECT_STREQ(ls::kSpec.providerId, "org.fennick.lumbrascene.preset-provider");
    EXPECT_STREQ(ls::kSpec.pluginId, "org.fennick.lumbrascene");
    EXPECT_STREQ(ls::kSpec.vendor, "Fennick");
    EXPECT_STREQ(ls::kSpec.fileTypeDescription, "LumbraScene nature scene preset");
    EXPECT_EQ(ls::kSpec.builtins, ls::kBuiltinPresets);
    // The count is written out on purpose beside the table's own, so adding or removing a scene
    // means changing it here and in the library check below.
    EXPECT_EQ(ls::kSpec.builtinCount, 19u);

    const lumbra::PresetContext& context = ls::presetContext();
    // Two calls must give the same object, not just equal ones.
    EXPECT_EQ(&context, &ls::presetContext());
    EXPECT_STREQ(context.pluginName, "LumbraScene");
    EXPECT_STREQ(context.extension, "lumbrascene");
    EXPECT_EQ(context.params, ls::kScene);
    EXPECT_EQ(context.paramCount, 15u);
    const lumbra::PresetLibrarySpec library = ls::librarySpec();
    EXPECT_EQ(library.builtins, ls::kBuiltinPresets);
    EXPECT_EQ(library.builtinCount, 19u);

    const clap_preset_discovery_factory_t* factory = ls::presetDiscoveryFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(ls::presetDiscoveryFactory(), factory);
    // Fatal, since the descriptor at index 0 is read next.
    ASSERT_EQ(factory->count(factory), 1u);
    const clap_preset_discovery_provider_descriptor_t* d = factory->get_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, "org.fennick.lumbrascene.preset-provider");
    EXPECT_STREQ(d->name, "LumbraScene Presets");
    EXPECT_STREQ(d->vendor, "Fennick");
}

// The generic preset reader sees a scene file's header and scene rows and
// passes over its layer sections.
TEST(ScenePresetIdentity, FrameworkReaderSeesTheHeaderOfEveryBuiltin) {
    for (uint32_t i = 0; i < ls::kBuiltinPresetCount; ++i) {
        const lumbra::BuiltinPreset& row = ls::kBuiltinPresets[i];
        lumbra::PresetData data;
        std::string error;
        // Parses with the scene's context but the generic reader, then compares with the scene
        // parser's result, so the two readers cannot drift apart on name, description or features.
        ASSERT_TRUE(lumbra::parsePreset(ls::presetContext(), row.text, std::strlen(row.text), data, error)) << error;
        const ls::Scene scene = parsedBuiltin(row);
        EXPECT_EQ(data.name, scene.name);
        EXPECT_EQ(data.description, scene.description);
        EXPECT_EQ(data.features, scene.features);
    }
}

}  // namespace
