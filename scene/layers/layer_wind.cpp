// The wind layer: welkinskirl::WindEngine as a scene layer type.
#include "welkinskirl/wind_engine.h"
#include "welkinskirl/engine_params.h"
#include "welkinskirl/instrument.h"
#include "welkinskirl/window_spec.h"
#include "scene/layers/layer_adapter.h"

namespace lumbrascene {
namespace {

using E = welkinskirl::WindEngine;
// Gusts blowing; gusts spawned. The scene links the engine without its
// vent clips, and never fires one.
using Layer = detail::LayerAdapter<E, welkinskirl::engineParams, &E::activeGustCount, &E::eventCounter, nullptr>;

constexpr LayerType kRecord = detail::layerRecord<welkinskirl::Instrument, welkinskirl::Page, Layer>(
    lumbra::engineIndex("wind"));

}  // namespace

const LayerType* welkinskirlLayer() noexcept { return &kRecord; }

}  // namespace lumbrascene
