// The wind page: its spec fields, its layout and the Streaklines ornament,
// drawn on an image surface (no display needed).
#include <gtest/gtest.h>
#include <cairo.h>

#include <memory>
#include <string>

#include "tests/gui/gui_test_support.h"
#include "welkinskirl/window_spec.h"

namespace wk = welkinskirl;

namespace {

// Draws one frame of `o` on a w x h surface; true when any pixel was touched.
bool drawFrame(wk::Streaklines& o, int w, int h, double activity, uint32_t counter) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    const lumbra::WindowSpec spec = wk::windowSpec();
    lumbra::OrnamentContext ctx;
    ctx.width = w;
    ctx.height = h;
    ctx.palette = spec.palette;
    ctx.activity = activity;
    ctx.eventCounter = counter;
    o.draw(cr, ctx);
    cairo_surface_flush(s);
    bool touched = false;
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int i = 0; i < cairo_image_surface_get_stride(s) * h; ++i) touched = touched || data[i] != 0;
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return touched;
}

}  // namespace

TEST(WindPage, SpecFields) {
    const lumbra::WindowSpec s = wk::windowSpec();
    EXPECT_STREQ(s.titleA, "Welkin");
    EXPECT_STREQ(s.titleB, "Skirl");
    EXPECT_STREQ(s.subtitle, "SYNTHETIC WIND INSTRUMENT");
    EXPECT_STREQ(s.version, "0.4.0");
    EXPECT_STREQ(s.voiceNoun, "gusts");
    EXPECT_STREQ(s.eventNoun, "passed");
    EXPECT_EQ(s.contentWidth, 1156);
    EXPECT_EQ(s.height, 740);
    EXPECT_EQ(s.params, wk::paramTable());
    EXPECT_EQ(s.paramCount, 53u);
    EXPECT_EQ(s.ornament, nullptr);
    EXPECT_EQ(s.rows, 3);
    EXPECT_DOUBLE_EQ(s.palette[6].r, 0.941);
    EXPECT_DOUBLE_EQ(s.palette[10].b, 0.863);
    // The panels cover every parameter once, in order.
    int next = 0;
    const char* titles[] = {"WIND", "AIRFLOW", "HOWL", "RUSTLE", "PLACE", "FILTER", "ENVELOPE", "OUTPUT"};
    ASSERT_EQ(s.panelCount, 8u);
    for (size_t p = 0; p < s.panelCount; ++p) {
        EXPECT_STREQ(s.panels[p].title, titles[p]);
        for (size_t k = 0; k < s.panels[p].count; ++k) EXPECT_EQ(s.panels[p].params[k], next++) << titles[p];
    }
    EXPECT_EQ(next, 53);
    const int starts[] = {0, 3, 6}, counts[] = {3, 3, 2};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(s.rowStart[r], starts[r]);
        EXPECT_EQ(s.rowCount[r], counts[r]);
    }
    ASSERT_EQ(s.stripCount, 4);
    const int levels[] = {8, 15, 24, 50};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.strips[i].levelParam, levels[i]);
        EXPECT_EQ(s.strips[i].isOutput, i == 3 ? 1 : 0);
    }
}

TEST(WindPage, StreaklinesFlashDriftAndTinyHeader) {
    std::unique_ptr<lumbra::HeaderOrnament> made(wk::createOrnament());
    auto* o = dynamic_cast<wk::Streaklines*>(made.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->phase, 0.0);
    EXPECT_EQ(o->flash, 0.0);
    EXPECT_EQ(o->lastCounter, 0u);
    EXPECT_TRUE(o->animating(0));

    // A header 1 pixel high draws nothing and nothing advances.
    EXPECT_FALSE(drawFrame(*o, 400, 1, 1.0, 5));
    EXPECT_EQ(o->phase, 0.0);
    EXPECT_EQ(o->lastCounter, 0u);

    // At rest the streaks still drift by 0.0022 a frame.
    EXPECT_TRUE(drawFrame(*o, 400, 66, 0.0, 0));
    EXPECT_NEAR(o->phase, 0.0022, 1e-12);
    // A new gust lights them: flash 0.982, then 1.8 % less a frame.
    drawFrame(*o, 400, 66, 0.0, 3);
    EXPECT_EQ(o->lastCounter, 3u);
    EXPECT_DOUBLE_EQ(o->flash, 0.982);
    drawFrame(*o, 400, 66, 0.0, 3);
    EXPECT_DOUBLE_EQ(o->flash, 0.982 * 0.982);
    // The phase wraps below 1.
    for (int i = 0; i < 2000; ++i) drawFrame(*o, 64, 66, 1.0, static_cast<uint32_t>(i));
    EXPECT_GE(o->phase, 0.0);
    EXPECT_LE(o->phase, 1.0);
}

TEST(WindPage, PanelsAndMeterBoxWhereTheLayoutPutsThem) {
    guitest::RecordingDelegate delegate(wk::kParamCount);
    const lumbra::PluginWindow window(delegate, wk::windowSpec());
    struct Expected {
        const char* title;
        double x, y, w, h;
    };
    // Panels 84 px a column and 96 px a knob row, 8 px apart; a row's last
    // panel reaches the right edge, and the meter takes what the short last
    // row leaves: 352 px.
    const Expected boxes[] = {
        {"WIND", 16, 74, 352, 224},      {"AIRFLOW", 376, 74, 352, 224}, {"HOWL", 736, 74, 436, 224},
        {"RUSTLE", 16, 306, 352, 224},   {"PLACE", 376, 306, 352, 224},  {"FILTER", 736, 306, 436, 224},
        {"ENVELOPE", 16, 538, 520, 128}, {"OUTPUT", 544, 538, 268, 128}, {"meter", 820, 538, 352, 128},
    };
    ASSERT_EQ(window.panels.size(), 8u);
    for (size_t i = 0; i < 9; ++i) {
        const lumbra::Rect r = i < 8 ? window.panels[i].rect : window.meterBox;
        if (i < 8) {
            EXPECT_STREQ(window.panels[i].spec->title, boxes[i].title);
        }
        EXPECT_DOUBLE_EQ(r.x, boxes[i].x) << boxes[i].title;
        EXPECT_DOUBLE_EQ(r.y, boxes[i].y) << boxes[i].title;
        EXPECT_DOUBLE_EQ(r.w, boxes[i].w) << boxes[i].title;
        EXPECT_DOUBLE_EQ(r.h, boxes[i].h) << boxes[i].title;
    }
    EXPECT_EQ(window.width, 1188);
    EXPECT_EQ(window.cells.size(), 53u);
}
