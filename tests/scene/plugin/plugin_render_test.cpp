// The scene plugin's rendering: gate modes, the scene envelope, tails, the
// pan law, mute and solo ramps, the output clipper, the host tail, shots and
// start delays.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "plugin_support.h"

namespace {

using namespace scenetest;
using lumbra::host::EventList;
using lumbrascene::fullTable;
using lumbrascene::fxParamId;
using lumbrascene::kSlotActive;
using lumbrascene::slotParamId;
using lumbrascene::kSceneChain;

// The stored value whose real value is `real` (rows rise with their value).
double storedFor(uint32_t id, double real) {
    const lumbra::ParamDesc& row = fullTable()[id];
    double lo = row.min, hi = row.max;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (lumbra::paramToReal(row, mid) < real ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// A plain scene: gate Always, instant envelope, no tone section, unity
// gain, and probe layers in the given slots at 0 dB.
void plainScene(Scene& scene, std::initializer_list<uint32_t> slotsOn, uint32_t maxFrames = 256) {
    scene.set(lumbrascene::kSceneGate, 0.0);
    scene.set(lumbrascene::kSceneAttack, 0.0);
    scene.set(lumbrascene::kSceneHighpass, 0.0);
    scene.set(lumbrascene::kSceneFilterCutoff, 1.0);
    for (uint32_t s : slotsOn) {
        scene.setSlot(s, kSlotActive, 1.0);
        scene.setSlot(s, lumbrascene::kSlotLevel, 0.0);
        scene.noStartDelay(s);
    }
    scene.activate(48000.0, maxFrames);
}

TEST(ScenePluginRender, GateModes) {
    struct Case {
        const char* name;
        double gate;
        bool playing;
        bool key;
        bool open;
    } cases[] = {
        {"always", 0, false, false, true},       {"transport playing", 1, true, false, true},
        {"transport stopped", 1, false, false, false}, {"notes held", 2, false, true, true},
        {"notes none", 2, true, false, false},
    };
    for (const Case& c : cases) {
        Scene scene(makeProbe);
        plainScene(scene, {0});
        scene.set(lumbrascene::kSceneGate, c.gate);
        clap_event_transport_t t{};
        t.header.size = sizeof(t);
        t.flags = c.playing ? CLAP_TRANSPORT_IS_PLAYING : 0;
        scene.transport = &t;
        EventList events;
        if (c.key) events.noteOn(0, 60, 0.8);
        scene.process(256, &events);
        scene.process(256);
        EXPECT_EQ(scene.plugin->sceneGateOpen(), c.open) << c.name;
        EXPECT_EQ(scene.probe(0)->noteOns, c.open ? 1 : 0) << c.name;
        EXPECT_EQ(scene.left[255] != 0.0f, c.open) << c.name;
    }
}

// Attack reaches 1 after ln(6) x 0.4 x attack; release falls to 1e-4 after
// ln(1.02 / 0.0201) x 0.35 x release.
TEST(ScenePluginRender, EnvelopeTimes) {
    Scene scene(makeProbe);
    plainScene(scene, {0});
    scene.set(lumbrascene::kSceneGate, 2.0);
    scene.set(lumbrascene::kSceneAttack, storedFor(lumbrascene::kSceneAttack, 100.0));
    scene.set(lumbrascene::kSceneRelease, storedFor(lumbrascene::kSceneRelease, 200.0));
    EventList on;
    on.noteOn(0, 60, 0.8);
    scene.process(1, &on);
    int frames = 1;
    while (scene.plugin->envelope.stage == lumbra::Adsr::Attack && frames < 48000) scene.process(1), ++frames;
    EXPECT_NEAR(frames / 48.0, 0.4 * 100.0 * std::log(6.0), 0.01 * 0.4 * 100.0 * std::log(6.0));
    scene.run(0.1, 64, [](const float*, const float*, uint32_t) {});
    EventList off;
    off.noteOff(0, 60);
    scene.process(1, &off);
    frames = 1;
    while (scene.plugin->envelope.stage != lumbra::Adsr::Idle && frames < 96000) scene.process(1), ++frames;
    const double expected = 0.35 * 200.0 * std::log(1.02 / 0.0201);
    EXPECT_NEAR(frames / 48.0, expected, 0.01 * expected);
}

// A host that resets, or deactivates and activates again, with keys down
// never sends their note-offs: the keys end with the reset or the
// activation, as every voice does, and the scene falls silent within its
// release.
TEST(ScenePluginRender, HeldKeysEndOnResetAndOnActivation) {
    for (bool reactivate : {false, true}) {
        SCOPED_TRACE(reactivate ? "deactivate and activate" : "reset");
        Scene scene(makeProbe);
        plainScene(scene, {0, 8});
        scene.set(lumbrascene::kSceneGate, 2.0);
        scene.set(lumbrascene::kSceneRelease, storedFor(lumbrascene::kSceneRelease, 50.0));
        EventList keys;
        keys.noteOn(0, 60, 0.8);
        keys.noteOn(0, 64, 0.8, 3, 0, 9);
        keys.midi(0, 0x92, 67, 100);
        scene.process(256, &keys);
        Level held;
        scene.run(0.2, 256, [&](const float* l, const float* r, uint32_t n) { held.add(l, r, n); });
        ASSERT_GT(held.peak, 0.1);

        if (reactivate) {
            scene.clap->deactivate(scene.clap);
            scene.activate(48000.0, 256);
        } else {
            scene.clap->reset(scene.clap);
        }
        scene.run(0.06, 256, [](const float*, const float*, uint32_t) {});
        Level after;
        scene.run(1.0, 256, [&](const float* l, const float* r, uint32_t n) { after.add(l, r, n); });
        EXPECT_EQ(after.peak, 0.0);
        EXPECT_FALSE(scene.plugin->sceneGateOpen());
        for (uint64_t word : scene.plugin->heldNotes) EXPECT_EQ(word, 0u);
    }
}

// The last guard of a layer: a block of its engine holding a sample that is
// not finite resets that engine, reaches the mix as silence, and the layer
// starts again with a new note while the others play on.
TEST(ScenePluginRender, ANonFiniteLayerBlockResetsTheLayerAndIsSilenced) {
    Scene scene(makeProbe);
    plainScene(scene, {0, 8});
    scene.run(0.05, 256, [](const float*, const float*, uint32_t) {});
    ProbeEngine* bad = scene.probe(0);
    ProbeEngine* good = scene.probe(8);
    ASSERT_EQ(bad->noteOns, 1);
    ASSERT_EQ(good->noteOns, 1);
    bad->level = std::numeric_limits<float>::quiet_NaN();
    Level poisoned;
    scene.run(0.05, 256, [&](const float* l, const float* r, uint32_t n) {
        poisoned.add(l, r, n);
        bad->level = 0.5f;  // one block only
    });
    EXPECT_TRUE(poisoned.finite);
    EXPECT_EQ(bad->resets, 1);
    EXPECT_EQ(bad->noteOns, 2) << "the layer starts again";
    EXPECT_EQ(good->resets, 0);
    EXPECT_EQ(good->noteOns, 1);
    Level after;
    scene.run(0.05, 256, [&](const float* l, const float* r, uint32_t n) { after.add(l, r, n); });
    EXPECT_TRUE(after.finite);
    EXPECT_NEAR(scene.left[255], 0.75f, 1e-3f) << "both layers sound";
}

// With a scene reverb, Ring Out keeps sounding after the envelope is idle
// and then falls to silence; Release is silent from the moment it is idle.
TEST(ScenePluginRender, RingOutAgainstRelease) {
    for (int tails : {0, 1}) {
        Scene scene(makeProbe);
        scene.set(lumbrascene::kSceneTails, tails);
        scene.set(fxParamId(kSceneChain, lumbrascene::kFxReverbOn), 1.0);
        scene.set(fxParamId(kSceneChain, lumbrascene::kFxReverbMix), 0.5);
        scene.set(lumbrascene::kSceneRelease, storedFor(lumbrascene::kSceneRelease, 20.0));
        plainScene(scene, {0});
        scene.set(lumbrascene::kSceneGate, 2.0);
        EventList on;
        on.noteOn(0, 60, 0.8);
        scene.process(256, &on);
        scene.run(0.5, 256, [](const float*, const float*, uint32_t) {});
        EventList off;
        off.noteOff(0, 60);
        scene.process(256, &off);
        while (scene.plugin->envelope.stage != lumbra::Adsr::Idle) scene.process(256);
        Level after;
        scene.run(0.3, 256, [&](const float* l, const float* r, uint32_t n) { after.add(l, r, n); });
        if (tails == 0)
            EXPECT_GT(after.peak, 1e-4) << "ring out";
        else
            EXPECT_EQ(after.peak, 0.0) << "release";
        Level late;
        scene.run(30.0, 512, [&](const float* l, const float* r, uint32_t n) { late.frames = 0, late.peak = 0, late.add(l, r, n); });
        EXPECT_EQ(late.peak, 0.0) << tails;
    }
}

TEST(ScenePluginRender, PanLaw) {
    struct Case {
        const char* name;
        double pan, mono;
        float left, right;  // from a probe sounding 0.25 left, 0 right
    } cases[] = {
        {"stereo centre", 0.0, 0, 0.25f, 0.0f},
        {"stereo hard right", 1.0, 0, 0.0f, 0.0f},
        {"stereo hard left", -1.0, 0, 0.25f, 0.0f},
        {"mono centre", 0.0, 1, 0.25f * 0.70710678f, 0.25f * 0.70710678f},
        {"mono hard left", -1.0, 1, 0.25f, 0.0f},
    };
    for (const Case& c : cases) {
        Scene scene(makeProbe);
        scene.setSlot(0, lumbrascene::kSlotPan, c.pan);
        scene.setSlot(0, lumbrascene::kSlotStereo, c.mono);
        plainScene(scene, {0});
        scene.process(256);
        scene.probe(0)->rightScale = 0.0f;
        scene.run(0.3, 256, [](const float*, const float*, uint32_t) {});
        EXPECT_NEAR(scene.left[255], c.left, 1e-4) << c.name;
        EXPECT_NEAR(scene.right[255], c.right, 1e-4) << c.name;
    }
    // A stereo pan of -1 turns only the far channel down.
    Scene scene(makeProbe);
    scene.setSlot(0, lumbrascene::kSlotPan, -1.0);
    plainScene(scene, {0});
    scene.run(0.3, 256, [](const float*, const float*, uint32_t) {});
    EXPECT_NEAR(scene.left[255], 0.25f, 1e-4);
    EXPECT_NEAR(scene.right[255], 0.0f, 1e-4);
}

// A solo silences the others, and a mute a slot, through a 15 ms ramp.
TEST(ScenePluginRender, MuteAndSoloRamps) {
    Scene scene(makeProbe);
    plainScene(scene, {0, 1}, 1);
    scene.run(0.2, 1, [](const float*, const float*, uint32_t) {});
    EXPECT_NEAR(scene.left[0], 0.5f, 1e-4);
    scene.plugin->setLayerSoloed(1, true);
    scene.plugin->setLayerMuted(1, true);  // no effect while soloed
    scene.run(0.015, 1, [](const float*, const float*, uint32_t) {});
    // Slot 0 falls to 1/e of its level after 15 ms.
    EXPECT_NEAR(scene.left[0] - 0.25f, 0.25f * std::exp(-1.0f), 0.005f);
    scene.run(0.2, 1, [](const float*, const float*, uint32_t) {});
    EXPECT_NEAR(scene.left[0], 0.25f, 1e-4);
    scene.plugin->setLayerSoloed(1, false);
    scene.run(0.2, 1, [](const float*, const float*, uint32_t) {});
    EXPECT_NEAR(scene.left[0], 0.25f, 1e-4);  // slot 1 muted now
}

// Pan and gain ramps land exactly on their targets (a float one-pole alone
// stalls short of them and would keep every later block on the ramp).
TEST(ScenePluginRender, RampsLandOnTheirTargets) {
    for (double pan : {0.3, -0.8}) {
        Scene scene(makeProbe);
        scene.setSlot(0, lumbrascene::kSlotPan, pan);
        scene.setSlot(0, lumbrascene::kSlotStereo, 1.0);
        plainScene(scene, {0});
        scene.run(1.0, 256, [](const float*, const float*, uint32_t) {});
        const auto& slot = scene.plugin->slots[0];
        for (int j = 0; j < 4; ++j) EXPECT_EQ(slot.panCurrent[j], slot.panTarget[j]) << pan << " entry " << j;
        EXPECT_EQ(slot.mixGain, slot.gain) << pan;
        scene.plugin->setLayerMuted(0, true);
        scene.run(3.0, 256, [](const float*, const float*, uint32_t) {});
        EXPECT_EQ(slot.mixGain, 0.0f) << pan;
    }
}

TEST(ScenePluginRender, OutputStaysWithinOne) {
    Scene scene(makeProbe);
    scene.set(lumbrascene::kSceneGain, 12.0);
    plainScene(scene, {0, 1, 2, 3});
    for (int s = 0; s < 4; ++s) scene.setSlot(s, lumbrascene::kSlotLevel, 12.0);
    Level level;
    scene.process(256);
    for (int s = 0; s < 4; ++s) scene.probe(s)->level = 50.0f;
    scene.run(0.5, 256, [&](const float* l, const float* r, uint32_t n) { level.add(l, r, n); });
    EXPECT_GT(level.peak, 0.99);
    EXPECT_LE(level.peak, 1.0);
}

TEST(ScenePluginRender, TailTable) {
    const double rate = 48000.0;
    struct Case {
        const char* name;
        bool activate;
        double gate;
        double tails;
        std::vector<std::pair<uint32_t, double>> values;
        bool layer;
        double seconds;  // -1 infinite, -2 the base, the predelay and 1.2 x 120 s of decay
    } cases[] = {
        {"before activation with a layer", false, 0, 0, {}, true, -1},
        {"before activation without layers", false, 2, 0, {}, false, 30.0},
        {"gate always with a layer", true, 0, 0, {}, true, -1},
        {"gate always without layers", true, 0, 0, {}, false, 30.0},
        {"release mode", true, 2, 1, {{fxParamId(kSceneChain, lumbrascene::kFxReverbOn), 1}}, true, 30.0},
        {"scene reverb", true, 2, 0,
         {{fxParamId(kSceneChain, lumbrascene::kFxReverbOn), 1},
          {fxParamId(kSceneChain, lumbrascene::kFxReverbDecay), 1}},
         true, -2},
        {"frozen reverb", true, 2, 0,
         {{fxParamId(kSceneChain, lumbrascene::kFxReverbOn), 1},
          {fxParamId(kSceneChain, lumbrascene::kFxReverbFreeze), 1}},
         true, -1},
        {"delay feedback 0.98", true, 2, 0,
         {{fxParamId(0, lumbrascene::kFxDelayOn), 1}, {fxParamId(0, lumbrascene::kFxDelayFeedback), 0.98}}, true, -1},
        {"delay of an inactive slot", true, 2, 0,
         {{fxParamId(5, lumbrascene::kFxDelayOn), 1}, {fxParamId(5, lumbrascene::kFxDelayFeedback), 0.98}}, true,
         30.0},
    };
    for (const Case& c : cases) {
        Scene scene(makeProbe);
        scene.set(lumbrascene::kSceneGate, c.gate);
        scene.set(lumbrascene::kSceneTails, c.tails);
        for (const auto& [id, v] : c.values) scene.set(id, v);
        if (c.layer) scene.setSlot(0, kSlotActive, 1.0);
        if (c.activate) scene.activate(rate, 256);
        auto* tail = static_cast<const clap_plugin_tail_t*>(scene.clap->get_extension(scene.clap, CLAP_EXT_TAIL));
        ASSERT_NE(tail, nullptr);
        const uint32_t got = tail->get(scene.clap);
        if (c.seconds == -2)
            EXPECT_NEAR(got / rate,
                        30.0 + scene.plugin->realValue(fxParamId(kSceneChain, lumbrascene::kFxReverbPredelay)) *
                                   0.001 + 144.0, 1e-3)
                << c.name;
        else if (c.seconds < 0)
            EXPECT_EQ(got, UINT32_MAX) << c.name;
        else
            EXPECT_NEAR(got / rate, c.seconds, 1e-3) << c.name;
    }
}

// Shots form a Poisson stream of mean 60 / rate seconds; a fixed seed gives
// the same stream every run.
TEST(ScenePluginRender, ShotIntervalsHaveTheirMean) {
    const uint32_t slot = 16;  // birds 1
    const lumbrascene::LayerType& birds = lumbrascene::layerType(4);
    ASSERT_GE(birds.shotLevelParam, 0);
    int shots[2] = {};
    for (int run = 0; run < 2; ++run) {
        Scene scene(makeProbe);
        scene.setSlot(slot, lumbrascene::kSlotShotRate, 30.0);
        scene.set(lumbrascene::engineParamId(slot, static_cast<uint32_t>(birds.shotLevelParam)),
                  storedFor(lumbrascene::engineParamId(slot, static_cast<uint32_t>(birds.shotLevelParam)), -6.0));
        const int32_t seed = lumbrascene::layerParamByKey(birds, "seed");
        ASSERT_GE(seed, 0);
        scene.set(lumbrascene::engineParamId(slot, static_cast<uint32_t>(seed)), 4242.0);
        plainScene(scene, {slot}, 512);
        scene.run(400.0, 512, [](const float*, const float*, uint32_t) {});
        shots[run] = scene.probe(slot)->shots;
    }
    EXPECT_EQ(shots[0], shots[1]);
    EXPECT_NEAR(shots[0], 200, 30);  // 400 s at 2 s mean; about two standard deviations
}

TEST(ScenePluginRender, ThunderWaitsItsStartDelayAndPlaysStorm) {
    const uint32_t slot = 4;
    const lumbrascene::LayerType& thunder = lumbrascene::layerType(1);
    ASSERT_GE(thunder.startRateParam, 0);
    ASSERT_EQ(thunder.pinnedCount, 1);
    Scene scene(makeProbe);
    scene.set(lumbrascene::kSceneGate, 0.0);
    scene.setSlot(slot, kSlotActive, 1.0);
    const uint32_t rateId = lumbrascene::engineParamId(slot, static_cast<uint32_t>(thunder.startRateParam));
    scene.set(rateId, storedFor(rateId, 6.0));
    const uint32_t mode = lumbrascene::engineParamId(slot, thunder.pinned[0].param);
    scene.set(mode, 0.0);  // stored, but the layer keeps its pinned mode
    // Seeded: an unseeded delay is drawn from the instance's address, anew
    // each run, and one in some two thousand draws falls inside the first
    // block, before the countdown can be read.
    const int32_t seed = lumbrascene::layerParamByKey(thunder, "seed");
    ASSERT_GE(seed, 0);
    scene.set(lumbrascene::engineParamId(slot, static_cast<uint32_t>(seed)), 4242.0);
    scene.activate();
    scene.process(256);
    const double startRate = scene.plugin->slots[slot].startRate;
    EXPECT_NEAR(startRate, 6.0, 1e-6);
    const double armed = scene.plugin->slots[slot].startCountdown;
    EXPECT_GE(armed, 0.0);
    EXPECT_LT(armed, 60.0 / startRate * 48000.0);
    int frames = 256;
    while (scene.probe(slot)->noteOns == 0 && frames < 48000 * 12) scene.process(256), frames += 256;
    EXPECT_EQ(scene.probe(slot)->noteOns, 1);
    // The note falls on the sample the countdown reaches, wherever a block
    // boundary lies: c samples left after the first block, c rounded up.
    EXPECT_EQ(scene.probe(slot)->firstNoteAt, 256 + static_cast<uint64_t>(std::ceil(armed)));
    const double pinnedReal = lumbra::paramToReal(fullTable()[mode], thunder.pinned[0].value);
    EXPECT_EQ(scene.plugin->slots[slot].realValues[thunder.pinned[0].param], pinnedReal);
    EXPECT_EQ(scene.plugin->paramValue(mode), 0.0);
}

// A seeded layer starts and fires its shots on the same samples however the
// host splits its blocks.
TEST(ScenePluginRender, StartsAndShotsFallOnTheirOwnSamplesAtEveryBlockSize) {
    const uint32_t thunderSlot = 4, birdsSlot = 16;
    const lumbrascene::LayerType& thunder = lumbrascene::layerType(1);
    const lumbrascene::LayerType& birds = lumbrascene::layerType(4);
    struct Times {
        uint64_t start = 0;
        std::vector<uint64_t> shots;
    };
    auto render = [&](uint32_t block) {
        Scene scene(makeProbe);
        scene.set(lumbrascene::kSceneGate, 0.0);
        for (uint32_t slot : {thunderSlot, birdsSlot}) {
            scene.setSlot(slot, kSlotActive, 1.0);
            const lumbrascene::LayerType& type = slot == thunderSlot ? thunder : birds;
            const int32_t seed = lumbrascene::layerParamByKey(type, "seed");
            EXPECT_GE(seed, 0);
            scene.set(lumbrascene::engineParamId(slot, static_cast<uint32_t>(seed)), 77.0);
        }
        const uint32_t rateId = lumbrascene::engineParamId(thunderSlot, static_cast<uint32_t>(thunder.startRateParam));
        scene.set(rateId, storedFor(rateId, 20.0));
        scene.setSlot(birdsSlot, lumbrascene::kSlotShotRate, 30.0);
        const uint32_t level = lumbrascene::engineParamId(birdsSlot, static_cast<uint32_t>(birds.shotLevelParam));
        scene.set(level, storedFor(level, -6.0));
        scene.activate(48000.0, 4096);
        scene.run(8.0, block, [](const float*, const float*, uint32_t) {});
        Times t;
        EXPECT_EQ(scene.probe(thunderSlot)->noteOns, 1) << block;
        t.start = scene.probe(thunderSlot)->firstNoteAt;
        const ProbeEngine* b = scene.probe(birdsSlot);
        t.shots.assign(b->shotsAt, b->shotsAt + std::min(b->shots, ProbeEngine::kMaxShots));
        return t;
    };
    const Times reference = render(256);
    EXPECT_GT(reference.start, 0u) << "the start delay shows nothing at 0";
    EXPECT_GE(reference.shots.size(), 2u) << "too few shots to compare";
    for (uint32_t block : {1u, 37u, 512u, 4096u}) {
        const Times other = render(block);
        EXPECT_EQ(other.start, reference.start) << "blocks of " << block;
        EXPECT_EQ(other.shots, reference.shots) << "blocks of " << block;
    }
}

}  // namespace
