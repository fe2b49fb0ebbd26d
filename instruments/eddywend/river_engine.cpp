// The river engine's frame (set-up, notes, the order of a block, silence),
// the bed fit and every parameter-dependent coefficient, the voice, the
// dabble and trickle spawns and the output chain.
#include "eddywend/river_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "eddywend/river_voice_lanes.h"
#include "framework/engine/engine_frame.h"
#include "framework/dsp/lane_kernels.h"
#include "framework/dsp/noise.h"

namespace eddywend {

namespace {

std::atomic<uint32_t> gInstanceCounter{0};

constexpr uint32_t kSeedMultiplier = 0x9E3779B9u;
constexpr uint32_t kSeedOffset = 17u;
constexpr float kBandDamping = 0.71428573f;  // Q 1.4
constexpr float kPi = 3.14159265358979f;
constexpr float kSixtyDb = 6.9077554f;

uint32_t usablePockets(int32_t maxEvents) {
    return static_cast<uint32_t>(std::clamp(maxEvents, 16, static_cast<int32_t>(kPockets)));
}

}  // namespace

// The bed corners are read by the first reset, before any parameters have
// been turned into coefficients: start them flat.
RiverEngine::RiverEngine() : bedHighpassHz(40.0f), bedLowpassHz(22000.0f) {}

void RiverEngine::reseed(int32_t seed) { rng.reseed(static_cast<uint32_t>(seed) * kSeedMultiplier + kSeedOffset); }

void RiverEngine::prepare(double rate, uint32_t maxFrames) {
    sampleRate = rate;
    const size_t capacity = std::max<size_t>(kPockets, static_cast<size_t>(maxFrames) + 1);
    waiting.prepare(capacity);
    poolEnds.prepare(kPockets);
    clock = 0;
    spentNoSooner.assign(kPockets, 0);
    soundingSlots.clear();
    soundingSlots.reserve(kPockets);
    renderedSlots.clear();
    renderedSlots.reserve(kPockets);
    changedSlots.clear();
    changedSlots.reserve(kPockets);
    startedFlags.assign(kPockets, 0);
    firstChange.assign(kPockets, lumbra::kNoChange);
    lastChange.assign(kPockets, lumbra::kNoChange);
    // A retirement for every pocket there and every one placed, and the
    // placements.
    changes.clear();
    changes.reserve(kPockets + 2 * capacity);
    placedPockets.assign(capacity, lumbra::Pocket{});
    spentSlots.clear();
    spentSlots.reserve(kPockets + capacity);
    spentNext.clear();
    spentNext.reserve(kPockets + capacity);
    spentAt.assign(static_cast<size_t>(maxFrames) + 1, lumbra::kNoChange);
    freePockets.prepare(kPockets);
    noiseScale = lumbra::noiseRateScale(sampleRate);
    sine = lumbra::sinTable();
    rng.reseed(lumbra::prepareSeed(gInstanceCounter));
    lastSeed = 0;
    lumbra::tabulateOctaveGrid(grid, kBedCentres, kBandDamping, rate);
    room.prepare(static_cast<float>(rate), 30.0f);
    room.clear();
    room.update();
    reset();
    updateFilters();
    prepared = true;
}

void RiverEngine::reset() {
    const float sr = static_cast<float>(sampleRate);
    const float hc = lumbra::onePoleCoef(bedHighpassHz, sr);
    const float lc = lumbra::onePoleCoef(bedLowpassHz, sr);
    const float g = 0.004f * sr;
    for (int vi = 0; vi < kVoices; ++vi) {
        Voice& v = voices[vi];
        const uint32_t n = static_cast<uint32_t>(vi);
        v.active = 0;
        lumbra::stopEnvelope(v.env);
        for (int b = 0; b < 16; ++b) {
            v.bed[b].clear();
            v.bed[b].set(std::min(kBedCentres[b & 7], 0.45f * sr), kBandDamping, sr);
        }
        for (int s = 0; s < 8; ++s) {
            v.bedFilter[s].state = 0.0f;
            v.bedFilter[s].coef = s < 4 ? hc : lc;
        }
        for (int b = 0; b < 8; ++b) {
            v.surgeWalkL[b] = v.surgeWalkR[b] = 0.0f;
            v.surgeGainL[b] = v.surgeGainR[b] = 1.0f;
            v.grainL[b] = v.grainR[b] = 1.0f;
            v.grainStepL[b] = v.grainStepR[b] = 0.0f;
            v.grainCountL[b] = static_cast<int32_t>(static_cast<float>(b + 1) * g / 9.0f) + 1;
            v.grainCountR[b] = static_cast<int32_t>(static_cast<float>(b + 5) * g / 13.0f) + 1;
        }
        v.controlCount = 0;
        for (lumbra::Svf& m : v.plunge) m.clear();
        v.plungeWalk = 0.0f;
        v.dabbleCountdown = v.trickleCountdown = 0.0;
        for (uint32_t b = 0; b < 8; ++b) {
            const uint32_t lane = b * 0x6C8E9CF5u;
            v.noiseCommon[b] = lumbra::nonZero(lumbra::lowbias32(0x51ED2701u + n * 0x9E3779B1u + lane));
            v.noiseL[b] = lumbra::nonZero(lumbra::lowbias32(0x1B873593u + n * 0x85EBCA77u + lane));
            v.noiseR[b] = lumbra::nonZero(lumbra::lowbias32(0x85EBCA6Bu + n * 0xC2B2AE3Du + lane));
        }
        v.controlNoise = lumbra::nonZero(0xC2B2AE35u + n * 0x27D4EB2Fu);
        v.plungeNoise = lumbra::nonZero(0x27D4EB2Fu + n * 0x165667B1u);
    }
    for (lumbra::Pocket& p : pockets) p.active = 0;
    waiting.clear();
    if (params.seed != 0) reseed(params.seed);
    eventCounter = 0;
    room.clear();
    distance.clear();
    output.clear();
    silentSeconds = 0.0f;
}

void RiverEngine::setParams(const EngineParams& record) {
    lumbra::takeRecord(record, params, rng, lastSeed, prepared, [this] { updateFilters(); }, kSeedMultiplier, kSeedOffset);
}

void RiverEngine::updateFilters() {
    const float sr = static_cast<float>(sampleRate);
    const EngineParams& p = params;

    // 1. The target shape.
    const int i = std::clamp(p.water_type, 0, 5);
    const int j = std::min(i + 1, 5);
    const float beta = std::clamp(p.water_blend, 0.0f, 1.0f);
    const float tilt = 6.0f * std::clamp(p.flow_tilt, -1.0f, 1.0f);
    const float body = 24.0f * (std::clamp(p.flow_body, 0.0f, 1.0f) - 0.5f);
    const BankTraits& bank = kBankTraits[std::clamp(p.bank_type, 0, 5)];
    const float high = 20.0f * std::log10(std::max(bank.high, 0.05f));
    const float low = bank.low > 0.05f ? 20.0f * std::log10(bank.low) : -26.020601f;
    static constexpr float kHighShare[8] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (int b = 0; b < 8; ++b) {
        float t = (1.0f - beta) * kBedShapes[i][b] + beta * kBedShapes[j][b] + static_cast<float>(b - 3) * tilt +
                  kHighShare[b] * high + (b <= 1 ? body + low : 0.0f);
        bedTarget[b] = std::clamp(t, -80.0f, 12.0f);
    }

    // 2. Slope corners: a shape that falls steeply at either end gets a
    // gentle filter there, so the octave bands need not carry the whole fall.
    const float lowFall = bedTarget[1] - bedTarget[0];
    bedHighpassHz = lowFall >= 8.0f ? std::clamp(176.77669f * std::exp2((lowFall - 8.0f) / 12.0f), 60.0f, 900.0f)
                                    : 40.0f;
    const float highFall = bedTarget[6] - bedTarget[7];
    bedLowpassHz = highFall >= 8.0f
                       ? std::clamp(11313.708f * std::exp2(-(highFall - 8.0f) / 12.0f), 2000.0f, 22000.0f)
                       : 22000.0f;

    fitBed();

    // 8.-9. Distance and air.
    // The air stages run once the distance is past 0.001, the tilt into
    // the far low-pass once the record's own distance is.
    const float d = std::clamp(p.distance, 0.0f, 1.0f);
    distance.level = 1.0f;
    distance.airOn = d > 0.001f;
    distance.tiltOn = p.distance > 0.001f;
    distance.tiltMix = std::min(p.distance, 1.0f);
    eventRateScale = 1.0f + 11.0f * d * d;
    eventLevelScale = 1.0f / std::sqrt(eventRateScale);
    smear = 1.0f + 2.5f * d * d;
    const float fD = std::clamp(20000.0f * std::pow(0.25f, d), 800.0f, 20000.0f);
    distance.tilt[0].coef = distance.tilt[1].coef = lumbra::onePoleCoef(fD, sr);
    const float a = std::clamp(p.air, 0.0f, 1.0f);
    const float fA = std::clamp(20000.0f * std::pow(0.06f, d * (1.35f - 0.7f * a)), 400.0f, 20000.0f);
    const float airCoef = lumbra::onePoleCoef(fA, sr);
    for (auto& channel : distance.air)
        for (lumbra::OnePole& stage : channel) stage.coef = airCoef;

    // 10. Output high-pass and gain.
    output.setHighpass(std::clamp(p.roomFilter.highpass, 10.0f, 4000.0f), sr);
    output.gain = p.gain;

    // 11. Output filter; the cutoff does not follow the played key. It is
    // left out only as a low-pass at 19.99 kHz or above; an unknown type
    // passes the signal.
    output.setFilter(p.roomFilter.filter_cutoff, p.roomFilter.filter_type,
                     lumbra::outputFilterDamping(p.roomFilter.filter_reso), sr, 19990.0f);

    // 12. Room.
    room.size = std::clamp(p.roomFilter.space_size, 0.0f, 1.0f);
    room.update();
    room.damping = std::clamp(p.roomFilter.space_damping, 0.0f, 1.0f);
    room.update();
    spaceUpdates += 2;
    const float early = std::clamp(bank.early, 0.0f, 1.0f);
    if (early != room.early) {
        room.early = early;
        room.update();
        ++spaceUpdates;
    }
}

void RiverEngine::fitBed() {
    const float sr = static_cast<float>(sampleRate);
    float target[8];
    for (int b = 0; b < 8; ++b) {
        const float a = bedTarget[b] <= -59.9f ? 0.0f : std::pow(10.0f, 0.05f * bedTarget[b]);
        target[b] = a * a;
    }
    // The fit runs through the power response of the slope filters as they
    // run: one-pole stages, whose response near the top differs from the
    // prewarped first-order shape by several dB once the low-pass corner
    // comes down below 10 kHz (the top octave would come out far too loud).
    const auto solve = [this, &target](const lumbra::OctaveGrid& g, float rate, lumbra::OctaveFit& out) {
        const float ch = lumbra::onePoleCoef(bedHighpassHz, rate);
        const float cl = lumbra::onePoleCoef(bedLowpassHz, rate);
        float limit[lumbra::OctaveGrid::kBands][lumbra::OctaveGrid::kPoints];
        lumbra::onePoleLimitWeights(g, ch, cl, rate, limit);
        lumbra::solveOctaveFit(g, limit, target, out);
    };
    solve(grid, sr, fit);
    for (int b = 0; b < 8; ++b) bandGain[b] = std::sqrt(fit.power[b]);

    // 7. Unit RMS against the noise's density at this rate.
    const float power = fit.meanSquare(lumbra::uniformNoiseDensity(sr));
    bedNorm = power < 1e-12f ? 1e6f : 1.0f / std::sqrt(power);
}

void RiverEngine::noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity) {
    const int vi = lumbra::chooseVoice(voices, kVoices);
    Voice& v = voices[vi];
    lumbra::takeNote(v, port, channel, key, noteId, velocity);
    const float sr = static_cast<float>(sampleRate);
    v.env.configure(params.envelope, sr);
    v.env.gateOn();
    for (lumbra::Svf& b : v.bed) b.clear();
    for (lumbra::OnePole& s : v.bedFilter) s.state = 0.0f;
    for (int b = 0; b < 8; ++b) v.surgeWalkL[b] = v.surgeWalkR[b] = 0.0f;
    for (lumbra::Svf& m : v.plunge) m.clear();
    v.plungeWalk = 0.0f;
    v.controlCount = 0;
    // Voices and keys start their clocks at different points of a mean
    // interval, so notes struck together do not fire together.
    const int q = (key + 7 * vi) & 15;
    const double s = q / 16.0 * 0.6 + 0.05;
    v.dabbleCountdown = sampleRate / std::max(params.dabble_rate, 0.05f) * s;
    v.trickleCountdown = sampleRate / std::max(params.trickle_rate, 0.05f) * s;
}

