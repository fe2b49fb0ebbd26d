// In-process test support for the plugin family: a recording engine that
// stands in for a real one, a member row around it (over the insect's
// parameter table and presets), and a small recording CLAP host.
#pragma once

#include <clap/clap.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/plugin.h"
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/instrument.h"
#include "whirrcoppice/presets.h"

namespace familytest {

// What the recording member's engineParams hands its engine: the real
// values the plugin collected, valid for the setParams call.
struct RecordedParams {
    const double* real;
};

// Records every call as text into fixed storage (the audio path must not
// allocate, so nothing here does while processing).
struct RecordingEngine {
    static constexpr int kMax = 256;
    char log[kMax][96] = {};
    int count = 0;
    double lastReal[whirrcoppice::kParamCount] = {};
    int setParamsCalls = 0;
    // Knobs a test sets.
    float level = 0.0f;  // value process writes into every sample
    bool silent = false;
    float tail = 1.0f;
    uint32_t active = 0;
    uint32_t eventCounter = 0;
    uint32_t triggers = 0;
    uint32_t csr = 0;  // floating-point control word seen while rendering

    void add(const char* text) {
        if (count < kMax) std::snprintf(log[count++], sizeof(log[0]), "%s", text);
    }
    template <class... A>
    void add(const char* fmt, A... args) {
        if (count < kMax) std::snprintf(log[count++], sizeof(log[0]), fmt, args...);
    }
    std::vector<std::string> calls() const { return std::vector<std::string>(log, log + count); }
    void clearLog() { count = 0; }

    void prepare(double rate, uint32_t maxFrames) { add("prepare %.0f %u", rate, maxFrames); }
    void setParams(const RecordedParams& p) {
        for (uint32_t i = 0; i < whirrcoppice::kParamCount; ++i) lastReal[i] = p.real[i];
        ++setParamsCalls;
        add("params");
    }
    void reset() { add("reset"); }
    void noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity) {
        add("on %d %d %d %d %.4f", port, channel, key, noteId, velocity);
    }
    void noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
        add("off %d %d %d %d", port, channel, key, noteId);
    }
    void choke(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
        add("choke %d %d %d %d", port, channel, key, noteId);
    }
    void allSoundOff() { add("allsoundoff"); }
    void process(float* left, float* right, uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) left[i] = right[i] = level;
#if defined(__x86_64__) || defined(__i386__)
        csr = _mm_getcsr();
#endif
        add("process %u", frames);
    }
    bool isSilent() const { return silent; }
    double tailSeconds() const { return tail; }
};

// The members' common part: the insect's row and presets around the
// recording engine, with a window a test chooses.
struct RecordingBase {
    using Engine = RecordingEngine;
    using Instrument = whirrcoppice::Instrument;
    static constexpr char kStateMagic[5] = "PTGL";
    static constexpr const char* kOutputPortName = "Test Out";
    static constexpr uint32_t kVoiceCapacity = 4;
    static constexpr const char* kFallbackPresetName = "My Test";

    // The window a test hands out: counts ticks and runs a hook on each.
    struct FakeGui : lumbra::Gui {
        lumbra::GuiDelegate& delegate;
        std::function<void(lumbra::GuiDelegate&)> onTick;
        std::atomic<int> ticks{0};
        std::atomic<bool> tickOnMainThread{false};
        std::thread::id mainThread;
        explicit FakeGui(lumbra::GuiDelegate& d) : delegate(d) {}
        bool open() override { return true; }
        bool embed(unsigned long) override { return true; }
        bool setTransientFor(unsigned long) override { return true; }
        void setTitle(const char*) override {}
        void setScale(double) override {}
        void size(uint32_t* w, uint32_t* h) const override { *w = 800, *h = 600; }
        void designSize(uint32_t* w, uint32_t* h) const override { *w = 800, *h = 600; }
        void fitSize(uint32_t*, uint32_t*) const override {}
        bool resize(uint32_t, uint32_t) override { return true; }
        void show() override {}
        void hide() override {}
        void tick() override {
            if (std::this_thread::get_id() == mainThread) tickOnMainThread = true;
            if (onTick) onTick(delegate);
            ++ticks;
        }
    };
    // What the next createGui builds; null makes it fail.
    static inline std::function<FakeGui*(lumbra::GuiDelegate&)> makeGui;
    static inline FakeGui* lastGui = nullptr;

    struct Page {
        static lumbra::Gui* createGui(lumbra::GuiDelegate& d) {
            lastGui = makeGui ? makeGui(d) : nullptr;
            return lastGui;
        }
    };
    static RecordedParams engineParams(const double* real) { return RecordedParams{real}; }
    static uint32_t voiceCount(const Engine& e) { return e.active; }
};

