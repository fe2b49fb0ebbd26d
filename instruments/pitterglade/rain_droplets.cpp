// Rain droplets: the pool's slots, the spawn that turns one drop's size,
// surface and distance into its parts, the drops a full pool keeps waiting,
// the bookkeeping that decides which sounding drop a full pool gives up, and
// the renderer.
//
// The spawn (spawnDroplet): a drop draws its numbers (drawDroplet, always
// the same draws in the same order, so the stream goes on alike however the
// block is split) and is made from them (buildDroplet: dropBasis, then each
// part in a step of its own) in the first free slot from the cursor on, else
// in the slot of the quietest sounding drop under the steal floor
// (stealableDroplet), else nowhere.
//
// The waiting list: while the beds of a block run (the bed pass) nothing
// frees or quietens a drop, so a drop that finds the pool full there waits in
// `waiting` with its draws and its sample. The droplet pass (processDroplets)
// then places the waiting drops in the order of their samples, each as a
// block that began at its sample would (placeWaiting): side by side, in runs
// whose slots are decided before they render (decideWaiting) and rendered
// packed into lanes (droplanes::renderPacked); one at a time, rendering up to
// a drop's sample where PoolEnds says a slot may be found there.
//
// The steal bookkeeping of a run (decideWaiting): a drop that may end or fall
// under the steal floor within the run is followed (its DropTrack: the five
// parts its steal energy adds and their factors; startTrack, findQuiet,
// finishTrack), one that certainly holds its slot through the run is not
// (holdsFor, worked out once and kept with the drop). Its end and its quiet
// sample become SlotEvents in a list per sample, stamped with the slot's
// serial: slotSerial counts the placements in a slot, so a placement since
// makes the event stale. Placing the waiting drops in order, each sample's
// events are applied first: an end frees the slot (freeDroplets), a quiet
// sample makes the drop one that may be given up (makeStealable: with a floor
// its energy stays above till the run ends, or among the unruly ones, whose
// energy may rise). A drop that finds no free slot takes the quietest of
// those (quietestStealable: the new ones put in order by floor, the list
// walked by floor only while a floor may still beat the quietest so far, a
// near bound sparing a drop that cannot have fallen to it, the stale left
// behind), and the slot's serial moves on.
#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "framework/engine/engine_frame.h"
#include "framework/dsp/noise.h"
#include "pitterglade/rain_droplet_lanes.h"
#include "pitterglade/rain_engine.h"

namespace pitterglade {

namespace {

constexpr float kSixtyDb = 6.9077554f;  // ln(1000)
constexpr float kPi = 3.14159265f;

// The per-sample factor that takes a level down 60 dB in `seconds`.
float sixtyDbFactor(float seconds, float sampleRate) { return std::exp(-kSixtyDb / (seconds * sampleRate)); }

// Peak of the difference of two exponential decays whose times have the
// ratio q (short over long): the onset normaliser.
float onsetPeak(float q) {
    if (q < 1e-4f) return 0.9989794f;
    return std::pow(q, q / (1.0f - q)) - std::pow(q, 1.0f / (1.0f - q));
}

float log2Above20(float x) { return x <= 20.0f ? 4.321928f : std::log2(x); }

// The next float toward 0 from a positive one: std::nextafter(x, 0.0f)
// without the library call.
inline float nextTowardZero(float x) {
    uint32_t bits;
    __builtin_memcpy(&bits, &x, sizeof bits);
    --bits;
    __builtin_memcpy(&x, &bits, sizeof bits);
    return x;
}

// Uniform in (0, 1], never 0, for draws that go under a power or a root.
float uniformOpen(lumbra::Rng& rng) { return static_cast<float>((rng.next() >> 8) + 1u) * (1.0f / 16777216.0f); }



}  // namespace

Droplet* RainEngine::stealableDroplet(uint32_t n) {
    // A full pool gives up its quietest sounding drop, the lower slot first
    // among equals, and never one still waiting for its propagation delay:
    // otherwise the newest drops would be stolen before they are heard.
    Droplet* quietest = nullptr;
    float lowest = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const Droplet& d = droplets[i];
        if (d.startDelay > 0) continue;
        const float energy = droplanes::stealEnergyOf(d);
        if (quietest == nullptr || energy < lowest) {
            quietest = &droplets[i];
            lowest = energy;
        }
    }
    return quietest != nullptr && lowest < droplanes::kStealBelow ? quietest : nullptr;
}

Droplet* RainEngine::allocateDroplet() {
    const uint32_t n = std::min<uint32_t>(dropletsInUse, static_cast<uint32_t>(droplets.size()));
    if (n == 0) return nullptr;
    if (!(bedPass && poolFull)) {
        if (dropletCursor >= n) dropletCursor = 0;
        for (uint32_t j = 0; j < n; ++j) {
            uint32_t i = dropletCursor + j;
            if (i >= n) i -= n;
            if (!droplets[i].active) {
                dropletCursor = i + 1 == n ? 0 : i + 1;
                return &droplets[i];
            }
        }
        if (bedPass) poolFull = 1;
    }
    // In a bed pass the drop waits for the sample it arrives at, where the
    // droplet pass finds it a slot (see placeWaiting).
    return bedPass ? nullptr : stealableDroplet(n);
}

void RainEngine::spawnDroplet(Voice& voice, float level, uint32_t offset) {
    Droplet* slot = allocateDroplet();
    // A drop that finds the pool full in a bed pass draws its numbers all the
    // same, so the stream goes on alike however the block is split, and
    // waits to be placed at its sample (made from its numbers only if it is);
    // past the waiting list's room it is drawn and dropped.
    WaitingDrop* wait = nullptr;
    if (slot == nullptr) {
        if (!bedPass) return;
        wait = waiting.add(offset);
    }
    const DropDraws drawn = drawDroplet(voice, level, offset);
    if (slot != nullptr) buildDroplet(*slot, drawn);
    else if (wait != nullptr) wait->drawn = drawn;
}

