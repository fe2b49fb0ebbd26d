#include "framework/filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/channel_pair.h"
#include "framework/lane_kernels.h"
#include "framework/stage_run.h"

namespace lumbra {

void Svf::set(float freq, float damping, float sampleRate) {
    const float w = freq / sampleRate;
    float g;
    if (w < 1e-5f) g = 3.1415926e-5f;
    else if (w > 0.49f) g = 31.820547f;
    else g = std::tan(3.14159265358979f * w);
    k = damping;
    a1 = 1.0f / (1.0f + g * (g + damping));
    a2 = g * a1;
    a3 = g * a2;
}

float onePoleCoefAs48k(float freq, float sampleRate) {
    if (sampleRate == 48000.0f || !(sampleRate > 0.0f)) return onePoleCoef(freq, sampleRate);
    constexpr double kTwoPi = 6.283185307179586;
    const double a = onePoleCoef(freq, 48000.0f);
    const double b = 1.0 - a;
    // |H(w)|^2 = a^2 / (1 - 2 b cos w + b^2); half power where cos w is c.
    const double c = (1.0 + b * b - 2.0 * a * a) / (2.0 * b);
    const double half = c <= -1.0 ? 24000.0 : 48000.0 * std::acos(std::min(c, 1.0)) / kTwoPi;
    const double match = std::min({half, 8000.0, 0.4 * static_cast<double>(sampleRate)});
    const double power = a * a / (1.0 - 2.0 * b * std::cos(kTwoPi * match / 48000.0) + b * b);
    // The coefficient x at this rate with |H|^2 = power at the match:
    // (1 - power) x^2 + 2 power m x - 2 power m = 0, m = 1 - cos w.
    const double m = 1.0 - std::cos(kTwoPi * match / static_cast<double>(sampleRate));
    if (!(power < 1.0) || !(m > 0.0)) return onePoleCoef(freq, sampleRate);
    const double x = (-power * m + std::sqrt(power * power * m * m + 2.0 * power * m * (1.0 - power))) / (1.0 - power);
    return static_cast<float>(std::clamp(x, static_cast<double>(kOnePoleMinCoef), 1.0));
}

float highpassGainAs48k(float freq, float sampleRate) {
    if (sampleRate == 48000.0f || !(sampleRate > 0.0f)) return 1.0f;
    // A stage with coefficient c passes 1 - c of the power well above its
    // corner, and 1 - c is exp(-2 pi w) wherever the rule is not clamped.
    const double passed48 = 1.0 - static_cast<double>(onePoleCoef(freq, 48000.0f));
    const double passed = 1.0 - static_cast<double>(onePoleCoef(freq, sampleRate));
    if (!(passed > 0.0) || !(passed48 > 0.0)) return 1.0f;
    return static_cast<float>(std::sqrt(passed48 / passed));
}

float svfCornerAs48k(float freq, float match, float sampleRate) {
    if (sampleRate == 48000.0f || !(sampleRate > 0.0f)) return freq;
    constexpr double kPi = 3.141592653589793;
    const double rate = static_cast<double>(sampleRate);
    const double m = std::clamp(static_cast<double>(match), 1.0, 0.45 * std::min(rate, 48000.0));
    const double g48 = std::tan(kPi * std::clamp(static_cast<double>(freq) / 48000.0, 1e-5, 0.49));
    // t = tan(pi f / rate) / g is the filter's own frequency scale: equal at
    // the match for both rates.
    const double g = g48 * std::tan(kPi * m / rate) / std::tan(kPi * m / 48000.0);
    return static_cast<float>(std::min(std::atan(g) / kPi * rate, 0.45 * rate));
}

float onePoleHighpassCoefAs48k(float freq, float sampleRate) {
    if (sampleRate == 48000.0f || !(sampleRate > 0.0f)) return onePoleCoef(freq, sampleRate);
    constexpr double kTwoPi = 6.283185307179586;
    const double match = std::min(1.5 * static_cast<double>(freq), 0.4 * static_cast<double>(sampleRate));
    // |H(w)|^2 = r^2 (2 - 2 cos w) / (1 - 2 r cos w + r^2), r = 1 - coef.
    const auto power = [](double r, double cw) { return r * r * (2.0 - 2.0 * cw) / (1.0 - 2.0 * r * cw + r * r); };
    const double p = power(1.0 - onePoleCoef(freq, 48000.0f), std::cos(kTwoPi * match / 48000.0));
    // The r at this rate with that power at the match:
    // (m - p) r^2 + 2 p c r - p = 0, c = cos w, m = 2 - 2c.
    const double c = std::cos(kTwoPi * match / static_cast<double>(sampleRate));
    const double m = 2.0 - 2.0 * c;
    const double room = p * p * c * c + (m - p) * p;
    if (!(p > 0.0) || !(room >= 0.0) || std::abs(m - p) < 1e-12) return onePoleCoef(freq, sampleRate);
    const double r = (-p * c + std::sqrt(room)) / (m - p);
    if (!(r > 0.0 && r < 1.0)) return onePoleCoef(freq, sampleRate);
    return static_cast<float>(std::clamp(1.0 - r, static_cast<double>(kOnePoleMinCoef), 1.0));
}

float svfDampingAs48k(float damping, float freq, float sampleRate) {
    if (sampleRate == 48000.0f || !(sampleRate > 0.0f)) return damping;
    const auto tangent = [freq](double rate) {
        const double w = std::clamp(std::min(static_cast<double>(freq), 0.45 * rate) / rate, 1e-5, 0.49);
        return std::tan(3.141592653589793 * w);
    };
    // White noise through the normalised band-pass keeps rate * k g / (1 +
    // k g + g^2) of its power per Hz: the 48 kHz filter's, solved for k.
    const double g48 = tangent(48000.0);
    const double power = 48000.0 * damping * g48 / (1.0 + damping * g48 + g48 * g48);
    const double g = tangent(static_cast<double>(sampleRate));
    const double room = static_cast<double>(sampleRate) - power;
    if (!(room > 0.0)) return damping;  // wider than the whole band at this rate
    return static_cast<float>(power * (1.0 + g * g) / (g * room));
}

void DistanceStage::setAir(float corner, float sampleRate) {
    const float c = onePoleCoef(corner, sampleRate);
    for (auto& channel : air)
        for (OnePole& stage : channel) stage.coef = c;
}

void DistanceStage::setTilt(float corner, float sampleRate) {
    tilt[0].coef = tilt[1].coef = onePoleCoef(corner, sampleRate);
}

void DistanceStage::clear() {
    for (int ch = 0; ch < 2; ++ch) {
        air[ch][0].state = air[ch][1].state = 0.0f;
        tilt[ch].state = 0.0f;
    }
}

void DistanceStage::process(float* left, float* right, uint32_t frames) {
    if (wideLanesAvailable()) stagerun::distanceAvx2(*this, left, right, frames);
    else runDistance(*this, left, right, frames);
}

void OutputStage::setFilter(float cutoff, int32_t filterType, float damping, float sampleRate,
                            float lowpassOffFrom, Other otherType) {
    float fc = cutoff;
    if (fc < lowpassOffFrom) {
        filterOn = 1;
        fc = std::max(20.0f, std::min(0.45f * sampleRate, fc));
    } else {
        filterOn = filterType != kLowpass;
        fc = std::min(fc, 0.45f * sampleRate);
    }
    type = filterType;
    other = otherType;
    for (Svf& f : filter) f.set(fc, damping, sampleRate);
}

void OutputStage::setHighpass(float corner, float sampleRate) {
    const float c = onePoleCoef(corner, sampleRate);
    for (auto& channel : highpass)
        for (OnePole& stage : channel) stage.coef = c;
}

void OutputStage::clear() {
    for (int ch = 0; ch < 2; ++ch) {
        filter[ch].clear();
        highpass[ch][0].state = highpass[ch][1].state = 0.0f;
    }
}

void OutputStage::process(float* left, float* right, uint32_t frames) {
    int32_t mode = type;
    if (mode < kLowpass || mode > kNotch) mode = other == kOtherLowpass ? kLowpass : -1;
    if (!filterOn) mode = -1;
    if (wideLanesAvailable()) stagerun::outputAvx2(*this, mode, left, right, frames);
    else runOutputStage(*this, mode, left, right, frames);
}

void TrackedOutputFilter::update(float cutoff, float keyTrack, int32_t lastKey, float resonance, int32_t type,
                                 float sampleRate) {
    float fc = cutoff;
    if (keyTrack > 0.0f) fc *= std::exp2(static_cast<float>(lastKey - 60) * keyTrack / 12.0f);
    filterHz = fc < 20.0f ? 20.0f : std::min(fc, 0.49f * sampleRate);
    if (type == kLowpass) bypass = filterHz >= 0.45f * sampleRate;
    else if (type == kHighpass) bypass = filterHz <= 21.0f;
    else bypass = 0;
    const float k = svfDamping(resonance);
    for (Svf& f : filter) f.set(filterHz, k, sampleRate);
    lowWeight = bandWeight = highWeight = 0.0f;
    switch (type) {
        case kLowpass: lowWeight = 1.0f; break;
        case kBandpass: bandWeight = k; break;
        case kHighpass: highWeight = 1.0f; break;
        default: lowWeight = highWeight = 1.0f; break;
    }
}

}  // namespace lumbra

