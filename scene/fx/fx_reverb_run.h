// The reverb's lane form, for scene/fx/fx_reverb.cpp (the baseline build) and
// scene/fx/fx_reverb_run_avx2.cpp (the same code compiled for AVX2, used where the
// processor has it). Internal: include it only there, after every other
// header, so that no shared inline code is compiled for AVX2.
//
// The delay network runs four lines to a vector (eight in the AVX2 build,
// joined from two groups of four taps), the pre-delays both channels to one,
// and the diffusers either both channels to one a sample at a time or, while
// size and freeze stand still, a run of samples per diffuser with lanes along
// time; every lane computes what Reverb::processOneAtATime computes for its
// line and sample, operation for operation, the Hadamard stages run in
// the same order and the output taps are summed in the same order, so the
// two give the same samples bit for bit (there are no fused multiply-adds in
// either build).
#pragma once

#include <algorithm>
#include <cstdint>

#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"
#include "scene/fx/fx_lanes.h"
#include "scene/fx/fx_reverb.h"

namespace lumbrascene::fx::linelanes {

// runReverb<8> compiled for AVX2; call only where
// lumbra::wideLanesAvailable().
void runReverbAvx2(Reverb& r, float* left, float* right, uint32_t frames);

namespace {

// Output taps: rows 5 and 10 of the Sylvester-order 16 x 16 Hadamard matrix,
// the sign of line j being (-1)^popcount(row & j).
constexpr float kTapLeft[16] = {1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, -1, -1, 1, -1, 1};
constexpr float kTapRight[16] = {1, 1, -1, -1, 1, 1, -1, -1, -1, -1, 1, 1, -1, -1, 1, 1};

constexpr int kGroups = Reverb::kLines / 4;

// One butterfly stage of the Hadamard transform inside a vector: the lane
// pairs (a, b) that `first` and `second` pick become a + b and a - b, put
// in place by `join`.
[[gnu::always_inline]] inline F4 butterflyInside(F4 h, I4 first, I4 second, I4 join) {
    const F4 a = __builtin_shuffle(h, first);
    const F4 b = __builtin_shuffle(h, second);
    return __builtin_shuffle(a + b, a - b, join);
}

// The tank's taps to the output: width, the cuts, the wet and dry glides
// and the mix into the input sample, which it replaces.
[[gnu::always_inline]] inline void mixOut(Reverb& r, float sumL, float sumR, float width, float& left, float& right) {
    const float inL = left;
    const float inR = right;
    const float wL = 0.25f * sumL;
    const float wR = 0.25f * sumR;
    const float mid = (wL + wR) * 0.5f;
    const float side = (wL - wR) * 0.5f * width;
    float outL = mid + side;
    float outR = mid - side;
    outL = r.cuts[2].process(r.cuts[0].process(outL));
    outR = r.cuts[3].process(r.cuts[1].process(outR));

    r.wet.step();
    r.dry.step();
    left = inL * r.dry.cur + outL * r.wet.cur;
    right = inR * r.dry.cur + outR * r.wet.cur;
}

// Sample i of a block: the size and freeze glides step, and the lines follow
// them at the block's first sample after a settings change and every 64
// samples while either moves. True when the lines were recomputed.
[[gnu::always_inline]] inline bool stepTank(Reverb& r, uint32_t i) {
    r.sizeFactor.step();
    r.freezeAmount.step();
    if (r.recompute || ((i & 63u) == 0 && (std::fabs(r.sizeFactor.target - r.sizeFactor.cur) >= 1e-6f ||
                                         std::fabs(r.freezeAmount.target - r.freezeAmount.cur) >= 1e-6f))) {
        r.recomputeLines();
        return true;
    }
    return false;
}

// How a stretch of the block reads the sixteen lines (ReverbBlock): in
// kInside every read of the stretch has its four points inside its line,
// unwrapped (away from the line's end), and reaches back more than 2
// samples, and each line's place is its oldest point for a whole delay of
// 0 at the stretch's start; otherwise each read wraps at its line's end
// (kFull: every line full, kFilling: not yet since the clear) and each
// line's place is its newest sample's at the stretch's start.
enum class LineReads { kInside, kFull, kFilling };

// The sixteen lines W to a vector (4, or 8 in the AVX2 build): modulation
// phases, damping states, lengths, gains and damping coefficients.
template <int W>
struct Tank {
    using F = typename lumbra::Lanes<W>::F;
    using I = typename lumbra::Lanes<W>::I;
    static constexpr int kVectors = Reverb::kLines / W;

