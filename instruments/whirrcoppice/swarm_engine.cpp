#include "whirrcoppice/swarm_engine.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "whirrcoppice/species.h"
#include "whirrcoppice/swarm_kernel.h"

namespace whirrcoppice {

std::atomic<uint32_t> gInstanceCounter{0};

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.2831855f;
constexpr int kControlInterval = 64;  // samples between control steps

inline float clampf(float x, float lo, float hi) { return std::max(lo, std::min(hi, x)); }
inline int32_t clampi(int32_t x, int32_t lo, int32_t hi) { return std::max(lo, std::min(hi, x)); }

// 32-bit xorshift step; the per-voice random streams.
inline uint32_t xorshift(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
// Uniform in [-1, 1) and in (0, 1] from a stream state.
inline float uniformBipolar(uint32_t x) { return static_cast<float>(x >> 8) * (1.0f / 8388608.0f) - 1.0f; }
inline float uniformOpen(uint32_t x) { return static_cast<float>((x >> 8) + 1u) * (1.0f / 16777216.0f); }
// A stream never starts at 0.
inline uint32_t nonZero(uint32_t x) { return x != 0 ? x : 0x9E3779B9u; }

inline float onePole(float freq, double sampleRate) {
    return lumbra::onePoleCoef(freq, static_cast<float>(sampleRate));
}

// Sine of a phase in 0..1 cycles from the shared table.
inline float sineAt(const float* table, float phase) {
    const float x = phase * static_cast<float>(lumbra::kSinTableSize);
    const int i = static_cast<int>(x);
    const float frac = x - static_cast<float>(i);
    const int j = i & (lumbra::kSinTableSize - 1);
    return table[j] + (table[j + 1] - table[j]) * frac;
}

// Advances a phase by one increment and wraps it back into 0..1.
inline void advancePhase(float& phase, float inc) {
    phase += inc;
    if (phase >= 1.0f) {
        phase -= 1.0f;
        if (phase >= 1.0f) phase -= std::floor(phase);  // increments above a whole cycle
    }
}

// Raised-cosine edge of a chirp: 0.5 - 0.5 cos(pi * y) for y in 0..1.
inline float chirpEdge(const float* table, float y) { return 0.5f - 0.5f * sineAt(table, y * 0.5f + 0.25f); }

// One pressure pulse at distance d from its centre: (1 - (d/width)^2)^2 inside
// the pulse, 0 outside.
inline float bump(float d, float invWidth) {
    const float t = std::min(d * invWidth, 1.0f);
    const float q = 1.0f - t * t;
    return q * q;
}

// Both pressure pulses of a wing-beat period, free of DC.
[[gnu::always_inline]] inline float wingPulses(const Flyer& f) {
    const float invPw = 1.0f / f.pulseWidth;
    const float b1 = bump(std::min(f.phase, 1.0f - f.phase), invPw);
    const float b2 = bump(std::fabs(f.phase - 0.5f), invPw);
    return (b1 - f.pulseMean) + (b2 - f.pulseMean) * f.strokeWeight;
}

// One sample of the wing synthesizer after the phase has advanced: noise,
// pulses, shelf, resonance, DC block and flutter. Gives the fluttered signal.
[[gnu::always_inline]] inline float wingSample(Flyer& f, const float* sine) {
    const float n = uniformBipolar(xorshift(f.noise));
    f.noise1 += (n - f.noise1) * f.noiseCoef1;
    f.noise2 += (f.noise1 - f.noise2) * f.noiseCoef2;
    float x = f.noise2 * f.noiseGain + wingPulses(f);
    f.shelfState += (x - f.shelfState) * f.shelfCoef;
    x = (x - f.shelfState) * f.highGain + f.shelfState * f.lowGain;
    float band, low;
    f.formantFilter.tick(x, band, low);
    float y = f.formantFilter.k * band * f.formantMix + x * (1.0f - f.formantMix);
    f.dcState += (y - f.dcState) * f.dcCoef;
    y -= f.dcState;
    const float a = 1.0f - (1.0f + sineAt(sine, f.phase)) * 0.5f * f.flutter;
    return y * a;
}

// Normaliser that gives control-rate low-passed uniform noise unit variance.
inline float driftNormaliser(float rateHz, double sampleRate) {
    const float q = 1.0f - std::exp(-kTwoPi * static_cast<float>(kControlInterval) * rateHz /
                                    static_cast<float>(sampleRate));
    return 1.7320508f * std::sqrt((2.0f - q) / std::max(q, 1e-6f));
}

inline void constantPowerPan(float position, float& left, float& right) {
    if (position < -1.0f) {
        left = 1.0f;
        right = 0.0f;
    } else if (position > 1.0f) {
        left = 0.0f;
        right = 1.0f;
    } else {
        const float angle = (0.25f + 0.25f * position) * kPi;
        left = std::cos(angle);
        right = std::sin(angle);
    }
}

bool differs(float a, float b) { return !(a == b); }  // not-a-number always differs

}  // namespace

void Svf::set(float freq, float damping, float sampleRate) {
    const float w = freq / sampleRate;
    float g;
    if (w < 1e-5f) g = 3.1415926e-5f;
    else if (w > 0.49f) g = 31.820547f;
    else g = std::tan(kPi * w);
    k = damping;
    a1 = 1.0f / (1.0f + g * (g + damping));
    a2 = g * a1;
    a3 = g * a2;
}

// ---------------------------------------------------------------------------

SwarmEngine::SwarmEngine() {
    params = defaultEngineParams();
    rng.reseed(0);
    std::fill(std::begin(wingKey), std::end(wingKey), std::numeric_limits<float>::quiet_NaN());
    std::fill(std::begin(stridKey), std::end(stridKey), std::numeric_limits<float>::quiet_NaN());
}

void SwarmEngine::prepare(double rate, uint32_t /*maxFrames*/) {
    sampleRate = rate > 0.0 ? rate : 48000.0;
    sine = lumbra::sinTable();  // built here, never first on the audio thread
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    wideWings = __builtin_cpu_supports("avx2");
#endif

    const uint32_t clock =
        static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const uint32_t instance = gInstanceCounter.fetch_add(1, std::memory_order_relaxed) + 1u;
    rng.reseed(clock ^ (instance * 0x9E3779B9u));
    lastSeed = 0;

    room.lowCutHz = 40.0f;
    room.prepare(static_cast<float>(sampleRate));
    room.update();

    // Calibrations depend on the sample rate: redo them for the new one.
    std::fill(std::begin(wingKey), std::end(wingKey), std::numeric_limits<float>::quiet_NaN());
    std::fill(std::begin(stridKey), std::end(stridKey), std::numeric_limits<float>::quiet_NaN());

    prepared = true;
    reset();
    updateFilters();
}

void SwarmEngine::reset() {
    for (Voice& v : voices) {
        v.active = 0;
        v.env.level = 0.0f;
        v.env.stage = lumbra::Adsr::Idle;
        v.env.bendActive = 0;
        v.flyerCount = 0;
        v.callerCount = 0;
        for (Flyer& f : v.flyers) f.active = 0;
        for (Flyer& f : v.passes) f.active = 0;
        for (Stridulator& c : v.callers) c.active = 0;
        v.passCountdown = 0.0;
        v.sampleCounter = 0;
        for (int ch = 0; ch < 2; ++ch) {
            v.bedFilter[ch].clear();
            v.bedLowpass[ch].state = 0.0f;
        }
    }
    if (prepared) room.clear();
    for (int ch = 0; ch < 2; ++ch) {
        outFilter[ch].clear();
        outHighpass[ch][0].state = outHighpass[ch][1].state = 0.0f;
        airFilter[ch][0].state = airFilter[ch][1].state = 0.0f;
        tiltFilter[ch].state = 0.0f;
    }
    // The filter coefficients of the last setParams stay in place.
    silentSeconds = 0.0f;
    eventCounter = 0;
}

void SwarmEngine::setParams(const EngineParams& record) {
    params = record;
    if (params.seed != lastSeed) {
        lastSeed = params.seed;
        if (lastSeed > 0) rng.reseed(static_cast<uint32_t>(lastSeed) * 0x9E3779B1u + 12345u);
    }
    if (prepared) updateFilters();
}

// ---------------------------------------------------------------------------
// Parameter-derived values

void SwarmEngine::updateWingValues() {
    const float sr = static_cast<float>(sampleRate);
    const Species& row = speciesRow(params.species);
    beatRate = clampf(std::exp2(params.rateShift / 12.0f) * row.wingBeatHz, 20.0f, 0.2f * sr);
    const float p = 0.025f * (row.tiltDb + 18.0f * clampf(params.tilt, -1.0f, 1.0f));
    lowGain = std::pow(10.0f, p);
    highGain = std::pow(10.0f, -p);
    formantHz = clampf(std::exp2(params.formant / 12.0f) * row.formantHz, 40.0f, 0.45f * sr);
    resonance = clampf(row.resonance + 0.4f * clampf(params.resonance, -1.0f, 1.0f), 0.0f, 0.97f);
    formantMix = clampf(row.formantMix, 0.0f, 1.0f);
    const float bite = clampf(params.bite, 0.0f, 1.0f);
    pulseWidth = clampf(std::max(1.25f * beatRate / sr, 0.45f * std::pow(0.02f, bite)), 0.004f, 0.45f);
    pulseMean = 1.0666667f * pulseWidth;
    noiseCorner = clampf(0.36f * beatRate / pulseWidth, 80.0f, 0.45f * sr);
    hnr = row.hnrDb - 12.0f * (clampf(params.rasp, 0.0f, 1.0f) - 0.5f);
}

void SwarmEngine::updateFilters() {
    const float sr = static_cast<float>(sampleRate);

    updateWingValues();

    const float hp = onePole(params.highpass, sampleRate);
    for (auto& channel : outHighpass)
        for (auto& stage : channel) stage.coef = hp;

    float fc = params.filterCutoff;
    if (fc < 19000.0f) {
        filterOn = 1;
        fc = clampf(fc, 20.0f, 0.45f * sr);
    } else {
        filterOn = params.filterType != 0;
        fc = std::min(fc, 0.45f * sr);
    }
    const float filterK = svfDamping(params.filterReso);
    for (Svf& f : outFilter) f.set(fc, filterK, sr);

    float d = params.distance;
    float level, tiltCorner;
    if (d < 0.0f) {
        airOn = 0;
        level = 1.0f;
        tiltCorner = 4000.0f;
    } else if (d > 1.0f) {
        d = 1.0f;
        airOn = 1;
        level = 0.55f;
        tiltCorner = 800.0f;
    } else {
        airOn = d > 0.001f;
        level = 1.0f - 0.45f * d;
        tiltCorner = 4000.0f - 3200.0f * d;
    }
    if (airOn) {
        const float corner =
            clampf(20000.0f * std::pow(0.08f, (0.65f * params.air + 0.35f) * d), 700.0f, 20000.0f);
        const float c = onePole(corner, sampleRate);
        for (auto& channel : airFilter)
            for (auto& stage : channel) stage.coef = c;
    }
    const float tc = onePole(tiltCorner, sampleRate);
    tiltFilter[0].coef = tiltFilter[1].coef = tc;
    distanceLevel = level;

    const float size = clampf(params.spaceSize, 0.0f, 1.0f);
    const float damping = clampf(params.spaceDamping, 0.0f, 1.0f);
    if (room.size != size || room.damping != damping || room.early != 0.25f) {
        room.size = size;
        room.damping = damping;
        room.early = 0.25f;
        room.update();
    }

    const float fb = clampf(params.bedTone, 60.0f, 0.45f * sr);
    const float bedCoef = onePole(std::max(40.0f, 0.5f * fb), sampleRate);
    for (Voice& v : voices) {
        for (int ch = 0; ch < 2; ++ch) {
            v.bedFilter[ch].set(fb, 1.703f, sr);
            v.bedLowpass[ch].coef = bedCoef;
        }
    }

    // Stridulation calibration.
    const float sKey[9] = {params.carrier,    params.carrierQ, params.pulseRate,
                           params.scrape,     params.echemeRate, params.duty,
                           params.stridSpread, static_cast<float>(params.chorus), params.wanderRate};
    bool stridChanged = false;
    for (int i = 0; i < 9; ++i) stridChanged |= differs(sKey[i], stridKey[i]);
    if (stridChanged) {
        std::copy(std::begin(sKey), std::end(sKey), std::begin(stridKey));
        const float r = calibrateStrid();
        stridNorm = r < 1e-6f ? 1000000.0f : 1.0f / r;
        ++stridGeneration;
    }

    // Wing calibration.
    const float wKey[14] = {beatRate,      lowGain,        highGain,          formantHz,
                            resonance,     pulseWidth,     hnr,               params.stroke,
                            params.flutter, params.width,  params.wanderRate, params.spread,
                            static_cast<float>(params.count), params.roamRate};
    bool wingChanged = false;
    for (int i = 0; i < 14; ++i) wingChanged |= differs(wKey[i], wingKey[i]);
    if (wingChanged) {
        std::copy(std::begin(wKey), std::end(wKey), std::begin(wingKey));
        ++wingGeneration;
        float toneRms = 0.0f, noiseRms = 0.0f;
        calibrate(toneRms, noiseRms);
        noiseGain = std::pow(10.0f, -hnr / 20.0f) * toneRms / std::max(noiseRms, 1e-6f);
        const float noisePart = noiseGain * noiseRms;
        const float total = std::sqrt(noisePart * noisePart + toneRms * toneRms);
        individualNorm = total < 1e-5f ? 100000.0f : 1.0f / total;
    }
    swarmNorm = individualNorm / std::sqrt(0.4908f * static_cast<float>(clampi(params.count, 1, 64)));
}

void SwarmEngine::calibrate(float& toneRms, float& noiseRms) const {
    const float sr = static_cast<float>(sampleRate);
    // Two copies of one individual at the swarm rate: the pulse path and the
    // noise path, each with its own filters.
    Flyer tone;
    tone.phase = 0.0f;
    tone.pulseWidth = clampf(std::max(1.25f * beatRate / sr, pulseWidth), 0.004f, 0.45f);
    tone.pulseMean = 1.0666667f * tone.pulseWidth;
    tone.strokeWeight = clampf(params.stroke, 0.0f, 1.0f);
    tone.flutter = clampf(params.flutter, 0.0f, 1.0f);
    tone.shelfCoef = onePole(300.0f, sampleRate);
    tone.dcCoef = onePole(30.0f, sampleRate);
    tone.lowGain = lowGain;
    tone.highGain = highGain;
    tone.formantMix = formantMix;
    tone.formantFilter.set(formantHz, svfDamping(resonance), sr);
    Flyer noisy = tone;
    const float noiseCoef = onePole(noiseCorner, sampleRate);

    auto shape = [](Flyer& f, float x, float flutterGain) {
        f.shelfState += (x - f.shelfState) * f.shelfCoef;
        x = (x - f.shelfState) * f.highGain + f.shelfState * f.lowGain;
        float band, low;
        f.formantFilter.tick(x, band, low);
        float y = f.formantFilter.k * band * f.formantMix + x * (1.0f - f.formantMix);
        f.dcState += (y - f.dcState) * f.dcCoef;
        y -= f.dcState;
        return y * flutterGain;
    };

    uint32_t stream = 0xC0FFEEu;
    float noise1 = 0.0f, noise2 = 0.0f;
    const float inc = beatRate / sr;
    double toneSum = 0.0, noiseSum = 0.0;
    for (int n = 0; n < 5120; ++n) {
        advancePhase(tone.phase, inc);
        const float nv = uniformBipolar(xorshift(stream));
        noise1 += (nv - noise1) * noiseCoef;
        noise2 += (noise1 - noise2) * noiseCoef;
        const float p = wingPulses(tone);
        const float a = 1.0f - (1.0f + sineAt(sine, tone.phase)) * 0.5f * tone.flutter;
        const float t = shape(tone, p, a);
        const float z = shape(noisy, noise2, a);
        if (n >= 1024) {
            toneSum += static_cast<double>(t) * t;
            noiseSum += static_cast<double>(z) * z;
        }
    }
    toneRms = static_cast<float>(std::sqrt(toneSum / 4096.0));
    noiseRms = static_cast<float>(std::sqrt(noiseSum / 4096.0));
}

float SwarmEngine::calibrateStrid() const {
    const float sr = static_cast<float>(sampleRate);
    Svf body;
    body.set(clampf(params.carrier, 200.0f, 0.45f * sr), 1.0f / clampf(params.carrierQ, 1.0f, 50.0f), sr);
    const float step = clampf(params.pulseRate, 1.0f, 2000.0f) / sr;
    const float share = clampf(params.scrape, 0.0f, 1.0f);
    uint32_t stream = 6036906u;
    float phase = 0.0f;
    double sum = 0.0;
    float peak = 0.0f;
    for (int n = 0; n < 10240; ++n) {
        phase += step;
        float drive = 0.0f;
        if (phase >= 1.0f) {
            phase -= 1.0f;
            drive = 0.2f * uniformBipolar(xorshift(stream));
        } else if (phase < share) {
            drive = 0.2f * uniformBipolar(xorshift(stream));
        }
        float band, low;
        body.tick(drive, band, low);
        if (n >= 2048) {
            sum += static_cast<double>(band) * band;
            peak = std::max(peak, std::fabs(band));
        }
    }
    const float rms = static_cast<float>(std::sqrt(sum / 8192.0));
    return std::max(0.02f * peak, rms);
}

// ---------------------------------------------------------------------------
// Notes

bool SwarmEngine::matches(const Voice& v, int16_t port, int16_t channel, int16_t key, int32_t noteId) const {
    if (!v.active) return false;
    if (noteId >= 0) return v.noteId == noteId;
    return (port == -1 || v.port == port) && (channel == -1 || v.channel == channel) &&
           (key == -1 || v.key == key);
}

void SwarmEngine::noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity) {
    int slot = -1;
    for (int i = 0; i < kVoices; ++i) {
        if (!voices[i].active) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < kVoices; ++i)
            if (voices[i].env.level < voices[slot].env.level) slot = i;
    }
    Voice& v = voices[slot];
    v.active = 1;
    v.port = port;
    v.channel = channel;
    v.key = key;
    v.noteId = noteId;
    const float vel = static_cast<float>(std::clamp(velocity, 0.0, 1.0));
    v.velocity = vel;

    // The level is kept: a stolen or re-struck voice rises from where it is.
    v.env.configure(params.attack, params.decay, params.release, params.sustain, params.attackCurve,
                    params.decayCurve, params.releaseCurve, static_cast<float>(sampleRate));
    v.env.gateOn();

    const float velSwarm = (vel - 1.0f) * clampf(params.velToSwarm, 0.0f, 1.0f);
    startVoice(v, slot, velSwarm);
}

