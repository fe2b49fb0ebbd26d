/*
 * Turns held notes into a sounding night. Notes fill voices, a control step every 32 samples moves
 * envelopes, schedules and phrase timers on, and the audio between steps is rendered from what
 * that step left behind. Phrases and calls name their voice by index and can outlast its envelope,
 * so taking over or ending a voice has to settle what still refers to it. Room, output chain and
 * silence timer then run once over the whole block. Parameter changes are turned into coefficients
 * in updateFilters, which both prepare and setParams end with.
 */
#include "vesperhymn/night_engine.h"

#include "vesperhymn/bed_kernel.h"

#include <algorithm>
#include <cmath>

#include "framework/dsp/noise.h"
#include "framework/engine/block_parts.h"
#include <limits>

namespace vesperhymn {

namespace {

// Atomic because every engine in the process shares it, and two may be prepared at the same time.
std::atomic<uint32_t> gInstanceCounter{0};

}  // namespace

void NightEngine::prepare(double rate, uint32_t /*maxFrames*/) {
    sampleRate = rate;
    noiseScale = lumbra::noiseRateScale(sampleRate);
    rng.reseed(lumbra::prepareSeed(gInstanceCounter));
    // Zero means no fixed seed: the next setParams with a nonzero seed reseeds, while one with
    // seed 0 leaves the sequence from prepare running.
    lastSeed = 0;
    // Built here, on the main thread, so the audio thread only ever reads them.
    tables = &contourTables();
    sine = lumbra::sinTable();
    room.prepare(static_cast<float>(sampleRate), 55.0f);
    // A one-pole step for a 3 s time constant, taken once per 64 samples. At 48 kHz that is 750
    // ticks a second, 2250 in 3 s, so the coefficient is about 0.00044. The 64 has to match
    // kMotionPeriod.
    motionCoef = std::max(0.0f, 1.0f - std::exp(-1.0f / (static_cast<float>(sampleRate) / 64.0f * 3.0f)));
    // Set before the two calls below, because reset clears the room and updateFilters updates it
    // only when this is true.
    prepared = true;
    reset();
    updateFilters();
}

void NightEngine::reset() {
    for (Voice& v : voices) v = Voice{};
    for (Call& c : calls) c = Call{};
    croaks = CroakBank{};
    croakTop = 0;
    for (Phrase& p : phrases) p = Phrase{};
    for (int b = 0; b < kBedBands; ++b) {
        bedLeft[b].clear();
        bedRight[b].clear();
    }
    for (OnePole& s : bedTone) s.state = 0.0f;
    motionState = motionValue = 0.0f;
    for (Insect& in : insects) {
        in.filter.clear();
        in.trillPhase = 0.0f;
    }
    chorusReady = 0;
    chorusClock = 0.0;
    // A fixed seed starts the generator over, so each reset gives the same draws; with seed 0 it
    // runs on from where it stood. This must come before seedContinuous, and the formula must stay
    // the same as in setParams. The product wraps in 32 bits.
    if (params.seed != 0) rng.reseed(static_cast<uint32_t>(params.seed) * kGolden + 17u);
    eventCounter = 0;
    seedContinuous();
    if (prepared) room.clear();
    output.clear();
    envMax = 0.0f;
    silence.clear();
    // Zero makes the next process call run a control step before it renders its first sample.
    controlCountdown = 0;
    motionCountdown = 0;
}

void NightEngine::setParams(const EngineParams& p) {
    // The old values are read before the record is overwritten; they decide below whether the
    // frogs must be drawn again.
    const int32_t oldFrogs = params.frogs;
    const float oldSpread = params.chorusSpread, oldCroak = params.croak;
    params = p;
    if (params.seed != lastSeed) {
        lastSeed = params.seed;
        if (lastSeed != 0) rng.reseed(static_cast<uint32_t>(lastSeed) * kGolden + 17u);
        seedContinuous();
        chorusReady = 0;
    }
    if (params.frogs != oldFrogs || params.chorusSpread != oldSpread || params.croak != oldCroak) chorusReady = 0;
    updateFilters();
}

void NightEngine::noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity) {
    if (!prepared) return;
    int slot = -1;
    for (int i = 0; i < kVoiceCount && slot < 0; ++i)
        if (!voices[i].active) slot = i;
    // A voice whose shot phrase runs is stolen only when every voice has one.
    for (int pass = 0; pass < 2 && slot < 0; ++pass) {
        for (int i = 0; i < kVoiceCount; ++i) {
            if (pass == 0 && hasRunningShot(i)) continue;
            if (slot < 0 || voices[i].env.level < voices[slot].env.level) slot = i;
        }
    }
    // What still sounds of a stolen voice's phrases keeps the level it reached.
    for (Phrase& p : phrases)
        if (p.active && p.rising && p.voice == slot) {
            // A rising level is per unit of the envelope peak, so it is made absolute here: 0.8 at
            // a peak of 0.5 becomes 0.4. This has to happen before the peak is zeroed below.
            p.level *= voices[slot].envelopePeak;
            p.rising = 0;
        }
    // Needed for a free slot too: a voice can end while its calls still sound, and a call left
    // rising would follow the new note's peak up from zero.
    for (Call& c : calls)
        if (c.active && c.rising && c.voice == slot) c.rising = 0;
    Voice& v = voices[slot];
    v.envelopePeak = 0.0f;
    lumbra::takeNote(v, port, channel, key, noteId, velocity);
    lastKey = key;
    // Key 60 gives 1, key 72 gives 2 and key 48 gives 0.5.
    v.pitchRatio = std::exp2((static_cast<float>(key) - 60.0f) / 12.0f);
    v.env.configure(params.envelope, static_cast<float>(sampleRate));
    v.env.gateOn();
    v.packCountdown = 0.0;
    v.drift = 0.0f;
    v.configured = 0;
    v.pendingShot = 1;
}