    F phase[kVectors], inc[kVectors], state[kVectors];
    F length[kVectors], pass[kVectors], gain[kVectors], coef[kVectors];

    void load(const Reverb& r) {
        for (int g = 0; g < kVectors; ++g) {
            for (int l = 0; l < W; ++l) {
                phase[g][l] = r.mod[W * g + l].phase;
                inc[g][l] = r.mod[W * g + l].inc;
            }
            state[g] = lumbra::loadLanes<W>(r.dampState + W * g);
        }
        loadLines(r);
    }
    // After every recomputeLines.
    void loadLines(const Reverb& r) {
        for (int g = 0; g < kVectors; ++g) {
            length[g] = lumbra::loadLanes<W>(r.readLength + W * g);
            coef[g] = lumbra::loadLanes<W>(r.dampCoef + W * g);
            pass[g] = 1.0f - coef[g];
            gain[g] = lumbra::loadLanes<W>(r.lineGain + W * g);
        }
    }
    void store(Reverb& r) const {
        for (int g = 0; g < kVectors; ++g) {
            for (int l = 0; l < W; ++l) r.mod[W * g + l].phase = phase[g][l];
            lumbra::storeLanes(r.dampState + W * g, state[g]);
        }
    }

    // The four points of each line of a vector (lines 4q .. 4q + 3 of it
    // with the sizes size[q] and the places at[q], q below W / 4), `step`
    // samples into a stretch (see LineReads).
    template <LineReads R>
    [[gnu::always_inline]] static F taps(float* const* b, const I4* size, const I4* at, int32_t step,
                                         uint32_t filled, I whole, F t) {
        const auto four = [&](int q, I4 w) {
            if constexpr (R == LineReads::kInside)
                return tapsFrom(b + 4 * q, at[q] + step - w);
            else
                return lineTaps<R == LineReads::kFull>(b + 4 * q, size[q], at[q] + step, filled, w);
        };
        if constexpr (W == 4) {
            return cubicLanes(four(0, whole), t);
        } else {
            // Two groups of four, joined.
            const Taps lo = four(0, __builtin_shufflevector(whole, whole, 0, 1, 2, 3));
            const Taps hi = four(1, __builtin_shufflevector(whole, whole, 4, 5, 6, 7));
            struct {
                F xm1, x0, x1, x2;
            } x = {__builtin_shufflevector(lo.xm1, hi.xm1, 0, 1, 2, 3, 4, 5, 6, 7),
                   __builtin_shufflevector(lo.x0, hi.x0, 0, 1, 2, 3, 4, 5, 6, 7),
                   __builtin_shufflevector(lo.x1, hi.x1, 0, 1, 2, 3, 4, 5, 6, 7),
                   __builtin_shufflevector(lo.x2, hi.x2, 0, 1, 2, 3, 4, 5, 6, 7)};
            return cubicLanes(x, t);
        }
    }

