// The surf instrument's factory presets, compiled into the module. Constant
// data, safe from any thread.
#pragma once

#include <cstdint>

#include "framework/presets/preset_library.h"

namespace moorspindrift {

inline constexpr uint32_t kBuiltinPresetCount = 17;
extern const lumbra::BuiltinPreset kBuiltinPresets[kBuiltinPresetCount];

}  // namespace moorspindrift
