// One effects chain: the effect kinds of fx::Kinds run in its order over a
// stereo block, in place. The scene holds one per layer slot and one for the
// scene mix.
//
// File map: fx_primitives.h (delay line, biquad, cut section, smoothed
// value, row values as record fields), fx_lanes.h (lane reads of the delay
// lines), fx_reverb.*, fx_reverb_run.h and fx_reverb_run_avx2.cpp (the reverb
// and its lane form), fx_delay.*, fx_modulation.* (the other kinds, each
// with its settings record), effects.* (the list of kinds, the settings
// block and this chain: run order, fades, resets, silence count).
//
// Threads.
// - Main thread, while the audio thread is not processing: activate(),
//   deactivate().
// - Main thread, at any time: prepareKind(k). It touches only a kind whose
//   ready flag is 0, which the audio thread leaves alone, and publishes the
//   flag with release order once the kind's buffers, coefficients and state
//   are complete; the audio thread reads it with acquire order. It is the
//   only call besides activate() that allocates.
// - Audio thread: sync(), process(), reset(), hasTail(), tailOver(). None of
//   them allocates, locks or makes a system call; resetting a kind costs a
//   few stores however long its lines are (see fx::Delay).
//
// Per kind: absent (not ready, skipped) -> idle (ready, off, skipped) ->
// fading in -> running -> fading out -> idle with its state marked for a
// reset, so a kind switched on again starts from silent lines.
//
// Silent blocks: a kind that runs (on or fading) on a block of +0.0 samples
// while it is quiet is not processed, only its clocks and glides step (the
// kind's `idle`). Quiet means its lines read +0.0 at every tap it may use,
// its feedback states are +0.0 and its filter states are below kQuietState
// (fx_primitives.h), which idle sets to +0.0. Processing the block would
// give +0.0 out and push only +0.0, so the output is the same bit for bit,
// but for what the settled filter states would have added: less than 1e-29
// per sample. Auto Pan has no state to be quiet in and always runs.
#pragma once

#include <array>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "scene/fx/fx_delay.h"
#include "scene/fx/fx_modulation.h"
#include "scene/fx/fx_reverb.h"
#include "scene/tables/table.h"

