// The scene's editor through the headless host on Xvfb: driven by the host
// timer or by the plugin's clock thread, its gui calls, a layer added from
// the window, and pictures of a built-in scene's pages written under
// <build>/gui_screenshots/. Presses reach the editor as X events on its
// window, at the places the window's own layout gives.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/x_server.h"
#include "tools/host/host.h"
#include "tools/host/x11_window.h"
#include "window_support.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// LeakSanitizer looks this function up by name, hence the C linkage. Leaks whose stack passes
// through libfontconfig are then left out of its report, while those from the code under test
// still count.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using lumbra::host::Host;
using lumbra::host::HostCall;
using lumbra::host::Module;
using lumbra::host::X11HostWindow;
using lumbrascene::SceneWindow;
using lumbrascene::kSlotCount;
using lumbrascene::kSceneChain;

// The upper limit handed to every wait below; a wait ends sooner once its condition holds.
constexpr int kWaitMs = 10000;

// The members are destroyed in reverse order, so the host goes before the module it was created
// from. Keep module declared first. The constructor records a failure without stopping the test,
// so the tests check parent.isOpen() themselves.
struct Editor {
    Module module;
    Host host;
    X11HostWindow parent;
    unsigned long editor = 0;
    explicit Editor(Host::Options options = {}) : host(options) {
        std::string error;
        EXPECT_TRUE(parent.open(1548, 916, error)) << error;
        EXPECT_TRUE(module.load(LUMBRASCENE_CLAP, error)) << error;
        EXPECT_TRUE(host.create(module, "", error)) << error;
    }
    // One turn of the host's main thread. With no timer registered, as when the host offers none,
    // just the queued main thread work runs. The waits call this, since the editor could not
    // answer while the test stood still.
    void idle() {
        if (!host.timers().empty()) host.advanceTimers(33);
        host.pumpMainThread();
    }
    // Opening the gui is not enough: the editor's own window must turn up inside the parent, and
    // clicks and frame requests need its id. It stays 0 on failure.
    bool open() {
        std::string error;
        if (!host.openGui(parent.id(), error)) return false;
        editor = parent.embeddedChild(kWaitMs, [&] { idle(); });
        return editor != 0;
    }
    // A left click at window units (scale 1), as the server would send it.
    void click(double x, double y) {
        // Fractions of a unit are cut off, so aim well inside a control. The idle turns afterwards
        // give the plugin time to take in the press before the test goes on.
        parent.click(editor, static_cast<int>(x), static_cast<int>(y), 100000);
        for (int i = 0; i < 4; ++i) idle();
    }
    // The slots the plugin has on, as its parameters say.
    std::vector<int> activeSlots() const {
        std::vector<int> out;
        for (int s = 0; s < static_cast<int>(kSlotCount); ++s) {
            double v = 0;
            // Row 0 of a slot is its active switch, read as a double and taken as on from 0.5.
            if (host.paramValue(lumbrascene::slotParamId(s, 0), v) && v >= 0.5) out.push_back(s);
        }
        return out;
    }
    // Waits for a whole frame of the editor and writes what the server shows.
    void shot(const char* name) {
        std::string error;
        for (int i = 0; i < 4; ++i) idle();
        // A failed ASSERT in here leaves shot() but not the test that called it. The frame is
        // asked for before the wait, so the picture shows the state after the latest press.
        ASSERT_TRUE(parent.requestFrame(editor, error)) << error;
        ASSERT_TRUE(parent.waitFor([&] { return parent.frameDrawn(); }, kWaitMs, [&] { idle(); }))
            << "the editor drew a whole frame";
        // Reading the parent includes the visible part of the editor inside it. The size has to
        // match the one the parent was opened with.
        XImage* image = XGetImage(parent.display(), parent.id(), 0, 0, 1548, 916, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1548, 916);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < 916; ++y) {
            // Rows are found by cairo's stride in bytes, which need not be the width times four.
            auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
            for (int x = 0; x < 1548; ++x) row[x] = uint32_t(XGetPixel(image, x, y) & 0xFFFFFF);
        }
        // The pixels were written behind cairo's back, so it has to be told before it reads the
        // surface for the PNG.
        cairo_surface_mark_dirty(surface);
        XDestroyImage(image);
        // An unset or empty variable puts the folder under the current directory. The result of
        // mkdir is ignored because the folder may exist already; if it could not be made, writing
        // the picture fails.
        const char* build = std::getenv("LUMBRA_BUILD_DIR");
        const std::string dir = std::string(build && *build ? build : ".") + "/gui_screenshots";
        mkdir(dir.c_str(), 0755);
        const std::string path = dir + "/" + name;
        EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(surface);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // A page of one flat colour packs into a very small PNG, so the size helps tell a drawn
        // page from an empty one.
        EXPECT_GT(st.st_size, 10000);
    }
};

