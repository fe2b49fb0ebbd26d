// Loudness and modulation measures of renders: the one way the built-in
// scenes', thunder presets' and bird presets' tests (and the figures quoted
// beside them) read a level while it sounds, a loudness, a loudness spread
// and the fast amplitude texture of a sound.
//
//   KWeightedSteps steps(48000.0);        // K-weighted energy in 100 ms steps
//   steps.add(left, right, frames);       // as often as the render gives blocks
//   integratedLufs(steps.energy);         // ITU-R BS.1770-4 integrated loudness
//   momentaryLufs(steps.energy);          // 0.4 s frames, one per 100 ms
//   loudnessSpreadLu(steps.energy);       // P95 - P10 of short-term loudness
//   modulationDepthDb(env, 1000.0, kModulationCentres, 3, depth);
//   PowerSteps power(48000.0);            // plain power in 10 ms steps
//   power.add(left, right, frames);
//   findRolls(power.energy);              // the thunders in a render
//
// The measures:
// - K-weighting: the BS.1770 pre-filter (the head's high shelf) and RLB
//   high-pass, designed for the render's rate (at 48 kHz they are the
//   standard's coefficients to 1e-9). A step's energy is the sum over both
//   channels of the mean square of the weighted samples; loudness is
//   -0.691 + 10 log10 of an energy, in LUFS.
// - Momentary frames: 0.4 s (four steps), one starting every 100 ms.
// - Integrated loudness: those frames gated at -70 LUFS, then at 10 LU under
//   the loudness of what passed, the energy mean of what is left.
// - Loudness spread: short-term loudness (3 s, one every 100 ms) gated at
//   -70 LUFS only, its 95th less its 10th percentile (linear between ranks).
//   Unlike EBU loudness range there is no relative gate: a sound whose rolls
//   come and go with near silence between them is meant to read that quiet.
// - Modulation depth: the envelope is the RMS of (left + right) / 2 in 1 ms
//   steps; its Hann-windowed spectrum is summed over each octave band
//   (centre / sqrt 2 to centre * sqrt 2) and scaled so that a level moving as
//   1 + m cos(2 pi f t) reads 20 log10 m in the band holding f. Relative to
//   the envelope's mean: silences between calls count, as in a recording.
// - Rolls: the power (sum over both channels of the mean square, not
//   weighted) in 10 ms steps, smoothed over five steps centred on each (the
//   steps outside the render count as silence), in dB. A roll is a run of
//   steps above 60 dB under the render's loudest, ended by 1 s under it. Its
//   length runs from its first step to its last step within 20 dB of its
//   own peak; its onset from its last step 50 dB or more under that peak
//   before its first step within 15 dB of it (from its first step when none
//   is that low), to that step. A roll still sounding in the render's last
//   second is not complete.
//
// Test code only: plain functions on the caller's buffers; they allocate.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace lumbra::test {

// -70 LUFS: the absolute gate, and what silence reads.
inline constexpr double kLoudnessGateLufs = -70.0;
inline constexpr int kStepsPerMomentary = 4;    // 0.4 s
inline constexpr int kStepsPerShortTerm = 30;   // 3 s
inline constexpr double kStepSeconds = 0.1;

// The octave bands of a syllable's fast amplitude texture.
inline constexpr double kModulationCentres[] = {16.0, 32.0, 64.0};
inline constexpr int kModulationBandCount = 3;

// An energy (sum over channels of mean squares) as loudness; silence reads
// -300.
inline double lufsOf(double energy) { return energy > 0.0 ? -0.691 + 10.0 * std::log10(energy) : -300.0; }

