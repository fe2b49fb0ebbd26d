// Fitting a bed of eight band-pass filters an octave apart to measured
// octave-band levels: the frequency grid each octave is integrated over, and
// the non-negative solve for the filters' powers.
//
// Usage (an engine's prepare, then every parameter change):
//   OctaveGrid grid;
//   tabulateOctaveGrid(grid, centres, 0.4545455f, sampleRate);  // prepare
//   float limit[8][33];  // the power response of the bed's band limits at
//                        // each grid point (1 where there are none)
//   OctaveFit fit;
//   solveOctaveFit(grid, limit, targetPowers, fit);             // updateFilters
//   gain_k = sqrt(fit.power[k]); meanSquare = fit.meanSquare(noiseDensity);
//
// An octave whose grid is empty (its lower edge at or above 0.499 of the
// sample rate, so below about 22.6 kHz for a 16 kHz top band) or whose own
// filter puts no power into it is left out of the solve: its filter's power
// is 0 instead of the target divided by a floor, which would swamp the bed
// with one narrow band.
//
// Threads: plain arithmetic on the caller's records; tabulating calls tan,
// solving does not. Nothing allocates.
#pragma once

#include <cstdint>

namespace lumbra {

struct OctaveGrid {
    static constexpr int kBands = 8;
    static constexpr int kPoints = 33;

    float frequency[kBands][kPoints] = {};  // Hz
    float weights[kBands][kPoints] = {};    // trapezoid integration weights, Hz
    float tangent[kBands][kPoints] = {};    // tan(pi f / sr), held at 3.1415927e-6 and 3183.9753
    // [octave b][filter k][point j]: the power response of band filter k.
    float response[kBands][kBands][kPoints] = {};
    uint8_t empty[kBands] = {};             // the octave has no width below the grid's top
};

// Tabulates the grid for octaves centred on `centres` (8 values, Hz): octave
// b spans 0.70710677 c .. min(1.4142135 c, 0.499 sr) in 33 logarithmic steps
// (all at the lower edge when that span is empty). Filter k is a state-variable
// band-pass (normalised output) with damping `damping` at clamp(c_k, 20,
// 0.45 sr).
void tabulateOctaveGrid(OctaveGrid& grid, const float* centres, float damping, double sampleRate);

struct OctaveFit {
    float matrix[OctaveGrid::kBands][OctaveGrid::kBands] = {};  // [octave][filter]: power at filter power 1
    float power[OctaveGrid::kBands] = {};                       // the fitted filter powers, >= 0

    // Mean square of the bed when its filters are fed noise of one-sided power
    // density `density` (per Hz) at the fitted powers.
    float meanSquare(float density) const;
};

// Fills fit.matrix from the grid weighted by `limit` (the band limits' power
// response at each point), then solves matrix * power = target (powers,
// linear) by 8 sweeps of projected Gauss-Seidel from power = target. Octaves
// left out (see the top of this file) get power 0.
void solveOctaveFit(const OctaveGrid& grid, const float (&limit)[OctaveGrid::kBands][OctaveGrid::kPoints],
                    const float* target, OctaveFit& fit);

// The power response at every grid point of band limits made of two one-pole
// high-pass stages (coefficient `highCoef`, the high-pass being x minus the
// low-pass state) and two one-pole low-pass stages (`lowCoef`), as they run
// at `rate`, the rate the grid was tabulated for. Near the top the stages
// part from the prewarped first-order shape by several dB, the more so the
// lower the rate: a fit meant to hold from rate to rate takes these weights.
void onePoleLimitWeights(const OctaveGrid& grid, float highCoef, float lowCoef, float rate,
                         float (&limit)[OctaveGrid::kBands][OctaveGrid::kPoints]);

}  // namespace lumbra
