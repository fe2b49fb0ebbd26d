// Plugin window core: lifecycle, event pump, repaint, page layout, drawing of
// the page, parameter editing and the activity meter.
#include "gui/gui.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace lumbra {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Swallows X errors of focus and grab requests, so a refused grab never
// ends the host process.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Length of the well-formed UTF-8 sequence starting at s[i] (n bytes in
// all), or 0 when the bytes there do not form one.
size_t utf8SequenceAt(const unsigned char* s, size_t i, size_t n) {
    const unsigned char c = s[i];
    if (c < 0x80) return 1;
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > n) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return len;
}

void selectFont(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

double clampTo(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

const char* safeUtf8(const char* text, std::string& scratch) {
    if (!text) return "";
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const size_t n = std::strlen(text);
    size_t i = 0;
    while (i < n) {
        const size_t len = utf8SequenceAt(s, i, n);
        if (len == 0) break;
        i += len;
    }
    if (i == n) return text;
    scratch.assign(text, i);
    while (i < n) {
        const size_t len = utf8SequenceAt(s, i, n);
        if (len == 0) {
            scratch.push_back('?');
            ++i;
        } else {
            scratch.append(text + i, len);
            i += len;
        }
    }
    return scratch.c_str();
}

size_t utf8CutLength(const char* text, size_t len) {
    if (!text) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < len) {
        const unsigned char c = s[i];
        size_t need = 1;
        if (c >= 0xC2 && c <= 0xDF) need = 2;
        else if (c >= 0xE0 && c <= 0xEF) need = 3;
        else if (c >= 0xF0 && c <= 0xF4) need = 4;
        if (need > 1) {
            // A lead byte whose continuation bytes run past the end starts
            // an incomplete character: cut before it.
            size_t k = 1;
            while (k < need && i + k < len && (s[i + k] & 0xC0) == 0x80) ++k;
            if (k < need && i + k >= len) return i;
            i += k;
        } else {
            ++i;
        }
    }
    return len;
}

bool appendTypedText(std::string& field, const char* text, int length, size_t limit) {
    if (!text || length <= 0) return false;
    const int n = length > 31 ? 31 : length;
    // Printable bytes only, then whole, well-formed characters only.
    char chunk[32];
    size_t count = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 0x1F || c == 0x7F) continue;
        chunk[count++] = static_cast<char>(c);
    }
    const auto* s = reinterpret_cast<const unsigned char*>(chunk);
    size_t i = 0;
    while (i < count) {
        const size_t len = utf8SequenceAt(s, i, count);
        if (len == 0) {
            ++i;
            continue;
        }
        if (field.size() + len <= limit) field.append(chunk + i, len);
        i += len;
    }
    return count > 0;
}

void drawText(cairo_t* cr, double x, double y, const char* text, double size, bool bold,
              Align align) {
    std::string scratch;
    const char* t = safeUtf8(text, scratch);
    selectFont(cr, size, bold);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, t, &ext);
    double px = x;
    if (align == Align::Centre) px = x - (ext.x_bearing + ext.width / 2);
    else if (align == Align::Right) px = x - (ext.x_bearing + ext.width);
    cairo_move_to(cr, px, y);
    cairo_show_text(cr, t);
}