void RiverEngine::noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    lumbra::releaseEqual(voices, port, channel, key, noteId);
}

void RiverEngine::choke(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    lumbra::chokeEqual(voices, port, channel, key, noteId);
}

void RiverEngine::allSoundOff() {
    lumbra::stopVoices(voices);
    for (lumbra::Pocket& p : pockets) p.active = 0;
    waiting.clear();
}

lumbra::Pocket* RiverEngine::allocatePocket() {
    lumbra::Pocket* p = lumbra::firstFreePocket(pockets, usablePockets(params.max_events));
    lumbra::widenPocketSpan(pocketSpan, pockets, p);
    return p;
}

lumbra::Pocket* RiverEngine::takePocket() {
    const uint32_t usable = usablePockets(params.max_events);
    lumbra::Pocket* p = nullptr;
    if (!voicePass) {
        p = allocatePocket();
    } else if (freeFrom < usable) {
        p = lumbra::firstFreePocket(pockets + freeFrom, usable - freeFrom);
        freeFrom = p != nullptr ? static_cast<uint32_t>(p - pockets) + 1u : usable;
        lumbra::widenPocketSpan(pocketSpan, pockets, p);
    }
    // A new pocket in the slot: how long it lasts is asked again.
    if (p != nullptr) spentNoSooner[static_cast<uint32_t>(p - pockets)] = 0;
    return p;
}

