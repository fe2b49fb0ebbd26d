// The bird instrument's row: its identity and tables in one constant, and
// the glue functions (paramTable, presetContext, parsePreset, ...) over it.
#pragma once

#include "framework/presets/instrument.h"
#include "liltmarch/engine_params.h"
#include "liltmarch/presets.h"

namespace liltmarch {

inline constexpr const char* kFeatures[] = {"instrument", "synthesizer", "stereo", "ambient", "texture", "nature",
                                            nullptr};

inline constexpr lumbra::InstrumentRow kInstrument{
    "LiltMarch",
    "liltmarch",
    "0.9.0",
    kParams,
    kParamCount,
    kBuiltinPresets,
    kBuiltinPresetCount,
    kParamMaxVoices,
    "org.fennick.liltmarch",
    "org.fennick.liltmarch.preset-provider",
    "Fennick",
    "",
    "Fully synthetic birds. No samples: every syllable comes out of a model of the syrinx itself -- two gestures, "
    "pressure and tension, driving a nonlinear oscillator through a tract -- as one shot on a note or as a flock of "
    "its own.",
    "LiltMarch bird synthesis preset",
    kFeatures,
};

LUMBRA_INSTRUMENT_GLUE(kInstrument)

}  // namespace liltmarch
