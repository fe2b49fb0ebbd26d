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
// on: Hann-windowed frames of about 85 ms, half overlapped, their spectra
// summed over each band's bins and scaled so that a sine inside a band
// reads its mean square.
inline void octaveBandsDb(const std::vector<float>& left, const std::vector<float>& right, double rate, size_t from,
                          double* bandDb) {
    size_t n = 1;
    while (static_cast<double>(n) < rate / 12.0) n <<= 1;
    std::vector<double> window(n);
    double windowPower = 0.0;
    for (size_t i = 0; i < n; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * static_cast<double>(i) / static_cast<double>(n));
        windowPower += window[i] * window[i];
    }
    const double binHz = rate / static_cast<double>(n);
    std::vector<std::complex<double>> x(n);
    double sum[kOctaveCount] = {};
    size_t frames = 0;
    for (const std::vector<float>* channel : {&left, &right}) {
        for (size_t at = from; at + n <= channel->size(); at += n / 2, ++frames) {
            for (size_t i = 0; i < n; ++i) x[i] = (*channel)[at + i] * window[i];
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
                const auto lo = static_cast<size_t>(std::ceil(kOctaveCentres[b] / std::sqrt(2.0) / binHz));
                const auto hi = std::min(n / 2, static_cast<size_t>(std::floor(kOctaveCentres[b] * std::sqrt(2.0) / binHz)));
                for (size_t k = lo; k <= hi; ++k) sum[b] += 2.0 * std::norm(x[k]) / (static_cast<double>(n) * windowPower);
            }
        }
    }
    for (int b = 0; b < kOctaveCount; ++b)
        bandDb[b] = frames == 0 || sum[b] <= 0.0 ? -300.0 : 10.0 * std::log10(sum[b] / static_cast<double>(frames));
}

}  // namespace lumbra::test