namespace lumbrascene::fx {

// Effect kinds: the row index of kFxKinds.
enum Kind : int {
    kReverb = 0,
    kDelay = 1,
    kChorus = 2,
    kFlanger = 3,
    kPhaser = 4,
    kWidener = 5,
    kAutoPan = 6,
};

// What every effect kind offers the chain, one concept an operation (each
// with its exact return type), so that a kind lacking one fails the build
// naming the member (KindEntry below):
//
//   void prepare(float sampleRate)          main thread, ready flag 0: buffers, fixed values, reset state
//   void release()                          main thread, ready flag 0: buffers freed
//   void setParams(const Record&)           its settings record to coefficients and targets
//   void process(float* left, float* right, uint32_t frames)   in place
//   void reset()                            silent state, clocks and generators back to their start
//   bool quiet() const                      a block of +0.0 in would give +0.0 out and push only +0.0
//   void idle(uint32_t frames)              what process does on such a block besides its output
template <class E>
concept EffectPrepares = requires(E& e, float sampleRate) {
    { e.prepare(sampleRate) } -> std::same_as<void>;
};
template <class E>
concept EffectReleases = requires(E& e) {
    { e.release() } -> std::same_as<void>;
};
template <class E, class Record>
concept EffectTakesRecord = requires(E& e, const Record& record) {
    { e.setParams(record) } -> std::same_as<void>;
};
template <class E>
concept EffectProcesses = requires(E& e, float* left, float* right, uint32_t frames) {
    { e.process(left, right, frames) } -> std::same_as<void>;
};
template <class E>
concept EffectResets = requires(E& e) {
    { e.reset() } -> std::same_as<void>;
};
template <class E>
concept EffectTellsQuiet = requires(const E& e) {
    { e.quiet() } -> std::same_as<bool>;
};
template <class E>
concept EffectIdles = requires(E& e, uint32_t frames) {
    { e.idle(frames) } -> std::same_as<void>;
};
// What every kind's settings record offers: its conversion from the real
// values of the effect rows and the tempo (see Settings below).
template <class Record>
concept RecordFromRows = requires(const double* real, double tempoBpm) {
    { Record::fromReal(real, tempoBpm) } -> std::same_as<Record>;
};

// The whole of it, for an effect kind over its settings record.
template <class E, class Record>
concept EffectKind = std::default_initializable<E> && EffectPrepares<E> && EffectReleases<E> &&
                     EffectTakesRecord<E, Record> && EffectProcesses<E> && EffectResets<E> &&
                     EffectTellsQuiet<E> && EffectIdles<E> && RecordFromRows<Record>;

// One line of the chain's list: the kind's effect class, its settings
// record and its number (its row of kFxKinds, which host ids and saved
// scenes keep).
template <class Effect, class SettingsRecord, Kind K>
struct KindEntry {
    using Record = SettingsRecord;
    // One assertion a member: the compiler names the kind's KindEntry (its
    // effect class, its number and its record) above the failed one.
    static_assert(std::default_initializable<Effect>, "an effect kind of fx::Kinds lacks a default constructor");
    static_assert(EffectPrepares<Effect>, "an effect kind of fx::Kinds lacks void prepare(float sampleRate)");
    static_assert(EffectReleases<Effect>, "an effect kind of fx::Kinds lacks void release()");
    static_assert(EffectTakesRecord<Effect, Record>,
                  "an effect kind of fx::Kinds lacks void setParams(const Record&) of its settings record");
    static_assert(EffectProcesses<Effect>,
                  "an effect kind of fx::Kinds lacks void process(float* left, float* right, uint32_t frames)");
    static_assert(EffectResets<Effect>, "an effect kind of fx::Kinds lacks void reset()");
    static_assert(EffectTellsQuiet<Effect>, "an effect kind of fx::Kinds lacks bool quiet() const");
    static_assert(EffectIdles<Effect>, "an effect kind of fx::Kinds lacks void idle(uint32_t frames)");
    static_assert(RecordFromRows<Record>,
                  "the settings record of an effect kind of fx::Kinds lacks static Record fromReal(const double* "
                  "real, double tempoBpm), its conversion from the effect rows");
    static_assert(EffectKind<Effect, Record>);
    using Type = Effect;
    static constexpr int kKind = K;
};

// The kinds of a chain in run order, the effects and their settings
// records held as tuples in that order; forEach walks them as a processor
// chain walks its stages.
template <class... Entries>
struct KindList {
    static constexpr uint32_t kCount = sizeof...(Entries);
    using Effects = std::tuple<typename Entries::Type...>;
    using Records = std::tuple<typename Entries::Record...>;
    static constexpr uint32_t kRunOrder[kCount] = {static_cast<uint32_t>(Entries::kKind)...};

    // The place in run order of the kind numbered `kind`; kCount for a
    // number of no kind.
    static constexpr std::size_t positionOf(int kind) {
        for (std::size_t i = 0; i < kCount; ++i)
            if (static_cast<int>(kRunOrder[i]) == kind) return i;
        return kCount;
    }

    // f(entry, effect) for every kind, in run order; `entry` is the kind's
    // KindEntry (an empty value), `effect` its effect in `effects`.
    template <class Tuple, class F>
    static void forEach(Tuple& effects, F&& f) {
        walk(effects, f, std::index_sequence_for<Entries...>{});
    }

    // f(entry, effect) for the kind numbered `kind` alone; a number of no
    // kind calls nothing.
    template <class Tuple, class F>
    static void withKind(Tuple& effects, int kind, F&& f) {
        pick(effects, kind, f, std::index_sequence_for<Entries...>{});
    }

    // f(entry) for every kind, in run order, where no effects are at hand.
    template <class F>
    static void forEachEntry(F&& f) {
        (f(Entries{}), ...);
    }

