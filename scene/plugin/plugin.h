// The scene instrument's CLAP plugin: up to kSlotCount layers (each engine
// type of instruments/engines.h in kInstancesPerType slots) behind one gate, each through its own effects chain, mixed
// into a scene tone section, the scene chain, width, gain and a soft clipper.
//
// File map of scene/plugin/ (scene/README.md names the scene's other rooms):
//   plugin.h           this class: every field the units share
//   plugin.cpp         construction, lifecycle, the engine hand-off
//                      (the CLAP entry points and extension table are
//                      plugins/clap_glue.h over this class)
//   plugin_process.cpp process, input events, the edit ring, the slot
//                      and effect syncs, effect buffers (ensureFx)
//   plugin_render.cpp  scene sync, gate and envelope, slots, mixer,
//                      master section, tail
//   plugin_layers.cpp  the SceneDelegate layer getters, adding and
//                      removing layers, ports
//   plugin_state.cpp   the host's parameter list, value accessors, state
//   plugin_presets.cpp the preset library, loading and saving
//   plugin_gui.cpp     the editor and the host timer's engine upkeep
//   entry.cpp          the module entry and factory
//
// Threads, and who owns what (each group below names its owner):
// - Main thread: construction, activate, deactivate, on_main_thread,
//   destroy, params info, state, the host's preset loading, the gui
//   extension and the host timer. Engines and effect buffers are created,
//   prepared and deleted only here.
// - Audio thread: process, reset, params flush while active. Never
//   allocates, frees, locks or waits; it only moves engine pointers.
// - Editor thread: the host timer (main thread) or the editor's clock
//   thread. It calls the SceneDelegate operations; on the clock thread the
//   layer operations store values and flags and ask for the main thread
//   instead of making engines, and main-thread-only host calls wait for
//   on_main_thread (EditorDriver).
// - `params` values and offsets are relaxed 64-bit atomics any thread may
//   write (last writer wins); writers store the values first and raise a
//   dirty flag after (sequentially consistent), and the audio thread takes
//   the flag by exchange before it reads them.
// - Engines cross threads through `pending` (main fills by compare-exchange
//   from null, audio empties by exchange) and `retired` (audio fills by
//   compare-exchange from null, main empties by exchange).
// - Preset work (library caches, preset records) runs under editor.mutex,
//   the plugin mutex, on the main or the clock thread; never on the audio
//   thread.
#pragma once

#include <clap/clap.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/dsp/dsp.h"
#include "framework/dsp/filters.h"
#include "framework/presets/preset_library.h"
#include "plugins/edit_ring.h"
#include "plugins/editor_driver.h"
#include "plugins/param_store.h"
#include "plugins/peak_meter.h"
#include "scene/fx/effects.h"
#include "scene/layers/host_params.h"
#include "scene/layers/layers.h"
#include "scene/window/scene_delegate.h"
#include "scene/document/scene_preset.h"
#include "scene/tables/table.h"

namespace lumbrascene {

struct SceneLayer;

inline constexpr uint32_t kChainCount = kSlotCount + 1;
inline constexpr uint32_t kEditRingSize = 1024;

extern const clap_plugin_descriptor_t kDescriptor;

// One layer slot's audio state.
struct SlotState {
    LayerEngine* engine = nullptr;  // owned; installed by the audio thread
    LayerEngine* surplus = nullptr;  // a second engine waiting to go back (audio thread)
    bool held = false;
    bool releasing = false;
    double tailSeconds = 0.0;
    double startCountdown = -1.0;  // samples until the gate-open note-on; -1 not armed
    double shotCountdown = -1.0;   // samples until the next shot; -1 not armed
    std::vector<double> realValues;  // engine params in real units, table order
    int32_t seedIndex = -1;
    int32_t seed = 0;
    float shotLevel = -60.0f;  // dB
    float shotRate = 0.0f;     // per minute
    float startRate = 0.0f;    // per minute
    float panTarget[4] = {0, 0, 0, 0};   // LL, LR, RL, RR
    float panCurrent[4] = {0, 0, 0, 0};
    float gain = 0.0f;
    float mixGain = 0.0f;
    float blockPeakL = 0.0f, blockPeakR = 0.0f;  // since the last meter update
    lumbra::Rng rng;
};

// The current preset of the scene or of one slot: its name, where it came
// from (a built-in stem or a file path, empty when neither) and whether it
// was changed since.
struct PresetState {
    std::string name;
    std::string source;
    bool edited = false;
};

class LumbraScenePlugin final : public SceneDelegate {
public:
    explicit LumbraScenePlugin(const clap_host_t* host);
    ~LumbraScenePlugin() override;
    LumbraScenePlugin(const LumbraScenePlugin&) = delete;
    LumbraScenePlugin& operator=(const LumbraScenePlugin&) = delete;