void SwarmEngine::noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    for (Voice& v : voices)
        if (matches(v, port, channel, key, noteId) && v.env.stage != lumbra::Adsr::Idle) v.env.gateOff();
}

void SwarmEngine::choke(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    for (Voice& v : voices) {
        if (!matches(v, port, channel, key, noteId)) continue;
        v.env.level = 0.0f;
        v.env.stage = lumbra::Adsr::Idle;
        v.env.bendActive = 0;
        v.active = 0;
    }
}

void SwarmEngine::allSoundOff() {
    for (Voice& v : voices) {
        v.env.level = 0.0f;
        v.env.stage = lumbra::Adsr::Idle;
        v.env.bendActive = 0;
        v.active = 0;
        for (Flyer& f : v.flyers) f.active = 0;
        for (Flyer& f : v.passes) f.active = 0;
        for (Stridulator& c : v.callers) c.active = 0;
        v.flyerCount = 0;
        v.callerCount = 0;
    }
}

// ---------------------------------------------------------------------------
// Voices, individuals, passes and callers

void SwarmEngine::startVoice(Voice& v, int slot, float velSwarm) {
    const uint32_t d = static_cast<uint32_t>(static_cast<int32_t>(v.key)) * 40503u +
                       static_cast<uint32_t>(slot) * 0x9E3779B1u + 1u;
    v.seed = d;

    v.flyerCount = 0;
    refreshSwarmSize(v, velSwarm);

    for (Flyer& p : v.passes) p.active = 0;

    const float w = params.width;
    for (int s = 0; s < Voice::kMaxCallers; ++s) {
        Stridulator& c = v.callers[s];
        uint32_t x = nonZero((static_cast<uint32_t>(s + 3) * 0x9E3779B9u) ^ d);
        c.carrierTrait = uniformBipolar(xorshift(x));
        c.pulseTrait = uniformBipolar(xorshift(x));
        c.chirpTrait = uniformBipolar(xorshift(x));
        c.dutyTrait = uniformBipolar(xorshift(x));
        c.clickPhase = uniformOpen(xorshift(x));
        c.chirpPhase = uniformOpen(xorshift(x));
        c.loudness = 0.5f + 0.5f * uniformOpen(xorshift(x));
        c.noise = xorshift(x);
        float q = uniformBipolar(c.noise);
        if (w < 0.0f) q = 0.0f;
        else if (w <= 1.0f) q *= w;
        constantPowerPan(q, c.panLeft, c.panRight);
        c.resonator.clear();
    }
    refreshStrid(v);

    for (int ch = 0; ch < 2; ++ch) {
        v.bedFilter[ch].clear();
        v.bedLowpass[ch].state = 0.0f;
    }
    v.bedNoise = nonZero(d ^ 0xB5297A4Du);
    v.passNoise = nonZero(d ^ 0x68E31DA4u);
    xorshift(v.passNoise);
    v.passCountdown = sampleRate / std::max(params.flybyRate, 0.01f) *
                      (0.05f + 0.6f * uniformOpen(v.passNoise));

    v.sampleCounter = 0;
    v.wingGeneration = wingGeneration;
}