    // One sample of every line, before this sample's writes: the damped
    // outputs, four to an F4 of `o`. Lines 4q .. 4q + 3 have the sizes
    // size[q] and the places at[q] (see LineReads).
    template <LineReads R>
    [[gnu::always_inline]] void step(float* const* buf, const float* sine, const I4* size, const I4* at,
                                     int32_t stepInto, uint32_t filled, float depth, F4* o) {
        for (int g = 0; g < kVectors; ++g) {
            F ph = phase[g] + inc[g];
            ph = ph >= 1.0f ? ph - 1.0f : ph;
            phase[g] = ph;
            const F L = length[g] + lumbra::sineLanes<W>(sine, ph) * depth;
            const F d = L - 1.0f;
            const I whole = __builtin_convertvector(d, I);
            const F t = d - __builtin_convertvector(whole, F);
            float* const* b = buf + W * g;
            const I4* sz = size + (W / 4) * g;
            const I4* place = at + (W / 4) * g;
            F y = taps<R>(b, sz, place, stepInto, filled, whole, t);
            if constexpr (R != LineReads::kInside) {
                // Inside reads reach past 2 samples (LineReads).
                const I longLine = L > 2.0f;
                if (lumbra::anyLane<W>(~longLine)) {
                    F newest = {};
                    if (filled > 1u)
                        for (int l = 0; l < W; ++l) {
                            const int32_t p = place[l / 4][l % 4] + stepInto - 1;
                            newest[l] = b[l][p < 0 ? p + sz[l / 4][l % 4] : p];
                        }
                    y = longLine ? y : newest;
                }
            }
            F v = y * pass[g] * gain[g] + coef[g] * state[g];
            v = (v < 1e-20f) & (v > -1e-20f) ? F{} : v;
            state[g] = v;
            if constexpr (W == 4) {
                o[g] = v;
            } else {
                o[2 * g] = __builtin_shufflevector(v, v, 0, 1, 2, 3);
                o[2 * g + 1] = __builtin_shufflevector(v, v, 4, 5, 6, 7);
            }
        }
    }
};

// One block of the reverb in the lane form: the positions and fill counts
// of the three kinds of line, the tank's lanes and the diffusers' read
// lengths, held for the block and stored back by finish. Lines of one kind
// are pushed on every sample and cleared together, so they share a fill
// count: the two pre-delays, the eight diffusers, the sixteen lines. The
// pre-delays share a size and position, and so do a stage's two diffusers;
// each line has its own. Both channels run side by side in lanes 0 and 1
// (repeated in 2 and 3) up to the tank.
//
// The pre-delays and diffusers wrap their positions as they push (a run of
// the diffusers in pieces that cross no end). The sixteen lines run in
// stretches in which no line's write crosses its end (see fx_lanes.h), so
// that a sample's pushes go to each line's first entry of the stretch plus
// its step into it; a stretch also ends where a line's reads begin or stop
// wrapping round its end, so that most stretches read every line inside
// (LineReads::kInside), and where the lines' lengths are recomputed.
template <int W>
struct ReverbBlock {
    using FW = typename lumbra::Lanes<W>::F;
    // The longest run of samples each diffuser takes at once.
    static constexpr uint32_t kRun = 64;

    Reverb& r;
    float* left;
    float* right;
    uint32_t frames;
    const Reverb::BlockValues bv;

    float* pre[4];
    int32_t preSize, preAt;
    uint32_t preQuiet, preFilled;
    float* dif[4][4];
    int32_t difSize[4], difAt[4];
    int32_t difLargest;
    uint32_t difQuiet, difFilled;
    float* buf[Reverb::kLines];
    I4 lineSize[kGroups];
    I4 lineAt[kGroups];     // the newest samples' positions at the stretch's start
    I4 linePlace[kGroups];  // what the stretch's reads start from (LineReads)
    float* lineTo[Reverb::kLines];  // where each line's first push of the stretch goes
    int32_t lineLargest;
    uint32_t lineQuiet, filled;
    LineReads reads = LineReads::kFilling;
    uint32_t step = 0;       // samples into the stretch
    uint32_t stretchLeft = 0;  // samples it has left

    Tank<W> tank;
    F4 tapLeft[kGroups], tapRight[kGroups];

    // The diffuser reads follow the size alone: whole samples and fraction
    // of t - 1 per stage and channel, and which stages read the newest
    // sample instead (t of 2 samples or less).
    float diffSize = -1.0f;
    I4 difWhole[4];
    F4 difFrac[4];
    I4 difCubic[4];
    bool difShort = false;

    // The OR of the bits of every push (zeroRun).
    uint32_t pushedIn = 0;
    U4 pushed = {};

