// The surf page: its spec fields, its layout and the SurfLine ornament,
// drawn on an image surface (no display needed).
#include <gtest/gtest.h>
#include "tests/gui/page_test_support.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "moorspindrift/window_spec.h"

namespace ms = moorspindrift;

namespace {

// One frame of `o` on a w x h surface, as ARGB pixels.
std::vector<uint32_t> drawFrame(ms::SurfLine& o, int w, int h, double activity) {
    return guitest::ornamentPixels(o, ms::windowSpec().palette, w, h, 0, activity);
}

// Rows from the top of a frame down to the first one with any ink.
int firstInkedRow(const std::vector<uint32_t>& pixels, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixels[static_cast<size_t>(y * w + x)] >> 24 != 0) return y;
    return h;
}

}  // namespace

TEST(SurfPage, SpecFields) {
    // Every parameter once, in id order but for space_damping (37), which
    // closes the FILTER panel.
    const lumbra::WindowSpec s = ms::windowSpec();
    guitest::expectPageSpec(s, {"Moor", "Spindrift", "SYNTHETIC SURF INSTRUMENT", "0.4.0", "waves", nullptr, 1072, 740,
                                ms::paramTable(), 52,
                                {{lumbra::kBackgroundTop, 'r', 0.075}, {lumbra::kAccent, 'g', 0.816},
                                 {lumbra::kLightTint, 'b', 0.969}},
                                {
                                    {"SURF", 6, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
                                    {"FOAM", 3, 2, {12, 13, 14, 15, 16, 17}},
                                    {"SWELL", 3, 2, {18, 19, 20, 21, 22}},
                                    {"BUBBLES", 2, 2, {23, 24, 25, 26}},
                                    {"WASH", 2, 2, {27, 28, 29, 30}},
                                    {"SHORE", 3, 2, {31, 32, 33, 34, 35, 36}},
                                    {"FILTER", 3, 2, {38, 39, 40, 41, 42, 37}},
                                    {"ENVELOPE", 6, 1, {43, 44, 45, 46, 47, 48}},
                                    {"OUTPUT", 3, 1, {49, 50, 51}},
                                },
                                false,
                                {0, 3, 7},
                                {3, 4, 2},
                                {{"SWELL", 18, -1, 22, 0},
                                 {"FOAM", 12, -1, -1, 0},
                                 {"WASH", 27, -1, -1, 0},
                                 {"OUTPUT", 49, -1, -1, 1}}});

    // Two calls give equal specs, neither with an ornament.
    const lumbra::WindowSpec t = ms::windowSpec();
    EXPECT_EQ(t.panels, s.panels);
    EXPECT_EQ(t.strips, s.strips);
    EXPECT_EQ(t.rowStart, s.rowStart);
    EXPECT_EQ(t.params, s.params);
    EXPECT_STREQ(t.version, s.version);
    EXPECT_EQ(t.ornament, nullptr);
}

TEST(SurfPage, NoWindowWithoutADisplay) { guitest::expectNoGuiWithoutDisplay(ms::createGui, ms::kParamCount); }

TEST(SurfPage, PanelRowsFillTheWidth) {
    guitest::RecordingDelegate delegate(ms::kParamCount);
    const lumbra::PluginWindow window(delegate, ms::windowSpec());
    ASSERT_EQ(window.panels.size(), 9u);
    EXPECT_EQ(window.width, 1104);
    // The first two rows end at the right margin.
    for (int last : {2, 6}) {
        const lumbra::Rect r = window.panels[static_cast<size_t>(last)].rect;
        EXPECT_DOUBLE_EQ(r.x + r.w, 1088.0) << window.panels[static_cast<size_t>(last)].spec->title;
    }
    EXPECT_EQ(window.cells.size(), 52u);
}

TEST(SurfPage, SurfLineRollsAndSwellsWithActivity) {
    std::unique_ptr<lumbra::HeaderOrnament> made(ms::createOrnament());
    auto* o = dynamic_cast<ms::SurfLine*>(made.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->time, 0.0);
    for (uint32_t counter : {0u, 7u, 123456u}) EXPECT_TRUE(o->animating(counter));

    // At rest the line still moves, by 0.0016 of time a frame.
    const auto first = drawFrame(*o, 400, 66, 0.0);
    EXPECT_NEAR(o->time, 0.0016, 1e-15);
    const auto second = drawFrame(*o, 400, 66, 0.0);
    EXPECT_NEAR(o->time, 0.0032, 1e-15);
    EXPECT_NE(first, second);

    // At activity 1 the line stays within 0.488..0.952 of the height (0.16 H
    // about 0.72 H, the sines summing within +-1.45) and reaches far towards
    // both; at rest it stays nearer the baseline.
    const double h = 66.0;
    double top = h, bottom = 0.0, restTop = h;
    for (int frame = 0; frame < 700; ++frame) {
        o->time = frame * 0.0016 * 9;
        for (int i = 0; i <= ms::SurfLine::kSegments; ++i) {
            const double x = static_cast<double>(i) / ms::SurfLine::kSegments;
            top = std::min(top, o->lineY(x, h, 1.0));
            bottom = std::max(bottom, o->lineY(x, h, 1.0));
            restTop = std::min(restTop, o->lineY(x, h, 0.0));
        }
    }
    EXPECT_GE(top, 0.488 * h);
    EXPECT_LE(bottom, 0.952 * h);
    EXPECT_LT(top, 0.56 * h);
    EXPECT_GT(bottom, 0.88 * h);
    EXPECT_GE(restTop, (0.72 - 0.06 * 1.45) * h);

    // Drawn, the fill starts no higher than the line's highest point.
    o->time = 0;
    const auto busy = drawFrame(*o, 400, 66, 1.0);
    EXPECT_GE(firstInkedRow(busy, 400, 66), static_cast<int>(0.488 * 66) - 1);
    EXPECT_LT(firstInkedRow(busy, 400, 66), 66);
}
