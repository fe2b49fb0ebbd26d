// What the page tests of the instruments share beyond gui_test_support.h:
// one ornament frame on an image surface, the no-display check of a page's
// createGui and the page's screenshot file. Include it before any X11 or
// window header: gtest and Xlib's None macro do not mix the other way round.
//
// Test code only: everything here may allocate; call it from the test's thread.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <cairo.h>

#include "tests/gui/gui_test_support.h"

namespace guitest {

// Draws one frame of `o` on a w x h image surface with `palette`, the
// event counter and the activity; true when any pixel was touched.
inline bool drawOrnamentFrame(lumbra::HeaderOrnament& o, const lumbra::Rgb* palette, int w, int h,
                              uint32_t eventCounter, double activity = 0.0) {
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
    bool touched = false;
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int i = 0; i < cairo_image_surface_get_stride(s) * h; ++i) touched = touched || data[i] != 0;
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return touched;
}

// With DISPLAY unset, `createGui(delegate)` (a page's) gives no window.
template <class CreateGui>
void expectNoGuiWithoutDisplay(CreateGui createGui, uint32_t paramCount) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    RecordingDelegate delegate(paramCount);
    std::unique_ptr<lumbra::Gui> gui(createGui(delegate));
    EXPECT_EQ(gui, nullptr);
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}

// Writes `w`'s page to <build folder>/gui_screenshots/<name> and checks the
// file holds a picture (over 10 kB).
inline void writePageScreenshot(const lumbra::PluginWindow& w, const std::string& name) {
    const char* build = std::getenv("LUMBRA_BUILD_DIR");
    const std::string dir = std::string(build && *build ? build : ".") + "/gui_screenshots";
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    ASSERT_EQ(cairo_surface_write_to_png(w.backSurface, path.c_str()), CAIRO_STATUS_SUCCESS);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 10000);
}

}  // namespace guitest
