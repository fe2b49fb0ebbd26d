// The single-instrument plugin family: one CLAP instrument around one engine.
//
// Every member (insect, wind, fire, bird, surf) is InstrumentPlugin<Member>
// over its own member row: a struct of constants and static glue functions
// that name the engine, the parameter table, the preset glue and the window.
// A member row looks like this:
//
//   struct Member {
//       using Engine = ...;                          // held by value, plain class
//       static constexpr uint32_t kParamCount;       // parameter ids 0..kParamCount-1
//       static constexpr const char* kPluginId;
//       static constexpr char kStateMagic[5];        // four ASCII bytes and a terminator
//       static constexpr const char* kOutputPortName;
//       static constexpr uint32_t kVoiceCapacity;    // voice-info count and capacity
//       static constexpr uint32_t kVoiceLimitRow;    // the row guiVoiceLimit reads
//       static constexpr const char* kFallbackPresetName;
//       static constexpr uint32_t kBuiltinCount;
//       static constexpr bool kHasEventCounter;      // false: the editor's counter is 0
//       static constexpr bool kHasTrigger;           // one-shot on a version click
//       static const clap_plugin_descriptor_t* descriptor();
//       static const lumbra::ParamDesc* paramTable();
//       static const lumbra::ParamDesc* paramById(uint32_t id);
//       static void setEngineParams(Engine&, const double* real);  // engineParams + setParams
//       static const lumbra::PresetContext& presetContext();
//       static const lumbra::BuiltinPreset* builtins();
//       static bool parsePreset(const char*, size_t, lumbra::PresetData&, std::string&);
//       static bool parsePresetFile(const std::string&, lumbra::PresetData&, std::string&);
//       static std::string formatPreset(const lumbra::PresetData&);
//       static lumbra::Gui* createGui(lumbra::GuiDelegate&);
//       static uint32_t voiceCount(const Engine&);
//       static uint32_t eventCounter(const Engine&); // read only when kHasEventCounter
//       static void trigger(Engine&);                // called only when kHasTrigger
//   };
//
// Threads. The host's main thread runs the lifecycle, parameter info, state,
// preset loading and the gui extension; the audio thread runs process, flush
// while active and reset. The window ticks on the main thread through a
// 33 ms host timer, or, when the host offers none, on a clock thread of the
// plugin. One plugin mutex (uiMutex) is held for every tick and every
// main-thread gui and preset call, so window-driven preset work never
// overlaps the host's; it is never taken on the audio thread. Host
// callbacks that CLAP allows only on the main thread are queued when they
// arise on the clock thread and delivered from on_main_thread. Parameter
// values cross threads as relaxed atomics; editor edits reach the host
// through a single-producer single-consumer ring.
#pragma once

#include <clap/clap.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "framework/clap_param_keys.h"
#include "framework/params.h"
#include "framework/preset.h"
#include "framework/preset_library.h"
#include "gui/window.h"

namespace lumbra {

// One editor edit on its way from the window to the host.
struct GuiEdit {
    enum Kind : uint8_t { Begin = 0, Value = 1, End = 2 };
    uint32_t paramId = 0;
    double value = 0.0;
    uint8_t kind = Value;
};

namespace plugin {

// Switches flush-to-zero and denormals-are-zero on for its lifetime and
// restores the previous floating-point control state afterwards.
class DenormalGuard {
public:
    DenormalGuard() noexcept;
    ~DenormalGuard();
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    uint64_t saved_ = 0;
};

// Value clamped to [lo, hi]: below lo gives lo, else the smaller of hi and v.
inline double clampTo(double v, double lo, double hi) {
    const double a = v < lo ? lo : v;
    return a < hi ? a : hi;
}

// Tail in frames: seconds x rate, clamped to 0..2e9 and cut toward zero.
uint32_t tailFrames(float seconds, double sampleRate);

// Peak-hold decay factor for a block of `frames` at `sampleRate`.
float meterDecay(uint32_t frames, double sampleRate);

// The state record: magic, version 1, count, then (u32 id, f64 value) pairs.
std::vector<uint8_t> encodeState(const char magic[4], const std::vector<std::pair<uint32_t, double>>& entries);
// Writes all bytes, retrying partial writes; false when the stream refuses.
bool writeAll(const clap_ostream_t* stream, const uint8_t* data, size_t size);
// Reads exactly `size` bytes; false on a short or failed read.
bool readAll(const clap_istream_t* stream, uint8_t* data, size_t size);
// Reads a whole state record into `entries`. False, with `entries` in an
// unspecified state, for a short stream, a wrong magic, a version above 1,
// a count above 4096 or a value that is not a finite number.
bool decodeState(const clap_istream_t* stream, const char magic[4],
                 std::vector<std::pair<uint32_t, double>>& entries);

// True on a thread that a plugin started to tick its window.
bool onClockThread();
void markClockThread();

// A preset name as the preset file will hold it (tabs and line ends turned
// into blanks, blanks trimmed at both ends).
std::string presetNameText(const std::string& name);

}  // namespace plugin

template <class M>
class InstrumentPlugin final : public GuiDelegate {
public:
    using Engine = typename M::Engine;
    static constexpr uint32_t N = M::kParamCount;
    static constexpr uint32_t kRingSize = 512;
    static constexpr uint32_t kMaxOpenGestures = 32;