int32_t SwarmEngine::individualBudget() const { return clampi(params.maxVoices, 8, 256); }

void SwarmEngine::refreshSwarmSize(Voice& v, float velSwarm) {
    const float scaled = static_cast<float>(clampi(params.count, 1, 64)) * (1.0f + 0.6f * velSwarm);
    const int32_t target = clampi(static_cast<int32_t>(std::round(scaled)), 1, Voice::kMaxFlyers);
    int32_t others = 0;
    for (const Voice& o : voices)
        if (&o != &v && o.active) others += o.flyerCount;
    const int32_t n = std::max(1, std::min(target, individualBudget() - others));
    for (int32_t s = v.flyerCount; s < n; ++s) {
        Flyer& f = v.flyers[s];
        f.noise = nonZero(static_cast<uint32_t>(s) * 0x85EBCA77u + v.seed);
        configureFlyer(f, v, false, velSwarm);
    }
    for (int32_t s = n; s < Voice::kMaxFlyers; ++s) v.flyers[s].active = 0;
    v.flyerCount = n;
}

void SwarmEngine::configureFlyer(Flyer& f, const Voice& v, bool isPass, float velSwarm) const {
    uint32_t x = f.noise;
    const float u1 = uniformBipolar(xorshift(x));
    const float u2 = uniformBipolar(xorshift(x));
    f.scatter = clampf(0.5f * (u1 + u2), -1.0f, 1.0f);
    f.panTrait = uniformBipolar(xorshift(x));
    f.gainTrait = uniformOpen(xorshift(x));
    f.noise = xorshift(x);
    f.phase = uniformOpen(f.noise);

    f.rateMul = 1.0f;
    f.roamGain = 1.0f;
    f.noise1 = f.noise2 = 0.0f;
    f.shelfState = 0.0f;
    f.formantFilter.clear();
    f.dcState = 0.0f;
    f.wanderState = 0.0f;
    f.roamState = 0.0f;
    for (int i = 0; i < 2; ++i) f.airLeft[i].state = f.airRight[i].state = 0.0f;
    f.shelfCoef = onePole(300.0f, sampleRate);
    f.dcCoef = onePole(30.0f, sampleRate);
    f.isPass = isPass;

    if (isPass) {
        f.speed = clampf(params.flybySpeed, 0.05f, 40.0f);
        f.closest = std::max(0.02f, clampf(params.flybyPass, 0.05f, 12.0f) * f.speed / 3.4641f);
        const float rise = std::pow(10.0f, params.flybyRise / 10.0f) - 1.0f;
        float rho;
        if (params.flybyRise < 0.0f || rise < 0.01f) rho = 0.1f;
        else if (params.flybyRise > 48.0f) rho = 251.1867f;
        else rho = std::sqrt(rise);
        const float t = f.closest / f.speed * rho;
        f.passTime = -t;
        f.passEnd = t;
        f.sweep = clampf(params.flybySweep, 0.0f, 1.0f);
        f.gain = 1.0f;
        f.panLeft = f.panRight = 0.70710677f;
    } else {
        f.passTime = f.passEnd = f.closest = f.speed = f.sweep = 0.0f;
    }
    refreshFlyer(f, v, velSwarm);
    f.active = 1;
}

