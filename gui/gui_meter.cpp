// Plugin window: the activity meter (load history, counts, output peaks).
#include "gui/gui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/gui_internal.h"

namespace lumbra {

using guidetail::clampTo;

// ---------------------------------------------------------------------------
// Activity meter

void PluginWindow::sampleMeter(uint32_t voices, uint32_t limit) {
    // A zero limit would divide by zero below.
    if (limit == 0) limit = 1;
    lastVoiceCount = voices;
    const double r = static_cast<double>(voices) / limit;
    if (r < 1) {
        // The power curve lifts light loads so they show: a tenth of the limit draws at about 0.35
        // of the height. activity keeps the plain ratio.
        meterHistory[historyIndex] = static_cast<float>(std::pow(r, 0.45));
        activity = r;
        // The hold refills on a busy sample and loses one per idle sample. It reaches zero just as
        // the last busy column has been overwritten.
        if (r > 0.0001) meterHold = kHistoryLength;
        else if (meterHold > 0) --meterHold;
    } else {
        meterHistory[historyIndex] = 1.0f;
        activity = 1;
        meterHold = kHistoryLength;
    }
    // After this step historyIndex points at the oldest sample, which is where paintMeter starts
    // reading.
    historyIndex = (historyIndex + 1) % kHistoryLength;
}

double PluginWindow::peakLevel(float peak) {
    // Written as a negated test so that NaN also reads as silence, and the logarithm never sees
    // zero.
    if (!(peak > 0.00001f)) return 0;
    // Maps -60 dB to 0 and full scale to 1. A peak of 0.1 is -20 dB and gives 40 / 60, about 0.67.
    return clampTo((20 * std::log10(static_cast<double>(peak)) + 60) / 60, 0, 1);
}

PluginWindow::MeterTexts PluginWindow::meterTexts(uint32_t voices, uint32_t limit,
                                                  uint32_t events, float left,
                                                  float right) const {
    MeterTexts t;
    std::snprintf(t.voices, sizeof t.voices, "%u %s", voices, spec.voiceNoun ? spec.voiceNoun : "");
    // Without a noun for events, the slot shows the voice limit instead.
    if (spec.eventNoun) std::snprintf(t.events, sizeof t.events, "%u %s", events, spec.eventNoun);
    else std::snprintf(t.events, sizeof t.events, "max %u", limit);
    // The louder side is shown in whole decibels, so 0.5 and 0.1 read "-6". When both sides are at
    // or below -60 dB the text is "-inf".
    if (peakLevel(left) > 0 || peakLevel(right) > 0) {
        const float peak = std::max(left, right);
        std::snprintf(t.readout, sizeof t.readout, "%.0f", 20 * std::log10(peak));
    } else {
        std::snprintf(t.readout, sizeof t.readout, "-inf");
    }
    return t;
}

PluginWindow::MeterReading PluginWindow::readMeter() const {
    MeterReading reading;
    reading.voices = delegate.guiVoiceCount();
    reading.limit = delegate.guiVoiceLimit();
    // The same correction as in sampleMeter, repeated so that the text made from this reading
    // agrees with the graph.
    if (reading.limit == 0) reading.limit = 1;
    delegate.guiOutputPeaks(reading.left, reading.right);
    reading.events = delegate.guiEventCounter();
    return reading;
}

// Every call adds one history column, so the graph advances with drawing. paintMeter takes a
// reading and adds no sample.
void PluginWindow::drawMeter(cairo_t* cr) {
    const MeterReading reading = readMeter();
    sampleMeter(reading.voices, reading.limit);
    paintMeter(cr, reading);
}

Rect PluginWindow::meterGraph() const {
    // The 62 units left on the right hold a gap of 8, two peak bars with their spacing (46) and a
    // margin of 8.
    const Rect& B = meterBox;
    return Rect{B.x + 8, B.y + 28, B.w - 70, B.h - 54};
}

namespace {
constexpr double kMeterCountSize = 9;
constexpr double kMeterCountGap = 8;
}  // namespace

double PluginWindow::meterCountSize(cairo_t* cr, const MeterTexts& texts) const {
    const double room = meterGraph().w - kMeterCountGap;
    const double both = textWidth(cr, texts.voices, kMeterCountSize, false) +
                        textWidth(cr, texts.events, kMeterCountSize, false);
    // Both counts share one line and one size. With a room of 120 and a combined width of 160, the
    // size is 9 * 0.75 * 0.97, about 6.5. A room of zero or less keeps the normal size, as scaling
    // would give an unusable one.
    if (both <= room || !(room > 0)) return kMeterCountSize;
    // Unhinted advances scale with the size; the margin covers the ink's
    // rounding at the smaller size.
    return kMeterCountSize * room / both * 0.97;
}

// Uses whatever colour is current, so the caller must set it first.
void PluginWindow::drawMeterText(cairo_t* cr, MeterText which, const MeterTexts& texts) const {
    const Rect& B = meterBox;
    const Rect G = meterGraph();
    const double x0 = G.x + G.w + 8;
    switch (which) {
    case MeterText::Title:
        drawText(cr, B.x + 10, B.y + 16, "ACTIVITY", 10, true, Align::Left);
        break;
    case MeterText::Voices:
        drawText(cr, G.x, B.y + B.h - 10, texts.voices, meterCountSize(cr, texts), false, Align::Left);
        break;
    case MeterText::Events:
        drawText(cr, G.x + G.w, B.y + B.h - 10, texts.events, meterCountSize(cr, texts), false, Align::Right);
        break;
    case MeterText::Readout:
        drawText(cr, x0 + 23, G.y + G.h + 14, texts.readout, 9, false, Align::Centre);
        break;
    }
}

void PluginWindow::paintMeter(cairo_t* cr, const MeterReading& reading) {
    const Rgb* P = spec.palette;
    const Rect B = meterBox;
    const float left = reading.left;
    const float right = reading.right;
    const MeterTexts texts =
        meterTexts(reading.voices, reading.limit, reading.events, left, right);
    roundedRect(cr, B.x, B.y, B.w, B.h, 5);
    setColour(cr, P[kPanelFill]);
    cairo_fill_preserve(cr);
    setColour(cr, P[kOutline]);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    setColour(cr, P[kAccent], 0.85);
    drawMeterText(cr, MeterText::Title, texts);

    const Rect G = meterGraph();
    roundedRect(cr, G.x, G.y, G.w, G.h, 3);
    setColour(cr, P[kWell]);
    cairo_fill(cr);
    setColour(cr, P[kTrack], 0.5);
    cairo_set_line_width(cr, 1);
    for (int k = 1; k <= 3; ++k) {
        // The half-unit offset centres a line of width 1 on one pixel row when drawn unscaled.
        const double gy = std::floor(G.y + k * 0.25 * G.h) + 0.5;
        cairo_move_to(cr, G.x + 3, gy);
        cairo_line_to(cr, G.x + G.w - 3, gy);
    }
    cairo_stroke(cr);

    const double bw = G.w / kHistoryLength;
    for (int i = 0; i < kHistoryLength; ++i) {
        // Column 0 is the oldest sample and the last is the newest, so the opacity below rises
        // from 0.3 towards 0.85 with time.
        const float value = meterHistory[(i + historyIndex) % kHistoryLength];
        if (!(value > 0)) continue;
        const double bh = std::max(1.0, (G.h - 4) * value);
        setColour(cr, P[kAccent], 0.3 + 0.55 * i / kHistoryLength);
        cairo_rectangle(cr, G.x + i * bw, G.y + G.h - 2 - bh, std::max(1.0, bw - 0.5), bh);
        cairo_fill(cr);
    }

    setColour(cr, P[kLabelText]);
    drawMeterText(cr, MeterText::Voices, texts);
    drawMeterText(cr, MeterText::Events, texts);

    const double x0 = G.x + G.w + 8;
    const float peaks[2] = {left, right};
    for (int k = 0; k < 2; ++k) {
        roundedRect(cr, x0 + 25 * k, G.y, 21, G.h, 3);
        setColour(cr, P[kWell]);
        cairo_fill(cr);
        const double lh = peakLevel(peaks[k]) * (G.h - 4);
        if (lh > 0.5) {
            roundedRect(cr, x0 + 25 * k + 2, G.y + G.h - 2 - lh, 17, lh, 2);
            // 0.708 is about -3 dB; louder peaks change to the bright colour.
            if (static_cast<double>(peaks[k]) > 0.708) setColour(cr, P[kBrightText], 0.95);
            else setColour(cr, P[kAccent], 0.85);
            cairo_fill(cr);
        }
    }
    // The mark sits at 0.8 of the bar's travel, which is -12 dB on peakLevel's 60 dB scale. It
    // must use the same inset of 4 as the bars.
    const double my = std::floor(G.y + G.h - 2 - 0.8 * (G.h - 4)) + 0.5;
    setColour(cr, P[kTrack], 0.6);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, x0, my);
    cairo_line_to(cr, x0 + 46, my);
    cairo_stroke(cr);
    setColour(cr, P[kLabelText]);
    drawMeterText(cr, MeterText::Readout, texts);
}

}  // namespace lumbra