    static LumbraScenePlugin* from(const clap_plugin_t* p) {
        return p ? static_cast<LumbraScenePlugin*>(p->plugin_data) : nullptr;
    }
    const clap_plugin_t* clap() const { return &plugin; }

    // ---- what the family's CLAP glue asks (plugins/clap_glue.h) ---------
    static constexpr const char* kOutputPortName = "Scene Out";
    static constexpr const char* kNoteInputPortName = "Gate In";
    // The host's list is hostParamIds(); every real id has a row and a key.
    static uint32_t hostParamCount() { return static_cast<uint32_t>(hostParamIds().size()); }
    static bool hostParamInfo(uint32_t index, clap_param_info_t* info);
    static const lumbra::ParamDesc* paramRow(clap_id id) { return isRealParam(id) ? &fullTable()[id] : nullptr; }
    double hostParamValue(clap_id id) const { return storedValue(id); }

    // ---- SceneDelegate: parameters (editor thread) ----------------------
    double paramValue(uint32_t id) const override;
    void beginEdit(uint32_t id) override;
    void setParam(uint32_t id, double value) override;
    void endEdit(uint32_t id) override;

    // ---- SceneDelegate: layers and meters (editor thread) ---------------
    bool layerActive(int slot) const override;
    int addLayer(int type) override;
    void removeLayer(int slot) override;
    bool layerMuted(int slot) const override;
    bool layerSoloed(int slot) const override;
    void setLayerMuted(int slot, bool on) override;
    void setLayerSoloed(int slot, bool on) override;
    bool sceneGateOpen() const override;
    void outputPeaks(float& left, float& right) const override;
    void layerPeaks(int slot, float& left, float& right) const override;
    uint32_t layerVoices(int slot) const override;
    uint32_t layerVoiceLimit(int slot) const override;
    uint32_t layerEvents(int slot) const override;

    // ---- SceneDelegate: presets (editor thread, under editor.mutex) -----
    // Library operations (scene/plugin/plugin_presets.cpp).
    const std::vector<lumbra::GuiPreset>& presets(int target) override;
    int currentPreset(int target) override;
    bool presetEdited(int target) const override;
    void loadPreset(int target, int index) override;
    std::string suggestedPresetName(int target) override;
    bool savePreset(int target, const std::string& collection, const std::string& name,
                    const std::string& description, std::string& error) override;
    std::vector<std::string> presetPacks(int target) override;
    std::string packPathFor(int target, const std::string& name) override;
    bool exportPack(int target, const std::string& collection, const std::string& path,
                    std::string& error) override;
    bool importPack(int target, const std::string& path, std::string& collection, std::string& error) override;
    std::vector<std::string> presetCollections(int target) override;
    bool createCollection(int target, const std::string& name, std::string& folder, std::string& error) override;
    bool renameCollection(int target, const std::string& collection, const std::string& newName,
                          std::string& folder, std::string& error) override;
    bool deleteCollection(int target, const std::string& collection, std::string& error) override;
    bool movePreset(int target, int index, const std::string& collection, std::string& error) override;
    bool editPreset(int target, int index, const std::string& name, const std::string& description,
                    std::string& error) override;
    bool deletePreset(int target, int index, std::string& error) override;

    // The target's cached list, scanned first when its flag is clear.
    const std::vector<lumbra::GuiPreset>& libraryList(int target);
    // Keeps the preset records of the target (the scene, or all four slots
    // of a slot's type) pointing at files that moved, then rescans.
    const std::vector<lumbra::GuiPreset>& followPreset(int target, const std::string& oldSource,
                                                       const std::string& newSource, const std::string& newName);

    // Preset loading and saving (scene/plugin/plugin_presets.cpp). Main thread
    // (the host) or editor thread (the window), under editor.mutex.
    bool presetLoadFromLocation(uint32_t kind, const char* location, const char* loadKey);
    void reportPresetError(uint32_t kind, const char* location, const char* loadKey, const std::string& message);
    std::string readFile(const std::string& path);
    SceneLayer slotLayer(int slot) const;
    void writeLayer(int slot, const SceneLayer& layer, bool withMixer);

