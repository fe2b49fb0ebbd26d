#include "scene/document/scene_preset.h"

#include <array>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "framework/presets/nearest_names.h"
#include "framework/presets/preset_library.h"
#include "scene/layers/host_params.h"
#include "scene/layers/layers.h"

namespace lumbrascene {

// The reader's record of the layer section it is in. `type` is -1 while no
// section is open or the open one names no known type.
struct PendingLayer {
    int type = -1;
    unsigned layerLine = 0;      // the line of the section's layer line
    unsigned layerFromLine = 0;  // the line of its layer_from line
    std::string layerFrom;
    std::string layerPreset;
    std::string engineLines;  // every other line, trimmed, each with a line feed
    std::vector<std::pair<uint32_t, double>> slotValues;
    std::vector<std::pair<uint32_t, double>> fxValues;
};

namespace {

constexpr lumbra::PresetContext kSlotContext{kPluginName, kPresetExtension, kSlot, kSlotParamCount};
constexpr lumbra::PresetContext kFxContext{kPluginName, kPresetExtension, kFx, kFxParamCount};

// Preset names match ignoring ASCII case.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && lumbra::equalsIgnoringAsciiCase(a, b.c_str());
}

// A preset name's key: ASCII letters in lower case. Two names match (as
// sameName has it) exactly when their keys are equal and hold no NUL byte.
std::string nameKey(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// One built-in layer preset as read: its text and what it holds.
struct BuiltinLayerPreset {
    const char* text;
    lumbra::PresetData data;
};

// A layer type's built-in presets, each read once, found by the key of
// its name; of several with one name, the first in table order.
struct BuiltinLayerPresets {
    std::unordered_map<std::string, BuiltinLayerPreset> byKey;

    explicit BuiltinLayerPresets(int type) {
        const lumbra::PresetLibrarySpec spec = layerType(type).library();
        for (uint32_t i = 0; i < spec.builtinCount; ++i) {
            const lumbra::BuiltinPreset& row = spec.builtins[i];
            if (row.text == nullptr) continue;
            lumbra::PresetData data;
            std::string error;
            if (!lumbra::parsePreset(spec.context, row.text, std::strlen(row.text), data, error)) continue;
            if (data.name.find('\0') != std::string::npos) continue;  // matches no name
            std::string key = nameKey(data.name);
            byKey.try_emplace(std::move(key), BuiltinLayerPreset{row.text, std::move(data)});
        }
    }

    const BuiltinLayerPreset* find(const std::string& name) const {
        if (name.find('\0') != std::string::npos) return nullptr;
        const auto it = byKey.find(nameKey(name));
        return it == byKey.end() ? nullptr : &it->second;
    }
};

// Type T's built-in presets, read at the first call under the thread-safe
// initialisation of function-local statics and constant after it.
template <int T>
const BuiltinLayerPresets& builtinLayerPresetsOf() {
    static const BuiltinLayerPresets presets(T);
    return presets;
}

template <int... T>
constexpr std::array<const BuiltinLayerPresets& (*)(), sizeof...(T)> builtinLayerPresetTable(
    std::integer_sequence<int, T...>) {
    return {&builtinLayerPresetsOf<T>...};
}

// The built-in presets of `type` (a layer type index), each type's read
// when first asked for.
const BuiltinLayerPresets& builtinLayerPresets(int type) {
    static constexpr auto kTable = builtinLayerPresetTable(std::make_integer_sequence<int, kLayerTypeCount>{});
    if (type < 0 || type >= kLayerTypeCount) type = 0;  // as layerType() takes it
    return kTable[static_cast<size_t>(type)]();
}

// The built-in preset of `type` called `name` (ASCII case ignored), or null.
const BuiltinLayerPreset* findBuiltinLayerPreset(int type, const std::string& name) {
    return builtinLayerPresets(type).find(name);
}

// The user preset of `type` called `name` as the framework writer formats
// it, or "" (the user folder scanned, the built-ins left out).
std::string findUserLayerPresetText(int type, const std::string& name) {
    lumbra::PresetLibrarySpec spec = layerType(type).library();
    spec.builtins = nullptr;
    spec.builtinCount = 0;
    for (const lumbra::GuiPreset& entry : lumbra::scanPresetLibrary(spec)) {
        if (entry.path.empty() || !sameName(entry.name, name)) continue;
        lumbra::PresetData data;
        std::string error;
        if (lumbra::parsePresetFile(spec.context, entry.path, data, error)) return lumbra::formatPreset(spec.context, data);
    }
    return "";
}

// The layer's engine values from what a preset of its type holds: every
// row back to its default, then the preset's values in order; its name, if
// any, becomes the layer's.
void applyPresetData(const LayerType& t, const lumbra::PresetData& data, SceneLayer& layer) {
    const lumbra::ParamDesc* params = t.params();
    layer.values.resize(t.paramCount);
    for (uint32_t i = 0; i < t.paramCount; ++i) layer.values[i] = params[i].defaultValue;
    for (const auto& [id, value] : data.values) {
        if (id < t.paramCount) layer.values[id] = value;
    }
    if (!data.name.empty()) layer.name = data.name;
}

// The layer's engine values from the preset of its type called `name`: a
// built-in (as read once), else a user preset. False with the reason in
// `error` ("" when no preset has the name) and the layer untouched when
// none is found or it does not read.
bool applyLayerPresetNamed(int type, const std::string& name, SceneLayer& layer, std::string& error) {
    if (const BuiltinLayerPreset* builtin = findBuiltinLayerPreset(type, name)) {
        applyPresetData(layerType(type), builtin->data, layer);
        return true;
    }
    const std::string text = findUserLayerPresetText(type, name);
    error.clear();
    return !text.empty() && applyLayerPreset(type, text, layer, error);
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

lumbra::PresetContext typeContext(const LayerType& type) { return type.library().context; }

// The framework text of `data` under `ctx` without its two header lines and
// without the line feeds that then lead it: the group blocks alone.
std::string presetBody(const lumbra::PresetContext& ctx, const lumbra::PresetData& data) {
    const std::string text = lumbra::formatPreset(ctx, data);
    size_t pos = text.find('\n');
    pos = pos == std::string::npos ? text.size() : text.find('\n', pos + 1);
    pos = pos == std::string::npos ? text.size() : pos + 1;
    while (pos < text.size() && text[pos] == '\n') ++pos;
    return text.substr(pos);
}

lumbra::PresetData valuesOnly(const double* values, uint32_t count) {
    lumbra::PresetData data;
    data.values.reserve(count);
    for (uint32_t i = 0; i < count; ++i) data.values.emplace_back(i, values[i]);
    return data;
}

// The effect kinds of one chain that hold any setting off its default, each
// as its group line and all its rows, kinds separated by a blank line; ""
// for a chain at its defaults.
std::string fxBody(const double* fx) {
    lumbra::PresetData data;
    for (uint32_t k = 0; k < kFxKindCount; ++k) {
        const FxKindDesc& kind = kFxKinds[k];
        bool changed = false;
        for (uint32_t r = kind.first; r < kind.first + kind.count; ++r) changed |= fx[r] != kFx[r].defaultValue;
        if (!changed) continue;
        for (uint32_t r = kind.first; r < kind.first + kind.count; ++r) data.values.emplace_back(r, fx[r]);
    }
    return presetBody(kFxContext, data);
}

// The slot lines of a layer: the rows that apply to its type, without the
// block's group line and never layer_active.
std::string slotLines(const LayerType& type, const double* slot) {
    lumbra::PresetData data;
    for (uint32_t k = kSlotLevel; k < kSlotParamCount; ++k) {
        if (slotParamApplies(type, k)) data.values.emplace_back(k, slot[k]);
    }
    const std::string body = presetBody(kSlotContext, data);
    const size_t nl = body.find('\n');
    return nl == std::string::npos ? std::string() : body.substr(nl + 1);
}

// The type a `layer` value names (its instrument name or its label, any
// case), or -1.
int typeNamed(const std::string& value) {
    for (int t = 0; t < kLayerTypeCount; ++t) {
        const LayerType& type = layerType(t);
        if (lumbra::equalsIgnoringAsciiCase(value, type.name) || lumbra::equalsIgnoringAsciiCase(value, type.label)) return t;
    }
    return -1;
}

// A warning of the reader, also a note of `line` when notes are kept.
void warn(Scene& scene, lumbra::PresetNotes* notes, unsigned line, const std::string& text) {
    scene.warnings.push_back(text);
    if (notes != nullptr) notes->push_back({line, text});
}

// Closes the open section: the layer from the table defaults, then its
// layer_from preset, its engine lines, slot and effect lines, and its name.
void finishLayer(PendingLayer& pending, Scene& scene, lumbra::PresetNotes* notes) {
    if (pending.type < 0) return;
    const LayerType& type = layerType(pending.type);
    SceneLayer layer = defaultLayer(pending.type);

    if (!pending.layerFrom.empty()) {
        std::string error;
        if (!applyLayerPresetNamed(pending.type, pending.layerFrom, layer, error)) {
            if (error.empty())
                warn(scene, notes, pending.layerFromLine,
                     std::string(type.name) + " has no preset called " + quoted(pending.layerFrom));
            else
                warn(scene, notes, pending.layerFromLine,
                     std::string(type.name) + " " + quoted(pending.layerFrom) + ": " + error);
        }
        layer.name = pending.layerFrom;
    }

    if (!pending.engineLines.empty()) {
        const std::string text = "name = x\n" + pending.engineLines;
        lumbra::PresetData data;
        std::string error;
        if (lumbra::parsePreset(typeContext(type), text.data(), text.size(), data, error)) {
            for (const auto& [id, value] : data.values) {
                if (id < layer.values.size()) layer.values[id] = value;
            }
        } else {
            warn(scene, notes, pending.layerLine, std::string(type.name) + " section: " + error);
        }
    }

    for (const auto& [id, value] : pending.slotValues) layer.slot[id] = value;
    for (const auto& [id, value] : pending.fxValues) layer.fx[id] = value;
    if (!pending.layerPreset.empty()) layer.name = pending.layerPreset;

    // A scene plays the first kInstancesPerType layers of a type; the rest
    // are kept in the document but never reach a slot.
    if (notes != nullptr) {
        uint32_t ofType = 0;
        for (const SceneLayer& earlier : scene.layers) ofType += earlier.type == pending.type ? 1u : 0u;
        if (ofType >= kInstancesPerType)
            notes->push_back({pending.layerLine, "a scene plays " + std::to_string(kInstancesPerType) + " " +
                                                     type.name + " layers at most: this one is left out"});
    }

    scene.layers.push_back(std::move(layer));
    pending = PendingLayer{};
}

// A key as a C string for the table lookups; a key holding a NUL byte can
// equal no table key.
const char* lookupKey(const std::string& key) {
    return key.find('\0') == std::string::npos ? key.c_str() : nullptr;
}

void appendKeys(std::vector<std::string>& keys, const lumbra::ParamDesc* table, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) keys.emplace_back(table[i].key);
}

// The keys the reader knows before the first layer line and in a section of
// `type`, for the nearest key of a note.
std::vector<std::string> headerKeys() {
    std::vector<std::string> keys = lumbra::presetHeaderKeys();
    keys.emplace_back("layer");
    appendKeys(keys, kScene, kSceneParamCount);
    appendKeys(keys, kFx, kFxParamCount);
    return keys;
}

std::vector<std::string> sectionKeys(const LayerType& type) {
    std::vector<std::string> keys{"layer", "layer_from", "layer_preset"};
    appendKeys(keys, kSlot, kSlotParamCount);
    appendKeys(keys, kFx, kFxParamCount);
    appendKeys(keys, type.params(), type.paramCount);
    return keys;
}

void readHeaderLine(const lumbra::PresetLine& line, Scene& scene, lumbra::PresetNotes* notes) {
    const std::string& key = line.key;
    const std::string& value = line.value;
    const lumbra::ParamDesc* row = nullptr;
    const bool header = lumbra::readPresetHeaderKey(key, value, scene);
    if (header) {
        // A header field.
    } else if ((row = sceneParamByKey(lookupKey(key))) != nullptr) {
        lumbra::presetValueToStored(*row, value, scene.params[row->id]);
    } else if ((row = fxParamByKey(lookupKey(key))) != nullptr) {
        lumbra::presetValueToStored(*row, value, scene.fx[row->id]);
    }
    // Every other key ("format", the version line, anything unknown) is ignored.
    if (notes == nullptr || header) return;
    if (row != nullptr)
        lumbra::notePresetValue(*row, line, *notes);
    else if (key == "format")
        lumbra::notePresetFormat(line, *notes);
    else if (key != std::string(kPresetExtension) + "_version")
        lumbra::noteUnknownKey(line, headerKeys(), *notes);
}

// The notes of an engine line of a section of `type`, as the instrument's
// reader takes it (its header keys and format line pass, as there).
void noteEngineLine(const LayerType& type, const lumbra::PresetLine& line, lumbra::PresetNotes& notes) {
    lumbra::PresetData header;
    if (const int32_t e = layerParamByKey(type, lookupKey(line.key)); e >= 0)
        lumbra::notePresetValue(type.params()[e], line, notes);
    else if (line.key == "format")
        lumbra::notePresetFormat(line, notes);
    else if (!lumbra::readPresetHeaderKey(line.key, line.value, header) &&
             line.key != std::string(typeContext(type).extension) + "_version")
        lumbra::noteUnknownKey(line, sectionKeys(type), notes);
}

void readSectionLine(const lumbra::PresetLine& line, PendingLayer& pending, lumbra::PresetNotes* notes) {
    const std::string& key = line.key;
    const std::string& value = line.value;
    double stored = 0.0;
    if (key == "layer_from") {
        pending.layerFrom = value;
        pending.layerFromLine = line.number;
    } else if (key == "layer_preset") {
        pending.layerPreset = value;
    } else if (const lumbra::ParamDesc* row = slotParamByKey(lookupKey(key))) {
        if (row->id != kSlotActive && lumbra::presetValueToStored(*row, value, stored)) pending.slotValues.emplace_back(row->id, stored);
        if (notes != nullptr && row->id != kSlotActive) lumbra::notePresetValue(*row, line, *notes);
    } else if (const lumbra::ParamDesc* fxRow = fxParamByKey(lookupKey(key))) {
        if (lumbra::presetValueToStored(*fxRow, value, stored)) pending.fxValues.emplace_back(fxRow->id, stored);
        if (notes != nullptr) lumbra::notePresetValue(*fxRow, line, *notes);
    } else {
        pending.engineLines += line.line;
        pending.engineLines += '\n';
        if (notes != nullptr) noteEngineLine(layerType(pending.type), line, *notes);
    }
}

// The note of a layer line naming no type: what it names, the nearest
// type names, and that its section is passed over.
std::string unknownLayerNote(const std::string& value) {
    std::vector<std::string> names;
    std::string all;
    for (int t = 0; t < kLayerTypeCount; ++t) {
        names.emplace_back(layerType(t).name);
        names.emplace_back(layerType(t).label);
        all += (t ? ", " : "") + std::string(layerType(t).name);
    }
    const std::string near = lumbra::nearestNames(value, names);
    return "no layer called " + quoted(value) + " in this version (" +
           (near.empty() ? "its layers are " + all : "nearest: " + near) +
           "): the lines up to the next layer line are passed over";
}

}  // namespace

const lumbra::PresetContext& presetContext() {
    static const lumbra::PresetContext context{kPluginName, kPresetExtension, sceneParamTable(), kSceneParamCount};
    return context;
}

std::string factoryPresetDir() { return lumbra::factoryPresetDir(presetContext()); }

std::string userPresetDir() { return lumbra::userPresetDir(presetContext()); }

void defaultFx(double* fx) {
    for (uint32_t i = 0; i < kFxParamCount; ++i) fx[i] = kFx[i].defaultValue;
}

Scene emptyScene() {
    Scene scene;
    for (uint32_t i = 0; i < kSceneParamCount; ++i) scene.params[i] = kScene[i].defaultValue;
    defaultFx(scene.fx);
    return scene;
}

SceneLayer defaultLayer(int type) {
    const LayerType& t = layerType(type);
    SceneLayer layer;
    layer.type = type;
    const lumbra::ParamDesc* params = t.params();
    layer.values.resize(t.paramCount);
    for (uint32_t i = 0; i < t.paramCount; ++i) layer.values[i] = params[i].defaultValue;
    for (uint32_t k = 0; k < kSlotParamCount; ++k) layer.slot[k] = kSlot[k].defaultValue;
    defaultFx(layer.fx);
    return layer;
}

SceneLayer freshLayer(int type) {
    const LayerType& t = layerType(type);
    SceneLayer layer = defaultLayer(type);
    if (t.defaultPreset != nullptr && t.defaultPreset[0] != '\0') {
        std::string error;
        if (applyLayerPresetNamed(type, t.defaultPreset, layer, error)) layer.name = t.defaultPreset;
    }
    for (int32_t i = 0; i < t.defaultCount; ++i) {
        const ParamOverride& o = t.defaults[i];
        if (o.param < layer.values.size()) layer.values[o.param] = o.value;
    }
    layer.slot[kSlotLevel] = t.defaultLevelDb;
    return layer;
}

std::string findLayerPresetText(int type, const std::string& name) {
    if (const BuiltinLayerPreset* builtin = findBuiltinLayerPreset(type, name)) return builtin->text;
    return findUserLayerPresetText(type, name);
}

bool applyLayerPreset(int type, const std::string& text, SceneLayer& layer, std::string& error) {
    const LayerType& t = layerType(type);
    lumbra::PresetData data;
    if (!lumbra::parsePreset(typeContext(t), text.data(), text.size(), data, error)) return false;
    applyPresetData(t, data, layer);
    return true;
}

std::string formatLayerPreset(const SceneLayer& layer, const std::string& name) {
    lumbra::PresetData data = valuesOnly(layer.values.data(), static_cast<uint32_t>(layer.values.size()));
    data.name = name;
    return lumbra::formatPreset(typeContext(layerType(layer.type)), data);
}

std::string formatScene(const Scene& scene) {
    lumbra::PresetData head = valuesOnly(scene.params, kSceneParamCount);
    head.name = scene.name;
    head.author = scene.author;
    head.description = scene.description;
    head.features = scene.features;
    std::string out = lumbra::formatPreset(presetContext(), head);

    const std::string sceneFx = fxBody(scene.fx);
    if (!sceneFx.empty()) out += "\n" + sceneFx;

    int counts[kLayerTypeCount] = {};
    for (const SceneLayer& layer : scene.layers) {
        const LayerType& type = layerType(layer.type);
        const int k = ++counts[type.index];
        out += "\n# ";
        out += type.label;
        out += " " + std::to_string(k) + "\nlayer = ";
        out += type.name;
        out += "\n";
        const std::string name = lumbra::presetOneLine(layer.name);
        if (!name.empty()) out += "layer_preset = " + name + "\n";
        out += slotLines(type, layer.slot);
        const std::string layerFx = fxBody(layer.fx);
        if (!layerFx.empty()) out += "\n" + layerFx;
        // A layer whose values vector is short (a hand-built document) writes
        // the defaults of the missing rows.
        std::vector<double> values(type.paramCount);
        const lumbra::ParamDesc* params = type.params();
        for (uint32_t i = 0; i < type.paramCount; ++i)
            values[i] = i < layer.values.size() ? layer.values[i] : params[i].defaultValue;
        out += "\n" + presetBody(typeContext(type), valuesOnly(values.data(), type.paramCount));
    }
    return out;
}

bool parseScene(const char* text, size_t length, Scene& scene, std::string& error, lumbra::PresetNotes* notes) {
    if (text == nullptr) {
        error = "no preset data";
        return false;
    }
    scene = emptyScene();
    PendingLayer pending;
    bool keyLineSeen = false;
    bool layerSeen = false;
    if (length == 0) {
        error = "preset is empty";
        return false;
    }

    const auto onLine = [&](const lumbra::PresetLine& line) {
        keyLineSeen = true;
        if (line.key == "layer") {
            finishLayer(pending, scene, notes);
            layerSeen = true;
            pending.type = typeNamed(line.value);
            pending.layerLine = line.number;
            if (pending.type < 0) {
                scene.warnings.push_back("line " + std::to_string(line.number) + ": no layer called " +
                                         quoted(line.value));
                if (notes != nullptr) notes->push_back({line.number, unknownLayerNote(line.value)});
            }
        } else if (!layerSeen) {
            readHeaderLine(line, scene, notes);
        } else if (pending.type >= 0) {
            readSectionLine(line, pending, notes);
        }
        // Lines of a section whose type is unknown are passed over.
    };
    if (!lumbra::readPresetLines(text, length, onLine, error, notes)) return false;
    finishLayer(pending, scene, notes);

    if (!keyLineSeen) {
        error = "preset is empty";
        return false;
    }
    return true;
}

}  // namespace lumbrascene
