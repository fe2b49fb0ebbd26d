/*
 * Fills pool entries for short drop sounds and renders them. Starting a pocket draws its random
 * numbers and turns them, with a recipe, into levels, per-sample factors and two noise bands. A
 * render walks the pool in order, counts down the pockets that still wait, gathers the others into
 * groups of up to four or eight and adds each group into the stereo block. Once its group has
 * rendered, a pocket whose levels have all fallen below their floors is freed for a later start.
 * Blocks whose changes were decided beforehand go to the lane code, which places and retires
 * pockets mid-block.
 */
#include "framework/engine/pockets.h"

#include <algorithm>
#include <cmath>

#include "framework/dsp/noise.h"
#include "framework/engine/pocket_lanes.h"
#include "framework/engine/waiting_spawns.h"

namespace lumbra {

namespace {
constexpr float kSixtyDb = 6.9077554f;  // ln(1000): a factor of 1e-3 in amplitude
}

// The slot is not marked here: until the caller fills it and sets active, a second call returns
// the same one.
Pocket* firstFreePocket(Pocket* pool, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!pool[i].active) return &pool[i];
    return nullptr;
}

namespace {

// One sample of a sounding pocket; returns its output.
[[gnu::always_inline]] inline float pocketSample(Pocket& p, const float* sine) {
    // PocketLanes::sample runs the same steps, so a change to an operation or its order has to be
    // made in both, or the lane forms stop matching. The cap at 0.4 keeps the phase below 1.4
    // after the step, which is why one subtraction wraps it.
    p.increment = std::min(p.increment * p.chirp, 0.4f);
    p.phase += p.increment;
    if (p.phase >= 1.0f) p.phase -= 1.0f;
    float s = p.amp * sineLookupInCycle(sine, p.phase);
    // Both noise parts draw from the pocket's one stream, the tone's first; a part that is off
    // draws nothing and leaves its filter as it was.
    if (p.toneNoise > 1e-4f) {
        float band, low;
        p.toneBand.tick(uniformBipolar(xorshift(p.noise)), band, low);
        s += p.toneBand.k * band * p.amp * p.toneNoise;
    }
    if (p.impactLevel > 1e-6f || p.splashLevel > 1e-6f) {
        float band, low;
        p.strikeBand.tick(uniformBipolar(xorshift(p.noise)), band, low);
        s += p.strikeBand.k * band * (p.impactLevel + p.splashLevel);
        p.impactLevel *= p.impactDecay;
        p.splashLevel *= p.splashDecay;
    }
    // Decays after use, so the first sample sounds at the full starting level.
    p.amp *= p.ampDecay;
    return s;
}

// All three levels have to be down, because the wash can ring on after the tone has gone.
inline void retireIfSpent(Pocket& p) {
    if (p.delay <= 0 && p.amp < 1e-5f && p.impactLevel < 1e-6f && p.splashLevel < 1e-6f) p.active = 0;
}

// So few pockets run faster one after the other than side by side.
constexpr uint32_t kAloneUpTo = 1;


// Expects members in pool order. Retirement is checked after the states are written back, so a
// pocket that dies mid-block keeps its slot until the block's end.
void renderGroup(Pocket* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
                 uint32_t frames, const float* sine, LaneForm form) {
    if (count == 0) return;
    if (form == LaneForm::OneByOne || count <= kAloneUpTo) {
        for (uint32_t k = 0; k < count; ++k) {
            // Works on a copy, since the float buffers could alias the pocket's fields and force
            // them through memory at every sample.
            Pocket p = *members[k];
            for (uint32_t i = start[k]; i < frames; ++i) {
                const float s = pocketSample(p, sine);
                left[i] += s * p.panLeft;
                right[i] += s * p.panRight;
            }
            *members[k] = p;
        }
    } else if (form == LaneForm::Eight) {
        pocketlanes::renderAvx2(members, start, count, left, right, frames, sine);
    } else {
        pocketlanes::render<4>(members, start, count, left, right, frames, sine);
    }
    for (uint32_t k = 0; k < count; ++k) retireIfSpent(*members[k]);
}

}  // namespace

