// The wave pool: a wave is spawned by a voice with the size its envelope
// gives, then lives on its own: the break with its crest sweep and low body,
// the foam bubbles and hiss after their delays, and the wash over the shore.
#include <algorithm>
#include <cmath>

#include "framework/dsp/noise.h"
#include "moorspindrift/traits.h"
#include "moorspindrift/wave_engine.h"

namespace moorspindrift {

int WaveEngine::allocateWave() const {
    const int n = wavePool();
    for (int i = 0; i < n; ++i)
        if (!waves[i].active) return i;
    int slot = 0;
    float quietest = waves[0].breakLevel + waves[0].foamBubbles.level + waves[0].wash.level;
    for (int i = 1; i < n; ++i) {
        const float sum = waves[i].breakLevel + waves[i].foamBubbles.level + waves[i].wash.level;
        if (sum < quietest) {
            quietest = sum;
            slot = i;
        }
    }
    return slot;
}

void WaveEngine::spawnWave(const Voice& voice, float level) {
    const float sr = static_cast<float>(sampleRate);
    const float top = 0.45f * sr;
    const BreakerTraits& b = breakerTraits(params.breaker_type);
    const ShoreTraits& s = shoreTraits(params.shore_type);

    // A new break brings on the pending hiss of earlier waves within 35 ms and
    // their pending foam bubbles within 50 ms, and cuts their foam short.
    const float hurriedDecay = perSampleFall(std::max(0.55f * params.foam_decay, 0.08f));
    const float hurriedRise = perSampleRise(0.09f);
    int pending = liveWaves;
    for (Wave* p = waves; pending > 0 && p < waves + kWaves; ++p) {
        Wave& w = *p;
        if (!w.active) continue;
        --pending;
        if (w.hiss.countdown > 0) {
            w.hiss.countdown = static_cast<int32_t>(rng.uniform() * 0.035f * sr);
            w.hiss.attackStep = hurriedRise;
        }
        if (w.foamBubbles.countdown > 0) w.foamBubbles.countdown = static_cast<int32_t>(rng.uniform() * 0.05f * sr);
        w.foamBubbles.decay = std::min(w.foamBubbles.decay, hurriedDecay);
        w.hiss.decay = std::min(w.hiss.decay, hurriedDecay);
    }

    Wave& w = waves[allocateWave()];
    liveWaves += w.active ? 0 : 1;
    w.active = 1;
    w.noise = rng.next() | 1u;
    w.bubbleDraws.reseed(w.noise);

    // Size: a bigger wave has more body, a longer break, a lower tone and a
    // larger bubble cloud.
    const float y = std::clamp((1.0f + rng.bipolar() * params.size_variation * 0.85f) * params.wave_size *
                                   (1.0f + (voice.velocity - 0.5f) * params.vel_to_size * 1.6f),
                               0.02f, 2.0f);
    const float bodyScale = 0.8f * y + 0.6f;
    const float decayScale = 1.0f + 0.55f * (y - 0.5f);
    const float toneScale = std::pow(0.78f, y - 0.5f);
    const float cloud = std::cbrt(5000.0f * y * y + 60.0f);

    // Break.
    w.breakLevel = 0.0f;
    w.breakAttacking = 1;
    w.amp = y * level * b.size;
    const float attack = std::max((0.7f + 0.6f * rng.uniform()) * params.break_attack * b.attack * slowFactor, 0.002f);
    w.breakAttackStep = 1.0f / (attack * sr);
    w.breakDecay = perSampleFall(std::max(slowFactor * params.break_decay * decayScale, 0.02f));

    // Tone and crest.
    const float tone = std::clamp(toneScale * params.break_tone, 60.0f, 6000.0f);
    w.tone = tone;
    w.crest = 0.0f;
    w.sweep = 1.0f + params.crest_sweep * 2.2f * b.sweep;
    w.crestDecay = perSampleFall(std::max(2.5f * params.break_decay, 0.15f));
    w.breakBand.clear();
    w.redesignIn = 0;

    // Body: rumble and three bubble-cloud modes.
    w.body = std::clamp(params.break_body * s.body * b.body * bodyScale, 0.0f, 1.6f);
    w.modeGain = 1.4f * w.body;
    w.rumble.state = 0.0f;
    w.rumble.coef = lumbra::onePoleCoef(std::clamp(0.35f * tone, 40.0f, 400.0f), sr);
    const float k = std::clamp(minnaertHz(params.bubble_radius) / cloud, 25.0f, 400.0f);
    const float modeHz[3] = {k, 1.53f * k, 1.9f * k};
    for (int m = 0; m < 3; ++m) {
        w.modes[m].set(std::min(modeHz[m], top), 1.0f / 3.0f, sr);
        w.modes[m].clear();
    }

    // Tilt: the breaker's roll-off, gliding in from a little more.
    w.tilt.state = 0.0f;
    w.tilt.coef = lumbra::onePoleCoef(1500.0f, sr);
    w.glideTarget = b.tilt;
    w.glide = std::clamp(b.tilt + 0.22f, 0.0f, 1.0f);
    w.glideDecay = perSampleFall(1.0f);

    // Foam hiss band.
    const float foamHz = std::clamp(params.foam_tone * s.foamTone, 120.0f, 9000.0f);
    const float foamTopHz = lumbra::clampHz(foamHz * std::exp2(2.0f + 3.2f * params.fizz), 400.0f, top);
    for (int st = 0; st < 2; ++st) {
        w.foamHigh[st] = {0.0f, lumbra::onePoleCoef(foamHz, sr)};
        w.foamLow[st] = {0.0f, lumbra::onePoleCoef(foamTopHz, sr)};
    }
    w.foamAmp = (0.7f + 0.6f * rng.uniform()) * w.amp * params.foam_level * b.foam;

    // Foam bubbles, then the hiss a little after them.
    const float foamDelay = std::max(params.foam_delay, 0.0f);
    w.foamBubbles = {0.0f, perSampleRise(0.08f), perSampleFall(std::max(params.foam_decay, 0.05f)), 1,
                     static_cast<int32_t>((0.6f + 0.8f * rng.uniform()) * foamDelay * sr)};
    w.hiss = {0.0f, perSampleRise(0.35f), perSampleFall(std::max(2.2f * params.foam_decay, 0.08f)), 1,
              w.foamBubbles.countdown + static_cast<int32_t>((0.15f + 0.35f * rng.uniform()) * foamDelay * sr)};
    w.grain = 0.0f;
    w.grainCountdown = 0;
    w.grainPeriod = std::max(4, static_cast<int32_t>((0.0022f - 0.0016f * params.fizz) * sr));

    // Wash: a resonant band whose sharpness grows with the sand's grain.
    const float washHz = std::clamp(params.wash_tone * s.washTone, 120.0f, 9000.0f);
    const float grain = 0.1f + 0.3f * params.sand * s.washGrain;
    const float washK = grain < 0.0f ? 2.0f : (grain > 0.55f ? 0.911f : 2.0f - 1.98f * grain);
    w.washBand.set(washHz, washK, sr);
    w.washBand.clear();
    w.washAmp = (0.7f + 0.6f * rng.uniform()) * w.amp * params.wash_level;
    w.wash = {0.0f, perSampleRise(0.15f), perSampleFall(std::max(params.wash_decay, 0.05f)), 1, 0};
    w.sandState = 0.0f;
    w.sandMultiplier = perSampleFall((1.0f - params.sand) * 0.35f + 0.05f);

    lumbra::equalPowerPan(rng.bipolar() * std::clamp(params.width, 0.0f, 1.0f), w.panLeft, w.panRight);

    w.foamBubbleAccumulator = 0.0f;
    w.breakBubbleAccumulator = 0.0f;
    w.breakBubblePitch = 1.15f;
    w.breakBubblePitchDecay = perSampleFall(std::max(attack + params.break_decay, 0.08f));
    w.foamBubblePitch = 1.0f + 2.6f * params.fizz;
}

void WaveEngine::renderWavesTo(float* left, float* right, uint32_t to) {
    if (to <= wavesDone) return;
    processWaves(left, right, wavesDone, to);
    wavesDone = to;
}

[[gnu::always_inline]] inline void WaveEngine::renderLiveWaves(float* left, float* right, uint32_t from, uint32_t to,
                                                              int width, bool last) {
    // Every live wave renders, also above a lowered max_waves, so that each
    // one runs out and retires; the limit only decides where new waves go.
    Wave* group[8];
    int count = 0;
    const auto flush = [&] {
        if (count == 0) return;
        if (count == 1 || width == 0) {
            for (int l = 0; l < count; ++l) renderWave(*group[l], left, right, from, to);
        } else {
            renderWaveGroup(group, count, left, right, from, to);
        }
        for (int l = 0; l < count && last; ++l) {
            Wave& w = *group[l];
            const bool rising = w.breakAttacking || w.foamBubbles.attacking || w.hiss.attacking || w.wash.attacking;
            if (!rising && w.breakLevel < 1e-5f && w.foamBubbles.level < 1e-5f && w.hiss.level < 1e-5f &&
                w.wash.level < 1e-5f) {
                w.active = 0;
                --liveWaves;
            }
        }
        count = 0;
    };
    int pending = liveWaves;
    for (Wave* p = waves; pending > 0 && p < waves + kWaves; ++p) {
        if (!p->active) continue;
        --pending;
        group[count++] = p;
        if (count == std::max(width, 1)) flush();
    }
    flush();
}

void WaveEngine::processWaves(float* left, float* right, uint32_t from, uint32_t to) {
    const lumbra::LaneForm form = lumbra::resolveLaneForm(laneForm);
    const int width = form != lumbra::LaneForm::OneByOne ? lumbra::laneCount(form) : 0;
    if (width == 0 || to - from <= kLaneFrames) {
        renderLiveWaves(left, right, from, to, width, true);
        return;
    }
    // The waves render every part before any retires, as they would over the
    // stretch at once, and their bubbles are made once it is done.
    holding = true;
    held.count = 0;
    held.asked = 0;
    lumbra::forEachBlockPart(from, to, [&](uint32_t first, uint32_t end) {
        renderLiveWaves(left, right, first, end, width, end == to);
    });
    holding = false;
    makeHeldBubbles();
}

namespace {

// The held bubbles sorted by their order (in place: std::sort takes no memory).
void putInOrder(wavelanes::HeldBubbles& h) {
    std::sort(h.list, h.list + h.count,
              [](const wavelanes::HeldBubbles::Held& a, const wavelanes::HeldBubbles::Held& b) {
                  return a.order < b.order;
              });
}

}  // namespace

[[gnu::noinline]] void WaveEngine::holdBubbles(Wave& w, const wavelanes::WaveBubbleRequests::Request* list, int count) {
    const uint64_t slot = static_cast<uint64_t>(&w - waves) << 32;
    for (int r = 0; r < count; ++r) {
        if (held.count == 2 * wavelanes::HeldBubbles::kKeep) {
            putInOrder(held);
            held.count = wavelanes::HeldBubbles::kKeep;
        }
        held.list[held.count++] = {slot | held.asked++, list[r].amp, list[r].pitch, list[r].at};
    }
}

void WaveEngine::makeHeldBubbles() {
    putInOrder(held);
    for (int r = 0; r < held.count; ++r) {
        const wavelanes::HeldBubbles::Held& h = held.list[r];
        spawnBubble(waves[h.order >> 32], h.amp, h.pitch, h.at);
    }
    held.count = 0;
}

namespace {

// What a wave's samples read over a block and never change: taken from the
// wave and the engine's settings once, as values (the output buffers could
// otherwise alias every float field and force a reload per sample).
struct WaveConstants {
    float sr, top, rate, waterShare, foamBubbleRate, hissShare, sandShare;
    bool breakBubbles, foamBubblesOn;
    float foamBubbleAmp, breakBubbleAmp, amp;
    bool body;
    float modeGain, bodyRumble, tiltTarget, glideDecay, c1500, tone, sweep, crestDecay, breakStep, breakDecay;
    float hissAmp, washAmp, sandFollow, pitchDecay, foamPitch;
    float panLeft, panRight;  // the water is all noise: its pans carry the noise scale, the bubbles' do not
    int32_t grainPeriod;

