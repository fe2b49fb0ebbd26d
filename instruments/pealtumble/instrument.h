// The thunder instrument's row: its identity and tables in one constant, and
// the glue functions (paramTable, presetContext, parsePreset, ...) over it.
// Thunder plays only as a layer of the scene; the row's plugin fields name
// it for preset discovery and the library, no deliverable is built from it.
#pragma once

#include "framework/presets/instrument.h"
#include "pealtumble/engine_params.h"
#include "pealtumble/presets.h"

namespace pealtumble {

inline constexpr const char* kFeatures[] = {"instrument", "synthesizer", "stereo", "ambient", "texture", nullptr};

inline constexpr lumbra::InstrumentRow kInstrument{
    "PealTumble",
    "pealtumble",
    "1.7.0",
    kParams,
    kParamCount,
    kBuiltinPresets,
    kBuiltinPresetCount,
    kParamMaxShocks,
    "org.fennick.pealtumble",
    "org.fennick.pealtumble.preset-provider",
    "Fennick",
    "",
    "Synthetic thunder: branched lightning channels whose shock waves reach the listener one by one, "
    "with rumble, echoes off distant reflectors and a compressor.",
    "PealTumble thunder synthesis preset",
    kFeatures,
};

LUMBRA_INSTRUMENT_GLUE(kInstrument)

}  // namespace pealtumble
