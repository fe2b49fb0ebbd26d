// The loops of the output chain's distance and output stages
// (framework/dsp/filters.h), for framework/dsp/filters.cpp (the baseline build) and
// framework/dsp/stage_run_avx2.cpp (the same loops compiled for AVX2, used where
// the processor has it): the same operations in the same order either way,
// so both give the same samples. Internal: include it only there, after
// every other header.
//
// Threads: the calls run on the audio thread; nothing allocates.
#pragma once

#include <cstdint>

#include "framework/dsp/channel_pair.h"
#include "framework/dsp/filters.h"

namespace lumbra {

namespace sidelanes {

// runDistance and runOutputStage (below) compiled for AVX2, in
// framework/dsp/stage_run_avx2.cpp; call only where wideLanesAvailable().
void distanceAvx2(DistanceStage& d, float* left, float* right, uint32_t frames);
void outputAvx2(OutputStage& o, int32_t mode, float* left, float* right, uint32_t frames);

}  // namespace sidelanes

namespace {

// DistanceStage::process: level, air and tilt over a block, in place.
inline void runDistance(DistanceStage& s, float* left, float* right, uint32_t frames) {
    OnePolePair air0(s.air[0][0], s.air[1][0]), air1(s.air[0][1], s.air[1][1]), blend(s.tilt[0], s.tilt[1]);
    const float g = s.level, d = s.tiltMix, rest = 1.0f - d;
    const bool airRuns = s.airOn, tiltRuns = s.tiltOn;
    for (uint32_t i = 0; i < frames; ++i) {
        ChannelPair x = loadPair(left, right, i) * g;
        if (airRuns) x = air1.lowpass(air0.lowpass(x));
        if (tiltRuns) x = blend.lowpass(x) * d + x * rest;
        storePair(left, right, i, x);
    }
    air0.store(s.air[0][0], s.air[1][0]);
    air1.store(s.air[0][1], s.air[1][1]);
    blend.store(s.tilt[0], s.tilt[1]);
}

// The output stage's loop for one filter mode (-1: no filter), both channels
// side by side. The clip leaves every sample within +-0.8 as it is, so it
// runs per channel only when one is beyond.
template <int Mode>
void runOutput(OutputStage& o, float* left, float* right, uint32_t frames) {
    SvfPair filter(o.filter[0], o.filter[1]);
    OnePolePair high1(o.highpass[0][0], o.highpass[1][0]), high2(o.highpass[0][1], o.highpass[1][1]);
    const float g = o.gain;
    for (uint32_t i = 0; i < frames; ++i) {
        ChannelPair x = loadPair(left, right, i);
        if constexpr (Mode >= 0) {
            ChannelPair band, low;
            filter.tick(x, band, low);
            if constexpr (Mode == OutputStage::kLowpass) x = low;
            else if constexpr (Mode == OutputStage::kBandpass) x = filter.k * band;
            else if constexpr (Mode == OutputStage::kHighpass) x = x - filter.k * band - low;
            else x = x - filter.k * band;
        }
        x = high2.highpass(high1.highpass(x)) * g;
        const auto beyond = (x > 0.8f) | (x < -0.8f);
        if (beyond[0] | beyond[1]) {
            left[i] = softClip(x[0]);
            right[i] = softClip(x[1]);
        } else {
            storePair(left, right, i, x);
        }
    }
    if constexpr (Mode >= 0) filter.store(o.filter[0], o.filter[1]);
    high1.store(o.highpass[0][0], o.highpass[1][0]);
    high2.store(o.highpass[0][1], o.highpass[1][1]);
}

// The output stage's loop for `mode` (a filter type, or -1 for none).
inline void runOutputStage(OutputStage& o, int32_t mode, float* left, float* right, uint32_t frames) {
    switch (mode) {
        case OutputStage::kLowpass: runOutput<OutputStage::kLowpass>(o, left, right, frames); break;
        case OutputStage::kBandpass: runOutput<OutputStage::kBandpass>(o, left, right, frames); break;
        case OutputStage::kHighpass: runOutput<OutputStage::kHighpass>(o, left, right, frames); break;
        case OutputStage::kNotch: runOutput<OutputStage::kNotch>(o, left, right, frames); break;
        default: runOutput<-1>(o, left, right, frames); break;
    }
}

}  // namespace
}  // namespace lumbra
