// The host parameter table, built once.
#include "scene/layers/host_params.h"

#include <cstdio>
#include <deque>
#include <string>

#include "scene/layers/layers.h"
#include "scene/tables/table.h"

namespace lumbrascene {

// addSlot finds a slot's type by dividing by kInstancesPerType, so an extra slot would ask for a
// layer type that does not exist.
static_assert(kSlotCount == kInstancesPerType * kLayerTypeCount, "every type has its instances' slots");

namespace {

// Holds the rows indexed by id, next to the list of ids shown to the host. The two differ: blank
// and pinned ids have a row but are left out of hostIds.
struct FullTable {
    std::vector<lumbra::ParamDesc> rows;
    std::vector<uint32_t> hostIds;
    // Rows point straight at these characters, so the strings must never
    // move once added: a deque keeps its elements in place as it grows.
    std::deque<std::string> texts;

    const char* keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }

    // A copy of `source` with the id and the three texts replaced.
    void fill(uint32_t id, const lumbra::ParamDesc& source, std::string key, std::string name, std::string group) {
        // Range, default and the other fields come from the source row. The id must lie below
        // kHostParamCount, as rows is sized beforehand and not grown here.
        lumbra::ParamDesc row = source;
        row.id = id;
        row.key = keep(std::move(key));
        row.name = keep(std::move(name));
        row.group = keep(std::move(group));
        rows[id] = row;
    }

    FullTable() {
        rows.resize(kHostParamCount);
        // Blank every id first, so that gaps between blocks hold empty strings rather than null
        // pointers; isRealParam reads the first character of each key.
        for (uint32_t id = 0; id < kHostParamCount; ++id) {
            rows[id] = lumbra::ParamDesc{id, "", "", "", 0.0, 0.0, 0.0, 0, 0.0, 0.0, "", nullptr, 0, ""};
        }
        for (uint32_t i = 0; i < kSceneParamCount; ++i) {
            rows[i] = kScene[i];
            hostIds.push_back(i);
        }
        // The order of the pushes from here on is the order of saved state, so moving a block
        // changes what the host sees.
        for (uint32_t f = 0; f < kFxParamCount; ++f) {
            const lumbra::ParamDesc& src = kFx[f];
            const std::string group = src.group;
            fill(kSceneFxId + f, src, std::string("scene_") + src.key, "Scene " + group + " " + src.name,
                 "Scene/" + group);
            hostIds.push_back(kSceneFxId + f);
        }
        for (uint32_t s = 0; s < kSlotCount; ++s) addSlot(s);
    }

    void addSlot(uint32_t s) {
        // With four instances per type, slot 5 is type 1, instance 2.
        const LayerType& type = layerType(static_cast<int>(s / kInstancesPerType));
        const int instance = static_cast<int>(s % kInstancesPerType) + 1;
        char displayBuf[32];
        char keyBuf[32];
        // Each buffer holds 31 characters, so a label may have 29 at most; beyond that the
        // instance number is cut off and keys of the same type collide.
        std::snprintf(displayBuf, sizeof displayBuf, "%s %d", type.label, instance);
        std::snprintf(keyBuf, sizeof keyBuf, "%s%d_", type.label, instance);
        for (char* c = keyBuf; *c != '\0'; ++c) {
            // Lowercases plain ASCII letters only, independent of the locale: "Rain1_" becomes
            // "rain1_".
            if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
        }
        const std::string p = displayBuf;
        const std::string k = keyBuf;

        const lumbra::ParamDesc* engine = type.params();
        // Engine rows must end below kSlotParamOffset (200), where the slot rows begin, or the
        // next loop would overwrite them.
        for (uint32_t e = 0; e < type.paramCount; ++e) {
            const lumbra::ParamDesc& src = engine[e];
            fill(engineParamId(s, e), src, k + src.key, p + " " + src.name, p + "/" + src.group);
            // A pinned row is still filled, so its id counts as real, but the host is not offered
            // it.
            if (pinnedParam(type, e) == nullptr) hostIds.push_back(engineParamId(s, e));
        }
        for (uint32_t i = 0; i < kSlotParamCount; ++i) {
            // A skipped row leaves its id blank instead of closing the gap, so the ids after it do
            // not shift.
            if (!slotParamApplies(type, i)) continue;
            const lumbra::ParamDesc& src = kSlot[i];
            fill(slotParamId(s, i), src, k + src.key, p + " " + src.name, p + "/Mixer");
            hostIds.push_back(slotParamId(s, i));
        }
        for (uint32_t f = 0; f < kFxParamCount; ++f) {
            const lumbra::ParamDesc& src = kFx[f];
            fill(fxParamId(s, f), src, k + src.key, p + " " + src.group + " " + src.name, p + "/" + src.group);
            hostIds.push_back(fxParamId(s, f));
        }
    }
};

// Function-local static: the first caller builds it, concurrent first
// callers wait for that build, later readers take no lock.
const FullTable& table() {
    static const FullTable instance;
    return instance;
}

}  // namespace

// The pointer stays valid for later callers because rows is not resized after construction.
const lumbra::ParamDesc* fullTable() { return table().rows.data(); }

const std::vector<uint32_t>& hostParamIds() { return table().hostIds; }

bool isRealParam(uint32_t id) {
    // Tested before table() is touched, which also keeps the index in bounds.
    if (id >= kHostParamCount) return false;
    return table().rows[id].key[0] != '\0';
}

}  // namespace lumbrascene
