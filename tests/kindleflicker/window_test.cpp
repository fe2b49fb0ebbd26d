// The fire page: its spec fields and layout, the Blaze ornament (state read
// after each frame drawn on an image surface, no display needed) and the
// help line's rule on the fire's long texts.
#include <gtest/gtest.h>
#include "tests/gui/page_test_support.h"

#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kindleflicker/window_spec.h"

namespace kf = kindleflicker;

namespace {

using guitest::Canvas;

// The first row of a w-wide picture holding any ink, or its height.
int topInk(const std::vector<uint32_t>& pixels, int w) {
    for (size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i] != 0) return static_cast<int>(i) / w;
    return static_cast<int>(pixels.size()) / w;
}

// One frame of `b` on a fresh canvas of the header's size.
void frame(kf::Blaze& b, uint32_t counter, double activity = 0.5, int w = 1020, int h = 66) {
    static const lumbra::WindowSpec spec = kf::windowSpec();
    guitest::drawOrnamentFrame(b, spec.palette, w, h, counter, activity);
}

int alive(const kf::Blaze& b) {
    int n = 0;
    for (const kf::Blaze::Ember& e : b.embers) n += e.life > 0 ? 1 : 0;
    return n;
}

bool sameEmbers(const kf::Blaze& a, const kf::Blaze& b) {
    for (int i = 0; i < kf::Blaze::kEmbers; ++i) {
        const kf::Blaze::Ember &x = a.embers[i], &y = b.embers[i];
        if (x.x != y.x || x.y != y.y || x.rise != y.rise || x.drift != y.drift || x.radius != y.radius ||
            x.life != y.life || x.fade != y.fade)
            return false;
    }
    return true;
}

}  // namespace

TEST(FirePage, SpecFields) {
    guitest::expectPageSpec(kf::windowSpec(),
                            {"Kindle", "Flicker", "SYNTHETIC FIRE INSTRUMENT", "0.3.0", "embers", "crackles", 988, 740,
                             kf::paramTable(), 47,
                             {{lumbra::kBackgroundTop, 'r', 0.11}, {lumbra::kAccent, 'g', 0.353},
                              {lumbra::kLightTint, 'b', 0.616}},
                             {{"BLAZE", 4, 2},
                              {"CRACKLE", 4, 2},
                              {"SIZZLE", 3, 2},
                              {"SETTLE", 2, 2},
                              {"HEARTH", 4, 2},
                              {"FILTER", 3, 2},
                              {"ENVELOPE", 6, 1},
                              {"OUTPUT", 3, 1}},
                             true,
                             {0, 3, 6},
                             {3, 3, 2},
                             {{"ROAR", 2, -1, 29, 0},
                              {"CRACKLE", 9, -1, -1, 0},
                              {"SIZZLE", 17, -1, -1, 0},
                              {"SETTLE", 22, -1, -1, 0},
                              {"OUTPUT", 44, -1, -1, 1}}});
}

TEST(FirePage, PanelsAndMeterBoxWhereTheLayoutPutsThem) {
    // A row's last panel reaches the right edge; the meter takes what the
    // short last row leaves: 184 px.
    guitest::expectPageBoxes(kf::windowSpec(),
                             {
                                 {"BLAZE", 16, 74, 352, 224},     {"CRACKLE", 376, 74, 352, 224},
                                 {"SIZZLE", 736, 74, 268, 224},   {"SETTLE", 16, 306, 184, 224},
                                 {"HEARTH", 208, 306, 352, 224},  {"FILTER", 568, 306, 436, 224},
                                 {"ENVELOPE", 16, 538, 520, 128}, {"OUTPUT", 544, 538, 268, 128},
                                 {"meter", 820, 538, 184, 128},
                             },
                             1020, 47);
}

TEST(FirePage, NoWindowWithoutADisplay) { guitest::expectNoGuiWithoutDisplay(kf::createGui, kf::kParamCount); }

