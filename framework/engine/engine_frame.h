// The frame every single-instrument engine shares around its own synthesis.
//
// Holds:
//   dbToGain         level in dB to a linear gain; -59.9 dB and below is 0
//   noteMatches      does a voice answer a note-off or choke (-1 wildcards)
//   noteAnswers      the same by the rain and thunder rule (ids only when
//                    both carry one, any negative value a wildcard)
//   noteEquals       the same without wildcards (river, night): the note id,
//                    else port, channel and key all equal
//   takeNote         a voice's note fields from a note-on
//   countActive      how many records of a pool are active
//   releaseMatching  note-off over the voices: the answering ones release
//   chokeMatching    choke over the voices: the answering ones stop at once
//   releaseEqual, chokeEqual  the two by noteEquals
//   chokeWithPhrases  choke that also ends the phrases the choked voices lead
//   stopVoices       every voice stopped at once (all-sound-off)
//   chooseVoice      the slot a new note takes (first free, else the quietest)
//   stopEnvelope     an envelope silenced at once (level 0, idle, no bend)
//   prepareSeed      the engine generator's seed at prepare: the steady clock
//                    mixed with the module's instance counter
//   followSeed       the seed rule of setParams (reseed when `seed` changes)
//   takeRecord       the whole setParams of an engine whose settings follow
//                    from its record alone: keep it, follow its seed, work
//                    out the filters once prepared (RecordTaking: what it
//                    touches)
//   clearOutputChain the end of reset: room tail (once prepared), distance
//                    stage, output chain and silence timer cleared
//   SilenceTimer     how long the output has stayed below 1e-6; the engine is
//                    silent after 0.25 s of it with no voice left
//   equalPowerPan    left and right gains for a position -1..1
//   sqrtPan          the square-root pan law, sqrt((1 -+ p) / 2)
//   mixRoom          the room blend: wet * a + dry * (1 - 0.6 a), or another
//                    dry drop than 0.6
//   stepSamplesAt    a control clock's step, set in samples at 48 kHz, at
//                    another rate; stepLength the samples of its step k
//   ratePeriod       a span set in samples at 48 kHz, in whole samples as
//                    long in seconds at another rate
//
// Usage:
//   prepare:    rng.reseed(prepareSeed(gInstanceCounter)); lastSeed = 0;
//               silence.clear();
//   setParams:  followSeed(rng, lastSeed, record.seed);
//   noteOn:     Voice& v = voices[chooseVoice(voices, kVoices)];
//   noteOff:    releaseMatching(voices, port, channel, key, noteId);
//   choke:      chokeMatching(voices, port, channel, key, noteId);
//               (releaseEqual and chokeEqual by the rule without wildcards)
//   allSoundOff: stopVoices(voices); then the engine's own layers
//   process:    ... mixRoom(room, clamp(spaceAmount, 0, 1), left, right, n);
//               silence.update(left, right, n, sampleRate);
//   isSilent:   silence.quiet() && no voice active
//
// Threads: prepareSeed touches only the atomic counter it is given (one
// fetch-and-add; called from prepare on the main thread). Everything else is
// plain arithmetic for the rendering thread: no allocation, locks or system
// calls (mixRoom runs the room, which is allocation-free after its prepare).
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/engine/space.h"

