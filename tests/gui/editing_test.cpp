// Parameter editing through the pointer, the wheel, typed values and the
// choice menu, checked as the exact gestures that reach the delegate.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cmath>
#include <cstring>

#include "gui_test_support.h"

using guitest::EditEvent;
using lumbra::PluginWindow;

namespace {

void expectEvents(const std::vector<EditEvent>& actual, const std::vector<EditEvent>& expected,
                  const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].kind, expected[i].kind) << what << " #" << i;
        EXPECT_EQ(actual[i].id, expected[i].id) << what << " #" << i;
        EXPECT_NEAR(actual[i].value, expected[i].value, 1e-12) << what << " #" << i;
    }
}

// Cell i of the test page spans x 24 + 84 i .. + 84, y 98 .. 194; its knob
// area is above y 172 and its value box is y 172 .. 194, x +6 .. +78.
double cellX(int i) { return 24 + 84.0 * i + 42; }
constexpr double kKnobY = 130;
constexpr double kValueY = 180;

struct Editing : ::testing::Test {
    Editing() {
        for (int i = 0; i < 5; ++i) delegate.values[i] = guitest::kTestParams[i].defaultValue;
    }
    void key(unsigned long keysym, const char* text = "") {
        window.handleKey(keysym, text, static_cast<int>(std::strlen(text)));
    }
    void type(const char* text) {
        for (const char* p = text; *p; ++p) {
            const char one[2] = {*p, 0};
            key(XK_a, one);
        }
    }
    guitest::RecordingDelegate delegate{5};
    PluginWindow window{delegate, guitest::testSpec(840)};
};

TEST_F(Editing, DragIsOneGestureOverTwoHundredPixels) {
    struct Case {
        int cell;
        bool shift;
        double dy;  // upward pixels
        double expected;
    };
    const Case cases[] = {
        {0, false, 100, 0.75},   // 0.25 + 100 / 200
        {0, true, 100, 0.35},    // a fifth of the speed
        {0, false, -100, 0.0},   // clamped at min
        {0, false, 1000, 1.0},   // clamped at max
        {1, false, 30, 6.0},     // integer: 4 + 1.5 rounds to 6
        {1, true, 30, 4.0},      // 4 + 0.3 rounds back to 4
        {3, false, 50, 0.5},     // -1..1: 0 + 50 x 2 / 200
    };
    unsigned long t = 10000;
    for (const Case& c : cases) {
        delegate.values[c.cell] = guitest::kTestParams[c.cell].defaultValue;
        const double x = cellX(c.cell);
        window.onPointerDown(x, kKnobY, 1, t, false);
        EXPECT_EQ(window.dragParam, c.cell);
        window.onMotion(x, kKnobY - c.dy / 2, c.shift);
        window.onMotion(x, kKnobY - c.dy, c.shift);
        window.onButtonRelease();
        EXPECT_EQ(window.dragParam, -1);
        const uint32_t id = static_cast<uint32_t>(c.cell);
        std::vector<EditEvent> got = delegate.take();
        ASSERT_EQ(got.size(), 4u);
        got.erase(got.begin() + 1);  // the half-way value
        expectEvents(got, {{'b', id, 0}, {'s', id, c.expected}, {'e', id, 0}}, "drag");
        t += 5000;
    }
}

TEST_F(Editing, PointerPositionsAreDividedByTheScale) {
    window.setScale(2);
    window.onPointerDown(2 * cellX(0), 2 * kKnobY, 1, 100, false);
    EXPECT_EQ(window.dragParam, 0);
    window.onMotion(cellX(0), kKnobY - 20, false);  // motion comes already divided
    window.onButtonRelease();
    expectEvents(delegate.take(), {{'b', 0, 0}, {'s', 0, 0.35}, {'e', 0, 0}}, "scaled drag");
}

