// Every layer type's adapter, driven as the scene drives it, at 48 kHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "framework/presets/params.h"
#include "scene/layers/layers.h"
#include "support/alloc_counter.h"

namespace {

using lumbrascene::LayerEngine;
using lumbrascene::LayerType;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;

// The engine's real values at the table defaults, pinned rows at their
// override and the seed fixed so every run sounds the same.
std::vector<double> defaultReals(const LayerType& type, double seed = 1234.0) {
    std::vector<double> real(type.paramCount);
    for (uint32_t e = 0; e < type.paramCount; ++e) {
        const lumbra::ParamDesc& row = type.params()[e];
        const lumbrascene::ParamOverride* pin = lumbrascene::pinnedParam(type, e);
        real[e] = lumbra::paramToReal(row, pin ? pin->value : row.defaultValue);
    }
    const int32_t s = lumbrascene::layerParamByKey(type, "seed");
    EXPECT_GE(s, 0) << type.label;
    if (s >= 0) real[static_cast<size_t>(s)] = seed;
    return real;
}

struct Played {
    std::vector<float> left, right;
    size_t allocations = 0;
    size_t locks = 0;
};

// A new layer, prepared as the main thread prepares it.
std::unique_ptr<LayerEngine> start(const LayerType& type) {
    std::unique_ptr<LayerEngine> layer(type.create());
    layer->prepare(kRate, kBlock);
    return layer;
}

// Counting allocations and locks: the parameters, `notes` noteOns (and a
// shot when asked), then `seconds` of blocks.
Played play(LayerEngine& layer, const LayerType& type, const std::vector<double>& real, int notes, bool shot,
            double seconds) {
    Played out;
    const auto frames = static_cast<size_t>(seconds * kRate);
    out.left.assign(frames, 0.0f);
    out.right.assign(frames, 0.0f);
    const lumbrascene::EnvelopeCurves curves{0.25f, type.index == 1 ? 0.0f : -0.25f, 0.5f};
    lumbra::test::AllocCounter::begin();
    layer.setParams(real.data(), curves);
    for (int n = 0; n < notes; ++n) layer.noteOn(0.9);
    if (shot) layer.fireShot();
    for (size_t at = 0; at < frames; at += kBlock) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, frames - at));
        layer.process(out.left.data() + at, out.right.data() + at, n);
        (void)layer.isSilent();
        (void)layer.voiceCount();
        (void)layer.eventCount();
    }
    out.allocations = lumbra::test::AllocCounter::count();
    out.locks = lumbra::test::AllocCounter::locks();
    lumbra::test::AllocCounter::end();
    return out;
}

double rms(const Played& p) {
    double sum = 0.0;
    for (size_t i = 0; i < p.left.size(); ++i) sum += double(p.left[i]) * p.left[i] + double(p.right[i]) * p.right[i];
    return std::sqrt(sum / (2.0 * static_cast<double>(p.left.size())));
}

bool sameSound(const Played& a, const Played& b) { return a.left == b.left && a.right == b.right; }

TEST(LayerAdapters, EveryTypePlaysAsOneHeldKey) {
    for (int t = 0; t < lumbrascene::kLayerTypeCount; ++t) {
        const LayerType& type = lumbrascene::layerType(t);
        SCOPED_TRACE(type.label);
        const std::vector<double> real = defaultReals(type);
        auto layer = start(type);
        const Played one = play(*layer, type, real, 1, false, 2.0);

        float peak = 0.0f;
        bool finite = true;
        for (size_t i = 0; i < one.left.size(); ++i) {
            finite = finite && std::isfinite(one.left[i]) && std::isfinite(one.right[i]);
            peak = std::max({peak, std::fabs(one.left[i]), std::fabs(one.right[i])});
        }
        EXPECT_TRUE(finite);
        EXPECT_LE(peak, 1.0f);
        EXPECT_GT(rms(one), 1e-4) << "audible";
        EXPECT_EQ(one.allocations, 0u);
        EXPECT_EQ(one.locks, 0u);

        // The remaining calls the audio thread makes, counted as well.
        lumbra::test::AllocCounter::begin();
        layer->noteOff();
        layer->allSoundOff();
        layer->reset();
        const size_t allocations = lumbra::test::AllocCounter::count();
        const size_t locks = lumbra::test::AllocCounter::locks();
        lumbra::test::AllocCounter::end();
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(locks, 0u);

        // A second noteOn without noteOff starts another voice of the engine:
        // the same seed with two held notes sounds louder than with one.
        auto twice = start(type);
        const Played two = play(*twice, type, real, 2, false, 2.0);
        EXPECT_GT(rms(two), rms(one) * 1.05);
    }
}

