// Woodpecker strikes, the filter update and the output chain.
//
// A strike is a noise burst under a short contact envelope exciting two
// resonant wood modes. What makes it last is the contact, not the body: a
// Q near 1.3 rings out in a fraction of a millisecond.
#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/dsp/noise.h"
#include "liltmarch/chirp_engine.h"

namespace liltmarch {

// The first free slot with its states cleared; strikes never take over one
// that sounds and are not limited by max_voices.
Strike* ChirpEngine::allocateStrike() {
    for (Strike& s : strikes) {
        if (s.active) continue;
        s.modeLow.clear();
        s.modeHigh.clear();
        s.bodyLowpass[0].state = s.bodyLowpass[1].state = 0.0f;
        s.distanceLowpass[0].state = s.distanceLowpass[1].state = 0.0f;
        return &s;
    }
    return nullptr;
}

void ChirpEngine::spawnStrike(const Voice& v, int slot, Phrase& ph) {
    Strike* taken = allocateStrike();
    if (!taken) return;
    Strike& s = *taken;
    const EngineParams& p = params;
    const Bird& bird = v.birds[std::clamp(ph.bird, 0, Voice::kBirds - 1)];
    const float sr = static_cast<float>(sampleRate);
    const float top = 0.45f * sr;

    const float r1 = lumbra::uniformBipolar(lumbra::xorshift(ph.seed));
    const float f = lumbra::clampHz(ph.pitch * std::exp2(r1 * ph.variation * 0.25f), 80.0f, 0.4f * sr);
    s.modeLow.set(f, 0.3125f, sr);                       // Q 3.2
    s.modeHigh.set(std::min(2.3f * f, top), 0.4545455f, sr);  // Q 2.2
    s.bodyLowpass[0].coef = s.bodyLowpass[1].coef = lumbra::onePoleCoef(lumbra::clampHz(2.2f * f, 200.0f, top), sr);
    // 60 dB in three ring times: 20 dB in one.
    s.contact = 1.0f;
    s.contactDecay = std::exp(-6.907755f / (3.0f * std::clamp(p.ring, 0.0002f, 1.0f) * sr));
    // The air darkens with the flock's distance; the bird's depth moves only
    // its level.
    const float d0 = std::clamp(p.distance, 0.0f, 1.0f);
    s.distanceLowpass[0].coef = s.distanceLowpass[1].coef = distanceCoef(p.air, d0, sr);
    const float d = std::clamp(p.distance + 0.5f * p.distance_spread * bird.depth, 0.0f, 1.0f);
    panGains(bird.pan, s.gainLeft, s.gainRight);
    s.gain = (1.0f - (1.0f - v.velocity) * p.vel_to_level) * ph.level / (5.0f * d + 1.0f) * noiseScale;
    s.rising = ph.rising;
    if (ph.rising) {
        s.riseGain = s.gain;
        s.gain = s.riseGain * v.envelopePeak;
    }
    s.voice = slot;
    s.noise = lumbra::xorshift(ph.seed) | 1u;
    s.active = 1;
    strikesOn |= uint64_t{1} << (&s - strikes);
}

void ChirpEngine::processStrikes(float* left, float* right, uint32_t frames) {
    for (uint64_t on = strikesOn; on != 0; on &= on - 1) {
        const int k = std::countr_zero(on);
        Strike& s = strikes[k];
        for (uint32_t i = 0; i < frames; ++i) {
            s.contact *= s.contactDecay;
            const float e = lumbra::uniformBipolar(lumbra::xorshift(s.noise)) * s.contact;
            float bandLow, bandHigh, low;
            s.modeLow.tick(e, bandLow, low);
            s.modeHigh.tick(e, bandHigh, low);
            float y = s.modeLow.k * bandLow + 0.45f * (s.modeHigh.k * bandHigh);
            y = s.bodyLowpass[1].lowpass(s.bodyLowpass[0].lowpass(y));
            y = s.distanceLowpass[1].lowpass(s.distanceLowpass[0].lowpass(y));
            const float out = y * s.gain * 3.5f;
            left[i] += out * s.gainLeft;
            right[i] += out * s.gainRight;
            if (s.contact < 1e-5f && std::fabs(s.modeLow.ic1) <= 1e-6f && std::fabs(s.modeLow.ic2) <= 1e-6f) {
                s.active = 0;
                strikesOn &= ~(uint64_t{1} << k);
                break;
            }
        }
    }
}

void ChirpEngine::updateFilters() {
    const EngineParams& p = params;
    const float sr = static_cast<float>(sampleRate);
    const float top = 0.45f * sr;
    Derived& dv = derived;

    const SpeciesTraits& row = speciesTraits(p.species);
    dv.speciesPitchRatio = row.pitch / 2580.0f;
    dv.speciesRateRatio = row.rate / 273.0f;
    dv.closureBias =
        row.harmonics <= 1.0f ? 0.0f : std::clamp(std::pow((row.harmonics - 1.0f) / 5.5f, 5.0f / 3.0f), 0.0f, 0.9f);
    dv.breathScale = std::pow(10.0f, (row.roughness + 28.0f) / 13.0f);

    // A quarter-wave tube, widened and broadened by the beak.
    const float t = p.tract;
    float resonance = t < 0.5f ? 17150.0f : t > 40.0f ? 214.375f : 34300.0f / (4.0f * t);
    const float b = p.beak;
    float q = 6.0f;
    if (b > 1.0f) {
        resonance *= 1.5f;
        q = 2.0f;
    } else if (b >= 0.0f) {
        resonance *= 1.0f + 0.5f * b;
        q = 6.0f - 4.0f * b;
    }
    dv.tractHz = std::min(resonance, top);
    dv.tractQ = q;

    output.setHighpass(std::clamp(p.roomFilter.highpass, 10.0f, 4000.0f), sr);
    // The key is the latest note's as of this update: a note alone does not
    // retune the filter, the next parameter change does.
    float corner = p.roomFilter.filter_cutoff;
    if (p.roomFilter.filter_keytrack > 0.0f)
        corner *= std::exp2(static_cast<float>(lastKey - 60) * p.roomFilter.filter_keytrack / 12.0f);
    dv.outputCorner = lumbra::clampHz(corner, 20.0f, top);
    dv.outputDamping = lumbra::outputFilterDamping(p.roomFilter.filter_reso);
    // Always in the chain; an unknown type is a lowpass.
    output.setFilter(dv.outputCorner, p.roomFilter.filter_type, dv.outputDamping, sr,
                     std::numeric_limits<float>::infinity(), lumbra::OutputStage::kOtherLowpass);
    output.gain = p.gain;

    dv.walkCoef = std::max(0.0f, 1.0f - std::exp(-1.0f / (2.5f * 48000.0f / static_cast<float>(kControlPeriod))));

    if (prepared) {
        room.size = std::clamp(p.roomFilter.space_size, 0.0f, 1.0f);
        room.update();
        room.damping = std::clamp(p.roomFilter.space_damping, 0.0f, 1.0f);
        room.update();
        if (room.early != 0.35f) {
            room.early = 0.35f;
            room.update();
        }
    }
}

// Room (wet + dry (1 - 0.5 w), skipped at 0.001 or less), output filter,
// permanent highpass, gain and soft clip.
void ChirpEngine::processOutputChain(float* left, float* right, uint32_t frames) {
    if (frames == 0) return;
    lumbra::mixRoom(room, std::min(params.roomFilter.space_amount, 1.0f), left, right, frames, 0.5f);
    output.process(left, right, frames);
}

}  // namespace liltmarch
