// A band-pass resonance (state-variable filter, band output times k, unity
// at the peak) into two one-pole lowpasses: the voice of both a howl
// resonator and a leaf. BandChain<V> holds one chain per lane of V: a float
// for the one-at-a-time form, a lane vector (framework/simd/lanes.h) for the lane
// kernels of the howl and the leaves; the howl's loop shell (renderChainGroup
// and renderChainGroups) is below, the leaves', whose lanes enter at their
// own samples, in leaf_lanes.h.
//
// Equality rule: next(x) performs, per lane, exactly the operations of
//   svf.tick(x, band, low); lp1.lowpass(lp0.lowpass(svf.k * band))
// in the same order (framework/dsp/filters.h's step forms), so with no fused
// multiply-adds every form gives the plain filters' result to the bit.
//
// Usage: enter(j, record) for each lane (a record with a Svf svf and two
// OnePole lowpass[2], such as a leaf or a howl resonator), then per sample
// step(x), or next(x) and keep() (in every lane or in the lanes of a mask);
// leave(j, record) after the run. Lanes never entered hold zeros.
//
// Everything here has internal linkage (see framework/simd/lanes.h). Include the
// standard headers first.
//
// Threads: plain functions on plain values, safe anywhere; nothing allocates.
#pragma once

#include "framework/dsp/filters.h"
#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"

namespace welkinskirl {
namespace {

template <class V>
struct BandChain {
    lumbra::SvfLanes<V> svf;
    lumbra::OnePoleLanes<V> low[2];

    struct Next {
        V ic1, ic2, s0, s1;
    };

    // A record's chain fields, in the order they are copied (the states
    // back out; the coefficients do not change).
    template <class Record>
    using Fields = lumbra::LaneFields<lumbra::LanePart<&BandChain::svf, &Record::svf>,
                                      lumbra::LanePart<&BandChain::low, &Record::lowpass, lumbra::Each>>;

    template <class Record>
    void enter(int j, const Record& r) {
        Fields<Record>::enter(*this, j, r);
    }
    template <class Record>
    void leave(int j, Record& r) const {
        Fields<Record>::leave(*this, j, r);
    }
    // The new states; these are left alone.
    Next next(V x) const {
        lumbra::SvfStep<V> f;
        svf.step(x, f);
        Next n{f.ic1, f.ic2, low[0].state, low[1].state};
        lumbra::lowpassStep(n.s0, svf.k * f.band, low[0].coef);
        lumbra::lowpassStep(n.s1, n.s0, low[1].coef);
        return n;
    }
    void keep(const Next& n) {
        svf.ic1 = n.ic1;
        svf.ic2 = n.ic2;
        low[0].state = n.s0;
        low[1].state = n.s1;
    }
    template <class Mask>
    void keep(Mask mask, const Next& n) {
        svf.ic1 = mask ? n.ic1 : svf.ic1;
        svf.ic2 = mask ? n.ic2 : svf.ic2;
        low[0].state = mask ? n.s0 : low[0].state;
        low[1].state = mask ? n.s1 : low[1].state;
    }
    // One sample through the chain; returns its output.
    V step(V x) {
        const Next n = next(x);
        keep(n);
        return n.s1;
    }
};

// Up to W records (count of them) into a run of n samples, ADDED, one to a
// lane of the lane state State<W>: State<W>::at(records, j) is record j,
// enter(j, record) and leave(j, record) copy its lane in and back out, and
// sample() steps every lane by one sample and gives their sounds (-0 where a
// lane adds nothing), which add into the run in lane order weighted by the
// pans gl and gr (lumbra::PannedTile). Lanes no record holds stay as State
// value-initialises them.
template <template <int> class State, int W, class Records>
void renderChainGroup(Records records, int count, float* left, float* right, uint32_t n) {
    using F = typename lumbra::Lanes<W>::F;
    State<W> lanes;
    for (int j = 0; j < count; ++j) lanes.enter(j, State<W>::at(records, j));
    F rows[W];
    lumbra::PannedTile<W> tile(rows, left, right, 0);
    for (uint32_t i = 0; i < n; ++i) tile.hold(lanes.sample(), lanes.gl, lanes.gr);
    tile.flush(lanes.gl, lanes.gr, n);
    for (int j = 0; j < count; ++j) lanes.leave(j, State<W>::at(records, j));
}

// records[0 .. count), W at a time and a last group of up to four in four
// lanes: each group adds into the run after the one before it, as the records
// add one after the other.
template <template <int> class State, int W, class Records>
void renderChainGroups(Records records, int count, float* left, float* right, uint32_t n) {
    int first = 0;
    for (; count - first > 4; first += W)
        renderChainGroup<State, W>(records + first, count - first < W ? count - first : W, left, right, n);
    if (first < count) renderChainGroup<State, 4>(records + first, count - first, left, right, n);
}

}  // namespace
}  // namespace welkinskirl
