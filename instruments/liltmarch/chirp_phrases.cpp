// Birds, phrases and scheduling: the flock a note draws, the phrase record
// and its start, the per-voice scheduler run at every control step, and the
// phrase clock that starts syllables and strikes as they fall due.
//
// Generator draws happen in a fixed order per control step (the scheduler's
// order below, voices in slot order), so a fixed seed with the same notes
// at the same control steps gives the same phrases.
#include <algorithm>
#include <cmath>

#include "framework/dsp/noise.h"
#include "liltmarch/chirp_engine.h"

namespace liltmarch {

namespace {

// A bird index 0..count-1 from a uniform.
int birdOf(float u, int count) { return std::clamp(static_cast<int>(u * static_cast<float>(count)), 0, count - 1); }

}  // namespace

// Deterministic: the same key, seed and slot always give the same flock.
void ChirpEngine::configureBirds(int slot) {
    Voice& v = voices[slot];
    const EngineParams& p = params;
    v.configured = 1;
    v.birdCount = std::clamp(p.birds, 1, Voice::kBirds);
    const uint32_t h = lumbra::lowbias32(static_cast<uint32_t>(static_cast<int32_t>(v.key)) * 0x9E37u +
                                 static_cast<uint32_t>(p.seed) * 0x85EBCA77u +
                                 static_cast<uint32_t>(slot) * 0x2FCCD919u);
    for (int i = 0; i < v.birdCount; ++i) {
        const uint32_t b = h + static_cast<uint32_t>(i) * 0x9E3779B9u;
        const auto u = [b](uint32_t k) { return lumbra::hashedUniform(b + k); };
        Bird& bird = v.birds[i];
        bird.pitchOffset = (2.0f * u(1) - 1.0f) * p.pitch_spread * 0.5f;
        bird.pan = p.birds <= 1 ? 0.0f : 2.0f * u(2) - 1.0f;
        bird.depth = 2.0f * u(3) - 1.0f;
        bird.closure = 2.0f * u(4) - 1.0f;
        bird.lengthFactor = std::exp2((2.0f * u(5) - 1.0f) * p.voice_spread * 0.6f);
        bird.rateFactor = std::exp2((2.0f * u(8) - 1.0f) * p.voice_spread * 0.7f);
        bird.loudness = std::exp2(u(9) * p.voice_spread * -0.5f);
    }
}

Phrase* ChirpEngine::allocatePhrase() {
    for (Phrase& p : phrases)
        if (!p.active) return &p;
    return nullptr;
}

bool ChirpEngine::hasRunningShot(int voice) const {
    for (const Phrase& p : phrases)
        if (p.active && p.shot && p.voice == voice) return true;
    return false;
}

Phrase* ChirpEngine::startPhrase(int vi, int bi, float level, bool drum, bool shot) {
    Phrase* ph = allocatePhrase();
    if (!ph) return nullptr;
    const EngineParams& p = params;
    const Voice& v = voices[std::clamp(vi, 0, kVoices - 1)];
    Phrase& f = *ph;
    f.active = 1;
    f.drum = drum;
    f.shot = shot;
    f.rising = 0;
    f.voice = vi;
    f.bird = bi;
    f.index = 0;
    f.countdown = 0.0;
    f.level = level;
    f.seed = rng.next() | 1u;
    f.variation = std::clamp(p.variation, 0.0f, 1.0f);
    if (!drum) {
        const Bird& bird = v.birds[std::clamp(bi, 0, Voice::kBirds - 1)];
        f.count = f.remaining = std::clamp(p.syllables, 1, 64);
        f.repeatsLeft = std::clamp(p.repeats, 1, 16) - 1;
        const float rate = p.syllable_rate * bird.rateFactor;
        f.interval = rate < 0.2f ? 5.0f : rate > 60.0f ? 1.0f / 60.0f : 1.0f / rate;
        f.intervalFactor = driftFactor(p.rate_drift, f.count);
        f.gap = std::clamp(p.phrase_gap, 0.005f, 60.0f);
        // A softer note sings lower by up to vel_to_pitch octaves.
        f.pitch = std::clamp(p.pitch * derived.speciesPitchRatio * v.keyRatio * std::exp2(bird.pitchOffset) *
                                 std::exp2((v.velocity - 1.0f) * p.vel_to_pitch),
                             40.0f, 18000.0f);
        f.motif = p.motif;
    } else {
        f.repeatsLeft = 0;
        f.count = f.remaining = std::clamp(p.strikes, 2, 64);
        f.interval = p.strike_rate < 0.5f ? 2.0f : p.strike_rate > 60.0f ? 1.0f / 60.0f : 1.0f / p.strike_rate;
        f.intervalFactor = driftFactor(p.drum_accel, f.count);
        f.gap = 0.0f;
        f.pitch = std::clamp(p.knock, 80.0f, 12000.0f);
        f.motif = 0.0f;
    }
    return ph;
}

// One control step of one voice, E its envelope value.
void ChirpEngine::schedule(int slot, float e, double dt) {
    Voice& v = voices[slot];
    const EngineParams& p = params;
    if (!v.configured) configureBirds(slot);

    // The note's own phrase and roll, once.
    if (v.fresh) {
        v.fresh = 0;
        // Both rise with the envelope (riseWithEnvelope), so a long attack
        // brings them in rather than leaving them at the first step's level.
        if (p.shot_level > 0.0001f) {
            Phrase* shot = startPhrase(slot, 0, p.shot_level, false, true);
            if (shot) shot->rising = 1;
        }
        if (p.drum_level > 0.0001f) {
            Phrase* roll = startPhrase(slot, v.birdCount == 1 ? 0 : 1, p.drum_level, true, true);
            if (roll) {
                roll->countdown = 0.02;
                roll->rising = 1;
            }
        }
    }

    // Flock phrases: a Poisson process whose rate wanders with the walk.
    if (p.flock_level > 0.0001f && p.flock_rate > 0.01f) {
        const float u = rng.uniform();
        v.restlessWalk += ((2.0f * u - 1.0f) - v.restlessWalk) * derived.walkCoef;
        const float lambda = std::clamp(p.flock_rate * derived.speciesRateRatio *
                                            std::exp2(v.restlessWalk * 2.0f * std::clamp(p.restless, 0.0f, 1.0f)) /
                                            (60.0f * static_cast<float>(std::clamp(p.syllables, 1, 64))),
                                        0.001f, 60.0f);
        const double t = v.flockCountdown - dt;
        if (t > 0.0) {
            v.flockCountdown = t;
        } else {
            // The overshoot is not carried.
            v.flockCountdown = -std::log(lumbra::uniformOpen(rng.next())) / lambda;
            const int b1 = birdOf(rng.uniform(), v.birdCount);
            startPhrase(slot, b1, p.flock_level * e, false, false);
            // An answer from another bird, shortly after.
            if (v.birdCount > 1 && rng.uniform() < std::clamp(p.answer, 0.0f, 1.0f)) {
                int b2 = static_cast<int>(rng.uniform() * static_cast<float>(v.birdCount));
                if (b2 == b1) b2 = (b2 + 1) % v.birdCount;
                Phrase* answer = startPhrase(slot, b2, e * p.flock_level * 0.85f, false, false);
                if (answer) answer->countdown = 0.15 + 0.45 * static_cast<double>(rng.uniform());
            }
        }
    }

    // Flock rolls.
    if (p.drum_level > 0.0001f && p.drum_rate > 0.01f) {
        v.drumCountdown -= dt;
        if (v.drumCountdown <= 0.0) {
            const float rate = std::clamp(p.drum_rate / 60.0f, 0.001f, 10.0f);
            v.drumCountdown = -std::log(lumbra::uniformOpen(rng.next())) / rate;
            const int b = birdOf(rng.uniform(), v.birdCount);
            startPhrase(slot, b, e * p.drum_level, true, false);
        }
    }
}

void ChirpEngine::riseWithEnvelope() {
    for (uint64_t on = chirpsOn; on != 0; on &= on - 1) {
        Chirp& c = chirps[std::countr_zero(on)];
        if (c.rising) c.gain = c.riseGain * voices[std::clamp(c.voice, 0, kVoices - 1)].envelopePeak;
    }
    for (uint64_t on = strikesOn; on != 0; on &= on - 1) {
        Strike& s = strikes[std::countr_zero(on)];
        if (s.rising) s.gain = s.riseGain * voices[std::clamp(s.voice, 0, kVoices - 1)].envelopePeak;
    }
}

void ChirpEngine::freezeRise(int slot) {
    const float peak = voices[slot].envelopePeak;
    for (Phrase& p : phrases)
        if (p.active && p.rising && p.voice == slot) {
            p.level *= peak;
            p.rising = 0;
        }
    for (Chirp& c : chirps)
        if (c.rising && c.voice == slot) c.rising = 0;
    for (Strike& s : strikes)
        if (s.rising && s.voice == slot) s.rising = 0;
    voices[slot].envelopePeak = 0.0f;
}

// The phrase clock: events at the countdown, repeats after the gap. A sung
// phrase is spaced by what each syllable asked for (its length or the
// interval, whichever is longer); a roll by the interval already shortened.
void ChirpEngine::advancePhrase(Phrase& f, double dt) {
    f.countdown -= dt;
    while (f.countdown <= 0.0 && f.active) {
        const int vi = std::clamp(f.voice, 0, kVoices - 1);
        if (f.drum) spawnStrike(voices[vi], vi, f);
        else spawnChirp(voices[vi], vi, f);
        f.index += 1;
        f.remaining -= 1;
        f.interval *= f.intervalFactor;
        if (f.remaining <= 0) {
            if (f.repeatsLeft > 0) {
                // The drift carries on from where the last repeat left it.
                f.index = 0;
                f.remaining = f.count;
                f.repeatsLeft -= 1;
                f.countdown += f.gap;
            } else {
                f.active = 0;
            }
        } else {
            f.countdown += std::clamp(f.drum ? f.interval : f.step, 0.002f, 30.0f);
        }
    }
}

}  // namespace liltmarch
