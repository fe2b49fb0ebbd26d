// The surf layer (labelled Waves): moorspindrift::WaveEngine as a scene layer type.
#include "moorspindrift/wave_engine.h"
#include "moorspindrift/engine_params.h"
#include "moorspindrift/instrument.h"
#include "moorspindrift/window_spec.h"
#include "scene/layers/layer_adapter.h"

namespace lumbrascene {
namespace {

using E = moorspindrift::WaveEngine;
// Breaking waves; surf counts no events.
using Layer = detail::LayerAdapter<E, moorspindrift::engineParams, &E::activeWaveCount, nullptr, nullptr>;

constexpr LayerType kRecord = detail::layerRecord<moorspindrift::Instrument, moorspindrift::Page, Layer>(
    lumbra::engineIndex("surf"));

}  // namespace

const LayerType* moorspindriftLayer() noexcept { return &kRecord; }

}  // namespace lumbrascene
