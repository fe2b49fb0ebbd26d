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
// that a sine inside a band reads its mean square. Both channels count, as
// frames of their own; `left` and `right` are one render's (equal lengths).
//
// The same at every rate: frames last as long in seconds, so they cover the
// same stretch of the render, and a bin that straddles a band edge counts
// with the share of its width that lies inside, so every band is read over
// its width in Hz (whole bins alone read a band 8 % narrower at one rate
// than at another, 0.37 dB of noise).
//
// One transform serves both channels: with z = left + i right, the powers
// of the two spectra at bin k sum to (|Z(k)|^2 + |Z(n - k)|^2) / 2.
inline void octaveBandsDb(const std::vector<float>& left, const std::vector<float>& right, double rate, size_t from,
                          double* bandDb) {
    constexpr double kPi = 3.14159265358979323846;
    const auto m = static_cast<size_t>(std::lround(rate * (4096.0 / 48000.0)));  // frame length
    size_t n = 1, bits = 0;
    while (n < m) n <<= 1, ++bits;
    std::vector<double> window(m);
    double windowPower = 0.0;
    for (size_t i = 0; i < m; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(m));
        windowPower += window[i] * window[i];
    }
    // Bit-reversed positions and twiddles, made once for every frame.
    std::vector<size_t> reversed(n);
    for (size_t i = 0; i < n; ++i) {
        size_t r = 0;
        for (size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        reversed[i] = r;
    }
    std::vector<double> cosines(n / 2 + 1), sines(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        cosines[k] = std::cos(2.0 * kPi * static_cast<double>(k) / static_cast<double>(n));
        sines[k] = -std::sin(2.0 * kPi * static_cast<double>(k) / static_cast<double>(n));
    }
    // Each band's bins, with the share of each bin inside the band.
    const double binHz = rate / static_cast<double>(n);
    struct Bin {
        size_t k;
        double weight;
    };
    std::vector<Bin> bins[kOctaveCount];
    for (int b = 0; b < kOctaveCount; ++b) {
        const double lo = kOctaveCentres[b] / std::sqrt(2.0), hi = kOctaveCentres[b] * std::sqrt(2.0);
        const auto first = static_cast<size_t>(std::floor(lo / binHz + 0.5));
        const auto last = std::min(n / 2, static_cast<size_t>(std::floor(hi / binHz + 0.5)));
        for (size_t k = first; k <= last; ++k) {
            const double centre = static_cast<double>(k) * binHz;
            const double inside = std::min(hi, centre + 0.5 * binHz) - std::max(lo, centre - 0.5 * binHz);
            if (inside > 0.0) bins[b].push_back({k, inside / binHz * 2.0 / (static_cast<double>(n) * windowPower)});
        }
    }

    std::vector<double> reBuffer(n), imBuffer(n);
    double* re = reBuffer.data();
    double* im = imBuffer.data();
    const float* l = left.data();
    const float* r = right.data();
    const double* w = window.data();
    const size_t* rev = reversed.data();
    const double* cs = cosines.data();
    const double* sn = sines.data();
    const size_t length = std::min(left.size(), right.size());
    double sum[kOctaveCount] = {};
    size_t frames = 0;
    for (size_t at = from; at + m <= length; at += m / 2, frames += 2) {
        for (size_t i = 0; i < n; ++i) {
            const size_t j = rev[i];
            re[i] = j < m ? l[at + j] * w[j] : 0.0;
            im[i] = j < m ? r[at + j] * w[j] : 0.0;
        }
        for (size_t len = 2; len <= n; len <<= 1) {
            const size_t half = len / 2, step = n / len;
            for (size_t i = 0; i < n; i += len) {
                for (size_t k = 0; k < half; ++k) {
                    const double c = cs[k * step], s = sn[k * step];
                    const size_t a = i + k, b = a + half;
                    const double vr = re[b] * c - im[b] * s, vi = re[b] * s + im[b] * c;
                    re[b] = re[a] - vr;
                    im[b] = im[a] - vi;
                    re[a] += vr;
                    im[a] += vi;
                }
            }
        }
        for (int b = 0; b < kOctaveCount; ++b)
            for (const Bin& bin : bins[b]) {
                const size_t k = bin.k, mirror = (n - k) & (n - 1);
                const double power =
                    0.5 * (re[k] * re[k] + im[k] * im[k] + re[mirror] * re[mirror] + im[mirror] * im[mirror]);
                sum[b] += bin.weight * power;
            }
    }
    for (int b = 0; b < kOctaveCount; ++b)
        bandDb[b] = frames == 0 || sum[b] <= 0.0 ? -300.0 : 10.0 * std::log10(sum[b] / static_cast<double>(frames));
}

}  // namespace lumbra::test
