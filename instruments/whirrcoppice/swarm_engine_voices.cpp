// The swarm engine's voices and individuals: wing values and their
// calibration, voice start, swarm size and refresh, control steps and the
// rendering of a voice.
#include <algorithm>

#include "whirrcoppice/species.h"
#include "whirrcoppice/swarm_engine.h"
#include "whirrcoppice/swarm_engine_internal.h"
#include "whirrcoppice/swarm_kernel.h"

namespace whirrcoppice {

namespace {

// Normaliser that gives control-rate low-passed uniform noise unit variance.
inline float driftNormaliser(float rateHz) {
    const float q = 1.0f - std::exp(-6.2831855f * static_cast<float>(kControlInterval) * rateHz / 48000.0f);
    return 1.7320508f * std::sqrt((2.0f - q) / std::max(q, 1e-6f));
}

// out[k] = (rows[4k] + rows[4k + 1]) + (rows[4k + 2] + rows[4k + 3]) for
// k = 0..3: four samples' lane sums, each in the order one sample's adds;
// with `scaled`, times gain (as scaleSums would scale them after).
inline void reduceLanes(const float* rows, float* out, bool scaled, float gain) {
    lumbra::Lanes<4>::F c[4] = {lumbra::loadLanes<4>(rows), lumbra::loadLanes<4>(rows + 4),
                                lumbra::loadLanes<4>(rows + 8), lumbra::loadLanes<4>(rows + 12)};
    lumbra::turnLanes<4>(c);
    const lumbra::Lanes<4>::F sum = (c[0] + c[1]) + (c[2] + c[3]);
    lumbra::storeLanes(out, scaled ? sum * gain : sum);
}

// sumL[j] *= gain and sumR[j] *= gain for j < n, four at a time.
inline void scaleSums(float* sumL, float* sumR, float gain, uint32_t n) {
    uint32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        lumbra::storeLanes(sumL + j, lumbra::loadLanes<4>(sumL + j) * gain);
        lumbra::storeLanes(sumR + j, lumbra::loadLanes<4>(sumR + j) * gain);
    }
    for (; j < n; ++j) {
        sumL[j] *= gain;
        sumR[j] *= gain;
    }
}

// outL[j] += sumL[j] * env[j] and outR[j] += sumR[j] * env[j] for j < n,
// four at a time.
inline void mixInto(float* outL, float* outR, const float* sumL, const float* sumR, const float* env, uint32_t n) {
    uint32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const auto e = lumbra::loadLanes<4>(env + j);
        lumbra::storeLanes(outL + j, lumbra::loadLanes<4>(outL + j) + lumbra::loadLanes<4>(sumL + j) * e);
        lumbra::storeLanes(outR + j, lumbra::loadLanes<4>(outR + j) + lumbra::loadLanes<4>(sumR + j) * e);
    }
    for (; j < n; ++j) {
        outL[j] += sumL[j] * env[j];
        outR[j] += sumR[j] * env[j];
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Wing values and calibration

void SwarmEngine::updateWingValues() {
    const float sr = static_cast<float>(sampleRate);
    const Species& row = speciesRow(params.species);
    beatRate = clampf(std::exp2(params.rateShift / 12.0f) * row.wingBeatHz, 20.0f, 0.2f * sr);
    const float p = 0.025f * (row.tiltDb + 18.0f * clampf(params.tilt, -1.0f, 1.0f));
    lowGain = std::pow(10.0f, p);
    highGain = std::pow(10.0f, -p);
    formantHz = clampf(std::exp2(params.formant / 12.0f) * row.formantHz, 40.0f, 0.45f * sr);
    resonance = clampf(row.resonance + 0.4f * clampf(params.resonance, -1.0f, 1.0f), 0.0f, 0.97f);
    formantMix = clampf(row.formantMix, 0.0f, 1.0f);
    const float bite = clampf(params.bite, 0.0f, 1.0f);
    pulseWidth = clampf(std::max(1.25f * beatRate / sr, 0.45f * std::pow(0.02f, bite)), 0.004f, 0.45f);
    pulseMean = 1.0666667f * pulseWidth;
    noiseCorner = clampf(0.36f * beatRate / pulseWidth, 80.0f, 0.45f * sr);
    hnr = row.hnrDb - 12.0f * (clampf(params.rasp, 0.0f, 1.0f) - 0.5f);
}

void SwarmEngine::updateWingCalibration() {
    const float wKey[14] = {beatRate,      lowGain,        highGain,          formantHz,
                            resonance,     pulseWidth,     hnr,               params.stroke,
                            params.flutter, params.width,  params.wanderRate, params.spread,
                            static_cast<float>(params.count), params.roamRate};
    bool wingChanged = false;
    for (int i = 0; i < 14; ++i) wingChanged |= differs(wKey[i], wingKey[i]);
    if (wingChanged) {
        std::copy(std::begin(wKey), std::end(wKey), std::begin(wingKey));
        ++wingGeneration;
        float toneRms = 0.0f, noiseRms = 0.0f;
        calibrate(toneRms, noiseRms);
        noiseGain = std::pow(10.0f, -hnr / 20.0f) * toneRms / std::max(noiseRms, 1e-6f);
        const float noisePart = noiseGain * noiseRms;
        const float total = std::sqrt(noisePart * noisePart + toneRms * toneRms);
        individualNorm = total < 1e-5f ? 100000.0f : 1.0f / total;
    }
    swarmNorm = individualNorm / std::sqrt(0.4908f * static_cast<float>(std::clamp(params.count, 1, 64)));
}

void SwarmEngine::calibrate(float& toneRms, float& noiseRms) const {
    // Measured at 48 kHz whatever the rate: the synthesis draws its noise at
    // the 48 kHz power per Hz (noiseScale), so one measurement holds for
    // every rate, and a seeded sound does not move with the chance of a
    // short measurement's noise at each rate.
    const double rate = kCalibrationRate;
    const float sr = static_cast<float>(rate);
    // Two copies of one individual at the swarm rate: the pulse path and the
    // noise path, each with its own filters, shaped as the individuals are.
    Flyer tone;
    tone.phase = 0.0f;
    tone.pulseWidth = clampf(std::max(1.25f * beatRate / sr, pulseWidth), 0.004f, 0.45f);
    tone.pulseMean = 1.0666667f * tone.pulseWidth;
    tone.strokeWeight = clampf(params.stroke, 0.0f, 1.0f);
    tone.flutter = clampf(params.flutter, 0.0f, 1.0f);
    tone.shelfCoef = onePole(300.0f, rate);
    tone.dcCoef = onePole(30.0f, rate);
    tone.lowGain = lowGain;
    tone.highGain = highGain;
    tone.formantMix = formantMix;
    tone.formantFilter.set(formantHz, svfDamping(resonance), sr);
    Flyer noisy = tone;
    const float noiseCoef = onePole(noiseCorner, rate);

    uint32_t stream = 0xC0FFEEu;
    float noise1 = 0.0f, noise2 = 0.0f;
    const float inc = beatRate / sr;
    double toneSum = 0.0, noiseSum = 0.0;
    const int settle = 1024;
    const int total = settle + 4096;
    for (int n = 0; n < total; ++n) {
        advancePhase(tone.phase, inc);
        const float nv = uniformBipolar(xorshift(stream));
        noise1 += (nv - noise1) * noiseCoef;
        noise2 += (noise1 - noise2) * noiseCoef;
        const float p = wingPulses(tone);
        const float a = flutterGain(sine, tone.phase, tone.flutter);
        const float t = wingShape(tone, p) * a;
        const float z = wingShape(noisy, noise2) * a;
        if (n >= settle) {
            toneSum += static_cast<double>(t) * t;
            noiseSum += static_cast<double>(z) * z;
        }
    }
    toneRms = static_cast<float>(std::sqrt(toneSum / static_cast<double>(total - settle)));
    noiseRms = static_cast<float>(std::sqrt(noiseSum / static_cast<double>(total - settle)));
}

// ---------------------------------------------------------------------------
// Voices and individuals

void SwarmEngine::startVoice(Voice& v, int slot, float velSwarm) {
    const uint32_t d = static_cast<uint32_t>(static_cast<int32_t>(v.key)) * 40503u +
                       static_cast<uint32_t>(slot) * 0x9E3779B1u + 1u;
    v.seed = d;

    v.flyerCount = 0;
    refreshSwarmSize(v, velSwarm);

    for (Flyer& p : v.passes) p.active = 0;

    startCallers(v);

    startBedAndFlybys(v);

    v.controlSteps = 0;
    v.stepPosition = 0;
    v.wingGeneration = wingGeneration;
}

int32_t SwarmEngine::individualBudget() const { return std::clamp(params.maxVoices, 8, 256); }

void SwarmEngine::refreshSwarmSize(Voice& v, float velSwarm) {
    const float scaled = static_cast<float>(std::clamp(params.count, 1, 64)) * (1.0f + 0.6f * velSwarm);
    const int32_t target = std::clamp(static_cast<int32_t>(std::round(scaled)), 1, Voice::kMaxFlyers);
    int32_t others = 0;
    for (const Voice& o : voices)
        if (&o != &v && o.active) others += o.flyerCount;
    const int32_t n = std::max(1, std::min(target, individualBudget() - others));
    for (int32_t s = v.flyerCount; s < n; ++s) {
        Flyer& f = v.flyers[s];
        f.noise = nonZero(static_cast<uint32_t>(s) * 0x85EBCA77u + v.seed);
        configureFlyer(f, v, false, velSwarm);
    }
    for (int32_t s = n; s < Voice::kMaxFlyers; ++s) v.flyers[s].active = 0;
    v.flyerCount = n;
}

void SwarmEngine::configureFlyer(Flyer& f, const Voice& v, bool isPass, float velSwarm) const {
    uint32_t x = f.noise;
    const float u1 = uniformBipolar(xorshift(x));
    const float u2 = uniformBipolar(xorshift(x));
    f.scatter = clampf(0.5f * (u1 + u2), -1.0f, 1.0f);
    f.panTrait = uniformBipolar(xorshift(x));
    f.gainTrait = uniformOpen(xorshift(x));
    f.noise = xorshift(x);
    f.walkNoise = f.noise;
    f.phase = uniformOpen(f.noise);

    f.rateMul = 1.0f;
    f.roamGain = 1.0f;
    f.noise1 = f.noise2 = 0.0f;
    f.shelfState = 0.0f;
    f.formantFilter.clear();
    f.dcState = 0.0f;
    f.wanderState = 0.0f;
    f.roamState = 0.0f;
    for (int i = 0; i < 2; ++i) f.airLeft[i].state = f.airRight[i].state = 0.0f;
    f.shelfCoef = onePole(300.0f, sampleRate);
    f.dcCoef = onePole(30.0f, sampleRate);
    f.isPass = isPass;

    if (isPass) {
        f.speed = clampf(params.flybySpeed, 0.05f, 40.0f);
        f.closest = std::max(0.02f, clampf(params.flybyPass, 0.05f, 12.0f) * f.speed / 3.4641f);
        const float rise = std::pow(10.0f, params.flybyRise / 10.0f) - 1.0f;
        float rho;
        if (params.flybyRise < 0.0f || rise < 0.01f) rho = 0.1f;
        else if (params.flybyRise > 48.0f) rho = 251.1867f;
        else rho = std::sqrt(rise);
        const float t = f.closest / f.speed * rho;
        f.passTime = -t;
        f.passEnd = t;
        // The level fades in and out over 30 ms, or a quarter of a pass
        // shorter than 120 ms, so a pass neither starts nor ends with a step.
        const float length = 2.0f * t;
        f.fadeTime = length < 0.12f ? 0.25f * length : 0.03f;
        // The air absorption starts at the pass's own distance, not at what
        // the slot's previous pass (or nothing) left until the next control step.
        updatePassAir(f);
        f.sweep = clampf(params.flybySweep, 0.0f, 1.0f);
        f.gain = 1.0f;
        f.panLeft = f.panRight = 0.70710677f;
    } else {
        f.passTime = f.passEnd = f.closest = f.speed = f.sweep = f.fadeTime = 0.0f;
    }
    refreshFlyer(f, v, velSwarm);
    f.active = 1;
}

void SwarmEngine::refreshFlyer(Flyer& f, const Voice& v, float velSwarm) const {
    const float sr = static_cast<float>(sampleRate);
    const float cents = f.scatter * clampf(params.spread, 0.0f, 400.0f) / 1.349f / 100.0f;
    float rate = std::exp2((static_cast<float>(v.key) - 60.0f + cents) / 12.0f) * beatRate *
                 (1.0f + 0.25f * velSwarm);
    rate = clampf(rate, 20.0f, 0.2f * sr);
    f.rate = rate;
    if (!f.isPass) {
        lumbra::equalPowerPan(f.panTrait * clampf(params.width, 0.0f, 1.0f), f.panLeft, f.panRight);
        f.gain = 0.35f + 0.65f * f.gainTrait;
    }
    f.pulseWidth = clampf(std::max(1.25f * rate / sr, pulseWidth), 0.004f, 0.45f);
    f.pulseMean = 1.0666667f * f.pulseWidth;
    f.strokeWeight = clampf(params.stroke, 0.0f, 1.0f);
    const float nc = onePole(clampf(0.36f * rate / f.pulseWidth, 80.0f, 0.45f * sr), sampleRate);
    f.noiseCoef = nc;
    f.noiseGain = noiseGain * noiseScale;
    f.flutter = clampf(params.flutter, 0.0f, 1.0f);
    f.lowGain = lowGain;
    f.highGain = highGain;
    f.formantMix = formantMix;
    f.formantFilter.set(formantHz, svfDamping(resonance), sr);
    f.wanderCoef = onePole(clampf(params.wanderRate, 0.05f, 40.0f), kControlRate);
    f.roamCoef = onePole(clampf(params.roamRate, 0.02f, 40.0f), kControlRate);
}

// ---------------------------------------------------------------------------
// Rendering

void SwarmEngine::processVoice(Voice& v, float* left, float* right, uint32_t frames) {
    const float sr = static_cast<float>(sampleRate);
    const float invSr = 1.0f / sr;

    VoiceBlock b;
    b.velLevel = 1.0f - clampf(params.velToLevel, 0.0f, 1.0f) * (1.0f - v.velocity);
    b.velSwarm = (v.velocity - 1.0f) * clampf(params.velToSwarm, 0.0f, 1.0f);
    b.swarmGain = params.swarmLevel * swarmNorm * b.velLevel;
    const float mw = driftNormaliser(clampf(params.wanderRate, 0.05f, 40.0f));
    b.wanderDepth = clampf(params.wander, 0.0f, 200.0f) / 1200.0f * mw;
    const float mr = driftNormaliser(clampf(params.roamRate, 0.02f, 40.0f));
    const float roamP = clampf(params.roam, 0.0f, 12.0f) * 0.1660964f;
    b.roamDepth = mr * roamP;
    b.roamLimit = 1.6f * roamP;
    b.roamComp = 0.6931472f * roamP * roamP;
    layerBlockValues(b);

    // The block is cut at the voice's control steps and into segments of at
    // most 64 samples. Within a segment every source renders on its own into
    // the segment sums, in the same order as a per-sample loop would add them.
    float envBuf[kControlInterval];
    float sumL[kControlInterval], sumR[kControlInterval];
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t period = lumbra::stepLength(stepSamples, v.controlSteps);
        const uint32_t n = std::min({frames - done, period - v.stepPosition, static_cast<uint32_t>(kControlInterval)});
        uint32_t live = n;
        bool ended = false;
        if (v.env.holding()) {
            v.env.level = v.env.sustain;
            std::fill(envBuf, envBuf + n, v.env.sustain);
        } else {
            for (uint32_t j = 0; j < n; ++j) {
                envBuf[j] = v.env.step();
                if (v.env.stage == lumbra::Adsr::Idle) {
                    live = j;
                    ended = true;
                    break;
                }
            }
        }
        if (live > 0) {
            if (v.stepPosition == 0) controlStep(v, b, period);

            int32_t s = 0;
            if (v.flyerCount < 4) {
                std::fill(sumL, sumL + live, 0.0f);
                std::fill(sumR, sumR + live, 0.0f);
            } else {
                alignas(16) float laneL[4 * kControlInterval];
                alignas(16) float laneR[4 * kControlInterval];
                // Zeros up to a whole four samples, whose sums the lane
                // sums below write as well (past `live`, read by no one).
                const uint32_t padded = (live + 3) & ~3u;
                std::fill(laneL, laneL + 4 * padded, 0.0f);
                std::fill(laneR, laneR + 4 * padded, 0.0f);
                const int32_t width = wingWidth();
                if (width == 16) s = renderWingsAvx512(v.flyers, v.flyerCount, sine, invSr, laneL, laneR, live, wingRows);
                if (width >= 8)
                    s += renderWingsAvx2(&v.flyers[s], v.flyerCount - s, sine, invSr, laneL, laneR, live);
                // The wider forms leave fewer than four: no call then.
                if (v.flyerCount - s >= 4)
                    s += winglanes::renderGroups<4>(&v.flyers[s], v.flyerCount - s, sine, invSr, laneL, laneR, live);
                // Each sample's four lane sums, (0 + 1) + (2 + 3), four
                // samples at a time (their rows turned into columns), into
                // the sums, which they fill; scaled at once where no
                // individual is left over to add before the swarm's gain.
                const bool scaled = s == v.flyerCount;
                for (uint32_t j = 0; j < live; j += 4) {
                    reduceLanes(laneL + 4 * j, sumL + j, scaled, b.swarmGain);
                    reduceLanes(laneR + 4 * j, sumR + j, scaled, b.swarmGain);
                }
            }
            for (int32_t t = s; t < v.flyerCount; ++t)
                renderIndividual(v.flyers[t], v.flyers[t].rate * v.flyers[t].rateMul * invSr, sumL, sumR, live);
            if (s < v.flyerCount) scaleSums(sumL, sumR, b.swarmGain, live);
            renderLayers(v, b, sumL, sumR, live);
            mixInto(left + done, right + done, sumL, sumR, envBuf, live);
            v.stepPosition += live;
            if (v.stepPosition >= period) {
                v.stepPosition = 0;
                ++v.controlSteps;
            }
            done += live;
        }
        if (ended) {
            v.active = 0;  // the envelope ended: the rest of the block stays silent
            break;
        }
    }
}

void SwarmEngine::controlStep(Voice& v, const VoiceBlock& b, uint32_t period) {
    if (v.stridGeneration != stridGeneration) refreshStrid(v);
    if (v.wingGeneration != wingGeneration) {
        v.wingGeneration = wingGeneration;
        refreshSwarmSize(v, b.velSwarm);
        for (int32_t s = 0; s < v.flyerCount; ++s) refreshFlyer(v.flyers[s], v, b.velSwarm);
        for (Flyer& p : v.passes)
            if (p.active) refreshFlyer(p, v, b.velSwarm);
    }
    // An individual's stream feeds its drifts two draws a step and its
    // synthesis one a sample. The drifts read it through their own copy,
    // which moves on by the 64 draws a 48 kHz step synthesises, and the
    // synthesis skips the drifts' draws: at 48 kHz the two stay one stream,
    // and at every rate a seed draws the same walks at the same times.
    for (int32_t s = 0; s < v.flyerCount; ++s) {
        Flyer& f = v.flyers[s];
        const float u1 = uniformBipolar(xorshift(f.walkNoise));
        const float u2 = uniformBipolar(xorshift(f.walkNoise));
        f.noise = lumbra::xorshiftAhead<2>(f.noise);
        f.walkNoise = lumbra::xorshiftAhead<kControlInterval>(f.walkNoise);
        f.wanderState += (u1 - f.wanderState) * f.wanderCoef;
        f.rateMul = std::exp2(f.wanderState * b.wanderDepth);
        f.roamState += (u2 - f.roamState) * f.roamCoef;
        const float g = clampf(f.roamState * b.roamDepth, -b.roamLimit, b.roamLimit);
        f.roamGain = std::exp2(g - b.roamComp);
    }
    callerControl(v, b);
    flybyControl(v, b, period);
}

void SwarmEngine::renderIndividual(Flyer& flyer, float inc, float* sumL, float* sumR, uint32_t n) const {
    Flyer f = flyer;  // a local copy keeps the synthesizer's state in registers
    const float level = f.gain * f.roamGain;
    const float gl = level * f.panLeft, gr = level * f.panRight;
    for (uint32_t j = 0; j < n; ++j) {
        advancePhase(f.phase, inc);
        const float out = wingSample(f, sine);
        sumL[j] += out * gl;
        sumR[j] += out * gr;
    }
    flyer = f;
}

}  // namespace whirrcoppice
