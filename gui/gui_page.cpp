// Plugin window: page layout, the repaint check and the drawing of the page
// (background, header with its ornament, panels and their cells, help line).
#include "gui/gui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gui/gui_internal.h"

namespace lumbra {

using guidetail::clampTo;
using guidetail::kPi;

// ---------------------------------------------------------------------------
// Repaint check

bool PluginWindow::needsRepaint() {
    if (dirty) return true;
    // The second bound keeps the index inside lastDrawnValues when it holds fewer entries than
    // there are parameters; those beyond its end are not compared.
    for (uint32_t i = 0; i < spec.paramCount && i < lastDrawnValues.size(); ++i) {
        if (std::fabs(delegate.guiParamValue(i) - lastDrawnValues[i]) > 1e-9) return true;
    }
    if (delegate.guiVoiceCount() != lastVoiceCount) return true;
    // These keep frames coming while there is activity or a meter hold to show, even if no
    // parameter or voice count has changed.
    if (activity > 0.001 || meterHold > 0) return true;
    if (spec.ornament && spec.ornament->animating(delegate.guiEventCounter())) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Layout

void PluginWindow::buildLayout() {
    // y is the top of the next row, starting below the header rule at 65.5. Rows are appended to
    // panels, cells and cellRects, so those lists must be empty beforehand or the page would hold
    // its panels twice.
    double y = 74;
    const int cw = spec.contentWidth;
    for (int r = 0; r < spec.rows; ++r) {
        const int n = spec.rowCount ? spec.rowCount[r] : 0;
        // An empty row places nothing but still adds 8 pixels of space, so it can serve as a
        // spacer.
        if (n <= 0) {
            y += 8;
            continue;
        }
        const bool lastRow = (r == spec.rows - 1);
        const PanelSpec* first = &spec.panels[spec.rowStart ? spec.rowStart[r] : 0];
        // Rows above the last are stretched to the right margin. The last gets 0, which keeps its
        // natural width and leaves the remainder to the meter.
        const PanelRow row =
            placePanelRow(first, static_cast<size_t>(n), 16, y, lastRow ? 0.0 : cw + 16.0);
        // endX already includes the gap after the last panel. With cw = 900 and one four-column
        // panel, 352 wide, endX is 16 + 352 + 8 = 376, so the meter is 916 - 376 = 540 wide.
        if (lastRow) meterBox = Rect{row.endX, y, cw + 16 - row.endX, row.height};
        y += row.height + 8;
    }
    // The row loop has already added 8, so after a placed row the preset bar starts 10 below its
    // panels. The bar's controls are 32 high and the help line starts at 36, which leaves 4
    // between them.
    const double t = y + 2;
    presetBarTop = static_cast<int>(t);
    helpLineTop = static_cast<int>(t) + 36;
    prevRect = Rect{78, t, 26, 32};
    nameRect = Rect{108, t, 300, 32};
    nextRect = Rect{412, t, 26, 32};
    saveRect = Rect{452, t, 58, 32};
    mixerRect = Rect{518, t, 62, 32};
    holdsRect = Rect{590, t, 104, 32};
    versionRect = Rect{cw + 16.0 - 56, 33, 56, 14};
}

// ---------------------------------------------------------------------------
// Drawing

void PluginWindow::drawFrame(cairo_t* cr) {
    // Painted back to front: the page first, then whichever overlays are open, each covering what
    // came before. The save dialog comes last so that it lies on top of the browser, mixer and
    // menu.
    drawBackground(cr);
    drawHeader(cr);
    for (const Panel& panel : panels) drawPanel(cr, panel);
    drawMeter(cr);
    drawPresetBar(cr);
    drawHelpLine(cr);
    if (browserOpen) drawBrowser(cr);
    if (mixerOpen) drawMixer(cr);
    if (menuParam >= 0) drawMenu(cr);
    if (dialogOpen) drawSaveDialog(cr);
}

void PluginWindow::drawBackground(cairo_t* cr) {
    const Rgb* P = spec.palette;
    cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, 0, spec.height);
    cairo_pattern_add_color_stop_rgb(bg, 0, P[kBackgroundTop].r, P[kBackgroundTop].g, P[kBackgroundTop].b);
    cairo_pattern_add_color_stop_rgb(bg, 1, P[kBackgroundBottom].r, P[kBackgroundBottom].g, P[kBackgroundBottom].b);
    cairo_set_source(cr, bg);
    cairo_rectangle(cr, 0, 0, width, spec.height);
    cairo_fill(cr);
    // The cairo context holds its own reference to the pattern while it is the source; this
    // releases the one from the create call, which would otherwise leak with each repaint.
    cairo_pattern_destroy(bg);
}

void PluginWindow::drawHeader(cairo_t* cr) {
    const Rgb* P = spec.palette;
    if (spec.ornament) {
        uint32_t limit = delegate.guiVoiceLimit();
        // Avoids a division by zero when the delegate reports no limit.
        if (limit == 0) limit = 1;
        const uint32_t voices = delegate.guiVoiceCount();
        OrnamentContext ctx;
        ctx.width = width;
        ctx.height = kHeaderHeight;
        ctx.palette = spec.palette;
        // The share of voices in use, so 4 of 16 gives 0.25. It is capped at 1 in case the count
        // exceeds the limit.
        ctx.activity = std::min(static_cast<double>(voices) / limit, 1.0);
        ctx.eventCounter = delegate.guiEventCounter();
        // Save and restore confine the clip to the ornament. Without the restore, everything drawn
        // after it below the header would be cut off.
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, width, kHeaderHeight);
        cairo_clip(cr);
        spec.ornament->draw(cr, ctx);
        cairo_restore(cr);
    }
    const char* titleA = spec.titleA ? spec.titleA : "";
    const char* titleB = spec.titleB ? spec.titleB : "";
    setColour(cr, P[kBrightText]);
    drawText(cr, 16, 46, titleA, 30, true, Align::Left);
    // Measured at the same size and with the same flag as it was drawn, so the second title part
    // starts 2 pixels after the first, whatever the text.
    const double w = textWidth(cr, titleA, 30, true);
    setColour(cr, P[kAccent]);
    drawText(cr, 16 + w + 2, 46, titleB, 30, true, Align::Left);