double textWidth(cairo_t* cr, const char* text, double size, bool bold) {
    std::string scratch;
    const char* t = safeUtf8(text, scratch);
    selectFont(cr, size, bold);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, t, &ext);
    return ext.width;
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void setColour(cairo_t* cr, const Rgb& c, double alpha) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void upperAscii(const char* text, char* out, size_t size) {
    if (!out || size == 0) return;
    size_t i = 0;
    if (text) {
        for (; text[i] && i + 1 < size; ++i) {
            char c = text[i];
            out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    out[i] = '\0';
}

std::string PluginWindow::shelfLabel(const std::string& name) {
    if (name.empty()) return "Unfiled";
    std::string out = name;
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

// ---------------------------------------------------------------------------
// Construction and the X window

PluginWindow::PluginWindow(GuiDelegate& d, const WindowSpec& s)
    : delegate(d), spec(s), width(s.contentWidth + 32) {
    const size_t strips = hasStrips() ? static_cast<size_t>(spec.stripCount) : 0;
    stripMuted.assign(strips, false);
    stripSoloed.assign(strips, false);
    stripHeld.assign(strips, false);
    savedLevels.assign(strips, 0.0);
    lastDrawnValues.assign(spec.paramCount, -1e9);
    PluginWindow::buildLayout();
}

PluginWindow::~PluginWindow() {
    // A level held down by mute or solo must not stay at its minimum once
    // the editor is gone: the saved levels go back as ordinary gestures.
    clearHolds();
    if (backCr) cairo_destroy(backCr);
    if (backSurface) cairo_surface_destroy(backSurface);
    if (windowCr) cairo_destroy(windowCr);
    if (windowSurface) cairo_surface_destroy(windowSurface);
    backCr = nullptr;
    backSurface = nullptr;
    windowCr = nullptr;
    windowSurface = nullptr;
    if (display) {
        releaseKeyboard();
        if (window) XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    window = 0;
    display = nullptr;
    delete spec.ornament;
    spec.ornament = nullptr;
}

uint32_t PluginWindow::scaledPixels(double n) const {
    return static_cast<uint32_t>(n * scale + 0.5);
}

bool PluginWindow::open() {
    if (window) return true;
    XInitThreads();
    display = XOpenDisplay(nullptr);
    if (!display) return false;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int depth = DefaultDepth(display, screen);
    Visual* vis = DefaultVisual(display, screen);
    visual = vis;
    XSetWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.border_pixel = 0;
    attributes.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | LeaveWindowMask |
                            PointerMotionMask | ExposureMask | StructureNotifyMask;
    const uint32_t w = scaledPixels(width);
    const uint32_t h = scaledPixels(spec.height);
    window = XCreateWindow(display, root, 0, 0, w, h, 0, depth, InputOutput, vis,
                           CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    if (!window) {
        XCloseDisplay(display);
        display = nullptr;
        return false;
    }
    wmDeleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom protocols[1] = {wmDeleteAtom};
    XSetWMProtocols(display, window, protocols, 1);
    windowSurface = cairo_xlib_surface_create(display, window, vis, static_cast<int>(w),
                                              static_cast<int>(h));
    windowCr = cairo_create(windowSurface);
    makeBackBuffer();
    XFlush(display);
    return true;
}

void PluginWindow::makeBackBuffer() {
    if (backCr) cairo_destroy(backCr);
    if (backSurface) cairo_surface_destroy(backSurface);
    backSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                             static_cast<int>(scaledPixels(width)),
                                             static_cast<int>(scaledPixels(spec.height)));
    backCr = cairo_create(backSurface);
}

bool PluginWindow::embed(unsigned long parent) {
    if (!window) return false;
    XReparentWindow(display, window, parent, 0, 0);
    XFlush(display);
    return true;
}

bool PluginWindow::setTransientFor(unsigned long parent) {
    if (!window) return false;
    XSetTransientForHint(display, window, parent);
    XFlush(display);
    return true;
}

void PluginWindow::setTitle(const char* title) {
    if (title && window) XStoreName(display, window, title);
}

void PluginWindow::show() {
    if (!window) return;
    XMapWindow(display, window);
    XFlush(display);
    dirty = true;
    // The grab was given up on hide; a text dialog that is still open (the
    // save dialog after a new-collection detour) needs it back.
    if (dialogOpen && dialogHasTextField()) grabKeyboard();
}

void PluginWindow::hide() {
    if (!window) return;
    if (dialogOpen) closeSaveDialog();
    if (entryParam >= 0) {
        entryParam = -1;
        dirty = true;
    }
    // An unmapped window loses its grab anyway; keep the flag honest so the
    // next show can take it again.
    releaseKeyboard();
    XUnmapWindow(display, window);
    XFlush(display);
}

void PluginWindow::designSize(uint32_t* w, uint32_t* h) const {
    if (w) *w = static_cast<uint32_t>(width);
    if (h) *h = static_cast<uint32_t>(spec.height);
}

void PluginWindow::size(uint32_t* w, uint32_t* h) const {
    if (w) *w = scaledPixels(width);
    if (h) *h = scaledPixels(spec.height);
}

namespace {
double fitScale(uint32_t w, uint32_t h, int width, int height) {
    const double sh = height > 0 ? static_cast<double>(h) / height : 4.0;
    const double sw = width > 0 ? static_cast<double>(w) / width : 4.0;
    double s = std::min(sh, sw);
    if (s <= 0.5) return 0.5;
    return std::min(s, 4.0);
}
}  // namespace

void PluginWindow::fitSize(uint32_t* w, uint32_t* h) const {
    if (!w || !h) return;
    const double s = fitScale(*w, *h, width, spec.height);
    *w = static_cast<uint32_t>(width * s + 0.5);
    *h = static_cast<uint32_t>(spec.height * s + 0.5);
}

bool PluginWindow::resize(uint32_t w, uint32_t h) {
    setScale(fitScale(w, h, width, spec.height));
    return true;
}

void PluginWindow::setScale(double s) {
    if (!(s >= 0.5 && s <= 4.0)) return;
    if (std::fabs(s - scale) < 0.001) return;
    scale = s;
    if (window) {
        const uint32_t w = scaledPixels(width);
        const uint32_t h = scaledPixels(spec.height);
        XResizeWindow(display, window, w, h);
        cairo_xlib_surface_set_size(windowSurface, static_cast<int>(w), static_cast<int>(h));
        makeBackBuffer();
        dirty = true;
    }
}

void PluginWindow::grabKeyboard() {
    if (!window || keyboardGrabbed || !display) return;
    XErrorHandler previous = XSetErrorHandler(ignoreXError);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    const int result =
        XGrabKeyboard(display, window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    keyboardGrabbed = (result == GrabSuccess);
    XSync(display, False);
    XSetErrorHandler(previous);
}

void PluginWindow::releaseKeyboard() {
    if (!keyboardGrabbed) return;
    if (display) {
        XErrorHandler previous = XSetErrorHandler(ignoreXError);
        XUngrabKeyboard(display, CurrentTime);
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    keyboardGrabbed = false;
}

// ---------------------------------------------------------------------------
// Tick, events and keys

void PluginWindow::tick() {
    if (!display) return;
    pumpEvents();
    if (!window || !needsRepaint() || !backCr) return;
    dirty = false;
    for (uint32_t i = 0; i < spec.paramCount && i < lastDrawnValues.size(); ++i)
        lastDrawnValues[i] = delegate.guiParamValue(i);
    cairo_save(backCr);
    cairo_scale(backCr, scale, scale);
    cairo_set_line_join(backCr, CAIRO_LINE_JOIN_ROUND);
    drawFrame(backCr);
    cairo_restore(backCr);
    cairo_set_source_surface(windowCr, backSurface, 0, 0);
    cairo_paint(windowCr);
    cairo_surface_flush(windowSurface);
    XFlush(display);
}

bool PluginWindow::needsRepaint() {
    if (dirty) return true;
    for (uint32_t i = 0; i < spec.paramCount && i < lastDrawnValues.size(); ++i) {
        if (std::fabs(delegate.guiParamValue(i) - lastDrawnValues[i]) > 1e-9) return true;
    }
    if (delegate.guiVoiceCount() != lastVoiceCount) return true;
    if (activity > 0.001 || meterHold > 0) return true;
    if (spec.ornament && spec.ornament->animating(delegate.guiEventCounter())) return true;
    return false;
}

void PluginWindow::pumpEvents() {
    while (XPending(display)) {
        XEvent ev;
        XNextEvent(display, &ev);
        switch (ev.type) {
        case KeyPress: {
            char text[32] = {};
            KeySym keysym = 0;
            int n = XLookupString(&ev.xkey, text, 31, &keysym, nullptr);
            if (n < 0) n = 0;
            if (n > 31) n = 31;
            handleKey(keysym, text, n);
            break;
        }
        case ButtonPress:
            onPointerDown(ev.xbutton.x, ev.xbutton.y, ev.xbutton.button, ev.xbutton.time,
                          (ev.xbutton.state & ShiftMask) != 0);
            break;
        case ButtonRelease:
            onButtonRelease();
            break;
        case MotionNotify:
            onMotion(ev.xmotion.x / scale, ev.xmotion.y / scale,
                     (ev.xmotion.state & ShiftMask) != 0);
            break;
        case LeaveNotify:
            onPointerLeave();
            break;
        case Expose:
            dirty = true;
            break;
        case ClientMessage:
            onCloseRequest(static_cast<unsigned long>(ev.xclient.data.l[0]));
            break;
        default:
            break;
        }
    }
}

void PluginWindow::onPointerLeave() {
    if (dragParam >= 0) return;
    hoverParam = -1;
    hoverBarItem = 0;
    dirty = true;
}

void PluginWindow::onCloseRequest(unsigned long atom) {
    if (atom == wmDeleteAtom && wmDeleteAtom != 0) hide();
}

PluginWindow::KeyCommand PluginWindow::keyCommandFor(unsigned long keysym) {
    switch (keysym) {
    case XK_Escape: return KeyCommand::Escape;
    case XK_Return:
    case XK_KP_Enter: return KeyCommand::Return;
    case XK_BackSpace: return KeyCommand::BackSpace;
    case XK_Up:
    case XK_KP_Up: return KeyCommand::Up;
    case XK_Down:
    case XK_KP_Down: return KeyCommand::Down;
    case XK_Tab:
    case XK_ISO_Left_Tab: return KeyCommand::Tab;
    default: return KeyCommand::Other;
    }
}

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
        const uint32_t p = static_cast<uint32_t>(entryParam);
        const ParamDesc* d = paramRow(p);
        double value = 0;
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
        if (entryFresh) {
            entryText.clear();
        } else if (!entryText.empty()) {
            // Remove the whole last character, never half of one.
            size_t n = entryText.size() - 1;
            while (n > 0 && (static_cast<unsigned char>(entryText[n]) & 0xC0) == 0x80) --n;
            entryText.resize(n);
        }
        entryFresh = false;
        entryError = false;
        dirty = true;
        return;
    }
    bool typed = false;
    if (text && length > 0) {
        for (int i = 0; i < length && i < 31 && !typed; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            typed = c > 0x1F && c != 0x7F;
        }
        if (typed && entryFresh) {
            entryText.clear();
            entryFresh = false;
        }
        // At most 24 bytes, and never a part of a character.
        appendTypedText(entryText, text, length, 24);
    }
    if (typed || cmd == KeyCommand::Tab || cmd == KeyCommand::Up || cmd == KeyCommand::Down) {
        entryError = false;
        dirty = true;
    }
}

// ---------------------------------------------------------------------------
// Lookups

bool PluginWindow::hasStrips() const { return spec.strips != nullptr && spec.stripCount > 0; }

const ParamDesc* PluginWindow::paramRow(uint32_t id) const {
    if (!spec.params || id >= spec.paramCount) return nullptr;
    return &spec.params[id];
}

const ParamDesc* PluginWindow::usableParam(int id) const {
    return paramRow(static_cast<uint32_t>(id));
}

// ---------------------------------------------------------------------------
// Layout

void PluginWindow::buildLayout() {
    double y = 74;
    const int cw = spec.contentWidth;
    for (int r = 0; r < spec.rows; ++r) {
        const int n = spec.rowCount ? spec.rowCount[r] : 0;
        if (n <= 0) {
            y += 8;
            continue;
        }
        double x = 16;
        double rowHeight = 0;
        const bool lastRow = (r == spec.rows - 1);
        for (int m = 0; m < n; ++m) {
            const int index = (spec.rowStart ? spec.rowStart[r] : 0) + m;
            const PanelSpec* ps = &spec.panels[index];
            Rect rect{x, y, ps->cols * 84.0 + 16, ps->rows * 96.0 + 32};
            if (!lastRow && m == n - 1) rect.w = (cw + 16) - x;
            rowHeight = std::max(rowHeight, rect.h);
            if (ps->cols > 0) {
                for (size_t k = 0; k < ps->count; ++k) {
                    const uint32_t col = static_cast<uint32_t>(k % static_cast<size_t>(ps->cols));
                    const int32_t row = static_cast<int32_t>(k / static_cast<size_t>(ps->cols));
                    cells.push_back(Cell{static_cast<uint32_t>(ps->params[k]), col, row, 1});
                    cellRects.push_back(
                        Rect{rect.x + 8 + col * 84.0, rect.y + 24 + row * 96.0, 84, 96});
                }
            }
            panels.push_back(Panel{ps, rect});
            x += rect.w + 8;
        }
        if (lastRow) meterBox = Rect{x, y, cw + 16 - x, rowHeight};
        y += rowHeight + 8;
    }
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
    const Rgb* P = spec.palette;
    cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, 0, spec.height);
    cairo_pattern_add_color_stop_rgb(bg, 0, P[0].r, P[0].g, P[0].b);
    cairo_pattern_add_color_stop_rgb(bg, 1, P[1].r, P[1].g, P[1].b);
    cairo_set_source(cr, bg);
    cairo_rectangle(cr, 0, 0, width, spec.height);
    cairo_fill(cr);
    cairo_pattern_destroy(bg);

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

void PluginWindow::drawHeader(cairo_t* cr) {
    const Rgb* P = spec.palette;
    if (spec.ornament) {
        uint32_t limit = delegate.guiVoiceLimit();
        if (limit == 0) limit = 1;
        const uint32_t voices = delegate.guiVoiceCount();
        OrnamentContext ctx;
        ctx.width = width;
        ctx.height = kHeaderHeight;
        ctx.palette = spec.palette;
        ctx.activity = std::min(static_cast<double>(voices) / limit, 1.0);
        ctx.eventCounter = delegate.guiEventCounter();
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, width, kHeaderHeight);
        cairo_clip(cr);
        spec.ornament->draw(cr, ctx);
        cairo_restore(cr);
    }
    const char* titleA = spec.titleA ? spec.titleA : "";
    const char* titleB = spec.titleB ? spec.titleB : "";
    setColour(cr, P[7]);
    drawText(cr, 16, 46, titleA, 30, true, Align::Left);
    const double w = textWidth(cr, titleA, 30, true);
    setColour(cr, P[6]);
    drawText(cr, 16 + w + 2, 46, titleB, 30, true, Align::Left);

    const double right = spec.contentWidth + 16;
    setColour(cr, P[9]);
    drawText(cr, right, 30, spec.subtitle ? spec.subtitle : "", 9, true, Align::Right);
    char version[64];
    std::snprintf(version, sizeof version, "v%s", spec.version ? spec.version : "");
    drawText(cr, right, 44, version, 9, false, Align::Right);

    setColour(cr, P[3]);
    cairo_set_line_width(cr, 1);
    cairo_new_path(cr);
    cairo_move_to(cr, 16, 65.5);
    cairo_line_to(cr, right, 65.5);
    cairo_stroke(cr);
}

void PluginWindow::drawPanel(cairo_t* cr, const Panel& panel) {
    const Rgb* P = spec.palette;
    const Rect& r = panel.rect;
    roundedRect(cr, r.x, r.y, r.w, r.h, 5);
    setColour(cr, P[2]);
    cairo_fill_preserve(cr);
    setColour(cr, P[3]);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    const PanelSpec* ps = panel.spec;
    if (!ps) return;
    setColour(cr, P[6], 0.85);
    drawText(cr, r.x + 10, r.y + 16, ps->title ? ps->title : "", 10, true, Align::Left);
    if (ps->cols <= 0) return;
    for (size_t k = 0; k < ps->count; ++k) {
        const double col = static_cast<double>(k % static_cast<size_t>(ps->cols));
        const double row = static_cast<double>(k / static_cast<size_t>(ps->cols));
        drawCell(cr, Rect{r.x + 8 + col * 84, r.y + 24 + row * 96, 84, 96},
                 static_cast<uint32_t>(ps->params[k]));
    }
}

void PluginWindow::drawCell(cairo_t* cr, const Rect& rect, uint32_t p) {
    const ParamDesc* d = paramRow(p);
    if (!d) return;
    const Rgb* P = spec.palette;
    const double v = delegate.guiParamValue(p);
    const double cx = rect.x + rect.w / 2;
    const bool hot = static_cast<int>(p) == hoverParam || static_cast<int>(p) == dragParam;

    // Label: upper-cased, one line when it fits, else split at the blank
    // nearest its middle, else smaller.
    char label[64];
    upperAscii(d->name, label, sizeof label);
    setColour(cr, hot ? P[7] : P[8]);
    if (rect.w - 6 >= textWidth(cr, label, 8.5, true)) {
        drawText(cr, cx, rect.y + 14, label, 8.5, true, Align::Centre);
    } else {
        const size_t len = std::strlen(label);
        int split = -1;
        double best = 0;
        for (size_t i = 0; i < len; ++i) {
            if (label[i] != ' ') continue;
            const double dist = std::fabs(static_cast<double>(i) - len / 2.0);
            if (split < 0 || dist < best) {
                split = static_cast<int>(i);
                best = dist;
            }
        }
        if (split >= 0) {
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

    if (d->kind == ParamKind::Choice) {
        const Rect box{rect.x + 5, rect.y + 34, rect.w - 10, 22};
        roundedRect(cr, box.x, box.y, box.w, box.h, 3);
        setColour(cr, P[4]);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 1);
        if (hot) setColour(cr, P[6], 0.7);
        else setColour(cr, P[3]);
        cairo_stroke(cr);
        const double ay = rect.y + 45;
        const double cx1 = box.x + 9;
        const double cx2 = box.x + box.w - 9;
        setColour(cr, P[9]);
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
        setColour(cr, P[7]);
        drawText(cr, box.x + box.w / 2, rect.y + 49, valueText, 10, false, Align::Centre);
        return;
    }

    const double cy = rect.y + 46;
    double t = d->max > d->min ? (v - d->min) / (d->max - d->min) : 0;
    t = clampTo(t, 0, 1);
    const double a = 0.75 * kPi + 1.5 * kPi * t;
    cairo_set_line_width(cr, 3);
    setColour(cr, P[5]);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, 21, 0.75 * kPi, 2.25 * kPi);
    cairo_stroke(cr);
    setColour(cr, P[6]);
    cairo_new_path(cr);
    if (d->min < -0.0001) {
        if (a >= 1.5 * kPi) cairo_arc(cr, cx, cy, 21, 1.5 * kPi, a);
        else cairo_arc_negative(cr, cx, cy, 21, 1.5 * kPi, a);
    } else {
        cairo_arc(cr, cx, cy, 21, 0.75 * kPi, a);
    }
    cairo_stroke(cr);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, 16, 0, 2 * kPi);
    setColour(cr, P[4]);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    if (hot) setColour(cr, P[6], 0.6);
    else setColour(cr, P[3]);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 2);
    setColour(cr, P[7]);
    cairo_move_to(cr, cx + 6 * std::cos(a), cy + 6 * std::sin(a));
    cairo_line_to(cr, cx + 14 * std::cos(a), cy + 14 * std::sin(a));
    cairo_stroke(cr);

    if (static_cast<int>(p) == entryParam) {
        const Rect box{rect.x + 6, rect.y + 74, rect.w - 12, 22};
        roundedRect(cr, box.x, box.y, box.w, box.h, 3);
        setColour(cr, P[4]);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 1);
        if (entryError) cairo_set_source_rgb(cr, 0.85, 0.3, 0.3);
        else setColour(cr, P[6], 0.9);
        cairo_stroke(cr);
        if (entryFresh && !entryText.empty()) {
            roundedRect(cr, box.x + 4, box.y + 4, box.w - 8, 14, 2);
            setColour(cr, P[6], 0.35);
            cairo_fill(cr);
        }
        std::string shown = entryText;
        if (!entryFresh) shown += "|";
        setColour(cr, P[7]);
        drawText(cr, box.x + box.w / 2, rect.y + 89, shown.c_str(), 9.5, false, Align::Centre);
    } else {
        if (hot) setColour(cr, P[6]);
        else setColour(cr, P[7], 0.85);
        drawText(cr, cx, rect.y + 86, valueText, 9.5, false, Align::Centre);
    }
}