void processPockets(Pocket* pool, uint32_t count, float* left, float* right, uint32_t frames, const float* sine,
                    LaneForm form) {
    form = resolveLaneForm(form);
    // One at a time renders in the same groups: each pocket adds into the
    // block after the one before it, as the lanes add.
    const uint32_t width = form == LaneForm::Four ? 4u : 8u;
    Pocket* group[8];
    uint32_t start[8];
    uint32_t grouped = 0;
    for (uint32_t n = 0; n < count; ++n) {
        Pocket& stored = pool[n];
        if (!stored.active) continue;
        // A delay equal to the block length waits too: it falls on sample 0 of the next block.
        // With blocks of 128, a delay of 300 becomes 172, then 44, and the pocket starts at sample
        // 44 of the third block.
        if (stored.delay >= static_cast<int32_t>(frames)) {
            stored.delay -= static_cast<int32_t>(frames);
            continue;
        }
        // Sounds from this block on, from its first sounding sample.
        start[grouped] = stored.delay > 0 ? static_cast<uint32_t>(stored.delay) : 0u;
        // The wait now lives in start; retireIfSpent frees a pocket only with its delay at 0.
        stored.delay = 0;
        group[grouped++] = &stored;
        if (grouped == width) {
            renderGroup(group, start, grouped, left, right, frames, sine, form);
            grouped = 0;
        }
    }
    // The last, partly filled group; an empty one returns at once.
    renderGroup(group, start, grouped, left, right, frames, sine, form);
}

void processPocketsPlacing(Pocket* pool, const uint32_t* slots, const uint8_t* started, uint32_t count,
                           const uint32_t* firstChange, const PocketChange* changes, float* left, float* right,
                           uint32_t frames, const float* sine, LaneForm form) {
    const bool wide = resolveLaneForm(form) == LaneForm::Eight;
    const uint32_t width = wide ? 8u : 4u;
    // slots and started move on with the group, while firstChange is indexed by slot number and
    // changes by its links, so those two are passed whole. Ten pockets at width eight go as 8 and
    // 2.
    for (uint32_t first = 0; first < count; first += width) {
        const uint32_t n = std::min(width, count - first);
        if (wide) {
            pocketlanes::renderPlacingAvx2(pool, slots + first, started + first, n, firstChange, changes, left, right,
                                           frames, sine);
        } else {
            pocketlanes::renderPlacing<4>(pool, slots + first, started + first, n, firstChange, changes, left, right,
                                          frames, sine);
        }
    }
}

uint32_t pocketSoundsAtLeast(const Pocket& p) {
    // Freed only once the amp, the strike and the wash are all below their
    // floors (retireIfSpent), each falling no faster than by its factor a
    // sample from its first sounding sample on.
    const uint32_t decay = std::max({decaySamplesAtLeast(p.amp, p.ampDecay, 1e-5f),
                                     decaySamplesAtLeast(p.impactLevel, p.impactDecay, 1e-6f),
                                     decaySamplesAtLeast(p.splashLevel, p.splashDecay, 1e-6f)});
    const uint32_t delay = p.delay > 0 ? static_cast<uint32_t>(p.delay) : 0u;
    // Compared before adding, so the sum cannot pass kForever: a delay of 100 and a decay of 500
    // give 600.
    return decay >= kForever - delay ? kForever : delay + decay;
}

void startTricklePocket(Pocket& p, Rng& rng, const TrickleRecipe& t, float sampleRate, int32_t delay) {
    const TrickleDraws drawn = drawTrickle(rng);
    buildTricklePocket(p, drawn, t, sampleRate, delay);
}

