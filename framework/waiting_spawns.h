// Waiting spawns: the sounds that found an engine's event pool full while
// the voices of a block ran, each kept with the sample it arrived at, so the
// pool can place them there once it has rendered up to that sample: a slot
// freed earlier in the same block is free for them, as it would be had the
// block begun at their sample. So a full pool keeps and gives up the same
// sounds at every block size.
//
// Usage:
//   WaitingSpawns<Event> waiting;
//   waiting.prepare(room);                       // prepare: allocates
//   Event* e = waiting.add(sampleInBlock);       // null past the room
//   if (waiting.empty()) renderPool(0, frames);
//   else waiting.placeInOrder(frames, renderPool, placeOne);
//   waiting.clear();                             // reset, all sound off
//
// Threads: prepare allocates; add, clear and placeInOrder run on the audio
// thread (no allocation, no locks).
#pragma once

#include <algorithm>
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
    // to each one's sample, then place(item, sample) gives it a slot. Ends
    // with the rest of the block rendered and the list empty.
    template <class Render, class Place>
    void placeInOrder(uint32_t frames, Render&& render, Place&& place) {
        const uint32_t n = count;
        count = 0;
        for (uint32_t k = 0; k < n; ++k) order[k] = k;
        std::sort(order.begin(), order.begin() + n,
                  [this](uint32_t a, uint32_t b) { return at[a] < at[b] || (at[a] == at[b] && a < b); });
        uint32_t done = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t w = order[k];
            const uint32_t sample = std::min(at[w], frames);
            if (sample > done) {
                render(done, sample - done);
                done = sample;
            }
            place(items[w], sample);
        }
        if (frames > done) render(done, frames - done);
    }

    std::vector<Item> items;
    std::vector<uint32_t> at;     // the sample of the block each one arrived at
    std::vector<uint32_t> order;  // placeInOrder's scratch
    uint32_t count = 0;
};

}  // namespace lumbra
