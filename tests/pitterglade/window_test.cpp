// The rain page: its spec fields and layout lists, the RainStreaks ornament
// drawn on image surfaces, and the window itself on the test's own Xvfb.
#include <gtest/gtest.h>
#include "tests/gui/page_test_support.h"

#include <memory>
#include <vector>

#include "pitterglade/window_spec.h"
#include "tests/support/x_server.h"

namespace pg = pitterglade;

namespace {

// One frame of `o` on a w x h surface; returns the surface's pixels.
std::vector<uint32_t> drawFrame(pg::RainStreaks& o, int w, int h, double activity) {
    return guitest::ornamentPixels(o, pg::windowSpec().palette, w, h, 0, activity);
}

int inkedColumns(const std::vector<uint32_t>& pixels, int w, int h) {
    int columns = 0;
    for (int x = 0; x < w; ++x) {
        bool inked = false;
        for (int y = 0; y < h && !inked; ++y) inked = pixels[static_cast<size_t>(y) * w + x] != 0;
        columns += inked;
    }
    return columns;
}

}  // namespace

TEST(RainPage, SpecFields) {
    EXPECT_STREQ(pg::windowSpec().version, pg::kPluginVersion);
    const double palette[lumbra::kPaletteSize][3] = {
        {0.086, 0.106, 0.137}, {0.055, 0.067, 0.086}, {0.118, 0.145, 0.184}, {0.169, 0.208, 0.259},
        {0.063, 0.078, 0.102}, {0.188, 0.231, 0.286}, {0.345, 0.714, 0.91},  {0.894, 0.918, 0.941},
        {0.494, 0.541, 0.6},   {0.353, 0.4, 0.455},   {0.894, 0.918, 0.941}};
    std::vector<guitest::PaletteChannel> channels;
    for (int i = 0; i < lumbra::kPaletteSize; ++i)
        for (int c = 0; c < 3; ++c) channels.push_back({i, "rgb"[c], palette[i][c]});
    guitest::expectPageSpec(pg::windowSpec(),
                            {"Pitter", "Glade", "SYNTHETIC RAIN INSTRUMENT", "1.10.1", "droplets", nullptr, 1060, 844,
                             pg::paramTable(), 50, channels,
                             {
                                 {"RAIN", 8, 2, {13, 1, 2, 3, 4, 5, 6, 7, 37, 8, 9, 10, 11, 12, 14}},
                                 {"DISTANT", 3, 2, {15, 16, 17, 18, 39, 40}},
                                 {"ENVELOPE", 3, 2, {29, 30, 31, 32, 33, 34}},
                                 {"FILTER", 3, 2, {25, 41, 26, 27, 28}},
                                 {"SPACE", 3, 2, {20, 21, 22, 23, 24}},
                                 {"CLOSE", 1, 2, {19, 38}},
                                 {"TRICKLE", 4, 2, {42, 43, 44, 45, 46, 47, 48, 49}},
                                 {"OUTPUT", 3, 1, {0, 35, 36}},
                             },
                             false,
                             {0, 2, 6},
                             {2, 4, 2},
                             {{"DISTANT", 15, 40, 39, 0}, {"TRICKLE", 42, -1, -1, 0}, {"OUTPUT", 0, -1, -1, 1}}});
}

TEST(RainPage, StreaksFollowActivity) {
    std::unique_ptr<lumbra::HeaderOrnament> made(pg::createOrnament());
    auto* o = dynamic_cast<pg::RainStreaks*>(made.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->phase, 0.0);
    for (uint32_t counter : {0u, 5u}) EXPECT_FALSE(o->animating(counter));

    // Activity 0: nothing drawn, the phase still advances.
    const std::vector<uint32_t> empty = drawFrame(*o, 1092, 66, 0.0);
    EXPECT_EQ(o->phase, 1.0);
    EXPECT_EQ(inkedColumns(empty, 1092, 66), 0);

    // Streak 0 sits at x 0; the others spread across the header.
    double across, speed;
    pg::RainStreaks::streakHash(0, across, speed);
    EXPECT_EQ(across, 0.0);
    EXPECT_EQ(speed, 0.0);
    for (int i = 1; i < pg::RainStreaks::kMostStreaks; ++i) {
        pg::RainStreaks::streakHash(i, across, speed);
        EXPECT_GE(across, 0.0);
        EXPECT_LT(across, 1.0);
        EXPECT_GE(speed, 0.0);
        EXPECT_LT(speed, 1.0);
    }

    // Activity 1 draws 90 streaks, a half about half as many: count the
    // columns inked on a header wide enough to keep them apart (the 90
    // positions fall on distinct pixel columns there, each streak a
    // 1-pixel line that lights at most two).
    o->phase = 20;  // streak 0 (falling 2 px a frame) then spans y 28..42
    const std::vector<uint32_t> full = drawFrame(*o, 20000, 66, 1.0);
    const int fullColumns = inkedColumns(full, 20000, 66);
    EXPECT_GE(fullColumns, 90);
    EXPECT_LE(fullColumns, 180);
    bool columnZero = false;
    for (int y = 0; y < 66; ++y) columnZero |= full[static_cast<size_t>(y) * 20000] != 0;
    EXPECT_TRUE(columnZero);
    o->phase = 20;
    const int halfColumns = inkedColumns(drawFrame(*o, 20000, 66, 0.5), 20000, 66);
    EXPECT_GE(halfColumns, 45);
    EXPECT_LT(halfColumns, fullColumns);
    // A streak falls by (4 hs + 2) pixels a frame and wraps at height + 24.
    o->phase = 0;
    drawFrame(*o, 100, 66, 1.0);
    EXPECT_EQ(o->phase, 1.0);
}

TEST(RainPage, NoWindowWithoutADisplay) { guitest::expectNoGuiWithoutDisplay(pg::createGui, pg::kParamCount); }

TEST(RainPage, ScreenshotOnXvfb) {
    LUMBRA_NEED_X_SERVER();
    guitest::checkPageScreenshot(pg::createGui, {
        .file = "pitterglade_window.png", .params = pg::kParams, .paramCount = pg::kParamCount,
        .preset = "Steady Rain",
        .description = "Well-behaved everyday rain. The reference point for the whole library.",
        .stem = "steady_rain", .voices = 180, .limit = 512, .peakLeft = 0.3f, .peakRight = 0.28f, .panels = 8,
        .cells = 50});
}
