/*
 * Seeds the random generator, builds the shared sine table and steps the bent stages of the
 * envelope. configure() turns stage times into time constants and one-pole coefficients, which
 * Adsr::step() uses directly for a stage with zero curve. For a bent stage step() calls
 * bentStep(), which fixes the path on its first call and then advances a phase along it. The bend
 * fields carry that path between calls, so configure() clears bendActive when its inputs change.
 */
#include "framework/dsp/dsp.h"

#include <algorithm>

namespace lumbra {

namespace {

uint32_t fmix32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

struct SinTableData {
    float v[kSinTableSize + 1];
    SinTableData() {
        for (int j = 0; j <= kSinTableSize; ++j) {
            v[j] = static_cast<float>(std::sin(static_cast<double>(j) * 6.283185307179586 * (1.0 / 4096.0)));
        }
        v[0] = 0.0f;
    }
};

// Share of the remaining distance covered in one step; a zero tau gives 1, which reaches the
// target at once without a division by zero.
float stageCoef(float tau) { return tau > 0.0f ? 1.0f - std::exp(-1.0f / tau) : 1.0f; }

}  // namespace

void Rng::reseed(uint32_t seed) {
    hasSpare = false;
    for (uint32_t i = 0; i < 4; ++i) s[i] = fmix32(seed + (i + 2u) * 0x9E3779B9u);
    // step() maps an all-zero state to itself, so each draw would be 0.
    if ((s[0] | s[1] | s[2] | s[3]) == 0) s[0] = 0xDEADBEEFu;
    for (int i = 0; i < 16; ++i) step();
}

const float* sinTable() {
    static const SinTableData table;
    return table.v;
}

bool Adsr::bentStep(float asym, float end, int stageIndex) {
    if (!bendActive) {
        bendSustain = sustain;
        if (asym == end) return true;
        // Ratio of the distances to the asymptote at start and end: an attack from 0 gives 1.2 /
        // 0.2 = 6, so L is about 1.79 time constants.
        const float r = (asym - level) / (asym - end);
        if (!(r > 1.0f)) return true;
        const float L = std::log(r);
        const float length = tau[stageIndex] * L;
        if (!(length >= 1.0f)) return true;
        bendStart = level;
        bendEnd = end;
        const float k = curve[stageIndex];
        float m;
        if (k == 0.0f) {
            m = L;
        } else {
            // A logistic of L / 2, which unbent would give back m = L. The bend slides it toward
            // either limit, so a curve of 1 ends near m = 12.
            float o = 1.0f / (std::exp(-0.5f * L) + 1.0f);
            if (k > 0.0f)
                o += (0.9975274f - o) * k;
            else
                o += (o - 0.0024725795f) * k;
            if (o < 0.0024725795f)
                m = -12.000035f;
            else if (o > 0.9975274f)
                m = 12.000035f;
            else
                m = 2.0f * std::log(o / (1.0f - o));
        }
        bendShape = m;
        bendActive = 1;
        bendInc = 1.0f / length;
        bendPhase = 0.0f;
    }
    bendPhase += bendInc;
    if (bendPhase >= 1.0f) {
        bendActive = 0;
        level = bendEnd;
        return true;
    }
    const float m = bendShape;
    // At m = 0 the quotient would be 0 / 0; its limit is the straight line.
    const float shape =
        std::fabs(m) < 0.001f ? bendPhase : (1.0f - std::exp(-bendPhase * m)) / (1.0f - std::exp(-m));
    level = bendStart + (bendEnd - bendStart) * shape;
    return false;
}

void Adsr::configure(float attack, float decay, float release, float sustainLevel, float attackCurve,
                     float decayCurve, float releaseCurve, float rate) {
    const float newTau[3] = {0.4f * attack * rate, 0.35f * decay * rate, 0.35f * release * rate};
    const float newCurve[3] = {std::clamp(attackCurve, -1.0f, 1.0f), std::clamp(decayCurve, -1.0f, 1.0f),
                               std::clamp(releaseCurve, -1.0f, 1.0f)};
    const float newSustain = std::clamp(sustainLevel, 0.0f, 1.0f);

    // A running bent stage restarts from the current level when its shape inputs change.
    if (bendActive) {
        int running = -1;
        if (stage == Attack) running = 0;
        else if (stage == Decay) running = 1;
        else if (stage == Release) running = 2;
        if (running >= 0 && (newTau[running] != tau[running] || newCurve[running] != curve[running]))
            bendActive = 0;
        if (stage == Decay && newSustain != bendSustain) bendActive = 0;
    }

    // Stored only now, because the checks above compare the new values with the old.
    for (int i = 0; i < 3; ++i) {
        tau[i] = newTau[i];
        curve[i] = newCurve[i];
    }
    attackCoef = attack > 0.0f ? stageCoef(newTau[0]) : 1.0f;
    decayCoef = decay > 0.0f ? stageCoef(newTau[1]) : 1.0f;
    releaseCoef = release > 0.0f ? stageCoef(newTau[2]) : 1.0f;
    sustain = newSustain;
}

}  // namespace lumbra