// The window's layout for a set of active slots, to know where to press.
struct Layout {
    scenetest::FakeScene fake;
    SceneWindow window;
    // The comma operator switches the slots on before the window is built from the fake scene,
    // which works because fake is declared before window. This window is never shown. It knows
    // nothing of the presses on the real one, so a test must repeat each change of view here
    // before reading places from it.
    explicit Layout(const std::vector<int>& slots) : window((activate(fake, slots), fake)) {}
    static void activate(scenetest::FakeScene& f, const std::vector<int>& slots) {
        for (int s : slots) f.activate(s);
    }
};

double cx(const lumbra::Rect& r) { return r.x + r.w / 2; }
double cy(const lumbra::Rect& r) { return r.y + r.h / 2; }

TEST(SceneEditor, HostTimerDrivesTheWindowThroughABuiltInScene) {
    LUMBRA_NEED_X_SERVER();
    Editor ed;
    ASSERT_TRUE(ed.parent.isOpen());
    ASSERT_TRUE(ed.open());
    ASSERT_EQ(ed.host.timers().size(), 1u);
    EXPECT_EQ(ed.host.timers()[0].periodMs, 33u);
    const clap_plugin_gui_t* gui = ed.host.gui();
    EXPECT_TRUE(gui->create(ed.host.plugin(), "x11", false)) << "a second create keeps the one window";
    EXPECT_EQ(ed.parent.children().size(), 1u);
    EXPECT_EQ(ed.host.timers().size(), 1u);

    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(ed.host.plugin(), &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
    EXPECT_TRUE(hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 1548u);
    EXPECT_EQ(hints.aspect_ratio_height, 916u);
    // 2000 by 900 is about 2.22 to 1, wider than the editor's 1.69, so a size handed back
    // unchanged would fail.
    uint32_t w = 2000, h = 900;
    ASSERT_TRUE(gui->adjust_size(ed.host.plugin(), &w, &h));
    EXPECT_NEAR(double(w) / h, 1548.0 / 916.0, 0.01);
    clap_window_t other{};
    other.api = CLAP_WINDOW_API_WIN32;
    EXPECT_FALSE(gui->set_parent(ed.host.plugin(), &other));
    EXPECT_FALSE(gui->set_parent(ed.host.plugin(), nullptr));

    std::string error;
    ASSERT_TRUE(ed.host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "beach_bonfire", error)) << error;
    // Read after the preset is loaded, since the layout needs the same slots on as the real editor
    // for its tabs to match.
    const std::vector<int> slots = ed.activeSlots();
    ASSERT_FALSE(slots.empty());
    ed.shot("scene_editor_scene_page.png");

    Layout layout(slots);
    const SceneWindow& L = layout.window;
    ed.click(cx(L.tabs[0].rect), cy(L.tabs[0].rect));
    ed.shot("scene_editor_layer_page.png");

    ed.click(cx(L.sceneTab), cy(L.sceneTab));
    ed.click(cx(L.masterStrip.fxBar), cy(L.masterStrip.fxBar));
    // The press above opened the effects view in the real editor; the layout follows so that its
    // buttons have their places.
    layout.window.openFx(static_cast<int>(kSceneChain));
    ed.click(cx(L.fxKindButtons[4]), cy(L.fxKindButtons[4]));  // phaser on
    ed.click(cx(L.fxKindButtons[1]), cy(L.fxKindButtons[1]));  // delay on
    double phaser = 0;
    // Row 45 is the phaser's switch, after 14 reverb, 17 delay, 7 chorus and 7 flanger rows.
    ASSERT_TRUE(ed.host.paramValue(lumbrascene::fxParamId(kSceneChain, 45), phaser));
    EXPECT_GE(phaser, 0.5) << "the press reached the effects view";
    ed.shot("scene_editor_effects_view.png");

    ed.click(cx(L.fxBack), cy(L.fxBack));
    // Takes the layout out of the effects view too before the add tab's place is read.
    layout.window.showPage(-1);
    ed.click(cx(L.addTab), cy(L.addTab));
    ed.shot("scene_editor_add_menu.png");

    ed.host.closeGui();
    EXPECT_EQ(ed.host.callCount(HostCall::TimerUnregister), 1u);
    EXPECT_EQ(ed.parent.children().size(), 0u);
    EXPECT_EQ(ed.host.violationCount(), 0u);
}

