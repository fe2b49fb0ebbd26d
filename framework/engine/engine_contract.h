// The operations every engine of the family offers, stated once. The
// plugin (plugins/plugin.h) and the scene's layer adapter
// (scene/layers/layer_adapter.h) require EngineContract of the engine they
// hold; instruments/engine_contract.cpp checks every line of
// instruments/engines.h member by member, so a missing or misshapen member
// is one error naming the engine and the member.
//
//   void prepare(double sampleRate, uint32_t maxFrames)   main thread, before audio
//   void reset()                                 silent, generators back to the seed rule
//   void setParams(const Record&)                between blocks; no allocation
//   void noteOn(port, channel, key, noteId, double velocity)
//   void noteOff(port, channel, key, noteId)     int16_t x3, int32_t
//   void choke(port, channel, key, noteId)       the answering voices stop at once
//   void allSoundOff()                           every voice and event stops at once
//   void process(float* left, float* right, uint32_t frames)
//                                                writes the block: every sample
//                                                of both buffers is the engine's,
//                                                whatever they held (zeros before
//                                                prepare); a caller never clears
//                                                them for it
//   bool isSilent() const
//   double tailSeconds() const                   seconds of sound after the last release
//
// Each engine header declares these as plain members, each with its own
// comment; the concepts below are the one place that checks them, return
// types exactly.
//
// Threads: compile-time only.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace lumbra {

template <class E>
concept EnginePrepares = requires(E& e, double rate, uint32_t frames) {
    { e.prepare(rate, frames) } -> std::same_as<void>;
};
template <class E>
concept EngineResets = requires(E& e) {
    { e.reset() } -> std::same_as<void>;
};
template <class E, class Record>
concept EngineTakesRecord = requires(E& e, const Record& record) {
    { e.setParams(record) } -> std::same_as<void>;
};
template <class E>
concept EngineStartsNotes =
    requires(E& e, int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity) {
        { e.noteOn(port, channel, key, noteId, velocity) } -> std::same_as<void>;
    };
template <class E>
concept EngineReleasesNotes = requires(E& e, int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    { e.noteOff(port, channel, key, noteId) } -> std::same_as<void>;
};
template <class E>
concept EngineChokesNotes = requires(E& e, int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    { e.choke(port, channel, key, noteId) } -> std::same_as<void>;
};
template <class E>
concept EngineStopsAll = requires(E& e) {
    { e.allSoundOff() } -> std::same_as<void>;
};
template <class E>
concept EngineProcesses = requires(E& e, float* left, float* right, uint32_t frames) {
    { e.process(left, right, frames) } -> std::same_as<void>;
};
template <class E>
concept EngineTellsSilence = requires(const E& e) {
    { e.isSilent() } -> std::same_as<bool>;
};
template <class E>
concept EngineTellsTail = requires(const E& e) {
    { e.tailSeconds() } -> std::same_as<double>;
};

// The record an engine-parameter builder (a function of the rows' real
// values, as every instrument's engineParams) makes.
template <auto Params>
using RecordOf = std::remove_cvref_t<decltype(Params(static_cast<const double*>(nullptr)))>;

// The whole contract of an engine over its parameter record.
template <class E, class Record>
concept EngineContract = std::default_initializable<E> && EnginePrepares<E> && EngineResets<E> &&
                         EngineTakesRecord<E, Record> && EngineStartsNotes<E> && EngineReleasesNotes<E> &&
                         EngineChokesNotes<E> && EngineStopsAll<E> && EngineProcesses<E> &&
                         EngineTellsSilence<E> && EngineTellsTail<E>;

}  // namespace lumbra
