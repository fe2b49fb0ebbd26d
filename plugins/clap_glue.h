// The CLAP glue of a plugin over its owner class: the clap_plugin_t
// trampolines and the extension table every Lumbra plugin answers with
// (params, audio and note ports, state, tail, preset load, gui, timer, the
// parameter keys and the preset notes), each call forwarded to the owner.
//
//   class MyPlugin {
//       friend struct lumbra::ClapGlue<MyPlugin>;
//       static MyPlugin* from(const clap_plugin_t*);
//       bool activate(double rate, uint32_t minFrames, uint32_t maxFrames);
//       void deactivate();
//       void reset();
//       clap_process_status process(const clap_process_t*);
//       void onMainThread();
//       // Parameters: the host's list, and a row by id (null: no parameter).
//       static uint32_t hostParamCount();
//       static bool hostParamInfo(uint32_t index, clap_param_info_t* info);
//       static const ParamDesc* paramRow(clap_id id);
//       double hostParamValue(clap_id id) const;   // the stored value
//       void paramsFlush(const clap_input_events_t*, const clap_output_events_t*);
//       bool stateSave(const clap_ostream_t*) const;
//       bool stateLoad(const clap_istream_t*);
//       uint32_t tailGet() const;
//       bool presetLoadFromLocation(uint32_t kind, const char* location, const char* loadKey);
//       PresetNotes presetNotes;                     // the reader's notes of that last load
//       static constexpr const char* kOutputPortName, kNoteInputPortName;
//       EditorDriver editor;                         // and EditorGuiExtension's needs
//       static const void* extraExtension(const char* id);  // optional: the owner's own
//   };
//   constructor:  lumbra::ClapGlue<MyPlugin>::fill(clapPlugin, &descriptor, this);
//
// Threads: as CLAP gives them; the glue adds nothing but the preset load's
// lock: the host's preset loading takes the editor driver's mutex, so it
// never overlaps the window's preset work, and so does reading the notes
// it left. get_extension and the parameter key read constant data only.
#pragma once

#include <clap/clap.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "plugins/clap_param_keys.h"
#include "plugins/clap_preset_notes.h"
#include "framework/presets/params.h"
#include "framework/presets/preset.h"
#include "plugins/gui_extension.h"
#include "plugins/plugin_support.h"

namespace lumbra {

template <class Owner>
struct ClapGlue {
    // Points the record at the descriptor, the owner and the trampolines.
    static void fill(clap_plugin_t& plugin, const clap_plugin_descriptor_t* descriptor, Owner* owner) {
        plugin.desc = descriptor;
        plugin.plugin_data = owner;
        plugin.init = init;
        plugin.destroy = destroy;
        plugin.activate = activate;
        plugin.deactivate = deactivate;
        plugin.start_processing = startProcessing;
        plugin.stop_processing = stopProcessing;
        plugin.reset = reset;
        plugin.process = process;
        plugin.get_extension = getExtension;
        plugin.on_main_thread = onMainThread;
    }

    static bool init(const clap_plugin_t*) { return true; }
    static void destroy(const clap_plugin_t* p) { delete Owner::from(p); }
    static bool activate(const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames) {
        return Owner::from(p)->activate(rate, minFrames, maxFrames);
    }
    static void deactivate(const clap_plugin_t* p) { Owner::from(p)->deactivate(); }
    static bool startProcessing(const clap_plugin_t*) { return true; }
    static void stopProcessing(const clap_plugin_t*) {}
    static void reset(const clap_plugin_t* p) { Owner::from(p)->reset(); }
    static clap_process_status process(const clap_plugin_t* p, const clap_process_t* process) {
        return Owner::from(p)->process(process);
    }
    static void onMainThread(const clap_plugin_t* p) { Owner::from(p)->onMainThread(); }

    static const void* getExtension(const clap_plugin_t*, const char* id) {
        if (!id) return nullptr;
        if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &kParams;
        if (!std::strcmp(id, CLAP_EXT_AUDIO_PORTS)) return &kAudioPorts;
        if (!std::strcmp(id, CLAP_EXT_NOTE_PORTS)) return &kNotePorts;
        if (!std::strcmp(id, CLAP_EXT_STATE)) return &kState;
        if (!std::strcmp(id, CLAP_EXT_TAIL)) return &kTail;
        if (!std::strcmp(id, CLAP_EXT_PRESET_LOAD) || !std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT))
            return &kPresetLoad;
        if (!std::strcmp(id, CLAP_EXT_GUI)) return &EditorGuiExtension<Owner>::kGui;
        if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &EditorGuiExtension<Owner>::kTimer;
        if (!std::strcmp(id, LUMBRA_EXT_PARAM_KEYS)) return &kParamKeys;
        if (!std::strcmp(id, LUMBRA_EXT_PRESET_NOTES)) return &kPresetNotes;
        if constexpr (requires { Owner::extraExtension(id); }) return Owner::extraExtension(id);
        return nullptr;
    }

