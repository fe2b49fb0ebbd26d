// The surf engine's frame: set-up, notes, the block loop, the output chain,
// the filter set-up and the queries. Voices are in wave_voice.cpp, waves in
// wave_breakers.cpp, bubbles in wave_bubbles.cpp.
#include "moorspindrift/wave_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/engine/output_chain.h"
#include "framework/dsp/noise.h"
#include "moorspindrift/traits.h"

namespace moorspindrift {

std::atomic<uint32_t> gInstanceCounter{0};

WaveEngine::WaveEngine() : params(defaultEngineParams()) { rng.reseed(0); }

// A fixed seed gives the same sea on every run.
void WaveEngine::reseedFrom(int32_t seed) { rng.reseed(static_cast<uint32_t>(seed) * kSeedMultiplier + kSeedOffset); }

void WaveEngine::prepare(double rate, uint32_t /*maxFrames*/) {
    sampleRate = rate;
    noiseScale = lumbra::noiseRateScale(sampleRate);
    redesignPeriod = static_cast<int32_t>(lumbra::ratePeriod(kBreakRedesign, sampleRate));
    rng.reseed(lumbra::prepareSeed(gInstanceCounter));
    lastSeed = 0;
    room.prepare(static_cast<float>(rate), 24.0f);
    sine = lumbra::sinTable();
    prepared = true;
    reset();
    updateFilters();
}

void WaveEngine::reset() {
    for (Voice& v : voices) {
        v.active = 0;
        lumbra::stopEnvelope(v.env);
        v.swell[0].clear();
        v.swell[1].clear();
        v.rumbleGuard[0].state = v.rumbleGuard[1].state = 0.0f;
        v.swellPhase = 0.0f;
        v.nextWaveCountdown = 0.0;
    }
    for (Wave& w : waves) w.active = 0;
    for (Bubble& b : bubbles) b.active = 0;
    bubbleFreeFrom = 0;
    liveWaves = liveBubbles = 0;
    if (params.seed != 0) reseedFrom(params.seed);
    lumbra::clearOutputChain(prepared, room, distance, output, silence);
}

void WaveEngine::setParams(const EngineParams& record) {
    lumbra::takeRecord(record, params, rng, lastSeed, prepared, [this] { updateFilters(); }, kSeedMultiplier, kSeedOffset);
}

void WaveEngine::noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity) {
    if (!prepared) return;
    const int index = lumbra::chooseVoice(voices, kVoices);
    Voice& v = voices[index];
    lumbra::takeNote(v, port, channel, key, noteId, velocity);
    // The level stays where it was, so a stolen voice rises from there.
    const float sr = static_cast<float>(sampleRate);
    v.env.configure(params.envelope, sr);
    v.env.gateOn();
    for (int side = 0; side < 2; ++side) {
        v.swell[side].clear();
        v.rumbleGuard[side].state = 0.0f;
        v.rumbleGuard[side].coef = lumbra::onePoleCoef(35.0f, sr);
    }
    // Chords start at different points of the swell and break at different times.
    const int slot = ((7 * index + static_cast<int>(key)) % 16 + 16) % 16;
    v.swellPhase = static_cast<float>(slot) / 16.0f;
    v.swellIncrement = params.swell_rate / 60.0f / sr;
    v.nextWaveCountdown = sampleRate * params.wave_period * (0.05 + 0.35 * v.swellPhase);
}

void WaveEngine::noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    lumbra::releaseMatching(voices, port, channel, key, noteId);
}

void WaveEngine::choke(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    lumbra::chokeMatching(voices, port, channel, key, noteId);
}

void WaveEngine::allSoundOff() {
    lumbra::stopVoices(voices);
    for (Wave& w : waves) w.active = 0;
    for (Bubble& b : bubbles) b.active = 0;
    bubbleFreeFrom = 0;
    liveWaves = liveBubbles = 0;
}

