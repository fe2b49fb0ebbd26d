// The insect window's preset overlays against a real X server: the browser
// with folders, the save dialog and the mixer, each drawn by the window's
// own tick and written as a PNG under the build folder (screenshots/).
// The tests run on an Xvfb of their own (tests/support/x_server.h); they
// skip only when Xvfb is not installed.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "presets_support.h"
#include "tests/support/x_server.h"

using lumbra::PluginWindow;
using presettest::At;
using presettest::builtin;
using presettest::centre;
using presettest::PresetDelegate;
using presettest::user;

namespace {

// Cairo and fontconfig keep their caches for the life of the process; free
// them at the end so the leak checker sees only our own leaks.
class Caches : public ::testing::Environment {
public:
    void TearDown() override {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

const ::testing::Environment* const kCaches = ::testing::AddGlobalTestEnvironment(new Caches);

std::string screenshotPath(const std::string& name) {
    const char* build = std::getenv("LUMBRA_BUILD_DIR");
    const std::filesystem::path dir =
        std::filesystem::path(build && *build ? build : ".") / "screenshots";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

struct Shot : ::testing::Test {
    PresetDelegate d;
    std::unique_ptr<lumbra::Gui> gui;
    PluginWindow* w = nullptr;

    void SetUp() override {
        LUMBRA_NEED_X_SERVER();
        for (uint32_t i = 0; i < whirrcoppice::kParamCount; ++i)
            d.values[i] = whirrcoppice::kParams[i].defaultValue;
        d.presets = {builtin("Summer Meadow", "Crickets and grasshoppers in warm grass."),
                     builtin("Night Field"),
                     builtin("Cicada Noon"),
                     builtin("Bee Hedge"),
                     user("Dusk Crickets", "Evening", "Slow chirps as the light goes."),
                     user("Moth Lamp", "Evening"),
                     user("Owl Wood", "Evening"),
                     user("Pond Edge", "Water_Side"),
                     user("Scratch Pad", "")};
        d.collections = {"Evening", "Empty_Shelf", "Water_Side"};
        d.current = 5;
        d.edited = true;
        d.packDir = "/home/me/.config/lumbra/packs";
        gui.reset(whirrcoppice::createGui(d));
        ASSERT_NE(gui, nullptr);
        w = dynamic_cast<PluginWindow*>(gui.get());
        ASSERT_NE(w, nullptr);
        gui->show();
        gui->tick();
    }

    // Draws one frame through tick and writes the back buffer.
    void snap(const std::string& name) {
        w->dirty = true;
        gui->tick();
        cairo_surface_flush(w->backSurface);
        ASSERT_EQ(cairo_surface_write_to_png(w->backSurface, screenshotPath(name).c_str()),
                  CAIRO_STATUS_SUCCESS);
        EXPECT_GT(std::filesystem::file_size(screenshotPath(name)), 10000u);
    }

    // The back buffer's colour at a point, 0..255 per channel.
    void pixel(double x, double y, int rgb[3]) const {
        cairo_surface_flush(w->backSurface);
        const unsigned char* data = cairo_image_surface_get_data(w->backSurface);
        const int stride = cairo_image_surface_get_stride(w->backSurface);
        const uint32_t v = *reinterpret_cast<const uint32_t*>(
            data + static_cast<int>(y) * stride + static_cast<int>(x) * 4);
        rgb[0] = (v >> 16) & 255;
        rgb[1] = (v >> 8) & 255;
        rgb[2] = v & 255;
    }
    void expectColour(double x, double y, const lumbra::Rgb& c, const char* what) const {
        int rgb[3];
        pixel(x, y, rgb);
        EXPECT_NEAR(rgb[0], c.r * 255, 2.5) << what;
        EXPECT_NEAR(rgb[1], c.g * 255, 2.5) << what;
        EXPECT_NEAR(rgb[2], c.b * 255, 2.5) << what;
    }
    static lumbra::Rgb mix(const lumbra::Rgb& top, double a, const lumbra::Rgb& under) {
        return {top.r * a + under.r * (1 - a), top.g * a + under.g * (1 - a),
                top.b * a + under.b * (1 - a)};
    }
};

TEST_F(Shot, BrowserWithFolders) {
    w->openBrowser();
    ASSERT_EQ(w->selectedFolder(), "Evening");
    // Hover the first preset so the footer shows its description.
    const lumbra::Rect p = w->browserPanel();
    w->onMotion(p.x + 14 + 190 + 20, p.y + 40 + 13, false);
    ASSERT_EQ(w->browserHoverRow, 4);
    snap("presets_browser_folders.png");
    const lumbra::Rgb* P = w->spec.palette;
    expectColour(p.x + p.w - 40, p.y + 8, P[lumbra::kPanelFill], "panel fill");
    // The selected folder's highlight over the panel.
    expectColour(p.x + 14 + 150, p.y + 40 + 26 * 3 + 4, mix(P[lumbra::kAccent], 0.18, P[lumbra::kPanelFill]),
                 "selected folder");

    // A drag onto another collection, with its label and footer text.
    w->onMotion(p.x + 14 + 190 + 20, p.y + 40 + 13, false);
    w->onPointerDown(p.x + 14 + 190 + 20, p.y + 40 + 13, 1, 0, false);
    w->onMotion(p.x + 60, p.y + 40 + 26 * 4 + 13, false);
    ASSERT_TRUE(w->draggingPreset);
    ASSERT_EQ(w->folders[w->dropFolder], "Water_Side");
    snap("presets_browser_drag.png");
    w->onButtonRelease();
    EXPECT_EQ(w->statusLine, "Moved \"Dusk Crickets\" to Water Side.");
    snap("presets_browser_moved.png");
}

TEST_F(Shot, SaveDialog) {
    w->openSaveDialog();
    ASSERT_TRUE(w->dialogOpen);
    EXPECT_EQ(w->saveCollection, "Evening");
    w->dialogName = "Moth Lamp, closer";
    w->dialogFocus = 1;
    snap("presets_save_dialog.png");
    const PluginWindow::DialogLayout L = w->dialogLayout();
    expectColour(L.box.x + 5, L.box.y + 40, w->spec.palette[lumbra::kPanelFill], "dialog fill");
    expectColour(L.nameField.x + 300, L.nameField.y + 3, w->spec.palette[lumbra::kWell], "name field");

    const At picker = centre(L.picker);
    w->onPointerDown(picker.x, picker.y, 1, 0, false);
    ASSERT_TRUE(w->collectionPickerOpen);
    w->onMotion(L.picker.x + 40, L.picker.y + 32 + 20 * 4 + 10, false);
    EXPECT_EQ(w->pickerHoverRow, 4);
    snap("presets_save_dialog_picker.png");
}

TEST_F(Shot, MixerOverlay) {
    w->openMixer();
    const auto clickAt = [&](double x, double y) { w->onPointerDown(x, y, 1, 1000, false); };
    const lumbra::Rect s0 = w->stripRect(0);
    const lumbra::Rect s2 = w->stripRect(2);
    clickAt(s0.x + s0.w / 2 - 16, s0.y + 243);  // mute SWARM
    clickAt(s2.x + s2.w / 2 + 16, s2.y + 243);  // solo STRIDUL
    ASSERT_TRUE(w->stripHeld[0]);
    ASSERT_TRUE(w->stripHeld[1]);
    const lumbra::Rect pan = w->sliderRect(1, 0);
    w->onMotion(pan.x + 20, pan.y + 5, false);
    ASSERT_EQ(w->mixerHoverPart, 2);
    snap("presets_mixer.png");
    const lumbra::Rgb* P = w->spec.palette;
    expectColour(s0.x + s0.w / 2 - 29 + 3, s0.y + 234 + 9, mix(PluginWindow::kMuteRed, 0.9, P[lumbra::kPanelFill]),
                 "lit M button");
    expectColour(w->mixerPanel().x + 5, w->mixerPanel().y + 150, P[lumbra::kPanelFill], "mixer panel");
    // Closing the editor gives the held levels back.
    const double swarm = whirrcoppice::kParams[3].defaultValue;
    gui.reset();
    EXPECT_EQ(d.values[3], swarm);
    EXPECT_EQ(d.values[15], whirrcoppice::kParams[15].defaultValue);
}

}  // namespace
