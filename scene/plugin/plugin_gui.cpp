// The scene's editor: the family's editor driver (its gui and timer
// extensions are plugins/gui_extension.h) around the scene window, plus the
// engine upkeep the host timer does on each tick.
#include "scene/plugin/plugin.h"
#include "scene/window/scene_window.h"

namespace lumbrascene {

bool LumbraScenePlugin::openEditor(const char* api, bool floating) {
    return editor.open(api, floating, [this] { return createGui(*this); });
}

// The host timer runs on the main thread, so it also deletes retired
// engines and makes the ones the window's layer changes asked for. With the
// clock thread instead, on_main_thread does that.
void LumbraScenePlugin::onEditorTimer(clap_id id) {
    if (editor.window && id == editor.timerId) {
        deleteRetired();
        ensureEngines();
        ensureFx();
    }
    editor.onTimer(id);
}

}  // namespace lumbrascene
