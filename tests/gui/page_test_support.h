// What the page tests of the instruments share beyond gui_test_support.h:
// an image surface to draw and measure text on, the check of a page's spec
// fields against one expected row, the panel and meter boxes the layout
// gives it, one ornament frame on an image surface, the no-display check of
// a page's createGui and the page's screenshot on Xvfb. Include it before
// any X11 or window header: gtest and Xlib's None macro do not mix the
// other way round.
//
// Test code only: everything here may allocate; call it from the test's thread.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <cairo.h>

#include "tests/gui/gui_test_support.h"

namespace guitest {

// An ARGB image surface and its context, released together.
struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;
    int w, h;
    Canvas(int width, int height)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
          cr(cairo_create(surface)),
          w(width),
          h(height) {}
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    uint32_t pixel(int x, int y) {
        cairo_surface_flush(surface);
        const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        return reinterpret_cast<const uint32_t*>(row)[x];
    }
    // The last column holding any ink, or -1.
    int rightInk() {
        for (int x = w - 1; x >= 0; --x)
            for (int y = 0; y < h; ++y)
                if (pixel(x, y) != 0) return x;
        return -1;
    }
};

// One channel of one palette entry: palette[index].r, .g or .b.
struct PaletteChannel {
    int index;
    char channel;  // 'r', 'g' or 'b'
    double value;
};

// A panel as the page should list it; cols or rows of -1 and no ids are
// not checked.
struct PanelExpect {
    const char* title;
    int cols = -1, rows = -1;
    std::vector<int> ids = {};
};

// Marks a strip's pan or width id as not checked.
inline constexpr int kAnyId = -99;

struct StripExpect {
    const char* name;  // nullptr: not checked
    int level, pan, width, isOutput;
};

// What a page's windowSpec() should say. Every page is checked for each of
// its parameters standing in exactly one panel; `idsInOrder` further asks
// that the panels run through the ids 0, 1, 2, ... in order.
struct PageExpect {
    const char* titleA;
    const char* titleB;
    const char* subtitle;
    const char* version;  // nullptr: the page has no version to check
    const char* voiceNoun;
    const char* eventNoun;  // nullptr: the page counts no events
    int contentWidth, height;
    const lumbra::ParamDesc* params;
    uint32_t paramCount;
    std::vector<PaletteChannel> palette;
    std::vector<PanelExpect> panels;
    bool idsInOrder;
    std::vector<int> rowStarts, rowCounts;
    std::vector<StripExpect> strips;
};

inline void expectStrOrNull(const char* actual, const char* expected, const char* what) {
    SCOPED_TRACE(what);
    if (expected) {
        EXPECT_STREQ(actual, expected);
    } else {
        EXPECT_EQ(actual, nullptr);
    }
}

