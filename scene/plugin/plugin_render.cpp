// How one sub-block of the scene is made: the scene sync (envelope, gate
// and tails modes, tone section), the gate and envelope, every slot through
// its engine, pan, effects and mute/solo gain, and the master section (tone,
// scene chain, width, gain, soft clip); and the host's tail query.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/engine/block_parts.h"
#include "framework/simd/lanes.h"
#include "plugins/plugin_support.h"
#include "scene/fx/fx_primitives.h"
#include "scene/plugin/plugin.h"

namespace lumbrascene {

namespace {

using F4 = lumbra::Lanes<4>::F;
using U4 = lumbra::Lanes<4>::U;


constexpr double kPi = 3.14159265358979323846;

// The master clipper: the framework's curve, unchanged within -0.8..0.8,
// the excess bent into 0.8 + 0.2 tanh(excess / 0.2). Its room is 0.2f, as
// the scene was tuned with, not the engines' single-precision 1 - 0.8.
inline float masterClip(float x) { return lumbra::softClipWith(x, 0.8f, 0.2f); }

// A chain that still sounds and has not yet been silent for a quarter second.
bool chainRings(const fx::Chain& chain) { return chain.hasTail() && !chain.tailOver(); }

// Seconds of tail of one chain's effects in Ring Out mode.
double chainTailSeconds(const LumbraScenePlugin& p, uint32_t chain) {
    auto v = [&](uint32_t f) { return p.realValue(fxParamId(chain, f)); };
    double reverb = 0.0;
    if (v(kFxReverbOn) >= 0.5) {
        // A frozen reverb does not decay, so the whole sum is infinite and tailGet reports an
        // endless tail.
        if (v(kFxReverbFreeze) >= 0.5) return std::numeric_limits<double>::infinity();
        // Both values are in milliseconds, the decay with a fifth added: a predelay of 20 and a
        // decay of 2000 give 2.42 s.
        reverb = v(kFxReverbPredelay) * 0.001 + v(kFxReverbDecay) * 1.2 * 0.001;
    }
    double delay = 0.0;
    if (v(kFxDelayOn) >= 0.5) {
        const double f = v(kFxDelayFeedback);
        // Leaving here also keeps the logarithm below away from 0, its value at a feedback of 1.
        if (f >= 0.98) return std::numeric_limits<double>::infinity();
        // Counts the repeats until feedback has brought the echo down by 90 dB (a factor of 10 to
        // the -4.5) and allows 8 s for each: a feedback of 0.5 needs 15 repeats, so 120 s. Below
        // 0.01 the result is held at the 24 s which 0.01 itself gives, so a feedback of 0 never
        // reaches the logarithm.
        delay = f < 0.01 ? 24.0 : std::ceil(-4.5 / std::log10(f)) * 8.0;
    }
    return reverb + delay;
}

}  // namespace

// Writes coefficients and targets only. The filters' running state is left alone, so they carry on
// through a change, and the gain glides to its target in renderBlock.
void LumbraScenePlugin::syncScene() {
    const auto sr = static_cast<float>(sampleRate);
    sustainLevel = static_cast<float>(realValue(kSceneSustain));
    // Milliseconds to seconds.
    const auto attack = static_cast<float>(realValue(kSceneAttack) * 0.001);
    const auto decay = static_cast<float>(realValue(kSceneDecay) * 0.001);
    const auto release = static_cast<float>(realValue(kSceneRelease) * 0.001);
    envelope.configure(attack, decay, release, sustainLevel, static_cast<float>(realValue(kSceneAttackCurve)),
                       static_cast<float>(realValue(kSceneDecayCurve)),
                       static_cast<float>(realValue(kSceneReleaseCurve)), sr);
    gateMode = static_cast<int32_t>(realValue(kSceneGate));
    tailsMode = static_cast<int32_t>(realValue(kSceneTails));

    const double hz = realValue(kSceneHighpass);
    const double w = hz / sr;
    float c = 0.0f;
    // The two fixed values are what the formula gives at the limits 1e-5 and 0.49, so the
    // coefficient meets them without a jump. In between, 100 Hz at 48 kHz gives about 0.013.
    if (w < 1e-5)
        c = 6.2823296e-5f;
    else if (w > 0.49)
        c = 0.9539838f;
    else
        c = static_cast<float>(1.0 - std::exp(-2.0 * kPi * w));
    for (lumbra::OnePole& hp : highpass) hp.coef = c;
    // At the bottom of its range the highpass is skipped altogether in renderBlock.
    highpassOff = hz <= 20.5;

    const int type = static_cast<int>(realValue(kSceneFilterType));
    double cutoff = realValue(kSceneFilterCutoff);
    // The tangent below grows without bound towards half the sample rate, so the cutoff stops
    // short of it: 23520 Hz at 48 kHz.
    cutoff = std::fmin(std::fmax(cutoff, 20.0), 0.49 * sr);
    // Only a lowpass opened to the top or a highpass at the bottom can be left out unheard; the
    // other two types always run.
    filterOff = (type == 0 && cutoff >= 0.45 * sr) || (type == 2 && cutoff <= 21.0);
    const double f = cutoff / sr;
    double g = 0.0;
    if (f > 0.49)
        g = 31.820547;
    else if (f < 1e-5)
        g = 3.1415926e-5;
    else
        g = std::tan(kPi * f);
    // Resonance 0 gives a damping of 2 and resonance 1 gives 0.02. The damping is held above zero,
    // as at zero the filter would ring for good.
    double k = 2.0 - 1.98 * realValue(kSceneFilterReso);
    k = std::fmin(std::fmax(k, 0.02), 2.0);
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    for (lumbra::Svf& s : svf) {
        s.k = static_cast<float>(k);
        s.a1 = static_cast<float>(a1);
        s.a2 = static_cast<float>(a2);
        s.a3 = static_cast<float>(a3);
    }
    // toneSection adds up low, band and high parts with these three weights, so the type costs no
    // branch per sample.
    if (type == 0) {
        filterMix[0] = 1.0f, filterMix[1] = 0.0f, filterMix[2] = 0.0f;
    } else if (type == 1) {
        // The band output peaks at 1 / k, so a weight of k brings its centre to unity at any
        // resonance.
        filterMix[0] = 0.0f, filterMix[1] = static_cast<float>(k), filterMix[2] = 0.0f;
    } else if (type == 2) {
        filterMix[0] = 0.0f, filterMix[1] = 0.0f, filterMix[2] = 1.0f;
    } else {
        // Low plus high, with the band left out, makes a notch.
        filterMix[0] = 1.0f, filterMix[1] = 0.0f, filterMix[2] = 1.0f;
    }

    width = static_cast<float>(realValue(kSceneWidth));
    const double gainDb = realValue(kSceneGain);
    gainTarget = gainDb <= -59.9 ? 0.0f : static_cast<float>(std::pow(10.0, 0.05 * gainDb));
}

// The switches are template arguments, so a stage that is off costs nothing in the loop. The
// filters run on local copies that are written back at the end.
template <bool Highpass, bool Filter>
void LumbraScenePlugin::toneSection(float* left, float* right, uint32_t n) {
    lumbra::OnePole h[4] = {highpass[0], highpass[1], highpass[2], highpass[3]};
    lumbra::Svf f[2] = {svf[0], svf[1]};
    const float mix0 = filterMix[0], mix1 = filterMix[1], mix2 = filterMix[2];
    for (uint32_t i = 0; i < n; ++i) {
        float v[2] = {left[i], right[i]};
        for (int ch = 0; ch < 2; ++ch) {
            // Two one-pole stages in series for each channel: entries 0 and 1 serve the left, 2
            // and 3 the right.
            if constexpr (Highpass) v[ch] = h[2 * ch + 1].highpass(h[2 * ch].highpass(v[ch]));
            if constexpr (Filter) {
                float bp, lp;
                f[ch].tick(v[ch], bp, lp);
                // The bracket is the high part: the input less the damped band and the low.
                v[ch] = mix2 * (v[ch] - f[ch].k * bp - lp) + mix1 * bp + mix0 * lp;
            }
        }
        left[i] = v[0];
        right[i] = v[1];
    }
    // Without this the next block would resume from stale filter state and click.
    for (int j = 0; j < 4; ++j) highpass[j] = h[j];
    svf[0] = f[0];
    svf[1] = f[1];
}

// The order matters: the gate is settled first, as the envelope and the layers depend on it; each
// layer is then added to the output, and the master section works on the sum. An output that is
// asleep returns early and stays at the zeros written here.
void LumbraScenePlugin::renderBlock(float* left, float* right, uint32_t n) {
    // mixSlot adds to these buffers, so they have to start from zero.
    lumbra::clearInParts(left, n);
    lumbra::clearInParts(right, n);

    // Gate.
    auto open = [&] {
        gateOpen = true;
        envelope.gateOn();
    };
    auto close = [&] {
        gateOpen = false;
        // An idle envelope has nothing to release.
        if (envelope.stage != lumbra::Adsr::Idle) envelope.gateOff();
    };
    auto retrigger = [&] {
        // Restarts an envelope that went idle under an open gate, once the sustain is above zero.
        // At a sustain of zero it must stay down, or attack and decay would repeat without end.
        if (gateOpen && envelope.stage == lumbra::Adsr::Idle && sustainLevel > 0.0f) envelope.gateOn();
    };
    if (gateMode == 1) {
        if (transportPlaying != gateOpen) {
            if (transportPlaying)
                open();
            else
                close();
        } else if (transportPlaying) {
            retrigger();
        }
        gateShown.store(transportPlaying, std::memory_order_relaxed);
    } else if (gateMode == 2) {
        // In this mode the gate is open while any bit of the held set is on, whichever channel or
        // key it stands for.
        bool any = false;
        for (uint64_t word : heldNotes) {
            if (word == 0) continue;
            any = true;
            break;
        }
        if (any) {
            if (!gateOpen)
                open();
            else
                retrigger();
        } else if (gateOpen) {
            close();
        }
        gateShown.store(any, std::memory_order_relaxed);
    } else {
        if (!gateOpen)
            open();
        else
            retrigger();
        gateShown.store(true, std::memory_order_relaxed);
    }

    // Closed and fully faded: engines are no longer rendered, and only the effect tails may still
    // sound.
    const bool asleep = !gateOpen && envelope.stage == lumbra::Adsr::Idle;
    float* env = envelopeBuffer.data();
    if (asleep) {
        lumbra::clearInParts(env, n);
    } else {
        for (uint32_t i = 0; i < n; ++i) env[i] = envelope.step();
    }

    // Found ahead of the layers, because a solo on a later one silences those before it.
    bool anySolo = false;
    forEngaged([&](uint32_t s) { anySolo = anySolo || soloed[s].load(std::memory_order_relaxed); });
    const bool release = tailsMode != 0;
    // With tailsMode 0 each layer is shaped before its own effects, which then ring on past the
    // release. Otherwise the layers get no envelope, and it is applied after the scene chain, so
    // the tails fade with it.
    const float* slotEnvelope = release ? nullptr : env;
    const float g = glideCoef;

    bool layerRang = false;
    forEngaged([&](uint32_t s) {
        SlotState& slot = slots[s];
        if (!asleep) {
            renderSlot(static_cast<int>(s), left, right, n, anySolo, slotEnvelope);
            return;
        }
        if (!slotIsActive(static_cast<int>(s))) {
            retire(static_cast<int>(s));
            return;
        }
        // The envelope reached zero before the engine finished its note, so what is left is cut
        // here. When tails do not ring out, the layer's chain is emptied too, so nothing old
        // sounds at the next opening.
        if (slot.held || slot.releasing) {
            slot.engine->allSoundOff();
            if (release) chains[s].reset();
            slot.held = slot.releasing = false;
        }
        // Disarmed, so the next opening draws a new start and a new first shot.
        slot.startCountdown = slot.shotCountdown = -1.0;
        // The chain is fed silence below until its tail is over, and its output mixed like any
        // layer's, with solo, mute and gain.
        if (release || !chainRings(chains[s])) return;
        lumbra::clearInParts(scratchL.data(), n);
        lumbra::clearInParts(scratchR.data(), n);
        chains[s].process(scratchL.data(), scratchR.data(), n);
        mixSlot(static_cast<int>(s), left, right, n, anySolo, g);
        layerRang = true;
    });

    fx::Chain& sceneChain = chains[kSceneChain];
    if (asleep && release) {
        // Reset once on falling asleep, not for each silent block; the flag drops as soon as the
        // scene runs again.
        if (!sceneChainCleared) {
            sceneChain.reset();
            sceneChainCleared = true;
        }
        return;
    }
    sceneChainCleared = false;
    // With no layer sounding, the input of the scene chain is silence, so the tone section is left
    // out and only the chain's own tail goes on to the output.
    const bool tone = !asleep || layerRang;
    if (!tone && !chainRings(sceneChain)) return;

    // A negative gain means none has been set yet: the first block starts at the target instead of
    // gliding to it.
    if (gainCurrent < 0.0f) gainCurrent = gainTarget;
    if (tone) {
        if (n == 0) {
            sceneChain.process(left, right, 0);
            return;
        }
        if (!highpassOff || !filterOff) {
            // Both channels in one pass: two independent recursions side by
            // side run in the time of one.
            if (highpassOff)
                toneSection<false, true>(left, right, n);
            else if (filterOff)
                toneSection<true, false>(left, right, n);
            else
                toneSection<true, true>(left, right, n);
        }
    }
    sceneChain.process(left, right, n);
    // A sleeping scene has already returned in this mode, so env holds real envelope values here.
    if (release) {
        for (uint32_t i = 0; i < n; ++i) {
            left[i] *= env[i];
            right[i] *= env[i];
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        // Width scales the difference between the channels: with left 0.6 and right 0.2, a width
        // of 0 puts 0.4 on both, and a width of 1 changes nothing.
        const float mid = (left[i] + right[i]) * 0.5f;
        const float side = (left[i] - right[i]) * 0.5f * width;
        gainCurrent += (gainTarget - gainCurrent) * g;
        left[i] = masterClip((mid + side) * gainCurrent);
        right[i] = masterClip((mid - side) * gainCurrent);
    }
}

// Takes one layer from note start to mix. All layers share the scratch buffers, so each has to be
// mixed before the next is rendered.
void LumbraScenePlugin::renderSlot(int s, float* left, float* right, uint32_t n, bool anySolo,
                                   const float* envelopeIn) {
    SlotState& slot = slots[s];
    const LayerType& type = layerType(s / static_cast<int>(kInstancesPerType));
    const bool activeSlot = slotIsActive(s);
    const double rate = sampleRate;

    float* sl = scratchL.data();
    float* sr = scratchR.data();
    // The engine writes every sample it renders, and renderTo(n) below
    // renders the whole block. The layer's start and its shots fall on their own samples: the engine
    // renders up to each one before it is played, so a seeded scene sounds
    // the same however the host splits its blocks. A countdown of c samples
    // counted from sample `from` falls on sample from + ceil(c).
    uint32_t done = 0;
    auto renderTo = [&](uint32_t to) {
        if (to > done) slot.engine->process(sl + done, sr + done, to - done);
        done = std::max(done, to);
    };
    auto dueIn = [n](double countdown, uint32_t from) {
        // A countdown of 10.3 from sample 0 falls on sample 11. Compared as a double, so a very
        // long countdown is never cast; a result of n means it is not due in this block.
        const double due = static_cast<double>(from) + std::ceil(std::max(countdown, 0.0));
        return due < static_cast<double>(n) ? static_cast<uint32_t>(due) : n;
    };

    if (activeSlot && gateOpen) {
        if (!slot.held) {
            if (slot.startCountdown < 0.0) {
                // Reseeding at each start makes a seeded layer repeat its random choices. The slot
                // number is mixed in so that layers with the same seed differ: seed 1 in slot 2
                // gives 217377.
                if (slot.seed > 0)
                    slot.rng.reseed(static_cast<uint32_t>(slot.seed) * 7919u + static_cast<uint32_t>(s) * 104729u);
                // Without a rate the layer starts at once. Otherwise it waits a random share of 60
                // / startRate seconds: a rate of 6 spreads the starts over 10 s.
                if (type.startRateParam < 0 || slot.startRate <= 0.0f)
                    slot.startCountdown = 0.0;
                else
                    slot.startCountdown = static_cast<double>(slot.rng.uniform()) * (60.0 / slot.startRate) * rate;
            }
            const uint32_t due = dueIn(slot.startCountdown, 0);
            if (due < n) {
                renderTo(due);
                slot.engine->noteOn(0.9);
                slot.held = true;
                slot.releasing = false;
                // The shot countdown is disarmed too, so the first shot is counted from this
                // start.
                slot.startCountdown = slot.shotCountdown = -1.0;
            } else {
                // Due on the next block's first sample at the latest: kept at
                // 0, not below, as a negative countdown is an unarmed one.
                slot.startCountdown = std::max(slot.startCountdown - n, 0.0);
            }
        }
        // A layer that started in this block gets here as well, so its first shot may fall in the
        // same block.
        if (slot.held && type.shotLevelParam >= 0 && slot.shotRate > 0.0f) {
            const double r = slot.shotRate / 60.0;
            auto interval = [&] {
                // The draw lies above 0 and reaches at most 1, so the logarithm is finite. Its
                // negative gives exponentially spaced shots at an average of shotRate per minute:
                // 30 means one every 2 s on average.
                const double u = (static_cast<double>(slot.rng.next() >> 8) + 1.0) * (1.0 / 16777216.0);
                return -std::log(u) / r * rate;
            };
            // Each interval counts from the sample of the shot before it.
            uint32_t from = done;
            for (;;) {
                if (slot.shotCountdown < 0.0) slot.shotCountdown = interval();
                const uint32_t due = dueIn(slot.shotCountdown, from);
                if (due >= n) {
                    // Takes off the samples left in this block. With n 64 and from 20, a countdown
                    // of 100.5 leaves 56.5. One of 43.5 falls on sample 64 and would leave -0.5,
                    // so it is held at 0, since a negative one would be drawn again.
                    slot.shotCountdown = std::max(slot.shotCountdown - (n - from), 0.0);
                    break;
                }
                renderTo(due);
                // At the bottom level the shot is not fired, but its interval is still drawn, so
                // the random sequence does not depend on the level.
                if (slot.shotLevel > -59.9f) slot.engine->fireShot();
                from = due;
                slot.shotCountdown = interval();
            }
        }
    } else if (slot.held) {
        // Reached when the gate closes or the layer is switched off while it holds a note. The
        // tail is timed from here.
        slot.engine->noteOff();
        slot.held = false;
        slot.releasing = true;
        slot.tailSeconds = 0.0;
        slot.startCountdown = -1.0;
    } else {
        // The gate closed before a waiting start came due, so the start is dropped.
        slot.startCountdown = -1.0;
        // Switched off and with nothing left to fade, the slot is given up and not rendered.
        if (!activeSlot && !slot.releasing) {
            retire(s);
            return;
        }
    }
    renderTo(n);
    // Checked ahead of the pan and the chain, so a sample that is not finite never enters the
    // effects' memory.
    guardSlot(s, sl, sr, n);

    const float g = glideCoef;
    float* m = slot.panCurrent;
    const float* t = slot.panTarget;
    // An exact comparison works because the gliding path below lands on its targets.
    if (m[0] == t[0] && m[1] == t[1] && m[2] == t[2] && m[3] == t[3]) {
        // Settled: the same matrix for the whole block, four samples at a time.
        const float m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3];
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const F4 l = lumbra::loadLanes<4>(sl + i), r = lumbra::loadLanes<4>(sr + i);
            lumbra::storeLanes(sl + i, m0 * l + m1 * r);
            lumbra::storeLanes(sr + i, m2 * l + m3 * r);
        }
        for (; i < n; ++i) {
            const float l = sl[i];
            const float r = sr[i];
            sl[i] = m0 * l + m1 * r;
            sr[i] = m2 * l + m3 * r;
        }
    } else {
        // Each entry glides until a step no longer moves it, then lands on its
        // target, so the block after takes the settled path (a pure one-pole
        // in floats stalls a few ulps short of its target for good).
        float m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3];
        for (uint32_t i = 0; i < n; ++i) {
            m0 = fx::glideStep(m0, t[0], g);
            m1 = fx::glideStep(m1, t[1], g);
            m2 = fx::glideStep(m2, t[2], g);
            m3 = fx::glideStep(m3, t[3], g);
            const float l = sl[i];
            const float r = sr[i];
            sl[i] = m0 * l + m1 * r;
            sr[i] = m2 * l + m3 * r;
        }
        // Kept for the next block, which glides on from here.
        m[0] = m0;
        m[1] = m1;
        m[2] = m2;
        m[3] = m3;
    }
    if (envelopeIn) {
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const F4 e = lumbra::loadLanes<4>(envelopeIn + i);
            lumbra::storeLanes(sl + i, lumbra::loadLanes<4>(sl + i) * e);
            lumbra::storeLanes(sr + i, lumbra::loadLanes<4>(sr + i) * e);
        }
        for (; i < n; ++i) {
            sl[i] *= envelopeIn[i];
            sr[i] *= envelopeIn[i];
        }
    }
    // Works in place on the scratch buffers, which mixSlot then reads.
    chains[s].process(sl, sr, n);
    mixSlot(s, left, right, n, anySolo, g);

    if (slot.releasing) {
        slot.tailSeconds += n / rate;
        const bool chainDone = !chains[s].hasTail() || chains[s].tailOver();
        // The release ends when both the engine and its effects are silent, or after 30 s at the
        // latest, so a sound that never dies cannot hold the slot. tailGet counts on the same 30
        // s.
        if ((slot.engine->isSilent() && chainDone) || slot.tailSeconds > 30.0) {
            slot.releasing = false;
            // A layer still switched on is kept for the next gate.
            if (!activeSlot) retire(s);
        }
    }
}