void SwarmEngine::refreshFlyer(Flyer& f, const Voice& v, float velSwarm) const {
    const float sr = static_cast<float>(sampleRate);
    const float cents = f.scatter * clampf(params.spread, 0.0f, 400.0f) / 1.349f / 100.0f;
    float rate = std::exp2((static_cast<float>(v.key) - 60.0f + cents) / 12.0f) * beatRate *
                 (1.0f + 0.25f * velSwarm);
    rate = clampf(rate, 20.0f, 0.2f * sr);
    f.rate = rate;
    if (!f.isPass) {
        constantPowerPan(f.panTrait * clampf(params.width, 0.0f, 1.0f), f.panLeft, f.panRight);
        f.gain = 0.35f + 0.65f * f.gainTrait;
    }
    f.pulseWidth = clampf(std::max(1.25f * rate / sr, pulseWidth), 0.004f, 0.45f);
    f.pulseMean = 1.0666667f * f.pulseWidth;
    f.strokeWeight = clampf(params.stroke, 0.0f, 1.0f);
    const float nc = onePole(clampf(0.36f * rate / f.pulseWidth, 80.0f, 0.45f * sr), sampleRate);
    f.noiseCoef1 = f.noiseCoef2 = nc;
    f.noiseGain = noiseGain;
    f.flutter = clampf(params.flutter, 0.0f, 1.0f);
    f.lowGain = lowGain;
    f.highGain = highGain;
    f.formantMix = formantMix;
    f.formantFilter.set(formantHz, svfDamping(resonance), sr);
    const double controlRate = sampleRate / kControlInterval;
    f.wanderCoef = onePole(clampf(params.wanderRate, 0.05f, 40.0f), controlRate);
    f.roamCoef = onePole(clampf(params.roamRate, 0.02f, 40.0f), controlRate);
}

