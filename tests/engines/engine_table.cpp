#include "engines/engine_table.h"

#include "eddywend/instrument.h"
#include "eddywend/river_engine.h"
#include "kindleflicker/fire_engine.h"
#include "kindleflicker/instrument.h"
#include "liltmarch/chirp_engine.h"
#include "liltmarch/instrument.h"
#include "moorspindrift/instrument.h"
#include "moorspindrift/wave_engine.h"
#include "pealtumble/instrument.h"
#include "pealtumble/thunder_engine.h"
#include "pitterglade/instrument.h"
#include "pitterglade/rain_engine.h"
#include "vesperhymn/instrument.h"
#include "vesperhymn/night_engine.h"
#include "welkinskirl/instrument.h"
#include "welkinskirl/wind_engine.h"
#include "whirrcoppice/instrument.h"
#include "whirrcoppice/swarm_engine.h"

namespace lumbra::test {

namespace {

#define LUMBRA_ENGINE_RENDER(ns, Engine)                                                                       \
    [](const char* stem, const RenderSpec& spec) {                                                             \
        static const Instrument<decltype(ns::engineParams(nullptr))> in{                                       \
            ns::kParams, ns::kParamCount, ns::kBuiltinPresets, ns::kBuiltinPresetCount,                        \
            static_cast<uint32_t>(ns::kParamSeed), ns::parsePreset, ns::engineParams};                         \
        return renderEngine<ns::Engine>(in, stem, spec);                                                       \
    }

}  // namespace

// The second and third stems: the loudest noise-driven built-in and one more.
const EngineRow kEngineRows[9] = {
    {"river", {nullptr, "river_rush", "wild_river"}, LUMBRA_ENGINE_RENDER(eddywend, RiverEngine)},
    {"fire", {nullptr, "furnace_roar", "crackle_close"}, LUMBRA_ENGINE_RENDER(kindleflicker, FireEngine)},
    {"birds", {nullptr, "dawn_chorus", "woodpecker_drum"}, LUMBRA_ENGINE_RENDER(liltmarch, ChirpEngine)},
    {"surf", {nullptr, "big_waves_crashing", "distant_roar"}, LUMBRA_ENGINE_RENDER(moorspindrift, WaveEngine)},
    {"thunder", {nullptr, "rolling_thunder", "storm_front"}, LUMBRA_ENGINE_RENDER(pealtumble, ThunderEngine)},
    {"rain", {nullptr, "storm_front", "steady_rain"}, LUMBRA_ENGINE_RENDER(pitterglade, RainEngine)},
    {"night", {nullptr, "summer_night", "deep_forest_bed"}, LUMBRA_ENGINE_RENDER(vesperhymn, NightEngine)},
    {"wind", {nullptr, "bare_trees", "howling_wind"}, LUMBRA_ENGINE_RENDER(welkinskirl, WindEngine)},
    {"insects", {nullptr, "beehive_interior", "summer_meadow"}, LUMBRA_ENGINE_RENDER(whirrcoppice, SwarmEngine)},
};

}  // namespace lumbra::test
