// What a host may send, over the six modules loaded through the headless
// host: note-ons whose velocity and note expressions are not numbers or out
// of range, notes addressed out of range, parameters by their keys, a
// transport that is not one, and every sample rate a module accepts or
// refuses. Nothing that reaches the host may be non-finite, and
// the sound must come back with the next plain note.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scene/layers/host_params.h"
#include "scene/tables/table.h"
#include "tools/host/host.h"
#include "tools/host/param_text.h"
#include "six_modules.h"

using lumbra::host::EventList;
using lumbra::host::Host;
using lumbra::host::Module;

namespace {

using moduletest::kModules;
using moduletest::ModuleCase;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kBadValues[] = {std::numeric_limits<double>::quiet_NaN(), kInf, -kInf, -1.0, 2.0, 1e30};

// A module loaded once for all its instances.
struct Loaded {
    Module module;
    explicit Loaded(const ModuleCase& m) {
        std::string error;
        EXPECT_TRUE(module.load(m.clap, error)) << error;
    }
};

struct Instance {
    Host host;
    Instance(const Loaded& loaded, const ModuleCase& m) {
        std::string error;
        EXPECT_TRUE(host.create(loaded.module, "", error)) << error;
        if (m.preset) {
            EXPECT_TRUE(host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", m.preset, error)) << error;
        }
    }
};

// What the blocks of a run showed.
struct Heard {
    uint32_t nonFiniteBlocks = 0;
    uint32_t sleepsOverNonFinite = 0;
    float peak = 0.0f;

