// The insect member of the plugin family: its row of constants and glue.
#pragma once

#include <clap/clap.h>

#include <string>

#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/instrument.h"
#include "whirrcoppice/swarm_engine.h"
#include "whirrcoppice/window_spec.h"

namespace whirrcoppice {

// The member's identity (ids, name, vendor, version, description) is the
// instrument's row, kInstrument.
inline constexpr const char* kPluginId = kInstrument.pluginId;
inline constexpr const char* kProviderId = kInstrument.providerId;
inline constexpr const char* kPluginName = kInstrument.displayName;
inline constexpr const char* kPluginVendor = kInstrument.vendor;
inline constexpr const char* kPluginUrl = kInstrument.url;
inline constexpr const char* kPluginVersion = kInstrument.version;
inline constexpr const char* kPluginDescription = kInstrument.description;
inline constexpr const char* kPresetExtension = kInstrument.presetExtension;

// The plugin descriptor (defined with the entry).
extern const clap_plugin_descriptor_t kDescriptor;

struct Member {
    using Engine = SwarmEngine;
    static constexpr uint32_t kParamCount = whirrcoppice::kParamCount;
    static constexpr const char* kPluginId = whirrcoppice::kPluginId;
    static constexpr char kStateMagic[5] = "PTGL";
    static constexpr const char* kOutputPortName = "Insects Out";
    static constexpr uint32_t kVoiceCapacity = 4;
    static constexpr uint32_t kVoiceLimitRow = kInstrument.voiceLimitRow;
    static constexpr const char* kFallbackPresetName = "My Swarm";
    static constexpr uint32_t kBuiltinCount = kBuiltinPresetCount;
    static constexpr bool kHasEventCounter = true;
    static constexpr bool kHasTrigger = false;

    static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
    static const lumbra::ParamDesc* paramTable() { return whirrcoppice::paramTable(); }
    static const lumbra::ParamDesc* paramById(uint32_t id) { return whirrcoppice::paramById(id); }
    static void setEngineParams(Engine& e, const double* real) { e.setParams(engineParams(real)); }
    static const lumbra::PresetContext& presetContext() { return whirrcoppice::presetContext(); }
    static const lumbra::BuiltinPreset* builtins() { return kBuiltinPresets; }
    static bool parsePreset(const char* text, size_t length, lumbra::PresetData& out, std::string& error) {
        return whirrcoppice::parsePreset(text, length, out, error);
    }
    static bool parsePresetFile(const std::string& path, lumbra::PresetData& out, std::string& error) {
        return whirrcoppice::parsePresetFile(path, out, error);
    }
    static std::string formatPreset(const lumbra::PresetData& data) { return whirrcoppice::formatPreset(data); }
    static lumbra::Gui* createGui(lumbra::GuiDelegate& delegate) { return whirrcoppice::createGui(delegate); }
    static uint32_t voiceCount(const Engine& e) { return e.activeEventCount(); }
    static uint32_t eventCounter(const Engine& e) { return e.eventCounter; }
    static void trigger(Engine&) {}
};

}  // namespace whirrcoppice