void NightEngine::noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    lumbra::releaseEqual(voices, port, channel, key, noteId);
}

void NightEngine::choke(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    lumbra::chokeWithPhrases<true>(voices, phrases, port, channel, key, noteId);
}

// The room and output filters keep their state, so their tail still rings out; reset clears them
// as well.
void NightEngine::allSoundOff() {
    lumbra::stopVoices(voices);
    for (Phrase& p : phrases) p.active = 0;
    for (Call& c : calls) c.active = 0;
    std::fill(std::begin(croaks.active), std::end(croaks.active), 0);
    croakTop = 0;
}

// Joins the first active voice if there is one, drawing its animals when that has not happened
// yet; otherwise it sets up voice 0 to carry the phrase.
void NightEngine::triggerShot() {
    if (!prepared) return;
    int slot = -1;
    for (int i = 0; i < kVoiceCount && slot < 0; ++i)
        if (voices[i].active) slot = i;
    if (slot < 0) {
        // A voice without the note path: already releasing, so only the shot
        // phrase keeps it alive.
        slot = 0;
        Voice& v = voices[0];
        v.active = 1;
        v.key = 60;
        v.noteId = -1;
        v.velocity = 0.85f;
        v.pitchRatio = 1.0f;
        v.configured = 0;
        // The phrase is started by hand at the end, so a pending one would play a second time.
        v.pendingShot = 0;
        // So many seconds away that no pack phrase comes due on this voice.
        v.packCountdown = 1e9;
        v.env.configure(0.001f, 0.05f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, static_cast<float>(sampleRate));
        v.env.stage = lumbra::Adsr::Release;
        v.env.bendActive = 0;
        configureAnimals(0);
    } else if (!voices[slot].configured) {
        configureAnimals(slot);
    }
    // The floor of 0.35 keeps a trigger audible even when shotLevel is 0.
    startPhrase(slot, 0, std::max(0.35f, params.shotLevel), true);
}

void NightEngine::controlStep() {
    const double dt = static_cast<double>(kControlPeriod) / sampleRate;
    envMax = 0.0f;
    for (int i = 0; i < kVoiceCount; ++i) {
        Voice& v = voices[i];
        if (!v.active) continue;
        float e = v.env.level;
        // The envelope steps sample by sample, but only its level at the end of the step is used,
        // for the peak and for envMax.
        for (uint32_t s = 0; s < kControlPeriod; ++s) e = v.env.step();
        v.envelopePeak = std::max(v.envelopePeak, e);
        schedule(i, dt);
        envMax = std::max(envMax, e);
        // Once the envelope is over, the pack's phrases stop and start no more calls, while calls
        // already sounding are left to finish. A shot phrase keeps the voice, and so its slot,
        // until it is done.
        if (v.env.active()) continue;
        bool shotRuns = false;
        for (Phrase& p : phrases) {
            if (!p.active || p.voice != i) continue;
            if (p.shot) shotRuns = true;
            else p.active = 0;
        }
        if (!shotRuns) v.active = 0;
    }
    // Follows the voice loop because it needs this step's peaks.
    riseWithEnvelope();
    // Runs before the chorus may spawn, so new croaks join a pool whose gaps are already closed.
    packCroaks();
    scheduleChorus(envMax, dt);
    advancePhrases(dt);
}

