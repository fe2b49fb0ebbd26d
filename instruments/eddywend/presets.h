// The river instrument's factory presets, compiled into the module.
#pragma once

#include <cstdint>

#include "framework/presets/preset_library.h"

namespace eddywend {

inline constexpr uint32_t kBuiltinPresetCount = 20;
extern const lumbra::BuiltinPreset kBuiltinPresets[kBuiltinPresetCount];

}  // namespace eddywend