std::string PluginWindow::helpText() const {
    if (hoverParam >= 0) {
        const ParamDesc* d = paramRow(static_cast<uint32_t>(hoverParam));
        if (d && d->description) return d->description;
    }
    const std::vector<GuiPreset>& presets = delegate.guiPresets();
    const int current = delegate.guiCurrentPreset();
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
    const std::string text = helpText();
    setColour(cr, spec.palette[9]);
    drawText(cr, 16, helpLineTop + 16, text.c_str(), 10, false, Align::Left);
}

// ---------------------------------------------------------------------------
// Editing

int PluginWindow::cellAt(double x, double y) const {
    for (size_t i = 0; i < cells.size() && i < cellRects.size(); ++i) {
        if (rectContains(cellRects[i], x, y)) return static_cast<int>(cells[i].param);
    }
    return -1;
}

Rect PluginWindow::cellRectFor(uint32_t id) const {
    for (size_t i = 0; i < cells.size() && i < cellRects.size(); ++i) {
        if (cells[i].param == id) return cellRects[i];
    }
    return cellRects.empty() ? Rect{} : cellRects.front();
}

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
    lastClickCell = -1;
}

void PluginWindow::nudge(uint32_t id, int n, bool fine) {
    const ParamDesc* d = paramRow(id);
    if (!d) return;
    double v = delegate.guiParamValue(id);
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

void PluginWindow::endDrag() {
    if (dragParam < 0) return;
    delegate.guiEndEdit(static_cast<uint32_t>(dragParam));
    dragParam = -1;
    dragHorizontal = false;
    dragScale = 0;
    dirty = true;
}

Rect PluginWindow::menuPanel() const {
    if (menuParam < 0) return {};
    const ParamDesc* d = paramRow(static_cast<uint32_t>(menuParam));
    const uint32_t n = d ? d->labelCount : 0;
    const Rect r = cellRectFor(static_cast<uint32_t>(menuParam));
    const double h = 20.0 * n + 8;
    const double w = std::max(96.0, r.w - 10);
    const double x = r.x + 5;
    double y0 = r.y + 58;
    if (y0 + h > spec.height - 8) y0 = r.y + 32 - h;
    return Rect{x, std::max(70.0, y0), w, h};
}

int PluginWindow::menuItemAt(double x, double y) const {
    if (menuParam < 0) return -1;
    const ParamDesc* d = paramRow(static_cast<uint32_t>(menuParam));
    if (!d || d->labelCount == 0) return -1;
    const Rect m = menuPanel();
    for (uint32_t i = 0; i < d->labelCount; ++i) {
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
    setColour(cr, P[2]);
    cairo_fill_preserve(cr);
    setColour(cr, P[6], 0.5);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    const double c = std::floor(delegate.guiParamValue(static_cast<uint32_t>(menuParam)) + 0.5);
    for (uint32_t i = 0; i < d->labelCount; ++i) {
        const Rect row{m.x + 4, m.y + 4 + 20.0 * i, m.w - 8, 20};
        const bool hovered = static_cast<int>(i) == menuHoverRow;
        const bool current = static_cast<double>(i) == c;
        if (hovered || current) {
            roundedRect(cr, row.x, row.y, row.w, row.h, 3);
            setColour(cr, P[6], hovered ? 0.2 : 0.1);
            cairo_fill(cr);
        }
        if (hovered && current) setColour(cr, P[6]);
        else if (hovered) setColour(cr, P[7]);
        else if (current) setColour(cr, P[6], 0.85);
        else setColour(cr, P[7], 0.85);
        const char* label = (d->labels && d->labels[i]) ? d->labels[i] : "";
        drawText(cr, row.x + 8, row.y + 14, label, 10, current, Align::Left);
    }
}

// ---------------------------------------------------------------------------
// Pointer and key hooks

void PluginWindow::onPointerDown(double px, double py, uint32_t button, unsigned long timeMs,
                                 bool shift) {
    const double x = px / scale;
    const double y = py / scale;
    const auto isDoubleClick = [&](int p) {
        return p == lastClickCell && (timeMs - lastClickTime) <= 399;
    };

    if (dialogOpen) {
        onDialogPointer(x, y, button);
        return;
    }
    if (entryParam >= 0) {
        const Rect r = cellRectFor(static_cast<uint32_t>(entryParam));
        const bool inBox =
            x >= r.x + 6 && x < r.x + r.w - 6 && y >= r.y + 74 && y < r.y + 96;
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
        if (d->kind != ParamKind::Choice) {
            resetParam(static_cast<uint32_t>(p));
            return;
        }
    } else {
        lastClickCell = p;
        lastClickTime = timeMs;
    }
    if (d->kind == ParamKind::Choice) {
        if (x < r.x + 5 + 18) {
            nudge(static_cast<uint32_t>(p), -1, false);
        } else if (x > r.x + 5 + (r.w - 10) - 18) {
            nudge(static_cast<uint32_t>(p), +1, false);
        } else {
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

void PluginWindow::onMotion(double x, double y, bool shift) {
    if (dragParam >= 0) {
        const uint32_t p = static_cast<uint32_t>(dragParam);
        const ParamDesc* d = paramRow(p);
        if (!d) return;
        const double delta = dragHorizontal ? x - dragStartX : dragStartY - y;
        const double s = dragScale > 0 ? dragScale : (d->max - d->min) / 200;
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

// ---------------------------------------------------------------------------
// Activity meter

void PluginWindow::sampleMeter(uint32_t voices, uint32_t limit) {
    if (limit == 0) limit = 1;
    lastVoiceCount = voices;
    const double r = static_cast<double>(voices) / limit;
    if (r < 1) {
        meterHistory[historyIndex] = static_cast<float>(std::pow(r, 0.45));
        activity = r;
        if (r > 0.0001) meterHold = kHistoryLength;
        else if (meterHold > 0) --meterHold;
    } else {
        meterHistory[historyIndex] = 1.0f;
        activity = 1;
        meterHold = kHistoryLength;
    }
    historyIndex = (historyIndex + 1) % kHistoryLength;
}

double PluginWindow::peakLevel(float peak) {
    if (!(peak > 0.00001f)) return 0;
    return clampTo((20 * std::log10(static_cast<double>(peak)) + 60) / 60, 0, 1);
}

PluginWindow::MeterTexts PluginWindow::meterTexts(uint32_t voices, uint32_t limit,
                                                  uint32_t events, float left,
                                                  float right) const {
    MeterTexts t;
    std::snprintf(t.voices, sizeof t.voices, "%u %s", voices, spec.voiceNoun ? spec.voiceNoun : "");
    if (spec.eventNoun) std::snprintf(t.events, sizeof t.events, "%u %s", events, spec.eventNoun);
    else std::snprintf(t.events, sizeof t.events, "max %u", limit);
    if (peakLevel(left) > 0 || peakLevel(right) > 0) {
        const float peak = std::max(left, right);
        std::snprintf(t.readout, sizeof t.readout, "%.0f", 20 * std::log10(peak));
    } else {
        std::snprintf(t.readout, sizeof t.readout, "-inf");
    }
    return t;
}

void PluginWindow::drawMeter(cairo_t* cr) {
    const Rgb* P = spec.palette;
    const Rect B = meterBox;
    roundedRect(cr, B.x, B.y, B.w, B.h, 5);
    setColour(cr, P[2]);
    cairo_fill_preserve(cr);
    setColour(cr, P[3]);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    setColour(cr, P[6], 0.85);
    drawText(cr, B.x + 10, B.y + 16, "ACTIVITY", 10, true, Align::Left);

    const uint32_t voices = delegate.guiVoiceCount();
    uint32_t limit = delegate.guiVoiceLimit();
    if (limit == 0) limit = 1;
    sampleMeter(voices, limit);

    const Rect G{B.x + 8, B.y + 28, B.w - 70, B.h - 54};
    roundedRect(cr, G.x, G.y, G.w, G.h, 3);
    setColour(cr, P[4]);
    cairo_fill(cr);
    setColour(cr, P[5], 0.5);
    cairo_set_line_width(cr, 1);
    for (int k = 1; k <= 3; ++k) {
        const double gy = std::floor(G.y + k * 0.25 * G.h) + 0.5;
        cairo_move_to(cr, G.x + 3, gy);
        cairo_line_to(cr, G.x + G.w - 3, gy);
    }
    cairo_stroke(cr);

    const double bw = G.w / kHistoryLength;
    for (int i = 0; i < kHistoryLength; ++i) {
        const float value = meterHistory[(i + historyIndex) % kHistoryLength];
        if (!(value > 0)) continue;
        const double bh = std::max(1.0, (G.h - 4) * value);
        setColour(cr, P[6], 0.3 + 0.55 * i / kHistoryLength);
        cairo_rectangle(cr, G.x + i * bw, G.y + G.h - 2 - bh, std::max(1.0, bw - 0.5), bh);
        cairo_fill(cr);
    }

    float left = 0, right = 0;
    delegate.guiOutputPeaks(left, right);
    const MeterTexts texts = meterTexts(voices, limit, delegate.guiEventCounter(), left, right);
    setColour(cr, P[8]);
    drawText(cr, G.x, B.y + B.h - 10, texts.voices, 9, false, Align::Left);
    drawText(cr, G.x + G.w, B.y + B.h - 10, texts.events, 9, false, Align::Right);

    const double x0 = G.x + G.w + 8;
    const float peaks[2] = {left, right};
    for (int k = 0; k < 2; ++k) {
        roundedRect(cr, x0 + 25 * k, G.y, 21, G.h, 3);
        setColour(cr, P[4]);
        cairo_fill(cr);
        const double lh = peakLevel(peaks[k]) * (G.h - 4);
        if (lh > 0.5) {
            roundedRect(cr, x0 + 25 * k + 2, G.y + G.h - 2 - lh, 17, lh, 2);
            if (static_cast<double>(peaks[k]) > 0.708) setColour(cr, P[7], 0.95);
            else setColour(cr, P[6], 0.85);
            cairo_fill(cr);
        }
    }
    const double my = std::floor(G.y + G.h - 2 - 0.8 * (G.h - 4)) + 0.5;
    setColour(cr, P[5], 0.6);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, x0, my);
    cairo_line_to(cr, x0 + 46, my);
    cairo_stroke(cr);
    setColour(cr, P[8]);
    drawText(cr, x0 + 23, G.y + G.h + 14, texts.readout, 9, false, Align::Centre);
}

// ---------------------------------------------------------------------------
// Factory

Gui* createWindow(GuiDelegate& delegate, const WindowSpec& spec) {
    auto* window = new PluginWindow(delegate, spec);
    if (!window->open()) {
        delete window;
        return nullptr;
    }
    return window;
}

}  // namespace lumbra
