// The thunder engine's frame: lifecycle, parameters, notes, the pools, the
// block loop and the queries.
#include "pealtumble/thunder_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "framework/dsp/noise.h"

#include "framework/engine/block_parts.h"
#include "framework/engine/engine_frame.h"
#include "framework/simd/lanes.h"

namespace pealtumble {

namespace {

// Counts every prepare() of every thunder engine in the module, so engines
// prepared in the same clock tick still draw different storms.
std::atomic<uint32_t> instanceCounter{0};

// The echo line holds the longest echo updateEchoes() sets (kLongestEcho)
// and a few entries more, no more.
uint64_t echoLineSize(float sampleRate) {
    // The cast cuts toward zero and the 12 spare samples follow: at 48 kHz the line is 6 * 48000 +
    // 12 = 288012 samples.
    return std::max<uint64_t>(16, static_cast<uint64_t>(double{kLongestEcho} * sampleRate) + 12);
}

using F4 = lumbra::Lanes<4>::F;

// to[i] += from[i], four at a time.
void addInto(float* to, const float* from, uint32_t n) {
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        F4 a, b;
        // Loads and stores go through memcpy because the buffers carry no alignment promise: the
        // host's pointers arrive here offset by any sub-block position.
        __builtin_memcpy(&a, to + i, sizeof a);
        __builtin_memcpy(&b, from + i, sizeof b);
        a += b;
        __builtin_memcpy(to + i, &a, sizeof a);
    }
    for (; i < n; ++i) to[i] += from[i];
}

// The largest |x[i]|, four lanes at a time (the largest of a set is the
// same in any order).
float peakOf(const float* x, uint32_t n) {
    F4 lanes{};
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        F4 v;
        __builtin_memcpy(&v, x + i, sizeof v);
        v = v < 0.0f ? -v : v;
        lanes = lanes < v ? v : lanes;
    }
    float peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < n; ++i) peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

}  // namespace

// ---------------------------------------------------------------------------
// Compressor

void Compressor::configure(float compress, float attackSeconds, float releaseSeconds) {
    if (compress < 0.0f) {
        amount = 0.0f;
        bypass = 1;
        thresholdDb = 0.0f;
        ratio = 1.0f;
    } else if (compress > 1.0f) {
        amount = 1.0f;
        bypass = 0;
        thresholdDb = -24.0f;
        ratio = 4.0f;
    } else {
        amount = compress;
        // The settings scale with the amount: 0.5 gives a threshold of -12 dB and a ratio of 2.5.
        // Below 0.001 the stage is bypassed.
        bypass = compress < 0.001f;
        thresholdDb = -24.0f * compress;
        ratio = 1.0f + 3.0f * compress;
    }
    kneeDb = 6.0f;
    // Each coefficient is a one-pole step for its time constant. The floors of 50 microseconds and
    // 1 ms keep the divisor above zero when a time of 0 comes in.
    attackCoef = 1.0f - std::exp(-1.0f / (std::max(5e-5f, attackSeconds) * sampleRate));
    releaseCoef = 1.0f - std::exp(-1.0f / (std::max(0.001f, releaseSeconds) * sampleRate));
    // Make-up: undo what a full-scale peak loses, so the level stays put
    // while the quiet parts come up.
    makeupDb = -gainChangeDb(0.0f);
    // Threshold, ratio and knee must be set before the make-up is read from the curve. At amount
    // 0.5 a 0 dB peak is 12 dB over, the slope is 1 / 2.5 - 1 = -0.6, so the make-up is 7.2 dB and
    // this gain about 2.29.
    quietGain = std::pow(10.0f, (0.0f + makeupDb) / 20.0f);
    // The lower edge of the knee as a linear level: a threshold of -12 dB and a knee of 6 dB put
    // it at -15 dB, about 0.178.
    quietEnvelope = static_cast<float>(0.999 * std::pow(10.0, (thresholdDb - 0.5 * kneeDb) / 20.0));
}