    const double right = spec.contentWidth + 16;
    setColour(cr, P[kDimText]);
    drawText(cr, right, 30, spec.subtitle ? spec.subtitle : "", 9, true, Align::Right);
    char version[64];
    std::snprintf(version, sizeof version, "v%s", spec.version ? spec.version : "");
    drawText(cr, right, 44, version, 9, false, Align::Right);

    setColour(cr, P[kOutline]);
    cairo_set_line_width(cr, 1);
    // Drops any path left by earlier drawing so that it isn't stroked along with the rule. The
    // half-pixel y centres the 1-pixel line on a pixel row at unit scale, which keeps it sharp.
    cairo_new_path(cr);
    cairo_move_to(cr, 16, 65.5);
    cairo_line_to(cr, right, 65.5);
    cairo_stroke(cr);
}

// The box goes down first and the cells on top. The cols test must come before panelCellRect(),
// which divides by the column count.
void PluginWindow::drawPanel(cairo_t* cr, const Panel& panel) {
    drawPanelBox(cr, panel);
    const PanelSpec* ps = panel.spec;
    if (!ps || ps->cols <= 0) return;
    for (size_t k = 0; k < ps->count; ++k)
        drawCell(cr, panelCellRect(panel, k), static_cast<uint32_t>(ps->params[k]));
}

void PluginWindow::drawPanelBox(cairo_t* cr, const Panel& panel) {
    const Rgb* P = spec.palette;
    const Rect& r = panel.rect;
    roundedRect(cr, r.x, r.y, r.w, r.h, 5);
    setColour(cr, P[kPanelFill]);
    cairo_fill_preserve(cr);
    setColour(cr, P[kOutline]);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    const PanelSpec* ps = panel.spec;
    if (!ps) return;
    setColour(cr, P[kAccent], 0.85);
    drawText(cr, r.x + 10, r.y + 16, ps->title ? ps->title : "", 10, true, Align::Left);
}