    // Every number 0 .. count - 1 once.
    static consteval bool numbersEachKindOnce() {
        bool seen[kCount] = {};
        for (uint32_t k : kRunOrder) {
            if (k >= kCount || seen[k]) return false;
            seen[k] = true;
        }
        return true;
    }

private:
    template <class Tuple, class F, std::size_t... I>
    static void walk(Tuple& effects, F& f, std::index_sequence<I...>) {
        (f(Entries{}, std::get<I>(effects)), ...);
    }
    template <class Tuple, class F, std::size_t... I>
    static void pick(Tuple& effects, int kind, F& f, std::index_sequence<I...>) {
        (void)((Entries::kKind == kind && (f(Entries{}, std::get<I>(effects)), true)) || ...);
    }
};

// The chain's kinds in run order, one line a kind. A new kind is its files
// (its effect class and its settings record with its fromReal), its rows of
// the scene's tables, its number above and one line here.
using Kinds = KindList<KindEntry<Phaser, PhaserSettings, kPhaser>,
                       KindEntry<Chorus, ChorusSettings, kChorus>,
                       KindEntry<Flanger, FlangerSettings, kFlanger>,
                       KindEntry<StereoDelay, DelaySettings, kDelay>,
                       KindEntry<Reverb, ReverbSettings, kReverb>,
                       KindEntry<Widener, WidenerSettings, kWidener>,
                       KindEntry<AutoPan, AutoPanSettings, kAutoPan>>;

static_assert(Kinds::kCount == kFxKindCount, "every row of kFxKinds needs its line in fx::Kinds, and no more");
static_assert(Kinds::numbersEachKindOnce(), "fx::Kinds names every kind number 0 .. kFxKindCount - 1 once");

// The settings block of an effects chain: every kind's settings record, in
// real units, written by the scene's settings sync on the audio thread and
// copied by each kind when it takes its record (setParams). Each record
// converts itself: fromReal(real, tempoBpm) takes the real values of the
// kFxParamCount effect rows (row order of kFx) and the tempo the scene
// passes on (always above 1 BPM) and returns the record with every field set
// from its rows.
struct Settings {
    Kinds::Records records;

    // The record of kind K.
    template <int K>
    auto& of() {
        static_assert(Kinds::positionOf(K) < Kinds::kCount, "no kind of fx::Kinds has this number");
        return std::get<Kinds::positionOf(K)>(records);
    }
    template <int K>
    const auto& of() const {
        static_assert(Kinds::positionOf(K) < Kinds::kCount, "no kind of fx::Kinds has this number");
        return std::get<Kinds::positionOf(K)>(records);
    }
};

// The settings block from the real values of the kFxParamCount effect rows
// (row order of kFx) and the host tempo in beats per minute (1 or less
// counts as 120): each record of fx::Kinds from its fromReal. The synced
// delay time is worked out in f64.
Settings settingsFromReal(const double* real, double tempoBpm);

// The on switches (kind order) from the same real values: a kind is on when
// its first row's value is at least 0.5.
void switchesFromReal(const double* real, bool on[kFxKindCount]);

// Every kind number in kind order, and every kind's switch on as
// Chain::sync takes them: what "every kind" is wherever a chain, a scene or a
// bench is set up with all of them on.
inline constexpr std::array<int, kFxKindCount> kEveryKind = [] {
    std::array<int, kFxKindCount> kinds{};
    for (uint32_t k = 0; k < kFxKindCount; ++k) kinds[k] = static_cast<int>(k);
    return kinds;
}();
inline constexpr std::array<bool, kFxKindCount> kEveryKindOn = [] {
    std::array<bool, kFxKindCount> on{};
    on.fill(true);
    return on;
}();

class Chain {
public:
    // The kind numbers in run order.
    static constexpr const auto& kRunOrder = Kinds::kRunOrder;

    struct Fade {
        float fadeCur = 0.0f;     // 0 dry .. 1 the kind's output
        float fadeTarget = 0.0f;  // 1 while on, 0 while off
        float fadeCoef = 0.0f;    // one-pole coefficient per sample (20 ms)
    };

    Chain() = default;
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    // The copy of a block a kind blends into while it fades. What it holds
    // means nothing once the kind has blended, so chains that run one after
    // another on one thread can share one (the scene's chains do).
    struct DryCopy {
        std::vector<float> left, right;
    };

