/*
 * Keeps an editor window ticking and gets host notifications out on the right thread. startDriver
 * picks the host's timer or its own thread, and timerId and clockRunning record which, so that
 * close can undo it. Notifications become Deferred records: mainThreadCallback delivers them
 * directly or, on the clock thread, queues them until the host calls onMainThread.
 */
#include "plugins/editor_driver.h"

#include <chrono>
#include <utility>

#include "plugins/plugin_support.h"

namespace lumbra {

namespace {

// Copies the text because a queued call can outlive the caller's pointer; null stays distinct from
// an empty string, and textOf turns it back into null.
std::optional<std::string> optText(const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; }
const char* textOf(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

}  // namespace

EditorDriver::~EditorDriver() { close(); }

const clap_host_timer_support_t* EditorDriver::hostTimer() const {
    if (!host_ || !host_->get_extension) return nullptr;
    return static_cast<const clap_host_timer_support_t*>(host_->get_extension(host_, CLAP_EXT_TIMER_SUPPORT));
}

void EditorDriver::startDriver() {
    const clap_host_timer_support_t* timer = hostTimer();
    if (timer && timer->register_timer && timer->register_timer(host_, 33, &timerId)) return;
    // A refused registration may have written the id; the reset keeps a later close from
    // unregistering it.
    timerId = CLAP_INVALID_ID;
    // Set before the thread starts, or its loop could read false and end at once.
    clockRunning.store(true);
    clockThread = std::thread([this] { clockLoop(); });
}

void EditorDriver::clockLoop() {
    // The mark is what lets mainThreadCallback tell this thread from the main one.
    plugin::markClockThread();
    while (clockRunning.load()) {
        {
            // The lock ends before the sleep, so main-thread calls can get in between ticks.
            std::lock_guard<std::recursive_mutex> lock(mutex);
            if (window) window->tick();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
}

void EditorDriver::close() {
    // The exchange makes a repeated close skip the join. The join comes before the lock: the
    // thread may need the mutex to finish its tick, so a caller already holding it would deadlock
    // here.
    if (clockRunning.exchange(false)) {
        if (clockThread.joinable()) clockThread.join();
    } else if (host_ && timerId != CLAP_INVALID_ID) {
        const clap_host_timer_support_t* timer = hostTimer();
        if (timer && timer->unregister_timer) timer->unregister_timer(host_, timerId);
        timerId = CLAP_INVALID_ID;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex);
    window.reset();
}

void EditorDriver::onTimer(clap_id id) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (window && id == timerId) window->tick();
}

const clap_host_preset_load_t* EditorDriver::hostPresetLoad() const {
    if (!host_ || !host_->get_extension) return nullptr;
    auto* ext = static_cast<const clap_host_preset_load_t*>(host_->get_extension(host_, CLAP_EXT_PRESET_LOAD));
    // Falls back to the compatibility id for hosts that know the extension only by that.
    if (!ext)
        ext = static_cast<const clap_host_preset_load_t*>(host_->get_extension(host_, CLAP_EXT_PRESET_LOAD_COMPAT));
    return ext;
}

void EditorDriver::deliver(const Deferred& d) const {
    if (!host_ || !host_->get_extension) return;
    if (d.kind == Deferred::Rescan) {
        auto* params = static_cast<const clap_host_params_t*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
        if (params && params->rescan) params->rescan(host_, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
        return;
    }
    if (d.kind == Deferred::StateDirty) {
        auto* state = static_cast<const clap_host_state_t*>(host_->get_extension(host_, CLAP_EXT_STATE));
        if (state && state->mark_dirty) state->mark_dirty(host_);
        return;
    }
    const clap_host_preset_load_t* ext = hostPresetLoad();
    if (!ext) return;
    if (d.kind == Deferred::Loaded) {
        if (ext->loaded) ext->loaded(host_, d.locationKind, textOf(d.location), textOf(d.loadKey));
    } else if (ext->on_error) {
        ext->on_error(host_, d.locationKind, textOf(d.location), textOf(d.loadKey), 0, d.message.c_str());
    }
}

void EditorDriver::mainThreadCallback(Deferred d) {
    if (plugin::onClockThread()) {
        // No lock is taken here: the clock thread already holds the mutex during its tick.
        deferred_.push_back(std::move(d));
        if (host_ && host_->request_callback) host_->request_callback(host_);
        return;
    }
    deliver(d);
}

void EditorDriver::logWarning(const std::string& message) const {
    if (!host_ || !host_->get_extension) return;
    auto* log = static_cast<const clap_host_log_t*>(host_->get_extension(host_, CLAP_EXT_LOG));
    if (log && log->log) log->log(host_, CLAP_LOG_WARNING, message.c_str());
}

// A default Deferred is a Rescan.
void EditorDriver::rescanParams() { mainThreadCallback(Deferred{}); }

void EditorDriver::rescanParamsNow() { deliver(Deferred{}); }

void EditorDriver::markStateDirty() {
    mainThreadCallback(Deferred{Deferred::StateDirty, 0, std::nullopt, std::nullopt, std::string()});
}

void EditorDriver::presetLoaded(uint32_t kind, const char* location, const char* loadKey) {
    mainThreadCallback(Deferred{Deferred::Loaded, kind, optText(location), optText(loadKey), std::string()});
}

void EditorDriver::presetLoadFailed(uint32_t kind, const char* location, const char* loadKey,
                                    const std::string& message) {
    mainThreadCallback(Deferred{Deferred::Error, kind, optText(location), optText(loadKey), message});
    logWarning(message);
}

void EditorDriver::onMainThread() {
    std::vector<Deferred> due;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // Swapping under the lock and delivering after it keeps the mutex free during host calls;
        // anything queued meanwhile waits for the next callback.
        due.swap(deferred_);
    }
    for (const Deferred& d : due) deliver(d);
}

}  // namespace lumbra
