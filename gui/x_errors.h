// The plugin window's X error handler, for window code that talks to Xlib
// itself: swallows every error (focus and grab requests the server refuses)
// so a refused request never ends the host process.
#pragma once

#include <X11/Xlib.h>

namespace lumbra {

int ignoreXError(Display* display, XErrorEvent* event);

}  // namespace lumbra
