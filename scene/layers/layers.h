// The layer types the scene plays, one per engine of instruments/engines.h,
// and the adapter interface through which it plays them. The scene plugin and window never name an engine
// class: a type is reached through its constant LayerType record, a live
// layer through its LayerEngine pointer.
//
// Types: the engines of instruments/engines.h in its order; slot s holds
// type s / kInstancesPerType (scene/layers/host_params.h).
//
// Threads: the records and the lookups are constant data and may be read
// from any thread. An adapter has no locks and no atomics and is used by one
// thread at a time; only `create` and `prepare` may allocate.
#pragma once

#include <cstdint>

#include "framework/presets/params.h"
#include "framework/presets/preset_library.h"
#include "gui/window.h"
#include "instruments/engines.h"
#include "instruments/scene_facts.h"

namespace lumbrascene {

inline constexpr int kLayerTypeCount = lumbra::kEngineCount;

// The layer's three envelope bends, -1..1: the real values of the slot's
// layer_attack_curve, layer_decay_curve and layer_release_curve.
struct EnvelopeCurves {
    float attack = 0.0f;
    float decay = 0.0f;
    float release = 0.0f;
};

// One layer: an engine played as a single held key (port 0, channel 0,
// key 60, no note id). The owner deletes it through this pointer.
class LayerEngine {
public:
    virtual ~LayerEngine() = default;
    // Must come before any other call but the destructor; may allocate.
    virtual void prepare(double sampleRate, uint32_t maxFrames) = 0;
    virtual void reset() = 0;
    // One real value per engine parameter in table order, and the curves.
    virtual void setParams(const double* realValues, const EnvelopeCurves& curves) = 0;
    virtual void noteOn(double velocity) = 0;
    virtual void noteOff() = 0;
    virtual void allSoundOff() = 0;
    // One shot phrase without a note; types without shots ignore it.
    virtual void fireShot() {}
    // Renders one block, overwriting both buffers (the engine contract).
    virtual void process(float* left, float* right, uint32_t frames) = 0;
    virtual bool isSilent() const = 0;
    virtual uint32_t voiceCount() const = 0;
    virtual uint32_t eventCount() const = 0;
};

// Everything the scene knows about one type. The name, parameter table,
// library, colour, window and voice-limit row come from the instrument's
// own row and page; the rest are the scene's facts.
struct LayerType {
    int32_t index;
    const char* name;             // the instrument's name ("PitterGlade")
    const char* label;            // short name and prefix of host keys ("Rain")
    const lumbra::Rgb& colour;    // the layer's colour in the scene window
    const lumbra::ParamDesc* (*params)();
    uint32_t paramCount;
    lumbra::PresetLibrarySpec (*library)();
    const char* defaultPreset;    // built-in a new layer starts from
    double defaultLevelDb;        // layer_level of a new layer
    const ParamOverride* defaults;  // set on a new layer after its preset
    int32_t defaultCount;
    const ParamOverride* pinned;  // fixed engine parameters, without host ids
    int32_t pinnedCount;
    int32_t shotLevelParam;       // engine index of the shot level (dB), or -1
    int32_t startRateParam;       // engine index of the start-delay rate (/min), or -1
    int32_t voiceLimitParam;      // engine index of the voice limit, or -1
    int32_t fixedVoiceLimit;      // the voice limit when voiceLimitParam is -1, else 0
    LayerEngine* (*create)();     // a new adapter, owned by the caller
    lumbra::WindowSpec (*windowSpec)();
    lumbra::HeaderOrnament* (*createOrnament)();  // owned by the caller
};

// The constant records, one per type: <namespace>Layer(), defined by the
// type's unit scene/layers/layer_<kind>.cpp.
#define LUMBRASCENE_LAYER_RECORD(ns, Engine, header, Record, kind) const LayerType* ns##Layer() noexcept;
LUMBRA_ENGINES(LUMBRASCENE_LAYER_RECORD)
#undef LUMBRASCENE_LAYER_RECORD

// The record of type 0..kLayerTypeCount-1; any other value gives type 0's
// (the rain's) record.
const LayerType& layerType(int type) noexcept;

// The first pinned row of `param`, or null.
const ParamOverride* pinnedParam(const LayerType& type, uint32_t param) noexcept;

// The first engine row whose key equals `key` byte for byte, or -1 (also
// for a null key).
int32_t layerParamByKey(const LayerType& type, const char* key) noexcept;

// Whether kSlot row k exists for the type: the shot rate only for types with
// a shot level, the decay curve only for engines with a "decay" row, every
// other row always; false for k of 8 and above.
bool slotParamApplies(const LayerType& type, uint32_t k) noexcept;

// The voice limit a slot reports: the fixed limit, or the real value of the
// limit parameter (from one real value per engine row) truncated, never
// below 1.
uint32_t layerVoiceLimit(const LayerType& type, const double* realValues) noexcept;

}  // namespace lumbrascene