void SwarmEngine::refreshStrid(Voice& v) const {
    const float sr = static_cast<float>(sampleRate);
    const float base =
        clampf(std::exp2((static_cast<float>(v.key) - 60.0f) / 12.0f) * params.carrier, 200.0f, 0.45f * sr);
    const float k = 1.0f / clampf(params.carrierQ, 1.0f, 50.0f);
    const float sc = clampf(params.stridSpread, 0.0f, 1.0f);
    const int32_t n = clampi(params.chorus, 1, Voice::kMaxCallers);
    const float driftCoef = onePole(clampf(params.wanderRate, 0.05f, 40.0f), sampleRate / kControlInterval);
    v.callerCount = n;
    for (int32_t s = 0; s < n; ++s) {
        Stridulator& c = v.callers[s];
        c.carrierHz = clampf((1.0f + 0.03f * sc * c.carrierTrait) * base, 200.0f, 0.45f * sr);
        c.resonator.set(c.carrierHz, k, sr);
        c.clickStep = clampf((1.0f + 0.3f * sc * c.pulseTrait) * params.pulseRate, 1.0f, 2000.0f) / sr;
        c.chirpBase = clampf((1.0f + 0.45f * sc * c.chirpTrait) * params.echemeRate, 0.05f, 80.0f) / sr;
        c.chirpStep = std::min(c.chirpBase * c.driftMul, 0.5f);
        c.driftCoef = driftCoef;
        c.duty = clampf((1.0f + 0.35f * sc * c.dutyTrait) * params.duty, 0.02f, 0.98f);
        c.active = 1;
    }
    for (int32_t s = n; s < Voice::kMaxCallers; ++s) v.callers[s].active = 0;
    v.stridGeneration = stridGeneration;
}

