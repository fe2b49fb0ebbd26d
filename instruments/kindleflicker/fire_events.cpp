// Events: the slot search, spawning crackle and sizzle pulses and settles,
// and rendering every live event into the block.
#include <algorithm>
#include <bit>
#include <cmath>

#include "framework/dsp/noise.h"
#include "framework/engine/block_parts.h"
#include "kindleflicker/fire_engine.h"
#include "kindleflicker/fire_event_kernel.h"

namespace kindleflicker {

namespace {

// Per-sample factor that falls 60 dB in `seconds`.
float decayFor(float seconds, float sr) { return seconds > 0.0f ? std::exp(-6.9077554f / (seconds * sr)) : 0.0f; }

}  // namespace

// The first free slot in index order among the first max_events; -1 when
// they are all taken. Every slot below freeFrom is known to be taken.
int FireEngine::allocateEvent() {
    const int limit = std::clamp(params.max_events, 16, kEvents);
    for (int i = freeFrom; i < limit; ++i) {
        if (!events[i].active) {
            freeFrom = i + 1;
            eventSpan = std::max(eventSpan, i + 1);
            ++liveEvents;
            return i;
        }
    }
    freeFrom = std::max(freeFrom, limit);
    return -1;
}

// The event a new pulse or settle fills: a free slot, else (the pool is
// full) an entry that waits for the event pass to place it at the spawn's
// sample, else past the waiting room one drawn all the same and dropped.
// Every spawn draws its numbers alike, so the stream goes on the same
// however the blocks are split.
Event& FireEngine::eventFor(int32_t at) {
    const int slot = allocateEvent();
    if (slot >= 0) return events[slot];
    Event* wait = waiting.add(static_cast<uint32_t>(at));
    return wait != nullptr ? *wait : droppedEvent;
}

void FireEngine::retireEvent(Event& e, int index) {
    e.active = 0;
    --liveEvents;
    freeFrom = std::min(freeFrom, index);
}

void FireEngine::spawnCrackle(float envLevel, float fire, bool sizzle, int32_t at) {
    const float sr = static_cast<float>(sampleRate);
    const EngineParams& p = params;

    // Pulses: the integer part of burst, one more with its fractional chance.
    int pulses;
    float fraction = 0.0f;
    if (p.burst < 1.0f) pulses = 1;
    else if (p.burst > 4.0f) pulses = 4;
    else {
        pulses = static_cast<int>(std::floor(p.burst));
        fraction = p.burst - static_cast<float>(pulses);
    }
    if (fraction > rng.uniform()) ++pulses;
    pulses = std::clamp(pulses, 1, 6);

    const float x = (2.0f * rng.uniform() - 1.0f) * std::max(0.0f, std::min(p.width, 1.0f));
    float panLeft, panRight;
    lumbra::sqrtPan(x, panLeft, panRight);

    const float decay = sizzle ? p.sizzle_decay : p.crackle_decay;
    const float level = sizzle ? p.sizzle_level : p.crackle_level;
    const float tone = std::clamp(sizzle ? p.sizzle_tone : p.crackle_tone, 200.0f, 0.45f * sr);
    const float centre = std::clamp(tone * std::exp2(0.5f * rng.gaussian()), 150.0f, 0.45f * sr);
    const float spread = p.crackle_spread > 18.0f ? 2.0723274f : std::clamp(p.crackle_spread, 0.0f, 18.0f) * 0.1151293f;
    const float base = level * envLevel * 2.9f * levelScale * noiseScale * fire / std::sqrt(static_cast<float>(pulses));
    const float g2 = std::clamp(rng.gaussian(), -3.0f, 3.0f);
    const float amplitude = base * std::exp(g2 * spread - 0.5f * spread * spread);

    const float fall = (decay > 2e-4f ? 6.0f * decay : 0.0012f) * timeScale;
    const float decayFactor = decayFor(fall, sr);
    float onset;
    if (p.snap > 1.0f) onset = 1.0f;
    else {
        const float o = (p.snap < 0.0f ? 0.5f : 0.5f * (1.0f - p.snap)) * std::max(decay, 2e-4f);
        onset = std::max(1.0f, sr * o);
    }
    const float bodyCentre = std::clamp(0.3f * centre, 80.0f, 0.45f * sr);
    const float bodyMix = 0.8f * std::clamp(p.crackle_body, 0.0f, 1.0f);
    const bool jet = sizzle && p.steam > 0.001f;

    for (int i = 0; i < pulses; ++i) {
        Event& e = eventFor(at);
        e.active = 1;
        e.noise = rng.next() | 1u;
        e.delay = at + (i == 0 ? 0 : static_cast<int32_t>(std::floor(rng.uniform() * sr * 0.01f * timeScale)));
        e.env = 0.0f;
        e.rising = 1;
        e.peak = (0.6f + 0.8f * rng.uniform()) * amplitude;
        e.onsetStep = e.peak / onset;
        e.decayFactor = decayFactor;
        e.main.set(centre, 1.25f, sr);
        e.main.clear();
        e.body.set(bodyCentre, 1.0f, sr);
        e.body.clear();
        e.bodyMix = bodyMix;
        if (jet) {
            const float u = rng.uniform();
            e.jet.set(std::clamp(centre * std::exp2(2.0f * u - 0.5f), 500.0f, 0.45f * sr), 0.111111164f, sr);
            e.jet.clear();
            e.jetMix = std::min(p.steam, 1.0f);
        } else {
            e.jetMix = 0.0f;
            e.jet.clear();  // silent: it runs at zero mix beside the others
        }
        e.panLeft = panLeft;
        e.panRight = panRight;
    }
    ++eventCounter;
}

void FireEngine::spawnSettle(float envLevel, float fire, int32_t at) {
    const float sr = static_cast<float>(sampleRate);
    const EngineParams& p = params;
    Event& e = eventFor(at);
    e.active = 1;
    e.noise = rng.next() | 1u;
    e.delay = at;
    // Settles spread half as wide as crackles.
    const float x = 0.5f * (2.0f * rng.uniform() - 1.0f) * std::max(0.0f, std::min(p.width, 1.0f));
    lumbra::sqrtPan(x, e.panLeft, e.panRight);
    const float centre = std::clamp(p.settle_tone * std::exp2(0.35f * rng.gaussian()), 40.0f, 0.45f * sr);
    e.env = 0.0f;
    // A 5 dB log-normal of mean 1.
    const float K = std::exp(std::clamp(rng.gaussian(), -3.0f, 3.0f) * 0.5756465f - 0.16568446f);
    e.rising = 1;
    e.peak = envLevel * p.settle_level * 2.9f * levelScale * noiseScale * fire * K;
    const float onset = sr * 0.0008f;
    e.onsetStep = onset > 1.0f ? e.peak / onset : e.peak;
    const float fall = (p.settle_decay > 0.001f ? 6.0f * p.settle_decay : 0.006f) * timeScale;
    e.decayFactor = decayFor(fall, sr);
    e.main.set(centre, 0.5f, sr);
    e.main.clear();
    e.bodyMix = 0.0f;
    e.jetMix = 0.0f;
    e.body.clear();
    e.jet.clear();
}

namespace {

// How many samples from now `e` sounds at the least: it waits out its
// delay, and it ends only once its level, from its peak down (no faster
// than by its decay factor a sample), falls below 1e-7 (render).
uint32_t eventSoundsAtLeast(const Event& e) {
    const uint32_t fall = lumbra::decaySamplesAtLeast(e.rising ? e.peak : e.env, e.decayFactor, 1e-7f);
    const uint32_t delay = e.delay > 0 ? static_cast<uint32_t>(e.delay) : 0u;
    return fall >= lumbra::kForever - delay ? lumbra::kForever : delay + fall;
}

}  // namespace

// Spawns that found the pool full are placed at their samples: the events
// render up to each one's, free the slots of those that ended, and then give
// it the first free slot as a block that began there would (else none). Only
// where an event may have ended by then (poolEnds) is there anything to
// render up to or to give.
void FireEngine::processEvents(float* left, float* right, uint32_t frames) {
    if (waiting.empty()) {
        renderEvents(left, right, frames);
        return;
    }
    const auto limit = static_cast<uint32_t>(std::clamp(params.max_events, 16, kEvents));
    poolEnds.start(events, limit, frames, eventSoundsAtLeast);
    waiting.placeInOrder(
        frames,
        [&](uint32_t first, uint32_t n) {
            renderEvents(left + first, right + first, n);
            poolEnds.look(events);
        },
        [this](const Event& e, uint32_t at) {
            const int slot = allocateEvent();
            if (slot < 0) {
                poolEnds.full();
                return;
            }
            Event& placed = events[slot];
            placed = e;
            placed.delay -= std::min(placed.delay, static_cast<int32_t>(at));
            poolEnds.placed(static_cast<uint32_t>(slot), true, at, eventSoundsAtLeast(placed));
        },
        [this](uint32_t at) { return poolEnds.mayPlace(at); });
}

void FireEngine::renderEvents(float* left, float* right, uint32_t frames) {
    if (liveEvents == 0) return;
    // Slots are taken lowest first: only the span the pool has used holds
    // live ones.
    int16_t live[kEvents + 3];
    int count = 0;
    for (int i = 0; i < eventSpan; ++i)
        if (events[i].active) live[count++] = static_cast<int16_t>(i);
    while (count % 4 != 0) live[count++] = kNoEvent;
    renderEventRun(events, live, count, left, right, frames, wideLanes(),
                   [](void* engine, int index) {
                       FireEngine& e = *static_cast<FireEngine*>(engine);
                       e.retireEvent(e.events[index], index);
                   },
                   this);
    while (eventSpan > 0 && !events[eventSpan - 1].active) --eventSpan;
}

namespace {

// Where a four's sounding places (bits 0 .. 3 of `sounding`) can sit in a
// four of lanes of which `used` is taken, so that its sum is the one its own
// four gives, (0 + 2) + (1 + 3): place[k] the lane for place k; false where
// they cannot. One or two sound as their plain sum, in any lanes. Of three,
// the two that share a pair ((0, 2) or (1, 3)) keep sharing one and the third
// sits in the other; four fill a free four of lanes as they stand. Either
// pair of lanes, and either lane of a pair, serves alike.
bool placeFour(unsigned sounding, unsigned used, int (&place)[4]) {
    // Set bits of a four's mask (a table: the baseline instruction set has
    // no population count).
    constexpr int kMembers[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    const unsigned free = ~used & 15u;
    const int members = kMembers[sounding & 15u];
    if (members <= 2) {
        if (kMembers[free] < members) return false;
        unsigned open = free;
        for (int k = 0; k < 4; ++k) {
            if (!(sounding >> k & 1)) continue;
            place[k] = std::countr_zero(open);
            open &= open - 1;
        }
        return true;
    }
    if (members == 4) {
        if (free != 15u) return false;
        for (int k = 0; k < 4; ++k) place[k] = k;
        return true;
    }
    // Three: the pair both of whose places sound, and the one alone.
    constexpr unsigned kPair[2] = {0b0101u, 0b1010u};
    const unsigned both = (sounding & kPair[0]) == kPair[0] ? kPair[0] : kPair[1];
    for (int p = 0; p < 2; ++p) {
        const unsigned whole = kPair[p], other = kPair[1 - p];
        if ((free & whole) != whole || (free & other) == 0) continue;
        unsigned pairLanes = whole;
        const int lone = std::countr_zero(free & other);
        for (int k = 0; k < 4; ++k) {
            if (!(sounding >> k & 1)) continue;
            if (both >> k & 1) {
                place[k] = std::countr_zero(pairLanes);
                pairLanes &= pairLanes - 1;
            } else {
                place[k] = lone;
            }
        }
        return true;
    }
    return false;
}

// One part of a run (renderEventRun): the fours that sound in it fill the
// passes in their order, each into one four of lanes where its sum stays its
// own (placeFour), beside others; a pass adds their shares in that order. A
// pass with no room for the next four is rendered, its free lanes silent.
void renderPart(Event* events, int16_t* live, int count, float* left, float* right, uint32_t frames, bool wide,
                void (*ended)(void*, int), void* context) {
    const auto n = static_cast<int32_t>(frames);
    const int foursOfLanes = wide ? 2 : 1;
    int16_t lanes[8];
    int16_t* placeOf[8];
    eventlanes::PassShares shares{};
    unsigned used[2] = {};  // the lanes taken in each four of lanes
    bool shared = false;    // some four of lanes holds more than one four's events
    for (int16_t& l : lanes) l = kNoEvent;
    const auto pass = [&] {
        uint8_t over[8] = {};
        // Each four of lanes one share, the first's first: the plain passes.
        if (!shared && wide) eventlanes::renderEventsAvx2(events, lanes, 8, left, right, frames, over);
        else if (!shared) eventlanes::render<4>(events, lanes, 4, left, right, frames, over);
        else if (wide) eventlanes::renderSharedAvx2(events, lanes, shares, left, right, frames, over);
        else eventlanes::renderShared<4>(events, lanes, shares, left, right, frames, over);
        uint64_t anyOver;
        __builtin_memcpy(&anyOver, over, sizeof anyOver);
        if (anyOver != 0)
            for (int l = 0; l < 4 * foursOfLanes; ++l) {
                if (!over[l]) continue;
                ended(context, lanes[l]);
                *placeOf[l] = kNoEvent;
            }
        for (int16_t& l : lanes) l = kNoEvent;
        shares = eventlanes::PassShares{};
        used[0] = used[1] = 0;
        shared = false;
    };
    for (int q = 0; q < count; q += 4) {
        int16_t* group = live + q;
        unsigned sounding = 0;
        for (int k = 0; k < 4; ++k) {
            if (group[k] == kNoEvent) continue;
            Event& e = events[group[k]];
            if (e.delay < n) sounding |= 1u << k;
            else e.delay -= n;
        }
        if (sounding == 0) continue;
        // An empty four of lanes first, the four as it stands there: a pass
        // whose fours of lanes each add one share costs less per sample than
        // one that adds several, so fours share lanes only where that saves
        // a pass.
        int h = 0;
        while (h < foursOfLanes && used[h] != 0) ++h;
        int place[4];
        if (h == foursOfLanes) {
            for (h = 0; h < foursOfLanes && !placeFour(sounding, used[h], place);) ++h;
            if (h == foursOfLanes) {
                pass();
                h = 0;
            } else {
                shared = true;
            }
        }
        unsigned taken = 0;
        if (used[h] == 0) {
            for (int k = 0; k < 4; ++k) {
                lanes[4 * h + k] = sounding >> k & 1 ? group[k] : kNoEvent;
                placeOf[4 * h + k] = group + k;
            }
            taken = sounding << (4 * h);
        } else {
            for (int k = 0; k < 4; ++k) {
                if (!(sounding >> k & 1)) continue;
                const int lane = 4 * h + place[k];
                lanes[lane] = group[k];
                placeOf[lane] = group + k;
                taken |= 1u << lane;
            }
        }
        used[h] |= taken >> (4 * h);
        shares.lanes[shares.count++] = static_cast<uint8_t>(taken);
    }
    if (shares.count > 0) pass();
}

}  // namespace

void renderEventRun(Event* events, int16_t* live, int count, float* left, float* right, uint32_t frames, bool wide,
                    void (*ended)(void* context, int index), void* context) {
    if (frames <= lumbra::kBlockPartFrames) {
        // One part: the fours as they stand, two to a pass where wide. Here
        // no event has ended before the part, and leaving out the ones that
        // wait through it saves less than looking at every event costs.
        const int width = wide ? 8 : 4;
        for (int first = 0; first < count; first += width) {
            int16_t* index = live + first;
            const int lanes = std::min(width, count - first);
            uint8_t over[8] = {};
            if (wide) eventlanes::renderEventsAvx2(events, index, lanes, left, right, frames, over);
            else eventlanes::render<4>(events, index, lanes, left, right, frames, over);
            for (int l = 0; l < lanes; ++l) {
                if (!over[l]) continue;
                ended(context, index[l]);
                index[l] = kNoEvent;
            }
        }
        return;
    }
    lumbra::forEachBlockPart(0, frames, [&](uint32_t first, uint32_t end) {
        renderPart(events, live, count, left + first, right + first, end - first, wide, ended, context);
    });
}

}  // namespace kindleflicker
