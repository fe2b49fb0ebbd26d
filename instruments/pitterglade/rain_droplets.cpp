// Rain droplets: allocation with stealing, the spawn that turns one drop's
// size, surface and distance into its parts, and the renderer.
#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/engine_frame.h"
#include "framework/noise.h"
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

// What a drop is drawn with: its surface, size, pitch and times, its
// distance and loudness, and which parts it has. Filled by the spawn's
// stages in turn.
struct DropShape {
    const float* S;  // the surface's row of kSurfaces
    float r;         // radius relative to the mean drop's
    float f;         // pitch, Hz
    float ringTime, splashTime, tickTime;
    float tick;      // the impact tick's frequency, Hz
    float clickK;    // the click band's damping
    float delaySamples, airHz;
    float L;         // loudness
    float ringBase;
    bool rings, body = false, sloshes = false;
};

// Size: a skewed spread of relative radii with mean volume 1; drop speed
// follows the terminal velocity of raindrops. Pitch: big drops land below the
// drop pitch, small ones above. Then the ring, splash and tick times, the
// distance, the loudness and whether the drop rings.
[[gnu::always_inline]] inline DropShape RainEngine::drawShape(const Voice& voice, float level) {
    const EngineParams& p = params;
    const float sr = sampleRate;
    DropShape s;
    s.S = kSurfaces[std::clamp(p.surface, 0, 7)];
    const float* S = s.S;

    const float spreadPower = 2.5f * p.levelSpread;
    const float z = std::min(4.0f, std::pow(uniformOpen(rngA), spreadPower) * (spreadPower + 1.0f));
    const float r = std::clamp(std::cbrt(z + 1e-6f), 0.3f, 3.0f);
    s.r = r;
    const float diameter = 1.5f * r;
    const float speed = 9.65f - 10.3f * std::exp(-0.6f * diameter);
    const float impactHz = speed / (0.001f * diameter);
    const float rootR = std::sqrt(r);
    const float amplitude =
        std::clamp(r * rootR * speed /
                       (5.4623f * 2.0f * std::sqrt(spreadPower + 1.0f) / (spreadPower + 2.0f)),
                   0.0f, 4.0f);

    float h = 0.5f * rngA.gaussian();
    if (h > 2.0f) h = 2.0f;
    else if (h < -2.0f) h = -0.9f;
    else if (h < 0.0f) h = 0.45f * h;
    float f = p.dropPitch * std::exp2(static_cast<float>(voice.key - 60) * p.noteTracking / 12.0f) *
              std::exp2(p.pitchSpread * h) / r;
    s.f = f = std::clamp(f, 20.0f, 0.45f * sr);

    s.ringTime = std::clamp(
        p.dropDecay * S[kRingTime] * r * std::exp2(p.decaySpread * std::clamp(0.8f * rngA.gaussian(), -2.5f, 2.5f)),
        0.0005f, 4.0f);
    s.splashTime = std::clamp((0.12f + 0.9f * p.splash) * s.ringTime, 0.0003f, 4.0f);

    const float randomTick = 1000.0f + 15000.0f * uniformOpen(rngA);
    const float ownTick = impactHz * std::exp2(2.0f * rngA.uniform() - 1.0f);
    const float w9 = std::clamp(S[kTickBlend], 0.0f, 1.0f);
    float tick = std::exp2(w9 * log2Above20(ownTick) + (1.0f - w9) * log2Above20(randomTick)) * S[kBrightness];
    s.tick = tick = std::clamp(tick, 80.0f, 0.3f * sr);
    s.tickTime = kSixtyDb / (2.0f * tick);

    const float b = std::sqrt(uniformOpen(rngA)) * p.distance;
    s.delaySamples = 30.0f * b / 343.0f * sr;
    s.airHz = std::clamp(18000.0f * S[kBrightness] * std::exp2(-6.0f * b * p.air), 250.0f, 0.45f * sr);

    s.L = 0.25f * densityComp * level * amplitude / (3.0f * b + 1.0f);

    s.rings = p.bubble > uniformOpen(rngA);
    s.ringBase = s.rings ? p.tonality * S[kRingLevel] : 0.0f;
    const float q = 0.35f + 1.4f * 0.62f * p.tonality * S[kClickResonance];
    s.clickK = 2.0f - 1.98f * std::min(q, 0.985f);
    return s;
}

