// The single-instrument plugin family: one CLAP instrument around one engine.
//
// Every member (insect, wind, fire, bird, surf) is InstrumentPlugin<Member>
// over its member row, which names only what differs by member:
//
//   struct Member {
//       using Engine = ...;                        // held by value, plain class
//       using Instrument = <name>::Instrument;     // the row and its preset glue (framework/presets/instrument.h)
//       using Page = <name>::Page;                 // the window glue (gui/instrument_page.h)
//       static constexpr auto engineParams = <name>::engineParams;
//       static constexpr char kStateMagic[5] = "....";
//       static constexpr const char* kOutputPortName = "...";
//       static constexpr uint32_t kVoiceCapacity = ...;   // voice-info count and capacity
//       static constexpr const char* kFallbackPresetName = "My ...";
//       static uint32_t voiceCount(const Engine&);
//       static uint32_t eventCounter(const Engine&);     // optional: without it the editor's counter is 0
//       static void trigger(Engine&);                    // optional: one-shot on a version click
//   };
//
// Ids, names, version, tables, built-ins and the voice-limit row come from
// the instrument's row; plugins/entry.h turns a member into a module.
//
// The parts the plugin is built from, each usable on its own (the scene
// composes the same ones):
//   plugins/param_store.h      base values, modulation, dirty flag
//   plugins/edit_ring.h        editor edits on their way to the host
//   plugins/peak_meter.h       output peak holds
//   plugins/editor_driver.h    window, host timer or clock thread, the plugin
//                              mutex, main-thread host calls
//   plugins/gui_extension.h    the gui and timer extensions over the driver
//   plugins/state_stream.h     state record, stream fields, full reads and writes
//   plugins/plugin_support.h   denormal guard, clamping, tail and meter helpers
//   plugins/clap_glue.h        the clap_plugin_t trampolines and extension
//                              table, each call forwarded to the plugin
//   plugins/clap_param_keys.h  the parameter-key extension (lumbra-render reads
//                              it too)
//   plugins/clap_preset_notes.h  the preset-notes extension: what the reader
//                              passed over on the last preset load
//   plugins/preset_provider.h  the preset-discovery factory of every module
//                              (plugins/entry.h, the scene's document)
//   plugins/preset_ops.h       the preset library work a plugin does for its
//                              window, over its cached list
//
// Beside them: plugins/entry.h (a module's entry, from a member row),
// plugins/<name>/ (each member's row, member.h, and its entry file,
// entry.cpp), plugins/vst3_class_ids.h (the VST3 class ids, which never
// change), plugins/factory_presets.cpp (the writer of a module's factory
// preset folder) and plugins/clap_entry.map (a CLAP module's export list).
//
// Threads. The host's main thread runs the lifecycle, parameter info, state,
// preset loading and the gui extension; the audio thread runs process, flush
// while active and reset. The window ticks on the main thread through a
// 33 ms host timer, or, when the host offers none, on a clock thread of the
// plugin. The editor driver's mutex is held for every tick and every
// main-thread gui and preset call; it is never taken on the audio thread.
// Parameter values cross threads as relaxed atomics published by the dirty
// flag; editor edits reach the host through the edit ring.
#pragma once

#include <clap/clap.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "plugins/clap_param_keys.h"
#include "framework/engine/engine_contract.h"
#include "framework/presets/instrument.h"
#include "framework/presets/params.h"
#include "framework/presets/preset.h"
#include "framework/presets/preset_library.h"
#include "gui/window.h"
#include "plugins/edit_ring.h"
#include "plugins/clap_glue.h"
#include "plugins/editor_driver.h"
#include "plugins/gui_extension.h"
#include "plugins/param_store.h"
#include "plugins/peak_meter.h"
#include "plugins/plugin_support.h"
#include "plugins/preset_ops.h"

