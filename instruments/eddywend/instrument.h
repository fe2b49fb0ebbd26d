// The river instrument's row: its identity and tables in one constant, and
// the glue functions (paramTable, presetContext, parsePreset, ...) over it.
// The river plays only as a scene layer; the row's plugin fields name it for the
// preset library and discovery like every other instrument.
#pragma once

#include "framework/presets/instrument.h"
#include "eddywend/engine_params.h"
#include "eddywend/presets.h"

namespace eddywend {

inline constexpr const char* kPluginVersion = "0.4.0";

inline constexpr const char* kFeatures[] = {"instrument", "synthesizer", "stereo", "ambient", "texture", "noise",
                                            nullptr};

inline constexpr lumbra::InstrumentRow kInstrument{
    "EddyWend",
    "eddywend",
    kPluginVersion,
    kParams,
    kParamCount,
    kBuiltinPresets,
    kBuiltinPresetCount,
    kParamMaxEvents,
    "org.fennick.eddywend",
    "org.fennick.eddywend.preset-provider",
    "Fennick",
    "",
    "Fully synthetic running water. A bed fitted to measured water colours, and every dabble, drop and "
    "plunge computed while it plays, from the size of the air it traps.",
    "EddyWend river synthesis preset",
    kFeatures,
};

LUMBRA_INSTRUMENT_GLUE(kInstrument)

}  // namespace eddywend