    explicit InstrumentPlugin(const clap_host_t* h) : host(h) {
        const ParamDesc* table = M::paramTable();
        for (uint32_t i = 0; i < N; ++i) {
            paramValues[i].store(table[i].defaultValue, std::memory_order_relaxed);
            paramMods[i].store(0.0, std::memory_order_relaxed);
        }
        clapPlugin.desc = M::descriptor();
        clapPlugin.plugin_data = this;
        clapPlugin.init = cbInit;
        clapPlugin.destroy = cbDestroy;
        clapPlugin.activate = cbActivate;
        clapPlugin.deactivate = cbDeactivate;
        clapPlugin.start_processing = cbStartProcessing;
        clapPlugin.stop_processing = cbStopProcessing;
        clapPlugin.reset = cbReset;
        clapPlugin.process = cbProcess;
        clapPlugin.get_extension = cbGetExtension;
        clapPlugin.on_main_thread = cbOnMainThread;
    }

    ~InstrumentPlugin() override { closeEditor(); }

    InstrumentPlugin(const InstrumentPlugin&) = delete;
    InstrumentPlugin& operator=(const InstrumentPlugin&) = delete;

    const clap_plugin_t* clap() const { return &clapPlugin; }
    static InstrumentPlugin* from(const clap_plugin_t* p) {
        return p ? static_cast<InstrumentPlugin*>(p->plugin_data) : nullptr;
    }

    // ---- GuiDelegate: parameters and meters (window thread) ------------

    double guiParamValue(uint32_t id) const override {
        return id < N ? paramValues[id].load(std::memory_order_relaxed) : 0.0;
    }
    void guiBeginEdit(uint32_t id) override { pushEdit({id, 0.0, GuiEdit::Begin}); }
    void guiSetParam(uint32_t id, double value) override {
        const ParamDesc* row = M::paramById(id);
        if (!row || !std::isfinite(value)) return;
        const double v = plugin::clampTo(value, row->min, row->max);
        paramValues[id].store(v, std::memory_order_relaxed);
        paramsDirty.store(true);
        presetEdited.store(true);
        pushEdit({id, v, GuiEdit::Value});
    }
    void guiEndEdit(uint32_t id) override { pushEdit({id, 0.0, GuiEdit::End}); }
    void guiOutputPeaks(float& left, float& right) const override {
        left = peakL.load(std::memory_order_relaxed);
        right = peakR.load(std::memory_order_relaxed);
    }
    uint32_t guiVoiceCount() const override { return voiceCount.load(std::memory_order_relaxed); }
    uint32_t guiVoiceLimit() const override {
        const ParamDesc* row = M::paramById(M::kVoiceLimitRow);
        if (!row) return 0;
        const double v = plugin::clampTo(paramValues[M::kVoiceLimitRow].load(std::memory_order_relaxed) +
                                             paramMods[M::kVoiceLimitRow].load(std::memory_order_relaxed),
                                         row->min, row->max);
        const double real = paramToReal(*row, v);
        return real > 0.0 ? static_cast<uint32_t>(real) : 0u;
    }
    uint32_t guiEventCounter() const override {
        if constexpr (M::kHasEventCounter) return eventCount.load(std::memory_order_relaxed);
        return 0;
    }
    void guiVersionClicked() override {
        if constexpr (M::kHasTrigger) {
            pendingTriggers.fetch_add(1);
            if (host && host->request_process) host->request_process(host);
        }
    }

    // ---- GuiDelegate: presets (window thread) ---------------------------

    const std::vector<GuiPreset>& guiPresets() const override { return presets; }
    int guiCurrentPreset() const override { return currentPreset; }
    bool guiPresetEdited() const override { return presetEdited.load(); }

