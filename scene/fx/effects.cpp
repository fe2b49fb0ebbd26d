/*
 * Runs a stereo block in place through the effects that are on or still fading, blending each with
 * a copy of its input while its fade moves. After activate(), sync() stores settings and fade
 * targets and reports whether a wanted kind still needs prepareKind(); process() then does the
 * work. sync() only clears the `applied` flags, so a kind's coefficients are worked out in its
 * next run. Flags and fades are indexed by kind number, whereas the walk follows run order.
 */
#include "scene/fx/effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumbrascene::fx {

namespace {

float peakOf(const float* left, const float* right, uint32_t frames) {
    float peak = 0.0f;
    for (uint32_t i = 0; i < frames; ++i)
        peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
    return peak;
}

// Every sample +0.0 (not -0.0).
bool allPositiveZero(const float* left, const float* right, uint32_t frames) {
    // OR-ing the bit patterns catches -0.0, whose sign bit is set although it compares equal to
    // zero. An empty block counts as all zero.
    uint32_t bits = 0;
    for (uint32_t i = 0; i < frames; ++i) bits |= floatBits(left[i]) | floatBits(right[i]);
    return bits == 0;
}

}  // namespace

Settings settingsFromReal(const double* r, double tempoBpm) {
    // Written as a greater-than test so that a NaN tempo also falls back to 120.
    const double tempo = tempoBpm > 1.0 ? tempoBpm : 120.0;
    Settings s;
    Kinds::forEachEntry([&](auto entry) {
        using Entry = decltype(entry);
        s.of<Entry::kKind>() = Entry::Record::fromReal(r, tempo);
    });
    return s;
}

void switchesFromReal(const double* r, bool on[kFxKindCount]) {
    for (uint32_t k = 0; k < kFxKindCount; ++k) on[k] = r[kFxKinds[k].first] >= 0.5;
}

void Chain::releaseKinds() {
    // Relaxed order is enough here because the audio thread is not processing while this runs.
    for (auto& r : ready) r.store(0, std::memory_order_relaxed);
    forEachKind([](auto, auto& effect) { effect.release(); });
}

void Chain::activate(float sr, uint32_t maxFrames) {
    // At least 1, because process() takes 0 to mean never activated and cuts long blocks into
    // pieces of this length.
    dryFrames = std::max<uint32_t>(maxFrames, 1);
    ownDry.left.assign(dryFrames, 0.0f);
    ownDry.right.assign(dryFrames, 0.0f);
    dry = &ownDry;
    start(sr);
}

void Chain::activate(float sr, uint32_t maxFrames, DryCopy& shared) {
    dryFrames = std::max<uint32_t>(maxFrames, 1);
    // Only ever grown, since another chain sharing the copy may have been activated with a larger
    // block.
    if (shared.left.size() < dryFrames) shared.left.assign(dryFrames, 0.0f);
    if (shared.right.size() < dryFrames) shared.right.assign(dryFrames, 0.0f);
    ownDry = DryCopy{};
    dry = &shared;
    start(sr);
}

void Chain::start(float sr) {
    sampleRate = sr;
    releaseKinds();
    const float coef = smoothingCoef(0.02f, sr);
    for (int k = 0; k < static_cast<int>(kFxKindCount); ++k) {
        on[k] = needsReset[k] = applied[k] = 0;
        fades[k] = Fade{0.0f, 0.0f, coef};
    }
    snapFades = 1;
    silentSamples = 0;
}

void Chain::deactivate() { releaseKinds(); }

void Chain::prepareKind(int kind) {
    // Returning early for a ready kind keeps this from preparing an effect the audio thread may be
    // running.
    if (kind < 0 || kind >= static_cast<int>(kFxKindCount) || isReady(kind)) return;
    withKind(kind, [&](auto, auto& effect) { effect.prepare(sampleRate); });
    // Must stay last: the release store publishes everything prepare() wrote to the audio thread's
    // acquire load in isReady().
    ready[kind].store(1, std::memory_order_release);
}

bool Chain::sync(const Settings& newSettings, const bool switches[kFxKindCount]) {
    settings = newSettings;
    bool wanted = false;
    for (int k = 0; k < static_cast<int>(kFxKindCount); ++k) {
        on[k] = switches[k] ? 1 : 0;
        const float target = on[k] ? 1.0f : 0.0f;
        fades[k].fadeTarget = target;
        // Until the first block after activate() or reset() has run, a switched-on kind starts at
        // full level instead of fading in.
        if (snapFades) fades[k].fadeCur = target;
        applied[k] = 0;
        if (on[k] && !isReady(k)) wanted = true;
    }
    return wanted;
}

void Chain::setKindParams(int kind) {
    withKind(kind, [&](auto entry, auto& effect) { effect.setParams(settings.of<decltype(entry)::kKind>()); });
}

void Chain::resetKind(int kind) {
    withKind(kind, [](auto, auto& effect) { effect.reset(); });
}

bool Chain::quietKind(int kind) const {
    bool quiet = false;
    withKind(kind, [&](auto, const auto& effect) { quiet = effect.quiet(); });
    return quiet;
}