namespace lumbra {

// The descriptor of a row's plugin, in CLAP field order.
template <const InstrumentRow& Row>
inline constexpr clap_plugin_descriptor_t kDescriptorOf{
    CLAP_VERSION, Row.pluginId, Row.displayName, Row.vendor, Row.url, Row.url,
    Row.url,      Row.version, Row.description, Row.features,
};

// Members that fire one-shot triggers on a version click, and members whose
// engine counts events for the editor.
template <class M>
concept MemberHasTrigger = requires(typename M::Engine& e) { M::trigger(e); };
template <class M>
concept MemberHasEventCounter = requires(const typename M::Engine& e) { M::eventCounter(e); };

template <class M>
    requires EngineContract<typename M::Engine, RecordOf<M::engineParams>>
class InstrumentPlugin final : public GuiDelegate {
public:
    using Engine = typename M::Engine;
    using I = typename M::Instrument;
    static constexpr const InstrumentRow& kRow = I::kRow;
    static constexpr uint32_t N = kRow.paramCount;
    static constexpr uint32_t kRingSize = 512;
    static constexpr bool kHasTrigger = MemberHasTrigger<M>;
    static constexpr bool kHasEventCounter = MemberHasEventCounter<M>;

    explicit InstrumentPlugin(const clap_host_t* h) : host(h), params(I::paramTable(), N), editor(h) {
        ClapGlue<InstrumentPlugin>::fill(clapPlugin, &kDescriptorOf<kRow>, this);
    }

    // The window goes first: its clock thread reads the fields below.
    ~InstrumentPlugin() override { editor.close(); }

    InstrumentPlugin(const InstrumentPlugin&) = delete;
    InstrumentPlugin& operator=(const InstrumentPlugin&) = delete;

    const clap_plugin_t* clap() const { return &clapPlugin; }
    static InstrumentPlugin* from(const clap_plugin_t* p) {
        return p ? static_cast<InstrumentPlugin*>(p->plugin_data) : nullptr;
    }

    // ---- GuiDelegate: parameters and meters (window thread) ------------

