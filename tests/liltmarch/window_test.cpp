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

constexpr int kW = 400, kH = 66;

// One frame of `o` on a w x h surface; true when any pixel was touched.
bool drawFrame(lm::Sonogram& o, uint32_t counter, int w = kW, int h = kH) {
    return guitest::drawOrnamentFrame(o, lm::windowSpec().palette, w, h, counter);
}

int brightMarks(const lm::Sonogram& o) {
    int n = 0;
    for (int i = 0; i < o.markCount; ++i) n += o.marks[i].alpha > 0.5;
    return n;
}

}  // namespace

TEST(BirdPage, SpecFields) {
    const lumbra::WindowSpec s = lm::windowSpec();
    EXPECT_STREQ(s.titleA, "Lilt");
    EXPECT_STREQ(s.titleB, "March");
    EXPECT_STREQ(s.subtitle, "SYNTHETIC BIRD INSTRUMENT");
    EXPECT_STREQ(s.version, "0.9.0");
    EXPECT_STREQ(s.voiceNoun, "voices");
    EXPECT_STREQ(s.eventNoun, "sung");
    EXPECT_EQ(s.contentWidth, 1348);
    EXPECT_EQ(s.height, 740);
    EXPECT_EQ(s.params, lm::paramTable());
    EXPECT_EQ(s.paramCount, 62u);
    EXPECT_EQ(s.ornament, nullptr);
    EXPECT_DOUBLE_EQ(s.palette[0].r, 0.078);
    EXPECT_DOUBLE_EQ(s.palette[6].g, 0.78);
    EXPECT_DOUBLE_EQ(s.palette[10].b, 0.882);

    struct Panel {
        const char* title;
        int cols, rows;
        std::vector<int> ids;
    };
    const Panel panels[] = {
        {"SYLLABLE", 5, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"TIMBRE", 5, 2, {9, 10, 61, 11, 15, 12, 13, 14, 16}},
        {"PHRASE", 4, 2, {17, 18, 19, 20, 21, 22, 23, 24}},
        {"FLOCK", 5, 2, {25, 26, 27, 28, 29, 30, 31, 32, 33}},
        {"DRUM", 4, 2, {34, 35, 36, 37, 38, 39, 40}},
        {"PLACE", 4, 2, {41, 42, 43, 44, 45, 46, 47}},
        {"OUTPUT", 2, 1, {59, 60}},
        {"FILTER", 5, 1, {48, 49, 50, 51, 52}},
        {"ENVELOPE", 6, 1, {53, 54, 55, 56, 57, 58}},
    };
    ASSERT_EQ(s.panelCount, 9u);
    std::vector<int> seen(62, 0);
    for (size_t p = 0; p < 9; ++p) {
        SCOPED_TRACE(panels[p].title);
        EXPECT_STREQ(s.panels[p].title, panels[p].title);
        EXPECT_EQ(s.panels[p].cols, panels[p].cols);
        EXPECT_EQ(s.panels[p].rows, panels[p].rows);
        ASSERT_EQ(s.panels[p].count, panels[p].ids.size());
        for (size_t k = 0; k < s.panels[p].count; ++k) {
            EXPECT_EQ(s.panels[p].params[k], panels[p].ids[k]);
            ++seen[s.panels[p].params[k]];
        }
    }
    EXPECT_EQ(seen, std::vector<int>(62, 1));  // every parameter once
    ASSERT_EQ(s.rows, 3);
    const int starts[] = {0, 3, 7}, counts[] = {3, 4, 2};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(s.rowStart[r], starts[r]);
        EXPECT_EQ(s.rowCount[r], counts[r]);
    }
    struct Strip {
        const char* name;
        int level;
        int output;
    };
    const Strip strips[] = {{"FLOCK", 26, 0}, {"DRUM", 34, 0}, {"SHOT", 25, 0}, {"OUTPUT", 59, 1}};
    ASSERT_EQ(s.stripCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(s.strips[i].name, strips[i].name);
        EXPECT_EQ(s.strips[i].levelParam, strips[i].level);
        EXPECT_EQ(s.strips[i].panParam, -1);
        EXPECT_EQ(s.strips[i].widthParam, -1);
        EXPECT_EQ(s.strips[i].isOutput, strips[i].output);
    }
}

