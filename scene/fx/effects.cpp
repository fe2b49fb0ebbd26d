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
    uint32_t bits = 0;
    for (uint32_t i = 0; i < frames; ++i) bits |= floatBits(left[i]) | floatBits(right[i]);
    return bits == 0;
}

}  // namespace

void Chain::releaseKinds() {
    for (auto& r : ready) r.store(0, std::memory_order_relaxed);
    reverb.release();
    delay.release();
    chorus.release();
    flanger.release();
    phaser.release();
    widener.release();
    autoPan.release();
}

void Chain::activate(float sr, uint32_t maxFrames) {
    sampleRate = sr;
    releaseKinds();
    dryL.assign(std::max<uint32_t>(maxFrames, 1), 0.0f);
    dryR.assign(std::max<uint32_t>(maxFrames, 1), 0.0f);
    const float coef = smoothingCoef(0.02f, sr);
    for (int k = 0; k < kKindCount; ++k) {
        on[k] = needsClear[k] = applied[k] = 0;
        fades[k] = Fade{0.0f, 0.0f, coef};
    }
    snapFades = 1;
    silentSamples = 0;
}

void Chain::deactivate() { releaseKinds(); }

void Chain::prepareKind(int kind) {
    if (kind < 0 || kind >= kKindCount || isReady(kind)) return;
    switch (kind) {
        case kReverb: reverb.prepare(sampleRate); break;
        case kDelay: delay.prepare(sampleRate); break;
        case kChorus: chorus.prepare(sampleRate); break;
        case kFlanger: flanger.prepare(sampleRate); break;
        case kPhaser: phaser.prepare(sampleRate); break;
        case kWidener: widener.prepare(sampleRate); break;
        default: autoPan.prepare(sampleRate); break;
    }
    ready[kind].store(1, std::memory_order_release);
}

bool Chain::sync(const Settings& newSettings, const bool switches[kKindCount]) {
    settings = newSettings;
    bool wanted = false;
    for (int k = 0; k < kKindCount; ++k) {
        on[k] = switches[k] ? 1 : 0;
        const float target = on[k] ? 1.0f : 0.0f;
        fades[k].fadeTarget = target;
        if (snapFades) fades[k].fadeCur = target;
        applied[k] = 0;
        if (on[k] && !isReady(k)) wanted = true;
    }
    return wanted;
}

void Chain::applySettings(int kind) {
    switch (kind) {
        case kReverb: reverb.applySettings(settings.reverb); break;
        case kDelay: delay.applySettings(settings.delay); break;
        case kChorus: chorus.applySettings(settings.chorus); break;
        case kFlanger: flanger.applySettings(settings.flanger); break;
        case kPhaser: phaser.applySettings(settings.phaser); break;
        case kWidener: widener.applySettings(settings.widener); break;
        default: autoPan.applySettings(settings.autoPan); break;
    }
}

void Chain::runEffect(int kind, float* left, float* right, uint32_t frames) {
    if (frames == 0) return;
    switch (kind) {
        case kReverb: reverb.process(left, right, frames); break;
        case kDelay: delay.process(left, right, frames); break;
        case kChorus: chorus.process(left, right, frames); break;
        case kFlanger: flanger.process(left, right, frames); break;
        case kPhaser: phaser.process(left, right, frames); break;
        case kWidener: widener.process(left, right, frames); break;
        default: autoPan.process(left, right, frames); break;
    }
}

void Chain::clearKind(int kind) {
    switch (kind) {
        case kReverb: reverb.clear(); break;
        case kDelay: delay.clear(); break;
        case kChorus: chorus.clear(); break;
        case kFlanger: flanger.clear(); break;
        case kPhaser: phaser.clear(); break;
        case kWidener: widener.clear(); break;
        default: autoPan.clear(); break;
    }
}

bool Chain::quietKind(int kind) const {
    switch (kind) {
        case kReverb: return reverb.quiet();
        case kDelay: return delay.quiet();
        case kChorus: return chorus.quiet();
        case kFlanger: return flanger.quiet();
        case kPhaser: return phaser.quiet();
        case kWidener: return widener.quiet();
        default: return false;
    }
}