void RiverEngine::buildWaiting(lumbra::Pocket& pk, const WaitingPocket& w) const {
    if (w.dabble) buildDabble(pk, w.dabbleDraws, w.offset);
    else lumbra::buildTricklePocket(pk, w.trickle.draws, w.trickle.recipe, static_cast<float>(sampleRate),
                                    static_cast<int32_t>(w.offset));
}

// The pockets that found the pool full are placed at their samples: the pool
// renders up to each one's, frees those that fell silent, and then gives it
// the first free pocket as a block that began there would (else none). Side
// by side that is decided first (decidePool) and the block rendered once;
// else (the reference) it renders up to each spawn's sample where a pocket
// may have fallen silent by then (poolEnds) and places it there.
void RiverEngine::processPool(float* left, float* right, uint32_t frames) {
    const auto render = [&](uint32_t first, uint32_t n) {
        lumbra::processPockets(pockets, pocketSpan, left + first, right + first, n, sine);
        lumbra::trimPocketSpan(pocketSpan, pockets);
    };
    // With room in the pool the pockets render to the block's end and are
    // freed there: a spawn takes the first free pocket as it is drawn, so
    // the point a pocket is freed at decides both its tail and the pool
    // order later pockets add in.
    if (waiting.empty()) {
        render(0, frames);
        return;
    }
    if (poolEnds.leaveOutIdleParts && frames < spentAt.size()) {
        decidePool(frames);
        const auto count = static_cast<uint32_t>(renderedSlots.size());
        lumbra::processPocketsPlacing(pockets, renderedSlots.data(), startedFlags.data(), count, firstChange.data(),
                                      changes.data(), left, right, frames, sine);
        for (const uint32_t q : changedSlots) {
            firstChange[q] = lumbra::kNoChange;
            lumbra::widenPocketSpan(pocketSpan, pockets, &pockets[q]);
        }
        lumbra::trimPocketSpan(pocketSpan, pockets);
        return;
    }
    const uint32_t usable = usablePockets(params.max_events);
    poolEnds.start(pockets, usable, frames, lumbra::pocketSoundsAtLeast);
    waiting.placeInOrder(
        frames,
        [&](uint32_t first, uint32_t n) {
            render(first, n);
            poolEnds.look(pockets);
        },
        [this](const WaitingPocket& waited, uint32_t at) {
            lumbra::Pocket* p = allocatePocket();
            if (p == nullptr) {
                poolEnds.full();
                return;
            }
            buildWaiting(*p, waited);
            p->delay -= std::min(p->delay, static_cast<int32_t>(at));
            spentNoSooner[static_cast<uint32_t>(p - pockets)] = 0;
            poolEnds.placed(static_cast<uint32_t>(p - pockets), true, at, lumbra::pocketSoundsAtLeast(*p));
        },
        [this](uint32_t at) { return poolEnds.mayPlace(at); });
}

