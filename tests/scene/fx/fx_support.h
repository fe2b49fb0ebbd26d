// Small helpers for the effects tests: the table defaults in real units,
// a chain made ready for some kinds, and test signals.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "framework/dsp/dsp.h"
#include "framework/presets/params.h"
#include "scene/fx/effects.h"
#include "scene/tables/table.h"

namespace scenetest {

inline constexpr float kRate = 48000.0f;
inline constexpr uint32_t kBlock = 256;

// The real values of the effect rows at their defaults.
inline std::vector<double> defaultReal() {
    std::vector<double> r(lumbrascene::kFxParamCount);
    for (uint32_t i = 0; i < lumbrascene::kFxParamCount; ++i)
        r[i] = lumbra::paramToReal(lumbrascene::kFx[i], lumbrascene::kFx[i].defaultValue);
    return r;
}

inline lumbrascene::fx::Settings defaultSettings() {
    return lumbrascene::fx::settingsFromReal(defaultReal().data(), 120.0);
}

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
    size_t size() const { return l.size(); }
};

inline Stereo noise(size_t n, uint32_t seed, float amp = 0.5f) {
    Stereo s(n);
    lumbra::Rng rng;
    rng.reseed(seed);
    for (size_t i = 0; i < n; ++i) {
        s.l[i] = amp * rng.bipolar();
        s.r[i] = amp * rng.bipolar();
    }
    return s;
}

inline Stereo impulse(size_t n, float l = 1.0f, float r = 1.0f) {
    Stereo s(n);
    if (n) {
        s.l[0] = l;
        s.r[0] = r;
    }
    return s;
}

// A chain activated at 48 kHz with the given kinds on and ready (fades
// snapped at the first sync, as after activation); fx::kEveryKind for all.
inline void setUp(lumbrascene::fx::Chain& chain, const lumbrascene::fx::Settings& settings,
                  std::span<const int> kinds, float rate = kRate) {
    chain.activate(rate, kBlock);
    bool on[lumbrascene::kFxKindCount] = {};
    for (int k : kinds) on[k] = true;
    for (int k : kinds) chain.prepareKind(k);
    chain.sync(settings, on);
}
inline void setUp(lumbrascene::fx::Chain& chain, const lumbrascene::fx::Settings& settings,
                  std::initializer_list<int> kinds, float rate = kRate) {
    setUp(chain, settings, std::span<const int>(kinds.begin(), kinds.size()), rate);
}

inline void setSwitches(lumbrascene::fx::Chain& chain, const lumbrascene::fx::Settings& settings,
                        std::span<const int> kinds) {
    bool on[lumbrascene::kFxKindCount] = {};
    for (int k : kinds) on[k] = true;
    chain.sync(settings, on);
}
inline void setSwitches(lumbrascene::fx::Chain& chain, const lumbrascene::fx::Settings& settings,
                        std::initializer_list<int> kinds) {
    setSwitches(chain, settings, std::span<const int>(kinds.begin(), kinds.size()));
}

// Runs the chain over the whole signal in blocks of kBlock, in place.
inline void run(lumbrascene::fx::Chain& chain, Stereo& s) {
    for (size_t at = 0; at < s.size(); at += kBlock) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlock, s.size() - at));
        chain.process(s.l.data() + at, s.r.data() + at, n);
    }
}

// Runs any kind record (prepare()d and setParams()d by the caller) in
// blocks of kBlock, in place.
template <class K>
void runKind(K& kind, Stereo& s, uint32_t block = kBlock) {
    for (size_t at = 0; at < s.size(); at += block) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, s.size() - at));
        kind.process(s.l.data() + at, s.r.data() + at, n);
    }
}

// A settings change (or, with reset set, a reset followed by the settings)
// given to a kind at the first block that starts at or after sample `at`.
template <class S>
struct KindStep {
    size_t at;
    S settings;
    bool reset = false;
};

// Rates and block lengths the fast forms are held to their references at.
struct FormCase {
    const char* label;
    float rate;
    uint32_t block;
};
inline constexpr FormCase kFormCases[] = {
    {"48k/256", 48000.0f, 256}, {"44.1k/37", 44100.0f, 37}, {"96k/512", 96000.0f, 512}};

// Runs a kind's fast process and its one-at-a-time reference form side by
// side over `seconds` of noise (silent from `silentFrom` seconds on) in
// blocks of `block`, taking the same steps (the first one at sample 0), and
// expects the same output bit for bit. `form` picks the fast form where a
// kind has more than one (called with the fresh fast record).
template <class K, class S, class Form>
void expectSameBitsAsReference(void (K::*reference)(float*, float*, uint32_t), float rate, uint32_t block,
                               const std::vector<KindStep<S>>& steps, double seconds, double silentFrom,
                               const char* label, Form form) {
    K fast, slow;
    form(fast);
    fast.prepare(rate);
    slow.prepare(rate);
    const size_t n = static_cast<size_t>(seconds * rate);
    Stereo a = noise(n, 11, 0.4f);
    for (size_t i = static_cast<size_t>(silentFrom * rate); i < n; ++i) a.l[i] = a.r[i] = 0.0f;
    Stereo b = a;
    size_t next = 0;
    for (size_t at = 0; at < n; at += block) {
        for (; next < steps.size() && steps[next].at <= at; ++next) {
            if (steps[next].reset) {
                fast.reset();
                slow.reset();
            }
            fast.setParams(steps[next].settings);
            slow.setParams(steps[next].settings);
        }
        const uint32_t m = static_cast<uint32_t>(std::min<size_t>(block, n - at));
        fast.process(a.l.data() + at, a.r.data() + at, m);
        (slow.*reference)(b.l.data() + at, b.r.data() + at, m);
    }
    EXPECT_EQ(0, std::memcmp(a.l.data(), b.l.data(), n * sizeof(float))) << label;
    EXPECT_EQ(0, std::memcmp(a.r.data(), b.r.data(), n * sizeof(float))) << label;
}

inline double energy(const std::vector<float>& x, size_t from, size_t to) {
    double e = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

inline double dB(double ratio) { return 10.0 * std::log10(ratio); }

}  // namespace scenetest