// The numbers a drop draws, in the order spawnDroplet has always drawn them.
// Whether it draws one for a body, a slosh or a glide follows from the
// settings and the numbers before (a glide from the ring time, worked out
// here as buildDroplet works it out).
DropDraws RainEngine::drawDroplet(const Voice& voice, float level, uint32_t offset) {
    const EngineParams& p = params;
    const float* S = kSurfaces[std::clamp(p.surface, 0, 7)];
    DropDraws d;
    d.key = voice.key;
    d.level = level;
    d.offset = offset;
    d.size = uniformOpen(rngA);
    d.pitch = rngA.gaussian();
    d.ring = rngA.gaussian();
    d.randomTick = uniformOpen(rngA);
    d.ownTick = rngA.uniform();
    d.distance = uniformOpen(rngA);
    d.bubble = uniformOpen(rngA);
    if (S[kBodyLevel] > 0.0f && S[kBodyDecay] > 0.0f) d.body = rngA.gaussian();
    d.slosh = uniformOpen(rngA);
    const float slosh = std::clamp(p.slosh, 0.0f, 1.0f);
    if (2.0f * S[kSloshChance] * slosh > d.slosh && S[kSloshLevel] > 0.0f && S[kSloshTime] > 0.0f) {
        d.sloshBursts = rngA.next() >> 30;
        d.sloshCentre = rngA.uniform();
    }
    d.ringPhase = rngA.uniform();
    d.ratio = rngA.gaussian();
    d.partial = rngA.gaussian();
    d.partialPhase = rngA.uniform();
    d.pan = rngA.uniform();
    // Size: a skewed spread of relative radii with mean volume 1.
    const float spreadPower = 2.5f * p.levelSpread;
    const float z = std::min(4.0f, std::pow(d.size, spreadPower) * (spreadPower + 1.0f));
    d.radius = std::clamp(std::cbrt(z + 1e-6f), 0.3f, 3.0f);
    d.ringTime = std::clamp(
        p.dropDecay * S[kRingTime] * d.radius * std::exp2(p.decaySpread * std::clamp(0.8f * d.ring, -2.5f, 2.5f)),
        0.0005f, 4.0f);
    if (0.6f * d.ringTime * sampleRate > 32.0f) d.depth = uniformOpen(rngA);
    d.noise = rngA.next() + rngA.next();
    return d;
}

