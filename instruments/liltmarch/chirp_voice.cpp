// The syllable voice: a chirp follows one measured contour through a syrinx
// valve (a sine-driven flow clipped one-sidedly as the labia close, softened
// against aliasing), radiation, DC removal, a tract resonance that follows
// the pitch as far as the beak lets it, the record's own partial balance,
// breath noise, band limits, distance and pan.
//
// Each syllable draws its values from its phrase's xorshift stream (six
// steps per syllable) and runs on its own stream after that.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp/lane_kernels.h"
#include "framework/dsp/noise.h"
#include "liltmarch/chirp_engine.h"
#include "liltmarch/chirp_lanes.h"

namespace liltmarch {

namespace {

// d(flow)/dt has unit gain at 2580 Hz, the library's median pitch: 2 pi 2580.
constexpr float kRadiationNorm = 16210.618f;
constexpr float kLog2Of20 = 4.321928f;
// Every syllable fades out over its last 1.5 ms: a contour may end sounding,
// and one cut off at its level clicks.
constexpr float kSyllableFade = 0.0015f;

}  // namespace

// Pan gains cos and sin of (p + 1) pi / 4 from the shared sine table; p is a
// bird's pan times the width.
void ChirpEngine::panGains(float pan, float& left, float& right) const {
    const float w = params.width;
    const float p = w < 0.0f ? 0.0f : w > 1.0f ? pan : pan * w;
    const float cycles = (p + 1.0f) * 0.125f;
    left = lumbra::sineLookup(sine, cycles + 0.25f);
    right = lumbra::sineLookup(sine, cycles);
}

// Below the limit the first free slot. At it, the chirp nearest its end
// (among those not already fading out) is made to fade out now, and the new
// syllable takes a free slot; only with every slot sounding is it cut off.
Chirp* ChirpEngine::allocateChirp() {
    const int limit = std::clamp(params.max_voices, 1, kChirps);
    int activeCount = 0, firstFree = -1, furthest = -1;
    for (int i = 0; i < kChirps; ++i) {
        const Chirp& c = chirps[i];
        if (c.active) {
            if (c.endPosition < 1.0f) continue;  // already on its way out
            ++activeCount;
            if (furthest < 0 || c.position > chirps[furthest].position) furthest = i;
        } else if (firstFree < 0) {
            firstFree = i;
        }
    }
    int slot = firstFree;
    if (activeCount >= limit || firstFree < 0) {
        if (furthest >= 0 && firstFree >= 0) {
            Chirp& old = chirps[furthest];
            old.endPosition = std::min(1.0f - 1e-7f, old.position + old.fadeSpan);
        } else {
            slot = furthest;
        }
    }
    if (slot < 0) return nullptr;
    Chirp& c = chirps[slot];
    c.active = 0;
    chirpsOn &= ~(uint64_t{1} << slot);
    c.position = c.phase = 0.0f;
    c.detail.s = 0.0f;
    c.smoothingStarted = 0;
    c.lastFlow = 0.0f;
    c.dc.state = 0.0f;
    c.jitter = 0.0f;
    c.tract.clear();
    c.sourceLowpass[0].state = c.sourceLowpass[1].state = 0.0f;
    c.distanceLowpass[0].state = c.distanceLowpass[1].state = 0.0f;
    return &c;
}

void ChirpEngine::spawnChirp(const Voice& v, int slot, Phrase& ph) {
    Chirp* taken = allocateChirp();
    if (!taken) return;
    Chirp& c = *taken;
    const EngineParams& p = params;
    const Bird& bird = v.birds[std::clamp(ph.bird, 0, Voice::kBirds - 1)];
    const float var = ph.variation;
    const float sr = static_cast<float>(sampleRate);
    const float top = 0.45f * sr;

    uint32_t x = ph.seed;
    const float r1 = lumbra::uniformBipolar(lumbra::xorshift(x));
    const float r2 = lumbra::uniformBipolar(lumbra::xorshift(x));
    const float r3 = lumbra::uniformBipolar(lumbra::xorshift(x));
    const float r4 = lumbra::uniformBipolar(lumbra::xorshift(x));

    c.record = chooseContour(p.species, p.contour, var, r3, static_cast<uint32_t>(ph.index));
    const float f0 = lumbra::clampHz(
        ph.pitch * std::exp2((static_cast<float>(ph.index) * ph.motif + 4.0f * var * r1) / 12.0f), 40.0f, top);
    const float centre = std::log2(f0);
    c.sweep = std::clamp(p.sweep * std::exp2(0.5f * var * r4), 0.0f, 4.0f);
    c.skewExponent = p.skew < 0.0f ? 0.125f : p.skew > 1.0f ? 8.0f : std::exp2(3.0f * (2.0f * p.skew - 1.0f));

    // At length 96 ms (the library's median syllable) a record plays at its
    // measured length.
    const float natural =
        kContours[c.record].v[0] / 0.096f * p.length * bird.lengthFactor * std::exp2(0.7f * var * r2);
    ph.step = std::max(std::clamp(natural, 0.004f, 8.0f), ph.interval);
    float sounding = natural;
    if (ph.remaining > 1) {
        const float l = p.legato;
        sounding = l < 0.0f ? natural : l > 1.0f ? ph.step : natural * (1.0f - l) + ph.step * l;
    }
    sounding = std::clamp(sounding, 0.004f, 8.0f);
    c.positionStep = 1.0f / (sounding * sr);
    c.endPosition = 1.0f;
    c.fadeSpan = c.positionStep * (kSyllableFade * sr);
    c.detail.setDetail(p.detail, sr);
    c.centre = centre;

    // Valve closure: Voice, the species' bias and the bird's share, held
    // where the pulse would alias at the rate.
    const float base = p.voice < 0.0f ? -0.39f : p.voice > 1.0f ? 0.91f : (p.voice - 0.3f) * 1.3f;
    const float want = base + derived.closureBias + 0.5f * p.voice_spread * bird.closure;
    const float limit = std::clamp(0.92f - 2.2f * f0 / sr, 0.0f, 0.92f);
    c.closure = c.cycleClosure = std::clamp(want, 0.0f, limit);
    const float bandwidth = 3.0f + 22.0f * c.closure;

    c.rasp = std::clamp(p.rasp, 0.0f, 1.0f);
    c.partialShare = std::clamp(p.partials, 0.0f, 1.0f) * std::clamp(kContours[c.record].v[2], 0.0f, 1.0f);
    c.phase = 0.0f;
    c.lastFlow = 0.0f;
    c.dc.state = 0.0f;
    c.dc.coef = lumbra::onePoleCoef(std::clamp(0.35f * f0, 60.0f, 900.0f), sr);
    // The jitter smooths one draw a sample over 6 ms: scaled like noise, so
    // that its wander keeps its 48 kHz depth at every rate.
    c.jitterAmount = std::clamp(p.jitter, 0.0f, 1.0f) * 0.05f * noiseScale;
    c.jitter = 0.0f;
    c.jitterSmoothing = 1.0f - std::exp(-1.0f / (0.006f * sr));
    c.pulseDepth = std::clamp(p.pulse_depth, 0.0f, 1.0f);
    c.pulseStep = std::clamp(p.pulse_rate, 0.1f, 400.0f) / sr;
    const uint32_t x5 = lumbra::xorshift(x);
    c.pulsePhase = lumbra::uniformOpen(x5) * 0.25f;
    c.breath = std::clamp(p.breath * derived.breathScale, 0.0f, 1.0f) * noiseScale;
    c.formant = std::clamp(p.formant, 0.0f, 1.0f);
    c.radiate = std::clamp(p.radiate, 0.0f, 1.0f);
    c.beak = std::clamp(p.beak, 0.0f, 1.0f);

    c.tractHz = lumbra::clampHz(derived.tractHz, 60.0f, top);
    const float q = derived.tractQ;
    float r = 0.0f, k = 2.0f;
    if (q > 0.5f) {
        r = (2.0f - 1.0f / q) / 1.98f;
        k = 2.0f - 1.98f * r;
        if (r > 1.0f) {
            r = 1.0f;
            k = 0.02f;
        }
    }
    c.tractResonance = r;
    c.tract.set(c.tractHz, std::max(k, 0.02f), sr);
    const float sourceCoef = lumbra::onePoleCoef(lumbra::clampHz(f0 * bandwidth, 1200.0f, top), sr);
    c.sourceLowpass[0].coef = c.sourceLowpass[1].coef = sourceCoef;
    c.sampleCount = 0;

    const float d = std::clamp(p.distance + 0.5f * p.distance_spread * bird.depth, 0.0f, 1.0f);
    c.distanceLowpass[0].coef = c.distanceLowpass[1].coef = distanceCoef(p.air, d, sr);
    panGains(bird.pan, c.gainLeft, c.gainRight);
    c.gain = (1.0f - (1.0f - v.velocity) * p.vel_to_level) * ph.level * bird.loudness / (5.0f * d + 1.0f) * 1.2f;
    c.rising = ph.rising;
    if (ph.rising) {
        c.riseGain = c.gain;
        c.gain = c.riseGain * v.envelopePeak;
    }

    c.voice = slot;
    const uint32_t x6 = lumbra::xorshift(x);
    ph.seed = x6;
    c.noise = x6 | 1u;
    c.active = 1;
    chirpsOn |= uint64_t{1} << (&c - chirps);
    ++eventCounter;
}

namespace {

// What a chirp's render holds fixed for the whole block.
struct ChirpFrame {
    float sr, invSr, top;
    float radiation;  // the flow's difference over a sample, with unit gain at 2580 Hz
    const float* table;
    const float* pitchRow;
    const float* levelRow;
    const float* partialRows;  // the record's six rows, kPartialTableSize each
    bool partials;
    bool pulse;  // a depth of 0 holds the pulse at exactly 1