TEST(SceneEditor, ClockThreadTicksTheWindowAndALayerAddedThereGetsItsEngine) {
    LUMBRA_NEED_X_SERVER();
    Host::Options options;
    // Without host timers, the plugin's own clock thread has to make the window draw.
    options.timerSupport = false;
    Editor ed(options);
    ASSERT_TRUE(ed.parent.isOpen());
    ASSERT_TRUE(ed.host.activate(48000, 1, 512));
    ASSERT_TRUE(ed.open());
    EXPECT_TRUE(ed.host.timers().empty());
    std::string error;
    ASSERT_TRUE(ed.parent.requestFrame(ed.editor, error)) << error;
    EXPECT_TRUE(ed.parent.waitFor([&] { return ed.parent.frameDrawn(); }, kWaitMs, [&] { ed.idle(); }))
        << "the clock thread draws the window";

    const std::vector<int> before = ed.activeSlots();
    Layout layout(before);
    const SceneWindow& L = layout.window;
    ed.click(cx(L.addColumn), cy(L.addColumn));
    // The layout's menu was not opened by a press, so its anchor is set by hand to where the press
    // on the column puts it. The panel computed from it then matches the one on screen.
    layout.window.addMenuAnchor = lumbra::Rect{L.addColumn.x, L.addColumn.y + L.addColumn.h / 2 - 30, L.addColumn.w, 0};
    const lumbra::Rect m = layout.window.addMenuPanel();
    // The entries start 26 units down and are 24 high, so 26 + 144 + 12 = 182 is the middle of the
    // seventh.
    ed.click(m.x + 30, m.y + 26 + 24 * 6 + 12);  // fire
    ASSERT_TRUE(ed.parent.waitFor([&] { return ed.activeSlots().size() == before.size() + 1; }, kWaitMs,
                                  [&] { ed.idle(); }))
        << "the layer was added from the window";
    const std::vector<int> after = ed.activeSlots();
    EXPECT_TRUE(std::find(after.begin(), after.end(), 24) != after.end());
    // The engine is made on the main thread and heard once the gate opens.
    for (int i = 0; i < 8; ++i) ed.idle();
    ASSERT_TRUE(ed.host.startProcessing());
    lumbra::host::EventList notes;
    // The gate's default choice is Notes, so a held note is what opens it.
    notes.noteOn(0, 60, 1.0);
    double peak = 0;
    // At most 400 blocks of 512 frames, about 4.3 seconds at 48000 Hz, ending at the first block
    // with a sample other than zero. The note is sent with the first block alone, and the idle
    // turn after each block lets main thread work go on.
    for (int block = 0; block < 400 && peak == 0; ++block) {
        ed.host.process(512, block == 0 ? &notes : nullptr);
        for (uint32_t c = 0; c < ed.host.outputChannels(); ++c)
            for (uint32_t i = 0; i < 512; ++i) peak = std::max(peak, double(std::fabs(ed.host.output(c)[i])));
        ed.idle();
    }
    EXPECT_GT(peak, 0) << "the new layer sounds";
    ed.host.stopProcessing();

    ed.host.closeGui();
    EXPECT_EQ(ed.parent.children().size(), 0u);
    // No timer was ever registered here, so closing must not try to remove one.
    EXPECT_EQ(ed.host.callCount(HostCall::TimerUnregister), 0u);
    EXPECT_EQ(ed.host.violationCount(), 0u) << "no main-thread-only call from the clock thread";
}

}  // namespace
