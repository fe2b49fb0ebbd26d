// The swarm engine's flyby passes, stridulating callers and noise bed: their
// start with a voice, filters and calibration, and control steps (their
// rendering is layer_kernel.h's).
#include <algorithm>
#include <cstdint>

#include "whirrcoppice/layer_kernel.h"
#include "whirrcoppice/swarm_engine.h"
#include "whirrcoppice/swarm_engine_internal.h"

namespace whirrcoppice {

// ---------------------------------------------------------------------------
// Filters and calibration

void SwarmEngine::updateBedFilters() {
    const float sr = static_cast<float>(sampleRate);
    const float fb = clampf(params.bedTone, 60.0f, 0.45f * sr);
    // Half the clamped tone with a floor of 40 Hz: a bedTone of 1000 gives 500, while 60 would
    // give 30 and is raised to 40.
    const float bedCoef = onePole(std::max(40.0f, 0.5f * fb), sampleRate);
    // Idle voices get the coefficients too, since startBedAndFlybys clears only the filters'
    // states and relies on these being set.
    for (Voice& v : voices) {
        for (int ch = 0; ch < 2; ++ch) {
            v.bedFilter[ch].set(fb, 1.703f, sr);
            v.bedLowpass[ch].coef = bedCoef;
        }
    }
}

// Compares the parameters with the copy from the last calibration and measures again only on a
// difference. Only carrier, carrierQ, pulseRate and scrape enter the measurement; the others are
// in the key because refreshStrid reads them and the voices must learn of a change. A new
// parameter read there belongs in the key as well.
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
        // Each voice keeps the number it was last refreshed at. controlStep sees the difference
        // and calls refreshStrid, so sounding callers follow at their next control step.
        ++stridGeneration;
    }
}

// Drives one caller's resonator with a pulsed noise train, lets it settle for 2048 samples and
// takes the RMS of its band output over the next 8192. The fixed seed makes equal parameters give
// equal results. Key and scatter are left out, so one gain serves all voices.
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
        // A step is at most 2000 / 48000, so one subtraction is enough to wrap. The wrapping
        // sample is driven even with scrape at 0, which leaves a single-sample click per pulse; at
        // 100 pulses a second and a scrape of 0.25, about 120 of every 480 samples are driven.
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
    // Sparse clicks have a small RMS beside their peak, and its inverse alone would make them very
    // loud. With a peak of 0.1 and an RMS of 0.001 this gives 0.002, halving the resulting gain.
    return std::max(0.02f * peak, rms);
}

// ---------------------------------------------------------------------------
// Start with a voice

void SwarmEngine::startCallers(Voice& v) {
    const uint32_t d = v.seed;
    const float w = params.width;
    // Every slot is seeded, not just the current chorus, so callers that refreshStrid switches on
    // later already have their traits. The order of the draws is part of the sound: one more in
    // between would change every trait after it.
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
        // The pan reads the stream's present value without advancing it. A width of 0.5 turns a
        // draw of 0.8 into 0.4; widths above 1 leave the draw as it is.
        float q = uniformBipolar(c.noise);
        if (w < 0.0f) q = 0.0f;
        else if (w <= 1.0f) q *= w;
        lumbra::equalPowerPan(q, c.panLeft, c.panRight);
        c.resonator.clear();
    }
    // Has to come after the loop, as it works the traits into rates and duty.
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
    // The first wait is a share of the mean interval, in samples. At 48 kHz with a flybyRate of
    // 0.5 the mean is 96000, and a draw of 0.5 gives 0.35 of it, 33600 samples. Later waits are
    // drawn in flybyControl.
    v.passCountdown = sampleRate / std::max(params.flybyRate, 0.01f) *
                      (0.05f + 0.6f * uniformOpen(v.passNoise));
}

// Turns parameters and stored traits into the callers' working values, at voice start and again
// from controlStep. Phases, noise and drift state are left alone, so sounding callers retune
// without restarting.
void SwarmEngine::refreshStrid(Voice& v) const {
    const float sr = static_cast<float>(sampleRate);
    // Key 60 leaves the carrier as set and each octave doubles it: 4000 Hz becomes 8000 at key 72.
    // The scatter below can push past the limits again, hence the second clamp.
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
        // Keeps the present drift, so a refresh does not throw the chirp rate back to its
        // undrifted value.
        c.chirpStep = std::min(c.chirpBase * c.driftMul, 0.5f);
        c.driftCoef = driftCoef;
        c.duty = clampf((1.0f + 0.35f * sc * c.dutyTrait) * params.duty, 0.02f, 0.98f);
        chirpEdges(c.duty, c.riseBelow, c.fallAbove);
        c.active = 1;
    }
    for (int32_t s = n; s < Voice::kMaxCallers; ++s) v.callers[s].active = 0;
    v.stridGeneration = stridGeneration;
}

