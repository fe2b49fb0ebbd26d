// The stored amplitudes of the call contours' level and partial envelopes:
// a cosine sum in dB to a linear amplitude, floored where the sum says the
// call is silent and capped at +6 dB where a sum overshoots. Shared by every
// instrument that expands call contours into tables, so their tables agree
// bit for bit.
#pragma once

#include <cmath>

namespace lumbra {

inline constexpr float kContourSixDb = 1.9952624f;

// A level sum in dB: 1e-4 below -80 dB, +6 dB above 6.
inline float contourLevelFromDb(float db) {
    if (db < -80.0f) return 1e-4f;
    if (db > 6.0f) return kContourSixDb;
    return std::pow(10.0f, db / 20.0f);
}

// A partial sum in dB: 0.001 below -60 dB, +6 dB above 6.
inline float contourPartialFromDb(float db) {
    if (db < -60.0f) return 0.001f;
    if (db > 6.0f) return kContourSixDb;
    return std::pow(10.0f, db / 20.0f);
}

}  // namespace lumbra
