// Plugin window: lifecycle and X plumbing. The connection, the window and
// its surfaces, sizes and scale, the tick with its event pump, key decoding
// and the keyboard grab. The only window file that talks to Xlib.
#include "gui/gui.h"
#include "gui/x_errors.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumbra {

int ignoreXError(Display*, XErrorEvent*) { return 0; }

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
    destroyStill();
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
    // A new buffer holds no frame yet, and the still layer has the old size.
    destroyStill();
    windowStale = true;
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
    windowStale = true;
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
    const bool whole = paintBackBuffer();
    cairo_surface_flush(backSurface);
    // The back buffer is whole after every frame, so the window only needs
    // the pixels that changed, unless it lost its contents.
    cairo_set_source_surface(windowCr, backSurface, 0, 0);
    if (whole || windowStale) {
        cairo_paint(windowCr);
    } else if (!damage.empty()) {
        copyDamageToWindow();
    }
    windowStale = false;
    cairo_surface_flush(windowSurface);
    XFlush(display);
}
// Copies the damaged rectangles of the back buffer to the window. On the
// usual 24-bit true-colour visual the buffer's pixels are the window's, so
// they go straight to the server with XPutImage (cairo's own partial upload
// from an image keeps a few bytes per call until the process ends); any
// other visual goes through cairo.
void PluginWindow::copyDamageToWindow() {
    Visual* vis = static_cast<Visual*>(visual);
    const int screen = DefaultScreen(display);
    const bool direct = vis && vis->c_class == TrueColor && DefaultDepth(display, screen) == 24 &&
                        vis->red_mask == 0xff0000 && vis->green_mask == 0xff00 &&
                        vis->blue_mask == 0xff &&
                        cairo_image_surface_get_format(backSurface) == CAIRO_FORMAT_RGB24;
    if (!direct) {
        for (const PixelRect& r : damage)
            cairo_rectangle(windowCr, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        cairo_fill(windowCr);
        return;
    }
    const int w = cairo_image_surface_get_width(backSurface);
    const int h = cairo_image_surface_get_height(backSurface);
    XImage* image = XCreateImage(display, vis, 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(cairo_image_surface_get_data(backSurface)),
                                 static_cast<unsigned>(w), static_cast<unsigned>(h), 32,
                                 cairo_image_surface_get_stride(backSurface));
    if (!image) return;
    // Cairo's RGB24 pixels are native-endian 32-bit words.
    const uint16_t probe = 1;
    image->byte_order = *reinterpret_cast<const uint8_t*>(&probe) ? LSBFirst : MSBFirst;
    GC gc = DefaultGC(display, screen);
    cairo_surface_flush(windowSurface);
    for (const PixelRect& r : damage) {
        const int x0 = std::clamp(r.x0, 0, w), x1 = std::clamp(r.x1, 0, w);
        const int y0 = std::clamp(r.y0, 0, h), y1 = std::clamp(r.y1, 0, h);
        if (x1 > x0 && y1 > y0)
            XPutImage(display, window, gc, image, x0, y0, x0, y0, static_cast<unsigned>(x1 - x0),
                      static_cast<unsigned>(y1 - y0));
    }
    image->data = nullptr;  // the pixels stay the back buffer's
    XDestroyImage(image);
    cairo_surface_mark_dirty(windowSurface);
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
            windowStale = true;
            break;
        case ClientMessage:
            onCloseRequest(static_cast<unsigned long>(ev.xclient.data.l[0]));
            break;
        default:
            break;
        }
    }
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

}  // namespace lumbra
