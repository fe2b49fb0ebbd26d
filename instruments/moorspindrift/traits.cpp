#include "moorspindrift/traits.h"

namespace moorspindrift {

const BreakerTraits kBreakerTraits[kBreakerTypeCount] = {
    // tilt  attack  size  foam  body  sweep
    {0.34f, 1.45f, 0.8f, 1.35f, 0.75f, 0.7f},  // Spilling
    {0.55f, 0.65f, 1.0f, 1.0f, 1.15f, 1.3f},   // Plunging
    {0.44f, 0.85f, 0.9f, 1.1f, 1.0f, 1.0f},    // Collapsing
    {0.72f, 1.8f, 0.6f, 0.45f, 1.3f, 0.45f},   // Surging
};

const ShoreTraits kShoreTraits[kShoreTypeCount] = {
    // foam tone  wash tone  wash grain  body  bubble pitch  room early
    {0.85f, 0.8f, 0.3f, 1.0f, 0.9f, 0.04f},    // Sand
    {1.05f, 1.35f, 0.85f, 0.85f, 1.15f, 0.08f}, // Shingle
    {1.15f, 1.55f, 1.0f, 0.8f, 1.3f, 0.1f},    // Pebbles
    {1.25f, 1.2f, 0.55f, 1.15f, 1.1f, 0.38f},  // Rock
    {1.35f, 1.45f, 0.7f, 1.05f, 1.25f, 0.22f}, // Reef
    {0.7f, 0.65f, 0.4f, 1.35f, 0.75f, 0.95f},  // Harbour
};

}  // namespace moorspindrift
