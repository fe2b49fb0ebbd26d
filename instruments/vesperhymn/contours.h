// Night call contours: 48 call archetypes (pitch, level and six partial
// envelopes as cosine coefficients), their ranges per caller, the tables they
// expand into, and how a call picks, warps and reads one.
//
// Threads: contourTables() builds the tables once under a function-local
// static guard (about 7.5 million multiply-adds, so it belongs on the main
// thread: the engine's prepare calls it). builtContourTables() never builds:
// it is the audio thread's read, null until a build has finished. After the
// build the tables are only read, by any number of engines at once.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp/contour_levels.h"

namespace vesperhymn {

inline constexpr uint32_t kContourCount = 48;
inline constexpr uint32_t kPitchTerms = 128, kLevelTerms = 24, kPartialTerms = 12, kPartialCount = 6;
inline constexpr uint32_t kTableSize = 1024, kPartialTableSize = 128;

// One archetype. The pitch series is in octaves about the call's own centre
// (the played pitch comes from the phrase), the level and partial series in dB.
struct Contour {
    float duration;     // s
    float centreHz;     // orders the records of a caller; not read when rendering
    int32_t pitchCount; // pitch terms used; treated as 1..128
    float explained;    // 0..1, share of the energy the partial balance accounts for
    float pitch[kPitchTerms];
    float level[kLevelTerms];
    float partials[kPartialCount][kPartialTerms];  // partials 1..6
};
extern const Contour kContours[kContourCount];

struct ContourRange {
    int32_t first;
    int32_t count;
};
// One row per caller in kCallerNames order.
extern const ContourRange kContourRange[6];

struct ContourTables {
    float pitch[kContourCount][kTableSize];  // octaves about the centre
    float level[kContourCount][kTableSize];  // linear amplitude
    float partials[kContourCount][kPartialCount][kPartialTableSize];  // linear, partial p + 1
};

// Expands one record into its rows: `pitch` and `level` of kTableSize
// entries at x = (j + 0.5) / kTableSize, `partials` kPartialCount rows of
// kPartialTableSize at y = (j + 0.5) / kPartialTableSize. The constant term
// of every series counts at full weight; the pitch series uses its first
// clamp(pitchCount, 1, 128) terms.
void expandContour(const Contour& c, float* pitch, float* level, float (*partials)[kPartialTableSize]);

// The expanded tables of kContours, built on the first call from any thread.
const ContourTables& contourTables();
// The tables when a build has finished, else null; never builds.
const ContourTables* builtContourTables();
// How many times the tables have been expanded (0 before the first call, then 1).
uint32_t contourExpansions();

// Level and partial sums in dB to the stored amplitudes (the bird's too).
using lumbra::contourLevelFromDb;
using lumbra::contourPartialFromDb;

// The record a call plays: `caller` clamped to 0..5, `offset` the animal's
// contour offset, `variation` the phrase's (0..1), `r` uniform in -1..1.
int chooseContour(int caller, float contour, float offset, float variation, float r);

// A call's length in seconds from its record, before legato: the record's
// duration scaled by `length` / 0.49 s, the animal's factor and
// 2^(0.5 variation r), clamped to 0.01..12 s.
float callDuration(int record, float length, float lengthFactor, float variation, float r);

// The time-warp exponent of `skew`: 0.125 below 0, 8 above 1, else
// 2^(3 (2 skew - 1)).
float skewExponent(float skew);
// Call progress t (clamped to 0..1) warped by exponent e: t / (e (1 - t) + t + 1e-9).
float skewWarp(float t, float e);

// Where warped position w in 0..1 falls in a row of `size` entries: entry i
// and the fraction u towards entry i + 1. Rows of one size read at one w share
// it.
struct ContourPoint {
    int i;
    float u;
};
inline ContourPoint contourPoint(uint32_t size, float w) {
    const float x = w * static_cast<float>(size - 1);
    const int i = std::clamp(static_cast<int>(std::floor(x)), 0, static_cast<int>(size) - 2);
    return {i, x - static_cast<float>(i)};
}
inline float readContour(const float* row, ContourPoint at) { return row[at.i] + (row[at.i + 1] - row[at.i]) * at.u; }

// Linear read of a table row of `size` entries at warped position w in 0..1.
inline float readContour(const float* row, uint32_t size, float w) { return readContour(row, contourPoint(size, w)); }

// The per-sample pitch smoothing coefficient of `detail`: 1 (no smoothing) at
// 0.999 and above, a 1/3 s smoother below 0, else a 1 / (3 x 400^detail) s one.
float detailCoefficient(float detail, double sampleRate);

// A call's pitch smoother: the first step starts at the looked-up value, and
// with a coefficient of 1 every step passes it through unchanged.
struct DetailSmoother {
    float coefficient = 1.0f;
    float value = 0.0f;
    bool started = false;
    float step(float target) {
        if (!started || coefficient >= 1.0f) {
            value = target;
            started = true;
        } else {
            value += (target - value) * coefficient;
        }
        return value;
    }
};

}  // namespace vesperhymn
