// What the engine tests of every instrument share: the expected-row table of
// a parameter table, the checks every built-in preset table must pass, and a
// rig that plays an engine from real parameter values into growing buffers.
//
//   struct Rig : lumbra::test::EngineRig<MyEngine, MyParams, kParamCount> {
//       Rig() : EngineRig(kParams, engineParams) { set(kParamX, 3); start(); }
//   };
//   Rig rig;  rig.engine->noteOn(...);  rig.render(0.5);  rms(rig);
//
// Test code only: everything here may allocate. Call it from the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/presets/params.h"
#include "framework/presets/preset.h"
#include "framework/presets/preset_library.h"

namespace lumbra::test {

// ---------------------------------------------------------------------------
// Parameter tables

// One row as a table should hold it. Log rows store 0..1, so min and max are 0
// and 1 there and the real range and default are given separately.
struct ExpectedRow {
    const char* key;
    const char* name;
    const char* group;
    uint32_t kind;
    double min, max, def;
    const char* unit;
    double logMin, logMax, realDefault;  // log rows only
};

// Holds `table` to `expected` row by row: ids, keys (unique), names, groups,
// kinds, ranges, defaults, units, log ranges (a log row's real default within
// `logTolerance` of its value), labels present exactly on choice rows and a
// help text on every row.
inline void expectParamRows(const ParamDesc* table, uint32_t count, const ExpectedRow* expected,
                            double logTolerance) {
    std::set<std::string> keys;
    for (uint32_t i = 0; i < count; ++i) {
        const ParamDesc& row = table[i];
        const ExpectedRow& e = expected[i];
        SCOPED_TRACE(e.key);
        EXPECT_EQ(row.id, i);
        EXPECT_STREQ(row.key, e.key);
        EXPECT_STREQ(row.name, e.name);
        EXPECT_STREQ(row.group, e.group);
        EXPECT_EQ(row.kind, e.kind);
        EXPECT_EQ(row.min, e.min);
        EXPECT_EQ(row.max, e.max);
        EXPECT_EQ(row.defaultValue, e.def);
        ASSERT_NE(row.unit, nullptr);
        EXPECT_STREQ(row.unit, e.unit);
        ASSERT_NE(row.description, nullptr);
        EXPECT_GT(std::strlen(row.description), 10u);
        EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key";
        EXPECT_LE(row.min, row.defaultValue);
        EXPECT_LE(row.defaultValue, row.max);
        if (e.kind == ParamKind::Log) {
            EXPECT_EQ(row.logMin, e.logMin);
            EXPECT_EQ(row.logMax, e.logMax);
            EXPECT_NEAR(paramToReal(row, row.defaultValue), e.realDefault, e.realDefault * logTolerance);
        } else {
            EXPECT_EQ(row.logMin, 0.0);
            EXPECT_EQ(row.logMax, 0.0);
        }
        if (e.kind == ParamKind::Choice) {
            ASSERT_NE(row.labels, nullptr);
            EXPECT_EQ(row.max, row.labelCount - 1.0);
        } else {
            EXPECT_EQ(row.labels, nullptr);
            EXPECT_EQ(row.labelCount, 0u);
        }
    }
}

// The real value of every row at its default (the framework's).
using lumbra::defaultReals;

// The defaults overwritten by a parsed preset's values.
inline void presetReals(const ParamDesc* table, uint32_t count, const PresetData& data, double* real) {
    defaultReals(table, count, real);
    for (const auto& [id, stored] : data.values)
        if (id < count) real[id] = paramToReal(table[id], stored);
}

// ---------------------------------------------------------------------------
// Built-in presets

// Parses every built-in with `parse` (the instrument's parsePreset): stems in
// strictly ascending order, each text a whole preset ending with a line feed
// whose values name every parameter once, in id order. `each` is then called
// with the row and its parsed data for the instrument's own checks.
template <class Parse, class Each>
void expectBuiltinsParse(const BuiltinPreset* rows, uint32_t rowCount, uint32_t paramCount, Parse parse,
                         Each each) {
    for (uint32_t i = 0; i < rowCount; ++i) {
        const BuiltinPreset& row = rows[i];
        SCOPED_TRACE(row.stem);
        if (i > 0) {
            EXPECT_LT(std::strcmp(rows[i - 1].stem, row.stem), 0) << "stems out of order";
        }
        const std::string text = row.text;
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        PresetData data;
        std::string error;
        ASSERT_TRUE(parse(row.text, std::strlen(row.text), data, error)) << error;
        ASSERT_EQ(data.values.size(), paramCount);
        for (uint32_t id = 0; id < paramCount; ++id) EXPECT_EQ(data.values[id].first, id);
        each(row, data);
    }
}

// ---------------------------------------------------------------------------
// Engine frame

// A default-constructed `engine` before prepare: no tail, silent, no voice and
// no event counted; a note given the record is ignored and a block renders
// zeros over what the buffers held.
template <class Engine, class Params>
void expectUnpreparedQuiet(Engine& engine, const Params& record) {
    EXPECT_EQ(engine.tailSeconds(), 0.0f);
    EXPECT_TRUE(engine.isSilent());
    EXPECT_EQ(engine.activeVoiceCount(), 0u);
    EXPECT_EQ(engine.eventCounter, 0u);
    engine.setParams(record);
    engine.noteOn(0, 0, 60, -1, 1.0);
    float l[64], r[64];
    std::fill(l, l + 64, 1.0f);
    std::fill(r, r + 64, 1.0f);
    engine.process(l, r, 64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(l[i], 0.0f);
        EXPECT_EQ(r[i], 0.0f);
    }
    EXPECT_EQ(engine.activeVoiceCount(), 0u);
}

// Note-off and choke matching, with -1 wildcards unless a table says not, over four voices started as
// (port 0, channel 0, key 60, id 7), (0, 0, 60, id 10), (0, 1, 62, id 8) and
// (1, 0, 64, no id): the call, and how many voices still sound after it.
struct NoteMatchCase {
    int16_t port, channel, key;
    int32_t noteId;
    uint32_t remaining;
};
inline constexpr NoteMatchCase kNoteMatchCases[] = {
    {0, 0, 60, -1, 2},  {5, 5, 5, 7, 3},   {-1, -1, -1, -1, 0}, {-1, -1, 60, -1, 2}, {-1, 1, -1, -1, 3},
    {1, -1, -1, -1, 3}, {0, 0, 64, -1, 4}, {0, 0, 60, 99, 4},   {1, 0, 64, -1, 3},   {-1, -1, -1, 8, 3},
};
// The same four voices by the rule without wildcards (river, night): a note
// id answers only the voice started with it, -1 in port, channel or key
// matches no voice, and a voice started without an id answers only by its
// port, channel and key.
inline constexpr NoteMatchCase kExactNoteMatchCases[] = {
    {0, 0, 60, -1, 2},  {5, 5, 5, 7, 3},   {-1, -1, -1, -1, 4}, {-1, -1, 60, -1, 4}, {-1, 1, -1, -1, 4},
    {1, -1, -1, -1, 4}, {0, 0, 64, -1, 4}, {0, 0, 60, 99, 4},   {1, 0, 64, -1, 3},   {-1, -1, -1, 8, 3},
    {1, 0, 64, 5, 4},   {1, 0, 64, 8, 3},  {0, 0, 60, 10, 3},
};

// Runs every case through noteOff and through choke, each on a fresh rig from
// `makeRig()` (a prepared rig whose release ends within 0.1 s).
template <class MakeRig, std::size_t N = std::size(kNoteMatchCases)>
void expectNoteMatching(MakeRig makeRig, const NoteMatchCase (&cases)[N] = kNoteMatchCases) {
    for (bool useChoke : {false, true}) {
        for (const NoteMatchCase& c : cases) {
            SCOPED_TRACE(testing::Message() << (useChoke ? "choke " : "noteOff ") << c.port << "," << c.channel
                                            << "," << c.key << " id " << c.noteId);
            auto rig = makeRig();
            rig->engine->noteOn(0, 0, 60, 7, 1.0);
            rig->engine->noteOn(0, 0, 60, 10, 1.0);
            rig->engine->noteOn(0, 1, 62, 8, 1.0);
            rig->engine->noteOn(1, 0, 64, -1, 1.0);
            rig->render(0.01);
            if (useChoke) {
                rig->engine->choke(c.port, c.channel, c.key, c.noteId);
            } else {
                rig->engine->noteOff(c.port, c.channel, c.key, c.noteId);
                rig->render(0.1);  // the short release ends
            }
            EXPECT_EQ(rig->engine->activeVoiceCount(), c.remaining);
        }
    }
}

// ---------------------------------------------------------------------------
// Rendering

// An engine with a parameter set in real units, rendering into growing
// buffers. The constructor fills the defaults; set() what differs, then
// start() prepares the engine (for blocks of up to maxFrames) and hands it
// the record.
template <class Engine, class Params, uint32_t Count>
struct EngineRig {
    using Convert = Params (*)(const double*);

    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    const ParamDesc* table;
    Convert convert;
    double real[Count];
    double sampleRate;
    uint32_t maxFrames = 512;
    std::vector<float> left, right;

