// The birds layer: liltmarch::ChirpEngine as a scene layer type.
#include "liltmarch/chirp_engine.h"
#include "liltmarch/engine_params.h"
#include "liltmarch/instrument.h"
#include "liltmarch/window_spec.h"
#include "scene/layers/layer_adapter.h"

namespace lumbrascene {
namespace {

using E = liltmarch::ChirpEngine;
// Chirps and strikes sounding; chirps started; shot phrases.
using Layer = detail::LayerAdapter<E, liltmarch::engineParams, &E::activeChirpCount, &E::eventCounter, &E::triggerShot>;

constexpr LayerType kRecord = detail::layerRecord<liltmarch::Instrument, liltmarch::Page, Layer>(
    lumbra::engineIndex("birds"));

}  // namespace

const LayerType* liltmarchLayer() noexcept { return &kRecord; }

}  // namespace lumbrascene
