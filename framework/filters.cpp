#include "framework/filters.h"

#include <algorithm>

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
    // Local copies keep the states in registers over the block.
    OnePole airL0 = air[0][0], airL1 = air[0][1], tiltL = tilt[0];
    OnePole airR0 = air[1][0], airR1 = air[1][1], tiltR = tilt[1];
    const float g = level, d = tiltMix;
    for (uint32_t i = 0; i < frames; ++i) {
        float l = left[i] * g;
        float r = right[i] * g;
        if (airOn) {
            l = airL1.lowpass(airL0.lowpass(l));
            r = airR1.lowpass(airR0.lowpass(r));
        }
        if (tiltOn) {
            const float sl = tiltL.lowpass(l);
            const float sr = tiltR.lowpass(r);
            l = sl * d + l * (1.0f - d);
            r = sr * d + r * (1.0f - d);
        }
        left[i] = l;
        right[i] = r;
    }
    air[0][0] = airL0;
    air[0][1] = airL1;
    tilt[0] = tiltL;
    air[1][0] = airR0;
    air[1][1] = airR1;
    tilt[1] = tiltR;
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
    const bool filterRuns = filterOn && mode >= 0;
    const float g = gain;
    // Local copies keep the states in registers over the block.
    Svf fl = filter[0], fr = filter[1];
    OnePole hl1 = highpass[0][0], hl2 = highpass[0][1];
    OnePole hr1 = highpass[1][0], hr2 = highpass[1][1];
    const auto run = [mode](Svf& f, float y) {
        float band, low;
        f.tick(y, band, low);
        switch (mode) {
            case kLowpass: return low;
            case kBandpass: return f.k * band;
            case kHighpass: return y - f.k * band - low;
            default: return y - f.k * band;
        }
    };
    for (uint32_t i = 0; i < frames; ++i) {
        float l = left[i];
        float r = right[i];
        if (filterRuns) {
            l = run(fl, l);
            r = run(fr, r);
        }
        l = hl2.highpass(hl1.highpass(l));
        r = hr2.highpass(hr1.highpass(r));
        left[i] = softClip(l * g);
        right[i] = softClip(r * g);
    }
    filter[0] = fl;
    filter[1] = fr;
    highpass[0][0] = hl1;
    highpass[0][1] = hl2;
    highpass[1][0] = hr1;
    highpass[1][1] = hr2;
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

