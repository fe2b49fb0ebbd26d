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

    template <bool Full>
    [[gnu::always_inline]] static F taps(float* const* b, uint32_t mask, uint32_t write, uint32_t filled, I whole,
                                         F t) {
        if constexpr (W == 4) {
            return cubicLanes(lineTaps<Full>(b, mask, write, filled, whole), t);
        } else {
            // Two groups of four, joined.
            const Taps lo = lineTaps<Full>(b, mask, write, filled, __builtin_shufflevector(whole, whole, 0, 1, 2, 3));
            const Taps hi =
                lineTaps<Full>(b + 4, mask, write, filled, __builtin_shufflevector(whole, whole, 4, 5, 6, 7));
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
    // outputs, four to an F4 of `o`.
    [[gnu::always_inline]] void step(float* const* buf, const float* sine, uint32_t mask, uint32_t write,
                                     uint32_t filled, float depth, F4* o) {
        const bool full = filled > mask;
        for (int g = 0; g < kVectors; ++g) {
            F ph = phase[g] + inc[g];
            ph = ph >= 1.0f ? ph - 1.0f : ph;
            phase[g] = ph;
            const F L = length[g] + lumbra::sineLanes<W>(sine, ph) * depth;
            const F d = L - 1.0f;
            const I whole = __builtin_convertvector(d, I);
            const F t = d - __builtin_convertvector(whole, F);
            float* const* b = buf + W * g;
            F y = full ? taps<true>(b, mask, write, filled, whole, t) : taps<false>(b, mask, write, filled, whole, t);
            const I longLine = L > 2.0f;
            if (lumbra::anyLane<W>(~longLine)) {
                const uint32_t last = (write - 1u) & mask;
                F newest = {};
                if (filled > 1u)
                    for (int l = 0; l < W; ++l) newest[l] = b[l][last];
                y = longLine ? y : newest;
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

// One block of the reverb in the lane form: the write positions and fill
// counts of the three kinds of line, the tank's lanes and the diffusers'
// read lengths, held for the block and stored back by finish. Lines of one
// kind are pushed on every sample and cleared together, so they share one
// write position and fill count: the two pre-delays, the eight diffusers,
// the sixteen lines. Both channels run side by side in lanes 0 and 1
// (repeated in 2 and 3) up to the tank.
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
    uint32_t preMask, preWrite, preFilled;
    float* dif[4][4];
    uint32_t difMask, difWrite, difFilled;
    float* buf[Reverb::kLines];
    uint32_t mask, write, filled;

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
        preMask = static_cast<uint32_t>(r.predelay[0].mask);
        preWrite = static_cast<uint32_t>(r.predelay[0].write);
        preFilled = static_cast<uint32_t>(r.predelay[0].filled);
        for (int st = 0; st < 4; ++st) {
            dif[st][0] = dif[st][2] = r.diffusers[st].buffer.data();
            dif[st][1] = dif[st][3] = r.diffusers[4 + st].buffer.data();
        }
        difMask = static_cast<uint32_t>(r.diffusers[0].mask);
        difWrite = static_cast<uint32_t>(r.diffusers[0].write);
        difFilled = static_cast<uint32_t>(r.diffusers[0].filled);
        for (int k = 0; k < Reverb::kLines; ++k) buf[k] = r.lines[k].buffer.data();
        mask = static_cast<uint32_t>(r.lines[0].mask);
        write = static_cast<uint32_t>(r.lines[0].write);
        filled = static_cast<uint32_t>(r.lines[0].filled);
    }

    // A scene runs dozens of chains, so the block's stretches of the lines
    // are rarely still cached: ask for them all up front rather than wait
    // for each in turn (the lines are more streams than the hardware
    // follows).
    [[gnu::always_inline]] void prefetch() const {
        const float reach = r.modDepthSamples + 4.0f;
        for (int k = 0; k < Reverb::kLines; ++k) {
            const uint32_t from = write - static_cast<uint32_t>(r.readLength[k] + reach);
            const uint32_t span = frames + static_cast<uint32_t>(2.0f * reach);
            for (uint32_t at = 0; at < span + 16u; at += 16u) __builtin_prefetch(buf[k] + ((from + at) & mask));
            for (uint32_t at = 0; at < frames + 16u; at += 16u)
                __builtin_prefetch(buf[k] + ((write + at) & mask), 1);
        }
        // The diffusers and pre-delays: fewer streams, but their reads are
        // the chain every sample waits on.
        const float root = std::sqrt(r.sizeFactor.cur);
        for (int st = 0; st < 4; ++st) {
            for (int c = 0; c < 2; ++c) {
                const float t = bv.stageTime[st] * root * (c == 0 ? 1.0f : 1.071f);
                const uint32_t from = difWrite - static_cast<uint32_t>(t) - 3u;
                for (uint32_t at = 0; at < frames + 20u; at += 16u) {
                    __builtin_prefetch(dif[st][c] + ((from + at) & difMask));
                    __builtin_prefetch(dif[st][c] + ((difWrite + at) & difMask), 1);
                }
            }
        }
        const uint32_t pdFrom = preWrite - static_cast<uint32_t>(r.predelaySamples.cur) - 3u;
        for (int c = 0; c < 2; ++c) {
            for (uint32_t at = 0; at < frames + 20u; at += 16u) {
                __builtin_prefetch(pre[c] + ((pdFrom + at) & preMask));
                __builtin_prefetch(pre[c] + ((preWrite + at) & preMask), 1);
            }
        }
    }

    [[gnu::always_inline]] void start() {
        tank.load(r);
        for (int g = 0; g < kGroups; ++g) {
            tapLeft[g] = lumbra::loadLanes<4>(kTapLeft + 4 * g);
            tapRight[g] = lumbra::loadLanes<4>(kTapRight + 4 * g);
        }
    }

    // One sample's pre-delay: the input sample i pushed, the read of both
    // channels as {left, right, left, right}.
    [[gnu::always_inline]] F4 predelayStep(uint32_t i) {
        r.predelaySamples.step();
        const float inL = left[i];
        const float inR = right[i];
        preWrite = (preWrite + 1u) & preMask;
        pre[0][preWrite] = inL;
        pre[1][preWrite] = inR;
        pushedIn |= floatBits(inL) | floatBits(inR);
        if (preFilled <= preMask) ++preFilled;
        const float pd = std::max(r.predelaySamples.cur, 1.0f);
        const int32_t pdWhole = static_cast<int32_t>(pd);
        const I4 pdWholes = {pdWhole, pdWhole, pdWhole, pdWhole};
        const F4 pdFrac = pd - __builtin_convertvector(pdWholes, F4);
        return cubicLanes(preFilled > preMask ? lineTaps<true>(pre, preMask, preWrite, preFilled, pdWholes)
                                              : lineTaps<false>(pre, preMask, preWrite, preFilled, pdWholes),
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
            const float t[2] = {tl, tl * 1.071f};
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
        const bool difFull = difFilled > difMask;
        const uint32_t difNext = (difWrite + 1u) & difMask;
        for (int st = 0; st < 4; ++st) {
            float* const* b = dif[st];
            F4 y = cubicLanes(difFull ? lineTaps<true>(b, difMask, difWrite, difFilled, difWhole[st])
                                      : lineTaps<false>(b, difMask, difWrite, difFilled, difWhole[st]),
                              difFrac[st]);
            if (difShort) {
                const uint32_t last = (difWrite - 1u) & difMask;
                F4 newest = {b[0][last], b[1][last], b[0][last], b[1][last]};
                if (difFilled <= 1u) newest = F4{};
                y = difCubic[st] ? y : newest;
            }
            const F4 v = x + bv.stageGain[st] * y;
            b[0][difNext] = v[0];
            b[1][difNext] = v[1];
            pushed |= reinterpret_cast<U4>(v);
            x = y - bv.stageGain[st] * v;
        }
        difWrite = difNext;
        if (difFilled <= difMask) ++difFilled;
        return x;
    }

    // One sample of the tank fed with the diffused input, and the output.
    [[gnu::always_inline]] void tankStep(F4 in, float keep, uint32_t i) {
        F4 o[kGroups];
        tank.step(buf, r.sine, mask, write, filled, r.modDepthSamples * keep, o);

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
        write = (write + 1u) & mask;
        for (int g = 0; g < kGroups; ++g) {
            const F4 v = 0.25f * h[g] + 0.35355338f * in;
            buf[4 * g][write] = v[0];
            buf[4 * g + 1][write] = v[1];
            buf[4 * g + 2][write] = v[2];
            buf[4 * g + 3][write] = v[3];
            pushed |= reinterpret_cast<U4>(v);
        }
        if (filled <= mask) ++filled;

        mixOut(r, sumL, sumR, bv.width, left[i], right[i]);
    }

    // How many samples from i on the diffusers may take as one run: none
    // while size or freeze moves or the diffusers are still filling, else
    // up to kRun and less than the shortest read.
    [[gnu::always_inline]] uint32_t runLength(uint32_t i) {
        uint32_t n = 0;
        if (!r.recompute && r.sizeFactor.cur == r.sizeFactor.target && r.freezeAmount.cur == r.freezeAmount.target &&
            difFilled > difMask) {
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
    // what its sample's step does. `first` is where the run's first push
    // goes.
    [[gnu::always_inline]] void diffuseRunOf(int st, int c, float* x, uint32_t n, uint32_t first) {
        const float g = bv.stageGain[st];
        float* line = dif[st][c];
        const uint32_t whole = static_cast<uint32_t>(difWhole[st][c]);
        const float t = difFrac[st][c];
        // The oldest of sample 0's four points; sample j's lie j later.
        const uint32_t oldest = (difWrite - whole - 2u) & difMask;
        uint32_t j = 0;
        if (oldest + n + 3u <= difMask + 1u && first + n <= difMask + 1u) {
            for (; j + W <= n; j += W) {
                const struct {
                    FW xm1, x0, x1, x2;
                } p = {lumbra::loadLanes<W>(line + oldest + j + 3u), lumbra::loadLanes<W>(line + oldest + j + 2u),
                       lumbra::loadLanes<W>(line + oldest + j + 1u), lumbra::loadLanes<W>(line + oldest + j)};
                const FW y = cubicLanes(p, FW{} + t);
                const FW v = lumbra::loadLanes<W>(x + j) + g * y;
                lumbra::storeLanes(line + first + j, v);
                pushed[0] |= lumbra::anyLane<W>(reinterpret_cast<typename lumbra::Lanes<W>::I>(v) != 0) ? 1u : 0u;
                lumbra::storeLanes(x + j, y - g * v);
            }
        }
        for (; j < n; ++j) {
            const struct {
                float xm1, x0, x1, x2;
            } p = {line[(oldest + j + 3u) & difMask], line[(oldest + j + 2u) & difMask],
                   line[(oldest + j + 1u) & difMask], line[(oldest + j) & difMask]};
            const float y = cubicLanes(p, t);
            const float v = x[j] + g * y;
            line[(first + j) & difMask] = v;
            pushed[0] |= floatBits(v);
            x[j] = y - g * v;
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
        const uint32_t first = (difWrite + 1u) & difMask;
        for (int st = 0; st < 4; ++st)
            for (int c = 0; c < 2; ++c) diffuseRunOf(st, c, runIn[c], n, first);
        difWrite = (difWrite + n) & difMask;
        for (uint32_t j = 0; j < n; ++j)
            tankStep(F4{runIn[0][j], runIn[1][j], runIn[0][j], runIn[1][j]} * keep, keep, i + j);
    }

    // The tank's lanes, the silence count and the lines' positions back
    // into the reverb.
    [[gnu::always_inline]] void finish() {
        tank.store(r);
        countZeroRun(r.zeroRun, pushedIn | pushed[0] | pushed[1] | pushed[2] | pushed[3], frames);
        for (Delay& d : r.predelay) {
            d.write = preWrite;
            d.filled = preFilled;
        }
        for (Delay& d : r.diffusers) {
            d.write = difWrite;
            d.filled = difFilled;
        }
        for (Delay& d : r.lines) {
            d.write = write;
            d.filled = filled;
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
            if (stepTank(r, i)) blk.tank.loadLines(r);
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
