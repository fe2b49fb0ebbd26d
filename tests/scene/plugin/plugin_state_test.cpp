// The scene plugin's params extension and its LSCN state stream.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plugin_support.h"
#include "plugins/state_stream.h"

namespace {

using namespace scenetest;
using lumbra::host::BufferIStream;
using lumbra::host::StreamOptions;
using lumbra::host::VectorOStream;
using lumbrascene::fullTable;
using lumbrascene::kSlotActive;
using lumbrascene::slotParamId;
using lumbrascene::kSlotCount;
using lumbrascene::kSceneChain;

// The pointer is null when the plugin lacks the extension, so CountInfoAndValues asserts on it
// before any call; the other tests use it directly.
const clap_plugin_params_t* params(const Scene& s) {
    return static_cast<const clap_plugin_params_t*>(s.clap->get_extension(s.clap, CLAP_EXT_PARAMS));
}
const clap_plugin_state_t* state(const Scene& s) {
    return static_cast<const clap_plugin_state_t*>(s.clap->get_extension(s.clap, CLAP_EXT_STATE));
}

// EXPECT_TRUE records a failed save but does not stop the test, so whatever bytes reached the
// stream are still returned.
std::vector<uint8_t> save(const Scene& s, StreamOptions options = {}) {
    std::vector<uint8_t> bytes;
    VectorOStream out(bytes, options);
    EXPECT_TRUE(state(s)->save(s.clap, out.clap()));
    return bytes;
}
// Hands back the plugin's own verdict with no check here, since some tests need a load to succeed
// and others need it to be refused.
bool load(const Scene& s, const std::vector<uint8_t>& bytes, StreamOptions options = {}) {
    BufferIStream in(bytes.data(), bytes.size(), options);
    return state(s)->load(s.clap, in.clap());
}

TEST(ScenePluginParams, CountInfoAndValues) {
    Scene scene;
    const clap_plugin_params_t* p = params(scene);
    ASSERT_NE(p, nullptr);
    const uint32_t count = p->count(scene.clap);
    ASSERT_EQ(count, lumbrascene::hostParamIds().size());
    clap_param_info_t info{};
    ASSERT_TRUE(p->get_info(scene.clap, 0, &info));
    EXPECT_EQ(info.id, 0u);
    EXPECT_STREQ(info.name, "Gate");
    EXPECT_STREQ(info.module, "Envelope");
    EXPECT_EQ(info.flags, uint32_t(CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_AUTOMATABLE |
                                   CLAP_PARAM_IS_MODULATABLE));
    EXPECT_EQ(info.default_value, 2.0);
    // Valid indices run from 0 to count - 1, so count itself is the first one refused.
    EXPECT_FALSE(p->get_info(scene.clap, count, &info));

    // Indices have no gaps but ids do (15 is refused below), so an id can't serve as an index: the
    // list is walked to find id 264. UINT32_MAX stands for not found.
    uint32_t activeIndex = UINT32_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(p->get_info(scene.clap, i, &info));
        if (info.id == 264) activeIndex = i;
    }
    ASSERT_NE(activeIndex, UINT32_MAX);
    p->get_info(scene.clap, activeIndex, &info);
    EXPECT_EQ(info.flags, uint32_t(CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_HIDDEN));

    double v = -1.0;
    EXPECT_FALSE(p->get_value(scene.clap, 268, &v));  // rain has no shot rate
    EXPECT_TRUE(p->get_value(scene.clap, 1121, &v));  // thunder's pinned mode
    EXPECT_FALSE(p->get_value(scene.clap, 15, &v));
    EXPECT_FALSE(p->get_value(scene.clap, lumbrascene::kHostParamCount, &v));
    // Unlike get_value, paramValue has no way to report failure; an id past the end reads as 0.0.
    EXPECT_EQ(scene.plugin->paramValue(lumbrascene::kHostParamCount), 0.0);
}

