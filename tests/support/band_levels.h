// Levels of a stereo render for comparing renders of one sound at different
// sample rates: the RMS of the whole and of octave bands, in dB.
//
// The bands are read off windowed spectra with edges in Hz, so a band holds
// the same part of the spectrum at every rate (a filter would warp close to
// Nyquist).
//
// Test code only: plain functions on the caller's buffers.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace lumbra::test {

// The octave centres compared: 125 Hz .. 8 kHz.
inline constexpr double kOctaveCentres[] = {125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0};
inline constexpr int kOctaveCount = 7;

// Mean power of both channels from sample `from` on, in dB (-300 for silence).
inline double levelDb(const std::vector<float>& left, const std::vector<float>& right, size_t from) {
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = from; i < left.size(); ++i, ++count) sum += double(left[i]) * left[i] + double(right[i]) * right[i];
    return count == 0 || sum <= 0.0 ? -300.0 : 10.0 * std::log10(sum / (2.0 * static_cast<double>(count)));
}

// The mean power of each octave band of kOctaveCentres (edges centre /
// sqrt 2 and centre * sqrt 2) into `bandDb`, measured from sample `from`
// on: Hann-windowed frames of 85.3 ms, half overlapped, zero-padded to a
// power of two, their spectra summed over each band's bins and scaled so
// that a sine inside a band reads its mean square.
//
// The same at every rate: frames last as long in seconds, so they cover the
// same stretch of the render, and a bin that straddles a band edge counts
// with the share of its width that lies inside, so every band is read over
// its width in Hz (whole bins alone read a band 8 % narrower at one rate
// than at another, 0.37 dB of noise).
inline void octaveBandsDb(const std::vector<float>& left, const std::vector<float>& right, double rate, size_t from,
                          double* bandDb) {
    const auto m = static_cast<size_t>(std::lround(rate * (4096.0 / 48000.0)));  // frame length
    size_t n = 1;
    while (n < m) n <<= 1;
    std::vector<double> window(m);
    double windowPower = 0.0;
    for (size_t i = 0; i < m; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * static_cast<double>(i) / static_cast<double>(m));
        windowPower += window[i] * window[i];
    }
    const double binHz = rate / static_cast<double>(n);
    std::vector<std::complex<double>> x(n);
    double sum[kOctaveCount] = {};
    size_t frames = 0;
    for (const std::vector<float>* channel : {&left, &right}) {
        for (size_t at = from; at + m <= channel->size(); at += m / 2, ++frames) {
            for (size_t i = 0; i < m; ++i) x[i] = (*channel)[at + i] * window[i];
            std::fill(x.begin() + static_cast<std::ptrdiff_t>(m), x.end(), std::complex<double>());
            // Iterative radix-2 transform.
            for (size_t i = 1, j = 0; i < n; ++i) {
                size_t bit = n >> 1;
                for (; j & bit; bit >>= 1) j ^= bit;
                j ^= bit;
                if (i < j) std::swap(x[i], x[j]);
            }
            for (size_t len = 2; len <= n; len <<= 1) {
                const std::complex<double> w = std::polar(1.0, -2.0 * 3.14159265358979323846 / static_cast<double>(len));
                for (size_t i = 0; i < n; i += len) {
                    std::complex<double> t(1.0, 0.0);
                    for (size_t k = 0; k < len / 2; ++k, t *= w) {
                        const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * t;
                        x[i + k] = u + v;
                        x[i + k + len / 2] = u - v;
                    }
                }
            }
            for (int b = 0; b < kOctaveCount; ++b) {
                const double lo = kOctaveCentres[b] / std::sqrt(2.0), hi = kOctaveCentres[b] * std::sqrt(2.0);
                const auto first = static_cast<size_t>(std::floor(lo / binHz + 0.5));
                const auto last = std::min(n / 2, static_cast<size_t>(std::floor(hi / binHz + 0.5)));
                for (size_t k = first; k <= last; ++k) {
                    const double centre = static_cast<double>(k) * binHz;
                    const double inside = std::min(hi, centre + 0.5 * binHz) - std::max(lo, centre - 0.5 * binHz);
                    if (inside <= 0.0) continue;
                    sum[b] += inside / binHz * 2.0 * std::norm(x[k]) / (static_cast<double>(n) * windowPower);
                }
            }
        }
    }
    for (int b = 0; b < kOctaveCount; ++b)
        bandDb[b] = frames == 0 || sum[b] <= 0.0 ? -300.0 : 10.0 * std::log10(sum[b] / static_cast<double>(frames));
}

}  // namespace lumbra::test
