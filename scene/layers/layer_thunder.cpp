// The thunder layer: pealtumble::ThunderEngine as a scene layer type.
#include "pealtumble/thunder_engine.h"
#include "pealtumble/engine_params.h"
#include "pealtumble/instrument.h"
#include "pealtumble/window_spec.h"
#include "scene/layers/layer_adapter.h"

namespace lumbrascene {
namespace {

using E = pealtumble::ThunderEngine;
// Shocks sounding; flashes lit, a count its reset keeps.
using Layer = detail::LayerAdapter<E, pealtumble::engineParams, &E::activeShockCount, &E::eventCounter, nullptr>;

constexpr LayerType kRecord = detail::layerRecord<pealtumble::Instrument, pealtumble::Page, Layer>(
    lumbra::engineIndex("thunder"));

}  // namespace

const LayerType* pealtumbleLayer() noexcept { return &kRecord; }

}  // namespace lumbrascene