    [[gnu::always_inline]] ReverbBlock(Reverb& rv, float* l, float* rr, uint32_t n)
        : r(rv), left(l), right(rr), frames(n), bv(rv.blockValues()) {
        pre[0] = pre[2] = r.predelay[0].buffer.data();
        pre[1] = pre[3] = r.predelay[1].buffer.data();
        preSize = static_cast<int32_t>(r.predelay[0].size);
        preAt = static_cast<int32_t>(r.predelay[0].write);
        preQuiet = static_cast<uint32_t>(r.predelay[0].quietSpan);
        preFilled = static_cast<uint32_t>(r.predelay[0].filled);
        difLargest = 0;
        for (int st = 0; st < 4; ++st) {
            dif[st][0] = dif[st][2] = r.diffusers[st].buffer.data();
            dif[st][1] = dif[st][3] = r.diffusers[4 + st].buffer.data();
            difSize[st] = static_cast<int32_t>(r.diffusers[st].size);
            difAt[st] = static_cast<int32_t>(r.diffusers[st].write);
            difLargest = std::max(difLargest, difSize[st]);
        }
        difQuiet = static_cast<uint32_t>(r.diffusers[0].quietSpan);
        difFilled = static_cast<uint32_t>(r.diffusers[0].filled);
        lineLargest = 0;
        for (int k = 0; k < Reverb::kLines; ++k) {
            buf[k] = r.lines[k].buffer.data();
            lineSize[k / 4][k % 4] = static_cast<int32_t>(r.lines[k].size);
            lineAt[k / 4][k % 4] = static_cast<int32_t>(r.lines[k].write);
            lineLargest = std::max(lineLargest, static_cast<int32_t>(r.lines[k].size));
        }
        lineQuiet = static_cast<uint32_t>(r.lines[0].quietSpan);
        filled = static_cast<uint32_t>(r.lines[0].filled);
    }

    // A scene runs dozens of chains, so the block's stretches of the lines
    // are rarely still cached: ask for them all up front rather than wait
    // for each in turn (the lines are more streams than the hardware
    // follows).
    [[gnu::always_inline]] void prefetch() const {
        // Every 16th entry of `count` from `from` on (a line's length or
        // less behind its first entry), wrapped at the end.
        const auto ask = []<bool ForWrite>(const float* line, int32_t from, uint32_t count, int32_t size) {
            int32_t at = from < 0 ? from + size : from;
            if (at < 0 || at >= size) at = 0;  // not a place a read goes: any will do
            const float* p = line + at;
            const uint32_t beforeEnd = std::min(count, static_cast<uint32_t>(size - at));
            uint32_t k = 0;
            for (; k < beforeEnd; k += 16u) __builtin_prefetch(p + k, ForWrite ? 1 : 0);
            p -= size;
            for (; k < count; k += 16u) __builtin_prefetch(p + k, ForWrite ? 1 : 0);
        };
        const float reach = r.modDepthSamples + 4.0f;
        for (int k = 0; k < Reverb::kLines; ++k) {
            const int32_t size = lineSize[k / 4][k % 4], at = lineAt[k / 4][k % 4];
            const int32_t from = at - static_cast<int32_t>(r.readLength[k] + reach);
            const uint32_t span = frames + static_cast<uint32_t>(2.0f * reach);
            ask.template operator()<false>(buf[k], from, span + 16u, size);
            ask.template operator()<true>(buf[k], at, frames + 16u, size);
        }
        // The diffusers and pre-delays: fewer streams, but their reads are
        // the chain every sample waits on.
        const float root = std::sqrt(r.sizeFactor.cur);
        for (int st = 0; st < 4; ++st) {
            for (int c = 0; c < 2; ++c) {
                const float t = bv.stageTime[st] * root * (c == 0 ? 1.0f : Reverb::kRightStretch);
                const int32_t from = difAt[st] - static_cast<int32_t>(t) - 3;
                ask.template operator()<false>(dif[st][c], from, frames + 20u, difSize[st]);
                ask.template operator()<true>(dif[st][c], difAt[st], frames + 20u, difSize[st]);
            }
        }
        const int32_t pdFrom = preAt - static_cast<int32_t>(r.predelaySamples.cur) - 3;
        for (int c = 0; c < 2; ++c) {
            ask.template operator()<false>(pre[c], pdFrom, frames + 20u, preSize);
            ask.template operator()<true>(pre[c], preAt, frames + 20u, preSize);
        }
    }

