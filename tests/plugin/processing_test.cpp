// Audio processing and the parameter flush, with a recording engine standing
// in for the insect engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "family_support.h"
#include "tools/host/host.h"

using namespace familytest;
using lumbra::host::EventList;
using lumbra::host::OutputEvents;
using Calls = std::vector<std::string>;

namespace {

constexpr uint32_t kSpecies = 0;     // choice 0..6
constexpr uint32_t kCount = 2;       // integer 1..64
constexpr uint32_t kSwarmLevel = 3;  // linear -60..6 dB

// Output buffers and the process record of one block.
struct Block {
    // One sample more than the block, filled with 9, so that a write past the end or old contents
    // left in place can be seen.
    std::vector<float> left, right;
    // The process record points to buffer, buffer to this array, and the array to the two vectors.
    // A copied Block would still point into the original, so pass it by reference.
    float* channels[2];
    clap_audio_buffer_t buffer{};
    clap_process_t process{};
    // The channel count is only what the buffer claims; both channels are there whatever it says.
    explicit Block(uint32_t frames, uint32_t channelCount = 2) : left(frames + 1, 9.0f), right(frames + 1, 9.0f) {
        channels[0] = left.data();
        channels[1] = right.data();
        buffer.data32 = channels;
        buffer.channel_count = channelCount;
        // In CLAP, -1 says that no steady time is available.
        process.steady_time = -1;
        process.frames_count = frames;
        process.audio_outputs = &buffer;
        process.audio_outputs_count = 1;
    }
};

// An activated instance whose engine writes down the calls it receives. Tests drive it through the
// CLAP entry points and then compare the engine's log with the expected calls.
template <class M = RecordingMember>
struct Rig {
    TestHost host;
    Instance<M> inst{host};
    RecordingEngine& engine() { return inst.plugin->engine; }
    // Clears the log after activation so expectations start at the first block. The rebuild that
    // activation leaves due is still pending, which is why the first rendered block of a test
    // begins with "params".
    Rig() {
        inst.clap->activate(inst.clap, 48000, 1, 4096);
        engine().clearLog();
    }
    // Renders one block into buffers that are thrown away, keeping only the status. Tests that
    // look at samples build their own Block. Event lists left out are passed as null, which
    // process has to accept.
    clap_process_status run(uint32_t frames, const EventList* in = nullptr, OutputEvents* out = nullptr) {
        Block b(frames);
        b.process.in_events = in ? in->clap() : nullptr;
        b.process.out_events = out ? out->clap() : nullptr;
        return inst.clap->process(inst.clap, &b.process);
    }
    void flush(const EventList* in, OutputEvents* out) {
        // The word template is needed because the type of inst depends on M; without it the
        // compiler reads the < as a comparison.
        inst.template ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)
            ->flush(inst.clap, in ? in->clap() : nullptr, out ? out->clap() : nullptr);
    }
    // The stored base value, without modulation, which is kept separately in params.mods.
    double value(uint32_t id) { return inst.plugin->params.values[id].load(); }
};

