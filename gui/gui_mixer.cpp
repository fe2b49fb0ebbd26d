// Mixer overlay: one channel strip per mixer strip of the spec, with a level
// fader, optional pan and width sliders and, except on the output strip,
// mute and solo buttons. Mute and solo live only in the window: they hold
// the silenced strips' level parameters at their minimum and give the saved
// levels back when released.
#include "gui/gui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace lumbra {

namespace {

// Levels within this distance of the row minimum still count as held.
constexpr double kHeldTolerance = 1e-9;

int stripTotal(const WindowSpec& spec) {
    // A missing table or a bad count becomes zero strips, so the loops built on this total never
    // touch the table.
    if (!spec.strips || spec.stripCount <= 0) return 0;
    return spec.stripCount;
}

int outputIndex(const WindowSpec& spec) {
    const int n = stripTotal(spec);
    for (int i = 0; i < n; ++i)
        if (spec.strips[i].isOutput) return i;
    // With no output strip the result is n, one past the end; callers compare it with n before
    // treating it as a strip.
    return n;
}

double stripWidth(const WindowSpec& spec) {
    const int n = stripTotal(spec);
    if (n <= 0) return 96.0;
    // The 86 covers the panel's padding of 28, the output gap of 18 and 40 of outer margin. At a
    // content width of 900, twelve strips get about 67.8 each, while six would get 135.7 and are
    // capped at 96.
    return std::min((spec.contentWidth - 86.0) / n, 96.0);
}

Rect faderRect(const Rect& s, double sw) { return {s.x + (sw - 12.0) / 2.0, s.y + 18.0, 12.0, 132.0}; }
// The two buttons are 26 wide and stand 3 either side of the strip's centre line.
Rect muteRect(const Rect& s, double sw) { return {s.x + sw / 2.0 - 29.0, s.y + 234.0, 26.0, 18.0}; }
Rect soloRect(const Rect& s, double sw) { return {s.x + sw / 2.0 + 3.0, s.y + 234.0, 26.0, 18.0}; }

double unitPosition(const ParamDesc& d, double v) {
    // An empty range would divide by zero, so it reads as the bottom position.
    if (d.max <= d.min) return 0.0;
    return std::clamp((v - d.min) / (d.max - d.min), 0.0, 1.0);
}

}  // namespace

// ---- geometry -------------------------------------------------------------

Rect PluginWindow::mixerPanel() const {
    const int n = stripTotal(spec);
    const int k = outputIndex(spec);
    const double sw = stripWidth(spec);
    // The output strip is set apart by a gap, but only when another strip stands to its left.
    // stripRect applies the same 18, and the two must change together.
    const double gap = (k > 0 && k < n) ? 18.0 : 0.0;
    const double pw = 28.0 + n * sw + gap;
    const double x = (spec.contentWidth - pw) / 2.0 + 16.0;
    const double y = 66.0 + std::max(0.0, (presetBarTop - 368.0) / 2.0);
    return {x, y, pw, 302.0};
}

Rect PluginWindow::stripRect(int i) const {
    const Rect p = mixerPanel();
    const int k = outputIndex(spec);
    const double sw = stripWidth(spec);
    // Strips from the output onwards move right by the gap. Without an output strip k equals the
    // strip count, so no valid index is shifted.
    const double shift = (k > 0 && i >= k) ? 18.0 : 0.0;
    return {p.x + 14.0 + i * sw + shift, p.y + 34.0, sw, 254.0};
}

// Row 0 is the pan slider and row 1 the width slider.
Rect PluginWindow::sliderRect(int i, int row) const {
    const Rect s = stripRect(i);
    return {s.x + 16.0, s.y + 184.0 + 24.0 * row, s.w - 22.0, 10.0};
}