namespace {

// What buildDroplet reads besides the draws.
struct BuildContext {
    const EngineParams& p;
    const float* S;  // the surface's row of kSurfaces
    float sr, noiseScale, densityComp;
};

// The numbers of a drop that several of its parts are made from.
struct DropBasis {
    float r;                     // its radius, relative
    float f;                     // its pitch, Hz
    float ringTime, splashTime;  // seconds to 60 dB down
    float tick, tickTime;        // the impact tick's rate, and its time to 60 dB down
    float delaySamples;          // its sound's way from where it lands
    float airHz;                 // the air's lowpass over that way
    float L;                     // the level every part is scaled by
    bool rings;                  // whether its bubble rings
    float ringBase;              // the ring's level before L, 0 if it does not ring
    float clickK;                // the click band's damping
};

// The drop's size, speed, pitch, times, tick, distance and level: the tick
// blends the impact's own rate with a random one, and a farther drop comes
// later, quieter and duller.
DropBasis dropBasis(const DropDraws& drawn, const BuildContext& c) {
    const EngineParams& p = c.p;
    const float* S = c.S;
    const float sr = c.sr;
    DropBasis k;

    // Drop speed follows the terminal velocity of raindrops.
    const float spreadPower = 2.5f * p.levelSpread;
    const float r = k.r = drawn.radius;
    const float diameter = 1.5f * r;
    const float speed = 9.65f - 10.3f * std::exp(-0.6f * diameter);
    const float impactHz = speed / (0.001f * diameter);
    const float rootR = std::sqrt(r);
    const float amplitude =
        std::clamp(r * rootR * speed /
                       (5.4623f * 2.0f * std::sqrt(spreadPower + 1.0f) / (spreadPower + 2.0f)),
                   0.0f, 4.0f);

    // Pitch: big drops land below the drop pitch, small ones above.
    float h = 0.5f * drawn.pitch;
    if (h > 2.0f) h = 2.0f;
    else if (h < -2.0f) h = -0.9f;
    else if (h < 0.0f) h = 0.45f * h;
    float f = p.dropPitch * std::exp2(static_cast<float>(drawn.key - 60) * p.noteTracking / 12.0f) *
              std::exp2(p.pitchSpread * h) / r;
    k.f = f = std::clamp(f, 20.0f, 0.45f * sr);

    k.ringTime = drawn.ringTime;
    k.splashTime = std::clamp((0.12f + 0.9f * p.splash) * k.ringTime, 0.0003f, 4.0f);

    const float randomTick = 1000.0f + 15000.0f * drawn.randomTick;
    const float ownTick = impactHz * std::exp2(2.0f * drawn.ownTick - 1.0f);
    const float w9 = std::clamp(S[kTickBlend], 0.0f, 1.0f);
    float tick = std::exp2(w9 * log2Above20(ownTick) + (1.0f - w9) * log2Above20(randomTick)) * S[kBrightness];
    k.tick = tick = std::clamp(tick, 80.0f, 0.3f * sr);
    k.tickTime = kSixtyDb / (2.0f * tick);

    const float b = std::sqrt(drawn.distance) * p.distance;
    k.delaySamples = 30.0f * b / 343.0f * sr;
    k.airHz = std::clamp(18000.0f * S[kBrightness] * std::exp2(-6.0f * b * p.air), 250.0f, 0.45f * sr);

    k.L = 0.25f * c.densityComp * drawn.level * amplitude / (3.0f * b + 1.0f);

    k.rings = p.bubble > drawn.bubble;
    k.ringBase = k.rings ? p.tonality * S[kRingLevel] : 0.0f;
    const float q = 0.35f + 1.4f * 0.62f * p.tonality * S[kClickResonance];
    k.clickK = 2.0f - 1.98f * std::min(q, 0.985f);
    return k;
}

// The impact tick, and the noise click through a band at the drop's pitch.
void setTickAndClick(Droplet& d, const DropBasis& k, const BuildContext& c) {
    const EngineParams& p = c.p;
    const float sr = c.sr;
    d.tickAmp = p.impact * c.S[kTickLevel] * 0.5f * k.L;
    d.tickDecay = sixtyDbFactor(k.tickTime, sr);
    d.tickInc = k.tick / sr;

    d.clickAmp = (1.0f - 0.7f * p.tonality) * (0.35f + 0.9f * p.splash) * c.S[kClickLevel] * k.L * c.noiseScale;
    d.clickDecay = sixtyDbFactor(k.splashTime, sr);
    d.clickBand.set(k.f, k.clickK, sr);
}

// The surface's body resonance, where it has one (after the tick, whose
// level it follows): whether it does.
bool setBody(Droplet& d, const DropDraws& drawn, const DropBasis& k, const BuildContext& c) {
    const float* S = c.S;
    const float sr = c.sr;
    const bool body = S[kBodyLevel] > 0.0f && S[kBodyDecay] > 0.0f;
    if (body) {
        const float fres =
            std::clamp(S[kBodyHz] * std::exp2(S[kBodySpread] * std::clamp(0.5f * drawn.body, -1.0f, 1.0f)),
                       40.0f, 2000.0f);
        d.resInc = d.resAttack = fres / sr;
        d.resAmp = d.tickAmp * S[kBodyLevel] * std::sqrt(k.tickTime / S[kBodyDecay]);
        d.resDecay = sixtyDbFactor(S[kBodyDecay], sr);
        const float fh = std::max(30.0f, std::min(0.6f * fres, 0.4f * sr));
        d.resHighpass[0].coef = d.resHighpass[1].coef = lumbra::onePoleCoef(fh, sr);
    }
    return body;
}

// The train of slosh bursts, where the drop draws one: whether it does.
bool setSlosh(Droplet& d, const DropDraws& drawn, const DropBasis& k, const BuildContext& c) {
    const EngineParams& p = c.p;
    const float* S = c.S;
    const float sr = c.sr;
    const float slosh = std::clamp(p.slosh, 0.0f, 1.0f);
    const bool sloshes =
        2.0f * S[kSloshChance] * slosh > drawn.slosh && S[kSloshLevel] > 0.0f && S[kSloshTime] > 0.0f;
    if (sloshes) {
        d.sloshBase = k.r * k.r * k.L * p.splash * S[kSloshLevel] * std::sqrt(k.tickTime / S[kSloshTime]) /
                      onsetPeak(0.0004f / S[kSloshTime]) * c.noiseScale;
        d.sloshLevel = d.sloshOnset = d.sloshBase;
        d.sloshDecay = sixtyDbFactor(0.008f, sr);
        d.sloshOnsetDecay = sixtyDbFactor(0.0004f, sr);
        d.sloshCount = static_cast<int32_t>(std::floor(20.0f * slosh)) + 2 + static_cast<int32_t>(drawn.sloshBursts);
        d.sloshGap = static_cast<int32_t>(std::floor(0.005f * sr));
        const float centre = lumbra::clampHz(std::exp2(0.22f * (2.0f * drawn.sloshCentre - 1.0f)) * S[kSloshHz], 1000.0f,
                                            0.42f * sr);
        d.sloshBand.set(centre, 1.208f, sr);
    }
    return sloshes;
}

// The bubble's ring with a soft onset (the difference of a long and a short
// decay, scaled so its peak is the ring level), its second partial, and the
// chirp its pitch starts with.
void setRing(Droplet& d, const DropDraws& drawn, const DropBasis& k, const BuildContext& c) {
    const float* S = c.S;
    const float sr = c.sr;
    const float ringTime = k.ringTime;
    const float onsetTime = std::min(std::max(0.1f * ringTime * S[kRingOnset], 5e-5f), std::min(0.008f, 0.45f * ringTime));
    const float peak = onsetPeak(onsetTime / ringTime);
    d.ringAmp = d.ringOnset = peak > 0.001f ? k.ringBase * k.L / peak : k.ringBase * k.L;
    d.ringDecay = sixtyDbFactor(ringTime, sr);
    d.onsetDecay = sixtyDbFactor(onsetTime, sr);
    d.ringPhase = drawn.ringPhase;
    d.ringInc = k.f / sr;

    const float ratio = 1.97f * std::exp2(0.05f * std::clamp(drawn.ratio, -2.0f, 2.0f));
    const float partialLevel = std::pow(10.0f, 0.2f * std::clamp(drawn.partial, -2.0f, 2.0f));
    d.partialAmp = partialLevel * S[kPartialLevel] * d.ringAmp;
    d.partialInc = std::clamp(k.f * ratio / sr, 1e-5f, 0.45f);
    d.partialDecay = sixtyDbFactor(0.5f * ringTime, sr);
    d.partialPhase = drawn.partialPhase;

    const float kickSamples = 0.0012f * sr;
    if (k.rings && kickSamples > 1.0f && S[kChirpScale] > 0.05f) {
        d.ringChirp = std::exp2(-0.22f * c.p.chirp / kickSamples);
        d.chirpRelax = std::exp(-1.0f / kickSamples);
    } else {
        d.ringChirp = 1.0f;
        d.chirpRelax = 0.0f;
    }
}

// The way out: the air's lowpass, a highpass below the pitch and the pan.
void setOutput(Droplet& d, const DropDraws& drawn, const DropBasis& k, const BuildContext& c) {
    const float sr = c.sr;
    d.outLowpass.coef = lumbra::onePoleCoef(k.airHz, sr);
    d.outHighpass[0].coef = d.outHighpass[1].coef =
        lumbra::onePoleCoef(std::clamp(0.45f * k.f, 30.0f, 0.4f * sr), sr);
    lumbra::equalPowerPan((2.0f * drawn.pan - 1.0f) * c.p.width + c.p.dropPan, d.panLeft, d.panRight);
}

// The drop's length: its longest part's, with room to spare, from age 0.
void setLength(Droplet& d, const DropBasis& k, bool body, bool sloshes, const BuildContext& c) {
    const float clickLife = (1.0f / k.clickK) / (kPi * k.f) + k.splashTime;
    float life = std::max({clickLife, k.tickTime, k.rings ? k.ringTime : 0.0f, body ? c.S[kBodyDecay] : 0.0f});
    if (sloshes) life = std::max(life, static_cast<float>(d.sloshCount + 16) * 0.006f + 0.016f);
    const float duration = std::clamp(1.6f * life, 0.001f, 4.0f);
    d.length = static_cast<uint32_t>(std::floor(duration * c.sr)) + 96u;
    d.age = 0;
}

// The glide its pitch rises by over the first 0.6 of the ring time, where
// the ring is long enough for one.
void setGlide(Droplet& d, const DropDraws& drawn, const DropBasis& k, const BuildContext& c) {
    const float glideSamples = 0.6f * k.ringTime * c.sr;
    float depth = 0.0f;
    if (glideSamples > 32.0f) depth = drawn.depth * 2.0f * c.p.chirp * c.S[kChirpScale];
    if (depth > 1e-4f) {
        d.glideGrowth = std::exp(0.6f / glideSamples);
        d.glideLength = static_cast<int32_t>(std::floor(glideSamples));
        // e^0.6 - 1: the glide terms sum to a rise of `depth` octaves over 0.6 T.
        d.glide = depth * 0.69314718f * (d.glideGrowth - 1.0f) / 0.8221188f;
    } else {
        d.glide = 0.0f;
        d.glideGrowth = 1.0f;
        d.glideLength = 0;
    }
}

}  // namespace

