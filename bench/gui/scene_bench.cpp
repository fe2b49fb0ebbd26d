// Cost of the scene window's frames: a whole frame of the scene page, a
// tick while its layers sound (the still layer kept, the ribbons, meters and
// level bars drawn over it), and the repaint check of an idle window, which
// reads all kHostParamCount values.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>

#include "scene/window/scene_window_class.h"
#include "tests/scene/window/window_support.h"

namespace {

// Eight layers of a scene, sounding, with a few effects on.
struct SceneFixture {
    SceneFixture() {
        fake.logging = false;
        for (int s : {0, 5, 8, 12, 16, 21, 24, 32}) fake.activate(s);
        for (int s = 0; s < scenetest::kSlots; ++s) {
            fake.limits[s] = 64;
            fake.voices[s] = 12;
        }
        fake.gate = true;
        fake.values[lumbrascene::fxParamId(lumbrascene::kSceneChain, 0)] = 1;
        fake.values[lumbrascene::fxParamId(0, 14)] = 1;
        fake.values[3] = 0.7;
    }
    void sound(uint32_t t) {
        for (int s : {0, 5, 8, 12, 16, 21, 24, 32}) {
            fake.peakL[s] = 0.2f + 0.15f * static_cast<float>(std::sin(0.1 * t + s));
            fake.peakR[s] = 0.2f + 0.15f * static_cast<float>(std::cos(0.13 * t + s));
        }
        fake.outL = 0.5f + 0.2f * static_cast<float>(std::sin(0.07 * t));
        fake.outR = 0.5f;
    }
    scenetest::FakeScene fake;
};

struct Surface {
    explicit Surface(double scale)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(1548 * scale),
                                             static_cast<int>(916 * scale))),
          cr(cairo_create(surface)) {
        cairo_scale(cr, scale, scale);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    }
    ~Surface() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    cairo_surface_t* surface;
    cairo_t* cr;
};

void BM_SceneFullFrame(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    SceneFixture f;
    lumbrascene::SceneWindow window(f.fake);
    Surface s(scale);
    uint32_t t = 0;
    for (auto _ : state) {
        f.sound(++t);
        window.drawWhole(s.cr);
        cairo_surface_flush(s.surface);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SceneFullFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// What a tick does while the layers sound: the repaint check, then the
// frame over the kept still layer.
void BM_SceneAnimatingTick(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    SceneFixture f;
    lumbrascene::SceneWindow window(f.fake);
    Surface s(scale);
    window.drawFrame(s.cr);  // makes the still layer
    uint32_t t = 0;
    for (auto _ : state) {
        f.sound(++t);
        benchmark::DoNotOptimize(window.needsRepaint());
        window.drawFrame(s.cr);
        cairo_surface_flush(s.surface);
        benchmark::ClobberMemory();
    }
    state.counters["still"] = window.stillShown ? 1 : 0;
}
BENCHMARK(BM_SceneAnimatingTick)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A tick of a window with nothing to show: every check runs, none fires.
void BM_SceneIdleRepaintCheck(benchmark::State& state) {
    scenetest::FakeScene fake;
    fake.logging = false;
    for (int s : {0, 5, 8}) fake.activate(s);
    lumbrascene::SceneWindow window(fake);
    window.spec.ornament = nullptr;  // the ribbons would animate
    for (uint32_t i = 0; i < lumbrascene::kHostParamCount; ++i) window.lastDrawnValues[i] = fake.values[i];
    window.dirty = false;
    window.activity = 0;
    window.meterHold = 0;
    bool any = false;
    for (auto _ : state) {
        const bool r = window.needsRepaint();
        any |= r;
        benchmark::DoNotOptimize(r);
    }
    window.spec.ornament = window.sceneOrnament;
    if (any) state.SkipWithError("an idle window asked for a repaint");
}
BENCHMARK(BM_SceneIdleRepaintCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The parts of a tick on their own: the ribbons of eight sounding layers,
// and the header they sit in (background, ribbons, titles).
void BM_SceneTickParts(benchmark::State& state) {
    SceneFixture f;
    lumbrascene::SceneWindow window(f.fake);
    Surface s(1);
    uint32_t t = 0;
    lumbra::OrnamentContext ctx;
    ctx.width = window.width;
    for (auto _ : state) {
        f.sound(++t);
        switch (state.range(0)) {
        case 0: window.sceneOrnament->draw(s.cr, ctx); break;
        case 1:
            cairo_save(s.cr);
            cairo_rectangle(s.cr, 0, 0, window.width, 66);
            cairo_clip(s.cr);
            window.drawBackground(s.cr);
            window.drawHeader(s.cr);
            cairo_restore(s.cr);
            break;
        default: window.drawMeter(s.cr); break;
        }
        cairo_surface_flush(s.surface);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SceneTickParts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