// Only the layer at fault is silenced and reset; the others play on.
void LumbraScenePlugin::guardSlot(int s, float* left, float* right, uint32_t n) {
    if (lumbra::plugin::blockFinite(left, right, n)) return;
    SlotState& slot = slots[s];
    slot.engine->reset();
    std::memset(left, 0, sizeof(float) * n);
    std::memset(right, 0, sizeof(float) * n);
    // The reset took the layer's note: the slot is idle again, and an open
    // gate starts the layer anew as it starts any idle one.
    slot.held = slot.releasing = false;
    slot.tailSeconds = 0.0;
    slot.startCountdown = slot.shotCountdown = -1.0;
}

void LumbraScenePlugin::guardOutput(float* left, float* right, uint32_t n) {
    if (lumbra::plugin::blockFinite(left, right, n)) return;
    std::memset(left, 0, sizeof(float) * n);
    std::memset(right, 0, sizeof(float) * n);
    // The output is a sum, so the cause can't be told from it: every chain and the tone section
    // are cleared together.
    for (fx::Chain& chain : chains) chain.reset();
    clearTone();
}

void LumbraScenePlugin::mixSlot(int s, float* left, float* right, uint32_t n, bool anySolo, float g) {
    SlotState& slot = slots[s];
    const bool solo = soloed[s].load(std::memory_order_relaxed);
    // Solo outranks mute: with a solo anywhere, a soloed layer sounds even when muted, and the
    // rest glide to zero.
    const float target =
        (anySolo && solo) || (!anySolo && !muted[s].load(std::memory_order_relaxed)) ? slot.gain : 0.0f;
    const float* sl = scratchL.data();
    const float* sr = scratchR.data();
    // Carries on from the earlier sub-blocks; process reads and clears the peaks once per host
    // block.
    float peakL = slot.blockPeakL, peakR = slot.blockPeakR;
    float gain = slot.mixGain;
    if (gain == target) {
        // Four samples at a time, each lane keeping its own peak; the lanes'
        // largest is the block's, as one at a time finds it.
        F4 pl = F4{} + peakL, pr = F4{} + peakR;
        const U4 absMask = U4{} + 0x7fffffffu;  // clears the sign: fabs per lane
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const F4 l = lumbra::loadLanes<4>(sl + i) * gain, r = lumbra::loadLanes<4>(sr + i) * gain;
            lumbra::storeLanes(left + i, lumbra::loadLanes<4>(left + i) + l);
            lumbra::storeLanes(right + i, lumbra::loadLanes<4>(right + i) + r);
            const F4 al = reinterpret_cast<F4>(reinterpret_cast<U4>(l) & absMask);
            const F4 ar = reinterpret_cast<F4>(reinterpret_cast<U4>(r) & absMask);
            // A lane-by-lane choice of the larger value, with no branch.
            pl = al > pl ? al : pl;
            pr = ar > pr ? ar : pr;
        }
        for (int k = 0; k < 4; ++k) {
            peakL = pl[k] > peakL ? pl[k] : peakL;
            peakR = pr[k] > peakR ? pr[k] : peakR;
        }
        for (; i < n; ++i) {
            const float l = sl[i] * gain;
            const float r = sr[i] * gain;
            left[i] += l;
            right[i] += r;
            peakL = std::fabs(l) > peakL ? std::fabs(l) : peakL;
            peakR = std::fabs(r) > peakR ? std::fabs(r) : peakR;
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            // Level, mute and solo changes all come through this glide, so none of them clicks.
            gain = fx::glideStep(gain, target, g);
            const float l = sl[i] * gain;
            const float r = sr[i] * gain;
            left[i] += l;
            right[i] += r;
            peakL = std::fabs(l) > peakL ? std::fabs(l) : peakL;
            peakR = std::fabs(r) > peakR ? std::fabs(r) : peakR;
        }
    }
    // glideStep lands on the target, so a later block can take the faster path above.
    slot.mixGain = gain;
    slot.blockPeakL = peakL;
    slot.blockPeakR = peakR;
}

