// The swarm's per-sample wing synthesis, several individuals side by side.
//
// One lane per individual runs the same steps as the single-individual
// synthesis (phase, noise, pulses, shelf, resonance, DC block, flutter), so
// the filters' recursions of neighbouring individuals overlap. Groups of four
// individuals add into four interleaved running sums per sample; the eight-
// and sixteen-lane forms render two, three or four such groups at once and add
// them in group order, exactly as four-lane passes one after another would.
//
// Included by swarm_engine_voices.cpp (four lanes, the baseline instruction
// set), by swarm_kernel_avx2.cpp (four and eight lanes compiled for AVX2) and
// by swarm_kernel_avx512.cpp (sixteen lanes compiled for AVX-512, whose
// drivers live there), the wide forms only called when the processor has
// them. Everything here has internal linkage so the translation units never
// share a compiled copy. Include the standard headers before this one.
#pragma once

#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"
#include "whirrcoppice/swarm_engine.h"

namespace whirrcoppice {

// The individuals flyers[0 .. count) from the first on into the four-lane
// sums, in groups of four, as many as fit; each gives how many it rendered.
// renderWingsAvx2 takes eight at a time and a last four, in
// swarm_kernel_avx2.cpp, to be called only when the processor has AVX2.
// renderWingsAvx512 takes sixteen at a time and a last twelve, or a last
// twenty (sixteen and four side by side), in swarm_kernel_avx512.cpp, to be
// called only when the processor has AVX-512 F, VL, DQ and BW, with frames
// up to WingRows::kFrames.
int32_t renderWingsAvx2(Flyer* flyers, int32_t count, const float* sine, float invSr, float* laneSumL,
                        float* laneSumR, uint32_t frames);
int32_t renderWingsAvx512(Flyer* flyers, int32_t count, const float* sine, float invSr, float* laneSumL,
                          float* laneSumR, uint32_t frames, WingRows& rows);

namespace {
namespace winglanes {

using lumbra::Lanes;

// The lane fields of W individuals, each field held as a V: a lane vector
// in Group, a row of W numbers in GroupRows (U the noise's, Formant the
// formant filter's).
template <class V, class U, class Formant>
struct WingFields : lumbra::LaneKinds {
    V phase, inc, noise1, noise2, noiseCoef, noiseGain, invPw, mean, stroke, shelf, shelfCoef, lowG, highG;
    Formant formant;
    V mix, dc, dcCoef, flutter, gl, gr;
    U noise;

    // An individual's lane fields, in the order they are copied. The
    // increment, the pulse width's inverse and the pans are worked out on
    // the way in (Group::load).
    using Fields = lumbra::LaneFields<
        Kept<&WingFields::phase, &Flyer::phase>, Kept<&WingFields::noise1, &Flyer::noise1>,
        Kept<&WingFields::noise2, &Flyer::noise2>, Read<&WingFields::noiseCoef, &Flyer::noiseCoef>,
        Read<&WingFields::noiseGain, &Flyer::noiseGain>, Read<&WingFields::mean, &Flyer::pulseMean>,
        Read<&WingFields::stroke, &Flyer::strokeWeight>, Kept<&WingFields::shelf, &Flyer::shelfState>,
        Read<&WingFields::shelfCoef, &Flyer::shelfCoef>, Read<&WingFields::lowG, &Flyer::lowGain>,
        Read<&WingFields::highG, &Flyer::highGain>, Part<&WingFields::formant, &Flyer::formantFilter>,
        Read<&WingFields::mix, &Flyer::formantMix>, Kept<&WingFields::dc, &Flyer::dcState>,
        Read<&WingFields::dcCoef, &Flyer::dcCoef>, Read<&WingFields::flutter, &Flyer::flutter>,
        Kept<&WingFields::noise, &Flyer::noise>>;
};

// A formant filter's fields as rows, which a LanePart fills.
template <int W>
struct FormantRows : lumbra::SvfColumns<W> {
    void enter(int l, const Svf& f) { this->put(l, f); }
};

// Group's fields as rows, filled lane by lane.
template <int W>
using GroupRows = WingFields<float[W], uint32_t[W], FormantRows<W>>;

// The lane state of W individuals and one sample of their synthesis.
template <int W>
struct Group : WingFields<typename Lanes<W>::F, typename Lanes<W>::U, lumbra::SvfLanes<typename Lanes<W>::F>> {
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::U U;
    using State = WingFields<F, U, lumbra::SvfLanes<F>>;
    using State::phase, State::inc, State::noise1, State::noise2, State::noiseCoef, State::noiseGain, State::invPw,
        State::mean, State::stroke, State::shelf, State::shelfCoef, State::lowG, State::highG, State::formant,
        State::mix, State::dc, State::dcCoef, State::flutter, State::gl, State::gr, State::noise;
    F unmix, halfFlutter;  // 1 - mix, flutter / 2

