// The measured character of the seven insects the swarm engine can play.
#pragma once

#include <cstdint>

#include "framework/presets/params.h"

namespace whirrcoppice {

// One insect: the values the wing-beat synthesis is fitted to.
struct Species {
    const char* name;   // the same text as the species choice label
    float wingBeatHz;   // median wing-beat rate, played at key 60 with no rate shift
    float tiltDb;       // low part of the spectrum above the high part, dB (split at 300 Hz)
    float formantHz;    // centre of the wing resonance
    float resonance;    // sharpness of that resonance before the resonance control is added
    float formantMix;   // share of the resonated signal in the output, 0..1
    float hnrDb;        // harmonic-to-noise ratio an individual is normalised to at rasp 0.5
};

inline constexpr uint32_t kSpeciesCount = 7;
extern const Species kSpecies[kSpeciesCount];

// Label arrays of the species and filter-type choice rows.
extern const char* const kSpeciesNames[kSpeciesCount];
using lumbra::kFilterTypeCount;
inline constexpr const auto& kFilterNames = lumbra::kFilterTypeNames;

// The row for any species value: values outside the table use its first or last row.
const Species& speciesRow(int32_t species);

}  // namespace whirrcoppice
