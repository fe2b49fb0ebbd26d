// Cost of drawing one whole frame of the insect window, of a tick that
// composes a frame while the instrument sounds, and of a tick that finds
// nothing to draw.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <cairo.h>

#include <cmath>

#include "gui/gui.h"
#include "tests/gui/gui_test_support.h"
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/window_spec.h"

namespace {

struct Fixture {
    Fixture() : delegate(whirrcoppice::kParamCount) {
        for (uint32_t i = 0; i < whirrcoppice::kParamCount; ++i)
            delegate.values[i] = whirrcoppice::kParams[i].defaultValue;
        delegate.voices = 12;
        delegate.limit = 48;
        delegate.peakLeft = 0.4f;
        delegate.peakRight = 0.3f;
        lumbra::GuiPreset p;
        p.name = "Summer Meadow";
        p.description = "Crickets and a few passing flies on a warm evening.";
        delegate.presets.push_back(p);
        delegate.current = 0;
    }
    guitest::RecordingDelegate delegate;
};

// One frame as tick draws it: into an RGB24 back buffer scaled by the
// display scale, ornament included.
void BM_FullFrame(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    Fixture f;
    lumbra::WindowSpec spec = whirrcoppice::windowSpec();
    spec.ornament = whirrcoppice::createOrnament();
    lumbra::PluginWindow window(f.delegate, spec);
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_RGB24, static_cast<int>(1020 * scale), static_cast<int>(840 * scale));
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        cairo_save(cr);
        cairo_scale(cr, scale, scale);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        window.drawFrame(cr);
        cairo_restore(cr);
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_FullFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A tick's frame while the instrument sounds: voices and peaks move the
// meter, flybys send darts across the animating header, and one knob turns.
// The frame is composed into the back buffer as tick does before copying
// the changed pixels to the window (the copy itself is left out, as it is
// from BM_FullFrame).
void BM_AnimatingTick(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    Fixture f;
    lumbra::WindowSpec spec = whirrcoppice::windowSpec();
    spec.ornament = whirrcoppice::createOrnament();
    lumbra::PluginWindow window(f.delegate, spec);
    window.setScale(scale);
    window.makeBackBuffer();
    window.paintBackBuffer();  // the first frame is whole
    uint32_t t = 0;
    long pixels = 0;
    for (auto _ : state) {
        ++t;
        f.delegate.values[whirrcoppice::kParamSwarmLevel] = 0.5 + 0.4 * std::sin(t * 0.1);
        f.delegate.voices = 10 + t % 7;
        f.delegate.peakLeft = 0.3f + 0.1f * static_cast<float>(t % 5);
        f.delegate.peakRight = 0.25f + 0.1f * static_cast<float>(t % 3);
        if (t % 15 == 0) ++f.delegate.eventCounter;
        window.paintBackBuffer();
        cairo_surface_flush(window.backSurface);
        for (const lumbra::PluginWindow::PixelRect& r : window.damage)
            pixels += static_cast<long>(r.x1 - r.x0) * (r.y1 - r.y0);
        benchmark::ClobberMemory();
    }
    state.counters["damaged_px"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AnimatingTick)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The check every tick makes before deciding not to draw.
void BM_IdleRepaintCheck(benchmark::State& state) {
    Fixture f;
    f.delegate.voices = 0;
    lumbra::PluginWindow window(f.delegate, whirrcoppice::windowSpec());
    window.dirty = false;
    for (uint32_t i = 0; i < whirrcoppice::kParamCount; ++i)
        window.lastDrawnValues[i] = f.delegate.values[i];
    for (auto _ : state) benchmark::DoNotOptimize(window.needsRepaint());
}
BENCHMARK(BM_IdleRepaintCheck)->Unit(benchmark::kNanosecond);

// A whole idle tick on a real window: event pump and repaint check, no
// frame. Needs an X display (DISPLAY set, e.g. an Xvfb).
void BM_IdleTick(benchmark::State& state) {
    Display* probe = XOpenDisplay(nullptr);
    if (!probe) {
        state.SkipWithError("no X display");
        return;
    }
    XCloseDisplay(probe);
    Fixture f;
    f.delegate.voices = 0;
    lumbra::PluginWindow window(f.delegate, whirrcoppice::windowSpec());  // no ornament
    if (!window.open()) {
        state.SkipWithError("no window");
        return;
    }
    window.show();
    for (int i = 0; i < 200; ++i) window.tick();  // draw the first frames, drain exposures
    for (auto _ : state) window.tick();
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);

}  // namespace
