// Animals, packs, phrases and calls of the night engine.
#include <algorithm>
#include <cmath>

#include "framework/dsp/noise.h"
#include "vesperhymn/night_engine.h"

namespace vesperhymn {

namespace {
// Every call fades out over its last 1.5 ms: a contour ends well above
// silence, and a call cut off at that level clicks.
constexpr float kCallFade = 0.0015f;
}  // namespace

// A nonzero seed hashes to a fixed base, so the noise streams repeat from one run to the next;
// seed 0 draws the base from rng instead. The low bit is forced on in each state because an
// xorshift generator started at zero stays at zero.
void NightEngine::seedContinuous() {
    const uint32_t base = params.seed != 0
                              ? lowbias32((static_cast<uint32_t>(params.seed) * kGolden + 17u) ^ 0x5D1C2B3Au)
                              : (rng.next() | 1u);
    noiseState = base | 1u;
    for (int k = 0; k < kInsectCount; ++k)
        insects[k].noise = lowbias32(base + static_cast<uint32_t>(k + 1) * kGolden) | 1u;
}

// The draws are hashes of key, voice index and seed, not steps of rng, so the same note on the
// same voice gets the same pack. Runs from schedule while configured is 0; clearing that flag is
// what brings in changed parameters.
void NightEngine::configureAnimals(int voiceIndex) {
    Voice& v = voices[voiceIndex];
    v.configured = 1;
    const int n = std::clamp(params.animals, 1, kAnimalCount);
    v.animalCount = n;
    const uint32_t l = lowbias32(static_cast<uint32_t>(v.key) * 40503u + static_cast<uint32_t>(voiceIndex) * 0x9E3779B1u -
                                 static_cast<uint32_t>(params.seed) * 0x7A143589u) +
                       2u;
    const float spread = params.voiceSpread;
    const int count = params.animals > 1 ? n : 1;
    for (int k = 0; k < count; ++k) {
        // Each animal reads nine neighbouring hash inputs, lk - 1 to lk + 7, one for each trait. A
        // new trait needs an offset of its own, or it moves in step with an existing one.
        const uint32_t lk = l + static_cast<uint32_t>(k) * kGolden;
        Animal& a = v.animals[k];
        a.pitchOffset = hpm(lk - 1u) * 0.5f * params.pitchSpread;
        a.pan = params.animals > 1 ? hpm(lk) : 0.0f;
        a.distanceOffset = hpm(lk + 1u);
        a.timbreOffset = hpm(lk + 2u);
        a.lengthFactor = std::exp2(hpm(lk + 3u) * 0.6f * spread);
        a.sweepFactor = std::exp2(hpm(lk + 4u) * 0.8f * spread);
        a.contourOffset = hpm(lk + 5u) * 0.35f * spread;
        a.rateFactor = std::exp2(hpm(lk + 6u) * 0.7f * spread);
        // The exponent is negative, so spread makes animals quieter than the nominal level: a draw
        // of 1 at spread 1 gives 2^-0.5, about 0.71.
        a.levelFactor = std::exp2(h01(lk + 7u) * -0.5f * spread);
    }
}

// Copies the parameters a phrase keeps for its whole length and returns its slot, or -1 when the
// pool gives none, so callers test the result before they touch phrases. The timer of 0 makes
// advancePhrases spawn the first call on its next pass.
int NightEngine::startPhrase(int voiceIndex, int animal, float level, bool shot) {
    const int slot = allocatePhrase();
    if (slot < 0) return -1;
    Phrase& p = phrases[slot];
    const Voice& v = voices[voiceIndex];
    p.active = 1;
    p.shot = shot ? 1 : 0;
    p.rising = 0;
    p.voice = voiceIndex;
    p.animal = animal;
    p.callsDone = 0;
    p.callsPerPhrase = p.callsLeft = std::clamp(params.calls, 1, 32);
    // The first pass through the calls is not a repeat, hence the 1 taken off: repeats of 3 leaves
    // two more passes.
    p.repeatsLeft = std::clamp(params.repeats, 1, 16) - 1;
    p.timer = 0.0;
    const Animal& a = v.animals[std::clamp(animal, 0, kAnimalCount - 1)];
    const float rate = params.callRate * a.rateFactor;
    // Bounds the interval to 0.025 to 50 seconds and keeps a zero rate out of the division.
    p.interval = rate < 0.02f ? 50.0f : rate > 40.0f ? 0.025f : 1.0f / rate;
    const float drift = std::clamp(1.0f - params.rateDrift, 0.15f, 4.0f);
    // The root spreads the drift over the steps between the first and the last call. With 5 calls
    // and rateDrift 0.5, accel is 0.5^(1/4), about 0.84, and four steps of it halve the interval.
    // With one or two calls the whole drift is applied in one step.
    p.accel = p.callsPerPhrase >= 3 ? std::pow(drift, 1.0f / static_cast<float>(p.callsPerPhrase - 1)) : drift;
    p.gap = std::clamp(params.phraseGap, 0.005f, 60.0f);
    p.nextInterval = p.interval;
    // Full velocity leaves the pitch alone; velocity 0.5 with velToPitch 1 lowers it by half an
    // octave.
    p.pitch = std::clamp(params.pitch * callerPitch * v.pitchRatio * std::exp2(a.pitchOffset) *
                             std::exp2((v.velocity - 1.0f) * params.velToPitch),
                         30.0f, 12000.0f);
    p.motif = params.motif;
    p.variation = std::clamp(params.variation, 0.0f, 1.0f);
    p.level = level;
    // Each phrase has its own odd random state, from which spawnCall draws the variation of its
    // calls.
    p.seed = rng.next() | 1u;
    return slot;
}

// Starts phrases only; advancePhrases turns them into calls. The note's own phrase comes before
// the pack test, so it sounds even with the pack switched off.
void NightEngine::schedule(int voiceIndex, double dt) {
    Voice& v = voices[voiceIndex];
    if (!v.configured) configureAnimals(voiceIndex);
    if (v.pendingShot) {
        v.pendingShot = 0;
        // The note's own phrase rises with the envelope (see riseWithEnvelope),
        // so a long attack brings it in rather than leaving it at the level
        // of the first control step.
        if (params.shotLevel > 1e-4f) {
            const int shot = startPhrase(voiceIndex, 0, params.shotLevel, true);
            if (shot >= 0) phrases[shot].rising = 1;
        }
    }
    if (params.packLevel <= 1e-4f || params.packRate <= 0.01f) return;
    // Smooths the random drift with a time constant of 2.5 seconds, counted in control steps of 32
    // samples. At 48000 Hz that is 3750 steps, so the coefficient assumes this method runs once
    // every 32 samples.
    v.driftCoef = std::max(0.0f, 1.0f - std::exp(-1.0f / (static_cast<float>(sampleRate) / 32.0f * 2.5f)));
    v.drift += (rng.bipolar() - v.drift) * v.driftCoef;
    const float r = 2.0f * std::clamp(params.restless, 0.0f, 1.0f);
    // packRate counts calls per minute, so it is divided by the calls in a phrase and by 60. A
    // packRate of 60 with 4 calls, no drift and callerRate 1 gives 0.25 phrases a second.
    const float perSecond =
        std::clamp(params.packRate * callerRate * std::exp2(v.drift * r) /
                       (static_cast<float>(std::clamp(params.calls, 1, 32)) * 60.0f),
                   0.0005f, 30.0f);
    v.packCountdown -= dt;
    if (v.packCountdown > 0.0) return;
    // The countdown is replaced, not added to, so one step starts at most one pack phrase and its
    // answer, however late it comes.
    v.packCountdown = rng.exponential(perSecond);
    // A pack phrase started while the attack runs rises with the envelope as
    // the note's own does, so it does not keep the level of the control step
    // it was started on (the first one starts on the note's first, where a
    // long attack has barely begun). One started later takes the envelope's
    // level as it is then and keeps it: after the note-off each new phrase
    // starts lower down the release.
    const bool rises = v.env.stage == lumbra::Adsr::Attack;
    // A rising phrase leaves the envelope out of its level, since riseWithEnvelope applies it
    // later; putting it in here as well would count it twice.
    const float e = rises ? 1.0f : v.env.level;
    const int n = v.animalCount;
    const int a = std::clamp(static_cast<int>(rng.uniform() * static_cast<float>(n)), 0, n - 1);
    const int call = startPhrase(voiceIndex, a, params.packLevel * e, false);
    if (call >= 0) phrases[call].rising = rises ? 1 : 0;
    if (n <= 1) return;
    if (!(std::clamp(params.answer, 0.0f, 1.0f) > rng.uniform())) return;
    int b = std::clamp(static_cast<int>(rng.uniform() * static_cast<float>(n)), 0, n - 1);
    // An animal does not answer itself: with three animals and a = 2, a draw of 2 becomes 0.
    if (b == a) b = (a + 1) % n;
    const int answer = startPhrase(voiceIndex, b, 0.85f * params.packLevel * e, false);
    if (answer >= 0) {
        phrases[answer].rising = rises ? 1 : 0;
        // Replaces the zero timer from startPhrase, so the answer begins 0.3 to 1.9 seconds after
        // the first phrase.
        phrases[answer].timer = 0.3 + 1.6 * static_cast<double>(rng.uniform());
    }
}

// Each gain is worked out afresh from riseGain, which holds no envelope, so repeated passes do not
// compound.
void NightEngine::riseWithEnvelope() {
    for (Call& c : calls)
        if (c.active && c.rising) c.gain = c.riseGain * voices[std::clamp(c.voice, 0, kVoiceCount - 1)].envelopePeak;
}

// spawnCall must run before the counters and the interval change: it reads callsDone for the
// motif, callsLeft to know the last call, and interval to set nextInterval.
void NightEngine::advancePhrases(double dt) {
    for (Phrase& p : phrases) {
        if (!p.active) continue;
        p.timer -= dt;
        // Several calls may fall due in one step. Adding to the timer keeps the overshoot, so
        // onsets do not slip by the step size, and the positive lower bounds on what is added let
        // the loop end.
        while (p.timer <= 0.0 && p.active) {
            spawnCall(std::clamp(p.voice, 0, kVoiceCount - 1), p);
            p.callsDone += 1;
            p.callsLeft -= 1;
            p.interval *= p.accel;
            if (p.callsLeft > 0) {
                p.timer += std::clamp(p.nextInterval, 0.005f, 30.0f);
            } else if (p.repeatsLeft < 1) {
                p.active = 0;
            } else {
                p.callsDone = 0;
                p.repeatsLeft -= 1;
                p.callsLeft = p.callsPerPhrase;
                // The gap runs from the onset of the last call, not from its end: a gap of 1
                // second after a call of 0.4 leaves 0.6 seconds of silence.
                p.timer += p.gap;
            }
        }
    }
}

// Fixes the settings of one call from the parameters, the animal and the phrase's random state. It
// writes into the pool entry in place and does not set t, phase or sampleCount, so these must
// already be at their start values.
void NightEngine::spawnCall(int voiceIndex, Phrase& phrase) {
    const int slot = allocateCall();
    Call& c = calls[slot];
    const Voice& voice = voices[voiceIndex];
    const Animal& a = voice.animals[std::clamp(phrase.animal, 0, kAnimalCount - 1)];
    const float v = phrase.variation;
    const float sr = static_cast<float>(sampleRate);
    // All four are drawn whatever the variation is, so turning it up or down does not shift the
    // later draws for vibrato phase and noise.
    const float r1 = lumbra::uniformBipolar(lumbra::xorshift(phrase.seed));
    const float r2 = lumbra::uniformBipolar(lumbra::xorshift(phrase.seed));
    const float r3 = lumbra::uniformBipolar(lumbra::xorshift(phrase.seed));
    const float r4 = lumbra::uniformBipolar(lumbra::xorshift(phrase.seed));

    c.record = chooseContour(params.caller, params.contour, a.contourOffset, v, r3);
    const float baseDuration = kContours[c.record].duration / 0.49f;

    // motif is in semitones per call: with motif 2 the third call sits 4 semitones above the
    // first. Variation adds up to 3 semitones either way.
    float f = phrase.pitch *
              std::exp2((static_cast<float>(phrase.callsDone) * phrase.motif + 3.0f * v * r1) / 12.0f);
    f = std::clamp(f, 30.0f, 0.45f * sr);
    c.basePitchLog2 = std::log2(f);

    c.sweepScale = std::clamp(params.sweep * a.sweepFactor * std::exp2(0.4f * v * r4), 0.0f, 4.0f);
    c.skewExp = skewExponent(params.skew);

    // A call longer than its slot pushes the next onset out; legato stretches
    // every call but the phrase's last towards that onset.
    float h = baseDuration * params.length * a.lengthFactor * std::exp2(0.5f * v * r2);
    phrase.nextInterval = std::max(std::clamp(h, 0.01f, 12.0f), phrase.interval);
    if (phrase.callsLeft > 1 && params.legato >= 0.0f) {
        const float l = std::min(params.legato, 1.0f);
        // With a length of 0.2, an onset distance of 0.5 and legato 0.5, the call becomes 0.35
        // seconds long. A negative legato leaves the length as it is.
        h = h * (1.0f - l) + phrase.nextInterval * l;
    }
    h = std::clamp(h, 0.01f, 12.0f);
    // t runs from 0 to 1 over the call: 0.5 seconds at 48000 Hz gives a step of 1/24000. fadeSpan
    // is in the same unit, here 72 steps or 0.003.
    c.step = 1.0f / (h * sr);
    c.fadeSpan = c.step * (kCallFade * sr);

    c.smoother = DetailSmoother{detailCoefficient(params.detail, sampleRate)};

    const float voiceTerm = 1.3f * (std::clamp(params.voice, 0.0f, 1.0f) - 0.3f);
    // The ceiling on closure falls as the pitch rises, so high calls get a less narrow pulse: 1000
    // Hz at 48000 Hz allows about 0.87.
    const float upper = std::clamp(0.92f - 2.2f * f / sr, 0.0f, 0.92f);
    const float o = std::clamp(richness + voiceTerm + 0.5f * params.voiceSpread * a.timbreOffset, 0.0f, upper);
    c.closureBase = c.closure = o;
    c.rasp = std::clamp(params.rasp, 0.0f, 1.0f);
    c.partialMix = std::clamp(params.partials, 0.0f, 1.0f) * std::clamp(kContours[c.record].explained, 0.0f, 1.0f);
    c.dcCoef = lumbra::onePoleCoef(std::clamp(0.35f * f, 30.0f, 900.0f), sr);

    c.jitterDepth = 0.04f * std::clamp(params.jitter, 0.0f, 1.0f);
    c.jitterCoef = 1.0f - std::exp(-1.0f / (0.01f * sr));
    c.vibratoDepth = 0.06f * std::clamp(params.vibrato, 0.0f, 1.0f);
    c.vibratoStep = std::clamp(params.vibratoRate, 0.1f, 30.0f) / sr;
    c.vibratoPhase = lumbra::uniformOpen(lumbra::xorshift(phrase.seed));

    c.breath = std::clamp(params.breath * roughness, 0.0f, 1.0f);
    c.formant = std::clamp(params.formant, 0.0f, 1.0f);
    c.radiate = std::clamp(params.radiate, 0.0f, 1.0f);

    c.tubeHz = std::max(60.0f, std::min(tubeHz, 0.45f * sr));
    float k = 2.0f;
    if (tubeQ > 0.5f) {
        // Stores the resonance so that processCalls can rebuild the same damping at each retune.
        // For Q 5 it is about 0.91, and 2 - 1.98 * 0.91 gives back 1/Q = 0.2. The damping stops at
        // 0.02, which is Q 50.
        c.tubeResonance = std::min(1.0f, (2.0f - 1.0f / tubeQ) / 1.98f);
        k = std::max(0.02f, 2.0f - 1.98f * c.tubeResonance);
    }
    c.tube.set(c.tubeHz, k, sr);
    c.muzzle = std::clamp(params.muzzle, 0.0f, 1.0f);

    c.sourceLow1.coef = c.sourceLow2.coef = lumbra::onePoleCoef(std::clamp(f * (22.0f * o + 3.0f), 900.0f, 0.45f * sr), sr);

    const float d = std::clamp(params.distance + 0.5f * params.distanceSpread * a.distanceOffset, 0.0f, 1.0f);
    const float levelFactor = 1.0f / (5.0f * d + 1.0f);
    // Distance darkens as well as quietens. At distance 1 with air 1 the cutoff is about 2460 Hz;
    // with air 0 it would be about 300 and is held at 400.
    const float cutoff = std::clamp(20000.0f * std::pow(0.05f, (1.4f - 0.7f * params.air) * d), 400.0f, 20000.0f);
    c.airLow1.coef = c.airLow2.coef = lumbra::onePoleCoef(cutoff, sr);

    // Equal power: cos and sin of (p + 1) pi / 4, so a centred call sits in
    // the middle and -1 is the left side only.
    const float pan = std::clamp(a.pan * (params.width < 0.0f ? 0.0f : std::min(params.width, 1.0f)), -1.0f, 1.0f);
    lumbra::equalPowerPan(pan, c.gainLeft, c.gainRight);

    c.rising = phrase.rising;
    // A rising call keeps its gain without the envelope for riseWithEnvelope and takes the present
    // peak at once. For the others the phrase level already carries what envelope applies.
    if (phrase.rising) {
        c.riseGain = 1.2f * (1.0f - (1.0f - voice.velocity) * params.velToLevel) * phrase.level * a.levelFactor *
                     levelFactor;
        c.gain = c.riseGain * voice.envelopePeak;
    } else {
        c.gain =
            1.2f * (1.0f - (1.0f - voice.velocity) * params.velToLevel) * phrase.level * a.levelFactor * levelFactor;
    }
    c.voice = voiceIndex;
    c.noise = lumbra::xorshift(phrase.seed) | 1u;
    c.active = 1;
    eventCounter += 1;
}

// Adds each active call to the output without clearing it. Position and filter states stay in the
// call, so a call runs on across blocks of any length.
void NightEngine::processCalls(float* left, float* right, uint32_t frames) {
    // Never builds: before prepare has published the tables there is nothing to read.
    const ContourTables* t = builtContourTables();
    if (t == nullptr) return;
    const float sr = static_cast<float>(sampleRate);
    const float edge = 0.45f * sr;
    for (Call& c : calls) {
        if (!c.active) continue;
        const float* pitchRow = t->pitch[c.record];
        const float* levelRow = t->level[c.record];
        const auto& partialRows = t->partials[c.record];
        for (uint32_t i = 0; i < frames; ++i) {
            const float tw = skewWarp(c.t, c.skewExp);
            const ContourPoint at = contourPoint(kTableSize, tw);
            const float smoothed = c.smoother.step(readContour(pitchRow, at));
            const float lvl = readContour(levelRow, at);
            c.jitterState += (lumbra::uniformBipolar(lumbra::xorshift(c.noise)) * c.jitterDepth - c.jitterState) * c.jitterCoef;
            float vib = 0.0f;
            if (c.vibratoDepth > 1e-5f) {
                c.vibratoPhase += c.vibratoStep;
                if (c.vibratoPhase >= 1.0f) c.vibratoPhase -= 1.0f;
                vib = lumbra::sineLookup(sine, c.vibratoPhase) * c.vibratoDepth;
            }
            // Contour, vibrato and jitter are summed in octaves before the one exp2, so a given
            // depth is the same musical interval at any pitch.
            const float f = std::exp2(vib + smoothed * c.sweepScale + c.basePitchLog2 + c.jitterState);
            // The step stays under one cycle, so a single subtraction is enough to wrap the phase.
            c.phase += std::clamp(f / sr, 0.0f, 0.49f);
            if (c.phase >= 1.0f) {
                c.phase -= 1.0f;
                // Closure changes only at the cycle boundary, which makes rasp a difference
                // between cycles and not noise within one. It varies around closureBase, so it
                // does not wander off.
                c.closure = std::clamp(lumbra::uniformBipolar(lumbra::xorshift(c.noise)) * 0.45f * c.rasp + c.closureBase,
                                       0.0f, 0.93f);
            }
            // The valve passes air only while s > 0: a smooth half-wave rectifier.
            const float s = lumbra::sineLookup(sine, c.phase) + (1.0f - 2.0f * c.closure);
            // Width of the rounded knee; it grows with pitch, so high calls get a softer corner.
            // At s = 0 the flow is r / 2.
            const float r = 3.0f * f / sr + 0.01f;
            const float flow = 0.5f * (s + std::sqrt(r * r + s * s));
            // The difference is scaled by the sample rate because the same wave has half the step
            // at twice the rate. radiate blends from the plain flow to this slope.
            const float y = (sr / 5610.885f) * (flow - c.lastFlow) * c.radiate + (1.0f - c.radiate) * flow;
            c.lastFlow = flow;
            c.dcState += (y - c.dcState) * c.dcCoef;
            const float x = y - c.dcState;
            float band, low;
            c.tube.tick(x, band, low);
            float voiced = x + 1.2f * c.formant * c.tube.k * band;
            if (c.partialMix > 1e-4f) {
                float sum = 0.0f;
                if (f <= edge) {
                    const ContourPoint partialAt = contourPoint(kPartialTableSize, tw);
                    // Partials stop at the band edge to avoid aliasing: at 48000 Hz the edge is
                    // 21600, so a 5000 Hz call gets four of the six.
                    for (int h = 1; h <= 6 && static_cast<float>(h) * f <= edge; ++h)
                        sum += lumbra::sineLookup(sine, static_cast<float>(h) * c.phase) *
                               readContour(partialRows[h - 1], partialAt);
                }
                sum *= 0.79f;
                voiced = c.partialMix * sum + (1.0f - c.partialMix) * voiced;
            }
            // The level contour is applied here and again at the output, so breath falls away
            // faster than the voice. It joins after the tube and is not coloured by it.
            const float breath = lumbra::uniformBipolar(lumbra::xorshift(c.noise)) * 0.8f * c.breath * lvl * noiseScale;
            const float src = c.sourceLow2.lowpass(c.sourceLow1.lowpass(breath + voiced));
            const float aired = c.airLow2.lowpass(c.airLow1.lowpass(src));
            if (c.sampleCount % 16 == 0) {
                const float lf = f < 20.0f ? 4.321928f : std::log2(f);
                // At muzzle 1 the tube moves octave for octave with the pitch, at 0 it stays put.
                // Retuning every 16 samples spares the coefficient work on the rest.
                const float ft = std::clamp(c.tubeHz * std::exp2((lf - c.basePitchLog2) * c.muzzle), 60.0f, edge);
                c.tube.set(ft, std::clamp(2.0f - 1.98f * c.tubeResonance, 0.02f, 2.0f), sr);
            }
            c.sampleCount += 1;
            float out = lvl * c.gain * aired;
            const float remaining = 1.0f - c.t;
            if (remaining < c.fadeSpan) out *= std::max(remaining, 0.0f) / c.fadeSpan;
            left[i] += c.gainLeft * out;
            right[i] += c.gainRight * out;
            c.t += c.step;
            if (c.t >= 1.0f) {
                c.active = 0;
                break;
            }
        }
    }
}

}  // namespace vesperhymn