    // Lanes past count run on a copy of the first individual and are not kept.
    // The fields are filled lane by lane in rows and then taken whole, which
    // lets g++ hand the group to the loop's copy (render) register by register
    // rather than as a block copy in memory.
    [[gnu::always_inline]] inline void load(const Flyer* fl, float invSr, int count = W) {
        alignas(64) GroupRows<W> rows;
        for (int l = 0; l < W; ++l) {
            const Flyer& f = fl[l < count ? l : 0];
            GroupRows<W>::Fields::enter(rows, l, f);
            rows.inc[l] = f.rate * f.rateMul * invSr;
            rows.invPw[l] = 1.0f / f.pulseWidth;
            const float level = f.gain * f.roamGain;
            rows.gl[l] = level * f.panLeft;
            rows.gr[l] = level * f.panRight;
        }
        // Field by field, as lane vectors: copied whole as one block, the
        // group would stay in memory.
        const auto take = []<class V>(V& lanes, const auto& row) { lanes = lumbra::loadLanes<V>(row); };
        take(phase, rows.phase), take(inc, rows.inc), take(noise1, rows.noise1), take(noise2, rows.noise2);
        take(noiseCoef, rows.noiseCoef), take(noiseGain, rows.noiseGain), take(invPw, rows.invPw);
        take(mean, rows.mean), take(stroke, rows.stroke), take(shelf, rows.shelf), take(shelfCoef, rows.shelfCoef);
        take(lowG, rows.lowG), take(highG, rows.highG), formant.load(rows.formant, 0), take(mix, rows.mix);
        take(dc, rows.dc), take(dcCoef, rows.dcCoef), take(flutter, rows.flutter), take(gl, rows.gl);
        take(gr, rows.gr), take(noise, rows.noise);
        unmix = 1.0f - mix;
        halfFlutter = 0.5f * flutter;
    }

    [[gnu::always_inline]] inline void store(Flyer* fl, int count = W) const {
        for (int l = 0; l < count; ++l) State::Fields::leave(*this, l, fl[l]);
    }

    // Phases still at 1 or more after one subtraction (increments above a
    // whole cycle) wrap to their fraction.
    [[gnu::always_inline]] inline void wrapBeyondWholeCycles() {
        if (__builtin_expect(lumbra::anyLane<W>(phase >= 1.0f), 0)) {
            // Increments above a whole cycle.
            for (int l = 0; l < W; ++l)
                if (phase[l] >= 1.0f) phase[l] -= __builtin_floorf(phase[l]);
        }
    }

    // Every lane steps by less than a whole cycle: a phase at most 1 then
    // wraps below 1 with one subtraction, and step<false> skips the check
    // for a second one.
    [[gnu::always_inline]] inline bool belowWholeCycles() const { return !lumbra::anyLane<W>(~(inc < 1.0f)); }

    // Some lane weighs a second stroke. Where none does, step<..., false>
    // leaves the second pulse out: (b1 - mean) + (b2 - mean) * 0 is
    // b1 - mean, which is never -0 (b1 >= +0 and mean > 0), exactly.
    [[gnu::always_inline]] inline bool secondStroke() const { return lumbra::anyLane<W>(stroke != 0.0f); }

