// The surf instrument's row: its identity and tables in one constant, and
// the glue functions (paramTable, presetContext, parsePreset, ...) over it.
#pragma once

#include "framework/presets/instrument.h"
#include "moorspindrift/engine_params.h"
#include "moorspindrift/presets.h"

namespace moorspindrift {

inline constexpr const char* kFeatures[] = {"instrument", "synthesizer", "stereo", "ambient", "texture", "noise",
                                            nullptr};

inline constexpr lumbra::InstrumentRow kInstrument{
    "MoorSpindrift",
    "moorspindrift",
    "0.4.0",
    kParams,
    kParamCount,
    kBuiltinPresets,
    kBuiltinPresetCount,
    kParamMaxWaves,
    "org.fennick.moorspindrift",
    "org.fennick.moorspindrift.preset-provider",
    "Fennick",
    "",
    "Fully synthetic ocean surf. No samples: every wave is built from its own break, its foam and the wash that "
    "follows.",
    "MoorSpindrift surf synthesis preset",
    kFeatures,
};

LUMBRA_INSTRUMENT_GLUE(kInstrument)

}  // namespace moorspindrift
