// The rain layer: pitterglade::RainEngine as a scene layer type.
#include "pitterglade/rain_engine.h"
#include "pitterglade/engine_params.h"
#include "pitterglade/instrument.h"
#include "pitterglade/window_spec.h"
#include "scene/layers/layer_adapter.h"

namespace lumbrascene {
namespace {

using E = pitterglade::RainEngine;
// Droplets sounding; rain counts no events.
using Layer = detail::LayerAdapter<E, pitterglade::engineParams, &E::activeDropletCount, nullptr, nullptr>;

constexpr LayerType kRecord = detail::layerRecord<pitterglade::Instrument, pitterglade::Page, Layer>(
    lumbra::engineIndex("rain"));

}  // namespace

const LayerType* pittergladeLayer() noexcept { return &kRecord; }

}  // namespace lumbrascene
