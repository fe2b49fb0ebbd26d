// The "clap.gui" and "clap.timer-support" extensions of a plugin whose
// editor is an EditorDriver: embedded X11 only, every window call forwarded
// to the open window under the driver's mutex.
//
//   class MyPlugin {
//       friend struct lumbra::EditorGuiExtension<MyPlugin>;
//       static MyPlugin* from(const clap_plugin_t*);
//       EditorDriver editor;
//       bool openEditor(const char* api, bool floating);  // builds the window through editor.open
//       void onEditorTimer(clap_id id);                    // optional: else editor.onTimer(id)
//   };
//   get_extension: CLAP_EXT_GUI -> &lumbra::EditorGuiExtension<MyPlugin>::kGui,
//                  CLAP_EXT_TIMER_SUPPORT -> &lumbra::EditorGuiExtension<MyPlugin>::kTimer
//
// With no window open every call that answers with a result answers false,
// except is_api_supported, get_preferred_api, create and can_resize;
// suggest_title then does nothing.
//
// Threads: the host calls all of these on its main thread; each window call
// takes the driver's mutex (EditorDriver::withWindow), which the clock
// thread holds for its ticks, so a call never meets a tick halfway.
#pragma once

#include <clap/clap.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "gui/window.h"
#include "plugins/editor_driver.h"

namespace lumbra {

template <class Owner>
struct EditorGuiExtension {
    static bool isApiSupported(const clap_plugin_t*, const char* api, bool floating) {
        return EditorDriver::supportsApi(api, floating);
    }
    static bool getPreferredApi(const clap_plugin_t*, const char** api, bool* floating) {
        if (api) *api = CLAP_WINDOW_API_X11;
        if (floating) *floating = false;
        return true;
    }
    static bool create(const clap_plugin_t* p, const char* api, bool floating) {
        return Owner::from(p)->openEditor(api, floating);
    }
    static void destroy(const clap_plugin_t* p) { Owner::from(p)->editor.close(); }

    // Runs fn on the window with the plugin mutex held; false without a window.
    template <class F>
    static bool withWindow(const clap_plugin_t* p, F&& fn) {
        return Owner::from(p)->editor.withWindow(std::forward<F>(fn));
    }
    static bool setScale(const clap_plugin_t* p, double scale) {
        return withWindow(p, [&](Gui& w) { w.setScale(scale); });
    }
    static bool getSize(const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
        return withWindow(p, [&](Gui& w) { w.size(width, height); });
    }
    static bool canResize(const clap_plugin_t*) { return true; }
    static bool getResizeHints(const clap_plugin_t* p, clap_gui_resize_hints_t* hints) {
        if (!hints) return false;
        return withWindow(p, [&](Gui& w) {
            uint32_t dw = 0, dh = 0;
            w.designSize(&dw, &dh);
            hints->can_resize_horizontally = true;
            hints->can_resize_vertically = true;
            hints->preserve_aspect_ratio = true;
            hints->aspect_ratio_width = dw;
            hints->aspect_ratio_height = dh;
        });
    }
    static bool adjustSize(const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
        if (!width || !height) return false;
        return withWindow(p, [&](Gui& w) { w.fitSize(width, height); });
    }
    static bool setSize(const clap_plugin_t* p, uint32_t width, uint32_t height) {
        bool ok = false;
        return withWindow(p, [&](Gui& w) { ok = w.resize(width, height); }) && ok;
    }
    static bool setParent(const clap_plugin_t* p, const clap_window_t* parent) {
        if (!parent || !parent->api || std::strcmp(parent->api, CLAP_WINDOW_API_X11) != 0) return false;
        bool ok = false;
        return withWindow(p, [&](Gui& w) { ok = w.embed(parent->x11); }) && ok;
    }
    static bool setTransient(const clap_plugin_t* p, const clap_window_t* parent) {
        if (!parent || !parent->api || std::strcmp(parent->api, CLAP_WINDOW_API_X11) != 0) return false;
        bool ok = false;
        return withWindow(p, [&](Gui& w) { ok = w.setTransientFor(parent->x11); }) && ok;
    }
    static void suggestTitle(const clap_plugin_t* p, const char* title) {
        withWindow(p, [&](Gui& w) { w.setTitle(title); });
    }
    static bool show(const clap_plugin_t* p) {
        return withWindow(p, [](Gui& w) { w.show(); });
    }
    static bool hide(const clap_plugin_t* p) {
        return withWindow(p, [](Gui& w) { w.hide(); });
    }

    static void onTimer(const clap_plugin_t* p, clap_id id) {
        Owner* self = Owner::from(p);
        if constexpr (requires { self->onEditorTimer(id); })
            self->onEditorTimer(id);
        else
            self->editor.onTimer(id);
    }

    static constexpr clap_plugin_gui_t kGui{
        isApiSupported, getPreferredApi, create,    destroy, setScale,     getSize, canResize, getResizeHints,
        adjustSize,     setSize,         setParent, setTransient, suggestTitle, show,    hide};
    static constexpr clap_plugin_timer_support_t kTimer{onTimer};
};

}  // namespace lumbra
