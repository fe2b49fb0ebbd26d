// Preset bar: the row below the panels that shows the loaded preset, steps
// through the list, opens the browser, the save dialog and the mixer, and
// shows a tag while mixer strips are held.
#include "gui/gui.h"

#include <cstdio>
#include <string>

namespace lumbra {

namespace {

double centreX(const Rect& r) { return r.x + r.w / 2.0; }
double centreY(const Rect& r) { return r.y + r.h / 2.0; }

// Fills the box but keeps its path, so the caller must set the outline colour and call
// cairo_stroke next. Without that stroke the rounded rectangle would stay in the path and join the
// next shape.
void buttonBox(cairo_t* cr, const Rect& r, const Rgb& fill) {
    roundedRect(cr, r.x, r.y, r.w, r.h, 4);
    setColour(cr, fill);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
}

}  // namespace

// Hover numbers are those of presetBarItemAt: 1 previous, 2 next, 3 name, 4 save, 5 mixer, 6
// held-strips tag. Change both together, or the wrong control lights up.
void PluginWindow::drawPresetBar(cairo_t* cr) {
    const Rgb* P = spec.palette;
    const double T = presetBarTop;

    setColour(cr, P[kDimText]);
    drawText(cr, 16, T + 21, presetBarLabel(), 9, true, Align::Left);

    // Previous and next arrows.
    for (int item = 1; item <= 2; ++item) {
        const Rect& r = item == 1 ? prevRect : nextRect;
        const bool hot = hoverBarItem == item;
        buttonBox(cr, r, P[kPanelFill]);
        if (hot)
            setColour(cr, P[kAccent], 0.7);
        else
            setColour(cr, P[kOutline]);
        cairo_stroke(cr);
        const double cx = centreX(r);
        const double cy = centreY(r);
        // Mirrors one triangle for both arrows: with 1 the upright edge is right of centre and the
        // tip points left, with -1 the reverse.
        const double dir = item == 1 ? 1.0 : -1.0;
        cairo_new_path(cr);
        cairo_move_to(cr, cx + 3.15 * dir, cy - 4.5);
        cairo_line_to(cr, cx + 3.15 * dir, cy + 4.5);
        cairo_line_to(cr, cx - 3.15 * dir, cy);
        cairo_close_path(cr);
        setColour(cr, hot ? P[kAccent] : P[kLabelText]);
        cairo_fill(cr);
    }

    // Name box.
    buttonBox(cr, nameRect, P[kPanelFill]);
    if (hoverBarItem == 3 || browserOpen)
        setColour(cr, P[kAccent], 0.7);
    else
        setColour(cr, P[kOutline]);
    cairo_stroke(cr);
    setColour(cr, P[kAccent]);
    drawText(cr, centreX(nameRect), nameRect.y + 21, presetBarName().c_str(), 13, true,
             Align::Centre);
    {
        const double tx = nameRect.x + nameRect.w - 12;
        const double ty = centreY(nameRect);
        cairo_new_path(cr);
        cairo_move_to(cr, tx - 4, ty - 2.8);
        cairo_line_to(cr, tx + 4, ty - 2.8);
        cairo_line_to(cr, tx, ty + 2.8);
        cairo_close_path(cr);
        setColour(cr, P[kDimText]);
        cairo_fill(cr);
    }

    // SAVE, and MIXER when the strips exist.
    auto textButton = [&](const Rect& r, const char* label, bool active) {
        buttonBox(cr, r, P[kPanelFill]);
        if (active)
            setColour(cr, P[kAccent], 0.7);
        else
            setColour(cr, P[kOutline]);
        cairo_stroke(cr);
        setColour(cr, active ? P[kAccent] : P[kLabelText]);
        drawText(cr, centreX(r), r.y + 20, label, 10, true, Align::Centre);
    };
    textButton(saveRect, "SAVE", hoverBarItem == 4 || dialogOpen);
    // The mixer button and the tag need strips, so anything drawn for every instrument must come
    // before this return.
    if (!hasStrips()) return;
    textButton(mixerRect, "MIXER", hoverBarItem == 5 || mixerOpen);

    if (!anyStripHeld()) return;
    const Rect& r = holdsRect;
    roundedRect(cr, r.x, r.y, r.w, r.h, 4);
    setColour(cr, P[kAccent], 0.16);
    cairo_fill_preserve(cr);
    setColour(cr, P[kAccent], hoverBarItem == 6 ? 1.0 : 0.75);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    bool soloed = false;
    // One soloed strip is enough to choose the solo label, even if others are muted. The second
    // bound keeps the index inside the vector whatever stripCount says.
    for (int i = 0; i < spec.stripCount && i < static_cast<int>(stripSoloed.size()); ++i)
        if (stripSoloed[i]) soloed = true;
    setColour(cr, P[kAccent]);
    // Moved 7 units left of centre to leave room for the cross near the right edge.
    drawText(cr, centreX(r) - 7, r.y + 20, soloed ? "SOLO ON" : "MUTE ON", 10, true,
             Align::Centre);
    const double kx = r.x + r.w - 14;
    const double ky = centreY(r);
    cairo_new_path(cr);
    cairo_move_to(cr, kx - 4, ky - 4);
    cairo_line_to(cr, kx + 4, ky + 4);
    cairo_move_to(cr, kx + 4, ky - 4);
    cairo_line_to(cr, kx - 4, ky + 4);
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
}

// An index that is negative or past the end of the list reads as Init, without the edited mark.
// The buffer holds 159 bytes of text, so longer names are cut.
std::string PluginWindow::presetBarName() const {
    char name[160];
    const std::vector<GuiPreset>& presets = delegate.guiPresets();
    const int cur = delegate.guiCurrentPreset();
    if (cur >= 0 && static_cast<size_t>(cur) < presets.size())
        std::snprintf(name, sizeof name, "%s%s", presets[cur].name.c_str(),
                      delegate.guiPresetEdited() ? " *" : "");
    else
        std::snprintf(name, sizeof name, "Init");
    return name;
}

void PluginWindow::stepPreset(int n) {
    // Signed on purpose: the remainder below must be able to go negative, which size_t cannot.
    const long count = static_cast<long>(delegate.guiPresets().size());
    if (count < 1) return;
    const long cur = delegate.guiCurrentPreset();
    long target;
    // With no current preset, a step of +1 gives (1 - 1) % count = 0, the first preset, and -1
    // wraps to the last.
    if (cur < 0)
        target = n >= 1 ? (n - 1) % count : n % count;
    else
        target = (cur + n) % count;
    // The remainder keeps the sign of the dividend: with 5 presets, stepping -1 from 0 gives -1,
    // and adding 5 gives 4. Stepping +1 from 4 gives 5 % 5 = 0 and needs no correction.
    if (target < 0) target += count;
    // A preset never stores a held level: the holds end before it loads.
    clearHolds();
    dirty = true;
    delegate.guiLoadPreset(static_cast<int>(target));
    // Marked again because a tick that ran during the load would have cleared the first mark.
    dirty = true;
}

// Items 5 and 6 are tested under the same conditions that drawPresetBar uses to show them, so a
// hidden control never becomes hot. Zero means no item.
int PluginWindow::presetBarItemAt(double x, double y) const {
    if (rectContains(prevRect, x, y)) return 1;
    if (rectContains(nextRect, x, y)) return 2;
    if (rectContains(nameRect, x, y)) return 3;
    if (rectContains(saveRect, x, y)) return 4;
    if (hasStrips()) {
        if (rectContains(mixerRect, x, y)) return 5;
        if (anyStripHeld() && rectContains(holdsRect, x, y)) return 6;
    }
    return 0;
}

// Returns true when the press was used, so false leaves it to the caller.
bool PluginWindow::onPresetBarPointer(double x, double y, uint32_t button) {
    if (rectContains(prevRect, x, y)) {
        stepPreset(-1);
        return true;
    }
    if (rectContains(nextRect, x, y)) {
        stepPreset(+1);
        return true;
    }
    if (rectContains(saveRect, x, y)) {
        openSaveDialog();
        return true;
    }
    if (rectContains(nameRect, x, y)) {
        openBrowser();
        return true;
    }
    // The arrows, save and name box above answer to any button; what follows takes button 1 only.
    if (button != 1) return false;
    if (hasStrips() && rectContains(mixerRect, x, y)) {
        openMixer();
        return true;
    }
    if (hasStrips() && anyStripHeld() && rectContains(holdsRect, x, y)) {
        clearHolds();
        return true;
    }
    // The version text has no item number in presetBarItemAt, so it is clickable without a hover
    // state. The delegate's default handler does nothing.
    if (rectContains(versionRect, x, y)) {
        delegate.guiVersionClicked();
        return true;
    }
    return false;
}

}  // namespace lumbra
