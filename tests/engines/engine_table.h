// The engines of instruments/engines.h as one table for the tests that hold every engine to the
// same rule: each row renders a seeded held note of its table defaults or
// of one of its built-ins at any rate and block size.
//
// Test code only: rendering allocates. Call it from the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/presets/params.h"
#include "framework/presets/preset.h"
#include "framework/presets/preset_library.h"
#include "instruments/engines.h"
#include "support/alloc_counter.h"
#include "support/engine_test_support.h"

namespace lumbra::test {

struct Stereo {
    std::vector<float> left, right;
};

// What one render plays: note 60 at velocity 0.8 from the first sample,
// released at `noteEnd` seconds, `seconds` long in blocks of `block` frames
// (the last one short, and one split at the release).
struct RenderSpec {
    double rate = 48000.0;
    uint32_t block = 256;
    double seconds = 2.0;
    double noteEnd = 1e9;
    int seed = 7;
    std::vector<std::pair<uint32_t, double>> set;  // real values over the stem's
    bool realTime = false;  // expect the notes and blocks neither to allocate nor to lock
    // A full pool renders up to every waiting spawn's sample and searches
    // all of itself (its PoolEnds shortcut off), where the engine has one.
    bool everyPart = false;
    // What the buffers hold before the engine renders into them: it writes
    // every sample, so this never shows.
    float before = 0.0f;
};

// An instrument's tables and glue, as its instrument.h offers them.
template <class Record>
struct Instrument {
    const ParamDesc* params;
    uint32_t paramCount;
    const BuiltinPreset* builtins;
    uint32_t builtinCount;
    uint32_t seedRow;
    bool (*parse)(const char* text, size_t size, PresetData& data, std::string& error);
    Record (*record)(const double* real);
};

// Renders `stem` (a built-in, or null for the table defaults) of `engine`'s
// instrument; fails the test when the stem is unknown.
template <class Engine, class Record>
Stereo renderEngine(const Instrument<Record>& in, const char* stem, const RenderSpec& spec) {
    Stereo out;
    std::vector<double> real(in.paramCount);
    defaultReals(in.params, in.paramCount, real.data());
    if (stem != nullptr) {
        const BuiltinPreset* row = nullptr;
        for (uint32_t i = 0; i < in.builtinCount; ++i)
            if (std::strcmp(in.builtins[i].stem, stem) == 0) row = &in.builtins[i];
        EXPECT_NE(row, nullptr) << stem;
        if (row == nullptr) return out;
        PresetData data;
        std::string error;
        EXPECT_TRUE(in.parse(row->text, std::strlen(row->text), data, error)) << error;
        presetReals(in.params, in.paramCount, data, real.data());
    }
    for (const auto& [row, value] : spec.set) real[row] = value;
    real[in.seedRow] = spec.seed;
    auto engine = std::make_unique<Engine>();
    if constexpr (requires { engine->poolEnds; }) engine->poolEnds.leaveOutIdleParts = !spec.everyPart;
    engine->prepare(spec.rate, spec.block);
    engine->setParams(in.record(real.data()));
    const auto total = static_cast<size_t>(spec.seconds * spec.rate);
    const auto release = static_cast<size_t>(std::min(spec.noteEnd, spec.seconds + 1.0) * spec.rate);
    out.left.assign(total, spec.before);
    out.right.assign(total, spec.before);
    engine->noteOn(0, 0, 60, -1, 0.8);
    bool released = false;
    if (spec.realTime) AllocCounter::begin();
    for (size_t at = 0; at < total;) {
        if (!released && at >= release) {
            engine->noteOff(0, 0, 60, -1);
            released = true;
        }
        size_t n = std::min<size_t>(spec.block, total - at);
        if (!released && at + n > release) n = release - at;
        engine->process(out.left.data() + at, out.right.data() + at, static_cast<uint32_t>(n));
        at += n;
    }
    if (spec.realTime) {
        const size_t allocations = AllocCounter::count();
        const size_t locks = AllocCounter::locks();
        AllocCounter::end();
        EXPECT_EQ(allocations, 0u) << "allocations while rendering";
        EXPECT_EQ(locks, 0u) << "locks while rendering";
    }
    return out;
}

// One engine: its kind, three stems to try (null: the table defaults) and its
// renderer.
struct EngineRow {
    const char* name;
    const char* const* stems;  // three
    Stereo (*render)(const char* stem, const RenderSpec& spec);
    bool waitsForSlots;  // spawns that find its pool full wait for a slot (it has PoolEnds)
};

// Every engine, in the list's order.
extern const EngineRow kEngineRows[lumbra::kEngineCount];

}  // namespace lumbra::test