TEST(BirdPage, RowsFillTheContentWidth) {
    guitest::RecordingDelegate delegate(lm::kParamCount);
    const lumbra::PluginWindow window(delegate, lm::windowSpec());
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
    auto* o = dynamic_cast<lm::Sonogram*>(made.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->markCount, 0);
    EXPECT_EQ(o->idleSerial, 100u);
    EXPECT_FALSE(o->animating(0));
    EXPECT_TRUE(o->animating(3));

    // A 1 x 1 header draws nothing and changes nothing.
    EXPECT_FALSE(drawFrame(*o, 500, 1, 1));
    EXPECT_EQ(o->markCount, 0);
    EXPECT_EQ(o->seeded, 0);

    // A window opened on a counter of 500: nine quiet marks and four bright.
    EXPECT_TRUE(drawFrame(*o, 500));
    EXPECT_EQ(o->markCount, 13);
    EXPECT_EQ(brightMarks(*o), 4);
    EXPECT_EQ(o->lastCounter, 500u);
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
    const lm::SonogramMark next = o.marks[o.markCount - 1];
    EXPECT_DOUBLE_EQ(next.x, first.x - kW / 110.0);
    EXPECT_DOUBLE_EQ(next.alpha, 0.985 * 0.985);
    EXPECT_DOUBLE_EQ(next.y1, first.y1);
    for (int i = 0; i < 200; ++i) drawFrame(o, 1);
    for (int i = 0; i < o.markCount; ++i) EXPECT_DOUBLE_EQ(o.marks[i].alpha, 0.22);

    // The ring keeps 64: a full ring drops its oldest for the newest.
    lm::Sonogram ring;
    uint32_t counter = 0;
    for (int f = 0; f < 15; ++f) drawFrame(ring, counter += 4);
    ASSERT_EQ(ring.markCount, 64);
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
        if (f < 500) continue;
        EXPECT_GE(o.markCount, 3) << f;
        EXPECT_LE(o.markCount, 4) << f;
        EXPECT_TRUE(o.animating(0));
        for (int i = 0; i < o.markCount; ++i) EXPECT_DOUBLE_EQ(o.marks[i].alpha, 0.22);
    }
    EXPECT_GT(o.idleSerial, 100u + 3000 / 32 - 5);
}

TEST(BirdPage, NoWindowWithoutADisplay) { guitest::expectNoGuiWithoutDisplay(lm::createGui, lm::kParamCount); }

TEST(BirdPage, ScreenshotOnXvfb) {
    LUMBRA_NEED_X_SERVER();
    guitest::RecordingDelegate delegate(lm::kParamCount);
    for (uint32_t i = 0; i < lm::kParamCount; ++i) delegate.values[i] = lm::kParams[i].defaultValue;
    lumbra::GuiPreset preset;
    preset.name = "Garden Sparrows";
    preset.description = "The library's middle, made audible.";
    preset.builtinStem = "garden_sparrows";
    preset.collection = "Factory Presets";
    delegate.presets.push_back(preset);
    delegate.current = 0;
    delegate.voices = 6;
    delegate.limit = 24;
    delegate.peakLeft = 0.3f;
    delegate.peakRight = 0.28f;
    std::unique_ptr<lumbra::Gui> gui(lm::createGui(delegate));
    ASSERT_NE(gui, nullptr);
    auto* w = dynamic_cast<lumbra::PluginWindow*>(gui.get());
    ASSERT_NE(w, nullptr);
    gui->show();
    for (int i = 0; i < 20; ++i) {
        delegate.eventCounter += 1;
        w->dirty = true;
        gui->tick();
    }
    EXPECT_EQ(w->panels.size(), 9u);
    EXPECT_EQ(w->cells.size(), 62u);
    EXPECT_EQ(guitest::missingTitles(w->backSurface, *w), std::vector<std::string>{});
    guitest::writePageScreenshot(*w, "liltmarch_window.png");
}
