// Fire engine frame: lifecycle, seeding, notes, the order of work in
// process, the output chain and the queries.
#include "kindleflicker/fire_engine.h"

#include <algorithm>
#include <cmath>

#include "framework/dsp/noise.h"
#include "framework/engine/block_parts.h"
#include "framework/engine/output_chain.h"

namespace kindleflicker {

std::atomic<uint32_t> gInstanceCounter{0};

// The zero seed only gives the generator a defined state, since prepare reseeds it. Until prepare
// sets the flag, noteOn ignores notes and process writes zeros.
FireEngine::FireEngine() {
    params = defaultEngineParams();
    rng.reseed(0);
}

// The sample rate is settled first because the noise scale, control step, band grid, room and
// filters are all derived from it. A rate of zero or less falls back to 48000.
void FireEngine::prepare(double rate, uint32_t maxFrames) {
    sampleRate = rate > 0.0 ? rate : 48000.0;
    // The larger bound wins: 512 frames give room for 2048 waiting spawns, 4096 frames give 4097.
    waiting.prepare(std::max<size_t>(kEvents, static_cast<size_t>(maxFrames) + 1));
    poolEnds.prepare(kEvents);
    noiseScale = lumbra::noiseRateScale(sampleRate);
    stepSamples = lumbra::stepSamplesAt(64, sampleRate);
    // This seed lasts only while params.seed is zero or negative, because the reset below replaces
    // it with the fixed seed otherwise.
    rng.reseed(lumbra::prepareSeed(gInstanceCounter));
    lastSeed = 0;
    lumbra::tabulateOctaveGrid(grid, kBedCentres, 0.4545455f, sampleRate);
    room.prepare(static_cast<float>(sampleRate), 30.0f);
    room.update();
    // Raised before reset, which passes the flag on to clearOutputChain.
    prepared = true;
    reset();
    updateFilters();
}

// Clears filter memory only. Coefficients, band gains, noise states and the envelope stay, so
// noteOn can use it on a stolen voice without setting up the filters again.
void FireEngine::clearVoiceFilters(Voice& v) {
    for (int k = 0; k < kBedBands; ++k) {
        v.bandsLeft[k].clear();
        v.bandsRight[k].clear();
        v.walkBand[k].state = 0.0f;
    }
    for (lumbra::OnePole& s : v.limits) s.state = 0.0f;
    for (lumbra::OnePole& s : v.draught) s.state = 0.0f;
    v.walkCommon.state = 0.0f;
    v.surge = 0.0f;
}

void FireEngine::reset() {
    const float sr = static_cast<float>(sampleRate);
    const float highCoef = lumbra::onePoleCoef(roar.highpassHz, sr);
    const float lowCoef = lumbra::onePoleCoef(roar.lowpassHz, sr);
    const float draughtCoef = lumbra::onePoleCoef(3000.0f, sr);
    for (int i = 0; i < kVoices; ++i) {
        Voice& v = voices[i];
        const uint32_t n = static_cast<uint32_t>(i);
        v.active = 0;
        lumbra::stopEnvelope(v.env);
        for (int k = 0; k < kBedBands; ++k) {
            // The cap keeps a band centre below half the sample rate: at 8000 Hz no centre goes
            // above 3600 Hz.
            const float centre = std::min(kBedCentres[k], 0.45f * sr);
            v.bandsLeft[k].set(centre, 0.4545455f, sr);
            v.bandsRight[k].set(centre, 0.4545455f, sr);
            v.gainLeft[k] = v.gainRight[k] = 1.0f;
        }
        clearVoiceFilters(v);
        for (int s = 0; s < 4; ++s) v.limits[s].coef = highCoef;
        for (int s = 4; s < 8; ++s) v.limits[s].coef = lowCoef;
        for (lumbra::OnePole& s : v.draught) s.coef = draughtCoef;
        v.controlCount = 0;
        v.controlSteps = 0;
        v.crackleCountdown = v.settleCountdown = 0.0;
        // Each multiplier is odd, so within a stream no two voices start from the same noise state
        // and held notes do not add up in step. The starts do not depend on the seed.
        v.noiseCommon = 0x51ED2701u + n * 0x9E3779B1u;
        v.noiseLeft = 0x1B873593u + n * 0x85EBCA77u;
        v.noiseRight = 0x85EBCA6Bu + n * 0xC2B2AE3Du;
        v.walkNoise = 0xC2B2AE35u + n * 0x27D4EB2Fu;
    }
    for (Event& e : events) e.active = 0;
    // These three must change together with the active flags: with no slot taken, no index lies
    // below a free slot and the used span is empty.
    liveEvents = 0;
    freeFrom = 0;
    eventSpan = 0;
    waiting.clear();
    // A non-zero seed restarts the same fire on every reset.
    if (params.seed > 0) rng.reseed(static_cast<uint32_t>(params.seed) * kSeedMultiplier + kSeedOffset);
    eventCounter = 0;
    lumbra::clearOutputChain(prepared, room, distanceStage, output, silence);
}

// Derives the distance factors, output stage and room settings from params and the sample rate, so
// it has to run again when either changes.
void FireEngine::updateFilters() {
    const float sr = static_cast<float>(sampleRate);

    // Distance: air absorption, a downward tilt, and more, quieter, longer events.
    const float d = std::clamp(params.distance, 0.0f, 1.0f);
    distanceStage.level = 1.0f;  // the fire's distance moves its events, not its level
    distanceStage.airOn = d > 0.001f;
    distanceStage.tiltOn = params.distance > 0.001f;
    distanceStage.tiltMix = std::min(params.distance, 1.0f);
    tiltHz = std::clamp(20000.0f * std::pow(0.25f, d), 800.0f, 20000.0f);
    distanceStage.setTilt(tiltHz, sr);
    // More air raises the corner. At full distance, air 0 gives about 448 Hz, air 0.5 gives 1200
    // Hz and air 1 about 3200 Hz.
    const float e = 1.35f - 0.7f * std::clamp(params.air, 0.0f, 1.0f);
    airHz = std::clamp(20000.0f * std::pow(0.06f, d * e), 400.0f, 20000.0f);
    distanceStage.setAir(airHz, sr);
    // Rate times squared level stays 1, so denser events keep the same summed power before the
    // longer decay is counted. At distance 0.5 the factors are 3.75 for rate, 0.52 for level and
    // 1.625 for time.
    rateScale = 1.0f + 11.0f * d * d;
    levelScale = 1.0f / std::sqrt(rateScale);
    timeScale = 1.0f + 2.5f * d * d;

    lumbra::setOutputStage(output, params.roomFilter, params.gain, sr, 19990.0f);

    // The clamp keeps the index inside kHearthTraits, 0 to 5.
    const int hearth = std::clamp(params.hearth_type, 0, static_cast<int>(kHearthTypeCount) - 1);
    room.size = std::clamp(params.roomFilter.space_size, 0.0f, 1.0f);
    room.damping = std::clamp(params.roomFilter.space_damping, 0.0f, 1.0f);
    room.early = std::clamp(kHearthTraits[hearth].earlyLevel, 0.0f, 1.0f);
    room.update();

    updateRoar();
}

// ---------------------------------------------------------------------------
// Notes

void FireEngine::setParams(const EngineParams& record) {
    // The multiplier and offset are the ones reset uses, so a fixed seed leads to the same
    // generator state by either path.
    lumbra::takeRecord(record, params, rng, lastSeed, prepared, [this] { updateFilters(); }, kSeedMultiplier, kSeedOffset);
}

void FireEngine::noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity) {
    if (!prepared) return;  // nothing can sound before prepare
    const int index = lumbra::chooseVoice(voices, kVoices);
    Voice& v = voices[index];
    lumbra::takeNote(v, port, channel, key, noteId, velocity);

    // The level is kept: a stolen voice rises from where it was.
    const float sr = static_cast<float>(sampleRate);
    v.env.configure(params.envelope, sr);
    v.env.gateOn();
    clearVoiceFilters(v);

    // Stagger the first events so that chords do not crackle in unison.
    const int slot = ((static_cast<int>(key) + 7 * index) % 16 + 16) % 16;
    // The slot is 0 to 15, even for a negative key, so the fraction runs from 0.05 to 0.6125 of a
    // mean interval. Key 60 on voice 0 has slot 12 and fraction 0.5: at 10 crackles per second and
    // 48000 Hz the first comes after 2400 samples.
    const double s = 0.05 + 0.6 * slot / 16.0;
    // The floors on both rates prevent a division by zero. A rate of 0 still gives a finite
    // countdown, at most 12.25 s for crackles and 122.5 s for settles.
    v.crackleCountdown = sampleRate / std::max(params.crackle_rate, 0.05f) * s;
    v.settleCountdown = sampleRate / std::max(params.settle_rate, 0.005f) * s;
    v.controlCount = 0;
    v.controlSteps = 0;
}

