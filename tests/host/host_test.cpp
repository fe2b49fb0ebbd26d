// The headless host driving the test sine plugin: loading, playing, event
// lists, state streams, presets, timers, the editor hooks and the thread check.
#include "discovery.h"
#include "host.h"
#include "param_text.h"
#include "scratch.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using lumbra::host::CallRecord;
using lumbra::host::EventList;
using lumbra::host::Host;
using lumbra::host::HostCall;
using lumbra::host::Module;
using lumbra::host::OutputEvents;
using lumbra::host::StreamOptions;

// Drives a headless plugin host against a small sine plugin and checks both directions of the
// traffic: events, state and presets going in; audio, output events and recorded host callbacks
// coming back. The fixture loads the plugin module anew for each test, and a test that needs a
// host builds its own, so call records do not carry over from one test to the next. A plugin is
// created before its parameters are read or set, and activated and started before blocks are
// played. Several tests walk a table with a fresh host for each row, so a row may rely on the
// parameter defaults.
constexpr const char* kPluginId = "org.lumbra.test-sine";
// These must match the ids the plugin reports. The tests below rely on gain running 0 .. 1 with
// default 0.5, detune -12 .. 12 with default 0, the third taking whole numbers 0 .. 1, and the
// tick count being read-only.
constexpr clap_id kGain = 0, kDetune = 1, kMisbehave = 2, kTicks = 3;
// Both the largest block the plugin is activated for and the length of each block played: 256
// frames at 48000 Hz are about 5.3 ms.
constexpr uint32_t kBlock = 256;

// Holds the loaded module and the helpers the tests share. googletest builds a new fixture object
// for each test.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a
        // module that did not load.
        ASSERT_TRUE(module.load(LUMBRA_TEST_PLUGIN_PATH, error)) << error;
    }

    // Creates, activates and starts a plugin in host.
    void start(Host& host) {
        std::string error;
        // The three steps must run in this order: a CLAP plugin is activated after it is created
        // and starts processing only once active. An ASSERT leaves just this helper, not the test
        // that called it.
        ASSERT_TRUE(host.create(module, kPluginId, error)) << error;
        // Blocks of 1 up to kBlock frames may be played after this; a longer one would break the
        // promise made to the plugin.
        ASSERT_TRUE(host.activate(48000.0, 1, kBlock));
        ASSERT_TRUE(host.startProcessing());
    }

    // Uses EXPECT because ASSERT cannot stand in a function that returns a value. A failed read is
    // reported here, and the caller's own comparison still runs.
    double value(Host& host, clap_id id) {
        double v = -1;
        EXPECT_TRUE(host.paramValue(id, v));
        return v;
    }

    // Largest absolute sample over the output channels in frames from .. to - 1. An empty range
    // gives 0, so peak(host, 0, 0) is 0.
    static double peak(const Host& host, uint32_t from, uint32_t to) {
        double p = 0;
        for (uint32_t c = 0; c < host.outputChannels(); ++c)
            for (uint32_t i = from; i < to; ++i) p = std::max(p, std::fabs(double(host.output(c)[i])));
        return p;
    }

    // Hosts are locals of the test bodies and are destroyed before this member, so the plugin's
    // code stays loaded until the last plugin made from it is gone.
    Module module;
};

TEST_F(HostTest, ModuleExposesOneDescriptorAndCreatesByIdOrAlone) {
    auto descs = module.descriptors();
    ASSERT_EQ(descs.size(), 1u);
    EXPECT_STREQ(descs[0]->id, kPluginId);
    EXPECT_NE(module.presetDiscoveryFactory(), nullptr);

    // An empty id picks the plugin without naming it, which is unambiguous here because the module
    // has just one. An unknown id must fail rather than fall back to that one.
    struct Case {
        const char* id;
        bool ok;
    } cases[] = {{"", true}, {kPluginId, true}, {"org.lumbra.nothing", false}};
    for (const Case& c : cases) {
        Host host;
        std::string error;
        EXPECT_EQ(host.create(module, c.id, error), c.ok) << c.id;
        // A failed create must leave no plugin behind.
        EXPECT_EQ(host.plugin() != nullptr, c.ok) << c.id;
        if (!c.ok) { EXPECT_NE(error.find("org.lumbra.nothing"), std::string::npos) << error; }
    }

    // A load that fails must name the path it tried and leave the module unloaded.
    Module missing;
    std::string error;
    EXPECT_FALSE(missing.load("/nonexistent/nothing.clap", error));
    EXPECT_NE(error.find("/nonexistent/nothing.clap"), std::string::npos);
    EXPECT_FALSE(missing.loaded());
}

