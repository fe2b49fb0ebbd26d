// Plugin window: parameter editing. Key dispatch and typed value entry,
// knob and choice cells under the pointer, nudges and resets, the choice
// menu, and the base pointer and key hooks.
#include "gui/gui.h"

#include <algorithm>
#include <cmath>

#include "gui/gui_internal.h"

namespace lumbra {

using guidetail::clampTo;

// ---------------------------------------------------------------------------
// Keys and value entry

void PluginWindow::onPointerLeave() {
    // A running drag keeps its hover state, so the knob being turned stays marked while the
    // pointer is outside the window.
    if (dragParam >= 0) return;
    hoverParam = -1;
    hoverBarItem = 0;
    dirty = true;
}

// Routes a key to one receiver: the dialog first, then an open value entry, then the overlays.
// Overlays get the command without the text, so typed characters matter only to the first two.
void PluginWindow::handleKey(unsigned long keysym, const char* text, int length) {
    if (dialogOpen) {
        onDialogKey(keysym, text, length);
        return;
    }
    if (entryParam < 0) {
        onOverlayKey(keyCommandFor(keysym));
        return;
    }
    onEntryKey(keysym, text, length);
}

// Closes the entry without writing anything, so a caller that wants the typed value must set it
// first, as the Return branch of onEntryKey does.
void PluginWindow::endEntry() {
    entryParam = -1;
    releaseKeyboard();
    dirty = true;
}

void PluginWindow::onEntryKey(unsigned long keysym, const char* text, int length) {
    const KeyCommand cmd = keyCommandFor(keysym);
    if (cmd == KeyCommand::Escape) {
        endEntry();
        return;
    }
    if (cmd == KeyCommand::Return) {
        // handleKey comes here only with entryParam at zero or above, so the cast cannot wrap.
        const uint32_t p = static_cast<uint32_t>(entryParam);
        const ParamDesc* d = paramRow(p);
        double value = 0;
        // Text that does not parse leaves the entry open with its text intact and the error flag
        // set, so the user can correct it.
        if (d && paramTextToValue(*d, entryText.c_str(), &value)) {
            delegate.guiBeginEdit(p);
            delegate.guiSetParam(p, value);
            delegate.guiEndEdit(p);
            endEntry();
        } else {
            entryError = true;
            dirty = true;
        }
        return;
    }
    if (cmd == KeyCommand::BackSpace) {
        // Fresh means the text is still the one openEntry filled in. Backspace then clears all of
        // it instead of one character.
        if (entryFresh) {
            entryText.clear();
        } else if (!entryText.empty()) {
            // Remove the whole last character, never half of one.
            size_t n = entryText.size() - 1;
            while (n > 0 && (static_cast<unsigned char>(entryText[n]) & 0xC0) == 0x80) --n;
            // For "aé" in UTF-8 (61 C3 A9), n starts at 2, steps back over the continuation byte
            // A9 to 1, and the resize leaves "a".
            entryText.resize(n);
        }
        entryFresh = false;
        entryError = false;
        dirty = true;
        return;
    }
    bool typed = false;
    if (text && length > 0) {
        // One byte that is neither a control code nor DEL is enough to count as typing. Bytes of
        // multi-byte characters are above 0x7F and count too.
        for (int i = 0; i < length && i < 31 && !typed; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            typed = c > 0x1F && c != 0x7F;
        }
        // The first typed character replaces the prefilled value; later ones are added to it. This
        // must come before the append, or the new text would be cleared as well.
        if (typed && entryFresh) {
            entryText.clear();
            entryFresh = false;
        }
        // At most 24 bytes, and never a part of a character.
        appendTypedText(entryText, text, length, 24);
    }
    // Tab, Up and Down do not leave the entry or change the value here; they just clear the error
    // mark.
    if (typed || cmd == KeyCommand::Tab || cmd == KeyCommand::Up || cmd == KeyCommand::Down) {
        entryError = false;
        dirty = true;
    }
}
// ---------------------------------------------------------------------------
// Editing

int PluginWindow::cellAt(double x, double y) const {
    // cells and cellRects run in parallel, and the double bound covers a moment when their sizes
    // differ. The result is a parameter id, not an index into cells.
    for (size_t i = 0; i < cells.size() && i < cellRects.size(); ++i) {
        if (rectContains(cellRects[i], x, y)) return static_cast<int>(cells[i].param);
    }
    return -1;
}

Rect PluginWindow::cellRectFor(uint32_t id) const {
    for (size_t i = 0; i < cells.size() && i < cellRects.size(); ++i) {
        if (cells[i].param == id) return cellRects[i];
    }
    // An id without a cell gets the first cell's rectangle, so the result does not tell a caller
    // that the id was missing.
    return cellRects.empty() ? Rect{} : cellRects.front();
}

// Sends a complete edit gesture. It does not clamp, so the caller must pass a value in range, and
// it must not be used inside a drag, which already has a gesture open.
void PluginWindow::setParamNow(uint32_t id, double value) {
    delegate.guiBeginEdit(id);
    delegate.guiSetParam(id, value);
    delegate.guiEndEdit(id);
}

void PluginWindow::resetParam(uint32_t id) {
    const ParamDesc* d = paramRow(id);
    if (!d) return;
    setParamNow(id, d->defaultValue);
    dirty = true;
    // Forgetting the click keeps a quick third press from counting as another double click.
    lastClickCell = -1;
}

void PluginWindow::nudge(uint32_t id, int n, bool fine) {
    const ParamDesc* d = paramRow(id);
    if (!d) return;
    double v = delegate.guiParamValue(id);
    // Integer and choice values move n whole steps from the nearest integer, and fine has no
    // effect. Others move 2% of the range per step, or 0.5% when fine: over 0 to 100 that is 2 or
    // 0.5.
    if (d->kind == ParamKind::Integer || d->kind == ParamKind::Choice)
        v = std::floor(v + 0.5) + n;
    else
        v = v + (d->max - d->min) * n * (fine ? 0.005 : 0.02);
    v = clampTo(v, d->min, d->max);
    setParamNow(id, v);
    dirty = true;
}

void PluginWindow::openEntry(uint32_t id) {
    const ParamDesc* d = paramRow(id);
    if (!d || d->kind == ParamKind::Choice) return;
    // The browser and the menu are closed because an open entry takes the keys before any overlay
    // would see them.
    browserOpen = false;
    menuParam = -1;
    menuHoverRow = -1;
    entryParam = static_cast<int>(id);
    char text[128];
    if (paramValueToText(*d, delegate.guiParamValue(id), text, sizeof text)) entryText = text;
    else entryText.clear();
    entryError = false;
    entryFresh = true;
    grabKeyboard();
    dirty = true;
}

// Ends the gesture that the press began. Without a drag it does nothing, so a button release can
// call it unconditionally.
void PluginWindow::endDrag() {
    if (dragParam < 0) return;
    delegate.guiEndEdit(static_cast<uint32_t>(dragParam));
    dragParam = -1;
    // Presses on a cell do not set these two fields. They rely on this reset to get a vertical
    // drag with the default scale after a mixer drag.
    dragHorizontal = false;
    dragScale = 0;
    dirty = true;
}

Rect PluginWindow::menuPanel() const {
    if (menuParam < 0) return {};
    const ParamDesc* d = paramRow(static_cast<uint32_t>(menuParam));
    const uint32_t n = d ? d->labelCount : 0;
    const Rect r = cellRectFor(static_cast<uint32_t>(menuParam));
    // Each row is 20 high, with a margin of 4 above and below, so five labels give 108.
    const double h = 20.0 * n + 8;
    const double w = std::max(96.0, r.w - 10);
    const double x = r.x + 5;
    double y0 = r.y + 58;
    // The menu opens below the control, or above it when it would pass the bottom. With r.y 300,
    // height 400 and five labels, 358 + 108 exceeds 392, so y0 becomes 332 - 108 = 224.
    if (y0 + h > spec.height - 8) y0 = r.y + 32 - h;
    return Rect{x, std::max(70.0, y0), w, h};
}

int PluginWindow::menuItemAt(double x, double y) const {
    if (menuParam < 0) return -1;
    const ParamDesc* d = paramRow(static_cast<uint32_t>(menuParam));
    if (!d || d->labelCount == 0) return -1;
    const Rect m = menuPanel();
    for (uint32_t i = 0; i < d->labelCount; ++i) {
        // This row rectangle must stay equal to the one in drawMenu, or clicks would pick a
        // different row than the one shown.
        if (rectContains(Rect{m.x + 4, m.y + 4 + 20.0 * i, m.w - 8, 20}, x, y))
            return static_cast<int>(i);
    }
    return -1;
}

void PluginWindow::stepMenu(int n) {
    if (menuParam < 0) return;
    const uint32_t p = static_cast<uint32_t>(menuParam);
    const ParamDesc* d = paramRow(p);
    if (!d || d->labelCount == 0) return;
    const double c = std::floor(delegate.guiParamValue(p) + 0.5);
    const double t = clampTo(c + n, 0, d->labelCount - 1.0);
    // At either end the clamped target equals the current index, and no empty edit is sent. With
    // three labels, a step down from 2 clamps 3 back to 2.
    if (t == c) return;
    setParamNow(p, t);
    menuHoverRow = static_cast<int>(t);
    dirty = true;
}

void PluginWindow::closeMenu() {
    menuParam = -1;
    menuHoverRow = -1;
    dirty = true;
}

void PluginWindow::drawMenu(cairo_t* cr) {
    const ParamDesc* d = paramRow(static_cast<uint32_t>(menuParam));
    if (!d) return;
    const Rgb* P = spec.palette;
    const Rect m = menuPanel();
    roundedRect(cr, m.x, m.y, m.w, m.h, 5);
    setColour(cr, P[kPanelFill]);
    cairo_fill_preserve(cr);
    setColour(cr, P[kAccent], 0.5);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    const double c = std::floor(delegate.guiParamValue(static_cast<uint32_t>(menuParam)) + 0.5);
    for (uint32_t i = 0; i < d->labelCount; ++i) {
        const Rect row{m.x + 4, m.y + 4 + 20.0 * i, m.w - 8, 20};
        const bool hovered = static_cast<int>(i) == menuHoverRow;
        const bool current = static_cast<double>(i) == c;
        if (hovered || current) {
            roundedRect(cr, row.x, row.y, row.w, row.h, 3);
            setColour(cr, P[kAccent], hovered ? 0.2 : 0.1);
            cairo_fill(cr);
        }
        if (hovered && current) setColour(cr, P[kAccent]);
        else if (hovered) setColour(cr, P[kBrightText]);
        else if (current) setColour(cr, P[kAccent], 0.85);
        else setColour(cr, P[kBrightText], 0.85);
        // A missing label draws as an empty row, which can still be picked.
        const char* label = (d->labels && d->labels[i]) ? d->labels[i] : "";
        drawText(cr, row.x + 8, row.y + 14, label, 10, current, Align::Left);
    }
}

// ---------------------------------------------------------------------------
// Pointer and key hooks

void PluginWindow::onPointerDown(double px, double py, uint32_t button, unsigned long timeMs,
                                 bool shift) {
    // Layout rectangles are in unscaled units, so the window position is divided by the scale
    // before any hit test.
    const double x = px / scale;
    const double y = py / scale;
    const auto isDoubleClick = [&](int p) {
        return p == lastClickCell && (timeMs - lastClickTime) <= 399;
    };

    // The layers are tested from the top down, and each open one consumes the press. The value
    // entry is the exception: a press outside its box closes it and then goes on to whatever lies
    // beneath.
    if (dialogOpen) {
        onDialogPointer(x, y, button);
        return;
    }
    if (entryParam >= 0) {
        const Rect r = cellRectFor(static_cast<uint32_t>(entryParam));
        const bool inBox =
            x >= r.x + 6 && x < r.x + r.w - 6 && y >= r.y + 74 && y < r.y + 96;
        // A first click in the box opens the entry; a second left click within 399 ms must still
        // reset the knob. It therefore closes the entry here and falls through to the double-click
        // branch below.
        if (inBox && !(button == 1 && isDoubleClick(entryParam))) return;
        endEntry();
    }
    if (menuParam >= 0) {
        if (button == 4 || button == 5) {
            stepMenu(button == 4 ? -1 : +1);
            return;
        }
        if (button == 1) {
            const int i = menuItemAt(x, y);
            const bool inside = rectContains(menuPanel(), x, y);
            // The value is set and the panel measured before closeMenu, because both depend on
            // menuParam.
            if (i >= 0) setParamNow(static_cast<uint32_t>(menuParam), i);
            if (i >= 0 || !inside) closeMenu();
            dirty = true;
            return;
        }
        dirty = true;
        return;
    }
    if (browserOpen) {
        onBrowserPointer(x, y, button);
        return;
    }
    if (mixerOpen) {
        onMixerDown(x, y, button, timeMs, shift);
        dirty = true;
        return;
    }
    if (button == 4 || button == 5) {
        const int p = cellAt(x, y);
        if (p >= 0) nudge(static_cast<uint32_t>(p), button == 4 ? +1 : -1, shift);
        return;
    }
    if (onPresetBarPointer(x, y, button)) return;

    const int p = cellAt(x, y);
    if (p < 0) return;
    if (button != 1) {
        lastClickCell = p;
        lastClickTime = timeMs;
        if (button == 3) resetParam(static_cast<uint32_t>(p));
        return;
    }
    const ParamDesc* d = paramRow(static_cast<uint32_t>(p));
    if (!d) return;
    const Rect r = cellRectFor(static_cast<uint32_t>(p));
    if (isDoubleClick(p)) {
        lastClickTime = timeMs;
        // Choice cells skip the reset, so fast clicks on an arrow each step the value.
        if (d->kind != ParamKind::Choice) {
            resetParam(static_cast<uint32_t>(p));
            return;
        }
    } else {
        lastClickCell = p;
        lastClickTime = timeMs;
    }
    if (d->kind == ParamKind::Choice) {
        // The control is inset by 5, with an arrow zone of 18 at each end. For r.x 0 and r.w 110,
        // x below 23 steps back, x above 87 steps on, and the rest opens the menu.
        if (x < r.x + 5 + 18) {
            nudge(static_cast<uint32_t>(p), -1, false);
        } else if (x > r.x + 5 + (r.w - 10) - 18) {
            nudge(static_cast<uint32_t>(p), +1, false);
        } else {
            // menuParam must be set first, since menuItemAt returns -1 without it.
            menuParam = p;
            menuHoverRow = menuItemAt(x, y);
            dirty = true;
        }
        return;
    }
    if (x >= r.x + 6 && x < r.x + r.w - 6 && y >= r.y + 74 && y < r.y + 96) {
        openEntry(static_cast<uint32_t>(p));
        return;
    }
    dragStartY = y;
    dragParam = p;
    dragStartValue = delegate.guiParamValue(static_cast<uint32_t>(p));
    // This gesture stays open until endDrag closes it; onMotion in between sends bare values.
    delegate.guiBeginEdit(static_cast<uint32_t>(p));
    dirty = true;
}

void PluginWindow::onButtonRelease() {
    if (pressedPreset >= 0) {
        onBrowserRelease();
        return;
    }
    endDrag();
}

// Unlike onPointerDown, this uses x and y directly, so they must already be in layout units.
void PluginWindow::onMotion(double x, double y, bool shift) {
    if (dragParam >= 0) {
        const uint32_t p = static_cast<uint32_t>(dragParam);
        const ParamDesc* d = paramRow(p);
        if (!d) return;
        const double delta = dragHorizontal ? x - dragStartX : dragStartY - y;
        const double s = dragScale > 0 ? dragScale : (d->max - d->min) / 200;
        // The value is worked out from the drag's start, so rounding does not pile up. Over 0 to
        // 100 from 50, moving up 40 gives 50 + 40 * 0.5 = 70, or 54 with shift.
        double v = dragStartValue + delta * s * (shift ? 0.2 : 1.0);
        if (d->kind == ParamKind::Integer || d->kind == ParamKind::Choice) v = std::floor(v + 0.5);
        v = clampTo(v, d->min, d->max);
        delegate.guiSetParam(p, v);
        dirty = true;
        return;
    }
    if (dialogOpen) {
        onDialogMotion(x, y);
        return;
    }
    if (menuParam >= 0) {
        const int row = menuItemAt(x, y);
        if (row != menuHoverRow) {
            menuHoverRow = row;
            dirty = true;
        }
        return;
    }
    pointerPos = Point{x, y};
    if (browserOpen) {
        onBrowserMotion(x, y);
        return;
    }
    if (mixerOpen) {
        onMixerMotion(x, y);
        return;
    }
    const int p = cellAt(x, y);
    const int item = presetBarItemAt(x, y);
    if (p != hoverParam || item != hoverBarItem) {
        hoverParam = p;
        hoverBarItem = item;
        dirty = true;
    }
}

void PluginWindow::onOverlayKey(KeyCommand key) {
    // Menu steps are applied at once, so closing the menu with Escape keeps the last value rather
    // than restoring the first.
    if (menuParam >= 0) {
        if (key == KeyCommand::Up) stepMenu(-1);
        else if (key == KeyCommand::Down) stepMenu(+1);
        else closeMenu();
        return;
    }
    if (mixerOpen) {
        mixerOpen = false;
        dirty = true;
        return;
    }
    if (browserOpen) {
        if (key == KeyCommand::Up) scrollBrowser(-1);
        else if (key == KeyCommand::Down) scrollBrowser(+1);
        else {
            browserOpen = false;
            dirty = true;
        }
    }
}

}  // namespace lumbra