// A drop made from its draws, in `d` (a slot of the pool, marked for the
// walk, or a placement's record): its parts step by step, then its noise,
// and its start delayed by its sound's way.
void RainEngine::buildDroplet(Droplet& d, const DropDraws& drawn) {
    d = Droplet{};
    const BuildContext c{params, kSurfaces[std::clamp(params.surface, 0, 7)], sampleRate, noiseScale, densityComp};
    const DropBasis k = dropBasis(drawn, c);
    setTickAndClick(d, k, c);
    const bool body = setBody(d, drawn, k, c);
    const bool sloshes = setSlosh(d, drawn, k, c);
    setRing(d, drawn, k, c);
    setOutput(d, drawn, k, c);
    setLength(d, k, body, sloshes, c);
    setGlide(d, drawn, k, c);

    d.noise = drawn.noise;
    if (d.noise == 0) d.noise = 0x9E3779B9u;
    d.active = 1;
    const auto slot = static_cast<size_t>(&d - droplets.data());
    if (&d >= droplets.data() && slot < droplets.size()) dropletsOn[slot / 64] |= uint64_t{1} << (slot % 64);
    d.startDelay = drawn.offset + static_cast<uint32_t>(std::floor(std::min(k.delaySamples, 0.5f * sampleRate)));
}

namespace {

// A sample's last step of a drop's slosh: the gap to its next burst counted
// down, else the next burst (its level and the gap after it drawn).
inline void stepSlosh(Droplet& d, float sr) {
    if (d.sloshCount <= 0) return;
    if (d.sloshGap > 0) {
        --d.sloshGap;
        return;
    }
    --d.sloshCount;
    const float u1 = lumbra::uniformOpen(lumbra::xorshift(d.noise));
    const float u2 = lumbra::uniformOpen(lumbra::xorshift(d.noise));
    d.sloshLevel = d.sloshOnset = (0.45f + 1.1f * u1) * 0.29f * d.sloshBase;
    d.sloshGap = static_cast<int32_t>(std::floor((0.5f + 1.4f * u2) * 0.005f * sr));
    if (d.sloshCount < 3) d.sloshGap *= 8;
}

// A sample's decay of the parts the end and quiet tests read, and the age.
inline void decayParts(Droplet& d) {
    d.ringAmp *= d.ringDecay;
    d.partialAmp *= d.partialDecay;
    d.tickAmp *= d.tickDecay;
    d.clickAmp *= d.clickDecay;
    d.resAmp *= d.resDecay;
    d.sloshLevel *= d.sloshDecay;
    d.age += 1;
}

// The render's quiet test (made where the drop's age is a multiple of 64):
// every part and the click band's state under 1e-7.
inline bool quietNow(const Droplet& d) {
    return d.ringAmp <= 1e-7f && d.partialAmp <= 1e-7f && d.clickAmp <= 1e-7f && d.tickAmp <= 1e-7f &&
           d.resAmp <= 1e-7f && d.sloshLevel <= 1e-7f && std::fabs(d.clickBand.ic1) <= 1e-7f &&
           std::fabs(d.clickBand.ic2) <= 1e-7f;
}

// Renders one droplet from sample `start` to the block's end, ADDING it into
// the buffers; clears `active` when it ends.
void renderDroplet(Droplet& d, float* left, float* right, uint32_t start, uint32_t frames, const float* table,
                   float sr) {
    for (uint32_t i = start; i < frames; ++i) {
        float x = 0.0f;
        if (d.ringAmp > 1e-7f)
            x = lumbra::sineLookupInCycle(table, d.ringPhase) * (d.ringAmp - d.ringOnset) +
                lumbra::sineLookupInCycle(table, d.partialPhase) * d.partialAmp;
        if (d.clickAmp > 1e-7f || std::fabs(d.clickBand.ic1) > 1e-7f || std::fabs(d.clickBand.ic2) > 1e-7f) {
            float band, low;
            d.clickBand.tick(d.clickAmp * lumbra::uniformBipolar(lumbra::xorshift(d.noise)), band, low);
            x += d.clickBand.k * band;
        }
        x = d.outHighpass[1].highpass(d.outHighpass[0].highpass(x));
        if (d.tickAmp > 1e-7f) x += d.tickAmp * lumbra::sineLookupInCycle(table, d.tickPhase);
        if (d.resAmp > 1e-7f) {
            const float y = lumbra::sineLookupInCycle(table, d.resPhase) * d.resAmp *
                            std::min(1.0f, static_cast<float>(d.age) * d.resAttack);
            x += d.resHighpass[1].highpass(d.resHighpass[0].highpass(y));
        }
        if (d.sloshLevel > 1e-7f) {
            float band, low;
            d.sloshBand.tick((d.sloshLevel - d.sloshOnset) * lumbra::uniformBipolar(lumbra::xorshift(d.noise)),
                             band, low);
            x += d.sloshBand.k * band;
        }
        float o = d.outLowpass.lowpass(x);
        if (d.length < 64 || d.age >= d.length - 64) o *= static_cast<float>(d.length - d.age) / 64.0f;
        left[i] += d.panLeft * o;
        right[i] += d.panRight * o;

        d.ringPhase += d.ringInc;
        if (d.ringPhase >= 1.0f) d.ringPhase -= 1.0f;
        d.partialPhase += d.partialInc;
        if (d.partialPhase >= 1.0f) d.partialPhase -= 1.0f;
        d.tickPhase += d.tickInc;
        if (d.tickPhase >= 1.0f) d.tickPhase -= 1.0f;
        d.resPhase += d.resInc;
        if (d.resPhase >= 1.0f) d.resPhase -= 1.0f;

        float m = d.ringChirp;
        if (static_cast<int32_t>(d.age) < d.glideLength) {
            m *= 1.0f + d.glide;
            d.glide *= d.glideGrowth;
        }
        d.ringInc = std::clamp(d.ringInc * m, 1e-5f, 0.45f);
        d.ringChirp = (d.ringChirp - 1.0f) * d.chirpRelax + 1.0f;
        d.partialInc = std::min(d.partialInc * m, 0.45f);

        d.ringOnset *= d.onsetDecay;
        d.sloshOnset *= d.sloshOnsetDecay;
        decayParts(d);

        stepSlosh(d, sr);

        if (d.age >= d.length) {
            d.active = 0;
            break;
        }
        if ((d.age & 63u) == 0 && quietNow(d)) {
            d.active = 0;
            break;
        }
    }
}

// The samples `d` renders before renderDroplet ends it (by its length or its
// quiet test), if no more than `count`, else count + 1, without rendering
// it: renderDroplet's steps of only what those tests read (the parts'
// levels, the click band's state, the noise the click and the slosh draw,
// the slosh's bursts), in its order.
uint32_t samplesToEnd(Droplet d, uint32_t count, float sr) {
    for (uint32_t n = 1; n <= count; ++n) {
        if (d.clickAmp > 1e-7f || std::fabs(d.clickBand.ic1) > 1e-7f || std::fabs(d.clickBand.ic2) > 1e-7f) {
            float band, low;
            d.clickBand.tick(d.clickAmp * lumbra::uniformBipolar(lumbra::xorshift(d.noise)), band, low);
        }
        if (d.sloshLevel > 1e-7f) lumbra::xorshift(d.noise);
        decayParts(d);
        stepSlosh(d, sr);
        if (d.age >= d.length) return n;
        if ((d.age & 63u) == 0 && quietNow(d)) return n;
    }
    return count + 1;
}

// Drops that start or go on sounding in this block (`start` is where each
// one's block begins): one alone as above, more side by side.
void renderDropletGroup(Droplet* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
                        uint32_t frames, const float* table, const float* pairs, float sr, lumbra::LaneForm form) {
    if (count == 0) return;
    if (form == lumbra::LaneForm::OneByOne || count == 1) {
        for (uint32_t k = 0; k < count; ++k) renderDroplet(*members[k], left, right, start[k], frames, table, sr);
    } else if (form == lumbra::LaneForm::Eight) {
        droplanes::renderAvx2(members, start, count, left, right, frames, pairs, sr);
    } else {
        droplanes::render<4>(members, start, count, left, right, frames, table, sr);
    }
}

}  // namespace