// passTime is 0 at the closest point, where the corner is 20 kHz, and the corner falls with the
// extra distance. With closest 3, speed 10 and passTime -0.4, the distance is 5, the excess 2 and
// the corner about 18.1 kHz.
void SwarmEngine::updatePassAir(Flyer& p) const {
    const float x = p.speed * p.passTime;
    const float dist = std::sqrt(p.closest * p.closest + x * x);
    const float corner = clampf(20000.0f * std::exp(-0.05f * (dist - p.closest)), 900.0f, 20000.0f);
    const float c = lumbra::onePoleCoef(corner, static_cast<float>(sampleRate));
    p.airLeft[0].coef = p.airLeft[1].coef = p.airRight[0].coef = p.airRight[1].coef = c;
}

bool SwarmEngine::spawnPass(Voice& v, float velSwarm) {
    for (Flyer& p : v.passes) {
        if (p.active) continue;
        // The set low bit keeps the seed from being zero, a state xorshift never leaves.
        // configureFlyer draws the traits from this seed and then replaces both streams, so
        // walkNoise can only be moved on after it.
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
    // Dividing by the root of the count keeps the summed power of independent callers about level:
    // four callers each get half the gain.
    b.callerGain = params.stridLevel * b.velLevel / std::sqrt(static_cast<float>(std::max(params.chorus, 1)));
    b.callersOn = b.callerGain > 1e-6f;
    b.scrape = clampf(params.scrape, 0.0f, 1.0f);
    b.driftDepth = 8.0f * b.wanderDepth;
    b.bedGain = params.bedLevel * b.velLevel;
    // Decided before noiseScale comes in, so the switch falls at the same level at every sample
    // rate.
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
        // The drift takes one draw a step here, as passes have no roam, and the synthesis stream
        // skips that one draw to stay in line.
        p.noise = lumbra::xorshiftAhead<1>(p.noise);
        p.walkNoise = lumbra::xorshiftAhead<kControlInterval>(p.walkNoise);
        p.wanderState += (u - p.wanderState) * p.wanderCoef;
        p.rateMul = std::exp2(p.wanderState * b.wanderDepth);
        updatePassAir(p);
    }
    // Counts down even while flybys are off, so once the wait has run out, a pass starts at the
    // first control step after they are turned on.
    v.passCountdown -= period;
    if (v.passCountdown <= 0.0 && b.flybyOn) {
        // With every slot busy nothing starts, and a new wait is drawn all the same, so missed
        // passes do not pile up.
        spawnPass(v, b.velSwarm);
        const float h = uniformOpen(xorshift(v.passNoise));
        // Gives exponentially distributed waits, as for events at random times: a draw of 0.5
        // waits 0.69 of the mean. Tiny draws are capped at -log(1e-6), and the floor below keeps
        // passes at least a twentieth of the mean apart.
        float e = h < 1e-6f ? 13.815510749816895f : -std::log(h);
        e = std::max(e, 0.05f);
        v.passCountdown = static_cast<double>(e) * b.meanInterval;
    }
}

void SwarmEngine::renderLayers(Voice& v, const VoiceBlock& b, float* sumL, float* sumR, uint32_t n) const {
    const int32_t width = callerWidth();
    // Filled by position, so the order must match LayerRun's fields; two swapped floats would
    // still compile. The gains are complete here because processVoice has already applied the
    // swarm's gain to the sums.
    const LayerRun run{sine,         1.0f / static_cast<float>(sampleRate),
                       b.flybyGain,  b.callersOn,
                       b.bedOn,      b.callerGain,
                       b.scrape,     stridNorm,
                       b.bedGain,    b.bedMix};
    // Compiled for AVX2 where the callers run eight side by side.
    if (width == 8) renderLayersAvx2(v, run, sumL, sumR, n);
    else if (width == 4) layerlanes::renderLayers<4>(v, run, sumL, sumR, n);
    else layerlanes::renderLayers<0>(v, run, sumL, sumR, n);
}

}  // namespace whirrcoppice