TEST_F(HostTest, PlaysNotesOnItsOwnAudioThreadWithoutThreadViolations) {
    Host host;
    start(host);
    // With one shared thread the thread checks below would prove nothing, so the two ids must
    // differ.
    EXPECT_NE(host.audioThreadId(), host.mainThreadId());
    EXPECT_EQ(host.outputChannels(), 2u);

    EventList events;
    events.noteOn(0, 69, 1.0);
    ASSERT_EQ(host.process(kBlock, &events), CLAP_PROCESS_CONTINUE);
    // Key 69 is 440 Hz in standard tuning, which goes through about 2.3 periods in 256 frames, so
    // the tone already shows in the first block.
    EXPECT_GT(peak(host, 0, kBlock), 0.01);
    for (uint32_t i = 0; i < kBlock; ++i) EXPECT_EQ(host.output(0)[i], host.output(1)[i]);

    // A parameter event makes the plugin ask for a main-thread callback, in
    // which it marks the state dirty: every call comes from an allowed thread.
    events.clear();
    events.paramValue(0, kGain, 0.25);
    host.process(kBlock, &events);
    EXPECT_TRUE(host.callbackRequested());
    // The first pump delivers the pending callback and the second finds nothing, so one request
    // leads to one delivery.
    EXPECT_TRUE(host.pumpMainThread());
    EXPECT_FALSE(host.pumpMainThread());
    EXPECT_EQ(host.callCount(HostCall::StateMarkDirty), 1u);
    EXPECT_DOUBLE_EQ(value(host, kGain), 0.25);

    // Clearing keeps the gain event from being sent again together with the note-off.
    events.clear();
    events.noteOff(0, 69);
    // Only the first block carries the note-off. The 20 blocks make 5120 frames, about 107 ms, in
    // which the release must run out.
    for (int i = 0; i < 20; ++i) host.process(kBlock, i == 0 ? &events : nullptr);
    EXPECT_EQ(host.process(kBlock), CLAP_PROCESS_SLEEP);
    // Exactly zero is meant: a finished release leaves silence and not a small remainder.
    EXPECT_EQ(peak(host, 0, kBlock), 0.0);

    EXPECT_EQ(host.violationCount(), 0u);
    // The loop checks only the records that exist, so without this flag the audio-thread check
    // would also pass if the callback had never been recorded.
    bool sawAudio = false;
    for (const CallRecord& r : host.calls()) {
        EXPECT_FALSE(r.violation) << lumbra::host::hostCallName(r.call);
        if (r.call == HostCall::RequestCallback) {
            EXPECT_TRUE(r.onAudioThread);
            sawAudio = true;
        }
        if (r.call == HostCall::GetExtension || r.call == HostCall::StateMarkDirty) { EXPECT_TRUE(r.onMainThread); }
    }
    EXPECT_TRUE(sawAudio);
}