float Compressor::gainChangeDb(float levelDb) const {
    const float over = levelDb - thresholdDb;
    const float h = 0.5f * kneeDb;
    const float slope = 1.0f / ratio - 1.0f;
    if (over <= -h) return 0.0f;
    if (over >= h) return slope * over;
    // The parabola meets both straight parts: it is 0 at over = -h, and at over = h it gives slope
    // * h, as the line above the knee does. With ratio 4, a level right on the threshold loses
    // 0.75 * 9 / 12 = 0.5625 dB.
    return slope * (over + h) * (over + h) / (2.0f * kneeDb);
}

// ---------------------------------------------------------------------------
// Lifecycle

ThunderEngine::ThunderEngine() = default;

void ThunderEngine::prepare(double rate, uint32_t maxFrames) {
    sampleRate = static_cast<float>(rate);
    noiseScale = lumbra::noiseRateScale(sampleRate);
    // A filled shock pool is also the mark of a prepared engine: noteOn(), reset() and the queries
    // test it for empty.
    shocks.assign(kShockCount, Shock{});
    std::fill(std::begin(shockBits), std::end(shockBits), 0);
    for (Flash& f : flashes) {
        f.arrivals.assign(kMaxArrivals, Arrival{});
        f.active = 0;
    }
    // The bus length is the longest sub-block process() renders at once, so a host block above
    // maxFrames is split and never overruns these buffers.
    shockBusL.assign(std::max<uint32_t>(1024, maxFrames), 0.0f);
    shockBusR.assign(std::max<uint32_t>(1024, maxFrames), 0.0f);
    shockNoise.assign(8 * shockBusL.size(), 0.0f);
    energyAdds.assign(kShockCount, EnergyAdd{0, 0.0f});
    const uint64_t lineSize = echoLineSize(sampleRate);
    echoLine.assign(lineSize, 0.0f);
    echoWrite = 0;
    dcBlock.prepare(sampleRate);
    room.prepare(sampleRate, 16.0f);
    comp.sampleRate = sampleRate;
    comp.envelope = 0.0f;
    // The rumble energy falls to 1/e in 0.2 s, 9600 samples at 48 kHz.
    shockEnergyDecay = std::exp(-1.0f / (0.2f * sampleRate));

    const uint32_t n = instanceCounter.fetch_add(1) + 1;
    const int64_t t = static_cast<int64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The multipliers are odd, so different counts give different products modulo 2^32, and each
    // of the three seeds takes other bits of the clock.
    rng.reseed((n * 0x9E3779B9u) ^ static_cast<uint32_t>(t));
    noiseRng.reseed((n * 0x85EBCA6Bu) ^ static_cast<uint32_t>(t >> 7));
    crackSeed = (n * 0xC2B2AE35u) ^ static_cast<uint32_t>(t >> 11);
    crackSerial = 0;
    // Zero means no fixed seed has been applied, so the next setParams() with a non-zero seed
    // counts as a change and reseeds.
    lastSeed = 0;

    drawEchoPlaces();
    reset();
    updateEchoes();
}

// Starts all three random streams from one number, so equal seeds give equal storms. The serial
// restarts too, or the front noise would depend on how many shocks came before.
void ThunderEngine::reseedFrom(int32_t seed) {
    const uint32_t s = static_cast<uint32_t>(seed) * 0x9E3779B9u + 17u;
    rng.reseed(s);
    noiseRng.reseed(s ^ 0x7F4A7C15u);
    crackSeed = s ^ 0x2545F491u;
    crackSerial = 0;
}

void ThunderEngine::reset() {
    for (Voice& v : voices) {
        v.active = 0;
        v.held = 0;
        v.noteId = -1;
        lumbra::stopEnvelope(v.env);
        v.nextFlash = 0.0;
        v.flashCount = 0;
    }
    for (Flash& f : flashes) {
        f.active = 0;
        f.arrivalCount = 0;
    }
    clearShocks();
    shockCursor = 0;
    lastKey = 60;
    shockEnergy = 0.0f;
    shockHz = 300.0f;
    for (lumbra::Svf& f : rumbleSvf) f.clear();
    for (lumbra::OnePole& p : rumbleOnePole) p.state = 0.0f;
    drift = 0.0f;
    controlCounter = 0;
    bloomClock = 1e9f;
    bloomPhase = 0;
    bloomResetCount = 0;
    bloomStateL = bloomStateR = 0.0f;
    std::fill(echoLine.begin(), echoLine.end(), 0.0f);
    for (lumbra::OnePole& p : echoDamp) p.state = 0.0f;
    filter.clear();
    for (lumbra::OnePole& p : highpass) p.state = 0.0f;
    dcBlock.clear();
    // reset() may run before prepare(), when the room has no rate yet.
    if (!shocks.empty()) room.clear();
    comp.envelope = 0.0f;
    silentSamples = 0;
    // With a fixed seed, a reset also rewinds the generators, so the same notes render the same
    // storm again. With seed 0 they run on and the next storm differs.
    if (params.seed != 0) {
        reseedFrom(params.seed);
        drawEchoPlaces();
        updateEchoes();
    }
}

