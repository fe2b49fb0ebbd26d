// In-process support for the scene plugin tests: a CLAP host that counts
// the plugin's callbacks without allocating or locking (the audio thread
// calls some of them), a probe engine that records what the plugin asks of
// a layer, counting engine makers, and a fixture that drives process.
#pragma once

#include <clap/clap.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "host.h"
#include "scene/plugin/plugin.h"

namespace scenetest {

using lumbrascene::LumbraScenePlugin;

// Counts each callback; remembers the thread of the last request_callback.
class CountingHost {
public:
    std::atomic<int> requestCallback{0};
    std::atomic<int> requestFlush{0};
    std::atomic<int> rescan{0};
    std::atomic<uint32_t> lastRescanFlags{0};
    std::atomic<int> markDirty{0};
    std::atomic<int> registerTimer{0};
    std::atomic<int> unregisterTimer{0};
    bool offerTimer = false;
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> mainOnlyOffMain{0};  // rescan or mark_dirty from another thread

    CountingHost() {
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "scene test host";
        host_.vendor = "";
        host_.url = "";
        host_.version = "1";
        host_.get_extension = getExtension;
        host_.request_restart = [](const clap_host_t*) {};
        host_.request_process = [](const clap_host_t*) {};
        host_.request_callback = [](const clap_host_t* h) { ++self(h)->requestCallback; };
    }
    const clap_host_t* clap() const { return &host_; }

private:
    static CountingHost* self(const clap_host_t* h) { return static_cast<CountingHost*>(h->host_data); }
    void mainOnly() {
        if (std::this_thread::get_id() != mainThread) ++mainOnlyOffMain;
    }
    static const void* getExtension(const clap_host_t* h, const char* id) {
        static const clap_host_params_t params{
            [](const clap_host_t* hh, clap_param_rescan_flags f) {
                self(hh)->mainOnly();
                self(hh)->lastRescanFlags = f;
                ++self(hh)->rescan;
            },
            [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [](const clap_host_t* hh) { ++self(hh)->requestFlush; }};
        static const clap_host_state_t state{[](const clap_host_t* hh) {
            self(hh)->mainOnly();
            ++self(hh)->markDirty;
        }};
        static const clap_host_timer_support_t timer{
            [](const clap_host_t* hh, uint32_t, clap_id* out) {
                ++self(hh)->registerTimer;
                *out = 5;
                return true;
            },
            [](const clap_host_t* hh, clap_id) {
                ++self(hh)->unregisterTimer;
                return true;
            }};
        if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &params;
        if (!std::strcmp(id, CLAP_EXT_STATE)) return &state;
        if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return self(h)->offerTimer ? &timer : nullptr;
        return nullptr;
    }
    clap_host_t host_{};
};

// Engines made and deleted through the counting makers, and on which threads.
struct EngineCounts {
    std::atomic<int> created{0};
    std::atomic<int> deleted{0};
    std::atomic<int> deletedOffMain{0};
    std::atomic<int> createdOffMain{0};
    std::thread::id mainThread = std::this_thread::get_id();
    void reset() {
        created = deleted = deletedOffMain = createdOffMain = 0;
        mainThread = std::this_thread::get_id();
    }
};
inline EngineCounts gCounts;

// A layer that records what the plugin asks of it, in fixed storage, and
// writes `level` into both channels while its note is on (or always, with
// `alwaysSound`).
class ProbeEngine final : public lumbrascene::LayerEngine {
public:
    static constexpr int kMaxBlocks = 4096;
    static constexpr int kMaxShots = 64;
    ProbeEngine() {
        ++gCounts.created;
        if (std::this_thread::get_id() != gCounts.mainThread) ++gCounts.createdOffMain;
    }
    ~ProbeEngine() override {
        ++gCounts.deleted;
        if (std::this_thread::get_id() != gCounts.mainThread) ++gCounts.deletedOffMain;
    }
    void prepare(double rate, uint32_t frames) override {
        preparedRate = rate;
        preparedFrames = frames;
    }
    void reset() override { ++resets; }
    void setParams(const double* real, const lumbrascene::EnvelopeCurves& c) override {
        ++setParamsCalls;
        for (int i = 0; i < 8; ++i) firstReals[i] = real[i];
        curves = c;
    }
    void noteOn(double v) override {
        if (noteOns == 0) firstNoteAt = framesRendered;
        ++noteOns;
        velocity = v;
        held = true;
    }
    void noteOff() override {
        ++noteOffs;
        held = false;
    }
    void allSoundOff() override {
        ++allOffs;
        held = false;
    }
    void fireShot() override {
        if (shots < kMaxShots) shotsAt[shots] = framesRendered;
        ++shots;
    }
    void process(float* left, float* right, uint32_t frames) override {
        if (blockCount < kMaxBlocks) blocks[blockCount++] = frames;
        const float v = held || alwaysSound ? level : 0.0f;
        for (uint32_t i = 0; i < frames; ++i) {
            left[i] = v;
            right[i] = v * rightScale;
        }
        framesRendered += frames;
    }
    bool isSilent() const override { return silent; }
    uint32_t voiceCount() const override { return held ? 3 : 0; }
    uint32_t eventCount() const override { return static_cast<uint32_t>(noteOns + shots); }

