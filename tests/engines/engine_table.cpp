/*
 * Expands the engine list into one table of rows, each pairing an engine's name and stems with a
 * function that passes its own parameter tables to the shared render template.
 */
#include "engines/engine_table.h"

#include <iterator>
#include <string_view>

#include "engine_list/engines.h"
#include "engine_list/test_facts.h"

namespace lumbra::test {

namespace {

// The lambda captures nothing, so it converts to the plain function pointer a row holds; its
// static tables are set up once per engine.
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

}  // namespace

#define LUMBRA_ENGINE_ROW(ns, Engine, header, Record, kind) \
    {#kind, ns::test_facts::kStems, LUMBRA_ENGINE_RENDER(ns, Engine, Record), kWaitsForSlots<ns::Engine>},
// Rows keep the list's order, since the waiting-spawn tests index them by engineIndex.
const EngineRow kEngineRows[] = {LUMBRA_ENGINES(LUMBRA_ENGINE_ROW)};
#undef LUMBRA_ENGINE_ROW
static_assert(std::size(kEngineRows) == kEngineCount);

}  // namespace lumbra::test
