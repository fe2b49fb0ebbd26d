// The thunder instrument's built-in presets, compiled into the module.
// Constant data, safe from any thread.
#pragma once

#include <cstdint>

#include "framework/presets/preset_library.h"

namespace pealtumble {

inline constexpr uint32_t kBuiltinPresetCount = 18;
extern const lumbra::BuiltinPreset kBuiltinPresets[kBuiltinPresetCount];

}  // namespace pealtumble