// The engine's log shows where the block was cut. With values at 0 and 64 and a note at 64 in 256
// frames, it renders 64, rebuilds, starts the note and renders the remaining 256 - 64 = 192.
TEST(Processing, EventsSplitTheBlockSampleAccurately) {
    struct Case {
        const char* name;
        std::function<void(EventList&)> events;
        uint32_t frames;
        Calls expected;
    } cases[] = {
        {"values at 0 and 64",
         [](EventList& e) {
             // A value at time 0 falls before the first sample, so it causes no cut and goes in
             // with the first rebuild.
             e.paramValue(0, kCount, 5);
             e.paramValue(64, kCount, 7);
             e.noteOn(64, 60, 0.5);
         },
         256, {"params", "process 64", "params", "on 0 0 60 -1 0.5000", "process 192"}},
        // A note sees the parameters in force at its sample: a rebuild due
        // (the activation's, or values of the same time) comes before it.
        {"a note alone splits without a rebuild",
         [](EventList& e) { e.noteOn(100, 62, 1.0, 9, 1, 2); },
         256, {"params", "process 100", "on 1 2 62 9 1.0000", "process 156"}},
        {"out of order: the late-stamped event is applied at once",
         [](EventList& e) {
             e.noteOn(100, 60, 0.5);
             // Sample 10 has been rendered by the time this event is read, so it applies at the
             // current position, 100. List order is kept and the release still follows its note.
             e.noteOff(10, 60);
         },
         256, {"params", "process 100", "on 0 0 60 -1 0.5000", "off 0 0 60 -1", "process 156"}},
        {"events at or after the block end are never applied",
         [](EventList& e) {
             e.noteOn(0, 60, 0.5);
             // Offsets in a block of 256 run from 0 to 255, so 256 is already outside.
             e.noteOn(256, 61, 0.5);
             e.noteChoke(300, 60);
         },
         256, {"params", "on 0 0 60 -1 0.5000", "process 256"}},
        {"a zero-frame block applies nothing", [](EventList& e) { e.noteOn(0, 60, 0.5); }, 0, {}},
        {"choke and note end", [](EventList& e) {
             e.noteChoke(0, 60, 3);
             // The expected log has no entry for a note end coming from the host; only the choke
             // reaches the engine.
             e.noteEvent(CLAP_EVENT_NOTE_END, 0, 60, 0.0, 3, 0, 0);
         },
         32, {"params", "choke 0 0 60 3", "process 32"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh instance for each case, so each starts with the activation's rebuild pending and
        // no notes held over.
        Rig<> rig;
        EventList events;
        c.events(events);
        rig.run(c.frames, &events);
        EXPECT_EQ(rig.engine().calls(), c.expected);
    }
}

TEST(Processing, ParameterValuesReachTheEngineAtTheirSample) {
    Rig<> rig;
    EventList events;
    events.paramValue(0, kCount, 5);
    events.paramValue(64, kCount, 20);
    // Shares its time with the value before it, so both go into a single rebuild.
    events.paramValue(64, kSwarmLevel, -30);
    rig.run(128, &events);
    // Both rebuilds happened; the second saw both values of time 64.
    EXPECT_EQ(rig.engine().setParamsCalls, 2);
    EXPECT_EQ(rig.engine().lastReal[kCount], 20);
    EXPECT_EQ(rig.engine().lastReal[kSwarmLevel], -30);
}

// The list claims three events but gives null for the second. The third is a real note at 10, so a
// reader that skipped the null and went on would show "on 0 0 61" in the log.
TEST(Processing, NullEventEndsTheList) {
    Rig<> rig;
    EventList events;
    events.noteOn(0, 60, 0.5);
    events.noteOn(10, 61, 0.5);
    clap_input_events_t list{};
    struct Ctx {
        const EventList* events;
    } ctx{&events};
    // The callbacks must be captureless to convert to C function pointers, so the events are
    // reached through ctx.
    list.ctx = &ctx;
    list.size = [](const clap_input_events_t*) -> uint32_t { return 3; };
    list.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
        auto* c = static_cast<Ctx*>(l->ctx);
        // Index 0 gives the first note, 1 gives null, and 2 gives the note stored at position 1.
        return i == 1 ? nullptr : c->events->get(i == 0 ? 0 : 1);
    };
    Block b(64);
    b.process.in_events = &list;
    rig.inst.clap->process(rig.inst.clap, &b.process);
    EXPECT_EQ(rig.engine().calls(), (Calls{"params", "on 0 0 60 -1 0.5000", "process 64"}));
}

// Each case sends one raw message at time 0 and lists the engine calls it should cause; an empty
// list means the message is ignored.
TEST(Processing, MidiMessages) {
    struct Case {
        // The low four bits of the status are the channel, so 0x93 is a note-on for channel 3.
        // Data bytes lose their top bit: 0xBC becomes 60 and 0xC0 becomes 64, a velocity of 64 /
        // 127 = 0.5039. Controller numbers are not masked, or 248 would turn into 120 and silence
        // everything.
        uint8_t status, d1, d2;
        // Unsigned here but signed in note events, so the top bit has to go: 0xFFFF becomes 32767
        // and 0x8001 becomes 1. Kept as it is, 0xFFFF would read as -1, the wildcard.
        uint16_t port;
        Calls expected;
    } cases[] = {
        {0x90, 60, 127, 0, {"on 0 0 60 -1 1.0000"}},
        {0x93, 61, 64, 2, {"on 2 3 61 -1 0.5039"}},
        {0x90, 0xBC, 0xC0, 0, {"on 0 0 60 -1 0.5039"}},  // data bytes masked to 7 bits
        {0x95, 60, 0, 0, {"off 0 5 60 -1"}},            // note-on with velocity 0 releases
        {0x80, 60, 99, 1, {"off 1 0 60 -1"}},
        {0xB0, 120, 0, 0, {"allsoundoff"}},
        {0xBF, 123, 0, 0, {"allsoundoff"}},
        {0xB0, 121, 0, 0, {}},  // reset all controllers
        {0xB0, 248, 0, 0, {}},  // controller bytes are compared whole
        {0xB0, 7, 100, 0, {}},
        {0xE0, 0, 64, 0, {}},   // pitch bend
        {0xD0, 40, 0, 0, {}},   // channel pressure
        {0xC0, 5, 0, 0, {}},    // program change
        {0xA0, 60, 30, 0, {}},  // poly pressure
        {0x90, 60, 127, 0xFFFF, {"on 32767 0 60 -1 1.0000"}},  // never a negative (wildcard) port
        {0x80, 60, 0, 0x8001, {"off 1 0 60 -1"}},
    };
    for (const Case& c : cases) {
        // The casts make the bytes print as hex numbers; a uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(testing::Message() << std::hex << int(c.status) << " " << int(c.d1) << " " << int(c.d2));
        Rig<> rig;
        EventList events;
        events.midi(0, c.status, c.d1, c.d2, c.port);
        rig.run(16, &events);
        // The activation's rebuild comes before the message reaches the engine.
        Calls expected{"params"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back("process 16");
        EXPECT_EQ(rig.engine().calls(), expected);
    }
}

// What a host's note-on carries reaches the engine finite and playable: a
// velocity that is not finite counts as 0, others are held to 0..1, and a
// note-on that names no single playable key is dropped.
TEST(Processing, NoteOnsReachTheEngineFiniteAndInRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        // Signed, because CLAP uses -1 as a wildcard for these fields. A note-on needs one
        // definite key, so -1 is refused here just like a channel of 16 or a key of 128.
        int16_t port, channel, key;
        double velocity;
        // The log gives port, channel, key, note id and velocity, in that order. An infinite
        // velocity turns into 0 and not 1, whereas a huge finite one such as 1e30 is clamped to 1.
        Calls expected;
    } cases[] = {
        {0, 0, 60, 0.25, {"on 0 0 60 7 0.2500"}},
        {0, 0, 60, nan, {"on 0 0 60 7 0.0000"}},
        {0, 0, 60, inf, {"on 0 0 60 7 0.0000"}},
        {0, 0, 60, -inf, {"on 0 0 60 7 0.0000"}},
        {0, 0, 60, -1.0, {"on 0 0 60 7 0.0000"}},
        {0, 0, 60, 2.0, {"on 0 0 60 7 1.0000"}},
        {0, 0, 60, 1e30, {"on 0 0 60 7 1.0000"}},
        {3, 15, 127, 1.0, {"on 3 15 127 7 1.0000"}},
        {0, 0, -1, 1.0, {}},
        {0, 0, 128, 1.0, {}},
        {0, -1, 60, 1.0, {}},
        {0, 16, 60, 1.0, {}},
        {-1, 0, 60, 1.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.port << " " << c.channel << " " << c.key << " " << c.velocity);
        Rig<> rig;
        EventList events;
        // The note id 7 must come through unchanged in every note that is accepted.
        events.noteOn(0, c.key, c.velocity, 7, c.port, c.channel);
        rig.run(16, &events);
        // The parameters in force reach the engine before the note that sounds with them.
        Calls expected{"params"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back("process 16");
        EXPECT_EQ(rig.engine().calls(), expected);
    }
}

// The last guard: a sub-block holding a sample that is not finite resets the
// engine, goes out as silence and never answers sleep; the block after it is
// the engine's own again, and a new note sounds.
TEST(Processing, ANonFiniteBlockResetsTheEngineAndGoesOutSilent) {
    for (float poison : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(poison);
        Rig<> rig;
        // The engine claims to be silent, which alone would answer sleep; the poisoned output has
        // to override that.
        rig.engine().silent = true;
        rig.engine().level = poison;
        EventList events;
        // Cuts the block into two halves of 32 samples. Both are poisoned, so the log shows a
        // reset after each, and the note comes after the first reset.
        events.noteOn(32, 60, 0.5);
        Block b(64);
        b.process.in_events = events.clap();
        EXPECT_EQ(rig.inst.clap->process(rig.inst.clap, &b.process), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(rig.engine().calls(),
                  (Calls{"params", "process 32", "reset", "on 0 0 60 -1 0.5000", "process 32", "reset"}));
        for (uint32_t i = 0; i < 64; ++i) {
            ASSERT_EQ(b.left[i], 0.0f) << i;
            ASSERT_EQ(b.right[i], 0.0f) << i;
        }
        // The meter must see the silence that went out: a NaN or infinity stored as a peak would
        // not decay away.
        EXPECT_EQ(rig.inst.plugin->meters.peakL.load(), 0.0f);

        rig.engine().clearLog();
        // Only the level changes; silent stays set, so the next finite block is free to answer
        // sleep.
        rig.engine().level = 0.5f;
        EventList again;
        again.noteOn(0, 62, 0.5);
        Block next(64);
        next.process.in_events = again.clap();
        EXPECT_EQ(rig.inst.clap->process(rig.inst.clap, &next.process), CLAP_PROCESS_SLEEP)
            << "a finite block follows isSilent again";
        // No "params" before the note: recovering from the bad block does not make another rebuild
        // due.
        EXPECT_EQ(rig.engine().calls(), (Calls{"on 0 0 62 -1 0.5000", "process 64"}));
        EXPECT_EQ(next.left[0], 0.5f);
        EXPECT_EQ(next.right[63], 0.5f);
    }
}

// Values replace the stored base, while modulation is kept beside it as an offset. The engine gets
// their sum, rounded and clamped for this integer parameter. Count starts at 12 in every case.
TEST(Processing, ParameterValueAndModulationRules) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(EventList&)> events;
        double base;       // stored value of Count afterwards
        // Stored as received, without clamping: an offset of 100 stays 100, and only the sum 12 +
        // 100 = 112 is brought down to 64.
        double mod;        // its modulation offset
        // With an offset of -4.4 the sum is 7.6, which reaches the engine as 8.
        double engineSees; // the real value handed to the engine
    } cases[] = {
        {"value clamps to max", [](EventList& e) { e.paramValue(0, kCount, 1000); }, 64, 0, 64},
        {"value clamps to min", [](EventList& e) { e.paramValue(0, kCount, -5); }, 1, 0, 1},
        {"per-note value changes the global value", [](EventList& e) { e.paramValue(0, kCount, 30, nullptr, 4, 0, 0, 60); },
         30, 0, 30},
        {"global modulation beyond the range; the engine sees the clamped sum",
         [](EventList& e) { e.paramMod(0, kCount, 100); }, 12, 100, 64},
        {"negative modulation", [](EventList& e) { e.paramMod(0, kCount, -4.4); }, 12, -4.4, 8},
        {"per-note modulation is ignored", [](EventList& e) { e.paramMod(0, kCount, 10, nullptr, 3); }, 12, 0, 12},
        {"non-finite values are ignored",
         [=](EventList& e) {
             // Clamping alone would turn the infinities into 64 and 1, so seeing 12 afterwards
             // shows that the events were dropped before the clamp.
             e.paramValue(0, kCount, nan);
             e.paramValue(0, kCount, inf);
             e.paramValue(0, kCount, -inf);
         },
         12, 0, 12},
        {"non-finite modulation is ignored",
         [=](EventList& e) {
             // A valid offset comes first, so the test shows that the bad ones leave it at 2 and
             // do not reset it to 0.
             e.paramMod(0, kCount, 2);
             e.paramMod(0, kCount, nan);
             e.paramMod(0, kCount, inf);
         },
         12, 2, 14},
        {"unknown ids are ignored",
         [](EventList& e) {
             e.paramValue(0, 54, 1);
             e.paramMod(0, 9999, 1);
         },
         12, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig<> rig;
        EventList events;
        c.events(events);
        rig.run(32, &events);
        EXPECT_EQ(rig.value(kCount), c.base);
        EXPECT_EQ(rig.inst.plugin->params.mods[kCount].load(), c.mod);
        EXPECT_EQ(rig.engine().lastReal[kCount], c.engineSees);
        // Lies below the parameter's minimum of 1, so a get_value that wrote nothing would be
        // noticed.
        double reported = -1;
        rig.inst.template ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->get_value(rig.inst.clap, kCount, &reported);
        EXPECT_EQ(reported, c.base) << "get_value reports the base value without modulation";
    }
}

// Event types only have meaning within their space, and core events use space 0. Both events are
// otherwise complete, so if the space went unchecked the note would sound and Count would become
// 40.
TEST(Processing, EventsOutsideTheCoreSpaceAreIgnored) {
    Rig<> rig;
    EventList events;
    clap_event_note_t note{};
    // The fields are size, time, space, type and flags; the 1 in third place is the foreign space.
    note.header = {sizeof(note), 0, 1, CLAP_EVENT_NOTE_ON, 0};
    note.key = 60;
    note.velocity = 1.0;
    events.add(&note.header);
    clap_event_param_value_t value{};
    value.header = {sizeof(value), 0, 7, CLAP_EVENT_PARAM_VALUE, 0};
    value.param_id = kCount;
    value.value = 40;
    events.add(&value.header);
    rig.run(16, &events);
    EXPECT_EQ(rig.engine().calls(), (Calls{"params", "process 16"}));
    EXPECT_EQ(rig.value(kCount), 12);
}

// A flush takes in values and modulation but drops notes and MIDI, even the controller that would
// silence everything. They are not saved for later either: the next block shows a rebuild and no
// note.
TEST(Processing, FlushAppliesParametersOnlyAndNeverRenders) {
    Rig<> rig;
    EventList events;
    events.noteOn(0, 60, 1.0);
    events.midi(0, 0x90, 60, 100);
    events.midi(0, 0xB0, 120, 0);
    events.paramValue(0, kCount, 33);
    events.paramMod(0, kSwarmLevel, 3);
    rig.flush(&events, nullptr);
    EXPECT_EQ(rig.engine().calls(), Calls{});
    EXPECT_EQ(rig.value(kCount), 33);
    EXPECT_EQ(rig.inst.plugin->params.mods[kSwarmLevel].load(), 3);
    // The change reaches the engine with the next block.
    rig.run(8);
    // The rebuild due from activation and the change made by the flush come out as one "params".
    EXPECT_EQ(rig.engine().calls(), (Calls{"params", "process 8"}));
    EXPECT_EQ(rig.engine().lastReal[kCount], 33);
}

TEST(Processing, FlushBeforeTheFirstActivationKeepsTheEngineUntouched) {
    // Built without Rig, whose constructor would activate the instance.
    TestHost host;
    Instance<RecordingMember> inst(host);
    EventList events;
    events.noteOn(0, 60, 1.0);
    events.paramValue(0, kSpecies, 3);
    auto* params = inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    params->flush(inst.clap, events.clap(), nullptr);
    EXPECT_EQ(inst.plugin->engine.calls(), Calls{});
    // The value is stored at once although the engine has not been touched, so it is already in
    // place when activation comes.
    EXPECT_EQ(inst.plugin->params.values[kSpecies].load(), 3);
}

// An output that cannot be used has to be noticed before any event is applied or anything
// rendered. All cases share one instance, so a call that slipped through would also show in the
// cases after it.
TEST(Processing, UnusableOutputsAreAnErrorAndChangeNothing) {
    Rig<> rig;
    // A level and a voice count other than zero, so that any rendering would show up in the meters
    // or the published count.
    rig.engine().level = 0.5f;
    rig.engine().active = 3;
    EventList events;
    events.noteOn(0, 60, 1.0);
    struct Case {
        const char* name;
        // Damages a block that is otherwise ready to render, so each case fails for one reason
        // only.
        std::function<void(Block&)> spoil;
    } cases[] = {
        {"mono output", [](Block& b) { b.buffer.channel_count = 1; }},
        {"no output port", [](Block& b) { b.process.audio_outputs_count = 0; }},
        {"null channel", [](Block& b) { b.channels[1] = nullptr; }},
        {"no 32-bit buffers", [](Block& b) { b.buffer.data32 = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block b(64);
        b.process.in_events = events.clap();
        c.spoil(b);
        EXPECT_EQ(rig.inst.clap->process(rig.inst.clap, &b.process), CLAP_PROCESS_ERROR);
        EXPECT_EQ(rig.engine().calls(), Calls{});
        EXPECT_EQ(rig.inst.plugin->meters.peakL.load(), 0.0f);
        EXPECT_EQ(rig.inst.plugin->voiceCount.load(), 0u);
    }
    // A null process record is answered with the same error instead of being read.
    EXPECT_EQ(rig.inst.clap->process(rig.inst.clap, nullptr), CLAP_PROCESS_ERROR);
}

TEST(Processing, OutputIsZeroedAndRenderedOverTheBlockOnly) {
    Rig<> rig;
    rig.engine().level = 0.25f;
    Block b(64);
    EXPECT_EQ(rig.inst.clap->process(rig.inst.clap, &b.process), CLAP_PROCESS_CONTINUE);
    // The buffer held 9 before the call. Exactly 0.25 shows that none of it is left, even if the
    // engine adds to the buffer; in that case 9.25 would appear.
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(b.left[i], 0.25f);
    EXPECT_EQ(b.left[64], 9.0f) << "nothing written past the block";
}

// The hold falls to 1/e in 0.35 s, which at 48000 Hz is 16800 samples. The three block sizes fit
// that span exactly, in 525, 168 and 1 blocks, so all must end at the same level however the time
// is divided.
TEST(Processing, MeterHoldDecaysOverPointThreeFiveSeconds) {
    for (uint32_t block : {32u, 100u, 16800u}) {
        SCOPED_TRACE(block);
        Rig<> rig;
        rig.engine().level = 1.0f;
        // One block at full level sets the peak to 1 before the silent blocks let it fall.
        rig.run(block);
        EXPECT_EQ(rig.inst.plugin->meters.peakL.load(), 1.0f);
        rig.engine().level = 0.0f;
        for (uint32_t done = 0; done < 16800; done += block) rig.run(block);
        // A tolerance is needed because the decay is multiplied in once per block, and rounding
        // differs between 525 steps and one.
        EXPECT_NEAR(rig.inst.plugin->meters.peakL.load(), std::exp(-1.0), 1e-4);
        EXPECT_NEAR(rig.inst.plugin->meters.peakR.load(), std::exp(-1.0), 1e-4);
        float l = 0, r = 0;
        // Reading the peaks for the editor must not clear them, so the stored value is compared
        // after the call.
        rig.inst.plugin->guiOutputPeaks(l, r);
        EXPECT_EQ(l, rig.inst.plugin->meters.peakL.load());
    }
}

// The decay a meter keeps for its last block length and rate is the one
// worked out afresh, whichever the block before was.
TEST(Processing, MeterDecayIsTheBlocksOwn) {
    struct Step {
        uint32_t frames;
        double rate;
    };
    // The order matters. It repeats a pair, returns to 64 frames after 1024, changes only the
    // rate, and mixes in zero and negative inputs, so a result kept under too narrow a key would
    // be handed out for the wrong block.
    const Step steps[] = {{0, 0.0},      {0, 48000.0}, {64, 48000.0}, {64, 48000.0}, {1024, 48000.0},
                          {64, 48000.0}, {64, 44100.0}, {64, 0.0},    {64, -1.0},    {0, 96000.0}};
    // One object for all steps, since a new one each time would have nothing remembered from the
    // step before.
    lumbra::PeakHolds meter;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.frames << " frames at " << step.rate);
        // Compared exactly: remembering the result must not alter it even in the last bit.
        EXPECT_EQ(meter.decayFor(step.frames, step.rate), lumbra::plugin::meterDecay(step.frames, step.rate));
    }
}

TEST(Processing, ResetZeroFramesAndSleep) {
    Rig<> rig;
    rig.engine().level = 0.8f;
    rig.engine().active = 5;
    rig.engine().eventCounter = 11;
    EXPECT_EQ(rig.run(64), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(rig.inst.plugin->guiVoiceCount(), 5u);
    EXPECT_EQ(rig.inst.plugin->guiEventCounter(), 11u);
    // Taken after a rendered block, so the checks below can tell a meter left alone from one that
    // was cleared or has decayed.
    const float peak = rig.inst.plugin->meters.peakL.load();

    // reset reaches the engine and leaves meters and counters alone
    rig.engine().clearLog();
    rig.inst.clap->reset(rig.inst.clap);
    EXPECT_EQ(rig.engine().calls(), Calls{"reset"});
    EXPECT_EQ(rig.inst.plugin->meters.peakL.load(), peak);
    EXPECT_EQ(rig.inst.plugin->guiVoiceCount(), 5u);

    // a zero-frame block ignores its events, keeps the meters, follows isSilent
    rig.engine().clearLog();
    rig.engine().silent = true;
    EventList events;
    // Has to be ignored and not merely delayed: Count still reads 12 once the call has returned.
    events.paramValue(0, kCount, 2);
    // With no frames to render, the status still follows the engine's isSilent, so clearing that
    // flag below turns sleep into continue.
    EXPECT_EQ(rig.run(0, &events), CLAP_PROCESS_SLEEP);
    EXPECT_EQ(rig.inst.plugin->meters.peakL.load(), peak);
    EXPECT_EQ(rig.value(kCount), 12);
    rig.engine().silent = false;
    EXPECT_EQ(rig.run(0), CLAP_PROCESS_CONTINUE);
}

TEST(Processing, DenormalsAreFlushedDuringProcessOnly) {
#if defined(__x86_64__) || defined(__i386__)
    Rig<> rig;
    // Reads the SSE control register of this thread. In 0x8040, bit 15 is flush-to-zero and bit 6
    // is denormals-are-zero.
    const unsigned before = _mm_getcsr();
    // Both bits must be off to begin with, or finding them set during process would show nothing.
    ASSERT_EQ(before & 0x8040u, 0u);
    rig.run(4);
    EXPECT_EQ(rig.engine().csr & 0x8040u, 0x8040u) << "flush-to-zero and denormals-are-zero while rendering";
    // Compares the whole register and not just the two bits, because the host's thread must get
    // back its rounding mode and exception masks too.
    EXPECT_EQ(_mm_getcsr(), before) << "the control state is restored";
    rig.flush(nullptr, nullptr);
#else
    GTEST_SKIP() << "x86 only";
#endif
}

}  // namespace
