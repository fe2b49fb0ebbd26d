// The rain page: its spec fields and layout lists, the RainStreaks ornament
// drawn on image surfaces, and the window itself on the test's own Xvfb.
#include <gtest/gtest.h>
#include <cairo.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pitterglade/window_spec.h"
#include "tests/support/x_server.h"
#include "tests/gui/gui_test_support.h"

namespace pg = pitterglade;

namespace {

// One frame of `o` on a w x h surface; returns the surface's pixels.
std::vector<uint32_t> drawFrame(pg::RainStreaks& o, int w, int h, double activity) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    const lumbra::WindowSpec spec = pg::windowSpec();
    lumbra::OrnamentContext ctx;
    ctx.width = w;
    ctx.height = h;
    ctx.palette = spec.palette;
    ctx.activity = activity;
    o.draw(cr, ctx);
    cairo_surface_flush(s);
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[static_cast<size_t>(y) * w + x] = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return pixels;
}

int inkedColumns(const std::vector<uint32_t>& pixels, int w, int h) {
    int columns = 0;
    for (int x = 0; x < w; ++x) {
        bool inked = false;
        for (int y = 0; y < h && !inked; ++y) inked = pixels[static_cast<size_t>(y) * w + x] != 0;
        columns += inked;
    }
    return columns;
}

}  // namespace

TEST(RainPage, SpecFields) {
    const lumbra::WindowSpec s = pg::windowSpec();
    EXPECT_STREQ(s.titleA, "Pitter");
    EXPECT_STREQ(s.titleB, "Glade");
    EXPECT_STREQ(s.subtitle, "SYNTHETIC RAIN INSTRUMENT");
    EXPECT_STREQ(s.version, "1.10.1");
    EXPECT_STREQ(s.version, pg::kPluginVersion);
    EXPECT_STREQ(s.voiceNoun, "droplets");
    EXPECT_EQ(s.eventNoun, nullptr);
    EXPECT_EQ(s.contentWidth, 1060);
    EXPECT_EQ(s.height, 844);
    EXPECT_EQ(s.params, pg::paramTable());
    EXPECT_EQ(s.paramCount, 50u);
    EXPECT_EQ(s.ornament, nullptr);
    const double palette[11][3] = {{0.086, 0.106, 0.137}, {0.055, 0.067, 0.086}, {0.118, 0.145, 0.184},
                                   {0.169, 0.208, 0.259}, {0.063, 0.078, 0.102}, {0.188, 0.231, 0.286},
                                   {0.345, 0.714, 0.91},  {0.894, 0.918, 0.941}, {0.494, 0.541, 0.6},
                                   {0.353, 0.4, 0.455},   {0.894, 0.918, 0.941}};
    for (int i = 0; i < 11; ++i) {
        EXPECT_DOUBLE_EQ(s.palette[i].r, palette[i][0]) << i;
        EXPECT_DOUBLE_EQ(s.palette[i].g, palette[i][1]) << i;
        EXPECT_DOUBLE_EQ(s.palette[i].b, palette[i][2]) << i;
    }

    struct Panel {
        const char* title;
        int cols, rows;
        std::vector<int> ids;
    };
    const Panel panels[] = {
        {"RAIN", 8, 2, {13, 1, 2, 3, 4, 5, 6, 7, 37, 8, 9, 10, 11, 12, 14}},
        {"DISTANT", 3, 2, {15, 16, 17, 18, 39, 40}},
        {"ENVELOPE", 3, 2, {29, 30, 31, 32, 33, 34}},
        {"FILTER", 3, 2, {25, 41, 26, 27, 28}},
        {"SPACE", 3, 2, {20, 21, 22, 23, 24}},
        {"CLOSE", 1, 2, {19, 38}},
        {"TRICKLE", 4, 2, {42, 43, 44, 45, 46, 47, 48, 49}},
        {"OUTPUT", 3, 1, {0, 35, 36}},
    };
    ASSERT_EQ(s.panelCount, 8u);
    std::vector<int> seen(50, 0);
    for (size_t p = 0; p < 8; ++p) {
        SCOPED_TRACE(panels[p].title);
        EXPECT_STREQ(s.panels[p].title, panels[p].title);
        EXPECT_EQ(s.panels[p].cols, panels[p].cols);
        EXPECT_EQ(s.panels[p].rows, panels[p].rows);
        ASSERT_EQ(s.panels[p].count, panels[p].ids.size());
        for (size_t k = 0; k < s.panels[p].count; ++k) {
            EXPECT_EQ(s.panels[p].params[k], panels[p].ids[k]);
            ++seen[static_cast<size_t>(s.panels[p].params[k])];
        }
    }
    for (int id = 0; id < 50; ++id) EXPECT_EQ(seen[static_cast<size_t>(id)], 1) << "id " << id;

    ASSERT_EQ(s.rows, 3);
    const int starts[] = {0, 2, 6}, counts[] = {2, 4, 2};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(s.rowStart[r], starts[r]);
        EXPECT_EQ(s.rowCount[r], counts[r]);
    }

    struct Strip {
        const char* name;
        int level, pan, width, output;
    };
    const Strip strips[] = {{"DISTANT", 15, 40, 39, 0}, {"TRICKLE", 42, -1, -1, 0}, {"OUTPUT", 0, -1, -1, 1}};
    ASSERT_EQ(s.stripCount, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(strips[i].name);
        EXPECT_STREQ(s.strips[i].name, strips[i].name);
        EXPECT_EQ(s.strips[i].levelParam, strips[i].level);
        EXPECT_EQ(s.strips[i].panParam, strips[i].pan);
        EXPECT_EQ(s.strips[i].widthParam, strips[i].width);
        EXPECT_EQ(s.strips[i].isOutput, strips[i].output);
    }
}

