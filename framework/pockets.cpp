/*
 * Mixes a pool of short decaying sounds into a stereo block, adding to whatever the buffers
 * already hold. A caller takes a slot from firstFreePocket, fills it with startTricklePocket, then
 * calls processPockets once per block. Pockets already sounding are gathered in fours and rendered
 * on a local copy, while one whose delay ends inside the block is rendered alone. The pool carries
 * the state between blocks: phase, levels, filter memory and noise seed are written back after
 * rendering, and a slot becomes free again once its levels have died away.
 */
#include "framework/pockets.h"

#include <algorithm>
#include <cmath>

#include "framework/noise.h"

#include "framework/sse_lanes.h"

namespace lumbra {

namespace {
constexpr float kSixtyDb = 6.9077554f;  // ln(1000): a factor of 1e-3 in amplitude
}

// Returns the lowest inactive slot, or null when the pool is full. The slot is not reserved: two
// calls with no start between them return the same one.
Pocket* firstFreePocket(Pocket* pool, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!pool[i].active) return &pool[i];
    return nullptr;
}

namespace {

// One sample of a sounding pocket; returns its output.
[[gnu::always_inline]] inline float pocketSample(Pocket& p, const float* sine) {
    // The cap of 0.4 cycles per sample stays below half the sample rate. It also keeps phase under
    // 1.4 after the addition, so one subtraction is enough to wrap it.
    p.increment = std::min(p.increment * p.chirp, 0.4f);
    p.phase += p.increment;
    if (p.phase >= 1.0f) p.phase -= 1.0f;
    float s = p.amp * sineLookupInCycle(sine, p.phase);
    // Tone and strike noise draw from the same p.noise, tone first. A skipped branch draws
    // nothing, so the order and the thresholds decide which random numbers the other branch gets.
    if (p.toneNoise > 1e-4f) {
        float band, low;
        p.toneBand.tick(uniformBipolar(xorshift(p.noise)), band, low);
        s += p.toneBand.k * band * p.amp * p.toneNoise;
    }
    // Both levels drive one filter and decay together while either is above the floor. After that
    // the branch is skipped and they stop changing.
    if (p.impactLevel > 1e-6f || p.splashLevel > 1e-6f) {
        float band, low;
        p.strikeBand.tick(uniformBipolar(xorshift(p.noise)), band, low);
        s += p.strikeBand.k * band * (p.impactLevel + p.splashLevel);
        p.impactLevel *= p.impactDecay;
        p.splashLevel *= p.splashDecay;
    }
    // Decays after use, so the first sample sounds at the full starting amplitude.
    p.amp *= p.ampDecay;
    return s;
}

// The noise levels are tested as well as amp because a splash outlasts its tone. This runs once
// per rendered block, not per sample.
inline void retireIfSpent(Pocket& p) {
    if (p.delay <= 0 && p.amp < 1e-5f && p.impactLevel < 1e-6f && p.splashLevel < 1e-6f) p.active = 0;
}

// Pockets sounding from the block's first sample, four at a time: each one's
// filters and phase are a serial chain, so four side by side keep the core
// busy. Their outputs are added in pool order.
constexpr uint32_t kGroup = 4;

#if defined(__SSE2__)

// The same four pockets in the four lanes of SSE registers: lane k computes
// exactly what pocketSample computes for pocket k (same operations in the
// same order, no fused multiply-adds), and a branch the scalar code would
// skip leaves that lane's state as it was.
struct Lanes {
    __m128 phase, increment, amp, ampDecay, chirp;
    // The t fields come from toneBand and the s fields from strikeBand: 1 and 2 are the running
    // state, the k and a fields are coefficients that the loop only reads.
    __m128 t1, t2, tk, ta1, ta2, ta3, toneNoise;
    __m128 s1, s2, sk, sa1, sa2, sa3;
    __m128 impact, impactDecay, splash, splashDecay;
    __m128i noise;
};

// q[0] goes to the lowest lane, which is the order scatter4 stores back.
inline __m128 gather4(const Pocket* q, float Pocket::*field) {
    return _mm_setr_ps(q[0].*field, q[1].*field, q[2].*field, q[3].*field);
}
inline __m128 gatherSvf(const Pocket* q, Svf Pocket::*band, float Svf::*field) {
    return _mm_setr_ps((q[0].*band).*field, (q[1].*band).*field, (q[2].*band).*field, (q[3].*band).*field);
}
inline void scatter4(Pocket* q, float Pocket::*field, __m128 v) {
    alignas(16) float out[4];
    _mm_store_ps(out, v);
    for (int k = 0; k < 4; ++k) q[k].*field = out[k];
}
inline void scatterSvf(Pocket* q, Svf Pocket::*band, float Svf::*field, __m128 v) {
    alignas(16) float out[4];
    _mm_store_ps(out, v);
    for (int k = 0; k < 4; ++k) (q[k].*band).*field = out[k];
}

using sse::bipolar4;
using sse::select;
using sse::svf4;
using sse::xorshift4;
constexpr auto selecti = sse::selectInt;

// Needs four valid pockets in q. State is loaded once, kept in registers for the whole block and
// stored at the end.
void renderFour(Pocket* q, float* left, float* right, uint32_t frames, const float* sine) {
    Lanes v;
    v.phase = gather4(q, &Pocket::phase);
    v.increment = gather4(q, &Pocket::increment);
    v.amp = gather4(q, &Pocket::amp);
    v.ampDecay = gather4(q, &Pocket::ampDecay);
    v.chirp = gather4(q, &Pocket::chirp);
    v.t1 = gatherSvf(q, &Pocket::toneBand, &Svf::ic1);
    v.t2 = gatherSvf(q, &Pocket::toneBand, &Svf::ic2);
    v.tk = gatherSvf(q, &Pocket::toneBand, &Svf::k);
    v.ta1 = gatherSvf(q, &Pocket::toneBand, &Svf::a1);
    v.ta2 = gatherSvf(q, &Pocket::toneBand, &Svf::a2);
    v.ta3 = gatherSvf(q, &Pocket::toneBand, &Svf::a3);
    v.toneNoise = gather4(q, &Pocket::toneNoise);
    v.s1 = gatherSvf(q, &Pocket::strikeBand, &Svf::ic1);
    v.s2 = gatherSvf(q, &Pocket::strikeBand, &Svf::ic2);
    v.sk = gatherSvf(q, &Pocket::strikeBand, &Svf::k);
    v.sa1 = gatherSvf(q, &Pocket::strikeBand, &Svf::a1);
    v.sa2 = gatherSvf(q, &Pocket::strikeBand, &Svf::a2);
    v.sa3 = gatherSvf(q, &Pocket::strikeBand, &Svf::a3);
    v.impact = gather4(q, &Pocket::impactLevel);
    v.impactDecay = gather4(q, &Pocket::impactDecay);
    v.splash = gather4(q, &Pocket::splashLevel);
    v.splashDecay = gather4(q, &Pocket::splashDecay);
    v.noise = _mm_setr_epi32(static_cast<int>(q[0].noise), static_cast<int>(q[1].noise),
                             static_cast<int>(q[2].noise), static_cast<int>(q[3].noise));
    const __m128 panL = gather4(q, &Pocket::panLeft), panR = gather4(q, &Pocket::panRight);
    // Computed once, since toneNoise does not change during rendering.
    const __m128 toneOn = _mm_cmpgt_ps(v.toneNoise, _mm_set1_ps(1e-4f));
    const __m128 one = _mm_set1_ps(1.0f), top = _mm_set1_ps(0.4f);
    const __m128 strikeFloor = _mm_set1_ps(1e-6f);
    alignas(16) float outL[4], outR[4];
    for (uint32_t i = 0; i < frames; ++i) {
        v.increment = _mm_min_ps(_mm_mul_ps(v.increment, v.chirp), top);
        v.phase = _mm_add_ps(v.phase, v.increment);
        // The comparison mask ANDed with 1.0 gives 1.0 or 0.0 per lane, so 1.25 wraps to 0.25 and
        // 0.75 stays.
        v.phase = _mm_sub_ps(v.phase, _mm_and_ps(_mm_cmpge_ps(v.phase, one), one));
        __m128 s = _mm_mul_ps(v.amp, sse::sine4(sine, v.phase));

        const __m128i toneNoise = xorshift4(v.noise);
        // Lanes without tone noise keep their old seed, so their strike draw below gets the number
        // the scalar code would have used.
        v.noise = selecti(toneOn, toneNoise, v.noise);
        const __m128 toneBand = svf4(bipolar4(toneNoise), v.t1, v.t2, v.ta1, v.ta2, v.ta3, toneOn);
        s = select(toneOn, _mm_add_ps(s, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(v.tk, toneBand), v.amp), v.toneNoise)), s);

