// The fire instrument's row: its identity and tables in one constant, and
// the glue functions (paramTable, presetContext, parsePreset, ...) over it.
#pragma once

#include "framework/presets/instrument.h"
#include "kindleflicker/engine_params.h"
#include "kindleflicker/presets.h"

namespace kindleflicker {

inline constexpr const char* kFeatures[] = {"instrument", "synthesizer", "stereo", "ambient", "texture", "noise",
                                            nullptr};

inline constexpr lumbra::InstrumentRow kInstrument{
    "KindleFlicker",
    "kindleflicker",
    "0.3.0",
    kParams,
    kParamCount,
    kBuiltinPresets,
    kBuiltinPresetCount,
    kParamMaxEvents,
    "org.fennick.kindleflicker",
    "org.fennick.kindleflicker.preset-provider",
    "Fennick",
    "",
    "Fully synthetic fire. No samples: the combustion roar, every crackle and every hiss of steam is computed while "
    "it plays.",
    "KindleFlicker fire synthesis preset",
    kFeatures,
};

LUMBRA_INSTRUMENT_GLUE(kInstrument)

}  // namespace kindleflicker