void RainEngine::processDroplets(float* left, float* right, uint32_t frames) {
    bedPass = 0;
    if (waiting.empty()) {
        // A long block in parts of kPackedFrames: each part groups only the
        // drops that sound in it, where one pass through the whole block
        // keeps a group's lanes running for as long as its longest drop
        // lasts. A pass with no drops waiting places none, so every drop
        // renders the same samples, and each sample adds its drops in slot
        // order, as in one pass.
        for (uint32_t from = 0; from < frames; from += kPackedFrames)
            renderDroplets(left + from, right + from, std::min(kPackedFrames, frames - from));
    } else {
        placeWaiting(left, right, frames);
    }
    poolFull = 0;
}

// The drops that found the pool full, in the order of their samples (one
// voice's in the order drawn, then the next voice's): the pool renders up
// to each one's sample and then gives it a slot as a block that began there
// would (the first free slot, else the quietest sounding drop, else none).
// So the drops a full pool keeps and gives up are the same at every block
// size. Side by side the block is taken in runs of up to runFrames samples
// and kPlacementRoom waiting drops (a run ends before the sample of
// the first drop that does not fit, and the next begins there as a block
// beginning there would): the slots of a run are decided first
// (decideWaiting) and the run rendered once, packed. One at a time, it
// renders up to a drop's sample only where a slot may be found there
// (poolEnds).
void RainEngine::placeWaiting(float* left, float* right, uint32_t frames) {
    const lumbra::LaneForm form = lumbra::resolveLaneForm(dropletLanes);
    const uint32_t n = std::min<uint32_t>(dropletsInUse, static_cast<uint32_t>(droplets.size()));
    if (poolEnds.leaveOutIdleParts && form != lumbra::LaneForm::OneByOne) {
        waiting.sortInOrder(frames);
        const uint32_t count = waiting.count;
        // A sample holds at most one drop a voice, so every sample's drops
        // fit a run; were there more, the block is placed one at a time.
        uint32_t most = 0;
        for (uint32_t k = 0, same = 0; k < count; ++k) {
            same = k > 0 && waiting.sampleOf(k) == waiting.sampleOf(k - 1) ? same + 1 : 1;
            most = std::max(most, same);
        }
        if (most <= kPlacementRoom) {
            // Runs of up to runFrames(n) samples, each ending sooner before
            // the first sample whose drops would take it past the room; a run
            // without waiting drops renders as a block without any.
            const uint32_t longest = runFrames(n);
            for (uint32_t first = 0, from = 0; from < frames;) {
                uint32_t to = std::min(frames, from + longest);
                uint32_t last = first;
                while (last < count && waiting.sampleOf(last) < to && last - first < kPlacementRoom) ++last;
                if (last < count && waiting.sampleOf(last) < to) {
                    to = waiting.sampleOf(last);
                    while (waiting.sampleOf(last - 1) == to) --last;
                }
                if (last == first) {
                    for (uint32_t part = from; part < to; part += kPackedFrames)
                        renderDroplets(left + part, right + part, std::min(kPackedFrames, to - part));
                } else {
                    decideWaiting(to - from, from, first, last);
                    if (form == lumbra::LaneForm::Eight) {
                        droplanes::renderPackedAvx2(*this, left + from, right + from, to - from);
                    } else {
                        droplanes::renderPacked<4, lumbra::SineLoad::Single>(*this, left + from, right + from,
                                                                             to - from, sine);
                    }
                }
                first = last;
                from = to;
            }
            waiting.clear();
            return;
        }
    }
    ++blocksOneAtATime;
    poolEnds.start(droplets.data(), n, frames, droplanes::dropletSoundsAtLeast);
    waiting.placeInOrder(
        frames,
        [&](uint32_t first, uint32_t count) {
            renderDroplets(left + first, right + first, count);
            poolEnds.look(droplets.data());
        },
        [this](const WaitingDrop& waited, uint32_t at) {
            Droplet* slot = allocateDroplet();
            if (slot == nullptr) {
                poolEnds.full();
                return;
            }
            const bool wasFree = !slot->active;
            buildDroplet(*slot, waited.drawn);
            slot->startDelay -= std::min(slot->startDelay, at);
            poolEnds.placed(static_cast<uint32_t>(slot - droplets.data()), wasFree, at,
                            droplanes::dropletSoundsAtLeast(*slot));
        },
        [this](uint32_t at) { return poolEnds.mayPlace(at); });
}

