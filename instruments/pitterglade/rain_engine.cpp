// The rain engine's frame (set-up, notes, the order of a block, silence),
// the voice beds with their arrival clocks, the trickle pockets and the
// output chain. The droplets are in rain_droplets.cpp.
#include "pitterglade/rain_engine.h"

#include <algorithm>
#include <cmath>

#include "framework/dsp/noise.h"
#include <limits>

#include "framework/engine/block_parts.h"
#include "framework/engine/engine_frame.h"
#include "framework/dsp/lane_kernels.h"
#include "framework/dsp/channel_pair.h"
#include "framework/simd/lanes.h"

namespace pitterglade {

namespace {

std::atomic<uint32_t> gInstanceCounter{0};

constexpr uint32_t kSeedMultiplier = 0x9E3779B9u;
constexpr uint32_t kSeedOffset = 17u;
constexpr uint32_t kSecondStream = 0x5BF03635u;
constexpr float kSqrt2 = 1.4142135f;
constexpr float kQuarterPi = 0.78539816f;

// The smoothing coefficient of a control-rate noise with time constant
// `seconds`, and the normaliser that gives the smoothed white noise unit
// variance.
void smoother(float controlRate, float seconds, float& coef, float& norm) {
    coef = 1.0f - std::exp(-1.0f / (controlRate * seconds));
    if (coef < 1e-5f) {
        coef = 1e-5f;
        norm = 447.21246f;
    } else {
        norm = std::sqrt((2.0f - coef) / coef);
    }
}

// An exponential waiting time in samples at `rate` per second, never under
// one sample, so a voice starts at most one event of a kind per sample.
float interval(lumbra::Rng& rng, float rate, float sampleRate) {
    return std::max(1.0f, rng.exponential(rate) * sampleRate);
}

}  // namespace

RainEngine::RainEngine() { outFilter.bypass = 1; }

void RainEngine::reseedFrom(int32_t seed) {
    const uint32_t s = static_cast<uint32_t>(seed) * kSeedMultiplier + kSeedOffset;
    rngA.reseed(s);
    rngB.reseed(s ^ kSecondStream);
}

void RainEngine::applySeedOnReset() {
    if (params.seed != 0) reseedFrom(params.seed);
}

void RainEngine::prepare(double rate, uint32_t maxFrames) {
    sampleRate = static_cast<float>(rate);
    noiseScale = lumbra::noiseRateScale(sampleRate);
    sine = lumbra::sinTable();
    sinePairs = lumbra::sinePairTable();
    if (droplets.capacity() < kDropletSlots) droplets.reserve(kDropletSlots);
    droplets.assign(kDropletSlots, Droplet{});
    dropletsOn.assign(kDropletSlots / 64, 0);
    // A voice's arrivals are at least a sample apart: a block holds no more
    // of one voice's than it has samples.
    const size_t waitingRoom = std::max<size_t>(kDropletSlots, static_cast<size_t>(maxFrames) + 1);
    waiting.prepare(waitingRoom);
    poolEnds.prepare(kDropletSlots);
    prepareFullPoolScratch();
    dcBlock.prepare(sampleRate);
    room.prepare(sampleRate, 35.0f);
    room.clear();
    room.update();
    const uint32_t v = lumbra::prepareSeed(gInstanceCounter);
    rngA.reseed(v);
    rngB.reseed(v ^ kSecondStream);
    lastSeed = 0;
    reset();
}

// The scratch of a full pool's block side by side (decideWaiting and the
// packed render), for all kDropletSlots slots, so that a pool raised while
// playing renders as one set before prepare does, from its next block. What
// is kept a slot is small; the placements are held to kPlacementRoom a run
// of the block and the lanes' rows to kLaneRoom lanes.
void RainEngine::prepareFullPoolScratch() {
    const uint32_t slots = kDropletSlots;
    const size_t placeRoom = kPlacementRoom;
    placedDrops.assign(placeRoom, Droplet{});
    dropTracks.assign(slots, RainEngine::DropTrack{});
    placements.clear();
    placements.reserve(placeRoom);
    soundingSlots.clear();
    soundingSlots.reserve(slots);
    placedSlots.clear();
    placedSlots.reserve(slots);
    placementHead.assign(slots, UINT32_MAX);
    placementNext.assign(placeRoom, 0);
    slotSerial.assign(slots, 0);
    // At most an end and a quiet sample for every drop in the pool at the
    // run's start and for every one placed in it; each quiet one joins the
    // drops that may be given up once.
    const size_t tracked = slots + placeRoom;
    slotEvents.clear();
    slotEvents.reserve(2 * tracked);
    eventsAt.assign(kLongestRun + 1, UINT32_MAX);
    stealable.clear();
    stealable.reserve(tracked);
    newlyStealable.clear();
    newlyStealable.reserve(tracked);
    unrulyStealable.clear();
    unrulyStealable.reserve(tracked);
    followSlots.clear();
    followSlots.reserve(slots);
    startTracked.clear();
    startTracked.reserve(slots);
    freeDroplets.prepare(slots);
    startEnds.assign(slots, 0);
    // kLaneRoom slots of a run hold a segment for each slot's drop at the
    // run's start and one for each drop placed in them, and their cut to a
    // part of it no more; no more lanes than drops sound at once, no more
    // than one a slot.
    segments.clear();
    segments.reserve(kLaneRoom + placeRoom);
    partSegments.clear();
    partSegments.reserve(kLaneRoom + placeRoom);
    lanes.clear();
    lanes.reserve(kLaneRoom);
    startingAt.assign(kPackedFrames + 1, 0);
    freeingAt.assign(kPackedFrames + 1, 0);
    freeLanes.clear();
    freeLanes.reserve(kLaneRoom);
    laneRows.assign(static_cast<size_t>(kLaneRoom) * kPackedStride, 0.0f);
}

void RainEngine::reset() {
    for (lumbra::Pocket& p : pockets) p.active = 0;
    for (Droplet& d : droplets) d.active = 0;
    std::fill(dropletsOn.begin(), dropletsOn.end(), 0);
    waiting.clear();
    for (Voice& v : voices) {
        v.active = 0;
        v.held = 0;
        v.noteId = -1;
        lumbra::stopEnvelope(v.envelope);
        v.bedLeft.clear();
        v.bedRight.clear();
        for (lumbra::OnePole& s : v.bedHighpass) s.state = 0.0f;
        v.drift = v.clump = 0.0f;
        v.controlCounter = 0;
        v.dropletCountdown = v.trickleCountdown = 0.0;
    }
    dropletCursor = 0;
    lastKey = 60;
    outFilter.clear();
    for (lumbra::OnePole& s : highpass) s.state = 0.0f;
    dcBlock.clear();
    room.clear();
    silentSamples = 0;
    applySeedOnReset();
}

void RainEngine::setEnvelope(Voice& v) {
    v.envelope.configure(params.envelope, sampleRate);
}

void RainEngine::setVoiceFilters(Voice& v) {
    const float k = lumbra::svfDamping(0.9f * params.bedBody);
    v.bedLeft.set(bedHz, k, sampleRate);
    v.bedRight.set(bedHz, k, sampleRate);
    const float c = lumbra::onePoleCoef(bedHighpassHz, sampleRate);
    for (lumbra::OnePole& s : v.bedHighpass) s.coef = c;
}

void RainEngine::setParams(const EngineParams& p) {
    params = p;
    if (params.seed != lastSeed) {
        lastSeed = params.seed;
        if (lastSeed != 0) reseedFrom(lastSeed);
    }

    const uint32_t inUse = poolSlots(params.maxDroplets);
    if (inUse < dropletsInUse)
        for (uint32_t i = inUse; i < dropletsInUse && i < droplets.size(); ++i) droplets[i].active = 0;
    dropletsInUse = inUse;
    if (dropletCursor >= dropletsInUse) dropletCursor = 0;

    highpassOff = params.roomFilter.highpass <= 25.0f;
    if (!highpassOff) {
        const float c = lumbra::onePoleCoef(std::min(0.45f * sampleRate, params.roomFilter.highpass), sampleRate);
        for (lumbra::OnePole& s : highpass) s.coef = c;
    }

    room.size = std::clamp(params.roomFilter.space_size, 0.0f, 1.0f);
    room.update();
    room.damping = std::clamp(params.roomFilter.space_damping, 0.0f, 1.0f);
    room.update();

    const float x = 200.0f * std::pow(80.0f, params.bedTone) * std::exp2(-3.0f * params.distance * params.air);
    if (x < 40.0f) {
        bedHz = 40.0f;
        bedHighpassHz = 60.0f;
        bedComp = 3.0f;
    } else {
        bedHz = std::min(x, 0.45f * sampleRate);
        bedHighpassHz = std::clamp(0.18f * bedHz, 60.0f, 3000.0f);
        bedComp = std::min(3.0f, 1.0f / std::sqrt(std::min(bedHz, 32000.0f) / 4000.0f));
    }
    distanceGain = 1.0f / (1.0f + 2.0f * params.distance);

    const float* surface = kSurfaces[std::clamp(params.surface, 0, 7)];
    const float overlap =
        surface[kRingTime] * params.dropDecay * (1.0f + 0.6f * params.decaySpread) * params.density;
    if (overlap < 0.0f || overlap <= 1.0f) densityComp = 1.0f;
    else if (overlap > 1e6f) densityComp = 0.001f;
    else densityComp = 1.0f / std::sqrt(overlap);

    bedMixA = std::cos(kQuarterPi * params.bedWidth);
    bedMixB = std::sin(kQuarterPi * params.bedWidth);

    if (params.bedPan < -1.0f) {
        bedPanLeft = kSqrt2;
        bedPanRight = 0.0f;
    } else {
        const float angle = (std::min(params.bedPan, 1.0f) + 1.0f) * kQuarterPi;
        bedPanLeft = kSqrt2 * std::cos(angle);
        bedPanRight = kSqrt2 * std::sin(angle);
    }

    const float controlRate = sampleRate / 64.0f;
    smoother(controlRate, 1.2f, driftCoef, driftNorm);
    smoother(controlRate, 0.25f, clumpCoef, clumpNorm);

    updateFilters();

    for (Voice& v : voices) {
        setEnvelope(v);
        if (v.active) setVoiceFilters(v);
    }
}

void RainEngine::updateFilters() {
    outFilter.update(params.roomFilter.filter_cutoff, params.roomFilter.filter_keytrack, lastKey,
                     params.roomFilter.filter_reso, params.roomFilter.filter_type, sampleRate);
}

void RainEngine::noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity) {
    if (droplets.empty()) return;  // not prepared
    int slot = -1;
    for (int i = 0; i < kVoices && slot < 0; ++i)
        if (!voices[i].active) slot = i;
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < kVoices; ++i)
            if (voices[i].envelope.level < voices[slot].envelope.level) slot = i;
    }
    Voice& v = voices[slot];
    lumbra::takeNote(v, port, channel, key, noteId, velocity);
    v.held = 1;
    setEnvelope(v);
    v.envelope.gateOn();
    v.bedLeft.clear();
    v.bedRight.clear();
    for (lumbra::OnePole& s : v.bedHighpass) s.state = 0.0f;
    setVoiceFilters(v);
    v.drift = v.clump = 0.0f;
    v.controlCounter = 0;
    // At 1, the first sample's countdown reaches 0 and starts one event; an
    // interval of at least a sample then keeps it to one per sample.
    v.dropletCountdown = 1.0;
    v.trickleCountdown = 1.0;
    if (key >= 0) lastKey = key;
    updateFilters();
}

