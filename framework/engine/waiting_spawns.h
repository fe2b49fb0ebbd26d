// Waiting spawns: the sounds that found an engine's event pool full while
// the voices of a block ran, each kept with the sample it arrived at, so the
// pool can place them there once it has rendered up to that sample: a slot
// freed earlier in the same block is free for them, as it would be had the
// block begun at their sample. So a full pool keeps and gives up the same
// sounds at every block size.
//
// A full pool that holds many spawns would render in as many short parts,
// most of which free nothing. PoolEnds keeps, for every slot, the earliest
// sample its sound may end at (no sooner: decaySamplesAtLeast), so that
// placeInOrder renders up to a spawn's sample only where a slot may be found
// there. A part that frees nothing followed by a spawn that finds no slot
// changes nothing, so leaving both out gives the same samples.
//
// Usage:
//   WaitingSpawns<Event> waiting;  PoolEnds ends;
//   waiting.prepare(room); ends.prepare(poolSize);   // prepare: allocates
//   Event* e = waiting.add(sampleInBlock);           // null past the room
//   if (waiting.empty()) renderPool(0, frames);
//   else {
//       ends.start(pool, used, frames, soundsAtLeast);  // a lower bound of each end
//       waiting.placeInOrder(frames,
//           [&](uint32_t first, uint32_t n) { renderPool(first, n); ends.look(pool); },
//           [&](const Event& w, uint32_t at) {
//               // a slot for w, else ends.full() and return; then
//               ends.placed(slot, wasFree, at, soundsAtLeast(*slot));
//           },
//           [&](uint32_t at) { return ends.mayPlace(at); });
//   }
//   waiting.clear();                                 // reset, all sound off
//
// Threads: prepare allocates; everything else runs on the audio thread (no
// allocation, no locks).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumbra {

template <class Item>
struct WaitingSpawns {
    // Room for `room` spawns in a block; the ones past it are dropped.
    void prepare(size_t room) {
        items.assign(room, Item{});
        at.assign(room, 0);
        order.assign(room, 0);
        starts.assign(room + 1, 0);
        count = 0;
    }
    void clear() { count = 0; }
    bool empty() const { return count == 0; }

    // A zeroed entry to fill, waiting for sample `sample` of the block; null
    // when the room is used up.
    Item* add(uint32_t sample) {
        if (count >= items.size()) return nullptr;
        at[count] = sample;
        items[count] = Item{};
        return &items[count++];
    }

    // In the order of their samples (among equals in the order added):
    // render(first, frames) renders the pool over that part of the block up
    // to each one's sample, then place(item, sample) gives it a slot. Where
    // mayPlace(sample) is false (the pool certainly has no slot to give
    // there, and rendering up to it would free none) both are left out and
    // the spawn is dropped, as place would drop it. Ends with the rest of the
    // block rendered and the list empty.
    template <class Render, class Place, class MayPlace>
    void placeInOrder(uint32_t frames, Render&& render, Place&& place, MayPlace&& mayPlace) {
        const uint32_t n = count;
        count = 0;
        sortBySample(n, frames);
        uint32_t done = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t w = order[k];
            const uint32_t sample = std::min(at[w], frames);
            if (!mayPlace(sample)) continue;
            if (sample > done) {
                render(done, sample - done);
                done = sample;
            }
            place(items[w], sample);
        }
        if (frames > done) render(done, frames - done);
    }

    template <class Render, class Place>
    void placeInOrder(uint32_t frames, Render&& render, Place&& place) {
        placeInOrder(frames, render, place, [](uint32_t) { return true; });
    }

    // visit(item, sample) for every spawn in the order of their samples
    // (among equals in the order added), each sample no later than `frames`;
    // ends with the list empty. For a caller that decides where the spawns
    // go before it renders.
    template <class Visit>
    void inOrder(uint32_t frames, Visit&& visit) {
        const uint32_t n = count;
        count = 0;
        sortBySample(n, frames);
        for (uint32_t k = 0; k < n; ++k) visit(items[order[k]], std::min(at[order[k]], frames));
    }

    // The spawns in the order inOrder visits them, for a caller that takes
    // them in runs: afterwards the k-th of the `count` is items[order[k]],
    // at sampleOf(k). The list keeps them until clear().
    void sortInOrder(uint32_t frames) {
        sortBySample(count, frames);
        sortedFrames = frames;
    }
    uint32_t sampleOf(uint32_t k) const { return std::min(at[order[k]], sortedFrames); }

    std::vector<Item> items;
    std::vector<uint32_t> at;      // the sample of the block each one arrived at
    std::vector<uint32_t> order;   // the sort's result
    std::vector<uint32_t> starts;  // the sort's counts, one per sample
    uint32_t count = 0;

