// The built-in scenes compiled into the scene module, and the scene's
// preset library over them. Constant data, safe from any thread; the
// library spec is built on the caller's stack.
#pragma once

#include <cstdint>

#include "framework/presets/instrument.h"
#include "framework/presets/preset_library.h"
#include "scene/document/scene_preset.h"

namespace lumbrascene {

inline constexpr uint32_t kBuiltinPresetCount = 19;
// Rows in stem order; each text a complete scene preset text.
extern const lumbra::BuiltinPreset kBuiltinPresets[kBuiltinPresetCount];

// {presetContext(), kBuiltinPresets, 19}: what every scene library operation takes.
inline lumbra::PresetLibrarySpec librarySpec() {
    return lumbra::PresetLibrarySpec{presetContext(), kBuiltinPresets, kBuiltinPresetCount};
}

// The scene as the family's factory preset writer reads an instrument's row
// (plugins/factory_presets.cpp): its name, extension and built-in table, so
// the build puts the 19 texts beside the module as the instruments' are.
// The preset-discovery spec (scene_provider.cpp) is read off it too. The
// plugin's own descriptor is built elsewhere; version, voice-limit row,
// description and features stay empty here.
inline constexpr lumbra::InstrumentRow kFactoryPresetRow{
    kPluginName,        kPresetExtension, nullptr,   kScene,
    kSceneParamCount,   kBuiltinPresets,  kBuiltinPresetCount, 0,
    kPluginId,          kProviderId,      "Fennick", "",
    nullptr,            "LumbraScene nature scene preset", nullptr};

}  // namespace lumbrascene
