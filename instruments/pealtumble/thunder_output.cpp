// Echoes off distant reflectors and the output chain: echoes, output filter,
// highpass, room, gain, compressor, soft clip.
#include <algorithm>
#include <cmath>

#include "pealtumble/thunder_engine.h"

namespace pealtumble {

void ThunderEngine::drawEchoPlaces() {
    uint32_t v;
    if (params.seed != 0) v = (static_cast<uint32_t>(params.seed) * 0x9E3779B9u + 17u) ^ 0x5BD1E995u;
    else v = rng.next();
    lumbra::Rng local;
    local.reseed(v);
    for (int i = 0; i < kMaxEchoes; ++i) {
        echoPlace[i] = 0.15f + 0.85f * local.uniform();
        echoPan[i] = 2.0f * local.uniform() - 1.0f;
    }
    // The pans keep their draw order: slot i's pan is not the one drawn with
    // its distance.
    std::sort(echoPlace, echoPlace + kMaxEchoes);
}

void ThunderEngine::updateEchoes() {
    const EngineParams& p = params;
    const float sr = sampleRate;
    const uint64_t size = echoLine.size();
    const uint64_t longest = size > 4 ? size - 4 : 1;
    echoCount = std::clamp(p.echoCount, 0, kMaxEchoes);
    const float baseCorner = 1500.0f * std::exp2(-4.5f * p.echoDamping);
    float sum = 0.0f;
    for (int i = 0; i < kMaxEchoes; ++i) {
        const float d = std::clamp(p.echoSpread * echoPlace[i], 0.02f, kLongestEcho);
        const float gainDivisor = 1.0f + 1.2f * d;
        const float cornerDivisor = 1.0f + 0.6f * d;
        uint64_t delay = std::min<uint64_t>(static_cast<uint64_t>(d * sr), longest);
        echoDelay[i] = delay == 0 ? 1 : delay;
        echoGain[i] = p.echoLevel / gainDivisor;
        if (i < echoCount) sum += echoGain[i];
        const float corner = std::min(std::max(baseCorner / cornerDivisor, 30.0f), 0.45f * sr);
        echoDamp[i].coef = lumbra::onePoleCoef(corner, sr);
        const float pan = std::clamp(echoPan[i] * p.width, -1.0f, 1.0f);
        const float angle = (pan + 1.0f) * 0.7853982f;
        echoLeft[i] = 1.4142135f * std::cos(angle);
        echoRight[i] = 1.4142135f * std::sin(angle);
    }
    echoNorm = sum > 1e-6f ? std::min(0.4f / sum, 4.0f) : 0.0f;
}

void ThunderEngine::updateFilters() {
    filter.update(params.roomFilter.filter_cutoff, params.roomFilter.filter_keytrack, lastKey,
                  params.roomFilter.filter_reso, params.roomFilter.filter_type, sampleRate);
}

// In passes over runs of at most the scratch-bus length (the buses are free
// once added into the output): echoes, filter and highpass; the room over
// the run; then the wet share, gain, compressor and clip. No stage feeds an
// earlier one, so this equals running the chain sample by sample.
void ThunderEngine::processOutputChain(float* left, float* right, uint32_t frames) {
    const uint32_t run = static_cast<uint32_t>(shockBusL.size());
    if (run == 0) return;
    for (uint32_t pos = 0; pos < frames; pos += run) chainRun(left + pos, right + pos, std::min(run, frames - pos));
}

namespace {

// The echoes, output filter and highpass over a run with every state in
// locals (the buffers are floats too, so through the engine each store to
// them would reload the states). E echoes sound; E = 0 when they are off,
// the line still running on.
template <int E>
void echoFilterRun(ThunderEngine& e, float* left, float* right, uint32_t frames) {
    float* line = e.echoLine.data();
    const uint64_t size = e.echoLine.size();
    uint64_t write = e.echoWrite;
    float state[kMaxEchoes], coef[kMaxEchoes], gain[kMaxEchoes], toLeft[kMaxEchoes],
        toRight[kMaxEchoes];
    uint64_t delay[kMaxEchoes];
    for (int i = 0; i < E; ++i) {
        state[i] = e.echoDamp[i].state;
        coef[i] = e.echoDamp[i].coef;
        gain[i] = e.echoGain[i];
        toLeft[i] = e.echoLeft[i];
        toRight[i] = e.echoRight[i];
        delay[i] = e.echoDelay[i];
    }
    const float norm = e.echoNorm;
    lumbra::TrackedOutputFilter filter = e.filter;
    const bool filterOn = !filter.bypass;
    lumbra::OnePole hp[4] = {e.highpass[0], e.highpass[1], e.highpass[2], e.highpass[3]};
    const bool highpassOn = !e.highpassOff;
    // In stretches where neither the write nor any echo's read crosses the
    // line's end, so that each reads and writes on in a straight line.
    for (uint32_t n = 0; n < frames;) {
        uint64_t stretch = std::min<uint64_t>(size - write, frames - n);
        const float* from[kMaxEchoes];
        for (int i = 0; i < E; ++i) {
            const uint64_t at = write >= delay[i] ? write - delay[i] : write + size - delay[i];
            stretch = std::min(stretch, size - at);
            from[i] = line + at;
        }
        float* to = line + write;
        for (uint64_t j = 0; j < stretch; ++j, ++n) {
            const float x = left[n];
            const float y = right[n];
            float l = x, r = y, sum = 0.0f;
            for (int i = 0; i < E; ++i) {
                state[i] += (from[i][j] - state[i]) * coef[i];
                const float t = state[i] * gain[i];
                l += toLeft[i] * t;
                r += toRight[i] * t;
                sum += t;
            }
            // Every echo re-enters the line, so it is echoed again (loop gain
            // at most 0.4); the line runs on while the echoes are off.
            to[j] = sum * norm + 0.5f * (x + y);

            if (filterOn) filter.tick(l, r);
            if (highpassOn) {
                l = hp[1].highpass(hp[0].highpass(l));
                r = hp[3].highpass(hp[2].highpass(r));
            }
            left[n] = l;
            right[n] = r;
        }
        write += stretch;
        if (write == size) write = 0;
    }
    e.echoWrite = write;
    for (int i = 0; i < E; ++i) e.echoDamp[i].state = state[i];
    e.filter = filter;
    for (int i = 0; i < 4; ++i) e.highpass[i] = hp[i];
}

}  // namespace

void ThunderEngine::chainRun(float* left, float* right, uint32_t frames) {
    const EngineParams& p = params;
    const int echoes = echoCount > 0 && p.echoLevel > 1e-4f ? std::min(echoCount, kMaxEchoes) : 0;
    switch (echoes) {
        case 0: echoFilterRun<0>(*this, left, right, frames); break;
        case 1: echoFilterRun<1>(*this, left, right, frames); break;
        case 2: echoFilterRun<2>(*this, left, right, frames); break;
        case 3: echoFilterRun<3>(*this, left, right, frames); break;
        case 4: echoFilterRun<4>(*this, left, right, frames); break;
        case 5: echoFilterRun<5>(*this, left, right, frames); break;
        case 6: echoFilterRun<6>(*this, left, right, frames); break;
        case 7: echoFilterRun<7>(*this, left, right, frames); break;
        default: echoFilterRun<8>(*this, left, right, frames); break;
    }

    const bool roomOn = p.roomFilter.space_amount > 0.001f;
    float* wetL = shockBusL.data();
    float* wetR = shockBusR.data();
    if (roomOn) room.process(left, right, wetL, wetR, frames);
    const float amount = p.roomFilter.space_amount, gain = p.gain;
    const Compressor c = comp;
    float envelope = comp.envelope;
    for (uint32_t n = 0; n < frames; ++n) {
        float l = left[n], r = right[n];
        if (roomOn) {
            l += wetL[n] * amount;
            r += wetR[n] * amount;
        }
        l *= gain;
        r *= gain;
        if (!c.bypass) {
            const float peak = std::max(std::fabs(l), std::fabs(r));
            envelope += (peak - envelope) * (peak > envelope ? c.attackCoef : c.releaseCoef);
            float g = c.quietGain;
            if (envelope >= c.quietEnvelope) {
                const float level = envelope > 1e-6f ? 20.0f * std::log10(envelope) : -120.0f;
                g = std::pow(10.0f, (c.gainChangeDb(level) + c.makeupDb) / 20.0f);
            }
            l *= g;
            r *= g;
        }
        left[n] = lumbra::softClip(l);
        right[n] = lumbra::softClip(r);
    }
    comp.envelope = envelope;
}

}  // namespace pealtumble