TEST_F(Editing, WheelStepsAreWholeGestures) {
    struct Case {
        int cell;
        uint32_t button;
        bool shift;
        double start, expected;
    };
    const Case cases[] = {
        {0, 4, false, 0.25, 0.27},  {0, 4, true, 0.25, 0.255}, {0, 5, false, 0.25, 0.23},
        {0, 5, false, 0.0, 0.0},    {0, 4, false, 0.995, 1.0}, {1, 4, false, 4, 5},
        {1, 5, true, 4.4, 3},       {1, 4, false, 10, 10},     {2, 4, false, 11, 11},
        {3, 4, false, 0, 0.04},
    };
    for (const Case& c : cases) {
        delegate.values[c.cell] = c.start;
        window.onPointerDown(cellX(c.cell), kKnobY, c.button, 1000, c.shift);
        const uint32_t id = static_cast<uint32_t>(c.cell);
        expectEvents(delegate.take(), {{'b', id, 0}, {'s', id, c.expected}, {'e', id, 0}},
                     "wheel");
    }
    window.onPointerDown(500, 300, 4, 1000, false);  // over no cell
    EXPECT_TRUE(delegate.take().empty());
}

TEST_F(Editing, DoubleClickResetsWithin399Milliseconds) {
    delegate.values[0] = 0.8;
    window.onPointerDown(cellX(0), kKnobY, 1, 5000, false);
    window.onButtonRelease();
    window.onPointerDown(cellX(0), kKnobY, 1, 5399, false);
    expectEvents(delegate.take(), {{'b', 0, 0}, {'e', 0, 0}, {'b', 0, 0}, {'s', 0, 0.25},
                                   {'e', 0, 0}},
                 "399 ms");
    EXPECT_EQ(window.dragParam, -1);
    EXPECT_EQ(window.lastClickCell, -1);

    // A third click right after is a single click again: a drag.
    window.onPointerDown(cellX(0), kKnobY, 1, 5450, false);
    EXPECT_EQ(window.dragParam, 0);
    window.onButtonRelease();
    delegate.take();

    window.onPointerDown(cellX(0), kKnobY, 1, 9000, false);
    window.onButtonRelease();
    window.onPointerDown(cellX(0), kKnobY, 1, 9400, false);
    window.onButtonRelease();
    expectEvents(delegate.take(), {{'b', 0, 0}, {'e', 0, 0}, {'b', 0, 0}, {'e', 0, 0}},
                 "400 ms: two drags");

    // A double click across two cells is two single clicks.
    window.onPointerDown(cellX(0), kKnobY, 1, 12000, false);
    window.onButtonRelease();
    window.onPointerDown(cellX(1), kKnobY, 1, 12100, false);
    window.onButtonRelease();
    expectEvents(delegate.take(), {{'b', 0, 0}, {'e', 0, 0}, {'b', 1, 0}, {'e', 1, 0}},
                 "two cells");
}

TEST_F(Editing, RightClickResetsKnobsAndChoices) {
    for (int cell : {0, 1, 2, 3, 4}) {
        delegate.values[cell] = guitest::kTestParams[cell].min;
        window.onPointerDown(cellX(cell), kKnobY, 3, 1000 + cell * 1000, false);
        const uint32_t id = static_cast<uint32_t>(cell);
        expectEvents(delegate.take(),
                     {{'b', id, 0}, {'s', id, guitest::kTestParams[cell].defaultValue},
                      {'e', id, 0}},
                     "right click");
    }
    // The middle button only records the click.
    window.onPointerDown(cellX(0), kKnobY, 2, 20000, false);
    EXPECT_TRUE(delegate.take().empty());
    EXPECT_EQ(window.lastClickCell, 0);
    EXPECT_EQ(window.lastClickTime, 20000u);
}

