// The parameter store of a plugin: per parameter id a base value and a
// modulation offset, their clamped sum in real units, and the dirty flag
// that tells the audio thread to rebuild the engine's parameters.
//
// Threads: `values` is written by the main thread (state, presets), the
// window (edits) and the audio thread (value events), `mods` by the audio
// thread (modulation events); both are relaxed atomics that any thread may
// read. The dirty flag is stored (sequentially consistent) after the values
// it covers, and the audio thread's exchange of it makes them visible
// before it reads them. Nothing here allocates or locks after construction.
// A plugin whose parameters fall into groups (the scene) may raise flags of
// its own instead of the one here.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

#include "framework/presets/params.h"
#include "plugins/plugin_support.h"

namespace lumbra {

struct ParamStore {
    // `count` parameters, row i of `table` the parameter with id i: every
    // value starts at its row's default, every offset at 0. The two arrays
    // are allocated here, once (the caller's main thread).
    ParamStore(const ParamDesc* table, uint32_t count)
        : count(count), values(new std::atomic<double>[count]), mods(new std::atomic<double>[count]) {
        for (uint32_t i = 0; i < count; ++i) {
            values[i].store(table[i].defaultValue, std::memory_order_relaxed);
            mods[i].store(0.0, std::memory_order_relaxed);
        }
    }

    // The base value; 0 for an id of `count` or more.
    double value(uint32_t id) const { return id < count ? values[id].load(std::memory_order_relaxed) : 0.0; }

    // Stores `v` clamped into the row's range as the base value of row.id
    // and returns what was stored. The caller marks the store dirty.
    double store(const ParamDesc& row, double v) {
        const double c = plugin::clampTo(v, row.min, row.max);
        values[row.id].store(c, std::memory_order_relaxed);
        return c;
    }
    // A host's value event for row.id: stored as `store` does, except that a
    // value within one single-precision step of the stored one in the
    // normalized form (0..1 over the row's range; a step is the range over
    // 2^24, and at most a quarter, less than any step of a whole-number row)
    // keeps the stored one. A VST3 host speaks that form, and some keep it
    // in single precision (Ardour 7.3 writes its values so into a session
    // and sends them back on reopening it): a value it read and hands back
    // unchanged comes back rounded (-0.2 as -0.19999999999999996, or as
    // -0.2000000029802322), and keeping the stored value lets a state saved,
    // reopened and saved again hold the same bytes. A change that small is
    // far below anything heard. Returns what is stored. Real-time safe.
    double storeFromHost(const ParamDesc& row, double v) {
        const double c = plugin::clampTo(v, row.min, row.max);
        const double old = values[row.id].load(std::memory_order_relaxed);
        if (std::fabs(c - old) <= std::min(0.25, (row.max - row.min) * kHandedBackStep)) return old;
        values[row.id].store(c, std::memory_order_relaxed);
        return c;
    }
    // One step of a single-precision normalized value near 1 (2^-24), over
    // which a value read and handed back can come back rounded.
    static constexpr double kHandedBackStep = 1.0 / 16777216.0;
    void storeMod(uint32_t id, double amount) { mods[id].store(amount, std::memory_order_relaxed); }
    void markDirty() { dirty.store(true); }
    // True once per change: the audio thread then rebuilds the engine's record.
    bool takeDirty() { return dirty.exchange(false); }

    // Base plus offset, clamped into the row's range.
    double modulated(const ParamDesc& row) const {
        return plugin::clampTo(values[row.id].load(std::memory_order_relaxed) +
                                   mods[row.id].load(std::memory_order_relaxed),
                               row.min, row.max);
    }
    // The modulated value in the row's real units.
    double real(const ParamDesc& row) const { return paramToReal(row, modulated(row)); }
    // Real values of all `count` rows of `table`, in table order.
    void realValues(const ParamDesc* table, double* out) const {
        for (uint32_t id = 0; id < count; ++id) out[id] = real(table[id]);
    }

    const uint32_t count;
    std::unique_ptr<std::atomic<double>[]> values;
    std::unique_ptr<std::atomic<double>[]> mods;
    std::atomic<bool> dirty{true};
};

}  // namespace lumbra