void RainEngine::noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    for (Voice& v : voices) {
        if (!v.active || !v.held || !lumbra::noteAnswers(v, port, channel, key, noteId)) continue;
        v.held = 0;
        v.envelope.gateOff();
    }
}

void RainEngine::choke(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    for (Voice& v : voices) {
        if (!v.active || !lumbra::noteAnswers(v, port, channel, key, noteId)) continue;
        lumbra::stopEnvelope(v.envelope);
        v.active = 0;
        v.held = 0;
    }
}

void RainEngine::allSoundOff() {
    for (Voice& v : voices) {
        lumbra::stopEnvelope(v.envelope);
        v.active = 0;
        v.held = 0;
    }
    for (Droplet& d : droplets) d.active = 0;
    std::fill(dropletsOn.begin(), dropletsOn.end(), 0);
    waiting.clear();
    room.clear();
}

void RainEngine::process(float* left, float* right, uint32_t frames) {
    if (frames == 0) return;
    lumbra::clearInParts(left, frames);
    lumbra::clearInParts(right, frames);
    if (droplets.empty()) return;
    bool voiceActive = false;
    bedPass = 1;
    poolFull = pocketsRefused = 0;
    for (Voice& v : voices) {
        if (!v.active) continue;
        processVoiceBed(v, left, right, frames);
        voiceActive = true;
    }
    bedPass = 0;
    processDroplets(left, right, frames);
    processPockets(left, right, frames);
    if (highpassOff) dcBlock.process(left, right, frames);
    processOutputChain(left, right, frames);

    // Anything still audible (a wash ringing on, the room's tail) keeps the
    // engine awake, as does a live voice or droplet.
    bool busy = voiceActive;
    for (uint32_t i = 0; i < dropletsInUse && !busy; ++i) busy = droplets[i].active != 0;
    if (!busy) {
        float peak = 0.0f;
        for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
        busy = peak >= 1e-6f;
    }
    if (busy) silentSamples = 0;
    else silentSamples = frames > std::numeric_limits<uint32_t>::max() - silentSamples
                             ? std::numeric_limits<uint32_t>::max()
                             : silentSamples + frames;
}

