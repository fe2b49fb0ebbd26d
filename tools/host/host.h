// lumbra headless CLAP host.
//
// A small host that drives one CLAP plugin the way a DAW does, for tests and
// for the lumbra-render tool.  The pieces:
//
//   lumbra::host::Module     dlopen()s a .clap file, reads clap_entry, calls
//                            init on load and deinit + dlclose on unload, and
//                            hands out the plugin and preset-discovery
//                            factories.  Must outlive every Host using it.
//   lumbra::host::Host       one plugin instance.  The thread that constructs
//                            the Host is the main thread; the Host owns an
//                            audio thread of its own.  create() picks a plugin
//                            by id (or the only one) and calls init;
//                            activate()/deactivate() run on the main thread,
//                            startProcessing()/process()/stopProcessing() run
//                            on the audio thread (the call blocks until the
//                            audio thread is done).  Also: saveState/loadState
//                            into std::vector<uint8_t> through chunked or
//                            failing streams, loadPreset through the plugin's
//                            preset-load extension (and the notes its reader
//                            left), parameter flush, timers,
//                            main-thread callbacks and the editor (clap.gui)
//                            in a parent X11 window given by id.
//   lumbra::host::EventList  an input event list; events keep the order in
//                            which they were added (sortByTime() sorts), so
//                            tests can hand a plugin unsorted lists or times
//                            outside the block on purpose.
//   lumbra::host::OutputEvents  an output event list with fixed capacity that
//                            can be told to refuse pushes.
//
// Every callback the plugin makes into the host is recorded with the thread
// it came from (lock-free and allocation-free, so it is safe from the audio
// thread); calls that CLAP allows only on the main thread but that came from
// another thread are flagged as violations (see violations()).
//
// Host extensions offered: clap.params, clap.state, clap.log,
// clap.timer-support, clap.preset-load/2 (and the draft id),
// clap.thread-check, clap.gui, clap.tail, clap.voice-info,
// clap.note-ports, clap.audio-ports; each one can be switched off in
// Host::Options.
//
// Typical use:
//   lumbra::host::Module module;
//   std::string error;
//   if (!module.load(path, error)) ...
//   lumbra::host::Host host;
//   if (!host.create(module, "", error)) ...
//   host.activate(48000, 1, 256);
//   host.startProcessing();
//   lumbra::host::EventList events;
//   events.noteOn(0, 60, 0.8);
//   host.process(256, &events);          // output in host.output(0/1)
//   std::vector<uint8_t> state;
//   host.saveState(state);
#pragma once

#include <clap/clap.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumbra::host {

// ---------------------------------------------------------------- Module

class Module {
public:
    Module() = default;
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Loads the module and calls clap_entry.init(path).  On failure error
    // holds a one-line reason and nothing stays loaded; a path that cannot
    // be a module (a folder, a .vst3 bundle, a file that is no shared
    // library, a program, a library without clap_entry) is said as
    // "not a CLAP module: " and what it is.
    bool load(const std::string& path, std::string& error);
    // Calls clap_entry.deinit and unloads.  Safe to call when not loaded.
    void unload();

    bool loaded() const { return entry_ != nullptr; }
    const std::string& path() const { return path_; }
    const clap_plugin_entry_t* entry() const { return entry_; }

    // entry->get_factory(id); null when not loaded.
    const void* factory(const char* id) const;
    const clap_plugin_factory_t* pluginFactory() const;
    // "clap.preset-discovery-factory/2", else the draft id.
    const clap_preset_discovery_factory_t* presetDiscoveryFactory() const;
    // Descriptors of the plugin factory, in factory order.
    std::vector<const clap_plugin_descriptor_t*> descriptors() const;

private:
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    std::string path_;
};

// ------------------------------------------------------------- EventList

class EventList {
public:
    explicit EventList(std::size_t reserveEvents = 256);

    void clear();
    uint32_t size() const { return static_cast<uint32_t>(offsets_.size()); }
    const clap_event_header_t* get(uint32_t index) const;
    bool empty() const { return offsets_.empty(); }

    // Appends a copy of any event (header.size bytes).
    void add(const clap_event_header_t* event);