TEST_F(Editing, ValueEntryParsesOnReturnAndReportsErrors) {
    window.onPointerDown(cellX(0), kValueY, 1, 1000, false);
    ASSERT_EQ(window.entryParam, 0);
    EXPECT_EQ(window.entryText, "25.0 %");
    EXPECT_TRUE(window.entryFresh);
    EXPECT_EQ(window.dragParam, -1);
    type("50");
    EXPECT_EQ(window.entryText, "50");
    key(XK_Return);
    expectEvents(delegate.take(), {{'b', 0, 0}, {'s', 0, 0.5}, {'e', 0, 0}}, "typed 50");
    EXPECT_EQ(window.entryParam, -1);

    // Letters do not parse: the entry stays open, marked, nothing is sent.
    window.onPointerDown(cellX(4), kValueY, 1, 5000, false);
    ASSERT_EQ(window.entryParam, 4);
    EXPECT_EQ(window.entryText, "20.00 kHz");
    type("abc");
    key(XK_KP_Enter);
    EXPECT_TRUE(window.entryError);
    EXPECT_EQ(window.entryParam, 4);
    EXPECT_EQ(window.entryText, "abc");
    EXPECT_TRUE(delegate.take().empty());
    type("x");  // typing clears the error mark
    EXPECT_FALSE(window.entryError);
    key(XK_Escape);
    EXPECT_EQ(window.entryParam, -1);
    EXPECT_TRUE(delegate.take().empty());

    // A suffix on a log row: 2.5k Hz.
    window.onPointerDown(cellX(4), kValueY, 1, 9000, false);
    type("2.5k");
    key(XK_Return);
    std::vector<EditEvent> got = delegate.take();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[1].value, std::log(2500.0 / 20) / std::log(1000.0), 1e-12);

    // A German keypad's decimal key types a comma: one between digits is
    // the decimal point; a number with a point and a comma is refused.
    window.onPointerDown(cellX(4), kValueY, 1, 12000, false);
    type("5");
    key(XK_KP_Separator, ",");
    type("55k");
    EXPECT_EQ(window.entryText, "5,55k");
    key(XK_KP_Enter);
    got = delegate.take();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[1].value, std::log(5550.0 / 20) / std::log(1000.0), 1e-12);
    window.onPointerDown(cellX(4), kValueY, 1, 16000, false);
    type("1.000,5");
    key(XK_Return);
    EXPECT_TRUE(window.entryError);
    EXPECT_TRUE(delegate.take().empty());
    key(XK_Escape);

    // Choice parameters never enter typed entry.
    window.onPointerDown(cellX(2), kValueY, 1, 20000, false);
    EXPECT_EQ(window.entryParam, -1);
}

TEST_F(Editing, ValueEntryTextLimitsAndBackSpace) {
    window.onPointerDown(cellX(1), kValueY, 1, 1000, false);
    ASSERT_EQ(window.entryParam, 1);
    EXPECT_EQ(window.entryText, "4");
    key(XK_BackSpace);  // right after opening: the whole text goes
    EXPECT_EQ(window.entryText, "");
    EXPECT_FALSE(window.entryFresh);
    type("123456789012345678901234567890");
    EXPECT_EQ(window.entryText, "123456789012345678901234");
    key(XK_BackSpace);
    EXPECT_EQ(window.entryText, "12345678901234567890123");
    // A two-byte character does not fit in the last byte; it is dropped
    // whole, and BackSpace removes a whole character.
    type("4");
    key(XK_BackSpace);
    window.handleKey(XK_eacute, "\xc3\xa9", 2);
    EXPECT_EQ(window.entryText, "12345678901234567890123");
    key(XK_BackSpace);
    key(XK_BackSpace);
    window.handleKey(XK_eacute, "\xc3\xa9", 2);
    EXPECT_EQ(window.entryText, "123456789012345678901\xc3\xa9");
    key(XK_BackSpace);
    EXPECT_EQ(window.entryText, "123456789012345678901");
    // Control bytes are not typed; a key with no text changes nothing.
    window.handleKey(XK_a, "\x01\x7f", 2);
    EXPECT_EQ(window.entryText, "123456789012345678901");
    window.entryError = true;
    window.handleKey(XK_Shift_L, "", 0);
    EXPECT_TRUE(window.entryError);
    key(XK_Tab);
    EXPECT_FALSE(window.entryError);
    // A lone Latin-1 byte is not a character: dropped.
    window.handleKey(XK_eacute, "\xe9", 1);
    EXPECT_EQ(window.entryText, "123456789012345678901");
}

