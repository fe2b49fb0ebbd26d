// Frog chorus, insects and the night bed of the night engine.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "framework/dsp/noise.h"
#include "framework/simd/lanes.h"
#include "vesperhymn/night_engine.h"
#include "vesperhymn/bed_kernel.h"
#include "vesperhymn/croak_kernel.h"

namespace vesperhymn {

// The order of the rows matters: croak picks a base row by position and each frog may move a few
// rows from it. The readers clamp to 0..7, so a change of size must reach them too.
const CroakType kCroaks[8] = {
    {0.3251f, 9.8f, 4, 0.978f, 2168.8f, 1012.4f, 23.9f, 0.073f, 0.0336f, 119.0f},
    {0.2148f, 12.3f, 2, 0.991f, 2310.4f, 1202.8f, 30.6f, 0.0773f, 0.0499f, 148.2f},
    {0.192f, 13.4f, 2, 0.978f, 1529.3f, 1831.4f, 26.5f, 0.0589f, 0.0814f, 109.9f},
    {0.608f, 20.1f, 13, 0.96f, 1534.8f, 441.5f, 23.3f, 0.2839f, 0.1779f, 48.0f},
    {0.0427f, 33.5f, 8, 0.971f, 3298.8f, 1716.8f, 16.8f, 0.0139f, 0.0242f, 480.4f},
    {0.3733f, 48.5f, 18, 0.984f, 2016.4f, 955.4f, 10.0f, 0.1319f, 0.0925f, 119.4f},
    {0.3251f, 56.3f, 16, 0.972f, 1978.4f, 948.8f, 11.5f, 0.0367f, 0.0694f, 146.6f},
    {0.3715f, 68.9f, 25, 0.97f, 2108.9f, 1069.6f, 9.1f, 0.2178f, 0.087f, 123.4f},
};

// Band centres an octave apart; the gains below belong to them by index, with the 500 Hz band as
// the reference at 1.
const float kBedBandHz[kBedBands] = {63, 125, 250, 500, 1000, 2000, 4000, 8000};
const float kBedBandGain[kBedBands] = {0.9223f, 0.0946f, 0.6731f, 1.0f, 0.5341f, 0.172f, 0.0527f, 0.3191f};

namespace {

// The pond's shared period, seconds.
double sharedPeriod(float croakRate) {
    // Turns croaks per minute into seconds: 30 a minute gives a period of 2 seconds. The bounds
    // keep the division away from zero and the period within 0.025 to 100.
    const double rate = static_cast<double>(croakRate) / 60.0;
    return rate < 0.01 ? 100.0 : rate > 40.0 ? 0.025 : 1.0 / rate;
}

// The damping is 1/Q, held between 0.02 and 2, so a Q above 50 rings no longer than 50 does.
float dampingOfQ(float q) { return q <= 0.5f ? 2.0f : std::max(0.02f, 1.0f / q); }

float widthOf(float width) { return width < 0.0f ? 0.0f : std::min(width, 1.0f); }

}  // namespace

// Lays the frogs out from hashes of the seed alone, so the pond is the same each time, for seed 0
// as well. scheduleChorus calls it while chorusReady is 0, and first croaks are set from the
// present chorusClock.
void NightEngine::configureFrogs() {
    chorusReady = 1;
    const int n = std::clamp(params.frogs, 1, kFrogCount);
    frogCount = n;
    const uint32_t m = lowbias32(0x1D2C3B4Au + static_cast<uint32_t>(params.seed) * 0x9E3779B9u) + 1u;
    // Maps 0..1 onto the eight rows: 0.3 gives floor(2.4) = 2. The test near 1 gives the last row
    // to the top of the range.
    const int baseRow = params.croak < 0.0f       ? 0
                        : params.croak > 0.99999f ? 7
                                                  : std::clamp(static_cast<int>(std::floor(params.croak * 8.0f)), 0, 7);
    // At least one step, so frogs can differ by a row even with no spread; a spread of 1 allows
    // two.
    const float steps = std::floor(1.5f * params.chorusSpread) + 1.0f;
    const double period = sharedPeriod(params.croakRate);
    const int count = params.frogs <= 1 ? 1 : n;
    for (int i = 0; i < count; ++i) {
        const uint32_t mi = m + static_cast<uint32_t>(i) * 0x85EBCA6Bu;
        Frog& f = frogs[i];
        f.pitchFactor = std::exp2(hpm(mi) * 0.5f * params.chorusSpread);
        f.pan = params.frogs <= 1 ? 0.0f : hpm(mi + 1u);
        f.distance = h01(mi + 2u);
        f.rateFactor = std::exp2(hpm(mi + 3u) * 0.55f);
        f.level = std::exp2(h01(mi + 4u) * -0.8f);
        f.row = std::clamp(baseRow + static_cast<int>(std::round(hpm(mi + 5u) * steps)), 0, 7);
        // Spaces the frogs evenly over the shared period and shifts each by up to about a third of
        // its place, so they keep their order. With four frogs, i = 1 and a draw of 1, the phase
        // is 1.35 / 4, about 0.34. The first may come out negative and is then due at once.
        f.phase = (hpm(mi + 6u) * 0.35f + static_cast<float>(i)) / static_cast<float>(n);
        f.nextTime = static_cast<double>(f.phase) * period + chorusClock;
    }
}

// Each frog holds the time of its next croak on chorusClock, and one that is due croaks and gets a
// new time. While the chorus is off the clock stands still, so the waits resume where they
// stopped.
void NightEngine::scheduleChorus(float envelopeMax, double dt) {
    if (params.chorusLevel <= 1e-4f || params.croakRate <= 0.01f) return;
    if (!chorusReady) configureFrogs();
    chorusClock += dt;
    const double now = chorusClock;
    const double period = sharedPeriod(params.croakRate);
    // Regularity blends two next times: 0 gives independent random waits, 1 gives the frog's own
    // place in the shared period. It also narrows the wobble, from 0.25 of a period to 0.075.
    const double h = std::clamp(params.regularity, 0.0f, 1.0f);
    const double wobble = (1.0 - 0.7 * h) * 0.25;
    for (int i = 0; i < frogCount; ++i) {
        Frog& f = frogs[i];
        if (now < f.nextTime) continue;
        const double rate = std::clamp(kCroaks[std::clamp(f.row, 0, 7)].perMinute / 121.4f * params.croakRate *
                                           f.rateFactor / 60.0f,
                                       0.01f, 40.0f);
        const double offset = static_cast<double>(f.phase) * period;
        // Finds the period the frog is in. With a period of 2, offset 0.5 and now at 5.1 the slot
        // is floor(2.3) = 2, so the regular next time is 3 * 2 + 0.5 = 6.5.
        const double slot = std::floor((now - offset) / period);
        // Lies above 0 and reaches 1, so the logarithm below stays finite. Minus that logarithm
        // over rate is an exponential wait with mean 1 / rate.
        const double positive = static_cast<double>((rng.next() >> 8) + 1u) * (1.0 / 16777216.0);
        const double jitter = static_cast<double>(rng.bipolar());
        double next = jitter * wobble * period + (now - std::log(positive) / rate) * (1.0 - h) +
                      ((slot + 1.0) * period + offset) * h;
        // Wobble can put the time in the past; moving it ahead by a fiftieth of the period keeps
        // the frog from being due on the same instant again.
        if (next <= now) next = now + 0.02 * period;
        f.nextTime = next;
        // The next time is set before this test, so frogs keep their rhythm through silence and
        // only the sound is left out.
        if (envelopeMax > 0.001f) spawnCroak(f);
    }
}

// Builds the croak as a plain struct, then spreads it over the bank's arrays with put. If the pool
// has no slot the croak is dropped, while its frog is already scheduled for the next one.
void NightEngine::spawnCroak(const Frog& frog) {
    const int slot = allocateCroak();
    if (slot < 0) return;
    Croak c;
    const float sr = static_cast<float>(sampleRate);
    const CroakType& row = kCroaks[std::clamp(frog.row, 0, 7)];
    const float f1 = std::clamp(row.res1 / 2062.6f * params.croakPitch * frog.pitchFactor, 80.0f, 0.45f * sr);
    // Keeps the row's ratio between the two resonances when croakPitch or the frog moves the
    // first. A res1 under 1 cannot serve as divisor, so res2 is then taken as the ratio itself.
    const float f2 = std::clamp((row.res1 < 1.0f ? row.res2 : row.res2 / row.res1) * f1, 60.0f, 0.45f * sr);
    c.bodyLow.set(f1, dampingOfQ(row.q), sr);
    c.bodyHigh.set(f2, dampingOfQ(0.6f * row.q), sr);
    const float pulseRate = std::clamp(row.pulseHz / 26.8f * params.pulseRate, 2.0f, 400.0f);
    c.pulseStep = pulseRate / sr;
    // Starts just short of the wrap, so the first one comes almost at once: at 20 pulses a second
    // and 48000 Hz it takes 3 samples, not 2400.
    c.pulsePhase = 0.999f;
    // -6.9077554 is the natural logarithm of 0.001, so the burst falls by 60 dB over the given
    // time. At 20 pulses a second and sharpness 0.97 that is 0.05 * 0.05 * 3 = 0.0075 seconds.
    c.burstDecay = std::exp(-6.9077554f / ((1.0f / pulseRate) * (1.02f - std::clamp(row.sharpness, 0.0f, 1.0f)) * 3.0f * sr));
    // Croak length scales the pulse count, not the train's rate.
    const float a = params.croakLength / 0.3251f;
    const float pulses = std::round(static_cast<float>(params.pulses) * (row.pulses / 10.5f) * a);
    // The bounds are tested on the float, before the cast, so a huge count cannot overflow the
    // integer.
    c.pulsesLeft = pulses < 1.0f ? 1 : pulses > 200.0f ? 200 : static_cast<int32_t>(pulses);
    c.attackCoef = 1.0f - std::exp(-1.0f / (std::max(row.attack * a, 0.002f) * sr));
    c.releaseMul = std::exp(-6.9077554f / (std::max(2.0f * row.release * a, 0.005f) * sr));
    const float d = std::clamp((0.9f * frog.distance + 0.4f) * params.distance, 0.0f, 1.0f);
    const float cutoff = std::clamp(20000.0f * std::pow(0.05f, (1.4f - 0.7f * params.air) * d), 400.0f, 20000.0f);
    c.airLow1.coef = c.airLow2.coef = lumbra::onePoleCoef(cutoff, sr);
    lumbra::equalPowerPan(std::clamp(frog.pan * widthOf(params.chorusWidth), -1.0f, 1.0f), c.gainLeft, c.gainRight);
    // The envelope is taken once, at the start, so a croak keeps its level when the envelope moves
    // on.
    c.gain = frog.level * params.chorusLevel * envMax / (4.0f * d + 1.0f) * noiseScale;
    c.noise = rng.next() | 1u;
    c.active = 1;
    croaks.put(slot, c);
    // croakTop is one past the highest slot in use; processCroaks looks no further, so a croak put
    // in above it would stay silent.
    croakTop = std::max(croakTop, slot + 1);
}

// Scatters one croak over the arrays the vector kernels read. Flags become -1 or 0 to serve as
// full lane masks. One air coefficient is stored for both poles, so they must be equal, as
// spawnCroak sets them.
void CroakBank::put(int i, const Croak& c) {
    pulsePhase[i] = c.pulsePhase;
    pulseStep[i] = c.pulseStep;
    burst[i] = c.burst;
    burstDecay[i] = c.burstDecay;
    envelope[i] = c.envelope;
    attackCoef[i] = c.attackCoef;
    releaseMul[i] = c.releaseMul;
    gain[i] = c.gain;
    gainLeft[i] = c.gainLeft;
    gainRight[i] = c.gainRight;
    bodyLow.put(i, c.bodyLow);
    bodyHigh.put(i, c.bodyHigh);
    air1[i] = c.airLow1.state;
    air2[i] = c.airLow2.state;
    airCoef[i] = c.airLow1.coef;
    pulsesLeft[i] = c.pulsesLeft;
    releasing[i] = c.releasing ? -1 : 0;
    active[i] = c.active ? -1 : 0;
    noise[i] = c.noise;
}

// Copies the whole state and then frees the source, so the croak does not sound twice. A field
// added to the bank has to be added here and in put.
void CroakBank::move(int from, int to) {
    for (float* field : {pulsePhase, pulseStep, burst, burstDecay, envelope, attackCoef, releaseMul, gain, gainLeft,
                         gainRight, air1, air2, airCoef})
        field[to] = field[from];
    bodyLow.move(from, to);
    bodyHigh.move(from, to);
    pulsesLeft[to] = pulsesLeft[from];
    releasing[to] = releasing[from];
    active[to] = active[from];
    noise[to] = noise[from];
    active[from] = 0;
}

// Fills gaps from the front with croaks from the back, so fewer vectors need rendering. Slots 1 0
// 1 0 1 become 1 1 1 0 0 and croakTop drops from 5 to 3. Croaks change slots here, so an index
// must not be kept across it.
void NightEngine::packCroaks() {
    for (int low = 0, high = croakTop - 1;; ++low, --high) {
        while (low < high && croaks.active[low]) ++low;
        while (high > low && !croaks.active[high]) --high;
        if (low >= high) break;
        croaks.move(high, low);
    }
    while (croakTop > 0 && !croaks.active[croakTop - 1]) --croakTop;
}

void NightEngine::processCroaks(float* left, float* right, uint32_t frames) {
    // The vectors of the pool holding a sounding croak, in pool order.
    const int width = wideLanes() ? 8 : 4;
    // Sized for the narrow vectors, which give the largest count.
    int first[kCroakCount / 4];
    int count = 0;
    for (int v = 0; v < croakTop; v += width) {
        int32_t any = 0;
        // Reads whole vectors, even past croakTop, so the pool size must be a multiple of the
        // vector width.
        for (int j = 0; j < width; ++j) any |= croaks.active[v + j];
        if (any) first[count++] = v;
    }
    if (count == 0) return;
    for (uint32_t at = 0; at < frames; at += croaklanes::kRun) {
        const uint32_t m = std::min<uint32_t>(croaklanes::kRun, frames - at);
        // Both kernels leave four partial sums per frame, so the same code below adds them to the
        // output for either width.
        alignas(16) float sumLeft[4 * croaklanes::kRun] = {}, sumRight[4 * croaklanes::kRun] = {};
        if (wideLanes())
            renderCroaksAvx2(croaks, first, count, sumLeft, sumRight, m);
        else
            croaklanes::renderAll<4, 4>(croaks, first, count, sumLeft, sumRight, m);
        using F4 = lumbra::Lanes<4>::F;
        lumbra::addRowsInPairedFours<4>(reinterpret_cast<const F4*>(sumLeft), left + at, m);
        lumbra::addRowsInPairedFours<4>(reinterpret_cast<const F4*>(sumRight), right + at, m);
    }
}

// Hashes of the seed give each insect its own pitch, trill rate, side and level; at shimmer 0
// pitch and rate are alike for the band. Trill phases and noise states are left alone.
void NightEngine::configureInsects() {
    const float sr = static_cast<float>(sampleRate);
    const float shimmer = std::clamp(params.shimmer, 0.0f, 1.0f);
    const float pitchDev = 0.06f * shimmer, trillDev = 0.35f * shimmer;
    // Each 0.5 added to insectWidth halves the Q: 0.35 gives about 36, 0.85 about 18.
    const float q = std::clamp(35.83508f * std::exp2(2.0f * (0.35f - params.insectWidth)), 1.5f, 120.0f);
    const float k = std::max(0.02f, 1.0f / q);
    for (int j = 0; j < kInsectCount; ++j) {
        Insect& in = insects[j];
        const uint32_t o = lowbias32(0x2545F491u * static_cast<uint32_t>(j + 1) + static_cast<uint32_t>(params.seed) * 0x165667B1u);
        const float f = std::clamp(std::exp2(hpm(o + 1u) * pitchDev) * params.insectPitch, 200.0f, 0.45f * sr);
        in.filter.set(f, k, sr);
        in.trillStep = std::clamp(std::exp2(hpm(o + 2u) * trillDev) * params.trillRate, 0.5f, 200.0f) / sr;
        lumbra::equalPowerPan(std::clamp(hpm(o + 3u) * widthOf(params.width), -1.0f, 1.0f), in.gainLeft, in.gainRight);
        in.level = std::exp2(-h01(o + 4u));
    }
}

// The scalar form of the beds, working directly on the engine's own filters. Motion and both bed
// channels draw from one noiseState, so the order of the draws is part of the sound.
void NightEngine::processBedsOneByOne(float* left, float* right, uint32_t frames, float bedAmp, float insectAmp) {
    const float h = std::clamp(params.bedMotion, 0.0f, 1.0f);
    const float depth = std::clamp(params.trillDepth, 0.0f, 1.0f);
    // Scales the band output; loadBedLanes folds the same number into its gains, and the two must
    // agree or the bed changes level between the paths.
    constexpr float kBedK = 0.70721364f;
    for (uint32_t i = 0; i < frames; ++i) {
        if (motionCountdown == 0) {
            motionState += (lumbra::uniformBipolar(lumbra::xorshift(noiseState)) - motionState) * motionCoef;
            motionValue = motionState;
            motionCountdown = kMotionPeriod;
        }
        motionCountdown -= 1;
        // Motion acts in octaves of gain: at full bedMotion a value of 1 gives 2^1.2, about 2.3,
        // and -1 gives about 0.44.
        const float breathe = std::exp2(1.2f * h * motionValue);
        if (bedAmp > 1e-5f) {
            const float nl = lumbra::uniformBipolar(lumbra::xorshift(noiseState));
            const float nr = lumbra::uniformBipolar(lumbra::xorshift(noiseState));
            float sumL = 0.0f, sumR = 0.0f;
            for (int b = 0; b < kBedBands; ++b) {
                if (!(bandGains[b] > 1e-6f)) continue;
                float band, low;
                bedLeft[b].tick(nl, band, low);
                sumL += band * kBedK * bandGains[b];
                bedRight[b].tick(nr, band, low);
                sumR += band * kBedK * bandGains[b];
            }
            sumL = bedTone[1].lowpass(bedTone[0].lowpass(sumL));
            sumR = bedTone[3].lowpass(bedTone[2].lowpass(sumR));
            sumL = bedTone[5].highpass(bedTone[4].highpass(sumL));
            sumR = bedTone[7].highpass(bedTone[6].highpass(sumR));
            left[i] += sumL * bedAmp * breathe * 1.09f;
            right[i] += sumR * bedAmp * breathe * 1.09f;
        }
        if (insectAmp > 1e-5f) {
            float sumL = 0.0f, sumR = 0.0f;
            for (Insect& in : insects) {
                in.trillPhase += in.trillStep;
                if (in.trillPhase >= 1.0f) in.trillPhase -= 1.0f;
                // A quarter cycle ahead turns the sine table into a cosine, so the trill starts at
                // full level at phase 0 and dips to 1 - depth half a cycle later.
                const float cs = lumbra::sineLookup(sine, in.trillPhase + 0.25f);
                float band, low;
                in.filter.tick(lumbra::uniformBipolar(lumbra::xorshift(in.noise)), band, low);
                const float d = band * in.filter.k * in.level;
                const float trill = 1.0f - (1.0f - cs) * 0.5f * depth;
                sumL += in.gainLeft * d * trill;
                sumR += in.gainRight * d * trill;
            }
            left[i] += sumL * breathe * insectAmp * 4.4f;
            right[i] += sumR * breathe * insectAmp * 4.4f;
        }
    }
}

// Copies filters, gains and insects into lane order for the vector kernels. Until storeBedLanes
// brings them back, the engine's own copies are out of date once a run has been rendered.
void NightEngine::loadBedLanes(BedLanes& s) const {
    constexpr float kBedK = 0.70721364f;
    // A band whose gain is negligible runs with gain 0 and gets its state back
    // afterwards, so it is left out as if skipped.
    s = BedLanes{};
    for (int b = 0; b < kBedBands; ++b) {
        s.bed[0].put(b, bedLeft[b]);
        s.bed[1].put(b, bedRight[b]);
        s.gain[b] = bandGains[b] > 1e-6f ? bandGains[b] * kBedK : 0.0f;
    }
    for (int stage = 0; stage < 4; ++stage) {
        // bedTone: low-pass L1, L2, R1, R2, then high-pass L1, L2, R1, R2.
        const int leftPole = (stage / 2) * 4 + stage % 2;
        s.tone[stage][0] = bedTone[leftPole].state;
        s.tone[stage][1] = bedTone[leftPole + 2].state;
        s.toneCoef[stage][0] = bedTone[leftPole].coef;
        s.toneCoef[stage][1] = bedTone[leftPole + 2].coef;
    }
    // Lanes without an insect still step their generator, and 1 is a valid state where 0 is not.
    // The loop below overwrites the lanes in use.
    for (int j = 0; j < 8; ++j) s.bugNoise[j] = 1u;
    for (int j = 0; j < kInsectCount; ++j) {
        const Insect& in = insects[j];
        s.bugPhase[j] = in.trillPhase;
        s.bugStep[j] = in.trillStep;
        s.bugLeft[j] = in.gainLeft;
        s.bugRight[j] = in.gainRight;
        s.bugLevel[j] = in.level;
        s.bug.put(j, in.filter);
        s.bugNoise[j] = in.noise;
    }
}

// Takes back only what rendering changes, not gains or coefficients. bandGains must be the same as
// at the load, since it decides which bands are restored.
void NightEngine::storeBedLanes(const BedLanes& s) {
    for (int b = 0; b < kBedBands; ++b) {
        if (!(bandGains[b] > 1e-6f)) continue;
        s.bed[0].take(b, bedLeft[b]);
        s.bed[1].take(b, bedRight[b]);
    }
    for (int stage = 0; stage < 4; ++stage) {
        const int leftPole = (stage / 2) * 4 + stage % 2;
        bedTone[leftPole].state = s.tone[stage][0];
        bedTone[leftPole + 2].state = s.tone[stage][1];
    }
    for (int j = 0; j < kInsectCount; ++j) {
        Insect& in = insects[j];
        in.trillPhase = s.bugPhase[j];
        s.bug.take(j, in.filter);
        in.noise = s.bugNoise[j];
    }
}

// With lanes in use, s must already hold the state from loadBedLanes, and filters and insects
// advance there. Noise and motion travel in run and return to the engine at the end. The scalar
// path leaves s untouched.
void NightEngine::processBeds(float* left, float* right, uint32_t frames, float envelopeMax, BedLanes& s) {
    const float bedAmp = params.bedLevel * envelopeMax * noiseScale;
    const float insectAmp = params.insectLevel * envelopeMax * noiseScale;
    if (bedAmp <= 1e-5f && insectAmp <= 1e-5f) {
        // The motion tick keeps its place on the sample clock.
        motionCountdown = static_cast<uint32_t>(
            ((static_cast<int64_t>(motionCountdown) - frames) % kMotionPeriod + kMotionPeriod) % kMotionPeriod);
        return;
    }
    if (!laneBeds()) {
        processBedsOneByOne(left, right, frames, bedAmp, insectAmp);
        return;
    }
    BedRun run{nullptr, nullptr, 0, bedAmp > 1e-5f, insectAmp > 1e-5f, bedAmp, insectAmp,
               std::clamp(params.trillDepth, 0.0f, 1.0f), std::clamp(params.bedMotion, 0.0f, 1.0f), motionCoef,
               noiseState, motionCountdown, motionState, motionValue};
    // run is reused for each piece, so the generator, the motion and its countdown carry on across
    // the boundaries; only pointers and length are set anew.
    for (uint32_t at = 0; at < frames; at += kBedRun) {
        const uint32_t m = std::min<uint32_t>(kBedRun, frames - at);
        run.left = left + at;
        run.right = right + at;
        run.frames = m;
        if (wideLanes()) renderBedsAvx2(s, sine, run);
        else bedlanes::render<4>(s, sine, run);
    }

    noiseState = run.noise;
    motionState = run.motionState;
    motionValue = run.motionValue;
    motionCountdown = run.countdown;
}

}  // namespace vesperhymn