// The impact's tick and the splash's click.
[[gnu::always_inline]] inline void RainEngine::setImpact(Droplet& d, const DropShape& s) {
    const EngineParams& p = params;
    const float sr = sampleRate;
    const float* S = s.S;
    d.tickAmp = p.impact * S[kTickLevel] * 0.5f * s.L;
    d.tickDecay = sixtyDbFactor(s.tickTime, sr);
    d.tickInc = s.tick / sr;

    d.clickAmp = (1.0f - 0.7f * p.tonality) * (0.35f + 0.9f * p.splash) * S[kClickLevel] * s.L * noiseScale;
    d.clickDecay = sixtyDbFactor(s.splashTime, sr);
    d.clickBand.set(s.f, s.clickK, sr);
}

// The surface's body resonance, where it has one, and the slosh bursts, where
// the drop draws them; s learns which it has.
[[gnu::always_inline]] inline void RainEngine::setBodyAndSlosh(Droplet& d, DropShape& s) {
    const EngineParams& p = params;
    const float sr = sampleRate;
    const float* S = s.S;
    s.body = S[kBodyLevel] > 0.0f && S[kBodyDecay] > 0.0f;
    if (s.body) {
        const float fres =
            std::clamp(S[kBodyHz] * std::exp2(S[kBodySpread] * std::clamp(0.5f * rngA.gaussian(), -1.0f, 1.0f)),
                       40.0f, 2000.0f);
        d.resInc = d.resAttack = fres / sr;
        d.resAmp = d.tickAmp * S[kBodyLevel] * std::sqrt(s.tickTime / S[kBodyDecay]);
        d.resDecay = sixtyDbFactor(S[kBodyDecay], sr);
        const float fh = std::max(30.0f, std::min(0.6f * fres, 0.4f * sr));
        d.resHighpass[0].coef = d.resHighpass[1].coef = lumbra::onePoleCoef(fh, sr);
    }

    const float slosh = std::clamp(p.slosh, 0.0f, 1.0f);
    s.sloshes =
        2.0f * S[kSloshChance] * slosh > uniformOpen(rngA) && S[kSloshLevel] > 0.0f && S[kSloshTime] > 0.0f;
    if (s.sloshes) {
        d.sloshBase = s.r * s.r * s.L * p.splash * S[kSloshLevel] * std::sqrt(s.tickTime / S[kSloshTime]) /
                      onsetPeak(0.0004f / S[kSloshTime]) * noiseScale;
        d.sloshLevel = d.sloshOnset = d.sloshBase;
        d.sloshDecay = sixtyDbFactor(0.008f, sr);
        d.sloshOnsetDecay = sixtyDbFactor(0.0004f, sr);
        d.sloshCount = static_cast<int32_t>(std::floor(20.0f * slosh)) + 2 + static_cast<int32_t>(rngA.next() >> 30);
        d.sloshGap = static_cast<int32_t>(std::floor(0.005f * sr));
        const float centre = lumbra::clampHz(std::exp2(0.22f * (2.0f * rngA.uniform() - 1.0f)) * S[kSloshHz], 1000.0f,
                                            0.42f * sr);
        d.sloshBand.set(centre, 1.208f, sr);
    }
}

