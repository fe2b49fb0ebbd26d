#include "framework/engine_frame.h"

#include <algorithm>
#include <chrono>

#include "framework/lanes.h"

namespace lumbra {

uint32_t prepareSeed(std::atomic<uint32_t>& instanceCounter) {
    const uint32_t clock = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const uint32_t instance = instanceCounter.fetch_add(1, std::memory_order_relaxed) + 1u;
    return clock ^ (instance * 0x9E3779B9u);
}

void mixRoom(Space& room, float amount, float* left, float* right, uint32_t frames, float dryDrop) {
    if (!(amount > 0.001f)) return;
    const float dryShare = 1.0f - dryDrop * amount;
    // The room renders in runs through a small wet buffer on the stack.
    constexpr uint32_t kChunk = 128;
    float wetL[kChunk], wetR[kChunk];
    for (uint32_t done = 0; done < frames; done += kChunk) {
        const uint32_t n = std::min(frames - done, kChunk);
        float* l = left + done;
        float* r = right + done;
        room.process(l, r, wetL, wetR, n);
        // Four at a time by hand: the compiler leaves loops of unknown
        // length unvectorized at this optimization level.
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            storeLanes(l + i, loadLanes<4>(wetL + i) * amount + loadLanes<4>(l + i) * dryShare);
            storeLanes(r + i, loadLanes<4>(wetR + i) * amount + loadLanes<4>(r + i) * dryShare);
        }
        for (; i < n; ++i) {
            l[i] = wetL[i] * amount + l[i] * dryShare;
            r[i] = wetR[i] * amount + r[i] * dryShare;
        }
    }
}

}  // namespace lumbra