// Part numbers are 1 fader, 2 pan, 3 width, 4 mute and 5 solo. onMixerDown and the drawing code
// depend on them. A miss is the default MixerHit, which callers recognise by a strip below zero.
PluginWindow::MixerHit PluginWindow::mixerHitAt(double x, double y) const {
    const int n = stripTotal(spec);
    const double sw = stripWidth(spec);
    for (int i = 0; i < n; ++i) {
        const MixerStrip& strip = spec.strips[i];
        // A strip without a usable level is skipped whole, matching drawMixer, which does not draw
        // it.
        if (!usableParam(strip.levelParam)) continue;
        const Rect s = stripRect(i);
        const Rect f = faderRect(s, sw);
        // The grab zone reaches 6 beyond the track on both sides, as wide as the knob that
        // drawFader paints.
        if (x >= f.x - 6.0 && x < f.x + 18.0 && y >= f.y && y < f.y + 132.0) return {i, 1};
        if (usableParam(strip.panParam) && rectContains(sliderRect(i, 0), x, y)) return {i, 2};
        if (usableParam(strip.widthParam) && rectContains(sliderRect(i, 1), x, y)) return {i, 3};
        if (!strip.isOutput) {
            if (rectContains(muteRect(s, sw), x, y)) return {i, 4};
            if (rectContains(soloRect(s, sw), x, y)) return {i, 5};
        }
    }
    return {};
}

// ---- input ------------------------------------------------------------------

void PluginWindow::onMixerDown(double x, double y, uint32_t button, unsigned long timeMs,
                               bool shift) {
    const MixerHit h = mixerHitAt(x, y);
    if (h.strip < 0) {
        // A left press outside the panel closes the mixer; a press on empty space inside it does
        // nothing.
        if (button == 1 && !rectContains(mixerPanel(), x, y)) {
            mixerOpen = false;
            dirty = true;
        }
        return;
    }
    const MixerStrip& strip = spec.strips[h.strip];
    if (h.part == 4 || h.part == 5) {
        if (button != 1) return;
        if (h.part == 4)
            stripMuted[h.strip] = !stripMuted[h.strip];
        else
            stripSoloed[h.strip] = !stripSoloed[h.strip];
        // The buttons only flip flags. This call turns the flags into level changes.
        applyHolds();
        dirty = true;
        return;
    }
    const int id = h.part == 1 ? strip.levelParam : h.part == 2 ? strip.panParam : strip.widthParam;
    const ParamDesc* d = usableParam(id);
    if (!d) return;
    const uint32_t p = static_cast<uint32_t>(id);

    // The user takes the level back: every hold ends before the fader moves.
    if (h.part == 1 && stripHeld[h.strip]) clearHolds();

    if (button == 4 || button == 5) {
        nudge(p, button == 4 ? 1 : -1, shift);
        return;
    }
    if (button == 1) {
        // The click memory is shared with the knob cells and holds parameter ids, so the two parts
        // of a double click must hit the same parameter.
        if (lastClickCell == id && timeMs - lastClickTime <= 399ul) {
            lastClickTime = timeMs;
            setParamNow(p, d->defaultValue);
            lastClickCell = -1;
            dirty = true;
            return;
        }
        lastClickCell = id;
        lastClickTime = timeMs;
        // Faders move vertically, pan and width sliders horizontally. From here onMotion carries
        // the drag and endDrag finishes it.
        dragHorizontal = h.part != 1;
        dragParam = id;
        dragStartX = x;
        dragStartY = y;
        dragStartValue = delegate.guiParamValue(p);
        const double range = d->max - d->min;
        if (h.part == 1) {
            // 120 is the fader height of 132 less the 12 that drawFader keeps clear, so the knob
            // follows the pointer exactly.
            dragScale = range / 120.0;
        } else {
            // Parts 2 and 3 become slider rows 0 and 1. Dividing by the slider's width makes its
            // handle follow the pointer, and the test below guards against a strip squeezed to
            // almost nothing.
            const double w = sliderRect(h.strip, h.part - 2).w;
            dragScale = w > 1.0 ? range / w : range;
        }
        delegate.guiBeginEdit(p);
        dirty = true;
        return;
    }
    lastClickCell = id;
    lastClickTime = timeMs;
    if (button == 3) {
        setParamNow(p, d->defaultValue);
        lastClickCell = -1;
        dirty = true;
    }
}

void PluginWindow::onMixerMotion(double x, double y) {
    const MixerHit h = mixerHitAt(x, y);
    // Repaints only when the pointer enters another part, not on each motion.
    if (h.strip != mixerHoverStrip || h.part != mixerHoverPart) {
        mixerHoverStrip = h.strip;
        mixerHoverPart = h.part;
        dirty = true;
    }
}

// ---- holds ------------------------------------------------------------------