void FireEngine::noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    lumbra::releaseMatching(voices, port, channel, key, noteId);
}

void FireEngine::choke(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    lumbra::chokeMatching(voices, port, channel, key, noteId);
}

// Unlike reset, this leaves the generator, noise states, event counter and output chain alone. The
// waiting list is emptied too, so that no pending spawn can enter the cleared pool.
void FireEngine::allSoundOff() {
    lumbra::stopVoices(voices);
    for (Event& e : events) e.active = 0;
    liveEvents = 0;
    freeFrom = 0;
    eventSpan = 0;
    waiting.clear();
}

// ---------------------------------------------------------------------------
// Rendering
//
// process: zero the buffers; each active voice adds its roar and draught and
// spawns its events; every active event adds itself (those spawned in this
// block sound from its first sample); the output chain works in place; the
// silence timer reads the result.

void FireEngine::process(float* left, float* right, uint32_t frames) {
    if (frames == 0) return;
    // Clearing comes before the prepared check, so an unprepared engine hands back zeros and not
    // whatever the buffers held.
    lumbra::clearInParts(left, frames);
    lumbra::clearInParts(right, frames);
    if (!prepared) return;

    for (int i = 0; i < kVoices; ++i)
        if (voices[i].active) processVoice(voices[i], left, right, frames);
    processEvents(left, right, frames);
    processOutputChain(left, right, frames);
    silence.update(left, right, frames, sampleRate);
}

