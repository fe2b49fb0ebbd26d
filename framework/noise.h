// Noise streams: the 32-bit xorshift generator the engines keep per voice,
// individual, caller or event, and the values read from a stream state.
//
// Holds:
//   xorshift(state)     one step of a stream, returns the new state
//   uniformBipolar(x)   [-1, 1) from a state (24-bit resolution)
//   uniformOpen(x)      (0, 1] from a state (never 0, so safe under a log)
//   nonZero(x)          a stream's starting state: x, or 0x9E3779B9 for 0
//   lowbias32(x)        the lowbias32 integer hash, for values that must
//                       follow from their inputs alone (a note's flock, an
//                       ornament's marks)
//   hashedUniform(x)    [0, 1) from lowbias32(x)
//
// Usage: a stream is a plain uint32_t field. Seed it once with nonZero(...)
// of whatever the owner derives its randomness from (a stream at 0 would stay
// at 0 forever), then draw with uniformBipolar(xorshift(s)) or
// uniformOpen(xorshift(s)). Every draw costs one step; there is nothing to
// clear. The engine-wide generator with seeding and Gaussian values is
// lumbra::Rng in framework/dsp.h.
//
// Threads: plain functions on plain values, safe anywhere; nothing allocates.
#pragma once

#include <cstdint>

namespace lumbra {

// 32-bit xorshift step (13, 17, 5): advances `x` and returns the new state.
inline uint32_t xorshift(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Uniform in [-1, 1) from the top 24 bits of a stream state.
inline float uniformBipolar(uint32_t x) { return static_cast<float>(x >> 8) * (1.0f / 8388608.0f) - 1.0f; }

// Uniform in (0, 1] from the top 24 bits of a stream state.
inline float uniformOpen(uint32_t x) { return static_cast<float>((x >> 8) + 1u) * (1.0f / 16777216.0f); }

// A stream never starts at 0 (xorshift would stay there).
inline uint32_t nonZero(uint32_t x) { return x != 0 ? x : 0x9E3779B9u; }

// lowbias32: x ^= x >> 16; x *= 0x7FEB352D; x ^= x >> 15; x *= 0x846CA68B;
// x ^= x >> 16 (u32 arithmetic).
inline uint32_t lowbias32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Uniform in [0, 1) from the top 24 bits of lowbias32(x).
inline float hashedUniform(uint32_t x) { return static_cast<float>(lowbias32(x) >> 8) * (1.0f / 16777216.0f); }

}  // namespace lumbra