TEST_F(HostTest, EventListsSortedUnsortedAndOutOfRangeReachThePlugin) {
    struct Case {
        const char* name;
        void (*build)(EventList&);
        bool sorted;
        // The value kBlock means that the whole first block must be silent.
        uint32_t silentUntil;  // first sample that may sound
    } cases[] = {
        {"sorted", [](EventList& e) { e.paramValue(10, kGain, 1.0); e.noteOn(128, 69, 1.0); }, true, 128},
        {"unsorted", [](EventList& e) { e.noteOn(128, 69, 1.0); e.paramValue(10, kGain, 1.0); }, false, 128},
        {"past the block", [](EventList& e) { e.noteOn(5000, 69, 1.0); }, true, kBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        start(host);
        EventList events;
        c.build(events);
        // The list keeps the order in which events were added, so the note at 128 followed by the
        // gain change at 10 counts as unsorted. A single event is sorted whatever its time.
        EXPECT_EQ(events.isSorted(), c.sorted);
        host.process(kBlock, &events);
        // The end is exclusive: for a note at 128, frames 0 .. 127 must be silent and frame 128
        // may already sound.
        EXPECT_EQ(peak(host, 0, c.silentUntil), 0.0);
        // For the event past the block this range would be empty and its peak 0, so the check is
        // left out.
        if (c.silentUntil < kBlock) { EXPECT_GT(peak(host, c.silentUntil, kBlock), 0.0); }
        host.process(kBlock);
        // The note at time 5000 lies far beyond the 256 frames played, yet it must be heard in the
        // next block: it is neither dropped nor started early.
        EXPECT_GT(peak(host, 0, kBlock), 0.0);
        events.sortByTime();
        EXPECT_TRUE(events.isSorted());
    }
}

TEST_F(HostTest, OutputListsCollectNoteEndsAndCanRefuse) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refusing" : "accepting");
        Host host;
        start(host);
        // One list serves all 11 blocks of a pass, because the note's end comes when the release
        // is over, which may be blocks after the note-off.
        OutputEvents out;
        if (refuse) out.refuseAll();
        EventList events;
        events.noteOn(0, 60, 1.0, 7);
        events.noteOff(64, 60, 0.0, 7);
        host.process(kBlock, &events, &out);
        // Ten more blocks add 2560 frames, about 53 ms, for the release to finish.
        for (int i = 0; i < 10; ++i) host.process(kBlock, nullptr, &out);
        auto ends = out.ofType(CLAP_EVENT_NOTE_END);
        if (refuse) {
            EXPECT_TRUE(ends.empty());
            // Exactly one refusal shows that the plugin did offer the note end, and that it did
            // not offer it again in later blocks.
            EXPECT_EQ(out.refused(), 1u);
        } else {
            ASSERT_EQ(ends.size(), 1u);
            // A CLAP note event begins with the event header, so a header pointer may be cast to
            // it once the type is known, as it is after ofType.
            auto* n = reinterpret_cast<const clap_event_note_t*>(ends[0]);
            EXPECT_EQ(n->note_id, 7);
            // The key and the note id given at note-on must both come back, since the host uses
            // them to tell which voice ended.
            EXPECT_EQ(n->key, 60);
            EXPECT_EQ(out.refused(), 0u);
        }
    }
}

TEST_F(HostTest, StateRoundTripsThroughChunkedAndFailingStreams) {
    Host source;
    std::string error;
    ASSERT_TRUE(source.create(module, "", error)) << error;
    EventList set;
    set.paramValue(0, kGain, 0.125);
    set.paramValue(0, kDetune, -7.5);
    // The plugin is created but not activated here, so the values go in through a flush instead of
    // a block.
    ASSERT_TRUE(source.flushParams(&set));
    std::vector<uint8_t> reference;
    ASSERT_TRUE(source.saveState(reference));
    // The total is 48 bytes, so the streams below that break after 20 bytes fail partway through
    // the data.
    ASSERT_EQ(reference.size(), 12u + 12u * 3u);

    struct Case {
        // The first number is the chunk size, with 0 for no limit, and the second the bytes before
        // a failure, with -1 for none. In chunks of 5 the 48 bytes take ten writes, in chunks of 7
        // seven reads.
        StreamOptions save, load;
        bool saveOk, loadOk;
    } cases[] = {
        {{0, -1}, {0, -1}, true, true},
        {{1, -1}, {1, -1}, true, true},
        {{5, -1}, {7, -1}, true, true},
        {{0, 20}, {0, -1}, false, true},   // save stream breaks after 20 bytes
        {{3, -1}, {0, 20}, true, false},   // load stream breaks after 20 bytes
        {{0, 0}, {0, 0}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "save chunk " << c.save.chunk << " fail " << c.save.failAfter
                                        << ", load chunk " << c.load.chunk << " fail " << c.load.failAfter);
        std::vector<uint8_t> data;
        EXPECT_EQ(source.saveState(data, c.save), c.saveOk);
        // However the stream cuts up the writes, the bytes must come out the same.
        if (c.saveOk) { EXPECT_EQ(data, reference); }
        Host target;
        ASSERT_TRUE(target.create(module, "", error)) << error;
        // Loads the reference and not the data just saved, so the load half of a row is tested
        // even when its save was meant to fail.
        EXPECT_EQ(target.loadState(reference, c.load), c.loadOk);
        // A failed load must change nothing: after 20 of the 48 bytes both parameters still hold
        // their defaults, 0.5 and 0.
        EXPECT_DOUBLE_EQ(value(target, kGain), c.loadOk ? 0.125 : 0.5);
        EXPECT_DOUBLE_EQ(value(target, kDetune), c.loadOk ? -7.5 : 0.0);
    }

    std::vector<uint8_t> bad = reference;
    // The length stays right and only the first byte is wrong, so the refusal has to come from
    // looking at the content.
    bad[0] = 'X';
    Host target;
    ASSERT_TRUE(target.create(module, "", error)) << error;
    EXPECT_FALSE(target.loadState(bad));
}

