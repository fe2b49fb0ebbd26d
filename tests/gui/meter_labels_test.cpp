// The activity meter's two counts never run into each other, at every count
// the engine can reach: its voice limit's maximum beside an event counter
// of ten digits, on each page that counts events.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <string>

#include "gui_test_support.h"
#include "kindleflicker/engine_params.h"
#include "kindleflicker/window_spec.h"
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/window_spec.h"

namespace {

using lumbra::PluginWindow;

struct CountCase {
    const char* name;
    lumbra::WindowSpec (*spec)();
    const lumbra::ParamDesc* params;
    uint32_t paramCount;
    uint32_t voiceLimitRow;
    uint32_t voices, events;  // 0: the voice limit's maximum; for events UINT32_MAX is the counter's
};

// Ink extent along x of one meter text, in pixels at scale 1.
void inkOf(PluginWindow& window, PluginWindow::MeterText which, const PluginWindow::MeterTexts& texts, double& x0,
           double& x1) {
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = cairo_create(recording);
    window.drawMeterText(cr, which, texts);
    cairo_destroy(cr);
    double y = 0, w = 0, h = 0;
    cairo_recording_surface_ink_extents(recording, &x0, &y, &w, &h);
    x1 = x0 + w;
    cairo_surface_destroy(recording);
}

class MeterCounts : public testing::TestWithParam<CountCase> {};

TEST_P(MeterCounts, NeverOverlap) {
    const CountCase& c = GetParam();
    guitest::RecordingDelegate delegate{c.paramCount};
    for (uint32_t i = 0; i < c.paramCount; ++i) delegate.values[i] = c.params[i].defaultValue;
    PluginWindow window{delegate, c.spec()};
    const uint32_t voiceMax = static_cast<uint32_t>(c.params[c.voiceLimitRow].max);
    const uint32_t voices = c.voices ? c.voices : voiceMax;
    const PluginWindow::MeterTexts texts = window.meterTexts(voices, voiceMax, c.events, 0.5f, 0.5f);
    double v0 = 0, v1 = 0, e0 = 0, e1 = 0;
    inkOf(window, PluginWindow::MeterText::Voices, texts, v0, v1);
    inkOf(window, PluginWindow::MeterText::Events, texts, e0, e1);
    const lumbra::Rect graph = window.meterGraph();
    SCOPED_TRACE(std::string(texts.voices) + " | " + texts.events);
    EXPECT_GT(v1 - v0, 0.0);
    EXPECT_GT(e1 - e0, 0.0);
    EXPECT_LT(v1 + 4, e0) << "voices end at " << v1 << ", events start at " << e0;
    // Both stay over the graph's width, inside the box.
    EXPECT_GE(v0, graph.x - 1);
    EXPECT_LE(e1, graph.x + graph.w + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, MeterCounts,
    testing::Values(
        CountCase{"FireAtItsMaxima", kindleflicker::windowSpec, kindleflicker::kParams, kindleflicker::kParamCount,
                  kindleflicker::kParamMaxEvents, 0, UINT32_MAX},
        CountCase{"FireAtFourDigits", kindleflicker::windowSpec, kindleflicker::kParams, kindleflicker::kParamCount,
                  kindleflicker::kParamMaxEvents, 20, 1234},
        CountCase{"FireAtFewCounts", kindleflicker::windowSpec, kindleflicker::kParams, kindleflicker::kParamCount,
                  kindleflicker::kParamMaxEvents, 3, 7},
        CountCase{"InsectsAtTheirMaxima", whirrcoppice::windowSpec, whirrcoppice::kParams, whirrcoppice::kParamCount,
                  whirrcoppice::kParamMaxVoices, 0, UINT32_MAX}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

}  // namespace
