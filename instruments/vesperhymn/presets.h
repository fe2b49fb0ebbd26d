// The night instrument's factory presets, compiled into the module. The texts
// in presets.cpp are generated (generator/make_presets.cpp): Summer Night is
// the reference patch and every other preset is Summer Night with its
// changes.
#pragma once

#include <cstdint>

#include "framework/presets/preset_library.h"

namespace vesperhymn {

inline constexpr uint32_t kBuiltinPresetCount = 16;
extern const lumbra::BuiltinPreset kBuiltinPresets[kBuiltinPresetCount];

}  // namespace vesperhymn