    // Main thread, not processing: sample rate and largest block; releases
    // every kind's buffers and leaves every kind not ready, off and with its
    // fade at 0; the next sync() puts the fades straight onto their targets.
    // The chain blends through its own dry copy, or through `shared`, which
    // it grows to the block where shorter: `shared` outlives the chain's
    // processing and no chain that shares it runs at the same time.
    void activate(float sampleRate, uint32_t maxFrames);
    void activate(float sampleRate, uint32_t maxFrames, DryCopy& shared);
    // Main thread, not processing: releases every kind's buffers.
    void deactivate();

    // Main thread: makes kind k (0 .. kFxKindCount - 1) ready unless it is already: buffers,
    // fixed values, snap flag and reset state, then the ready flag.
    void prepareKind(int kind);
    bool isReady(int kind) const { return ready[kind].load(std::memory_order_acquire) != 0; }

    // Audio thread: takes a new settings block and the on switches (kind order);
    // sets the fade targets (and the positions while snapFades is set) and
    // marks every kind's coefficients stale. True when a kind is on but not
    // ready, i.e. the main thread must run prepareKind for it.
    bool sync(const Settings& newSettings, const bool on[kFxKindCount]);

    // Audio thread: runs the chain in place. A block longer than the largest
    // one given to activate() runs in pieces of that length.
    void process(float* left, float* right, uint32_t frames);

    // Audio thread: cuts every tail at once. Ready kinds are reset before
    // they run again, fades land on their targets, the silence count restarts.
    void reset();

    // A chain has a tail while any kind is on or still fading out; the tail
    // is over once more than a quarter second of silence passed through.
    bool hasTail() const;
    bool tailOver() const;

    // Kind k's record of the settings to its coefficients; a number out of
    // range does nothing.
    void setKindParams(int kind);
    // Kind k's state reset; a number out of range does nothing.
    void resetKind(int kind);
    // True when kind k may skip a block of +0.0 input (see above).
    bool quietKind(int kind) const;

    // The effect of kind K.
    template <int K>
    auto& effect() {
        static_assert(Kinds::positionOf(K) < Kinds::kCount, "no kind of fx::Kinds has this number");
        return std::get<Kinds::positionOf(K)>(effects);
    }
    template <int K>
    const auto& effect() const {
        static_assert(Kinds::positionOf(K) < Kinds::kCount, "no kind of fx::Kinds has this number");
        return std::get<Kinds::positionOf(K)>(effects);
    }

    // Tests turn the silent-block skip off to hold the chain to the full
    // computation.
    uint8_t skipQuiet = 1;

    float sampleRate = 48000.0f;
    std::atomic<uint8_t> ready[kFxKindCount] = {};
    uint8_t on[kFxKindCount] = {};
    uint8_t needsReset[kFxKindCount] = {};
    uint8_t applied[kFxKindCount] = {};
    Fade fades[kFxKindCount];
    uint8_t snapFades = 1;
    uint32_t silentSamples = 0;
    DryCopy ownDry;            // the dry copy unless one is shared
    DryCopy* dry = &ownDry;    // the one blended through
    uint32_t dryFrames = 0;    // the largest block given to activate(); 0 before
    Kinds::Effects effects;
    Settings settings;

private:
    // f(entry, effect) for every kind in run order (Kinds::forEach).
    template <class F>
    void forEachKind(F&& f) {
        Kinds::forEach(effects, f);
    }
    template <class F>
    void forEachKind(F&& f) const {
        Kinds::forEach(effects, f);
    }
    // f(entry, effect) for kind k alone (Kinds::withKind).
    template <class F>
    void withKind(int kind, F&& f) {
        Kinds::withKind(effects, kind, f);
    }
    template <class F>
    void withKind(int kind, F&& f) const {
        Kinds::withKind(effects, kind, f);
    }
    void processBlock(float* left, float* right, uint32_t frames);
    // processBlock once some kind is on or fading: every kind in run order.
    void runKinds(float* left, float* right, uint32_t frames);
    void releaseKinds();
    // activate()'s part after the dry copy: the rate, the kinds released,
    // fades and counts back to the start.
    void start(float sampleRate);
};

}  // namespace lumbrascene::fx
