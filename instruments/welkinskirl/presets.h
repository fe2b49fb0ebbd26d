// The wind instrument's factory presets, compiled into the module. Constant
// data, safe from any thread.
#pragma once

#include <cstdint>

#include "framework/presets/preset_library.h"

namespace welkinskirl {

inline constexpr uint32_t kBuiltinPresetCount = 23;
extern const lumbra::BuiltinPreset kBuiltinPresets[kBuiltinPresetCount];

}  // namespace welkinskirl