TrickleDraws drawTrickle(Rng& rng) {
    TrickleDraws d;
    // A xorshift state of 0 would stay 0, so the low bit is set. Each draw is its own statement,
    // which fixes their order.
    d.noise = rng.next() | 1u;
    d.pan = rng.uniform();
    d.size = rng.gaussian();
    d.chirp = rng.uniform();
    d.level = rng.gaussian();
    d.strike = rng.uniform();
    d.tone = rng.uniform();
    return d;
}

void buildTricklePocket(Pocket& p, const TrickleDraws& d, const TrickleRecipe& t, float sampleRate, int32_t delay) {
    const float nyquistish = 0.45f * sampleRate;
    p.active = 1;
    p.noise = d.noise;
    p.delay = delay;

    const float w = std::clamp(t.width, 0.0f, 1.0f);
    // The squares of the two gains add up to 1, so the power is the same wherever the drop sits: a
    // draw of 0.75 at full width gives pan 0.5 and gains of 0.5 and 0.866.
    const float pan = (2.0f * d.pan - 1.0f) * w;
    p.panLeft = std::sqrt((1.0f - pan) * 0.5f);
    p.panRight = std::sqrt((1.0f + pan) * 0.5f);

    // The Gaussian is not clamped here, so the branches below bound the frequency instead. Size 1,
    // spread 1 and a draw of 2 give radius 2 and 1630 Hz.
    const float radius = t.size * std::exp2(0.5f * std::clamp(t.spread, 0.0f, 3.0f) * d.size);
    float f0;
    if (radius < 0.05f) f0 = 65200.0f;
    else if (radius > 12.0f) f0 = 271.66666f;
    else f0 = 3260.0f / radius;

    // The scale comes after the clamp, so m may leave 0.001 to 0.5. The tone falls 60 dB in half
    // of m: 0.01 s at 48 kHz is 240 samples, a factor of about 0.9716.
    const float m = std::clamp(t.decay, 0.001f, 0.5f) * t.decayScale;
    p.ampDecay = std::exp(-kSixtyDb / (0.5f * m * sampleRate));

    const float f = std::min(f0, nyquistish);
    p.increment = f / sampleRate;
    p.phase = 0.0f;

    // The tone rises by 4 to 16 % over its decay time.
    const float g = 0.5f * m * sampleRate;
    // The floor of 4 samples keeps a very short tone from taking the whole rise in one step.
    const float exponent = g <= 4.0f ? 0.25f : 1.0f / g;
    p.chirp = std::pow(1.04f + 0.12f * d.chirp, exponent);

    const float impact = std::clamp(t.impact, 0.0f, 1.0f);
    const float toneShare = 1.0f - 0.75f * impact;

    // 1.0391845 is the mean of 2^(0.4 g) over the clamped Gaussian.
    const float g2 = std::clamp(d.level, -3.0f, 3.0f);
    const float variation = std::exp2(0.4f * g2) / 1.0391845f;

    p.toneBand.clear();
    p.toneBand.set(std::min(std::max(80.0f, 1.1f * f), nyquistish), 0.41666663f, sampleRate);
    const float strikeHz = std::clamp(t.strikeHz * (0.8f + 0.4f * d.strike), 200.0f, nyquistish);
    p.strikeBand.clear();
    p.strikeBand.set(strikeHz, 0.9090909f, sampleRate);

    // The noise parts keep their power per Hz at every rate; the tone does not need to.
    const float level = t.level * variation;
    const float noiseScale = noiseRateScale(sampleRate);
    p.amp = toneShare * level;
    // Holds no level of its own: pocketSample multiplies it by amp, so this band fades with the
    // tone.
    p.toneNoise = (0.35f + 0.4f * d.tone) * noiseScale;
    p.impactLevel = 0.6f * impact * level * noiseScale;
    p.impactDecay = std::exp(-kSixtyDb / (t.strikeTime * sampleRate));
    p.splashLevel = 0.9f * std::clamp(t.splash, 0.0f, 1.0f) * level * noiseScale;
    // The wash takes six times as long as the tone to fall 60 dB.
    p.splashDecay = std::exp(-kSixtyDb / (3.0f * m * sampleRate));
}

}  // namespace lumbra
