// The swarm engine's flyby passes, stridulating callers and noise bed: their
// start with a voice, filters and calibration, control steps and rendering.
#include <algorithm>
#include <cstdint>

#include "framework/lane_kernels.h"
#include "whirrcoppice/caller_kernel.h"
#include "whirrcoppice/swarm_engine.h"
#include "whirrcoppice/swarm_engine_internal.h"

namespace whirrcoppice {

namespace {

// Raised-cosine edge of a chirp or a pass: 0.5 - 0.5 cos(pi * y) for y in 0..1.
inline float raisedCosineEdge(const float* table, float y) {
    return 0.5f - 0.5f * lumbra::sineLookupInCycle(table, y * 0.5f + 0.25f);
}

// The bed's filter states and settings for a run. Both channels step in one
// vector, left in lane 0 and right in lane 1, with the steps of Svf::tick and
// OnePole::lowpass in their order. Loops step a local copy, which keeps the
// states in registers (the sums could alias them).
struct BedLanes {
    using F4 = lumbra::Lanes<4>::F;
    uint32_t noise = 1;
    lumbra::SvfLanes<F4> filter;
    lumbra::OnePoleLanes<F4> lowpass;
    float gain = 0.0f, mix = 0.0f, dryMix = 1.0f;

    // One sample: left in lane 0, right in lane 1.
    [[gnu::always_inline]] F4 step() {
        const float nl = uniformBipolar(xorshift(noise));
        const float nr = uniformBipolar(xorshift(noise));
        const F4 bp = 1.703f * filter.band(F4{nl, nr, 0.0f, 0.0f});
        return (lowpass.lowpass(bp) * mix + bp * dryMix) * gain;
    }
};

}  // namespace

struct SwarmEngine::BedRun {
    BedLanes lanes;
    alignas(16) float left[kControlInterval], right[kControlInterval];