void FireEngine::processOutputChain(float* left, float* right, uint32_t frames) {
    lumbra::runOutputChain(distanceStage, room, params.roomFilter.space_amount, output, left, right, frames);
}

// ---------------------------------------------------------------------------
// Queries

bool FireEngine::isSilent() const {
    if (!prepared) return true;
    // A quiet output is not enough: an event may still be counting down its delay, and a held
    // voice may be between events.
    if (!silence.quiet() || liveEvents > 0) return false;
    for (const Voice& v : voices)
        if (v.active) return false;
    return true;
}

double FireEngine::tailSeconds() const {
    if (!prepared) return 0.0f;
    // Events fall 60 dB in six decays, stretched by the distance's smear.
    const float longest = std::max({params.settle_decay, params.crackle_decay, params.sizzle_decay});
    const float roomPart = params.roomFilter.space_amount > 0.001f ? 0.3f + room.rt60 : 0.05f;
    // With a longest decay of 0.5 s, no distance, a 1 s release and the room off, this gives 3 +
    // 0.05 + 1 + 0.05 = 4.1 s. At full distance the first term grows to 10.5 s.
    return 6.0f * longest * timeScale + 0.05f + params.envelope.release + roomPart;
}

uint32_t FireEngine::activeVoiceCount() const { return lumbra::countActive(voices); }

uint32_t FireEngine::activeEventCount() const { return liveEvents; }

}  // namespace kindleflicker
