// Page layout, scale and fit rules and hit testing, without a display.
#include <gtest/gtest.h>

#include <cstring>

#include "gui_test_support.h"
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/window_spec.h"

using lumbra::PluginWindow;
using lumbra::Rect;

namespace {

// Uses EXPECT rather than ASSERT, so one wrong rectangle reports all of its differing sides at
// once.
void expectRect(const Rect& r, double x, double y, double w, double h, const char* what) {
    EXPECT_DOUBLE_EQ(r.x, x) << what;
    EXPECT_DOUBLE_EQ(r.y, y) << what;
    EXPECT_DOUBLE_EQ(r.w, w) << what;
    EXPECT_DOUBLE_EQ(r.h, h) << what;
}

// The delegate is declared first because members are built in that order and the window's
// constructor takes it. Constructing the window is enough to compute the layout these cases read.
struct InsectWindow : ::testing::Test {
    guitest::RecordingDelegate delegate{whirrcoppice::kParamCount};
    PluginWindow window{delegate, whirrcoppice::windowSpec()};
};

TEST_F(InsectWindow, PanelsMeterAndBarAreWhereTheLayoutPutsThem) {
    struct Expected {
        const char* title;
        double x, y, w, h;
    };
    // A panel is 84 per column plus 16 wide and 96 per row plus 32 high: five columns and two rows
    // give 436 by 224. Neighbours are 8 apart, so SWARM at 16 puts WING at 16 + 436 + 8 = 460. The
    // tallest panel sets the row's height, so the shorter BED does not pull the next row up.
    const Expected panels[] = {
        {"SWARM", 16, 74, 436, 224},       {"WING", 460, 74, 268, 224},
        {"FLYBY", 736, 74, 268, 224},      {"STRIDULATE", 16, 306, 436, 224},
        {"AIR", 460, 306, 268, 224},       {"BED", 736, 306, 268, 128},
        {"FILTER", 16, 538, 268, 224},     {"ENVELOPE", 292, 538, 268, 224},
        {"OUTPUT", 568, 538, 268, 128},
    };
    // Must stop the test on a mismatch, since the loop below indexes nine panels.
    ASSERT_EQ(window.panels.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_STREQ(window.panels[i].spec->title, panels[i].title);
        expectRect(window.panels[i].rect, panels[i].x, panels[i].y, panels[i].w, panels[i].h,
                   panels[i].title);
    }
    // The meter takes what is left of the last row: it starts 8 after OUTPUT, at 568 + 268 + 8 =
    // 844, and runs to the right margin at 1004.
    expectRect(window.meterBox, 844, 538, 160, 224, "meter");
    // The last row ends at 538 + 224 = 762; a gap of 8 and 2 more give 772, and the help line
    // follows 36 below.
    EXPECT_EQ(window.presetBarTop, 772);
    EXPECT_EQ(window.helpLineTop, 808);
    expectRect(window.prevRect, 78, 772, 26, 32, "prev");
    expectRect(window.nameRect, 108, 772, 300, 32, "name");
    expectRect(window.nextRect, 412, 772, 26, 32, "next");
    expectRect(window.saveRect, 452, 772, 58, 32, "save");
    expectRect(window.mixerRect, 518, 772, 62, 32, "mixer");
    expectRect(window.holdsRect, 590, 772, 104, 32, "holds");
    expectRect(window.versionRect, 948, 33, 56, 14, "version");
}

TEST_F(InsectWindow, CellsFollowPanelsInReadingOrder) {
    ASSERT_EQ(window.cells.size(), 54u);
    ASSERT_EQ(window.cellRects.size(), 54u);
    struct Expected {
        size_t index;
        uint32_t param, col;
        int32_t row;
        double x, y;
    };
    // A cell lies at the panel's x + 8 + 84 per column and y + 24 + 96 per row. The last
    // STRIDULATE cell, column 3 of row 1, is therefore at 16 + 8 + 252 = 276 and 306 + 24 + 96 =
    // 426.
    const Expected cells[] = {
        {0, 0, 0, 0, 24, 98},     // SWARM first
        {4, 7, 4, 0, 360, 98},    // SWARM, last column of row 0
        {5, 4, 0, 1, 24, 194},    // SWARM second row
        {9, 52, 4, 1, 360, 194},  // SWARM last
        {10, 8, 0, 0, 468, 98},   // WING first
        {30, 27, 3, 1, 276, 426}, // STRIDULATE last
        {39, 36, 2, 0, 912, 330}, // BED last
        {53, 50, 2, 0, 744, 562}, // OUTPUT last
    };
    for (const Expected& e : cells) {
        const lumbra::Cell& c = window.cells[e.index];
        EXPECT_EQ(c.param, e.param) << e.index;
        EXPECT_EQ(c.col, e.col) << e.index;
        EXPECT_EQ(c.row, e.row) << e.index;
        EXPECT_EQ(c.span, 1) << e.index;
        expectRect(window.cellRects[e.index], e.x, e.y, 84, 96, "cell");
    }
    // Every parameter of the table has exactly one cell.
    std::vector<int> seen(whirrcoppice::kParamCount, 0);
    // A parameter left out of the panels would count 0 and one placed twice would count 2.
    for (const lumbra::Cell& c : window.cells) ++seen[c.param];
    for (uint32_t i = 0; i < whirrcoppice::kParamCount; ++i) EXPECT_EQ(seen[i], 1) << i;
}

TEST(Layout, LastPanelOfUpperRowsStretchesToTheRightMargin) {
    guitest::RecordingDelegate delegate(whirrcoppice::kParamCount);
    lumbra::WindowSpec spec = whirrcoppice::windowSpec();
    // The right margin moves to 16 + 1100 = 1116, so FLYBY grows to 1116 - 736 = 380. In the last
    // row the meter takes the extra width instead, 1116 - 844 = 272. The design width adds 16 on
    // each side.
    spec.contentWidth = 1100;
    PluginWindow window(delegate, spec);
    expectRect(window.panels[2].rect, 736, 74, 380, 224, "FLYBY stretched");
    expectRect(window.panels[5].rect, 736, 306, 380, 128, "BED stretched");
    expectRect(window.panels[8].rect, 568, 538, 268, 128, "OUTPUT keeps its width");
    expectRect(window.meterBox, 844, 538, 272, 224, "meter fills the rest");
    uint32_t w = 0, h = 0;
    window.designSize(&w, &h);
    EXPECT_EQ(w, 1132u);
    EXPECT_EQ(h, 840u);
}

TEST(Layout, EmptyAndMissingRows) {
    guitest::RecordingDelegate delegate(5);
    {
        lumbra::WindowSpec spec = guitest::testSpec();
        // Without rows there is no meter either, and the preset bar sits 2 below the top of the
        // panel area, at 74 + 2.
        spec.rows = 0;
        PluginWindow window(delegate, spec);
        EXPECT_TRUE(window.panels.empty());
        EXPECT_TRUE(window.cells.empty());
        expectRect(window.meterBox, 0, 0, 0, 0, "no meter");
        EXPECT_EQ(window.presetBarTop, 76);
        EXPECT_EQ(window.helpLineTop, 112);
    }
    {
        // An empty row before the panel row only adds 8.
        const int start[2] = {0, 0};
        // The first row has no panels and so no height, but its gap still counts, moving the panel
        // from 74 to 82. As part of the last row the panel keeps its 436, and the meter runs from
        // 460 to 16 + 600 = 616.
        const int count[2] = {0, 1};
        lumbra::WindowSpec spec = guitest::testSpec();
        spec.rows = 2;
        spec.rowStart = start;
        spec.rowCount = count;
        PluginWindow window(delegate, spec);
        ASSERT_EQ(window.panels.size(), 1u);
        expectRect(window.panels[0].rect, 16, 82, 436, 128, "panel after empty row");
        expectRect(window.meterBox, 460, 82, 156, 128, "meter");
        EXPECT_EQ(window.presetBarTop, 82 + 128 + 8 + 2);
    }
}

TEST(Layout, WindowStartsWithEveryStateAtNone) {
    guitest::RecordingDelegate delegate(whirrcoppice::kParamCount);
    PluginWindow window(delegate, whirrcoppice::windowSpec());
    EXPECT_EQ(window.width, 1020);
    EXPECT_TRUE(window.dirty);
    EXPECT_EQ(window.scale, 1.0);
    EXPECT_EQ(window.display, nullptr);
    // Zero is a valid parameter index, so none is -1; the two folder fields use -2 for it.
    EXPECT_EQ(window.hoverParam, -1);
    EXPECT_EQ(window.dragParam, -1);
    EXPECT_EQ(window.entryParam, -1);
    EXPECT_EQ(window.menuParam, -1);
    EXPECT_EQ(window.hoverFolder, -2);
    EXPECT_EQ(window.dropFolder, -2);
    EXPECT_EQ(window.dialogMode, PluginWindow::Dialog::None);
    EXPECT_EQ(window.lastDrawnValues, std::vector<double>(54, -1e9));
    EXPECT_EQ(window.stripMuted.size(), 5u);
    EXPECT_EQ(window.stripHeld.size(), 5u);
    EXPECT_EQ(window.savedLevels, std::vector<double>(5, 0.0));

    lumbra::WindowSpec noStrips = whirrcoppice::windowSpec();
    // Covers both halves of an incomplete setup: a strip table with count 0, and a count of 5 with
    // no table. Either one must leave the window without strips and the per-strip lists empty.
    for (int count : {0, 5}) {
        noStrips.strips = count ? nullptr : whirrcoppice::kMixerStrips;
        noStrips.stripCount = count;
        PluginWindow plain(delegate, noStrips);
        EXPECT_TRUE(plain.stripMuted.empty());
        EXPECT_TRUE(plain.savedLevels.empty());
        EXPECT_FALSE(plain.hasStrips());
    }
}

TEST(Scale, SizeSetScaleAndFit) {
    guitest::RecordingDelegate delegate(whirrcoppice::kParamCount);
    PluginWindow window(delegate, whirrcoppice::windowSpec());
    uint32_t w = 0, h = 0;
    window.size(&w, &h);
    EXPECT_EQ(w, 1020u);
    EXPECT_EQ(h, 840u);

    // The first two lie outside the accepted range of 0.5 to 4, and the third is too close to the
    // current scale of 1 to count as a change.
    for (double ignored : {0.49, 4.01, 1.0005}) {
        window.setScale(ignored);
        EXPECT_EQ(window.scale, 1.0) << ignored;
    }
    window.setScale(2);
    window.size(&w, &h);
    EXPECT_EQ(w, 2040u);
    EXPECT_EQ(h, 1680u);
    // Sizes come from the design size, not the previous one: 1020 * 1.25 = 1275, although the
    // scale was 2 just before.
    window.setScale(1.25);
    window.size(&w, &h);
    EXPECT_EQ(w, 1275u);
    EXPECT_EQ(h, 1050u);

    struct Fit {
        uint32_t inW, inH, outW, outH;
    };
    // The smaller of width / 1020 and height / 840 is used, held between 0.5 and 4. For 3000 by
    // 1260 these are about 2.94 and 1.5, so the result is 1530 by 1260.
    const Fit fits[] = {
        {100, 100, 510, 420},      // below half: half the design size
        {510, 420, 510, 420},      // exactly half
        {5000, 5000, 4080, 3360},  // more than four times: four times
        {1530, 2000, 1530, 1260},  // width decides
        {3000, 1260, 1530, 1260},  // height decides
        {0, 0, 510, 420},
    };
    for (const Fit& f : fits) {
        // fitSize writes its result over its inputs, so it gets copies and the table keeps the
        // request for the messages.
        uint32_t fw = f.inW, fh = f.inH;
        window.fitSize(&fw, &fh);
        EXPECT_EQ(fw, f.outW) << f.inW << "x" << f.inH;
        EXPECT_EQ(fh, f.outH) << f.inW << "x" << f.inH;
    }
    EXPECT_TRUE(window.resize(2040, 1680));
    EXPECT_DOUBLE_EQ(window.scale, 2.0);
    // A size below the minimum is still accepted, with the scale held at 0.5.
    EXPECT_TRUE(window.resize(10, 10));
    EXPECT_DOUBLE_EQ(window.scale, 0.5);
}

TEST_F(InsectWindow, CellAtIsHalfOpen) {
    struct Probe {
        double x, y;
        int param;
    };
    // The first cell covers x from 24 up to but not including 108, and y from 98 up to 194, so a
    // shared edge belongs to the cell on the right or below. At x = 444 the cells of SWARM have
    // ended, though its panel reaches to 452, and the point hits nothing.
    const Probe probes[] = {
        {24, 98, 0},       {23.999, 98, -1},   {107.999, 98, 0}, {108, 98, 1},
        {24, 193.999, 0},  {24, 194, 4},       {443.999, 289.999, 52},
        {444, 100, -1},    {0, 0, -1},         {900, 600, -1},  // meter box
        {744, 562, 50},
    };
    for (const Probe& p : probes) EXPECT_EQ(window.cellAt(p.x, p.y), p.param) << p.x << "," << p.y;
}

TEST(Strings, ShelfLabelAndUpperCase) {
    EXPECT_EQ(PluginWindow::shelfLabel(""), "Unfiled");
    EXPECT_EQ(PluginWindow::shelfLabel("My_Own_Set"), "My Own Set");
    // Seven characters and the terminator fill the buffer exactly, so the two bytes of the
    // accented letter are cut off. The hyphen passes through unchanged.
    char out[8];
    lumbra::upperAscii("abc-xyz\xc3\xa9", out, sizeof out);
    EXPECT_STREQ(out, "ABC-XYZ");
}

TEST(Strings, Utf8SafetyAndCutting) {
    // One string is shared by all calls, so each result is compared before the next call may
    // overwrite it.
    std::string scratch;
    EXPECT_STREQ(lumbra::safeUtf8("plain", scratch), "plain");
    EXPECT_STREQ(lumbra::safeUtf8("caf\xc3\xa9", scratch), "caf\xc3\xa9");
    // Each invalid byte becomes one question mark, so a three-byte surrogate gives three. Valid
    // multi-byte text is kept, and a null pointer reads as empty text.
    EXPECT_STREQ(lumbra::safeUtf8("bad\xff!", scratch), "bad?!");
    EXPECT_STREQ(lumbra::safeUtf8("cut\xc3", scratch), "cut?");
    EXPECT_STREQ(lumbra::safeUtf8("\xe2\x82", scratch), "??");
    EXPECT_STREQ(lumbra::safeUtf8("\xc0\x80", scratch), "??");     // overlong
    EXPECT_STREQ(lumbra::safeUtf8("\xed\xa0\x80", scratch), "???"); // surrogate
    EXPECT_STREQ(lumbra::safeUtf8(nullptr, scratch), "");

    struct Cut {
        const char* text;
        size_t keep;
    };
    // The result is how many bytes to keep so that text cut at a byte limit does not end in part
    // of a character. The first two bytes of a three-byte character after "ab" are dropped, giving
    // 2, while the complete character gives 5. A stray continuation byte with no lead byte before
    // it is kept, as in the last entry.
    const Cut cuts[] = {
        {"abc", 3},           {"ab\xc3\xa9", 4},      {"ab\xc3", 2},
        {"ab\xe2\x82", 2},    {"ab\xe2\x82\xac", 5},  {"\xf0\x9f\x8e", 0},
        {"a\xf0\x9f\x8e\xb5", 5}, {"", 0},            {"a\x80", 2},
    };
    for (const Cut& c : cuts)
        EXPECT_EQ(lumbra::utf8CutLength(c.text, std::strlen(c.text)), c.keep) << c.text;
}

}  // namespace