// The ring with a soft onset (the difference of a long and a short decay,
// scaled so its peak is the ring level), its partial and its chirp.
[[gnu::always_inline]] inline void RainEngine::setRing(Droplet& d, const DropShape& s) {
    const EngineParams& p = params;
    const float sr = sampleRate;
    const float* S = s.S;
    const float ringTime = s.ringTime;
    const float onsetTime = std::min(std::max(0.1f * ringTime * S[kRingOnset], 5e-5f), std::min(0.008f, 0.45f * ringTime));
    const float peak = onsetPeak(onsetTime / ringTime);
    d.ringAmp = d.ringOnset = peak > 0.001f ? s.ringBase * s.L / peak : s.ringBase * s.L;
    d.ringDecay = sixtyDbFactor(ringTime, sr);
    d.onsetDecay = sixtyDbFactor(onsetTime, sr);
    d.ringPhase = rngA.uniform();
    d.ringInc = s.f / sr;

    const float ratio = 1.97f * std::exp2(0.05f * std::clamp(rngA.gaussian(), -2.0f, 2.0f));
    const float partialLevel = std::pow(10.0f, 0.2f * std::clamp(rngA.gaussian(), -2.0f, 2.0f));
    d.partialAmp = partialLevel * S[kPartialLevel] * d.ringAmp;
    d.partialInc = std::clamp(s.f * ratio / sr, 1e-5f, 0.45f);
    d.partialDecay = sixtyDbFactor(0.5f * ringTime, sr);
    d.partialPhase = rngA.uniform();

    const float kickSamples = 0.0012f * sr;
    if (s.rings && kickSamples > 1.0f && S[kChirpScale] > 0.05f) {
        d.ringChirp = std::exp2(-0.22f * p.chirp / kickSamples);
        d.chirpRelax = std::exp(-1.0f / kickSamples);
    } else {
        d.ringChirp = 1.0f;
        d.chirpRelax = 0.0f;
    }
}

// The output filters and pan, the drop's length from its longest part, its
// glide, its noise and its start (`offset` plus the distance's delay).
[[gnu::always_inline]] inline void RainEngine::setLife(Droplet& d, const DropShape& s, uint32_t offset) {
    const EngineParams& p = params;
    const float sr = sampleRate;
    const float* S = s.S;
    d.outLowpass.coef = lumbra::onePoleCoef(s.airHz, sr);
    d.outHighpass[0].coef = d.outHighpass[1].coef =
        lumbra::onePoleCoef(std::clamp(0.45f * s.f, 30.0f, 0.4f * sr), sr);

    lumbra::equalPowerPan((2.0f * rngA.uniform() - 1.0f) * p.width + p.dropPan, d.panLeft, d.panRight);

    const float clickLife = (1.0f / s.clickK) / (kPi * s.f) + s.splashTime;
    float life = std::max({clickLife, s.tickTime, s.rings ? s.ringTime : 0.0f, s.body ? S[kBodyDecay] : 0.0f});
    if (s.sloshes) life = std::max(life, static_cast<float>(d.sloshCount + 16) * 0.006f + 0.016f);
    const float duration = std::clamp(1.6f * life, 0.001f, 4.0f);
    d.length = static_cast<uint32_t>(std::floor(duration * sr)) + 96u;
    d.age = 0;

    const float glideSamples = 0.6f * s.ringTime * sr;
    float depth = 0.0f;
    if (glideSamples > 32.0f) depth = uniformOpen(rngA) * 2.0f * p.chirp * S[kChirpScale];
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

    d.noise = rngA.next() + rngA.next();
    if (d.noise == 0) d.noise = 0x9E3779B9u;
    d.active = 1;
    d.startDelay = offset + static_cast<uint32_t>(std::floor(std::min(s.delaySamples, 0.5f * sr)));
}

void RainEngine::spawnDroplet(Voice& voice, float level, uint32_t offset) {
    Droplet* slot = allocateDroplet();
    // A drop that finds the pool full in a bed pass is drawn all the same,
    // so the stream goes on alike however the block is split, and waits to
    // be placed at its sample; past the waiting list's room it is drawn and
    // dropped.
    if (slot == nullptr) {
        if (!bedPass) return;
        slot = waiting.add(offset);
        if (slot == nullptr) slot = &droppedDrop;
    }
    Droplet& d = *slot;
    d = Droplet{};
    DropShape s = drawShape(voice, level);
    setImpact(d, s);
    setBodyAndSlosh(d, s);
    setRing(d, s);
    setLife(d, s, offset);
}

