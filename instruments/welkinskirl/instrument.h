// The wind instrument's row: its identity and tables in one constant, and
// the glue functions (paramTable, presetContext, parsePreset, ...) over it.
#pragma once

#include "framework/presets/instrument.h"
#include "welkinskirl/engine_params.h"
#include "welkinskirl/presets.h"

namespace welkinskirl {

inline constexpr const char* kFeatures[] = {"instrument", "synthesizer", "stereo", "ambient", "texture", "noise",
                                            nullptr};

inline constexpr lumbra::InstrumentRow kInstrument{
    "WelkinSkirl",
    "welkinskirl",
    "0.4.0",
    kParams,
    kParamCount,
    kBuiltinPresets,
    kBuiltinPresetCount,
    kParamMaxGusts,
    "org.fennick.welkinskirl",
    "org.fennick.welkinskirl.preset-provider",
    "Fennick",
    "",
    "Fully synthetic wind. No samples: air in motion is silent, so every sound here is the flow meeting something "
    "-- a bed of turbulence, aeolian tones off twigs and wires, and foliage.",
    "WelkinSkirl wind synthesis preset",
    kFeatures,
};

LUMBRA_INSTRUMENT_GLUE(kInstrument)

}  // namespace welkinskirl