    double preparedRate = 0.0;
    uint32_t preparedFrames = 0;
    int resets = 0, setParamsCalls = 0, noteOns = 0, noteOffs = 0, allOffs = 0, shots = 0;
    double velocity = 0.0;
    double firstReals[8] = {};
    lumbrascene::EnvelopeCurves curves;
    bool held = false;
    bool alwaysSound = false;
    bool silent = true;
    float level = 0.25f;
    float rightScale = 1.0f;
    uint32_t blocks[kMaxBlocks] = {};
    int blockCount = 0;
    uint64_t framesRendered = 0;
    uint64_t firstNoteAt = 0;           // the frame the first note-on fell on
    uint64_t shotsAt[kMaxShots] = {};  // the frames the shots fell on
};

inline lumbrascene::LayerEngine* makeProbe(int) { return new ProbeEngine(); }

// A real engine of the type, counted (a test may add to what it records).
class CountedEngine : public lumbrascene::LayerEngine {
public:
    explicit CountedEngine(int type) : inner_(lumbrascene::layerType(type).create()) {
        ++gCounts.created;
        if (std::this_thread::get_id() != gCounts.mainThread) ++gCounts.createdOffMain;
    }
    ~CountedEngine() override {
        ++gCounts.deleted;
        if (std::this_thread::get_id() != gCounts.mainThread) ++gCounts.deletedOffMain;
    }
    void prepare(double r, uint32_t f) override { inner_->prepare(r, f); }
    void reset() override { inner_->reset(); }
    void setParams(const double* v, const lumbrascene::EnvelopeCurves& c) override { inner_->setParams(v, c); }
    void noteOn(double v) override { inner_->noteOn(v); }
    void noteOff() override { inner_->noteOff(); }
    void allSoundOff() override { inner_->allSoundOff(); }
    void fireShot() override { inner_->fireShot(); }
    void process(float* l, float* r, uint32_t n) override { inner_->process(l, r, n); }
    bool isSilent() const override { return inner_->isSilent(); }
    uint32_t voiceCount() const override { return inner_->voiceCount(); }
    uint32_t eventCount() const override { return inner_->eventCount(); }

private:
    std::unique_ptr<lumbrascene::LayerEngine> inner_;
};

inline lumbrascene::LayerEngine* makeCounted(int type) { return new CountedEngine(type); }

// A counted real engine that keeps the largest sample any such engine gave
// since the test last cleared gEnginePeak. The engines' output clipper is
// their last stage and leaves everything up to its knee alone, so an engine
// that never passes the knee never clipped.
inline float gEnginePeak = 0.0f;
inline constexpr float kEngineClipperKnee = 0.8f;
class PeakEngine final : public CountedEngine {
public:
    explicit PeakEngine(int type) : CountedEngine(type) {}
    void process(float* l, float* r, uint32_t n) override {
        CountedEngine::process(l, r, n);
        for (uint32_t i = 0; i < n; ++i) gEnginePeak = std::max({gEnginePeak, std::fabs(l[i]), std::fabs(r[i])});
    }
};

inline lumbrascene::LayerEngine* makePeak(int type) { return new PeakEngine(type); }

// One plugin on a counting host, with output buffers and a process helper.
struct Scene {
    CountingHost host;
    LumbraScenePlugin* plugin;
    const clap_plugin_t* clap;
    std::vector<float> left, right;
    clap_event_transport_t transportRecord{};
    const clap_event_transport_t* transport = nullptr;
    lumbra::host::OutputEvents out;