TEST(Blaze, NewEmbersComeFromTheLastThreeCounterValues) {
    std::unique_ptr<lumbra::HeaderOrnament> made(kf::createOrnament());
    auto* jumped = dynamic_cast<kf::Blaze*>(made.get());
    ASSERT_NE(jumped, nullptr);
    EXPECT_EQ(jumped->nextEmber, 0);
    EXPECT_EQ(jumped->lastCounter, 0u);
    EXPECT_EQ(jumped->phase, 0.0);
    EXPECT_EQ(alive(*jumped), 0);
    EXPECT_TRUE(jumped->animating(0));

    // A jump of 100 adds 3 embers, the same as a step of 3 from 97 to 100.
    frame(*jumped, 100);
    EXPECT_EQ(alive(*jumped), 3);
    EXPECT_EQ(jumped->nextEmber, 3);
    EXPECT_EQ(jumped->lastCounter, 100u);
    EXPECT_DOUBLE_EQ(jumped->phase, 0.011);
    kf::Blaze stepped;
    stepped.lastCounter = 97;
    frame(stepped, 100);
    EXPECT_TRUE(sameEmbers(*jumped, stepped));

    // Ember 100 (the third): its hash put into place and one frame's step.
    uint32_t h = 100u * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    const double X = (h & 0xFFFFu) / 65535.0, B = ((h >> 16) & 0xFFu) / 255.0, R = (h >> 24) / 255.0;
    const kf::Blaze::Ember& e = jumped->embers[2];
    EXPECT_NEAR(e.x, (0.04 + 0.92 * X) * 1020 + 0.5 * (R - 0.5), 1e-9);
    EXPECT_NEAR(e.y, (0.72 + 0.22 * B) * 66 - (0.35 + 0.75 * B), 1e-9);
    EXPECT_NEAR(e.radius, 0.8 + 1.1 * R, 1e-12);
    EXPECT_NEAR(e.life, 1.0 - (0.013 + 0.014 * R), 1e-12);

    // No change of the counter, no new embers; a counter that went back (a
    // reset) is a large jump: 3 more.
    frame(*jumped, 100);
    EXPECT_EQ(alive(*jumped), 3);
    frame(*jumped, 7);
    EXPECT_EQ(alive(*jumped), 6);
    EXPECT_EQ(jumped->lastCounter, 7u);
}

TEST(Blaze, TheRingOverwritesTheOldestAndEmbersFadeOut) {
    kf::Blaze b;
    // Nine frames of three embers each: 27 births into 24 slots.
    for (uint32_t f = 1; f <= 9; ++f) frame(b, 3 * f);
    EXPECT_EQ(b.nextEmber, 27 % 24);
    EXPECT_EQ(alive(b), 24);
    // Slots 0-2 now hold the last frame's embers (25-27), born this frame.
    kf::Blaze fresh;
    fresh.lastCounter = 24;
    frame(fresh, 27);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.embers[i].x, fresh.embers[i].x) << i;
        EXPECT_EQ(b.embers[i].life, fresh.embers[i].life) << i;
    }

    // With no new events every ember is gone in 1/fade frames: 37 to 77.
    kf::Blaze one;
    frame(one, 200);
    int frames = 1;
    int firstGone = 0;
    while (alive(one) > 0 && frames < 200) {
        frame(one, 200);
        ++frames;
        if (!firstGone && alive(one) < 3) firstGone = frames;
    }
    EXPECT_EQ(alive(one), 0);
    EXPECT_GE(firstGone, 37);
    EXPECT_LE(frames, 77);
    for (const kf::Blaze::Ember& e : one.embers) {
        if (e.fade == 0) continue;
        EXPECT_GE(e.fade, 0.013);
        EXPECT_LE(e.fade, 0.027);
    }
}

TEST(Blaze, FlamesStandAt062OfTheirHeightAtRestAnd117AtFullActivity) {
    // A tall canvas, so the tips lie well inside it; one frame each at the
    // same phase. The baseline is 1.04 H; the tallest tongue's tip is the
    // topmost ink.
    const int W = 1100, H = 400;
    double height[2];
    for (int a = 0; a < 2; ++a) {
        kf::Blaze b;
        height[a] = 1.04 * H - topInk(guitest::ornamentPixels(b, kf::windowSpec().palette, W, H, 0, a), W);
    }
    EXPECT_NEAR(height[0] / height[1], 0.62 / 1.17, 0.01);
    // The tallest tongue stands in the middle (b = 1), at most 1.17 H tall.
    EXPECT_LE(height[1], 1.17 * H + 1);
    EXPECT_GE(height[1], 0.48 * 1.17 * H);
}