// A member with an event counter, as most members have.
struct RecordingMember : RecordingBase {
    static uint32_t eventCounter(const Engine& e) { return e.eventCounter; }
};

// A member with a one-shot trigger and no event counter.
struct TriggerMember : RecordingBase {
    static void trigger(Engine& e) { ++e.triggers; }
};

using RecordingPlugin = lumbra::InstrumentPlugin<RecordingMember>;

// A CLAP host that records the callbacks it receives with their threads.
class TestHost {
public:
    struct Record {
        std::string text;
        bool onMainThread;
    };

    bool timerSupport = true;
    bool timerRefuses = false;
    bool presetLoad = true;

    TestHost() {
        mainThread_ = std::this_thread::get_id();
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "test host";
        host_.vendor = "";
        host_.url = "";
        host_.version = "1";
        host_.get_extension = getExtension;
        host_.request_restart = [](const clap_host_t* h) { self(h)->record("request_restart"); };
        host_.request_process = [](const clap_host_t* h) { self(h)->record("request_process"); };
        host_.request_callback = [](const clap_host_t* h) { self(h)->record("request_callback"); };
    }
    const clap_host_t* clap() const { return &host_; }

    std::vector<Record> records() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Record& r : records()) out.push_back(r.text);
        return out;
    }
    // Texts of the records that start with `prefix`.
    std::vector<std::string> texts(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const Record& r : records())
            if (r.text.compare(0, prefix.size(), prefix) == 0) out.push_back(r.text);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
    }
    clap_id lastTimer = CLAP_INVALID_ID;

private:
    static TestHost* self(const clap_host_t* h) { return static_cast<TestHost*>(h->host_data); }
    void record(std::string text) {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back({std::move(text), std::this_thread::get_id() == mainThread_});
    }
    static std::string str(const char* s) { return s ? s : "<null>"; }

    static const void* getExtension(const clap_host_t* h, const char* id) {
        TestHost* t = self(h);
        if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &kParams;
        if (!std::strcmp(id, CLAP_EXT_LOG)) return &kLog;
        if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return t->timerSupport ? &kTimer : nullptr;
        if (!std::strcmp(id, CLAP_EXT_PRESET_LOAD)) return t->presetLoad ? &kPresetLoad : nullptr;
        return nullptr;
    }

    // Defined after the class: their callbacks reach into the complete type.
    static const clap_host_params_t kParams;
    static const clap_host_log_t kLog;
    static const clap_host_timer_support_t kTimer;
    static const clap_host_preset_load_t kPresetLoad;

    clap_host_t host_{};
    std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

inline const clap_host_params_t TestHost::kParams{
    [](const clap_host_t* h, clap_param_rescan_flags f) { self(h)->record("rescan " + std::to_string(f)); },
    [](const clap_host_t* h, clap_id, clap_param_clear_flags) { self(h)->record("clear"); },
    [](const clap_host_t* h) { self(h)->record("request_flush"); }};
inline const clap_host_log_t TestHost::kLog{[](const clap_host_t* h, clap_log_severity s, const char* m) {
    self(h)->record("log " + std::to_string(s) + " " + str(m));
}};
inline const clap_host_timer_support_t TestHost::kTimer{
    [](const clap_host_t* h, uint32_t period, clap_id* id) {
        TestHost* t = self(h);
        t->record("register_timer " + std::to_string(period));
        if (t->timerRefuses) return false;
        *id = t->lastTimer = 7;
        return true;
    },
    [](const clap_host_t* h, clap_id id) {
        self(h)->record("unregister_timer " + std::to_string(id));
        return true;
    }};
inline const clap_host_preset_load_t TestHost::kPresetLoad{
    [](const clap_host_t* h, uint32_t kind, const char* loc, const char* key, int32_t os, const char* msg) {
        self(h)->record("on_error " + std::to_string(kind) + " " + str(loc) + " " + str(key) + " " +
                        std::to_string(os) + " " + str(msg));
    },
    [](const clap_host_t* h, uint32_t kind, const char* loc, const char* key) {
        self(h)->record("loaded " + std::to_string(kind) + " " + str(loc) + " " + str(key));
    }};

// One plugin instance of member M, destroyed through its CLAP record.
template <class M>
struct Instance {
    lumbra::InstrumentPlugin<M>* plugin;
    const clap_plugin_t* clap;
    explicit Instance(const TestHost& host)
        : plugin(new lumbra::InstrumentPlugin<M>(host.clap())), clap(plugin->clap()) {}
    ~Instance() { clap->destroy(clap); }
    template <class T>
    const T* ext(const char* id) const {
        return static_cast<const T*>(clap->get_extension(clap, id));
    }
};

}  // namespace familytest