    void guiLoadPreset(int index) override {
        if (index < 0 || index >= static_cast<int>(presets.size())) return;
        const GuiPreset entry = presets[static_cast<size_t>(index)];
        if (!entry.builtinStem.empty())
            loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, entry.builtinStem.c_str());
        else
            loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, entry.path.c_str(), nullptr);
    }

    std::string guiSuggestedPresetName() const override {
        if (currentPreset >= 0 && currentPreset < static_cast<int>(presets.size()))
            return presets[static_cast<size_t>(currentPreset)].name;
        return M::kFallbackPresetName;
    }

    bool guiSavePreset(const std::string& collection, const std::string& name, const std::string& description,
                       std::string& error) override {
        const PresetLibrarySpec spec = librarySpec();
        const std::string path = savePathFor(spec.context, collection, name);
        if (path.empty()) {
            error = "No user preset directory: neither XDG_CONFIG_HOME nor HOME is set.";
            return false;
        }
        PresetData data;
        data.name = name;
        data.description = description;
        const ParamDesc* table = M::paramTable();
        data.values.reserve(N);
        for (uint32_t i = 0; i < N; ++i)
            data.values.emplace_back(table[i].id, paramValues[table[i].id].load(std::memory_order_relaxed));
        if (!writePresetFile(path, M::formatPreset(data), error)) return false;
        presets.clear();
        libraryScanned = true;
        presets = scanPresetLibrary(spec);
        currentPreset = -1;
        for (size_t i = 0; i < presets.size(); ++i) {
            if (presets[i].path == path) {
                currentPreset = static_cast<int>(i);
                break;
            }
        }
        presetEdited.store(false);
        return true;
    }

    bool guiPresetFoldersSupported() const override { return true; }
    std::vector<std::string> guiPresetPacks() const override { return presetPackFiles(librarySpec()); }
    std::string guiPackPathFor(const std::string& name) const override {
        return presetPackPathFor(librarySpec(), name);
    }
    std::vector<std::string> guiPresetCollections() const override { return presetCollections(librarySpec()); }
    bool guiCreateCollection(const std::string& name, std::string& folder, std::string& error) override {
        return createPresetCollection(librarySpec(), name, folder, error);
    }
    bool guiExportPack(const std::string& collection, const std::string& path, std::string& error) override {
        scanOnce();
        return exportPresetPack(librarySpec(), presets, collection, path, error);
    }
    bool guiImportPack(const std::string& path, std::string& collection, std::string& error) override {
        const PresetLibrarySpec spec = librarySpec();
        if (!importPresetPack(spec, path, collection, error)) return false;
        libraryScanned = true;
        currentPreset = rescanFollowing(spec, presets, currentPreset, std::string(), std::string());
        return true;
    }
    bool guiRenameCollection(const std::string& collection, const std::string& newName, std::string& folder,
                             std::string& error) override {
        const PresetLibrarySpec spec = librarySpec();
        if (!renamePresetCollection(spec, collection, newName, folder, error)) return false;
        scanOnce();
        currentPreset = rescanFollowing(spec, presets, currentPreset, presetCollectionDir(spec, collection),
                                        presetCollectionDir(spec, folder));
        return true;
    }
    bool guiDeleteCollection(const std::string& collection, std::string& error) override {
        const PresetLibrarySpec spec = librarySpec();
        const std::string oldPrefix = presetCollectionDir(spec, collection);
        const bool ok = deletePresetCollection(spec, collection, error);
        // The library may have removed presets before failing on the folder,
        // so the selection follows either way.
        scanOnce();
        currentPreset = rescanFollowing(spec, presets, currentPreset, oldPrefix, std::string());
        return ok;
    }
    bool guiMovePreset(int index, const std::string& collection, std::string& error) override {
        scanOnce();
        if (index < 0 || index >= static_cast<int>(presets.size())) return false;
        const PresetLibrarySpec spec = librarySpec();
        const GuiPreset entry = presets[static_cast<size_t>(index)];
        std::string newPath;
        if (!movePresetToCollection(spec, entry, collection, newPath, error)) return false;
        currentPreset = rescanFollowing(spec, presets, currentPreset, entry.path, newPath);
        return true;
    }
    bool guiEditPreset(int index, const std::string& name, const std::string& description,
                       std::string& error) override {
        scanOnce();
        if (index < 0 || index >= static_cast<int>(presets.size())) return false;
        const PresetLibrarySpec spec = librarySpec();
        const GuiPreset entry = presets[static_cast<size_t>(index)];
        std::string newPath;
        if (!editPreset(spec, entry, name, description, newPath, error)) return false;
        currentPreset = rescanFollowing(spec, presets, currentPreset, entry.path, newPath);
        return true;
    }
    bool guiDeletePreset(int index, std::string& error) override {
        scanOnce();
        if (index < 0 || index >= static_cast<int>(presets.size())) return false;
        const PresetLibrarySpec spec = librarySpec();
        const GuiPreset entry = presets[static_cast<size_t>(index)];
        if (!deletePreset(spec, entry, error)) return false;
        currentPreset = rescanFollowing(spec, presets, currentPreset, entry.path, std::string());
        return true;
    }

    // ---- fields -----------------------------------------------------------

    clap_plugin_t clapPlugin{};
    const clap_host_t* host = nullptr;
    std::atomic<double> paramValues[N];
    std::atomic<double> paramMods[N];
    std::atomic<bool> paramsDirty{true};
    std::atomic<uint32_t> voiceCount{0};
    std::atomic<uint32_t> eventCount{0};
    std::atomic<uint32_t> pendingTriggers{0};  // used by members with a one-shot trigger
    std::atomic<float> peakL{0.0f};
    std::atomic<float> peakR{0.0f};
    float holdL = 0.0f;
    float holdR = 0.0f;
    GuiEdit editRing[kRingSize];
    std::atomic<uint32_t> editWrite{0};
    std::atomic<uint32_t> editRead{0};
    bool libraryScanned = false;
    int currentPreset = -1;
    std::atomic<bool> presetEdited{false};
    std::vector<GuiPreset> presets;
    std::unique_ptr<Gui> window;
    clap_id timerId = CLAP_INVALID_ID;
    std::thread clockThread;
    std::atomic<bool> clockRunning{false};
    Engine engine;
    double sampleRate = 48000.0;

    // The engine has been prepared at least once.
    std::atomic<bool> activated{false};
    // Held for each tick and each main-thread gui and preset call; never on
    // the audio thread.
    std::recursive_mutex uiMutex;