TEST(Blaze, AnEmberWhoseLifeRunsOutIsNotDrawn) {
    // At activity 0 the flames stay below 0.42 H, so the top rows show only
    // embers.
    const int W = 400, H = 200;
    struct Case {
        double life, fade;
        bool drawn;
    };
    const Case cases[] = {{0.5, 0.02, true}, {0.02, 0.02, false}, {0.01, 0.02, false}, {0.0, 0.02, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.life);
        kf::Blaze b;
        b.embers[0] = {200, 30, 0, 0, 3, k.life, k.fade};
        EXPECT_EQ(topInk(guitest::ornamentPixels(b, kf::windowSpec().palette, W, H, 0), W) < 60, k.drawn);
    }
}

// ---------------------------------------------------------------------------
// The help line

namespace {

// The first paragraph with its line joins read as blanks, worked out the
// plain way.
std::string firstParagraph(const std::string& text) {
    std::string s = text.substr(0, text.find("\n\n"));
    for (size_t at; (at = s.find("\n       ")) != std::string::npos;) s.replace(at, 8, " ");
    return s;
}

}  // namespace

TEST(HelpLine, FirstParagraphJoinedAndCutAtAWholeWord) {
    Canvas c(10, 10);
    const std::string flare = kf::kParams[kf::kParamFlare].description;
    const std::string fireType = kf::kParams[kf::kParamFireType].description;
    ASSERT_NE(fireType.find("\n\n       "), std::string::npos);

    // Wide enough: the whole first paragraph, on one line.
    const std::string whole = lumbra::helpLineText(c.cr, fireType, 1e9, lumbra::kHelpLineSize);
    EXPECT_EQ(whole, firstParagraph(fireType));
    EXPECT_EQ(whole.find('\n'), std::string::npos);

    // In the fire window: a whole-word prefix ending in "…" that fits.
    const double width = kf::windowSpec().contentWidth;
    const std::string ellipsis = "\xE2\x80\xA6";
    for (const std::string& text : {flare, fireType}) {
        const std::string shown = lumbra::helpLineText(c.cr, text, width, lumbra::kHelpLineSize);
        ASSERT_GT(shown.size(), ellipsis.size() + 20);
        EXPECT_EQ(shown.substr(shown.size() - 3), ellipsis);
        const std::string kept = shown.substr(0, shown.size() - 3);
        const std::string paragraph = firstParagraph(text);
        EXPECT_EQ(paragraph.compare(0, kept.size(), kept), 0);
        EXPECT_EQ(paragraph[kept.size()], ' ') << "cut inside a word";
        EXPECT_LE(lumbra::textWidth(c.cr, shown.c_str(), lumbra::kHelpLineSize, false), width);
        // One more word would not have fitted.
        const size_t nextBlank = paragraph.find(' ', kept.size() + 1);
        const std::string longer = paragraph.substr(0, nextBlank) + ellipsis;
        EXPECT_GT(lumbra::textWidth(c.cr, longer.c_str(), lumbra::kHelpLineSize, false), width);
    }

    // Not even one word fits: the ellipsis alone.
    EXPECT_EQ(lumbra::helpLineText(c.cr, "Incomprehensibilities abound", 5, lumbra::kHelpLineSize), ellipsis);
}

TEST(HelpLine, TheFireWindowDrawsItInsideItsMargins) {
    guitest::RecordingDelegate delegate(kf::kParamCount);
    lumbra::PluginWindow window(delegate, kf::windowSpec());
    window.hoverParam = kf::kParamFlare;
    Canvas c(window.width, window.helpLineTop + 30);
    window.drawHelpLine(c.cr);
    const int right = c.rightInk();
    EXPECT_GT(right, window.width / 2);
    EXPECT_LE(right, window.width - 16);
}