void ThunderEngine::configureEnvelope(Voice& v) const {
    // A fixed 10 ms decay to a sustain of 1: the envelope only fades in and out.
    v.env.configure(params.attack, 0.01f, params.release, 1.0f, params.attackCurve, params.decayCurve,
                    params.releaseCurve, sampleRate);
}

void ThunderEngine::setParams(const EngineParams& p) {
    params = p;
    // Only a changed seed restarts the streams, so moving another parameter leaves a running storm
    // alone. A change back to 0 keeps the generators where they are but still draws new echo
    // places.
    if (p.seed != lastSeed) {
        lastSeed = p.seed;
        if (p.seed != 0) reseedFrom(p.seed);
        drawEchoPlaces();
    }
    highpassOff = p.roomFilter.highpass <= 25.0f;
    if (!highpassOff) {
        // The corner is held under 0.45 of the sample rate, below Nyquist.
        const float c = lumbra::onePoleCoef(std::min(p.roomFilter.highpass, 0.45f * sampleRate), sampleRate);
        for (lumbra::OnePole& s : highpass) s.coef = c;
    }
    room.size = std::clamp(p.roomFilter.space_size, 0.0f, 1.0f);
    room.update();
    room.damping = std::clamp(p.roomFilter.space_damping, 0.0f, 1.0f);
    room.update();
    comp.configure(p.compress, p.compAttack, p.compRelease);
    // Cosine and sine weigh the rumble's common and opposite noise, so each channel keeps the same
    // power at any width: 0 makes both channels equal, 1 is an angle of 45 degrees and leaves them
    // uncorrelated.
    rumbleWidthCos = std::cos(0.7853982f * p.rumbleWidth);
    rumbleWidthSin = std::sin(0.7853982f * p.rumbleWidth);
    // The drift: a gaussian through a one-pole of 2.5 s on the 64-sample
    // tick, scaled back to unit variance.
    const float e = 1.0f - std::exp(-1.0f / (2.5f * sampleRate / 64.0f));
    if (e < 1e-5f) {
        driftCoef = 1e-5f;
        driftNorm = 447.21246f;
    } else {
        driftCoef = e;
        // White noise through a one-pole of coefficient e has variance e / (2 - e), and this is
        // the inverse of its root. At 48 kHz e is about 0.00053 and the factor about 61; the
        // branch above holds the same formula at its floor of 1e-5.
        driftNorm = std::sqrt((2.0f - e) / e);
    }
    updateEchoes();
    updateFilters();
    // Sounding voices are configured as well, so they take new attack and release values at once.
    for (Voice& v : voices) configureEnvelope(v);
}

// ---------------------------------------------------------------------------
// Notes

void ThunderEngine::endVoiceFlashes(int voiceIndex) {
    // Stops only what has not yet been spawned: shocks already in the pool belong to no voice and
    // sound to their end.
    for (Flash& f : flashes)
        if (f.active && f.voice == voiceIndex) f.active = 0;
}

