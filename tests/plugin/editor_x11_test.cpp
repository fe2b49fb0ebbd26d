// The WhirrCoppice editor opened through the host in a host window on an X
// server (the tests start their own Xvfb when no display is set), driven by
// the host timer or by the plugin's clock thread. Writes a screenshot of the
// editor after a preset load under the build folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "tools/host/host.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

using lumbra::host::Host;
using lumbra::host::HostCall;
using lumbra::host::Module;

// fontconfig keeps its caches until exit; cairo's text reaches it through
// the editor. Not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

pid_t gXvfb = -1;

// Starts one Xvfb that picks a free display; true once a client can connect.
bool startXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    gXvfb = fork();
    if (gXvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    const ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
    close(fds[0]);
    if (n > 0) {
        std::string number(buf, size_t(n));
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        setenv("DISPLAY", (":" + number).c_str(), 1);
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (Display* d = XOpenDisplay(nullptr)) {
                XCloseDisplay(d);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    kill(gXvfb, SIGTERM);
    waitpid(gXvfb, nullptr, 0);
    gXvfb = -1;
    unsetenv("DISPLAY");
    return false;
}

class XServer : public testing::Environment {
public:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display && *display) return;
        for (int attempt = 0; attempt < 3 && !startXvfb(); ++attempt) {
        }
    }
    void TearDown() override {
        if (gXvfb > 0) {
            kill(gXvfb, SIGTERM);
            waitpid(gXvfb, nullptr, 0);
        }
    }
};

const testing::Environment* const kXServer = testing::AddGlobalTestEnvironment(new XServer);

struct HostWindow {
    Display* display = nullptr;
    Window window = 0;
    HostWindow() {
        for (int attempt = 0; attempt < 50 && !display; ++attempt) {
            display = XOpenDisplay(nullptr);
            if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!display) return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1200, 900, 0, 0, 0x202020);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~HostWindow() {
        if (!display) return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    unsigned children() {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        XSync(display, False);
        XQueryTree(display, window, &root, &parent, &kids, &n);
        if (kids) XFree(kids);
        return n;
    }
};

struct Editor {
    Module module;
    Host host;
    HostWindow parent;
    explicit Editor(Host::Options options = {}) : host(options) {
        std::string error;
        EXPECT_TRUE(module.load(WHIRRCOPPICE_CLAP, error)) << error;
        EXPECT_TRUE(host.create(module, "", error)) << error;
    }
};

TEST(EditorWindow, HostTimerDrivesTheEmbeddedWindowAndAScreenshotIsWritten) {
    Editor ed;
    if (!ed.parent.display) GTEST_SKIP() << "no X server";
    std::string error;
    ASSERT_TRUE(ed.host.openGui(ed.parent.window, error)) << error;
    ASSERT_EQ(ed.host.timers().size(), 1u);
    EXPECT_EQ(ed.host.timers()[0].periodMs, 33u);
    EXPECT_EQ(ed.parent.children(), 1u);
    const clap_plugin_gui_t* gui = ed.host.gui();
    EXPECT_TRUE(gui->create(ed.host.plugin(), "x11", false)) << "a second create keeps the one window";
    EXPECT_EQ(ed.parent.children(), 1u);

    uint32_t w = 0, h = 0;
    ASSERT_TRUE(ed.host.guiSize(w, h));
    ASSERT_GT(w, 100u);
    ASSERT_GT(h, 100u);
    XResizeWindow(ed.parent.display, ed.parent.window, w, h);

    ASSERT_TRUE(ed.host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "summer_meadow", error)) << error;
    for (int i = 0; i < 10; ++i) {
        ed.host.advanceTimers(33);
        ed.host.pumpMainThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XSync(ed.parent.display, False);

    XImage* image = XGetImage(ed.parent.display, ed.parent.window, 0, 0, w, h, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(w), int(h));
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::set<unsigned long> colours;
    for (uint32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (uint32_t x = 0; x < w; ++x) {
            const unsigned long px = XGetPixel(image, int(x), int(y));
            row[x] = uint32_t(px & 0xFFFFFF);
            if (colours.size() < 64) colours.insert(px & 0xFFFFFF);
        }
    }
    cairo_surface_mark_dirty(surface);
    XDestroyImage(image);
    const char* buildDir = std::getenv("LUMBRA_BUILD_DIR");
    const std::filesystem::path dir = std::filesystem::path(buildDir ? buildDir : ".") / "screenshots";
    std::filesystem::create_directories(dir);
    const std::string png = (dir / "whirrcoppice_editor.png").string();
    EXPECT_EQ(cairo_surface_write_to_png(surface, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
    EXPECT_GE(colours.size(), 8u) << "the editor has been drawn";

    ed.host.closeGui();
    EXPECT_EQ(ed.host.callCount(HostCall::TimerUnregister), 1u);
    EXPECT_EQ(ed.parent.children(), 0u);
    EXPECT_EQ(ed.host.violationCount(), 0u);
}

TEST(EditorWindow, ClockThreadDrivesTheWindowWithoutHostTimers) {
    Host::Options options;
    options.timerSupport = false;
    Editor ed(options);
    if (!ed.parent.display) GTEST_SKIP() << "no X server";
    std::string error;
    ASSERT_TRUE(ed.host.openGui(ed.parent.window, error)) << error;
    EXPECT_TRUE(ed.host.timers().empty());
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ed.host.pumpMainThread();
    }
    std::string loadError;
    EXPECT_TRUE(ed.host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "cricket_field", loadError));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ed.host.closeGui();
    EXPECT_EQ(ed.parent.children(), 0u);
    EXPECT_EQ(ed.host.callCount(HostCall::TimerUnregister), 0u);
    EXPECT_EQ(ed.host.violationCount(), 0u) << "no main-thread-only callback from the clock thread";
}

TEST(EditorWindow, DestroyWithTheEditorOpen) {
    for (bool timer : {true, false}) {
        Host::Options options;
        options.timerSupport = timer;
        Editor ed(options);
        if (!ed.parent.display) GTEST_SKIP() << "no X server";
        std::string error;
        ASSERT_TRUE(ed.host.gui()->create(ed.host.plugin(), "x11", false));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const clap_plugin_t* p = ed.host.plugin();
        ed.host.destroy();  // the host never closed the editor
        (void)p;
        EXPECT_EQ(ed.host.callCount(HostCall::TimerUnregister), timer ? 1u : 0u);
        EXPECT_EQ(ed.host.violationCount(), 0u);
    }
}

}  // namespace