    EngineRig(const ParamDesc* paramTable, Convert toRecord, double sr = 48000.0)
        : table(paramTable), convert(toRecord), sampleRate(sr) {
        defaultReals(table, Count, real);
    }

    void start() {
        engine->prepare(sampleRate, maxFrames);
        apply();
    }
    EngineRig& set(uint32_t id, double value) {
        real[id] = value;
        return *this;
    }
    void apply() { engine->setParams(convert(real)); }
    Params record() const { return convert(real); }

    void render(double seconds, uint32_t block = 256) {
        renderFrames(static_cast<uint32_t>(seconds * sampleRate), block);
    }
    void renderFrames(uint32_t frames, uint32_t block = 256) {
        std::vector<float> l(block), r(block);
        while (frames > 0) {
            const uint32_t n = std::min(frames, block);
            engine->process(l.data(), r.data(), n);
            left.insert(left.end(), l.begin(), l.begin() + n);
            right.insert(right.end(), r.begin(), r.begin() + n);
            frames -= n;
        }
    }
    void clear() {
        left.clear();
        right.clear();
    }
};

// Root-mean-square over both channels of a rig's output from sample `from` on.
template <class Rig>
double rms(const Rig& rig, size_t from = 0) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = from; i < rig.left.size(); ++i, ++n)
        sum += static_cast<double>(rig.left[i]) * rig.left[i] + static_cast<double>(rig.right[i]) * rig.right[i];
    return n ? std::sqrt(sum / (2.0 * n)) : 0.0;
}

