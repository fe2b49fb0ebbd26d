// The river layer: eddywend::RiverEngine as a scene layer type.
#include "eddywend/river_engine.h"
#include "eddywend/engine_params.h"
#include "eddywend/instrument.h"
#include "eddywend/window_spec.h"
#include "scene/layers/layer_adapter.h"

namespace lumbrascene {
namespace {

using E = eddywend::RiverEngine;
// Bubble pockets ringing; dabble clusters spawned.
using Layer = detail::LayerAdapter<E, eddywend::engineParams, &E::activePocketCount, &E::eventCounter, nullptr>;

constexpr LayerType kRecord = detail::layerRecord<eddywend::Instrument, eddywend::Page, Layer>(
    lumbra::engineIndex("river"));

}  // namespace

const LayerType* eddywendLayer() noexcept { return &kRecord; }

}  // namespace lumbrascene