// Where placeWaiting's rendering up to each waiting drop would put it,
// without rendering: the run of `frames` samples from sample `from` of the
// block, and the waiting drops of ranks first .. last - 1 (all in it). A
// drop that may end or fall quiet enough to give up within the run (the
// bound holdsFor keeps, for most drops far away) is followed to the samples
// it does (startTrack, findQuiet, finishTrack): its end frees its slot, its
// quiet sample makes it one that may be given up. The waiting drops, in the
// order of their samples, then take the first free slot from the cursor on,
// else the quietest of those that may be given up, else none. The drops
// silent in their delay for the whole run count it down here, and the
// records keep their drops: renderPacked places the new ones as it renders.
void RainEngine::decideWaiting(uint32_t frames, uint32_t from, uint32_t first, uint32_t last) {
    const uint32_t n = std::min<uint32_t>(dropletsInUse, static_cast<uint32_t>(droplets.size()));
    placements.clear();
    soundingSlots.clear();
    slotEvents.clear();
    stealable.clear();
    newlyStealable.clear();
    unrulyStealable.clear();
    stealableFrom = 0;
    followSlots.clear();
    startTracked.clear();
    freeDroplets.clear();
    for (uint32_t s = 0; s <= frames; ++s) eventsAt[s] = droplanes::kNoEntry;
    for (uint32_t q = 0; q < n; ++q) {
        Droplet& d = droplets[q];
        if (!d.active) {
            freeDroplets.give(q);
            continue;
        }
        if (d.startDelay >= frames) {
            d.startDelay -= frames;
            continue;
        }
        soundingSlots.push_back(q);
        startEnds[q] = droplanes::kNoEntry;
        const uint32_t until = holdsFor(d);
        if (until > d.age && until - d.age >= frames - d.startDelay) continue;
        startTrack(q, d, d.startDelay, frames);
        // One already under the floor is quiet from its entry on.
        DropTrack& t = dropTracks[q];
        if (!t.unruly && droplanes::stealEnergyOf(d) < droplanes::kStealBelow) t.quietAt = t.entry;
        else followSlots.push_back(q);
        startTracked.push_back(q);
    }
    // The quiet samples of the followed drops, several side by side.
    const bool wide = lumbra::resolveLaneForm(dropletLanes) == lumbra::LaneForm::Eight;
    const uint32_t width = wide ? 8u : 4u;
    for (size_t first = 0; first < followSlots.size(); first += width) {
        const auto count = static_cast<uint32_t>(std::min<size_t>(width, followSlots.size() - first));
        uint32_t steps[8];
        for (uint32_t k = 0; k < count; ++k) {
            const DropTrack& t = dropTracks[followSlots[first + k]];
            steps[k] = t.unruly ? 0u : std::min(t.endAt, frames) - t.entry;
        }
        if (wide) droplanes::findQuietAvx2(dropTracks.data(), followSlots.data() + first, steps, count);
        else droplanes::findQuiet<4>(dropTracks.data(), followSlots.data() + first, steps, count);
    }
    for (const uint32_t q : startTracked) {
        finishTrack(q, droplets[q], frames);
        startEnds[q] = dropTracks[q].endAt;
    }
    uint32_t applied = 0;  // the events of the samples before it are applied
    uint32_t placedCount = 0;
    for (uint32_t rank = first; rank < last; ++rank) {
        const WaitingDrop& waiter = waiting.items[waiting.order[rank]];
        const uint32_t at = waiting.sampleOf(rank) - from;
        for (;; ++applied) {
            for (uint32_t ev = eventsAt[applied]; ev != droplanes::kNoEntry; ev = eventsAt[applied]) {
                eventsAt[applied] = slotEvents[ev].next;
                const SlotEvent& e = slotEvents[ev];
                if (e.serial != slotSerial[e.slot]) continue;
                if (e.quiet) makeStealable(ev, frames);
                else freeDroplets.give(e.slot);
            }
            if (applied == at) break;
        }
        uint32_t q = freeDroplets.nextAfter(dropletCursor, n);
        if (q < n) {
            dropletCursor = q + 1 == n ? 0 : q + 1;
            freeDroplets.take(q);
        } else {
            q = quietestStealable(at);
            if (q == droplanes::kNoEntry) continue;
        }
        ++slotSerial[q];
        Droplet& waited = placedDrops[placedCount++];
        buildDroplet(waited, waiter.drawn);
        waited.startDelay -= from;  // from the run's start: the delay reaches the drop's sample, in the run
        const uint32_t entry = at + (waited.startDelay - std::min(waited.startDelay, at));
        placements.push_back({q, at, &waited, entry, droplanes::kNoEntry});
        if (entry >= frames) continue;
        if (holdsFor(waited) >= frames - entry) continue;
        startTrack(q, waited, entry, frames);
        const uint32_t steps = dropTracks[q].unruly ? 0u : std::min(dropTracks[q].endAt, frames) - entry;
        droplanes::findQuiet<4>(dropTracks.data(), &q, &steps, 1);
        finishTrack(q, waited, frames);
        placements.back().endAt = dropTracks[q].endAt;
    }
}

namespace {

// decaySamplesAtLeast from the logarithms of the level, the factor (with the
// rounding's loss, perSample) and the floor: the same count, each logarithm
// taken once for the floors of both bounds below.
uint32_t countBelow(float level, double logLevel, float factor, double perSample, float floor, double logFloor) {
    if (!(level >= floor)) return 0;
    if (!(factor < 1.0f)) return lumbra::kForever;
    if (!(factor > 0.0f)) return 0;
    const double n = (logFloor - logLevel) / perSample - 1.0;
    if (!(n > 0.0)) return 0;
    return n >= 1e9 ? lumbra::kForever : static_cast<uint32_t>(n);
}

// log(kStealBelow) and log(2e-7f), each a little above, which only lowers
// the counts; log1p(-2^-23), the rounding's loss a sample.
constexpr double kLogStealBelow = -6.907755231484687 + 1e-12;
constexpr double kLogSilentBelow = -15.424948458712278 + 1e-12;
constexpr double kLossPerSample = -1.1920929665620916e-07;

}  // namespace

// The ages up to which `d` certainly holds its slot (dropletHoldsAtLeast,
// counted in its age, which its parts change with) and certainly does not
// fall silent (every part above 1e-7 till then, as no sooner than under
// 2e-7), found together the first time a full pool asks and kept with the
// drop.
uint32_t RainEngine::holdsFor(Droplet& d) {
    if (!d.holdKnown) {
        const float amps[5] = {d.ringAmp, d.partialAmp, d.clickAmp, d.tickAmp, d.resAmp};
        const float decays[5] = {d.ringDecay, d.partialDecay, d.clickDecay, d.tickDecay, d.resDecay};
        uint32_t quiet = 0, loud = 0;
        bool bounded = true;  // a part below 0 leaves the sum no floor to bound
        for (int p = 0; p < 5; ++p) {
            const float level = amps[p], factor = decays[p];
            bounded = bounded && level >= 0.0f;
            if (!(level >= 2e-7f && factor < 1.0f && factor > 0.0f)) {
                // No logarithm needed: the counts are 0 or forever.
                quiet = std::max(quiet, countBelow(level, 0.0, factor, -1.0, droplanes::kStealBelow, 0.0));
                loud = std::max(loud, countBelow(level, 0.0, factor, -1.0, 2e-7f, 0.0));
                continue;
            }
            const double logLevel = std::log(static_cast<double>(level));
            const double perSample = std::log(static_cast<double>(factor)) + kLossPerSample;
            quiet = std::max(quiet, countBelow(level, logLevel, factor, perSample, droplanes::kStealBelow, kLogStealBelow));
            loud = std::max(loud, countBelow(level, logLevel, factor, perSample, 2e-7f, kLogSilentBelow));
        }
        const uint32_t left = d.length > d.age ? d.length - d.age : 0u;
        const uint32_t held = bounded ? std::min(quiet, left) : 0u;
        d.holdsUntilAge = held >= lumbra::kForever - d.age ? lumbra::kForever : d.age + held;
        d.loudUntilAge = loud >= lumbra::kForever - d.age ? lumbra::kForever : d.age + loud;
        d.holdKnown = d.loudKnown = 1;
    }
    return d.holdsUntilAge;
}

