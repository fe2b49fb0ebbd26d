// The scene plugin's process call: buffers, block splitting, held notes,
// parameter routing, the edit ring, tempo and the effect settings sync.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "plugin_support.h"

namespace {

using namespace scenetest;
using lumbra::host::EventList;
using lumbrascene::fxParamId;
using lumbrascene::kSlotActive;
using lumbrascene::slotParamId;
using lumbrascene::kSlotCount;
using lumbrascene::kSceneChain;
using lumbrascene::kChainCount;

// Lowers the three groups of dirty flags, so that a flag found raised afterwards comes from what
// the test did next and not from its setup.
void clearFlags(LumbraScenePlugin& p) {
    p.sceneDirty.store(false);
    for (auto& d : p.slotDirty) d.store(false);
    for (auto& d : p.fxDirty) d.store(false);
}

// Slot 0 with a probe that sounds as soon as the gate (Always) opens.
void probeScene(Scene& scene, uint32_t maxFrames = 128) {
    scene.set(lumbrascene::kSceneGate, 0.0);
    scene.setSlot(0, kSlotActive, 1.0);
    scene.noStartDelay(0);
    // Activation comes last because it makes the engine of slot 0, which therefore has to be
    // switched on beforehand.
    scene.activate(48000.0, maxFrames);
}

TEST(ScenePluginProcess, BadBuffersAreRefused) {
    Scene scene(makeProbe);
    // The buffers start at 1 so that the 0 expected below means something: samples nobody wrote
    // would still read 1.
    scene.left.assign(64, 1.0f);
    scene.right.assign(64, 1.0f);
    EXPECT_EQ(scene.process(64), CLAP_PROCESS_ERROR) << "before activation";
    EXPECT_EQ(scene.left[63], 0.0f);
    scene.activate();
    float l[16], r[16];
    float* both[2] = {l, r};
    float* missing[2] = {l, nullptr};
    // Each row breaks one thing and keeps the rest valid. An outputs count of 0 also turns
    // audio_outputs into null below, and "null channel" has a good left pointer, so a check of the
    // first channel alone would not catch it.
    struct Case {
        const char* name;
        uint32_t outputs;
        uint32_t channels;
        float** data;
    } cases[] = {{"no output", 0, 2, both}, {"one channel", 1, 1, both}, {"null channel", 1, 2, missing},
                 {"null data", 1, 2, nullptr}};
    for (const Case& c : cases) {
        clap_audio_buffer_t buffer{};
        buffer.data32 = c.data;
        buffer.channel_count = c.channels;
        clap_process_t p{};
        p.frames_count = 16;
        p.audio_outputs = c.outputs ? &buffer : nullptr;
        p.audio_outputs_count = c.outputs;
        EXPECT_EQ(scene.clap->process(scene.clap, &p), CLAP_PROCESS_ERROR) << c.name;
    }
    // A null process struct is refused like bad buffers, while a block of zero frames on an active
    // plugin is a normal call and continues.
    EXPECT_EQ(scene.clap->process(scene.clap, nullptr), CLAP_PROCESS_ERROR);
    EXPECT_EQ(scene.process(0), CLAP_PROCESS_CONTINUE);
}

TEST(ScenePluginProcess, BlocksSplitAtEventsAndAtMaxFrames) {
    Scene scene(makeProbe);
    probeScene(scene, 128);
    scene.process(16);  // installs nothing new; slot 0 was made at activation
    ProbeEngine* probe = scene.probe(0);
    ASSERT_NE(probe, nullptr);
    // Drops the blocks recorded by the warm-up call, so the list compared below holds the blocks
    // of the next call alone.
    probe->blockCount = 0;
    const uint32_t level = slotParamId(0, lumbrascene::kSlotLevel);
    EventList events;
    events.paramValue(0, level, -3.0);
    events.paramValue(100, level, -4.0);
    events.paramValue(100, level, -5.0);
    events.paramValue(256, level, -30.0);  // at frames: not handled in this call
    scene.process(256, &events);
    const std::vector<uint32_t> got(probe->blocks, probe->blocks + probe->blockCount);
    // The event at 0 makes no empty block. Frames 0 to 99 run first, then the two events at 100
    // share one split. The remaining 156 frames exceed the maximum of 128 and run as 128 and 28.
    EXPECT_EQ(got, (std::vector<uint32_t>{100, 128, 28}));
    // Events at the same time apply in list order, so -5 replaces -4. The -30 at 256 lies one past
    // the last frame, 255, and must leave no trace.
    EXPECT_EQ(scene.plugin->paramValue(level), -5.0);
}

TEST(ScenePluginProcess, HeldNotesOpenAndCloseTheNotesGate) {
    using Build = std::function<void(EventList&)>;
    // The expected state is that after both events of a row. The last argument of noteOn and
    // noteOff is the channel. In the raw MIDI rows the low digit of the status byte is the
    // channel, a note-on with velocity 0 counts as a note-off, and controllers 123 and 120 end
    // held notes where controller 7, the volume, leaves them down.
    struct Case {
        const char* name;
        Build build;
        bool open;
    } cases[] = {
        {"note on", [](EventList& e) { e.noteOn(0, 60, 0.8); }, true},
        {"on then off", [](EventList& e) { e.noteOn(0, 60, 0.8), e.noteOff(1, 60); }, false},
        {"off on another channel", [](EventList& e) { e.noteOn(0, 60, 0.8), e.noteOff(1, 60, 0, -1, 0, 1); }, true},
        {"off with channel -1", [](EventList& e) { e.noteOn(0, 60, 0.8, -1, 0, 3), e.noteOff(1, 60, 0, -1, 0, -1); },
         false},
        // A -1 in channel or key clears every held key, whatever the other names.
        {"off with channel -1, another key",
         [](EventList& e) { e.noteOn(0, 60, 0.8, -1, 0, 3), e.noteOff(1, 5, 0, -1, 0, -1); }, false},
        {"off with key -1 on the channel", [](EventList& e) { e.noteOn(0, 60, 0.8, -1, 0, 3), e.noteOff(1, -1, 0, -1, 0, 3); },
         false},
        {"off with key -1 on another channel",
         [](EventList& e) { e.noteOn(0, 60, 0.8, -1, 0, 3), e.noteOff(1, -1, 0, -1, 0, 2); }, false},
        {"on with key -1", [](EventList& e) { e.noteOn(0, -1, 0.8); }, false},
        {"choke", [](EventList& e) { e.noteOn(0, 61, 0.8), e.noteChoke(1, 61); }, false},
        {"midi on", [](EventList& e) { e.midi(0, 0x92, 64, 100); }, true},
        {"midi on velocity 0", [](EventList& e) { e.midi(0, 0x92, 64, 100), e.midi(1, 0x92, 64, 0); }, false},
        {"midi note off", [](EventList& e) { e.midi(0, 0x90, 64, 100), e.midi(1, 0x80, 64, 10); }, false},
        {"controller 123", [](EventList& e) { e.noteOn(0, 60, 0.8), e.midi(1, 0xB5, 123, 0); }, false},
        {"controller 120", [](EventList& e) { e.midi(0, 0x90, 64, 100), e.midi(1, 0xB0, 120, 0); }, false},
        {"controller 7", [](EventList& e) { e.midi(0, 0x90, 64, 100), e.midi(1, 0xB0, 7, 0); }, true},
    };
    for (const Case& c : cases) {
        // A new scene for each row, since a key left held by one row would keep the gate open in
        // the next.
        Scene scene(makeProbe);
        scene.activate();  // gate Notes by default
        EventList events;
        c.build(events);
        scene.process(64, &events);
        EXPECT_EQ(scene.plugin->sceneGateOpen(), c.open) << c.name;
    }
}

TEST(ScenePluginProcess, ParameterEventsRaiseTheirOwnFlag) {
    struct Case {
        uint32_t id;
        // The slot and chain numbers are compared with every index in the loops below, so -1
        // matches none and demands that all flags of that group stay down. A row thus also fails
        // when an edit raises a neighbour's flag.
        int scene, slot, chain;  // expected flags (-1 none)
    } cases[] = {
        {lumbrascene::kSceneSustain, 1, -1, -1},
        {lumbrascene::engineParamId(2, 5), 0, 2, -1},
        {slotParamId(35, lumbrascene::kSlotPan), 0, 35, -1},
        {fxParamId(5, 1), 0, -1, 5},
        {fxParamId(kSceneChain, 3), 0, -1, static_cast<int>(kSceneChain)},
        {15, 0, -1, -1},                                    // blank
        {slotParamId(0, lumbrascene::kSlotShotRate), 0, -1, -1},  // rain has no shots
    };
    for (const Case& c : cases) {
        Scene scene(makeProbe);
        clearFlags(*scene.plugin);
        EventList events;
        events.paramValue(0, c.id, 0.5);
        events.paramMod(0, c.id, 0.1, nullptr, 3);  // a per-note modulation: ignored
        // This scene is never activated: parameter events have to take effect through a flush
        // alone, with no process call.
        scene.plugin->paramsFlush(events.clap(), nullptr);
        EXPECT_EQ(scene.plugin->sceneDirty.load(), c.scene == 1) << c.id;
        for (int s = 0; s < static_cast<int>(kSlotCount); ++s)
            EXPECT_EQ(scene.plugin->slotDirty[s].load(), s == c.slot) << c.id;
        for (int b = 0; b < static_cast<int>(kChainCount); ++b)
            EXPECT_EQ(scene.plugin->fxDirty[b].load(), b == c.chain) << c.id;
        // The value event may change the parameter, but the per-note modulation of 0.1 must not
        // end up in the modulation shared by all notes.
        EXPECT_EQ(scene.plugin->params.mods[c.id].load(), 0.0) << c.id;
    }
    // Values are clamped, modulation is not; non-finite numbers change nothing.
    Scene scene(makeProbe);
    const uint32_t pan = slotParamId(4, lumbrascene::kSlotPan);
    EventList events;
    events.paramValue(0, pan, 7.0);
    // The base is clamped from 7 to 1 while the modulation keeps its full 5. The real value read
    // below still stops at 1, the end of the row.
    events.paramMod(0, pan, 5.0);
    events.paramValue(0, lumbrascene::kSceneGain, NAN);
    events.paramMod(0, lumbrascene::kSceneGain, INFINITY);
    scene.plugin->paramsFlush(events.clap(), nullptr);
    EXPECT_EQ(scene.plugin->paramValue(pan), 1.0);
    EXPECT_EQ(scene.plugin->params.mods[pan].load(), 5.0);
    EXPECT_EQ(scene.plugin->realValue(pan), 1.0);
    // Comparing with the default also catches a stored NaN, because NaN equals nothing.
    EXPECT_EQ(scene.plugin->paramValue(lumbrascene::kSceneGain),
              lumbrascene::fullTable()[lumbrascene::kSceneGain].defaultValue);
    EXPECT_EQ(scene.plugin->params.mods[lumbrascene::kSceneGain].load(), 0.0);
    // A flush leaves notes alone.
    EventList notes;
    // Sends a note both as a CLAP note event and as raw MIDI, since each could reach the held keys
    // by its own path.
    notes.noteOn(0, 60, 0.8);
    notes.midi(0, 0x90, 61, 100);
    scene.plugin->paramsFlush(notes.clap(), nullptr);
    for (uint64_t word : scene.plugin->heldNotes) EXPECT_EQ(word, 0u);
    // A layer_active value asks for the main thread, once.
    EventList on;
    on.paramValue(0, slotParamId(3, kSlotActive), 1.0);
    on.paramValue(0, slotParamId(4, kSlotActive), 1.0);
    scene.plugin->paramsFlush(on.clap(), nullptr);
    // Two layers are switched on in one flush, yet the host is asked a single time: a request
    // still pending covers both.
    EXPECT_EQ(scene.host.requestCallback.load(), 1);
}

TEST(ScenePluginProcess, EditorEditsReachTheHostAsEvents) {
    Scene scene(makeProbe);
    scene.activate();
    const uint32_t id = slotParamId(9, lumbrascene::kSlotLevel);
    scene.plugin->beginEdit(id);
    scene.plugin->setParam(id, 99.0);  // clamped to the row
    scene.plugin->endEdit(id);
    scene.plugin->setParam(15, 1.0);   // blank: nothing
    scene.plugin->beginEdit(15);
    // One flush request each for the begin, the value and the end. The two calls on the blank row
    // add none, or this would read 5.
    EXPECT_EQ(scene.host.requestFlush.load(), 3);
    EXPECT_TRUE(scene.plugin->scenePreset.edited);
    EXPECT_FALSE(scene.plugin->layerPresets[9].edited);  // a mixer row
    scene.process(32);
    // An assertion that stops the test, because the casts below read all three events.
    ASSERT_EQ(scene.out.size(), 3u);
    const auto* begin = reinterpret_cast<const clap_event_param_gesture_t*>(scene.out.get(0));
    const auto* value = reinterpret_cast<const clap_event_param_value_t*>(scene.out.get(1));
    const auto* end = reinterpret_cast<const clap_event_param_gesture_t*>(scene.out.get(2));
    EXPECT_EQ(begin->header.type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    // A gesture event is the 16-byte CLAP header followed by the 4-byte parameter id.
    EXPECT_EQ(begin->header.size, 20u);
    EXPECT_EQ(begin->param_id, id);
    EXPECT_EQ(value->header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(value->header.size, 56u);
    EXPECT_EQ(value->header.time, 0u);
    EXPECT_EQ(value->header.space_id, CLAP_CORE_EVENT_SPACE_ID);
    EXPECT_EQ(value->header.flags, 0u);
    EXPECT_EQ(value->param_id, id);
    EXPECT_EQ(value->cookie, nullptr);
    // In CLAP, -1 in note, port, channel and key is a wildcard, so the value addresses the
    // parameter as a whole and not a single voice.
    EXPECT_EQ(value->note_id, -1);
    EXPECT_EQ(value->port_index, -1);
    EXPECT_EQ(value->channel, -1);
    EXPECT_EQ(value->key, -1);
    EXPECT_EQ(value->value, lumbrascene::fullTable()[id].max);
    EXPECT_EQ(end->header.type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(end->header.size, 20u);

    // An engine row marks the slot's layer preset edited too.
    scene.plugin->setParam(lumbrascene::engineParamId(9, 0), 0.5);
    EXPECT_TRUE(scene.plugin->layerPresets[9].edited);

    // Without flush or process the ring holds 1024 edits; later ones are not
    // reported, but their values still change.
    scene.process(32);
    // The block just run has drained the engine edit above, so the ring is empty when the count
    // begins.
    const uint32_t pan = slotParamId(1, lumbrascene::kSlotPan);
    // 1100 edits overrun the 1024 places by 76. The last one has i = 1099 and stores 99 / 100 =
    // 0.99, which shows that an edit without a place still sets its value.
    for (int i = 0; i < 1100; ++i) scene.plugin->setParam(pan, (i % 100) / 100.0);
    EXPECT_EQ(scene.plugin->paramValue(pan), 0.99);
    scene.process(32);
    // Edits of the same parameter are not merged: each one held by the ring becomes an event of
    // its own.
    EXPECT_EQ(scene.out.size(), 1024u);
    scene.process(32);
    // The 76 surplus edits are gone for good and do not turn up in a later block.
    EXPECT_EQ(scene.out.size(), 0u);
}

TEST(ScenePluginProcess, TempoFollowsTheTransport) {
    Scene scene(makeProbe);
    scene.activate();
    // Runs one short block under the given transport and returns the tempo the plugin holds after
    // it. The plugin is the same throughout, so each check below also depends on the tempo left by
    // the one before.
    auto tempoAfter = [&](const clap_event_transport_t* t) {
        scene.transport = t;
        clearFlags(*scene.plugin);
        scene.process(16);
        return scene.plugin->tempo;
    };
    clap_event_transport_t t{};
    t.header.size = sizeof(t);
    t.header.type = CLAP_EVENT_TRANSPORT;
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
    t.tempo = 90.0;
    EXPECT_EQ(tempoAfter(&t), 90.0);
    t.tempo = 0.0;  // flag set, tempo 0: kept
    EXPECT_EQ(tempoAfter(&t), 90.0);
    t.flags = CLAP_TRANSPORT_IS_PLAYING;  // no tempo flag: 120
    EXPECT_EQ(tempoAfter(&t), 120.0);
    t.flags = CLAP_TRANSPORT_HAS_TEMPO;
    t.tempo = 140.0;
    EXPECT_EQ(tempoAfter(&t), 140.0);
    EXPECT_FALSE(scene.plugin->transportPlaying);
    // Without a transport the tempo returns from 140 to 120, and the plugin counts as playing
    // although the last transport said stopped.
    EXPECT_EQ(tempoAfter(nullptr), 120.0);
    EXPECT_TRUE(scene.plugin->transportPlaying);
    // An unchanged tempo leaves the chains alone.
    clearFlags(*scene.plugin);
    // The transport is still null, so this block finds 120 again.
    scene.process(16);
    EXPECT_FALSE(scene.plugin->fxDirty[kSceneChain].load());
}

TEST(ScenePluginProcess, EffectRowsBecomeTheChainSettings) {
    using lumbrascene::kFxDelaySync;
    using lumbrascene::kFxDelayNote;
    using lumbrascene::fx::Settings;
    namespace fx = lumbrascene::fx;
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, double>> values;  // kFx row, stored value
        double tempo;
        std::function<double(const Settings&)> field;
        // A synced delay lasts its beats times 60000 / tempo. A quarter at 90 gives 666.67 ms, and
        // 500 ms at the fallback of 120. A dotted eighth is 0.75 beat, 375 ms at 120. 2/1 is eight
        // beats of 1500 ms at 40, or 12000 ms. In the other rows the stored number is not the
        // setting: 2 stands for 8 stages, and a feedback of 1 becomes 0.95.
        double expected;
    } cases[] = {
        {"1/4 at 90", {{kFxDelaySync, 1}, {kFxDelayNote, 11}}, 90.0,
         [](const Settings& s) { return s.of<fx::kDelay>().timeMs; }, 60000.0 / 90.0},
        {"1/4 without tempo", {{kFxDelaySync, 1}, {kFxDelayNote, 11}}, 0.0,
         [](const Settings& s) { return s.of<fx::kDelay>().timeMs; }, 500.0},
        {"1/8 D default", {{kFxDelaySync, 1}}, 120.0, [](const Settings& s) { return s.of<fx::kDelay>().timeMs; }, 375.0},
        {"2/1 at 40", {{kFxDelaySync, 1}, {kFxDelayNote, 19}}, 40.0,
         [](const Settings& s) { return s.of<fx::kDelay>().timeMs; }, 12000.0},
        {"phaser 8 stages", {{lumbrascene::kFxPhaserStages, 2}}, 120.0,
         [](const Settings& s) { return s.of<fx::kPhaser>().stages; }, 8.0},
        {"phaser feedback 100 %", {{lumbrascene::kFxPhaserFeedback, 1}}, 120.0,
         [](const Settings& s) { return s.of<fx::kPhaser>().feedback; }, 0.95},
        {"reverb decay max", {{lumbrascene::kFxReverbDecay, 1}}, 120.0,
         [](const Settings& s) { return s.of<fx::kReverb>().decaySeconds; }, 120.0},
    };
    for (const Case& c : cases) {
        Scene scene(makeProbe);
        scene.activate();
        // The rows change after activation, so the settings read below must have been rebuilt by
        // the process call.
        for (const auto& [row, v] : c.values) scene.set(fxParamId(kSceneChain, row), v);
        clap_event_transport_t t{};
        t.header.size = sizeof(t);
        t.flags = CLAP_TRANSPORT_HAS_TEMPO;
        t.tempo = c.tempo;
        // A tempo of 0 in the table means no transport at all, which selects the fallback of 120.
        scene.transport = c.tempo > 0.0 ? &t : nullptr;
        scene.process(16);
        EXPECT_NEAR(c.field(scene.plugin->chains[kSceneChain].settings), c.expected, 0.01) << c.name;
    }
}

TEST(ScenePluginProcess, KindSwitchedOnWithoutBuffersAsksForTheMainThread) {
    Scene scene(makeProbe);
    scene.activate();
    scene.process(16);
    // Activation and the first block may have made requests of their own, so the test counts from
    // here.
    const int before = scene.host.requestCallback.load();
    scene.set(fxParamId(kSceneChain, lumbrascene::kFxReverbOn), 1.0);
    scene.process(16);
    EXPECT_EQ(scene.host.requestCallback.load(), before + 1);
    // The process call asks for the buffers but does not make them. The kind becomes ready in the
    // main-thread callback, which the test runs by hand.
    EXPECT_FALSE(scene.plugin->chains[kSceneChain].isReady(lumbrascene::fx::kReverb));
    scene.clap->on_main_thread(scene.clap);
    EXPECT_TRUE(scene.plugin->chains[kSceneChain].isReady(lumbrascene::fx::kReverb));
    // A slot chain gets buffers only while its layer is on.
    scene.set(fxParamId(7, lumbrascene::kFxDelayOn), 1.0);
    // Calls the main thread directly, so the delay stays unready because layer 7 is off and not
    // because nobody came to serve it.
    scene.clap->on_main_thread(scene.clap);
    EXPECT_FALSE(scene.plugin->chains[7].isReady(lumbrascene::fx::kDelay));
    scene.activateSlot(7);
    // The delay was switched on before its layer, and switching the layer on is enough to get its
    // buffers without setting the row again.
    EXPECT_TRUE(scene.plugin->chains[7].isReady(lumbrascene::fx::kDelay));
}

}  // namespace
