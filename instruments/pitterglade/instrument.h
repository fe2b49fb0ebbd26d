// The rain instrument's row: its identity and tables in one constant, and
// the glue functions (paramTable, presetContext, parsePreset, ...) over it.
// Rain plays only as a scene layer; the row's plugin fields name it for the
// preset library and discovery like every other instrument.
#pragma once

#include "framework/presets/instrument.h"
#include "pitterglade/engine_params.h"
#include "pitterglade/presets.h"

namespace pitterglade {

inline constexpr const char* kPluginVersion = "1.10.1";

inline constexpr const char* kFeatures[] = {"instrument", "synthesizer", "stereo", "ambient", "texture", "noise",
                                            nullptr};

inline constexpr lumbra::InstrumentRow kInstrument{
    "PitterGlade",
    "pitterglade",
    kPluginVersion,
    kParams,
    kParamCount,
    kBuiltinPresets,
    kBuiltinPresetCount,
    kParamMaxDroplets,
    "org.fennick.pitterglade",
    "org.fennick.pitterglade.preset-provider",
    "Fennick",
    "",
    "Fully synthetic rain. Every droplet, splash and trickle is computed while it plays, from the size "
    "and speed of real raindrops and the surface they land on.",
    "PitterGlade rain synthesis preset",
    kFeatures,
};

LUMBRA_INSTRUMENT_GLUE(kInstrument)

}  // namespace pitterglade
