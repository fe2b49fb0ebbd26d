// The wind engine's leaf pool: each leaf a short burst of noise through a
// band-pass whose pitch follows the leaf size (about 343 / 2L for a leaf of
// length L in metres), with a body decay and a faster click.
#include <algorithm>
#include <cmath>

#include "framework/dsp/lane_kernels.h"
#include "framework/dsp/noise.h"
#include "welkinskirl/band_chain.h"
#include "welkinskirl/leaf_lanes.h"
#include "welkinskirl/traits.h"
#include "welkinskirl/wind_engine.h"

namespace welkinskirl {

int WindEngine::allocateLeaf() const {
    // Every slot below the hint is in use.
    const int pool = leafPool();
    for (int i = freeLeafHint; i < pool; ++i)
        if (!leaves[i].active) return i;
    return -1;
}

void WindEngine::spawnLeaf(float speed, uint32_t at) {
    // A full pool drops the leaf rather than stealing one.
    const int slot = allocateLeaf();
    if (slot < 0) {
        freeLeafHint = std::max(freeLeafHint, leafPool());
        return;
    }
    freeLeafHint = slot + 1;
    leafSpan = std::max(leafSpan, slot + 1);
    Leaf& leaf = leaves[slot];
    const float sr = static_cast<float>(sampleRate);
    const float top = derived.top;
    const FoliageTraits& foliage = foliageTraits(params.foliage);

    uint32_t x = rng.next() | 1u;
    const uint32_t x1 = lumbra::xorshift(x);
    const uint32_t x2 = lumbra::xorshift(x);
    const uint32_t x3 = lumbra::xorshift(x);
    const uint32_t x4 = lumbra::xorshift(x);

    leaf.active = 1;
    leaf.delay = at;
    leaf.svf.clear();
    leaf.lowpass[0].state = leaf.lowpass[1].state = 0.0f;

    const float base = 171500.0f / std::clamp(params.rustle_size, 1.0f, 2000.0f);
    const float halfSpread = std::clamp(params.rustle_spread * foliage.spread, 0.0f, 4.0f) * 0.5f;
    const float fc = base * foliage.pitch * std::exp2(lumbra::uniformBipolar(x1) * halfSpread);

    const float cl = std::clamp(params.clatter + foliage.clatter, 0.0f, 1.0f);
    const float body = 1.0f - 0.55f * cl;
    const float q = 1.6f + 3.0f * cl;
    const float clickTime = 0.0012f + 0.004f * (1.0f - cl);
    const float ring = std::clamp(params.rustle_decay * foliage.decay * body, 0.0005f, 2.0f);
    const float ringTime = (0.6f + 0.8f * lumbra::uniformOpen(x2)) * ring;

    const float centre = std::clamp(fc, 60.0f, top);
    leaf.svf.set(centre, 1.0f / q, sr);
    leaf.lowpass[0].coef = leaf.lowpass[1].coef = lumbra::onePoleCoef(std::clamp(1.5f * fc, 100.0f, top), sr);
    // 60 dB over the ring time.
    leaf.decay = ringTime > 0.0f ? std::exp(-6.9077554f / (ringTime * sr)) : 0.0f;

    const float ratio = std::clamp(speed / std::max(params.wind_speed, 0.1f), 0.0f, 3.0f);
    leaf.amplitude = (0.35f + 0.9f * lumbra::uniformOpen(x3)) * std::clamp(params.rustle_amount, 0.0f, 1.0f) *
                     foliage.level * ratio;
    leaf.click = leaf.amplitude * cl * 1.8f;
    leaf.clickDecay = std::exp(-6.9077554f / (sr * clickTime));
    lumbra::sqrtPan(lumbra::uniformBipolar(x4) * std::clamp(params.width, 0.0f, 1.0f), leaf.gainLeft, leaf.gainRight);
    leaf.gainLeft *= noiseScale;
    leaf.gainRight *= noiseScale;
    leaf.noise = x4;
    ++leafCounter;
}

namespace {

// `Lanes` leaves side by side, so that their filter chains overlap; they add
// into the output in slot order, as a leaf-by-leaf loop does.
template <int Lanes>
void renderLeaves(Leaf* const* leaf, float* left, float* right, uint32_t frames) {
    BandChain<float> band[Lanes];
    float amplitude[Lanes], click[Lanes], decay[Lanes], clickDecay[Lanes], gl[Lanes], gr[Lanes];
    uint32_t noise[Lanes];
#pragma GCC unroll 4
    for (int j = 0; j < Lanes; ++j) {
        const Leaf& l = *leaf[j];
        band[j].enter(0, l);
        amplitude[j] = l.amplitude;
        click[j] = l.click;
        decay[j] = l.decay;
        clickDecay[j] = l.clickDecay;
        gl[j] = 2.6f * l.gainLeft;
        gr[j] = 2.6f * l.gainRight;
        noise[j] = l.noise;
    }
    for (uint32_t i = 0; i < frames; ++i) {
        float h[Lanes];
#pragma GCC unroll 4
        for (int j = 0; j < Lanes; ++j) {
            h[j] = band[j].step(lumbra::uniformBipolar(lumbra::xorshift(noise[j])) * (amplitude[j] + click[j]));
            amplitude[j] *= decay[j];
            click[j] *= clickDecay[j];
        }
        float l = left[i], r = right[i];
#pragma GCC unroll 4
        for (int j = 0; j < Lanes; ++j) {
            l += gl[j] * h[j];
            r += gr[j] * h[j];
        }
        left[i] = l;
        right[i] = r;
    }
#pragma GCC unroll 4
    for (int j = 0; j < Lanes; ++j) {
        Leaf& l = *leaf[j];
        band[j].leave(0, l);
        l.amplitude = amplitude[j];
        l.click = click[j];
        l.noise = noise[j];
    }
}

}  // namespace

LaneForm WindEngine::resolvedLaneForm() const { return lumbra::resolveLaneForm(laneForm); }

void WindEngine::processLeaves(float* left, float* right, uint32_t frames) {
    // Every active slot is rendered and retired, also above the pool in use
    // after max_gusts was lowered: the pool size limits spawning only. The
    // leaves sounding from the block's start add in slot order, then those
    // that fell inside the block, each from its own sample, in slot order
    // after them, wherever the host's blocks begin. Slots are taken lowest
    // first: only the span the pool has used holds active leaves.
    Leaf* const end = leaves + leafSpan;
    const LaneForm form = resolvedLaneForm();
    if (form == LaneForm::OneByOne) {
        Leaf* group[4];
        int grouped = 0;
        const auto render = [&](uint32_t from) {
            float* l = left + from;
            float* r = right + from;
            const uint32_t n = frames - from;
            switch (grouped) {
                case 4: renderLeaves<4>(group, l, r, n); break;
                case 3: renderLeaves<3>(group, l, r, n); break;
                case 2: renderLeaves<2>(group, l, r, n); break;
                case 1: renderLeaves<1>(group, l, r, n); break;
                default: break;
            }
            grouped = 0;
        };
        for (Leaf* l = leaves; l != end; ++l) {
            if (!l->active || l->delay > 0) continue;
            group[grouped++] = l;
            if (grouped == 4) render(0);
        }
        render(0);
        for (Leaf* l = leaves; l != end; ++l) {
            if (!l->active || l->delay == 0 || l->delay >= frames) continue;
            group[grouped++] = l;
            render(l->delay);
        }
    } else {
        // Both kinds in one run of groups, each of whose lanes enters at its
        // leaf's sample: the groups add one after the other and their lanes
        // in order, so the sums run as above.
        const int width = form == LaneForm::Eight ? 8 : 4;
        Leaf* group[8];
        int grouped = 0;
        const auto render = [&] {
            if (grouped == 0) return;
            if (form == LaneForm::Eight) leaflanes::renderFromAvx2(group, grouped, left, right, frames);
            else leaflanes::renderFrom<4>(group, grouped, left, right, frames);
            grouped = 0;
        };
        for (Leaf* l = leaves; l != end; ++l) {
            if (!l->active || l->delay > 0) continue;
            group[grouped++] = l;
            if (grouped == width) render();
        }
        for (Leaf* l = leaves; l != end; ++l) {
            if (!l->active || l->delay == 0 || l->delay >= frames) continue;
            group[grouped++] = l;
            if (grouped == width) render();
        }
        render();
    }
    for (Leaf* l = leaves; l != end; ++l)
        if (l->active) l->delay = 0;

    // Leaves are retired here, at the block's end, and nowhere sooner: one
    // under its floors still adds its tail up to here, and the slots held
    // until here decide which later leaves find one (a full pool drops a leaf
    // before it draws its numbers, so the stream that follows rests on it
    // too). Every block length's samples depend on this point.
    for (int i = 0; i < leafSpan; ++i) {
        Leaf& leaf = leaves[i];
        if (!leaf.active) continue;
        if (leaf.amplitude < 1e-5f && leaf.click < 1e-5f && std::fabs(leaf.svf.ic1) <= 1e-5f &&
            std::fabs(leaf.svf.ic2) <= 1e-5f) {
            leaf.active = 0;
            freeLeafHint = std::min(freeLeafHint, i);
        }
    }
    while (leafSpan > 0 && !leaves[leafSpan - 1].active) --leafSpan;
}

}  // namespace welkinskirl