// RMS in dB over both channels of seconds [from, to) of a rig's output.
template <class Rig>
double windowDb(const Rig& rig, double from, double to) {
    double sum = 0.0;
    const size_t a = static_cast<size_t>(from * rig.sampleRate), b = static_cast<size_t>(to * rig.sampleRate);
    for (size_t i = a; i < b && i < rig.left.size(); ++i)
        sum += static_cast<double>(rig.left[i]) * rig.left[i] + static_cast<double>(rig.right[i]) * rig.right[i];
    return 10.0 * std::log10(sum / (2.0 * static_cast<double>(b - a)) + 1e-30);
}

// A sound a note starts of its own that follows the envelope up.
// `play(attackMs)` returns a rig holding 1.6 s of it played behind an attack
// of that many ms. Behind 700 ms it reaches, once risen, the level a 1 ms
// attack gives it at once, and is well under that on the way up.
template <class Play>
void expectRisesWithTheEnvelope(Play play) {
    const auto slow = play(700.0), fast = play(1.0);
    ASSERT_GT(windowDb(*fast, 0.8, 1.4), -80.0);
    EXPECT_NEAR(windowDb(*slow, 0.8, 1.4), windowDb(*fast, 0.8, 1.4), 1.0);
    EXPECT_LT(windowDb(*slow, 0.02, 0.12), windowDb(*fast, 0.02, 0.12) - 6.0);
}

// Largest magnitude on either channel.
template <class Rig>
float peak(const Rig& rig) {
    float p = 0.0f;
    for (size_t i = 0; i < rig.left.size(); ++i) p = std::max({p, std::fabs(rig.left[i]), std::fabs(rig.right[i])});
    return p;
}

template <class Rig>
bool allFinite(const Rig& rig) {
    for (size_t i = 0; i < rig.left.size(); ++i)
        if (!std::isfinite(rig.left[i]) || !std::isfinite(rig.right[i])) return false;
    return true;
}

template <class Rig>
bool sameOutput(const Rig& a, const Rig& b) {
    return a.left.size() == b.left.size() &&
           std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float)) == 0 &&
           std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)) == 0;
}

inline double toDb(double x) { return 20.0 * std::log10(x); }

// Built with a sanitizer (AddressSanitizer or ThreadSanitizer), which
// checks the code and runs it several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace lumbra::test