    void noteOn(uint32_t time, int16_t key, double velocity, int32_t noteId = -1, int16_t port = 0,
                int16_t channel = 0);
    void noteOff(uint32_t time, int16_t key, double velocity = 0.0, int32_t noteId = -1, int16_t port = 0,
                 int16_t channel = 0);
    void noteChoke(uint32_t time, int16_t key, int32_t noteId = -1, int16_t port = 0, int16_t channel = 0);
    void noteEvent(uint16_t type, uint32_t time, int16_t key, double velocity, int32_t noteId, int16_t port,
                   int16_t channel);
    void paramValue(uint32_t time, clap_id id, double value, void* cookie = nullptr, int32_t noteId = -1,
                    int16_t port = -1, int16_t channel = -1, int16_t key = -1);
    void paramMod(uint32_t time, clap_id id, double amount, void* cookie = nullptr, int32_t noteId = -1,
                  int16_t port = -1, int16_t channel = -1, int16_t key = -1);
    void midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2, uint16_t port = 0);
    void transport(uint32_t time, const clap_event_transport_t& transport);

    // Stable sort by event time.
    void sortByTime();
    bool isSorted() const;

    // The CLAP view of this list; valid while the list lives.
    const clap_input_events_t* clap() const { return &clap_; }

private:
    static uint32_t clapSize(const clap_input_events_t* list);
    static const clap_event_header_t* clapGet(const clap_input_events_t* list, uint32_t index);

    std::vector<uint64_t> storage_;  // 8-byte aligned event bytes
    std::vector<uint32_t> offsets_;  // byte offset of each event in storage_
    std::size_t used_ = 0;           // bytes used in storage_
    clap_input_events_t clap_{};
};

// ---------------------------------------------------------- OutputEvents

// Fixed-capacity output list: pushing never allocates.
class OutputEvents {
public:
    explicit OutputEvents(uint32_t capacityEvents = 4096, std::size_t capacityBytes = 256 * 1024);

    void clear();  // drops the events and the refused count; keeps the refusal setting
    uint32_t size() const { return count_; }
    const clap_event_header_t* get(uint32_t index) const;
    // Copies of the pushed events of one type.
    std::vector<const clap_event_header_t*> ofType(uint16_t type) const;

    // Accept this many more pushes, then refuse every push (-1: never refuse).
    void refuseAfter(int64_t accepted) { refuseAfter_ = accepted; }
    void refuseAll() { refuseAfter_ = 0; }
    uint32_t refused() const { return refused_; }

    const clap_output_events_t* clap() const { return &clap_; }

private:
    static bool clapTryPush(const clap_output_events_t* list, const clap_event_header_t* event);
    bool push(const clap_event_header_t* event);

    std::vector<uint64_t> storage_;
    std::vector<uint32_t> offsets_;
    std::size_t used_ = 0;
    uint32_t count_ = 0;
    uint32_t refused_ = 0;
    int64_t refuseAfter_ = -1;
    clap_output_events_t clap_{};
};

// ---------------------------------------------------------------- Streams

struct StreamOptions {
    uint64_t chunk = 0;       // most bytes moved per read/write call; 0 = no limit
    int64_t failAfter = -1;   // after this many bytes every call fails with -1; -1 = never
};

// Output stream appending to a vector.
class VectorOStream {
public:
    VectorOStream(std::vector<uint8_t>& data, StreamOptions options = {});
    const clap_ostream_t* clap() const { return &clap_; }
    uint32_t calls() const { return calls_; }

private:
    static int64_t clapWrite(const clap_ostream_t* stream, const void* buffer, uint64_t size);
    std::vector<uint8_t>& data_;
    StreamOptions options_;
    uint64_t written_ = 0;
    uint32_t calls_ = 0;
    clap_ostream_t clap_{};
};

// Input stream reading from a byte range.
class BufferIStream {
public:
    BufferIStream(const uint8_t* data, std::size_t size, StreamOptions options = {});
    const clap_istream_t* clap() const { return &clap_; }
    uint32_t calls() const { return calls_; }
    std::size_t position() const { return pos_; }

private:
    static int64_t clapRead(const clap_istream_t* stream, void* buffer, uint64_t size);
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    StreamOptions options_;
    uint32_t calls_ = 0;
    clap_istream_t clap_{};
};

// ------------------------------------------------------- callback records

enum class HostCall : uint8_t {
    GetExtension,
    RequestRestart,
    RequestProcess,
    RequestCallback,
    ParamsRescan,
    ParamsClear,
    ParamsRequestFlush,
    StateMarkDirty,
    TimerRegister,
    TimerUnregister,
    Log,
    PresetLoadOnError,
    PresetLoadLoaded,
    ThreadCheckIsMain,
    ThreadCheckIsAudio,
    GuiResizeHintsChanged,
    GuiRequestResize,
    GuiRequestShow,
    GuiRequestHide,
    GuiClosed,
    TailChanged,
    VoiceInfoChanged,
    NotePortsSupportedDialects,
    NotePortsRescan,
    AudioPortsIsRescanFlagSupported,
    AudioPortsRescan,
    Count
};

