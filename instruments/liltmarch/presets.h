// The bird instrument's factory presets, compiled into the module. The texts
// in presets.cpp are generated (generator/make_presets.cpp): Garden Sparrows
// is the reference patch and every other preset is Garden Sparrows with its
// changes.
#pragma once

#include <cstdint>

#include "framework/presets/preset_library.h"

namespace liltmarch {

inline constexpr uint32_t kBuiltinPresetCount = 20;
extern const lumbra::BuiltinPreset kBuiltinPresets[kBuiltinPresetCount];

}  // namespace liltmarch
