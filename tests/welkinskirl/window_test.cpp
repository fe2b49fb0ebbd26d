// The wind page: its spec fields, its layout and the Streaklines ornament,
// drawn on an image surface (no display needed).
#include <gtest/gtest.h>

#include <memory>

#include "tests/gui/page_test_support.h"
#include "welkinskirl/window_spec.h"

namespace wk = welkinskirl;

namespace {

bool drawFrame(wk::Streaklines& o, int w, int h, double activity, uint32_t counter) {
    return guitest::drawOrnamentFrame(o, wk::windowSpec().palette, w, h, counter, activity);
}

}  // namespace

TEST(WindPage, SpecFields) {
    using guitest::kAnyId;
    guitest::expectPageSpec(
        wk::windowSpec(),
        {"Welkin", "Skirl", "SYNTHETIC WIND INSTRUMENT", "0.4.0", "gusts", "passed", 1156, 740, wk::paramTable(), 53,
         {{lumbra::kAccent, 'r', 0.941}, {lumbra::kLightTint, 'b', 0.863}},
         {{"WIND"}, {"AIRFLOW"}, {"HOWL"}, {"RUSTLE"}, {"PLACE"}, {"FILTER"}, {"ENVELOPE"}, {"OUTPUT"}},
         true,
         {0, 3, 6},
         {3, 3, 2},
         {{nullptr, 8, kAnyId, kAnyId, 0},
          {nullptr, 15, kAnyId, kAnyId, 0},
          {nullptr, 24, kAnyId, kAnyId, 0},
          {nullptr, 50, kAnyId, kAnyId, 1}}});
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
    // Panels 84 px a column and 96 px a knob row, 8 px apart; a row's last
    // panel reaches the right edge, and the meter takes what the short last
    // row leaves: 352 px.
    guitest::expectPageBoxes(wk::windowSpec(),
                             {
                                 {"WIND", 16, 74, 352, 224},      {"AIRFLOW", 376, 74, 352, 224},
                                 {"HOWL", 736, 74, 436, 224},     {"RUSTLE", 16, 306, 352, 224},
                                 {"PLACE", 376, 306, 352, 224},   {"FILTER", 736, 306, 436, 224},
                                 {"ENVELOPE", 16, 538, 520, 128}, {"OUTPUT", 544, 538, 268, 128},
                                 {"meter", 820, 538, 352, 128},
                             },
                             1188, 53);
}