private:
    // ---- editor gestures (window thread; the ring's only producer) ------

    // Gestures whose begin went into the ring and whose end has not yet.
    uint32_t openGestures[kMaxOpenGestures] = {};
    uint32_t openGestureCount = 0;

    int openGestureIndex(uint32_t id) const {
        for (uint32_t i = 0; i < openGestureCount; ++i)
            if (openGestures[i] == id) return static_cast<int>(i);
        return -1;
    }

    // A begin is accepted only when its end will fit too, and every edit
    // leaves room for the ends of the gestures still open, so the host never
    // sees a gesture that does not end. An end whose begin was dropped is
    // dropped as well.
    void pushEdit(const GuiEdit& edit) {
        const uint32_t used = editWrite.load(std::memory_order_relaxed) - editRead.load(std::memory_order_acquire);
        const uint32_t freeSlots = used >= kRingSize ? 0 : kRingSize - used;
        const uint32_t reserved = openGestureCount;
        switch (edit.kind) {
            case GuiEdit::Begin:
                if (openGestureCount >= kMaxOpenGestures || freeSlots < reserved + 2) return;
                openGestures[openGestureCount++] = edit.paramId;
                break;
            case GuiEdit::End: {
                const int at = openGestureIndex(edit.paramId);
                if (at < 0 || freeSlots < 1) return;
                openGestures[at] = openGestures[--openGestureCount];
                break;
            }
            default:
                if (freeSlots < reserved + 1) return;
                break;
        }
        const uint32_t w = editWrite.load(std::memory_order_relaxed);
        editRing[w % kRingSize] = edit;
        editWrite.store(w + 1, std::memory_order_release);
        requestFlush();
    }

    void requestFlush() const {
        if (!host || !host->get_extension) return;
        auto* params = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
        if (params && params->request_flush) params->request_flush(host);
    }

    // ---- host callbacks that CLAP allows only on the main thread --------

    struct Deferred {
        enum Kind { Rescan, Loaded, Error } kind = Rescan;
        uint32_t locationKind = 0;
        std::optional<std::string> location;
        std::optional<std::string> loadKey;
        std::string message;
    };
    std::vector<Deferred> deferred;  // guarded by uiMutex

    static std::optional<std::string> optText(const char* s) {
        return s ? std::optional<std::string>(s) : std::nullopt;
    }
    static const char* textOf(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

    const clap_host_preset_load_t* hostPresetLoad() const {
        if (!host || !host->get_extension) return nullptr;
        auto* ext = static_cast<const clap_host_preset_load_t*>(host->get_extension(host, CLAP_EXT_PRESET_LOAD));
        if (!ext)
            ext = static_cast<const clap_host_preset_load_t*>(
                host->get_extension(host, CLAP_EXT_PRESET_LOAD_COMPAT));
        return ext;
    }

    void deliver(const Deferred& d) {
        if (!host || !host->get_extension) return;
        if (d.kind == Deferred::Rescan) {
            auto* params = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
            if (params && params->rescan) params->rescan(host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
            return;
        }
        const clap_host_preset_load_t* ext = hostPresetLoad();
        if (!ext) return;
        if (d.kind == Deferred::Loaded) {
            if (ext->loaded) ext->loaded(host, d.locationKind, textOf(d.location), textOf(d.loadKey));
        } else if (ext->on_error) {
            ext->on_error(host, d.locationKind, textOf(d.location), textOf(d.loadKey), 0, d.message.c_str());
        }
    }

    // Delivers at once on the main thread; from the clock thread the call
    // waits in the queue for on_main_thread (the caller holds uiMutex).
    void mainThreadCallback(Deferred d) {
        if (plugin::onClockThread()) {
            deferred.push_back(std::move(d));
            if (host && host->request_callback) host->request_callback(host);
            return;
        }
        deliver(d);
    }

    void logWarning(const std::string& message) const {
        if (!host || !host->get_extension) return;
        auto* log = static_cast<const clap_host_log_t*>(host->get_extension(host, CLAP_EXT_LOG));
        if (log && log->log) log->log(host, CLAP_LOG_WARNING, message.c_str());
    }

    // ---- presets ----------------------------------------------------------

    static PresetLibrarySpec librarySpec() {
        PresetLibrarySpec spec;
        spec.context = M::presetContext();
        spec.builtins = M::builtins();
        spec.builtinCount = M::kBuiltinCount;
        return spec;
    }

    void scanOnce() {
        if (libraryScanned) return;
        libraryScanned = true;
        presets = scanPresetLibrary(librarySpec());
    }

    // The file a save writes: the name's own stem, unless that file holds a
    // preset of another name ("Rain (1)" and "Rain 1" share a stem); then the
    // first of stem_2, stem_3, ... that is free or holds this very name.
    static std::string savePathFor(const PresetContext& ctx, const std::string& collection, const std::string& name) {
        const std::string first = userPresetPathIn(ctx, collection, name);
        if (first.empty()) return first;
        std::string stem = presetFileStem(name);
        if (stem.empty()) stem = "preset";
        const std::string wanted = plugin::presetNameText(name);
        for (uint32_t k = 1; k < 100000; ++k) {
            const std::string path = k == 1 ? first : userPresetPathIn(ctx, collection, stem + "_" + std::to_string(k));
            PresetData existing;
            std::string ignored;
            std::error_code ec;
            if (!std::filesystem::exists(path, ec)) return path;
            if (M::parsePresetFile(path, existing, ignored) && existing.name == wanted) return path;
        }
        return std::string();
    }

    bool loadPreset(uint32_t kind, const char* location, const char* loadKey) {
        PresetData data;
        std::string error;
        bool ok = false;
        if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE) {
            if (!location || !*location)
                error = "missing preset path";
            else
                ok = M::parsePresetFile(location, data, error);
        } else if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
            if (!loadKey || !*loadKey) {
                error = "missing preset load key";
            } else {
                const BuiltinPreset* row = nullptr;
                for (uint32_t i = 0; i < M::kBuiltinCount; ++i) {
                    const BuiltinPreset& b = M::builtins()[i];
                    if (b.stem && std::strcmp(b.stem, loadKey) == 0) {
                        row = &b;
                        break;
                    }
                }
                if (!row)
                    error = std::string("unknown built-in preset '") + loadKey + "'";
                else
                    ok = M::parsePreset(row->text, row->text ? std::strlen(row->text) : 0, data, error);
            }
        } else {
            error = "unsupported location kind";
        }

        if (!ok) {
            Deferred d;
            d.kind = Deferred::Error;
            d.locationKind = kind;
            d.location = optText(location);
            d.loadKey = optText(loadKey);
            d.message = error;
            mainThreadCallback(std::move(d));
            logWarning(error);
            return false;
        }

        for (const auto& [id, value] : data.values) {
            const ParamDesc* row = M::paramById(id);
            if (!row || !std::isfinite(value)) continue;
            paramValues[id].store(plugin::clampTo(value, row->min, row->max), std::memory_order_relaxed);
        }
        paramsDirty.store(true);
        mainThreadCallback(Deferred{Deferred::Rescan, 0, std::nullopt, std::nullopt, std::string()});
        scanOnce();
        currentPreset = -1;
        for (size_t i = 0; i < presets.size(); ++i) {
            const GuiPreset& p = presets[i];
            const bool match = kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN
                                   ? p.builtinStem == loadKey
                                   : (!p.path.empty() && p.path == location);
            if (match) {
                currentPreset = static_cast<int>(i);
                break;
            }
        }
        presetEdited.store(false);
        Deferred d;
        d.kind = Deferred::Loaded;
        d.locationKind = kind;
        d.location = optText(location);
        d.loadKey = optText(loadKey);
        mainThreadCallback(std::move(d));
        return true;
    }

    // ---- audio thread -------------------------------------------------------

    void syncEngineParams() {
        double real[N];
        const ParamDesc* table = M::paramTable();
        for (uint32_t id = 0; id < N; ++id) {
            const double v = plugin::clampTo(paramValues[id].load(std::memory_order_relaxed) +
                                                 paramMods[id].load(std::memory_order_relaxed),
                                             table[id].min, table[id].max);
            real[id] = paramToReal(table[id], v);
        }
        M::setEngineParams(engine, real);
    }

    // Applies one input event. Notes and MIDI reach the engine only when
    // `notes` is set (the process call); a flush may come before the engine
    // was ever prepared.
    void applyEvent(const clap_event_header_t* ev, bool notes) {
        if (ev->space_id != CLAP_CORE_EVENT_SPACE_ID) return;
        switch (ev->type) {
            case CLAP_EVENT_NOTE_ON:
            case CLAP_EVENT_NOTE_OFF:
            case CLAP_EVENT_NOTE_CHOKE: {
                if (!notes) return;
                auto* n = reinterpret_cast<const clap_event_note_t*>(ev);
                if (ev->type == CLAP_EVENT_NOTE_ON)
                    engine.noteOn(n->port_index, n->channel, n->key, n->note_id, n->velocity);
                else if (ev->type == CLAP_EVENT_NOTE_OFF)
                    engine.noteOff(n->port_index, n->channel, n->key, n->note_id);
                else
                    engine.choke(n->port_index, n->channel, n->key, n->note_id);
                return;
            }
            case CLAP_EVENT_PARAM_VALUE: {
                auto* p = reinterpret_cast<const clap_event_param_value_t*>(ev);
                const ParamDesc* row = M::paramById(p->param_id);
                if (!row || !std::isfinite(p->value)) return;
                paramValues[p->param_id].store(plugin::clampTo(p->value, row->min, row->max),
                                               std::memory_order_relaxed);
                paramsDirty.store(true);
                return;
            }
            case CLAP_EVENT_PARAM_MOD: {
                auto* p = reinterpret_cast<const clap_event_param_mod_t*>(ev);
                if (p->note_id >= 0) return;
                const ParamDesc* row = M::paramById(p->param_id);
                if (!row || !std::isfinite(p->amount)) return;
                paramMods[p->param_id].store(p->amount, std::memory_order_relaxed);
                paramsDirty.store(true);
                return;
            }
            case CLAP_EVENT_MIDI: {
                if (!notes) return;
                auto* m = reinterpret_cast<const clap_event_midi_t*>(ev);
                const uint8_t status = m->data[0];
                const int16_t port = static_cast<int16_t>(m->port_index);
                const int16_t channel = status & 0x0F;
                const int16_t key = m->data[1] & 0x7F;
                const int velocity = m->data[2] & 0x7F;
                const uint8_t high = status & 0xF0;
                if (high == 0x90 && velocity > 0)
                    engine.noteOn(port, channel, key, -1, velocity / 127.0);
                else if (high == 0x80 || high == 0x90)
                    engine.noteOff(port, channel, key, -1);
                else if (high == 0xB0 && (m->data[1] == 120 || m->data[1] == 123))
                    engine.allSoundOff();
                return;
            }
            default:
                return;
        }
    }

    void drainEdits(const clap_output_events_t* out) {
        const uint32_t w = editWrite.load(std::memory_order_acquire);
        const uint32_t r = editRead.load(std::memory_order_relaxed);
        if (w == r) return;
        if (out && out->try_push) {
            for (uint32_t k = r; k != w; ++k) {
                const GuiEdit& e = editRing[k % kRingSize];
                if (e.kind == GuiEdit::Value) {
                    clap_event_param_value_t ev{};
                    ev.header.size = sizeof(ev);
                    ev.header.time = 0;
                    ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
                    ev.header.type = CLAP_EVENT_PARAM_VALUE;
                    ev.header.flags = 0;
                    ev.param_id = e.paramId;
                    ev.cookie = nullptr;
                    ev.note_id = -1;
                    ev.port_index = -1;
                    ev.channel = -1;
                    ev.key = -1;
                    ev.value = e.value;
                    out->try_push(out, &ev.header);
                } else {
                    clap_event_param_gesture_t ev{};
                    ev.header.size = sizeof(ev);
                    ev.header.time = 0;
                    ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
                    ev.header.type = e.kind == GuiEdit::Begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                              : CLAP_EVENT_PARAM_GESTURE_END;
                    ev.header.flags = 0;
                    ev.param_id = e.paramId;
                    out->try_push(out, &ev.header);
                }
            }
        }
        editRead.store(w, std::memory_order_release);
    }

    clap_process_status process(const clap_process_t* p) {
        if (!p || p->audio_outputs_count < 1 || !p->audio_outputs || p->audio_outputs[0].channel_count < 2)
            return CLAP_PROCESS_ERROR;
        plugin::DenormalGuard fp;
        float** data = p->audio_outputs[0].data32;
        float* left = data ? data[0] : nullptr;
        float* right = data ? data[1] : nullptr;
        if (!left || !right) return CLAP_PROCESS_ERROR;
        const uint32_t frames = p->frames_count;
        const clap_input_events_t* in = p->in_events;
        const uint32_t count = in && in->size ? in->size(in) : 0;

        drainEdits(p->out_events);

        if constexpr (M::kHasTrigger) {
            uint32_t n = pendingTriggers.exchange(0);
            if (n > 4) n = 4;
            for (uint32_t i = 0; i < n; ++i) M::trigger(engine);
        }

        uint32_t pos = 0;
        uint32_t e = 0;
        bool listEnded = false;
        while (pos < frames) {
            uint32_t end = frames;
            while (!listEnded && e < count) {
                const clap_event_header_t* ev = in->get(in, e);
                if (!ev) {
                    listEnded = true;
                    break;
                }
                if (ev->time > pos) {
                    end = ev->time < frames ? ev->time : frames;
                    break;
                }
                applyEvent(ev, true);
                ++e;
            }
            if (paramsDirty.exchange(false)) syncEngineParams();
            std::memset(left + pos, 0, sizeof(float) * (end - pos));
            std::memset(right + pos, 0, sizeof(float) * (end - pos));
            engine.process(left + pos, right + pos, end - pos);
            pos = end;
        }

        voiceCount.store(M::voiceCount(engine), std::memory_order_relaxed);
        if constexpr (M::kHasEventCounter)
            eventCount.store(M::eventCounter(engine), std::memory_order_relaxed);

        if (frames > 0) {
            float mL = 0.0f;
            float mR = 0.0f;
            for (uint32_t i = 0; i < frames; ++i) {
                const float a = std::fabs(left[i]);
                const float b = std::fabs(right[i]);
                if (a > mL) mL = a;
                if (b > mR) mR = b;
            }
            const float d = plugin::meterDecay(frames, sampleRate);
            holdL = std::max(holdL * d, mL);
            holdR = std::max(holdR * d, mR);
            peakL.store(holdL, std::memory_order_relaxed);
            peakR.store(holdR, std::memory_order_relaxed);
        }
        return engine.isSilent() ? CLAP_PROCESS_SLEEP : CLAP_PROCESS_CONTINUE;
    }

    void flush(const clap_input_events_t* in, const clap_output_events_t* out) {
        if (in && in->size && in->get) {
            const uint32_t count = in->size(in);
            for (uint32_t i = 0; i < count; ++i) {
                const clap_event_header_t* ev = in->get(in, i);
                if (ev) applyEvent(ev, false);
            }
        }
        drainEdits(out);
    }

    // ---- state ----------------------------------------------------------------

    bool saveState(const clap_ostream_t* stream) const {
        if (!stream || !stream->write) return false;
        std::vector<std::pair<uint32_t, double>> entries;
        entries.reserve(N);
        const ParamDesc* table = M::paramTable();
        for (uint32_t i = 0; i < N; ++i)
            entries.emplace_back(table[i].id, paramValues[i].load(std::memory_order_relaxed));
        const std::vector<uint8_t> bytes = plugin::encodeState(M::kStateMagic, entries);
        return plugin::writeAll(stream, bytes.data(), bytes.size());
    }

    // The whole record is read before anything is applied, so a record that
    // ends early or holds a bad entry changes nothing.
    bool loadState(const clap_istream_t* stream) {
        std::vector<std::pair<uint32_t, double>> entries;
        if (!plugin::decodeState(stream, M::kStateMagic, entries)) return false;
        for (const auto& [id, value] : entries) {
            const ParamDesc* row = M::paramById(id);
            if (!row) continue;
            paramValues[id].store(plugin::clampTo(value, row->min, row->max), std::memory_order_relaxed);
        }
        paramsDirty.store(true);
        deliver(Deferred{Deferred::Rescan, 0, std::nullopt, std::nullopt, std::string()});
        return true;
    }

    // ---- editor -----------------------------------------------------------------

    const clap_host_timer_support_t* hostTimer() const {
        if (!host || !host->get_extension) return nullptr;
        return static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    }

    bool openEditor(const char* api, bool floating) {
        if (!api || floating || std::strcmp(api, CLAP_WINDOW_API_X11) != 0) return false;
        {
            std::lock_guard<std::recursive_mutex> lock(uiMutex);
            if (window) return true;
            scanOnce();
            window.reset(M::createGui(*this));
            if (!window) return false;
        }
        const clap_host_timer_support_t* timer = hostTimer();
        if (timer && timer->register_timer && timer->register_timer(host, 33, &timerId)) return true;
        timerId = CLAP_INVALID_ID;
        clockRunning.store(true);
        clockThread = std::thread([this] { clockLoop(); });
        return true;
    }

    void clockLoop() {
        plugin::markClockThread();
        while (clockRunning.load()) {
            {
                std::lock_guard<std::recursive_mutex> lock(uiMutex);
                if (window) window->tick();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    }

    // Stops the window's driver, then deletes the window.
    void closeEditor() {
        if (clockRunning.exchange(false)) {
            if (clockThread.joinable()) clockThread.join();
        } else if (host && timerId != CLAP_INVALID_ID) {
            const clap_host_timer_support_t* timer = hostTimer();
            if (timer && timer->unregister_timer) timer->unregister_timer(host, timerId);
            timerId = CLAP_INVALID_ID;
        }
        std::lock_guard<std::recursive_mutex> lock(uiMutex);
        window.reset();
    }

    // ---- CLAP callbacks ---------------------------------------------------------

    static bool cbInit(const clap_plugin_t*) { return true; }
    static void cbDestroy(const clap_plugin_t* p) { delete from(p); }
    static bool cbActivate(const clap_plugin_t* p, double rate, uint32_t, uint32_t maxFrames) {
        InstrumentPlugin* self = from(p);
        self->sampleRate = rate;
        self->engine.prepare(rate, maxFrames);
        self->activated.store(true);
        self->paramsDirty.store(true);
        return true;
    }
    static void cbDeactivate(const clap_plugin_t*) {}
    static bool cbStartProcessing(const clap_plugin_t*) { return true; }
    static void cbStopProcessing(const clap_plugin_t*) {}
    static void cbReset(const clap_plugin_t* p) { from(p)->engine.reset(); }
    static clap_process_status cbProcess(const clap_plugin_t* p, const clap_process_t* process) {
        return from(p)->process(process);
    }
    static void cbOnMainThread(const clap_plugin_t* p) {
        InstrumentPlugin* self = from(p);
        std::vector<Deferred> due;
        {
            std::lock_guard<std::recursive_mutex> lock(self->uiMutex);
            due.swap(self->deferred);
        }
        for (const Deferred& d : due) self->deliver(d);
    }

    static const void* cbGetExtension(const clap_plugin_t*, const char* id) {
        if (!id) return nullptr;
        if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &kParamsExt;
        if (!std::strcmp(id, CLAP_EXT_AUDIO_PORTS)) return &kAudioPortsExt;
        if (!std::strcmp(id, CLAP_EXT_NOTE_PORTS)) return &kNotePortsExt;
        if (!std::strcmp(id, CLAP_EXT_STATE)) return &kStateExt;
        if (!std::strcmp(id, CLAP_EXT_TAIL)) return &kTailExt;
        if (!std::strcmp(id, CLAP_EXT_VOICE_INFO)) return &kVoiceInfoExt;
        if (!std::strcmp(id, CLAP_EXT_PRESET_LOAD) || !std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT))
            return &kPresetLoadExt;
        if (!std::strcmp(id, CLAP_EXT_GUI)) return &kGuiExt;
        if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &kTimerExt;
        if (!std::strcmp(id, LUMBRA_EXT_PARAM_KEYS)) return &kParamKeysExt;
        return nullptr;
    }

    // params
    static uint32_t paramsCount(const clap_plugin_t*) { return N; }
    static bool paramsGetInfo(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
        if (index >= N || !info) return false;
        const ParamDesc& row = M::paramTable()[index];
        std::memset(info, 0, sizeof(*info));
        info->id = row.id;
        uint32_t flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
        if (row.kind == ParamKind::Integer) flags |= CLAP_PARAM_IS_STEPPED;
        if (row.kind == ParamKind::Choice) flags |= CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
        info->flags = flags;
        info->cookie = nullptr;
        std::snprintf(info->name, sizeof(info->name), "%s", row.name ? row.name : "");
        std::snprintf(info->module, sizeof(info->module), "%s", row.group ? row.group : "");
        info->min_value = row.min;
        info->max_value = row.max;
        info->default_value = row.defaultValue;
        return true;
    }
    static bool paramsGetValue(const clap_plugin_t* p, clap_id id, double* out) {
        if (id >= N || !out) return false;
        *out = from(p)->paramValues[id].load(std::memory_order_relaxed);
        return true;
    }
    static bool paramsValueToText(const clap_plugin_t*, clap_id id, double value, char* buf, uint32_t size) {
        const ParamDesc* row = M::paramById(id);
        if (!row) return false;
        return paramValueToText(*row, value, buf, size);
    }
    static bool paramsTextToValue(const clap_plugin_t*, clap_id id, const char* text, double* out) {
        const ParamDesc* row = M::paramById(id);
        if (!row) return false;
        return paramTextToValue(*row, text, out);
    }
    static bool paramKeysGet(const clap_plugin_t*, clap_id id, char* key, uint32_t size) {
        const ParamDesc* row = M::paramById(id);
        if (!row || !row->key || !key || size == 0) return false;
        const int n = std::snprintf(key, size, "%s", row->key);
        return n >= 0 && static_cast<uint32_t>(n) < size;
    }
    static void paramsFlush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
        from(p)->flush(in, out);
    }

    // audio ports
    static uint32_t audioPortsCount(const clap_plugin_t*, bool isInput) { return isInput ? 0 : 1; }
    static bool audioPortsGet(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
        if (index != 0 || isInput || !info) return false;
        std::memset(info, 0, sizeof(*info));
        info->id = 0;
        std::snprintf(info->name, sizeof(info->name), "%s", M::kOutputPortName);
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        info->in_place_pair = CLAP_INVALID_ID;
        return true;
    }

    // note ports
    static uint32_t notePortsCount(const clap_plugin_t*, bool isInput) { return isInput ? 1 : 0; }
    static bool notePortsGet(const clap_plugin_t*, uint32_t index, bool isInput, clap_note_port_info_t* info) {
        if (index != 0 || !isInput || !info) return false;
        std::memset(info, 0, sizeof(*info));
        info->id = 0;
        info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
        info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
        std::snprintf(info->name, sizeof(info->name), "%s", "Note In");
        return true;
    }

    // state
    static bool stateSave(const clap_plugin_t* p, const clap_ostream_t* stream) { return from(p)->saveState(stream); }
    static bool stateLoad(const clap_plugin_t* p, const clap_istream_t* stream) { return from(p)->loadState(stream); }

    // tail: unknown (0) until the engine has been prepared
    static uint32_t tailGet(const clap_plugin_t* p) {
        const InstrumentPlugin* self = from(p);
        if (!self->activated.load()) return 0;
        return plugin::tailFrames(self->engine.tailSeconds(), self->sampleRate);
    }

    // voice info
    static bool voiceInfoGet(const clap_plugin_t*, clap_voice_info_t* info) {
        if (!info) return false;
        info->voice_count = M::kVoiceCapacity;
        info->voice_capacity = M::kVoiceCapacity;
        info->flags = CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES;
        return true;
    }

    // preset load
    static bool presetLoadFromLocation(const clap_plugin_t* p, uint32_t kind, const char* location,
                                       const char* loadKey) {
        InstrumentPlugin* self = from(p);
        std::lock_guard<std::recursive_mutex> lock(self->uiMutex);
        return self->loadPreset(kind, location, loadKey);
    }

    // gui
    static bool guiIsApiSupported(const clap_plugin_t*, const char* api, bool floating) {
        return api && !floating && std::strcmp(api, CLAP_WINDOW_API_X11) == 0;
    }
    static bool guiGetPreferredApi(const clap_plugin_t*, const char** api, bool* floating) {
        if (api) *api = CLAP_WINDOW_API_X11;
        if (floating) *floating = false;
        return true;
    }
    static bool guiCreate(const clap_plugin_t* p, const char* api, bool floating) {
        return from(p)->openEditor(api, floating);
    }
    static void guiDestroy(const clap_plugin_t* p) { from(p)->closeEditor(); }

    // Runs fn on the window with uiMutex held; false without a window.
    template <class F>
    static bool withWindow(const clap_plugin_t* p, F&& fn) {
        InstrumentPlugin* self = from(p);
        std::lock_guard<std::recursive_mutex> lock(self->uiMutex);
        if (!self->window) return false;
        fn(*self->window);
        return true;
    }
    static bool guiSetScale(const clap_plugin_t* p, double scale) {
        return withWindow(p, [&](Gui& w) { w.setScale(scale); });
    }
    static bool guiGetSize(const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
        return withWindow(p, [&](Gui& w) { w.size(width, height); });
    }
    static bool guiCanResize(const clap_plugin_t*) { return true; }
    static bool guiGetResizeHints(const clap_plugin_t* p, clap_gui_resize_hints_t* hints) {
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
    static bool guiAdjustSize(const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
        if (!width || !height) return false;
        return withWindow(p, [&](Gui& w) { w.fitSize(width, height); });
    }
    static bool guiSetSize(const clap_plugin_t* p, uint32_t width, uint32_t height) {
        bool ok = false;
        return withWindow(p, [&](Gui& w) { ok = w.resize(width, height); }) && ok;
    }
    static bool guiSetParent(const clap_plugin_t* p, const clap_window_t* parent) {
        if (!parent || !parent->api || std::strcmp(parent->api, CLAP_WINDOW_API_X11) != 0) return false;
        bool ok = false;
        return withWindow(p, [&](Gui& w) { ok = w.embed(parent->x11); }) && ok;
    }
    static bool guiSetTransient(const clap_plugin_t* p, const clap_window_t* parent) {
        if (!parent || !parent->api || std::strcmp(parent->api, CLAP_WINDOW_API_X11) != 0) return false;
        bool ok = false;
        return withWindow(p, [&](Gui& w) { ok = w.setTransientFor(parent->x11); }) && ok;
    }
    static void guiSuggestTitle(const clap_plugin_t* p, const char* title) {
        withWindow(p, [&](Gui& w) { w.setTitle(title); });
    }
    static bool guiShow(const clap_plugin_t* p) {
        return withWindow(p, [](Gui& w) { w.show(); });
    }
    static bool guiHide(const clap_plugin_t* p) {
        return withWindow(p, [](Gui& w) { w.hide(); });
    }

    // timer
    static void guiOnTimer(const clap_plugin_t* p, clap_id id) {
        InstrumentPlugin* self = from(p);
        std::lock_guard<std::recursive_mutex> lock(self->uiMutex);
        if (self->window && id == self->timerId) self->window->tick();
    }

public:
    static constexpr clap_plugin_params_t kParamsExt{paramsCount,       paramsGetInfo,     paramsGetValue,
                                                     paramsValueToText, paramsTextToValue, paramsFlush};
    static constexpr clap_plugin_audio_ports_t kAudioPortsExt{audioPortsCount, audioPortsGet};
    static constexpr clap_plugin_note_ports_t kNotePortsExt{notePortsCount, notePortsGet};
    static constexpr clap_plugin_state_t kStateExt{stateSave, stateLoad};
    static constexpr clap_plugin_tail_t kTailExt{tailGet};
    static constexpr clap_plugin_voice_info_t kVoiceInfoExt{voiceInfoGet};
    static constexpr clap_plugin_preset_load_t kPresetLoadExt{presetLoadFromLocation};
    static constexpr clap_plugin_gui_t kGuiExt{
        guiIsApiSupported, guiGetPreferredApi, guiCreate,       guiDestroy,   guiSetScale,
        guiGetSize,        guiCanResize,       guiGetResizeHints, guiAdjustSize, guiSetSize,
        guiSetParent,      guiSetTransient,    guiSuggestTitle, guiShow,      guiHide};
    static constexpr clap_plugin_timer_support_t kTimerExt{guiOnTimer};
    static constexpr lumbra_plugin_param_keys_t kParamKeysExt{paramKeysGet};
};

// The plugin factory of a member: one descriptor, creation by exact id.
template <class M>
struct PluginFactory {
    static uint32_t count(const clap_plugin_factory_t*) { return 1; }
    static const clap_plugin_descriptor_t* descriptor(const clap_plugin_factory_t*, uint32_t index) {
        return index == 0 ? M::descriptor() : nullptr;
    }
    static const clap_plugin_t* create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
        if (!host || host->clap_version.major == 0 || !id || std::strcmp(id, M::kPluginId) != 0) return nullptr;
        return (new InstrumentPlugin<M>(host))->clap();
    }
};

}  // namespace lumbra