namespace {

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
        d.ringAmp *= d.ringDecay;
        d.partialAmp *= d.partialDecay;
        d.tickAmp *= d.tickDecay;
        d.clickAmp *= d.clickDecay;
        d.resAmp *= d.resDecay;
        d.sloshLevel *= d.sloshDecay;
        d.sloshOnset *= d.sloshOnsetDecay;
        d.age += 1;

        if (d.sloshCount > 0) {
            if (d.sloshGap > 0) {
                --d.sloshGap;
            } else {
                --d.sloshCount;
                const float u1 = lumbra::uniformOpen(lumbra::xorshift(d.noise));
                const float u2 = lumbra::uniformOpen(lumbra::xorshift(d.noise));
                d.sloshLevel = d.sloshOnset = (0.45f + 1.1f * u1) * 0.29f * d.sloshBase;
                d.sloshGap = static_cast<int32_t>(std::floor((0.5f + 1.4f * u2) * 0.005f * sr));
                if (d.sloshCount < 3) d.sloshGap *= 8;
            }
        }

        if (d.age >= d.length) {
            d.active = 0;
            break;
        }
        if ((d.age & 63u) == 0 && d.ringAmp <= 1e-7f && d.partialAmp <= 1e-7f && d.clickAmp <= 1e-7f &&
            d.tickAmp <= 1e-7f && d.resAmp <= 1e-7f && d.sloshLevel <= 1e-7f &&
            std::fabs(d.clickBand.ic1) <= 1e-7f && std::fabs(d.clickBand.ic2) <= 1e-7f) {
            d.active = 0;
            break;
        }
    }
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
        renderDroplets(left, right, frames);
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
// size. Side by side the slots are decided first and the block rendered
// once (decideWaiting); one at a time, it renders up to a drop's sample only
// where a slot may be found there (poolEnds).
void RainEngine::placeWaiting(float* left, float* right, uint32_t frames) {
    const lumbra::LaneForm form = lumbra::resolveLaneForm(dropletLanes);
    if (poolEnds.leaveOutIdleParts && form != lumbra::LaneForm::OneByOne) {
        decideWaiting(frames);
        if (form == lumbra::LaneForm::Eight) droplanes::renderPlacingAvx2(*this, left, right, frames);
        else droplanes::renderPlacing<4, lumbra::SineLoad::Single>(*this, left, right, frames, sine);
        return;
    }
    const uint32_t n = std::min<uint32_t>(dropletsInUse, static_cast<uint32_t>(droplets.size()));
    poolEnds.start(droplets.data(), n, frames, droplanes::dropletSoundsAtLeast);
    waiting.placeInOrder(
        frames,
        [&](uint32_t first, uint32_t count) {
            renderDroplets(left + first, right + first, count);
            poolEnds.look(droplets.data());
        },
        [this](const Droplet& waited, uint32_t at) {
            Droplet* slot = allocateDroplet();
            if (slot == nullptr) {
                poolEnds.full();
                return;
            }
            const bool wasFree = !slot->active;
            *slot = waited;
            slot->startDelay -= std::min(slot->startDelay, at);
            poolEnds.placed(static_cast<uint32_t>(slot - droplets.data()), wasFree, at,
                            droplanes::dropletSoundsAtLeast(*slot));
        },
        [this](uint32_t at) { return poolEnds.mayPlace(at); });
}