    [[gnu::always_inline]] void start() {
        tank.load(r);
        for (int g = 0; g < kGroups; ++g) {
            tapLeft[g] = lumbra::loadLanes<4>(kTapLeft + 4 * g);
            tapRight[g] = lumbra::loadLanes<4>(kTapRight + 4 * g);
        }
        startStretch();
    }

    // A stretch of the lines from the current sample: each line's first
    // push, how its reads go and how long they go so. A read of line k
    // has a whole delay within its length and the modulation's depth either
    // way (a sample's margin each way): while its farthest point lies at or
    // past the line's first entry it reads inside; while its nearest lies
    // before it, inside too, a size further on; in between it wraps.
    [[gnu::always_inline]] void startStretch() {
        uint32_t room = UINT32_MAX;
        bool inside = filled >= static_cast<uint32_t>(lineLargest);
        const float depth = r.modDepthSamples;
        for (int g = 0; g < kGroups; ++g) {
            lineAt[g] = lineAt[g] == lineSize[g] - 1 ? I4{} - 1 : lineAt[g];
            for (int l = 0; l < 4; ++l) {
                const int k = 4 * g + l;
                const int32_t at = lineAt[g][l], size = lineSize[g][l];
                room = std::min(room, pushesLeft(at, size));
                lineTo[k] = buf[k] + (at + 1);
                const int32_t wMin = static_cast<int32_t>(r.readLength[k] - depth - 1.0f) - 1;
                const int32_t wMax = static_cast<int32_t>(r.readLength[k] + depth - 1.0f) + 1;
                const int32_t farthest = at - wMax - 2, nearest = at - wMin + 1;
                int32_t offset = 0;
                if (farthest >= 0) {
                    // Inside till the write reaches the end.
                } else if (nearest < 0) {
                    offset = size;
                    room = std::min(room, static_cast<uint32_t>(-nearest));
                } else {
                    inside = false;
                    room = std::min(room, static_cast<uint32_t>(-farthest));
                }
                inside = inside && wMin >= 2;
                linePlace[g][l] = at - 2 + offset;
            }
        }
        reads = inside ? LineReads::kInside
                       : filled >= static_cast<uint32_t>(lineLargest) ? LineReads::kFull : LineReads::kFilling;
        step = 0;
        stretchLeft = room;
    }

    // The stretch's end: the lines move on by its samples.
    [[gnu::always_inline]] void endStretch() {
        for (int g = 0; g < kGroups; ++g) lineAt[g] += static_cast<int32_t>(step);
        step = 0;
    }

    // One sample's pre-delay: the input sample i pushed, the read of both
    // channels as {left, right, left, right}.
    [[gnu::always_inline]] F4 predelayStep(uint32_t i) {
        r.predelaySamples.step();
        const float inL = left[i];
        const float inR = right[i];
        preAt = preAt + 1 == preSize ? 0 : preAt + 1;
        pre[0][preAt] = inL;
        pre[1][preAt] = inR;
        pushedIn |= floatBits(inL) | floatBits(inR);
        if (preFilled < preQuiet) ++preFilled;
        const float pd = std::max(r.predelaySamples.cur, 1.0f);
        const int32_t pdWhole = static_cast<int32_t>(pd);
        const I4 pdWholes = {pdWhole, pdWhole, pdWhole, pdWhole};
        const F4 pdFrac = pd - __builtin_convertvector(pdWholes, F4);
        const I4 size = I4{} + preSize, at = I4{} + preAt;
        return cubicLanes(preFilled >= static_cast<uint32_t>(preSize)
                              ? lineTaps<true>(pre, size, at, preFilled, pdWholes)
                              : lineTaps<false>(pre, size, at, preFilled, pdWholes),
                          pdFrac);
    }