// Checks `s` field by field against `e`; a page's spec carries no ornament
// (the page's createOrnament makes it).
inline void expectPageSpec(const lumbra::WindowSpec& s, const PageExpect& e) {
    SCOPED_TRACE(std::string("page ") + e.titleA + e.titleB);
    EXPECT_STREQ(s.titleA, e.titleA);
    EXPECT_STREQ(s.titleB, e.titleB);
    EXPECT_STREQ(s.subtitle, e.subtitle);
    if (e.version) { EXPECT_STREQ(s.version, e.version); }
    EXPECT_STREQ(s.voiceNoun, e.voiceNoun);
    expectStrOrNull(s.eventNoun, e.eventNoun, "eventNoun");
    EXPECT_EQ(s.contentWidth, e.contentWidth);
    EXPECT_EQ(s.height, e.height);
    EXPECT_EQ(s.params, e.params);
    EXPECT_EQ(s.paramCount, e.paramCount);
    EXPECT_EQ(s.ornament, nullptr);
    for (const PaletteChannel& c : e.palette) {
        const lumbra::Rgb& rgb = s.palette[c.index];
        const double actual = c.channel == 'r' ? rgb.r : c.channel == 'g' ? rgb.g : rgb.b;
        EXPECT_DOUBLE_EQ(actual, c.value) << "palette[" << c.index << "]." << c.channel;
    }

    ASSERT_EQ(s.panelCount, e.panels.size());
    std::vector<int> seen(e.paramCount, 0);
    int next = 0;
    for (size_t p = 0; p < s.panelCount; ++p) {
        const PanelExpect& x = e.panels[p];
        SCOPED_TRACE(x.title);
        EXPECT_STREQ(s.panels[p].title, x.title);
        if (x.cols >= 0) { EXPECT_EQ(s.panels[p].cols, x.cols); }
        if (x.rows >= 0) { EXPECT_EQ(s.panels[p].rows, x.rows); }
        if (!x.ids.empty()) { ASSERT_EQ(s.panels[p].count, x.ids.size()); }
        for (size_t k = 0; k < s.panels[p].count; ++k) {
            const int id = s.panels[p].params[k];
            if (!x.ids.empty()) { EXPECT_EQ(id, x.ids[k]) << "cell " << k; }
            if (e.idsInOrder) { EXPECT_EQ(id, next) << "cell " << k; }
            ++next;
            ASSERT_GE(id, 0);
            ASSERT_LT(static_cast<uint32_t>(id), e.paramCount);
            ++seen[static_cast<size_t>(id)];
        }
    }
    EXPECT_EQ(seen, std::vector<int>(e.paramCount, 1)) << "every parameter in one panel, once";

    ASSERT_EQ(s.rows, static_cast<int>(e.rowStarts.size()));
    ASSERT_EQ(e.rowCounts.size(), e.rowStarts.size());
    for (size_t r = 0; r < e.rowStarts.size(); ++r) {
        EXPECT_EQ(s.rowStart[r], e.rowStarts[r]) << "row " << r;
        EXPECT_EQ(s.rowCount[r], e.rowCounts[r]) << "row " << r;
    }

    ASSERT_EQ(s.stripCount, static_cast<int>(e.strips.size()));
    for (size_t i = 0; i < e.strips.size(); ++i) {
        const StripExpect& x = e.strips[i];
        SCOPED_TRACE("strip " + std::to_string(i) + (x.name ? std::string(" ") + x.name : std::string()));
        if (x.name) { EXPECT_STREQ(s.strips[i].name, x.name); }
        EXPECT_EQ(s.strips[i].levelParam, x.level);
        if (x.pan != kAnyId) { EXPECT_EQ(s.strips[i].panParam, x.pan); }
        if (x.width != kAnyId) { EXPECT_EQ(s.strips[i].widthParam, x.width); }
        EXPECT_EQ(s.strips[i].isOutput, x.isOutput);
    }
}

// Where the layout should put a panel (title) or, as the last row of a
// table, the meter.
struct BoxExpect {
    const char* title;
    double x, y, w, h;
};

// Lays `spec` out and checks every panel box, then the meter box (the last
// row of `boxes`), the window width and the cell count.
inline void expectPageBoxes(const lumbra::WindowSpec& spec, const std::vector<BoxExpect>& boxes, int width,
                            size_t cells) {
    RecordingDelegate delegate(spec.paramCount);
    const lumbra::PluginWindow window(delegate, spec);
    ASSERT_EQ(window.panels.size() + 1, boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(boxes[i].title);
        const bool meter = i == window.panels.size();
        const lumbra::Rect r = meter ? window.meterBox : window.panels[i].rect;
        if (!meter) { EXPECT_STREQ(window.panels[i].spec->title, boxes[i].title); }
        EXPECT_DOUBLE_EQ(r.x, boxes[i].x);
        EXPECT_DOUBLE_EQ(r.y, boxes[i].y);
        EXPECT_DOUBLE_EQ(r.w, boxes[i].w);
        EXPECT_DOUBLE_EQ(r.h, boxes[i].h);
    }
    EXPECT_EQ(window.width, width);
    EXPECT_EQ(window.cells.size(), cells);
}

// The pixels of one frame of `o` drawn on a fresh w x h image surface with
// `palette`, the event counter and the activity, row by row.
inline std::vector<uint32_t> ornamentPixels(lumbra::HeaderOrnament& o, const lumbra::Rgb* palette, int w,
                                            int h, uint32_t eventCounter, double activity = 0.0) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    lumbra::OrnamentContext ctx;
    ctx.width = w;
    ctx.height = h;
    ctx.palette = palette;
    ctx.activity = activity;
    ctx.eventCounter = eventCounter;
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

// Draws one frame of `o` as ornamentPixels does; true when any pixel was
// touched.
inline bool drawOrnamentFrame(lumbra::HeaderOrnament& o, const lumbra::Rgb* palette, int w, int h,
                              uint32_t eventCounter, double activity = 0.0) {
    for (uint32_t v : ornamentPixels(o, palette, w, h, eventCounter, activity))
        if (v != 0) return true;
    return false;
}

