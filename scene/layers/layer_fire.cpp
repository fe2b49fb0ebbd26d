// The fire layer: kindleflicker::FireEngine as a scene layer type.
#include "kindleflicker/fire_engine.h"
#include "kindleflicker/engine_params.h"
#include "kindleflicker/instrument.h"
#include "kindleflicker/window_spec.h"
#include "scene/layers/layer_adapter.h"

namespace lumbrascene {
namespace {

using E = kindleflicker::FireEngine;
// Crackles and sizzles sounding; those spawned.
using Layer = detail::LayerAdapter<E, kindleflicker::engineParams, &E::activeEventCount, &E::eventCounter, nullptr>;

constexpr LayerType kRecord = detail::layerRecord<kindleflicker::Instrument, kindleflicker::Page, Layer>(
    lumbra::engineIndex("fire"));

}  // namespace

const LayerType* kindleflickerLayer() noexcept { return &kRecord; }

}  // namespace lumbrascene
