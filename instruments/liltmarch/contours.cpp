/*
 * Turns the syllable records' cosine coefficients into tables of pitch, level and partial
 * amplitude, and decides which record a syllable plays. expand does the whole sum once, so the
 * voice code pays for a table read per sample instead of up to 96 cosine terms. chooseContour
 * supplies the row number for those tables, skewWarp bends the read position, and setDetail tunes
 * the smoother that the pitch read then passes through.
 */
#include "liltmarch/contours.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace liltmarch {

// The last row's 8 records form two groups of 4, so even syllables draw from 72 to 75 and odd ones
// from 76 to 79.
const ContourRange kContourRange[10] = {
    {0, 8, 1},  {8, 8, 1},  {16, 8, 1}, {24, 8, 1}, {32, 8, 1},
    {40, 8, 1}, {48, 8, 1}, {56, 8, 1}, {64, 8, 1}, {72, 8, 2},
};

namespace {

constexpr float kPi = 3.1415927f;
std::atomic<uint32_t> expansions{0};

void expand(ContourTables& t) {
    float basis[kPitchTerms];
    for (uint32_t j = 0; j < kTableSize; ++j) {
        const float x = (static_cast<float>(j) + 0.5f) / static_cast<float>(kTableSize);
        for (uint32_t k = 0; k < kPitchTerms; ++k) basis[k] = std::cos(static_cast<float>(k) * kPi * x);
        for (uint32_t r = 0; r < kContourCount; ++r) {
            const float* c = kContours[r].v;
            float p = 0.0f, l = 0.0f;
            // Term 0 is a constant, cos(0) being 1; the level sum below reuses the first 24 of the
            // same 96 cosines.
            for (uint32_t k = 0; k < kPitchTerms; ++k) p += c[kPitchAt + k] * basis[k];
            for (uint32_t k = 0; k < kLevelTerms; ++k) l += c[kLevelAt + k] * basis[k];
            t.pitch[r][j] = p;
            t.level[r][j] = levelFromDb(l);
        }
    }
    for (uint32_t j = 0; j < kPartialTableSize; ++j) {
        const float x = (static_cast<float>(j) + 0.5f) / static_cast<float>(kPartialTableSize);
        for (uint32_t k = 0; k < kPartialTerms; ++k) basis[k] = std::cos(static_cast<float>(k) * kPi * x);
        for (uint32_t r = 0; r < kContourCount; ++r)
            for (uint32_t p = 0; p < kPartialCount; ++p) {
                const float* e = kContours[r].v + kPartialsAt + kPartialTerms * p;
                float sum = 0.0f;
                for (uint32_t k = 0; k < kPartialTerms; ++k) sum += e[k] * basis[k];
                t.partials[r][p][j] = partialFromDb(sum);
            }
    }
    expansions.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

const ContourTables& contourTables() {
    static ContourTables tables;
    // The comma expression gives the void expand a value, so the static guard runs it once.
    static const bool built = (expand(tables), true);
    (void)built;
    return tables;
}

uint32_t contourExpansions() { return expansions.load(std::memory_order_relaxed); }

int chooseContour(int species, float contour, float variation, float r, uint32_t syllable) {
    const ContourRange& range = kContourRange[std::clamp(species, 0, 9)];
    int per = range.count, base = range.first;
    if (range.groups >= 1) {
        const int g = std::min(range.groups, range.count);
        per = range.count / g;
        base = range.first + static_cast<int>(syllable % static_cast<uint32_t>(g)) * per;
    }
    // With contour 0.5 and variation 0.35 the draw moves q by up to 0.1575, which among 8 records
    // reaches numbers 2 to 5.
    float q = std::clamp(contour + r * variation * 0.45f, 0.0f, 1.0f);
    q = std::min(q, 0.99999f);
    const int k = std::min(static_cast<int>(q * static_cast<float>(per)), per - 1);
    return base + k;
}

float skewWarp(float t, float skew) {
    const float T = std::clamp(t, 0.0f, 1.0f);
    const float e = skew < 0.0f ? 0.125f : skew > 1.0f ? 8.0f : std::exp2(3.0f * (2.0f * skew - 1.0f));
    // At skew 0.5 e is 1 and T passes through; at skew 0, T = 0.5 reads at 0.89.
    return T / (T + e * (1.0f - T) + 1e-9f);
}

void DetailSmoother::setDetail(float detail, float sampleRate) {
    if (detail >= 0.999f) {
        a = 1.0f;
        return;
    }
    const float d = std::max(detail, 0.0f);
    // The time constant falls from 125 ms at detail 0 to 6.25 ms at 0.5.
    const float tau = 1.0f / (8.0f * std::pow(400.0f, d));
    a = 1.0f - std::exp(-1.0f / (tau * sampleRate));
}

}  // namespace liltmarch
