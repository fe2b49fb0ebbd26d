// Events: the slot search, spawning crackle and sizzle pulses and settles,
// and rendering every live event into the block.
#include <algorithm>
#include <cmath>

#include "framework/dsp/noise.h"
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
    int16_t live[kEvents];
    int count = 0;
    for (int i = 0; i < eventSpan; ++i)
        if (events[i].active) live[count++] = static_cast<int16_t>(i);
    const bool wide = wideLanes();
    const int width = wide ? 8 : 4;
    for (int first = 0; first < count; first += width) {
        const int16_t* index = live + first;
        const int lanes = std::min(width, count - first);
        uint8_t ended[8] = {};
        if (wide) eventlanes::renderEventsAvx2(events, index, lanes, left, right, frames, ended);
        else eventlanes::render<4>(events, index, lanes, left, right, frames, ended);
        for (int l = 0; l < lanes; ++l)
            if (ended[l]) retireEvent(events[index[l]], index[l]);
    }
    while (eventSpan > 0 && !events[eventSpan - 1].active) --eventSpan;
}

}  // namespace kindleflicker
