// The thunder page: its spec fields and lists, the Lightning ornament drawn
// on image surfaces, and the window itself on the test's own Xvfb.
#include <gtest/gtest.h>
#include <cairo.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pealtumble/window_spec.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui/page_test_support.h"
#include "tests/support/x_server.h"

namespace pt = pealtumble;

namespace {

// One frame of `o` on a w x h surface drawn with counter `counter`; returns
// the surface's pixels.
std::vector<uint32_t> drawFrame(pt::Lightning& o, uint32_t counter, int w = 960, int h = 66) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    const lumbra::WindowSpec spec = pt::windowSpec();
    lumbra::OrnamentContext ctx;
    ctx.width = w;
    ctx.height = h;
    ctx.palette = spec.palette;
    ctx.eventCounter = counter;
    o.draw(cr, ctx);
    cairo_surface_flush(s);
    const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
    std::vector<uint32_t> pixels(data, data + cairo_image_surface_get_stride(s) / 4 * h);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return pixels;
}

bool inked(const std::vector<uint32_t>& pixels) {
    for (uint32_t p : pixels)
        if (p != 0) return true;
    return false;
}

}  // namespace

TEST(ThunderPage, SpecFields) {
    const lumbra::WindowSpec s = pt::windowSpec();
    EXPECT_STREQ(s.titleA, "Peal");
    EXPECT_STREQ(s.titleB, "Tumble");
    EXPECT_STREQ(s.subtitle, "SYNTHETIC THUNDER INSTRUMENT");
    EXPECT_STREQ(s.version, "1.7.0");
    EXPECT_STREQ(s.voiceNoun, "shocks");
    EXPECT_STREQ(s.eventNoun, "flashes");
    EXPECT_EQ(s.contentWidth, 928);
    EXPECT_EQ(s.height, 740);
    EXPECT_EQ(s.params, pt::paramTable());
    EXPECT_EQ(s.paramCount, 47u);
    EXPECT_EQ(s.ornament, nullptr);
    EXPECT_DOUBLE_EQ(s.palette[0].r, 0.094);
    EXPECT_DOUBLE_EQ(s.palette[6].b, 0.98);
    EXPECT_DOUBLE_EQ(s.palette[10].g, 0.965);

    // Ten panels in three rows; together they list every id 0..46 once.
    const char* expected[] = {"STRIKE", "SOUND", "STEREO", "ENVELOPE", "FILTER",
                              "ECHOES", "SPACE", "OUTPUT", "DYNAMICS", "IMPACT"};
    const int cells[][2] = {{4, 2}, {4, 2}, {2, 2}, {3, 2}, {3, 2}, {2, 2}, {2, 2}, {3, 1}, {3, 1}, {2, 1}};
    ASSERT_EQ(s.panelCount, 10u);
    int seen[47] = {};
    for (size_t p = 0; p < s.panelCount; ++p) {
        EXPECT_STREQ(s.panels[p].title, expected[p]);
        EXPECT_EQ(s.panels[p].cols, cells[p][0]) << expected[p];
        EXPECT_EQ(s.panels[p].rows, cells[p][1]) << expected[p];
        for (size_t k = 0; k < s.panels[p].count; ++k) {
            const int id = s.panels[p].params[k];
            ASSERT_GE(id, 0);
            ASSERT_LT(id, 47);
            ++seen[id];
        }
    }
    for (int id = 0; id < 47; ++id) EXPECT_EQ(seen[id], 1) << pt::kParams[id].key;
    EXPECT_EQ(s.panels[6].params[3], pt::kParamGround);
    ASSERT_EQ(s.rows, 3);
    const int starts[] = {0, 3, 7}, counts[] = {3, 4, 3};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(s.rowStart[r], starts[r]);
        EXPECT_EQ(s.rowCount[r], counts[r]);
    }

    struct Strip {
        const char* name;
        int level, pan, width, output;
    };
    const Strip strips[] = {{"ECHOES", 21, -1, -1, 0}, {"RUMBLE", 12, -1, 19, 0}, {"IMPACT", 44, -1, -1, 0},
                            {"OUTPUT", 0, -1, -1, 1}};
    ASSERT_EQ(s.stripCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(s.strips[i].name, strips[i].name);
        EXPECT_EQ(s.strips[i].levelParam, strips[i].level);
        EXPECT_EQ(s.strips[i].panParam, strips[i].pan);
        EXPECT_EQ(s.strips[i].widthParam, strips[i].width);
        EXPECT_EQ(s.strips[i].isOutput, strips[i].output);
    }
}

