// The scene plugin's lifecycle and the engine hand-off between the main,
// audio and editor threads, in process.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "plugin_support.h"
#include "plugins/plugin_support.h"

namespace {

using namespace scenetest;
using lumbrascene::kSlotActive;
using lumbrascene::slotParamId;
using lumbrascene::kSlotCount;

// Counts engines made and deleted as slots 0 and 13 stay on across two activations: created goes
// 0, 2, 4 while deleted goes 0, 2, 4 by the deactivation. The inner block ends the scene before
// the last totals are compared.
TEST(ScenePluginLifecycle, EnginesFollowActivationAndActiveSlots) {
    // The counters are global and the test compares absolute numbers, so they must be zeroed
    // before the scene can make an engine.
    gCounts.reset();
    {
        Scene scene(makeCounted);
        scene.setSlot(0, kSlotActive, 1.0);
        scene.setSlot(13, kSlotActive, 1.0);
        // Switched on while inactive: nothing is made before activation.
        scene.clap->on_main_thread(scene.clap);
        EXPECT_EQ(gCounts.created.load(), 0);

        // Activation both makes and installs the engines: no process call is needed before
        // installed reads true. Slot 1 was never switched on and stays without one.
        scene.activate(48000.0, 256);
        EXPECT_EQ(gCounts.created.load(), 2);
        EXPECT_TRUE(scene.plugin->installed[0].load());
        EXPECT_TRUE(scene.plugin->installed[13].load());
        EXPECT_FALSE(scene.plugin->installed[1].load());

        // A second activation replaces every engine.
        scene.activate(44100.0, 0);
        // Two engines from the first activation plus two replacements make 4, and the replaced
        // pair accounts for the 2 deletions.
        EXPECT_EQ(gCounts.created.load(), 4);
        EXPECT_EQ(gCounts.deleted.load(), 2);
        // The frame count of 0 passed above is raised to 1, so the scratch and envelope buffers
        // hold one element instead of being empty.
        EXPECT_EQ(scene.plugin->maxFrames, 1u);
        EXPECT_EQ(scene.plugin->scratchL.size(), 1u);
        EXPECT_EQ(scene.plugin->envelopeBuffer.size(), 1u);

        scene.clap->deactivate(scene.clap);
        EXPECT_EQ(gCounts.deleted.load(), 4);
        EXPECT_FALSE(scene.plugin->installed[0].load());
        // Slots 0 and 13 are still switched on, yet a main-thread call on an inactive plugin makes
        // nothing: created stays at 4.
        scene.clap->on_main_thread(scene.clap);
        EXPECT_EQ(gCounts.created.load(), 4);

        // Back on: the main thread hands the engine over, the audio thread installs it.
        scene.activate(48000.0, 256);
        // Slot 20 comes on after activation, so its engine takes the longer way: on_main_thread
        // makes it and leaves it in pending, and the next process call moves it into the slot and
        // clears pending.
        scene.setSlot(20, kSlotActive, 1.0);
        scene.clap->on_main_thread(scene.clap);
        EXPECT_NE(scene.plugin->pending[20].load(), nullptr);
        scene.process(64);
        EXPECT_EQ(scene.plugin->pending[20].load(), nullptr);
        EXPECT_TRUE(scene.plugin->installed[20].load());
    }
    // Slots 0, 13 and 20 still own engines when the block closes, so the two totals can only match
    // after the scene's destructor has run.
    EXPECT_EQ(gCounts.created.load(), gCounts.deleted.load());
    EXPECT_EQ(gCounts.deletedOffMain.load(), 0);
}

TEST(ScenePluginLifecycle, ProbeIsPreparedForTheActivation) {
    Scene scene(makeProbe);
    scene.setSlot(5, kSlotActive, 1.0);
    scene.activate(44100.0, 300);
    ASSERT_NE(scene.probe(5), nullptr);
    EXPECT_EQ(scene.probe(5)->preparedRate, 44100.0);
    EXPECT_EQ(scene.probe(5)->preparedFrames, 300u);
}

// Retirement needs an empty retired entry. The test fills that entry by hand, sees the
// switched-off engine stay where it is, then empties it and sees the same engine move on at the
// next block.
TEST(ScenePluginLifecycle, BusyRetiredSlotDelaysRetirementUntilItIsEmptied) {
    gCounts.reset();
    {
        Scene scene(makeProbe);
        scene.setSlot(2, kSlotActive, 1.0);
        scene.activate();
        scene.process(64);
        // Kept for comparing addresses. The last on_main_thread call below deletes this engine, so
        // the pointer must not be dereferenced after it.
        ProbeEngine* first = scene.probe(2);
        ASSERT_NE(first, nullptr);

        // An earlier engine still waits for deletion.
        scene.plugin->retired[2].store(new ProbeEngine());
        scene.setSlot(2, kSlotActive, 0.0);
        // Activation and the first block may already have asked for a callback, so the refusal is
        // measured against this count and not against zero.
        const int before = scene.host.requestCallback.load();
        scene.process(64);  // idle slot switched off: retire, refused
        // A refused retirement leaves the engine in its slot and installed still true, so neither
        // engine is lost. It also asks for a main-thread callback, without which the entry would
        // stay full.
        EXPECT_EQ(scene.probe(2), first);
        EXPECT_TRUE(scene.plugin->installed[2].load());
        EXPECT_GT(scene.host.requestCallback.load(), before);

        scene.clap->on_main_thread(scene.clap);  // empties retired
        EXPECT_EQ(scene.plugin->retired[2].load(), nullptr);
        // The retirement is tried again by an ordinary block; no new parameter change is needed.
        scene.process(64);
        EXPECT_EQ(scene.plugin->slots[2].engine, nullptr);
        EXPECT_FALSE(scene.plugin->installed[2].load());
        EXPECT_EQ(scene.plugin->retired[2].load(), first);
        scene.clap->on_main_thread(scene.clap);
        EXPECT_EQ(scene.plugin->retired[2].load(), nullptr);
    }
    // One engine was made for the slot and one by hand in this test; both pass through retired and
    // are deleted from there.
    EXPECT_EQ(gCounts.created.load(), 2);
    EXPECT_EQ(gCounts.deleted.load(), 2);
}

TEST(ScenePluginLifecycle, OneCallbackRequestUntilOnMainThread) {
    Scene scene(makeProbe);
    scene.activate();
    // Five requests reach the host as one. The on_main_thread call below arms the request again,
    // so the sixth one brings the total to 2.
    for (int i = 0; i < 5; ++i) scene.plugin->requestMainThread();
    EXPECT_EQ(scene.host.requestCallback.load(), 1);
    scene.clap->on_main_thread(scene.clap);
    scene.plugin->requestMainThread();
    EXPECT_EQ(scene.host.requestCallback.load(), 2);
}

// The main thread toggles slots and runs on_main_thread late, the audio
// thread processes, an editor clock thread adds and removes layers: every
// engine is made and deleted once, on the main thread.
TEST(ScenePluginLifecycle, HandOffStress) {
    gCounts.reset();
    {
        Scene scene(makeProbe);
        scene.activate(48000.0, 128);
        std::atomic<bool> stop{false};
        std::atomic<int> doubled{0};
        // The slots' engine and surplus pointers are read on the thread that runs process, between
        // blocks, so the check itself does not race with the hand-off.
        std::thread audio([&] {
            while (!stop.load()) {
                scene.process(128);
                for (uint32_t s = 0; s < kSlotCount; ++s) {
                    const auto& slot = scene.plugin->slots[s];
                    // The same pointer in both places would be one engine held twice. Hits are
                    // counted here and checked after the join.
                    if (slot.engine && slot.engine == slot.surplus) ++doubled;
                }
            }
        });
        // One window call a main-thread step: a clock taking the mutex again
        // the moment it lets go would starve the main thread, which waits
        // for the same mutex (in an optimised build, for minutes).
        std::atomic<int> mainSteps{0};
        // Both generators have fixed seeds, so each thread's sequence of choices repeats from run
        // to run; how the threads interleave does not.
        std::thread clock([&] {
            lumbra::plugin::markClockThread();
            std::mt19937 rng(11);
            // Starts below the first step number, 0, so the clock may act once before the main
            // loop has advanced.
            int seen = -1;
            while (!stop.load()) {
                const int step = mainSteps.load();
                if (step == seen) {
                    std::this_thread::yield();
                    continue;
                }
                // Only the latest step is remembered: if the main thread takes several steps
                // during one window call, the clock makes one call for them, not several.
                seen = step;
                const int slot = static_cast<int>(rng() % kSlotCount);
                // The window calls in while the clock holds the plugin mutex.
                std::lock_guard<std::recursive_mutex> lock(scene.plugin->editor.mutex);
                // Dividing a slot by the slots per type gives its type: with four per type, slot
                // 13 gives type 3. A removal may well pick an empty slot, which is allowed.
                if (rng() % 2)
                    scene.plugin->addLayer(slot / static_cast<int>(lumbrascene::kInstancesPerType));
                else
                    scene.plugin->removeLayer(slot);
            }
        });
        std::mt19937 rng(7);
        for (int i = 0; i < 3000; ++i) {
            const uint32_t slot = rng() % kSlotCount;
            scene.set(slotParamId(slot, kSlotActive), (rng() % 2) ? 1.0 : 0.0);
            // Runs in about a third of the steps, so slots are often toggled several times before
            // the main thread catches up.
            if (rng() % 3 == 0) scene.clap->on_main_thread(scene.clap);
            ++mainSteps;
        }
        // Both threads use the scene, so they are stopped and joined before the block ends and
        // destroys it.
        stop = true;
        audio.join();
        clock.join();
        EXPECT_EQ(doubled.load(), 0);
        // More engines than slots proves that at least one slot was emptied and filled again;
        // otherwise the run would not have exercised the hand-off.
        EXPECT_GT(gCounts.created.load(), static_cast<int>(kSlotCount));
    }
    EXPECT_EQ(gCounts.created.load(), gCounts.deleted.load());
    EXPECT_EQ(gCounts.createdOffMain.load(), 0);
    EXPECT_EQ(gCounts.deletedOffMain.load(), 0);
}

TEST(ScenePluginPorts, OneStereoOutputAndOneNoteInput) {
    Scene scene;
    auto* audio = static_cast<const clap_plugin_audio_ports_t*>(scene.clap->get_extension(scene.clap, CLAP_EXT_AUDIO_PORTS));
    auto* notes = static_cast<const clap_plugin_note_ports_t*>(scene.clap->get_extension(scene.clap, CLAP_EXT_NOTE_PORTS));
    ASSERT_TRUE(audio && notes);
    EXPECT_EQ(audio->count(scene.clap, true), 0u);
    EXPECT_EQ(audio->count(scene.clap, false), 1u);
    clap_audio_port_info_t a{};
    ASSERT_TRUE(audio->get(scene.clap, 0, false, &a));
    EXPECT_STREQ(a.name, "Scene Out");
    EXPECT_EQ(a.channel_count, 2u);
    EXPECT_EQ(a.flags, CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_STREQ(a.port_type, CLAP_PORT_STEREO);
    EXPECT_EQ(a.in_place_pair, CLAP_INVALID_ID);
    // There is one output, so index 1 is the first invalid one and get must refuse it.
    EXPECT_FALSE(audio->get(scene.clap, 1, false, &a));
    EXPECT_EQ(notes->count(scene.clap, true), 1u);
    EXPECT_EQ(notes->count(scene.clap, false), 0u);
    clap_note_port_info_t n{};
    ASSERT_TRUE(notes->get(scene.clap, 0, true, &n));
    EXPECT_STREQ(n.name, "Gate In");
    EXPECT_EQ(n.supported_dialects, uint32_t(CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI));
    EXPECT_EQ(n.preferred_dialect, uint32_t(CLAP_NOTE_DIALECT_CLAP));
    // Index 0 is valid for note inputs only; the output side has no ports, so the same index is
    // refused there.
    EXPECT_FALSE(notes->get(scene.clap, 0, false, &n));
}

TEST(ScenePluginLayers, AddAndRemoveFollowTheFreeSlotsOfAType) {
    Scene scene(makeProbe);
    scene.activate();
    // Type 3 owns slots 12 to 15 (3 * 4 up to 3 * 4 + 3). They are handed out from the lowest, and
    // a fifth layer gets -1.
    const int expected[] = {12, 13, 14, 15, -1};
    for (int want : expected) EXPECT_EQ(scene.plugin->addLayer(3), want);
    EXPECT_EQ(scene.plugin->addLayer(lumbrascene::kLayerTypeCount), -1);
    EXPECT_EQ(scene.plugin->addLayer(-1), -1);
    EXPECT_GE(scene.host.rescan.load(), 4);
    EXPECT_EQ(scene.host.lastRescanFlags.load(), uint32_t(CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT));
    EXPECT_GE(scene.host.markDirty.load(), 4);

    // A re-added slot starts again from the type's fresh layer.
    const uint32_t level = slotParamId(13, lumbrascene::kSlotLevel);
    const double fresh = scene.plugin->paramValue(level);
    scene.plugin->setParam(level, fresh - 6.0);
    scene.plugin->removeLayer(13);
    EXPECT_FALSE(scene.plugin->layerActive(13));
    // Slots 12, 14 and 15 are still taken, so the freed slot 13 is the one given out, with its
    // level back at the fresh value and not 6 below it.
    EXPECT_EQ(scene.plugin->addLayer(3), 13);
    EXPECT_EQ(scene.plugin->paramValue(level), fresh);

    scene.plugin->removeLayer(40);
    scene.plugin->removeLayer(0);  // empty: nothing
    EXPECT_FALSE(scene.plugin->layerActive(0));
}

TEST(ScenePluginLayers, GettersOutOfRangeAndAfterRetirement) {
    Scene scene(makeProbe);
    scene.activate();
    ASSERT_EQ(scene.plugin->addLayer(0), 0);
    scene.set(lumbrascene::kSceneGate, 0.0);  // Always
    scene.noStartDelay(0);
    scene.process(256);
    float l = 0, r = 0;
    scene.plugin->layerPeaks(0, l, r);
    EXPECT_GT(l, 0.0f);
    EXPECT_EQ(scene.plugin->layerVoices(0), 3u);
    const uint32_t events = scene.plugin->layerEvents(0);
    EXPECT_GT(events, 0u);

    scene.plugin->removeLayer(0);
    // The audio thread may need some blocks to let the removed layer's engine go, so up to four
    // are run, stopping early once installed is cleared.
    for (int i = 0; i < 4 && scene.plugin->installed[0].load(); ++i) scene.process(256);
    EXPECT_FALSE(scene.plugin->installed[0].load());
    scene.plugin->layerPeaks(0, l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(scene.plugin->layerVoices(0), 0u);
    // Peaks and voices fall to 0 with the engine, but the event count keeps its last value.
    EXPECT_EQ(scene.plugin->layerEvents(0), events);

    // The nearest invalid slots on either side. Getters answer with neutral values, where the
    // voice limit is 1 and not 0, and the setter must simply return.
    for (int bad : {-1, static_cast<int>(kSlotCount)}) {
        scene.plugin->layerPeaks(bad, l, r);
        EXPECT_EQ(l + r, 0.0f);
        EXPECT_FALSE(scene.plugin->layerActive(bad));
        EXPECT_FALSE(scene.plugin->layerMuted(bad));
        EXPECT_EQ(scene.plugin->layerVoiceLimit(bad), 1u);
        EXPECT_EQ(scene.plugin->layerEvents(bad), 0u);
        scene.plugin->setLayerMuted(bad, true);
    }
    // Thunder has a fixed limit; a limit parameter of 0 reads as 1.
    EXPECT_EQ(scene.plugin->layerVoiceLimit(4), 8192u);
    const lumbrascene::LayerType& waves = lumbrascene::layerType(2);
    ASSERT_GE(waves.voiceLimitParam, 0);
    const uint32_t limitId = lumbrascene::engineParamId(8, static_cast<uint32_t>(waves.voiceLimitParam));
    // The minimum is stored directly for slot 8, the first slot of type 2, and the limit read back
    // must still be at least 1.
    scene.plugin->storeValue(limitId, lumbrascene::fullTable()[limitId].min);
    EXPECT_GE(scene.plugin->layerVoiceLimit(8), 1u);
}

}  // namespace