// Each kind of value is formatted and the text parsed again, so the two directions are checked
// against each other and no exact wording is fixed.
TEST(ScenePluginParams, TextRoundTripsForEveryKind) {
    Scene scene;
    const clap_plugin_params_t* p = params(scene);
    const lumbrascene::LayerType& rain = lumbrascene::layerType(0);
    // The seed's index comes from its key in layer type 0's own list, and slot 0 is an instance of
    // that type, so the pair gives a real host id.
    const uint32_t seed = lumbrascene::engineParamId(0, static_cast<uint32_t>(lumbrascene::layerParamByKey(rain, "seed")));
    struct Case {
        const char* name;
        uint32_t id;
        double value;
    } cases[] = {
        {"linear", slotParamId(3, lumbrascene::kSlotLevel), -7.5},
        {"percent", lumbrascene::kSceneSustain, 0.4},
        {"logarithmic", lumbrascene::kSceneAttack, 0.5},
        {"integer", seed, 77.0},
        {"choice", lumbrascene::kSceneGate, 1.0},
    };
    for (const Case& c : cases) {
        char text[64] = {};
        ASSERT_TRUE(p->value_to_text(scene.clap, c.id, c.value, text, sizeof(text))) << c.name;
        double back = -1.0;
        ASSERT_TRUE(p->text_to_value(scene.clap, c.id, text, &back)) << c.name << " " << text;
        // The tolerance grows with the value because text carries limited digits: -7.5 may be off
        // by 0.0085 and 0.4 by 0.0014. For the integer 77 it is 0.078, so a neighbouring whole
        // number fails.
        EXPECT_NEAR(back, c.value, 1e-3 * (std::fabs(c.value) + 1.0)) << c.name << " " << text;
    }
    char text[16];
    double v = 0;
    // An id that has no value has no text either: 268 and 15, refused by get_value above, are
    // refused in both directions here.
    EXPECT_FALSE(p->value_to_text(scene.clap, 268, 1.0, text, sizeof(text)));
    EXPECT_FALSE(p->text_to_value(scene.clap, 15, "1", &v));
}

// Sets a name and edited flag on the scene and on every slot, and some values.
void decorate(Scene& scene, const std::string& sceneName) {
    // The middle field is the source, which is not part of the saved record: a successful load
    // leaves it empty and a refused one leaves it as it was.
    scene.plugin->scenePreset = {sceneName, "somewhere", true};
    // Even slots count as edited and odd ones do not, so both flag values pass through the stream;
    // slot 35 is expected back unedited.
    for (uint32_t s = 0; s < kSlotCount; ++s)
        scene.plugin->layerPresets[s] = {"Layer " + std::to_string(s), "", s % 2 == 0};
    scene.set(lumbrascene::kSceneSustain, 0.3);
    scene.set(slotParamId(5, kSlotActive), 1.0);
    scene.set(slotParamId(5, lumbrascene::kSlotPan), -0.25);
    scene.set(lumbrascene::fxParamId(kSceneChain, lumbrascene::kFxDelayMix), 0.6);
}

TEST(ScenePluginState, SizeAndRoundTripsThroughAnyChunking) {
    Scene fresh;
    // The header, a pair a host id and an empty name a slot and the scene's:
    // 54005 bytes with the list's nine engines.
    EXPECT_EQ(save(fresh).size(), 12 + 12 * lumbrascene::hostParamIds().size() + 5 * (kSlotCount + 1));

    Scene a;
    decorate(a, "Dawn Chorus");
    const std::vector<uint8_t> bytes = save(a);
    // One byte at a time splits every field. Seven divides neither the 12-byte header nor the
    // 12-byte pairs, so the breaks fall at shifting places inside ids and values.
    for (StreamOptions o : {StreamOptions{0, -1}, StreamOptions{1, -1}, StreamOptions{7, -1}}) {
        Scene b;
        ASSERT_TRUE(load(b, bytes, o));
        // Comparing the whole record covers every saved value, name and edited flag at once; the
        // checks after it make sure the fields really hold what was set.
        EXPECT_EQ(save(b, o), bytes);
        EXPECT_EQ(b.plugin->scenePreset.name, "Dawn Chorus");
        EXPECT_TRUE(b.plugin->scenePreset.edited);
        EXPECT_TRUE(b.plugin->scenePreset.source.empty());
        EXPECT_EQ(b.plugin->layerPresets[35].name, "Layer 35");
        EXPECT_FALSE(b.plugin->layerPresets[35].edited);
        // Exact equality is right here: values travel as 64-bit floats, with no text or rounding
        // between.
        EXPECT_EQ(b.plugin->paramValue(slotParamId(5, lumbrascene::kSlotPan)), -0.25);
    }
    // A save into a stream that stops taking bytes fails.
    std::vector<uint8_t> sink;
    // 100 bytes hold the 12-byte header, seven whole pairs (84 bytes) and 4 bytes of the eighth,
    // so the stream gives out in the middle of a pair.
    VectorOStream failing(sink, StreamOptions{0, 100});
    EXPECT_FALSE(state(a)->save(a.clap, failing.clap()));
}

