/*
 * Expands the cosine-series call records into lookup tables once, and computes which record a call
 * plays, how long it lasts and how its time and pitch are shaped. The first contourTables call
 * fills the tables and then publishes their address, which builtContourTables reads without
 * building. The remaining functions keep no state.
 */
#include "vesperhymn/contours.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vesperhymn {

// Six blocks of eight cover the 48 records without gaps, so first + count never passes the end of
// kContours.
const ContourRange kContourRange[6] = {{0, 8}, {8, 8}, {16, 8}, {24, 8}, {32, 8}, {40, 8}};

namespace {

constexpr double kPi = 3.14159265358979323846;
std::atomic<uint32_t> expansions{0};
std::atomic<const ContourTables*> published{nullptr};

// The upper limit is also the size of the basis array in expandContour.
int32_t clampedTerms(int32_t n) { return std::clamp(n, 1, static_cast<int32_t>(kPitchTerms)); }

// cos(k pi x) for k = 0..n-1 by the Chebyshev recurrence, in double so the
// top terms keep single-precision accuracy.
void cosines(double x, uint32_t n, double* out) {
    const double c1 = std::cos(kPi * x);
    out[0] = 1.0;
    if (n > 1) out[1] = c1;
    // For x = 0.5, c1 is 0 and the terms run 1, 0, -1, 0, 1.
    for (uint32_t k = 2; k < n; ++k) out[k] = 2.0 * c1 * out[k - 1] - out[k - 2];
}

float series(const float* c, uint32_t n, const double* basis) {
    double s = c[0];
    for (uint32_t k = 1; k < n; ++k) s += static_cast<double>(c[k]) * basis[k];
    return static_cast<float>(s);
}

}  // namespace

void expandContour(const Contour& c, float* pitch, float* level, float (*partials)[kPartialTableSize]) {
    const uint32_t n = static_cast<uint32_t>(clampedTerms(c.pitchCount));
    double basis[kPitchTerms];
    for (uint32_t j = 0; j < kTableSize; ++j) {
        // The level series reads 24 terms even when the pitch uses fewer, so the basis must cover
        // the longer of the two.
        cosines((j + 0.5) / kTableSize, std::max(n, kLevelTerms), basis);
        pitch[j] = series(c.pitch, n, basis);
        level[j] = contourLevelFromDb(series(c.level, kLevelTerms, basis));
    }
    for (uint32_t j = 0; j < kPartialTableSize; ++j) {
        cosines((j + 0.5) / kPartialTableSize, kPartialTerms, basis);
        for (uint32_t p = 0; p < kPartialCount; ++p)
            partials[p][j] = contourPartialFromDb(series(c.partials[p], kPartialTerms, basis));
    }
}

namespace {

void expand(ContourTables& t) {
    for (uint32_t r = 0; r < kContourCount; ++r) expandContour(kContours[r], t.pitch[r], t.level[r], t.partials[r]);
    expansions.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

const ContourTables& contourTables() {
    static ContourTables tables;
    // The comma operators fix the order: fill, then publish. The release store pairs with the
    // acquire load in builtContourTables, so a reader that sees the pointer also sees finished
    // tables.
    static const bool built = (expand(tables), published.store(&tables, std::memory_order_release), true);
    (void)built;
    return tables;
}

const ContourTables* builtContourTables() { return published.load(std::memory_order_acquire); }

uint32_t contourExpansions() { return expansions.load(std::memory_order_relaxed); }

int chooseContour(int caller, float contour, float offset, float variation, float r) {
    const ContourRange& range = kContourRange[std::clamp(caller, 0, 5)];
    // The cap below 1 keeps the top choice inside the range. Caller 2 with contour 0.5 and no
    // shifts gives 16 + 4 = record 20.
    const float o = std::clamp(contour + offset + r * 0.45f * variation, 0.0f, 0.99999f);
    return range.first + std::min(range.count - 1, static_cast<int>(o * static_cast<float>(range.count)));
}

float callDuration(int record, float length, float lengthFactor, float variation, float r) {
    const float d = kContours[std::clamp(record, 0, static_cast<int>(kContourCount) - 1)].duration / 0.49f * length *
                    lengthFactor * std::exp2(0.5f * variation * r);
    return std::clamp(d, 0.01f, 12.0f);
}

float skewExponent(float skew) {
    if (skew < 0.0f) return 0.125f;
    if (skew > 1.0f) return 8.0f;
    // Skew 0.5 gives exponent 1, an even run through the call; the ends meet the fixed values
    // 0.125 and 8.
    return std::exp2(3.0f * (2.0f * skew - 1.0f));
}

float skewWarp(float t, float e) {
    const float T = std::clamp(t, 0.0f, 1.0f);
    // At t = 0.5, e = 8 gives about 0.11 and e = 0.125 about 0.89. The tiny term keeps the divisor
    // above zero when e and T are both 0.
    return T / (e * (1.0f - T) + T + 1e-9f);
}

float detailCoefficient(float detail, double sampleRate) {
    if (detail >= 0.999f) return 1.0f;
    // Detail 0.5 gives 1/60 s, a coefficient of about 0.00125 at 48 kHz.
    const double time = detail < 0.0f ? 1.0 / 3.0 : 1.0 / (3.0 * std::pow(400.0, static_cast<double>(detail)));
    return static_cast<float>(1.0 - std::exp(-1.0 / (time * sampleRate)));
}

}  // namespace vesperhymn
