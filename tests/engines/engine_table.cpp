#include "engines/engine_table.h"

#include <iterator>
#include <string_view>

#include "engine_list/engines.h"

namespace lumbra::test {

namespace {

#define LUMBRA_ENGINE_RENDER(ns, Engine, Record)                                                               \
    [](const char* stem, const RenderSpec& spec) {                                                             \
        static const Instrument<ns::Record> in{ns::kParams, ns::kParamCount, ns::kBuiltinPresets,              \
                                               ns::kBuiltinPresetCount, static_cast<uint32_t>(ns::kParamSeed), \
                                               ns::parsePreset, ns::engineParams};                             \
        return renderEngine<ns::Engine>(in, stem, spec);                                                       \
    }

// Whether an engine's spawns wait for a slot of its full pool (PoolEnds).
template <class Engine>
constexpr bool kWaitsForSlots = requires(Engine& e) { e.poolEnds; };

// Each engine's stems. The second and third: the loudest noise-driven
// built-in and one more.
struct Stems {
    const char* kind;
    const char* stems[3];
};
constexpr Stems kStems[] = {
    {"rain", {nullptr, "storm_front", "steady_rain"}},
    {"thunder", {nullptr, "rolling_thunder", "storm_front"}},
    {"surf", {nullptr, "big_waves_crashing", "distant_roar"}},
    {"wind", {nullptr, "bare_trees", "howling_wind"}},
    {"birds", {nullptr, "dawn_chorus", "woodpecker_drum"}},
    {"river", {nullptr, "river_rush", "wild_river"}},
    {"fire", {nullptr, "furnace_roar", "crackle_close"}},
    {"insects", {nullptr, "beehive_interior", "summer_meadow"}},
    {"night", {nullptr, "summer_night", "deep_forest_bed"}},
};
static_assert(followsEngineList(kStems), "one row of stems per engine, in the list's order");

}  // namespace

#define LUMBRA_ENGINE_ROW(ns, Engine, header, Record, kind)                          \
    {#kind, kStems[engineIndex(#kind)].stems, LUMBRA_ENGINE_RENDER(ns, Engine, Record), \
     kWaitsForSlots<ns::Engine>},
const EngineRow kEngineRows[] = {LUMBRA_ENGINES(LUMBRA_ENGINE_ROW)};
#undef LUMBRA_ENGINE_ROW
static_assert(std::size(kEngineRows) == kEngineCount);

}  // namespace lumbra::test
