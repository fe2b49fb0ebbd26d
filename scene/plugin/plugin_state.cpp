// The scene's parameter list for the host, its value accessor for the
// window, and the "LSCN" state stream.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plugins/plugin_support.h"
#include "plugins/state_stream.h"
#include "scene/plugin/plugin.h"

namespace lumbrascene {

namespace {

constexpr char kStateMagic[4] = {'L', 'S', 'C', 'N'};
// The record version written; a load takes this one and the ones before it.
constexpr uint32_t kStateVersion = 1;
constexpr uint32_t kMaxNameBytes = 4096;

// One preset name and its edited flag as the stream carries them.
bool readName(const clap_istream_t* stream, std::string& name, bool& edited) {
    uint8_t flag = 0;
    if (!lumbra::plugin::readString(stream, name, kMaxNameBytes)) return false;
    if (!lumbra::plugin::readAll(stream, &flag, 1)) return false;
    edited = flag != 0;
    return true;
}

void putName(std::vector<uint8_t>& out, const PresetState& preset) {
    lumbra::plugin::putString(out, preset.name, kMaxNameBytes);
    const uint8_t flag = preset.edited ? 1 : 0;
    out.push_back(flag);
}

}  // namespace

bool LumbraScenePlugin::hostParamInfo(uint32_t index, clap_param_info_t* info) {
    const std::vector<uint32_t>& ids = hostParamIds();
    if (index >= ids.size() || !info) return false;
    const uint32_t id = ids[index];
    lumbra::plugin::describeParam(fullTable()[id], info);
    // The window's layer switch: stepped and hidden from the host's lists.
    if (isLayerActiveId(id)) info->flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_HIDDEN;
    return true;
}

double LumbraScenePlugin::paramValue(uint32_t id) const { return id < kHostParamCount ? storedValue(id) : 0.0; }

bool LumbraScenePlugin::stateSave(const clap_ostream_t* stream) const {
    const std::vector<uint32_t>& ids = hostParamIds();
    std::vector<uint8_t> bytes;
    bytes.reserve(12 + 12 * ids.size() + 5 * (kSlotCount + 1));
    lumbra::plugin::putBytes(bytes, kStateMagic, 4);
    lumbra::plugin::putU32(bytes, kStateVersion);
    lumbra::plugin::putU32(bytes, static_cast<uint32_t>(ids.size()));
    for (uint32_t id : ids) {
        lumbra::plugin::putU32(bytes, id);
        lumbra::plugin::putF64(bytes, storedValue(id));
    }
    {
        std::lock_guard<std::recursive_mutex> lock(const_cast<LumbraScenePlugin*>(this)->editor.mutex);
        putName(bytes, scenePreset);
        for (const PresetState& preset : layerPresets) putName(bytes, preset);
    }
    return lumbra::plugin::writeAll(stream, bytes.data(), bytes.size());
}

// Nothing changes unless the header and every pair arrive and every value is
// a number; the names after the pairs are taken all together or not at all,
// and a stream that ends before or among them still loads its values.
bool LumbraScenePlugin::stateLoad(const clap_istream_t* stream) {
    uint8_t header[12];
    if (!lumbra::plugin::readAll(stream, header, sizeof(header))) return false;
    if (std::memcmp(header, kStateMagic, 4) != 0) return false;
    if (lumbra::plugin::getU32(header + 4) > kStateVersion) return false;
    const uint32_t count = lumbra::plugin::getU32(header + 8);
    if (count > kHostParamCount) return false;

    std::vector<uint8_t> pairs(static_cast<size_t>(count) * 12);
    if (count > 0 && !lumbra::plugin::readAll(stream, pairs.data(), pairs.size())) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isfinite(lumbra::plugin::getF64(pairs.data() + 12 * i + 4))) return false;

    // A state saved before the list's later engines had slots ends after the
    // names of the slots it had, at least the first kLaidOutSlots: those are
    // whole too, and the slots it never had take no name.
    PresetState names[kSlotCount + 1];
    uint32_t namesRead = 0;
    for (PresetState& preset : names) {
        if (!readName(stream, preset.name, preset.edited)) break;
        ++namesRead;
    }
    const bool namesWhole = namesRead >= kLaidOutSlots + 1;

    // Every id's final value (the record's, else the default) is known
    // before any is stored, and each is stored once: the audio thread reads
    // `layer_active` every sub-block, and a slot the state keeps must never
    // read 0 on the way (it would release its layer and start it again).
    const lumbra::ParamDesc* table = fullTable();
    std::vector<double> loaded(kHostParamCount);
    for (uint32_t id = 0; id < kHostParamCount; ++id) loaded[id] = isRealParam(id) ? table[id].defaultValue : 0.0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = lumbra::plugin::getU32(pairs.data() + 12 * i);
        if (!isRealParam(id)) continue;
        const lumbra::ParamDesc& row = table[id];
        const double v = lumbra::plugin::getF64(pairs.data() + 12 * i + 4);
        loaded[id] = v < row.min ? row.min : (v > row.max ? row.max : v);
    }
    for (uint32_t id = 0; id < kHostParamCount; ++id) storeValue(id, loaded[id]);
    {
        std::lock_guard<std::recursive_mutex> lock(editor.mutex);
        if (namesWhole) {
            scenePreset.name = std::move(names[0].name);
            scenePreset.edited = names[0].edited;
            for (uint32_t s = 0; s < kSlotCount; ++s) {
                const bool read = s + 1 < namesRead;
                layerPresets[s].name = read ? std::move(names[s + 1].name) : std::string();
                layerPresets[s].edited = read && names[s + 1].edited;
            }
        }
        // The library finds the scene's preset by its name from now on.
        scenePreset.source.clear();
    }

    sceneDirty.store(true);
    for (auto& d : slotDirty) d.store(true);
    for (auto& d : fxDirty) d.store(true);
    ensureEngines();
    ensureFx();
    editor.rescanParamsNow();
    return true;
}

}  // namespace lumbrascene