    double guiParamValue(uint32_t id) const override { return params.value(id); }
    void guiBeginEdit(uint32_t id) override { pushEdit({id, 0.0, GuiEdit::Begin}); }
    void guiSetParam(uint32_t id, double value) override {
        const ParamDesc* row = I::paramById(id);
        if (!row || !std::isfinite(value)) return;
        const double v = params.store(*row, value);
        params.markDirty();
        presetEdited.store(true);
        pushEdit({id, v, GuiEdit::Value});
    }
    void guiEndEdit(uint32_t id) override { pushEdit({id, 0.0, GuiEdit::End}); }
    void guiOutputPeaks(float& left, float& right) const override {
        left = meters.peakL.load(std::memory_order_relaxed);
        right = meters.peakR.load(std::memory_order_relaxed);
    }
    uint32_t guiVoiceCount() const override { return voiceCount.load(std::memory_order_relaxed); }
    uint32_t guiVoiceLimit() const override {
        const ParamDesc* row = I::paramById(kRow.voiceLimitRow);
        if (!row) return 0;
        const double real = params.real(*row);
        return real > 0.0 ? static_cast<uint32_t>(real) : 0u;
    }
    uint32_t guiEventCounter() const override {
        if constexpr (kHasEventCounter) return eventCount.load(std::memory_order_relaxed);
        return 0;
    }
    void guiVersionClicked() override {
        if constexpr (kHasTrigger) {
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
            presetLoadFromLocation(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, entry.builtinStem.c_str());
        else
            presetLoadFromLocation(CLAP_PRESET_DISCOVERY_LOCATION_FILE, entry.path.c_str(), nullptr);
    }

    std::string guiSuggestedPresetName() const override {
        if (currentPreset >= 0 && currentPreset < static_cast<int>(presets.size()))
            return presets[static_cast<size_t>(currentPreset)].name;
        return M::kFallbackPresetName;
    }

    bool guiSavePreset(const std::string& collection, const std::string& name, const std::string& description,
                       std::string& error) override {
        const PresetLibrarySpec spec = librarySpec();
        std::string path;
        if (!plugin::userSavePath(spec, collection, name, path, error)) return false;
        PresetData data;
        data.name = name;
        data.description = description;
        const ParamDesc* table = I::paramTable();
        data.values.reserve(N);
        for (uint32_t i = 0; i < N; ++i) data.values.emplace_back(table[i].id, params.value(table[i].id));
        if (!writePresetFile(path, I::formatPreset(data), error)) return false;
        presets.clear();
        plugin::rescanLibrary(spec, presets, libraryScanned);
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
        plugin::PresetMove move;
        if (!plugin::renameCollectionFollowing(librarySpec(), collection, newName, folder, move, error))
            return false;
        follow(move);
        return true;
    }
    bool guiDeleteCollection(const std::string& collection, std::string& error) override {
        plugin::PresetMove move;
        const bool ok = plugin::deleteCollectionFollowing(librarySpec(), collection, move, error);
        follow(move);
        return ok;
    }
    bool guiMovePreset(int index, const std::string& collection, std::string& error) override {
        plugin::PresetMove move;
        scanOnce();
        if (!plugin::moveListedPreset(librarySpec(), presets, index, collection, move, error)) return false;
        follow(move);
        return true;
    }
    bool guiEditPreset(int index, const std::string& name, const std::string& description,
                       std::string& error) override {
        plugin::PresetMove move;
        scanOnce();
        if (!plugin::editListedPreset(librarySpec(), presets, index, name, description, move, error)) return false;
        follow(move);
        return true;
    }
    bool guiDeletePreset(int index, std::string& error) override {
        plugin::PresetMove move;
        scanOnce();
        if (!plugin::deleteListedPreset(librarySpec(), presets, index, move, error)) return false;
        follow(move);
        return true;
    }

    // ---- fields -----------------------------------------------------------

    // Constant after construction.
    clap_plugin_t clapPlugin{};
    const clap_host_t* host = nullptr;
    // Any thread, as the store's header says: base values, modulation, dirty flag.
    ParamStore params;
    // Written by the audio thread after each block (relaxed), read by the window.
    std::atomic<uint32_t> voiceCount{0};
    std::atomic<uint32_t> eventCount{0};
    // Window adds (version clicks), audio thread takes (members with a trigger).
    std::atomic<uint32_t> pendingTriggers{0};
    // Audio thread holds, published peaks for the window.
    PeakHolds meters;
    // Window pushes, audio thread drains.
    EditRing<kRingSize> edits;
    // Main or clock thread, under editor.mutex: the library cache and selection.
    bool libraryScanned = false;
    int currentPreset = -1;
    std::atomic<bool> presetEdited{false};
    std::vector<GuiPreset> presets;
    // Main or clock thread, under editor.mutex: what the reader noted on
    // the last preset load (the preset-notes extension hands them out).
    PresetNotes presetNotes;
    // Main thread: the window and what drives it.
    EditorDriver editor;
    // Audio thread, except prepare on activation (main thread, not processing).
    Engine engine;
    double sampleRate = 48000.0;
    // The engine has been prepared at least once (main thread sets, any reads).
    std::atomic<bool> activated{false};

private:
    friend struct EditorGuiExtension<InstrumentPlugin>;
    friend struct ClapGlue<InstrumentPlugin>;

    // Window thread: a pushed edit asks the host for a flush.
    void pushEdit(const GuiEdit& edit) {
        if (edits.push(edit)) plugin::requestFlush(host);
    }

    // ---- presets (main or clock thread, under editor.mutex) -------------

    static PresetLibrarySpec librarySpec() { return I::librarySpec(); }

    void scanOnce() { plugin::cachedLibrary(librarySpec(), presets, libraryScanned); }

    // Rescans, the selection following the files a library change moved.
    void follow(const plugin::PresetMove& move) {
        scanOnce();
        currentPreset = rescanFollowing(librarySpec(), presets, currentPreset, move.from, move.to);
    }

    bool presetLoadFromLocation(uint32_t kind, const char* location, const char* loadKey) {
        PresetData data;
        std::string error;
        bool ok = false;
        presetNotes.clear();
        if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE) {
            if (!location || !*location)
                error = "missing preset path";
            else
                ok = I::parsePresetFile(location, data, error, &presetNotes);
        } else if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
            if (!loadKey || !*loadKey) {
                error = "missing preset load key";
            } else {
                const BuiltinPreset* row = findBuiltin(kRow.builtins, kRow.builtinCount, loadKey);
                if (!row)
                    error = std::string("unknown built-in preset '") + loadKey + "'";
                else
                    ok = I::parsePreset(row->text, row->text ? std::strlen(row->text) : 0, data, error,
                                        &presetNotes);
            }
        } else {
            error = "unsupported location kind";
        }

        if (!ok) {
            presetNotes.clear();
            editor.presetLoadFailed(kind, location, loadKey, error);
            return false;
        }

        for (const auto& [id, value] : data.values) {
            const ParamDesc* row = I::paramById(id);
            if (!row || !std::isfinite(value)) continue;
            params.store(*row, value);
        }
        params.markDirty();
        editor.rescanParams();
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
        editor.presetLoaded(kind, location, loadKey);
        return true;
    }

    // ---- audio thread -------------------------------------------------------