    // The diffuser read lengths for the current size.
    [[gnu::always_inline]] void followSize() {
        if (r.sizeFactor.cur == diffSize) return;
        diffSize = r.sizeFactor.cur;
        const float root = std::sqrt(diffSize);
        difShort = false;
        for (int st = 0; st < 4; ++st) {
            const float tl = bv.stageTime[st] * root;
            const float t[2] = {tl, tl * Reverb::kRightStretch};
            for (int c = 0; c < 2; ++c) {
                const bool cubic = t[c] > 2.0f;
                const float d = t[c] - 1.0f;
                const int32_t w = cubic ? static_cast<int32_t>(d) : 0;
                difWhole[st][c] = difWhole[st][c + 2] = w;
                difFrac[st][c] = difFrac[st][c + 2] = d - static_cast<float>(w);
                difCubic[st][c] = difCubic[st][c + 2] = cubic ? -1 : 0;
                difShort = difShort || !cubic;
            }
        }
    }

    // One sample through the four diffusers of both channels.
    [[gnu::always_inline]] F4 diffuseStep(F4 x) {
        for (int st = 0; st < 4; ++st) {
            float* const* b = dif[st];
            const I4 size = I4{} + difSize[st], at = I4{} + difAt[st];
            F4 y = cubicLanes(difFilled >= static_cast<uint32_t>(difSize[st])
                                  ? lineTaps<true>(b, size, at, difFilled, difWhole[st])
                                  : lineTaps<false>(b, size, at, difFilled, difWhole[st]),
                              difFrac[st]);
            if (difShort) {
                const int32_t last = difAt[st] >= 1 ? difAt[st] - 1 : difSize[st] - 1;
                F4 newest = {b[0][last], b[1][last], b[0][last], b[1][last]};
                if (difFilled <= 1u) newest = F4{};
                y = difCubic[st] ? y : newest;
            }
            const F4 v = x + bv.stageGain[st] * y;
            difAt[st] = difAt[st] + 1 == difSize[st] ? 0 : difAt[st] + 1;
            b[0][difAt[st]] = v[0];
            b[1][difAt[st]] = v[1];
            pushed |= reinterpret_cast<U4>(v);
            x = y - bv.stageGain[st] * v;
        }
        if (difFilled < difQuiet) ++difFilled;
        return x;
    }

    // One sample of the tank fed with the diffused input, and the output.
    [[gnu::always_inline]] void tankStep(F4 in, float keep, uint32_t i) {
        if (stretchLeft == 0) {
            endStretch();
            startStretch();
        }
        F4 o[kGroups];
        const float depth = r.modDepthSamples * keep;
        const int32_t into = static_cast<int32_t>(step);
        if (reads == LineReads::kInside)
            tank.template step<LineReads::kInside>(buf, r.sine, lineSize, linePlace, into, filled, depth, o);
        else if (reads == LineReads::kFull)
            tank.template step<LineReads::kFull>(buf, r.sine, lineSize, lineAt, into, filled, depth, o);
        else
            tank.template step<LineReads::kFilling>(buf, r.sine, lineSize, lineAt, into, filled, depth, o);

        float sumL = 0.0f, sumR = 0.0f;
        for (int g = 0; g < kGroups; ++g) {
            const F4 pl = tapLeft[g] * o[g];
            const F4 pr = tapRight[g] * o[g];
            sumL += pl[0];
            sumR += pr[0];
            sumL += pl[1];
            sumR += pr[1];
            sumL += pl[2];
            sumR += pr[2];
            sumL += pl[3];
            sumR += pr[3];
        }

        // The Hadamard transform, stage by stage as the one-line form runs
        // it: spans 1 and 2 inside each vector, 4 and 8 across them.
        F4 h[kGroups];
        for (int g = 0; g < kGroups; ++g) {
            h[g] = butterflyInside(o[g], I4{0, 0, 2, 2}, I4{1, 1, 3, 3}, I4{0, 5, 2, 7});
            h[g] = butterflyInside(h[g], I4{0, 1, 0, 1}, I4{2, 3, 2, 3}, I4{0, 1, 6, 7});
        }
        const F4 s0 = h[0] + h[1], s1 = h[0] - h[1], s2 = h[2] + h[3], s3 = h[2] - h[3];
        h[0] = s0 + s2;
        h[2] = s0 - s2;
        h[1] = s1 + s3;
        h[3] = s1 - s3;
        for (int g = 0; g < kGroups; ++g) {
            const F4 v = 0.25f * h[g] + 0.35355338f * in;
            lineTo[4 * g][step] = v[0];
            lineTo[4 * g + 1][step] = v[1];
            lineTo[4 * g + 2][step] = v[2];
            lineTo[4 * g + 3][step] = v[3];
            pushed |= reinterpret_cast<U4>(v);
        }
        ++step;
        --stretchLeft;
        if (filled < lineQuiet) ++filled;

        mixOut(r, sumL, sumR, bv.width, left[i], right[i]);
    }