        const __m128 strikeOn = _mm_or_ps(_mm_cmpgt_ps(v.impact, strikeFloor), _mm_cmpgt_ps(v.splash, strikeFloor));
        // Skips the work only when no lane needs it. With one lane on, four are computed and the
        // masks discard the other results.
        if (_mm_movemask_ps(strikeOn) != 0) {
            const __m128i strikeNoise = xorshift4(v.noise);
            v.noise = selecti(strikeOn, strikeNoise, v.noise);
            const __m128 strikeBand = svf4(bipolar4(strikeNoise), v.s1, v.s2, v.sa1, v.sa2, v.sa3, strikeOn);
            s = select(strikeOn,
                       _mm_add_ps(s, _mm_mul_ps(_mm_mul_ps(v.sk, strikeBand), _mm_add_ps(v.impact, v.splash))), s);
            v.impact = select(strikeOn, _mm_mul_ps(v.impact, v.impactDecay), v.impact);
            v.splash = select(strikeOn, _mm_mul_ps(v.splash, v.splashDecay), v.splash);
        }
        v.amp = _mm_mul_ps(v.amp, v.ampDecay);

        _mm_store_ps(outL, _mm_mul_ps(s, panL));
        _mm_store_ps(outR, _mm_mul_ps(s, panR));
        // Lanes are added one by one from the left because float sums depend on order; adding the
        // four together first could round differently.
        left[i] = left[i] + outL[0] + outL[1] + outL[2] + outL[3];
        right[i] = right[i] + outR[0] + outR[1] + outR[2] + outR[3];
    }
    // Only values the loop changes go back; coefficients, decay factors and pans in q are still
    // valid.
    scatter4(q, &Pocket::phase, v.phase);
    scatter4(q, &Pocket::increment, v.increment);
    scatter4(q, &Pocket::amp, v.amp);
    scatterSvf(q, &Pocket::toneBand, &Svf::ic1, v.t1);
    scatterSvf(q, &Pocket::toneBand, &Svf::ic2, v.t2);
    scatterSvf(q, &Pocket::strikeBand, &Svf::ic1, v.s1);
    scatterSvf(q, &Pocket::strikeBand, &Svf::ic2, v.s2);
    scatter4(q, &Pocket::impactLevel, v.impact);
    scatter4(q, &Pocket::splashLevel, v.splash);
    alignas(16) uint32_t noise[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(noise), v.noise);
    for (int k = 0; k < 4; ++k) q[k].noise = noise[k];
}