double RainEngine::tailSeconds() const {
    if (droplets.empty()) return 0.0f;
    const float roomTail = params.roomFilter.space_amount > 0.001f ? 0.3f + room.rt60 : 0.05f;
    return roomTail + params.envelope.release + 1.0f;
}

bool RainEngine::isSilent() const {
    if (activeVoiceCount() > 0 || activeDropletCount() > 0) return false;
    if (droplets.empty()) return true;
    return silentSamples > static_cast<uint32_t>(static_cast<float>(tailSeconds()) * sampleRate);
}

uint32_t RainEngine::activeVoiceCount() const { return lumbra::countActive(voices); }

uint32_t RainEngine::activeDropletCount() const {
    // Counts the pool in use (the first dropletsInUse drops), not the whole vector.
    uint32_t n = 0;
    const uint32_t count = std::min<uint32_t>(dropletsInUse, static_cast<uint32_t>(droplets.size()));
    for (uint32_t i = 0; i < count; ++i) n += droplets[i].active ? 1u : 0u;
    return n;
}

uint32_t RainEngine::activePocketCount() const { return lumbra::countActive(pockets); }

// ---------------------------------------------------------------------------
// Voice bed

void RainEngine::processVoiceBed(Voice& v, float* left, float* right, uint32_t frames) {
    bedPass = 1;  // until processDroplets: drops that find the pool full wait for it
    const EngineParams& p = params;
    const float vl = 1.0f - p.velToLevel + p.velToLevel * v.velocity;
    const float vd = (1.0f - p.velToDensity) + p.velToDensity * (0.02f + 1.98f * v.velocity * v.velocity);
    const float bedGain = p.bedLevel * bedComp * distanceGain * vl;
    const float cl = 2.0f * p.clumping;
    const bool trickles = p.trickleLevel > 1e-5f;
    const float d = std::clamp(p.distance, 0.0f, 1.0f);
    const float trickleDistance = 1.0f + 11.0f * d * d;

    // The drift gain and the arrival-rate factors follow the control-rate
    // noises, so they change only when those do.
    float driftGain = 1.0f, clumpFactor = 1.0f, driftFactor = 1.0f;
    const auto controlFactors = [&] {
        const float drift = v.drift * driftNorm;
        driftGain = std::clamp(std::exp2(1.2f * p.bedDrift * drift), 0.1f, 4.0f);
        clumpFactor = std::clamp(std::exp(cl * v.clump * clumpNorm - cl * cl / 2.0f), 0.02f, 12.0f);
        driftFactor = std::clamp(std::exp2(0.8f * p.bedDrift * drift), 0.25f, 4.0f);
    };
    if (v.controlCounter != 0) controlFactors();

    // The two sides' bands and highpasses run side by side, left in the
    // first lane of a vector and right in the second, each lane its side's
    // steps as written; the states go back to the voice however the block
    // ends.
    using F = lumbra::ChannelPair;
    lumbra::SvfPair bed(v.bedLeft, v.bedRight);
    lumbra::OnePolePair h0(v.bedHighpass[0], v.bedHighpass[2]), h1(v.bedHighpass[1], v.bedHighpass[3]);
    const F pan{bedPanLeft, bedPanRight, 0.0f, 0.0f};
    const auto storeStates = [&] {
        bed.store(v.bedLeft, v.bedRight);
        h0.store(v.bedHighpass[0], v.bedHighpass[2]);
        h1.store(v.bedHighpass[1], v.bedHighpass[3]);
    };

    for (uint32_t i = 0; i < frames; ++i) {
        v.envelope.step();
        if (v.envelope.stage == lumbra::Adsr::Idle ||
            (v.envelope.stage == lumbra::Adsr::Sustain && v.envelope.sustain <= 0.0f)) {
            v.active = 0;
            storeStates();
            return;
        }
        const float env = v.envelope.level;

        // Gaussians on the voice's first sample and every 64th after.
        if (v.controlCounter == 0) {
            const float g1 = rngA.gaussian();
            const float g2 = rngA.gaussian();
            v.drift += (g1 - v.drift) * driftCoef;
            v.clump += (g2 - v.clump) * clumpCoef;
            controlFactors();
        }
        v.controlCounter = (v.controlCounter + 1) & 63;

        const float na = (2.0f * rngA.uniform() - 1.0f) * bedMixA;
        const float nb = (2.0f * rngA.uniform() - 1.0f) * bedMixB;
        const float g = bedGain * env * driftGain * noiseScale;
        F band, low;
        bed.tick(F{na + nb, na - nb, 0.0f, 0.0f}, band, low);
        const F out = h1.highpass(h0.highpass(low)) * g * pan;
        left[i] += out[0];
        right[i] += out[1];

        const float ef = 0.3f + 0.7f * env;
        v.dropletCountdown -= 1.0;
        while (v.dropletCountdown <= 0.0) {
            spawnDroplet(v, vl * env, i);
            ++dropletArrivals;
            const float rate = std::clamp(vd * p.density * ef * clumpFactor * driftFactor, 0.005f, 12000.0f);
            v.dropletCountdown += interval(rngA, rate, sampleRate);
        }

        if (trickles) {
            v.trickleCountdown -= 1.0;
            while (v.trickleCountdown <= 0.0) {
                spawnTrickle(vl * env, i);
                ++trickleArrivals;
                const float rate = std::clamp(p.trickleRate * trickleDistance * ef, 0.005f, 8000.0f);
                v.trickleCountdown += interval(rngB, rate, sampleRate);
            }
        }
    }
    storeStates();
}