void NightEngine::renderSegment(float* left, float* right, uint32_t frames, BedLanes& lanes) {
    processCalls(left, right, frames);
    processCroaks(left, right, frames);
    processBeds(left, right, frames, envMax, lanes);
}

void NightEngine::process(float* left, float* right, uint32_t frames) {
    // Cleared before the check below, so an engine that is not prepared gives silence instead of
    // old buffer contents.
    lumbra::clearInParts(left, frames);
    lumbra::clearInParts(right, frames);
    if (!prepared) return;
    BedLanes lanes;
    if (laneBeds()) loadBedLanes(lanes);
    uint32_t at = 0;
    while (at < frames) {
        if (controlCountdown == 0) {
            controlStep();
            controlCountdown = kControlPeriod;
        }
        // A segment never crosses a control step. From a countdown of 0, a block of 100 renders
        // 32, 32, 32 and 4, and leaves 28 for the next call to begin with.
        const uint32_t n = std::min(controlCountdown, frames - at);
        renderSegment(left + at, right + at, n, lanes);
        controlCountdown -= n;
        at += n;
    }
    // The bands themselves hold the state between calls; without this the next load would start
    // again from old filter memory.
    if (laneBeds()) storeBedLanes(lanes);
    lumbra::mixRoom(room, std::clamp(params.roomFilter.space_amount, 0.0f, 1.0f), left, right, frames, 0.5f);
    output.process(left, right, frames);
    // Listens after the room and output chain, so a ringing tail counts as sound.
    silence.update(left, right, frames, sampleRate);
}

// Quiet output alone is not enough: a phrase waiting out its gap makes no sound but has calls to
// come.
bool NightEngine::isSilent() const {
    if (!prepared) return true;
    if (!silence.quiet()) return false;
    for (const Voice& v : voices)
        if (v.active) return false;
    for (const Phrase& p : phrases)
        if (p.active) return false;
    for (const Call& c : calls)
        if (c.active) return false;
    for (int32_t on : croaks.active)
        if (on) return false;
    return true;
}

