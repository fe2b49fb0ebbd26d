// The fire's measured tables: the octave bands of the roar, the five fire
// colours as octave-band levels, and the six hearths' traits.
//
// Constant data, readable from any thread.
#pragma once

#include <cstdint>

#include "kindleflicker/engine_params.h"

namespace kindleflicker {

inline constexpr int kBedBands = 8;

// Centres of the roar's octave bands, Hz.
extern const float kBedCentres[kBedBands];

// Octave-band levels in dB of each fire type (row kParamFireType's labels, in
// order), 125 Hz to 16 kHz.
extern const float kFireShapes[kFireTypeCount][kBedBands];

// Per hearth type (row kParamHearthType's labels, in order): the room's
// early-reflection level, a brightness factor and a low-band weight (both
// amplitude ratios).
struct HearthTraits {
    float earlyLevel;
    float brightness;
    float lowWeight;
};
extern const HearthTraits kHearthTraits[kHearthTypeCount];

}  // namespace kindleflicker
