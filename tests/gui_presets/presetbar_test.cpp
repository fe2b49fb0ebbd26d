// Preset bar: stepping through the list, the name box text, hover items and
// clicks on the bar and header targets.
#include <gtest/gtest.h>

#include "presets_support.h"

using lumbra::PluginWindow;
using presettest::At;
using presettest::builtin;
using presettest::centre;
using presettest::PresetDelegate;
using presettest::user;

namespace {

// Names run from "P0" to "P" followed by count - 1, so a name shows its index. A count of 0 gives
// an empty list.
std::vector<lumbra::GuiPreset> listOf(int count) {
    std::vector<lumbra::GuiPreset> out;
    for (int i = 0; i < count; ++i) out.push_back(builtin("P" + std::to_string(i)));
    return out;
}

// With no preset loaded (-1), a step forward goes to the first and a step back to the last. Plain
// modulo would not give the latter: -1 - 1 = -2 wraps to 3 in a list of five, while 4 is wanted.
// For an index past the end, 7 + 1 = 8 leaves 2 modulo 3, and 5 - 1 = 4 leaves 1.
TEST(PresetBar, StepWrapsAtBothEnds) {
    struct Case {
        int count, current, n, want;
    };
    const Case cases[] = {
        {5, 0, +1, 1}, {5, 4, +1, 0},  {5, 0, -1, 4}, {5, 2, -1, 1},
        {5, -1, +1, 0}, {5, -1, -1, 4}, {1, 0, +1, 0}, {1, -1, -1, 0},
        {3, 7, +1, 2},  // an index past the end (the list shrank) still steps modulo
        {3, 5, -1, 1},
    };
    for (const Case& c : cases) {
        PresetDelegate d;
        d.presets = listOf(c.count);
        d.current = c.current;
        auto w = presettest::insectWindow(d);
        w->stepPreset(c.n);
        // Comparing the whole log, not just its load lines, also shows that a step with no strip
        // held sets no parameter.
        EXPECT_EQ(d.log, std::vector<std::string>{"load " + std::to_string(c.want)})
            << c.count << " " << c.current << " " << c.n;
    }
}

TEST(PresetBar, EmptyListStepsNowhereAndRequestsNoRepaint) {
    PresetDelegate d;
    auto w = presettest::insectWindow(d);
    // Cleared by hand so that a repaint request from building the window is not mistaken for one
    // from stepping.
    w->dirty = false;
    w->stepPreset(+1);
    w->stepPreset(-1);
    EXPECT_TRUE(d.log.empty());
    EXPECT_FALSE(w->dirty);
    EXPECT_EQ(w->presetBarName(), "Init");
}

TEST(PresetBar, NameBoxText) {
    // The text is cut to 159 characters after the edit mark is added. The long name becomes 170 +
    // 2 = 172 characters and loses its mark. The 158-character one becomes 160 and loses only the
    // star, which leaves the space at the end.
    const std::string longName(170, 'x');
    const std::string name158(158, 'y');
    struct Case {
        std::string name;
        int current;
        bool edited;
        std::string want;
    };
    const Case cases[] = {
        {"Summer Meadow", 0, false, "Summer Meadow"},
        {"Summer Meadow", 0, true, "Summer Meadow *"},
        {"Summer Meadow", -1, true, "Init"},
        {"Summer Meadow", 3, false, "Init"},  // past the end of the list
        {longName, 0, true, std::string(159, 'x')},
        {name158, 0, true, name158 + " "},
    };
    for (const Case& c : cases) {
        PresetDelegate d;
        d.presets = {builtin(c.name)};
        d.current = c.current;
        d.edited = c.edited;
        auto w = presettest::insectWindow(d);
        EXPECT_EQ(w->presetBarName(), c.want) << c.name.size();
    }
}

TEST(PresetBar, HoverItems) {
    PresetDelegate d;
    auto w = presettest::insectWindow(d);
    struct Case {
        // A pointer to member lets the table name a rectangle that is then read from the window
        // under test, so no coordinates are written here.
        lumbra::Rect PluginWindow::*rect;
        int want;
    };
    const Case cases[] = {{&PluginWindow::prevRect, 1}, {&PluginWindow::nextRect, 2},
                          {&PluginWindow::nameRect, 3}, {&PluginWindow::saveRect, 4},
                          {&PluginWindow::mixerRect, 5}, {&PluginWindow::holdsRect, 0}};
    for (const Case& c : cases) {
        const At p = centre((*w).*(c.rect));
        EXPECT_EQ(w->presetBarItemAt(p.x, p.y), c.want);
    }
    // The holds tag answers only while a strip is held.
    w->stripSoloed[1] = true;
    const At h = centre(w->holdsRect);
    EXPECT_EQ(w->presetBarItemAt(h.x, h.y), 6);
    // Half-open edges.
    const lumbra::Rect& r = w->prevRect;
    // The left and top edges belong to the button, but x = r.x + r.w is already outside, so
    // neighbours that share an edge cannot both answer.
    EXPECT_EQ(w->presetBarItemAt(r.x, r.y), 1);
    EXPECT_EQ(w->presetBarItemAt(r.x + r.w, r.y), 0);
}

// Previous and next take the left, middle and right buttons (1, 2, 3) alike, while version and
// mixer ignore a right click. With two presets and the first one loaded, both directions wrap to
// "load 1".
TEST(PresetBar, ClicksByButton) {
    struct Case {
        const char* what;
        lumbra::Rect PluginWindow::*rect;
        uint32_t button;
        // The return value of onPresetBarPointer: false means that the bar did not use the click.
        bool taken;
        const char* call;  // expected delegate log line, "" none
    };
    const Case cases[] = {
        {"left on next", &PluginWindow::nextRect, 1, true, "load 1"},
        {"right on previous", &PluginWindow::prevRect, 3, true, "load 1"},
        {"middle on next", &PluginWindow::nextRect, 2, true, "load 1"},
        {"left on version", &PluginWindow::versionRect, 1, true, "version"},
        {"right on version", &PluginWindow::versionRect, 3, false, ""},
        {"right on mixer", &PluginWindow::mixerRect, 3, false, ""},
    };
    for (const Case& c : cases) {
        PresetDelegate d;
        d.presets = listOf(2);
        d.current = 0;
        auto w = presettest::insectWindow(d);
        const At p = centre((*w).*(c.rect));
        EXPECT_EQ(w->onPresetBarPointer(p.x, p.y, c.button), c.taken) << c.what;
        // The empty string needs its own branch, since {c.call} would otherwise expect one empty
        // log line and not an empty log.
        EXPECT_EQ(d.log, std::string(c.call).empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{c.call})
            << c.what;
        EXPECT_FALSE(w->mixerOpen) << c.what;
    }
}

TEST(PresetBar, MixerButtonOpensTheMixerAndClosesTheRest) {
    PresetDelegate d;
    auto w = presettest::insectWindow(d);
    // Parameter 0 is a valid one, so -1 stands for "none open" in both fields.
    w->menuParam = 0;
    w->entryParam = 1;
    w->browserOpen = true;
    const At p = centre(w->mixerRect);
    EXPECT_TRUE(w->onPresetBarPointer(p.x, p.y, 1));
    EXPECT_TRUE(w->mixerOpen);
    EXPECT_FALSE(w->browserOpen);
    EXPECT_EQ(w->menuParam, -1);
    EXPECT_EQ(w->entryParam, -1);
}

TEST(PresetBar, NameOpensTheBrowserAndSaveTheDialog) {
    PresetDelegate d;
    d.presets = listOf(2);
    auto w = presettest::insectWindow(d);
    const At name = centre(w->nameRect);
    // Button 3 is used here to show that the name box does not insist on the left button.
    EXPECT_TRUE(w->onPresetBarPointer(name.x, name.y, 3));
    EXPECT_TRUE(w->browserOpen);
    const At save = centre(w->saveRect);
    // The browser is still open at this point, so this click also checks that the save dialog
    // replaces it.
    EXPECT_TRUE(w->onPresetBarPointer(save.x, save.y, 1));
    EXPECT_TRUE(w->dialogOpen);
    EXPECT_EQ(w->dialogMode, PluginWindow::Dialog::SavePreset);
    EXPECT_FALSE(w->browserOpen);
}

TEST(PresetBar, SteppingReleasesHeldStripsBeforeLoading) {
    PresetDelegate d;
    d.presets = listOf(3);
    d.current = 1;
    // Binary floating point holds -18.75 exactly, so the comparison at the end can demand the very
    // same value.
    d.values[15] = -18.75;
    auto w = presettest::insectWindow(d);
    w->openMixer();
    w->stripMuted[1] = true;
    w->stripSoloed[2] = true;
    w->applyHolds();
    const At tag = centre(w->holdsRect);
    EXPECT_EQ(w->presetBarItemAt(tag.x, tag.y), 6);
    // Drops the edits made by applyHolds, which leaves only what the click on next causes.
    d.log.clear();
    const At next = centre(w->nextRect);
    w->onPresetBarPointer(next.x, next.y, 1);
    ASSERT_FALSE(d.log.empty());
    // The load must come last. If the held levels were given back after it, they would overwrite
    // values of the preset just loaded.
    EXPECT_EQ(d.log.back(), "load 2");
    EXPECT_EQ(d.calls("load").size(), 1u);
    EXPECT_EQ(d.values[15], -18.75);
    EXPECT_FALSE(w->anyStripHeld());
    EXPECT_EQ(w->presetBarItemAt(tag.x, tag.y), 0);
}

TEST(PresetBar, HoldsTagClearsTheHolds) {
    PresetDelegate d;
    d.values[3] = -20;
    auto w = presettest::insectWindow(d);
    const At tag = centre(w->holdsRect);
    // The tag's rectangle exists even while no strip is held, so the click has to be refused by
    // state and not by position.
    EXPECT_FALSE(w->onPresetBarPointer(tag.x, tag.y, 1));  // nothing held: not a target
    w->stripSoloed[2] = true;
    w->stripMuted[0] = true;
    w->applyHolds();
    // Strip 0 is muted, so its level, parameter 3, goes from -20 to -60. The window has to
    // remember the -20 to give it back when the tag is clicked.
    EXPECT_EQ(d.values[3], -60);
    EXPECT_TRUE(w->onPresetBarPointer(tag.x, tag.y, 1));
    EXPECT_EQ(d.values[3], -20);
    EXPECT_FALSE(w->anyStripHeld());
}

}  // namespace
