// The river page: its spec fields and layout lists, the Run ornament drawn
// on image surfaces, and the window itself on the test's own Xvfb.
#include <gtest/gtest.h>
#include "tests/gui/page_test_support.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "eddywend/window_spec.h"
#include "tests/support/x_server.h"

namespace ew = eddywend;

namespace {

std::vector<uint32_t> drawFrame(ew::Run& o, uint32_t counter, double activity = 0.0, int w = 1104) {
    return guitest::ornamentPixels(o, ew::windowSpec().palette, w, 66, counter, activity);
}

int liveRipples(const ew::Run& o) {
    int n = 0;
    for (const ew::Run::Ripple& r : o.ripples) n += r.life > 0.0;
    return n;
}

double totalAlpha(const std::vector<uint32_t>& pixels) {
    double a = 0;
    for (uint32_t p : pixels) a += p >> 24;
    return a;
}

}  // namespace

TEST(RiverPage, SpecFields) {
    EXPECT_STREQ(ew::windowSpec().version, ew::kPluginVersion);
    EXPECT_STREQ(ew::kPluginVersion, "0.4.0");
    const double palette[lumbra::kPaletteSize][3] = {
        {0.078, 0.11, 0.086},  {0.047, 0.07, 0.055},  {0.102, 0.145, 0.114}, {0.153, 0.212, 0.165},
        {0.058, 0.082, 0.063}, {0.173, 0.235, 0.184}, {0.341, 0.78, 0.478},  {0.898, 0.929, 0.898},
        {0.478, 0.565, 0.494}, {0.345, 0.416, 0.357}, {0.949, 0.988, 0.945}};
    std::vector<guitest::PaletteChannel> channels;
    for (int i = 0; i < lumbra::kPaletteSize; ++i)
        for (int c = 0; c < 3; ++c) channels.push_back({i, "rgb"[c], palette[i][c]});
    guitest::expectPageSpec(ew::windowSpec(),
                            {"Eddy", "Wend", "SYNTHETIC WATER INSTRUMENT", "0.4.0", "bubbles", "dabbles", 1072, 740,
                             ew::paramTable(), 50, channels,
                             {
                                 {"FLOW", 4, 2, {0, 1, 2, 3, 4, 5, 6, 7}},
                                 {"STONES", 4, 2, {8, 9, 10, 11, 12, 13, 14, 15}},
                                 {"TRICKLE", 4, 2, {16, 17, 18, 19, 20, 21, 22, 23}},
                                 {"PLUNGE", 2, 2, {24, 25, 26, 27}},
                                 {"REACH", 4, 2, {28, 29, 30, 31, 32, 33, 34, 35}},
                                 {"FILTER", 3, 2, {36, 37, 38, 39, 40}},
                                 {"ENVELOPE", 6, 1, {41, 42, 43, 44, 45, 46}},
                                 {"OUTPUT", 3, 1, {47, 48, 49}},
                             },
                             false,
                             {0, 3, 6},
                             {3, 3, 2},
                             {{"FLOW", 2, -1, 32, 0},
                              {"TRICKLE", 17, -1, -1, 0},
                              {"DABBLE", 9, -1, -1, 0},
                              {"PLUNGE", 24, -1, -1, 0},
                              {"OUTPUT", 47, -1, -1, 1}}});
    // Every parameter on the page once.
    std::vector<int> seen;
    for (const lumbra::PanelSpec& p : ew::kPanelSpecs) seen.insert(seen.end(), p.params, p.params + p.count);
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
}