// Where placing each spawn at its sample (processPool's reference) puts it,
// and which pockets it frees where, without rendering. A pocket is freed at
// the end of a part (a spawn's sample after the block's first) once its tone,
// strike and wash are under their floors: a pocket that may be spent within
// the block (spentNoSooner, kept per pocket) is followed to the sample it is
// (followSpent), and freed at the first spawn's sample from there on. Each
// spawn then takes the lowest free slot, else none; its pocket is made from
// its draws only then. The pockets waiting out the block count it down here.
void RiverEngine::decidePool(uint32_t frames) {
    const uint32_t usable = usablePockets(params.max_events);
    renderedSlots.clear();
    changedSlots.clear();
    changes.clear();
    spentSlots.clear();
    spentNext.clear();
    freePockets.clear();
    for (uint32_t s = 0; s <= frames; ++s) spentAt[s] = lumbra::kNoChange;
    for (uint32_t q = 0; q < pocketSpan; ++q) {
        lumbra::Pocket& p = pockets[q];
        if (!p.active) {
            if (q < usable) freePockets.give(q);
            continue;
        }
        if (p.delay >= static_cast<int32_t>(frames)) {
            p.delay -= static_cast<int32_t>(frames);
            continue;
        }
        renderedSlots.push_back(q);
        if (spentNoSooner[q] == 0) {
            const uint32_t soonest = lumbra::pocketSoundsAtLeast(p);
            spentNoSooner[q] = soonest >= lumbra::kForever ? UINT64_MAX : clock + soonest;
        }
        if (spentNoSooner[q] >= clock + frames) continue;
        followSpent(q, p, static_cast<uint32_t>(std::max(p.delay, int32_t{0})), frames);
    }
    if (pocketSpan < usable) freePockets.giveRange(pocketSpan, usable);
    uint32_t applied = 0;  // the events of the samples before it are applied
    uint32_t partEnd = 0;  // the sample the last part ended at
    uint32_t placedCount = 0;
    waiting.inOrder(frames, [&](const WaitingPocket& waited, uint32_t at) {
        // A part ends at the first spawn of every sample but the block's
        // first: the pockets spent by then are freed there (one placed at
        // this sample is freed at the next part end at the soonest).
        if (at > partEnd) {
            for (;; ++applied) {
                for (uint32_t ev = spentAt[applied]; ev != lumbra::kNoChange; ev = spentAt[applied]) {
                    spentAt[applied] = spentNext[ev];
                    const uint32_t q = spentSlots[ev];
                    addChange(q, at, nullptr);
                    if (q < usable) freePockets.give(q);
                }
                if (applied == at) break;
            }
            partEnd = at;
        }
        const uint32_t q = freePockets.firstFrom(0, usable);
        if (q >= usable) return;
        freePockets.take(q);
        lumbra::Pocket& pk = placedPockets[placedCount++];
        buildWaiting(pk, waited);
        pk.delay -= std::min(pk.delay, static_cast<int32_t>(at));
        addChange(q, at, &pk);
        const uint32_t soonest = lumbra::pocketSoundsAtLeast(pk);
        spentNoSooner[q] = soonest >= lumbra::kForever - at ? UINT64_MAX : clock + at + soonest;
        const uint32_t entry = at + static_cast<uint32_t>(std::max(pk.delay, int32_t{0}));
        if (entry < frames && spentNoSooner[q] < clock + frames) followSpent(q, pk, entry, frames);
    });
    // The slots that change without a pocket sounding from the block's start
    // join the ones that sound, in slot order (sounding ones first among a
    // slot's two entries).
    std::sort(changedSlots.begin(), changedSlots.end());
    soundingSlots.swap(renderedSlots);
    renderedSlots.clear();
    size_t a = 0, c = 0;
    while (a < soundingSlots.size() || c < changedSlots.size()) {
        if (c == changedSlots.size() || (a < soundingSlots.size() && soundingSlots[a] <= changedSlots[c])) {
            if (c < changedSlots.size() && changedSlots[c] == soundingSlots[a]) ++c;
            startedFlags[renderedSlots.size()] = 1;
            renderedSlots.push_back(soundingSlots[a++]);
        } else {
            startedFlags[renderedSlots.size()] = 0;
            renderedSlots.push_back(changedSlots[c++]);
        }
    }
}

