// The built-in scenes compiled into the scene module, and the scene's
// preset library over them. Constant data, safe from any thread; the
// library spec is built on the caller's stack.
#pragma once

#include <cstdint>

#include "framework/preset_library.h"
#include "scene/scene_preset.h"

namespace lumbrascene {

inline constexpr uint32_t kBuiltinPresetCount = 19;
// Rows in stem order; each text a complete scene preset text.
extern const lumbra::BuiltinPreset kBuiltinPresets[kBuiltinPresetCount];

// {presetContext(), kBuiltinPresets, 19}: what every scene library operation takes.
inline lumbra::PresetLibrarySpec librarySpec() {
    return lumbra::PresetLibrarySpec{presetContext(), kBuiltinPresets, kBuiltinPresetCount};
}

}  // namespace lumbrascene