    // How many samples from i on the diffusers may take as one run: none
    // while size or freeze moves or the diffusers are still filling, else
    // up to kRun and less than the shortest read.
    [[gnu::always_inline]] uint32_t runLength(uint32_t i) {
        uint32_t n = 0;
        if (!r.recompute && r.sizeFactor.cur == r.sizeFactor.target && r.freezeAmount.cur == r.freezeAmount.target &&
            difFilled >= static_cast<uint32_t>(difLargest)) {
            followSize();
            if (!difShort) {
                n = std::min(frames - i, kRun);
                for (int st = 0; st < 4; ++st)
                    n = std::min<uint32_t>(n, static_cast<uint32_t>(std::min(difWhole[st][0], difWhole[st][1])));
            }
        }
        return n;
    }

    // One diffuser of one channel over a run of n samples in x, in place:
    // while size and freeze stand still its read length does too, and no
    // read of a run shorter than it reaches a sample written within the
    // run, so it takes the run at once, lanes along time, every lane doing
    // what its sample's step does. It goes in pieces in which neither its
    // reads nor its pushes cross the line's end, a sample whose four
    // points wrap round it on its own.
    [[gnu::always_inline]] void diffuseRunOf(int st, int c, float* x, uint32_t n) {
        const float g = bv.stageGain[st];
        float* line = dif[st][c];
        const int32_t size = difSize[st];
        const int32_t whole = difWhole[st][c];
        const float t = difFrac[st][c];
        // Where sample j's push goes and where its oldest point lies.
        int32_t to = difAt[st] + 1 == size ? 0 : difAt[st] + 1;
        int32_t from = difAt[st] - whole - 2;
        if (from < 0) from += size;
        uint32_t j = 0;
        while (j < n) {
            if (from + 3 >= size) {
                const auto point = [&](int32_t k) { return line[from + k >= size ? from + k - size : from + k]; };
                const struct {
                    float xm1, x0, x1, x2;
                } p = {point(3), point(2), point(1), point(0)};
                const float y = cubicLanes(p, t);
                const float v = x[j] + g * y;
                line[to] = v;
                pushed[0] |= floatBits(v);
                x[j] = y - g * v;
                ++j;
                from = from + 1 == size ? 0 : from + 1;
                to = to + 1 == size ? 0 : to + 1;
                continue;
            }
            const uint32_t len = std::min({n - j, static_cast<uint32_t>(size - 3 - from), static_cast<uint32_t>(size - to)});
            const float* src = line + from;
            float* into = line + to;
            float* xs = x + j;
            uint32_t k = 0;
            for (; k + W <= len; k += W) {
                const struct {
                    FW xm1, x0, x1, x2;
                } p = {lumbra::loadLanes<W>(src + k + 3u), lumbra::loadLanes<W>(src + k + 2u),
                       lumbra::loadLanes<W>(src + k + 1u), lumbra::loadLanes<W>(src + k)};
                const FW y = cubicLanes(p, FW{} + t);
                const FW v = lumbra::loadLanes<W>(xs + k) + g * y;
                lumbra::storeLanes(into + k, v);
                pushed[0] |= lumbra::anyLane<W>(reinterpret_cast<typename lumbra::Lanes<W>::I>(v) != 0) ? 1u : 0u;
                lumbra::storeLanes(xs + k, y - g * v);
            }
            for (; k < len; ++k) {
                const struct {
                    float xm1, x0, x1, x2;
                } p = {src[k + 3], src[k + 2], src[k + 1], src[k]};
                const float y = cubicLanes(p, t);
                const float v = xs[k] + g * y;
                into[k] = v;
                pushed[0] |= floatBits(v);
                xs[k] = y - g * v;
            }
            j += len;
            from += static_cast<int32_t>(len);
            to += static_cast<int32_t>(len);
            if (to == size) to = 0;
        }
    }

