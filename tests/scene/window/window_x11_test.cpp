// The scene window on Xvfb: created through createGui, ticked, and its four
// kinds of picture written under <build>/gui_screenshots/.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "scene/window/scene_window.h"
#include "tests/support/x_server.h"
#include "window_support.h"

namespace {

using lumbrascene::SceneWindow;
using lumbrascene::kSceneChain;
using scenetest::FakeScene;

// The ASSERT macros return from this helper only, so after a failed write the calling test records
// the failure and goes on to its next picture.
void writeShot(const SceneWindow& w, const char* name) {
    const char* build = std::getenv("LUMBRA_BUILD_DIR");
    std::string dir = std::string(build && *build ? build : ".") + "/gui_screenshots";
    // The result is ignored because the directory may already exist from an earlier run. mkdir
    // makes one level only, so the build directory must be there; if it is not, the PNG write
    // below fails.
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    ASSERT_EQ(cairo_surface_write_to_png(w.backSurface, path.c_str()), CAIRO_STATUS_SUCCESS);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 10000);
}

// A scene of five layers, two of them sounding, with a few effects on.
void fillScene(FakeScene& f) {
    // Five layers are activated here, and the Screenshots test expects the same number of strips.
    for (int s : {0, 5, 16, 21, 32}) f.activate(s);
    f.current[0] = 0;
    f.current[16] = 1;
    f.edited[16] = true;
    f.peakL[0] = 0.4f;
    f.peakR[0] = 0.3f;
    f.peakL[21] = 0.9f;
    f.peakR[21] = 0.75f;
    f.voices[0] = 40;
    f.limits[0] = 256;
    f.outL = 0.5f;
    f.outR = 0.45f;
    f.gate = true;
    f.muted[5] = true;
    f.values[lumbrascene::fxParamId(0, 0)] = 1;
    f.values[lumbrascene::fxParamId(16, 14)] = 1;
    f.values[lumbrascene::fxParamId(16, 45)] = 1;
    f.values[lumbrascene::fxParamId(kSceneChain, 0)] = 1;
    f.values[lumbrascene::fxParamId(kSceneChain, 31)] = 1;
    f.values[3] = 0.7;  // scene sustain: all four stages
}

void tickFrames(SceneWindow& w, int n) {
    for (int i = 0; i < n; ++i) {
        // Set again before every tick, so no frame depends on what the previous tick left in the
        // flag.
        w.dirty = true;
        w.tick();
    }
}

TEST(SceneWindowX11, OpensUnmappedAtItsSizeAndTicks) {
    LUMBRA_NEED_X_SERVER();
    FakeScene fake;
    std::unique_ptr<lumbra::Gui> gui(lumbrascene::createGui(fake));
    ASSERT_NE(gui, nullptr);
    uint32_t w = 0, h = 0;
    gui->size(&w, &h);
    EXPECT_EQ(w, 1548u);
    EXPECT_EQ(h, 916u);
    // Scaling multiplies both sides: 1548 * 1.5 = 2322 and 916 * 1.5 = 1374. The new size is
    // reported before the window is shown.
    gui->setScale(1.5);
    gui->size(&w, &h);
    EXPECT_EQ(w, 2322u);
    EXPECT_EQ(h, 1374u);
    gui->show();
    gui->tick();
    gui->hide();
}

TEST(SceneWindowX11, NoDisplayGivesNoWindow) {
    const char* before = std::getenv("DISPLAY");
    // Copied because setenv may invalidate the pointer from getenv; afterwards `before` serves
    // only to tell an unset variable from a set one.
    const std::string saved = before ? before : "";
    setenv("DISPLAY", ":4093", 1);  // no server there
    FakeScene fake;
    // EXPECT rather than ASSERT, so that a failure still reaches the code that restores DISPLAY
    // for later tests in this process.
    EXPECT_EQ(lumbrascene::createGui(fake), nullptr);
    if (before)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

TEST(SceneWindowX11, Screenshots) {
    LUMBRA_NEED_X_SERVER();
    FakeScene fake;
    fillScene(fake);
    std::unique_ptr<lumbra::Gui> gui(lumbrascene::createGui(fake));
    ASSERT_NE(gui, nullptr);
    // A borrowed view of the object that `gui` owns, needed to reach members beyond the Gui
    // interface.
    auto* w = dynamic_cast<SceneWindow*>(gui.get());
    ASSERT_NE(w, nullptr);
    gui->show();
    tickFrames(*w, 6);
    EXPECT_EQ(w->strips.size(), 5u);
    writeShot(*w, "scene_page.png");

    w->showPage(16);
    tickFrames(*w, 6);
    EXPECT_FALSE(w->cells.empty());
    writeShot(*w, "scene_layer_page.png");

    w->openFx(16);
    tickFrames(*w, 2);
    EXPECT_EQ(w->panels.size(), lumbrascene::kFxKindCount);
    writeShot(*w, "scene_effects_view.png");

    w->showPage(-1);
    w->onPointerDown(w->addTab.x + 4, w->addTab.y + 4, 1, 1000, false);
    ASSERT_TRUE(w->addMenuOpen);
    // The menu must be open by now, hence the ASSERT above. The pointer lands 30 right of and 26 +
    // 120 + 10 = 156 below the panel's corner.
    w->onMotion(w->addMenuPanel().x + 30, w->addMenuPanel().y + 26 + 24 * 5 + 10, false);
    tickFrames(*w, 2);
    writeShot(*w, "scene_add_menu.png");
}

}  // namespace
