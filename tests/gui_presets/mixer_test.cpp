// Mixer overlay on the insect page: geometry, hit test, the mute and solo
// holds, and the faults around held levels.
#include <gtest/gtest.h>

#include "presets_support.h"

using lumbra::PluginWindow;
using presettest::At;
using presettest::centre;
using presettest::PresetDelegate;

namespace {

// Insect strips: SWARM 3, FLYBY 15, STRIDUL 20, BED 34, OUTPUT 48.
constexpr uint32_t kLevels[5] = {3, 15, 20, 34, 48};
// Distinct, non-round starting levels so a restore is checked bit for bit.
constexpr double kStart[5] = {-14.123456789, -18.5, -7.25, -33.3, -3.0000001};

struct MixerFixture : ::testing::Test {
    PresetDelegate d;
    std::unique_ptr<PluginWindow> w = presettest::insectWindow(d);

    void SetUp() override {
        for (int i = 0; i < 5; ++i) d.values[kLevels[i]] = kStart[i];
        w->openMixer();
    }
    At mute(int i) const {
        const lumbra::Rect s = w->stripRect(i);
        return {s.x + s.w / 2 - 16, s.y + 243};
    }
    At solo(int i) const {
        const lumbra::Rect s = w->stripRect(i);
        return {s.x + s.w / 2 + 16, s.y + 243};
    }
    At fader(int i) const {
        const lumbra::Rect s = w->stripRect(i);
        return {s.x + s.w / 2, s.y + 80};
    }
    void click(At p, uint32_t button = 1, unsigned long time = 1000) {
        w->onMixerDown(p.x, p.y, button, time, false);
    }
    double level(int i) const { return d.values[kLevels[i]]; }
};

TEST_F(MixerFixture, GeometryOfTheInsectStrips) {
    // 988 wide content, five strips, the last the output: 96-wide strips,
    // 28 + 5 x 96 + 18 = 526 wide panel, centred, output 18 further right.
    const lumbra::Rect p = w->mixerPanel();
    EXPECT_DOUBLE_EQ(p.w, 526);
    EXPECT_DOUBLE_EQ(p.x, (988 - 526) / 2.0 + 16);
    EXPECT_DOUBLE_EQ(p.y, 66 + std::max(0.0, (w->presetBarTop - 368) / 2.0));
    EXPECT_DOUBLE_EQ(p.h, 302);
    for (int i = 0; i < 5; ++i) {
        const lumbra::Rect s = w->stripRect(i);
        EXPECT_DOUBLE_EQ(s.x, p.x + 14 + 96 * i + (i == 4 ? 18 : 0)) << i;
        EXPECT_DOUBLE_EQ(s.y, p.y + 34);
        EXPECT_DOUBLE_EQ(s.w, 96);
        EXPECT_DOUBLE_EQ(s.h, 254);
    }
    const lumbra::Rect pan = w->sliderRect(1, 0);
    EXPECT_DOUBLE_EQ(pan.x, w->stripRect(1).x + 16);
    EXPECT_DOUBLE_EQ(pan.y, w->stripRect(1).y + 184);
    EXPECT_DOUBLE_EQ(pan.w, 74);
    EXPECT_DOUBLE_EQ(w->sliderRect(0, 1).y, w->stripRect(0).y + 208);
}

TEST_F(MixerFixture, HitTestFindsEachPart) {
    struct Case {
        const char* what;
        int strip;
        double dx, dy;  // from the strip's top-left corner
        int wantStrip, wantPart;
    };
    // Fader: x = 42..54 within the strip, plus 6 each side; y 18..150.
    const Case cases[] = {
        {"fader middle", 0, 48, 80, 0, 1},
        {"fader left margin", 2, 36, 20, 2, 1},
        {"just left of the margin", 2, 35.9, 20, -1, 0},
        {"right edge is open", 2, 60, 20, -1, 0},
        {"fader bottom is open", 1, 48, 150, -1, 0},
        {"flyby pan slider", 1, 20, 189, 1, 2},
        {"swarm has no pan", 0, 20, 189, -1, 0},
        {"swarm width slider", 0, 20, 213, 0, 3},
        {"flyby has no width", 1, 20, 213, -1, 0},
        {"mute", 3, 20, 240, 3, 4},
        {"solo", 3, 52, 240, 3, 5},
        {"output has no mute", 4, 20, 240, -1, 0},
        {"output has no solo", 4, 52, 240, -1, 0},
        {"output fader", 4, 48, 100, 4, 1},
    };
    for (const Case& c : cases) {
        const lumbra::Rect s = w->stripRect(c.strip);
        const PluginWindow::MixerHit h = w->mixerHitAt(s.x + c.dx, s.y + c.dy);
        EXPECT_EQ(h.strip, c.wantStrip) << c.what;
        EXPECT_EQ(h.part, c.wantPart) << c.what;
    }
}

TEST_F(MixerFixture, MuteAndSoloHoldAndRestoreLevelsExactly) {
    // Each step toggles M or S of a strip; the row lists which of the four
    // non-output strips are then held at -60. The output never is.
    struct Step {
        char button;  // 'M' or 'S'
        int strip;
        bool held[4];
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"solo one of four",
         {{'S', 1, {true, false, true, true}}, {'S', 1, {false, false, false, false}}}},
        {"solo decides over mute",
         {{'M', 0, {true, false, false, false}},
          {'S', 2, {true, true, false, true}},
          {'S', 2, {true, false, false, false}},
          {'M', 0, {false, false, false, false}}}},
        {"a muted strip that is soloed plays",
         {{'M', 1, {false, true, false, false}},
          {'S', 1, {true, false, true, true}},
          {'S', 3, {true, false, true, false}},
          {'S', 1, {true, true, true, false}},
          {'S', 3, {false, true, false, false}},
          {'M', 1, {false, false, false, false}}}},
        {"mute twice", {{'M', 2, {false, false, true, false}}, {'M', 2, {false, false, false, false}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Step& st : c.steps) {
            click(st.button == 'M' ? mute(st.strip) : solo(st.strip));
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(level(i), st.held[i] ? -60.0 : kStart[i]) << "strip " << i;
                EXPECT_EQ(w->stripHeld[i], st.held[i]) << "strip " << i;
            }
            EXPECT_EQ(level(4), kStart[4]);
        }
        EXPECT_FALSE(w->anyStripHeld());
    }
}

TEST_F(MixerFixture, HoldsAreCompleteGesturesAndOnlyTheLeftButtonToggles) {
    click(mute(0), 3);
    click(mute(0), 2);
    EXPECT_TRUE(d.log.empty());
    click(mute(0));
    EXPECT_EQ(d.log, (std::vector<std::string>{"begin 3", "set 3 -60", "end 3"}));
    d.log.clear();
    click(mute(0));
    EXPECT_EQ(d.log, (std::vector<std::string>{"begin 3", "set 3 " + PresetDelegate::num(kStart[0]),
                                               "end 3"}));
}

TEST_F(MixerFixture, PressingAHeldFaderReleasesEveryHoldFirst) {
    click(mute(0));
    click(mute(1));
    d.log.clear();
    click(fader(0), 1, 5000);
    // Both saved levels come back before the drag's gesture begins.
    ASSERT_GE(d.log.size(), 7u);
    EXPECT_EQ(d.log[1], "set 3 " + PresetDelegate::num(kStart[0]));
    EXPECT_EQ(d.log[4], "set 15 " + PresetDelegate::num(kStart[1]));
    EXPECT_EQ(d.log.back(), "begin 3");
    EXPECT_EQ(w->dragParam, 3);
    EXPECT_FALSE(w->anyStripHeld());
    EXPECT_DOUBLE_EQ(w->dragScale, 66.0 / 120.0);
}

TEST_F(MixerFixture, FaderResetsByRightClickAndDoubleClick) {
    // swarm_level defaults to -14 dB.
    click(fader(0), 3, 100);
    EXPECT_EQ(level(0), -14.0);
    d.values[3] = -30;
    click(fader(0), 1, 1000);
    w->onButtonRelease();
    click(fader(0), 1, 1399);
    EXPECT_EQ(level(0), -14.0);
    EXPECT_EQ(w->dragParam, -1);
    d.values[3] = -30;
    click(fader(0), 1, 3000);
    w->onButtonRelease();
    click(fader(0), 1, 3400);  // 400 ms apart: a second drag, no reset
    EXPECT_EQ(level(0), -30.0);
    EXPECT_EQ(w->dragParam, 3);
}

TEST_F(MixerFixture, SliderDragUsesTheSliderWidth) {
    const lumbra::Rect pan = w->sliderRect(1, 0);
    d.values[19] = 0.5;
    click({pan.x + 10, pan.y + 5});
    EXPECT_TRUE(w->dragHorizontal);
    w->onMotion(pan.x + 10 + 37, pan.y + 5, false);  // half the 74-unit width
    EXPECT_NEAR(d.values[19], 1.0, 1e-12);
}

TEST_F(MixerFixture, ClickOutsideThePanelCloses) {
    const lumbra::Rect p = w->mixerPanel();
    click({p.x + 5, p.y + 5}, 3);
    click({p.x + 5, p.y + 5});
    EXPECT_TRUE(w->mixerOpen);
    click({p.x - 5, p.y + 5}, 3);
    EXPECT_TRUE(w->mixerOpen);
    click({p.x - 5, p.y + 5});
    EXPECT_FALSE(w->mixerOpen);
}

// A hold whose level something else changed (a preset load, automation, a
// knob) must not write the old saved level over the new value later.
TEST_F(MixerFixture, ALevelChangedWhileHeldIsNotOverwritten) {
    struct Case {
        const char* what;
        void (*release)(MixerFixture&);
        bool releasesAll;
    };
    const Case cases[] = {
        {"holds tag", [](MixerFixture& f) { f.w->clearHolds(); }, true},
        {"unmute", [](MixerFixture& f) { f.click(f.mute(0)); }, false},
        {"step preset",
         [](MixerFixture& f) {
             f.d.presets = {presettest::builtin("A"), presettest::builtin("B")};
             f.w->stepPreset(+1);
         },
         true},
        {"save dialog", [](MixerFixture& f) { f.w->openSaveDialog(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.values[3] = kStart[0];
        d.values[15] = kStart[1];
        click(mute(0));
        click(mute(1));
        d.values[3] = -5.5;  // moved by something else while held
        d.log.clear();
        c.release(*this);
        EXPECT_EQ(level(0), -5.5);
        EXPECT_TRUE(d.calls("set 3").empty());
        EXPECT_FALSE(w->stripHeld[0]);
        // The other strip, still at its minimum, gets its level back when
        // its hold ends too.
        EXPECT_EQ(level(1), c.releasesAll ? kStart[1] : -60.0);
        w->clearHolds();
        w->dialogOpen = false;
        w->mixerOpen = true;
    }
}

TEST_F(MixerFixture, MutingAgainAfterAnOutsideChangeSavesTheNewLevel) {
    click(mute(0));
    d.values[3] = -9.0;  // automation moved it while muted
    click(solo(1));      // strip 0 stays silenced: the new value is what it keeps
    EXPECT_EQ(level(0), -60.0);
    click(solo(1));
    click(mute(0));
    EXPECT_EQ(level(0), -9.0);
}

TEST(MixerLifetime, DestroyingTheWindowGivesHeldLevelsBack) {
    PresetDelegate d;
    d.values[3] = -14.5;
    d.values[20] = -22.25;
    {
        auto w = presettest::insectWindow(d);
        w->openMixer();
        const lumbra::Rect s = w->stripRect(2);
        w->onMixerDown(s.x + s.w / 2 + 16, s.y + 243, 1, 0, false);  // solo STRIDUL
        EXPECT_EQ(d.values[3], -60.0);
        d.log.clear();
    }
    EXPECT_EQ(d.values[3], -14.5);
    EXPECT_EQ(d.values[20], -22.25);
    EXPECT_EQ(d.values[15], 0.0);
    // Ordinary gestures, one per held strip (SWARM, FLYBY, BED).
    EXPECT_EQ(d.calls("begin").size(), 3u);
    EXPECT_EQ(d.calls("end").size(), 3u);
}

TEST(MixerLifetime, WithoutStripsThereIsNoMixer) {
    PresetDelegate d;
    lumbra::WindowSpec spec = whirrcoppice::windowSpec();
    spec.strips = nullptr;
    PluginWindow w(d, spec);
    EXPECT_TRUE(w.stripHeld.empty());
    const At m = centre(w.mixerRect);
    EXPECT_FALSE(w.onPresetBarPointer(m.x, m.y, 1));
    EXPECT_FALSE(w.mixerOpen);
    EXPECT_EQ(w.presetBarItemAt(m.x, m.y), 0);
    w.clearHolds();  // nothing to release, nothing called
    EXPECT_TRUE(d.log.empty());
}

}  // namespace