    [[gnu::always_inline]] WaveConstants(const Wave& w, const wavelanes::WaveLaneSettings& s, float noiseScale)
        : sr(s.sampleRate), top(s.top), rate(s.rate), waterShare(s.waterShare), foamBubbleRate(s.foamBubbleRate),
          hissShare(s.hissShare), sandShare(s.sandShare), breakBubbles(s.breakBubbles),
          foamBubblesOn(s.foamBubblesOn), foamBubbleAmp(w.foamAmp * s.foamBubbles * 2.6f),
          breakBubbleAmp(s.bubbleMix * w.amp * 0.85f), amp(w.amp), body(w.body > 0.0f), modeGain(w.modeGain),
          bodyRumble(w.body * 0.45f), tiltTarget(w.glideTarget), glideDecay(w.glideDecay), c1500(w.tilt.coef),
          tone(w.tone), sweep(w.sweep), crestDecay(w.crestDecay), breakStep(w.breakAttackStep),
          breakDecay(w.breakDecay), hissAmp(w.foamAmp * s.hissShare), washAmp(w.washAmp),
          sandFollow(1.0f - w.sandMultiplier), pitchDecay(w.breakBubblePitchDecay), foamPitch(w.foamBubblePitch),
          panLeft(w.panLeft * noiseScale), panRight(w.panRight * noiseScale), grainPeriod(w.grainPeriod) {}