uint32_t RainEngine::loudFor(Droplet& d) {
    if (!d.loudKnown) holdsFor(d);
    return d.loudUntilAge;
}

void RainEngine::addSlotEvent(uint32_t at, uint32_t slot, uint8_t quiet) {
    const auto e = static_cast<uint32_t>(slotEvents.size());
    slotEvents.push_back({slot, slotSerial[slot], eventsAt[at], quiet});
    eventsAt[at] = e;
}

// Starts following `d`, in `slot` and sounding from sample `entry` (within
// the block): its parts and their factors, and its end by its length. Then
// findQuiet finds the first sample a steal there would find its energy
// under the floor, and finishTrack its end by falling silent; both become
// events of their samples.
void RainEngine::startTrack(uint32_t slot, const Droplet& d, uint32_t entry, uint32_t frames) {
    DropTrack& t = dropTracks[slot];
    const float amps[5] = {d.ringAmp, d.partialAmp, d.clickAmp, d.tickAmp, d.resAmp};
    const float decays[5] = {d.ringDecay, d.partialDecay, d.clickDecay, d.tickDecay, d.resDecay};
    std::copy(std::begin(amps), std::end(amps), t.amp);
    std::copy(std::begin(decays), std::end(decays), t.decay);
    t.entry = t.at = entry;
    t.quietAt = droplanes::kNoEntry;
    // A part below 0 (or not a number) or a factor past 1 lets the energy
    // rise again: such a drop is weighed at every steal from its entry on.
    t.unruly = 0;
    for (int p = 0; p < 5; ++p) t.unruly |= !(amps[p] >= 0.0f) || !(decays[p] >= 0.0f && decays[p] <= 1.0f);
    if (t.unruly) t.quietAt = entry;
    // It ends once its age reaches its length, after at least one sample.
    const uint32_t left = d.length > d.age + 1 ? d.length - d.age : 1u;
    t.endAt = left <= frames - entry ? entry + left : droplanes::kNoEntry;
}

void RainEngine::finishTrack(uint32_t slot, Droplet& d, uint32_t frames) {
    DropTrack& t = dropTracks[slot];
    const uint32_t limit = std::min(t.endAt, frames);
    // Falling silent takes every part under 1e-7 (the render's quiet test),
    // so it comes no sooner than the quiet sample; where it may come before
    // the block's end, the render's steps of what the test reads find the
    // sample.
    if (t.quietAt < limit) {
        const uint32_t loud = loudFor(d);
        if (!(loud > d.age && loud - d.age >= limit - t.entry)) {
            const uint32_t n = samplesToEnd(d, limit - t.entry, sampleRate);
            if (n <= limit - t.entry) t.endAt = t.entry + n;
        }
    }
    if (t.endAt < frames) addSlotEvent(t.endAt, slot, 0);
    if (t.quietAt < std::min(t.endAt, frames)) addSlotEvent(t.quietAt, slot, 1);
}

// A drop quiet from its track's sample on joins those that may be given up,
// with the least energy it can fall to before the block ends: no less than
// any one part, which falls by no more than its factor a sample (the largest
// parts weighed first, a part no larger than that least left out); each
// product and sum loses no more than 2^-24 of itself, and below 2^-126 a
// part may flush to 0, which the last term allows for.
void RainEngine::makeStealable(uint32_t event, uint32_t frames) {
    DropTrack& t = dropTracks[slotEvents[event].slot];
    if (t.unruly) {
        unrulyStealable.push_back(event);
        return;
    }
    for (int p = 0; p < 5; ++p) {
        double f = t.decay[p];
        for (uint32_t n = 1; n < kNearSamples; n *= 2) f *= f;
        t.nearDecay[p] = f;
    }
    const double m = frames - t.at;
    double least = 0.0;
    bool weighed[5] = {};
    for (int round = 0; round < 5; ++round) {
        int p = -1;
        for (int k = 0; k < 5; ++k)
            if (!weighed[k] && (p < 0 || t.amp[k] > t.amp[p])) p = k;
        weighed[p] = true;
        const double amp = t.amp[p];
        if (!(amp > least)) break;
        if (t.decay[p] > 0.0f) least = std::max(least, amp * std::exp(m * std::log(static_cast<double>(t.decay[p]))));
    }
    double floor = least * (1.0 - (m + 10.0) * 0x1p-24) - 8.0 * 0x1p-126;
    floor = floor > 0.0 ? floor * (1.0 - 1e-9) : 0.0;
    float below = static_cast<float>(floor);
    if (static_cast<double>(below) > floor) below = nextTowardZero(below);  // floor > 0, so below > 0
    newlyStealable.push_back({below, event, 0.0f, kNearSamples});
}

// Puts the drops made stealable since the last steal among the others, by
// floor: a few each where it goes, many all at once.
void RainEngine::orderNewlyStealable() {
    if (newlyStealable.empty()) return;
    const auto byFloor = [](const Stealable& a, const Stealable& b) { return a.floor < b.floor; };
    if (newlyStealable.size() > 8) {
        stealable.insert(stealable.end(), newlyStealable.begin(), newlyStealable.end());
        std::sort(stealable.begin() + static_cast<std::ptrdiff_t>(stealableFrom), stealable.end(), byFloor);
    } else {
        for (const Stealable& c : newlyStealable)
            stealable.insert(std::upper_bound(stealable.begin() + static_cast<std::ptrdiff_t>(stealableFrom),
                                              stealable.end(), c, byFloor),
                             c);
    }
    newlyStealable.clear();
}

// Placed in since, or ended: no longer the drop that may be given up.
bool RainEngine::isStale(const SlotEvent& e) const {
    return e.serial != slotSerial[e.slot] || freeDroplets.isFree(e.slot);
}

