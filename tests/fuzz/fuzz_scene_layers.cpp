// The nine layer types as the scene reader and writer see them, for the
// scene fuzzer: each instrument's name, parameter table and built-in
// presets with the scene's label and shot facts, but no engine, adapter or
// page (those need the window toolkit and vector code this compiler does
// not build). Must list the same facts as scene/layer_*.cpp.
#include "eddywend/instrument.h"
#include "kindleflicker/instrument.h"
#include "liltmarch/instrument.h"
#include "moorspindrift/instrument.h"
#include "pealtumble/instrument.h"
#include "pitterglade/instrument.h"
#include "scene/layers.h"
#include "vesperhymn/instrument.h"
#include "welkinskirl/instrument.h"
#include "whirrcoppice/instrument.h"

namespace lumbrascene {
namespace {

constexpr lumbra::Rgb kNoColour{};

template <class Glue>
constexpr LayerType record(int32_t index, const char* label, const char* defaultPreset, int32_t shotLevelParam = -1) {
    return LayerType{index, Glue::kRow.displayName, label, kNoColour, &Glue::paramTable, Glue::kRow.paramCount,
                     &Glue::librarySpec, defaultPreset, 0.0, nullptr, 0, nullptr, 0, shotLevelParam, -1, -1, 1,
                     nullptr, nullptr, nullptr};
}

constexpr LayerType kRain = record<pitterglade::Instrument>(0, "Rain", "Steady Rain");
constexpr LayerType kThunder = record<pealtumble::Instrument>(1, "Thunder", "Summer Storm");
constexpr LayerType kWaves = record<moorspindrift::Instrument>(2, "Waves", "Rolling Tide");
constexpr LayerType kWind = record<welkinskirl::Instrument>(3, "Wind", "Meadow Breeze");
constexpr LayerType kBirds = record<liltmarch::Instrument>(4, "Birds", "Forest Morning", liltmarch::kParamShotLevel);
constexpr LayerType kRiver = record<eddywend::Instrument>(5, "River", "Forest Stream");
constexpr LayerType kFire = record<kindleflicker::Instrument>(6, "Fire", "Camp Fire");
constexpr LayerType kInsects = record<whirrcoppice::Instrument>(7, "Insects", "Summer Meadow");
constexpr LayerType kNight = record<vesperhymn::Instrument>(8, "Night", "Summer Night", vesperhymn::kParamShotLevel);

}  // namespace

const LayerType* pittergladeLayer() noexcept { return &kRain; }
const LayerType* pealtumbleLayer() noexcept { return &kThunder; }
const LayerType* moorspindriftLayer() noexcept { return &kWaves; }
const LayerType* welkinskirlLayer() noexcept { return &kWind; }
const LayerType* liltmarchLayer() noexcept { return &kBirds; }
const LayerType* eddywendLayer() noexcept { return &kRiver; }
const LayerType* kindleflickerLayer() noexcept { return &kFire; }
const LayerType* whirrcoppiceLayer() noexcept { return &kInsects; }
const LayerType* vesperhymnLayer() noexcept { return &kNight; }

}  // namespace lumbrascene