// Scene a keeps its 5000 characters in memory. Only the name after a save and a load is checked,
// so it does not matter which of the two does the cutting.
TEST(ScenePluginState, LongNamesAreCutTo4096Bytes) {
    Scene a;
    a.plugin->scenePreset.name = std::string(5000, 'n');
    Scene b;
    ASSERT_TRUE(load(b, save(a)));
    EXPECT_EQ(b.plugin->scenePreset.name, std::string(4096, 'n'));
}

TEST(ScenePluginState, RefusedRecordsChangeNothing) {
    Scene source;
    decorate(source, "Source");
    const std::vector<uint8_t> good = save(source);
    // Writes v with its lowest byte first, as the record stores its integers: the version sits at
    // offset 4 and the pair count at offset 8.
    auto u32At = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Each edit spoils one thing in an otherwise good record. The short header is one byte under
    // the required 12, and the cut pairs end 5 bytes into pair 100, counting from 0.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
    } cases[] = {
        {"short header", [](auto& b) { b.resize(11); }},
        {"magic", [](auto& b) { b[0] = 'X'; }},
        {"version 2", [&](auto& b) { u32At(b, 4, 2); }},
        {"too many pairs", [&](auto& b) { u32At(b, 8, lumbrascene::kHostParamCount + 1); }},
        {"cut pairs", [](auto& b) { b.resize(12 + 12 * 100 + 5); }},
        {"NaN value", [](auto& b) {
             // Overwrites the value of pair 30, at bytes 376 to 383 (12 + 360 + 4). Thirty good
             // pairs come before it, so the load must check every value before it stores the
             // first.
             const double nan = std::nan("");
             std::memcpy(b.data() + 12 + 12 * 30 + 4, &nan, 8);
         }},
    };
    for (const Case& c : cases) {
        Scene target;
        decorate(target, "Kept");
        // The source record holds 0.3 here, so a value applied before the refusal would show up as
        // a change from 0.9.
        target.set(lumbrascene::kSceneSustain, 0.9);
        std::vector<uint8_t> bytes = good;
        c.edit(bytes);
        // Cleared just before the attempt, so the count checked below starts from zero.
        target.host.rescan = 0;
        const std::vector<uint8_t> before = save(target);
        EXPECT_FALSE(load(target, bytes)) << c.name;
        EXPECT_EQ(save(target), before) << c.name;
        // The source is not in the saved bytes, so the comparison above does not cover it and it
        // is checked by itself.
        EXPECT_EQ(target.plugin->scenePreset.source, "somewhere") << c.name;
        EXPECT_EQ(target.host.rescan.load(), 0) << c.name;
    }
}

