// The window against a real X server: creation, embedding, mapping, the
// close request, repaint economy and a screenshot of every instrument window.
// The tests run on an Xvfb of their own (tests/support/x_server.h); they
// skip only when Xvfb is not installed.
#include <gtest/gtest.h>
#include "tests/gui/page_test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui_test_support.h"
#include "tests/support/x_server.h"
#include "kindleflicker/engine_params.h"
#include "kindleflicker/window_spec.h"
#include "moorspindrift/engine_params.h"
#include "moorspindrift/window_spec.h"
#include "welkinskirl/engine_params.h"
#include "welkinskirl/window_spec.h"
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/window_spec.h"

using guitest::hasBrightPixel;
using lumbra::PluginWindow;

namespace {

class X11Window : public ::testing::Test {
protected:
    void SetUp() override {
        LUMBRA_NEED_X_SERVER();
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        for (uint32_t i = 0; i < whirrcoppice::kParamCount; ++i)
            delegate.values[i] = whirrcoppice::kParams[i].defaultValue;
    }
    void TearDown() override {
        if (dpy) XCloseDisplay(dpy);
    }
    XWindowAttributes attributes(unsigned long w) {
        XWindowAttributes a;
        std::memset(&a, 0, sizeof a);
        XGetWindowAttributes(dpy, w, &a);
        return a;
    }
    // Ticks the window until `done` holds, waiting for the window's next
    // event in between; false when it still fails after five seconds.
    template <class F>
    bool tickUntil(PluginWindow& w, F done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            w.tick();
            if (done()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            if (XPending(w.display) == 0) {
                pollfd input{ConnectionNumber(w.display), POLLIN, 0};
                poll(&input, 1, static_cast<int>(left.count()));
            }
        }
    }
    // Makes sure an event another connection sent to the window has been
    // queued on the window's connection: the server has handled our request
    // once our round trip returns, and the window's own round trip returns
    // after every event queued for it before.
    void deliverToWindow(PluginWindow& w) {
        XSync(dpy, False);
        XSync(w.display, False);
    }

    Display* dpy = nullptr;
    guitest::RecordingDelegate delegate{whirrcoppice::kParamCount};
};

PluginWindow* asWindow(lumbra::Gui* gui) { return dynamic_cast<PluginWindow*>(gui); }

void sendClientMessage(Display* dpy, unsigned long window, Atom type, long data) {
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = data;
    XSendEvent(dpy, window, False, NoEventMask, &ev);
    XFlush(dpy);
}

TEST_F(X11Window, CreatedUnmappedEmbedsMapsAndHidesOnClose) {
    lumbra::Gui* gui = whirrcoppice::createGui(delegate);
    ASSERT_NE(gui, nullptr);
    PluginWindow* w = asWindow(gui);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->window, 0u);
    XSync(w->display, False);
    XWindowAttributes a = attributes(w->window);
    EXPECT_EQ(a.map_state, IsUnmapped);
    EXPECT_EQ(a.width, 1020);
    EXPECT_EQ(a.height, 840);
    ASSERT_NE(w->backSurface, nullptr);
    EXPECT_EQ(cairo_image_surface_get_format(w->backSurface), CAIRO_FORMAT_RGB24);
    EXPECT_TRUE(gui->open());  // already open: true at once, same window
    gui->setTitle("Insects");
    gui->setTitle(nullptr);