// An upper estimate: the release plus the longest call or croak begun at its end, or a whole shot
// phrase if that is longer, plus the room.
double NightEngine::tailSeconds() const {
    if (!prepared) return 0.0f;
    const EngineParams& p = params;
    const float spread = std::max(p.voiceSpread, 0.0f);
    const float variation = std::clamp(p.variation, 0.0f, 1.0f);

    // The envelope reaches idle about 3.93 time constants (0.35 release each)
    // after the release starts; one control step more finds it. Packs,
    // answers, croaks and beds follow it until then.
    const float release = 1.4f * std::max(p.envelope.release, 0.0f) + static_cast<float>(kControlPeriod / sampleRate);

    // The longest call: the caller's longest record at the longest animal
    // length and variation; legato may stretch it towards a slow slot, but
    // never past the 12 s every call is held to.
    float longestRecord = 0.0f;
    const ContourRange& range = kContourRange[std::clamp(p.caller, 0, 5)];
    for (int r = range.first; r < range.first + range.count; ++r)
        longestRecord = std::max(longestRecord, kContours[r].duration);
    // Length scales with the record: a 0.98 s record at length 0.5, without spread or variation,
    // lasts 0.98 / 0.49 * 0.5 = 1 s.
    const float natural = std::clamp(longestRecord / 0.49f * std::max(p.length, 0.0f) * std::exp2(0.6f * spread) *
                                         std::exp2(0.5f * variation),
                                     0.01f, 12.0f);
    const float rate = p.callRate * std::exp2(-0.7f * spread);
    // The first test also catches zero and negative rates, so the division never sees them.
    const float interval = rate < 0.02f ? 50.0f : rate > 40.0f ? 0.025f : 1.0f / rate;
    const float call = p.legato > 0.0f ? std::min(12.0f, std::max(natural, interval)) : natural;

    // A shot phrase outlives its voice: every slot of every repeat at the
    // slowest animal's drifting interval, the gaps, then its last call.
    const int count = std::clamp(p.calls, 1, 32);
    const int repeats = std::clamp(p.repeats, 1, 16);
    const float drift = std::clamp(1.0f - p.rateDrift, 0.15f, 4.0f);
    // The factor per call, chosen so the interval reaches `drift` times its start after count - 1
    // steps: 5 calls at a drift of 0.5 give 0.841 each. The test also keeps a single call from
    // dividing by zero.
    const float accel = count >= 3 ? std::pow(drift, 1.0f / static_cast<float>(count - 1)) : drift;
    double shot = 0.0;
    float slow = interval;
    for (int r = 0; r < repeats; ++r) {
        for (int k = 0; k < count; ++k) {
            const bool last = k + 1 == count;
            // Three calls, two repeats, a 2 s interval, a 1 s call, a 4 s gap and no drift or
            // legato give 2 + 2 + 4 + 2 + 2, and the final call makes 13 s.
            if (!last) shot += std::clamp(std::max(natural, slow), 0.005f, 30.0f);
            slow *= accel;
        }
        if (r + 1 < repeats) shot += std::clamp(p.phraseGap, 0.005f, 60.0f);
    }
    shot += call;

    // A croak spawned as the envelope fades: its whole pulse train at the
    // slowest row, then its release down to -80 dB and the body's ring.
    float croak = 0.0f;
    if (p.chorusLevel > 1e-4f && p.croakRate > 0.01f) {
        const float a = p.croakLength / 0.3251f;
        for (const CroakType& row : kCroaks) {
            const float pulseRate = std::clamp(row.pulseHz / 26.8f * p.pulseRate, 2.0f, 400.0f);
            // With these clamps a pulse train lasts at most 201 / 2 = 100.5 s.
            const float pulses = std::clamp(std::round(static_cast<float>(p.pulses) * (row.pulses / 10.5f) * a), 1.0f, 200.0f);
            const float fade = 1.34f * std::max(2.0f * row.release * a, 0.005f);
            croak = std::max(croak, (pulses + 1.0f) / pulseRate + fade + 0.1f);
        }
    }

    const float space = p.roomFilter.space_amount > 0.001f ? 0.3f + room.rt60 : 0.05f;
    // Release and call add up because a call may start on the release's last step; the shot phrase
    // runs alongside them.
    const double held = std::max(static_cast<double>(release + std::max(call, croak)), shot);
    return static_cast<float>(held) + space;
}

int NightEngine::activeVoiceCount() const { return static_cast<int>(lumbra::countActive(voices)); }

int NightEngine::activeCallCount() const {
    int n = static_cast<int>(lumbra::countActive(calls));
    // The croak bank keeps its flags in a lane array of its own, not in records.
    for (int32_t on : croaks.active) n += on ? 1 : 0;
    return n;
}

// A factor on the output cutoff: at full tracking key 72 doubles it. Zero or negative tracking
// leaves it alone.
float NightEngine::noteKeyTrack() const {
    if (params.roomFilter.filter_keytrack <= 0.0f) return 1.0f;
    return std::exp2((static_cast<float>(lastKey) - 60.0f) * params.roomFilter.filter_keytrack / 12.0f);
}

// At the maxVoices limit the call with the largest `t` is replaced, even if slots are free. The
// limit is at least 1, so `oldest` is valid whenever it is used. The record comes back cleared and
// inactive, for the caller to fill.
int NightEngine::allocateCall() {
    int freeSlot = -1, count = 0, oldest = -1;
    for (int i = 0; i < kCallCount; ++i) {
        if (!calls[i].active) {
            if (freeSlot < 0) freeSlot = i;
            continue;
        }
        ++count;
        if (oldest < 0 || calls[i].t > calls[oldest].t) oldest = i;
    }
    const int slot = (count < std::clamp(params.maxVoices, 1, kCallCount) && freeSlot >= 0) ? freeSlot : oldest;
    calls[slot] = Call{};
    return slot;
}

// Steals nothing: returns -1 when all 64 sound. The element is not marked as taken, so a second
// request before it is filled gives the same one.
int NightEngine::allocateCroak() {
    for (int i = 0; i < kCroakCount; ++i)
        if (!croaks.active[i]) return i;
    return -1;
}

int NightEngine::allocatePhrase() {
    for (int i = 0; i < kPhraseCount; ++i)
        if (!phrases[i].active) return i;
    return -1;
}

