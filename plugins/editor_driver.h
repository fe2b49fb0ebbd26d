// The editor driver of a plugin: owns the open window, ticks it every 33 ms
// from the host's timer or, when the host offers none, from a clock thread
// of its own, holds the one plugin mutex, and delivers the host callbacks
// that CLAP allows only on the main thread (parameter rescan, preset-load
// results, state mark-dirty) even when they arise on the clock thread.
//
// Threads: open, close, onTimer and onMainThread run on the main thread.
// `window` and `timerId` change only on the main thread with `mutex` held;
// the clock thread reads `window` under `mutex` for each tick and
// `clockRunning` (its stop flag, written by the main thread) between ticks.
// The queue of deferred calls is guarded by `mutex`. The mutex is held for
// every tick and every main-thread gui and preset call, so window-driven
// preset work never overlaps the host's; it is never taken on the audio
// thread.
#pragma once

#include <clap/clap.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/window.h"

namespace lumbra {

class EditorDriver {
public:
    explicit EditorDriver(const clap_host_t* host) : host_(host) {}
    // Stops the driver and deletes the window (close).
    ~EditorDriver();
    EditorDriver(const EditorDriver&) = delete;
    EditorDriver& operator=(const EditorDriver&) = delete;

    // True for the one window kind offered: embedded X11.
    static bool supportsApi(const char* api, bool floating) {
        return api && !floating && std::strcmp(api, CLAP_WINDOW_API_X11) == 0;
    }

    // Opens the editor: false for another api or a floating window. With the
    // mutex held, an open window is kept (true); else `make()` builds one
    // (it may prepare first, e.g. scan presets) and a null window gives
    // false. Then the host's 33 ms timer drives it, or a clock thread when
    // the host has no timer support or refuses the timer.
    template <class Make>
    bool open(const char* api, bool floating, Make&& make) {
        if (!supportsApi(api, floating)) return false;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            if (window) return true;
            window.reset(make());
            if (!window) return false;
        }
        startDriver();
        return true;
    }

    // Stops the timer or joins the clock thread, then deletes the window.
    void close();

    // The host timer's tick: ticks the window when `id` is its timer.
    void onTimer(clap_id id);

    // Runs fn(window) with the mutex held; false without a window.
    template <class F>
    bool withWindow(F&& fn) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (!window) return false;
        fn(*window);
        return true;
    }

    // Host calls that CLAP allows only on the main thread. On the main
    // thread they go out at once; on the clock thread (the caller holds the
    // mutex) they wait for onMainThread, and the host is asked for it.
    void rescanParams();
    void presetLoaded(uint32_t kind, const char* location, const char* loadKey);
    // The host's preset-load error callback, then the message as a warning
    // in the host's log.
    void presetLoadFailed(uint32_t kind, const char* location, const char* loadKey, const std::string& message);
    // The parameter rescan at once; for callers known to be on the main thread.
    void rescanParamsNow();
    // The host's state mark_dirty, on the main thread as rescanParams.
    void markStateDirty();

    // on_main_thread: delivers the calls queued on the clock thread, in order.
    void onMainThread();

    std::recursive_mutex mutex;
    std::unique_ptr<Gui> window;
    clap_id timerId = CLAP_INVALID_ID;
    std::thread clockThread;
    std::atomic<bool> clockRunning{false};

private:
    struct Deferred {
        enum Kind { Rescan, Loaded, Error, StateDirty } kind = Rescan;
        uint32_t locationKind = 0;
        std::optional<std::string> location;
        std::optional<std::string> loadKey;
        std::string message;
    };

    void startDriver();
    void clockLoop();
    const clap_host_timer_support_t* hostTimer() const;
    const clap_host_preset_load_t* hostPresetLoad() const;
    void deliver(const Deferred& d) const;
    void mainThreadCallback(Deferred d);
    void logWarning(const std::string& message) const;

    const clap_host_t* host_;
    std::vector<Deferred> deferred_;  // guarded by mutex
};

}  // namespace lumbra
