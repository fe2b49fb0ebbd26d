// The scene's host parameter space: fixed ids covering the scene, every
// layer slot (kInstancesPerType of each engine of instruments/engines.h)
// and every effects chain, whether or not a layer is there, so automation
// and saved state survive layers coming and going. With the list's nine
// engines, 36 slots and 14016 ids:
//
//   0..14                   kScene rows
//   64 + 256 s + e          engine parameter e of slot s (0..35)
//   264 + 256 s + k         kSlot row k of slot s, where it applies
//   9280 + 128 b + f        kFx row f of chain b (0..35 the slots, 36 the scene)
//   every other id          blank: empty texts, zero range, not real
//
// Keys, names and groups of a slot carry its type's label and instance
// number (rain1_gain, "Rain 1 Output Gain", "Rain 1/Output").
//
// Threads: the table is built once, by whichever of the three functions
// runs first (a second thread arriving meanwhile waits), and read without
// locks afterwards from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/presets/params.h"
#include "instruments/engines.h"

namespace lumbrascene {

inline constexpr uint32_t kInstancesPerType = 4;
inline constexpr uint32_t kSlotCount = kInstancesPerType * lumbra::kEngineCount;
inline constexpr uint32_t kFirstSlotId = 64;
inline constexpr uint32_t kSlotStride = 256;
inline constexpr uint32_t kSlotParamOffset = 200;
inline constexpr uint32_t kFirstFxId = kFirstSlotId + kSlotStride * kSlotCount;  // 9280
inline constexpr uint32_t kFxStride = 128;
inline constexpr uint32_t kSceneChain = kSlotCount;                             // chain 36
inline constexpr uint32_t kSceneFxId = kFirstFxId + kFxStride * kSceneChain;    // 13888
inline constexpr uint32_t kHostParamCount = kFirstFxId + kFxStride * (kSlotCount + 1);  // 14016

// The layer type slot s holds, its instance number among that type's slots
// (1..kInstancesPerType) and the first slot of a type.
constexpr int slotType(int slot) { return slot / static_cast<int>(kInstancesPerType); }
constexpr int slotInstance(int slot) { return slot % static_cast<int>(kInstancesPerType) + 1; }
constexpr int firstSlotOf(int type) { return type * static_cast<int>(kInstancesPerType); }

constexpr uint32_t engineParamId(uint32_t slot, uint32_t param) { return kFirstSlotId + kSlotStride * slot + param; }
constexpr uint32_t slotParamId(uint32_t slot, uint32_t k) {
    return kFirstSlotId + kSlotStride * slot + kSlotParamOffset + k;
}
constexpr uint32_t fxParamId(uint32_t chain, uint32_t f) { return kFirstFxId + kFxStride * chain + f; }

// Row 0 of the kHostParamCount rows, row i carrying id i.
const lumbra::ParamDesc* fullTable();
// The ids the host is shown, in host order (also the order of saved state):
// the scene, the scene chain, then each slot's engine ids (pinned ones left
// out), its slot rows and its chain. The same vector on every call.
const std::vector<uint32_t>& hostParamIds();
// Whether the id stands for a parameter (pinned engine ids do; ids of
// kHostParamCount and above never, without building the table).
bool isRealParam(uint32_t id);

}  // namespace lumbrascene