TEST_F(Editing, ClicksInTheEntryBoxKeepItOpenAndADoubleClickResets) {
    delegate.values[0] = 0.9;
    window.onPointerDown(cellX(0), kValueY, 1, 1000, false);
    ASSERT_EQ(window.entryParam, 0);
    window.onPointerDown(cellX(0) + 10, kValueY, 1, 1400, false);  // single: ignored
    EXPECT_EQ(window.entryParam, 0);
    window.onPointerDown(cellX(0), kValueY, 3, 1200, false);  // right button in box: ignored
    EXPECT_EQ(window.entryParam, 0);
    EXPECT_TRUE(delegate.take().empty());
    window.onPointerDown(cellX(0), kValueY, 1, 1399, false);  // double click: ends and resets
    EXPECT_EQ(window.entryParam, -1);
    expectEvents(delegate.take(), {{'b', 0, 0}, {'s', 0, 0.25}, {'e', 0, 0}}, "reset");

    // A press elsewhere ends the entry and goes on: here a knob drag.
    window.onPointerDown(cellX(0), kValueY, 1, 9000, false);
    ASSERT_EQ(window.entryParam, 0);
    window.onPointerDown(cellX(1), kKnobY, 1, 9100, false);
    EXPECT_EQ(window.entryParam, -1);
    EXPECT_EQ(window.dragParam, 1);
}

TEST_F(Editing, ChoiceArrowsStepAndTheMiddleOpensTheMenu) {
    const double x0 = 24 + 168;  // cell 2
    window.onPointerDown(x0 + 8, kKnobY, 1, 1000, false);    // left arrow
    window.onPointerDown(x0 + 8, kKnobY, 1, 1100, false);    // double click: steps again
    window.onPointerDown(x0 + 70, kKnobY, 1, 5000, false);   // right arrow
    window.onPointerDown(x0 + 8, 190, 1, 9000, false);       // whole cell height acts
    expectEvents(delegate.take(),
                 {{'b', 2, 0}, {'s', 2, 2}, {'e', 2, 0}, {'b', 2, 0}, {'s', 2, 1}, {'e', 2, 0},
                  {'b', 2, 0}, {'s', 2, 2}, {'e', 2, 0}, {'b', 2, 0}, {'s', 2, 1}, {'e', 2, 0}},
                 "arrows");
    EXPECT_EQ(window.menuParam, -1);
    window.onPointerDown(x0 + 42, kKnobY, 1, 20000, false);
    EXPECT_EQ(window.menuParam, 2);
    EXPECT_TRUE(delegate.take().empty());
}

TEST(ChoiceMenu, PlacementBelowAboveAndNeverAbove70) {
    struct Case {
        int height;
        double y;
    };
    // Cell 2: r = (192, 98, 84, 96); 12 labels: h = 248, w = 96, x = 197.
    const Case cases[] = {
        {840, 156},  // fits below the box
        {412, 156},  // 156 + 248 = 404 = 412 - 8 still fits
        {411, 70},   // opens upward: 98 + 32 - 248 < 70
    };
    for (const Case& c : cases) {
        guitest::RecordingDelegate delegate(5);
        PluginWindow window(delegate, guitest::testSpec(c.height));
        window.menuParam = 2;
        const lumbra::Rect m = window.menuPanel();
        EXPECT_DOUBLE_EQ(m.x, 197) << c.height;
        EXPECT_DOUBLE_EQ(m.y, c.y) << c.height;
        EXPECT_DOUBLE_EQ(m.w, 96) << c.height;
        EXPECT_DOUBLE_EQ(m.h, 248) << c.height;
        EXPECT_EQ(window.menuItemAt(201, c.y + 4), 0);
        EXPECT_EQ(window.menuItemAt(200.999, c.y + 4), -1);
        EXPECT_EQ(window.menuItemAt(201, c.y + 4 + 20 * 11 + 19.999), 11);
        EXPECT_EQ(window.menuItemAt(201, c.y + 4 + 20 * 12), -1);
    }
}