    // ---- params ---------------------------------------------------------
    static uint32_t paramsCount(const clap_plugin_t*) { return Owner::hostParamCount(); }
    static bool paramsGetInfo(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
        return Owner::hostParamInfo(index, info);
    }
    static bool paramsGetValue(const clap_plugin_t* p, clap_id id, double* out) {
        if (!Owner::paramRow(id) || !out) return false;
        *out = Owner::from(p)->hostParamValue(id);
        return true;
    }
    static bool paramsValueToText(const clap_plugin_t*, clap_id id, double value, char* buf, uint32_t size) {
        const ParamDesc* row = Owner::paramRow(id);
        return row && paramValueToText(*row, value, buf, size);
    }
    static bool paramsTextToValue(const clap_plugin_t*, clap_id id, const char* text, double* out) {
        const ParamDesc* row = Owner::paramRow(id);
        return row && paramTextToValue(*row, text, out);
    }
    static void paramsFlush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
        Owner::from(p)->paramsFlush(in, out);
    }
    // The row's key, when it has one and it fits with its terminator.
    static bool paramKeysGet(const clap_plugin_t*, clap_id id, char* key, uint32_t size) {
        const ParamDesc* row = Owner::paramRow(id);
        if (!row || !row->key || !key || size == 0) return false;
        const int n = std::snprintf(key, size, "%s", row->key);
        return n >= 0 && static_cast<uint32_t>(n) < size;
    }

    // ---- ports: one stereo output, one note input --------------------------
    static uint32_t audioPortsCount(const clap_plugin_t*, bool isInput) { return isInput ? 0 : 1; }
    static bool audioPortsGet(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
        return plugin::stereoOutputPort(index, isInput, Owner::kOutputPortName, info);
    }
    static uint32_t notePortsCount(const clap_plugin_t*, bool isInput) { return isInput ? 1 : 0; }
    static bool notePortsGet(const clap_plugin_t*, uint32_t index, bool isInput, clap_note_port_info_t* info) {
        return plugin::noteInputPort(index, isInput, Owner::kNoteInputPortName, info);
    }

    // ---- state, tail, preset load -------------------------------------------
    static bool stateSave(const clap_plugin_t* p, const clap_ostream_t* stream) {
        return Owner::from(p)->stateSave(stream);
    }
    static bool stateLoad(const clap_plugin_t* p, const clap_istream_t* stream) {
        return Owner::from(p)->stateLoad(stream);
    }
    static uint32_t tailGet(const clap_plugin_t* p) { return Owner::from(p)->tailGet(); }
    static bool presetLoad(const clap_plugin_t* p, uint32_t kind, const char* location, const char* loadKey) {
        Owner* self = Owner::from(p);
        std::lock_guard<std::recursive_mutex> lock(self->editor.mutex);
        return self->presetLoadFromLocation(kind, location, loadKey);
    }

    static uint32_t presetNotesCount(const clap_plugin_t* p) {
        Owner* self = Owner::from(p);
        std::lock_guard<std::recursive_mutex> lock(self->editor.mutex);
        return static_cast<uint32_t>(self->presetNotes.size());
    }
    static bool presetNotesGet(const clap_plugin_t* p, uint32_t index, uint32_t* line, char* text, uint32_t size) {
        Owner* self = Owner::from(p);
        std::lock_guard<std::recursive_mutex> lock(self->editor.mutex);
        if (index >= self->presetNotes.size()) return false;
        const PresetNote& note = self->presetNotes[index];
        if (line) *line = note.line;
        if (text && size > 0) std::snprintf(text, size, "%s", note.text.c_str());
        return true;
    }

    static constexpr clap_plugin_params_t kParams{paramsCount,       paramsGetInfo,     paramsGetValue,
                                                  paramsValueToText, paramsTextToValue, paramsFlush};
    static constexpr clap_plugin_audio_ports_t kAudioPorts{audioPortsCount, audioPortsGet};
    static constexpr clap_plugin_note_ports_t kNotePorts{notePortsCount, notePortsGet};
    static constexpr clap_plugin_state_t kState{stateSave, stateLoad};
    static constexpr clap_plugin_tail_t kTail{tailGet};
    static constexpr clap_plugin_preset_load_t kPresetLoad{presetLoad};
    static constexpr lumbra_plugin_param_keys_t kParamKeys{paramKeysGet};
    static constexpr lumbra_plugin_preset_notes_t kPresetNotes{presetNotesCount, presetNotesGet};
};

}  // namespace lumbra