    void syncEngineParams() {
        double real[N];
        params.realValues(I::paramTable(), real);
        engine.setParams(M::engineParams(real));
    }

    // A note starts with the parameters in force at its sample: values stored
    // since the last rebuild (a preset load, an edit, an earlier event of the
    // same block) reach the engine first, so that what a note draws from the
    // engine's seeded generator does not depend on when the audio thread saw
    // them.
    void syncIfDirty() {
        if (params.takeDirty()) syncEngineParams();
    }

    // Applies one input event. Notes and MIDI reach the engine only when
    // `notes` is set (the process call); a flush may come before the engine
    // was ever prepared. What reaches the engine is finite and in range: a
    // note-on's velocity 0..1 (not finite: 0), its key, channel and port
    // those of one playable key; note expressions and transport are ignored.
    void applyEvent(const clap_event_header_t* ev, bool notes) {
        if (ev->space_id != CLAP_CORE_EVENT_SPACE_ID) return;
        switch (ev->type) {
            case CLAP_EVENT_NOTE_ON:
            case CLAP_EVENT_NOTE_OFF:
            case CLAP_EVENT_NOTE_CHOKE: {
                if (!notes) return;
                syncIfDirty();
                auto* n = reinterpret_cast<const clap_event_note_t*>(ev);
                if (ev->type == CLAP_EVENT_NOTE_ON) {
                    if (plugin::noteOnAddressable(n->port_index, n->channel, n->key))
                        engine.noteOn(n->port_index, n->channel, n->key, n->note_id, plugin::noteVelocity(n->velocity));
                } else if (ev->type == CLAP_EVENT_NOTE_OFF)
                    engine.noteOff(n->port_index, n->channel, n->key, n->note_id);
                else
                    engine.choke(n->port_index, n->channel, n->key, n->note_id);
                return;
            }
            case CLAP_EVENT_PARAM_VALUE: {
                auto* p = reinterpret_cast<const clap_event_param_value_t*>(ev);
                const ParamDesc* row = I::paramById(p->param_id);
                if (!row || !std::isfinite(p->value)) return;
                params.storeFromHost(*row, p->value);
                params.markDirty();
                return;
            }
            case CLAP_EVENT_PARAM_MOD: {
                auto* p = reinterpret_cast<const clap_event_param_mod_t*>(ev);
                if (p->note_id >= 0) return;
                const ParamDesc* row = I::paramById(p->param_id);
                if (!row || !std::isfinite(p->amount)) return;
                params.storeMod(p->param_id, p->amount);
                params.markDirty();
                return;
            }
            case CLAP_EVENT_MIDI: {
                if (!notes) return;
                syncIfDirty();
                const plugin::MidiNote m = plugin::decodeMidi(*reinterpret_cast<const clap_event_midi_t*>(ev));
                if (m.kind == plugin::MidiNote::NoteOn)
                    engine.noteOn(m.port, m.channel, m.key, -1, m.velocity);
                else if (m.kind == plugin::MidiNote::NoteOff)
                    engine.noteOff(m.port, m.channel, m.key, -1);
                else if (m.kind == plugin::MidiNote::AllOff)
                    engine.allSoundOff();
                return;
            }
            default:
                return;
        }
    }

    // process, stage by stage:
    //   1. drain the editor's edits into the host's output events;
    //   2. fire pending one-shot triggers (members with one; at most 4);
    //   3. split the block at each input event: apply it (notes, MIDI,
    //      values, modulation), rebuild the engine's parameters when dirty,
    //      zero and render the sub-block; a sub-block holding a sample that
    //      is not finite resets the engine and goes out as silence;
    //   4. publish the voice and event counts and the meters' peak holds;
    //   5. report sleep while the engine is silent (never after a reset of
    //      step 3: the block was not what the engine made).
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

        edits.drain(p->out_events);

        if constexpr (kHasTrigger) {
            uint32_t n = pendingTriggers.exchange(0);
            if (n > 4) n = 4;
            if (n > 0) syncIfDirty();
            for (uint32_t i = 0; i < n; ++i) M::trigger(engine);
        }

