// The editor side of the plugin: the edit ring and its gestures, the
// delegate's parameter methods, the gui extension and the two window
// drivers (host timer, own clock thread), over a recording member.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "family_support.h"
#include "tools/host/host.h"

using namespace familytest;
using lumbra::GuiEdit;
using lumbra::host::OutputEvents;
using Calls = std::vector<std::string>;

namespace {

// Parameter ids used throughout these tests. The row of id 2 tops out at 64, so a set of 500 is
// stored as 64; id 54 has no row at all.
constexpr uint32_t kCount = 2;
// The voice limit's parameter: 128 by default, and its effective value stops at 256 however far
// modulation pushes it.
constexpr uint32_t kMaxVoices = 49;

// The host events a flush hands out, as text.
Calls drained(Instance<RecordingMember>& inst) {
    // Goes through the params extension's flush, as a host would, with no input events. The flush
    // empties the ring, so a second call returns only what was pushed since the first.
    OutputEvents out;
    inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(inst.clap, nullptr, out.clap());
    Calls calls;
    for (uint32_t i = 0; i < out.size(); ++i) {
        const clap_event_header_t* h = out.get(i);
        if (h->type == CLAP_EVENT_PARAM_VALUE) {
            auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
            // 56 bytes is the full CLAP value event: a 16-byte header, the id and its padding
            // (24), the cookie (32), the note address and padding (48), then the double.
            EXPECT_EQ(h->size, 56u);
            // CLAP reads -1 as a wildcard, so the four checks together say the value is meant for
            // the whole parameter and not for one note, channel or key.
            EXPECT_EQ(v->note_id, -1);
            EXPECT_EQ(v->port_index, -1);
            EXPECT_EQ(v->channel, -1);
            EXPECT_EQ(v->key, -1);
            calls.push_back("value " + std::to_string(v->param_id) + " " + std::to_string(v->value));
        } else {
            // Whatever is not a value is read as a gesture, and anything but a begin is written as
            // "end". The size check, 16 bytes of header plus a 4-byte id, guards that cast.
            auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(h);
            EXPECT_EQ(h->size, 20u);
            calls.push_back(std::string(h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin " : "end ") +
                            std::to_string(g->param_id));
        }
    }
    return calls;
}

TEST(EditRing, EditsBecomeHostEventsInOrder) {
    TestHost host;
    Instance<RecordingMember> inst(host);
    inst.plugin->guiBeginEdit(kCount);
    inst.plugin->guiSetParam(kCount, 500);  // clamped to the row's max
    inst.plugin->guiSetParam(kCount, std::numeric_limits<double>::quiet_NaN());  // ignored
    inst.plugin->guiSetParam(54, 1);  // no row
    inst.plugin->guiEndEdit(kCount);
    EXPECT_EQ(inst.plugin->params.values[kCount].load(), 64);
    EXPECT_TRUE(inst.plugin->guiPresetEdited());
    // Five calls but three pushes: begin, the clamped value and end. The NaN and the id without a
    // row reach neither the ring nor the host.
    EXPECT_EQ(host.texts("request_flush").size(), 3u) << "one request per pushed edit";
    EXPECT_EQ(drained(inst), (Calls{"begin 2", "value 2 64.000000", "end 2"}));
    EXPECT_EQ(drained(inst), Calls{});
}

// The ring holds 512 entries. The parameter store is written whether or not the edit finds room,
// so sound and window stay right even when the host misses a value.
TEST(EditRing, FullRingDropsEditsButKeepsTheValue) {
    TestHost host;
    Instance<RecordingMember> inst(host);
    for (int i = 0; i < 512; ++i) inst.plugin->guiSetParam(kCount, 1 + i % 60);
    // The loop only produces 1 to 60, so 63 cannot be mistaken for an edit that got into the ring.
    inst.plugin->guiSetParam(kCount, 63);  // the 513th edit
    EXPECT_EQ(inst.plugin->params.values[kCount].load(), 63) << "the instrument follows it";
    Calls out = drained(inst);
    ASSERT_EQ(out.size(), 512u);
    // The last accepted edit has i = 511, and 511 % 60 is 31, so the host's last word is 32.000000
    // while the store holds 63.
    EXPECT_EQ(out.back(), "value 2 " + std::to_string(double(1 + 511 % 60)));
    // A dropped edit asks for no flush, so the requests match the pushed entries.
    EXPECT_EQ(host.texts("request_flush").size(), 512u);
}

// A begin is accepted only with two free slots, one for itself and one kept back for its end.
// Values may use only what is left over, so an open gesture can be closed however full the ring
// gets.
TEST(EditRing, GesturesAlwaysEnd) {
    // Prefill the ring with values, then run a gesture: whatever the room,
    // the host sees either no gesture or a gesture that ends.
    struct Case {
        int prefill;
        Calls tail;  // host events after the prefilled values
    } cases[] = {
        {0, {"begin 2", "value 2 5.000000", "end 2"}},
        {509, {"begin 2", "value 2 5.000000", "end 2"}},
        {510, {"begin 2", "end 2"}},  // the value would take the end's slot
        {511, {"value 2 5.000000"}},  // no room for begin and end: the gesture is dropped
        {512, {}},
    };
    // With 509 prefilled, three slots are free and all three events fit. With 510, begin takes one
    // and the last is held for end. With 511, begin is refused, nothing is held back, and the
    // value goes out on its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefill);
        TestHost host;
        Instance<RecordingMember> inst(host);
        // The prefill uses another parameter, so its events cannot pass for part of the gesture.
        for (int i = 0; i < c.prefill; ++i) inst.plugin->guiSetParam(kMaxVoices, 100);
        inst.plugin->guiBeginEdit(kCount);
        inst.plugin->guiSetParam(kCount, 5);
        inst.plugin->guiEndEdit(kCount);
        Calls out = drained(inst);
        ASSERT_EQ(out.size(), c.prefill + c.tail.size());
        EXPECT_EQ(Calls(out.begin() + c.prefill, out.end()), c.tail);
        // The value is stored in every case, including 510 and 512, where the host never hears of
        // it.
        EXPECT_EQ(inst.plugin->params.values[kCount].load(), 5);
        // After a drain the ring works normally again.
        inst.plugin->guiBeginEdit(kCount);
        inst.plugin->guiEndEdit(kCount);
        EXPECT_EQ(drained(inst), (Calls{"begin 2", "end 2"}));
    }
}

// An end is sent only for the parameter whose begin got in. The first end finds no gesture open,
// and the second names 2 while only 7 is open; neither one closes or disturbs the gesture on 7.
TEST(EditRing, EndWithoutAcceptedBeginIsNotSent) {
    TestHost host;
    Instance<RecordingMember> inst(host);
    inst.plugin->guiEndEdit(kCount);
    inst.plugin->guiBeginEdit(7);
    inst.plugin->guiEndEdit(kCount);
    inst.plugin->guiEndEdit(7);
    EXPECT_EQ(drained(inst), (Calls{"begin 7", "end 7"}));
}

TEST(EditRing, DrainWithoutOutputListDiscards) {
    TestHost host;
    Instance<RecordingMember> inst(host);
    inst.plugin->guiSetParam(kCount, 9);
    // Without an output list the ring is still emptied. Otherwise old edits would pile up and
    // reach the host later, out of date.
    inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(inst.clap, nullptr, nullptr);
    EXPECT_EQ(drained(inst), Calls{});
    // A refused push is lost, not retried.
    inst.plugin->guiSetParam(kCount, 10);
    inst.plugin->guiSetParam(kCount, 11);
    OutputEvents out;
    // The list takes the 10 and refuses the 11. Both have left the ring by then, so the next drain
    // is empty.
    out.refuseAfter(1);
    inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(inst.clap, nullptr, out.clap());
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(drained(inst), Calls{});
}

// guiVoiceLimit adds the modulation to the stored value, rounds and clamps: 128 + 1000 gives 256.
// guiParamValue reports the stored 128 alone, so a knob does not move with modulation. An id
// without a row reads as 0.
TEST(Delegate, VoiceLimitFollowsModulationParamValueDoesNot) {
    TestHost host;
    Instance<RecordingMember> inst(host);
    EXPECT_EQ(inst.plugin->guiVoiceLimit(), 128u);
    inst.plugin->params.mods[kMaxVoices].store(40.6);
    EXPECT_EQ(inst.plugin->guiVoiceLimit(), 169u);  // 168.6 rounds to 169
    inst.plugin->params.mods[kMaxVoices].store(1000);
    EXPECT_EQ(inst.plugin->guiVoiceLimit(), 256u);
    EXPECT_EQ(inst.plugin->guiParamValue(kMaxVoices), 128);
    EXPECT_EQ(inst.plugin->guiParamValue(54), 0);
}

TEST(Delegate, VersionClickFiresTriggersOnlyForTriggerMembers) {
    {
        TestHost host;
        Instance<RecordingMember> inst(host);
        // This member takes no triggers, so a click leaves nothing pending and does not wake the
        // host's processing.
        inst.plugin->guiVersionClicked();
        EXPECT_EQ(inst.plugin->pendingTriggers.load(), 0u);
        EXPECT_TRUE(host.texts("request_process").empty());
    }
    TestHost host;
    Instance<TriggerMember> inst(host);
    inst.clap->activate(inst.clap, 48000, 1, 512);
    // Each click asks the host to process, even those past the fourth, but no more than four
    // triggers reach the engine.
    for (int i = 0; i < 10; ++i) inst.plugin->guiVersionClicked();
    EXPECT_EQ(host.texts("request_process").size(), 10u);
    float l[16], r[16];
    float* ch[2] = {l, r};
    clap_audio_buffer_t buf{};
    buf.data32 = ch;
    buf.channel_count = 2;
    // The zeroed struct leaves both event lists null, so the triggers counted below can only come
    // from the clicks. The 16 frames match the size of l and r.
    clap_process_t p{};
    p.frames_count = 16;
    p.audio_outputs = &buf;
    p.audio_outputs_count = 1;
    inst.clap->process(inst.clap, &p);
    EXPECT_EQ(inst.plugin->engine.triggers, 4u);
    // A second block adds none, which shows that the other six clicks were not saved up for later.
    inst.clap->process(inst.clap, &p);
    EXPECT_EQ(inst.plugin->engine.triggers, 4u) << "clicks beyond four are dropped";
    inst.plugin->engine.eventCounter = 5;
    inst.clap->process(inst.clap, &p);
    EXPECT_EQ(inst.plugin->guiEventCounter(), 0u) << "a member without an event counter shows 0";
}

// ---- gui extension and window drivers ----------------------------------------

struct GuiRig {
    // Declared before inst, so it is destroyed after it: the plugin may still call its host while
    // it is being torn down.
    TestHost host;
    std::unique_ptr<Instance<RecordingMember>> inst;
    const clap_plugin_gui_t* gui = nullptr;
    explicit GuiRig(bool timer, bool refuse = false) {
        // Both flags are set before the instance is made, so the plugin sees them from its first
        // look at the host.
        host.timerSupport = timer;
        host.timerRefuses = refuse;
        inst = std::make_unique<Instance<RecordingMember>>(host);
        gui = inst->ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
        // The factory is static and shared by all tests, hence the reset in the destructor. It
        // notes the thread that builds the window, against which ticks are later compared.
        RecordingMember::makeGui = [](lumbra::GuiDelegate& d) {
            auto* g = new RecordingMember::FakeGui(d);
            g->mainThread = std::this_thread::get_id();
            return g;
        };
    }
    ~GuiRig() { RecordingMember::makeGui = nullptr; }
    const clap_plugin_t* clap() { return inst->clap; }
};

TEST(GuiExtension, RefusedRequestsAndCallsWithoutAWindow) {
    GuiRig rig(true);
    const clap_plugin_t* p = rig.clap();
    EXPECT_TRUE(rig.gui->is_api_supported(p, "x11", false));
    EXPECT_FALSE(rig.gui->is_api_supported(p, "x11", true));
    EXPECT_FALSE(rig.gui->is_api_supported(p, "win32", false));
    EXPECT_FALSE(rig.gui->is_api_supported(p, nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    EXPECT_TRUE(rig.gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);

    EXPECT_FALSE(rig.gui->create(p, "x11", true));
    EXPECT_FALSE(rig.gui->create(p, "win32", false));
    EXPECT_FALSE(rig.gui->create(p, nullptr, false));
    // create checks the api and the floating flag before it does any work, so a host that merely
    // probes does not pay for a preset scan.
    EXPECT_FALSE(rig.inst->plugin->libraryScanned) << "a refused create scans nothing";

    uint32_t w = 0, h = 0;
    clap_gui_resize_hints_t hints{};
    clap_window_t parent{CLAP_WINDOW_API_X11, {}};
    // Without a window each of these calls must return false and not reach for one. can_resize is
    // the exception: its answer does not depend on a window.
    EXPECT_FALSE(rig.gui->set_scale(p, 2));
    EXPECT_FALSE(rig.gui->get_size(p, &w, &h));
    EXPECT_TRUE(rig.gui->can_resize(p));
    EXPECT_FALSE(rig.gui->get_resize_hints(p, &hints));
    EXPECT_FALSE(rig.gui->adjust_size(p, &w, &h));
    EXPECT_FALSE(rig.gui->set_size(p, 10, 10));
    EXPECT_FALSE(rig.gui->set_parent(p, &parent));
    EXPECT_FALSE(rig.gui->set_transient(p, &parent));
    EXPECT_FALSE(rig.gui->show(p));
    EXPECT_FALSE(rig.gui->hide(p));
    // Returns nothing, so the check is only that the call gets through without a window.
    rig.gui->suggest_title(p, "x");

    // A window that cannot be made fails create, but the library stays scanned.
    RecordingMember::makeGui = nullptr;
    // With no factory, create passes its argument checks, scans the library and only then fails,
    // which fixes the order: check, scan, make the window.
    EXPECT_FALSE(rig.gui->create(p, "x11", false));
    EXPECT_TRUE(rig.inst->plugin->libraryScanned);
    EXPECT_EQ(rig.inst->plugin->presets.size(), whirrcoppice::kBuiltinPresetCount);
}

TEST(GuiExtension, HostTimerDrivesTheWindowOnTheMainThread) {
    GuiRig rig(true);
    const clap_plugin_t* p = rig.clap();
    ASSERT_TRUE(rig.gui->create(p, "x11", false));
    ASSERT_TRUE(rig.gui->create(p, "x11", false)) << "a second create keeps the window";
    // One record after two creates: the second found the window and registered no further timer.
    // The period is 33 ms, about 30 ticks a second.
    EXPECT_EQ(rig.host.texts("register_timer"), (Calls{"register_timer 33"}));
    RecordingMember::FakeGui* g = RecordingMember::lastGui;
    ASSERT_NE(g, nullptr);
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(rig.gui->get_resize_hints(p, &hints));
    EXPECT_TRUE(hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 800u);
    EXPECT_EQ(hints.aspect_ratio_height, 600u);
    clap_window_t other{"win32", {}};
    // The parent must name the x11 api; another api or a null window is refused even though the
    // editor exists.
    EXPECT_FALSE(rig.gui->set_parent(p, &other));
    EXPECT_FALSE(rig.gui->set_parent(p, nullptr));

    auto* timer = rig.inst->ext<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
    // The test host gave out id 7, so only on_timer with 7 may tick the window. A tick for 8 must
    // be ignored.
    timer->on_timer(p, 8);  // another timer
    EXPECT_EQ(g->ticks.load(), 0);
    timer->on_timer(p, 7);
    timer->on_timer(p, 7);
    EXPECT_EQ(g->ticks.load(), 2);
    EXPECT_TRUE(g->tickOnMainThread.load());
    // The two drivers exclude each other: with a host timer registered, the clock thread is not
    // started.
    EXPECT_FALSE(rig.inst->plugin->editor.clockRunning.load());

    rig.gui->destroy(p);
    EXPECT_EQ(rig.host.texts("unregister_timer"), (Calls{"unregister_timer 7"}));
    EXPECT_EQ(rig.inst->plugin->editor.window, nullptr);
    // The id is cleared along with the window, so a late on_timer or a second destroy finds
    // nothing to act on.
    EXPECT_EQ(rig.inst->plugin->editor.timerId, CLAP_INVALID_ID);
}

TEST(GuiExtension, OwnClockDrivesTheWindowWithoutHostTimers) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "host refuses the timer" : "host has no timers");
        // The first pass offers no timer support at all. The second offers it but fails the
        // registration, so create has to fall back to its own clock.
        GuiRig rig(refuse, refuse);
        const clap_plugin_t* p = rig.clap();
        ASSERT_TRUE(rig.gui->create(p, "x11", false));
        RecordingMember::FakeGui* g = RecordingMember::lastGui;
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(rig.inst->plugin->editor.clockRunning.load());
        // Ticks come from another thread, so the test polls for three of them; the 5 s limit turns
        // a dead clock into a failure and not a hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (g->ticks.load() < 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(g->ticks.load(), 3);
        EXPECT_FALSE(g->tickOnMainThread.load());
        rig.gui->destroy(p);
        EXPECT_FALSE(rig.inst->plugin->editor.clockRunning.load());
        // destroy joins the thread before it returns, so no tick can run once the window is gone.
        EXPECT_FALSE(rig.inst->plugin->editor.clockThread.joinable());
        // A timer that was never registered must not be unregistered, in the refused case either.
        EXPECT_TRUE(rig.host.texts("unregister_timer").empty());
    }
}

