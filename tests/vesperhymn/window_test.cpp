// The night page: its spec fields and the NightSky ornament drawn on an
// image surface; the window on the test's own Xvfb.
#include <gtest/gtest.h>
#include <cairo.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/x_server.h"
#include "tests/gui/gui_test_support.h"
#include "vesperhymn/window_spec.h"

namespace vh = vesperhymn;

namespace {

struct Surface {
    cairo_surface_t* s;
    cairo_t* cr;
    Surface(int w, int h) : s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(s)) {}
    ~Surface() {
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    std::vector<unsigned char> pixels() {
        cairo_surface_flush(s);
        const unsigned char* d = cairo_image_surface_get_data(s);
        return std::vector<unsigned char>(d, d + cairo_image_surface_get_stride(s) * cairo_image_surface_get_height(s));
    }
};

lumbra::OrnamentContext context(double w, double h, uint32_t counter) {
    static const lumbra::WindowSpec spec = vh::windowSpec();
    lumbra::OrnamentContext ctx;
    ctx.width = w;
    ctx.height = h;
    ctx.palette = spec.palette;
    ctx.eventCounter = counter;
    return ctx;
}

}  // namespace

TEST(NightPage, SpecFields) {
    const lumbra::WindowSpec s = vh::windowSpec();
    EXPECT_STREQ(s.titleA, "Vesper");
    EXPECT_STREQ(s.titleB, "Hymn");
    EXPECT_STREQ(s.subtitle, "SYNTHETIC NIGHT INSTRUMENT");
    EXPECT_STREQ(s.version, "0.3.0");
    EXPECT_STREQ(s.voiceNoun, "voices");
    EXPECT_STREQ(s.eventNoun, "calls");
    EXPECT_EQ(s.contentWidth, 1516);
    EXPECT_EQ(s.height, 740);
    EXPECT_EQ(s.params, vh::paramTable());
    EXPECT_EQ(s.paramCount, 75u);
    EXPECT_EQ(s.ornament, nullptr);
    EXPECT_DOUBLE_EQ(s.palette[6].b, 0.91);
    EXPECT_DOUBLE_EQ(s.palette[0].r, 0.043);
    const char* order[] = {"CALL", "VOICE", "PHRASE", "INSECTS", "PACK", "CHORUS", "PLACE", "OUTPUT", "BED",
                           "FILTER", "ENVELOPE"};
    ASSERT_EQ(s.panelCount, 11u);
    std::multiset<int> ids;
    for (size_t p = 0; p < s.panelCount; ++p) {
        EXPECT_STREQ(s.panels[p].title, order[p]);
        for (size_t k = 0; k < s.panels[p].count; ++k) ids.insert(s.panels[p].params[k]);
    }
    ASSERT_EQ(ids.size(), 75u);
    for (int id = 0; id < 75; ++id) EXPECT_EQ(ids.count(id), 1u) << id;
    const int voiceOrder[] = {9, 10, 17, 11, 15, 12, 13, 14, 16};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(s.panels[1].params[k], voiceOrder[k]);
    ASSERT_EQ(s.rows, 3);
    const int starts[] = {0, 4, 8}, counts[] = {4, 4, 3};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(s.rowStart[r], starts[r]);
        EXPECT_EQ(s.rowCount[r], counts[r]);
    }
    struct Strip {
        const char* name;
        int level, pan, width, output;
    };
    const Strip strips[] = {{"BED", 52, -1, -1, 0},   {"INSECTS", 46, -1, -1, 0}, {"CHORUS", 35, -1, 45, 0},
                            {"PACK", 27, -1, -1, 0},  {"SHOT", 26, -1, -1, 0},    {"OUTPUT", 73, -1, -1, 1}};
    ASSERT_EQ(s.stripCount, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(s.strips[i].name, strips[i].name);
        EXPECT_EQ(s.strips[i].levelParam, strips[i].level);
        EXPECT_EQ(s.strips[i].panParam, strips[i].pan);
        EXPECT_EQ(s.strips[i].widthParam, strips[i].width);
        EXPECT_EQ(s.strips[i].isOutput, strips[i].output);
    }
}