TEST(ThunderPage, LightningFlaresOncePerCounterChangeAndFades) {
    std::unique_ptr<lumbra::HeaderOrnament> made(pt::createOrnament());
    auto* o = dynamic_cast<pt::Lightning*>(made.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->lastCounter, 0u);
    EXPECT_EQ(o->boltSeed, 0u);
    EXPECT_EQ(o->framesLeft, 0);

    // A new ornament at counter 0 draws nothing and does not animate.
    EXPECT_FALSE(o->animating(0));
    EXPECT_FALSE(inked(drawFrame(*o, 0)));

    // Counter 0 -> 5 starts a bolt; then 5 -> 8 starts one bolt seeded 8.
    EXPECT_TRUE(o->animating(5));
    EXPECT_TRUE(inked(drawFrame(*o, 5)));
    EXPECT_EQ(o->boltSeed, 5u);
    EXPECT_TRUE(inked(drawFrame(*o, 8)));
    EXPECT_EQ(o->boltSeed, 8u);
    EXPECT_EQ(o->lastCounter, 8u);
    EXPECT_EQ(o->framesLeft, 23);

    // 24 frames in all, then idle until the counter moves.
    for (int frame = 1; frame < 24; ++frame) {
        EXPECT_TRUE(o->animating(8)) << frame;
        EXPECT_TRUE(inked(drawFrame(*o, 8))) << frame;
    }
    EXPECT_EQ(o->framesLeft, 0);
    EXPECT_FALSE(o->animating(8));
    EXPECT_FALSE(inked(drawFrame(*o, 8)));
    EXPECT_TRUE(o->animating(9));
}

TEST(ThunderPage, EqualSeedsDrawEqualBolts) {
    pt::Lightning a, b, c;
    const std::vector<uint32_t> first = drawFrame(a, 8);
    EXPECT_EQ(drawFrame(b, 8), first);
    EXPECT_NE(drawFrame(c, 9), first);
    // The shape holds through the fade: only the alphas change.
    pt::Lightning d;
    drawFrame(d, 3);
    d.lastCounter = 8;
    d.boltSeed = 8;
    d.framesLeft = 24;
    EXPECT_EQ(drawFrame(d, 8), first);
}

TEST(ThunderPage, NoWindowWithoutADisplay) { guitest::expectNoGuiWithoutDisplay(pt::createGui, pt::kParamCount); }

TEST(ThunderPage, ScreenshotOnXvfb) {
    LUMBRA_NEED_X_SERVER();
    guitest::RecordingDelegate delegate(pt::kParamCount);
    for (uint32_t i = 0; i < pt::kParamCount; ++i) delegate.values[i] = pt::kParams[i].defaultValue;
    lumbra::GuiPreset preset;
    preset.name = "Summer Storm";
    preset.description = "Hold a note and a storm passes: flashes every ten seconds or so, near and far, none of them alike.";
    preset.builtinStem = "summer_storm";
    preset.collection = "Factory Presets";
    delegate.presets.push_back(preset);
    delegate.current = 0;
    delegate.voices = 2400;
    delegate.limit = 8192;
    delegate.peakLeft = 0.4f;
    delegate.peakRight = 0.35f;
    std::unique_ptr<lumbra::Gui> gui(pt::createGui(delegate));
    ASSERT_NE(gui, nullptr);
    auto* w = dynamic_cast<lumbra::PluginWindow*>(gui.get());
    ASSERT_NE(w, nullptr);
    gui->show();
    for (int i = 0; i < 6; ++i) {
        delegate.eventCounter = static_cast<uint32_t>(i / 3);  // a flash lit on the way
        w->dirty = true;
        gui->tick();
    }
    EXPECT_EQ(w->panels.size(), 10u);
    EXPECT_EQ(w->cells.size(), 47u);
    EXPECT_EQ(w->width, 960);
    EXPECT_EQ(guitest::missingTitles(w->backSurface, *w), std::vector<std::string>{});
    guitest::writePageScreenshot(*w, "pealtumble_window.png");
}