// With DISPLAY unset (or, given `display`, set to one no server answers
// on), `createGui(delegate)` (a page's) gives no window. DISPLAY is put
// back as it was.
template <class CreateGui>
void expectNoGuiWithoutDisplay(CreateGui createGui, uint32_t paramCount, const char* display = nullptr) {
    const char* before = std::getenv("DISPLAY");
    const std::string saved = before ? before : "";
    if (display) {
        setenv("DISPLAY", display, 1);
    } else {
        unsetenv("DISPLAY");
    }
    RecordingDelegate delegate(paramCount);
    std::unique_ptr<lumbra::Gui> gui(createGui(delegate));
    EXPECT_EQ(gui, nullptr);
    if (before) {
        setenv("DISPLAY", saved.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

// Writes `w`'s page to <build folder>/<folder>/<name> (the build folder
// itself for an empty folder) and checks the file holds a picture (over
// 10 kB).
inline void writePageScreenshot(const lumbra::PluginWindow& w, const std::string& name,
                                const std::string& folder = "gui_screenshots") {
    const char* build = std::getenv("LUMBRA_BUILD_DIR");
    std::string dir = build && *build ? build : ".";
    if (!folder.empty()) {
        dir += "/" + folder;
        mkdir(dir.c_str(), 0755);
    }
    const std::string path = dir + "/" + name;
    ASSERT_EQ(cairo_surface_write_to_png(w.backSurface, path.c_str()), CAIRO_STATUS_SUCCESS);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 10000);
}

// One page's screenshot on Xvfb: what the delegate shows (every parameter
// at its default, the preset if named, the counts and peaks), the frames
// ticked before the picture, and what the window must then hold.
struct PageShot {
    const char* file;
    const lumbra::ParamDesc* params;
    uint32_t paramCount;
    const char* preset = nullptr;  // nullptr: no preset list
    const char* description = "";
    const char* stem = "";
    uint32_t voices = 0, limit = 16;
    float peakLeft = 0, peakRight = 0;
    uint32_t events = 0;  // the event counter the window opens on
    // The event counter set before each tick; nullptr: it stays at `events`.
    uint32_t (*counterAt)(int frame) = nullptr;
    int frames = 20;  // ticks before the picture
    size_t panels = 0, cells = 0;
    int width = -1;  // -1: not checked
    const char* folder = "gui_screenshots";
};

// A PageShot::counterAt: one new event before every frame.
inline uint32_t oneEventAFrame(int frame) { return static_cast<uint32_t>(frame + 1); }

// Sets `delegate` to what `shot`'s window shows: every parameter at its
// default, the preset (if named) current, the counts and the peaks.
inline void showShot(RecordingDelegate& delegate, const PageShot& shot) {
    for (uint32_t i = 0; i < shot.paramCount; ++i) delegate.values[i] = shot.params[i].defaultValue;
    if (shot.preset) {
        lumbra::GuiPreset preset;
        preset.name = shot.preset;
        preset.description = shot.description;
        preset.builtinStem = shot.stem;
        preset.collection = "Factory Presets";
        delegate.presets.push_back(preset);
        delegate.current = 0;
    }
    delegate.voices = shot.voices;
    delegate.limit = shot.limit;
    delegate.eventCounter = shot.events;
    delegate.peakLeft = shot.peakLeft;
    delegate.peakRight = shot.peakRight;
}

// Opens the page `createGui` makes as `shot` says, ticks it, checks
// its panels, cells, width and drawn titles and writes the picture. Call
// after LUMBRA_NEED_X_SERVER().
template <class CreateGui>
void checkPageScreenshot(CreateGui createGui, const PageShot& shot) {
    RecordingDelegate delegate(shot.paramCount);
    showShot(delegate, shot);
    std::unique_ptr<lumbra::Gui> gui(createGui(delegate));
    ASSERT_NE(gui, nullptr);
    auto* w = dynamic_cast<lumbra::PluginWindow*>(gui.get());
    ASSERT_NE(w, nullptr);
    gui->show();
    for (int i = 0; i < shot.frames; ++i) {
        if (shot.counterAt) delegate.eventCounter = shot.counterAt(i);
        w->dirty = true;
        gui->tick();
    }
    EXPECT_EQ(w->panels.size(), shot.panels);
    EXPECT_EQ(w->cells.size(), shot.cells);
    if (shot.width >= 0) { EXPECT_EQ(w->width, shot.width); }
    EXPECT_EQ(missingTitles(w->backSurface, *w), std::vector<std::string>{});
    writePageScreenshot(*w, shot.file, shot.folder);
}

}  // namespace guitest
