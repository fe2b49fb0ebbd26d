// The thunder page: its spec fields and lists, the Lightning ornament drawn
// on image surfaces, and the window itself on the test's own Xvfb.
#include <gtest/gtest.h>
#include "tests/gui/page_test_support.h"

#include <memory>
#include <vector>

#include "pealtumble/window_spec.h"
#include "tests/support/x_server.h"

namespace pt = pealtumble;

namespace {

// One frame of `o` on a w x h surface drawn with counter `counter`; returns
// the surface's pixels.
std::vector<uint32_t> drawFrame(pt::Lightning& o, uint32_t counter, int w = 960, int h = 66) {
    return guitest::ornamentPixels(o, pt::windowSpec().palette, w, h, counter);
}

bool inked(const std::vector<uint32_t>& pixels) {
    for (uint32_t p : pixels)
        if (p != 0) return true;
    return false;
}

}  // namespace

TEST(ThunderPage, SpecFields) {
    // Ten panels in three rows; together they list every id 0..46 once.
    guitest::expectPageSpec(pt::windowSpec(),
                            {"Peal", "Tumble", "SYNTHETIC THUNDER INSTRUMENT", "1.7.0", "shocks", "flashes", 928, 740,
                             pt::paramTable(), 47,
                             {{lumbra::kBackgroundTop, 'r', 0.094}, {lumbra::kAccent, 'b', 0.98},
                              {lumbra::kLightTint, 'g', 0.965}},
                             {{"STRIKE", 4, 2},
                              {"SOUND", 4, 2},
                              {"STEREO", 2, 2},
                              {"ENVELOPE", 3, 2},
                              {"FILTER", 3, 2},
                              {"ECHOES", 2, 2},
                              {"SPACE", 2, 2},
                              {"OUTPUT", 3, 1},
                              {"DYNAMICS", 3, 1},
                              {"IMPACT", 2, 1}},
                             false,
                             {0, 3, 7},
                             {3, 4, 3},
                             {{"ECHOES", 21, -1, -1, 0},
                              {"RUMBLE", 12, -1, 19, 0},
                              {"IMPACT", 44, -1, -1, 0},
                              {"OUTPUT", 0, -1, -1, 1}}});
    EXPECT_EQ(pt::windowSpec().panels[6].params[3], pt::kParamGround);
}

TEST(ThunderPage, LightningFlaresOncePerCounterChangeAndFades) {
    std::unique_ptr<lumbra::HeaderOrnament> made(pt::createOrnament());
    auto* o = dynamic_cast<pt::Lightning*>(made.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->lastCounter, 0u);
    EXPECT_EQ(o->boltSeed, 0u);
    EXPECT_EQ(o->framesLeft, 0);

    // A new ornament at counter 0 draws nothing and does not animate.
    EXPECT_FALSE(o->animating(0));
    EXPECT_FALSE(inked(drawFrame(*o, 0)));

    // Counter 0 -> 5 starts a bolt; then 5 -> 8 starts one bolt seeded 8.
    EXPECT_TRUE(o->animating(5));
    EXPECT_TRUE(inked(drawFrame(*o, 5)));
    EXPECT_EQ(o->boltSeed, 5u);
    EXPECT_TRUE(inked(drawFrame(*o, 8)));
    EXPECT_EQ(o->boltSeed, 8u);
    EXPECT_EQ(o->lastCounter, 8u);
    EXPECT_EQ(o->framesLeft, 23);

    // 24 frames in all, then idle until the counter moves.
    for (int frame = 1; frame < 24; ++frame) {
        EXPECT_TRUE(o->animating(8)) << frame;
        EXPECT_TRUE(inked(drawFrame(*o, 8))) << frame;
    }
    EXPECT_EQ(o->framesLeft, 0);
    EXPECT_FALSE(o->animating(8));
    EXPECT_FALSE(inked(drawFrame(*o, 8)));
    EXPECT_TRUE(o->animating(9));
}

TEST(ThunderPage, EqualSeedsDrawEqualBolts) {
    pt::Lightning a, b, c;
    const std::vector<uint32_t> first = drawFrame(a, 8);
    EXPECT_EQ(drawFrame(b, 8), first);
    EXPECT_NE(drawFrame(c, 9), first);
    // The shape holds through the fade: only the alphas change.
    pt::Lightning d;
    drawFrame(d, 3);
    d.lastCounter = 8;
    d.boltSeed = 8;
    d.framesLeft = 24;
    EXPECT_EQ(drawFrame(d, 8), first);
}

TEST(ThunderPage, NoWindowWithoutADisplay) { guitest::expectNoGuiWithoutDisplay(pt::createGui, pt::kParamCount); }

// Six frames, a flash lit on the way.
uint32_t aFlashOnTheWay(int frame) { return static_cast<uint32_t>(frame / 3); }

TEST(ThunderPage, ScreenshotOnXvfb) {
    LUMBRA_NEED_X_SERVER();
    guitest::checkPageScreenshot(
        pt::createGui,
        {.file = "pealtumble_window.png", .params = pt::kParams, .paramCount = pt::kParamCount,
         .preset = "Summer Storm",
         .description =
             "Hold a note and a storm passes: flashes every ten seconds or so, near and far, none of them alike.",
         .stem = "summer_storm", .voices = 2400, .limit = 8192, .peakLeft = 0.4f, .peakRight = 0.35f,
         .counterAt = aFlashOnTheWay, .frames = 6, .panels = 10, .cells = 47, .width = 960});
}