// ---------------------------------------------------------------------------
// Trickle pockets

lumbra::Pocket* RainEngine::allocatePocket() {
    // Pockets are freed only by their renderer, after the beds.
    if (bedPass && pocketsRefused) return nullptr;
    lumbra::Pocket* p = lumbra::firstFreePocket(pockets, kPockets);
    if (p == nullptr && bedPass) pocketsRefused = 1;
    lumbra::widenPocketSpan(pocketSpan, pockets, p);
    return p;
}

void RainEngine::spawnTrickle(float level, uint32_t offset) {
    lumbra::Pocket* pocket = allocatePocket();
    if (pocket == nullptr) return;
    const EngineParams& p = params;
    const float d = std::clamp(p.distance, 0.0f, 1.0f);
    const float stretch = 1.0f + 2.5f * d * d;
    const float divisor = std::sqrt(1.0f + 11.0f * d * d);
    lumbra::TrickleRecipe t;
    t.width = p.width;
    t.size = p.trickleSize;
    t.spread = p.trickleSpread;
    t.decay = p.trickleDecay;
    t.impact = p.trickleImpact;
    t.splash = p.trickleSplash;
    t.strikeHz = p.stoneTone;
    t.decayScale = stretch;
    t.strikeTime = 0.0022f * stretch;
    t.level = level * p.trickleLevel * 4.0f / divisor;
    // Started where the voice's clock fell within the block, as droplets are,
    // so onsets do not bunch on block starts.
    lumbra::startTricklePocket(*pocket, rngB, t, sampleRate, static_cast<int32_t>(offset));
}

