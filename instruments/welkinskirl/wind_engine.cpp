// The wind engine's frame: set-up, notes, the block loop, the output chain
// and the filter set-up. The voices are in wind_voice.cpp, the leaves in
// wind_leaves.cpp.
#include "welkinskirl/wind_engine.h"

#include <algorithm>
#include <cmath>

#include "framework/dsp/noise.h"
#include "framework/engine/block_parts.h"
#include "framework/engine/output_chain.h"
#include <limits>

#include "welkinskirl/traits.h"

namespace welkinskirl {

std::atomic<uint32_t> gInstanceCounter{0};

namespace {

constexpr float kTwoPi = 6.2831855f;

}  // namespace

WindEngine::WindEngine() { rng.reseed(0); }

// A fixed seed gives the same wind on every run.
void WindEngine::reseedFrom(int32_t seed) { rng.reseed(static_cast<uint32_t>(seed) * kSeedMultiplier + kSeedOffset); }

void WindEngine::prepare(double rate, uint32_t /*maxFrames*/) {
    sampleRate = rate;
    noiseScale = lumbra::noiseRateScale(sampleRate);
    rng.reseed(lumbra::prepareSeed(gInstanceCounter));
    lastSeed = 0;
    chain.prepare(static_cast<float>(rate));
    sine = lumbra::sinTable();
    setVentClips(&ventClips());
    prepared = true;
    reset();
    updateFilters();
}

void WindEngine::reset() {
    for (Voice& v : voices) {
        v.active = 0;
        lumbra::stopEnvelope(v.env);
    }
    for (Gust& g : gusts) g.active = 0;
    for (Leaf& l : leaves) l.active = 0;
    for (VentPlayer& p : vents) p.active = 0;
    freeLeafHint = 0;
    leafSpan = 0;
    if (params.seed != 0) reseedFrom(params.seed);
    eventCounter = 0;
    leafCounter = 0;
    chain.clear();
    silence.clear();
}

void WindEngine::setParams(const EngineParams& record) {
    lumbra::takeRecord(record, params, rng, lastSeed, prepared, [this] { updateFilters(); }, kSeedMultiplier, kSeedOffset);
}

void WindEngine::noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity) {
    if (!prepared) return;
    const int slot = lumbra::chooseVoice(voices, kVoices);
    Voice& v = voices[slot];
    lumbra::takeNote(v, port, channel, key, noteId, velocity);
    // The level stays where it was, so a stolen voice rises from there.
    v.env.configure(params.envelope, static_cast<float>(sampleRate));
    v.env.gateOn();
    startVoice(v, slot);
}

void WindEngine::noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    lumbra::releaseMatching(voices, port, channel, key, noteId);
}

void WindEngine::choke(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    lumbra::chokeMatching(voices, port, channel, key, noteId);
}

void WindEngine::allSoundOff() {
    lumbra::stopVoices(voices);
    for (Gust& g : gusts) g.active = 0;
    for (Leaf& l : leaves) l.active = 0;
    for (VentPlayer& p : vents) p.active = 0;
    freeLeafHint = 0;
    leafSpan = 0;
}

// Stages of a block:
//   1. zero both buffers;
//   2. every active voice adds its wind (speeds, gusts, flow, howl) and
//      schedules its leaves;
//   3. the leaf pool adds every sounding leaf;
//   4. the output chain runs in place;
//   5. the playing vent clips are added;
//   6. the silence timer looks at the result.
void WindEngine::process(float* left, float* right, uint32_t frames) {
    lumbra::clearInParts(left, frames);
    lumbra::clearInParts(right, frames);
    if (!prepared) return;
    for (int i = 0; i < kVoices; ++i)
        if (voices[i].active) processVoice(voices[i], i, left, right, frames);
    processLeaves(left, right, frames);
    chain.process(left, right, frames);
    processVents(left, right, frames);
    silence.update(left, right, frames, sampleRate);
}

bool WindEngine::isSilent() const {
    if (!prepared) return true;
    if (!silence.quiet()) return false;
    for (const Voice& v : voices)
        if (v.active) return false;
    for (int i = 0; i < leafSpan; ++i)
        if (leaves[i].active) return false;
    for (const VentPlayer& p : vents)
        if (p.active) return false;
    return true;
}

double WindEngine::tailSeconds() const {
    if (!prepared) return 0.0f;
    const float roomPart = params.roomFilter.space_amount > 0.001f ? 0.3f + chain.room.rt60 : 0.05f;
    return std::max(0.0f, params.envelope.release + params.gust_length + params.rustle_decay + roomPart);
}

uint32_t WindEngine::activeGustCount() const {
    return lumbra::countActive(gusts);
}

