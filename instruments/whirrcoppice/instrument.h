// The insect instrument's row: its identity and tables in one constant, and
// the glue functions (paramTable, presetContext, parsePreset, ...) over it.
#pragma once

#include "framework/presets/instrument.h"
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/presets.h"

namespace whirrcoppice {

inline constexpr const char* kFeatures[] = {"instrument", "synthesizer", "stereo", "ambient", "texture", "noise",
                                            nullptr};

inline constexpr lumbra::InstrumentRow kInstrument{
    "WhirrCoppice",
    "whirrcoppice",
    "0.5.0",
    kParams,
    kParamCount,
    kBuiltinPresets,
    kBuiltinPresetCount,
    kParamMaxVoices,
    "org.fennick.whirrcoppice",
    "org.fennick.whirrcoppice.preset-provider",
    "Fennick",
    "",
    "Fully synthetic insects. No samples: every wingbeat, every flyby and every cicada's tymbal is computed while "
    "it plays, from measurements of 67 field recordings.",
    "WhirrCoppice insect synthesis preset",
    kFeatures,
};

LUMBRA_INSTRUMENT_GLUE(kInstrument)

}  // namespace whirrcoppice
