/*
 * Returns a null window for every scene, so callers must check.
 */
#include "scene/scene_window.h"

namespace lumbrascene {

lumbra::Gui* createGui(SceneDelegate& scene) {
    (void)scene;
    return nullptr;
}

}  // namespace lumbrascene