    // One sample; gives the left and right shares of every lane.
    template <bool Whole = true, bool Second = true>
    [[gnu::always_inline]] inline void step(const float* table, F& outL, F& outR) {
        const F zero = {};
        const F one = zero + 1.0f;

        phase += inc;
        phase = phase >= one ? phase - one : phase;
        if constexpr (Whole) wrapBeyondWholeCycles();
        noise = lumbra::xorshiftLanes(noise);
        const F u = lumbra::bipolarLanes<W>(noise);
        noise1 += (u - noise1) * noiseCoef;
        noise2 += (noise1 - noise2) * noiseCoef;

        // Pulses at phase 0 and half a period later.
        const F nearest = phase < one - phase ? phase : one - phase;
        F t = nearest * invPw;
        t = lumbra::minLanes<W>(t, one);
        F q = one - t * t;
        const F b1 = q * q;
        F x;
        if constexpr (Second) {
            const F centred = phase - 0.5f;
            t = (centred < zero ? -centred : centred) * invPw;
            t = lumbra::minLanes<W>(t, one);
            q = one - t * t;
            const F b2 = q * q;
            x = noise2 * noiseGain + ((b1 - mean) + (b2 - mean) * stroke);
        } else {
            x = noise2 * noiseGain + (b1 - mean);
        }

        shelf += (x - shelf) * shelfCoef;
        x = (x - shelf) * highG + shelf * lowG;
        const F band = formant.band(x);
        F y = formant.k * band * mix + x * unmix;
        dc += (y - dc) * dcCoef;
        y -= dc;

        // Flutter from the sine table, interpolated.
        // Each lane's two neighbours in one load: the processor's gather
        // takes fewer instructions but longer (it is many steps inside).
        const F sv = lumbra::sineLanes<W, lumbra::SineLoad::Adjacent>(table, phase);
        const F out = y * (one - (one + sv) * halfFlutter);
        outL = out * gl;
        outR = out * gr;
    }
};

// run.operator()<Whole, Second>() for the forms of Group::step the lanes
// need: Whole unless every increment stays below a whole cycle, Second
// where some lane weighs a second stroke.
template <class Run>
[[gnu::always_inline]] inline void runStepForm(bool whole, bool second, Run& run) {
    if (whole) {
        if (second) run.template operator()<true, true>();
        else run.template operator()<true, false>();
    } else {
        if (second) run.template operator()<false, true>();
        else run.template operator()<false, false>();
    }
}

// acc + the lanes of v, four at a time in group order.
[[gnu::always_inline]] inline Lanes<4>::F addGroups(Lanes<4>::F acc, Lanes<4>::F v) { return acc + v; }
[[gnu::always_inline]] inline Lanes<4>::F addGroups(Lanes<4>::F acc, Lanes<8>::F v) {
    return (acc + __builtin_shufflevector(v, v, 0, 1, 2, 3)) + __builtin_shufflevector(v, v, 4, 5, 6, 7);
}

// acc + the first Q groups of four of v, in group order.
template <int Q>
[[gnu::always_inline]] inline Lanes<4>::F addGroups(Lanes<4>::F acc, Lanes<16>::F v) {
    acc = (acc + __builtin_shufflevector(v, v, 0, 1, 2, 3)) + __builtin_shufflevector(v, v, 4, 5, 6, 7);
    acc = acc + __builtin_shufflevector(v, v, 8, 9, 10, 11);
    if constexpr (Q == 4) acc = acc + __builtin_shufflevector(v, v, 12, 13, 14, 15);
    return acc;
}

// Renders W individuals (W / 4 groups of four, in order) for `frames` samples.
template <int W>
[[gnu::always_inline]] inline void render(Flyer* fl, const float* table, float invSr, float* laneSumL,
                                          float* laneSumR, uint32_t frames) {
    typedef Lanes<4>::F F4;
    F4* accL = reinterpret_cast<F4*>(laneSumL);
    F4* accR = reinterpret_cast<F4*>(laneSumR);
    Group<W> g;
    g.load(fl, invSr);
    const auto run = [&]<bool Whole, bool Second>() {
        // The loop steps a local copy: the sums' stores could alias g, whose
        // states would otherwise be stored every sample.
        Group<W> h = g;
        for (uint32_t j = 0; j < frames; ++j) {
            typename Group<W>::F outL, outR;
            h.template step<Whole, Second>(table, outL, outR);
            accL[j] = addGroups(accL[j], outL);
            accR[j] = addGroups(accR[j], outR);
        }
        g = h;
    };
    runStepForm(!g.belowWholeCycles(), g.secondStroke(), run);
    g.store(fl);
}

// fl[0 .. count) from the first on, W at a time and then a last four (W =
// 8), as many as fit; gives how many it rendered. Out of line: inlined into
// the voice's loop it takes more instructions than the call.
template <int W>
[[gnu::noinline]] int32_t renderGroups(Flyer* fl, int32_t count, const float* table, float invSr, float* laneSumL,
                                     float* laneSumR, uint32_t frames) {
    int32_t s = 0;
    for (; s + W <= count; s += W) render<W>(fl + s, table, invSr, laneSumL, laneSumR, frames);
    if (W > 4 && s + 4 <= count) {
        render<4>(fl + s, table, invSr, laneSumL, laneSumR, frames);
        s += 4;
    }
    return s;
}

}  // namespace winglanes
}  // namespace

}  // namespace whirrcoppice