TEST_F(HostTest, PresetLoadReportsLoadsAndRefusals) {
    const std::string dir = lumbra::host::test::Scratch::dir();
    const std::string stem = dir + "/host_test";
    const std::string good = stem + "_good.preset";
    const std::string bad = stem + "_bad.preset";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // plugin opens it.
    std::ofstream(good) << "# test\ngain = 0.3\ndetune = 7\n";
    std::ofstream(bad) << "gain = loud\n";

    struct Case {
        uint32_t kind;
        // A file is found by its location with an empty key, a built-in preset by its key with an
        // empty location.
        std::string location, key;
        bool ok;
        const char* errorPart;
        double gain, detune;
    } cases[] = {
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, good, "", true, "", 0.3, 7.0},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, bad, "", false, "bad number 'loud'", 0.5, 0.0},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, dir + "/missing.preset", "", false, "cannot open", 0.5, 0.0},
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "quiet", true, "", 0.1, 0.0},
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "nothing", false, "no built-in preset 'nothing'", 0.5, 0.0},
    };
    // A plugin can report the outcome through the host's preset-load extension; where the host
    // does not offer it, the log is the only way left to report a failure.
    for (bool hostOffersPresetLoad : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.location + c.key + (hostOffersPresetLoad ? " (preset-load)" : " (log only)"));
            Host::Options options;
            options.presetLoad = hostOffersPresetLoad;
            Host host(options);
            std::string error;
            ASSERT_TRUE(host.create(module, "", error)) << error;
            EXPECT_EQ(host.loadPreset(c.kind, c.location, c.key, error), c.ok);
            if (!c.ok) { EXPECT_NE(error.find(c.errorPart), std::string::npos) << error; }
            // A refused preset leaves the defaults, 0.5 and 0, in place; nothing of the file may
            // have been applied.
            EXPECT_DOUBLE_EQ(value(host, kGain), c.gain);
            EXPECT_DOUBLE_EQ(value(host, kDetune), c.detune);
            // At most one of these three counts is 1: a load or an error is reported when the
            // extension is offered, a log line stands in for the error when it is not, and a
            // successful load without the extension is silent.
            EXPECT_EQ(host.presetsLoaded().size(), hostOffersPresetLoad && c.ok ? 1u : 0u);
            EXPECT_EQ(host.presetErrors().size(), hostOffersPresetLoad && !c.ok ? 1u : 0u);
            EXPECT_EQ(host.callCount(HostCall::Log), !hostOffersPresetLoad && !c.ok ? 1u : 0u);
            EXPECT_EQ(host.violationCount(), 0u);
        }
    }
}

