// Per voice: the envelope, the countdown to each breaking wave and the swell
// bed, a slowly breathing band of stereo noise.
#include <algorithm>
#include <cmath>

#include "moorspindrift/wave_lanes.h"

namespace moorspindrift {

void WaveEngine::processVoice(Voice& v, float* left, float* right, uint32_t frames) {
    const float sr = static_cast<float>(sampleRate);
    const float top = 0.45f * sr;
    const float velGain = 1.0f + (v.velocity - 0.5f) * params.vel_to_level * 1.8f;
    // The two sides' bands sit 8 % apart, each over its own noise.
    v.swell[0].set(std::clamp(params.swell_tone, 40.0f, top), 1.4456f, sr);
    v.swell[1].set(std::clamp(1.08f * params.swell_tone, 40.0f, top), 1.4456f, sr);
    // Swell Rate follows a held note; the phase carries on.
    v.swellIncrement = params.swell_rate / 60.0f / sr;
    const float width = std::clamp(params.swell_width, 0.0f, 1.0f);
    const float variation = std::clamp(params.set_variation, 0.0f, 1.0f);
    const double gap = sampleRate * params.wave_period / rateFactor;
    const bool swellOn = params.swell_level > 0.0f;
    const float swellLevel = params.swell_level;
    const float depth = params.swell_depth;

    // The voice's state and the generator are held in locals over the block:
    // the output buffers could otherwise alias every float field and force a
    // reload per sample. spawnWave draws from the generator, so it is handed
    // back around each spawn. The two sides' bands and guards run side by
    // side in the first two lanes of a vector, each lane a side's arithmetic.
    lumbra::Adsr env = v.env;
    lumbra::Rng noise = rng;
    using F = lumbra::Lanes<4>::F;
    lumbra::SvfLanes<F> bands;
    lumbra::OnePoleLanes<F> guards;
    for (int side = 0; side < 2; ++side) {
        bands.enter(side, v.swell[side]);
        guards.enter(side, v.rumbleGuard[side]);
    }
    float phase = v.swellPhase;
    const float increment = v.swellIncrement;
    double countdown = v.nextWaveCountdown;
    const float* const table = sine;

    // A held sustain above zero steps to the same level all block long.
    const bool held = env.stage == lumbra::Adsr::Sustain && env.sustain > 0.0f;
    const float heldLevel = env.sustain;

    for (uint32_t i = 0; i < frames; ++i) {
        float level = heldLevel;
        if (!held) {
            level = env.step();
            if (env.stage == lumbra::Adsr::Idle) {
                lumbra::stopEnvelope(env);
                v.active = 0;
                break;
            }
        }

        countdown -= 1.0;
        if (countdown <= 0.0) {
            // A voice fading out in its release spawns no more waves.
            // The wave starts on this sample: the waves under way render up
            // to it first, so that it hurries their foam from here. A voice
            // running after another may find them past it; its wave then
            // starts where they are.
            if (!(env.stage == lumbra::Adsr::Release && level <= 0.02f)) {
                renderWavesTo(left, right, i);
                rng = noise;
                spawnWave(v, std::clamp(velGain * level * levelFactor, 0.0f, 2.0f));
                noise = rng;
            }
            // Gaps spread from 0.15 to 2.3 periods at full variation, which
            // bunches the waves into sets.
            const float f = std::max(0.15f, 1.0f + noise.bipolar() * variation * 1.3f);
            countdown = std::max(64.0, f * gap);
        }

        if (!swellOn) continue;
        phase += increment;
        if (phase >= 1.0f) phase -= 1.0f;
        const float s = lumbra::sineLookupInCycle(table, phase);
        const float amount = (1.0f - depth * 0.5f * (1.0f - s)) * level * swellLevel * velGain * noiseScale;
        // Left's draw comes first.
        const float xl = noise.bipolar();
        const float xr = noise.bipolar();
        const F shaped = bands.k * bands.band(F{xl, xr, 0.0f, 0.0f});
        const F guarded = guards.highpass(shaped);
        const float mid = (guarded[0] + guarded[1]) * 0.5f;
        const F centre = F{} + mid;
        const F out = (centre + (guarded - centre) * width) * amount;
        left[i] += out[0];
        right[i] += out[1];
    }

    if (held) env.level = heldLevel;
    v.env = env;
    rng = noise;
    for (int side = 0; side < 2; ++side) {
        bands.leave(side, v.swell[side]);
        guards.leave(side, v.rumbleGuard[side]);
    }
    v.swellPhase = phase;
    v.nextWaveCountdown = countdown;
}

}  // namespace moorspindrift
