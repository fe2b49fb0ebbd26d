// The per-sample control loop: drift, voice envelopes and flash timing, the
// release of due blasts and arrivals as shocks, and the rumble floor.
//
// Order within a sample: drift, voices, flashes in index order (per flash
// its strokes in order, blasts before arrivals), rumble last. A shock
// spawned at sample i of the sub-block starts at offset i when the shocks
// are rendered after this loop.
//
// The loop runs in two passes over the sub-block: voices and flashes first,
// each spawn's energy noted with its sample; then drift and rumble, which
// add those energies back at their samples in the order they came. Only the
// drift and the rumble draw from the noise generator and nothing in the
// first pass reads the energy, so every sample is the one the single pass
// gives, and the rumble's filters stay in registers.
#include <algorithm>
#include <cmath>

#include "framework/dsp/channel_pair.h"
#include "pealtumble/thunder_engine.h"

namespace pealtumble {

namespace {

// The stroke-and-index gain jitter of an arrival: the same pattern for
// every flash, no generator advances.
float jitter(uint32_t cursor, uint32_t stroke) {
    uint32_t h = (cursor * 0x9E3779B1u) ^ ((stroke + 1u) * 0x9E3779B9u);
    h ^= h >> 15;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

void driftGains(float position, float& gl, float& gr) {
    if (position < -1.0f) {
        gl = 1.0f;
        gr = 0.0f;
    } else if (position > 1.0f) {
        gl = std::cos(1.5707964f);
        gr = 1.0f;
    } else {
        const float angle = (position + 1.0f) * 0.7853982f;
        gl = std::cos(angle);
        gr = std::sin(angle);
    }
}

}  // namespace

// A flash at a due time (sample i of the block): every stroke's blasts and
// arrivals that have come spawn, the next due time is the earliest still to
// come, and the flash ends once every stroke has fired its blasts as well as
// its arrivals.
[[gnu::always_inline]] inline void ThunderEngine::fireDue(Flash& f, uint32_t i, float sr) {
    const EngineParams& p = params;
    const double age = f.age;
    double nextDue = 1e300;
    const float level = voices[f.voice].env.level;
    const float crack = p.crack;
    bool done = true;
    for (int s = 0; s < f.strokeCount; ++s) {
        const double start = f.strokeStart[s];
        const float strokeGain = f.gain * f.strokeLevel[s] * level;
        while (f.blastCursor[s] < f.blastCount &&
               age >= static_cast<double>(f.blastTime[f.blastCursor[s]] * sr) + start) {
            const int b = f.blastCursor[s];
            spawnBlast(f, b, strokeGain, i, false);
            if (p.ground > 0.001f && f.blastGroundDelay[b] > 1e-5f)
                spawnBlast(f, b, strokeGain, i + static_cast<uint32_t>(f.blastGroundDelay[b] * sr), true);
            ++f.blastCursor[s];
        }
        if (f.blastCursor[s] < f.blastCount)
            nextDue = std::min(nextDue, static_cast<double>(f.blastTime[f.blastCursor[s]] * sr) + start);
        while (f.strokeCursor[s] < f.arrivalCount) {
            const uint32_t c = f.strokeCursor[s];
            const Arrival& a = f.arrivals[c];
            if (s >= 1 && a.branch) {  // return strokes follow the main channel only
                ++f.strokeCursor[s];
                continue;
            }
            const double due = static_cast<double>(a.time * sr) + start;
            if (age < due) {
                nextDue = std::min(nextDue, due);
                break;
            }
            if (c == 0) {
                if (bloomResetCount < 4) ++bloomResetCount;
                bloomResets[bloomResetCount - 1] = i;
            }
            const float gain = (0.8f + 0.4f * jitter(c, static_cast<uint32_t>(s))) * f.strokeLevel[s] * f.gain * level;
            spawnShock(a, gain, crack, i);
            if (p.ground > 0.001f && a.groundDelay > 1e-5f) {
                Arrival copy = a;
                copy.level *= 0.85f * p.ground;
                copy.cutoff *= 0.55f;
                copy.crackScale *= 0.5f;
                spawnShock(copy, gain, crack, i + static_cast<uint32_t>(a.groundDelay * sr));
            }
            ++f.strokeCursor[s];
        }
        if (f.strokeCursor[s] < f.arrivalCount || f.blastCursor[s] < f.blastCount) done = false;
    }
    f.nextDue = nextDue;
    f.age += 1.0;
    if (done) flashEnded(f);
}

// The rumble over the block from the energy the shocks added (at their
// samples, collected by the control loop), through its filters and the
// drifting pan.
void ThunderEngine::renderRumble(float* left, float* right, uint32_t n,
                                 float rumbleGain) {
    const float driftScale = driftNorm * 0.8f * params.drift;
    float gl, gr;
    driftGains(drift * driftScale, gl, gr);
    // The rumble's two channels side by side in one channel pair, each lane
    // the channel's own filters with their arithmetic in its order; the
    // states stay in registers.
    using F = lumbra::ChannelPair;
    lumbra::SvfPair rumble(rumbleSvf[0], rumbleSvf[1]);
    lumbra::OnePolePair pole1(rumbleOnePole[0], rumbleOnePole[2]), pole2(rumbleOnePole[1], rumbleOnePole[3]);
    F gains = {gl, gr, 0.0f, 0.0f};
    const EnergyAdd* adds = energyAdds.data();
    uint32_t next = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (controlCounter == 0) {
            drift += driftCoef * (noiseRng.gaussian() - drift);
            controlCounter = 1;
            driftGains(drift * driftScale, gl, gr);
            gains = F{gl, gr, 0.0f, 0.0f};
        } else {
            controlCounter = controlCounter == 63 ? 0 : controlCounter + 1;
        }
        for (; next < energyAddCount && adds[next].sample == i; ++next) shockEnergy += adds[next].energy;

        const float energy = shockEnergy * shockEnergyDecay;
        shockEnergy = energy;
        if (energy <= 1e-12f) {
            shockEnergy = 0.0f;
            continue;
        }
        if (rumbleGain <= 0.0f) continue;
        const float m = (2.0f * noiseRng.uniform() - 1.0f) * rumbleWidthCos;
        const float d = (2.0f * noiseRng.uniform() - 1.0f) * rumbleWidthSin;
        const float amp = std::sqrt(energy) * rumbleGain * 1.4142135f;
        // Svf::tick, then two OnePole::highpass stages, per lane.
        const F x = {m + d, m - d, 0.0f, 0.0f};
        F band, low;
        rumble.tick(x, band, low);
        const F out = pole2.highpass(pole1.highpass(low)) * amp * gains;
        left[i] += out[0];
        right[i] += out[1];
    }
    rumble.store(rumbleSvf[0], rumbleSvf[1]);
    pole1.store(rumbleOnePole[0], rumbleOnePole[2]);
    pole2.store(rumbleOnePole[1], rumbleOnePole[3]);
}

void ThunderEngine::processControl(float* left, float* right, uint32_t n) {
    const EngineParams& p = params;
    const float sr = sampleRate;

    // The rumble's corner follows the shocks just spawned; set once per call.
    float v = std::min(1.5f * shockHz, 60.0f * std::pow(25.0f, p.rumbleTone));
    v = v < 30.0f ? 30.0f : std::min(v, 0.45f * sr);
    rumbleCutoffHz = v;
    for (lumbra::Svf& f : rumbleSvf) f.set(v, 1.703f, sr);
    const float onePole = lumbra::onePoleCoef(std::max(20.0f, 0.25f * v), sr);
    for (lumbra::OnePole& f : rumbleOnePole) f.coef = onePole;
    const float rumbleGain = 1.6f * p.rumble * std::clamp(std::sqrt(2000.0f / v), 0.5f, 6.0f) * noiseScale;
    const float stormRate = p.stormRate / 60.0f;

    // Only the active voices and flashes are visited, in index order: no
    // voice starts inside the loop, and a flash lit by a voice is taken into
    // the mask before the flashes of its sample run.
    uint32_t voiceMask = 0;
    for (int j = 0; j < kVoiceCount; ++j) voiceMask |= static_cast<uint32_t>(voices[j].active != 0) << j;
    uint32_t flashMask = activeFlashMask();

    energyAddCount = 0;
    collectEnergy = 1;
    for (uint32_t i = 0; i < n; ++i) {
        controlSample = i;
        for (uint32_t bits = voiceMask; bits != 0; bits &= bits - 1) {
            const int j = __builtin_ctz(bits);
            Voice& voice = voices[j];
            voice.env.step();
            if (!voice.env.active()) {
                voice.active = 0;
                voice.held = 0;
                voiceMask &= ~(1u << j);
                for (Flash& f : flashes)
                    if (f.active && f.voice == j) f.active = 0;
                continue;
            }
            if (voice.mode == kModeStorm) {
                if (!voice.held) continue;  // a released storm keeps its countdown frozen
                voice.nextFlash -= 1.0;
                if (voice.nextFlash <= 0.0) {
                    lightFlash(voice, j);
                    flashMask = activeFlashMask();
                    double gap = 1e30 * static_cast<double>(sr);
                    if (stormRate > 0.0f) {
                        const float u = rng.uniform() + 5.9604645e-8f;
                        gap = -std::log(u) / stormRate * sr;
                    }
                    voice.nextFlash += std::max(1.0, gap);
                }
            } else if (voice.nextFlash <= 0.0) {
                voice.nextFlash = 1e30;
                if (!lightFlash(voice, j) && voice.env.active()) voice.env.gateOff();
                flashMask = activeFlashMask();
            }
        }

        for (uint32_t bits = flashMask; bits != 0; bits &= bits - 1) {
            Flash& f = flashes[__builtin_ctz(bits)];
            if (!f.active) {
                flashMask &= ~(1u << __builtin_ctz(bits));
                continue;
            }
            // Between due times a flash only ages.
            if (f.age < f.nextDue) {
                f.age += 1.0;
                continue;
            }
            fireDue(f, i, sr);
        }
    }
    collectEnergy = 0;
    renderRumble(left, right, n, rumbleGain);
}

void ThunderEngine::addShockEnergy(float energy) {
    // Inside the control loop the rumble pass adds it at its sample; a
    // pool of 8192 records takes at most that many spawns in one call.
    if (collectEnergy && energyAddCount < energyAdds.size()) energyAdds[energyAddCount++] = {controlSample, energy};
    else shockEnergy += energy;
}

}  // namespace pealtumble
