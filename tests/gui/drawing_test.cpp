// Drawing a whole frame into an image surface, and the help line's text.
#include <gtest/gtest.h>

#include <cairo.h>

#include "gui_test_support.h"
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/window_spec.h"

using lumbra::PluginWindow;

namespace {

// Owns a surface and a context that draws into it, so a test can paint a frame without a window
// and read single pixels back. It is drawn at scale 1, where window coordinates are pixel
// coordinates.
struct Image {
    Image(int w, int h)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)), cr(cairo_create(surface)) {}
    ~Image() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // The pixel at (x, y) as 0..255 channels.
    void pixel(int x, int y, int& r, int& g, int& b) {
        // Cairo may still hold drawing back, so it has to be flushed before the memory is read
        // directly.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // Read as one 32-bit number, the pixel has red in bits 16 to 23 whatever the machine's
        // byte order: 0xFF8000 gives 255, 128 and 0.
        const uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
        r = (v >> 16) & 255;
        g = (v >> 8) & 255;
        b = v & 255;
    }
    // The palette holds channels as fractions of 1, which seldom fall on whole steps. The
    // tolerance of 1.5 allows for rounding: 0.5 becomes 127.5, and 126 to 129 pass.
    void expectColour(int x, int y, const lumbra::Rgb& c, const char* what) {
        int r, g, b;
        pixel(x, y, r, g, b);
        EXPECT_NEAR(r, c.r * 255, 1.5) << what;
        EXPECT_NEAR(g, c.g * 255, 1.5) << what;
        EXPECT_NEAR(b, c.b * 255, 1.5) << what;
    }
    // Declared before the context because members are initialised in this order and cairo_create
    // needs the surface.
    cairo_surface_t* surface;
    cairo_t* cr;
};

// The constructor's body runs after both members exist, so the defaults are in place before a test
// draws anything.
struct InsectFrame : ::testing::Test {
    InsectFrame() {
        for (uint32_t i = 0; i < whirrcoppice::kParamCount; ++i)
            delegate.values[i] = whirrcoppice::kParams[i].defaultValue;
    }
    // Has to stay above the window, which is built from it and is destroyed first.
    guitest::RecordingDelegate delegate{whirrcoppice::kParamCount};
    PluginWindow window{delegate, whirrcoppice::windowSpec()};
};

// Draws one frame and samples single points whose colour is known, each kept away from text, knobs
// and rounded corners.
TEST_F(InsectFrame, AFrameFillsPanelsMeterAndBackground) {
    Image image(1020, 840);
    delegate.voices = 5;
    delegate.peakLeft = 0.5f;
    window.drawFrame(image.cr);
    // A cairo context keeps its first error and ignores later drawing, so one check after the
    // frame covers all of it.
    ASSERT_EQ(cairo_status(image.cr), CAIRO_STATUS_SUCCESS);
    const lumbra::Rgb* P = window.spec.palette;
    // Panel fills, clear of titles, knobs and corners.
    for (const PluginWindow::Panel& panel : window.panels)
        image.expectColour(static_cast<int>(panel.rect.x + 4), static_cast<int>(panel.rect.y + panel.rect.h - 6),
                           P[lumbra::kPanelFill], panel.spec->title);
    image.expectColour(static_cast<int>(window.meterBox.x + 4), static_cast<int>(window.meterBox.y + 40),
                       P[lumbra::kPanelFill], "meter box");
    // The meter graph well, left of its newest history bar.
    image.expectColour(static_cast<int>(window.meterBox.x + 12), static_cast<int>(window.meterBox.y + 34),
                       P[lumbra::kWell], "meter graph");
    // The header rule at y 65.5 covers row 65.
    image.expectColour(500, 65, P[lumbra::kOutline], "header rule");
}

// Cairo puts a context into an error state when it is given text that is not valid UTF-8. The
// broken strings below would therefore show in the status if they reached it unchanged.
TEST_F(InsectFrame, EveryOverlayAndStateDrawsWithoutBreakingTheContext) {
    Image image(1020, 840);
    lumbra::GuiPreset bad;
    // The byte ff never occurs in UTF-8, and the c3 below begins a two-byte character that never
    // ends.
    bad.name = "Bad \xff name";
    bad.description = "Desc\xc3";
    delegate.presets.push_back(bad);
    delegate.current = 0;
    window.hoverParam = 0;
    window.entryParam = 3;
    // The first two bytes of a three-byte character, as if the text had been cut in the middle.
    window.entryText = "12\xe2\x82";
    window.entryFresh = false;
    window.entryError = true;
    window.menuParam = 0;  // the species choice
    window.dragParam = 8;
    window.drawFrame(image.cr);
    EXPECT_EQ(cairo_status(image.cr), CAIRO_STATUS_SUCCESS);
    // A hovered row's description comes before the preset's in the help line. Clearing the hover
    // lets the second frame reach the preset's broken description.
    window.hoverParam = -1;
    window.drawFrame(image.cr);
    EXPECT_EQ(cairo_status(image.cr), CAIRO_STATUS_SUCCESS);
}

// The help line takes the hovered row's description, then the current preset's, then a fixed text
// that depends on whether the window has mixer strips. An empty description or an index out of
// range passes on to the next.
TEST(HelpLine, FirstOfHoverPresetAndTheFixedTexts) {
    const std::string mixerHelp =
        "Drag a knob to edit, double-click to reset, shift-drag for fine control. Click a value "
        "to type one. MIXER balances the layers.";
    const std::string plainHelp =
        "Drag a knob to edit, double-click to reset, shift-drag for fine control. Click a menu "
        "to pick from the list, its arrows to step. Click a value to type one.";
    struct Case {
        int hover;
        int current;
        const char* description;
        bool strips;
        std::string expected;
    };
    // Only one preset is added for each case, so current 0 is valid, while 5 and -1 both mean
    // none.
    const Case cases[] = {
        {0, -1, "", false, "How much of it."},
        {1, 0, "Preset words", false, "Preset words"},  // row 1 has no description
        {1, 0, "", false, plainHelp},
        {-1, 5, "Preset words", true, mixerHelp},       // no such preset
        {-1, -1, "", true, mixerHelp},
        {9, -1, "", false, plainHelp},                  // not a row
    };
    // Kept outside the loop because the spec is handed a pointer to it, so it has to outlive each
    // window.
    const lumbra::MixerStrip strips[1] = {{"ONE", 0, -1, -1, 0}};
    for (const Case& c : cases) {
        guitest::RecordingDelegate delegate(5);
        lumbra::GuiPreset p;
        p.name = "P";
        p.description = c.description;
        delegate.presets.push_back(p);
        delegate.current = c.current;
        lumbra::WindowSpec spec = guitest::testSpec();
        if (c.strips) {
            spec.strips = strips;
            spec.stripCount = 1;
        }
        // A new delegate and window for each case keep state from carrying over. The help text is
        // asked for directly, so nothing needs to be drawn.
        PluginWindow window(delegate, spec);
        window.hoverParam = c.hover;
        EXPECT_EQ(window.helpText(), c.expected) << c.hover << " " << c.current;
    }
}

}  // namespace