void RainEngine::processPockets(float* left, float* right, uint32_t frames) {
    lumbra::processPockets(pockets, pocketSpan, left, right, frames, sine);
    lumbra::trimPocketSpan(pocketSpan, pockets);
}

// ---------------------------------------------------------------------------
// Output chain

void RainEngine::processOutputChain(float* left, float* right, uint32_t frames) {
    if (frames == 0) return;
    using F = lumbra::ChannelPair;
    using I = lumbra::Lanes<4>::I;
    if (!outFilter.bypass || !highpassOff) {
        // Left in the first lane of a vector and right in the second: each
        // lane runs its side's filter and highpass steps as written.
        lumbra::SvfPair filter(outFilter.filter[0], outFilter.filter[1]);
        const F lowWeight = F{} + outFilter.lowWeight, bandWeight = F{} + outFilter.bandWeight;
        const F highWeight = F{} + outFilter.highWeight;
        lumbra::OnePolePair h0(highpass[0], highpass[2]), h1(highpass[1], highpass[3]);
        const bool filterOn = !outFilter.bypass, highpassOn = !highpassOff;
        for (uint32_t i = 0; i < frames; ++i) {
            F x = lumbra::loadPair(left, right, i);
            if (filterOn) {
                F band, low;
                filter.tick(x, band, low);
                x = lowWeight * low + bandWeight * band + highWeight * (x - filter.k * band - low);
            }
            if (highpassOn) x = h1.highpass(h0.highpass(x));
            lumbra::storePair(left, right, i, x);
        }
        filter.store(outFilter.filter[0], outFilter.filter[1]);
        h0.store(highpass[0], highpass[2]);
        h1.store(highpass[1], highpass[3]);
    }
    // The dry signal stays at full level under the room.
    lumbra::mixRoom(room, params.roomFilter.space_amount, left, right, frames, 0.0f);
    // Four samples at a time; a group with any sample past the clipper's knee
    // goes through it sample by sample.
    const float gain = params.gain;
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        F l, r;
        __builtin_memcpy(&l, left + i, sizeof l);
        __builtin_memcpy(&r, right + i, sizeof r);
        l = l * 3.55f * gain;
        r = r * 3.55f * gain;
        const I past = (l > 0.8f) | (l < -0.8f) | (r > 0.8f) | (r < -0.8f);
        if (lumbra::anyLane<4>(past)) {
            for (int k = 0; k < 4; ++k) {
                l[k] = lumbra::softClip(l[k]);
                r[k] = lumbra::softClip(r[k]);
            }
        }
        __builtin_memcpy(left + i, &l, sizeof l);
        __builtin_memcpy(right + i, &r, sizeof r);
    }
    for (; i < frames; ++i) {
        left[i] = lumbra::softClip(left[i] * 3.55f * gain);
        right[i] = lumbra::softClip(right[i] * 3.55f * gain);
    }
}

}  // namespace pitterglade
