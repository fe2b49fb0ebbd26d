// The members' editors opened through the host in a host window on an X
// server of the test's own (tests/support/x_server.h), driven by the host
// timer or by the plugin's clock thread. Writes a screenshot of each
// member's editor after a preset load under the build folder (a table over
// the members: a new one is one row), checked for its panel and header titles. The editor draws on its own
// connection, so the tests wait for its window, and ask for a whole frame
// and wait for it to reach the server (DAMAGE), before they look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "tests/gui/gui_test_support.h"
#include "tests/support/x_server.h"
#include "tools/host/host.h"
#include "tools/host/x11_window.h"
#ifdef KINDLEFLICKER_CLAP
#include "kindleflicker/window_spec.h"
#endif
#ifdef MOORSPINDRIFT_CLAP
#include "moorspindrift/window_spec.h"
#endif
#ifdef LILTMARCH_CLAP
#include "liltmarch/window_spec.h"
#endif
#ifdef WELKINSKIRL_CLAP
#include "welkinskirl/window_spec.h"
#endif
#include "whirrcoppice/window_spec.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

using lumbra::host::Host;
using lumbra::host::HostCall;
using lumbra::host::Module;
using lumbra::host::X11HostWindow;

// fontconfig keeps its caches until exit; cairo's text reaches it through
// the editor. Not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Long enough for a loaded machine; the waits end as soon as the event
// comes.
constexpr int kWaitMs = 10000;

// One member's editor to photograph: its module, the built-in it loads and
// its page, laid out here to find where the titles are drawn.
struct EditorShot {
    const char* clap;
    const char* file;  // under <build>/screenshots/
    const char* preset;
    lumbra::WindowSpec (*windowSpec)();
};

const EditorShot kEditorShots[] = {
    {WHIRRCOPPICE_CLAP, "whirrcoppice_editor.png", "summer_meadow", whirrcoppice::windowSpec},
#ifdef WELKINSKIRL_CLAP
    {WELKINSKIRL_CLAP, "welkinskirl_editor.png", "gentle_gusts", welkinskirl::windowSpec},
#endif
#ifdef KINDLEFLICKER_CLAP
    {KINDLEFLICKER_CLAP, "kindleflicker_editor.png", "camp_fire", kindleflicker::windowSpec},
#endif
#ifdef MOORSPINDRIFT_CLAP
    {MOORSPINDRIFT_CLAP, "moorspindrift_editor.png", "rolling_tide", moorspindrift::windowSpec},
#endif
#ifdef LILTMARCH_CLAP
    {LILTMARCH_CLAP, "liltmarch_editor.png", "garden_sparrows", liltmarch::windowSpec},
#endif
};

struct Editor {
    Module module;
    Host host;
    X11HostWindow parent;
    explicit Editor(Host::Options options = {}, const char* clap = WHIRRCOPPICE_CLAP) : host(options) {
        std::string error;
        EXPECT_TRUE(parent.open(1200, 900, error)) << error;
        EXPECT_TRUE(module.load(clap, error)) << error;
        EXPECT_TRUE(host.create(module, "", error)) << error;
    }
    // Waits until the editor's window sits mapped in ours and returns it
    // (0 when it does not come in time).
    unsigned long embeddedWindow(const std::function<void()>& idle = {}) { return parent.embeddedChild(kWaitMs, idle); }
};

