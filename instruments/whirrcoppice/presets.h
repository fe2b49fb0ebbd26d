// The insect instrument's factory presets, compiled into the module.
#pragma once

#include <cstdint>

#include "framework/presets/preset_library.h"

namespace whirrcoppice {

inline constexpr uint32_t kBuiltinPresetCount = 16;
extern const lumbra::BuiltinPreset kBuiltinPresets[kBuiltinPresetCount];

}  // namespace whirrcoppice