TEST_F(Editing, MenuPicksARowAndOutsideClicksOnlyClose) {
    window.menuParam = 2;
    // Row 5 lies at y 156 + 4 + 100.
    window.onMotion(210, 265, false);
    EXPECT_EQ(window.menuHoverRow, 5);
    window.onPointerDown(198, 158, 1, 1000, false);  // inside the panel, between rows
    EXPECT_EQ(window.menuParam, 2);
    window.onPointerDown(210, 265, 3, 1100, false);  // another button: stays open
    EXPECT_EQ(window.menuParam, 2);
    EXPECT_TRUE(delegate.take().empty());
    window.onPointerDown(210, 265, 1, 1200, false);
    expectEvents(delegate.take(), {{'b', 2, 0}, {'s', 2, 5}, {'e', 2, 0}}, "pick");
    EXPECT_EQ(window.menuParam, -1);
    EXPECT_EQ(window.menuHoverRow, -1);

    // Outside: closes without acting on the knob under the pointer.
    window.menuParam = 2;
    window.onPointerDown(cellX(0), kKnobY, 1, 3000, false);
    EXPECT_EQ(window.menuParam, -1);
    EXPECT_EQ(window.dragParam, -1);
    EXPECT_TRUE(delegate.take().empty());
}

TEST_F(Editing, MenuWheelAndKeysStepWithinTheLabels) {
    window.menuParam = 2;
    delegate.values[2] = 10;
    window.onPointerDown(0, 0, 5, 1000, false);  // wheel down anywhere: +1
    window.onPointerDown(0, 0, 5, 1000, false);  // at the last label: nothing
    window.onOverlayKey(PluginWindow::KeyCommand::Up);
    expectEvents(delegate.take(),
                 {{'b', 2, 0}, {'s', 2, 11}, {'e', 2, 0}, {'b', 2, 0}, {'s', 2, 10}, {'e', 2, 0}},
                 "steps");
    EXPECT_EQ(window.menuHoverRow, 10);
    delegate.values[2] = 0;
    window.onOverlayKey(PluginWindow::KeyCommand::Up);
    EXPECT_TRUE(delegate.take().empty());
    EXPECT_EQ(window.menuParam, 2);
    window.onOverlayKey(PluginWindow::KeyCommand::Return);
    EXPECT_EQ(window.menuParam, -1);
}

TEST_F(Editing, HoverFollowsTheCellsAndLeaveClearsItOutsideADrag) {
    window.dirty = false;
    window.onMotion(cellX(3), kKnobY, false);
    EXPECT_EQ(window.hoverParam, 3);
    EXPECT_TRUE(window.dirty);
    window.dirty = false;
    window.onMotion(cellX(3) + 1, kKnobY, false);
    EXPECT_FALSE(window.dirty);  // same cell: no repaint
    EXPECT_DOUBLE_EQ(window.pointerPos.x, cellX(3) + 1);
    window.onPointerLeave();
    EXPECT_EQ(window.hoverParam, -1);

    window.onMotion(cellX(0), kKnobY, false);
    window.onPointerDown(cellX(0), kKnobY, 1, 1000, false);
    window.onPointerLeave();
    EXPECT_EQ(window.hoverParam, 0);
    window.onButtonRelease();
}

TEST_F(Editing, SetParamNowDoesNotClampOrRepaint) {
    window.dirty = false;
    window.setParamNow(0, 7.5);
    expectEvents(delegate.take(), {{'b', 0, 0}, {'s', 0, 7.5}, {'e', 0, 0}}, "unclamped");
    EXPECT_FALSE(window.dirty);
}

}  // namespace
