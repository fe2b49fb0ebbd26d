// The output chain the fire, the surf and the wind engines share: air
// absorption with distance and the blend into the far lowpass
// (DistanceStage), the room blended in by the record's space amount, then the
// output filter, the permanent highpass, the gain and the soft clip
// (OutputStage).
//
// Holds:
//   setOutputStage  the output stage from the record's room and filter fields
//                   and gain
//   runOutputChain  the three stages over a block, in place
// What the distance and the room are set to is each engine's own; the end of
// reset over the chain is clearOutputChain (engine_frame.h).
//
// Threads: plain arithmetic for the rendering thread (the room is
// allocation-free after its prepare); nothing allocates, locks or waits.
#pragma once

#include <algorithm>
#include <cstdint>

#include "framework/dsp/filters.h"
#include "framework/dsp/record_parts.h"
#include "framework/engine/engine_frame.h"
#include "framework/engine/space.h"

namespace lumbra {

// The highpass at the record's corner held to 10..4000 Hz, the output filter
// by its type, cutoff and resonance (outputFilterDamping), left out from
// `lowpassOffFrom` as OutputStage::setFilter says, and the linear gain.
inline void setOutputStage(OutputStage& output, const RoomFilterFields& fields, float gain, float sampleRate,
                           float lowpassOffFrom, OutputStage::Other otherType = OutputStage::kOtherPassThrough) {
    output.setHighpass(std::clamp(fields.highpass, 10.0f, 4000.0f), sampleRate);
    output.setFilter(fields.filter_cutoff, fields.filter_type, outputFilterDamping(fields.filter_reso), sampleRate,
                     lowpassOffFrom, otherType);
    output.gain = gain;
}

// The distance stage, the room blended in at `spaceAmount` (taken as 1 above
// it; mixRoom) and the output stage, over a block in place.
inline void runOutputChain(DistanceStage& distance, Space& room, float spaceAmount, OutputStage& output, float* left,
                           float* right, uint32_t frames) {
    distance.process(left, right, frames);
    mixRoom(room, std::min(spaceAmount, 1.0f), left, right, frames);
    output.process(left, right, frames);
}

}  // namespace lumbra
