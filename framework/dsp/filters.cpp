/*
 * Sets up and runs the filters of the output chain. The set-up functions turn frequencies into
 * coefficients and leave the filter states alone, so a parameter change does not restart the
 * filters; the clear functions do the reverse. Both process functions work in place and pick the
 * wide-lane kernel or the plain run function per block. TrackedOutputFilter::update() also picks
 * the output weights that its per-sample tick() applies.
 */
#include "framework/dsp/filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp/channel_pair.h"
#include "framework/dsp/lane_kernels.h"
#include "framework/dsp/stage_run.h"

namespace lumbra {

void Svf::set(float freq, float damping, float sampleRate) {
    // The tangent grows without bound toward w = 0.5 and turns negative just past it, hence the
    // upper limit.
    const float w = freq / sampleRate;
    float g;
    if (w < 1e-5f) g = 3.1415926e-5f;
    else if (w > 0.49f) g = 31.820547f;
    else g = std::tan(3.14159265358979f * w);
    k = damping;
    // At w = 0.25 with damping 2, g is 1 and a1, a2 and a3 all come to 0.25.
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
    if (wideLanesAvailable()) sidelanes::distanceAvx2(*this, left, right, frames);
    else runDistance(*this, left, right, frames);
}

void OutputStage::setFilter(float cutoff, int32_t filterType, float damping, float sampleRate,
                            float lowpassOffFrom, Other otherType) {
    float fc = cutoff;
    if (fc < lowpassOffFrom) {
        filterOn = 1;
        // The floor is applied last, so 20 wins where 0.45 sampleRate falls below it.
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
    // Here -1 stands for no filter. The filterOn test comes last so that it overrides the type.
    if (mode < kLowpass || mode > kNotch) mode = other == kOtherLowpass ? kLowpass : -1;
    if (!filterOn) mode = -1;
    if (wideLanesAvailable()) sidelanes::outputAvx2(*this, mode, left, right, frames);
    else runOutputStage(*this, mode, left, right, frames);
}

void TrackedOutputFilter::update(float cutoff, float keyTrack, int32_t lastKey, float resonance, int32_t type,
                                 float sampleRate) {
    float fc = cutoff;
    // Twelve keys above 60 with keyTrack 1 double the cutoff, so 1000 Hz becomes 2000 Hz.
    if (keyTrack > 0.0f) fc *= std::exp2(static_cast<float>(lastKey - 60) * keyTrack / 12.0f);
    filterHz = fc < 20.0f ? 20.0f : std::min(fc, 0.49f * sampleRate);
    // The threshold lies below the clamp so that filterHz can reach it: at 48000 Hz the clamp is
    // 23520 and a low-pass is bypassed from 21600.
    if (type == kLowpass) bypass = filterHz >= 0.45f * sampleRate;
    else if (type == kHighpass) bypass = filterHz <= 21.0f;
    else bypass = 0;
    const float k = svfDamping(resonance);
    for (Svf& f : filter) f.set(filterHz, k, sampleRate);
    lowWeight = bandWeight = highWeight = 0.0f;
    switch (type) {
        case kLowpass: lowWeight = 1.0f; break;
        // The band output peaks at 1 / k, so the weight k brings the centre to unity gain.
        case kBandpass: bandWeight = k; break;
        case kHighpass: highWeight = 1.0f; break;
        default: lowWeight = highWeight = 1.0f; break;
    }
}

}  // namespace lumbra