TEST(RiverPage, RunRipplesFollowTheDabbleCounter) {
    std::unique_ptr<lumbra::HeaderOrnament> made(ew::createOrnament());
    auto* o = dynamic_cast<ew::Run*>(made.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->next, 0);
    EXPECT_EQ(o->lastCounter, 0u);
    EXPECT_EQ(o->time, 0.0);
    EXPECT_EQ(liveRipples(*o), 0);
    for (uint32_t counter : {0u, 7u}) EXPECT_TRUE(o->animating(counter));

    drawFrame(*o, 0);
    EXPECT_EQ(liveRipples(*o), 0);
    EXPECT_DOUBLE_EQ(o->time, 0.0022);

    // A jump of ten adds three, from the last three counter values.
    drawFrame(*o, 10);
    EXPECT_EQ(liveRipples(*o), 3);
    EXPECT_EQ(o->next, 3);
    for (int k = 0; k < 3; ++k) {
        double a, d;
        ew::Run::rippleHash(8u + k, a, d);
        EXPECT_DOUBLE_EQ(o->ripples[k].x, 0.9 * a * 1104 + 0.05 * 1104);
        EXPECT_DOUBLE_EQ(o->ripples[k].y, (0.66 * d + 0.24) * 66);
        EXPECT_DOUBLE_EQ(o->ripples[k].radius, 1.5 + 0.9 * d + 0.55);
        EXPECT_NEAR(o->ripples[k].life, 1.0 - 0.012, 1e-12);
    }
    // The same counter again adds nothing; one more adds one.
    drawFrame(*o, 10);
    EXPECT_EQ(liveRipples(*o), 3);
    drawFrame(*o, 11);
    EXPECT_EQ(liveRipples(*o), 4);
    // An engine reset (the counter going back) is a change too.
    drawFrame(*o, 2);
    EXPECT_EQ(liveRipples(*o), 7);
    EXPECT_EQ(o->lastCounter, 2u);

    // A ripple draws on 84 frames.
    ew::Run fresh;
    drawFrame(fresh, 1);
    for (int f = 1; f < 84; ++f) drawFrame(fresh, 1);
    EXPECT_LT(fresh.ripples[0].life, 0.0);
    EXPECT_GT(fresh.ripples[0].life, -0.012);
    ew::Run again;
    for (int f = 0; f < 83; ++f) drawFrame(again, 1);
    EXPECT_GT(again.ripples[0].life, 0.0);
}

TEST(RiverPage, FlowLinesFaintAtRestAndBrighterWithActivity) {
    // Line i's alpha is 0.13 activity + 0.07 + 0.05 sin(pi (i + 0.5) / 7):
    // the ink of the seven lines at rest against full activity is the ratio
    // of their alpha sums (the lines cross little on a wide header).
    double rest = 0.0, full = 0.0;
    for (int i = 0; i < 7; ++i) {
        const double l = std::sin(M_PI * (0.5 + i) / 7.0);
        rest += 0.07 + 0.05 * l;
        full += 0.2 + 0.05 * l;
    }
    ew::Run quiet, busy;
    const double inkRest = totalAlpha(drawFrame(quiet, 0, 0.0, 4000));
    const double inkFull = totalAlpha(drawFrame(busy, 0, 1.0, 4000));
    EXPECT_GT(inkRest, 0.0);
    EXPECT_NEAR(inkRest / inkFull, rest / full, 0.1 * rest / full);
}

TEST(RiverPage, NoWindowWithoutADisplay) { guitest::expectNoGuiWithoutDisplay(ew::createGui, ew::kParamCount); }

TEST(RiverPage, ScreenshotOnXvfb) {
    LUMBRA_NEED_X_SERVER();
    // A new dabble before every frame, so the picture shows ripples.
    guitest::checkPageScreenshot(ew::createGui, {
        .file = "eddywend_window.png", .params = ew::kParams, .paramCount = ew::kParamCount,
        .preset = "Forest Stream",
        .description = "A stream under trees. The banks are close but soft, so there is a little space and no ring.",
        .stem = "forest_stream", .voices = 40, .limit = 512, .peakLeft = 0.3f, .peakRight = 0.28f,
        .counterAt = guitest::oneEventAFrame, .panels = 8, .cells = 50});
}