TEST(EditorWindow, HostTimerDrivesEachEmbeddedEditorAndAScreenshotIsWritten) {
    LUMBRA_NEED_X_SERVER();
    for (const EditorShot& shot : kEditorShots) {
        SCOPED_TRACE(shot.file);
        Editor ed({}, shot.clap);
        ASSERT_TRUE(ed.parent.isOpen());
        std::string error;
        ASSERT_TRUE(ed.host.openGui(ed.parent.id(), error)) << error;
        ASSERT_EQ(ed.host.timers().size(), 1u);
        EXPECT_EQ(ed.host.timers()[0].periodMs, 33u);
        const unsigned long editor = ed.embeddedWindow();
        ASSERT_NE(editor, 0u) << "the editor's window is embedded and mapped";
        const clap_plugin_gui_t* gui = ed.host.gui();
        EXPECT_TRUE(gui->create(ed.host.plugin(), "x11", false)) << "a second create keeps the one window";
        EXPECT_EQ(ed.parent.children().size(), 1u);

        uint32_t w = 0, h = 0;
        ASSERT_TRUE(ed.host.guiSize(w, h));
        ASSERT_GT(w, 100u);
        ASSERT_GT(h, 100u);
        XResizeWindow(ed.parent.display(), ed.parent.id(), w, h);

        ASSERT_TRUE(ed.host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", shot.preset, error)) << error;
        const auto tick = [&] {
            ed.host.advanceTimers(33);
            ed.host.pumpMainThread();
        };
        for (int i = 0; i < 10; ++i) tick();
        // The editor draws on its own connection: look only once a whole frame
        // of it has reached the server.
        ASSERT_TRUE(ed.parent.requestFrame(editor, error)) << error;
        ASSERT_TRUE(ed.parent.waitFor([&] { return ed.parent.frameDrawn(); }, kWaitMs, tick))
            << "the editor drew a whole frame";

        XImage* image = XGetImage(ed.parent.display(), ed.parent.id(), 0, 0, w, h, AllPlanes, ZPixmap);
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
        const std::string png = (dir / shot.file).string();
        EXPECT_EQ(cairo_surface_write_to_png(surface, png.c_str()), CAIRO_STATUS_SUCCESS);
        EXPECT_GT(std::filesystem::file_size(png), 1000u);
        EXPECT_GE(colours.size(), 8u) << "the editor has been drawn";
        // The page as the editor lays it out at scale 1: its titles are drawn.
        guitest::RecordingDelegate delegate(0);
        const lumbra::PluginWindow layout(delegate, shot.windowSpec());
        EXPECT_EQ(w, uint32_t(layout.width));
        EXPECT_EQ(guitest::missingTitles(surface, layout), std::vector<std::string>{});
        cairo_surface_destroy(surface);

        ed.host.closeGui();
        EXPECT_EQ(ed.host.callCount(HostCall::TimerUnregister), 1u);
        EXPECT_EQ(ed.parent.children().size(), 0u);
        EXPECT_EQ(ed.host.violationCount(), 0u);
    }
}

TEST(EditorWindow, ClockThreadDrivesTheWindowWithoutHostTimers) {
    Host::Options options;
    options.timerSupport = false;
    LUMBRA_NEED_X_SERVER();
    Editor ed(options);
    ASSERT_TRUE(ed.parent.isOpen());
    std::string error;
    ASSERT_TRUE(ed.host.openGui(ed.parent.id(), error)) << error;
    EXPECT_TRUE(ed.host.timers().empty());
    const auto pump = [&] { ed.host.pumpMainThread(); };
    const unsigned long editor = ed.embeddedWindow(pump);
    ASSERT_NE(editor, 0u) << "the editor's window is embedded and mapped";
    ASSERT_TRUE(ed.parent.requestFrame(editor, error)) << error;
    EXPECT_TRUE(ed.parent.waitFor([&] { return ed.parent.frameDrawn(); }, kWaitMs, pump))
        << "the clock thread draws the window";
    std::string loadError;
    EXPECT_TRUE(ed.host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "cricket_field", loadError));
    ASSERT_TRUE(ed.parent.requestFrame(editor, error)) << error;
    EXPECT_TRUE(ed.parent.waitFor([&] { return ed.parent.frameDrawn(); }, kWaitMs, pump))
        << "the clock thread draws the window after the load";
    ed.host.closeGui();
    EXPECT_EQ(ed.parent.children().size(), 0u);
    EXPECT_EQ(ed.host.callCount(HostCall::TimerUnregister), 0u);
    EXPECT_EQ(ed.host.violationCount(), 0u) << "no main-thread-only callback from the clock thread";
}

TEST(EditorWindow, DestroyWithTheEditorOpen) {
    LUMBRA_NEED_X_SERVER();
    for (bool timer : {true, false}) {
        Host::Options options;
        options.timerSupport = timer;
        Editor ed(options);
        ASSERT_TRUE(ed.parent.isOpen());
        std::string error;
        const size_t before = ed.parent.topLevelCount();
        ASSERT_TRUE(ed.host.gui()->create(ed.host.plugin(), "x11", false));
        EXPECT_TRUE(ed.parent.waitFor([&] { return ed.parent.topLevelCount() > before; }, kWaitMs))
            << "the editor's window exists on the server";
        const clap_plugin_t* p = ed.host.plugin();
        ed.host.destroy();  // the host never closed the editor
        (void)p;
        EXPECT_EQ(ed.host.callCount(HostCall::TimerUnregister), timer ? 1u : 0u);
        EXPECT_EQ(ed.host.violationCount(), 0u);
    }
}

}  // namespace
