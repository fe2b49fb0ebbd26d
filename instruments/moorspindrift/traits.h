// What the breaker and shore choices do to a wave: one row of factors per
// choice. Constant data, safe from any thread.
#pragma once

#include <algorithm>
#include <cstdint>

#include "moorspindrift/engine_params.h"

namespace moorspindrift {

// How a crest collapses.
struct BreakerTraits {
    float tilt;    // weight of the roll-off above 1500 Hz
    float attack;  // factor on the break's rise time
    float size;    // factor on the wave amplitude
    float foam;    // factor on the foam amplitude
    float body;    // factor on the low body (cloud modes and rumble)
    float sweep;   // factor on the crest opening
};

// What the water runs over.
struct ShoreTraits {
    float foamTone;     // factor on foam_tone
    float washTone;     // factor on wash_tone
    float washGrain;    // factor on sand in the wash band's resonance
    float body;         // factor on the low body, with the breaker's
    float bubblePitch;  // factor on every bubble's frequency
    float roomEarly;    // the room's early-reflection level
};

extern const BreakerTraits kBreakerTraits[kBreakerTypeCount];
extern const ShoreTraits kShoreTraits[kShoreTypeCount];

// The row for any choice value: values outside a table use its first or last row.
inline const BreakerTraits& breakerTraits(int32_t breaker) {
    return kBreakerTraits[std::clamp<int32_t>(breaker, 0, kBreakerTypeCount - 1)];
}
inline const ShoreTraits& shoreTraits(int32_t shore) {
    return kShoreTraits[std::clamp<int32_t>(shore, 0, kShoreTypeCount - 1)];
}

}  // namespace moorspindrift
