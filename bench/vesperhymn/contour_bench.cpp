// The one-time expansion of the 48 night call contours into their runtime
// tables, which the engine's prepare pays once per process on the main thread.
#include <benchmark/benchmark.h>

#include <memory>

#include "vesperhymn/contours.h"

namespace {

void BM_ContourTableBuild(benchmark::State& state) {
    auto tables = std::make_unique<vesperhymn::ContourTables>();
    for (auto _ : state) {
        for (uint32_t r = 0; r < vesperhymn::kContourCount; ++r)
            vesperhymn::expandContour(vesperhymn::kContours[r], tables->pitch[r], tables->level[r], tables->partials[r]);
        benchmark::DoNotOptimize(tables->pitch[47][1023]);
        benchmark::ClobberMemory();
    }
    state.SetLabel("all 48 records");
}
BENCHMARK(BM_ContourTableBuild)->Unit(benchmark::kMillisecond);

}  // namespace
