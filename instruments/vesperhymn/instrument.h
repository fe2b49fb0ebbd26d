// The night instrument's row: its identity and tables in one constant, and
// the glue functions (paramTable, presetContext, parsePreset, ...) over it.
// The night plays only as a layer of the scene instrument; the plugin fields
// of the row (ids, descriptor texts) name it as the other instruments do.
#pragma once

#include "framework/presets/instrument.h"
#include "vesperhymn/engine_params.h"
#include "vesperhymn/presets.h"

namespace vesperhymn {

inline constexpr const char* kFeatures[] = {"instrument", "synthesizer", "stereo", "ambient", "texture", "nature",
                                            nullptr};

inline constexpr lumbra::InstrumentRow kInstrument{
    "VesperHymn",
    "vesperhymn",
    "0.3.0",
    kParams,
    kParamCount,
    kBuiltinPresets,
    kBuiltinPresetCount,
    kParamMaxVoices,
    "org.fennick.vesperhymn",
    "org.fennick.vesperhymn.preset-provider",
    "Fennick",
    "",
    "A synthetic night: animals calling in packs and phrases from authored call contours, a frog chorus, an "
    "insect band and the quiet bed of the place, as a layer of the scene.",
    "VesperHymn night synthesis preset",
    kFeatures,
};

LUMBRA_INSTRUMENT_GLUE(kInstrument)

}  // namespace vesperhymn
