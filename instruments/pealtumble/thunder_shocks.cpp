// Shock waves and blasts: how each is started from an arrival or a blast
// source, rendered sample by sample into the shock bus, and how the bus is
// high-passed while a clap assembles (bloom) and bent at its crests (impact).
#include <algorithm>
#include <cmath>

#include "framework/simd/lanes.h"
#include "framework/dsp/noise.h"
#include "pealtumble/thunder_engine.h"
#include "pealtumble/thunder_shock_lanes.h"

namespace pealtumble {

namespace {

constexpr float kTwoPi = 6.2831855f;

// One-pole coefficient of a wave's air filter, the corner held to 30 Hz ..
// 0.45 of the rate.
float waveCoef(float hz, float sampleRate) {
    const float f = hz < 30.0f ? 30.0f : std::min(hz, 0.45f * sampleRate);
    return 1.0f - std::exp(-kTwoPi * f / sampleRate);
}

void setWaveFilters(Shock& s, float cutoff, float sampleRate) {
    s.coef[0] = waveCoef(cutoff, sampleRate);
    s.coef[1] = waveCoef(cutoff * 1.7043608f, sampleRate);
    s.coef[2] = waveCoef(cutoff * 2.9048457f, sampleRate);
    s.state[0] = s.state[1] = s.state[2] = 0.0f;
}

void setPan(Shock& s, float pan) {
    const float angle = (1.0f + pan) * 0.7853982f;
    s.gainL = std::cos(angle);
    s.gainR = std::sin(angle);
}

// (3 - 2u) u^2 below 1, else 1: the smoothed front.
float front(float u) { return u > 1.0f ? 1.0f : (3.0f - 2.0f * u) * u * u; }

}  // namespace

void ThunderEngine::spawnShock(const Arrival& arrival, float gain, float crack, uint32_t delay) {
    const float amp = gain * arrival.level;
    if (amp < 1e-6f) return;
    Shock* slot = allocateShock();
    if (slot == nullptr) return;
    Shock& s = *slot;
    s.blast = 0;
    float l = arrival.duration * sampleRate;
    float maxRise;
    if (l > 4.0f) {
        s.length = static_cast<uint32_t>(l);
        s.invLength = 1.0f / l;
        maxRise = std::max(1.5f, l / 3.0f);
    } else {
        s.length = 4;
        s.invLength = 0.25f;
        maxRise = 1.5f;
        l = 4.0f;
    }
    s.invRise = 1.0f / std::clamp(arrival.rise * sampleRate, 1.5f, maxRise);
    s.amp = amp;
    s.crackLen = static_cast<uint32_t>((0.35f * crack + 0.15f) * l);
    s.crackAmp = amp * 3.2f * crack * std::sqrt(crack) * arrival.crackScale;
    // Each noise value lasts as long as sound takes over 0.55 m down to 0.12 m.
    s.crackHold = std::max(1u, static_cast<uint32_t>((0.55f - 0.43f * crack) / kSpeedOfSound * sampleRate));
    s.crackLeft = 0;
    s.crackNoise = lumbra::nonZero(lumbra::lowbias32(crackSeed + ++crackSerial * 0x9E3779B9u));
    setWaveFilters(s, arrival.cutoff, sampleRate);
    const float ring = std::clamp(6.0f * sampleRate / (kTwoPi * arrival.cutoff), 4.0f, 2.0f * sampleRate);
    s.end = s.length + static_cast<uint32_t>(ring) + 16;
    s.pos = 0;
    s.delay = delay;
    setPan(s, arrival.pan);
    s.active = 1;
    addShockEnergy(amp * amp * arrival.duration * 1.6666666f);
    shockHz += 0.02f * (arrival.cutoff - shockHz);
}

void ThunderEngine::spawnBlast(const Flash& flash, int k, float gain, uint32_t delay, bool ground) {
    float amp = flash.blastLevel[k] * gain * params.impact;
    if (ground) amp *= 0.85f * params.ground;
    if (amp < 1e-6f) return;
    Shock* slot = allocateShock();
    if (slot == nullptr) return;
    Shock& s = *slot;
    s.blast = 1;
    const float b = flash.blastDuration[k] * sampleRate;
    float maxRise;
    if (b > 4.0f) {
        s.length = static_cast<uint32_t>(b);
        s.end = static_cast<uint32_t>(12.0f * b) + 16;
        s.blastDecay = std::exp(-1.0f / b);
        s.blastSlope = s.invLength = 1.0f / b;
        maxRise = std::max(1.5f, 0.25f * b);
    } else {
        s.length = 4;
        s.end = 64;
        s.blastDecay = 0.7788008f;
        s.blastSlope = s.invLength = 0.25f;
        maxRise = 1.5f;
    }
    s.blastEnv = 1.0f;
    s.invRise = 1.0f / std::clamp(flash.blastRise[k] * sampleRate, 1.5f, maxRise);
    s.amp = amp;
    s.crackLen = 0;
    s.crackAmp = 0.0f;
    s.crackLeft = 0;
    setWaveFilters(s, flash.blastCutoff[k] * (ground ? 0.55f : 1.0f), sampleRate);
    s.pos = 0;
    s.delay = delay;
    setPan(s, flash.blastPan[k]);
    s.active = 1;
    addShockEnergy(amp * amp * flash.blastDuration[k] * 1.6666666f * 0.5f);
}

void ThunderEngine::processShocks(float* left, float* right, uint32_t n) {
    // Records in index order, idle ones skipped by the busy bits. N-waves gather into lane groups that
    // render before the next blast, so the bus still sums in index order.
    const lumbra::LaneForm form = lumbra::resolveLaneForm(laneForm);
    const int width = n <= shockNoise.size() / 8 && form != lumbra::LaneForm::OneByOne ? lumbra::laneCount(form) : 0;
    Shock* group[8];
    uint32_t groupIndex[8];
    int count = 0;
    auto flush = [&] {
        if (count == 0) return;
        if (width == 8) shocklanes::renderShocksAvx2(group, count, shockNoise.data(), left, right, n);
        else shocklanes::renderShocks<4>(group, count, shockNoise.data(), left, right, n);
        for (int k = 0; k < count; ++k)
            if (!group[k]->active) shockBits[groupIndex[k] >> 6] &= ~(1ull << (groupIndex[k] & 63u));
        count = 0;
    };
    for (uint32_t w = 0; w < kShockCount / 64; ++w) {
        uint64_t bits = shockBits[w];
        while (bits != 0) {
            const uint32_t index = w * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
            bits &= bits - 1;
            Shock& s = shocks[index];
            if (s.delay >= n) {
                s.delay -= n;
                continue;
            }
            if (width == 0 || s.blast) {
                flush();
                renderShock(s, left, right, n);
                if (!s.active) shockBits[w] &= ~(1ull << (index & 63u));
                continue;
            }
            group[count] = &s;
            groupIndex[count++] = index;
            if (count == width) flush();
        }
    }
    flush();
}

// One record over a sub-block, in phases (front noise, the rest of the
// wave, the filters ringing out) with its state in locals: the buses are
// floats too, so through the record every store to them would reload it.
void ThunderEngine::renderShock(Shock& s, float* left, float* right, uint32_t n) {
    if (s.delay >= n) {
        s.delay -= n;
        return;
    }
    uint32_t i = s.delay;
    s.delay = 0;
    float s0 = s.state[0], s1 = s.state[1], s2 = s.state[2];
    const float c0 = s.coef[0], c1 = s.coef[1], c2 = s.coef[2];
    const float gl = s.gainL, gr = s.gainR, amp = s.amp;
    const uint32_t end = s.end, length = s.length;
    uint32_t pos = s.pos;
    auto emit = [&](float v) {
        s0 += c0 * (v - s0);
        s1 += c1 * (s0 - s1);
        s2 += c2 * (s1 - s2);
        left[i] += s2 * gl;
        right[i] += s2 * gr;
        ++i;
        ++pos;
    };
    if (s.blast) {
        // Friedlander: a smooth rise, through zero at the length and a
        // decaying negative phase.
        float env = s.blastEnv;
        const float decay = s.blastDecay, slope = s.blastSlope, invRise = s.invRise;
        while (i < n && pos < end) {
            const float p = static_cast<float>(pos);
            const float v = front(p * invRise) * amp * (1.0f - slope * p) * env;
            env *= decay;
            emit(v);
        }
        s.blastEnv = env;
    } else {
        // N-wave from +amp to -amp with smoothed ends.
        const float invRise = s.invRise, invLength = s.invLength, lengthF = static_cast<float>(length);
        auto wave = [&](float p) { return (1.0f - 2.0f * p * invLength) * front(std::min(p, lengthF - p) * invRise) * amp; };
        const uint32_t crackEnd = std::min(s.crackLen, length);
        if (pos < crackEnd && i < n) {
            uint32_t left_ = s.crackLeft;
            float value = s.crackValue;
            const float crackAmp = s.crackAmp, crackLen = static_cast<float>(s.crackLen);
            const uint32_t hold = s.crackHold;
            while (i < n && pos < crackEnd) {
                const float p = static_cast<float>(pos);
                if (left_ == 0) {
                    value = lumbra::uniformBipolar(lumbra::xorshift(s.crackNoise));
                    left_ = hold;
                }
                --left_;
                emit(wave(p) + value * crackAmp * (1.0f - p / crackLen));
            }
            s.crackLeft = left_;
            s.crackValue = value;
        }
        while (i < n && pos < length) emit(wave(static_cast<float>(pos)));
        while (i < n && pos < end) emit(0.0f);  // only the filters ring out
    }
    s.state[0] = s0;
    s.state[1] = s1;
    s.state[2] = s2;
    s.pos = pos;
    if (pos >= end) s.active = 0;
}

void ThunderEngine::shapeShockBus(float* left, float* right, uint32_t n) {
    const float bloom = params.bloom;
    const float dt = 1.0f / sampleRate;
    if (bloom > 0.001f) {
        // Right after a stroke's first arrival the bus is high-passed at up
        // to 520 Hz and opens down to 18 Hz within tens of milliseconds.
        const float top = 18.0f + 502.0f * std::pow(bloom, 0.6f);
        const float tau = 0.018f * bloom + 0.006f;
        // States in locals: through the engine every store into the bus
        // would reload them.
        float clock = bloomClock, coef = bloomCoef, stateL = bloomStateL, stateR = bloomStateR;
        uint32_t phase = bloomPhase, reset = 0;
        for (uint32_t i = 0; i < n; ++i) {
            for (; reset < bloomResetCount && bloomResets[reset] == i; ++reset) clock = 0.0f;
            if (phase == 0) {
                const float f = 18.0f + (top - 18.0f) * std::exp(-clock / tau);
                coef = 1.0f - std::exp(-kTwoPi * f / sampleRate);
            }
            phase = (phase + 1) & 63u;
            clock += dt;
            stateL += coef * (left[i] - stateL);
            left[i] -= stateL;
            stateR += coef * (right[i] - stateR);
            right[i] -= stateR;
        }
        bloomClock = clock;
        bloomCoef = coef;
        bloomStateL = stateL;
        bloomStateR = stateR;
        bloomPhase = phase;
    } else {
        uint32_t from = 0;
        if (bloomResetCount > 0) {
            bloomClock = 0.0f;
            from = bloomResets[bloomResetCount - 1];
        }
        bloomClock += static_cast<float>(n - from) / sampleRate;
        bloomPhase = (bloomPhase + n) & 63u;
    }
    bloomResetCount = 0;

    const float impact = params.impact;
    if (impact < 0.001f) return;
    for (float* bus : {left, right}) {
        // Four at a time, the bend worked out for every sample and kept
        // where it applies; the same arithmetic as the one-sample tail.
        using F = lumbra::Lanes<4>::F;
        using U = lumbra::Lanes<4>::U;
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            F x;
            __builtin_memcpy(&x, bus + i, sizeof x);
            const U bits = reinterpret_cast<U>(x);
            const U sign = bits & 0x80000000u;
            const F ax = reinterpret_cast<F>(bits & 0x7FFFFFFFu);
            const F e = ax - 0.25f;
            const F y = reinterpret_cast<F>(reinterpret_cast<U>(0.25f + e / (4.0f * e + 1.0f)) | sign);
            const F bent = ax <= 0.25f ? x : x + (y - x) * impact;
            __builtin_memcpy(bus + i, &bent, sizeof bent);
        }
        for (; i < n; ++i) {
            const float x = bus[i];
            const float ax = std::fabs(x);
            if (ax <= 0.25f) continue;
            const float e = ax - 0.25f;
            const float y = std::copysign(0.25f + e / (4.0f * e + 1.0f), x);
            bus[i] = x + (y - x) * impact;
        }
    }
}

}  // namespace pealtumble