TEST(LayerAdapters, ShotsOnlyWhereTheTypeHasThem) {
    for (int t = 0; t < lumbrascene::kLayerTypeCount; ++t) {
        const LayerType& type = lumbrascene::layerType(t);
        SCOPED_TRACE(type.label);
        const std::vector<double> real = defaultReals(type);
        auto plain = start(type);
        auto shot = start(type);
        const Played a = play(*plain, type, real, 1, false, 1.0);
        const Played b = play(*shot, type, real, 1, true, 1.0);
        EXPECT_EQ(b.allocations, 0u);
        EXPECT_EQ(b.locks, 0u);
        EXPECT_EQ(!sameSound(a, b), type.shotLevelParam >= 0);
    }
}

// The scene never plays an engine it has not prepared, but a block before
// prepare must still be safe: it writes silence over whatever the buffers
// held and counts nothing.
TEST(LayerAdapters, ProcessBeforePrepareWritesSilence) {
    for (int t = 0; t < lumbrascene::kLayerTypeCount; ++t) {
        const LayerType& type = lumbrascene::layerType(t);
        SCOPED_TRACE(type.label);
        std::unique_ptr<LayerEngine> layer(type.create());
        layer->noteOn(0.9);
        std::vector<float> left(kBlock, 0.25f), right(kBlock, -0.25f);
        for (int b = 0; b < 4; ++b) layer->process(left.data(), right.data(), kBlock);
        EXPECT_EQ(left, std::vector<float>(kBlock, 0.0f));
        EXPECT_EQ(right, std::vector<float>(kBlock, 0.0f));
        EXPECT_EQ(layer->eventCount(), 0u);
    }
}

// What the plugins' last guard relies on: whatever a value that is not a
// number spread into an engine (voices, filters, room), its reset clears,
// so the next note sounds clean. The poison here is a note velocity, which
// the plugins never let through.
TEST(LayerAdapters, ResetClearsWhatANonFiniteValueSpread) {
    for (int t = 0; t < lumbrascene::kLayerTypeCount; ++t) {
        const LayerType& type = lumbrascene::layerType(t);
        SCOPED_TRACE(type.label);
        const std::vector<double> real = defaultReals(type);
        auto layer = start(type);
        play(*layer, type, real, 0, false, 0.0);
        layer->noteOn(std::numeric_limits<double>::quiet_NaN());
        layer->noteOn(std::numeric_limits<double>::infinity());
        layer->fireShot();
        std::vector<float> l(kBlock), r(kBlock);
        for (int b = 0; b < 200; ++b) {
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            layer->process(l.data(), r.data(), kBlock);
        }
        layer->reset();
        const Played clean = play(*layer, type, real, 1, false, 2.0);
        bool finite = true;
        for (size_t i = 0; i < clean.left.size(); ++i)
            finite = finite && std::isfinite(clean.left[i]) && std::isfinite(clean.right[i]);
        EXPECT_TRUE(finite);
        EXPECT_GT(rms(clean), 1e-4) << "the next note sounds";
    }
}

TEST(LayerAdapters, EventCounts) {
    for (int t = 0; t < lumbrascene::kLayerTypeCount; ++t) {
        const LayerType& type = lumbrascene::layerType(t);
        SCOPED_TRACE(type.label);
        std::vector<double> real = defaultReals(type);
        auto layer = start(type);
        play(*layer, type, real, 1, false, 8.0);
        const uint32_t events = layer->eventCount();
        if (t == 0 || t == 2) {
            EXPECT_EQ(events, 0u) << "rain and waves count no events";
        } else {
            EXPECT_GT(events, 0u);
        }
        layer->reset();
        if (t == 1) {
            EXPECT_EQ(layer->eventCount(), events) << "thunder's flashes survive a reset";
        }
    }
}

}  // namespace
