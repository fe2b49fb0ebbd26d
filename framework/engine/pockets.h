// Pockets: the short sound of one drop striking a wet surface. A decaying
// table sine at the Minnaert resonance of the air the drop traps, a band of
// noise riding on that tone, and a second noise band for the strike and the
// wash after it. The rain's trickle layer and the river's dabbles and
// trickles keep their own fixed pools of them and render them alike.
//
// Holds:
//   Pocket               one pool entry (free while `active` is 0)
//   firstFreePocket      the pool rule: the first free entry, never a steal
//   widen/trimPocketSpan the part of a pool a render need walk
//   processPockets       renders and ADDS a pool into a stereo block
//   pocketSoundsAtLeast  how long a pocket certainly goes on sounding
//   TrickleRecipe        what a trickle is made from (the values an engine
//                        derives from its own parameters)
//   startTricklePocket   fills a free pocket from a recipe and a generator
//   TrickleDraws,        the numbers a trickle draws, and the pocket made from
//   drawTrickle,         them later (a full pool draws every spawn but fills
//   buildTricklePocket   only the ones it places)
//   PocketChange,        a full pool's block whose changes (a pocket retired,
//   processPocketsPlacing  one placed) were decided before it renders
//
// Usage:
//   Pocket pool[N];                                    // zero-initialised
//   if (Pocket* p = firstFreePocket(pool, N)) {
//       TrickleRecipe t;  t.width = ...; t.level = ...; // every field
//       startTricklePocket(*p, rng, t, sampleRate, offsetInBlock);
//   }
//   processPockets(pool, N, left, right, frames, lumbra::sinTable());
//   for (Pocket& p : pool) p.active = 0;               // reset
//
// Threads: plain values; processPockets and startTricklePocket run on the
// audio thread (no allocation, no locks); startTricklePocket calls exp and
// pow once per pocket, the renderer none. The sine table must have been
// built (lumbra::sinTable() from prepare) before the first render.
#pragma once

#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/simd/lane_form.h"

namespace lumbra {

struct Pocket {
    uint8_t active = 0;
    int32_t delay = 0;           // samples still to wait before it sounds
    float phase = 0.0f;          // tone phase, 0..1
    float increment = 0.0f;      // tone phase step per sample
    float amp = 0.0f;            // tone level
    float ampDecay = 0.0f;       // per-sample factor of amp
    float chirp = 1.0f;          // per-sample factor of increment (upward bend)
    Svf toneBand;                // band of noise on the tone
    float toneNoise = 0.0f;      // share of that band, on the tone's envelope
    Svf strikeBand;              // band of the strike and the wash
    float impactLevel = 0.0f;
    float impactDecay = 0.0f;
    float splashLevel = 0.0f;
    float splashDecay = 0.0f;
    float panLeft = 0.0f;
    float panRight = 0.0f;
    uint32_t noise = 1;          // xorshift32 state, never 0
};

// The first inactive pocket of the first `count`, scanning from 0; null when
// all are busy (the caller drops the new sound: nothing is stolen).
Pocket* firstFreePocket(Pocket* pool, uint32_t count);

// One past the last pocket of a pool that may be active, so a render need
// not walk the idle rest: firstFreePocket fills a pool from the bottom.
// Widen it for every pocket an engine takes, trim it after each render.
inline void widenPocketSpan(uint32_t& span, const Pocket* pool, const Pocket* taken) {
    if (taken != nullptr && static_cast<uint32_t>(taken - pool) >= span) span = static_cast<uint32_t>(taken - pool) + 1u;
}
inline void trimPocketSpan(uint32_t& span, const Pocket* pool) {
    while (span > 0 && !pool[span - 1].active) --span;
}


// Renders every active pocket of pool[0 .. count) and ADDS it into the two
// buffers, each pocket from its first sounding sample, and each sample's
// pockets added in pool order; a pocket whose delay, tone, strike and wash
// are all spent at the end of the block is freed. A render repeats bit for
// bit, and a pocket sounds alike whatever the block sizes.
void processPockets(Pocket* pool, uint32_t count, float* left, float* right, uint32_t frames,
                    const float* sine, LaneForm form = LaneForm::Best);

// How many samples from now `pocket` sounds at the least: a render of fewer
// leaves its delay, tone, strike or wash unspent, so processPockets does not
// free it. Where it may end at once, 0.
uint32_t pocketSoundsAtLeast(const Pocket& pocket);

// One trickle drop, in the units the spawn works in. Engines fill every
// field from their own parameters.
struct TrickleRecipe {
    float width = 1.0f;        // pan spread, clamped to 0..1
    float size = 1.0f;         // mean radius of the trapped air, mm
    float spread = 0.0f;       // radius spread, octaves (clamped to 0..3)
    float decay = 0.01f;       // tone decay, s (clamped to 0.001..0.5)
    float impact = 0.0f;       // strike share 0..1 (taken from the tone)
    float splash = 0.0f;       // wash level 0..1
    float strikeHz = 3500.0f;  // centre of the strike band before its random 0.8..1.2
    float decayScale = 1.0f;   // distance stretch of the tone and wash times
    float strikeTime = 0.0022f;  // 60 dB time of the strike, s
    float level = 0.0f;        // overall level before the drop's own variation
};

// Starts `pocket` as one trickle drop `delay` samples into the block, with
// every random number from `rng` in this order: one raw output (the noise
// stream), the pan uniform, the size Gaussian, the chirp uniform, the level
// Gaussian, the strike-centre uniform, the tone-noise uniform.
void startTricklePocket(Pocket& pocket, Rng& rng, const TrickleRecipe& recipe, float sampleRate,
                        int32_t delay);

// Those numbers, drawn in that order; buildTricklePocket makes from them the
// pocket startTricklePocket makes (which is the two in turn).
struct TrickleDraws {
    uint32_t noise = 1;  // the raw output, made odd
    float pan = 0.0f, size = 0.0f, chirp = 0.0f, level = 0.0f, strike = 0.0f, tone = 0.0f;
};
TrickleDraws drawTrickle(Rng& rng);
void buildTricklePocket(Pocket& pocket, const TrickleDraws& drawn, const TrickleRecipe& recipe, float sampleRate,
                        int32_t delay);

// A change in a slot of a full pool, decided before its block renders: at
// sample `at` its pocket is retired (placed null), or the free slot takes
// *placed, whose delay counts from `at`. A slot's changes come in the order
// of their samples, a retirement before a placement at the same sample.
struct PocketChange {
    uint32_t at;
    const Pocket* placed;
    uint32_t next;  // the slot's next change, or kNoChange
};
inline constexpr uint32_t kNoChange = UINT32_MAX;

// processPockets for a block whose changes were decided: the slots of
// `slots` (in pool order; started[k] says whether slots[k]'s pocket at the
// block's start sounds in it, its delay under the block's length), each from
// its first change firstChange[slot] (or kNoChange) on. A retired pocket adds
// nothing from its sample on and is freed; a placed one is copied into its
// slot and sounds from its first sounding sample; at the end every pocket
// still there is freed if spent, as processPockets frees it. The samples are
// those of rendering up to each change and changing the pool there. Lane
// forms only (OneByOne renders four lanes), as processPockets' lanes.
void processPocketsPlacing(Pocket* pool, const uint32_t* slots, const uint8_t* started, uint32_t count,
                           const uint32_t* firstChange, const PocketChange* changes, float* left, float* right,
                           uint32_t frames, const float* sine, LaneForm form = LaneForm::Best);

}  // namespace lumbra
