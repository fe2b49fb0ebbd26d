/*
 * Holds the per-insect rows and the matching choice labels, and turns any species number into a
 * row by clamping it to the table. Rows and labels are paired by index alone, so an insect added
 * or moved must change in both arrays at once.
 */
#include "whirrcoppice/species.h"

namespace whirrcoppice {

const Species kSpecies[kSpeciesCount] = {
    // name         beat Hz  tilt dB  formant Hz  resonance  mix     HNR dB
    {"Hornet",      85.7f,   6.0f,    151.5f,     0.94f,     0.975f, 1.96f},
    {"Bumblebee",   143.4f,  -15.0f,  322.7f,     0.8617f,   0.675f, 6.34f},
    {"Wasp",        150.6f,  3.5f,    215.6f,     0.94f,     0.95f,  6.56f},
    {"Housefly",    193.1f,  4.5f,    375.3f,     0.94f,     0.575f, 5.9f},
    {"Honeybee",    221.2f,  36.0f,   2189.9f,    0.94f,     0.75f,  6.63f},
    {"Mosquito",    463.7f,  9.0f,    1137.4f,    0.94f,     0.675f, 16.04f},
    {"Dragonfly",   118.8f,  16.0f,   1196.2f,    0.9008f,   0.825f, 1.07f},
};

const char* const kSpeciesNames[kSpeciesCount] = {
    "Hornet", "Bumblebee", "Wasp", "Housefly", "Honeybee", "Mosquito", "Dragonfly",
};


const Species& speciesRow(int32_t species) {
    if (species < 0) return kSpecies[0];
    // With seven rows the last index is 6, so 7 and 100 both give the Dragonfly row.
    if (species >= static_cast<int32_t>(kSpeciesCount)) return kSpecies[kSpeciesCount - 1];
    return kSpecies[species];
}

}  // namespace whirrcoppice