// The two K-weighting biquads of one channel, in double.
class KWeighting {
public:
    explicit KWeighting(double rate) {
        const double pi = 3.14159265358979323846;
        {  // the shelf
            const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
            const double k = std::tan(pi * f0 / rate), vh = std::pow(10.0, gainDb / 20.0);
            const double vb = std::pow(vh, 0.4996667741545416), a0 = 1.0 + k / q + k * k;
            shelf_ = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                      2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
        }
        {  // the high-pass
            const double f0 = 38.13547087602444, q = 0.5003270373238773;
            const double k = std::tan(pi * f0 / rate), a0 = 1.0 + k / q + k * k;
            highpass_ = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
        }
    }
    double step(double x) { return highpass_.step(shelf_.step(x)); }

private:
    struct Biquad {
        double b0, b1, b2, a1, a2;
        double z1 = 0.0, z2 = 0.0;  // transposed direct form II
        double step(double x) {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    Biquad shelf_{}, highpass_{};
};

// Energy of a stereo render in steps of `stepSeconds` (the sum over both
// channels of the mean square, each channel through its `Filter` first; a
// last partial step is left out).
template <class Filter>
class EnergySteps {
public:
    EnergySteps(double rate, double stepSeconds)
        : left_(rate), right_(rate), stepLength_(static_cast<size_t>(std::lround(rate * stepSeconds))) {}
    void add(const float* left, const float* right, size_t frames) {
        for (size_t i = 0; i < frames; ++i) {
            const double l = left_.step(left[i]), r = right_.step(right[i]);
            sum_ += l * l + r * r;
            if (++filled_ == stepLength_) {
                energy.push_back(sum_ / static_cast<double>(stepLength_));
                sum_ = 0.0;
                filled_ = 0;
            }
        }
    }
    std::vector<double> energy;

private:
    Filter left_, right_;
    size_t stepLength_, filled_ = 0;
    double sum_ = 0.0;
};

// K-weighted energy in 100 ms steps.
class KWeightedSteps : public EnergySteps<KWeighting> {
public:
    explicit KWeightedSteps(double rate) : EnergySteps(rate, kStepSeconds) {}
};

// Energies of frames `length` steps long, one starting at every step.
inline std::vector<double> frameEnergies(const std::vector<double>& steps, int length) {
    std::vector<double> out;
    const auto n = static_cast<size_t>(length);
    for (size_t at = 0; at + n <= steps.size(); ++at) {
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i) sum += steps[at + i];
        out.push_back(sum / static_cast<double>(n));
    }
    return out;
}

// Loudness of the 0.4 s frames, one per step from the first whole frame on.
inline std::vector<double> momentaryLufs(const std::vector<double>& steps) {
    std::vector<double> out = frameEnergies(steps, kStepsPerMomentary);
    for (double& e : out) e = lufsOf(e);
    return out;
}

// BS.1770-4 integrated loudness of the steps (-300 when every frame is gated).
inline double integratedLufs(const std::vector<double>& steps) {
    const std::vector<double> frames = frameEnergies(steps, kStepsPerMomentary);
    double sum = 0.0;
    size_t count = 0;
    for (double e : frames)
        if (lufsOf(e) > kLoudnessGateLufs) sum += e, ++count;
    if (count == 0) return -300.0;
    const double relative = lufsOf(sum / static_cast<double>(count)) - 10.0;
    sum = 0.0;
    count = 0;
    for (double e : frames)
        if (lufsOf(e) > kLoudnessGateLufs && lufsOf(e) > relative) sum += e, ++count;
    return count == 0 ? -300.0 : lufsOf(sum / static_cast<double>(count));
}

// The `p`th percentile (0..100) of `values`, linear between ranks; -300 for
// none.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return -300.0;
    std::sort(values.begin(), values.end());
    const double x = p / 100.0 * static_cast<double>(values.size() - 1);
    const auto i = static_cast<size_t>(x);
    if (i + 1 >= values.size()) return values.back();
    return values[i] + (values[i + 1] - values[i]) * (x - static_cast<double>(i));
}

// The 95th less the 10th percentile of the short-term loudness above the
// absolute gate, in LU (0 when nothing passes).
inline double loudnessSpreadLu(const std::vector<double>& steps) {
    std::vector<double> gated;
    for (double e : frameEnergies(steps, kStepsPerShortTerm))
        if (lufsOf(e) > kLoudnessGateLufs) gated.push_back(lufsOf(e));
    if (gated.empty()) return 0.0;
    return percentile(gated, 95.0) - percentile(gated, 10.0);
}

// The median of `values` at the indices where `use` is true; -300 for none.
inline double medianWhere(const std::vector<double>& values, const std::vector<bool>& use) {
    std::vector<double> picked;
    for (size_t i = 0; i < values.size() && i < use.size(); ++i)
        if (use[i]) picked.push_back(values[i]);
    return percentile(picked, 50.0);
}

// The RMS envelope of (left + right) / 2 in steps of `stepSeconds`.
inline std::vector<double> rmsEnvelope(const std::vector<float>& left, const std::vector<float>& right, double rate,
                                       double stepSeconds = 0.001) {
    const auto step = static_cast<size_t>(std::lround(rate * stepSeconds));
    std::vector<double> out;
    for (size_t at = 0; at + step <= left.size(); at += step) {
        double sum = 0.0;
        for (size_t i = at; i < at + step; ++i) {
            const double m = 0.5 * (double(left[i]) + double(right[i]));
            sum += m * m;
        }
        out.push_back(std::sqrt(sum / static_cast<double>(step)));
    }
    return out;
}