    ChirpFrame(const Chirp& c, const ContourTables& t, double sampleRate, const float* sine)
        : sr(static_cast<float>(sampleRate)),
          invSr(1.0f / sr),
          top(0.45f * sr),
          radiation(sr / kRadiationNorm),
          table(sine),
          pitchRow(t.pitch[c.record]),
          levelRow(t.level[c.record]),
          partialRows(t.partials[c.record][0]),
          partials(c.partialShare > 0.0001f),
          pulse(c.pulseDepth != 0.0f) {}
};

// The contour at the skew-warped position: the warped position, the level
// and the pitch contour's value.
struct ChirpStep {
    float warp, level, contour;
};

[[gnu::always_inline]] inline ChirpStep readStep(const Chirp& c, const ChirpFrame& k) {
    const float pos = std::clamp(c.position, 0.0f, 1.0f);
    const float w = pos / (pos + c.skewExponent * (1.0f - pos) + 1e-9f);
    return {w, readContour(k.levelRow, kTableSize, w), readContour(k.pitchRow, kTableSize, w)};
}

// The pitch and the valve phase of the next sample from the contour's pitch
// value (the jitter and any new cycle's closure drawn on the way).
[[gnu::always_inline]] inline float stepPitch(Chirp& c, const ChirpFrame& k, float pitchValue) {
    if (!c.smoothingStarted) {
        c.detail.start(pitchValue);
        c.smoothingStarted = 1;
    }
    const float smoothed = c.detail.step(pitchValue);

    const float rj = lumbra::uniformBipolar(lumbra::xorshift(c.noise));
    c.jitter += (rj * c.jitterAmount - c.jitter) * c.jitterSmoothing;
    const float f = std::exp2(smoothed * c.sweep + c.centre + c.jitter);
    const float inc = std::clamp(f * k.invSr, 0.0f, 0.49f);

    c.phase += inc;
    if (c.phase >= 1.0f) {
        // A new valve cycle with its own closure.
        c.phase -= 1.0f;
        const float rc = lumbra::uniformBipolar(lumbra::xorshift(c.noise));
        c.cycleClosure = std::clamp(c.closure + rc * 0.45f * c.rasp, 0.0f, 0.93f);
    }
    return f;
}

// A smoothed max(x, 0): a raised sine when open, a one-sided pulse rich in
// harmonics as the closure grows.
[[gnu::always_inline]] inline float valveFlow(const Chirp& c, const ChirpFrame& k, float f) {
    const float x = lumbra::sineLookupInCycle(k.table, c.phase) + 1.0f - 2.0f * c.cycleClosure;
    const float kappa = 3.0f * f * k.invSr + 0.01f;
    return 0.5f * (x + std::sqrt(x * x + kappa * kappa));
}

// The record's partials at the warped position, those below the top.
[[gnu::always_inline]] inline float partialSum(const Chirp& c, const ChirpFrame& k, float w, float f) {
    float sum = 0.0f;
    if (f <= k.top) {
        const float xw = w * static_cast<float>(kPartialTableSize - 1);
        const int pi = std::clamp(static_cast<int>(xw), 0, static_cast<int>(kPartialTableSize) - 2);
        const float pf = xw - static_cast<float>(pi);
        for (int m = 1; m <= 6 && static_cast<float>(m) * f <= k.top; ++m) {
            const float* row = k.partialRows + (m - 1) * kPartialTableSize;
            const float a = row[pi] + (row[pi + 1] - row[pi]) * pf;
            // frac(m phase); truncation is the floor here, phase being 0..1.
            const float mp = static_cast<float>(m) * c.phase;
            sum += a * lumbra::sineLookupInCycle(k.table, mp - static_cast<float>(static_cast<int>(mp)));
        }
    }
    return sum;
}

// Radiation, DC removal, the tract, the partial balance, breath, the band
// limits, the tract's retune, the pulse and the gain: the sample before pan.
[[gnu::always_inline]] inline float shapeChirp(Chirp& c, const ChirpFrame& k, float flow, float partials,
                                               float level, float breath, float f) {
    const float src = (1.0f - c.radiate) * flow + c.radiate * (flow - c.lastFlow) * k.radiation;
    c.lastFlow = flow;
    const float h = c.dc.highpass(src);

    float band, low;
    c.tract.tick(h, band, low);
    float y = h + 1.2f * c.formant * (c.tract.k * band);
    if (k.partials) y = c.partialShare * 0.79f * partials + (1.0f - c.partialShare) * y;
    y += breath * 0.8f * c.breath * level;

    const bool retune = (c.sampleCount & 15u) == 0;
    ++c.sampleCount;
    const float z = c.distanceLowpass[1].lowpass(
        c.distanceLowpass[0].lowpass(c.sourceLowpass[1].lowpass(c.sourceLowpass[0].lowpass(y))));

    if (retune) {
        // The tract follows the pitch as far as the beak allows.
        const float lf = f < 20.0f ? kLog2Of20 : std::log2(f);
        const float resonance = lumbra::clampHz(c.tractHz * std::exp2((lf - c.centre) * c.beak), 60.0f, k.top);
        c.tract.set(resonance, lumbra::svfDamping(c.tractResonance), k.sr);
    }

    float a = 1.0f;
    c.pulsePhase += c.pulseStep;
    if (c.pulsePhase >= 1.0f) c.pulsePhase -= 1.0f;
    if (k.pulse) a = 1.0f - 0.5f * c.pulseDepth * (1.0f - lumbra::sineLookup(k.table, c.pulsePhase + 0.25f));
    return a * level * c.gain * z;
}

// 1 until the chirp is within its fade of its end, then falling to 0 there.
[[gnu::always_inline]] inline float endFade(const Chirp& c, float position) {
    const float left = c.endPosition - position;
    return left >= c.fadeSpan ? 1.0f : std::max(left, 0.0f) / c.fadeSpan;
}

}  // namespace

// One chirp's next samples, one at a time. The chirp is worked on as a local
// copy so its state stays in registers: the output buffers could alias it
// otherwise.
void ChirpEngine::renderChirp(Chirp& chirp, const ContourTables& t, float* left, float* right,
                              uint32_t frames) const {
    Chirp c = chirp;
    const ChirpFrame k(c, t, sampleRate, sine);
    for (uint32_t i = 0; i < frames; ++i) {
        const ChirpStep s = readStep(c, k);
        const float f = stepPitch(c, k, s.contour);
        const float flow = valveFlow(c, k, f);
        const float sum = k.partials ? partialSum(c, k, s.warp, f) : 0.0f;
        const float rb = lumbra::uniformBipolar(lumbra::xorshift(c.noise));
        const float out = shapeChirp(c, k, flow, sum, s.level, rb, f) * endFade(c, c.position);
        left[i] += out * c.gainLeft;
        right[i] += out * c.gainRight;

        c.position += c.positionStep;
        if (c.position >= c.endPosition) {
            c.active = 0;
            break;
        }
    }
    chirp = c;
}

// The same samples in runs of up to ChirpRun::kLength: the steps that carry
// state from sample to sample (the position; the pitch, phase and noise
// draws; the filters and the output) stay one sample at a time, and the
// contour reads, the flow and the partials between them go through the
// lanes.
void ChirpEngine::renderChirpRuns(Chirp& chirp, const ContourTables& t, bool wide, float* left, float* right,
                                  uint32_t frames) const {
    Chirp c = chirp;
    const ChirpFrame k(c, t, sampleRate, sine);
    chirplanes::ChirpRun run;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t length = std::min(frames - done, chirplanes::ChirpRun::kLength);
        uint32_t n = 0;
        bool ended = false;
        while (n < length) {
            run.position[n++] = c.position;
            c.position += c.positionStep;
            if (c.position >= c.endPosition) {
                ended = true;
                break;
            }
        }
        const uint32_t padded = (n + 7u) & ~7u;
        for (uint32_t i = n; i < padded; ++i) run.position[i] = 0.0f;
        if (wide) chirplanes::chirpContourAvx2(run, padded, k.pitchRow, k.levelRow, c.skewExponent);
        else chirplanes::chirpContour<4>(run, padded, k.pitchRow, k.levelRow, c.skewExponent);

        for (uint32_t i = 0; i < n; ++i) {
            run.pitch[i] = stepPitch(c, k, run.contour[i]);
            run.phase[i] = c.phase;
            run.closure[i] = c.cycleClosure;
            run.breath[i] = lumbra::uniformBipolar(lumbra::xorshift(c.noise));
        }
        for (uint32_t i = n; i < padded; ++i) run.phase[i] = run.closure[i] = run.pitch[i] = 0.0f;
        if (wide) chirplanes::chirpRunAvx2(run, padded, k.table, k.partialRows, k.partials, k.invSr, k.top);
        else chirplanes::chirpRun<4>(run, padded, k.table, k.partialRows, k.partials, k.invSr, k.top);

        float* l = left + done;
        float* r = right + done;
        for (uint32_t i = 0; i < n; ++i) {
            const float out = shapeChirp(c, k, run.flow[i], run.partialSum[i], run.level[i], run.breath[i],
                                         run.pitch[i]) *
                              endFade(c, run.position[i]);
            l[i] += out * c.gainLeft;
            r[i] += out * c.gainRight;
        }
        done += n;
        if (ended) {
            c.active = 0;
            break;
        }
    }
    chirp = c;
}

void ChirpEngine::processChirps(float* left, float* right, uint32_t frames) {
    // Built by prepare; the guard is only a fallback here.
    const ContourTables& t = contourTables();
    const lumbra::LaneForm form = lumbra::resolveLaneForm(laneForm);
    const bool wide = form == lumbra::LaneForm::Eight;
    for (uint64_t on = chirpsOn; on != 0; on &= on - 1) {
        const int i = std::countr_zero(on);
        Chirp& c = chirps[i];
        if (form != lumbra::LaneForm::OneByOne) renderChirpRuns(c, t, wide, left, right, frames);
        else renderChirp(c, t, left, right, frames);
        if (!c.active) chirpsOn &= ~(uint64_t{1} << i);
    }
}

}  // namespace liltmarch