void RiverEngine::addChange(uint32_t slot, uint32_t at, const lumbra::Pocket* placed) {
    const auto c = static_cast<uint32_t>(changes.size());
    changes.push_back({at, placed, lumbra::kNoChange});
    if (firstChange[slot] == lumbra::kNoChange) {
        firstChange[slot] = c;
        changedSlots.push_back(slot);
    } else {
        changes[lastChange[slot]].next = c;
    }
    lastChange[slot] = c;
}

// Follows `p` (in `slot`, sounding from sample `entry` of the block) as its
// render would, to the first sample at whose part end it is spent (its tone,
// strike and wash under their floors, each falling as pocketSample lowers
// it), and makes that an event of the sample, if it is within the block.
void RiverEngine::followSpent(uint32_t slot, const lumbra::Pocket& p, uint32_t entry, uint32_t frames) {
    float amp = p.amp, impact = p.impactLevel, splash = p.splashLevel;
    for (uint32_t b = entry; b < frames; ++b) {
        if (amp < 1e-5f && impact < 1e-6f && splash < 1e-6f) {
            const auto ev = static_cast<uint32_t>(spentSlots.size());
            spentSlots.push_back(slot);
            spentNext.push_back(spentAt[b]);
            spentAt[b] = ev;
            return;
        }
        if (impact > 1e-6f || splash > 1e-6f) {
            impact *= p.impactDecay;
            splash *= p.splashDecay;
        }
        amp *= p.ampDecay;
    }
}