namespace lumbra {

// A control clock whose step lasts `samples48k` samples at 48 kHz and as
// long in seconds at every rate: its step k starts on sample
// round(k * stepSamplesAt(samples48k, rate)). What the clock draws or
// samples once a step then falls at the same times at every rate, and at
// 48 kHz every step is exactly `samples48k` long.
inline double stepSamplesAt(uint32_t samples48k, double rate) {
    return rate == 48000.0 || !(rate > 0.0) ? samples48k : samples48k * rate / 48000.0;
}
// round(samples48k * rate / 48000), at least 1; exactly `samples48k` at
// 48 kHz.
inline uint32_t ratePeriod(uint32_t samples48k, double rate) {
    return static_cast<uint32_t>(std::max(1.0, std::floor(stepSamplesAt(samples48k, rate) + 0.5)));
}
inline uint32_t stepLength(double stepSamples, uint64_t k) {
    const auto at = [stepSamples](uint64_t i) {
        return static_cast<uint64_t>(std::floor(static_cast<double>(i) * stepSamples + 0.5));
    };
    return static_cast<uint32_t>(at(k + 1) - at(k));
}

// Level in dB to linear gain: 0 at -59.9 dB and below (the bottom of every
// level row is silence), else 10^(dB/20) in single precision.
inline float dbToGain(double db) {
    const float v = static_cast<float>(db);
    if (v <= -59.9f) return 0.0f;
    return std::pow(10.0f, 0.05f * v);
}

// True when an active voice answers a note-off or choke. A note id of 0 or
// more matches the voice's note id alone; a negative one matches by port,
// channel and key, where -1 in any of them matches every value. `V` has
// `active`, `port`, `channel`, `key` and `noteId`.
template <class V>
bool noteMatches(const V& v, int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    if (!v.active) return false;
    if (noteId >= 0) return v.noteId == noteId;
    return (port == -1 || v.port == port) && (channel == -1 || v.channel == channel) &&
           (key == -1 || v.key == key);
}

// The note rule of the rain and thunder engines:
// a note id matches the voice's id when both are 0 or more; otherwise the
// event matches by port, channel and key, where a negative value matches
// every value. `V` has `port`, `channel`, `key` and `noteId`; whether the
// voice is active is the caller's check.
template <class V>
bool noteAnswers(const V& v, int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    if (noteId >= 0 && v.noteId >= 0) return v.noteId == noteId;
    return (port < 0 || v.port == port) && (channel < 0 || v.channel == channel) && (key < 0 || v.key == key);
}

// The note rule of the river and night engines, which has no wildcards: a
// note id of 0 or more matches the voice's note id alone (a voice started
// without one never answers it); a negative one matches when port, channel
// and key all equal the voice's. `V` has `port`, `channel`, `key` and
// `noteId`; whether the voice is active is the caller's check.
template <class V>
bool noteEquals(const V& v, int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    if (noteId >= 0) return v.noteId == noteId;
    return v.port == port && v.channel == channel && v.key == key;
}

// A voice takes a note: active, port, channel, key and note id as given,
// velocity clamped to 0..1. `V` has those fields (velocity a float).
template <class V>
void takeNote(V& v, int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity) {
    v.active = 1;
    v.port = port;
    v.channel = channel;
    v.key = key;
    v.noteId = noteId;
    v.velocity = static_cast<float>(std::clamp(velocity, 0.0, 1.0));
}

// How many records of a pool have `active` set.
template <class T, std::size_t N>
uint32_t countActive(const T (&pool)[N]) {
    uint32_t n = 0;
    for (const T& item : pool) n += item.active ? 1u : 0u;
    return n;
}

// The slot a new note takes: the first inactive voice; with all `count`
// voices active, the one with the lowest envelope level, the earlier slot on
// ties. `V` has `active` and `env.level`; count >= 1.
template <class V>
int chooseVoice(const V* voices, int count) {
    for (int i = 0; i < count; ++i)
        if (!voices[i].active) return i;
    int slot = 0;
    for (int i = 1; i < count; ++i)
        if (voices[i].env.level < voices[slot].env.level) slot = i;
    return slot;
}

// An envelope silenced at once: level 0, idle, no bent stage in progress.
inline void stopEnvelope(Adsr& env) {
    env.level = 0.0f;
    env.stage = Adsr::Idle;
    env.bendActive = 0;
}

// Note-off over a voice range (an array of `V`): every voice that answers
// (noteMatches) and whose envelope is not idle enters its release. `V` has
// what noteMatches reads and `env`, an Adsr.
template <class Voices>
void releaseMatching(Voices& voices, int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    for (auto& v : voices)
        if (noteMatches(v, port, channel, key, noteId) && v.env.stage != Adsr::Idle) v.env.gateOff();
}

// Choke over a voice range: every voice that answers stops at once (its
// envelope silenced, `active` 0). What the voice started elsewhere (events,
// tails in other layers) is the engine's to keep or end.
template <class Voices>
void chokeMatching(Voices& voices, int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    for (auto& v : voices) {
        if (!noteMatches(v, port, channel, key, noteId)) continue;
        stopEnvelope(v.env);
        v.active = 0;
    }
}

// Note-off and choke by the rule without wildcards (noteEquals), over the
// active voices, as releaseMatching and chokeMatching do.
template <class Voices>
void releaseEqual(Voices& voices, int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    for (auto& v : voices)
        if (v.active && noteEquals(v, port, channel, key, noteId) && v.env.stage != Adsr::Idle) v.env.gateOff();
}
template <class Voices>
void chokeEqual(Voices& voices, int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    for (auto& v : voices) {
        if (!v.active || !noteEquals(v, port, channel, key, noteId)) continue;
        stopEnvelope(v.env);
        v.active = 0;
    }
}

// Choke over the voices (by noteMatches; with Equal by noteEquals over the
// active ones) that also ends every phrase led by a choked voice: a phrase
// has `active` and `voice`, the index of its voice in `voices`.
template <bool Equal = false, class V, std::size_t N, class Phrases>
void chokeWithPhrases(V (&voices)[N], Phrases& phrases, int16_t port, int16_t channel, int16_t key,
                      int32_t noteId) {
    for (std::size_t i = 0; i < N; ++i) {
        V& v = voices[i];
        if constexpr (Equal) {
            if (!v.active || !noteEquals(v, port, channel, key, noteId)) continue;
        } else {
            if (!noteMatches(v, port, channel, key, noteId)) continue;
        }
        stopEnvelope(v.env);
        v.active = 0;
        for (auto& p : phrases)
            if (p.voice == static_cast<int>(i)) p.active = 0;
    }
}

// Every voice of the range stopped at once, as chokeMatching does.
template <class Voices>
void stopVoices(Voices& voices) {
    for (auto& v : voices) {
        stopEnvelope(v.env);
        v.active = 0;
    }
}

// The seed of an engine generator at prepare: the low 32 bits of the steady
// clock XOR ((the counter after an atomic increment) * 0x9E3779B9), so
// engines prepared together still draw different streams. Each instrument
// keeps one counter for all its engines in the module.
uint32_t prepareSeed(std::atomic<uint32_t>& instanceCounter);

// The seed rule of setParams: when `seed` differs from `lastSeed`, `lastSeed`
// takes it (also 0 or negative) and a positive seed reseeds `rng` with
// seed * multiplier + offset (wrapping; the insect's 0x9E3779B1 and 12345
// unless an engine gives its own). A seed of 0 leaves the generator running.
// Returns true when it reseeded.
inline bool followSeed(Rng& rng, int32_t& lastSeed, int32_t seed, uint32_t multiplier = 0x9E3779B1u,
                       uint32_t offset = 12345u) {
    if (seed == lastSeed) return false;
    lastSeed = seed;
    if (lastSeed <= 0) return false;
    rng.reseed(static_cast<uint32_t>(lastSeed) * multiplier + offset);
    return true;
}

// What takeRecord touches: a record that copies and carries its `seed`, and
// the engine's filter set-up, called with nothing.
template <class Record, class Filters>
concept RecordTaking = std::copyable<Record> && std::invocable<Filters&> && requires(const Record& record) {
    { record.seed } -> std::convertible_to<int32_t>;
};

// The whole setParams of an engine whose settings all follow from its record:
// `params` takes the record, the generator follows its seed (followSeed, with
// the engine's multiplier and offset: the same seed again does not restart
// the sequence, seed 0 keeps the running one) and, once prepared, the filters
// are worked out again; prepare works them out at its rate for a record taken
// before. The engine passes its own members:
//   lumbra::takeRecord(record, params, rng, lastSeed, prepared,
//                      [this] { updateFilters(); }, kSeedMultiplier, kSeedOffset);
template <class Record, class Filters>
    requires RecordTaking<Record, Filters>
void takeRecord(const Record& record, Record& params, Rng& rng, int32_t& lastSeed, bool prepared,
                Filters&& updateFilters, uint32_t multiplier = 0x9E3779B1u, uint32_t offset = 12345u) {
    params = record;
    followSeed(rng, lastSeed, params.seed, multiplier, offset);
    if (prepared) updateFilters();
}

// The end of an engine's reset over its output chain: the room's tail
// cleared once prepared (before prepare it holds nothing), then the distance
// stage, the output chain and the silence timer.
template <class Distance, class Output, class Silence>
void clearOutputChain(bool prepared, Space& room, Distance& distance, Output& output, Silence& silence) {
    if (prepared) room.clear();
    distance.clear();
    output.clear();
    silence.clear();
}

// Time the output has stayed below 1e-6 on both channels.
struct SilenceTimer {
    static constexpr float kThreshold = 1e-6f;
    static constexpr float kQuietSeconds = 0.25f;