#else

void renderFour(Pocket* q, float* left, float* right, uint32_t frames, const float* sine) {
    for (uint32_t i = 0; i < frames; ++i) {
        const float s0 = pocketSample(q[0], sine);
        const float s1 = pocketSample(q[1], sine);
        const float s2 = pocketSample(q[2], sine);
        const float s3 = pocketSample(q[3], sine);
        left[i] = left[i] + s0 * q[0].panLeft + s1 * q[1].panLeft + s2 * q[2].panLeft + s3 * q[3].panLeft;
        right[i] = right[i] + s0 * q[0].panRight + s1 * q[1].panRight + s2 * q[2].panRight + s3 * q[3].panRight;
    }
}

#endif

// Accepts 0 to kGroup members; more would overrun q. The copies make scattered pool slots
// contiguous, as renderFour requires, and the pool is updated only at the end.
void renderGroup(Pocket* const* members, uint32_t count, float* left, float* right, uint32_t frames,
                 const float* sine) {
    Pocket q[kGroup];
    for (uint32_t k = 0; k < count; ++k) q[k] = *members[k];
    if (count == kGroup) {
        renderFour(q, left, right, frames, sine);
    } else {
        for (uint32_t k = 0; k < count; ++k)
            for (uint32_t i = 0; i < frames; ++i) {
                const float s = pocketSample(q[k], sine);
                left[i] += s * q[k].panLeft;
                right[i] += s * q[k].panRight;
            }
    }
    for (uint32_t k = 0; k < count; ++k) {
        retireIfSpent(q[k]);
        *members[k] = q[k];
    }
}

}  // namespace

// Example with 256 frames: a delay of 700 becomes 444, then 188, and in the third block the pocket
// starts at sample 188.
void processPockets(Pocket* pool, uint32_t count, float* left, float* right, uint32_t frames,
                    const float* sine) {
    Pocket* group[kGroup];
    uint32_t grouped = 0;
    for (uint32_t n = 0; n < count; ++n) {
        Pocket& stored = pool[n];
        if (!stored.active) continue;
        if (stored.delay <= 0) {
            group[grouped++] = &stored;
            if (grouped == kGroup) {
                renderGroup(group, grouped, left, right, frames, sine);
                grouped = 0;
            }
            continue;
        }
        // A delay equal to frames becomes 0 here, so that pocket joins a group from the next
        // block's first sample.
        if (stored.delay >= static_cast<int32_t>(frames)) {
            stored.delay -= static_cast<int32_t>(frames);
            continue;
        }
        // Starts within this block: alone, from its first sounding sample.
        Pocket p = stored;
        // The delay is between 1 and frames - 1 here. It is zeroed before retireIfSpent, which
        // keeps any pocket still waiting.
        const uint32_t start = static_cast<uint32_t>(p.delay);
        p.delay = 0;
        for (uint32_t i = start; i < frames; ++i) {
            const float s = pocketSample(p, sine);
            left[i] += s * p.panLeft;
            right[i] += s * p.panRight;
        }
        retireIfSpent(p);
        stored = p;
    }
    // Renders the zero to three pockets left over; a count of zero does nothing.
    renderGroup(group, grouped, left, right, frames, sine);
}

