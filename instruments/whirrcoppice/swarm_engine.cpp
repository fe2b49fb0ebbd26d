// The swarm engine's frame and output chain: set-up, parameters and the
// filter set-up, notes, block processing, silence, tail and counters.
#include "whirrcoppice/swarm_engine.h"

#include <algorithm>

#include <limits>

#include "framework/dsp/lane_kernels.h"
#include "framework/dsp/noise.h"
#include "framework/engine/block_parts.h"

#include "whirrcoppice/swarm_engine_internal.h"

namespace whirrcoppice {

std::atomic<uint32_t> gInstanceCounter{0};

SwarmEngine::SwarmEngine() {
    params = defaultEngineParams();
    rng.reseed(0);
    std::fill(std::begin(wingKey), std::end(wingKey), std::numeric_limits<float>::quiet_NaN());
    std::fill(std::begin(stridKey), std::end(stridKey), std::numeric_limits<float>::quiet_NaN());
}

void SwarmEngine::prepare(double rate, uint32_t /*maxFrames*/) {
    // A rate of zero, a negative rate or a not-a-number fails the comparison and falls back to 48
    // kHz, so everything derived below has a usable rate.
    sampleRate = rate > 0.0 ? rate : 48000.0;
    noiseScale = lumbra::noiseRateScale(sampleRate);
    // A step keeps its length in time, so it need not be a whole number of samples: 64 at 48 kHz
    // becomes 58.8 at 44.1 kHz, which is why the value is a double.
    stepSamples = lumbra::stepSamplesAt(kControlInterval, sampleRate);
    sine = lumbra::sinTable();  // built here, never first on the audio thread
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // All four AVX-512 subsets must be present as well as the wide lanes; if one is lacking,
    // wingWidth falls back to eight or four.
    widestWings = lumbra::wideLanesAvailable() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                  __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
#endif

    rng.reseed(lumbra::prepareSeed(gInstanceCounter));
    lastSeed = 0;

    room.lowCutHz = 40.0f;
    room.prepare(static_cast<float>(sampleRate));
    room.update();

    // Calibrations depend on the sample rate: redo them for the new one.
    std::fill(std::begin(wingKey), std::end(wingKey), std::numeric_limits<float>::quiet_NaN());
    std::fill(std::begin(stridKey), std::end(stridKey), std::numeric_limits<float>::quiet_NaN());

    // Set before reset(), which clears the room only once the engine counts as prepared.
    // updateFilters() comes last because reset() leaves coefficients alone, and they must be
    // worked out for the new rate.
    prepared = true;
    reset();
    updateFilters();
}

void SwarmEngine::reset() {
    for (Voice& v : voices) {
        v.active = 0;
        lumbra::stopEnvelope(v.env);
        v.flyerCount = 0;
        v.callerCount = 0;
        for (Flyer& f : v.flyers) f.active = 0;
        for (Flyer& f : v.passes) f.active = 0;
        for (Stridulator& c : v.callers) c.active = 0;
        v.passCountdown = 0.0;
        v.controlSteps = 0;
        v.stepPosition = 0;
        for (int ch = 0; ch < 2; ++ch) {
            v.bedFilter[ch].clear();
            v.bedLowpass[ch].state = 0.0f;
        }
    }
    if (prepared) room.clear();
    distance.clear();
    output.clear();
    // The filter coefficients of the last setParams stay in place.
    silence.clear();
    eventCounter = 0;
}

void SwarmEngine::setParams(const EngineParams& record) {
    lumbra::takeRecord(record, params, rng, lastSeed, prepared, [this] { updateFilters(); });
}

// Derives the wing values, filter coefficients, distance stage and room from params and
// sampleRate, so it has to run again after either changes.
void SwarmEngine::updateFilters() {
    const float sr = static_cast<float>(sampleRate);

    updateWingValues();

    output.setHighpass(params.highpass, sr);
    output.setFilter(params.filterCutoff, params.filterType, lumbra::svfDamping(params.filterReso), sr);
    output.gain = params.gain;

    // Level and tilt corner fall linearly with distance: 0.5 gives a level of 0.775 and a corner
    // of 2400 Hz. The outer branches hold the end values, 1 and 4000 Hz below 0, 0.55 and 800 Hz
    // above 1.
    float d = params.distance;
    float level, tiltCorner;
    if (d < 0.0f) {
        distance.airOn = 0;
        level = 1.0f;
        tiltCorner = 4000.0f;
    } else if (d > 1.0f) {
        d = 1.0f;
        distance.airOn = 1;
        level = 0.55f;
        tiltCorner = 800.0f;
    } else {
        distance.airOn = d > 0.001f;
        level = 1.0f - 0.45f * d;
        tiltCorner = 4000.0f - 3200.0f * d;
    }
    // The cutoff falls exponentially with distance, and air sets how fast. At distance 1, air 1
    // gives 20000 * 0.08 = 1600 Hz, while air 0 still darkens the sound to about 8.3 kHz through
    // the 0.35 term. With the air off, the old coefficients stay.
    if (distance.airOn)
        distance.setAir(clampf(20000.0f * std::pow(0.08f, (0.65f * params.air + 0.35f) * d), 700.0f, 20000.0f), sr);
    distance.setTilt(tiltCorner, sr);
    distance.level = level;
    // Tests the raw parameter, so a distance of 0.001 or less, negative ones included, leaves the
    // tilt off whatever tiltMix holds.
    distance.tiltOn = params.distance > 0.001f;
    distance.tiltMix = std::min(params.distance, 1.0f);

    const float size = clampf(params.spaceSize, 0.0f, 1.0f);
    const float damping = clampf(params.spaceDamping, 0.0f, 1.0f);
    // The room is recomputed only when a value differs. The early level is fixed at 0.25 here, and
    // comparing it too makes the update run while the room still holds another value.
    if (room.size != size || room.damping != damping || room.early != 0.25f) {
        room.size = size;
        room.damping = damping;
        room.early = 0.25f;
        room.update();
    }

    updateBedFilters();
    // Calibrations: the stridulation first, then the wings and the swarm norm.
    updateStridCalibration();
    updateWingCalibration();
}

// ---------------------------------------------------------------------------
// Notes

void SwarmEngine::noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity) {
    const int slot = lumbra::chooseVoice(voices, kVoices);
    Voice& v = voices[slot];
    lumbra::takeNote(v, port, channel, key, noteId, velocity);

    // The level is kept: a stolen or re-struck voice rises from where it is.
    v.env.configure(params.envelope, static_cast<float>(sampleRate));
    v.env.gateOn();

    // Zero at full velocity and negative below it: velocity 0.5 with an amount of 0.8 gives -0.4.
    // It reads the velocity from the voice, so it must follow takeNote.
    const float velSwarm = (v.velocity - 1.0f) * clampf(params.velToSwarm, 0.0f, 1.0f);
    startVoice(v, slot, velSwarm);
}

