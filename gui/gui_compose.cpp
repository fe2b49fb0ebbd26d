// Plugin window: frames composed from the still layer and the parts of the
// page that changed, so an animating window redraws a header, a meter and a
// knob instead of the whole page.
//
// Exactness rests on three things. The still layer holds only parts that
// are drawn before every changing part they could touch (backdrop, header
// without ornament, panel boxes and titles), checked against the changing
// parts' ink. A changed region is restored from the still layer and every
// changing part whose ink meets it is drawn again, clipped to it, in
// drawFrame's order, so each pixel sees the same operations as in a whole
// frame. The header ornament and the meter's sample advance once per frame:
// both are changing parts every frame, so each lies whole in one region and
// is drawn exactly once.
#include "gui/gui.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace lumbra {

namespace {

using PixelRect = PluginWindow::PixelRect;

// Extra pixels around every ink box: antialiasing and the hinting
// differences between the recording surface and the back buffer.
constexpr int kInkMargin = 2;

bool isEmpty(const PixelRect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

bool overlaps(const PixelRect& a, const PixelRect& b) {
    return !isEmpty(a) && !isEmpty(b) && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 &&
           b.y0 < a.y1;
}

PixelRect bounding(const PixelRect& a, const PixelRect& b) {
    if (isEmpty(a)) return b;
    if (isEmpty(b)) return a;
    return PixelRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                     std::max(a.y1, b.y1)};
}

// Adds r to a list of pairwise disjoint rectangles, merging every one it
// meets into it, so the list stays disjoint.
void addDamage(std::vector<PixelRect>& list, PixelRect r) {
    if (isEmpty(r)) return;
    for (size_t i = 0; i < list.size();) {
        if (overlaps(list[i], r)) {
            r = bounding(r, list[i]);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            i = 0;
        } else {
            ++i;
        }
    }
    list.push_back(r);
}

PixelRect withinBuffer(double x0, double y0, double x1, double y1, int w, int h) {
    PixelRect r;
    r.x0 = std::max(0, static_cast<int>(std::floor(x0)) - kInkMargin);
    r.y0 = std::max(0, static_cast<int>(std::floor(y0)) - kInkMargin);
    r.x1 = std::min(w, static_cast<int>(std::ceil(x1)) + kInkMargin);
    r.y1 = std::min(h, static_cast<int>(std::ceil(y1)) + kInkMargin);
    if (isEmpty(r)) return {};
    return r;
}

// The back-buffer pixels the drawing calls leave ink on, as a recording
// surface with the window's transformation bounds them.
template <typename Draw>
PixelRect recordedInk(double scale, int w, int h, Draw&& draw) {
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = cairo_create(recording);
    cairo_scale(cr, scale, scale);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    draw(cr);
    cairo_destroy(cr);
    double x = 0, y = 0, iw = 0, ih = 0;
    cairo_recording_surface_ink_extents(recording, &x, &y, &iw, &ih);
    cairo_surface_destroy(recording);
    if (!(iw > 0) || !(ih > 0)) return {};
    return withinBuffer(x, y, x + iw, y + ih, w, h);
}

bool sameColour(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

bool sameRect(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

const char* orEmpty(const char* text) { return text ? text : ""; }

// The fields of a row that a cell's drawing reads.
bool sameDrawnRow(const ParamDesc& a, const ParamDesc& b) {
    return a.name == b.name && a.min == b.min && a.max == b.max && a.kind == b.kind &&
           a.logMin == b.logMin && a.logMax == b.logMax && a.unit == b.unit &&
           a.labels == b.labels && a.labelCount == b.labelCount;
}

bool sameShown(const PluginWindow::CellShown& a, const PluginWindow::CellShown& b) {
    return a.row == b.row && sameDrawnRow(a.drawn, b.drawn) && a.value == b.value &&
           a.hot == b.hot && a.entry == b.entry &&
           a.entryFresh == b.entryFresh && a.entryError == b.entryError &&
           a.entryText == b.entryText;
}

}  // namespace

bool PluginWindow::composesFrames() const { return typeid(*this) == typeid(PluginWindow); }

bool PluginWindow::overlayShown() const {
    return browserOpen || mixerOpen || menuParam >= 0 || dialogOpen;
}

PluginWindow::PixelRect PluginWindow::pixelsOf(const Rect& r) const {
    if (!backSurface || !(r.w > 0) || !(r.h > 0)) return {};
    return withinBuffer(r.x * scale, r.y * scale, (r.x + r.w) * scale, (r.y + r.h) * scale,
                        cairo_image_surface_get_width(backSurface),
                        cairo_image_surface_get_height(backSurface));
}

void PluginWindow::paintWithDrawFrame() {
    cairo_save(backCr);
    cairo_scale(backCr, scale, scale);
    cairo_set_line_join(backCr, CAIRO_LINE_JOIN_ROUND);
    drawFrame(backCr);
    cairo_restore(backCr);
}

void PluginWindow::paintWholeFrame() {
    if (!backCr) return;
    damage.clear();
    if (composesFrames() && !overlayShown()) {
        if (!stillKeyCurrent()) rebuildStill();
        overlayWasShown = false;
        if (composeFrame(true)) return;
    }
    paintWithDrawFrame();
    shownKnown = false;
    overlayWasShown = overlayShown();
}

bool PluginWindow::paintBackBuffer() {
    if (!backCr) return false;
    if (!composesFrames() || overlayShown() || overlayWasShown || !shownKnown ||
        !stillKeyCurrent()) {
        paintWholeFrame();
        return true;
    }
    damage.clear();
    if (composeFrame(false)) return false;
    paintWithDrawFrame();
    shownKnown = false;
    return true;
}

bool PluginWindow::stillKeyCurrent() const {
    const StillKey& k = stillKey;
    if (!stillValid || !stillSurface || !backSurface) return false;
    if (cairo_image_surface_get_width(stillSurface) != cairo_image_surface_get_width(backSurface) ||
        cairo_image_surface_get_height(stillSurface) != cairo_image_surface_get_height(backSurface))
        return false;
    if (k.scale != scale || k.width != width || k.height != spec.height ||
        k.contentWidth != spec.contentWidth || k.ornament != (spec.ornament != nullptr))
        return false;
    for (int i = 0; i < kPaletteSize; ++i)
        if (!sameColour(k.palette[i], spec.palette[i])) return false;
    if (k.header[0] != orEmpty(spec.titleA) || k.header[1] != orEmpty(spec.titleB) ||
        k.header[2] != orEmpty(spec.subtitle) || k.header[3] != orEmpty(spec.version))
        return false;
    if (k.panels.size() != panels.size()) return false;
    for (size_t i = 0; i < panels.size(); ++i) {
        if (k.panels[i].spec != panels[i].spec || !sameRect(k.panels[i].rect, panels[i].rect))
            return false;
        const PanelSpec* ps = panels[i].spec;
        if (ps && (k.titles[i] != orEmpty(ps->title) || k.counts[i] != ps->count ||
                   k.cols[i] != ps->cols))
            return false;
    }
    return true;
}

void PluginWindow::destroyStill() {
    if (stillSurface) cairo_surface_destroy(stillSurface);
    stillSurface = nullptr;
    stillValid = false;
    shownKnown = false;
}

void PluginWindow::rebuildStill() {
    destroyStill();
    const int w = cairo_image_surface_get_width(backSurface);
    const int h = cairo_image_surface_get_height(backSurface);
    stillSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(stillSurface);
    cairo_scale(cr, scale, scale);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    drawBackground(cr);
    if (!spec.ornament) drawHeader(cr);
    for (const Panel& panel : panels) drawPanelBox(cr, panel);
    cairo_destroy(cr);

    StillKey& k = stillKey;
    k.scale = scale;
    k.width = width;
    k.height = spec.height;
    k.contentWidth = spec.contentWidth;
    k.ornament = spec.ornament != nullptr;
    for (int i = 0; i < kPaletteSize; ++i) k.palette[i] = spec.palette[i];
    k.header[0] = orEmpty(spec.titleA);
    k.header[1] = orEmpty(spec.titleB);
    k.header[2] = orEmpty(spec.subtitle);
    k.header[3] = orEmpty(spec.version);
    k.panels = panels;
    k.titles.assign(panels.size(), std::string());
    k.counts.assign(panels.size(), 0);
    k.cols.assign(panels.size(), 0);
    panelInk.assign(panels.size(), PixelRect{});
    for (size_t i = 0; i < panels.size(); ++i) {
        if (const PanelSpec* ps = panels[i].spec) {
            k.titles[i] = orEmpty(ps->title);
            k.counts[i] = ps->count;
            k.cols[i] = ps->cols;
        }
        panelInk[i] = recordedInk(scale, w, h, [&](cairo_t* c) { drawPanelBox(c, panels[i]); });
    }

    // The header's own ink, without the ornament (which is clipped to the
    // header rectangle and must not advance here).
    headerInk = {};
    headerClear = true;
    if (spec.ornament) {
        HeaderOrnament* ornament = spec.ornament;
        spec.ornament = nullptr;
        headerInk = recordedInk(scale, w, h, [&](cairo_t* c) { drawHeader(c); });
        spec.ornament = ornament;
        headerInk = bounding(headerInk, pixelsOf(Rect{0, 0, static_cast<double>(width),
                                                      static_cast<double>(kHeaderHeight)}));
        for (const PixelRect& p : panelInk)
            if (overlaps(headerInk, p)) headerClear = false;
    }
    stillValid = true;
}

PluginWindow::CellShown PluginWindow::cellShownNow(uint32_t p, double value) const {
    CellShown c;
    c.row = paramRow(p);
    if (c.row) c.drawn = *c.row;
    c.value = value;
    c.hot = static_cast<int>(p) == hoverParam || static_cast<int>(p) == dragParam;
    c.entry = static_cast<int>(p) == entryParam;
    if (c.entry) {
        c.entryFresh = entryFresh;
        c.entryError = entryError;
        c.entryText = entryText;
    }
    return c;
}

std::string PluginWindow::presetBarKey() const {
    std::string key = presetBarLabel();
    key += '\x1f';
    key += presetBarName();
    key += '\x1f';
    bool soloed = false;
    for (int i = 0; i < spec.stripCount && i < static_cast<int>(stripSoloed.size()); ++i)
        if (stripSoloed[i]) soloed = true;
    const bool held = hasStrips() && anyStripHeld();
    const char flags[] = {static_cast<char>('0' + hoverBarItem), browserOpen ? 'b' : '-',
                          dialogOpen ? 'd' : '-', mixerOpen ? 'm' : '-', hasStrips() ? 's' : '-',
                          held ? 'h' : '-', soloed ? 'o' : '-'};
    key.append(flags, sizeof flags);
    return key;
}

bool PluginWindow::composeFrame(bool whole) {
    const int w = cairo_image_surface_get_width(backSurface);
    const int h = cairo_image_surface_get_height(backSurface);
    const bool headerMoves = spec.ornament != nullptr;
    if (headerMoves && !headerClear) return false;

    // The cells, panel by panel as drawPanel draws them.
    struct CellNow {
        size_t panel;
        Rect rect;
        uint32_t param;
        double value;
        bool changed;
    };
    std::vector<CellNow> now;
    for (size_t i = 0; i < panels.size(); ++i) {
        const PanelSpec* ps = panels[i].spec;
        if (!ps || ps->cols <= 0) continue;
        for (size_t k = 0; k < ps->count; ++k) {
            const uint32_t p = static_cast<uint32_t>(ps->params[k]);
            if (!paramRow(p)) continue;
            now.push_back(CellNow{i, panelCellRect(panels[i], k), p, delegate.guiParamValue(p),
                                  false});
        }
    }
    if (now.size() != cellsShown.size()) whole = true;

    std::vector<CellShown> shown(now.size());
    for (size_t c = 0; c < now.size(); ++c) {
        CellShown s = cellShownNow(now[c].param, now[c].value);
        if (whole || !sameShown(s, cellsShown[c])) {
            now[c].changed = true;
            const CellNow& n = now[c];
            s.ink = recordedInk(scale, w, h,
                                [&](cairo_t* cr) { drawCellWith(cr, n.rect, n.param, n.value); });
        } else {
            s.ink = cellsShown[c].ink;
        }
        // A panel drawn after the cell would cover its ink.
        for (size_t j = now[c].panel + 1; j < panelInk.size(); ++j)
            if (overlaps(s.ink, panelInk[j])) return false;
        shown[c] = std::move(s);
    }

    // From here on the frame is composed: take the meter's sample.
    const MeterReading reading = readMeter();
    sampleMeter(reading.voices, reading.limit);
    PixelRect meterNow;
    if (meterBox.w >= 70 && meterBox.h >= 54) {
        // The box then holds the graph, the history, the peaks and the
        // mark; only the texts can reach beyond it.
        const MeterTexts texts = meterTexts(reading.voices, reading.limit, reading.events,
                                            reading.left, reading.right);
        meterNow = recordedInk(scale, w, h, [&](cairo_t* cr) {
            for (MeterText t : {MeterText::Title, MeterText::Voices, MeterText::Events,
                                MeterText::Readout})
                drawMeterText(cr, t, texts);
        });
        meterNow = bounding(meterNow, pixelsOf(meterBox));
    } else {
        meterNow = recordedInk(scale, w, h, [&](cairo_t* cr) { paintMeter(cr, reading); });
    }

    std::string barNow = presetBarKey();
    const bool barChanged = whole || barNow != barShown;
    PixelRect barInkNow = barInk;
    if (barChanged) barInkNow = recordedInk(scale, w, h, [&](cairo_t* cr) { drawPresetBar(cr); });

    std::string helpNow = helpText();
    const bool helpChanged = whole || helpNow != helpShown;
    PixelRect helpInkNow = helpInk;
    if (helpChanged) helpInkNow = recordedInk(scale, w, h, [&](cairo_t* cr) { drawHelpLine(cr); });

    damage.clear();
    if (whole) {
        damage.push_back(PixelRect{0, 0, w, h});
    } else {
        if (headerMoves) addDamage(damage, headerInk);
        for (size_t c = 0; c < now.size(); ++c) {
            if (!now[c].changed) continue;
            addDamage(damage, cellsShown[c].ink);
            addDamage(damage, shown[c].ink);
        }
        addDamage(damage, meterInk);
        addDamage(damage, meterNow);
        if (barChanged) {
            addDamage(damage, barInk);
            addDamage(damage, barInkNow);
        }
        if (helpChanged) {
            addDamage(damage, helpInk);
            addDamage(damage, helpInkNow);
        }
    }

    for (const PixelRect& r : damage) {
        cairo_save(backCr);
        cairo_rectangle(backCr, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        cairo_clip(backCr);
        cairo_set_operator(backCr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(backCr, stillSurface, 0, 0);
        cairo_paint(backCr);
        cairo_set_operator(backCr, CAIRO_OPERATOR_OVER);
        cairo_scale(backCr, scale, scale);
        cairo_set_line_join(backCr, CAIRO_LINE_JOIN_ROUND);
        if (headerMoves && overlaps(headerInk, r)) drawHeader(backCr);
        for (size_t c = 0; c < now.size(); ++c)
            if (overlaps(shown[c].ink, r))
                drawCellWith(backCr, now[c].rect, now[c].param, now[c].value);
        if (overlaps(meterNow, r)) paintMeter(backCr, reading);
        if (overlaps(barInkNow, r)) drawPresetBar(backCr);
        if (overlaps(helpInkNow, r)) drawHelpLine(backCr);
        cairo_restore(backCr);
    }

    cellsShown = std::move(shown);
    meterInk = meterNow;
    barInk = barInkNow;
    barShown = std::move(barNow);
    helpInk = helpInkNow;
    helpShown = std::move(helpNow);
    shownKnown = true;
    return true;
}

}  // namespace lumbra
