/*
 * Turns target octave powers into filter powers in two stages. The grid is tabulated first, since
 * the limit weights, the matrix and the solve all read its frequencies, weights or responses. The
 * solve leaves its matrix and powers in the OctaveFit, from which meanSquare then computes the
 * bed's level.
 */
#include "framework/dsp/octave_fit.h"

#include <algorithm>
#include <cmath>

namespace lumbra {

namespace {

constexpr float kPi = 3.14159265358979f;

// The prewarped gain of a state-variable filter at w = f / sr.
float svfTangent(float w) {
    // Both ends are held at the tangent of the bound itself, so the result stays positive and
    // finite and can serve as a divisor.
    if (w < 1e-5f) return 3.1415926e-5f;
    if (w > 0.49f) return 31.820547f;
    return std::tan(kPi * w);
}

// A diagonal at or below this is "no power in its own octave".
constexpr float kDiagonalFloor = 1e-6f;

}  // namespace

void tabulateOctaveGrid(OctaveGrid& grid, const float* centres, float damping, double sampleRate) {
    constexpr int B = OctaveGrid::kBands;
    constexpr int J = OctaveGrid::kPoints;
    const float sr = static_cast<float>(sampleRate);
    float filterTangent[B];
    for (int k = 0; k < B; ++k) filterTangent[k] = svfTangent(std::clamp(centres[k], 20.0f, 0.45f * sr) / sr);

    for (int b = 0; b < B; ++b) {
        const float lo = 0.70710677f * centres[b];
        const float hi = std::min(1.4142135f * centres[b], 0.499f * sr);
        grid.empty[b] = hi > lo ? 0 : 1;
        float* f = grid.frequency[b];
        // 0.03125 is 1/32, so point 0 lies on lo and point 32 on hi. In an empty octave every
        // point equals lo, which makes all its trapezoid weights 0.
        for (int j = 0; j < J; ++j)
            f[j] = grid.empty[b] ? lo : lo * std::pow(hi / lo, static_cast<float>(j) * 0.03125f);
        for (int j = 0; j < J; ++j) {
            const float w = f[j] / sr;
            grid.tangent[b][j] = w < 1e-6f ? 3.1415927e-6f : (w > 0.4999f ? 3183.9753f : std::tan(kPi * w));
            if (j == 0) grid.weights[b][j] = 0.5f * (f[1] - f[0]);
            else if (j == J - 1) grid.weights[b][j] = 0.5f * (f[J - 1] - f[J - 2]);
            else grid.weights[b][j] = 0.5f * (f[j + 1] - f[j - 1]);
            const float t = svfTangent(w);
            for (int k = 0; k < B; ++k) {
                // x is the prewarped frequency relative to the filter's centre. At x = 1 the
                // response is 1; at x = 2 with damping 0.4545, r * r is about 0.826 and the
                // response 0.826 / 9.826, about 0.084.
                const float x = t / filterTangent[k];
                const float r = x * damping;
                const float den = (1.0f - x * x) * (1.0f - x * x) + r * r;
                grid.response[b][k][j] = den < 1e-20f ? (r / 1e-10f) * (r / 1e-10f) : r * r / den;
            }
        }
    }
}

float OctaveFit::meanSquare(float density) const {
    float s = 0.0f;
    // Only power inside the eight octave spans is counted, because each matrix row integrates over
    // its own octave.
    for (int b = 0; b < OctaveGrid::kBands; ++b)
        for (int k = 0; k < OctaveGrid::kBands; ++k) s += matrix[b][k] * power[k];
    return density * s;
}

void solveOctaveFit(const OctaveGrid& grid, const float (&limit)[OctaveGrid::kBands][OctaveGrid::kPoints],
                    const float* target, OctaveFit& fit) {
    constexpr int B = OctaveGrid::kBands;
    constexpr int J = OctaveGrid::kPoints;
    for (int b = 0; b < B; ++b)
        for (int k = 0; k < B; ++k) {
            float s = 0.0f;
            for (int j = 0; j < J; ++j) s += grid.weights[b][j] * grid.response[b][k][j] * limit[b][j];
            fit.matrix[b][k] = s;
        }

    bool used[B];
    for (int k = 0; k < B; ++k) {
        used[k] = !grid.empty[k] && fit.matrix[k][k] > kDiagonalFloor;
        fit.power[k] = used[k] ? target[k] : 0.0f;
    }
    for (int sweep = 0; sweep < 8; ++sweep) {
        for (int k = 0; k < B; ++k) {
            if (!used[k]) continue;
            float s = target[k];
            // Powers already updated in this sweep are used at once, so the order of k affects the
            // result after a finite number of sweeps. Filters left out subtract nothing, their
            // power being 0.
            for (int j = 0; j < B; ++j)
                if (j != k) s -= fit.matrix[k][j] * fit.power[j];
            fit.power[k] = std::max(0.0f, s / fit.matrix[k][k]);
        }
    }
}

void onePoleLimitWeights(const OctaveGrid& grid, float highCoef, float lowCoef, float rate,
                         float (&limit)[OctaveGrid::kBands][OctaveGrid::kPoints]) {
    for (int o = 0; o < OctaveGrid::kBands; ++o) {
        for (int l = 0; l < OctaveGrid::kPoints; ++l) {
            const float cw = std::cos(2.0f * kPi * grid.frequency[o][l] / rate);
            const float rh = 1.0f - highCoef, rl = 1.0f - lowCoef;
            // Both are squared magnitudes of a single stage: towards 0 Hz cw nears 1, taking hp to
            // 0 and lp to 1. Two equal stages in series square each again, hence hp * hp * lp *
            // lp.
            const float hp = rh * rh * (2.0f - 2.0f * cw) / (1.0f - 2.0f * rh * cw + rh * rh);
            const float lp = lowCoef * lowCoef / (1.0f - 2.0f * rl * cw + rl * rl);
            limit[o][l] = hp * hp * lp * lp;
        }
    }
}

}  // namespace lumbra