// Stages of a block:
//   1. zero both buffers;
//   2. every active voice adds its swell and spawns its waves, each on its
//      own sample once the live waves have rendered up to it;
//   3. every live wave renders the rest of the block and sheds bubbles;
//   4. every live bubble rings (those shed in this block from their own sample);
//   5. the output chain runs in place, and the silence timer reads the result.
// With one voice the samples do not depend on how the host splits the time
// into blocks, up to the order of the sums.
void WaveEngine::process(float* left, float* right, uint32_t frames) {
    if (frames == 0) return;
    lumbra::clearInParts(left, frames);
    lumbra::clearInParts(right, frames);
    if (!prepared) return;
    wavesDone = 0;
    for (Voice& v : voices)
        if (v.active) processVoice(v, left, right, frames);
    renderWavesTo(left, right, frames);
    processBubbles(left, right, frames);
    processOutputChain(left, right, frames);
    silence.update(left, right, frames, sampleRate);
}

void WaveEngine::processOutputChain(float* left, float* right, uint32_t frames) {
    lumbra::runOutputChain(distance, room, params.roomFilter.space_amount, output, left, right, frames);
}

void WaveEngine::updateFilters() {
    const float sr = static_cast<float>(sampleRate);
    const float d = std::clamp(params.distance, 0.0f, 1.0f);

    // Distance: two lowpass stages that always run (their corner tops out at
    // 20 kHz), then a blend into the air lowpass by the distance itself.
    distanceHz = std::clamp(20000.0f * std::pow(0.06f, d * (1.35f - 0.7f * std::clamp(params.air, 0.0f, 1.0f))),
                            400.0f, 20000.0f);
    airHz = std::clamp(20000.0f * std::pow(0.25f, d), 800.0f, 20000.0f);
    distance.level = 1.0f;
    distance.airOn = 1;
    distance.setAir(distanceHz, sr);
    distance.tiltOn = params.distance > 0.001f;
    distance.tiltMix = std::min(params.distance, 1.0f);
    distance.setTilt(airHz, sr);
    rateFactor = 1.0f + 11.0f * d * d;
    levelFactor = 1.0f / std::sqrt(rateFactor);
    slowFactor = 1.0f + 2.5f * d * d;

    // The output filter is always in the chain; an unknown type is a lowpass.
    lumbra::setOutputStage(output, params.roomFilter, params.gain, sr, std::numeric_limits<float>::infinity(),
                           lumbra::OutputStage::kOtherLowpass);

    room.size = std::clamp(params.roomFilter.space_size, 0.0f, 1.0f);
    room.damping = std::clamp(params.roomFilter.space_damping, 0.0f, 1.0f);
    const float early = std::clamp(shoreTraits(params.shore_type).roomEarly, 0.0f, 1.0f);
    if (early != room.early) room.early = early;
    room.update();
}

float WaveEngine::perSampleFall(float seconds) const {
    const float n = seconds * static_cast<float>(sampleRate);
    return n > 1.0f ? std::exp(-6.907755f / n) : 0.001f;
}

float WaveEngine::perSampleRise(float seconds) const {
    const float n = seconds * static_cast<float>(sampleRate);
    return n > 1.0f ? 1.0f / n : 1.0f;
}

int WaveEngine::wavePool() const { return std::clamp(params.max_waves, 1, kWaves); }

int WaveEngine::bubblePool() const { return std::clamp(2 * std::clamp(params.max_waves, 0, kWaves), 8, kBubbles); }

bool WaveEngine::isSilent() const {
    if (!prepared) return true;
    if (!silence.quiet()) return false;
    return activeVoiceCount() == 0 && activeWaveCount() == 0 && activeBubbleCount() == 0;
}

double WaveEngine::tailSeconds() const {
    if (!prepared) return 0.0f;
    const float roomPart = params.roomFilter.space_amount > 0.001f ? 0.3f + room.rt60 : 0.05f;
    return std::max(params.wash_decay, params.foam_decay) + params.envelope.release + roomPart + params.wave_period;
}

uint32_t WaveEngine::activeVoiceCount() const { return lumbra::countActive(voices); }

// The tallies the spawns and retirements keep: the plugin asks every block.
uint32_t WaveEngine::activeWaveCount() const { return static_cast<uint32_t>(liveWaves); }

uint32_t WaveEngine::activeBubbleCount() const { return static_cast<uint32_t>(liveBubbles); }

}  // namespace moorspindrift