// Cells are 84 by 96; the extra 16 is 8 at either side, and the extra 32 is 24 for the title and 8
// below. Three columns by two rows give 268 by 224. panelCellRect() relies on the same numbers, so
// change them together.
Rect PluginWindow::panelRectAt(const PanelSpec& ps, double x, double y) {
    return Rect{x, y, ps.cols * 84.0 + 16, ps.rows * 96.0 + 32};
}

// Places count consecutive specs from left to right and records their cells for later use. A
// positive stretchRight is the x coordinate where the last panel must end, not a width; 0 leaves
// the natural widths. The returned height is that of the tallest panel.
PluginWindow::PanelRow PluginWindow::placePanelRow(const PanelSpec* first, size_t count,
                                                   double x, double y, double stretchRight) {
    PanelRow row;
    for (size_t m = 0; m < count; ++m) {
        const PanelSpec* ps = &first[m];
        Rect rect = panelRectAt(*ps, x, y);
        if (stretchRight > 0 && m + 1 == count) rect.w = stretchRight - x;
        row.height = std::max(row.height, rect.h);
        panels.push_back(Panel{ps, rect});
        // A panel without columns keeps its box but gets no cells, which also avoids a modulo by
        // zero.
        if (ps->cols > 0) {
            for (size_t k = 0; k < ps->count; ++k) {
                // Cells fill row by row: with three columns, k = 5 lands in column 2 of row 1.
                const uint32_t col = static_cast<uint32_t>(k % static_cast<size_t>(ps->cols));
                const int32_t cr = static_cast<int32_t>(k / static_cast<size_t>(ps->cols));
                cells.push_back(Cell{static_cast<uint32_t>(ps->params[k]), col, cr, 1});
                // Uses panels.back(), so the panel must be pushed, with its stretched width
                // already set, before its cells. cells and cellRects grow together and share an
                // index.
                cellRects.push_back(panelCellRect(panels.back(), k));
            }
        }
        x += rect.w + 8;
    }
    row.endX = x;
    return row;
}

// Shared start of an overlay: dims the whole page, then draws an opaque-filled box at p with its
// title. titleX and titleY are offsets from the box's corner, not page coordinates.
void PluginWindow::drawOverlayBackdrop(cairo_t* cr, const Rect& p, double frameAlpha,
                                       const char* title, double titleX, double titleY) const {
    const Rgb* P = spec.palette;
    setColour(cr, P[kBackgroundBottom], 0.88);
    cairo_rectangle(cr, 0, 0, width, spec.height);
    cairo_fill(cr);
    roundedRect(cr, p.x, p.y, p.w, p.h, 6);
    setColour(cr, P[kPanelFill]);
    cairo_fill_preserve(cr);
    setColour(cr, P[kAccent], frameAlpha);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    setColour(cr, P[kAccent]);
    drawText(cr, p.x + titleX, p.y + titleY, title ? title : "", 11, true, Align::Left);
}

// Needs a panel with a spec and at least one column; both callers check cols first. With three
// columns, k = 4 is column 1 of row 1, so the cell starts at r.x + 92 and r.y + 120.
Rect PluginWindow::panelCellRect(const Panel& panel, size_t k) {
    const Rect& r = panel.rect;
    const size_t cols = static_cast<size_t>(panel.spec->cols);
    const double col = static_cast<double>(k % cols);
    const double row = static_cast<double>(k / cols);
    return Rect{r.x + 8 + col * 84, r.y + 24 + row * 96, 84, 96};
}

// Rejects an index without a parameter row before asking the delegate for its value.
void PluginWindow::drawCell(cairo_t* cr, const Rect& rect, uint32_t p) {
    if (!paramRow(p)) return;
    drawCellWith(cr, rect, p, delegate.guiParamValue(p));
}

