// The night page: its spec fields and the NightSky ornament drawn on an
// image surface; the window on the test's own Xvfb.
#include <gtest/gtest.h>
#include "tests/gui/page_test_support.h"

#include <cairo.h>

#include <memory>
#include <vector>

#include "tests/support/x_server.h"
#include "vesperhymn/window_spec.h"

namespace vh = vesperhymn;

namespace {

// One frame of `o` on a fresh w x 66 image surface; its pixels.
std::vector<uint32_t> frame(vh::NightSky& o, int w, uint32_t counter) {
    static const lumbra::WindowSpec spec = vh::windowSpec();
    return guitest::ornamentPixels(o, spec.palette, w, 66, counter);
}

}  // namespace

TEST(NightPage, SpecFields) {
    guitest::expectPageSpec(vh::windowSpec(),
                            {"Vesper", "Hymn", "SYNTHETIC NIGHT INSTRUMENT", "0.3.0", "voices", "calls", 1516, 740,
                             vh::paramTable(), 75,
                             {{lumbra::kAccent, 'b', 0.91}, {lumbra::kBackgroundTop, 'r', 0.043}},
                             {{"CALL"},
                              {"VOICE", -1, -1, {9, 10, 17, 11, 15, 12, 13, 14, 16}},
                              {"PHRASE"},
                              {"INSECTS"},
                              {"PACK"},
                              {"CHORUS"},
                              {"PLACE"},
                              {"OUTPUT"},
                              {"BED"},
                              {"FILTER"},
                              {"ENVELOPE"}},
                             false,
                             {0, 4, 8},
                             {4, 4, 3},
                             {{"BED", 52, -1, -1, 0},
                              {"INSECTS", 46, -1, -1, 0},
                              {"CHORUS", 35, -1, 45, 0},
                              {"PACK", 27, -1, -1, 0},
                              {"SHOT", 26, -1, -1, 0},
                              {"OUTPUT", 73, -1, -1, 1}}});
}

TEST(NightPage, NightSkyStarsRipplesAndIdle) {
    std::unique_ptr<lumbra::HeaderOrnament> made(vh::createOrnament());
    auto* o = dynamic_cast<vh::NightSky*>(made.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->rippleCount, 0);
    EXPECT_EQ(o->idleCount, 100);
    EXPECT_FALSE(o->animating(0));
    EXPECT_TRUE(o->animating(1));

    // A header 1 pixel wide draws nothing and nothing advances.
    {
        for (uint32_t v : frame(*o, 1, 10)) EXPECT_EQ(v, 0u);
        EXPECT_EQ(o->lastCounter, 0u);
    }

    // The star field is the same on every frame: two fresh skies with no
    // ripple draw the same pixels.
    vh::NightSky a, b;
    const std::vector<uint32_t> pa = frame(a, 600, 0), pb = frame(b, 600, 0);
    EXPECT_EQ(pa, pb);
    EXPECT_NE(pa, std::vector<uint32_t>(pa.size(), 0));

    // A jump of 10 adds three ripples, for the last three counter values.
    vh::NightSky sky;
    frame(sky, 600, 10);
    EXPECT_EQ(sky.rippleCount, 3);
    EXPECT_EQ(sky.lastCounter, 10u);
    EXPECT_TRUE(sky.animating(10));
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(sky.ripples[i].strength, 0.97);
    // With 24 alive the oldest goes.
    frame(sky, 600, 13);
    uint32_t counter = 13;
    while (sky.rippleCount < 24) frame(sky, 600, counter += 3);
    const double secondX = sky.ripples[1].x;
    frame(sky, 600, counter += 1);
    EXPECT_EQ(sky.rippleCount, 24);
    EXPECT_DOUBLE_EQ(sky.ripples[0].x, secondX);

    // Once every ripple has grown past 0.75 W and the counter is still, the
    // sky stops asking for frames; then an idle ripple every 64 frames.
    vh::NightSky quiet;
    frame(quiet, 600, 1);
    for (int f = 0; f < 400 && quiet.rippleCount > 0; ++f) frame(quiet, 600, 1);
    EXPECT_EQ(quiet.rippleCount, 0);
    EXPECT_FALSE(quiet.animating(1));
    const uint32_t tick = quiet.frameTick;
    int frames = 0;
    while (quiet.rippleCount == 0 && frames < 200) {
        frame(quiet, 600, 1);
        ++frames;
    }
    EXPECT_EQ((tick + frames) % 64, 0u);
    EXPECT_LE(frames, 64);
    EXPECT_EQ(quiet.rippleCount, 1);
    EXPECT_DOUBLE_EQ(quiet.ripples[0].strength, 0.3);
    EXPECT_EQ(quiet.idleCount, 101);
    EXPECT_TRUE(quiet.animating(1));
}

// A DISPLAY no server answers on: the window's open fails, not its lookup.
TEST(NightPage, NoWindowWithoutADisplay) {
    guitest::expectNoGuiWithoutDisplay(vh::createGui, vh::kParamCount, ":65431");
}

TEST(NightPage, ScreenshotOnXvfb) {
    LUMBRA_NEED_X_SERVER();
    guitest::checkPageScreenshot(vh::createGui, {
        .file = "vesperhymn_window.png", .params = vh::kParams, .paramCount = vh::kParamCount, .voices = 1,
        .limit = 24, .counterAt = guitest::oneEventAFrame, .panels = 11, .cells = 75, .width = 1548});
}