    const Window parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1100, 900, 0, 0, 0);
    XMapWindow(dpy, parent);
    XSync(dpy, False);
    EXPECT_TRUE(gui->embed(parent));
    EXPECT_TRUE(gui->setTransientFor(parent));
    XSync(w->display, False);
    Window root = 0, actualParent = 0, *children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(dpy, w->window, &root, &actualParent, &children, &count));
    if (children) XFree(children);
    EXPECT_EQ(actualParent, parent);

    gui->show();
    XSync(w->display, False);
    EXPECT_EQ(attributes(w->window).map_state, IsViewable);

    // Another atom is ignored; WM_DELETE_WINDOW hides the window.
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    sendClientMessage(dpy, w->window, protocols, static_cast<long>(XInternAtom(dpy, "OTHER", False)));
    deliverToWindow(*w);
    ASSERT_GT(XPending(w->display), 0) << "the message has reached the window";
    gui->tick();
    EXPECT_EQ(XPending(w->display), 0) << "the tick handled it";
    XSync(w->display, False);
    EXPECT_EQ(attributes(w->window).map_state, IsViewable);
    sendClientMessage(dpy, w->window, protocols, static_cast<long>(w->wmDeleteAtom));
    EXPECT_TRUE(tickUntil(*w, [&] {
        XSync(w->display, False);
        return attributes(w->window).map_state == IsUnmapped;
    }));

    // Scale changes resize the window and remake the back buffer.
    gui->setScale(2);
    XSync(w->display, False);
    a = attributes(w->window);
    EXPECT_EQ(a.width, 2040);
    EXPECT_EQ(a.height, 1680);
    EXPECT_EQ(cairo_image_surface_get_width(w->backSurface), 2040);
    EXPECT_EQ(cairo_image_surface_get_height(w->backSurface), 1680);

    delete gui;
    XDestroyWindow(dpy, parent);
    XSync(dpy, False);
}

// Counts the frames the window draws.
class CountingWindow : public PluginWindow {
public:
    using PluginWindow::PluginWindow;
    void drawFrame(cairo_t* cr) override {
        ++frames;
        PluginWindow::drawFrame(cr);
    }
    int frames = 0;
};

TEST_F(X11Window, TickDrawsOnlyWhenSomethingChanged) {
    lumbra::WindowSpec spec = whirrcoppice::windowSpec();  // no ornament: nothing animates
    CountingWindow w(delegate, spec);
    ASSERT_TRUE(w.open());
    w.show();
    w.tick();
    EXPECT_EQ(w.frames, 1);  // the first tick always draws
    // Let the map's exposures arrive and be drawn, then go idle. Nothing
    // but the window's own requests makes events here, and its round trip
    // returns after the exposures they caused.
    int quiet = 0;
    for (int i = 0; i < 300 && quiet < 10; ++i) {
        const int before = w.frames;
        XSync(w.display, False);
        w.tick();
        quiet = (w.frames == before) ? quiet + 1 : 0;
    }
    ASSERT_EQ(quiet, 10);
    const int idle = w.frames;
    for (int i = 0; i < 20; ++i) w.tick();
    EXPECT_EQ(w.frames, idle);

    delegate.values[5] += 0.1;  // the host moved a parameter
    w.tick();
    EXPECT_EQ(w.frames, idle + 1);
    w.tick();
    EXPECT_EQ(w.frames, idle + 1);

    // Voices keep the meter scrolling, and for 96 frames after they stop.
    delegate.voices = 3;
    w.tick();
    w.tick();
    EXPECT_EQ(w.frames, idle + 3);
    delegate.voices = 0;
    for (int i = 0; i < 200; ++i) w.tick();
    EXPECT_EQ(w.frames, idle + 3 + 96);
}