const char* hostCallName(HostCall call);
// True for the callbacks CLAP allows only on the main thread.
bool hostCallIsMainThreadOnly(HostCall call);

struct CallRecord {
    HostCall call = HostCall::Count;
    std::thread::id thread;
    bool onMainThread = false;
    bool onAudioThread = false;
    bool violation = false;  // a main-thread-only call from another thread
};

struct LogEntry {
    int32_t severity = 0;
    std::string message;
    bool onAudioThread = false;
};

struct PresetError {
    uint32_t locationKind = 0;
    std::string location;
    std::string loadKey;
    int32_t osError = 0;
    std::string message;
};

struct PresetLoaded {
    uint32_t locationKind = 0;
    std::string location;
    std::string loadKey;
};

// One of the notes a plugin's preset reader left (plugins/clap_preset_notes.h).
struct PresetNote {
    uint32_t line = 0;
    std::string text;
};

// ------------------------------------------------------------------ Host

class Host {
public:
    struct Options {
        std::string name = "lumbra-host";
        bool params = true;
        bool state = true;
        bool log = true;
        bool timerSupport = true;
        bool timerRefuses = false;  // register_timer answers false
        bool presetLoad = true;
        bool threadCheck = true;
        bool gui = true;
        bool tail = true;
        bool voiceInfo = true;
        bool notePorts = true;
        bool audioPorts = true;
        bool echoLog = false;  // also print plugin log messages to stderr
    };

    Host();
    explicit Host(Options options);
    ~Host();  // stops, deactivates and destroys the plugin
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // ---- lifecycle (main thread)
    // Creates the plugin with this id ("" = the factory's only plugin) and
    // calls init.  error gets a one-line reason on failure.
    bool create(const Module& module, const std::string& pluginId, std::string& error);
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    void destroy();  // stops, deactivates and destroys; safe when nothing was created

    const clap_plugin_t* plugin() const { return plugin_; }
    const clap_host_t* clapHost() const { return &clapHost_; }
    bool active() const { return active_; }
    bool processing() const { return processing_; }
    double sampleRate() const { return sampleRate_; }
    uint32_t maxFrames() const { return maxFrames_; }

    // plugin->get_extension, on the calling thread.
    const void* extension(const char* id) const;
    template <typename T>
    const T* ext(const char* id) const {
        return static_cast<const T*>(extension(id));
    }

    // ---- audio thread
    bool startProcessing();
    void stopProcessing();
    void reset();
    // Runs one block on the audio thread.  in/out may be null (an empty list
    // and the host's own output list, cleared before the block, are used).
    // Output audio stays in output(channel) until the next block.
    clap_process_status process(uint32_t frames, const EventList* in = nullptr, OutputEvents* out = nullptr);
    // Same, for a caller that is already on the audio thread (inside
    // runOnAudioThread); returns CLAP_PROCESS_ERROR elsewhere.
    clap_process_status processHere(uint32_t frames, const EventList* in = nullptr, OutputEvents* out = nullptr);
    // Runs fn on the audio thread and waits for it.
    void runOnAudioThread(const std::function<void()>& fn);
    // Called on the audio thread right before and after every plugin
    // process and flush call the host makes there (e.g. allocation counting).
    void setAudioHooks(std::function<void()> before, std::function<void()> after);
    // Transport handed to the plugin with every block (null: free-running).
    void setTransport(const clap_event_transport_t* transport) { transport_ = transport; }

    uint32_t outputChannels() const { return static_cast<uint32_t>(outputs_.size()); }
    const float* output(uint32_t channel) const { return outputs_.at(channel).data(); }

    // ---- parameters
    // params.flush: on the audio thread while active, else on the main thread.
    bool flushParams(const EventList* in = nullptr, OutputEvents* out = nullptr);
    bool paramValue(clap_id id, double& value) const;
    uint32_t paramCount() const;
    bool paramInfo(uint32_t index, clap_param_info_t& info) const;
    // The parameter's preset-file key, through the plugin's param-keys
    // extension (plugins/clap_param_keys.h); false when the plugin does
    // not offer one or the parameter has none.
    bool paramKey(clap_id id, std::string& key) const;
    // Finds a parameter by its name, else by its key, else by its decimal id.
    bool findParam(const std::string& nameKeyOrId, clap_param_info_t& info) const;

    // ---- state (main thread)
    bool saveState(std::vector<uint8_t>& data, StreamOptions options = {});
    bool loadState(const std::vector<uint8_t>& data, StreamOptions options = {});