uint32_t WindEngine::activeVoiceCount() const {
    return lumbra::countActive(voices);
}

uint32_t WindEngine::activeLeafCount() const {
    return lumbra::countActive(leaves);
}

int WindEngine::gustPool() const { return std::clamp(params.max_gusts, 1, kGusts); }

int WindEngine::leafPool() const { return std::clamp(6 * std::clamp(params.max_gusts, 0, kGusts), 8, kLeaves); }

// ---- output chain -----------------------------------------------------------

void OutputChain::prepare(float sampleRate) {
    room.prepare(sampleRate, 22.0f);
    roomReady = true;
}

void OutputChain::clear() {
    if (roomReady) room.clear();
    output.clear();
    distance.clear();
}

void OutputChain::update(const EngineParams& p, float sr) {
    spaceAmount = p.roomFilter.space_amount;
    // Distance: dry cold air keeps more of the top at a given distance.
    const float d = std::clamp(p.distance, 0.0f, 1.0f);
    const float a = std::clamp(p.air, 0.0f, 1.0f);
    const float distanceHz = std::clamp(20000.0f * std::pow(0.04f, d * (1.35f - 0.7f * a)), 250.0f, 20000.0f);
    const float distanceCoef = lumbra::onePoleCoef(distanceHz, sr);
    for (auto& channel : distance.air)
        for (lumbra::OnePole& stage : channel) stage.coef = distanceCoef;
    const float farHz = std::clamp(20000.0f * std::pow(0.2f, d), 500.0f, 20000.0f);
    distance.tilt[0].coef = distance.tilt[1].coef = lumbra::onePoleCoef(farHz, sr);
    distance.level = 1.0f;
    distance.airOn = 1;
    distance.tiltOn = p.distance > 0.001f;
    distance.tiltMix = std::min(p.distance, 1.0f);

    // The output filter is always in the chain; an unknown type is a lowpass.
    lumbra::setOutputStage(output, p.roomFilter, p.gain, sr, std::numeric_limits<float>::infinity(),
                           lumbra::OutputStage::kOtherLowpass);

    if (roomReady) {
        room.size = std::clamp(p.roomFilter.space_size, 0.0f, 1.0f);
        room.damping = std::clamp(p.roomFilter.space_damping, 0.0f, 1.0f);
        room.update();
        const float early = std::clamp(terrainTraits(p.terrain).early, 0.0f, 1.0f);
        if (early != room.early) {
            room.early = early;
            room.update();
        }
    }
}

void OutputChain::process(float* left, float* right, uint32_t frames) {
    lumbra::runOutputChain(distance, room, spaceAmount, output, left, right, frames);
}

// ---- filter set-up --------------------------------------------------------------

void WindEngine::updateFilters() {
    const float sr = static_cast<float>(sampleRate);
    Derived& dv = derived;
    dv.controlRate = sr / static_cast<float>(kControlPeriod);
    dv.top = 0.45f * sr;

    chain.update(params, sr);

    if (params.howl_reso < 0.0f) howlQ = 0.8f;
    else if (params.howl_reso > 1.0f) howlQ = 12.0f;
    else howlQ = 0.8f * std::pow(15.0f, params.howl_reso);
    tiltStages = std::clamp(-params.flow_tilt / 6.0f, 0.0f, 4.0f);

    // Turbulence: three noises at the gust rate, four and sixteen times it,
    // weighted so that their sum has unit variance.
    const float f = std::clamp(params.gust_rate / 60.0f, 0.001f, 4.0f);
    const float fmax = 0.45f * dv.controlRate;
    const float rates[3] = {f, 4.0f * f, 16.0f * f};
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        dv.turbulenceCoef[i] = lumbra::onePoleCoef(std::min(fmax, rates[i]), dv.controlRate);
        const float ai = 1.0f - std::exp(-kTwoPi * rates[i] / dv.controlRate);
        const float w = kTurbulenceWeight[i];
        sum += w * w * (ai < 1e-5f ? 1e-5f / 1.99999f : ai / (2.0f - ai));
    }
    gustNorm = sum > 1e-9f ? 1.0f / std::sqrt(sum) : 31622.775f;

    dv.buffetCoef = lumbra::onePoleCoef(std::clamp(params.buffet_tone, 15.0f, 800.0f), sr);
    dv.hissLowCoef = lumbra::onePoleCoef(std::min(3500.0f, dv.top), sr);
    dv.hissHighCoef = lumbra::onePoleCoef(std::min(18000.0f, dv.top), sr);
    dv.tiltCoef = lumbra::onePoleCoef(24.0f, sr);
}

}  // namespace welkinskirl