// Weighs the drop of `e` at the search's sample, its parts followed there;
// with `entry` (not for an unruly one), also its near bound from there.
[[gnu::always_inline]] inline void RainEngine::weigh(StealSearch& s, const SlotEvent& e, Stealable* entry) {
    const uint32_t at = s.at;
    DropTrack& t = dropTracks[e.slot];
    if (t.at < at) {
        // The first four parts side by side, each product as alone.
        using F4 = lumbra::Lanes<4>::F;
        F4 a4 = {t.amp[0], t.amp[1], t.amp[2], t.amp[3]};
        const F4 d4 = {t.decay[0], t.decay[1], t.decay[2], t.decay[3]};
        float a5 = t.amp[4];
        const float d5 = t.decay[4];
        for (uint32_t i = t.at; i < at; ++i) {
            a4 = a4 * d4;
            a5 *= d5;
        }
        for (int p = 0; p < 4; ++p) t.amp[p] = a4[p];
        t.amp[4] = a5;
        t.at = at;
    }
    const float energy = t.amp[0] + t.amp[1] + t.amp[2] + t.amp[3] + t.amp[4];
    if (entry != nullptr && s.bindNear && entry->nearUntil != at + kNearSamples) {
        // Each part's products lose no more than 2^-24 of it a sample,
        // the sum's no more than 2^-24 of it an addition, and below
        // 2^-126 a part may flush to 0 (as makeStealable allows).
        double least = 0.0;
        for (int p = 0; p < 5; ++p) least += static_cast<double>(t.amp[p]) * t.nearDecay[p];
        double bound = least * (1.0 - (kNearSamples + 10.0) * 0x1p-24) - 8.0 * 0x1p-126;
        bound = bound > 0.0 ? bound * (1.0 - 1e-9) : 0.0;
        float near = static_cast<float>(bound);
        if (static_cast<double>(near) > bound) near = nextTowardZero(near);  // bound > 0, so near > 0
        entry->near = near;
        entry->nearUntil = at + kNearSamples;
    }
    if (energy == energy &&
        (s.slot == droplanes::kNoEntry || energy < s.energy || (energy == s.energy && e.slot < s.slot))) {
        s.slot = e.slot;
        s.energy = energy;
    }
}

// The drops that may be given up, by floor: till one is weighed, every one
// that is not stale is; then only those whose floor is not above the
// quietest so far, less those that, as last weighed, cannot fall to it by
// the search's sample (their near bounds). A stale one at the front is left
// behind at once; where many were seen further on, they are left out, the
// others moved up against the entries not looked at (in their order), so
// that only the part looked at is walked again.
[[gnu::always_inline]] inline void RainEngine::weighByFloor(StealSearch& s) {
    uint32_t staleSeen = 0;
    size_t scanned = stealableFrom;  // the first entry not looked at
    // Whether the entry looked at is weighed (else it is stale).
    const auto look = [&](Stealable& c) __attribute__((always_inline)) {
        const SlotEvent& e = slotEvents[c.event];
        if (isStale(e)) {
            if (scanned == stealableFrom) ++stealableFrom;
            else ++staleSeen;
            return;
        }
        weigh(s, e, &c);
    };
    for (; scanned < stealable.size() && s.slot == droplanes::kNoEntry; ++scanned) look(stealable[scanned]);
    for (; scanned < stealable.size(); ++scanned) {
        Stealable& c = stealable[scanned];
        if (c.floor > s.energy) break;
        // As last weighed it cannot fall to the quietest so far by the
        // search's sample (nor can a stale one be given up).
        if (c.near > s.energy && s.at <= c.nearUntil) continue;
        look(c);
    }
    if (staleSeen > 16) {
        size_t kept = scanned;
        for (size_t k = scanned; k-- > stealableFrom;)
            if (!isStale(slotEvents[stealable[k].event])) stealable[--kept] = stealable[k];
        stealableFrom = kept;
    }
}

// The drops whose energy may rise, every one weighed; the stale left out.
[[gnu::always_inline]] inline void RainEngine::weighUnruly(StealSearch& s) {
    for (size_t k = 0; k < unrulyStealable.size();) {
        const SlotEvent& e = slotEvents[unrulyStealable[k]];
        if (isStale(e)) {
            unrulyStealable[k] = unrulyStealable.back();
            unrulyStealable.pop_back();
            continue;
        }
        weigh(s, e, nullptr);
        ++k;
    }
}

// stealableDroplet at sample `at` among the drops that may be given up by
// then (the quietest, the lower slot first among equals; none unless it is
// under the floor), their levels followed to `at` (weighByFloor, then
// weighUnruly). The slot, or kNoEntry.
uint32_t RainEngine::quietestStealable(uint32_t at) {
    orderNewlyStealable();
    // Near bounds pay only where many drops may be given up (a few are
    // weighed faster than bounded); those kept stay bounds all the same.
    StealSearch s{at, stealable.size() - stealableFrom >= kNearFrom};
    weighByFloor(s);
    weighUnruly(s);
    if (s.slot == droplanes::kNoEntry || !(s.energy < droplanes::kStealBelow)) return droplanes::kNoEntry;
    return s.slot;
}

void RainEngine::renderDroplets(float* left, float* right, uint32_t frames) {
    const uint32_t n = std::min<uint32_t>(dropletsInUse, static_cast<uint32_t>(droplets.size()));
    const lumbra::LaneForm form = lumbra::resolveLaneForm(dropletLanes);
    // One at a time renders in the same groups: each drop adds into the block
    // after the one before it, as the lanes add.
    const uint32_t width = form == lumbra::LaneForm::Four ? 4u : 8u;
    Droplet* group[8];
    uint32_t start[8];
    uint32_t grouped = 0;
    for (uint32_t word = 0; word * 64 < n; ++word) {
        const uint32_t first = word * 64;
        uint64_t on = dropletsOn[word];
        if (n - first < 64) on &= (uint64_t{1} << (n - first)) - 1;
        for (; on != 0; on &= on - 1) {
            const auto bit = static_cast<uint32_t>(std::countr_zero(on));
            Droplet& stored = droplets[first + bit];
            if (!stored.active) {
                dropletsOn[word] &= ~(uint64_t{1} << bit);
                continue;
            }
            if (stored.startDelay >= frames) {
                stored.startDelay -= frames;
                continue;
            }
            start[grouped] = stored.startDelay;
            stored.startDelay = 0;
            group[grouped++] = &stored;
            if (grouped == width) {
                renderDropletGroup(group, start, grouped, left, right, frames, sine, sinePairs, sampleRate, form);
                grouped = 0;
            }
        }
    }
    renderDropletGroup(group, start, grouped, left, right, frames, sine, sinePairs, sampleRate, form);
}

}  // namespace pitterglade