    float seconds = 0.0f;

    void clear() { seconds = 0.0f; }
    // After the block's output is final: a block whose every |sample| is
    // below the threshold adds frames / sampleRate (single precision), any
    // other block restarts the timer, also one holding a sample that is not
    // a number (it is not silence); frames = 0 changes nothing.
    void update(const float* left, const float* right, uint32_t frames, double sampleRate) {
        if (frames == 0) return;
        bool quietBlock = true;
        for (uint32_t i = 0; i < frames; ++i)
            quietBlock = quietBlock && std::fabs(left[i]) < kThreshold && std::fabs(right[i]) < kThreshold;
        if (quietBlock) seconds += static_cast<float>(frames) / static_cast<float>(sampleRate);
        else seconds = 0.0f;
    }
    // Quiet for long enough; the engine adds "and no voice active".
    bool quiet() const { return seconds >= kQuietSeconds; }
};

// Equal-power pan: left = cos((0.25 + 0.25 p) pi), right = sin(the same);
// below -1 left only (1, 0), above 1 right only (0, 1).
inline void equalPowerPan(float position, float& left, float& right) {
    if (position < -1.0f) {
        left = 1.0f;
        right = 0.0f;
    } else if (position > 1.0f) {
        left = 0.0f;
        right = 1.0f;
    } else {
        const float angle = (0.25f + 0.25f * position) * 3.14159265358979f;
        left = std::cos(angle);
        right = std::sin(angle);
    }
}

// Square-root pan: left = sqrt((1 - p) / 2), right = sqrt((1 + p) / 2), each
// clamped to 0..1 under the root (so beyond +-1 one side is 0, the other 1).
inline void sqrtPan(float position, float& left, float& right) {
    left = std::sqrt(std::clamp((1.0f - position) * 0.5f, 0.0f, 1.0f));
    right = std::sqrt(std::clamp((1.0f + position) * 0.5f, 0.0f, 1.0f));
}

// The room blend of an output chain, in place: with `amount` the wet share
// (0..1, clamped by the caller), each side becomes wet * amount + dry *
// (1 - dryDrop * amount). At 0.001 or less the room is not run at all (its
// tail holds where it is) and the signal passes dry.
void mixRoom(Space& room, float amount, float* left, float* right, uint32_t frames, float dryDrop = 0.6f);

}  // namespace lumbra