void RiverEngine::process(float* left, float* right, uint32_t frames) {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    if (!prepared) return;
    voicePass = 1;
    freeFrom = 0;
    for (Voice& v : voices)
        if (v.active) processVoice(v, left, right, frames);
    voicePass = 0;
    processPool(left, right, frames);
    clock += frames;
    processOutputChain(left, right, frames);
    // Only whether anything reaches 1e-6 matters: four samples a step.
    using Quad = lumbra::Lanes<4>::F;
    using QuadMask = lumbra::Lanes<4>::I;
    QuadMask loud{};
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        Quad l, r;
        __builtin_memcpy(&l, left + i, sizeof l);
        __builtin_memcpy(&r, right + i, sizeof r);
        loud |= (l >= 1e-6f) | (l <= -1e-6f) | (r >= 1e-6f) | (r <= -1e-6f);
    }
    bool heard = lumbra::anyLane<4>(loud);
    for (; i < frames; ++i) heard = heard || std::fabs(left[i]) >= 1e-6f || std::fabs(right[i]) >= 1e-6f;
    if (frames > 0 && heard) silentSeconds = 0.0f;
    else silentSeconds += static_cast<float>(frames) / static_cast<float>(sampleRate);
}

bool RiverEngine::isSilent() const {
    // The whole pool, not only the span: reached only after a quarter second
    // of silence, it answers for a pocket however it was started.
    return silentSeconds >= 0.25f && activeVoiceCount() == 0 && lumbra::countActive(pockets) == 0;
}

double RiverEngine::tailSeconds() const {
    const float roomPart = params.roomFilter.space_amount > 0.001f ? 0.3f + room.rt60 : 0.05f;
    return std::max(params.dabble_spill + 0.15f, 4.0f * params.trickle_decay) + params.envelope.release + roomPart;
}

int RiverEngine::activeVoiceCount() const { return static_cast<int>(lumbra::countActive(voices)); }

// Asked every block by a host's meter: the pockets past the span are free, so
// the count walks only the span.
uint32_t RiverEngine::activePocketCount() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < pocketSpan; ++i) n += pockets[i].active ? 1u : 0u;
    return n;
}

// ---------------------------------------------------------------------------
// Voice