private:
    uint32_t sortedFrames = 0;  // the block sortInOrder clamped the samples to

    // order[0 .. n) = 0 .. n - 1 by sample (clamped to frames), stably: by
    // counting, where the block fits the room prepare made.
    void sortBySample(uint32_t n, uint32_t frames) {
        if (static_cast<size_t>(frames) + 1 >= starts.size()) {
            for (uint32_t k = 0; k < n; ++k) order[k] = k;
            std::sort(order.begin(), order.begin() + n, [this, frames](uint32_t a, uint32_t b) {
                const uint32_t sa = std::min(at[a], frames), sb = std::min(at[b], frames);
                return sa < sb || (sa == sb && a < b);
            });
            return;
        }
        for (uint32_t s = 0; s <= frames + 1; ++s) starts[s] = 0;
        for (uint32_t k = 0; k < n; ++k) ++starts[std::min(at[k], frames) + 1];
        for (uint32_t s = 1; s <= frames + 1; ++s) starts[s] += starts[s - 1];
        for (uint32_t k = 0; k < n; ++k) order[starts[std::min(at[k], frames)]++] = k;
    }
};

// How many times at the least `level` is multiplied by `factor` (each
// product rounded to a float) before it falls below `floor`: 0 where it
// already is (or is not a number), kForever where it never falls (a factor
// of 1 or more). Each rounding keeps at least 1 - 2^-24 of the exact
// product, so the count of the exact products, taken with twice that loss
// and one less, is never more than the rounded one's.
inline constexpr uint32_t kForever = UINT32_MAX;
inline uint32_t decaySamplesAtLeast(float level, float factor, float floor) {
    if (!(level >= floor)) return 0;
    if (!(factor < 1.0f)) return kForever;
    if (!(factor > 0.0f)) return 0;
    const double perSample = std::log(static_cast<double>(factor)) + std::log1p(-0x1p-23);
    const double n = std::log(static_cast<double>(floor) / static_cast<double>(level)) / perSample - 1.0;
    if (!(n > 0.0)) return 0;
    return n >= 1e9 ? kForever : static_cast<uint32_t>(n);
}

// The earliest samples of the block at which the sounds of a full pool may
// end, and its free slots, for placeInOrder's mayPlace. Samples count from
// the block's start; an end "no sooner than" is all it needs, so any lower
// bound of a sound's end will do (a lower one only renders more parts).
// Only the slots whose sounds may end within the block (kept in slot order)
// are looked at again after each part.
class PoolEnds {
public:
    void prepare(size_t slots) {
        ends.assign(slots, kForever);
        soon.clear();
        soon.reserve(slots);
    }

    // At the block's start (`frames` long): the free slots of
    // pool[0 .. used) (items with an `active` flag), and the others' sounds,
    // each ending no sooner than soundsAtLeast(item) samples into the block.
    template <class Item, class SoundsAtLeast>
    void start(const Item* pool, uint32_t used, uint32_t frames, SoundsAtLeast&& soundsAtLeast) {
        used = std::min<uint32_t>(used, static_cast<uint32_t>(ends.size()));
        blockEnd = frames;
        freeSlots = 0;
        earliest = kForever;
        soon.clear();
        for (uint32_t i = 0; i < used; ++i) {
            if (!pool[i].active) {
                ++freeSlots;
                continue;
            }
            ends[i] = soundsAtLeast(pool[i]);
            if (ends[i] > frames) continue;
            soon.push_back(i);
            earliest = std::min(earliest, ends[i]);
        }
    }

    // After a part is rendered: the slots it freed, and the earliest end of
    // the sounds still there.
    template <class Item>
    void look(const Item* pool) {
        earliest = kForever;
        size_t kept = 0;
        for (const uint32_t slot : soon) {
            if (!pool[slot].active) {
                ++freeSlots;
                continue;
            }
            soon[kept++] = slot;
            earliest = std::min(earliest, ends[slot]);
        }
        soon.resize(kept);
    }

    // A spawn took `slot` at sample `at` (a free one, else one whose sound
    // it gave up, which is among the slots that may end within the block); its sound ends no sooner than
    // `soundsAtLeast` samples later.
    void placed(uint32_t slot, bool wasFree, uint32_t at, uint32_t soundsAtLeast) {
        if (slot >= ends.size()) return;
        const uint32_t end = soundsAtLeast >= kForever - at ? kForever : at + soundsAtLeast;
        ends[slot] = end;
        if (!wasFree) {
            // The sound given up may have been the earliest.
            earliest = kForever;
            for (const uint32_t s : soon) earliest = std::min(earliest, ends[s]);
            return;
        }
        earliest = std::min(earliest, end);
        if (freeSlots > 0) --freeSlots;
        if (end > blockEnd) return;
        // Into its place in slot order (within the room prepare made).
        soon.insert(std::upper_bound(soon.begin(), soon.end(), slot), slot);
    }
    // A spawn found no slot.
    void full() { freeSlots = 0; }

    uint32_t free() const { return freeSlots; }
    // Whether a spawn at `sample` may find a slot: one is free, or a sound
    // may have ended by then.
    bool mayPlace(uint32_t sample) const { return !leaveOutIdleParts || freeSlots > 0 || earliest <= sample; }

    // Off, every waiting spawn renders up to its sample and searches the
    // whole pool: the reference the tests hold the shortcut to.
    bool leaveOutIdleParts = true;

private:
    std::vector<uint32_t> ends;  // per slot, while its sound lasts
    std::vector<uint32_t> soon;
    uint32_t blockEnd = 0;
    uint32_t freeSlots = 0;
    uint32_t earliest = kForever;
};

}  // namespace lumbra