TEST_F(HostTest, ThreadCheckFlagsMainThreadOnlyCallsFromTheAudioThread) {
    // The plugin's own deliberate call: params rescan from process.
    {
        Host host;
        start(host);
        EventList events;
        // This parameter makes the plugin call the host's rescan from inside process, a call CLAP
        // allows on the main thread only.
        events.paramValue(0, kMisbehave, 1.0);
        host.process(kBlock, &events);
        auto bad = host.violations();
        ASSERT_EQ(bad.size(), 1u);
        EXPECT_EQ(bad[0].call, HostCall::ParamsRescan);
        EXPECT_TRUE(bad[0].onAudioThread);
        EXPECT_FALSE(bad[0].onMainThread);
        EXPECT_EQ(bad[0].thread, host.audioThreadId());
    }
    // Host callbacks made straight from either thread.
    struct Case {
        const char* name;
        // No plugin is created for these rows; the host structure alone is enough to make the
        // calls.
        void (*call)(const clap_host_t*);
        bool fromAudio;
        // Not each call from the audio thread is a violation: CLAP lets log, request_callback and
        // get_extension be called from any thread, while mark_dirty belongs to the main thread and
        // request_flush is barred from the audio thread.
        bool violation;
    } cases[] = {
        {"mark_dirty on main", [](const clap_host_t* h) { static_cast<const clap_host_state_t*>(h->get_extension(h, CLAP_EXT_STATE))->mark_dirty(h); }, false, false},
        {"mark_dirty on audio", [](const clap_host_t* h) { static_cast<const clap_host_state_t*>(h->get_extension(h, CLAP_EXT_STATE))->mark_dirty(h); }, true, true},
        {"request_flush on audio", [](const clap_host_t* h) { static_cast<const clap_host_params_t*>(h->get_extension(h, CLAP_EXT_PARAMS))->request_flush(h); }, true, true},
        {"log on audio", [](const clap_host_t* h) { static_cast<const clap_host_log_t*>(h->get_extension(h, CLAP_EXT_LOG))->log(h, CLAP_LOG_INFO, "hi"); }, true, false},
        {"request_callback on audio", [](const clap_host_t* h) { h->request_callback(h); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        if (c.fromAudio)
            host.runOnAudioThread([&] { c.call(host.clapHost()); });
        else
            c.call(host.clapHost());
        EXPECT_EQ(host.violationCount(), c.violation ? 1u : 0u);
        // The counter and the list of recorded violations must agree.
        EXPECT_EQ(host.violations().size(), c.violation ? 1u : 0u);
    }
}

TEST_F(HostTest, AudioThreadCallsNeitherAllocateNorLock) {
    Host host;
    start(host);
    std::size_t allocs = 0, locks = 0;
    // The hooks bracket the work on the audio thread, so what the test itself allocates on the
    // main thread stays out of the count.
    host.setAudioHooks([] { lumbra::test::AllocCounter::begin(); },
                       [&] {
                           // The counts are taken before end() and added up, so the totals cover
                           // the calls made below and not just the last one.
                           allocs += lumbra::test::AllocCounter::count();
                           locks += lumbra::test::AllocCounter::locks();
                           lumbra::test::AllocCounter::end();
                       });
    EventList events;
    events.noteOn(0, 60, 1.0);
    events.paramValue(3, kGain, 0.7);
    events.paramValue(4, kMisbehave, 1.0);  // host callbacks from the audio thread are counted too
    // Status 0x90 is a MIDI note-on for key 64 at velocity 100, which takes the raw MIDI path as
    // well as the note-event path.
    events.midi(8, 0x90, 64, 100);
    OutputEvents out;
    for (int i = 0; i < 4; ++i) host.process(kBlock, i == 0 ? &events : nullptr, &out);
    // CLAP has flush called on the audio thread while the plugin is active, so it is held to the
    // same rule as process.
    host.flushParams(&events, &out);
    EXPECT_EQ(allocs, 0u);
    EXPECT_EQ(locks, 0u);
    // Proves that the deliberate bad call was made, so recording a violation is part of the work
    // that must neither allocate nor lock.
    EXPECT_GT(host.violationCount(), 0u);
}

TEST_F(HostTest, GuiHooksAndTimersFollowTimerSupport) {
    struct Case {
        const char* name;
        bool support, refuses;
    } cases[] = {{"with timer support", true, false},
                 {"without timer support", false, false},
                 {"with a refusing timer", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A timer exists only if the host offers the extension and also accepts the registration.
        const bool timers = c.support && !c.refuses;
        Host::Options options;
        options.timerSupport = c.support;
        options.timerRefuses = c.refuses;
        Host host(options);
        std::string error;
        ASSERT_TRUE(host.create(module, "", error)) << error;
        ASSERT_NE(host.gui(), nullptr);
        // Asking for a floating window must fail without spoiling the embedded opening that
        // follows.
        EXPECT_FALSE(host.openGui(0, error, true));  // the fixture only embeds
        ASSERT_TRUE(host.openGui(0x1234, error)) << error;
        EXPECT_TRUE(host.guiOpen());
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(host.guiSize(w, h));
        EXPECT_EQ(w, 320u);
        EXPECT_EQ(h, 200u);
        // The editor opens in all three cases; a missing or refused timer must not keep it shut.
        EXPECT_EQ(host.timers().size(), timers ? 1u : 0u);
        if (timers) { EXPECT_EQ(host.timers()[0].periodMs, 33u); }
        host.fireTimers();
        host.advanceTimers(100.0);  // three more periods of 33 ms
        // fireTimers counts one tick whatever the time, and 100 ms hold three whole periods of 33
        // ms (99 ms), so the total is 4.
        EXPECT_DOUBLE_EQ(value(host, kTicks), timers ? 4.0 : 0.0);
        host.closeGui();
        EXPECT_FALSE(host.guiOpen());
        EXPECT_TRUE(host.timers().empty());
        // A refused registration is still a call and counts as 1, but nothing was registered, so
        // no unregister call may follow it.
        EXPECT_EQ(host.callCount(HostCall::TimerRegister), c.support ? 1u : 0u);
        EXPECT_EQ(host.callCount(HostCall::TimerUnregister), timers ? 1u : 0u);
        EXPECT_EQ(host.violationCount(), 0u);
    }
}

TEST_F(HostTest, FindsParametersByNameKeyOrId) {
    Host host;
    std::string error;
    ASSERT_TRUE(host.create(module, "", error)) << error;
    EXPECT_EQ(host.paramCount(), 4u);
    // The misses set the limits of the search: "GAIN" shows that case matters, "Timer" that the
    // start of "Timer Ticks" is not enough, and "9" that a number must be an existing id.
    struct Case {
        const char* query;
        bool found;
        clap_id id;
    } cases[] = {{"Gain", true, kGain},  {"detune", true, kDetune}, {"1", true, kDetune}, {"3", true, kTicks},
                 {"GAIN", false, 0},   {"Timer", false, 0},       {"9", false, 0}};
    for (const Case& c : cases) {
        clap_param_info_t info{};
        EXPECT_EQ(host.findParam(c.query, info), c.found) << c.query;
        // Compared only when found: a zeroed info has id 0, which is also the id of gain.
        if (c.found) { EXPECT_EQ(info.id, c.id) << c.query; }
    }    // keys through the plugin's param-keys extension; the tick count has none
    std::string key;
    EXPECT_TRUE(host.paramKey(kMisbehave, key));
    EXPECT_EQ(key, "misbehave");
    EXPECT_FALSE(host.paramKey(kTicks, key));
}

// The fixture reads any number and clamps nothing, so a value beyond the
// range is caught by the range itself; read-only and stepped parameters
// refuse what they cannot hold. (The family's modules, which clamp what they
// read, are held to the same in the module input tests.)
TEST_F(HostTest, ReadsParameterTextThroughThePluginAndRefusesWhatItCannotHold) {
    Host host;
    std::string error;
    ASSERT_TRUE(host.create(module, "", error)) << error;
    struct Case {
        clap_id id;
        const char* text;
        // Rows that are refused hold 0 here, which is not compared.
        double value;       // when accepted
        const char* error;  // the refusal, or null
    } cases[] = {
        {kGain, "0.25", 0.25, nullptr},
        {kGain, "1", 1.0, nullptr},
        {kGain, "1.5", 0, "outside its range 0.000 .. 1.000"},
        {kDetune, "-12", -12.0, nullptr},
        {kDetune, "sharp", 0, "not a number (range -12.00 st .. 12.00 st)"},
        {kMisbehave, "1", 1.0, nullptr},
        {kMisbehave, "0.5", 0, "not a whole number (range 0 .. 1)"},
        {kTicks, "1", 0, "the parameter is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " = " << c.text);
        clap_param_info_t info{};
        ASSERT_TRUE(host.paramInfo(c.id, info));
        // Lies outside the range of each parameter in the table, so a value written in spite of a
        // refusal would show.
        double value = -99.0;
        std::string why;
        EXPECT_EQ(lumbra::host::paramFromText(host, info, c.text, value, why), c.error == nullptr);
        if (c.error) {
            // The whole message is compared, so the range in it must be written as the plugin
            // shows its values, with units where it has them.
            EXPECT_EQ(why, c.error);
            EXPECT_EQ(value, -99.0);
        } else {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST_F(HostTest, DiscoveryCrawlsPluginAndFileLocations) {
    const std::string dir = lumbra::host::test::Scratch::dir() + "/host_test_presets";
    std::filesystem::create_directories(dir + "/sub");
    std::ofstream(dir + "/Bright.preset") << "gain = 0.9\n";
    std::ofstream(dir + "/sub/Broken.preset") << "gain = ?\n";
    std::ofstream(dir + "/notes.txt") << "not a preset\n";
    // The plugin runs in this process and so sees the variable; it has to be set before the crawl
    // starts.
    setenv("LUMBRA_TEST_SINE_PRESET_DIR", dir.c_str(), 1);

    struct Case {
        const char* name;
        // How many presets the receiver takes before it stops, with -1 for no limit. With 2, the
        // third built-in and the preset from the file are both missing, yet the broken file is
        // still reported.
        int accept;
        bool refuseTypes;
        bool ok;
        std::vector<std::string> presets;
        std::size_t errors;
    } cases[] = {
        {"all", -1, false, true, {"default", "octave-up", "quiet", "Bright"}, 1},
        {"receiver stops after two", 2, false, true, {"default", "octave-up"}, 1},
        {"file type refused", -1, true, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumbra::host::DiscoveryResult result;
        result.receiver.acceptPresets = c.accept;
        result.indexer.refuseFileTypes = c.refuseTypes;
        std::string error;
        EXPECT_EQ(lumbra::host::discoverPresets(module, "", result, error), c.ok) << error;
        std::vector<std::string> names;
        for (const auto& p : result.receiver.presets) names.push_back(p.name);
        EXPECT_EQ(names, c.presets);
        EXPECT_EQ(result.receiver.errors.size(), c.errors);
        // A refused file type ends the crawl with an error, so there are no entries for the
        // indexed checks below.
        if (!c.ok) continue;
        ASSERT_EQ(result.indexer.locations.size(), 2u);
        // The first location is the plugin itself, which has no path; the second is the folder
        // from the environment.
        EXPECT_FALSE(result.indexer.locations[0].hasLocation);
        EXPECT_EQ(result.indexer.locations[1].location, dir);
        ASSERT_EQ(result.metadataResults.size(), 3u);  // built-ins and two .preset files, not notes.txt
        // One result for each container in crawl order: the built-ins, Bright.preset, then the
        // broken file. A receiver that stops early does not turn the built-ins' result into a
        // failure.
        EXPECT_EQ(result.metadataResults, (std::vector<bool>{true, true, false}));
        EXPECT_EQ(result.receiver.errors[0].location, dir + "/sub/Broken.preset");
        // at() throws on an empty list, where indexing would be undefined behaviour.
        EXPECT_EQ(result.receiver.presets[0].pluginIds.at(0).second, kPluginId);
        EXPECT_EQ(result.receiver.callsOutsidePreset, 0u);
    }
    std::string error;
    lumbra::host::DiscoveryResult none;
    // Asking for a plugin the module does not hold must fail and name the id.
    EXPECT_FALSE(lumbra::host::discoverPresets(module, "org.lumbra.other", none, error));
    EXPECT_NE(error.find("org.lumbra.other"), std::string::npos);
    // The environment belongs to the whole process, so the folder would otherwise stay visible to
    // tests that run later.
    unsetenv("LUMBRA_TEST_SINE_PRESET_DIR");
}

}  // namespace