// Loading a preset from a tick on the clock thread must not call the host's main-thread functions
// there. The plugin keeps the notices, asks for a callback and delivers them from on_main_thread.
TEST(GuiExtension, MainThreadCallbacksFromTheClockThreadWaitForTheMainThread) {
    GuiRig rig(false);
    const clap_plugin_t* p = rig.clap();
    std::atomic<bool> loaded{false};
    RecordingMember::makeGui = [&](lumbra::GuiDelegate& d) {
        auto* g = new RecordingMember::FakeGui(d);
        g->mainThread = std::this_thread::get_id();
        g->onTick = [&](lumbra::GuiDelegate& del) {
            // Only the first tick loads, so exactly one rescan and one loaded notice can be
            // expected below.
            if (loaded.exchange(true)) return;
            del.guiLoadPreset(0);                  // a built-in: rescan and loaded
            // The index equals the preset count, one past the last, so this call must change
            // nothing and send nothing.
            del.guiLoadPreset(static_cast<int>(del.guiPresets().size()));  // nothing
        };
        return g;
    };
    ASSERT_TRUE(rig.gui->create(p, "x11", false));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (rig.host.texts("request_callback").empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Stops the clock thread first, so the records no longer change while they are checked and the
    // lambdas are done with `loaded`. The waiting notices outlive the window.
    rig.gui->destroy(p);
    EXPECT_TRUE(rig.host.texts("rescan").empty()) << "nothing main-thread-only before on_main_thread";
    EXPECT_TRUE(rig.host.texts("loaded").empty());
    EXPECT_FALSE(rig.host.texts("request_callback").empty());

    p->on_main_thread(p);
    const std::string stem = whirrcoppice::kBuiltinPresets[0].stem;
    EXPECT_EQ(rig.host.texts("rescan"), Calls{"rescan 3"});
    // A built-in preset is reported with a null location and its stem as the key.
    EXPECT_EQ(rig.host.texts("loaded"), Calls{"loaded 1 <null> " + stem});
    for (const TestHost::Record& r : rig.host.records())
        if (r.text.rfind("rescan", 0) == 0 || r.text.rfind("loaded", 0) == 0 || r.text.rfind("on_error", 0) == 0) {
            EXPECT_TRUE(r.onMainThread) << r.text;
        }
    // Still the first preset: the load past the end did not move the selection.
    EXPECT_EQ(rig.inst->plugin->guiCurrentPreset(), 0);
}

// Covers a host that destroys the plugin without closing the editor. The plugin is made directly,
// without the Instance wrapper, because the test itself calls destroy.
TEST(GuiExtension, DestroyWithTheEditorOpenStopsItsDriverFirst) {
    for (bool timer : {true, false}) {
        SCOPED_TRACE(timer ? "host timer" : "own clock");
        TestHost host;
        host.timerSupport = timer;
        RecordingMember::makeGui = [](lumbra::GuiDelegate& d) { return new RecordingMember::FakeGui(d); };
        auto* plugin = new lumbra::InstrumentPlugin<RecordingMember>(host.clap());
        const clap_plugin_t* p = plugin->clap();
        auto* gui = static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
        ASSERT_TRUE(gui->create(p, "x11", false));
        // The plugin must not be touched after this; only the host's records are read. With its
        // own clock, a std::thread still joinable at destruction would terminate the process, so
        // getting past this line is itself a check.
        p->destroy(p);
        EXPECT_EQ(host.texts("unregister_timer").size(), timer ? 1u : 0u);
        RecordingMember::makeGui = nullptr;
    }
}

// Frames are the tail in seconds times the activation rate, as in 44100 * 0.5 = 22050. 50000 s at
// 48000 would be 2.4 billion and is capped at 2 billion, below INT32_MAX, from which CLAP takes a
// tail as infinite. Negative tails and those under one frame give 0.
TEST(Tail, FramesFromTheEngineTail) {
    struct Case {
        bool activate;
        double rate;
        float seconds;
        uint32_t frames;
    } cases[] = {
        {false, 48000, 2.0f, 0},  // unknown before the first activation
        {true, 48000, 2.0f, 96000},
        {true, 44100, 0.5f, 22050},
        {true, 48000, -1.0f, 0},
        {true, 48000, 50000.0f, 2000000000u},
        {true, 48000, 1e-6f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        TestHost host;
        Instance<RecordingMember> inst(host);
        if (c.activate) inst.clap->activate(inst.clap, c.rate, 1, 512);
        // Set after activate, so the result shows that get asks the engine at the time of the
        // call. Without activation there is no rate, and the same 2 s give 0.
        inst.plugin->engine.tail = c.seconds;
        EXPECT_EQ(inst.ext<clap_plugin_tail_t>(CLAP_EXT_TAIL)->get(inst.clap), c.frames);
    }
}

}  // namespace
