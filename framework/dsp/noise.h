// Noise streams: the 32-bit xorshift generator the engines keep per voice,
// individual, caller or event, and the values read from a stream state.
//
// Holds:
//   xorshift(state)     one step of a stream, returns the new state
//   xorshiftAhead<N>(x) the state N steps after x, in four table reads
//   uniformBipolar(x)   [-1, 1) from a state (24-bit resolution)
//   uniformOpen(x)      (0, 1] from a state (never 0, so safe under a log)
//   nonZero(x)          a stream's starting state: x, or 0x9E3779B9 for 0
//   lowbias32(x)        the lowbias32 integer hash, for values that must
//                       follow from their inputs alone (a note's flock, an
//                       ornament's marks)
//   hashedUniform(x)    [0, 1) from lowbias32(x)
//   uniformNoiseDensity(rate)  power per Hz of uniformBipolar drawn once a
//                       sample at that rate
//   noiseRateScale(rate)  the amplitude that gives such noise the power per
//                       Hz it has at 48 kHz
//
// Usage: a stream is a plain uint32_t field. Seed it once with nonZero(...)
// of whatever the owner derives its randomness from (a stream at 0 would stay
// at 0 forever), then draw with uniformBipolar(xorshift(s)) or
// uniformOpen(xorshift(s)). Every draw costs one step; there is nothing to
// clear. The engine-wide generator with seeding and Gaussian values is
// lumbra::Rng in framework/dsp/dsp.h.
//
// Rate rule: noise drawn once a sample spreads unit variance over 0 .. rate/2,
// so a filter set in Hz passes less of it the higher the rate (3 dB less per
// doubling). Every engine keeps the level its presets were tuned with at
// 48 kHz by one of the two forms below: it normalises a fitted filter bank
// against uniformNoiseDensity(rate), or it multiplies the noise (or a gain
// that only scales it) by noiseRateScale(rate). The scale is exactly 1 at
// 48 kHz, and x * 1.0f is x, so renders at 48 kHz keep every bit.
//
// Threads: plain functions on plain values, safe anywhere; nothing allocates.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace lumbra {

// 32-bit xorshift step (13, 17, 5): advances `x` and returns the new state.
inline uint32_t xorshift(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// The xorshift step is linear over the bits of the state, so N steps are one
// fixed 32 x 32 bit matrix; its columns are dealt into one table per byte of
// the state (4 x 256 words, built at compile time).
template <uint32_t N>
struct XorshiftJump {
    static constexpr std::array<std::array<uint32_t, 256>, 4> build() {
        uint32_t column[32] = {};
        for (int b = 0; b < 32; ++b) {
            uint32_t x = 1u << b;
            for (uint32_t i = 0; i < N; ++i) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
            }
            column[b] = x;
        }
        std::array<std::array<uint32_t, 256>, 4> t{};
        for (int byte = 0; byte < 4; ++byte)
            for (int v = 0; v < 256; ++v) {
                uint32_t x = 0;
                for (int b = 0; b < 8; ++b)
                    if (v & (1 << b)) x ^= column[8 * byte + b];
                t[byte][v] = x;
            }
        return t;
    }
    static constexpr std::array<std::array<uint32_t, 256>, 4> kTable = build();
};

// The state N xorshift steps after x (x itself for N = 0), without stepping:
// what a stream reaches after N draws, for a reader that skips them.
template <uint32_t N>
inline uint32_t xorshiftAhead(uint32_t x) {
    const auto& t = XorshiftJump<N>::kTable;
    return t[0][x & 255u] ^ t[1][(x >> 8) & 255u] ^ t[2][(x >> 16) & 255u] ^ t[3][x >> 24];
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

// One-sided power per Hz of uniformBipolar drawn once a sample: variance 1/3
// over rate/2 Hz.
inline float uniformNoiseDensity(float rate) { return 2.0f / (3.0f * rate); }

// sqrt(rate / 48000): the amplitude that keeps noise drawn once a sample at
// its 48 kHz power per Hz; 1 exactly at 48 kHz, 1 for a rate that is not
// positive.
inline float noiseRateScale(double rate) {
    if (rate == 48000.0 || !(rate > 0.0)) return 1.0f;
    return static_cast<float>(std::sqrt(rate / 48000.0));
}

}  // namespace lumbra
