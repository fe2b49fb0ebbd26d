// The bird page: its spec fields and layout, the Sonogram ornament drawn on
// image surfaces, and the window itself on the test's own Xvfb.
#include <gtest/gtest.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/gui/page_test_support.h"
#include "liltmarch/window_spec.h"
#include "tests/support/x_server.h"

namespace lm = liltmarch;

namespace {

// Checks the bird page from its static description to its live window. Spec and layout are tested
// without drawing; the Sonogram is then driven frame by frame through `drawFrame`, where the event
// counter passed in decides how many marks enter. Marks persist in the ornament between frames, so
// the order of calls within a test matters. Positions and lengths scale with this 400 x 66
// surface.
constexpr int kW = 400, kH = 66;

// One frame of `o` on a w x h surface; true when any pixel was touched.
bool drawFrame(lm::Sonogram& o, uint32_t counter, int w = kW, int h = kH) {
    return guitest::drawOrnamentFrame(o, lm::windowSpec().palette, w, h, counter);
}

// 0.5 separates the two kinds: a new mark starts near 1 and fades by 0.985 a frame, while quiet
// ones sit at 0.22. A bright mark would stop counting after about 46 frames, so call this soon
// after it enters.
int brightMarks(const lm::Sonogram& o) {
    int n = 0;
    for (int i = 0; i < o.markCount; ++i) n += o.marks[i].alpha > 0.5;
    return n;
}

}  // namespace

