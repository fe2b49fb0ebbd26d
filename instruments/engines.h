// The family's engines, one line each, in the scene's layer-type order: the
// one list every consumer reads. The scene numbers its layer types by it,
// the engine tests, the scene fuzzer and the benches walk it, and every
// table over the engines is built from it or sized from kEngineCount. What
// the scene and the family's tests say of an engine lives in the engine's
// own folders (instruments/<namespace>/scene_facts.h,
// tests/<namespace>/engine_facts.h) and is gathered through this list, so
// that a forgotten fact fails the build.
//
// A line: X(namespace, engine class, engine header in the namespace's
// folder, engine record, kind). The build reads these lines too
// (cmake/LumbraEngines.cmake): keep one per line, in exactly this shape.
// Each engine class meets lumbra::EngineContract
// (framework/engine/engine_contract.h), checked for every line by
// instruments/engine_contract.cpp. A new engine's line goes last: the scene's slots follow this order, and
// with them the host parameter ids that saved projects keep
// (scene/layers/host_params.h).
//
// Beside this list: instruments/engine_contract.cpp (that check),
// instruments/scene_facts.h (the shape of each engine's scene facts), and
// one folder per line, instruments/<namespace>/: the engine (the header the
// line names, its sources and its per-processor lane kernels, *_avx2.cpp
// and *_avx512.cpp), engine_params.h/.cpp (its parameter table and record),
// instrument.h (its row), presets.h/.cpp (its built-in presets),
// scene_facts.h, window_spec.h/.cpp (its editor page and ornament) and, in
// every folder but the insects', generator/ (the build-time writers of its
// presets and data).
//
// Threads: constant data only; read it from any thread.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#define LUMBRA_ENGINES(X)                                               \
    X(pitterglade, RainEngine, rain_engine.h, EngineParams, rain)       \
    X(pealtumble, ThunderEngine, thunder_engine.h, EngineParams, thunder) \
    X(moorspindrift, WaveEngine, wave_engine.h, EngineParams, surf)     \
    X(welkinskirl, WindEngine, wind_engine.h, EngineParams, wind)       \
    X(liltmarch, ChirpEngine, chirp_engine.h, EngineParams, birds)      \
    X(eddywend, RiverEngine, river_engine.h, EngineParams, river)       \
    X(kindleflicker, FireEngine, fire_engine.h, EngineParams, fire)     \
    X(whirrcoppice, SwarmEngine, swarm_engine.h, EngineParams, insects) \
    X(vesperhymn, NightEngine, night_engine.h, EngineParams, night)

namespace lumbra {

// One engine's names: its namespace (and folder) and its kind.
struct EngineName {
    std::string_view nameSpace;
    std::string_view kind;
};

#define LUMBRA_ENGINE_NAME(ns, Engine, header, Record, kind) EngineName{#ns, #kind},
inline constexpr EngineName kEngineNames[] = {LUMBRA_ENGINES(LUMBRA_ENGINE_NAME)};
#undef LUMBRA_ENGINE_NAME

inline constexpr int kEngineCount = static_cast<int>(std::size(kEngineNames));

// The position of the engine of `kind` in the list; an unknown kind does not
// compile.
consteval int engineIndex(std::string_view kind) {
    for (int i = 0; i < kEngineCount; ++i)
        if (kEngineNames[i].kind == kind) return i;
    throw "no engine of this kind in instruments/engines.h";
}

}  // namespace lumbra