void Chain::process(float* left, float* right, uint32_t frames) {
    // A block longer than the scratch copies (never sent by a host that keeps
    // to its announced maximum) runs in pieces rather than past their end.
    const uint32_t cap = dryFrames;
    if (cap == 0) return;  // never activated: nothing can be ready
    while (frames > cap) {
        processBlock(left, right, cap);
        left += cap;
        right += cap;
        frames -= cap;
    }
    // The remainder: with a cap of 512, a block of 1200 frames runs as 512, 512 and 176.
    processBlock(left, right, frames);
}

void Chain::processBlock(float* left, float* right, uint32_t frames) {
    snapFades = 0;
    bool any = false;
    for (int k = 0; k < static_cast<int>(kFxKindCount); ++k) any = any || on[k] || fades[k].fadeCur > 0.0f;
    if (!any) {
        silentSamples = 0;
        return;
    }
    runKinds(left, right, frames);
}

// Out of line, so that a chain with nothing on (most chains, most blocks)
// returns from processBlock without the walk's register saves.
[[gnu::noinline]] void Chain::runKinds(float* left, float* right, uint32_t frames) {
    const float inPeak = peakOf(left, right, frames);
    // Whether the block is all +0.0 (1), not (0) or not yet known (-1):
    // worked out only when a quiet kind asks, and unknown again after a kind
    // that ran.
    int silent = inPeak == 0.0f ? -1 : 0;

    forEachKind([&](auto entry, auto& effect) {
        using Entry = decltype(entry);
        constexpr int k = Entry::kKind;
        Fade& fade = fades[k];
        // A kind that is on but not ready returns before its fade moves, so a fade-in waits until
        // the kind is prepared.
        if (!isReady(k) || (!on[k] && fade.fadeCur <= 0.0f)) return;
        // Resets are deferred to this point, so the kind clears its state on the audio thread just
        // before it runs again, then takes its settings afresh.
        if (needsReset[k]) {
            effect.reset();
            needsReset[k] = 0;
            applied[k] = 0;
            effect.setParams(settings.of<k>());
            applied[k] = 1;
        } else if (!applied[k]) {
            effect.setParams(settings.of<k>());
            applied[k] = 1;
        }
        // A kind fully faded in needs no dry copy to blend with.
        const bool blend = !(fade.fadeCur >= 1.0f && std::fabs(fade.fadeTarget - fade.fadeCur) < 1e-6f);
        float* dryL = dry->left.data();
        float* dryR = dry->right.data();
        if (blend) {
            std::memcpy(dryL, left, frames * sizeof(float));
            std::memcpy(dryR, right, frames * sizeof(float));
        }
        bool skip = false;
        if (skipQuiet && silent != 0 && frames != 0 && effect.quiet()) {
            // The bits are scanned once and the answer is kept while kinds are skipped, because
            // skipping leaves the block unchanged.
            if (silent < 0) silent = allPositiveZero(left, right, frames) ? 1 : 0;
            skip = silent == 1;
        }
        if (skip) {
            effect.idle(frames);  // the block stays +0.0, blended or not
        } else {
            if (frames != 0) effect.process(left, right, frames);
            silent = -1;
        }
        if (blend) {
            for (uint32_t i = 0; i < frames; ++i) {
                // Lands on the target, so a fade-in settles at exactly 1.
                fade.fadeCur = glideStep(fade.fadeCur, fade.fadeTarget, fade.fadeCoef);
                // A linear blend from dry to processed: dry 0.2, processed 0.6 and fade 0.25 give
                // 0.2 + 0.4 * 0.25 = 0.3.
                left[i] = dryL[i] + (left[i] - dryL[i]) * fade.fadeCur;
                right[i] = dryR[i] + (right[i] - dryR[i]) * fade.fadeCur;
            }
        }
        // The glide only approaches 0, so a small remainder is cut to exactly 0; otherwise the
        // kind would keep running and hasTail() would stay true.
        if (!on[k] && fade.fadeCur < 1e-4f) {
            fade.fadeCur = fade.fadeTarget = 0.0f;
            needsReset[k] = 1;
        }
    });

    const float outPeak = peakOf(left, right, frames);
    // Both ends must be silent: a quiet input alone may still have an echo or reverb sounding at
    // the output.
    if (inPeak < 1e-7f && outPeak < 1e-6f)
        silentSamples += frames;
    else
        silentSamples = 0;
}

void Chain::reset() {
    for (int k = 0; k < static_cast<int>(kFxKindCount); ++k) {
        // A kind that is not ready needs no mark, as prepareKind() leaves it in its reset state.
        if (isReady(k)) needsReset[k] = 1;
        fades[k].fadeCur = fades[k].fadeTarget;
    }
    silentSamples = 0;
    snapFades = 1;
}

bool Chain::hasTail() const {
    for (int k = 0; k < static_cast<int>(kFxKindCount); ++k)
        if (on[k] || fades[k].fadeCur > 0.0f) return true;
    return false;
}

bool Chain::tailOver() const {
    // At 48000 Hz the limit is 12000 samples; with silent blocks of 512, 23 blocks give 11776 and
    // the 24th, at 12288, ends the tail.
    return silentSamples > static_cast<uint32_t>(static_cast<int>(0.25f * sampleRate));
}

}  // namespace lumbrascene::fx