void ThunderEngine::noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity) {
    if (shocks.empty()) return;
    int slot = -1;
    for (int i = 0; i < kVoiceCount && slot < 0; ++i)
        if (!voices[i].active) slot = i;
    // All eight voices are busy: the one with the lowest envelope level is taken, the lowest index
    // among equals.
    if (slot < 0) {
        float lowest = 1e9f;
        for (int i = 0; i < kVoiceCount; ++i) {
            if (voices[i].env.level < lowest) {
                lowest = voices[i].env.level;
                slot = i;
            }
        }
        if (slot < 0) return;
        // Flashes find their voice by index, so those left running would go on under the new
        // note's envelope level.
        endVoiceFlashes(slot);
    }
    Voice& v = voices[slot];
    lumbra::takeNote(v, port, channel, key, noteId, velocity);
    v.held = 1;
    v.mode = std::clamp(params.mode, 0, 2);
    // Zero makes the control loop light the first flash on the note's first sample, in Storm mode
    // too, where the countdown is lowered before it is tested.
    v.nextFlash = 0.0;
    v.flashCount = 0;
    configureEnvelope(v);
    v.env.gateOn();  // from the current level: a stolen voice attacks from where it was
    if (key >= 0) lastKey = key;
    updateFilters();
}

void ThunderEngine::noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    for (Voice& v : voices) {
        if (!v.active || !v.held || !lumbra::noteAnswers(v, port, channel, key, noteId)) continue;
        v.held = 0;
        // Flashes already lit keep firing during the release, scaled by the falling envelope
        // level. In Storm mode clearing held also stops new ones.
        if (v.mode != kModeOneShot && v.env.active()) v.env.gateOff();
    }
}

void ThunderEngine::choke(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    for (int i = 0; i < kVoiceCount; ++i) {
        Voice& v = voices[i];
        // Unlike noteOff(), this also reaches voices already let go and still in their release.
        if (!v.active || !lumbra::noteAnswers(v, port, channel, key, noteId)) continue;
        lumbra::stopEnvelope(v.env);
        v.active = 0;
        v.held = 0;
        endVoiceFlashes(i);
    }
}

// Unlike reset(), this leaves the generators, the filter states, the compressor envelope and the
// silence count as they are.
void ThunderEngine::allSoundOff() {
    for (Voice& v : voices) {
        lumbra::stopEnvelope(v.env);
        v.active = 0;
        v.held = 0;
        v.flashCount = 0;
    }
    for (Flash& f : flashes) f.active = 0;
    clearShocks();
    std::fill(echoLine.begin(), echoLine.end(), 0.0f);
    shockEnergy = 0.0f;
    if (!shocks.empty()) room.clear();
}

// ---------------------------------------------------------------------------
// Pools

Flash* ThunderEngine::allocateFlash() {
    for (Flash& f : flashes)
        if (!f.active) return &f;
    // Reached only when every flash is active. The one lit longest gives way, and it ends through
    // the same call as a flash that ran out in fireDue().
    Flash* oldest = &flashes[0];
    for (Flash& f : flashes)
        if (f.age > oldest->age) oldest = &f;
    flashEnded(*oldest);
    return oldest;
}

void ThunderEngine::clearShocks() {
    // The records and their bits must be cleared together: a bit left set would keep its slot out
    // of the search and the engine counted as active.
    for (Shock& s : shocks) s.active = 0;
    std::fill(std::begin(shockBits), std::end(shockBits), 0);
}

// Searches the bits as a ring from the slot after the last one taken, and claims the first clear
// bit. The record keeps its old contents, so the caller has to fill it.
Shock* ThunderEngine::allocateShock() {
    if (shocks.size() != kShockCount) return nullptr;
    uint32_t i = shockCursor;
    for (uint32_t n = 0; n < kShockCount;) {
        const uint64_t word = shockBits[i >> 6];
        // A whole word is skipped only from its first bit. From cursor 70 the search takes 58
        // single steps to 128, then jumps by 64; n may pass the pool size on the last jump, after
        // every slot has been seen.
        if ((i & 63u) == 0 && word == ~0ull) {  // 64 busy records at once
            n += 64;
            i = (i + 64) % kShockCount;
            continue;
        }
        if (!(word >> (i & 63u) & 1u)) {
            shockCursor = i + 1 == kShockCount ? 0 : i + 1;
            shockBits[i >> 6] |= 1ull << (i & 63u);
            return &shocks[i];
        }
        ++n;
        i = i + 1 == kShockCount ? 0 : i + 1;
    }
    // The pool is full: no sounding shock is cut short for a new one.
    return nullptr;
}