void PluginWindow::applyHolds() {
    const int n = std::min<int>(stripTotal(spec), static_cast<int>(stripHeld.size()));
    bool anySolo = false;
    for (int i = 0; i < n; ++i)
        if (stripSoloed[i]) anySolo = true;
    for (int j = 0; j < n; ++j) {
        const MixerStrip& strip = spec.strips[j];
        // The output strip is never silenced, even when another strip is soloed.
        if (strip.isOutput) continue;
        const ParamDesc* d = usableParam(strip.levelParam);
        if (!d) continue;
        const uint32_t level = static_cast<uint32_t>(strip.levelParam);
        const double current = delegate.guiParamValue(level);
        // Something else moved a held level (a preset, automation, a knob):
        // that value is the user's now, so the old saved level is dropped.
        if (stripHeld[j] && std::fabs(current - d->min) > kHeldTolerance) stripHeld[j] = false;
        // Any solo overrides all mutes, so a strip that is both muted and soloed is heard. Mutes
        // count again once the last solo is released.
        const bool silenced = anySolo ? !stripSoloed[j] : static_cast<bool>(stripMuted[j]);
        if (silenced) {
            // Saves the level once, when the hold begins; saving again would store the minimum.
            // From 0.8 with minimum 0, a mute saves 0.8 and writes 0, a solo elsewhere changes
            // nothing, and releasing both writes 0.8 back.
            if (!stripHeld[j]) {
                savedLevels[j] = current;
                stripHeld[j] = true;
            }
            setParamNow(level, d->min);
        } else if (stripHeld[j]) {
            setParamNow(level, savedLevels[j]);
            stripHeld[j] = false;
        }
    }
    dirty = true;
}

// Ends every hold and also switches off every mute and solo. If the flags stayed on, the next
// applyHolds would silence the strips again.
void PluginWindow::clearHolds() {
    const int n = std::min<int>(stripTotal(spec), static_cast<int>(stripHeld.size()));
    for (int i = 0; i < n; ++i) {
        if (stripHeld[i]) {
            const MixerStrip& strip = spec.strips[i];
            if (const ParamDesc* d = usableParam(strip.levelParam)) {
                const uint32_t level = static_cast<uint32_t>(strip.levelParam);
                // Restore only a level that is still the one the hold put
                // there; a level changed meanwhile keeps its new value.
                if (std::fabs(delegate.guiParamValue(level) - d->min) <= kHeldTolerance) {
                    delegate.guiBeginEdit(level);
                    delegate.guiSetParam(level, savedLevels[i]);
                    delegate.guiEndEdit(level);
                }
            }
            // Cleared even when nothing was restored, so an outdated saved level cannot be written
            // back later.
            stripHeld[i] = false;
        }
        stripMuted[i] = false;
        stripSoloed[i] = false;
    }
    dirty = true;
}

bool PluginWindow::anyStripHeld() const {
    const int n = std::min<int>(stripTotal(spec), static_cast<int>(stripMuted.size()));
    // Goes by the buttons, not by stripHeld, so a single soloed strip counts even if no level is
    // being held.
    for (int i = 0; i < n; ++i)
        if (stripMuted[i] || stripSoloed[i]) return true;
    return false;
}

void PluginWindow::openMixer() {
    // An open entry is dropped without being set. It and the menu must go, because both take
    // pointer presses ahead of the mixer.
    if (entryParam >= 0) endEntry();
    releaseKeyboard();
    browserOpen = false;
    closeMenu();
    mixerOpen = true;
    dirty = true;
}

// ---- drawing ----------------------------------------------------------------