// Before the first activation the rule is the same, at the default rate.
uint32_t LumbraScenePlugin::tailGet() const {
    bool anyActive = false;
    for (uint32_t s = 0; s < kSlotCount; ++s) anyActive = anyActive || slotIsActive(static_cast<int>(s));
    const int gate = static_cast<int>(realValue(kSceneGate));
    // Outside gate modes 1 and 2 the gate is always open, so one active layer is enough for an
    // endless sound.
    if (anyActive && gate != 1 && gate != 2) return UINT32_MAX;
    // The 30 s match the longest release renderSlot allows. A longer scene release takes over:
    // 25000 ms gives 36 s.
    double total = std::fmax(30.0, realValue(kSceneRelease) * 1.4 * 0.001 + 1.0);
    // Effects add time only when tails ring out. The layers' chains run side by side, so the
    // longest one counts, and the scene chain comes after them, so its tail is added.
    if (realValue(kSceneTails) == 0.0) {
        double largest = 0.0;
        for (uint32_t s = 0; s < kSlotCount; ++s)
            if (slotIsActive(static_cast<int>(s))) largest = std::fmax(largest, chainTailSeconds(*this, s));
        total += largest + chainTailSeconds(*this, kSceneChain);
    }
    // Frozen reverb or near-full delay feedback made the sum infinite.
    if (!std::isfinite(total)) return UINT32_MAX;
    const double samples = total * sampleRate;
    // Capped below the unsigned 32-bit limit, so the cast stays in range and a long finite tail is
    // not taken for UINT32_MAX.
    return samples > 4000000000.0 ? 4000000000u : static_cast<uint32_t>(samples);
}

}  // namespace lumbrascene