bool NightEngine::hasRunningShot(int voiceIndex) const {
    for (const Phrase& p : phrases)
        if (p.active && p.shot && p.voice == voiceIndex) return true;
    return false;
}

void NightEngine::updateFilters() {
    const float sr = static_cast<float>(sampleRate);
    const float nyquistEdge = 0.45f * sr;
    // Caller traits, scaled about the defaults of pitch (893 Hz) and pack rate
    // (30 a minute), so every caller at the defaults calls in its own register.
    const CallerTraits& traits = callerTraits(params.caller);
    callerPitch = traits.pitch / 893.0f;
    callerRate = traits.rate / 30.0f;
    // The test keeps a negative base out of the fractional power, which would give NaN. A trait of
    // 3.75 gives 0.5 to the 1.667, about 0.315.
    richness = traits.richness <= 1.0f ? 0.0f
                                       : std::clamp(std::pow((traits.richness - 1.0f) / 5.5f, 1.6666666f), 0.0f, 0.9f);
    // Every 13 units multiply by ten: -32 gives 1 and -19 gives 10.
    roughness = std::pow(10.0f, (32.0f + traits.roughness) / 13.0f);

    // The vocal tract as a quarter-wave tube, opened by the muzzle.
    const float length = params.throat;
    // Speed of sound in cm/s over four lengths: 17.15 cm gives 500 Hz. The outer values are the
    // formula's own results at 0.5 and 80, so the curve has no jump there.
    float base = length < 0.5f ? 17150.0f : length > 80.0f ? 107.1875f : 34300.0f / (4.0f * length);
    const float m = params.muzzle;
    if (m < 0.0f) {
        tubeQ = 6.0f;
    } else if (m > 1.0f) {
        base *= 1.5f;
        tubeQ = 2.0f;
    } else {
        // Opening the muzzle raises and widens the resonance: at 0.5, 500 Hz becomes 625 Hz with a
        // Q of 4.
        base *= 1.0f + 0.5f * m;
        tubeQ = 6.0f - 4.0f * m;
    }
    tubeHz = std::min(base, nyquistEdge);

    // The night bed: eight bands tilted about 500 Hz, and its tone corners.
    const float tilt = std::clamp(params.bedTilt, -1.0f, 1.0f);
    for (int b = 0; b < kBedBands; ++b) {
        float f = kBedBandHz[b];
        f = f < 20.0f ? 20.0f : std::min(f, nyquistEdge);
        bedLeft[b].set(f, 0.70721364f, sr);
        bedRight[b].set(f, 0.70721364f, sr);
        // The tilt is up to 9 dB an octave: at 0.5 a 1000 Hz band gains 4.5 dB and a 250 Hz band
        // loses as much.
        bandGains[b] = kBedBandGain[b] * std::pow(10.0f, 9.0f * tilt * std::log2(f / 500.0f) / 20.0f);
    }
    // Both corners move together: full tilt up gives about 5054 Hz and 92 Hz, full tilt down about
    // 958 Hz and 17 Hz.
    const float lowCorner = std::clamp(2200.0f * std::exp2(1.2f * tilt), 200.0f, nyquistEdge);
    const float highCorner = std::clamp(40.0f * std::exp2(1.2f * tilt), 15.0f, 400.0f);
    for (int s = 0; s < 4; ++s) {
        bedTone[s].coef = lumbra::onePoleCoef(lowCorner, sr);
        bedTone[4 + s].coef = lumbra::onePoleCoef(highCorner, sr);
    }

    output.setHighpass(std::clamp(params.roomFilter.highpass, 10.0f, 4000.0f), sr);
    output.setFilter(params.roomFilter.filter_cutoff * noteKeyTrack(), params.roomFilter.filter_type,
                     lumbra::outputFilterDamping(params.roomFilter.filter_reso), sr,
                     std::numeric_limits<float>::infinity(), lumbra::OutputStage::kOtherLowpass);
    output.gain = params.gain;

    room.size = std::clamp(params.roomFilter.space_size, 0.0f, 1.0f);
    room.damping = std::clamp(params.roomFilter.space_damping, 0.0f, 1.0f);
    room.early = 0.3f;
    // setParams may come before prepare, when the room has no sample rate yet; prepare then makes
    // this call itself.
    if (prepared) room.update();

    configureInsects();
}

}  // namespace vesperhymn