TEST(NightPage, NightSkyStarsRipplesAndIdle) {
    std::unique_ptr<lumbra::HeaderOrnament> made(vh::createOrnament());
    auto* o = dynamic_cast<vh::NightSky*>(made.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->rippleCount, 0);
    EXPECT_EQ(o->idleCount, 100);
    EXPECT_FALSE(o->animating(0));
    EXPECT_TRUE(o->animating(1));

    // A header 1 pixel wide draws nothing and nothing advances.
    {
        Surface tiny(1, 66);
        o->draw(tiny.cr, context(1, 66, 10));
        for (unsigned char b : tiny.pixels()) EXPECT_EQ(b, 0);
        EXPECT_EQ(o->lastCounter, 0u);
    }

    // The star field is the same on every frame: two fresh skies with no
    // ripple draw the same pixels.
    vh::NightSky a, b;
    Surface sa(600, 66), sb(600, 66);
    a.draw(sa.cr, context(600, 66, 0));
    b.draw(sb.cr, context(600, 66, 0));
    EXPECT_EQ(sa.pixels(), sb.pixels());
    EXPECT_NE(sa.pixels(), std::vector<unsigned char>(sa.pixels().size(), 0));

    // A jump of 10 adds three ripples, for the last three counter values.
    vh::NightSky sky;
    Surface s(600, 66);
    sky.draw(s.cr, context(600, 66, 10));
    EXPECT_EQ(sky.rippleCount, 3);
    EXPECT_EQ(sky.lastCounter, 10u);
    EXPECT_TRUE(sky.animating(10));
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(sky.ripples[i].strength, 0.97);
    // With 24 alive the oldest goes.
    sky.draw(s.cr, context(600, 66, 13));
    uint32_t counter = 13;
    while (sky.rippleCount < 24) sky.draw(s.cr, context(600, 66, counter += 3));
    const double secondX = sky.ripples[1].x;
    sky.draw(s.cr, context(600, 66, counter += 1));
    EXPECT_EQ(sky.rippleCount, 24);
    EXPECT_DOUBLE_EQ(sky.ripples[0].x, secondX);

    // Once every ripple has grown past 0.75 W and the counter is still, the
    // sky stops asking for frames; then an idle ripple every 64 frames.
    vh::NightSky quiet;
    quiet.draw(s.cr, context(600, 66, 1));
    for (int f = 0; f < 400 && quiet.rippleCount > 0; ++f) quiet.draw(s.cr, context(600, 66, 1));
    EXPECT_EQ(quiet.rippleCount, 0);
    EXPECT_FALSE(quiet.animating(1));
    const uint32_t tick = quiet.frameTick;
    int frames = 0;
    while (quiet.rippleCount == 0 && frames < 200) {
        quiet.draw(s.cr, context(600, 66, 1));
        ++frames;
    }
    EXPECT_EQ((tick + frames) % 64, 0u);
    EXPECT_LE(frames, 64);
    EXPECT_EQ(quiet.rippleCount, 1);
    EXPECT_DOUBLE_EQ(quiet.ripples[0].strength, 0.3);
    EXPECT_EQ(quiet.idleCount, 101);
    EXPECT_TRUE(quiet.animating(1));
}

TEST(NightPage, NoWindowWithoutADisplay) {
    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    setenv("DISPLAY", ":65431", 1);
    guitest::RecordingDelegate delegate(vh::kParamCount);
    std::unique_ptr<lumbra::Gui> gui(vh::createGui(delegate));
    EXPECT_EQ(gui, nullptr);
    if (saved) setenv("DISPLAY", keep.c_str(), 1);
    else unsetenv("DISPLAY");
}

TEST(NightPage, ScreenshotOnXvfb) {
    LUMBRA_NEED_X_SERVER();
    guitest::RecordingDelegate delegate(vh::kParamCount);
    for (uint32_t i = 0; i < vh::kParamCount; ++i) delegate.values[i] = vh::kParams[i].defaultValue;
    delegate.voices = 1;
    delegate.limit = 24;
    std::unique_ptr<lumbra::Gui> gui(vh::createGui(delegate));
    ASSERT_NE(gui, nullptr);
    auto* w = dynamic_cast<lumbra::PluginWindow*>(gui.get());
    ASSERT_NE(w, nullptr);
    gui->show();
    for (int i = 0; i < 20; ++i) {
        delegate.eventCounter += 1;
        w->dirty = true;
        gui->tick();
    }
    EXPECT_EQ(w->panels.size(), 11u);
    EXPECT_EQ(w->cells.size(), 75u);
    EXPECT_EQ(w->width, 1548);
    EXPECT_EQ(guitest::missingTitles(w->backSurface, *w), std::vector<std::string>{});
    const char* dir = std::getenv("LUMBRA_BUILD_DIR");
    const std::string path = std::string(dir ? dir : ".") + "/vesperhymn_window.png";
    EXPECT_EQ(cairo_surface_write_to_png(w->backSurface, path.c_str()), CAIRO_STATUS_SUCCESS);
}