// ---------------------------------------------------------------------------
// Rendering
//
// process, per sub-block of at most the scratch-bus length:
//   1. processControl: envelopes, flashes lit, due blasts and arrivals
//      spawned as shocks, the rumble added into the output
//   2. the shock bus cleared, every shock rendered into it, bloom and knee
//   3. the bus added into the output
//   4. the output chain in place
// then the silence count over the whole block.

void ThunderEngine::process(float* left, float* right, uint32_t frames) {
    if (frames == 0) return;
    // Cleared before the check for an unprepared engine, so that case still hands back zeros.
    lumbra::clearInParts(left, frames);
    lumbra::clearInParts(right, frames);
    if (shockBusL.empty()) return;
    const uint32_t busLength = static_cast<uint32_t>(shockBusL.size());
    for (uint32_t pos = 0; pos < frames;) {
        // With a bus of 1024, a block of 2500 frames runs as 1024, 1024 and 452.
        const uint32_t m = std::min(busLength, frames - pos);
        float* l = left + pos;
        float* r = right + pos;
        // Must run before processShocks(): it spawns the shocks whose start offsets count from
        // this sub-block's first sample.
        processControl(l, r, m);
        std::fill(shockBusL.begin(), shockBusL.begin() + m, 0.0f);
        std::fill(shockBusR.begin(), shockBusR.begin() + m, 0.0f);
        processShocks(shockBusL.data(), shockBusR.data(), m);
        shapeShockBus(shockBusL.data(), shockBusR.data(), m);
        addInto(l, shockBusL.data(), m);
        addInto(r, shockBusR.data(), m);
        if (highpassOff) dcBlock.process(l, r, m);
        processOutputChain(l, r, m);
        pos += m;
    }
    // Echoes and the room ring on after the last shock: an audible block
    // restarts the count as activity does.
    const float peak = std::max(peakOf(left, frames), peakOf(right, frames));
    if (anythingActive() || peak >= lumbra::SilenceTimer::kThreshold) silentSamples = 0;
    else silentSamples = frames > UINT32_MAX - silentSamples ? UINT32_MAX : silentSamples + frames;
}

// ---------------------------------------------------------------------------
// Queries

bool ThunderEngine::anythingActive() const {
    // A held storm counts as active between its strikes, so the engine does not report silence
    // while more flashes are due.
    for (const Voice& v : voices)
        if (v.active) return true;
    for (const Flash& f : flashes)
        if (f.active) return true;
    for (uint64_t word : shockBits)
        if (word != 0) return true;
    return false;
}

bool ThunderEngine::isSilent() const {
    if (shocks.empty()) return true;
    if (anythingActive()) return false;
    // The tail in whole samples must be exceeded, not just reached.
    return static_cast<uint32_t>(static_cast<float>(tailSeconds()) * sampleRate) < silentSamples;
}

double ThunderEngine::tailSeconds() const {
    if (shocks.empty()) return 0.0f;
    const float roomTerm = params.roomFilter.space_amount > 0.001f ? 0.3f + room.rt60 : 0.05f;
    const float echoTerm = echoCount > 0 ? params.echoSpread : 0.0f;
    // A room with an rt60 of 2 s, a release of 1.5 s and echoes spread over 3 s give 2.3 + 1.5 + 3
    // + 1 = 7.8 s.
    return roomTerm + params.release + echoTerm + 1.0f;
}

uint32_t ThunderEngine::activeVoiceCount() const { return lumbra::countActive(voices); }

uint32_t ThunderEngine::activeFlashCount() const { return lumbra::countActive(flashes); }

uint32_t ThunderEngine::activeFlashMask() const {
    uint32_t mask = 0;
    for (int k = 0; k < kFlashCount; ++k) mask |= static_cast<uint32_t>(flashes[k].active != 0) << k;
    return mask;
}

uint32_t ThunderEngine::activeShockCount() const {
    uint32_t n = 0;
    // Counts claimed slots, so shocks still waiting out their delay are included.
    for (uint64_t word : shockBits) n += static_cast<uint32_t>(__builtin_popcountll(word));
    return n;
}

}  // namespace pealtumble