const RiverEngine::VoiceShape& RiverEngine::voiceShape() {
    const auto sr = static_cast<float>(sampleRate);
    const EngineParams& p = params;
    // Compared as they stand: a setting that is not a number is worked out
    // again every block, as before.
    if (shape.rate == sr && shape.highpassHz == bedHighpassHz && shape.lowpassHz == bedLowpassHz &&
        shape.flowGrain == p.flow_grain && shape.surgeRate == p.surge_rate && shape.plungeTone == p.plunge_tone &&
        shape.plungeQ == p.plunge_q)
        return shape;
    VoiceShape& s = shape;
    s.rate = sr;
    s.highpassHz = bedHighpassHz;
    s.lowpassHz = bedLowpassHz;
    s.flowGrain = p.flow_grain;
    s.surgeRate = p.surge_rate;
    s.plungeTone = p.plunge_tone;
    s.plungeQ = p.plunge_q;
    s.highpassCoef = lumbra::onePoleCoef(bedHighpassHz, sr);
    s.lowpassCoef = lumbra::onePoleCoef(bedLowpassHz, sr);
    const float gv = std::clamp(p.flow_grain, 0.0f, 1.0f);
    const float depth[8] = {0.25f * gv, 0.3f * gv, 0.35f * gv, 0.5f * gv, gv, std::min(1.5f * gv, 1.0f),
                            std::min(2.0f * gv, 1.0f), std::min(2.2f * gv, 1.0f)};
    for (int b = 0; b < 8; ++b) {
        s.grainDepth[b] = depth[b];
        s.grainNorm[b] = 1.0f / std::sqrt(1.0f + 0.6196f * depth[b] * depth[b]);
    }
    constexpr float kPi = 3.14159265358979f;
    const float rate = std::clamp(p.surge_rate, 0.02f, 40.0f);
    s.walkCoef = std::max(1.0f - std::exp(-2.0f * kPi * rate * 64.0f / sr), 0.0f);
    const float q = s.walkCoef / (2.0f - s.walkCoef) / 3.0f;
    s.walkScale = q > 1e-6f ? 1.0f / std::sqrt(q) : 999.99994f;
    const float modeK = 1.0f / (0.8f + 6.0f * std::clamp(p.plunge_q, 0.0f, 1.0f));
    static constexpr float kModeRatio[3] = {1.0f, 1.53f, 1.9f};
    for (int m = 0; m < 3; ++m) s.plunge[m].set(std::clamp(p.plunge_tone * kModeRatio[m], 30.0f, 0.45f * sr), modeK, sr);
    s.plungeWalkCoef = std::max(0.0f, 1.0f - std::exp(-64.0f / (0.6f * sr)));
    s.grainLength = static_cast<int32_t>(0.004f * sr) + 1;
    return shape;
}

void RiverEngine::processVoice(Voice& v, float* left, float* right, uint32_t frames) {
    if (lumbra::resolveLaneForm(laneForm) == lumbra::LaneForm::Eight)
        voicelanes::renderAvx2(*this, v, left, right, frames);
    else voicelanes::render<4>(*this, v, left, right, frames);
}

// ---------------------------------------------------------------------------
// Events

// In the voice pass a pocket that finds the pool full waits for the pocket
// pass to place it at its sample (its numbers drawn, the pocket made only if
// it is placed), else past the waiting room it is drawn all the same and
// dropped: every spawn draws its numbers alike, so the stream goes on the
// same however the blocks are split. Outside the voice pass a full pool has
// nothing to give: the spawn stops there.
void RiverEngine::spawnDabble(float level, float flow, uint32_t offset) {
    const float sr = static_cast<float>(sampleRate);
    const EngineParams& p = params;
    const float w = p.width < 0.0f ? 0.0f : std::min(p.width, 1.0f);
    DabbleDraws d;
    const float pan = std::clamp((2.0f * rng.uniform() - 1.0f) * w, -1.0f, 1.0f);
    d.panLeft = std::sqrt((1.0f - pan) * 0.5f);
    d.panRight = std::sqrt((1.0f + pan) * 0.5f);
    d.radius = std::clamp(p.dabble_size * std::exp2(0.5f * std::clamp(p.dabble_spread, 0.0f, 3.0f) * rng.gaussian()),
                          0.2f, 40.0f);
    const int n = std::clamp(p.dabble_cluster, 1, 12);
    d.share = 1.0f / std::sqrt(static_cast<float>(n));
    d.damping = std::clamp(p.dabble_damping, 0.1f, 8.0f);
    d.level = level;
    d.flow = flow;
    const float spill = std::max(sr * p.dabble_spill * smear, 1.0f);
    for (int j = 0; j < n; ++j) {
        lumbra::Pocket* pk = takePocket();
        WaitingPocket* wait = nullptr;
        if (pk == nullptr) {
            if (!voicePass) break;
            wait = waiting.add(offset);
        }
        d.noise = rng.next() | 1u;
        // The renderer starts every pocket at the block start: the onset
        // within the block is part of the wait.
        d.spillDelay = j == 0 ? 0 : static_cast<int32_t>(rng.uniform() * spill);
        d.size = rng.gaussian();
        d.chirp = rng.uniform();
        d.loudness = rng.gaussian();
        d.tone = rng.uniform();
        if (pk != nullptr) {
            buildDabble(*pk, d, offset);
        } else if (wait != nullptr) {
            wait->dabble = 1;
            wait->dabbleDraws = d;
            wait->offset = offset;
        }
    }
    eventCounter += 1;
}

