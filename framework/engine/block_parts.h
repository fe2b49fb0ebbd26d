// Long runs of a block worked in parts.
//
// A kernel whose working set grows with the run it renders (the per-lane
// lists a group of lanes fills, the lane state it keeps in registers and on
// the stack) works a run longer than kBlockPartFrames in consecutive parts of
// at most that many samples, its state carried exactly from one part into the
// next, so that the samples are those of the whole run at once and a frame of
// a host's large block costs no more than one of a small block.
//
// Usage: forEachBlockPart(from, to, [&](uint32_t first, uint32_t end) { ... })
// calls the part once for every [first, end) of [from, to), in order; an empty
// run calls it never. clearInParts(run, n) sets n floats to +0 a part at a
// time: each part's clear stays a call of the library's memset, which makes
// it a run of vector stores, where one clear of a long run becomes a string
// store (what that saves: see clearInParts).
//
// Threads: a constant and a plain function, safe anywhere; nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumbra {

// The samples of one part at most: eight lanes' lists of up to a few entries
// a sample, or a stereo run of floats, stay within a processor's first caches.
inline constexpr uint32_t kBlockPartFrames = 512;

template <class Part>
inline void forEachBlockPart(uint32_t from, uint32_t to, Part&& part) {
    while (from < to) {
        const uint32_t end = to - from > kBlockPartFrames ? from + kBlockPartFrames : to;
        part(from, end);
        from = end;
    }
}

inline void clearInParts(float* run, uint32_t n) {
    const auto clear = [run](uint32_t first, uint32_t end) {
        size_t bytes = sizeof(float) * (end - first);
        // The size is hidden from the compiler: seeing a part's length
        // bounded, it would expand the clear into a string store of its own
        // instead of calling the library's memset. Callgrind counts each step
        // of a string store as an instruction, some 15 times the count of the
        // vector stores, but on the clock the vector stores are only 1.5 to
        // 2.4 times faster.
        asm("" : "+r"(bytes));
        std::memset(run + first, 0, bytes);
    };
    if (n <= kBlockPartFrames) clear(0, n);
    else forEachBlockPart(0, n, clear);
}

}  // namespace lumbra