TEST_F(X11Window, HideReleasesTheKeyboardAndEndsValueEntry) {
    lumbra::Gui* gui = whirrcoppice::createGui(delegate);
    ASSERT_NE(gui, nullptr);
    PluginWindow* w = asWindow(gui);
    gui->show();
    XSync(w->display, False);
    // Click the value box of the swarm level knob (cell at 276, 98).
    ASSERT_NE(whirrcoppice::kParams[3].kind, lumbra::ParamKind::Choice);
    w->onPointerDown(310, 180, 1, 1000, false);
    EXPECT_EQ(w->entryParam, 3);
    EXPECT_TRUE(w->keyboardGrabbed);
    gui->hide();
    EXPECT_EQ(w->entryParam, -1);
    EXPECT_FALSE(w->keyboardGrabbed);
    gui->show();
    XSync(w->display, False);
    w->onPointerDown(310, 180, 1, 5000, false);
    EXPECT_TRUE(w->keyboardGrabbed);  // typing works again after the round trip
    w->onPointerDown(5, 5, 1, 9000, false);  // a click elsewhere ends the entry
    EXPECT_FALSE(w->keyboardGrabbed);

    // The save dialog holds the grab; hiding closes it and lets go.
    w->openSaveDialog();
    ASSERT_TRUE(w->dialogOpen);
    EXPECT_TRUE(w->keyboardGrabbed);
    gui->hide();
    EXPECT_FALSE(w->dialogOpen);
    EXPECT_FALSE(w->keyboardGrabbed);

    // A new-collection detour falls back to the save dialog on hide; the
    // grab is given up with the window and taken again on show.
    gui->show();
    XSync(w->display, False);
    w->openSaveDialog();
    w->dialogMode = PluginWindow::Dialog::NewCollection;
    w->newFromSave = true;
    gui->hide();
    EXPECT_TRUE(w->dialogOpen);
    EXPECT_EQ(w->dialogMode, PluginWindow::Dialog::SavePreset);
    EXPECT_FALSE(w->keyboardGrabbed);
    gui->show();
    XSync(w->display, False);
    EXPECT_TRUE(w->keyboardGrabbed);
    delete gui;
}

// Of every step-th pixel across and down, how many the window shows other
// than the back buffer holds; -1 when the window cannot be read.
int differingFromBackBuffer(Display* dpy, PluginWindow& w, int step) {
    const int width = cairo_image_surface_get_width(w.backSurface);
    const int height = cairo_image_surface_get_height(w.backSurface);
    XImage* img = XGetImage(dpy, w.window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!img) return -1;
    cairo_surface_flush(w.backSurface);
    const unsigned char* data = cairo_image_surface_get_data(w.backSurface);
    const int stride = cairo_image_surface_get_stride(w.backSurface);
    int differing = 0;
    for (int y = 0; y < height; y += step) {
        for (int x = 0; x < width; x += step) {
            const uint32_t back = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            if ((XGetPixel(img, x, y) & 0xFFFFFF) != (back & 0xFFFFFF)) ++differing;
        }
    }
    XDestroyImage(img);
    return differing;
}

// One instrument window to photograph: its page, the preset it shows and the
// file under <build>/gui_screenshots/. A new instrument is one row.
struct WindowShot {
    const char* file;
    lumbra::Gui* (*createGui)(lumbra::GuiDelegate&);
    const lumbra::ParamDesc* params;
    uint32_t paramCount;
    size_t panels;
    const char* preset;
    const char* stem;
    const char* description;
};

const WindowShot kWindowShots[] = {
    {"insect_window.png", whirrcoppice::createGui, whirrcoppice::kParams, whirrcoppice::kParamCount, 9,
     "Summer Meadow", "summer_meadow", "Crickets and a few passing flies on a warm evening."},
    {"welkinskirl_window.png", welkinskirl::createGui, welkinskirl::kParams, welkinskirl::kParamCount, 8,
     "Gentle Gusts", "gentle_gusts", "An unremarkable breezy afternoon: no tone worth the name, a broad flat bed and gusts that come and go."},
    {"kindleflicker_window.png", kindleflicker::createGui, kindleflicker::kParams, kindleflicker::kParamCount, 8,
     "Camp Fire", "camp_fire", "The default patch, and the one the engine was fitted at. A camp fire in the open at arm's length: the measured Camp Fire bed, a fire ring with almost nothing to reflect off, and crackles standing the library's median 13 dB over the roar."},
    {"moorspindrift_window.png", moorspindrift::createGui, moorspindrift::kParams, moorspindrift::kParamCount, 9,
     "Rolling Tide", "rolling_tide", "Waves that roll rather than slam, each leaving a long bright wash. The reference's quiet stretches measure brighter than its breaks, which is the foam."},
};

