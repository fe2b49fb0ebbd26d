// The fire instrument's factory presets, compiled into the module. The texts
// in presets.cpp are generated (generator/make_presets.cpp): Camp Fire is the
// reference patch and every other preset is Camp Fire with its differences.
#pragma once

#include <cstdint>

#include "framework/presets/preset_library.h"

namespace kindleflicker {

inline constexpr uint32_t kBuiltinPresetCount = 18;
extern const lumbra::BuiltinPreset kBuiltinPresets[kBuiltinPresetCount];

}  // namespace kindleflicker