    // ---- structure (editor or main thread) ------------------------------
    // Brings engines and effects in line with the values and tells the host.
    void structureChanged();

    // ---- hand-off -------------------------------------------------------
    // Main thread: creates and prepares missing engines into `pending`,
    // drops pending engines of slots that went inactive.
    void ensureEngines();
    // Main thread: makes the buffers of every effect kind stored on in every
    // chain in use.
    void ensureFx();
    // Main thread: deletes what the audio thread retired.
    void deleteRetired();
    void deleteEngines();
    // Audio thread: hands the slot's engine back and empties the slot; true
    // when it went, false when `retired` was still occupied.
    bool retire(int slot);
    // Any thread: one request_callback until on_main_thread runs.
    void requestMainThread();
    LayerEngine* makeEngine(int type) const;
    // Main thread, audio thread stopped or not: a new engine for the slot,
    // prepared.
    LayerEngine* preparedEngine(int slot) const;

    // ---- values ---------------------------------------------------------
    // Stored value + modulation clamped to the row, in real units. id < 14016.
    double realValue(uint32_t id) const;
    // The slot's engine parameters in real units, table order, pins applied
    // (type.paramCount of them into `out`). Any thread.
    void slotRealValues(int slot, double* out) const;
    double storedValue(uint32_t id) const { return params.values[id].load(std::memory_order_relaxed); }
    // A value already in its row's range (state, presets, layer set-up).
    void storeValue(uint32_t id, double v) { params.values[id].store(v, std::memory_order_relaxed); }
    // The dirty flag an id belongs to: chain, slot or scene.
    void markDirty(uint32_t id);
    bool slotIsActive(int slot) const { return storedValue(slotParamId(slot, kSlotActive)) >= 0.5; }

    // ---- audio thread ---------------------------------------------------
    clap_process_status process(const clap_process_t* p);
    void handleEvent(const clap_event_header_t* ev);
    // The held-key set: one key on or off (channel 0..15, key 0..127), and
    // a note-off's or choke's keys off, where a negative channel or key clears
    // the whole set. The set has no ports: every port holds the same keys.
    void holdNote(int16_t channel, int16_t key, bool on);
    void releaseNotes(int16_t channel, int16_t key);
    void paramsFlush(const clap_input_events_t* in, const clap_output_events_t* out);
    void drainGuiEdits(const clap_output_events_t* out);
    void installPending();
    // Calls f(s) for every slot holding an engine when the walk begins, in
    // slot order (f may retire the slot it is given).
    template <class F>
    void forEngaged(F&& f) {
        for (uint64_t m = engaged; m != 0; m &= m - 1) f(static_cast<uint32_t>(std::countr_zero(m)));
    }
    void handOffSurplus(uint32_t slot, LayerEngine* engine);
    void syncSlot(int slot);
    void syncFx(int chain);
    void syncScene();
    void renderBlock(float* left, float* right, uint32_t n);
    // The scene tone section (two-pole high-pass, state-variable filter) over
    // both channels in place.
    template <bool Highpass, bool Filter>
    void toneSection(float* left, float* right, uint32_t n);
    void renderSlot(int slot, float* left, float* right, uint32_t n, bool anySolo, const float* envelope);
    // Adds the slot's scratch buffers into the mix through its mute and
    // solo gain ramp, keeping its block peaks.
    void mixSlot(int slot, float* left, float* right, uint32_t n, bool anySolo, float g);
    void reset();
    // No held key, gate closed, envelope idle (reset, activation, deactivation).
    void clearGate();
    // The tone section's filter states at 0.
    void clearTone();
    // The last guards: a slot's block or the master output holding a sample
    // that is not finite is silenced and what made it is cleared (the
    // slot's engine and chain; every chain and the tone section).
    void guardSlot(int slot, float* left, float* right, uint32_t n);
    void guardOutput(float* left, float* right, uint32_t n);

