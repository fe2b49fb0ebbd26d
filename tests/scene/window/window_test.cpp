// The scene window without a display: its size, the proxy, layout, pages,
// envelope shapes, hit testing, gestures, menus, the preset scope, help
// texts, the ribbons and the faults that once left stale dialogs and views.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>

#include "scene/tables/table.h"
#include "window_support.h"

namespace {

using lumbra::Rect;
using lumbrascene::fxParamId;
using lumbrascene::layerType;
using lumbrascene::SceneWindow;
using lumbrascene::slotParamId;
using lumbrascene::stripParams;
using lumbrascene::kSlotCount;
using lumbrascene::kSceneChain;
using scenetest::FakeScene;
using H = SceneWindow;

// Drives a real SceneWindow over a FakeScene with pointer events and no display. Tests change the
// fake first and then either press something or call needsRepaint(), which is where the window
// notices slots that were switched behind its back. fake is declared before win so that the
// window, which keeps using it, is destroyed first.
struct WindowFixture : ::testing::Test {
    FakeScene fake;
    std::unique_ptr<SceneWindow> win;

    // The slots go on before the window is built, so its first layout already has them. A second
    // call makes a new window over the same fake, whose earlier slots stay on.
    void open(std::initializer_list<int> slots = {}) {
        for (int s : slots) fake.activate(s);
        win = std::make_unique<SceneWindow>(fake);
    }
    static double cx(const Rect& r) { return r.x + r.w / 2; }
    static double cy(const Rect& r) { return r.y + r.h / 2; }
    // Buttons follow the X numbering: 1 left, 2 middle, 3 right, 4 wheel up. t is in milliseconds
    // and stays at 1000 unless given, so tests of double clicks and repeated drags pass their own
    // times.
    void press(double x, double y, uint32_t button = 1, unsigned long t = 1000, bool shift = false) {
        win->onPointerDown(x, y, button, t, shift);
    }
    void pressAt(const Rect& r, uint32_t button = 1, unsigned long t = 1000) { press(cx(r), cy(r), button, t); }
    // The release matters: a press on a value control starts a drag, whose gesture stays open
    // until the release or the loss of its layer.
    void click(const Rect& r) {
        pressAt(r);
        win->onButtonRelease();
    }
};

TEST_F(WindowFixture, OpensOnAnEmptySceneAtTheSharedDesignSize) {
    open();
    uint32_t w = 0, h = 0;
    win->designSize(&w, &h);
    EXPECT_EQ(w, 1548u);
    EXPECT_EQ(h, 916u);
    EXPECT_EQ(win->page, -1);
    EXPECT_TRUE(win->tabs.empty());
    EXPECT_TRUE(win->strips.empty());
    EXPECT_STREQ(win->spec.subtitle, "NATURE SCENE INSTRUMENT");
    EXPECT_STREQ(win->spec.titleA, "Lumbra");
    EXPECT_STREQ(win->presetBarLabel(), "SCENE");
    // Knob cells show short names: the scene's own, a slot's engine row's.
    EXPECT_STREQ(win->paramRow(slotParamId(0, 1))->name, lumbrascene::slotParamTable()[1].name);
    EXPECT_STREQ(win->paramRow(64)->name, layerType(0).params()[0].name);
    EXPECT_EQ(win->panels.size(), 3u);
    EXPECT_DOUBLE_EQ(win->panels[1].rect.x, 376);
    EXPECT_DOUBLE_EQ(win->panels[2].rect.x, 568);
    EXPECT_DOUBLE_EQ(win->panels[0].rect.h, 224);
}

// Each row runs one proxy call and names the one log entry it must cause: the target comes first,
// then an index where the call has one. Parameter calls carry the host id and no target.
TEST_F(WindowFixture, ProxyPassesEveryCallToItsTarget) {
    open();
    lumbrascene::SceneProxy& p = win->proxy;
    // Neither the scene's -1 nor slot 0, so a call that ignored presetTarget would log the wrong
    // number.
    p.presetTarget = 9;
    std::string error, a, b;
    struct Case {
        std::function<void()> call;
        const char* logged;
    } cases[] = {
        {[&] { p.guiPresets(); }, "presets 9"},
        {[&] { p.guiCurrentPreset(); }, "currentPreset 9"},
        {[&] { p.guiPresetEdited(); }, "presetEdited 9"},
        {[&] { p.guiLoadPreset(2); }, "loadPreset 9 2"},
        {[&] { p.guiSuggestedPresetName(); }, "suggestedPresetName 9"},
        {[&] { p.guiSavePreset("c", "n", "d", error); }, "savePreset 9"},
        {[&] { p.guiPresetPacks(); }, "presetPacks 9"},
        {[&] { p.guiPackPathFor("x"); }, "packPathFor 9"},
        {[&] { p.guiExportPack("c", "p", error); }, "exportPack 9"},
        {[&] { p.guiImportPack("p", a, error); }, "importPack 9"},
        {[&] { p.guiPresetCollections(); }, "presetCollections 9"},
        {[&] { p.guiCreateCollection("n", a, error); }, "createCollection 9"},
        {[&] { p.guiRenameCollection("o", "n", a, error); }, "renameCollection 9"},
        {[&] { p.guiDeleteCollection("n", error); }, "deleteCollection 9"},
        {[&] { p.guiMovePreset(3, "c", error); }, "movePreset 9 3"},
        {[&] { p.guiEditPreset(4, "n", "d", error); }, "editPreset 9 4"},
        {[&] { p.guiDeletePreset(5, error); }, "deletePreset 9 5"},
        {[&] { p.guiBeginEdit(300); }, "begin 300"},
        {[&] { p.guiSetParam(300, 0.25); }, "set 300 0.25"},
        {[&] { p.guiEndEdit(300); }, "end 300"},
    };
    for (const Case& c : cases) {
        fake.log.clear();
        c.call();
        // Exactly one entry: a proxy method that asked the scene twice, or for something more,
        // would fail here. The assert also protects log[0] below.
        ASSERT_EQ(fake.log.size(), 1u) << c.logged;
        EXPECT_EQ(fake.log[0], c.logged);
    }
    EXPECT_TRUE(p.guiPresetFoldersSupported());
    // Reads back what the guiSetParam row stored, so it depends on that row having run.
    EXPECT_DOUBLE_EQ(p.guiParamValue(300), 0.25);
}

// Without a focus the meters describe the whole scene; with meterFocus set they give that slot's
// own numbers. The fake holds different figures for the two, so a mix-up shows.
TEST_F(WindowFixture, ProxyMetersTheSceneOrTheFocusedSlot) {
    open();
    lumbrascene::SceneProxy& p = win->proxy;
    fake.outL = 0.5f;
    fake.outR = 0.25f;
    float l = 0, r = 0;
    p.guiOutputPeaks(l, r);
    EXPECT_EQ(l, 0.5f);
    EXPECT_EQ(p.guiVoiceCount(), 0u);
    EXPECT_EQ(p.guiVoiceLimit(), 1u);
    EXPECT_EQ(p.guiEventCounter(), 0u);

    fake.activate(1);
    fake.activate(6);
    fake.voices[1] = 3;
    fake.voices[6] = 4;
    fake.voices[7] = 100;  // inactive: not counted
    fake.limits[1] = 10;
    fake.limits[6] = 20;
    fake.events[6] = 77;
    fake.peakL[6] = 0.125f;
    EXPECT_EQ(p.guiVoiceCount(), 7u);
    EXPECT_EQ(p.guiVoiceLimit(), 30u);
    // The unfocused counter is the number of active slots, here 2, and not the 77 events of slot
    // 6.
    EXPECT_EQ(p.guiEventCounter(), 2u);

    p.meterFocus = 6;
    p.guiOutputPeaks(l, r);
    EXPECT_EQ(l, 0.125f);
    EXPECT_EQ(p.guiVoiceCount(), 4u);
    EXPECT_EQ(p.guiVoiceLimit(), 20u);
    EXPECT_EQ(p.guiEventCounter(), 77u);
}

// Each row gives a layer count and the sizes it must lead to. With 10 layers the strips are still
// 124 wide; with 11 they share 1284 units, and with 12 one strip no longer fits and the arrows
// appear. Tabs are 110 wide at 12 layers and 56 at 24.
TEST_F(WindowFixture, LayoutFollowsTheNumberOfLayers) {
    struct Row {
        int layers;
        double tabWidth;
        double stripWidth;
        int visible;
        bool arrows;
    } rows[] = {
        {0, 0, 124, 0, false},          {10, 110, 124, 10, false},     {11, 110, 1284.0 / 11, 11, false},
        {12, 110, 1284.0 / 11, 11, true}, {24, 56, 1284.0 / 11, 11, true}, {25, 56, 1284.0 / 11, 11, true},
    };
    for (const Row& row : rows) {
        FakeScene f;
        for (int s = 0; s < row.layers; ++s) f.activate(s);
        SceneWindow w(f);
        SCOPED_TRACE(row.layers);
        ASSERT_EQ(w.tabs.size(), static_cast<size_t>(row.layers));
        const double tw = row.layers ? w.tabs[0].rect.w : 0;
        EXPECT_DOUBLE_EQ(tw, row.tabWidth);
        // Tabs start at 104 with gaps of 4. With 10 layers the add tab is at 104 + 10 * 114 =
        // 1244; with none tabWidth is 0 and it sits at 104.
        EXPECT_DOUBLE_EQ(w.addTab.x, 104 + row.layers * (row.tabWidth + 4));
        EXPECT_NEAR(w.stripWidth, row.stripWidth, 1e-9);
        EXPECT_EQ(w.visibleStrips, row.visible);
        EXPECT_EQ(w.strips.size(), static_cast<size_t>(row.visible));
        EXPECT_EQ(w.scrollLeft.w > 0, row.arrows);
        EXPECT_EQ(w.scrollRight.w > 0, row.arrows);
        // The add column follows the last visible strip: 32 + 10 * 124 = 1272 for 10 layers and 32
        // + 1284 = 1316 for 11, which leaves 80 units before the master strip at 1396.
        EXPECT_DOUBLE_EQ(w.addColumn.x, 32 + row.visible * row.stripWidth);
        EXPECT_DOUBLE_EQ(w.addColumn.y, 140);
        EXPECT_DOUBLE_EQ(w.addColumn.h, 454);
        EXPECT_DOUBLE_EQ(w.masterStrip.body.x, 1396);
        EXPECT_EQ(w.masterStrip.slot, -1);
        // From 24 layers the add tab, from 25 the last tabs, pass the edge.
        EXPECT_EQ(w.addTab.x + w.addTab.w > 1548, row.layers >= 24);
        // With 24 layers the last tab ends at 104 + 23 * 60 + 56 = 1540, inside the 1548 edge,
        // while the add tab starts at 1544; with 25 the last tab ends at 1600. The guard keeps
        // back() off an empty list.
        if (row.layers) {
            EXPECT_EQ(w.tabs.back().rect.x + w.tabs.back().rect.w > 1548, row.layers >= 25);
        }
    }
    // The shipped strip geometry of a 124-wide strip.
    FakeScene f;
    f.activate(0);
    SceneWindow w(f);
    const SceneWindow::Strip& s = w.strips[0];
    EXPECT_DOUBLE_EQ(s.fader.y, 364);
    EXPECT_DOUBLE_EQ(s.fader.h, 128);
    EXPECT_DOUBLE_EQ(s.pan.y, 526);
    EXPECT_DOUBLE_EQ(s.stereo.y, 550);
    EXPECT_DOUBLE_EQ(s.mute.y, 576);
}

TEST_F(WindowFixture, ScrollingIsClampedAndSurvivesLayerChanges) {
    open({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // Twelve layers show 11 strips, so the last valid first strip is 12 - 11 = 1 and the other
    // three presses change nothing.
    for (int i = 0; i < 4; ++i) pressAt(win->scrollRight);
    EXPECT_EQ(win->firstStrip, 1);
    // With 11 layers everything fits: the scroll position must fall back to 0 and the arrows go.
    // activate() tells the window nothing, so needsRepaint() has to notice.
    fake.activate(11, false);
    win->needsRepaint();
    EXPECT_EQ(win->firstStrip, 0);
    EXPECT_EQ(win->scrollLeft.w, 0);
}

TEST_F(WindowFixture, LayerPagesBorrowTheInstrumentsPanels) {
    open({0, 4, 16, 32});
    win->showPage(0);
    EXPECT_DOUBLE_EQ(win->panels.front().rect.x, 244);
    win->showPage(32);
    EXPECT_DOUBLE_EQ(win->panels.front().rect.x, 16);
    EXPECT_STREQ(win->spec.subtitle, "NIGHT 1  /  VESPERHYMN");

    win->showPage(4);
    const int mode = lumbrascene::layerParamByKey(layerType(1), "mode");
    // Without this check a missing key would give -1, and the loop below would compare against an
    // id of no parameter and pass for nothing.
    ASSERT_GE(mode, 0);
    for (const lumbra::Cell& c : win->cells) EXPECT_NE(c.param, lumbrascene::engineParamId(4, mode));
    EXPECT_EQ(win->layerShots.w, 0);
    const double thunderStereo = win->layerStereo.x;
    win->showPage(16);
    EXPECT_GT(win->layerShots.w, 0);
    // The shots control appears on slot 16's page and pushes the stereo control 156 units to the
    // left.
    EXPECT_DOUBLE_EQ(thunderStereo - win->layerStereo.x, 156);
    EXPECT_DOUBLE_EQ(win->layerRemove.x, 1532 - 78);
    // Every cell sits on a real host id of the slot.
    for (const lumbra::Cell& c : win->cells) {
        // The ids must fall in the half-open range from the slot's first engine id up to
        // paramCount, so a cell that kept the instrument's own numbering would fail.
        EXPECT_GE(c.param, lumbrascene::engineParamId(16, 0));
        EXPECT_LT(c.param, lumbrascene::engineParamId(16, layerType(4).paramCount));
    }
}

// The scene's strip uses fixed ids, while a layer's strip finds its ids by key in the layer type,
// with -1 for a control that the type lacks. The first half checks the scene, the second five
// slots of five different types.
TEST(SceneStripParams, SceneIdsAndTheLayersOwnKeys) {
    const lumbrascene::StripParams s = stripParams(-1);
    const int scene[11] = {s.attack, s.decay, s.sustain, s.release, s.attackCurve, s.decayCurve,
                           s.releaseCurve, s.filterType, s.highpass, s.cutoff, s.resonance};
    const int expected[11] = {1, 2, 3, 4, 11, 12, 13, 5, 6, 7, 8};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(scene[i], expected[i]);

    for (int slot : {0, 5, 13, 18, 35}) {
        const lumbrascene::LayerType& t = layerType(slot / 4);
        const lumbrascene::StripParams p = stripParams(slot);
        // Works out the expected id separately: -1 when the type has no such key or the parameter
        // is pinned. The test for i < 0 has to come before the cast to uint32_t, which would turn
        // -1 into a huge index.
        const auto want = [&](const char* key) {
            const int i = lumbrascene::layerParamByKey(t, key);
            if (i < 0 || lumbrascene::pinnedParam(t, static_cast<uint32_t>(i))) return -1;
            return static_cast<int>(lumbrascene::engineParamId(slot, i));
        };
        EXPECT_EQ(p.attack, want("attack"));
        EXPECT_EQ(p.sustain, want("sustain"));
        EXPECT_EQ(p.filterType, want("filter_type"));
        EXPECT_EQ(p.resonance, want("filter_reso"));
        // The curves are slot parameters 5 and 6, not engine parameters, so they are not looked up
        // by key. The decay curve is -1 for a type it does not apply to.
        EXPECT_EQ(p.attackCurve, static_cast<int>(slotParamId(slot, 5)));
        EXPECT_EQ(p.decayCurve,
                  lumbrascene::slotParamApplies(t, 6) ? static_cast<int>(slotParamId(slot, 6)) : -1);
    }
}

TEST_F(WindowFixture, TitlesFollowThePageAndThePresetScope) {
    open({5, 35});
    EXPECT_STREQ(win->browserTitle(), "SCENES");
    EXPECT_STREQ(win->saveTitle(), "SAVE SCENE");
    win->showPage(5);
    // Slot 5 is 4 * 1 + 1, the second of type 1; slot 35 below is 4 * 8 + 3, the fourth of type 8.
    EXPECT_STREQ(win->spec.subtitle, "THUNDER 2  /  PEALTUMBLE");
    win->showPage(35);
    EXPECT_STREQ(win->spec.subtitle, "NIGHT 4  /  VESPERHYMN");
    const lumbra::WindowSpec night = layerType(8).windowSpec();
    EXPECT_DOUBLE_EQ(win->spec.palette[lumbra::kAccent].g, night.palette[lumbra::kAccent].g);
    EXPECT_STREQ(win->spec.voiceNoun, night.voiceNoun);
    EXPECT_STREQ(win->spec.titleB, "Scene");
    EXPECT_EQ(win->proxy.meterFocus, 35);
    win->presetScope = 35;
    EXPECT_STREQ(win->browserTitle(), "VESPERHYMN PRESETS");
    EXPECT_STREQ(win->saveTitle(), "SAVE VESPERHYMN PRESET");
}

// Each row sets four scene values, may take a parameter away, and says which stages must have a
// width. Stages are 0 attack, 1 decay, 2 sustain, 3 release, and stage k runs from edges[k] to
// edges[k + 1].
TEST_F(WindowFixture, EnvelopeShapes) {
    open();
    const Rect r{10, 20, 148, 46};  // 140 wide inside
    struct Case {
        const char* what;
        double attack, decay, sustain, release;  // stored scene values
        bool noSustain, noAttack;
        double rectWidth;
        bool attackShown, decayShown, sustainShown, releaseShown;
    } cases[] = {
        {"all stages", 0.5, 0.5, 0.5, 0.5, false, false, 148, true, true, true, true},
        {"sustain at full hides the decay", 0.5, 0.5, 1.0, 0.5, false, false, 148, true, false, true, true},
        {"no sustain parameter", 0.5, 0.5, 0.3, 0.5, true, false, 148, true, false, true, true},
        {"silent sustain hides the release", 0.5, 0.5, 0.0, 0.5, false, false, 148, true, true, true, false},
        {"near-silent sustain too", 0.5, 0.5, 0.00005, 0.5, false, false, 148, true, true, true, false},
        {"no attack parameter", 0.5, 0.5, 0.5, 0.5, false, true, 148, false, true, true, true},
        {"stages too long for the box", 1, 1, 0.5, 1, false, false, 28, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.values[1] = c.attack;
        fake.values[2] = c.decay;
        fake.values[3] = c.sustain;
        fake.values[4] = c.release;
        lumbrascene::StripParams p = stripParams(-1);
        // -1 is how StripParams marks a parameter that a type lacks, so these lines imitate such a
        // type with the scene's values.
        if (c.noSustain) p.sustain = -1;
        if (c.noAttack) p.attack = -1;
        const Rect box{r.x, r.y, c.rectWidth, r.h};
        const lumbrascene::EnvShape e = lumbrascene::envShape(win->spec.params, win->proxy, p, box);
        const bool shown[4] = {c.attackShown, c.decayShown, c.sustainShown, c.releaseShown};
        for (int k = 0; k < 4; ++k) {
            const double w = e.edges[k + 1] - e.edges[k];
            EXPECT_EQ(w > 0, shown[k]) << "stage " << k;
            // A shown timed stage is at least 9 units wide. The sustain is left out because it
            // takes what the other stages leave over.
            if (k != 2 && shown[k]) {
                EXPECT_GE(w, 9) << "stage " << k;
            }
        }
        // From the box at 10, 20 with a height of 46: the drawing starts 4 units in, at 14, and
        // its base lies 5 above the bottom, 20 + 46 - 5 = 61. A full level reaches up 35, to 26.
        EXPECT_DOUBLE_EQ(e.edges[0], 14);
        EXPECT_DOUBLE_EQ(e.baseY, 61);
        EXPECT_DOUBLE_EQ(e.span, 35);
        // When the sustain has width, the stages fill the box to 4 units from each side, 140 for a
        // width of 148. In the 28-wide box three stages of 9 need 27 where there are 20 units
        // inside, so nothing is left for it.
        if (c.sustainShown) {
            EXPECT_NEAR(e.edges[4] - e.edges[0], c.rectWidth - 8, 1e-9);
        }
        // With no sustain parameter the level is full, whatever was stored: the third row stores
        // 0.3 and expects 1.
        EXPECT_DOUBLE_EQ(e.sustain, c.noSustain ? 1.0 : std::min(c.sustain, 1.0));
    }
    // A zero attack still takes 9 units; curve 0 keeps the one-pole shape,
    // +-1 bend it to the limit.
    fake.values[1] = 0;
    fake.values[3] = 0.5;
    fake.values[11] = 0;
    lumbrascene::EnvShape e = lumbrascene::envShape(win->spec.params, win->proxy, stripParams(-1), r);
    EXPECT_DOUBLE_EQ(e.edges[1] - e.edges[0], 9);
    EXPECT_NEAR(e.attackBend, std::log(6.0f), 1e-6);
    // Halfway through the attack, with a bend of ln 6: (1 - 0.408) / (1 - 0.167) = 0.71, above the
    // 0.5 of a straight line.
    EXPECT_NEAR(e.level(0, 0.5), (1 - std::exp(-std::log(6.0) / 2)) / (1 - 1 / 6.0), 1e-6);
    EXPECT_DOUBLE_EQ(e.level(2, 0.3), 0.5);
    EXPECT_NEAR(e.level(3, 1.0), 0.0, 1e-6);
    fake.values[11] = 1;
    e = lumbrascene::envShape(win->spec.params, win->proxy, stripParams(-1), r);
    EXPECT_FLOAT_EQ(e.attackBend, 12.000035f);
    fake.values[11] = -1;
    e = lumbrascene::envShape(win->spec.params, win->proxy, stripParams(-1), r);
    EXPECT_FLOAT_EQ(e.attackBend, -12.000035f);
}

// A Hit is written as its code, slot, parameter and a last number that is the envelope segment or
// the effect kind; -1 stands for none or for the scene. Each table reads the rectangles as they
// are when it is built, so it has to be built with its own page showing.
TEST_F(WindowFixture, HitTestNamesEveryTarget) {
    open({0, 16});
    const SceneWindow::Strip s = win->strips[0];
    const SceneWindow::Strip m = win->masterStrip;
    const lumbrascene::StripParams p0 = stripParams(0);
    struct Case {
        double x, y;
        SceneWindow::Hit want;
    } scenePage[] = {
        {cx(win->sceneTab), cy(win->sceneTab), {H::PageTab, -1, -1, -1}},
        {cx(win->tabs[1].close), cy(win->tabs[1].close), {H::PageTab, 16, -1, -1}},
        {cx(win->addTab), cy(win->addTab), {H::AddTab, -1, -1, -1}},
        {cx(s.header), s.header.y + 2, {H::StripHeader, 0, -1, -1}},
        {s.fader.x - 5, cy(s.fader), {H::StripFader, 0, -1, -1}},
        {cx(s.pan), cy(s.pan), {H::StripPan, 0, -1, -1}},
        {cx(s.stereo), cy(s.stereo), {H::StripStereo, 0, -1, -1}},
        {cx(s.mute), cy(s.mute), {H::StripMute, 0, -1, -1}},
        {cx(s.solo), cy(s.solo), {H::StripSolo, 0, -1, -1}},
        {cx(s.knobs[0].rect), cy(s.knobs[0].rect), {H::Knob, 0, p0.attack, -1}},
        {cx(s.filterType), cy(s.filterType), {H::FilterType, 0, p0.filterType, -1}},
        {cx(s.fxBar), cy(s.fxBar), {H::FxBar, 0, -1, -1}},
        {s.envelope.x + 5, cy(s.envelope), {H::EnvSegment, 0, p0.attackCurve, 0}},
        {cx(win->addColumn), cy(win->addColumn), {H::AddColumn, -1, -1, -1}},
        {cx(m.fader), cy(m.fader), {H::MasterFader, -1, -1, -1}},
        {cx(m.pan), cy(m.pan), {H::MasterWidth, -1, -1, -1}},
        {cx(m.knobs[6].rect), cy(m.knobs[6].rect), {H::Knob, -1, 8, -1}},
        {cx(m.fxBar), cy(m.fxBar), {H::FxBar, -1, -1, -1}},
        {cx(m.header), m.header.y + 2, {H::None, -1, -1, -1}},  // the SCENE plate is no target
        {cx(m.mute), cy(m.mute), {H::None, -1, -1, -1}},         // nor the GATE light
    };
    // Slot 16's close mark counts as a plain tab here, since its page is not shown; the layer page
    // below expects TabClose. The fader point lies 5 units left of its rectangle, so the target is
    // wider than that. The envelope point, 5 units in, is 1 unit past the start of the attack and
    // so in segment 0.
    for (const Case& c : scenePage) EXPECT_EQ(win->hitAt(c.x, c.y), c.want) << c.want.code;

    win->showPage(16);
    const Case layerPage[] = {
        {cx(win->tabs[1].close), cy(win->tabs[1].close), {H::TabClose, 16, -1, -1}},
        {cx(win->layerPrev), cy(win->layerPrev), {H::LayerPrev, 16, -1, -1}},
        {cx(win->layerPresetName), cy(win->layerPresetName), {H::LayerPresetName, 16, -1, -1}},
        {cx(win->layerNext), cy(win->layerNext), {H::LayerNext, 16, -1, -1}},
        {cx(win->layerSave), cy(win->layerSave), {H::LayerSave, 16, -1, -1}},
        {cx(win->layerFxButton), cy(win->layerFxButton), {H::LayerFx, 16, -1, -1}},
        {cx(win->layerLevel), win->layerLevel.y - 5, {H::LayerLevel, 16, -1, -1}},
        {cx(win->layerPan), cy(win->layerPan), {H::LayerPan, 16, -1, -1}},
        {cx(win->layerStereo), cy(win->layerStereo), {H::LayerStereo, 16, -1, -1}},
        {cx(win->layerShots), cy(win->layerShots), {H::LayerShots, 16, -1, -1}},
        {cx(win->layerMute), cy(win->layerMute), {H::LayerMute, 16, -1, -1}},
        {cx(win->layerSolo), cy(win->layerSolo), {H::LayerSolo, 16, -1, -1}},
        {cx(win->layerRemove), cy(win->layerRemove), {H::LayerRemove, 16, -1, -1}},
        {win->layerShape.x + 5, cy(win->layerShape), {H::EnvSegment, 16, static_cast<int>(slotParamId(16, 5)), 0}},
    };
    for (const Case& c : layerPage) EXPECT_EQ(win->hitAt(c.x, c.y), c.want) << c.want.code;

    win->openFx(static_cast<int>(kSceneChain));
    EXPECT_EQ(win->hitAt(cx(win->fxBack), cy(win->fxBack)), (SceneWindow::Hit{H::FxBack, -1, -1, -1}));
    // The kind button and the on button of one effect are the same target: kind 4 with its switch
    // parameter.
    const SceneWindow::Hit phaser{H::FxSwitch, -1, static_cast<int>(fxParamId(kSceneChain, 45)), 4};
    EXPECT_EQ(win->hitAt(cx(win->fxKindButtons[4]), cy(win->fxKindButtons[4])), phaser);
    EXPECT_EQ(win->hitAt(cx(win->fxOnButtons[4]), cy(win->fxOnButtons[4])), phaser);
    EXPECT_EQ(fxParamId(kSceneChain, 0), 13888u);

    // Slot 16 is still on in the fake, so this window has 13 layers, more than the 11 visible
    // strips, and shows its arrows.
    open({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    EXPECT_EQ(win->hitAt(cx(win->scrollLeft), cy(win->scrollLeft)).code, H::ScrollLeft);
    EXPECT_EQ(win->hitAt(cx(win->scrollRight), cy(win->scrollRight)).code, H::ScrollRight);
}

TEST_F(WindowFixture, EffectsViewHoldsEveryKindsPanelInsideTheWindow) {
    // One panel a kind with all its knobs and its switch, inside the window
    // and clear of the others: a kind whose panel does not fit beside the
    // others fails here rather than drawing past the edge.
    open({0});
    uint32_t w = 0, h = 0;
    win->designSize(&w, &h);
    const auto inside = [](const Rect& inner, const Rect& outer) {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
               inner.y + inner.h <= outer.y + outer.h;
    };
    const auto apart = [](const Rect& a, const Rect& b) {
        return a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
    };
    // Chain numbers are slot numbers, with kSceneChain for the scene; both sorts must give the
    // same full set of panels.
    for (int chain : {0, static_cast<int>(kSceneChain)}) {
        SCOPED_TRACE(chain);
        win->openFx(chain);
        ASSERT_EQ(win->panels.size(), lumbrascene::kFxKindCount);
        ASSERT_EQ(win->fxPanelKinds.size(), lumbrascene::kFxKindCount);
        // With as many panels as kinds and no kind seen twice, each kind has exactly one panel.
        bool shown[lumbrascene::kFxKindCount] = {};
        for (size_t i = 0; i < win->panels.size(); ++i) {
            const uint32_t kind = win->fxPanelKinds[i];
            ASSERT_LT(kind, lumbrascene::kFxKindCount);
            SCOPED_TRACE(lumbrascene::fxKind(static_cast<int>(kind)).name);
            EXPECT_FALSE(shown[kind]);
            shown[kind] = true;
            const Rect& r = win->panels[i].rect;
            EXPECT_TRUE(inside(r, Rect{0, 0, static_cast<double>(w), static_cast<double>(h)}));
            for (size_t j = 0; j < i; ++j) EXPECT_TRUE(apart(r, win->panels[j].rect)) << j;
            // One less than the kind's parameters: the switch is shown as the on button and not as
            // a knob.
            EXPECT_EQ(win->panels[i].spec->count, lumbrascene::fxKind(static_cast<int>(kind)).count - 1);
            EXPECT_TRUE(inside(win->fxOnButtons[kind], r));
        }
    }
}

TEST_F(WindowFixture, ValueGesturesResetNudgeAndDrag) {
    open({0});
    const SceneWindow::Strip s = win->strips[0];
    const uint32_t level = slotParamId(0, 1);
    const double def = win->paramRow(level)->defaultValue;
    // Starts off the default, so that a reset is visible in the value.
    fake.values[level] = def - 10;

    // Right click: one reset gesture.
    fake.log.clear();
    pressAt(s.fader, 3);
    EXPECT_EQ(fake.calls("begin").size(), 1u);
    EXPECT_DOUBLE_EQ(fake.values[level], def);
    EXPECT_EQ(fake.calls("end").size(), 1u);

    // Two presses 399 ms apart reset; 400 ms apart start two drags.
    fake.values[level] = def - 10;
    pressAt(s.fader, 1, 5000);
    win->onButtonRelease();
    pressAt(s.fader, 1, 5399);
    EXPECT_DOUBLE_EQ(fake.values[level], def);
    EXPECT_EQ(win->dragParam, -1);
    fake.values[level] = def - 10;
    pressAt(s.fader, 1, 8000);
    win->onButtonRelease();
    pressAt(s.fader, 1, 8400);
    EXPECT_EQ(win->dragParam, static_cast<int>(level));
    EXPECT_DOUBLE_EQ(fake.values[level], def - 10);
    win->onButtonRelease();

    // A middle click only arms a double click.
    pressAt(s.fader, 2, 9000);
    // 100 ms after the middle click, so the two pair up. The middle click itself came 600 ms after
    // the press before it, too late to pair with that one.
    pressAt(s.fader, 1, 9100);
    EXPECT_DOUBLE_EQ(fake.values[level], def);
    win->onButtonRelease();

    // Wheel up raises a fader; over the decay and release segments the
    // curve moves the other way from the attack's.
    fake.values[level] = def - 10;
    pressAt(s.fader, 4);
    EXPECT_GT(fake.values[level], def - 10);
    fake.values[3] = 0.5;  // scene sustain: all four stages shown
    // Works out the segment edges with envShape(), to aim at the middle of each stage. The sustain
    // of 0.5 matters: at 1 the decay and at 0 the release would have no width to press on.
    const lumbrascene::EnvShape e =
        lumbrascene::envShape(win->spec.params, win->proxy, stripParams(-1), win->masterStrip.envelope);
    const double ey = cy(win->masterStrip.envelope);
    const double mid[4] = {(e.edges[0] + e.edges[1]) / 2, (e.edges[1] + e.edges[2]) / 2,
                           (e.edges[2] + e.edges[3]) / 2, (e.edges[3] + e.edges[4]) / 2};
    fake.values[11] = fake.values[12] = fake.values[13] = 0;
    press(mid[0], ey, 4);
    press(mid[1], ey, 4);
    press(mid[3], ey, 4);
    EXPECT_GT(fake.values[11], 0);
    EXPECT_LT(fake.values[12], 0);
    EXPECT_LT(fake.values[13], 0);

    // A segment drag of 140 units covers the whole range, a fifth with shift.
    struct Drag {
        int segment;
        uint32_t id;
        // Pointer travel, positive upwards; onMotion() below gets ey - dy because y grows
        // downwards.
        double dy;
        bool shift;
        double start, end;
    } drags[] = {
        {0, 11, 140, false, -1, 1},  {0, 11, 140, true, -1, -0.6}, {1, 12, 70, false, 0, -1},
        {2, 3, -70, false, 0.5, 0},  {3, 13, 35, false, 0.2, -0.3},
    };
    unsigned long t = 20000;
    // A curve runs from -1 to 1, so 70 of the 140 units move it by 1, and the decay's goes against
    // the pointer: 0 to -1. With shift, 140 units give 2 / 5 = 0.4, from -1 to -0.6. The sustain's
    // range is 1, so 70 units down take 0.5 to 0.
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.segment);
        // A second apart, so no two drags read as a double click.
        t += 1000;
        // Set again for each drag, since the sustain drag ends at 0, which would hide the release
        // segment that the last row presses.
        fake.values[3] = 0.5;
        fake.values[d.id] = d.start;
        fake.log.clear();
        press(mid[d.segment], ey, 1, t);
        EXPECT_EQ(win->dragParam, static_cast<int>(d.id));
        win->onMotion(mid[d.segment], ey - d.dy, d.shift);
        EXPECT_NEAR(fake.values[d.id], d.end, 1e-9);
        win->onButtonRelease();
        // A drag is one host gesture: one begin on the press and one end on the release.
        EXPECT_EQ(fake.calls("begin").size(), 1u);
        EXPECT_EQ(fake.calls("end").size(), 1u);
        EXPECT_EQ(win->dragParam, -1);
    }
}

TEST_F(WindowFixture, FilterTypeMenuAndToggles) {
    open({0});
    const SceneWindow::Strip s = win->strips[0];
    const int ft = stripParams(-1).filterType;
    pressAt(win->masterStrip.filterType);
    ASSERT_EQ(win->choiceParam, ft);
    const Rect m = win->typeMenuPanel();
    // Wheel up over the open menu moves the choice down a value.
    fake.values[ft] = 2;
    press(cx(m), cy(m), 4);
    EXPECT_DOUBLE_EQ(fake.values[ft], 1);
    // Rows are 20 high below a 4-unit margin: 4 + 20 * 3 + 10 = 74 is the middle of row 3. Picking
    // a row closes the menu.
    press(m.x + 10, m.y + 4 + 20 * 3 + 10);
    EXPECT_DOUBLE_EQ(fake.values[ft], 3);
    EXPECT_EQ(win->choiceParam, -1);
    // Over the closed bar wheel up raises it.
    fake.values[ft] = 1;
    pressAt(win->masterStrip.filterType, 4);
    EXPECT_DOUBLE_EQ(fake.values[ft], 2);

    click(s.stereo);
    EXPECT_DOUBLE_EQ(fake.values[slotParamId(0, 3)], 1);
    click(s.mute);
    EXPECT_TRUE(fake.muted[0]);
    click(s.solo);
    EXPECT_TRUE(fake.soloed[0]);
}

TEST_F(WindowFixture, AddMenuFromTheTabAndFromTheColumn) {
    open();
    click(win->addTab);
    ASSERT_TRUE(win->addMenuOpen);
    // Remembered because the entry point decides what follows: from the tab the new layer's page
    // opens, from the column the mixer stays.
    EXPECT_TRUE(win->addMenuFromTab);
    // A wheel step or a right click only repaints.
    press(10, 10, 4);
    press(10, 10, 3);
    EXPECT_TRUE(win->addMenuOpen);
    Rect m = win->addMenuPanel();
    // A 26-unit heading and rows of 24: 26 + 24 * 4 + 12 = 134 is the middle of row 4, the type
    // whose slots start at 16.
    press(m.x + 20, m.y + 26 + 24 * 4 + 12);  // birds
    EXPECT_FALSE(win->addMenuOpen);
    EXPECT_EQ(win->page, 16);
    EXPECT_EQ(win->tabs.size(), 1u);

    win->showPage(-1);
    click(win->addColumn);
    ASSERT_TRUE(win->addMenuOpen);
    EXPECT_FALSE(win->addMenuFromTab);
    m = win->addMenuPanel();
    press(m.x + 20, m.y + 26 + 24 * 4 + 12);
    EXPECT_EQ(win->page, -1);
    EXPECT_EQ(fake.calls("addLayer").size(), 2u);
    EXPECT_TRUE(fake.layerActive(17));

    // A full type's row ignores presses and keeps the menu open; any key
    // closes it.
    fake.activate(18);
    fake.activate(19);
    click(win->addColumn);
    m = win->addMenuPanel();
    press(m.x + 20, m.y + 26 + 24 * 4 + 12);
    EXPECT_TRUE(win->addMenuOpen);
    // Still 2: a press on the full row must not even ask the scene for a layer.
    EXPECT_EQ(fake.calls("addLayer").size(), 2u);
    win->onOverlayKey(lumbra::PluginWindow::KeyCommand::Other);
    EXPECT_FALSE(win->addMenuOpen);
}

TEST_F(WindowFixture, TabsSwitchAndRemoveLayers) {
    open({0, 16});
    click(win->tabs[1].rect);
    EXPECT_EQ(win->page, 16);
    click(win->layerFxButton);
    EXPECT_EQ(win->fxChain, 16);
    // The tab of the page shown rebuilds it and leaves the effects view.
    click(win->tabs[1].rect);
    EXPECT_EQ(win->fxChain, -1);
    EXPECT_EQ(win->page, 16);
    // The close mark works here because page 16 is showing; the window falls back to the scene
    // page as its layer goes.
    click(win->tabs[1].close);
    EXPECT_EQ(fake.calls("removeLayer 16").size(), 1u);
    EXPECT_EQ(win->page, -1);
    EXPECT_EQ(win->hover, SceneWindow::Hit{});
    EXPECT_EQ(win->tabs.size(), 1u);
    // A layer removed elsewhere takes its page with it at the next tick,
    // and a drag on it ends its gesture.
    win->showPage(0);
    pressAt(win->layerLevel);
    // The drag must be running before the layer goes, or the end counted below would prove
    // nothing.
    ASSERT_EQ(win->dragParam, static_cast<int>(slotParamId(0, 1)));
    fake.log.clear();
    fake.activate(0, false);
    win->needsRepaint();
    EXPECT_EQ(win->page, -1);
    EXPECT_TRUE(win->strips.empty());
    EXPECT_EQ(win->dragParam, -1);
    // The button was not released: the window itself closes the gesture, so that begin and end
    // stay paired for the host.
    EXPECT_EQ(fake.calls("end").size(), 1u);
}

TEST_F(WindowFixture, PresetScopeFollowsTheLayersBrowser) {
    open({16});
    win->showPage(16);
    click(win->layerPresetName);
    ASSERT_TRUE(win->browserOpen);
    EXPECT_EQ(win->presetScope, 16);
    EXPECT_STREQ(win->browserTitle(), "LILTMARCH PRESETS");
    fake.log.clear();
    win->proxy.guiLoadPreset(1);
    EXPECT_EQ(fake.log.back(), "loadPreset 16 1");

    // A frame: the bottom bar asks the scene, the help line the layer, and
    // the browser stays on the layer.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1548, 916);
    cairo_t* cr = cairo_create(surface);
    fake.log.clear();
    win->drawFrame(cr);
    EXPECT_FALSE(fake.calls("currentPreset -1").empty());
    EXPECT_FALSE(fake.calls("currentPreset 16").empty());
    // The frame points the proxy at the scene for the bottom bar and has to put the target back,
    // or the open browser would load into the scene.
    EXPECT_EQ(win->proxy.presetTarget, 16);

    // Closed: the next frame goes back to the scene.
    win->browserOpen = false;
    // Clearing browserOpen does not move the scope by itself; the frame does it.
    win->drawFrame(cr);
    EXPECT_EQ(win->presetScope, -1);
    EXPECT_EQ(win->proxy.presetTarget, -1);
    EXPECT_STREQ(win->browserTitle(), "SCENES");

    // The layer's arrows step its own presets, then hand the bar back.
    fake.log.clear();
    click(win->layerNext);
    // The scope is the scene again, so the arrow has to aim the proxy at slot 16 for its own call;
    // the next line checks that the target returns to -1.
    EXPECT_FALSE(fake.calls("loadPreset 16").empty());
    EXPECT_EQ(win->proxy.presetTarget, -1);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST_F(WindowFixture, HelpTextsOfHoveredTargets) {
    open({16});
    fake.values[fxParamId(kSceneChain, 45)] = 1;  // phaser
    fake.values[fxParamId(kSceneChain, 0)] = 1;   // reverb
    const std::string stereo = win->paramRow(slotParamId(16, 3))->description;
    struct Case {
        SceneWindow::Hit hit;
        std::string text;
    } cases[] = {
        {{H::PageTab, -1, -1, -1}, "The scene: its mixer, its envelope and its filter."},
        {{H::PageTab, 16, -1, -1}, "Open LiltMarch's controls for this layer."},
        {{H::TabClose, 16, -1, -1}, "Remove this layer from the scene. It fades out on its own release."},
        {{H::AddColumn, -1, -1, -1}, "Add a layer: any of the nine instruments, up to four of each."},
        {{H::StripHeader, 16, -1, -1}, "Open this layer."},
        {{H::StripStereo, 16, -1, -1}, stereo},
        {{H::LayerMute, 16, -1, -1}, "Mute this layer. Not saved: a mute is for listening, not for the scene."},
        {{H::StripSolo, 16, -1, -1}, "Hear this layer alone, or with the others soloed. Not saved either."},
        {{H::LayerNext, 16, -1, -1},
         "Load any LiltMarch preset into this layer -- the factory set and your own."},
        {{H::LayerSave, 16, -1, -1},
         "Save this layer as a LiltMarch preset. It appears in LiltMarch itself too."},
        {{H::EnvSegment, 16, 1, 2}, "Drag up or down to set the level held while the gate is open."},
        {{H::EnvSegment, 16, 1, 1},
         "Drag up or down to bend this stage. Double-click puts back its natural shape."},
        {{H::ScrollRight, -1, -1, -1},
         "More layers than fit: scroll the mixer. The wheel over a name does too."},
        {{H::FxBar, -1, -1, -1}, "Effects on the whole scene: Phaser, Reverb. Click to open them."},
        {{H::LayerFx, 16, -1, -1}, "No effects on this layer. Click to open them."},
        {{H::FxSwitch, -1, 1, 6}, "Switch the Auto Pan on or off. Its settings are kept either way."},
        {{H::FxBack, -1, -1, -1}, "Back to the mixer."},
        {{H::Knob, 16, 5, -1}, ""},
    };
    // The effects texts read the values set above: the scene's chain names both effects that are
    // on, Phaser first though its switch has the higher id, and slot 16's chain has none on.
    // Segment 2 is the sustain level and segment 1 a curve, hence the different wording. A knob
    // gives an empty text.
    for (const Case& c : cases) EXPECT_EQ(win->helpTextFor(c.hit), c.text) << c.hit.code;
    win->showPage(16);
    EXPECT_EQ(win->helpTextFor({H::FxBack, -1, -1, -1}), "Back to the layer's own controls.");
}

// Rows of an image that hold any ink.
int inkedRows(cairo_surface_t* s) {
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    int rows = 0;
    for (int y = 0; y < cairo_image_surface_get_height(s); ++y) {
        bool any = false;
        // Four bytes a pixel, and a non-zero one marks the row. This relies on an image that
        // starts transparent, with no background painted.
        for (int x = 0; x < cairo_image_surface_get_width(s) * 4; ++x) any |= data[y * stride + x] != 0;
        rows += any;
    }
    return rows;
}

TEST(SceneRibbons, OneRibbonPerLayerSwingingWithItsLevel) {
    FakeScene fake;
    lumbrascene::Ribbons ribbons(fake);
    EXPECT_FALSE(ribbons.animating(0));
    EXPECT_TRUE(ribbons.animating(1));
    lumbra::OrnamentContext ctx;
    ctx.width = 400;
    // Each call draws one frame into a new, empty image and gives the number of rows touched. It
    // also moves the ribbon clock on by 0.035, even with no layers, as the check after the first
    // call shows.
    const auto draw = [&] {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 66);
        cairo_t* cr = cairo_create(s);
        ribbons.draw(cr, ctx);
        cairo_destroy(cr);
        const int rows = inkedRows(s);
        cairo_surface_destroy(s);
        return rows;
    };
    EXPECT_EQ(draw(), 0);
    EXPECT_NEAR(ribbons.time, 0.035, 1e-12);
    fake.activate(3);
    fake.peakL[3] = 1e-5f;  // counts as silent: a 2-unit swing
    const int quiet = draw();
    fake.peakL[3] = 1.0f;  // full scale: 12 units
    const int loud = draw();
    EXPECT_GT(quiet, 0);
    // The 2-unit swing plus 0.8, on both sides of the middle, and 3 rows to spare: 2 * 2.8 + 3 =
    // 8.6, so at most 8 rows.
    EXPECT_LE(quiet, 2 * (2 + 0.8) + 3);
    EXPECT_GE(loud, 2 * 12);
}

// Ribbons written straight into an image look as cairo strokes them (kept
// for recordings and other targets): the same ink, on the same rows, and
// nothing outside the clip.
TEST(SceneRibbons, PaintedIntoAnImageAsCairoStrokesThem) {
    FakeScene fake;
    for (int s : {0, 5, 9, 14, 19, 26, 30, 35}) fake.activate(s);
    // Spreads the levels: slot 9 gets 0.001 and slot 35, with 35 % 9 = 8, gets 0.161.
    for (int s = 0; s < static_cast<int>(kSlotCount); ++s) fake.peakL[s] = 0.02f * static_cast<float>(s % 9) + 0.001f;
    struct Case {
        double scale;
        double clipWidth;  // user units; the header is 1548 wide
    } cases[] = {{1, 1548}, {2, 1548}, {1, 700}, {2, 333}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.clipWidth);
        // 80 units high for a 66-unit header: the strip below is outside the clip and keeps the
        // plain background.
        const int w = static_cast<int>(1548 * c.scale), h = static_cast<int>(80 * c.scale);
        lumbra::OrnamentContext ctx;
        ctx.width = 1548;
        ctx.height = 66;
        const auto background = [&](cairo_t* cr) {
            cairo_set_source_rgb(cr, 0.09, 0.11, 0.1);
            cairo_paint(cr);
        };
        const auto prepare = [&](cairo_t* cr) {
            cairo_scale(cr, c.scale, c.scale);
            cairo_rectangle(cr, 0, 0, c.clipWidth, 66);
            cairo_clip(cr);
        };
        lumbrascene::Ribbons direct(fake), stroked(fake);
        // Both start from the same clock, as each draw moves it on and the shape depends on it.
        direct.time = stroked.time = 3.5;
        cairo_surface_t* a = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_t* ca = cairo_create(a);
        background(ca);
        prepare(ca);
        direct.draw(ca, ctx);
        cairo_destroy(ca);
        // Through a recording, replayed onto the same background.
        cairo_surface_t* rec = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
        // A recording surface has no pixels to write into, so this draw has to go by cairo
        // strokes. The scale and clip are recorded with it, so the replay below needs neither.
        cairo_t* cr = cairo_create(rec);
        prepare(cr);
        stroked.draw(cr, ctx);
        cairo_destroy(cr);
        cairo_surface_t* b = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_t* cb = cairo_create(b);
        background(cb);
        cairo_set_source_surface(cb, rec, 0, 0);
        cairo_paint(cb);
        cairo_destroy(cb);
        cairo_surface_destroy(rec);
        cairo_surface_flush(a);
        cairo_surface_flush(b);
        const unsigned char* da = cairo_image_surface_get_data(a);
        const unsigned char* db = cairo_image_surface_get_data(b);
        const int stride = cairo_image_surface_get_stride(a);
        const unsigned char* bg = da + (h - 1) * stride;  // a plain pixel
        double inkA = 0, inkB = 0, rowsA = 0, rowsB = 0;
        int worst = 0, outside = 0;
        const int clipEnd = static_cast<int>(c.clipWidth * c.scale);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                double ia = 0, ib = 0;
                // Ink is how far a pixel lies from the background, summed over the three colour
                // bytes; the fourth byte of RGB24 is unused and skipped.
                for (int ch = 0; ch < 3; ++ch) {
                    const int pa = da[y * stride + 4 * x + ch], pb = db[y * stride + 4 * x + ch];
                    ia += std::abs(pa - bg[ch]);
                    ib += std::abs(pb - bg[ch]);
                    worst = std::max(worst, std::abs(pa - pb));
                }
                // Checked for the directly written image: it has to honour cairo's clip by itself,
                // and in the last case end at column 333 * 2 = 666.
                if ((x >= clipEnd || y >= 66 * c.scale) && ia > 0) ++outside;
                inkA += ia;
                inkB += ib;
                rowsA += ia * y;
                rowsB += ib * y;
            }
        }
        EXPECT_EQ(outside, 0);
        // Without a fair amount of ink the ratios below would mean nothing or divide by zero.
        ASSERT_GT(inkB, 1000 * c.scale);
        EXPECT_NEAR(inkA / inkB, 1.0, 0.03);
        // Compares the ink-weighted mean row of the two images, which may differ by a tenth of a
        // unit.
        EXPECT_NEAR(rowsA / inkA, rowsB / inkB, 0.1 * c.scale);  // where the ink lies
        // No single colour byte may differ by more than 24 of 255, which leaves room for different
        // edge smoothing.
        EXPECT_LE(worst, 24);
        cairo_surface_destroy(a);
        cairo_surface_destroy(b);
    }
}

TEST_F(WindowFixture, ShowingAPageClosesEveryDialogLevel) {
    open({16});
    win->showPage(16);
    click(win->layerSave);
    ASSERT_TRUE(win->dialogOpen);
    EXPECT_EQ(win->presetScope, 16);
    // A new collection asked for from the save dialog's picker.
    win->openCollectionDialog(lumbra::PluginWindow::Dialog::NewCollection);
    // Marks the collection dialog as opened from the save dialog, so two levels are open. Closing
    // one alone could leave the save dialog behind with the layer's scope.
    win->newFromSave = true;
    win->showPage(-1);
    EXPECT_FALSE(win->dialogOpen);
    EXPECT_EQ(win->presetScope, -1);
    // The same page again keeps what is open.
    win->openBrowser();
    win->showPage(-1);
    EXPECT_TRUE(win->browserOpen);
}

TEST_F(WindowFixture, AnEffectsViewOfARemovedLayerCloses) {
    open({0, 16});
    // Strips run in slot order, so strips[1] is slot 16. The effects view takes over that layer's
    // accent colour while the page stays the scene's.
    click(win->strips[1].fxBar);
    ASSERT_EQ(win->fxChain, 16);
    EXPECT_DOUBLE_EQ(win->spec.palette[lumbra::kAccent].r, layerType(4).windowSpec().palette[lumbra::kAccent].r);
    fake.activate(16, false);
    win->needsRepaint();
    EXPECT_EQ(win->fxChain, -1);
    EXPECT_EQ(win->page, -1);
    // Closing has to undo what the view changed: the scene's own accent and its three panels come
    // back.
    EXPECT_DOUBLE_EQ(win->spec.palette[lumbra::kAccent].r, lumbrascene::kTheme[lumbra::kAccent].r);
    EXPECT_EQ(win->panels.size(), 3u);
}

TEST_F(WindowFixture, RepaintsForGateChangesAndSoundingLayers) {
    open({2});
    // As a frame leaves it: every value drawn.
    for (uint32_t i = 0; i < lumbrascene::kHostParamCount; ++i) win->lastDrawnValues[i] = fake.values[i];
    win->dirty = false;
    win->spec.ornament = nullptr;  // the ribbons animate while layers exist
    win->activity = 0;
    win->meterHold = 0;
    EXPECT_FALSE(win->needsRepaint());
    fake.gate = true;
    EXPECT_TRUE(win->needsRepaint());
    win->dirty = false;
    // The gate is still open, but its change has been noticed: a repaint follows the change and
    // not the state.
    EXPECT_FALSE(win->needsRepaint());
    fake.peakR[2] = 0.01f;
    EXPECT_TRUE(win->needsRepaint());
    win->spec.ornament = win->sceneOrnament;
}

// A frame over the kept still layer is the frame drawn whole, on every
// page, while the layers sound and the ribbons move.
TEST_F(WindowFixture, FramesOverTheStillLayerMatchWholeFrames) {
    open({0, 5, 16, 33});
    fake.gate = true;
    fake.values[fxParamId(16, 0)] = 1;
    struct Page {
        int page, fx;
    } pages[] = {{-1, -1}, {16, -1}, {-1, static_cast<int>(kSceneChain)}};
    const auto pixels = [](cairo_surface_t* s) {
        cairo_surface_flush(s);
        const unsigned char* d = cairo_image_surface_get_data(s);
        return std::vector<unsigned char>(d, d + cairo_image_surface_get_stride(s) * cairo_image_surface_get_height(s));
    };
    for (const Page& pg : pages) {
        SCOPED_TRACE(pg.page);
        win->showPage(pg.page);
        if (pg.fx >= 0) win->openFx(pg.fx);
        // The instruments' ornaments move on every draw; the ribbons are
        // rewound below.
        if (pg.page >= 0) win->spec.ornament = nullptr;
        cairo_surface_t* whole = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1548, 916);
        cairo_surface_t* kept = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1548, 916);
        cairo_t* wc = cairo_create(whole);
        cairo_t* kc = cairo_create(kept);
        cairo_set_line_join(wc, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_join(kc, CAIRO_LINE_JOIN_ROUND);
        // The first frame builds the still layer; the frames compared later are drawn over it.
        win->drawFrame(kc);  // makes the still layer
        auto* ribbons = static_cast<lumbrascene::Ribbons*>(win->sceneOrnament);
        // Both frames from the same ribbon clock and meter history.
        const auto bothFrames = [&] {
            // Drawing moves the ribbon clock, the meter history, the activity and the hold. They
            // are saved here and put back after drawWhole(), so that drawFrame() starts from the
            // same point; a new piece of state that moves with drawing has to be saved and put
            // back too.
            const double t = ribbons->time;
            float history[lumbra::PluginWindow::kHistoryLength];
            std::copy(win->meterHistory, win->meterHistory + 96, history);
            const int index = win->historyIndex;
            const double activity = win->activity;
            const int hold = win->meterHold;
            win->drawWhole(wc);
            ribbons->time = t;
            std::copy(history, history + 96, win->meterHistory);
            win->historyIndex = index;
            win->activity = activity;
            win->meterHold = hold;
            win->drawFrame(kc);
        };
        // The peaks and the voice count change from frame to frame, so whatever shows them must be
        // drawn over the still layer and not be baked into it.
        for (int frame = 0; frame < 3; ++frame) {
            fake.peakL[0] = 0.1f * frame + 0.2f;
            fake.peakR[16] = 0.3f * frame + 0.1f;
            fake.outL = 0.25f * frame;
            fake.voices[0] = 3 + frame;
            bothFrames();
            // Proves that drawFrame() really used the kept layer; otherwise the comparison would
            // set two whole frames side by side.
            EXPECT_TRUE(win->stillShown);
            EXPECT_TRUE(pixels(whole) == pixels(kept)) << "frame " << frame;
        }
        // A value change makes the still layer afresh.
        fake.values[slotParamId(0, 1)] -= 3;
        // A layer kept from before the change would still show slot 0's old level on the mixer.
        bothFrames();
        EXPECT_TRUE(pixels(whole) == pixels(kept));
        win->showPage(-1);
        cairo_destroy(wc);
        cairo_destroy(kc);
        cairo_surface_destroy(whole);
        cairo_surface_destroy(kept);
    }
}

}  // namespace