    // ---- presets (main thread)
    // Calls the plugin's preset-load from_location.  On failure error gets
    // the plugin's on_error message (else its last warning or error log,
    // else a generic reason).
    bool loadPreset(uint32_t locationKind, const std::string& location, const std::string& loadKey,
                    std::string& error);
    std::vector<PresetError> presetErrors() const;
    std::vector<PresetLoaded> presetsLoaded() const;
    // What the plugin's reader passed over on its last preset load, through
    // the family's preset-notes extension; none from a plugin without it.
    std::vector<PresetNote> presetNotes() const;

    // ---- main-thread services
    // Calls on_main_thread when the plugin asked for a callback; true if called.
    bool pumpMainThread();
    // Calls on_timer once for every registered timer.
    void fireTimers();
    // Advances the timer clock by ms and fires each timer whose period elapsed.
    void advanceTimers(double ms);
    struct Timer {
        clap_id id;
        uint32_t periodMs;
        double elapsedMs;
    };
    std::vector<Timer> timers() const;

    bool callbackRequested() const { return callbackRequested_.load(); }

    // ---- editor (main thread)
    const clap_plugin_gui_t* gui() const;
    // is_api_supported("x11", floating), create, set_parent(x11 id) (skipped
    // when floating), show.  error gets the failed step.
    bool openGui(unsigned long parentWindow, std::string& error, bool floating = false);
    void closeGui();  // hide + destroy
    bool guiOpen() const { return guiOpen_; }
    bool guiSize(uint32_t& width, uint32_t& height) const;

    // ---- callback records
    uint32_t callCount(HostCall call) const;
    std::vector<CallRecord> calls() const;
    std::vector<CallRecord> violations() const;
    uint32_t violationCount() const { return violationCount_.load(); }
    std::vector<LogEntry> logs() const;
    void clearRecords();

    bool isMainThread() const { return std::this_thread::get_id() == mainThread_; }
    bool isAudioThread() const { return std::this_thread::get_id() == audioThreadId_; }
    std::thread::id mainThreadId() const { return mainThread_; }
    std::thread::id audioThreadId() const { return audioThreadId_; }

private:
    friend struct HostCallbacks;

    void record(HostCall call);
    void logMessage(int32_t severity, const char* msg);
    void audioLoop();
    clap_process_status processBlock(uint32_t frames, const EventList* in, OutputEvents* out);
    const void* hostExtension(const char* id) const;
    const clap_plugin_preset_load_t* presetLoadExt() const;

    Options options_;
    clap_host_t clapHost_{};
    const clap_plugin_t* plugin_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
    double sampleRate_ = 0.0;
    uint32_t maxFrames_ = 0;
    int64_t steadyTime_ = 0;
    const clap_event_transport_t* transport_ = nullptr;

    std::vector<std::vector<float>> outputs_;
    std::vector<float*> outputPtrs_;
    clap_audio_buffer_t outputBuffer_{};
    EventList emptyIn_{0};
    OutputEvents ownOut_;

    // audio thread
    std::thread::id mainThread_;
    std::thread::id audioThreadId_;
    std::thread audioThread_;
    std::mutex jobMutex_;
    std::condition_variable jobCv_;
    const std::function<void()>* job_ = nullptr;
    bool jobDone_ = false;
    bool quit_ = false;
    std::function<void()> beforeAudio_;
    std::function<void()> afterAudio_;

    // requests
    std::atomic<bool> callbackRequested_{false};

    // timers
    mutable std::mutex timerMutex_;
    std::vector<Timer> timers_;
    clap_id nextTimerId_ = 1;

    // preset-load records
    mutable std::mutex presetMutex_;
    std::vector<PresetError> presetErrors_;
    std::vector<PresetLoaded> presetsLoaded_;

    // editor
    bool guiOpen_ = false;

    // callback records: fixed-size, lock-free
    static constexpr uint32_t kMaxRecords = 16384;
    struct RecordSlot {
        std::atomic<bool> ready{false};
        CallRecord record;
    };
    std::unique_ptr<RecordSlot[]> records_;
    std::atomic<uint32_t> recordCount_{0};
    std::array<std::atomic<uint32_t>, static_cast<std::size_t>(HostCall::Count)> callCounts_{};
    std::atomic<uint32_t> violationCount_{0};

    static constexpr uint32_t kMaxLogs = 1024;
    static constexpr std::size_t kLogChars = 512;
    struct LogSlot {
        std::atomic<bool> ready{false};
        int32_t severity = 0;
        bool onAudioThread = false;
        char text[kLogChars] = {};
    };
    std::unique_ptr<LogSlot[]> logs_;
    std::atomic<uint32_t> logCount_{0};
};

}  // namespace lumbra::host