void SwarmEngine::noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    lumbra::releaseMatching(voices, port, channel, key, noteId);
}

void SwarmEngine::choke(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    lumbra::chokeMatching(voices, port, channel, key, noteId);
}

// Unlike reset(), this leaves the room, the distance and output stages and the event counter
// untouched, so a room tail can still ring out through process().
void SwarmEngine::allSoundOff() {
    lumbra::stopVoices(voices);
    for (Voice& v : voices) {
        for (Flyer& f : v.flyers) f.active = 0;
        for (Flyer& f : v.passes) f.active = 0;
        for (Stridulator& c : v.callers) c.active = 0;
        v.flyerCount = 0;
        v.callerCount = 0;
    }
}

// ---------------------------------------------------------------------------
// Blocks

void SwarmEngine::processOutputChain(float* left, float* right, uint32_t frames) {
    // Each stage only looks at its own input sample and its own state, so the
    // chain runs stage by stage over the block: distance, then the room, then
    // the filter, highpass, gain and clipper. Both channels step together.
    distance.process(left, right, frames);
    lumbra::mixRoom(room, clampf(params.spaceAmount, 0.0f, 1.0f), left, right, frames);
    output.process(left, right, frames);
}

void SwarmEngine::process(float* left, float* right, uint32_t frames) {
    if (frames == 0) return;
    lumbra::clearInParts(left, frames);
    lumbra::clearInParts(right, frames);
    // The buffers are cleared before this test, so an unprepared engine still hands back silence
    // rather than what the buffers held.
    if (!prepared) return;

    for (Voice& v : voices)
        if (v.active) processVoice(v, left, right, frames);

    // Runs even with no active voice, so the room and filters can decay, and the silence timer
    // then measures the finished output.
    processOutputChain(left, right, frames);
    silence.update(left, right, frames, sampleRate);
}

int32_t SwarmEngine::callerWidth() const {
    const lumbra::LaneForm form = lumbra::resolveLaneForm(laneForm);
    return form == lumbra::LaneForm::OneByOne ? 0 : lumbra::laneCount(form);
}

int32_t SwarmEngine::wingWidth() const {
    // Sixteen lanes are used only under Best; a form pinned to Eight stays at eight even where
    // AVX-512 is present.
    if (laneForm == lumbra::LaneForm::Best && widestWings) return 16;
    return lumbra::resolveLaneForm(laneForm) == lumbra::LaneForm::Eight ? 8 : 4;
}

// ---------------------------------------------------------------------------
// Queries

bool SwarmEngine::isSilent() const {
    if (!prepared) return true;
    // Quiet output alone is not enough: a voice early in a slow attack can be active yet barely
    // heard, so the voices are checked as well.
    if (!silence.quiet()) return false;
    for (const Voice& v : voices)
        if (v.active) return false;
    return true;
}

double SwarmEngine::tailSeconds() const {
    if (!prepared) return 0.0f;
    float flyby = 0.0f;
    if (params.flybyLevel > 1e-5f) {
        const float p = params.flybyPass;
        flyby = p < 0.05f ? 0.1f : (p > 12.0f ? 24.0f : 2.0f * p);
    }
    const float roomPart = params.spaceAmount > 0.001f ? 0.3f + room.rt60 : 0.05f;
    return flyby + params.envelope.release + roomPart;
}

uint32_t SwarmEngine::activeVoiceCount() const {
    return prepared ? lumbra::countActive(voices) : 0;
}

uint32_t SwarmEngine::activeEventCount() const {
    if (!prepared) return 0;
    const bool callersAudible = params.stridLevel > 1e-5f;
    uint32_t n = 0;
    for (const Voice& v : voices) {
        if (!v.active) continue;
        n += static_cast<uint32_t>(v.flyerCount);
        // Passes are counted by their active flags, because a voice keeps no running count of them
        // as it does for flyers and callers.
        n += lumbra::countActive(v.passes);
        if (callersAudible) n += static_cast<uint32_t>(v.callerCount);
    }
    return n;
}

}  // namespace whirrcoppice