// Draws one cell from the value passed in rather than reading the delegate, so a caller can supply
// its own. It checks the index again because it can be called without drawCell().
void PluginWindow::drawCellWith(cairo_t* cr, const Rect& rect, uint32_t p, double v) {
    const ParamDesc* d = paramRow(p);
    if (!d) return;
    const Rgb* P = spec.palette;
    const double cx = rect.x + rect.w / 2;
    // The dragged parameter counts too, so a knob stays lit when the pointer leaves its cell
    // during a drag.
    const bool hot = static_cast<int>(p) == hoverParam || static_cast<int>(p) == dragParam;

    // Label: upper-cased, one line when it fits, else split at the blank
    // nearest its middle, else smaller.
    char label[64];
    upperAscii(d->name, label, sizeof label);
    setColour(cr, hot ? P[kBrightText] : P[kLabelText]);
    if (rect.w - 6 >= textWidth(cr, label, 8.5, true)) {
        drawText(cr, cx, rect.y + 14, label, 8.5, true, Align::Centre);
    } else {
        const size_t len = std::strlen(label);
        int split = -1;
        double best = 0;
        for (size_t i = 0; i < len; ++i) {
            if (label[i] != ' ') continue;
            // "FILTER ENV AMOUNT" has length 17 and middle 8.5. Its blanks at 6 and 10 are 2.5 and
            // 1.5 away, so it splits at 10 into "FILTER ENV" and "AMOUNT". On a tie the earlier
            // blank stays.
            const double dist = std::fabs(static_cast<double>(i) - len / 2.0);
            if (split < 0 || dist < best) {
                split = static_cast<int>(i);
                best = dist;
            }
        }
        if (split >= 0) {
            // Overwriting the blank with a terminator turns the one buffer into two strings, the
            // second starting at split + 1.
            label[split] = '\0';
            drawText(cr, cx, rect.y + 10, label, 8, true, Align::Centre);
            drawText(cr, cx, rect.y + 19, label + split + 1, 8, true, Align::Centre);
        } else {
            drawText(cr, cx, rect.y + 14, label, 7, true, Align::Centre);
        }
    }

    char valueText[128];
    if (!paramValueToText(*d, v, valueText, sizeof valueText))
        std::snprintf(valueText, sizeof valueText, "--");

    // Choice parameters get a box with two step arrows and return here, so the knob and the typed
    // entry below apply to the other kinds.
    if (d->kind == ParamKind::Choice) {
        const Rect box{rect.x + 5, rect.y + 34, rect.w - 10, 22};
        roundedRect(cr, box.x, box.y, box.w, box.h, 3);
        setColour(cr, P[kWell]);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 1);
        if (hot) setColour(cr, P[kAccent], 0.7);
        else setColour(cr, P[kOutline]);
        cairo_stroke(cr);
        const double ay = rect.y + 45;
        const double cx1 = box.x + 9;
        const double cx2 = box.x + box.w - 9;
        setColour(cr, P[kDimText]);
        // Clears leftovers before the left arrow. The right one needs no such call, because
        // cairo_fill() empties the path.
        cairo_new_path(cr);
        cairo_move_to(cr, cx1 + 2.45, ay - 3.5);
        cairo_line_to(cr, cx1 + 2.45, ay + 3.5);
        cairo_line_to(cr, cx1 - 2.45, ay);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_move_to(cr, cx2 - 2.45, ay - 3.5);
        cairo_line_to(cr, cx2 - 2.45, ay + 3.5);
        cairo_line_to(cr, cx2 + 2.45, ay);
        cairo_close_path(cr);
        cairo_fill(cr);
        setColour(cr, P[kBrightText]);
        drawText(cr, box.x + box.w / 2, rect.y + 49, valueText, 10, false, Align::Centre);
        return;
    }

    const double cy = rect.y + 46;
    // An empty or reversed range gives 0 instead of dividing by zero, and the clamp keeps
    // out-of-range values on the track.
    double t = d->max > d->min ? (v - d->min) / (d->max - d->min) : 0;
    t = clampTo(t, 0, 1);
    // Cairo's angles run clockwise on screen, as y points down. The track covers 270 degrees from
    // lower left to lower right; t = 0.5 gives 1.5 * kPi, straight up.
    const double a = 0.75 * kPi + 1.5 * kPi * t;
    cairo_set_line_width(cr, 3);
    setColour(cr, P[kTrack]);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, 21, 0.75 * kPi, 2.25 * kPi);
    cairo_stroke(cr);
    setColour(cr, P[kAccent]);
    cairo_new_path(cr);
    // Ranges that go below zero fill from the top, which is the middle of the range. For -12 to
    // 12, v = -6 gives t = 0.25 and a = 1.125 * kPi, left of the top. That side needs
    // cairo_arc_negative(), since cairo_arc() would add a full turn and go round the other way.
    if (d->min < -0.0001) {
        if (a >= 1.5 * kPi) cairo_arc(cr, cx, cy, 21, 1.5 * kPi, a);
        else cairo_arc_negative(cr, cx, cy, 21, 1.5 * kPi, a);
    } else {
        cairo_arc(cr, cx, cy, 21, 0.75 * kPi, a);
    }
    cairo_stroke(cr);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, 16, 0, 2 * kPi);
    setColour(cr, P[kWell]);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    if (hot) setColour(cr, P[kAccent], 0.6);
    else setColour(cr, P[kOutline]);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 2);
    setColour(cr, P[kBrightText]);
    // The pointer runs from radius 6 to 14, inside the disc of radius 16, at the same angle as the
    // end of the value arc.
    cairo_move_to(cr, cx + 6 * std::cos(a), cy + 6 * std::sin(a));
    cairo_line_to(cr, cx + 14 * std::cos(a), cy + 14 * std::sin(a));
    cairo_stroke(cr);

    // While this parameter is being typed into, the entry box replaces its value text; the knob
    // above still shows v.
    if (static_cast<int>(p) == entryParam) {
        const Rect box{rect.x + 6, rect.y + 74, rect.w - 12, 22};
        roundedRect(cr, box.x, box.y, box.w, box.h, 3);
        setColour(cr, P[kWell]);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 1);
        if (entryError) cairo_set_source_rgb(cr, 0.85, 0.3, 0.3);
        else setColour(cr, P[kAccent], 0.9);
        cairo_stroke(cr);
        // A fresh entry has a highlight behind its text and no cursor bar. Once it is no longer
        // fresh, the bar is appended to a copy, so it never gets into entryText.
        if (entryFresh && !entryText.empty()) {
            roundedRect(cr, box.x + 4, box.y + 4, box.w - 8, 14, 2);
            setColour(cr, P[kAccent], 0.35);
            cairo_fill(cr);
        }
        std::string shown = entryText;
        if (!entryFresh) shown += "|";
        setColour(cr, P[kBrightText]);
        drawText(cr, box.x + box.w / 2, rect.y + 89, shown.c_str(), 9.5, false, Align::Centre);
    } else {
        if (hot) setColour(cr, P[kAccent]);
        else setColour(cr, P[kBrightText], 0.85);
        drawText(cr, cx, rect.y + 86, valueText, 9.5, false, Align::Centre);
    }
}