TEST(RainPage, StreaksFollowActivity) {
    std::unique_ptr<lumbra::HeaderOrnament> made(pg::createOrnament());
    auto* o = dynamic_cast<pg::RainStreaks*>(made.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->phase, 0.0);
    for (uint32_t counter : {0u, 5u}) EXPECT_FALSE(o->animating(counter));

    // Activity 0: nothing drawn, the phase still advances.
    const std::vector<uint32_t> empty = drawFrame(*o, 1092, 66, 0.0);
    EXPECT_EQ(o->phase, 1.0);
    EXPECT_EQ(inkedColumns(empty, 1092, 66), 0);

    // Streak 0 sits at x 0; the others spread across the header.
    double across, speed;
    pg::RainStreaks::streakHash(0, across, speed);
    EXPECT_EQ(across, 0.0);
    EXPECT_EQ(speed, 0.0);
    for (int i = 1; i < pg::RainStreaks::kMostStreaks; ++i) {
        pg::RainStreaks::streakHash(i, across, speed);
        EXPECT_GE(across, 0.0);
        EXPECT_LT(across, 1.0);
        EXPECT_GE(speed, 0.0);
        EXPECT_LT(speed, 1.0);
    }

    // Activity 1 draws 90 streaks, a half about half as many: count the
    // columns inked on a header wide enough to keep them apart (the 90
    // positions fall on distinct pixel columns there, each streak a
    // 1-pixel line that lights at most two).
    o->phase = 20;  // streak 0 (falling 2 px a frame) then spans y 28..42
    const std::vector<uint32_t> full = drawFrame(*o, 20000, 66, 1.0);
    const int fullColumns = inkedColumns(full, 20000, 66);
    EXPECT_GE(fullColumns, 90);
    EXPECT_LE(fullColumns, 180);
    bool columnZero = false;
    for (int y = 0; y < 66; ++y) columnZero |= full[static_cast<size_t>(y) * 20000] != 0;
    EXPECT_TRUE(columnZero);
    o->phase = 20;
    const int halfColumns = inkedColumns(drawFrame(*o, 20000, 66, 0.5), 20000, 66);
    EXPECT_GE(halfColumns, 45);
    EXPECT_LT(halfColumns, fullColumns);
    // A streak falls by (4 hs + 2) pixels a frame and wraps at height + 24.
    o->phase = 0;
    drawFrame(*o, 100, 66, 1.0);
    EXPECT_EQ(o->phase, 1.0);
}

TEST(RainPage, NoWindowWithoutADisplay) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    guitest::RecordingDelegate delegate(pg::kParamCount);
    std::unique_ptr<lumbra::Gui> gui(pg::createGui(delegate));
    EXPECT_EQ(gui, nullptr);
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(RainPage, ScreenshotOnXvfb) {
    LUMBRA_NEED_X_SERVER();
    guitest::RecordingDelegate delegate(pg::kParamCount);
    for (uint32_t i = 0; i < pg::kParamCount; ++i) delegate.values[i] = pg::kParams[i].defaultValue;
    lumbra::GuiPreset preset;
    preset.name = "Steady Rain";
    preset.description = "Well-behaved everyday rain. The reference point for the whole library.";
    preset.builtinStem = "steady_rain";
    preset.collection = "Factory Presets";
    delegate.presets.push_back(preset);
    delegate.current = 0;
    delegate.voices = 180;
    delegate.limit = 512;
    delegate.peakLeft = 0.3f;
    delegate.peakRight = 0.28f;
    std::unique_ptr<lumbra::Gui> gui(pg::createGui(delegate));
    ASSERT_NE(gui, nullptr);
    auto* w = dynamic_cast<lumbra::PluginWindow*>(gui.get());
    ASSERT_NE(w, nullptr);
    gui->show();
    for (int i = 0; i < 20; ++i) {
        w->dirty = true;
        gui->tick();
    }
    EXPECT_EQ(w->panels.size(), 8u);
    EXPECT_EQ(w->cells.size(), 50u);
    EXPECT_EQ(guitest::missingTitles(w->backSurface, *w), std::vector<std::string>{});
    const char* build = std::getenv("LUMBRA_BUILD_DIR");
    const std::string dir = std::string(build && *build ? build : ".") + "/gui_screenshots";
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/pitterglade_window.png";
    ASSERT_EQ(cairo_surface_write_to_png(w->backSurface, path.c_str()), CAIRO_STATUS_SUCCESS);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 10000);
}