    void block(Host& host, uint32_t frames, clap_process_status status) {
        bool finite = true;
        for (uint32_t c = 0; c < 2; ++c) {
            const float* x = host.output(c);
            for (uint32_t i = 0; i < frames; ++i) {
                finite = finite && std::isfinite(x[i]);
                if (std::isfinite(x[i])) peak = std::max(peak, std::fabs(x[i]));
            }
        }
        if (!finite) {
            ++nonFiniteBlocks;
            if (status == CLAP_PROCESS_SLEEP) ++sleepsOverNonFinite;
        }
    }
};

Heard play(Host& host, double seconds, uint32_t frames, const EventList* first = nullptr) {
    Heard heard;
    const auto blocks = static_cast<int>(seconds * host.sampleRate() / frames);
    for (int b = 0; b < blocks; ++b) heard.block(host, frames, host.process(frames, b == 0 ? first : nullptr));
    return heard;
}

clap_event_note_expression_t expression(int32_t id, int16_t key, double value) {
    clap_event_note_expression_t e{};
    e.header.size = sizeof(e);
    e.header.time = 0;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_NOTE_EXPRESSION;
    e.expression_id = id;
    e.note_id = -1;
    e.port_index = 0;
    e.channel = 0;
    e.key = key;
    e.value = value;
    return e;
}

// The note-on with the bad value as its velocity and as every note
// expression, the same key through MIDI with every byte at its top, and a
// transport whose tempo and positions are the bad value or the extremes.
TEST(HostInput, BadNotesAndTransportNeverReachTheHostAndTheNextNoteSounds) {
    for (const ModuleCase& m : kModules) {
        const Loaded loaded(m);
        for (double bad : kBadValues) {
            SCOPED_TRACE(testing::Message() << m.name << " value " << bad);
            Instance inst(loaded, m);
            ASSERT_TRUE(inst.host.activate(48000, 1, 256));
            ASSERT_TRUE(inst.host.startProcessing());
            clap_event_transport_t transport{};
            transport.header.size = sizeof(transport);
            transport.header.type = CLAP_EVENT_TRANSPORT;
            transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                              CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
                              CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_IS_LOOP_ACTIVE;
            transport.tempo = bad;
            transport.tempo_inc = bad;
            transport.song_pos_beats = INT64_MAX;
            transport.song_pos_seconds = INT64_MIN;
            transport.loop_start_beats = INT64_MIN;
            transport.loop_end_beats = INT64_MAX;
            transport.bar_start = INT64_MIN;
            transport.bar_number = INT32_MIN;
            transport.tsig_num = 0;
            transport.tsig_denom = 0;
            inst.host.setTransport(&transport);

            EventList bad1;
            bad1.noteOn(0, 60, bad);
            for (int32_t id = CLAP_NOTE_EXPRESSION_VOLUME; id <= CLAP_NOTE_EXPRESSION_PRESSURE; ++id) {
                const clap_event_note_expression_t e = expression(id, 60, bad);
                bad1.add(&e.header);
            }
            bad1.midi(0, 0x9F, 0xFF, 0xFF, 0xFFFF);
            const Heard heard = play(inst.host, 0.2, 256, &bad1);
            EventList off;
            off.noteOff(0, 60);
            off.midi(0, 0x8F, 0x7F, 0);
            const Heard after = play(inst.host, 0.1, 256, &off);

            EventList plain;
            plain.noteOn(0, 62, 0.8);
            const Heard note = play(inst.host, 1.0, 256, &plain);
            for (const Heard* h : {&heard, &after, &note}) {
                EXPECT_EQ(h->nonFiniteBlocks, 0u);
                EXPECT_EQ(h->sleepsOverNonFinite, 0u);
            }
            EXPECT_GT(note.peak, 1e-2f) << "the plain note sounds";
            inst.host.setTransport(nullptr);
        }
    }
}

// Note addressing: a note-on names one playable key (key 0..127, channel
// 0..15, port 0 or more) or is dropped; a note-off or choke takes -1 as
// "every value" and is dropped for any other value out of range, so it
// never lets go of a key that is really held (key 128 is not key 0, channel
// 16 not channel 0, key -5 not every key). An instrument lets go of the
// notes a wildcard matches; the scene, which only keeps a set of held keys
// for its gate, clears the whole set on a -1 in channel or key.
struct NoteAddressCase {
    const char* name;
    uint16_t type;    // the event under test
    int16_t port, channel, key;
    int16_t heldKey;  // a plain note held on port 0, channel 0 before it; -1 none
    bool sounds;      // dropped: the held note goes on as if it never came
    // The scene lets go where an instrument's note sounds on: a negative key
    // or channel clears the scene's whole held set.
    bool sceneReleases = false;
};

const NoteAddressCase kNoteAddressCases[] = {
    {"OnKey128", CLAP_EVENT_NOTE_ON, 0, 0, 128, -1, false},
    {"OnKey200", CLAP_EVENT_NOTE_ON, 0, 0, 200, -1, false},
    {"OnChannel16", CLAP_EVENT_NOTE_ON, 0, 16, 60, -1, false},
    {"OnPortWildcard", CLAP_EVENT_NOTE_ON, -1, 0, 60, -1, false},
    {"OnKeyWildcard", CLAP_EVENT_NOTE_ON, 0, 0, -1, -1, false},
    {"OnChannelWildcard", CLAP_EVENT_NOTE_ON, 0, -1, 60, -1, false},
    {"OffKey128KeepsKey0", CLAP_EVENT_NOTE_OFF, 0, 0, 128, 0, true},
    {"OffKey200KeepsKey72", CLAP_EVENT_NOTE_OFF, 0, 0, 200, 72, true},
    {"OffChannel16KeepsChannel0", CLAP_EVENT_NOTE_OFF, 0, 16, 60, 60, true},
    {"OffKeyMinus5", CLAP_EVENT_NOTE_OFF, 0, 0, -5, 60, true, true},
    {"OffChannelMinus7", CLAP_EVENT_NOTE_OFF, 0, -7, 60, 60, true, true},
    {"OffPortMinus2", CLAP_EVENT_NOTE_OFF, -2, 0, 60, 60, true},
    {"ChokeKey128KeepsKey0", CLAP_EVENT_NOTE_CHOKE, 0, 0, 128, 0, true},
    {"ChokeKeyMinus5", CLAP_EVENT_NOTE_CHOKE, 0, 0, -5, 60, true, true},
    {"ChokeChannelMinus7", CLAP_EVENT_NOTE_CHOKE, 0, -7, 60, 60, true, true},
    // What a note-off does release: the key itself and the wildcards.
    {"OffTheKey", CLAP_EVENT_NOTE_OFF, 0, 0, 60, 60, false},
    {"OffEveryKey", CLAP_EVENT_NOTE_OFF, -1, -1, -1, 60, false},
    {"OffEveryChannel", CLAP_EVENT_NOTE_OFF, 0, -1, 60, 60, false},
    {"OffEveryKeyOfChannel0", CLAP_EVENT_NOTE_OFF, 0, 0, -1, 60, false},
    {"OffEveryPort", CLAP_EVENT_NOTE_OFF, -1, 0, 60, 60, false},
    {"ChokeEveryKey", CLAP_EVENT_NOTE_CHOKE, -1, -1, -1, 60, false},
    // A wildcard that matches no held note: the scene clears its set all the
    // same (and, above, for any other negative key or channel).
    {"OffEveryChannelOtherKey", CLAP_EVENT_NOTE_OFF, 0, -1, 72, 60, true, true},
    {"OffEveryKeyOfChannel5", CLAP_EVENT_NOTE_OFF, 0, 5, -1, 60, true, true},
    {"ChokeEveryChannelOtherKey", CLAP_EVENT_NOTE_CHOKE, 0, -1, 72, 60, true, true},
};

class NoteAddressing : public testing::TestWithParam<NoteAddressCase> {};

// Both channels of 1.5 s of blocks, the event (if any) at the start of
// the block at 0.5 s, from an instance whose every random seed is 7 (a seeded
// render is the same from one instance to the next).
std::vector<float> seededRun(const Loaded& loaded, const ModuleCase& m, int16_t heldKey, const EventList* event) {
    Instance inst(loaded, m);
    EventList sets;
    for (uint32_t i = 0; i < inst.host.paramCount(); ++i) {
        clap_param_info_t info{};
        if (inst.host.paramInfo(i, info) && std::string(info.name).ends_with("Random Seed"))
            sets.paramValue(0, info.id, 7.0);
    }
    if (m.scene) {
        // Notes open the gate; a short release with no effect tails, so a
        // closed gate is soon silent.
        sets.paramValue(0, lumbrascene::kSceneGate, 2.0);
        sets.paramValue(0, lumbrascene::kSceneRelease, 0.3);
        sets.paramValue(0, lumbrascene::kSceneTails, 1.0);
    }
    inst.host.flushParams(&sets);
    EXPECT_TRUE(inst.host.activate(48000, 1, 256));
    EXPECT_TRUE(inst.host.startProcessing());
    EventList hold;
    if (heldKey >= 0) hold.noteOn(0, heldKey, 0.9);
    constexpr int kBlocks = 280;  // 1.5 s
    constexpr int kAt = 94;       // 0.5 s
    std::vector<float> out;
    out.reserve(2 * 256 * kBlocks);
    for (int b = 0; b < kBlocks; ++b) {
        inst.host.process(256, b == 0 ? &hold : (b == kAt ? event : nullptr));
        for (uint32_t c = 0; c < 2; ++c) out.insert(out.end(), inst.host.output(c), inst.host.output(c) + 256);
    }
    return out;
}

// The rows of a process share its modules, loaded once, and the run without
// an event of each module and held key: it is the same for every row.
const Loaded& residentModule(const ModuleCase& m) {
    static std::map<std::string, std::unique_ptr<Loaded>> loaded;
    std::unique_ptr<Loaded>& slot = loaded[m.name];
    if (!slot) slot = std::make_unique<Loaded>(m);
    return *slot;
}

const std::vector<float>& plainRun(const Loaded& loaded, const ModuleCase& m, int16_t heldKey) {
    static std::map<std::pair<std::string, int16_t>, std::vector<float>> runs;
    const auto key = std::make_pair(std::string(m.name), heldKey);
    auto it = runs.find(key);
    if (it == runs.end()) it = runs.emplace(key, seededRun(loaded, m, heldKey, nullptr)).first;
    return it->second;
}

TEST_P(NoteAddressing, EveryModuleAddressesNotesAlike) {
    const NoteAddressCase& c = GetParam();
    EventList event;
    event.noteEvent(c.type, 0, c.key, 0.9, -1, c.port, c.channel);
    for (const ModuleCase& m : kModules) {
        SCOPED_TRACE(m.name);
        const Loaded& loaded = residentModule(m);
        const std::vector<float>& plain = plainRun(loaded, m, c.heldKey);
        const std::vector<float> heard = seededRun(loaded, m, c.heldKey, &event);
        float peak = 0.0f;
        for (float x : plain) peak = std::max(peak, std::fabs(x));
        if (c.heldKey >= 0) {
            ASSERT_GT(peak, 1e-4f) << "the held note sounds";
        } else {
            EXPECT_EQ(peak, 0.0f) << "no note, no sound";
        }
        const bool sounds = c.sounds && !(m.scene && c.sceneReleases);
        if (sounds || c.heldKey < 0)
            EXPECT_TRUE(plain == heard) << "the event is dropped";
        else
            EXPECT_FALSE(plain == heard) << "the held note is let go";
    }
}

INSTANTIATE_TEST_SUITE_P(HostInput, NoteAddressing, testing::ValuesIn(kNoteAddressCases),
                         [](const testing::TestParamInfo<NoteAddressCase>& info) { return info.param.name; });

// The parameter keys (org.lumbra.param-keys/1) of every module: every
// listed parameter has a key of its own, the host finds the parameter by
// it, and a value set on that parameter is the value the module then holds.
class ParamKeys : public testing::TestWithParam<ModuleCase> {};

TEST_P(ParamKeys, EveryListedKeySetsItsParameter) {
    const ModuleCase& m = GetParam();
    const Loaded loaded(m);
    Host host;
    std::string error;
    ASSERT_TRUE(host.create(loaded.module, "", error)) << error;
    const uint32_t n = host.paramCount();
    ASSERT_GT(n, 0u);
    std::vector<std::pair<std::string, clap_param_info_t>> listed;
    std::set<std::string> keys;
    EventList sets;
    for (uint32_t i = 0; i < n; ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(host.paramInfo(i, info)) << i;
        std::string key;
        ASSERT_TRUE(host.paramKey(info.id, key)) << info.name;
        ASSERT_FALSE(key.empty()) << info.name;
        EXPECT_TRUE(keys.insert(key).second) << "a second parameter with the key " << key;
        // A value other than the default, in range.
        sets.paramValue(0, info.id, info.default_value != info.max_value ? info.max_value : info.min_value);
        listed.emplace_back(key, info);
    }
    ASSERT_TRUE(host.flushParams(&sets));
    // The lookup by key walks the whole list, so the scene's thousands are
    // sampled evenly; the uniqueness above covers every key.
    const uint32_t stride = std::max<uint32_t>(1, n / 256);
    for (uint32_t i = 0; i < n; ++i) {
        const auto& [key, info] = listed[i];
        double value = 0.0;
        ASSERT_TRUE(host.paramValue(info.id, value)) << key;
        EXPECT_EQ(value, info.default_value != info.max_value ? info.max_value : info.min_value) << key;
        if (i % stride != 0 && i + 1 != n) continue;
        clap_param_info_t found{};
        ASSERT_TRUE(host.findParam(key, found)) << key;
        EXPECT_EQ(found.id, info.id) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(HostInput, ParamKeys, testing::ValuesIn(kModules),
                         [](const testing::TestParamInfo<ModuleCase>& info) { return info.param.name; });

// Values typed for lumbra-render's --set, read through each module's own
// text reading (tools/host/param_text.h): every range edge and default as
// the module shows it reads back to the same text, a hair beyond either
// edge is refused, and so is a choice or stepped value that is not one.
class ParamTexts : public testing::TestWithParam<ModuleCase> {};

// The shown text of an edge with its number moved outward: by a thousandth
// (and a thousandth more, for an edge at 0) when the text is the edge
// itself ("20.00 s" -> "20.03 s"), by ten times when the edge is shown
// rounded (a settle rate from 0.005 /s shows "0.01 /s" -> "0.001 /s").
std::string beyond(const std::string& shown, bool up, bool exact) {
    char* end = nullptr;
    const double n = std::strtod(shown.c_str(), &end);
    const double step = exact ? std::fabs(n) * 1e-3 + 1e-3 : std::fabs(n) * (up ? 9.0 : 0.9) + (n == 0.0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", up ? n + step : n - step);
    return buf + std::string(end);
}

TEST_P(ParamTexts, EveryShownValueReadsBackAndWhatLiesBeyondIsRefused) {
    const ModuleCase& m = GetParam();
    const Loaded loaded(m);
    Host host;
    std::string error;
    ASSERT_TRUE(host.create(loaded.module, "", error)) << error;
    for (uint32_t i = 0; i < host.paramCount(); ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(host.paramInfo(i, info));
        if (info.flags & CLAP_PARAM_IS_READONLY) continue;
        SCOPED_TRACE(info.name);
        auto accepts = [&](const std::string& text) {
            double v = 0;
            std::string why;
            const bool ok = lumbra::host::paramFromText(host, info, text, v, why);
            EXPECT_TRUE(ok) << text << ": " << why;
            return ok ? lumbra::host::paramValueText(host, info, v) : std::string();
        };
        auto refuses = [&](const std::string& text, const char* because) {
            double v = -99.0;
            std::string why;
            EXPECT_FALSE(lumbra::host::paramFromText(host, info, text, v, why)) << text;
            EXPECT_NE(why.find(because), std::string::npos) << text << ": " << why;
            EXPECT_EQ(v, -99.0) << text;
        };
        for (double edge : {info.min_value, info.max_value, info.default_value}) {
            const std::string shown = lumbra::host::paramValueText(host, info, edge);
            EXPECT_EQ(accepts(shown), shown);
        }
        const std::vector<std::string> labels = lumbra::host::paramChoiceLabels(host, info);
        if (!labels.empty()) {
            refuses(lumbra::host::numberText(info.max_value + 1), "not one of ");
            refuses(lumbra::host::numberText(info.min_value + 0.5), "not one of ");
            continue;
        }
        for (bool up : {false, true}) {
            const double edge = up ? info.max_value : info.min_value;
            const std::string shown = lumbra::host::paramValueText(host, info, edge);
            double read = 0;
            std::string why;
            const bool exact = lumbra::host::paramFromText(host, info, shown, read, why) && read == edge;
            if (std::isfinite(std::strtod(shown.c_str(), nullptr)))
                refuses(beyond(shown, up, exact), "outside its range ");
        }
        if ((info.flags & CLAP_PARAM_IS_STEPPED) && info.default_value + 0.5 < info.max_value)
            refuses(lumbra::host::numberText(info.default_value + 0.5), "not a whole number");
    }

    // A bare number is in the unit the module shows; the unit may be given.
    struct Same {
        const char* key;
        const char* bare;
        const char* withUnit;
    } same[] = {{"attack", "300", "300 ms"}, {"attack", "2000", "2 s"},       {"release", "1500", "1.5 s"},
                {"gain", "-6", "-6 dB"},     {"sustain", "50", "50 %"},       {"filter_cutoff", "2000", "2 kHz"},
                {"filter_type", "1", "bandpass"},
                // a decimal comma is the point
                {"attack", "1.5", "1,5"},    {"release", "2500", "2,5 s"},    {"filter_cutoff", "1500", "1,5 kHz"},
                {"gain", "-6.5", "-6,5 dB"}};
    for (const Same& c : same) {
        SCOPED_TRACE(testing::Message() << c.key << " = " << c.bare);
        clap_param_info_t info{};
        ASSERT_TRUE(host.findParam(c.key, info));
        double bare = -1, withUnit = -2;
        std::string why;
        EXPECT_TRUE(lumbra::host::paramFromText(host, info, c.bare, bare, why)) << why;
        EXPECT_TRUE(lumbra::host::paramFromText(host, info, c.withUnit, withUnit, why)) << why;
        EXPECT_EQ(bare, withUnit);
    }

    // Text after the number that the module would pass over is refused,
    // naming the unit the row takes, and so is a number holding a point and
    // a comma, or two commas, which could be read as more than one number.
    struct Refused {
        const char* key;
        const char* text;
        const char* because;
    } refused[] = {{"attack", "300 Hz", "'Hz' is not read here: give a number in ms"},
                   {"attack", "1.000,5", "a number with a point and a comma, or two commas, is not read"},
                   {"filter_cutoff", "1,000,5 Hz", "give one decimal point and no digit grouping (range"},
                   {"attack", "90000,5", "outside its range "},
                   {"gain", "-6 dB!", "'dB!' is not read here: give a number in dB"},
                   {"sustain", "50 % more", "'% more' is not read here: give a number in %"},
                   {"filter_type", "1 pole", "not one of "}};
    for (const Refused& c : refused) {
        SCOPED_TRACE(testing::Message() << c.key << " = " << c.text);
        clap_param_info_t info{};
        ASSERT_TRUE(host.findParam(c.key, info));
        double v = -99.0;
        std::string why;
        EXPECT_FALSE(lumbra::host::paramFromText(host, info, c.text, v, why));
        EXPECT_NE(why.find(c.because), std::string::npos) << why;
        EXPECT_EQ(v, -99.0);
    }
}

INSTANTIATE_TEST_SUITE_P(HostInput, ParamTexts, testing::ValuesIn(kModules),
                         [](const testing::TestParamInfo<ModuleCase>& info) { return info.param.name; });

// The scene with one layer of every type, each as its table's defaults,
// behind a gate that is always open.
void everyLayer(Host& host) {
    EventList sets;
    sets.paramValue(0, lumbrascene::kSceneGate, 0.0);
    for (uint32_t slot = 0; slot < lumbrascene::kSlotCount; slot += lumbrascene::kInstancesPerType)
        sets.paramValue(0, lumbrascene::slotParamId(slot, lumbrascene::kSlotActive), 1.0);
    host.flushParams(&sets);
}

// Every positive rate activates: inside 8 kHz..768 kHz the engines run at
// the host's rate, outside it at the nearer bound, and either way every block
// stays finite and under the output's ceiling with two keys held. Zero,
// negative, infinite and not-a-number rates are refused.
TEST(HostInput, EveryModuleActivatesAtEveryPositiveRateAndPlaysBounded) {
    struct Rate {
        double hz;
        bool accepted;
    };
    const Rate rates[] = {
        {8000.0, true},   {22050.0, true}, {44100.0, true},    {96000.0, true}, {192000.0, true},
        {384000.0, true}, {1.0, true},     {1234.5678, true},  {7999.0, true},  {2.0e6, true},
        {0.0, false},     {-48000.0, false}, {kInf, false},    {-kInf, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const ModuleCase& m : kModules) {
        const Loaded loaded(m);
        for (const Rate& r : rates) {
            SCOPED_TRACE(testing::Message() << m.name << " at " << r.hz);
            Instance inst(loaded, m);
            if (m.scene) everyLayer(inst.host);
            ASSERT_EQ(inst.host.activate(r.hz, 1, 512), r.accepted);
            if (!r.accepted) continue;
            ASSERT_TRUE(inst.host.startProcessing());
            EventList on;
            on.noteOn(0, 60, 1.0);
            on.noteOn(0, 72, 1.0);
            // A quarter second at the rates of the designed range a host
            // offers, 32 blocks at the others.
            const double seconds = r.hz >= 8000.0 && r.hz <= 384000.0 ? 0.25 : 32.0 * 512.0 / r.hz;
            const Heard heard = play(inst.host, seconds, 512, &on);
            EXPECT_EQ(heard.nonFiniteBlocks, 0u);
            EXPECT_LE(heard.peak, 4.0f);
        }
    }
}

}  // namespace