    // Samples i .. i + n - 1 as a run: the pre-delay sample by sample, each
    // diffuser over the whole run, then the tank sample by sample; stepTank
    // would change nothing in it.
    [[gnu::always_inline]] void runOf(uint32_t i, uint32_t n) {
        float runIn[2][kRun];
        const float keep = 1.0f - r.freezeAmount.cur;
        for (uint32_t j = 0; j < n; ++j) {
            const F4 x = predelayStep(i + j);
            runIn[0][j] = x[0];
            runIn[1][j] = x[1];
        }
        for (int st = 0; st < 4; ++st) {
            for (int c = 0; c < 2; ++c) diffuseRunOf(st, c, runIn[c], n);
            difAt[st] += static_cast<int32_t>(n);
            if (difAt[st] >= difSize[st]) difAt[st] -= difSize[st];
        }
        for (uint32_t j = 0; j < n; ++j)
            tankStep(F4{runIn[0][j], runIn[1][j], runIn[0][j], runIn[1][j]} * keep, keep, i + j);
    }

    // The tank's lanes, the silence count and the lines' positions back
    // into the reverb (every line's at or past its first entry once a
    // sample ran).
    [[gnu::always_inline]] void finish() {
        endStretch();
        tank.store(r);
        countZeroRun(r.zeroRun, pushedIn | pushed[0] | pushed[1] | pushed[2] | pushed[3], frames);
        for (Delay& d : r.predelay) {
            d.write = static_cast<uint64_t>(preAt);
            d.filled = preFilled;
        }
        for (int st = 0; st < 4; ++st) {
            for (Delay* d : {&r.diffusers[st], &r.diffusers[4 + st]}) {
                d->write = static_cast<uint64_t>(difAt[st]);
                d->filled = difFilled;
            }
        }
        for (int k = 0; k < Reverb::kLines; ++k) {
            r.lines[k].write = static_cast<uint64_t>(lineAt[k / 4][k % 4]);
            r.lines[k].filled = filled;
        }
    }
};

template <int W>
inline void runReverb(Reverb& r, float* left, float* right, uint32_t frames) {
    if (frames == 0) return;
    ReverbBlock<W> blk(r, left, right, frames);
    blk.prefetch();
    blk.start();
    for (uint32_t i = 0; i < frames;) {
        const uint32_t n = blk.runLength(i);
        if (n < static_cast<uint32_t>(W)) {
            // One sample.
            if (stepTank(r, i)) {
                blk.tank.loadLines(r);
                // The lines' lengths moved: their reads' reach with them.
                blk.endStretch();
                blk.startStretch();
            }
            const float keep = 1.0f - r.freezeAmount.cur;
            const F4 x = blk.predelayStep(i);
            blk.followSize();
            blk.tankStep(blk.diffuseStep(x) * keep, keep, i);
            ++i;
            continue;
        }
        blk.runOf(i, n);
        i += n;
    }
    blk.finish();
}

}  // namespace
}  // namespace lumbrascene::fx::linelanes
