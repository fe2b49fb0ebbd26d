#include "kindleflicker/fire_shapes.h"

namespace kindleflicker {

const float kBedCentres[kBedBands] = {125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// The centroids of the five clusters the reference beds fall into, with the
// crackles gated out before clustering.
const float kFireShapes[kFireTypeCount][kBedBands] = {
    {0.0f, -1.3f, -4.1f, -7.4f, -10.1f, -10.2f, -10.5f, -15.1f},    // Deep Blaze
    {0.0f, -5.6f, -10.4f, -12.6f, -13.6f, -12.0f, -8.9f, -13.5f},   // Log Fire
    {0.0f, -4.2f, -8.1f, -9.0f, -7.9f, -5.3f, -4.5f, -7.9f},        // Camp Fire
    {-7.3f, 0.0f, -1.2f, -3.9f, -3.3f, -2.4f, -1.9f, -7.4f},        // Open Flame
    {-7.7f, -13.6f, -19.1f, -21.7f, -21.6f, -17.0f, -10.2f, 0.0f},  // Stove Draught
};

const HearthTraits kHearthTraits[kHearthTypeCount] = {
    {0.03f, 1.0f, 0.9f},    // Open
    {0.12f, 0.98f, 1.05f},  // Fire Ring
    {0.35f, 1.02f, 1.1f},   // Stone Hearth
    {0.62f, 0.95f, 1.15f},  // Fireplace
    {0.8f, 1.08f, 1.2f},    // Stove
    {0.75f, 0.92f, 1.12f},  // Cavern
};

}  // namespace kindleflicker
