// Call contours: 80 syllable records (pitch, level and six partial envelopes
// as cosine coefficients), their ranges per species, the tables they expand
// into, and how a syllable picks and reads one.
//
// contourTables() is built once under a function-local static guard and then
// only read; call it off the audio thread first (the engine's prepare does).
#pragma once

#include <algorithm>
#include <cstdint>

#include "framework/dsp/contour_levels.h"

namespace liltmarch {

inline constexpr uint32_t kContourCount = 80;
inline constexpr uint32_t kContourFloats = 195;
inline constexpr uint32_t kPitchTerms = 96, kLevelTerms = 24, kPartialTerms = 12, kPartialCount = 6;
inline constexpr uint32_t kPitchAt = 3, kLevelAt = 99, kPartialsAt = 123;
inline constexpr uint32_t kTableSize = 512, kPartialTableSize = 128;

// 0 duration s, 1 centre Hz, 2 explained share, then the coefficients.
struct Contour {
    float v[kContourFloats];
};
extern const Contour kContours[kContourCount];

struct ContourRange {
    int32_t first;
    int32_t count;
    int32_t groups;
};
extern const ContourRange kContourRange[10];

struct ContourTables {
    float pitch[kContourCount][kTableSize];     // octaves about the centre
    float level[kContourCount][kTableSize];     // linear amplitude
    float partials[kContourCount][kPartialCount][kPartialTableSize];  // linear, harmonic p + 1
};

// The expanded tables of kContours, built on the first call.
const ContourTables& contourTables();
// How many times the tables have been expanded (0 before the first call, then 1).
uint32_t contourExpansions();

// A level sum in dB to the stored amplitude: 0.0001 below -80 dB, +6 dB above 6.
inline float levelFromDb(float db) { return lumbra::contourLevelFromDb(db); }
// A partial sum in dB to the stored amplitude: 0.001 below -60 dB, +6 dB above 6.
inline float partialFromDb(float db) { return lumbra::contourPartialFromDb(db); }

// The record a syllable sings: `r` uniform in [-1, 1), `variation` the
// phrase's, `syllable` the index within the phrase.
int chooseContour(int species, float contour, float variation, float r, uint32_t syllable);

// The syllable's time T (clamped to 0..1) bent by `skew`.
float skewWarp(float t, float skew);

// Linear read of a table row of `size` entries at warped time w in 0..1.
// Inline: syllables read it several times per sample.
inline float readContour(const float* row, uint32_t size, float w) {
    const float x = w * static_cast<float>(size - 1);
    const int i = std::clamp(static_cast<int>(x), 0, static_cast<int>(size) - 2);
    const float f = x - static_cast<float>(i);
    return row[i] + (row[i + 1] - row[i]) * f;
}

// Detail smoothing of the pitch read: passes values through unchanged when
// detail >= 0.999.
struct DetailSmoother {
    float a = 1.0f;
    float s = 0.0f;
    void setDetail(float detail, float sampleRate);
    void start(float value) { s = value; }
    float step(float value) {
        s = a >= 1.0f ? value : s + (value - s) * a;
        return s;
    }
};

}  // namespace liltmarch
