// The insects layer: whirrcoppice::SwarmEngine as a scene layer type.
#include "whirrcoppice/swarm_engine.h"
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/instrument.h"
#include "whirrcoppice/window_spec.h"
#include "scene/layers/layer_adapter.h"

namespace lumbrascene {
namespace {

using E = whirrcoppice::SwarmEngine;
// Events sounding; flyby passes.
using Layer = detail::LayerAdapter<E, whirrcoppice::engineParams, &E::activeEventCount, &E::eventCounter, nullptr>;

constexpr LayerType kRecord = detail::layerRecord<whirrcoppice::Instrument, whirrcoppice::Page, Layer>(
    lumbra::engineIndex("insects"));

}  // namespace

const LayerType* whirrcoppiceLayer() noexcept { return &kRecord; }

}  // namespace lumbrascene