// Picks the most specific text: the hovered parameter's description, then the current preset's,
// then a general hint. A missing description falls through to the next choice.
std::string PluginWindow::helpText() const {
    if (hoverParam >= 0) {
        const ParamDesc* d = paramRow(static_cast<uint32_t>(hoverParam));
        if (d && d->description) return d->description;
    }
    const std::vector<GuiPreset>& presets = delegate.guiPresets();
    const int current = delegate.guiCurrentPreset();
    // The sign is tested before the cast, because a negative index cast to size_t would become a
    // huge number. An index outside the list leads to the general hint.
    if (current >= 0 && static_cast<size_t>(current) < presets.size() &&
        !presets[static_cast<size_t>(current)].description.empty())
        return presets[static_cast<size_t>(current)].description;
    if (hasStrips())
        return "Drag a knob to edit, double-click to reset, shift-drag for fine control. "
               "Click a value to type one. MIXER balances the layers.";
    return "Drag a knob to edit, double-click to reset, shift-drag for fine control. "
           "Click a menu to pick from the list, its arrows to step. Click a value to type one.";
}

void PluginWindow::drawHelpLine(cairo_t* cr) {
    // Between the page's 16-pixel margins.
    const std::string text = helpLineText(cr, helpText(), spec.contentWidth, kHelpLineSize);
    setColour(cr, spec.palette[kDimText]);
    // Uses the size that was passed to helpLineText(), so the text is prepared and drawn at one
    // size; change both together.
    drawText(cr, 16, helpLineTop + 16, text.c_str(), kHelpLineSize, false, Align::Left);
}

}  // namespace lumbra
