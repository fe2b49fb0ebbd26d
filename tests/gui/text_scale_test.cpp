// Text keeps its shape at every window scale: a label drawn under a scale
// of 0.75 or 1.5 puts every glyph where the unscaled label puts it, times
// the scale, within a pixel.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/window_spec.h"

namespace {

struct Label {
    std::string text;
    double size;
    bool bold;
};

// The labels of the insect page as its frame draws them: panel titles, the
// upper-case knob names, the meter title, and value texts; plus names of
// other pages that were seen falling apart.
std::vector<Label> pageLabels() {
    std::vector<Label> labels;
    const lumbra::WindowSpec spec = whirrcoppice::windowSpec();
    for (size_t i = 0; i < spec.panelCount; ++i)
        if (spec.panels[i].title) labels.push_back({spec.panels[i].title, 10, true});
    for (uint32_t i = 0; i < whirrcoppice::kParamCount; ++i) {
        char upper[64];
        lumbra::upperAscii(whirrcoppice::kParams[i].name, upper, sizeof upper);
        labels.push_back({upper, 8.5, true});
    }
    for (const char* text : {"ACTIVITY", "SYLLABLE RATE", "FLARE RATE"}) labels.push_back({text, 10, true});
    for (const char* text : {"70.0 %", "-31.00 dB", "1.50 s", "20 embers", "4294967295 crackles"})
        labels.push_back({text, 9.5, false});
    return labels;
}

// Glyph origins of `label` in device pixels, on an image surface under
// `scale`, with the font chosen as the window's text drawing chooses it.
std::vector<double> glyphOrigins(const Label& label, double scale) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 60);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    lumbra::drawText(cr, 0, 20, label.text.c_str(), label.size, label.bold, lumbra::Align::Left);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    std::vector<double> origins;
    if (cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), 0, 0, label.text.c_str(), -1, &glyphs, &count,
                                         nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
        for (int i = 0; i < count; ++i) origins.push_back(glyphs[i].x * scale);
        // The advance of the last glyph closes the label.
        cairo_text_extents_t ext;
        cairo_text_extents(cr, label.text.c_str(), &ext);
        origins.push_back(ext.x_advance * scale);
    }
    cairo_glyph_free(glyphs);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return origins;
}

class TextScale : public testing::TestWithParam<double> {};

TEST_P(TextScale, EveryLabelKeepsItsGlyphAdvances) {
    const double scale = GetParam();
    // The whole page draws under the scale, text included.
    guitest::RecordingDelegate delegate{whirrcoppice::kParamCount};
    for (uint32_t i = 0; i < whirrcoppice::kParamCount; ++i)
        delegate.values[i] = whirrcoppice::kParams[i].defaultValue;
    lumbra::PluginWindow window{delegate, whirrcoppice::windowSpec()};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(1020 * scale),
                                                          static_cast<int>(840 * scale));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    window.drawFrame(cr);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);

    for (const Label& label : pageLabels()) {
        SCOPED_TRACE(label.text);
        const std::vector<double> unscaled = glyphOrigins(label, 1.0);
        const std::vector<double> scaled = glyphOrigins(label, scale);
        ASSERT_EQ(unscaled.size(), label.text.size() + 1);
        ASSERT_EQ(scaled.size(), unscaled.size());
        for (size_t i = 0; i < scaled.size(); ++i)
            EXPECT_NEAR(scaled[i], unscaled[i] * scale, 1.0) << "glyph " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, TextScale, testing::Values(0.75, 1.5),
                         [](const testing::TestParamInfo<double>& info) {
                             return info.param < 1 ? std::string("Shrunk") : std::string("Grown");
                         });

}  // namespace