    void enter(const Voice& v, float bedGain, float bedMix) {
        lanes.noise = v.bedNoise;
        lanes.filter.enter(0, v.bedFilter[0]);
        lanes.filter.enter(1, v.bedFilter[1]);
        lanes.lowpass.enter(0, v.bedLowpass[0]);
        lanes.lowpass.enter(1, v.bedLowpass[1]);
        lanes.gain = bedGain;
        lanes.mix = bedMix;
        lanes.dryMix = 1.0f - bedMix;
    }
    void leave(Voice& v) const {
        v.bedNoise = lanes.noise;
        lanes.filter.leave(0, v.bedFilter[0]);
        lanes.filter.leave(1, v.bedFilter[1]);
        lanes.lowpass.leave(0, v.bedLowpass[0]);
        lanes.lowpass.leave(1, v.bedLowpass[1]);
    }
    // Samples from..n into left and right.
    void stepInto(uint32_t from, uint32_t n) {
        BedLanes b = lanes;
        for (uint32_t j = from; j < n; ++j) {
            const BedLanes::F4 out = b.step();
            left[j] = out[0];
            right[j] = out[1];
        }
        lanes = b;
    }
    // n samples added into the sums.
    void render(float* sumL, float* sumR, uint32_t n) {
        BedLanes b = lanes;
        for (uint32_t j = 0; j < n; ++j) {
            const BedLanes::F4 out = b.step();
            sumL[j] += out[0];
            sumR[j] += out[1];
        }
        lanes = b;
    }
};

// ---------------------------------------------------------------------------
// Filters and calibration

void SwarmEngine::updateBedFilters() {
    const float sr = static_cast<float>(sampleRate);
    const float fb = clampf(params.bedTone, 60.0f, 0.45f * sr);
    const float bedCoef = onePole(std::max(40.0f, 0.5f * fb), sampleRate);
    for (Voice& v : voices) {
        for (int ch = 0; ch < 2; ++ch) {
            v.bedFilter[ch].set(fb, 1.703f, sr);
            v.bedLowpass[ch].coef = bedCoef;
        }
    }
}

void SwarmEngine::updateStridCalibration() {
    const float sKey[9] = {params.carrier,    params.carrierQ, params.pulseRate,
                           params.scrape,     params.echemeRate, params.duty,
                           params.stridSpread, static_cast<float>(params.chorus), params.wanderRate};
    bool stridChanged = false;
    for (int i = 0; i < 9; ++i) stridChanged |= differs(sKey[i], stridKey[i]);
    if (stridChanged) {
        std::copy(std::begin(sKey), std::end(sKey), std::begin(stridKey));
        const float r = calibrateStrid();
        // The drive is drawn at its 48 kHz power per Hz at every rate, where
        // the body's measure was taken.
        stridNorm = (r < 1e-6f ? 1000000.0f : 1.0f / r) * noiseScale;
        ++stridGeneration;
    }
}

float SwarmEngine::calibrateStrid() const {
    // Measured at 48 kHz whatever the rate (as the wing's calibrate is).
    const float sr = static_cast<float>(kCalibrationRate);
    Svf body;
    body.set(clampf(params.carrier, 200.0f, 0.45f * sr), 1.0f / clampf(params.carrierQ, 1.0f, 50.0f), sr);
    const float step = clampf(params.pulseRate, 1.0f, 2000.0f) / sr;
    const float share = clampf(params.scrape, 0.0f, 1.0f);
    uint32_t stream = 6036906u;
    float phase = 0.0f;
    double sum = 0.0;
    float peak = 0.0f;
    const int settle = 2048;
    const int total = settle + 8192;
    for (int n = 0; n < total; ++n) {
        phase += step;
        float drive = 0.0f;
        if (phase >= 1.0f) {
            phase -= 1.0f;
            drive = 0.2f * uniformBipolar(xorshift(stream));
        } else if (phase < share) {
            drive = 0.2f * uniformBipolar(xorshift(stream));
        }
        float band, low;
        body.tick(drive, band, low);
        if (n >= settle) {
            sum += static_cast<double>(band) * band;
            peak = std::max(peak, std::fabs(band));
        }
    }
    const float rms = static_cast<float>(std::sqrt(sum / static_cast<double>(total - settle)));
    return std::max(0.02f * peak, rms);
}

// ---------------------------------------------------------------------------
// Start with a voice

void SwarmEngine::startCallers(Voice& v) {
    const uint32_t d = v.seed;
    const float w = params.width;
    for (int s = 0; s < Voice::kMaxCallers; ++s) {
        Stridulator& c = v.callers[s];
        uint32_t x = nonZero((static_cast<uint32_t>(s + 3) * 0x9E3779B9u) ^ d);
        c.carrierTrait = uniformBipolar(xorshift(x));
        c.pulseTrait = uniformBipolar(xorshift(x));
        c.chirpTrait = uniformBipolar(xorshift(x));
        c.dutyTrait = uniformBipolar(xorshift(x));
        c.clickPhase = uniformOpen(xorshift(x));
        c.chirpPhase = uniformOpen(xorshift(x));
        c.loudness = 0.5f + 0.5f * uniformOpen(xorshift(x));
        c.noise = xorshift(x);
        float q = uniformBipolar(c.noise);
        if (w < 0.0f) q = 0.0f;
        else if (w <= 1.0f) q *= w;
        lumbra::equalPowerPan(q, c.panLeft, c.panRight);
        c.resonator.clear();
    }
    refreshStrid(v);
}

void SwarmEngine::startBedAndFlybys(Voice& v) {
    const uint32_t d = v.seed;
    for (int ch = 0; ch < 2; ++ch) {
        v.bedFilter[ch].clear();
        v.bedLowpass[ch].state = 0.0f;
    }
    v.bedNoise = nonZero(d ^ 0xB5297A4Du);
    v.passNoise = nonZero(d ^ 0x68E31DA4u);
    xorshift(v.passNoise);
    v.passCountdown = sampleRate / std::max(params.flybyRate, 0.01f) *
                      (0.05f + 0.6f * uniformOpen(v.passNoise));
}

void SwarmEngine::refreshStrid(Voice& v) const {
    const float sr = static_cast<float>(sampleRate);
    const float base =
        clampf(std::exp2((static_cast<float>(v.key) - 60.0f) / 12.0f) * params.carrier, 200.0f, 0.45f * sr);
    const float k = 1.0f / clampf(params.carrierQ, 1.0f, 50.0f);
    const float sc = clampf(params.stridSpread, 0.0f, 1.0f);
    const int32_t n = std::clamp(params.chorus, 1, Voice::kMaxCallers);
    const float driftCoef = onePole(clampf(params.wanderRate, 0.05f, 40.0f), kControlRate);
    v.callerCount = n;
    for (int32_t s = 0; s < n; ++s) {
        Stridulator& c = v.callers[s];
        c.carrierHz = clampf((1.0f + 0.03f * sc * c.carrierTrait) * base, 200.0f, 0.45f * sr);
        c.resonator.set(c.carrierHz, k, sr);
        c.clickStep = clampf((1.0f + 0.3f * sc * c.pulseTrait) * params.pulseRate, 1.0f, 2000.0f) / sr;
        c.chirpBase = clampf((1.0f + 0.45f * sc * c.chirpTrait) * params.echemeRate, 0.05f, 80.0f) / sr;
        c.chirpStep = std::min(c.chirpBase * c.driftMul, 0.5f);
        c.driftCoef = driftCoef;
        c.duty = clampf((1.0f + 0.35f * sc * c.dutyTrait) * params.duty, 0.02f, 0.98f);
        c.active = 1;
    }
    for (int32_t s = n; s < Voice::kMaxCallers; ++s) v.callers[s].active = 0;
    v.stridGeneration = stridGeneration;
}

void SwarmEngine::updatePassAir(Flyer& p) const {
    const float x = p.speed * p.passTime;
    const float dist = std::sqrt(p.closest * p.closest + x * x);
    const float corner = clampf(20000.0f * std::exp(-0.05f * (dist - p.closest)), 900.0f, 20000.0f);
    // As open at the top as at 48 kHz: the corner reaches 20 kHz.
    const float c = lumbra::onePoleCoefAs48k(corner, static_cast<float>(sampleRate));
    p.airLeft[0].coef = p.airLeft[1].coef = p.airRight[0].coef = p.airRight[1].coef = c;
}

bool SwarmEngine::spawnPass(Voice& v, float velSwarm) {
    for (Flyer& p : v.passes) {
        if (p.active) continue;
        p.noise = rng.next() | 1u;
        configureFlyer(p, v, true, velSwarm);
        // Its drift's first draw follows a step of synthesis (controlStep).
        p.walkNoise = lumbra::xorshiftAhead<kControlInterval>(p.noise);
        ++eventCounter;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Control steps and rendering

void SwarmEngine::layerBlockValues(VoiceBlock& b) const {
    b.flybyGain = params.flybyLevel * individualNorm * b.velLevel;
    b.meanInterval = sampleRate / std::max(params.flybyRate, 0.005f);
    b.flybyOn = params.flybyLevel > 1e-5f;
    b.callerGain = params.stridLevel * b.velLevel / std::sqrt(static_cast<float>(std::max(params.chorus, 1)));
    b.callersOn = b.callerGain > 1e-6f;
    b.scrape = clampf(params.scrape, 0.0f, 1.0f);
    b.driftDepth = 8.0f * b.wanderDepth;
    b.bedGain = params.bedLevel * b.velLevel;
    b.bedOn = b.bedGain > 1e-6f;
    b.bedGain *= noiseScale;
    b.bedMix = clampf(0.5f * params.bedTilt + 0.5f, 0.0f, 1.0f);
}

void SwarmEngine::callerControl(Voice& v, const VoiceBlock& b) const {
    if (!b.callersOn) return;
    for (int32_t s = 0; s < v.callerCount; ++s) {
        Stridulator& c = v.callers[s];
        const float u = uniformBipolar(xorshift(c.noise));
        c.driftState += (u - c.driftState) * c.driftCoef;
        c.driftMul = std::exp2(c.driftState * b.driftDepth);
        // A chirp rate beyond half the sample rate means nothing; the cap
        // keeps extreme drifts from running the phase to infinity.
        c.chirpStep = std::min(c.chirpBase * c.driftMul, 0.5f);
    }
}

void SwarmEngine::flybyControl(Voice& v, const VoiceBlock& b, uint32_t period) {
    for (Flyer& p : v.passes) {
        if (!p.active) continue;
        const float u = uniformBipolar(xorshift(p.walkNoise));
        p.noise = lumbra::xorshiftAhead<1>(p.noise);
        p.walkNoise = lumbra::xorshiftAhead<kControlInterval>(p.walkNoise);
        p.wanderState += (u - p.wanderState) * p.wanderCoef;
        p.rateMul = std::exp2(p.wanderState * b.wanderDepth);
        updatePassAir(p);
    }
    v.passCountdown -= period;
    if (v.passCountdown <= 0.0 && b.flybyOn) {
        spawnPass(v, b.velSwarm);
        const float h = uniformOpen(xorshift(v.passNoise));
        float e = h < 1e-6f ? 13.815510749816895f : -std::log(h);
        e = std::max(e, 0.05f);
        v.passCountdown = static_cast<double>(e) * b.meanInterval;
    }
}

void SwarmEngine::renderLayers(Voice& v, const VoiceBlock& b, float* sumL, float* sumR, uint32_t n) const {
    // The bed adds after the callers; while a pass plays it is stepped in the
    // first pass's loop and added from there.
    BedRun bed;
    bool bedStepped = false;
    if (b.bedOn) bed.enter(v, b.bedGain, b.bedMix);
    for (Flyer& p : v.passes) {
        if (!p.active) continue;
        const bool withBed = b.bedOn && !bedStepped;
        renderPass(p, b.flybyGain, sumL, sumR, n, withBed ? &bed : nullptr);
        bedStepped = bedStepped || withBed;
    }
    if (b.callersOn) renderCallers(v, b, sumL, sumR, n);
    if (!b.bedOn) return;
    if (bedStepped) {
        uint32_t j = 0;
        for (; j + 4 <= n; j += 4) {
            lumbra::storeLanes(sumL + j, lumbra::loadLanes<4>(sumL + j) + lumbra::loadLanes<4>(bed.left + j));
            lumbra::storeLanes(sumR + j, lumbra::loadLanes<4>(sumR + j) + lumbra::loadLanes<4>(bed.right + j));
        }
        for (; j < n; ++j) {
            sumL[j] += bed.left[j];
            sumR[j] += bed.right[j];
        }
    } else {
        bed.render(sumL, sumR, n);
    }
    bed.leave(v);
}

void SwarmEngine::renderPass(Flyer& p, float flybyGain, float* sumL, float* sumR, uint32_t n, BedRun* bed) const {
    if (n == 0) return;
    const float invSr = 1.0f / static_cast<float>(sampleRate);
    // The trajectory depends on the pass time alone, so it is worked out for
    // the whole segment first, four samples at a time; the synthesis then
    // steps sample by sample. The pass ends after the sample whose time
    // reaches its end.
    using F4 = lumbra::Lanes<4>::F;
    alignas(16) float time[kControlInterval + 4];
    uint32_t live = 0;
    {
        float t = p.passTime;
        while (live < n) {
            time[live++] = t;
            t += invSr;
            if (t >= p.passEnd) break;
        }
        for (uint32_t j = live; j < ((live + 3) & ~3u); ++j) time[j] = t;
    }
    alignas(16) float inc[kControlInterval + 4], nearness[kControlInterval + 4];
    alignas(16) float panL[kControlInterval + 4], panR[kControlInterval + 4];
    const float baseRate = p.rate * p.rateMul;
    const float speed = p.speed, closest = p.closest, sweep = p.sweep;
    for (uint32_t j = 0; j < live; j += 4) {
        const F4 t = lumbra::loadLanes<4>(time + j);
        const F4 x = speed * t;
        const F4 dist = lumbra::sqrtLanes<4>(closest * closest + x * x);
        const F4 vr = speed * speed * t / dist;
        const F4 doppler = 343.0f + vr < 1.0f ? F4{} + 343.0f : 343.0f / (343.0f + vr);
        const F4 step = baseRate * doppler * invSr;
        const F4 ratio = closest / dist;
        // Bearing pan from the sine table: theta = (0.25 + 0.25 b) pi, in cycles
        // theta / 2pi; |b| <= 1 here since |x| <= dist and the sweep is 0..1.
        const F4 cyc = 0.125f + 0.125f * (x / dist * sweep);
        const F4 gl = lumbra::sineLanes<4>(sine, cyc + 0.25f);
        const F4 gr = lumbra::sineLanes<4>(sine, cyc);
        lumbra::storeLanes(inc + j, step);
        lumbra::storeLanes(nearness + j, ratio);
        lumbra::storeLanes(panL + j, gl);
        lumbra::storeLanes(panR + j, gr);
    }
    // The edge fades scale the level only inside the first and last fadeTime
    // seconds of the pass.
    const float fade = p.fadeTime;
    if (time[0] + p.passEnd < fade || p.passEnd - time[live - 1] < fade) {
        const float invFade = 1.0f / fade;
        for (uint32_t j = 0; j < live; ++j) {
            const float elapsed = time[j] + p.passEnd;
            const float remaining = p.passEnd - time[j];
            if (elapsed < fade) nearness[j] *= raisedCosineEdge(sine, elapsed * invFade);
            else if (remaining < fade) nearness[j] *= raisedCosineEdge(sine, remaining * invFade);
        }
    }
    // The synthesis runs in stages over the segment, each stage's recursions
    // on their own so that the processor overlaps their samples: phase and
    // noise; pulses and flutter (four samples at a time, no recursion); the
    // shaping filters and the level; the air. Every value is computed with
    // the operations of advancePhase and wingSample in their order. A local
    // copy keeps the states in registers (the sums could otherwise alias them).
    Flyer f = p;
    alignas(16) float phase[kControlInterval + 4], source[kControlInterval + 4], flutter[kControlInterval + 4];
    for (uint32_t j = 0; j < live; ++j) {
        advancePhase(f.phase, inc[j]);
        phase[j] = f.phase;
        const float u = uniformBipolar(xorshift(f.noise));
        f.noise1 += (u - f.noise1) * f.noiseCoef;
        f.noise2 += (f.noise1 - f.noise2) * f.noiseCoef;
        source[j] = f.noise2;
    }
    const uint32_t padded = (live + 3) & ~3u;
    for (uint32_t j = live; j < padded; ++j) phase[j] = source[j] = 0.0f;
    {
        const float invPw = 1.0f / f.pulseWidth;
        const float mean = f.pulseMean, stroke = f.strokeWeight, noiseGain = f.noiseGain, depth = f.flutter;
        const F4 zero = {}, one = zero + 1.0f;
        const auto bump4 = [&](F4 d) {
            F4 t = d * invPw;
            t = lumbra::minLanes<4>(t, one);
            const F4 q = one - t * t;
            return q * q;
        };
        // Without a second stroke its pulse is left out: b1 - mean is never
        // -0, so adding (b2 - mean) * 0 leaves it as it is.
        const auto pulses = [&]<bool Second>() {
            for (uint32_t j = 0; j < padded; j += 4) {
                const F4 ph = lumbra::loadLanes<4>(phase + j);
                const F4 src = lumbra::loadLanes<4>(source + j);
                const F4 rest = one - ph;
                const F4 b1 = bump4(rest < ph ? rest : ph);
                F4 x;
                if constexpr (Second) {
                    const F4 centred = ph - 0.5f;
                    const F4 b2 = bump4(centred < zero ? -centred : centred);
                    x = src * noiseGain + ((b1 - mean) + (b2 - mean) * stroke);
                } else {
                    x = src * noiseGain + (b1 - mean);
                }
                const F4 g = one - (one + lumbra::sineLanes<4>(sine, ph)) * 0.5f * depth;
                lumbra::storeLanes(source + j, x);
                lumbra::storeLanes(flutter + j, g);
            }
        };
        if (stroke != 0.0f) pulses.template operator()<true>();
        else pulses.template operator()<false>();
    }
    float* level = source;  // each source sample is read before its level is written
    if (bed) {
        // The bed's recursions beside the shaping filters': neither waits on
        // the other.
        BedLanes b = bed->lanes;
        for (uint32_t j = 0; j < live; ++j) {
            level[j] = wingShape(f, source[j]) * flutter[j] * nearness[j] * flybyGain;
            const BedLanes::F4 out = b.step();
            bed->left[j] = out[0];
            bed->right[j] = out[1];
        }
        bed->lanes = b;
        bed->stepInto(live, n);
    } else {
        for (uint32_t j = 0; j < live; ++j) level[j] = wingShape(f, source[j]) * flutter[j] * nearness[j] * flybyGain;
    }
    // The air's two stages run left and right side by side, one lane each.
    lumbra::OnePoleLanes<F4> air0, air1;
    air0.enter(0, f.airLeft[0]);
    air0.enter(1, f.airRight[0]);
    air1.enter(0, f.airLeft[1]);
    air1.enter(1, f.airRight[1]);
    for (uint32_t j = 0; j < live; ++j) {
        const F4 out = air1.lowpass(air0.lowpass(F4{panL[j], panR[j], 0.0f, 0.0f} * level[j]));
        sumL[j] += out[0];
        sumR[j] += out[1];
    }
    air0.leave(0, f.airLeft[0]);
    air0.leave(1, f.airRight[0]);
    air1.leave(0, f.airLeft[1]);
    air1.leave(1, f.airRight[1]);
    f.passTime = time[live - 1] + invSr;
    if (f.passTime >= f.passEnd) f.active = 0;
    p = f;
}

namespace {

// A caller's click phase and noise for one sample; gives the click drive.
[[gnu::always_inline]] inline float clickDrive(Stridulator& c, float scrape, float stridNorm) {
    c.clickPhase += c.clickStep;
    if (c.clickPhase >= 1.0f) {
        c.clickPhase -= 1.0f;
        c.clickLevel = (0.5f + 0.5f * uniformOpen(xorshift(c.noise))) * stridNorm;
        return 0.2f * c.clickLevel * uniformBipolar(xorshift(c.noise));
    }
    if (c.clickPhase < scrape) return 0.2f * c.clickLevel * uniformBipolar(xorshift(c.noise));
    return 0.0f;
}

// One sample of a caller: its chirp and click phases, envelope, click noise
// and body. Gives false, leaving the body as it was, for a closed chirp over
// a body that has rung down (which costs nothing more); else the body's band
// output.
[[gnu::always_inline]] inline bool callerSample(Stridulator& c, float scrape, float stridNorm, const float* sine,
                                                float& band) {
    c.chirpPhase += c.chirpStep;
    if (c.chirpPhase >= 1.0f) c.chirpPhase -= 1.0f;
    float env = 0.0f;
    if (c.chirpPhase < c.duty) {
        const float x = c.chirpPhase / c.duty;
        if (x < 0.12f) env = raisedCosineEdge(sine, x / 0.12f);
        else if (x > 0.88f) env = raisedCosineEdge(sine, (1.0f - x) / 0.12f);
        else env = 1.0f;
    }
    const float drive = clickDrive(c, scrape, stridNorm);
    if (env <= 0.0f && std::fabs(c.resonator.ic1) <= 1e-6f && std::fabs(c.resonator.ic2) <= 1e-6f) return false;
    float low;
    c.resonator.tick(drive * env, band, low);
    return true;
}

// Whether callerSample gives false for each of the next n (<= 64) samples of
// c: its chirp is closed and its body has rung down, and the chirp cannot
// open before the last of them. A closed chirp opens only when its phase
// wraps; n steps that end more than 1e-5 short of 1 cannot reach it (the
// roundings of 64 steps below 1 add up to less than 2e-6), and each step
// only raises a phase at or above the duty. A NaN step or phase is never
// taken for resting.
inline bool restsThrough(const Stridulator& c, uint32_t n) {
    return c.chirpPhase >= c.duty &&
           static_cast<double>(c.chirpPhase) + static_cast<double>(c.chirpStep) * n < 1.0 - 1e-5 &&
           std::fabs(c.resonator.ic1) <= 1e-6f && std::fabs(c.resonator.ic2) <= 1e-6f;
}

// n samples of a caller that rests through them: its phases and click noise
// move as callerSample moves them; the body keeps still and nothing sounds.
void restCaller(Stridulator& caller, float scrape, float stridNorm, uint32_t n) {
    Stridulator c = caller;
    for (uint32_t j = 0; j < n; ++j) {
        c.chirpPhase += c.chirpStep;
        if (c.chirpPhase >= 1.0f) c.chirpPhase -= 1.0f;
        clickDrive(c, scrape, stridNorm);
    }
    caller = c;
}

}  // namespace

void SwarmEngine::renderCallers(Voice& v, const VoiceBlock& b, float* sumL, float* sumR, uint32_t n) const {
    // A caller that rests through the segment (restsThrough) adds nothing:
    // it only moves its phases and noise, apart, and the others go side by
    // side, in caller order. One at a time keeps every caller on the plain
    // path, which the lane forms are held to. A group's step costs the same
    // however few of its lanes are callers: the one or two callers a group
    // would leave over run one at a time (two side by side in one loop),
    // which costs less. Every path adds the callers in order.
    const int32_t width = callerWidth();
    Stridulator* members[Voice::kMaxCallers];
    Stridulator* resting[Voice::kMaxCallers];
    int32_t count = 0, restCount = 0;
    for (int32_t s = 0; s < v.callerCount; ++s) {
        Stridulator& c = v.callers[s];
        if (width > 0 && restsThrough(c, n)) resting[restCount++] = &c;
        else members[count++] = &c;
    }
    // The resting ones side by side too, but one on its own.
    if (restCount == 1) restCaller(*resting[0], b.scrape, stridNorm, n);
    else if (width == 8) restCallersAvx2(resting, restCount, b.scrape, stridNorm, n);
    else if (width == 4) caller::restGroups<4>(resting, restCount, b.scrape, stridNorm, n);
    int32_t s = 0;
    if (width == 8) s = renderCallersAvx2(members, count, b.callerGain, b.scrape, stridNorm, sine, sumL, sumR, n);
    if (width == 4)
        s = caller::renderGroups<4>(members, count, b.callerGain, b.scrape, stridNorm, sine, sumL, sumR, n);
    if (width >= 4 && count - s == 2) {
        renderCallerPair(*members[s], *members[s + 1], b.callerGain, b.scrape, sumL, sumR, n);
        return;
    }
    for (; s < count; ++s) renderCaller(*members[s], b.callerGain, b.scrape, sumL, sumR, n);
}

void SwarmEngine::renderCaller(Stridulator& caller, float callerGain, float scrape, float* sumL, float* sumR,
                               uint32_t n) const {
    Stridulator c = caller;  // a local copy keeps the caller's state in registers (the sums could alias it)
    const float gl = c.loudness * callerGain * c.panLeft;
    const float gr = c.loudness * callerGain * c.panRight;
    for (uint32_t j = 0; j < n; ++j) {
        float band;
        if (!callerSample(c, scrape, stridNorm, sine, band)) continue;
        sumL[j] += band * gl;
        sumR[j] += band * gr;
    }
    caller = c;
}

void SwarmEngine::renderCallerPair(Stridulator& first, Stridulator& second, float callerGain, float scrape,
                                   float* sumL, float* sumR, uint32_t n) const {
    // The two callers' steps are independent, so in one loop the processor
    // overlaps them; each sample adds the first, then the second, as two
    // renderCaller calls would.
    Stridulator c = first, d = second;
    const float cl = c.loudness * callerGain * c.panLeft, cr = c.loudness * callerGain * c.panRight;
    const float dl = d.loudness * callerGain * d.panLeft, dr = d.loudness * callerGain * d.panRight;
    for (uint32_t j = 0; j < n; ++j) {
        float band;
        if (callerSample(c, scrape, stridNorm, sine, band)) {
            sumL[j] += band * cl;
            sumR[j] += band * cr;
        }
        if (callerSample(d, scrape, stridNorm, sine, band)) {
            sumL[j] += band * dl;
            sumR[j] += band * dr;
        }
    }
    first = c;
    second = d;
}

}  // namespace whirrcoppice