// The modulation depth of `envelope` (sampled at `envelopeRate`) in the
// octave bands around `centres`, dB re its mean, into `depthDb` (-300 for a
// silent envelope).
inline void modulationDepthDb(const std::vector<double>& envelope, double envelopeRate, const double* centres,
                              int count, double* depthDb) {
    const size_t n = envelope.size();
    double mean = 0.0;
    for (double e : envelope) mean += e;
    mean = n == 0 ? 0.0 : mean / static_cast<double>(n);
    const double pi = 3.14159265358979323846;
    std::vector<double> windowed(n);
    double windowPower = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * pi * (static_cast<double>(i) + 0.5) / static_cast<double>(n));
        windowed[i] = w * (envelope[i] - mean);
        windowPower += w * w;
    }
    for (int b = 0; b < count; ++b) {
        if (mean <= 0.0 || n < 2) {
            depthDb[b] = -300.0;
            continue;
        }
        const double lo = centres[b] / std::sqrt(2.0), hi = centres[b] * std::sqrt(2.0);
        const double binHz = envelopeRate / static_cast<double>(n);
        double power = 0.0;
        for (auto k = static_cast<size_t>(std::ceil(lo / binHz)); static_cast<double>(k) * binHz < hi && k < n / 2; ++k) {
            // One bin by a rotating phasor: cos and sin of 2 pi k i / n.
            const double step = 2.0 * pi * static_cast<double>(k) / static_cast<double>(n);
            const double c = std::cos(step), s = std::sin(step);
            double re = 0.0, im = 0.0, pc = 1.0, ps = 0.0;
            for (size_t i = 0; i < n; ++i) {
                re += windowed[i] * pc;
                im -= windowed[i] * ps;
                const double nc = pc * c - ps * s;
                ps = pc * s + ps * c;
                pc = nc;
            }
            power += re * re + im * im;
        }
        const double amplitude = std::sqrt(4.0 * power / (static_cast<double>(n) * windowPower));
        depthDb[b] = amplitude > 0.0 ? 20.0 * std::log10(amplitude / mean) : -300.0;
    }
}

// Plain power of a stereo render in 10 ms steps, for the rolls.
inline constexpr double kRollStepSeconds = 0.01;

struct Unweighted {
    explicit Unweighted(double) {}
    double step(double x) const { return x; }
};

class PowerSteps : public EnergySteps<Unweighted> {
public:
    explicit PowerSteps(double rate) : EnergySteps(rate, kRollStepSeconds) {}
};

struct Roll {
    double start;   // s from the render's start
    double length;  // s, to the last step within 20 dB of the roll's peak
    double onset;   // s, from 50 dB under the peak to 15 dB under it
    bool complete;  // ended a second before the render did
};

// The rolls of a render's power steps, in time order.
inline std::vector<Roll> findRolls(const std::vector<double>& power) {
    const size_t n = power.size();
    std::vector<double> db(n);
    double top = -300.0;
    for (size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (size_t j = i < 2 ? 0 : i - 2; j <= i + 2 && j < n; ++j) sum += power[j];
        db[i] = 10.0 * std::log10(sum / 5.0 + 1e-20);
        top = std::max(top, db[i]);
    }
    constexpr size_t kGap = 100;  // 1 s of steps
    std::vector<Roll> out;
    for (size_t i = 0; i < n;) {
        if (db[i] <= top - 60.0) {
            ++i;
            continue;
        }
        size_t last = i;
        for (size_t j = i; j < n && (db[j] > top - 60.0 || j - last < kGap); ++j)
            if (db[j] > top - 60.0) last = j;
        const double peak = *std::max_element(db.begin() + static_cast<std::ptrdiff_t>(i),
                                               db.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        size_t end = i, at15 = last;
        for (size_t j = i; j <= last; ++j)
            if (db[j] > peak - 20.0) end = j;
        for (size_t j = last + 1; j-- > i;)
            if (db[j] > peak - 15.0) at15 = j;
        size_t at50 = i;
        for (size_t j = i; j <= at15; ++j)
            if (db[j] < peak - 50.0) at50 = j;
        out.push_back({static_cast<double>(i) * kRollStepSeconds, static_cast<double>(end - i) * kRollStepSeconds,
                       static_cast<double>(at15 - at50) * kRollStepSeconds, last + kGap < n});
        i = last + 1;
    }
    return out;
}

}  // namespace lumbra::test