void PluginWindow::drawMixer(cairo_t* cr) {
    const Rgb* P = spec.palette;
    const Rect panel = mixerPanel();
    drawOverlayBackdrop(cr, panel, 0.55, "MIXER", 14, 22);

    std::string status;
    const int n = stripTotal(spec);
    // The hover index is checked against the present strip count before use. Mute and solo have no
    // value to show, so they leave the general hint in place.
    if (mixerHoverStrip >= 0 && mixerHoverStrip < n && mixerHoverPart >= 1 &&
        mixerHoverPart <= 3) {
        const MixerStrip& strip = spec.strips[mixerHoverStrip];
        const int id = mixerHoverPart == 1   ? strip.levelParam
                       : mixerHoverPart == 2 ? strip.panParam
                                             : strip.widthParam;
        if (const ParamDesc* d = usableParam(id)) {
            char value[128];
            if (!paramValueToText(*d, delegate.guiParamValue(static_cast<uint32_t>(id)), value,
                                  sizeof value))
                std::snprintf(value, sizeof value, "--");
            status = std::string(d->name ? d->name : "") + "   " + value;
        }
    }
    if (status.empty())
        status = anyStripHeld() ? "M and S are not saved with the preset"
                                : "Drag a fader, M to mute, S to solo";
    // The status shares the title's line and is left out when it would not fit beside it, rather
    // than being cut.
    if (textWidth(cr, status.c_str(), 9, false) <= panel.w - 74) {
        setColour(cr, P[kLabelText]);
        drawText(cr, panel.x + panel.w - 14, panel.y + 22, status.c_str(), 9, false,
                     Align::Right);
    }

    for (int i = 0; i < n; ++i)
        if (usableParam(spec.strips[i].levelParam)) drawMixerStrip(cr, i);
}

void PluginWindow::drawMixerStrip(cairo_t* cr, int i) {
    const Rgb* P = spec.palette;
    const MixerStrip& strip = spec.strips[i];
    const ParamDesc* d = usableParam(strip.levelParam);
    if (!d) return;
    const Rect s = stripRect(i);
    const double sw = s.w;
    const double cx = s.x + sw / 2.0;
    // The bound covers a strip index beyond the hold array; such a strip is drawn as not held.
    const bool held = i < static_cast<int>(stripHeld.size()) && stripHeld[i];
    const bool hover = mixerHoverStrip == i;

    char name[64];
    upperAscii(strip.name ? strip.name : "", name, sizeof name);
    setColour(cr, held ? P[kDimText] : hover ? P[kBrightText] : P[kLabelText]);
    drawText(cr, cx, s.y + 12, name, 9, true, Align::Centre);

    const uint32_t level = static_cast<uint32_t>(strip.levelParam);
    const double v = delegate.guiParamValue(level);
    // A held strip is drawn dimmed, with its knob at the level's real position, which is the
    // minimum.
    drawFader(cr, faderRect(s, sw), hover && mixerHoverPart == 1, !held, unitPosition(*d, v));

    char text[128];
    if (!paramValueToText(*d, v, text, sizeof text)) std::snprintf(text, sizeof text, "--");
    if (held) {
        setColour(cr, P[kDimText]);
        drawText(cr, cx, s.y + 164, text, 9.5, false, Align::Centre);
        char was[128];
        // The parameter itself now reads as its minimum, so this line shows the level that
        // releasing the hold will bring back.
        if (paramValueToText(*d, savedLevels[i], was, sizeof was)) {
            const std::string line = std::string("was ") + was;
            setColour(cr, P[kAccent], 0.75);
            drawText(cr, cx, s.y + 175, line.c_str(), 8, false, Align::Centre);
        }
    } else {
        setColour(cr, P[kBrightText], 0.9);
        drawText(cr, cx, s.y + 164, text, 9.5, false, Align::Centre);
    }

    if (const ParamDesc* pan = usableParam(strip.panParam))
        drawSlider(cr, sliderRect(i, 0), "P", *pan,
                   delegate.guiParamValue(static_cast<uint32_t>(strip.panParam)),
                   hover && mixerHoverPart == 2, !held);
    if (const ParamDesc* wid = usableParam(strip.widthParam))
        drawSlider(cr, sliderRect(i, 1), "W", *wid,
                   delegate.guiParamValue(static_cast<uint32_t>(strip.widthParam)),
                   hover && mixerHoverPart == 3, !held);

    if (!strip.isOutput) {
        drawToggle(cr, muteRect(s, sw), "M", stripMuted[i], hover && mixerHoverPart == 4, kMuteRed,
                   kSolidToggle);
        drawToggle(cr, soloRect(s, sw), "S", stripSoloed[i], hover && mixerHoverPart == 5, P[kAccent],
                   kSolidToggle);
    }
}

