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
// An id once given keeps its meaning, since hosts save state and automation
// by id: the slots of an engine added to the end of the list take blocks of
// kAddedSlotStride ids from 14016 on (its engine rows, slot rows at +200 and
// chain at +256), and the 36 slots and 37 chains above stay where they are.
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
// The slots the first layout holds, whose ids sit below the chains'.
inline constexpr uint32_t kLaidOutSlots = 36;
inline constexpr uint32_t kFirstFxId = kFirstSlotId + kSlotStride * kLaidOutSlots;  // 9280
inline constexpr uint32_t kFxStride = 128;
inline constexpr uint32_t kSceneChain = kSlotCount;  // the chain after every slot's (36 with nine engines)
inline constexpr uint32_t kSceneFxId = kFirstFxId + kFxStride * kLaidOutSlots;       // 13888
inline constexpr uint32_t kFirstAddedSlotId = kFirstFxId + kFxStride * (kLaidOutSlots + 1);  // 14016
inline constexpr uint32_t kAddedSlotStride = kSlotStride + kFxStride;

static_assert(kSlotCount >= kLaidOutSlots, "engines join the end of the list and never leave it");

// The size of the space with `slots` slots (14016 with the list's 36).
constexpr uint32_t hostParamCount(uint32_t slots) {
    return kFirstAddedSlotId + kAddedSlotStride * (slots - kLaidOutSlots);
}
inline constexpr uint32_t kHostParamCount = hostParamCount(kSlotCount);  // 14016 with nine engines

// The layer type slot s holds, its instance number among that type's slots
// (1..kInstancesPerType) and the first slot of a type.
constexpr int slotType(int slot) { return slot / static_cast<int>(kInstancesPerType); }
constexpr int slotInstance(int slot) { return slot % static_cast<int>(kInstancesPerType) + 1; }
constexpr int firstSlotOf(int type) { return type * static_cast<int>(kInstancesPerType); }

// The first id of slot s's engine and slot rows.
constexpr uint32_t slotBaseId(uint32_t slot) {
    return slot < kLaidOutSlots ? kFirstSlotId + kSlotStride * slot
                                : kFirstAddedSlotId + kAddedSlotStride * (slot - kLaidOutSlots);
}
constexpr uint32_t engineParamId(uint32_t slot, uint32_t param) { return slotBaseId(slot) + param; }
constexpr uint32_t slotParamId(uint32_t slot, uint32_t k) { return slotBaseId(slot) + kSlotParamOffset + k; }
// Chain b's row f, where chain `slots` is the scene's.
constexpr uint32_t fxParamId(uint32_t chain, uint32_t f, uint32_t slots = kSlotCount) {
    if (chain == slots) return kSceneFxId + f;
    if (chain < kLaidOutSlots) return kFirstFxId + kFxStride * chain + f;
    return slotBaseId(chain) + kSlotStride + f;
}

// What an id of the space addresses: the scene's rows, slot `index`'s engine
// and slot rows (row below kSlotParamOffset an engine row, from it on a
// kSlot row), or chain `index`'s rows. Ids outside every block are Scene.
struct IdPlace {
    enum Kind { Scene, Slot, Fx } kind;
    uint32_t index, row;
};
constexpr IdPlace placeOfId(uint32_t id, uint32_t slots = kSlotCount) {
    if (id < kFirstSlotId || id >= hostParamCount(slots)) return {IdPlace::Scene, 0, id};
    if (id < kFirstFxId) return {IdPlace::Slot, (id - kFirstSlotId) / kSlotStride, (id - kFirstSlotId) % kSlotStride};
    if (id < kSceneFxId) return {IdPlace::Fx, (id - kFirstFxId) / kFxStride, (id - kFirstFxId) % kFxStride};
    if (id < kFirstAddedSlotId) return {IdPlace::Fx, slots, id - kSceneFxId};
    const uint32_t slot = kLaidOutSlots + (id - kFirstAddedSlotId) / kAddedSlotStride;
    const uint32_t row = (id - kFirstAddedSlotId) % kAddedSlotStride;
    if (row < kSlotStride) return {IdPlace::Slot, slot, row};
    return {IdPlace::Fx, slot, row - kSlotStride};
}
// Whether the id is slot s's layer switch (kSlot row 0).
constexpr bool isLayerActiveId(uint32_t id) {
    const IdPlace place = placeOfId(id);
    return place.kind == IdPlace::Slot && place.row == kSlotParamOffset;
}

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