void RiverEngine::buildDabble(lumbra::Pocket& pk, const DabbleDraws& d, uint32_t offset) const {
    const float sr = static_cast<float>(sampleRate);
    const float nyquistish = 0.45f * sr;
    const EngineParams& p = params;
    pk.active = 1;
    pk.noise = d.noise;
    pk.delay = d.spillDelay + static_cast<int32_t>(offset);
    const float r = d.radius * std::exp2(0.22f * d.size);
    float f0;
    if (r < 0.2f) f0 = 16300.0f;
    else if (r > 40.0f) f0 = 81.5f;
    else f0 = 3260.0f / r;
    const float f = std::min(f0, nyquistish);
    const float delta = std::clamp(d.damping * (std::sqrt(f) * 4.743e-4f + 0.01368f), 0.002f, 0.6f);
    pk.phase = 0.0f;
    pk.increment = f / sr;
    const float E = kPi * f * delta / sr;
    pk.ampDecay = std::exp(-E);
    pk.chirp = std::pow(1.03f + 0.09f * d.chirp, E);
    const float g3 = d.loudness;
    float y;
    if (g3 < -3.0f) y = 0.09830621f;
    else if (g3 > 3.0f) y = 6.2915974f;
    else y = std::exp2(g3) / 1.2715372f;
    pk.amp = y * d.level * p.dabble_level * 4.0f * eventLevelScale * d.flow * d.share;
    pk.toneBand.clear();
    pk.toneBand.set(std::clamp(1.15f * f, 60.0f, nyquistish), 0.5f, sr);
    pk.toneNoise = (0.7f + 0.6f * d.tone) * std::clamp(p.dabble_glug, 0.0f, 1.0f);
    pk.strikeBand.clear();
    pk.strikeBand.set(std::clamp(1.6f * f, 80.0f, nyquistish), 0.39999998f, sr);
    pk.impactLevel = 0.15f * pk.amp;
    pk.impactDecay = std::exp(-kSixtyDb / (0.004f * smear * sr));
    pk.splashLevel = 0.0f;
    pk.splashDecay = 0.0f;
    pk.panLeft = d.panLeft;
    pk.panRight = d.panRight;
}

void RiverEngine::spawnTrickle(float level, float flow, uint32_t offset) {
    lumbra::Pocket* pk = takePocket();
    WaitingPocket* wait = nullptr;
    if (pk == nullptr) {
        if (!voicePass) return;
        wait = waiting.add(offset);
    }
    const EngineParams& p = params;
    lumbra::TrickleRecipe t;
    t.width = p.width;
    t.size = p.trickle_size;
    t.spread = p.trickle_spread;
    t.decay = p.trickle_decay;
    t.impact = p.trickle_impact;
    t.splash = p.splash;
    t.strikeHz = p.stone_tone * kBankTraits[std::clamp(p.bank_type, 0, 5)].stone;
    t.decayScale = smear;
    t.strikeTime = 0.0022f * smear;
    t.level = level * p.trickle_level * 4.0f * eventLevelScale * flow;
    const lumbra::TrickleDraws drawn = lumbra::drawTrickle(rng);
    if (pk != nullptr) {
        lumbra::buildTricklePocket(*pk, drawn, t, static_cast<float>(sampleRate), static_cast<int32_t>(offset));
    } else if (wait != nullptr) {
        wait->holdTrickle({t, drawn});
        wait->offset = offset;
    }
}

// ---------------------------------------------------------------------------
// Output chain

void RiverEngine::processOutputChain(float* left, float* right, uint32_t frames) {
    distance.process(left, right, frames);
    lumbra::mixRoom(room, std::min(params.roomFilter.space_amount, 1.0f), left, right, frames);
    output.process(left, right, frames);
}

}  // namespace eddywend