TEST_F(X11Window, ScreenshotOfEveryInstrumentWindow) {
    for (const WindowShot& shot : kWindowShots) {
        SCOPED_TRACE(shot.file);
        guitest::RecordingDelegate delegate(shot.paramCount);
        guitest::PageShot page{.file = shot.file, .params = shot.params, .paramCount = shot.paramCount,
                               .preset = shot.preset, .description = shot.description, .stem = shot.stem,
                               .voices = 9, .limit = 48, .peakLeft = 0.4f, .peakRight = 0.25f, .events = 3};
        guitest::showShot(delegate, page);

        lumbra::Gui* gui = shot.createGui(delegate);
        ASSERT_NE(gui, nullptr);
        PluginWindow* w = asWindow(gui);
        gui->show();
        XSync(w->display, False);
        for (int i = 0; i < 30; ++i) gui->tick();  // a few frames of meter history
        XSync(w->display, False);

        guitest::writePageScreenshot(*w, shot.file);

        // Every panel title, the header title and the meter title are drawn
        // in light colours over the dark page.
        ASSERT_EQ(w->panels.size(), shot.panels);
        EXPECT_EQ(guitest::missingTitles(w->backSurface, *w), std::vector<std::string>{});
        EXPECT_FALSE(hasBrightPixel(w->backSurface, {w->panels[0].rect.x + 4,
                                                     w->panels[0].rect.y + w->panels[0].rect.h - 8,
                                                     60, 4}))
            << "panel body stays dark";

        // The window shows what the back buffer holds.
        EXPECT_EQ(differingFromBackBuffer(dpy, *w, 7), 0);
        delete gui;
    }
}

// Composed ticks copy only what changed to the window: after knobs turn,
// the hover moves and the meter scrolls, the window still shows every pixel
// of the back buffer.
TEST_F(X11Window, ComposedTicksKeepTheWindowEqualToTheBackBuffer) {
    delegate.voices = 9;
    delegate.limit = 48;
    delegate.peakLeft = 0.4f;
    lumbra::Gui* gui = whirrcoppice::createGui(delegate);
    ASSERT_NE(gui, nullptr);
    PluginWindow* w = asWindow(gui);
    gui->show();
    XSync(w->display, False);
    int composed = 0;
    for (int i = 0; i < 40; ++i) {
        delegate.values[whirrcoppice::kParamSwarmLevel] = 0.02 * i;
        delegate.values[whirrcoppice::kParamSpecies] = i / 8;
        delegate.voices = 9 + i % 5;
        if (i % 10 == 0) ++delegate.eventCounter;
        w->hoverParam = (i / 6) % 2 ? static_cast<int>(whirrcoppice::kParamRasp) : -1;
        w->dirty = true;
        gui->tick();
        if (!w->damage.empty()) ++composed;
    }
    EXPECT_GT(composed, 30);
    XSync(w->display, False);
    EXPECT_EQ(differingFromBackBuffer(dpy, *w, 1), 0);
    delete gui;
}

struct DeathCountingOrnament : lumbra::HeaderOrnament {
    explicit DeathCountingOrnament(int& deaths) : deaths(deaths) {}
    ~DeathCountingOrnament() override { ++deaths; }
    void draw(cairo_t*, const lumbra::OrnamentContext&) override {}
    int& deaths;
};

TEST(NoDisplay, CreateWindowReturnsNullAndDeletesTheOrnament) {
    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    guitest::RecordingDelegate delegate(whirrcoppice::kParamCount);
    int deaths = 0;
    lumbra::WindowSpec spec = whirrcoppice::windowSpec();
    spec.ornament = new DeathCountingOrnament(deaths);
    EXPECT_EQ(lumbra::createWindow(delegate, spec), nullptr);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(whirrcoppice::createGui(delegate), nullptr);

    // A window that never opened refuses everything that needs X.
    PluginWindow w(delegate, whirrcoppice::windowSpec());
    EXPECT_FALSE(w.open());
    EXPECT_EQ(w.display, nullptr);
    EXPECT_FALSE(w.embed(1));
    EXPECT_FALSE(w.setTransientFor(1));
    w.show();
    w.hide();
    w.tick();
    if (!keep.empty()) setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace
