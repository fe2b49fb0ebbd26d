// The scene instrument's editor window, as the plugin sees it.
#pragma once

#include "gui/window.h"
#include "scene/window/scene_delegate.h"

namespace lumbrascene {

// Builds the scene window around the delegate and opens its X side (the
// window unmapped). The caller owns the result; null when no X connection or
// window can be made. The window keeps a reference to the delegate and calls
// it on whatever thread ticks it.
lumbra::Gui* createGui(SceneDelegate& scene);

}  // namespace lumbrascene