    explicit Scene(lumbrascene::LayerEngine* (*maker)(int) = nullptr)
        : plugin(new LumbraScenePlugin(host.clap())), clap(plugin->clap()) {
        plugin->engineMaker = maker;
    }
    ~Scene() { clap->destroy(clap); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void activate(double rate = 48000.0, uint32_t maxFrames = 512) {
        clap->activate(clap, rate, 1, maxFrames);
        left.assign(std::max<uint32_t>(maxFrames, 1) * 64, 0.0f);
        right.assign(left.size(), 0.0f);
    }
    // A stored value, as the window sets it without a ring entry.
    void set(uint32_t id, double v) {
        plugin->storeValue(id, v);
        plugin->markDirty(id);
    }
    void setSlot(uint32_t slot, uint32_t k, double v) { set(lumbrascene::slotParamId(slot, k), v); }
    // Switches a slot on and runs the main-thread upkeep.
    void activateSlot(uint32_t slot) {
        setSlot(slot, lumbrascene::kSlotActive, 1.0);
        clap->on_main_thread(clap);
    }
    // The slot's layer starts as soon as the gate opens (its start-delay
    // rate at the row minimum).
    void noStartDelay(uint32_t slot) {
        const lumbrascene::LayerType& type = lumbrascene::layerType(static_cast<int>(slot / 4));
        if (type.startRateParam < 0) return;
        const uint32_t id = lumbrascene::engineParamId(slot, static_cast<uint32_t>(type.startRateParam));
        set(id, lumbrascene::fullTable()[id].min);
    }
    clap_process_status process(uint32_t frames, const lumbra::host::EventList* events = nullptr) {
        if (left.size() < frames) {
            left.resize(frames);
            right.resize(frames);
        }
        float* channels[2] = {left.data(), right.data()};
        clap_audio_buffer_t buffer{};
        buffer.data32 = channels;
        buffer.channel_count = 2;
        clap_process_t p{};
        p.frames_count = frames;
        p.transport = transport;
        p.audio_outputs = &buffer;
        p.audio_outputs_count = 1;
        p.in_events = events ? events->clap() : nullptr;
        out.clear();
        p.out_events = out.clap();
        return clap->process(clap, &p);
    }
    // Seconds of blocks of `block` frames; calls fn(left, right, frames) after each.
    template <class F>
    void run(double seconds, uint32_t block, F&& fn) {
        const auto total = static_cast<uint64_t>(seconds * plugin->sampleRate);
        for (uint64_t at = 0; at < total; at += block) {
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(block, total - at));
            process(n);
            fn(left.data(), right.data(), n);
        }
    }
    ProbeEngine* probe(uint32_t slot) const { return static_cast<ProbeEngine*>(plugin->slots[slot].engine); }
};

// Block statistics.
struct Level {
    double peak = 0.0;
    double sumSquares = 0.0;
    uint64_t frames = 0;
    bool finite = true;
    void add(const float* l, const float* r, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            if (!std::isfinite(l[i]) || !std::isfinite(r[i])) finite = false;
            peak = std::fmax(peak, std::fmax(std::fabs(l[i]), std::fabs(r[i])));
            sumSquares += double(l[i]) * l[i] + double(r[i]) * r[i];
        }
        frames += n;
    }
    double rms() const { return frames ? std::sqrt(sumSquares / (2.0 * frames)) : 0.0; }
};

}  // namespace scenetest
