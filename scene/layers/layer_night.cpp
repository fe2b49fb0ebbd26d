// The night layer: vesperhymn::NightEngine as a scene layer type.
#include "vesperhymn/night_engine.h"
#include "vesperhymn/engine_params.h"
#include "vesperhymn/instrument.h"
#include "vesperhymn/window_spec.h"
#include "scene/layers/layer_adapter.h"

namespace lumbrascene {
namespace {

using E = vesperhymn::NightEngine;
// Calls sounding; calls started; shot phrases.
using Layer = detail::LayerAdapter<E, vesperhymn::engineParams, &E::activeCallCount, &E::eventCounter, &E::triggerShot>;

constexpr LayerType kRecord = detail::layerRecord<vesperhymn::Instrument, vesperhymn::Page, Layer>(
    lumbra::engineIndex("night"));

}  // namespace

const LayerType* vesperhymnLayer() noexcept { return &kRecord; }

}  // namespace lumbrascene
