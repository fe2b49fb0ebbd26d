// Composed frames: a window that redraws only what changed ends every tick
// with exactly the pixels a whole drawFrame of the same state gives.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "gui_test_support.h"
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/window_spec.h"

using lumbra::PluginWindow;

namespace {

// The ornament is added here, so the compared frames include it. Each window gets a spec of its
// own from a separate call.
lumbra::WindowSpec insectSpec() {
    lumbra::WindowSpec spec = whirrcoppice::windowSpec();
    spec.ornament = whirrcoppice::createOrnament();
    return spec;
}

// The back buffer has to be made after the scale is set, and both windows need the same scale, or
// compare would meet surfaces of different sizes.
void useScale(PluginWindow& w, double scale) {
    w.setScale(scale);  // no X window: only the scale changes
    w.makeBackBuffer();
}

// The whole frame as tick drew it before frames were composed.
void drawWhole(PluginWindow& w) {
    // Saving and restoring keeps the scale from piling up: without it, a second tick at scale 2
    // would draw at 4.
    cairo_save(w.backCr);
    cairo_scale(w.backCr, w.scale, w.scale);
    cairo_set_line_join(w.backCr, CAIRO_LINE_JOIN_ROUND);
    w.drawFrame(w.backCr);
    cairo_restore(w.backCr);
    cairo_surface_flush(w.backSurface);
}

// Pixels (RGB only) that differ between two back buffers of one size, and
// the first of them.
struct Difference {
    long count = 0;
    int x = -1;
    int y = -1;
};

// Walks both surfaces row by row, reading the pixels directly, so the caller has to flush each
// surface first.
Difference compare(cairo_surface_t* a, cairo_surface_t* b) {
    Difference d;
    const int w = cairo_image_surface_get_width(a);
    const int h = cairo_image_surface_get_height(a);
    EXPECT_EQ(w, cairo_image_surface_get_width(b));
    EXPECT_EQ(h, cairo_image_surface_get_height(b));
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    const int sa = cairo_image_surface_get_stride(a);
    const int sb = cairo_image_surface_get_stride(b);
    for (int y = 0; y < h; ++y) {
        // The stride counts bytes and may be more than four times the width, so the row is found
        // through a byte pointer before it is read as 32-bit pixels.
        const auto* ra = reinterpret_cast<const uint32_t*>(pa + y * sa);
        const auto* rb = reinterpret_cast<const uint32_t*>(pb + y * sb);
        for (int x = 0; x < w; ++x) {
            // The top byte holds alpha or nothing in cairo's 32-bit formats, so it is masked off
            // before the comparison.
            if (((ra[x] ^ rb[x]) & 0xFFFFFFu) == 0) continue;
            // The count is tested before it rises, so only the first differing pixel in row order
            // sets x and y.
            if (d.count++ == 0) {
                d.x = x;
                d.y = y;
            }
        }
    }
    return d;
}

// Overlapping rectangles are counted twice, so the sum is never less than the area really covered.
// No rectangles give 0.
long area(const std::vector<PluginWindow::PixelRect>& rects) {
    long a = 0;
    for (const PluginWindow::PixelRect& r : rects)
        a += static_cast<long>(r.x1 - r.x0) * (r.y1 - r.y0);
    return a;
}

// One step of the script: what changes before tick t (both windows get
// the same window-side changes; they share the delegate).
struct Step {
    int from;
    int to;  // ticks from <= t < to
    const char* what;
    // Runs twice a tick, once for each window, with the same t and the same delegate. Values
    // worked out from t come out the same both times.
    std::function<void(PluginWindow&, guitest::RecordingDelegate&, int t)> apply;
};

class ComposedFrames : public ::testing::TestWithParam<double> {};

// Runs one script on two windows that share a delegate. One paints through paintBackBuffer, the
// other is drawn whole, and their pixels have to agree after each tick. The first tick that
// differs is reported with the steps active then.
TEST_P(ComposedFrames, EveryTickEqualsAWholeFrameOfTheSameState) {
    using namespace whirrcoppice;
    const double startScale = GetParam();
    guitest::RecordingDelegate delegate(kParamCount);
    for (uint32_t i = 0; i < kParamCount; ++i) delegate.values[i] = kParams[i].defaultValue;
    delegate.limit = 48;
    lumbra::GuiPreset meadow;
    meadow.name = "Summer Meadow";
    meadow.description = "Crickets and a few passing flies on a warm evening.";
    lumbra::GuiPreset longName;
    longName.name = std::string(150, 'W');
    delegate.presets = {meadow, longName};

    PluginWindow composed(delegate, insectSpec());
    PluginWindow whole(delegate, insectSpec());
    // Without this the test could compare whole frames with whole frames and say nothing about
    // composing.
    ASSERT_TRUE(composed.composesFrames());
    useScale(composed, startScale);
    useScale(whole, startScale);

    using W = PluginWindow;
    using D = guitest::RecordingDelegate;
    // Steps may overlap, and those active in one tick run in list order. What a step sets stays
    // set after its last tick, so each overlay needs a later step that closes it.
    const Step script[] = {
        {0, 140, "sound: voices, peaks and flybys",
         [](W&, D& d, int t) {
             // At tick 7 this gives 49 voices, one more than the limit of 48 set above. From tick
             // 125 on, voices and peaks are 0, so the script ends with silent ticks.
             d.voices = t < 125 ? static_cast<uint32_t>((t * 7) % 50) : 0;  // past the limit too
             d.peakLeft = t < 125 ? static_cast<float>(0.5 + 0.5 * std::sin(t * 0.3)) : 0.0f;
             d.peakRight = d.peakLeft * 0.7f;
             // Both windows' calls raise the counter, so it grows by 2 every ninth tick. Both
             // calls come before either window is drawn, so the two frames still see the same
             // count.
             if (t % 9 == 0) ++d.eventCounter;
         }},
        {3, 35, "a knob moving", [](W&, D& d, int t) {
             d.values[kParamSwarmLevel] = 0.5 + 0.45 * std::sin(t * 0.2);
         }},
        {6, 18, "a choice stepping", [](W&, D& d, int t) {
             // Each species lasts two ticks, 3 at ticks 6 and 7 and then 4 at 8 and 9, so ticks
             // with and without a change alternate.
             d.values[kParamSpecies] = (t / 2) % 7;
         }},
        {9, 15, "an integer and a wide range", [](W&, D& d, int t) {
             // Stays within 1 to 64 and wraps: 61 at tick 12, then 2 at tick 13, so the number
             // also loses a digit.
             d.values[kParamSwarmCount] = 1 + (t * 5) % 64;
             d.values[kParamFilterType] = t % 4;
         }},
        {12, 22, "hover over a cell", [](W& w, D&, int t) { w.hoverParam = 5 + t % 3; }},
        {22, 23, "hover gone", [](W& w, D&, int) { w.hoverParam = -1; }},
        {24, 29, "hover over the bar", [](W& w, D&, int t) { w.hoverBarItem = 1 + t % 5; }},
        {29, 30, "bar hover gone", [](W& w, D&, int) { w.hoverBarItem = 0; }},
        {31, 45, "value entry typing", [](W& w, D&, int t) {
             w.entryParam = kParamSpread;
             // The text grows by one 7 a tick, from "0." at tick 31 to eleven of them at tick 42,
             // then falls back to "0." at tick 43. That checks that a shorter text leaves nothing
             // of the longer one behind.
             w.entryText = std::string("0.") + std::string(static_cast<size_t>((t - 31) % 12), '7');
             w.entryFresh = t < 33;
             w.entryError = t >= 40 && t < 42;
         }},
        {45, 46, "entry closed", [](W& w, D&, int) { w.entryParam = -1; }},
        {47, 52, "a drag", [](W& w, D& d, int t) {
             w.dragParam = kParamTilt;
             d.values[kParamTilt] = -1 + (t - 47) * 0.4;
         }},
        {52, 53, "drag ended", [](W& w, D&, int) { w.dragParam = -1; }},
        {55, 56, "a preset loaded", [](W&, D& d, int) { d.current = 0; }},
        {60, 61, "the preset edited", [](W&, D& d, int) { d.edited = true; }},
        {65, 66, "a preset with a very long name", [](W&, D& d, int) {
             d.current = 1;
             d.edited = false;
         }},
        {70, 75, "the choice menu", [](W& w, D&, int t) {
             w.menuParam = kParamSpecies;
             w.menuHoverRow = t % 7;
         }},
        {75, 76, "menu closed", [](W& w, D&, int) { w.closeMenu(); }},
        {78, 82, "the mixer", [](W& w, D&, int) { w.mixerOpen = true; }},
        {82, 83, "mixer closed, a strip muted", [](W& w, D&, int) {
             w.mixerOpen = false;
             // The strip stays muted until the last step releases it at tick 124, so the ticks
             // between are drawn with it held.
             w.stripMuted[1] = true;
         }},
        {86, 89, "the browser", [](W& w, D&, int) { w.browserOpen = true; }},
        {89, 90, "browser closed", [](W& w, D&, int) { w.browserOpen = false; }},
        {92, 93, "the save dialog", [](W& w, D&, int) { w.openSaveDialog(); }},
        {95, 96, "dialog closed", [](W& w, D&, int) { w.closeSaveDialog(); }},
        {100, 101, "the scale changes", [startScale](W& w, D&, int) {
             // Each run moves to the other scale, 1 to 2 or 2 to 1, and both windows get new back
             // buffers in the same tick.
             useScale(w, startScale == 1 ? 2 : 1);
         }},
        {102, 120, "knob and hover after the scale change", [](W& w, D& d, int t) {
             d.values[kParamRasp] = (t % 10) / 10.0;
             // Hover switches every three ticks: none at 102 to 104, on the knob at 105 to 107,
             // while the knob's value changes each tick.
             w.hoverParam = (t / 3) % 2 ? static_cast<int>(kParamRasp) : -1;
         }},
        {124, 125, "held strip released", [](W& w, D&, int) { w.stripMuted[1] = false; }},
    };

    int composedTicks = 0;
    for (int t = 0; t < 140; ++t) {
        for (const Step& s : script)
            if (t >= s.from && t < s.to) {
                // Both windows take the change before either is drawn. Drawing between the two
                // calls could show them different delegate states.
                s.apply(composed, delegate, t);
                s.apply(whole, delegate, t);
            }
        // Returns true when the whole frame was redrawn, false when only the changed parts were.
        const bool wasWhole = composed.paintBackBuffer();
        cairo_surface_flush(composed.backSurface);
        drawWhole(whole);
        if (!wasWhole) ++composedTicks;
        const Difference d = compare(composed.backSurface, whole.backSurface);
        if (d.count != 0) {
            std::string steps;
            for (const Step& s : script)
                if (t >= s.from && t < s.to) steps += std::string(" [") + s.what + "]";
            ADD_FAILURE() << "tick " << t << ": " << d.count << " pixels differ, first at ("
                          << d.x << ", " << d.y << ");" << steps;
            // The composed window builds on its earlier pixels, so one wrong tick would show up
            // again in those after it.
            break;
        }
    }
    // Most ticks are composed; the open overlays and the scale change are not.
    EXPECT_GT(composedTicks, 100);
}

INSTANTIATE_TEST_SUITE_P(Scale, ComposedFrames, ::testing::Values(1.0, 2.0));

// While sound plays and one knob moves, a tick redraws the header, the
// meter and that knob: a small part of the window.
TEST(ComposedFrame, AnAnimatingTickTouchesLittleOfTheWindow) {
    using namespace whirrcoppice;
    guitest::RecordingDelegate delegate(kParamCount);
    for (uint32_t i = 0; i < kParamCount; ++i) delegate.values[i] = kParams[i].defaultValue;
    delegate.voices = 12;
    delegate.limit = 48;
    PluginWindow window(delegate, insectSpec());
    window.makeBackBuffer();
    // Later ticks reuse these pixels, so the damage is measured only after this frame.
    EXPECT_TRUE(window.paintBackBuffer());  // the first frame is whole
    const long all = 1020L * 840;
    for (int t = 0; t < 10; ++t) {
        delegate.values[kParamSwarmLevel] = 0.1 * t;
        delegate.voices = 12 + t;
        EXPECT_FALSE(window.paintBackBuffer());
        // At scale 1 the window has 856800 pixels, so a tick may touch fewer than 142800.
        EXPECT_LT(area(window.damage), all / 6) << t;
    }
    // Nothing but the meter's history and the ornament changes.
    const long before = area(window.damage);
    EXPECT_FALSE(window.paintBackBuffer());
    EXPECT_LT(area(window.damage), before);
}

// A derived window draws its page as it likes: it keeps whole frames.
TEST(ComposedFrame, ADerivedWindowGetsWholeFrames) {
    // Adds nothing to PluginWindow: being another type is enough to turn composing off, whether or
    // not it overrides any drawing.
    struct Derived : PluginWindow {
        using PluginWindow::PluginWindow;
    };
    guitest::RecordingDelegate delegate(5);
    Derived window(delegate, guitest::testSpec());
    window.makeBackBuffer();
    EXPECT_FALSE(window.composesFrames());
    for (int t = 0; t < 3; ++t) EXPECT_TRUE(window.paintBackBuffer());
}

}  // namespace