    // The break envelope a sample on; the crest follows the rise, then
    // closes on its own time.
    [[gnu::always_inline]] void breakStepOf(uint8_t& attacking, float& level, float& crest) const {
        if (attacking) {
            level += breakStep;
            crest = level;
            if (level >= 1.0f) {
                level = 1.0f;
                attacking = 0;
                crest *= crestDecay;
            }
        } else {
            level *= breakDecay;
            crest *= crestDecay;
        }
    }
};

}  // namespace

// The wave's state is held in locals over the block: the output buffers
// could otherwise alias every float field and force a reload per sample.
void WaveEngine::renderWave(Wave& w, float* left, float* right, uint32_t from, uint32_t to) {
    const wavelanes::WaveLaneSettings s = waveSettings();
    const WaveConstants k(w, s, noiseScale);

    uint32_t noise = w.noise;
    float level = w.breakLevel, crest = w.crest, glide = w.glide, tilt = w.tilt.state;
    uint8_t attacking = w.breakAttacking;
    lumbra::Svf breakBand = w.breakBand, washBand = w.washBand;
    lumbra::Svf m0 = w.modes[0], m1 = w.modes[1], m2 = w.modes[2];
    lumbra::OnePole rumble = w.rumble;
    lumbra::OnePole high0 = w.foamHigh[0], high1 = w.foamHigh[1], low0 = w.foamLow[0], low1 = w.foamLow[1];
    WaveEnvelope foamEnv = w.foamBubbles, hiss = w.hiss, wash = w.wash;
    float grain = w.grain, sandState = w.sandState;
    int32_t grainCountdown = w.grainCountdown, redesignIn = w.redesignIn;
    float breakAcc = w.breakBubbleAccumulator, foamAcc = w.foamBubbleAccumulator, pitch = w.breakBubblePitch;

    // The bubbles are only asked for here and made after the block, in the
    // order asked: they draw from the engine's generator, which nothing else
    // draws from while a wave renders, and the call would otherwise cost the
    // loop its registers.
    requests.count[0] = 0;
    const auto make = [&] {
        if (holding) {
            holdBubbles(w, requests.list[0], requests.count[0]);
        } else {
            for (int r = 0; r < requests.count[0]; ++r)
                spawnBubble(w, requests.list[0][r].amp, requests.list[0][r].pitch, requests.list[0][r].at);
        }
        requests.count[0] = 0;
    };
    // A block longer than the list holds makes what it has asked for first.
    const auto ask = [&](float amp, float pitchFactor, uint32_t at) {
        if (requests.count[0] == wavelanes::WaveBubbleRequests::kCapacity) make();
        requests.add(0, amp, pitchFactor, at);
    };
    for (uint32_t i = from; i < to; ++i) {
        k.breakStepOf(attacking, level, crest);
        if (redesignIn == 0) {
            breakBand.set(std::clamp(k.tone * std::pow(k.sweep, crest - 1.0f), 40.0f, k.top), 1.802f, k.sr);
            redesignIn = s.redesign;
        }
        --redesignIn;

        const float v = waveNoise(noise);
        float band, low;
        breakBand.tick(v, band, low);
        band *= breakBand.k;
        glide = k.tiltTarget + (glide - k.tiltTarget) * k.glideDecay;
        tilt += (band - tilt) * k.c1500;
        const float tilted = band + (tilt - band) * std::clamp(glide, 0.0f, 1.0f);
        const float loud = level * k.amp;
        float water = tilted * loud * k.waterShare;

        if (k.body) {
            const float r = rumble.lowpass(v);
            float b0, b1, b2;
            m0.tick(v, b0, low);
            m1.tick(v, b1, low);
            m2.tick(v, b2, low);
            const float modes = 0.62f * m0.k * b0 + 0.3f * m1.k * b1 + 0.18f * m2.k * b2;
            water += k.modeGain * loud * modes + k.bodyRumble * r * loud;
        }

        // Break bubbles start with the collapse, come fastest while the break
        // is loud, and ring up to 15 % higher at first.
        pitch = 1.0f + (pitch - 1.0f) * k.pitchDecay;
        if (k.breakBubbles) {
            breakAcc -= (attacking ? 0.0f : (1.0f - 0.4f * level) * level) * k.rate * 0.3f;
            while (breakAcc <= 0.0f) {
                breakAcc += 1.0f;
                ask(k.breakBubbleAmp, pitch, i);
            }
        }

        // Foam bubbles after their delay.
        if (foamEnv.countdown >= 1) {
            --foamEnv.countdown;
        } else {
            foamEnv.step();
            if (k.foamBubblesOn && foamEnv.level > 0.008f) {
                foamAcc -= k.foamBubbleRate * foamEnv.level;
                while (foamAcc <= 0.0f) {
                    foamAcc += 1.0f;
                    ask(k.foamBubbleAmp * foamEnv.level, k.foamPitch, i);
                }
            }
        }

        // Foam hiss in grains after its delay.
        if (hiss.countdown >= 1) {
            --hiss.countdown;
        } else {
            hiss.step();
            if (--grainCountdown < 1) {
                grainCountdown = k.grainPeriod;
                const float g = lumbra::uniformOpen(lumbra::xorshift(noise));
                grain = g * g;
            }
            const float hn = waveNoise(noise);
            const float lb = low1.lowpass(low0.lowpass(high1.highpass(high0.highpass(hn))));
            water += lb * hiss.level * k.hissAmp * (2.1f * grain + 0.22f);
        }

        // Wash once the break has collapsed.
        if (!attacking) [[likely]] {  // most of a wave's life
            wash.step();
            const float sn = waveNoise(noise) * noiseScale;
            const float wn = waveNoise(noise);
            sandState += (sn - sandState) * k.sandFollow;
            float wband;
            washBand.tick(wn, wband, low);
            water += washBand.k * wband * wash.level * k.washAmp * (1.0f + k.sandShare * sandState);
        }

        left[i] += k.panLeft * water;
        right[i] += k.panRight * water;
    }

    w.noise = noise;
    w.breakLevel = level;
    w.crest = crest;
    w.glide = glide;
    w.tilt.state = tilt;
    w.breakAttacking = attacking;
    w.breakBand = breakBand;
    w.washBand = washBand;
    w.modes[0] = m0;
    w.modes[1] = m1;
    w.modes[2] = m2;
    w.rumble = rumble;
    w.foamHigh[0] = high0;
    w.foamHigh[1] = high1;
    w.foamLow[0] = low0;
    w.foamLow[1] = low1;
    w.foamBubbles = foamEnv;
    w.hiss = hiss;
    w.wash = wash;
    w.grain = grain;
    w.sandState = sandState;
    w.grainCountdown = grainCountdown;
    w.redesignIn = redesignIn;
    w.breakBubbleAccumulator = breakAcc;
    w.foamBubbleAccumulator = foamAcc;
    w.breakBubblePitch = pitch;
    make();
}

}  // namespace moorspindrift