void Chain::idleKind(int kind, uint32_t frames) {
    switch (kind) {
        case kReverb: reverb.idle(frames); break;
        case kDelay: delay.idle(frames); break;
        case kChorus: chorus.idle(frames); break;
        case kFlanger: flanger.idle(frames); break;
        case kPhaser: phaser.idle(frames); break;
        case kWidener: widener.idle(frames); break;
        default: break;
    }
}

void Chain::process(float* left, float* right, uint32_t frames) {
    // A block longer than the scratch copies (never sent by a host that keeps
    // to its announced maximum) runs in pieces rather than past their end.
    const uint32_t cap = static_cast<uint32_t>(dryL.size());
    if (cap == 0) return;  // never activated: nothing can be ready
    while (frames > cap) {
        processBlock(left, right, cap);
        left += cap;
        right += cap;
        frames -= cap;
    }
    processBlock(left, right, frames);
}

void Chain::processBlock(float* left, float* right, uint32_t frames) {
    snapFades = 0;
    bool any = false;
    for (int k = 0; k < kKindCount; ++k) any = any || on[k] || fades[k].fadeCur > 0.0f;
    if (!any) {
        silentSamples = 0;
        return;
    }
    const float inPeak = peakOf(left, right, frames);
    // Whether the block is all +0.0 (1), not (0) or not yet known (-1):
    // worked out only when a quiet kind asks, and unknown again after a kind
    // that ran.
    int silent = inPeak == 0.0f ? -1 : 0;

    for (uint32_t k : kRunOrder) {
        Fade& fade = fades[k];
        if (!isReady(static_cast<int>(k)) || (!on[k] && fade.fadeCur <= 0.0f)) continue;
        if (needsClear[k]) {
            clearKind(static_cast<int>(k));
            needsClear[k] = 0;
            applied[k] = 0;
            applySettings(static_cast<int>(k));
            applied[k] = 1;
        } else if (!applied[k]) {
            applySettings(static_cast<int>(k));
            applied[k] = 1;
        }
        // A kind fully faded in needs no dry copy to blend with.
        const bool blend = !(fade.fadeCur >= 1.0f && std::fabs(fade.fadeTarget - fade.fadeCur) < 1e-6f);
        if (blend) {
            std::memcpy(dryL.data(), left, frames * sizeof(float));
            std::memcpy(dryR.data(), right, frames * sizeof(float));
        }
        bool skip = false;
        if (skipQuiet && silent != 0 && frames != 0 && quietKind(static_cast<int>(k))) {
            if (silent < 0) silent = allPositiveZero(left, right, frames) ? 1 : 0;
            skip = silent == 1;
        }
        if (skip) {
            idleKind(static_cast<int>(k), frames);  // the block stays +0.0, blended or not
        } else {
            runEffect(static_cast<int>(k), left, right, frames);
            silent = -1;
        }
        if (blend) {
            for (uint32_t i = 0; i < frames; ++i) {
                // Lands on the target, so a fade-in settles at exactly 1.
                fade.fadeCur = glideStep(fade.fadeCur, fade.fadeTarget, fade.fadeCoef);
                left[i] = dryL[i] + (left[i] - dryL[i]) * fade.fadeCur;
                right[i] = dryR[i] + (right[i] - dryR[i]) * fade.fadeCur;
            }
        }
        if (!on[k] && fade.fadeCur < 1e-4f) {
            fade.fadeCur = fade.fadeTarget = 0.0f;
            needsClear[k] = 1;
        }
    }

    const float outPeak = peakOf(left, right, frames);
    if (inPeak < 1e-7f && outPeak < 1e-6f)
        silentSamples += frames;
    else
        silentSamples = 0;
}

void Chain::reset() {
    for (int k = 0; k < kKindCount; ++k) {
        if (isReady(k)) needsClear[k] = 1;
        fades[k].fadeCur = fades[k].fadeTarget;
    }
    silentSamples = 0;
    snapFades = 1;
}

bool Chain::hasTail() const {
    for (int k = 0; k < kKindCount; ++k)
        if (on[k] || fades[k].fadeCur > 0.0f) return true;
    return false;
}

bool Chain::tailOver() const {
    return silentSamples > static_cast<uint32_t>(static_cast<int>(0.25f * sampleRate));
}

}  // namespace lumbrascene::fx