TEST(ScenePluginState, OldVersionsEmptyRecordsAndCutTails) {
    Scene source;
    decorate(source, "Source");
    std::vector<uint8_t> good = save(source);
    const size_t pairsEnd = 12 + 12 * lumbrascene::hostParamIds().size();

    // Version 0 loads like version 1.
    std::vector<uint8_t> v0 = good;
    // The version is stored low byte first, so a 1 is the bytes 1, 0, 0, 0 and clearing the first
    // makes it 0.
    v0[4] = 0;
    Scene a;
    ASSERT_TRUE(load(a, v0));
    EXPECT_EQ(a.plugin->scenePreset.name, "Source");

    // No pairs and no names: every value back to its default, names kept.
    std::vector<uint8_t> empty(good.begin(), good.begin() + 12);
    // Bytes 8 to 11 are the pair count. With it at zero, the bare 12-byte header is a complete
    // record.
    empty[8] = empty[9] = empty[10] = empty[11] = 0;
    Scene b;
    decorate(b, "Mine");
    ASSERT_TRUE(load(b, empty));
    EXPECT_EQ(b.plugin->paramValue(lumbrascene::kSceneSustain), fullTable()[lumbrascene::kSceneSustain].defaultValue);
    // decorate switched slot 5 on, so reading 0 shows that ids the record leaves out are reset,
    // not left alone.
    EXPECT_EQ(b.plugin->paramValue(slotParamId(5, kSlotActive)), 0.0);
    EXPECT_EQ(b.plugin->scenePreset.name, "Mine");

    // A tail that ends among the names loads the values and no name at all:
    // cut before the end of the scene's and the laid-out slots' names (the
    // whole record with the list's nine engines).
    size_t laidOutNamesEnd = pairsEnd + 5 + std::string("Source").size();
    // A name takes 5 bytes besides its characters: "Layer 7" needs 12 and "Layer 12" needs 13.
    for (uint32_t s = 0; s < lumbrascene::kLaidOutSlots; ++s) laidOutNamesEnd += 5 + ("Layer " + std::to_string(s)).size();
    ASSERT_LE(laidOutNamesEnd, good.size());
    // The cuts fall right after the pairs, inside the first name, after some whole names, and one
    // byte short of the last one needed. Even names that arrived whole must not be applied.
    for (size_t cut : {pairsEnd, pairsEnd + 3, pairsEnd + 40, laidOutNamesEnd - 1}) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(cut));
        Scene c;
        decorate(c, "Mine");
        // decorate gives slot 0 the same name the record holds, so it is renamed to make an
        // applied name visible.
        c.plugin->layerPresets[0].name = "Untouched";
        ASSERT_TRUE(load(c, bytes)) << cut;
        EXPECT_EQ(c.plugin->paramValue(lumbrascene::kSceneSustain), 0.3) << cut;
        EXPECT_EQ(c.plugin->scenePreset.name, "Mine") << cut;
        EXPECT_EQ(c.plugin->layerPresets[0].name, "Untouched") << cut;
    }

    // Pairs for blank and inapplicable ids are skipped, values out of range clamped.
    std::vector<uint8_t> odd;
    lumbra::plugin::putBytes(odd, "LSCN", 4);
    lumbra::plugin::putU32(odd, 1);
    // The count must match the number of pairs written below. The record ends after them, at 12 +
    // 4 * 12 = 60 bytes, with no names.
    lumbra::plugin::putU32(odd, 4);
    const uint32_t thunderDecayCurve = slotParamId(4, lumbrascene::kSlotDecayCurve);
    const uint32_t thunderMode = 1121;
    const std::pair<uint32_t, double> pairs[] = {
        {15, 1.0}, {thunderDecayCurve, 0.5}, {thunderMode, 1.0}, {lumbrascene::kSceneGain, 99.0}};
    for (const auto& [id, v] : pairs) {
        lumbra::plugin::putU32(odd, id);
        lumbra::plugin::putF64(odd, v);
    }
    Scene d;
    ASSERT_TRUE(load(d, odd));
    EXPECT_EQ(d.plugin->paramValue(15), 0.0);
    EXPECT_EQ(d.plugin->paramValue(thunderMode), 1.0);
    // The 99.0 is stored as the table's maximum for the gain; an out-of-range value does not
    // refuse the record, while a NaN does.
    EXPECT_EQ(d.plugin->paramValue(lumbrascene::kSceneGain), fullTable()[lumbrascene::kSceneGain].max);
    EXPECT_EQ(d.plugin->paramValue(thunderDecayCurve), 0.0);
}

TEST(ScenePluginState, LoadMarksEverythingAndMakesEngines) {
    Scene source;
    decorate(source, "Source");
    const std::vector<uint8_t> bytes = save(source);
    Scene target(makeProbe);
    target.activate();
    target.process(16);
    // The flags are cleared by hand after a first block, so any found set below were set by the
    // load.
    target.plugin->sceneDirty.store(false);
    for (auto& f : target.plugin->slotDirty) f.store(false);
    for (auto& f : target.plugin->fxDirty) f.store(false);
    ASSERT_TRUE(load(target, bytes));
    EXPECT_TRUE(target.plugin->sceneDirty.load());
    for (auto& f : target.plugin->slotDirty) EXPECT_TRUE(f.load());
    for (auto& f : target.plugin->fxDirty) EXPECT_TRUE(f.load());
    // The record has slot 5 active, so the load itself makes the engine and leaves it in pending;
    // the next process call takes it from there and sets installed.
    EXPECT_NE(target.plugin->pending[5].load(), nullptr);
    // One rescan covers the whole load however many values it changed. The count runs from the
    // host's construction, so activate and process must not have asked for one either.
    EXPECT_EQ(target.host.rescan.load(), 1);
    EXPECT_EQ(target.host.lastRescanFlags.load(), uint32_t(CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT));
    target.process(16);
    EXPECT_TRUE(target.plugin->installed[5].load());
}