    // ---- main thread ----------------------------------------------------
    bool activate(double rate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    void onMainThread();
    uint32_t tailGet() const;
    bool stateSave(const clap_ostream_t* stream) const;
    bool stateLoad(const clap_istream_t* stream);
    // Host calls CLAP allows only on the main thread; from the clock thread
    // they wait for on_main_thread.
    void rescanParams();
    void markStateDirty();

    // ---- editor (scene/plugin/plugin_gui.cpp) -----------------------------------
    bool openEditor(const char* api, bool floating);
    void onEditorTimer(clap_id id);

    // ---- fields -----------------------------------------------------------

    // Constant after construction.
    clap_plugin_t plugin{};
    const clap_host_t* host = nullptr;
    // Makes the engine of a slot of the given type (main thread); null means
    // the type's own create. Tests put counting or probing engines here.
    LayerEngine* (*engineMaker)(int type) = nullptr;
    // Any thread (relaxed atomics, see above): stored values and modulation.
    // The store's own dirty flag goes unused: the flags below say which
    // group changed.
    lumbra::ParamStore params;
    // Set by any thread after the values they cover, taken by the audio thread.
    std::atomic<bool> sceneDirty{true};
    std::atomic<bool> slotDirty[kSlotCount];
    // Audio thread (installed engines, render state); prepared on the main
    // thread while not processing. Bit s of `engaged` is set while slot s
    // holds an engine, so that the per-block walks visit only those slots, in
    // slot order (forEngaged).
    SlotState slots[kSlotCount];
    uint64_t engaged = 0;
    // Audio thread runs them, one after another; the main thread activates
    // them and prepares kinds that are not ready (fx::Chain's rules). They
    // share one dry copy, sized by activate.
    fx::Chain::DryCopy chainDry;
    fx::Chain chains[kChainCount];
    std::atomic<bool> fxDirty[kChainCount];
    double tempo = 120.0;  // audio thread
    // The engine hand-off.
    std::atomic<LayerEngine*> pending[kSlotCount];
    std::atomic<LayerEngine*> retired[kSlotCount];
    std::atomic<bool> installed[kSlotCount];
    // Editor thread writes, audio thread reads: runtime mute and solo.
    std::atomic<bool> muted[kSlotCount];
    std::atomic<bool> soloed[kSlotCount];
    std::atomic<bool> callbackRequested{false};
    // Main thread writes between activations; any thread reads.
    std::atomic<bool> active{false};
    // Audio thread publishes (relaxed), the window reads.
    std::atomic<uint32_t> layerVoiceCount[kSlotCount];
    std::atomic<uint32_t> layerEventCount[kSlotCount];
    // Audio thread holds, published peaks for the window: the output's and
    // each layer's.
    lumbra::PeakHolds meters;
    lumbra::PeakHolds layerMeters[kSlotCount];
    std::atomic<bool> gateShown{false};
    // Audio thread only: envelope, gate, notes and the tone section.
    lumbra::Adsr envelope;
    int32_t gateMode = 0;   // 0 Always, 1 Transport, 2 Notes
    int32_t tailsMode = 0;  // 0 Ring Out, 1 Release
    bool sceneChainCleared = false;
    float sustainLevel = 1.0f;
    bool gateOpen = false;
    bool transportPlaying = true;
    uint64_t heldNotes[32] = {};
    // The tone section on the framework's stages; their coefficients are
    // set in double precision (syncScene), as the scene was tuned with.
    lumbra::OnePole highpass[4];  // left 1, left 2, right 1, right 2
    bool highpassOff = true;
    lumbra::Svf svf[2];
    bool filterOff = true;
    float filterMix[3] = {1.0f, 0.0f, 0.0f};  // low, band, high
    float width = 1.0f;
    float gainTarget = 1.0f;
    float gainCurrent = -1.0f;  // negative: the next block starts at the target
    // Sized on the main thread at activation, used by the audio thread.
    std::vector<float> scratchL, scratchR;
    std::vector<float> envelopeBuffer;
    double sampleRate = 48000.0;
    uint32_t maxFrames = 1;
    // The per-sample factor of the pan and level glides (15 ms at the
    // rate), set at activation.
    float glideCoef = 0.0f;
    // Editor thread pushes, audio thread (or flush) drains.
    lumbra::EditRing<kEditRingSize> edits;
    // Under editor.mutex (main or clock thread): preset records and caches.
    PresetState scenePreset;
    PresetState layerPresets[kSlotCount];
    std::vector<lumbra::GuiPreset> sceneLibrary;
    bool sceneLibraryScanned = false;
    std::vector<lumbra::GuiPreset> typeLibraries[kLayerTypeCount];
    bool typeLibraryScanned[kLayerTypeCount] = {};
    // What the scene reader noted on the last scene load from the host's
    // preset-load (or the window's browser), for the preset-notes extension.
    lumbra::PresetNotes presetNotes;
    // Main thread: the window, its timer or clock thread, and the plugin
    // mutex (editor.mutex).
    lumbra::EditorDriver editor;
};

}  // namespace lumbrascene