// Overwrites the slot without checking that it is free. The order of the rng draws is part of the
// result: adding or moving one changes the later values for the same seed.
void startTricklePocket(Pocket& p, Rng& rng, const TrickleRecipe& t, float sampleRate, int32_t delay) {
    const float nyquistish = 0.45f * sampleRate;
    p.active = 1;
    // Forces a nonzero seed, because xorshift never leaves zero.
    p.noise = rng.next() | 1u;
    p.delay = delay;

    const float w = std::clamp(t.width, 0.0f, 1.0f);
    const float pan = (2.0f * rng.uniform() - 1.0f) * w;
    // The squares of the two gains add up to 1, so power stays constant across the pan; a width of
    // 0 gives 0.707 on both sides.
    p.panLeft = std::sqrt((1.0f - pan) * 0.5f);
    p.panRight = std::sqrt((1.0f + pan) * 0.5f);

    const float radius = t.size * std::exp2(0.5f * std::clamp(t.spread, 0.0f, 3.0f) * rng.gaussian());
    float f0;
    // The fixed values are 3260 / 0.05 and 3260 / 12, so the frequency is continuous at both
    // limits.
    if (radius < 0.05f) f0 = 65200.0f;
    else if (radius > 12.0f) f0 = 271.66666f;
    else f0 = 3260.0f / radius;

    const float m = std::clamp(t.decay, 0.001f, 0.5f) * t.decayScale;
    // Amplitude falls by 60 dB in half of m: with m = 0.1 s at 48 kHz that is 2400 samples, a
    // factor of about 0.99713 per sample.
    p.ampDecay = std::exp(-kSixtyDb / (0.5f * m * sampleRate));

    const float f = std::min(f0, nyquistish);
    p.increment = f / sampleRate;
    p.phase = 0.0f;

    // The tone rises by 4 to 16 % over its decay time.
    const float g = 0.5f * m * sampleRate;
    // The g-th root spreads the rise over g samples. The floor of 4 keeps the exponent at 0.25 or
    // less and avoids dividing by zero.
    const float exponent = g <= 4.0f ? 0.25f : 1.0f / g;
    p.chirp = std::pow(1.04f + 0.12f * rng.uniform(), exponent);

    const float impact = std::clamp(t.impact, 0.0f, 1.0f);
    // Impact moves level from tone to strike: at 1 the tone keeps 0.25 and the impact noise gets
    // 0.6.
    const float toneShare = 1.0f - 0.75f * impact;

    // 1.0391845 is the mean of 2^(0.4 g) over the clamped Gaussian.
    const float g2 = std::clamp(rng.gaussian(), -3.0f, 3.0f);
    // Ranges from about 0.42 to 2.21; the division keeps the average level at t.level.
    const float variation = std::exp2(0.4f * g2) / 1.0391845f;

    // Slots are reused, so filter memory from the previous pocket has to go.
    p.toneBand.clear();
    // 1.1 is the middle of the 4 to 16 % rise.
    p.toneBand.set(std::min(std::max(80.0f, 1.1f * f), nyquistish), 0.41666663f, sampleRate);
    // std::clamp needs nyquistish to be at least 200, hence a sample rate of about 445 Hz or more.
    const float strikeHz = std::clamp(t.strikeHz * (0.8f + 0.4f * rng.uniform()), 200.0f, nyquistish);
    p.strikeBand.clear();
    p.strikeBand.set(strikeHz, 0.9090909f, sampleRate);

    const float level = t.level * variation;
    p.amp = toneShare * level;
    p.toneNoise = 0.35f + 0.4f * rng.uniform();
    p.impactLevel = 0.6f * impact * level;
    p.impactDecay = std::exp(-kSixtyDb / (t.strikeTime * sampleRate));
    p.splashLevel = 0.9f * std::clamp(t.splash, 0.0f, 1.0f) * level;
    // Splash takes 3 m to fall 60 dB, six times as long as the tone, and can keep the slot
    // occupied after the tone is gone.
    p.splashDecay = std::exp(-kSixtyDb / (3.0f * m * sampleRate));
}

}  // namespace lumbra