TEST(BirdPage, SpecFields) {
    // The nine panels hold ids 0 to 61 once each, with 61 placed between 10 and 11 in TIMBRE. The
    // rows run 0-2, 3-6 and 7-8, which gives the starts {0, 3, 7} and sizes {3, 4, 2}.
    guitest::expectPageSpec(lm::windowSpec(),
                            {"Lilt", "March", "SYNTHETIC BIRD INSTRUMENT", "0.9.0", "voices", "sung", 1348, 740,
                             lm::paramTable(), 62,
                             {{lumbra::kBackgroundTop, 'r', 0.078}, {lumbra::kAccent, 'g', 0.78},
                              {lumbra::kLightTint, 'b', 0.882}},
                             {
                                 {"SYLLABLE", 5, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
                                 {"TIMBRE", 5, 2, {9, 10, 61, 11, 15, 12, 13, 14, 16}},
                                 {"PHRASE", 4, 2, {17, 18, 19, 20, 21, 22, 23, 24}},
                                 {"FLOCK", 5, 2, {25, 26, 27, 28, 29, 30, 31, 32, 33}},
                                 {"DRUM", 4, 2, {34, 35, 36, 37, 38, 39, 40}},
                                 {"PLACE", 4, 2, {41, 42, 43, 44, 45, 46, 47}},
                                 {"OUTPUT", 2, 1, {59, 60}},
                                 {"FILTER", 5, 1, {48, 49, 50, 51, 52}},
                                 {"ENVELOPE", 6, 1, {53, 54, 55, 56, 57, 58}},
                             },
                             false,
                             {0, 3, 7},
                             {3, 4, 2},
                             {{"FLOCK", 26, -1, -1, 0},
                              {"DRUM", 34, -1, -1, 0},
                              {"SHOT", 25, -1, -1, 0},
                              {"OUTPUT", 59, -1, -1, 1}}});
}

TEST(BirdPage, RowsFillTheContentWidth) {
    guitest::RecordingDelegate delegate(lm::kParamCount);
    const lumbra::PluginWindow window(delegate, lm::windowSpec());
    // Fatal on a mismatch, because the lines below index panels up to 7.
    ASSERT_EQ(window.panels.size(), 9u);
    EXPECT_EQ(window.cells.size(), 62u);
    // Each row's last panel reaches the right edge at 16 + 1348.
    for (int last : {2, 6}) {
        const lumbra::Rect r = window.panels[last].rect;
        EXPECT_DOUBLE_EQ(r.x + r.w, 1364.0) << window.panels[last].spec->title;
    }
    EXPECT_DOUBLE_EQ(window.panels[3].rect.y, window.panels[6].rect.y);
    EXPECT_GT(window.panels[7].rect.y, window.panels[3].rect.y);
}

TEST(BirdPage, SonogramFirstFrameWrapAndTinyHeader) {
    std::unique_ptr<lumbra::HeaderOrnament> made(lm::createOrnament());
    // A borrowed pointer: `made` keeps ownership and must outlive it.
    auto* o = dynamic_cast<lm::Sonogram*>(made.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->markCount, 0);
    EXPECT_EQ(o->idleSerial, 100u);
    // With no marks yet, only a counter that has moved asks for frames: 0 does not, 3 does.
    EXPECT_FALSE(o->animating(0));
    EXPECT_TRUE(o->animating(3));

    // A 1 x 1 header draws nothing and changes nothing.
    EXPECT_FALSE(drawFrame(*o, 500, 1, 1));
    EXPECT_EQ(o->markCount, 0);
    // The tiny frame must not use up the one-time seeding, or the next frame would lack its quiet
    // marks.
    EXPECT_EQ(o->seeded, 0);

    // A window opened on a counter of 500: nine quiet marks and four bright.
    EXPECT_TRUE(drawFrame(*o, 500));
    // 9 + 4: the jump to 500 adds four bright marks, not 500.
    EXPECT_EQ(o->markCount, 13);
    EXPECT_EQ(brightMarks(*o), 4);
    EXPECT_EQ(o->lastCounter, 500u);
    // The counter equals the last one here, so it is the marks still on screen that keep it
    // animating.
    EXPECT_TRUE(o->animating(500));
    for (int i = 0; i < o->markCount; ++i) {
        const lm::SonogramMark& m = o->marks[i];
        EXPECT_GE(m.y0, 3.0);
        EXPECT_LE(m.y2, kH - 3.0);
        EXPECT_GE(m.length, 0.012 * kW);
        EXPECT_LE(m.length, 0.057 * kW);
        EXPECT_GE(m.lineWidth, 1.4);
        EXPECT_LE(m.lineWidth, 2.8);
    }

    // A counter wrapping from 4294967295 to 1 is two new syllables.
    lm::Sonogram wrap;
    drawFrame(wrap, 4294967295u);
    const int before = wrap.markCount;
    drawFrame(wrap, 1);
    // Unsigned subtraction gives 1 - 4294967295 = 2, so the wrap needs no special case.
    EXPECT_EQ(wrap.markCount, before + 2);
    EXPECT_EQ(wrap.lastCounter, 1u);
}

TEST(BirdPage, SonogramMarksScrollFadeAndRing) {
    lm::Sonogram o;
    drawFrame(o, 0);
    drawFrame(o, 1);  // one bright mark, entered at W and moved once
    const lm::SonogramMark first = o.marks[o.markCount - 1];
    EXPECT_DOUBLE_EQ(first.x, kW - kW / 110.0);
    EXPECT_DOUBLE_EQ(first.alpha, 0.985);
    drawFrame(o, 1);
    // The counter did not change, so no bright mark was added and the last index is still the same
    // mark.
    const lm::SonogramMark next = o.marks[o.markCount - 1];
    EXPECT_DOUBLE_EQ(next.x, first.x - kW / 110.0);
    EXPECT_DOUBLE_EQ(next.alpha, 0.985 * 0.985);
    EXPECT_DOUBLE_EQ(next.y1, first.y1);
    // 0.985 to the power 101 is about 0.217, so 200 frames outlast any fade and the exact 0.22
    // shows where it stops.
    for (int i = 0; i < 200; ++i) drawFrame(o, 1);
    for (int i = 0; i < o.markCount; ++i) EXPECT_DOUBLE_EQ(o.marks[i].alpha, 0.22);

    // The ring keeps 64: a full ring drops its oldest for the newest.
    lm::Sonogram ring;
    uint32_t counter = 0;
    // Fifteen steps of 4 give only 60 bright marks; the quiet ones seeded on the first frame take
    // the total past 64.
    for (int f = 0; f < 15; ++f) drawFrame(ring, counter += 4);
    ASSERT_EQ(ring.markCount, 64);
    // Copied before the next frame, which shifts this mark to index 0. Only `y0` and `length` are
    // compared, since x and alpha change as it drifts.
    const lm::SonogramMark second = ring.marks[1];
    drawFrame(ring, counter += 1);
    EXPECT_EQ(ring.markCount, 64);
    EXPECT_DOUBLE_EQ(ring.marks[0].y0, second.y0);
    EXPECT_DOUBLE_EQ(ring.marks[0].length, second.length);
    EXPECT_DOUBLE_EQ(ring.marks[63].x, kW - kW / 110.0);
}

TEST(BirdPage, QuietSonogramKeepsAFewFaintMarksDrifting) {
    lm::Sonogram o;
    for (int f = 0; f < 3000; ++f) {
        drawFrame(o, 0);
        // Skips the start, until the seeded marks have scrolled away and only the steady trickle
        // is left.
        if (f < 500) continue;
        // A mark moving W/110 a frame crosses in about 110 frames. With one entering every 32, 110
        // / 32 is about 3.4, hence three or four.
        EXPECT_GE(o.markCount, 3) << f;
        EXPECT_LE(o.markCount, 4) << f;
        EXPECT_TRUE(o.animating(0));
        for (int i = 0; i < o.markCount; ++i) EXPECT_DOUBLE_EQ(o.marks[i].alpha, 0.22);
    }
    // Integer division gives 93, so the serial, which starts at 100, must pass 188; the 5 is
    // slack.
    EXPECT_GT(o.idleSerial, 100u + 3000 / 32 - 5);
}

TEST(BirdPage, NoWindowWithoutADisplay) { guitest::expectNoGuiWithoutDisplay(lm::createGui, lm::kParamCount); }

TEST(BirdPage, ScreenshotOnXvfb) {
    LUMBRA_NEED_X_SERVER();
    // The 9 panels and 62 cells repeat the counts in the two layout tests above, so a new
    // parameter or panel changes all three.
    guitest::checkPageScreenshot(lm::createGui, {
        .file = "liltmarch_window.png", .params = lm::kParams, .paramCount = lm::kParamCount,
        .preset = "Garden Sparrows", .description = "The library's middle, made audible.",
        .stem = "garden_sparrows", .voices = 6, .limit = 24, .peakLeft = 0.3f, .peakRight = 0.28f,
        .counterAt = guitest::oneEventAFrame, .panels = 9, .cells = 62});
}
