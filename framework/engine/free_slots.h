// Free slots: which slots of a pool are free, as bits, so that the lowest
// free slot from a point on is found without walking the taken ones (a word
// of 64 slots at a time, and a summary bit for every word that holds one).
//
// Usage:
//   FreeSlots free;  free.prepare(2048);      // prepare: allocates, none free
//   free.clear();                             // none free (a word per 64 slots)
//   free.give(slot);  free.take(slot);        // either twice is harmless
//   free.giveRange(from, to);
//   uint32_t s = free.firstFrom(from, limit); // limit where none is in [from, limit)
//   uint32_t s = free.nextAfter(cursor, limit); // from cursor, then from 0
//
// Threads: prepare allocates; everything else is plain arithmetic on the
// caller's thread (no allocation, no locks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumbra {

class FreeSlots {
public:
    // Room for slots 0 .. slots - 1, none of them free.
    void prepare(uint32_t slots) {
        words.assign((slots + 63) / 64, 0);
        summary.assign((words.size() + 63) / 64, 0);
        freeCount = 0;
    }
    void clear() {
        for (uint64_t& w : words) w = 0;
        for (uint64_t& s : summary) s = 0;
        freeCount = 0;
    }
    void give(uint32_t slot) {
        uint64_t& w = words[slot >> 6];
        const uint64_t bit = uint64_t{1} << (slot & 63);
        if (w & bit) return;
        w |= bit;
        summary[slot >> 12] |= uint64_t{1} << ((slot >> 6) & 63);
        ++freeCount;
    }
    void take(uint32_t slot) {
        uint64_t& w = words[slot >> 6];
        const uint64_t bit = uint64_t{1} << (slot & 63);
        if (!(w & bit)) return;
        w &= ~bit;
        if (w == 0) summary[slot >> 12] &= ~(uint64_t{1} << ((slot >> 6) & 63));
        --freeCount;
    }
    // Every slot of [from, to), a word at a time where a whole one is.
    void giveRange(uint32_t from, uint32_t to) {
        for (uint32_t slot = from; slot < to;) {
            if ((slot & 63) == 0 && to - slot >= 64) {
                uint64_t& w = words[slot >> 6];
                freeCount += 64 - static_cast<uint32_t>(__builtin_popcountll(w));
                w = ~uint64_t{0};
                summary[slot >> 12] |= uint64_t{1} << ((slot >> 6) & 63);
                slot += 64;
            } else {
                give(slot++);
            }
        }
    }
    bool isFree(uint32_t slot) const { return (words[slot >> 6] >> (slot & 63)) & 1u; }
    uint32_t count() const { return freeCount; }

    // The lowest free slot in [from, limit), or limit when there is none.
    uint32_t firstFrom(uint32_t from, uint32_t limit) const {
        if (from >= limit || freeCount == 0) return limit;
        uint32_t word = from >> 6;
        uint64_t bits = words[word] & (~uint64_t{0} << (from & 63));
        while (bits == 0) {
            // The next word that holds a free slot, from the summary.
            uint32_t group = (word + 1) >> 6;
            if (group >= summary.size()) return limit;
            uint64_t marks = (word + 1) & 63 ? summary[group] & (~uint64_t{0} << ((word + 1) & 63)) : summary[group];
            while (marks == 0) {
                if (++group >= summary.size()) return limit;
                marks = summary[group];
            }
            word = (group << 6) + static_cast<uint32_t>(__builtin_ctzll(marks));
            bits = words[word];
        }
        const uint32_t slot = (word << 6) + static_cast<uint32_t>(__builtin_ctzll(bits));
        return slot < limit ? slot : limit;
    }
    // The first free slot of [0, limit) from `cursor` on, wrapping round to 0
    // (a cursor at or past limit starts at 0); limit when there is none.
    uint32_t nextAfter(uint32_t cursor, uint32_t limit) const {
        if (cursor >= limit) cursor = 0;
        const uint32_t slot = firstFrom(cursor, limit);
        if (slot < limit || cursor == 0) return slot;
        const uint32_t wrapped = firstFrom(0, cursor);
        return wrapped < cursor ? wrapped : limit;
    }

private:
    std::vector<uint64_t> words;    // bit s & 63 of word s >> 6: slot s is free
    std::vector<uint64_t> summary;  // bit w & 63 of word w >> 6: word w is not 0
    uint32_t freeCount = 0;
};

}  // namespace lumbra