// A host may load the same state again and again while the audio thread
// plays: every layer the state keeps plays on, never released, restarted or
// made again. One layer of every type; the loads run on this thread while
// the audio thread's blocks run beside them.
TEST(ScenePluginState, LoadsWhileTheAudioThreadPlaysKeepEveryLayer) {
    Scene source;
    source.set(lumbrascene::kSceneGate, 0.0);
    std::vector<uint32_t> slots;
    for (int type = 0; type < lumbrascene::kLayerTypeCount; ++type) {
        // The first slot of each type. Thunder, type 1, lands on slot 4, which is the probe waited
        // for below.
        const uint32_t slot = type * lumbrascene::kInstancesPerType;
        slots.push_back(slot);
        source.setSlot(slot, kSlotActive, 1.0);
        source.noStartDelay(slot);
    }
    const std::vector<uint8_t> bytes = save(source);

    // Must come before the target exists, so that created counts only its engines and this thread
    // is taken as the main one.
    gCounts.reset();
    Scene target(makeProbe);
    target.activate(48000.0, 64);
    ASSERT_TRUE(load(target, bytes));
    for (int i = 0; i < 8; ++i) target.process(8);
    // The thunder's start waits a random share of a minute at its lowest
    // storm rate (1/min): play until it has started.
    ProbeEngine* thunder = target.probe(4);
    ASSERT_NE(thunder, nullptr);
    // 61 * 48000 / 64 is 45750 blocks, or 61 seconds of audio: the longest wait of a minute and a
    // second to spare. The loop ends as soon as the note comes.
    for (int i = 0; i < 61 * 48000 / 64 && thunder->noteOns == 0; ++i) target.process(64);
    std::vector<ProbeEngine*> probes;
    for (uint32_t slot : slots) {
        probes.push_back(target.probe(slot));
        ASSERT_NE(probes.back(), nullptr) << slot;
        ASSERT_EQ(probes.back()->noteOns, 1) << slot;
    }
    // Taken once every layer is playing, so any engine made later shows as a difference.
    const int created = gCounts.created.load();

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    // While this thread runs, it alone calls process and touches the buffers and probes; the
    // loading thread reads only the atomic block count.
    std::thread audio([&] {
        while (!stop.load()) {
            target.process(8);
            ++blocks;
        }
    });
    while (blocks.load() == 0) std::this_thread::yield();
    // Blocks that ended while a load or its main-thread call was under way,
    // and loads that had at least one block end during them.
    int blocksDuringLoads = 0;
    int loadsMet = 0;
    for (int i = 0; i < 400; ++i) {
        const int before = blocks.load();
        ASSERT_TRUE(load(target, bytes));
        // Plays the host answering a callback request. Upkeep put off by a load runs here, so an
        // engine needlessly remade at this stage is counted too.
        target.clap->on_main_thread(target.clap);
        // If the count goes from 120 to 123, three blocks are added to blocksDuringLoads and one
        // load to loadsMet.
        const int during = blocks.load() - before;
        blocksDuringLoads += during;
        loadsMet += during > 0 ? 1 : 0;
    }
    while (blocks.load() < 50) std::this_thread::yield();
    stop = true;
    // The probes' counters are plain integers written by the audio thread, so they may be read
    // only after the join.
    audio.join();
    // Without this overlap the checks below would say nothing about loading during playback.
    EXPECT_GT(blocksDuringLoads, 0) << "the audio thread played while the loads ran";
    EXPECT_GT(loadsMet, 0);
    EXPECT_EQ(gCounts.created.load(), created) << "no engine made again";
    for (size_t i = 0; i < slots.size(); ++i) {
        // A new engine could land at a freed one's address, so the same pointer counts as proof
        // only together with the unchanged created count.
        EXPECT_EQ(target.probe(slots[i]), probes[i]) << slots[i];
        EXPECT_EQ(probes[i]->noteOffs, 0) << slots[i];
        EXPECT_EQ(probes[i]->allOffs, 0) << slots[i];
        // Still the one note-on from before the loads; the counters are never reset, so a restart
        // at any point would leave a 2.
        EXPECT_EQ(probes[i]->noteOns, 1) << slots[i];
    }
}

}  // namespace