        uint32_t pos = 0;
        uint32_t e = 0;
        bool listEnded = false;
        bool guarded = false;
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
            if (params.takeDirty()) syncEngineParams();
            engine.process(left + pos, right + pos, end - pos);
            if (!plugin::blockFinite(left + pos, right + pos, end - pos)) {
                // The last guard: whatever went wrong inside the engine is
                // cleared with its voices, filters and room, so the next
                // note sounds, and the host hears silence instead.
                engine.reset();
                std::memset(left + pos, 0, sizeof(float) * (end - pos));
                std::memset(right + pos, 0, sizeof(float) * (end - pos));
                guarded = true;
            }
            pos = end;
        }

        voiceCount.store(M::voiceCount(engine), std::memory_order_relaxed);
        if constexpr (kHasEventCounter) eventCount.store(M::eventCounter(engine), std::memory_order_relaxed);
        meters.update(left, right, frames, sampleRate);
        return !guarded && engine.isSilent() ? CLAP_PROCESS_SLEEP : CLAP_PROCESS_CONTINUE;
    }

    void paramsFlush(const clap_input_events_t* in, const clap_output_events_t* out) {
        if (in && in->size && in->get) {
            const uint32_t count = in->size(in);
            for (uint32_t i = 0; i < count; ++i) {
                const clap_event_header_t* ev = in->get(in, i);
                if (ev) applyEvent(ev, false);
            }
        }
        edits.drain(out);
    }

    // ---- state (main thread) ---------------------------------------------

    bool stateSave(const clap_ostream_t* stream) const {
        if (!stream || !stream->write) return false;
        std::vector<std::pair<uint32_t, double>> entries;
        entries.reserve(N);
        const ParamDesc* table = I::paramTable();
        for (uint32_t i = 0; i < N; ++i) entries.emplace_back(table[i].id, params.value(i));
        const std::vector<uint8_t> bytes = plugin::encodeState(M::kStateMagic, entries);
        return plugin::writeAll(stream, bytes.data(), bytes.size());
    }

    // The whole record is read before anything is applied, so a record that
    // ends early or holds a bad entry changes nothing.
    bool stateLoad(const clap_istream_t* stream) {
        std::vector<std::pair<uint32_t, double>> entries;
        if (!plugin::decodeState(stream, M::kStateMagic, entries)) return false;
        for (const auto& [id, value] : entries) {
            const ParamDesc* row = I::paramById(id);
            if (!row) continue;
            params.store(*row, value);
        }
        params.markDirty();
        editor.rescanParamsNow();
        return true;
    }

    // ---- editor (main thread) ---------------------------------------------

    bool openEditor(const char* api, bool floating) {
        return editor.open(api, floating, [this] {
            scanOnce();
            return M::Page::createGui(*this);
        });
    }

    // ---- lifecycle and CLAP answers (ClapGlue calls these) -----------------

    bool activate(double rate, uint32_t, uint32_t maxFrames) {
        if (!plugin::sampleRateAccepted(rate)) return false;
        sampleRate = plugin::engineSampleRate(rate);
        engine.prepare(sampleRate, maxFrames);
        activated.store(true);
        params.markDirty();
        return true;
    }
    void deactivate() {}
    void reset() { engine.reset(); }
    void onMainThread() { editor.onMainThread(); }

    static constexpr const char* kOutputPortName = M::kOutputPortName;
    static constexpr const char* kNoteInputPortName = "Note In";

    // Parameters: the host sees the table in id order.
    static uint32_t hostParamCount() { return N; }
    static bool hostParamInfo(uint32_t index, clap_param_info_t* info) {
        if (index >= N || !info) return false;
        plugin::describeParam(I::paramTable()[index], info);
        return true;
    }
    static const ParamDesc* paramRow(clap_id id) { return id < N ? I::paramById(id) : nullptr; }
    double hostParamValue(clap_id id) const { return params.value(id); }

    // Tail: unknown (0) until the engine has been prepared.
    uint32_t tailGet() const {
        if (!activated.load()) return 0;
        return plugin::tailFrames(static_cast<float>(engine.tailSeconds()), sampleRate);
    }

    // Voice info, the one extension of the family beyond the glue's.
    static bool voiceInfoGet(const clap_plugin_t*, clap_voice_info_t* info) {
        if (!info) return false;
        info->voice_count = M::kVoiceCapacity;
        info->voice_capacity = M::kVoiceCapacity;
        info->flags = CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES;
        return true;
    }
    static constexpr clap_plugin_voice_info_t kVoiceInfoExt{voiceInfoGet};
    static const void* extraExtension(const char* id) {
        return !std::strcmp(id, CLAP_EXT_VOICE_INFO) ? &kVoiceInfoExt : nullptr;
    }
};

}  // namespace lumbra