// Where placeWaiting's rendering up to each waiting drop would put it,
// without rendering: a drop ends at its length, or (rarely within a block)
// once it falls silent, found by rendering a copy of it alone; its steal
// energy is the product of its parts' factors, as the render multiplies
// them. Only the drops that may end or fall quiet within the block (the
// pool ends' soon slots) are followed. The records keep their drops; only
// their `active` flags and the cursor move as placing would move them.
void RainEngine::decideWaiting(uint32_t frames) {
    const uint32_t n = std::min<uint32_t>(dropletsInUse, static_cast<uint32_t>(droplets.size()));
    for (uint32_t q = 0; q < n; ++q) startedActive[q] = droplets[q].active;
    placements.clear();
    poolEnds.start(droplets.data(), n, frames, droplanes::dropletSoundsAtLeast);
    for (const uint32_t q : poolEnds.soonSlots()) trackDroplet(q, droplets[q], droplets[q].startDelay, frames);
    waiting.placeInOrder(
        frames,
        [&](uint32_t first, uint32_t count) {
            const uint32_t to = first + count;
            for (const uint32_t q : poolEnds.soonSlots())
                if (dropTracks[q].endAt <= to) droplets[q].active = 0;
            poolEnds.look(droplets.data());
        },
        [&](const Droplet& waited, uint32_t at) {
            Droplet* slot = poolEnds.free() > 0 ? allocateDroplet() : trackedQuietest(at);
            if (slot == nullptr) {
                poolEnds.full();
                return;
            }
            const auto q = static_cast<uint32_t>(slot - droplets.data());
            const bool wasFree = !slot->active;
            slot->active = 1;
            Droplet placed = waited;
            placed.startDelay -= std::min(placed.startDelay, at);
            placements.push_back({q, at, &waited});
            trackDroplet(q, placed, at + placed.startDelay, frames);
            poolEnds.placed(q, wasFree, at, droplanes::dropletSoundsAtLeast(placed));
        },
        [this](uint32_t at) { return poolEnds.mayPlace(at); });
}

void RainEngine::trackDroplet(uint32_t slot, const Droplet& d, uint32_t entry, uint32_t frames) {
    DropTrack& t = dropTracks[slot];
    const float amps[5] = {d.ringAmp, d.partialAmp, d.clickAmp, d.tickAmp, d.resAmp};
    const float decays[5] = {d.ringDecay, d.partialDecay, d.clickDecay, d.tickDecay, d.resDecay};
    std::copy(std::begin(amps), std::end(amps), t.amp);
    std::copy(std::begin(decays), std::end(decays), t.decay);
    t.entry = t.at = entry;
    t.endAt = droplanes::kNoEntry;
    if (entry >= frames) return;
    // It ends once its age reaches its length, after at least one sample.
    const uint32_t left = d.length > d.age + 1 ? d.length - d.age : 1u;
    const uint32_t byLength = left <= frames - entry ? entry + left : droplanes::kNoEntry;
    t.endAt = byLength;
    // Falling silent takes every part under 1e-7 (the render's quiet test):
    // where that may come before the block's end, a copy rendered alone
    // finds the sample.
    uint32_t silent = 0;
    for (int p = 0; p < 5; ++p) silent = std::max(silent, lumbra::decaySamplesAtLeast(amps[p], decays[p], 2e-7f));
    const uint32_t limit = std::min(byLength, frames);
    if (silent >= limit - entry) return;
    Droplet copy = d;
    float l = 0.0f, r = 0.0f;
    for (uint32_t i = entry; i < limit; ++i) {
        renderDroplet(copy, &l, &r, 0, 1, sine, sampleRate);
        if (!copy.active) {
            t.endAt = i + 1;
            return;
        }
    }
}

// trackedQuietest: stealableDroplet among the followed drops, their levels
// at sample `at`.
Droplet* RainEngine::trackedQuietest(uint32_t at) {
    Droplet* quietest = nullptr;
    float lowest = 0.0f;
    for (const uint32_t q : poolEnds.soonSlots()) {
        // One that cannot be quiet enough by then cannot be the one.
        if (poolEnds.endOf(q) > at) continue;
        DropTrack& t = dropTracks[q];
        if (t.entry > at) continue;  // still waiting for its propagation delay
        for (; t.at < at; ++t.at)
            for (int p = 0; p < 5; ++p) t.amp[p] *= t.decay[p];
        const float energy = t.amp[0] + t.amp[1] + t.amp[2] + t.amp[3] + t.amp[4];
        if (quietest == nullptr || energy < lowest) {
            quietest = &droplets[q];
            lowest = energy;
        }
    }
    return quietest != nullptr && lowest < droplanes::kStealBelow ? quietest : nullptr;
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
    for (uint32_t slot = 0; slot < n; ++slot) {
        Droplet& stored = droplets[slot];
        if (!stored.active) continue;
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
    renderDropletGroup(group, start, grouped, left, right, frames, sine, sinePairs, sampleRate, form);
}

}  // namespace pitterglade
