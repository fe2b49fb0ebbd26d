// The rain instrument's factory presets, compiled into the module.
#pragma once

#include <cstdint>

#include "framework/presets/preset_library.h"

namespace pitterglade {

inline constexpr uint32_t kBuiltinPresetCount = 17;
extern const lumbra::BuiltinPreset kBuiltinPresets[kBuiltinPresetCount];

}  // namespace pitterglade
