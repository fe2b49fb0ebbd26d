// Shared pieces of the window tests: a delegate that records every call the
// window makes, a small parameter table with one row of each kind, and the
// check screenshots use for drawn text.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <cairo.h>

#include "gui/gui.h"

namespace guitest {

struct EditEvent {
    char kind;  // 'b' begin, 's' set, 'e' end
    uint32_t id;
    double value;
    bool operator==(const EditEvent& o) const {
        return kind == o.kind && id == o.id && value == o.value;
    }
};

inline std::ostream& operator<<(std::ostream& os, const EditEvent& e) {
    return os << e.kind << "(" << e.id << ", " << e.value << ")";
}

class RecordingDelegate : public lumbra::GuiDelegate {
public:
    explicit RecordingDelegate(size_t paramCount) : values(paramCount, 0.0) {}

    double guiParamValue(uint32_t id) const override {
        ++valueReads;
        return id < values.size() ? values[id] : 0.0;
    }
    void guiBeginEdit(uint32_t id) override { events.push_back({'b', id, 0}); }
    void guiSetParam(uint32_t id, double value) override {
        events.push_back({'s', id, value});
        if (id < values.size()) values[id] = value;
    }
    void guiEndEdit(uint32_t id) override { events.push_back({'e', id, 0}); }
    void guiOutputPeaks(float& l, float& r) const override {
        l = peakLeft;
        r = peakRight;
    }
    uint32_t guiVoiceCount() const override { return voices; }
    uint32_t guiVoiceLimit() const override { return limit; }
    uint32_t guiEventCounter() const override { return eventCounter; }
    const std::vector<lumbra::GuiPreset>& guiPresets() const override { return presets; }
    int guiCurrentPreset() const override { return current; }
    bool guiPresetEdited() const override { return edited; }
    void guiLoadPreset(int index) override { loaded.push_back(index); }
    std::string guiSuggestedPresetName() const override { return "New Preset"; }
    bool guiSavePreset(const std::string&, const std::string&, const std::string&,
                       std::string&) override {
        return true;
    }

    // The edit events and nothing else; clears the record.
    std::vector<EditEvent> take() {
        std::vector<EditEvent> out;
        out.swap(events);
        return out;
    }

    std::vector<double> values;
    std::vector<EditEvent> events;
    mutable size_t valueReads = 0;
    float peakLeft = 0, peakRight = 0;
    uint32_t voices = 0, limit = 16, eventCounter = 0;
    std::vector<lumbra::GuiPreset> presets;
    int current = -1;
    bool edited = false;
    std::vector<int> loaded;
};

// One row of each kind: 0 knob 0..1 (percent), 1 integer 0..10, 2 choice of
// 12 labels, 3 knob -1..1 (linear), 4 knob 20..20000 Hz (log).
inline const char* const kTwelve[12] = {"One", "Two", "Three", "Four", "Five", "Six",
                                        "Seven", "Eight", "Nine", "Ten", "Eleven", "Twelve"};
inline const lumbra::ParamDesc kTestParams[5] = {
    {0, "mix", "Mix", "Test", 0, 1, 0.25, lumbra::ParamKind::Percent, 0, 0, "%", nullptr, 0,
     "How much of it."},
    {1, "count", "Count", "Test", 0, 10, 4, lumbra::ParamKind::Integer, 0, 0, "", nullptr, 0,
     nullptr},
    {2, "mode", "Mode", "Test", 0, 11, 3, lumbra::ParamKind::Choice, 0, 0, "", kTwelve, 12,
     "Which one."},
    {3, "pan", "Pan Position Of The Thing", "Test", -1, 1, 0, lumbra::ParamKind::Linear, 0, 0,
     "", nullptr, 0, "Left or right."},
    {4, "cutoff", "Cutoff", "Test", 0, 1, 1, lumbra::ParamKind::Log, 20, 20000, "Hz", nullptr, 0,
     "Corner."},
};

inline const int kTestPanelParams[5] = {0, 1, 2, 3, 4};
inline const lumbra::PanelSpec kTestPanels[1] = {{"TEST", 5, 1, kTestPanelParams, 5}};
inline const int kTestRowStart[1] = {0};
inline const int kTestRowCount[1] = {1};

// A one-panel page over kTestParams: the panel at (16, 74), its five cells
// at x = 24 + 84 i, y = 98, each 84 x 96.
inline lumbra::WindowSpec testSpec(int height = 400) {
    lumbra::WindowSpec s;
    s.titleA = "Test";
    s.titleB = "Window";
    s.subtitle = "TEST";
    s.version = "1.0";
    s.voiceNoun = "voices";
    s.eventNoun = nullptr;
    for (int i = 0; i < lumbra::kPaletteSize; ++i) s.palette[i] = lumbra::Rgb{0.1 * i, 0.05 * i, 0.02 * i};
    s.panels = kTestPanels;
    s.panelCount = 1;
    s.rowStart = kTestRowStart;
    s.rowCount = kTestRowCount;
    s.rows = 1;
    s.contentWidth = 600;
    s.height = height;
    s.params = kTestParams;
    s.paramCount = 5;
    return s;
}

// True when a pixel in `r` is light text over the dark page: every page's
// ground stays below a channel sum of 150, its titles above 330 (the insect's
// yellow, the wind's coral).
inline bool hasBrightPixel(cairo_surface_t* s, const lumbra::Rect& r) {
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y) {
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
            const uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            if (((v >> 16) & 255) + ((v >> 8) & 255) + (v & 255) > 330) return true;
        }
    }
    return false;
}

// The titles of `w`'s page that `s` (a picture of the page at scale 1) does
// not show as light text: each panel's, "header" and "meter". Empty when
// all are drawn.
inline std::vector<std::string> missingTitles(cairo_surface_t* s, const lumbra::PluginWindow& w) {
    std::vector<std::string> missing;
    for (const lumbra::PluginWindow::Panel& p : w.panels)
        if (!hasBrightPixel(s, {p.rect.x + 8, p.rect.y + 5, 80, 14})) missing.push_back(p.spec->title);
    if (!hasBrightPixel(s, {16, 16, 200, 34})) missing.push_back("header");
    if (!hasBrightPixel(s, {w.meterBox.x + 8, w.meterBox.y + 5, 70, 14})) missing.push_back("meter");
    return missing;
}

}  // namespace guitest
