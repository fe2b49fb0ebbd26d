// The thunder layer: pealtumble::ThunderEngine as a scene layer type.
#include "pealtumble/thunder_engine.h"
#include "pealtumble/engine_params.h"
#include "pealtumble/instrument.h"
#include "pealtumble/window_spec.h"
#include "scene/layer_adapter.h"

namespace lumbrascene {
namespace {

using E = pealtumble::ThunderEngine;
// Shocks sounding; flashes lit, a count its reset keeps.
using Layer = detail::LayerAdapter<E, pealtumble::engineParams, &E::activeShockCount, &E::eventCounter, nullptr>;

// A new thunder layer storms about three times a minute (the table's
// default is about six); the layer always runs the engine in Storm mode, and
// its storm rate also spaces the layer's start after the gate opens.
constexpr ParamOverride kDefaults[] = {{pealtumble::kParamStormRate, 0.26833}};
constexpr ParamOverride kPinned[] = {{pealtumble::kParamMode, 2.0}};

constexpr LayerType kRecord = detail::layerRecord<pealtumble::Instrument, pealtumble::Page, Layer>(
    {.index = 1, .label = "Thunder", .defaultPreset = "Summer Storm", .defaultLevelDb = -8.0,
    .defaults = kDefaults, .defaultCount = 1, .pinned = kPinned, .pinnedCount = 1,
    .startRateParam = pealtumble::kParamStormRate, .fixedVoiceLimit = 8192});

}  // namespace

const LayerType* pealtumbleLayer() noexcept { return &kRecord; }

}  // namespace lumbrascene