bool SwarmEngine::spawnPass(Voice& v, float velSwarm) {
    for (Flyer& p : v.passes) {
        if (p.active) continue;
        p.noise = rng.next() | 1u;
        configureFlyer(p, v, true, velSwarm);
        ++eventCounter;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Rendering

void SwarmEngine::processVoice(Voice& v, float* left, float* right, uint32_t frames) {
    const float sr = static_cast<float>(sampleRate);
    const float invSr = 1.0f / sr;

    VoiceBlock b;
    b.velLevel = 1.0f - clampf(params.velToLevel, 0.0f, 1.0f) * (1.0f - v.velocity);
    b.velSwarm = (v.velocity - 1.0f) * clampf(params.velToSwarm, 0.0f, 1.0f);
    b.swarmGain = params.swarmLevel * swarmNorm * b.velLevel;
    b.flybyGain = params.flybyLevel * individualNorm * b.velLevel;
    const float mw = driftNormaliser(clampf(params.wanderRate, 0.05f, 40.0f), sampleRate);
    b.wanderDepth = clampf(params.wander, 0.0f, 200.0f) / 1200.0f * mw;
    const float mr = driftNormaliser(clampf(params.roamRate, 0.02f, 40.0f), sampleRate);
    const float roamP = clampf(params.roam, 0.0f, 12.0f) * 0.1660964f;
    b.roamDepth = mr * roamP;
    b.roamLimit = 1.6f * roamP;
    b.roamComp = 0.6931472f * roamP * roamP;
    b.meanInterval = sampleRate / std::max(params.flybyRate, 0.005f);
    b.flybyOn = params.flybyLevel > 1e-5f;
    b.callerGain = params.stridLevel * b.velLevel / std::sqrt(static_cast<float>(std::max(params.chorus, 1)));
    b.callersOn = b.callerGain > 1e-6f;
    b.scrape = clampf(params.scrape, 0.0f, 1.0f);
    b.driftDepth = 8.0f * b.wanderDepth;
    b.bedGain = params.bedLevel * b.velLevel;
    b.bedOn = b.bedGain > 1e-6f;
    b.bedMix = clampf(0.5f * params.bedTilt + 0.5f, 0.0f, 1.0f);

    // The block is cut at the voice's control steps (every 64 of its own
    // samples). Within a segment every source renders on its own into the
    // segment sums, in the same order as a per-sample loop would add them.
    float envBuf[kControlInterval];
    float sumL[kControlInterval], sumR[kControlInterval];
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t toControl = kControlInterval - v.sampleCounter % kControlInterval;
        const uint32_t n = std::min(frames - done, toControl);
        uint32_t live = n;
        bool ended = false;
        for (uint32_t j = 0; j < n; ++j) {
            envBuf[j] = v.env.step();
            if (v.env.stage == lumbra::Adsr::Idle) {
                live = j;
                ended = true;
                break;
            }
        }
        if (live > 0) {
            if (v.sampleCounter % kControlInterval == 0) controlStep(v, b);
            std::fill(sumL, sumL + live, 0.0f);
            std::fill(sumR, sumR + live, 0.0f);

            int32_t s = 0;
            if (v.flyerCount >= 4) {
                alignas(16) float laneL[4 * kControlInterval];
                alignas(16) float laneR[4 * kControlInterval];
                std::fill(laneL, laneL + 4 * live, 0.0f);
                std::fill(laneR, laneR + 4 * live, 0.0f);
#if defined(__x86_64__) || defined(__i386__)
                if (wideWings) {
                    for (; s + 8 <= v.flyerCount; s += 8)
                        renderWingsAvx2(&v.flyers[s], sine, invSr, laneL, laneR, live);
                    for (; s + 4 <= v.flyerCount; s += 4)
                        renderWings4Avx2(&v.flyers[s], sine, invSr, laneL, laneR, live);
                }
#endif
                for (; s + 4 <= v.flyerCount; s += 4) renderIndividuals4(&v.flyers[s], laneL, laneR, live);
                for (uint32_t j = 0; j < live; ++j) {
                    const float* l = laneL + 4 * j;
                    const float* r = laneR + 4 * j;
                    sumL[j] = (l[0] + l[1]) + (l[2] + l[3]);
                    sumR[j] = (r[0] + r[1]) + (r[2] + r[3]);
                }
            }
            for (; s < v.flyerCount; ++s)
                renderIndividual(v.flyers[s], v.flyers[s].rate * v.flyers[s].rateMul * invSr, sumL, sumR, live);
            for (uint32_t j = 0; j < live; ++j) {
                sumL[j] *= b.swarmGain;
                sumR[j] *= b.swarmGain;
            }
            for (Flyer& p : v.passes)
                if (p.active) renderPass(p, b.flybyGain, sumL, sumR, live);
            if (b.callersOn) {
                for (int32_t s = 0; s < v.callerCount; ++s)
                    renderCaller(v.callers[s], b.callerGain, b.scrape, sumL, sumR, live);
            }
            if (b.bedOn) renderBed(v, b.bedGain, b.bedMix, sumL, sumR, live);

            float* outL = left + done;
            float* outR = right + done;
            for (uint32_t j = 0; j < live; ++j) {
                outL[j] += sumL[j] * envBuf[j];
                outR[j] += sumR[j] * envBuf[j];
            }
            v.sampleCounter += live;
            done += live;
        }
        if (ended) {
            v.active = 0;  // the envelope ended: the rest of the block stays silent
            break;
        }
    }
}

void SwarmEngine::controlStep(Voice& v, const VoiceBlock& b) {
    if (v.stridGeneration != stridGeneration) refreshStrid(v);
    if (v.wingGeneration != wingGeneration) {
        v.wingGeneration = wingGeneration;
        refreshSwarmSize(v, b.velSwarm);
        for (int32_t s = 0; s < v.flyerCount; ++s) refreshFlyer(v.flyers[s], v, b.velSwarm);
        for (Flyer& p : v.passes)
            if (p.active) refreshFlyer(p, v, b.velSwarm);
    }
    for (int32_t s = 0; s < v.flyerCount; ++s) {
        Flyer& f = v.flyers[s];
        const float u1 = uniformBipolar(xorshift(f.noise));
        const float u2 = uniformBipolar(xorshift(f.noise));
        f.wanderState += (u1 - f.wanderState) * f.wanderCoef;
        f.rateMul = std::exp2(f.wanderState * b.wanderDepth);
        f.roamState += (u2 - f.roamState) * f.roamCoef;
        const float g = clampf(f.roamState * b.roamDepth, -b.roamLimit, b.roamLimit);
        f.roamGain = std::exp2(g - b.roamComp);
    }
    if (b.callersOn) {
        for (int32_t s = 0; s < v.callerCount; ++s) {
            Stridulator& c = v.callers[s];
            const float u = uniformBipolar(xorshift(c.noise));
            c.driftState += (u - c.driftState) * c.driftCoef;
            c.driftMul = std::exp2(c.driftState * b.driftDepth);
            // A chirp rate beyond half the sample rate means nothing; the cap
            // keeps extreme drifts from running the phase to infinity.
            c.chirpStep = std::min(c.chirpBase * c.driftMul, 0.5f);
        }
    }
    for (Flyer& p : v.passes) {
        if (!p.active) continue;
        const float u = uniformBipolar(xorshift(p.noise));
        p.wanderState += (u - p.wanderState) * p.wanderCoef;
        p.rateMul = std::exp2(p.wanderState * b.wanderDepth);
        const float x = p.speed * p.passTime;
        const float dist = std::sqrt(p.closest * p.closest + x * x);
        const float corner = clampf(20000.0f * std::exp(-0.05f * (dist - p.closest)), 900.0f, 20000.0f);
        const float c = onePole(corner, sampleRate);
        p.airLeft[0].coef = p.airLeft[1].coef = p.airRight[0].coef = p.airRight[1].coef = c;
    }
    v.passCountdown -= kControlInterval;
    if (v.passCountdown <= 0.0 && b.flybyOn) {
        spawnPass(v, b.velSwarm);
        const float h = uniformOpen(xorshift(v.passNoise));
        float e = h < 1e-6f ? 13.815510749816895f : -std::log(h);
        e = std::max(e, 0.05f);
        v.passCountdown = static_cast<double>(e) * b.meanInterval;
    }
}

void SwarmEngine::renderIndividual(Flyer& flyer, float inc, float* sumL, float* sumR, uint32_t n) const {
    Flyer f = flyer;  // a local copy keeps the synthesizer's state in registers
    const float level = f.gain * f.roamGain;
    const float gl = level * f.panLeft, gr = level * f.panRight;
    for (uint32_t j = 0; j < n; ++j) {
        advancePhase(f.phase, inc);
        const float out = wingSample(f, sine);
        sumL[j] += out * gl;
        sumR[j] += out * gr;
    }
    flyer = f;
}

void SwarmEngine::renderIndividuals4(Flyer* fl, float* laneSumL, float* laneSumR, uint32_t n) const {
    wing::render<4>(fl, sine, 1.0f / static_cast<float>(sampleRate), laneSumL, laneSumR, n);
}

void SwarmEngine::renderPass(Flyer& p, float flybyGain, float* sumL, float* sumR, uint32_t n) const {
    if (n == 0) return;
    const float invSr = 1.0f / static_cast<float>(sampleRate);
    // The trajectory depends on the pass time alone, so it is worked out for
    // the whole segment first, four samples at a time; the synthesis then
    // steps sample by sample. The pass ends after the sample whose time
    // reaches its end.
    typedef float F4 __attribute__((vector_size(16)));
    const auto sqrt4 = [](F4 v) {
#if defined(__SSE__)
        return reinterpret_cast<F4>(_mm_sqrt_ps(reinterpret_cast<__m128>(v)));
#else
        for (int l = 0; l < 4; ++l) v[l] = std::sqrt(v[l]);
        return v;
#endif
    };
    alignas(16) float time[kControlInterval + 4];
    uint32_t live = 0;
    {
        float t = p.passTime;
        while (live < n) {
            time[live++] = t;
            t += invSr;
            if (t >= p.passEnd) break;
        }
        for (uint32_t j = live; j < ((live + 3) & ~3u); ++j) time[j] = t;
    }
    alignas(16) float inc[kControlInterval + 4], nearness[kControlInterval + 4], cycles[kControlInterval + 4];
    const float baseRate = p.rate * p.rateMul;
    const float speed = p.speed, closest = p.closest, sweep = p.sweep;
    for (uint32_t j = 0; j < live; j += 4) {
        F4 t;
        __builtin_memcpy(&t, time + j, sizeof t);
        const F4 x = speed * t;
        const F4 dist = sqrt4(closest * closest + x * x);
        const F4 vr = speed * speed * t / dist;
        const F4 doppler = 343.0f + vr < 1.0f ? F4{} + 343.0f : 343.0f / (343.0f + vr);
        const F4 step = baseRate * doppler * invSr;
        const F4 ratio = closest / dist;
        const F4 cyc = 0.125f + 0.125f * (x / dist * sweep);
        __builtin_memcpy(inc + j, &step, sizeof step);
        __builtin_memcpy(nearness + j, &ratio, sizeof ratio);
        __builtin_memcpy(cycles + j, &cyc, sizeof cyc);
    }
    for (uint32_t j = 0; j < live; ++j) {
        advancePhase(p.phase, inc[j]);
        const float level = wingSample(p, sine) * nearness[j] * flybyGain;
        // Bearing pan from the sine table: theta = (0.25 + 0.25 b) pi, in cycles
        // theta / 2pi; |b| <= 1 here since |x| <= dist and the sweep is 0..1.
        const float gl = sineAt(sine, cycles[j] + 0.25f);
        const float gr = sineAt(sine, cycles[j]);
        sumL[j] += p.airLeft[1].lowpass(p.airLeft[0].lowpass(level * gl));
        sumR[j] += p.airRight[1].lowpass(p.airRight[0].lowpass(level * gr));
    }
    p.passTime = time[live - 1] + invSr;
    if (p.passTime >= p.passEnd) p.active = 0;
}

void SwarmEngine::renderCaller(Stridulator& c, float callerGain, float scrape, float* sumL, float* sumR,
                               uint32_t n) const {
    const float gl = c.loudness * callerGain * c.panLeft;
    const float gr = c.loudness * callerGain * c.panRight;
    for (uint32_t j = 0; j < n; ++j) {
        c.chirpPhase += c.chirpStep;
        if (c.chirpPhase >= 1.0f) c.chirpPhase -= 1.0f;
        float env = 0.0f;
        if (c.chirpPhase < c.duty) {
            const float x = c.chirpPhase / c.duty;
            if (x < 0.12f) env = chirpEdge(sine, x / 0.12f);
            else if (x > 0.88f) env = chirpEdge(sine, (1.0f - x) / 0.12f);
            else env = 1.0f;
        }
        float drive = 0.0f;
        c.clickPhase += c.clickStep;
        if (c.clickPhase >= 1.0f) {
            c.clickPhase -= 1.0f;
            c.clickLevel = (0.5f + 0.5f * uniformOpen(xorshift(c.noise))) * stridNorm;
            drive = 0.2f * c.clickLevel * uniformBipolar(xorshift(c.noise));
        } else if (c.clickPhase < scrape) {
            drive = 0.2f * c.clickLevel * uniformBipolar(xorshift(c.noise));
        }
        // A closed chirp over a body that has rung down costs nothing more.
        if (env <= 0.0f && std::fabs(c.resonator.ic1) <= 1e-6f && std::fabs(c.resonator.ic2) <= 1e-6f) continue;
        float band, low;
        c.resonator.tick(drive * env, band, low);
        sumL[j] += band * gl;
        sumR[j] += band * gr;
    }
}

void SwarmEngine::renderBed(Voice& v, float bedGain, float bedMix, float* sumL, float* sumR, uint32_t n) const {
    for (uint32_t j = 0; j < n; ++j) {
        const float nl = uniformBipolar(xorshift(v.bedNoise));
        const float nr = uniformBipolar(xorshift(v.bedNoise));
        float band, low;
        v.bedFilter[0].tick(nl, band, low);
        float bp = 1.703f * band;
        float lp = v.bedLowpass[0].lowpass(bp);
        sumL[j] += (lp * bedMix + bp * (1.0f - bedMix)) * bedGain;
        v.bedFilter[1].tick(nr, band, low);
        bp = 1.703f * band;
        lp = v.bedLowpass[1].lowpass(bp);
        sumR[j] += (lp * bedMix + bp * (1.0f - bedMix)) * bedGain;
    }
}

void SwarmEngine::processOutputChain(float* left, float* right, uint32_t frames) {
    const float amount = clampf(params.spaceAmount, 0.0f, 1.0f);
    const bool roomOn = amount > 0.001f;
    const float dryShare = 1.0f - 0.6f * amount;
    const float d = std::min(params.distance, 1.0f);
    const bool tiltOn = params.distance > 0.001f;
    const int type = params.filterType;
    const bool filterRuns = filterOn && type >= 0 && type <= 3;
    const float gain = params.gain;

    // Each stage only looks at its own input sample and its own state, so the
    // chain runs stage by stage over the block: distance, then the room, then
    // the filter, highpass, gain and clipper. Both channels step together.
    {
        lumbra::OnePole airL0 = airFilter[0][0], airL1 = airFilter[0][1], tiltL = tiltFilter[0];
        lumbra::OnePole airR0 = airFilter[1][0], airR1 = airFilter[1][1], tiltR = tiltFilter[1];
        const float level = distanceLevel;
        for (uint32_t i = 0; i < frames; ++i) {
            float l = left[i] * level;
            float r = right[i] * level;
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
        airFilter[0][0] = airL0;
        airFilter[0][1] = airL1;
        tiltFilter[0] = tiltL;
        airFilter[1][0] = airR0;
        airFilter[1][1] = airR1;
        tiltFilter[1] = tiltR;
    }
    if (roomOn) {
        constexpr uint32_t kChunk = 128;
        float wetL[kChunk], wetR[kChunk];
        for (uint32_t done = 0; done < frames; done += kChunk) {
            const uint32_t n = std::min(frames - done, kChunk);
            float* l = left + done;
            float* r = right + done;
            room.process(l, r, wetL, wetR, n);
            for (uint32_t i = 0; i < n; ++i) {
                l[i] = wetL[i] * amount + l[i] * dryShare;
                r[i] = wetR[i] * amount + r[i] * dryShare;
            }
        }
    }
    {
        Svf fl = outFilter[0], fr = outFilter[1];
        lumbra::OnePole hl1 = outHighpass[0][0], hl2 = outHighpass[0][1];
        lumbra::OnePole hr1 = outHighpass[1][0], hr2 = outHighpass[1][1];
        const auto filter = [type](Svf& f, float y) {
            float band, low;
            f.tick(y, band, low);
            switch (type) {
                case 0: return low;
                case 1: return f.k * band;
                case 2: return y - f.k * band - low;
                default: return y - f.k * band;
            }
        };
        for (uint32_t i = 0; i < frames; ++i) {
            float l = left[i];
            float r = right[i];
            if (filterRuns) {
                l = filter(fl, l);
                r = filter(fr, r);
            }
            l -= hl1.lowpass(l);
            r -= hr1.lowpass(r);
            l -= hl2.lowpass(l);
            r -= hr2.lowpass(r);
            left[i] = softClip(l * gain);
            right[i] = softClip(r * gain);
        }
        outFilter[0] = fl;
        outFilter[1] = fr;
        outHighpass[0][0] = hl1;
        outHighpass[0][1] = hl2;
        outHighpass[1][0] = hr1;
        outHighpass[1][1] = hr2;
    }
}

void SwarmEngine::process(float* left, float* right, uint32_t frames) {
    if (frames == 0) return;
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    if (!prepared) return;

    for (Voice& v : voices)
        if (v.active) processVoice(v, left, right, frames);

    processOutputChain(left, right, frames);

    float peak = 0.0f;
    for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
    if (peak < 1e-6f) silentSeconds += static_cast<float>(frames) / static_cast<float>(sampleRate);
    else silentSeconds = 0.0f;
}

// ---------------------------------------------------------------------------
// Queries

bool SwarmEngine::isSilent() const {
    if (!prepared) return true;
    if (silentSeconds < 0.25f) return false;
    for (const Voice& v : voices)
        if (v.active) return false;
    return true;
}

float SwarmEngine::tailSeconds() const {
    if (!prepared) return 0.0f;
    float flyby = 0.0f;
    if (params.flybyLevel > 1e-5f) {
        const float p = params.flybyPass;
        flyby = p < 0.05f ? 0.1f : (p > 12.0f ? 24.0f : 2.0f * p);
    }
    const float roomPart = params.spaceAmount > 0.001f ? 0.3f + room.rt60 : 0.05f;
    return flyby + params.release + roomPart;
}

uint32_t SwarmEngine::activeVoiceCount() const {
    if (!prepared) return 0;
    uint32_t n = 0;
    for (const Voice& v : voices) n += v.active ? 1u : 0u;
    return n;
}

uint32_t SwarmEngine::activeEventCount() const {
    if (!prepared) return 0;
    const bool callersAudible = params.stridLevel > 1e-5f;
    uint32_t n = 0;
    for (const Voice& v : voices) {
        if (!v.active) continue;
        n += static_cast<uint32_t>(v.flyerCount);
        for (const Flyer& p : v.passes) n += p.active ? 1u : 0u;
        if (callersAudible) n += static_cast<uint32_t>(v.callerCount);
    }
    return n;
}

}  // namespace whirrcoppice