void PluginWindow::drawFader(cairo_t* cr, const Rect& r, bool hot, bool enabled, double t) {
    const Rgb* P = spec.palette;
    cairo_set_line_width(cr, 1);
    roundedRect(cr, r.x, r.y, r.w, r.h, 4);
    setColour(cr, P[kWell]);
    cairo_fill_preserve(cr);
    setColour(cr, P[kOutline]);
    cairo_stroke(cr);

    // t runs from 0 at the bottom to 1 at the top, with 6 kept clear at each end for half the
    // knob. For a height of 132, t 0.5 puts the centre 6 + 120 * 0.5 = 66 below the top.
    const double ty = r.y + 6 + (r.h - 12) * (1 - t);
    // The filled part reaches from the knob's centre down to the bottom of the track.
    roundedRect(cr, r.x + 2.5, ty, r.w - 5, r.y + r.h - ty - 2.5, 2);
    if (enabled)
        setColour(cr, P[kAccent], 0.8);
    else
        setColour(cr, P[kDimText], 0.4);
    cairo_fill(cr);

    roundedRect(cr, r.x - 6, ty - 6, r.w + 12, 12, 3);
    setColour(cr, P[kPanelFill]);
    cairo_fill_preserve(cr);
    if (hot)
        setColour(cr, P[kAccent], 0.9);
    else
        setColour(cr, P[kOutline]);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    cairo_new_path(cr);
    cairo_move_to(cr, r.x - 2, ty);
    cairo_line_to(cr, r.x + r.w + 2, ty);
    if (enabled)
        setColour(cr, P[kAccent]);
    else
        setColour(cr, P[kDimText], 0.6);
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
}

void PluginWindow::drawSlider(cairo_t* cr, const Rect& r, const char* label, const ParamDesc& d,
                              double value, bool hot, bool enabled) {
    const Rgb* P = spec.palette;
    if (enabled)
        setColour(cr, P[kLabelText]);
    else
        setColour(cr, P[kDimText], 0.6);
    drawText(cr, r.x - 11, r.y + r.h - 1, label, 8, true, Align::Left);

    roundedRect(cr, r.x, r.y, r.w, r.h, 3);
    setColour(cr, P[kWell]);
    cairo_fill_preserve(cr);
    setColour(cr, P[kOutline]);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    const double vx = r.x + unitPosition(d, value) * r.w;
    double left = r.x;
    double right = vx;
    // A range that goes below zero fills from the middle, so pan shows its direction. From -1 to 1
    // on a slider 100 wide, 0.5 sits at 75 and fills 50 to 75. This takes the middle of the slider
    // as the neutral point.
    if (d.min < -0.0001) {
        const double mid = r.x + r.w / 2.0;
        left = std::min(mid, vx);
        right = std::max(mid, vx);
    }
    // At least 1 wide, so a value at its neutral point still leaves a mark.
    cairo_rectangle(cr, left, r.y + 2.5, std::max(1.0, right - left), r.h - 5);
    if (enabled)
        setColour(cr, P[kAccent], 0.75);
    else
        setColour(cr, P[kDimText], 0.4);
    cairo_fill(cr);

    cairo_rectangle(cr, vx - 1.5, r.y - 2, 3, r.h + 4);
    if (hot)
        setColour(cr, P[kAccent]);
    else
        setColour(cr, P[kBrightText], 0.85);
    cairo_fill(cr);
}

void PluginWindow::drawToggle(cairo_t* cr, const Rect& r, const char* label, bool on, bool hot,
                              const Rgb& colour, const ToggleLook& look) {
    const Rgb* P = spec.palette;
    roundedRect(cr, r.x, r.y, r.w, r.h, 3);
    if (on)
        setColour(cr, colour, look.onFill);
    else
        setColour(cr, P[kWell]);
    cairo_fill_preserve(cr);
    // A button that is on keeps its own edge under the pointer unless the look asks for the hover
    // edge to win.
    if (on && !(hot && look.hotOverOn))
        setColour(cr, colour, look.onEdge);
    else if (hot)
        setColour(cr, colour, look.hotEdge);
    else
        setColour(cr, P[kOutline]);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // A look with a solid fill can ask for a dark label, as text in the button's own colour would
    // be hard to read on it.
    if (on && look.darkOnLabel)
        setColour(cr, P[kBackgroundBottom]);
    else if (on || hot)
        setColour(cr, colour);
    else
        setColour(cr, P[look.offLabel]);
    drawText(cr, r.x + r.w / 2.0, r.y + r.h - 5, label, look.labelSize, true, Align::Centre);
}

}  // namespace lumbra
