// The effects chain: bypass, readiness, fades, run order, clears after a
// fade-out or a reset, the silence count and the absence of allocation and
// locks on the audio thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "fx_support.h"
#include "plugins/plugin_support.h"
#include "support/alloc_counter.h"

namespace {

using lumbrascene::fx::Chain;
using lumbrascene::fx::Settings;
using namespace scenetest;
namespace fx = lumbrascene::fx;

// Settings with audible, quickly repeating effects so short runs show them.
Settings lively() {
    Settings s = defaultSettings();
    s.of<fx::kReverb>().mix = 0.5f;
    s.of<fx::kReverb>().decaySeconds = 1.0f;
    s.of<fx::kDelay>().timeMs = 30.0f;
    s.of<fx::kDelay>().feedback = 0.7f;
    s.of<fx::kDelay>().mix = 0.5f;
    s.of<fx::kAutoPan>().depth = 1.0f;
    s.of<fx::kAutoPan>().rate = 3.0f;
    return s;
}

TEST(FxChain, AllKindsOffPassesTheBlockBitExact) {
    Chain chain;
    setUp(chain, lively(), {});
    for (int k = 0; k < static_cast<int>(lumbrascene::kFxKindCount); ++k) chain.prepareKind(k);
    Stereo s = noise(4096, 11);
    const Stereo in = s;
    run(chain, s);
    EXPECT_EQ(s.l, in.l);
    EXPECT_EQ(s.r, in.r);
    EXPECT_EQ(chain.silentSamples, 0u);
    EXPECT_FALSE(chain.hasTail());
}

TEST(FxChain, AKindThatIsNotReadyIsBypassedThenFadesIn) {
    Chain chain;
    setUp(chain, lively(), {});
    Stereo warm = noise(kBlock, 1);
    run(chain, warm);  // the activation's snap is used up

    bool on[lumbrascene::kFxKindCount] = {};
    on[fx::kDelay] = true;
    EXPECT_TRUE(chain.sync(lively(), on));  // asks for the main thread
    Stereo s = noise(8 * kBlock, 2);
    const Stereo in = s;
    run(chain, s);
    EXPECT_EQ(s.l, in.l);
    EXPECT_EQ(s.r, in.r);

    chain.prepareKind(fx::kDelay);
    EXPECT_FALSE(chain.sync(lively(), on));
    // 20 ms: after 960 samples the fade stands at 1 - 1/e.
    std::vector<float> l(960, 0.0f), r(960, 0.0f);
    for (int at = 0; at < 960; at += 240) chain.process(l.data() + at, r.data() + at, 240);
    EXPECT_NEAR(chain.fades[fx::kDelay].fadeCur, 1.0 - std::exp(-1.0), 1e-3);
    // Mended: a kind switched on late settles at exactly 1, so no dry signal
    // is left in it.
    Stereo rest = noise(48000, 3);
    run(chain, rest);
    EXPECT_EQ(chain.fades[fx::kDelay].fadeCur, 1.0f);
}

// The scene's chains blend through one dry copy, one chain after another:
// two chains fading kinds in and out, block by block in turn, give through
// a shared copy (given short, so activation grows it) what each gives
// through its own.
TEST(FxChain, ChainsSharingADryCopyGiveWhatTheirOwnGive) {
    Chain own[2], shared[2];
    Chain::DryCopy dry;
    dry.left.assign(3, 0.0f);
    dry.right.assign(3, 0.0f);
    const std::array<int, 2> first = {fx::kDelay, fx::kReverb}, second = {fx::kChorus, fx::kDelay};
    for (int c = 0; c < 2; ++c) {
        own[c].activate(kRate, kBlock);
        shared[c].activate(kRate, kBlock, dry);
        for (Chain* chain : {&own[c], &shared[c]}) {
            for (int k = 0; k < static_cast<int>(lumbrascene::kFxKindCount); ++k) chain->prepareKind(k);
            setSwitches(*chain, lively(), {});
        }
    }
    Stereo ownOut[2] = {noise(48 * kBlock, 5), noise(48 * kBlock, 6)};
    Stereo sharedOut[2] = {ownOut[0], ownOut[1]};
    for (size_t block = 0; block < 48; ++block) {
        for (int c = 0; c < 2; ++c) {
            // On at block 1, the first of each pair off again at block 24.
            const std::array<int, 2>& kinds = c == 0 ? first : second;
            if (block == 1 || block == 24) {
                const std::span<const int> on(kinds.data() + (block == 24 ? 1 : 0), block == 24 ? 1 : 2);
                setSwitches(own[c], lively(), on);
                setSwitches(shared[c], lively(), on);
            }
            const size_t at = block * kBlock;
            own[c].process(ownOut[c].l.data() + at, ownOut[c].r.data() + at, kBlock);
            shared[c].process(sharedOut[c].l.data() + at, sharedOut[c].r.data() + at, kBlock);
        }
    }
    EXPECT_GE(dry.left.size(), kBlock);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(sharedOut[c].l, ownOut[c].l) << c;
        EXPECT_EQ(sharedOut[c].r, ownOut[c].r) << c;
    }
}

TEST(FxChain, SwitchingOnWhileFadesSnapStartsFullyWet) {
    Chain chain;
    setUp(chain, lively(), {});  // activation: snapFades set, nothing on
    bool on[lumbrascene::kFxKindCount] = {};
    on[fx::kDelay] = true;
    EXPECT_TRUE(chain.sync(lively(), on));
    EXPECT_EQ(chain.fades[fx::kDelay].fadeCur, 1.0f);
    chain.prepareKind(fx::kDelay);

    fx::StereoDelay alone;
    alone.prepare(kRate);
    alone.setParams(lively().of<fx::kDelay>());
    Stereo a = noise(4096, 4), b = a;
    run(chain, a);
    runKind(alone, b);
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.r, b.r);
}

TEST(FxChain, AKindSwitchedOnAgainAfterItsFadeOutStartsSilent) {
    Settings s = lively();
    s.of<fx::kDelay>().feedback = 0.95f;
    s.of<fx::kDelay>().mix = 1.0f;
    for (int kind : fx::kEveryKind) {
        SCOPED_TRACE(kind);
        Chain chain;
        setUp(chain, s, {kind});
        Stereo hits(24000);
        for (size_t i = 0; i < hits.size(); i += 1000) hits.l[i] = hits.r[i] = 1.0f;
        run(chain, hits);

        setSwitches(chain, s, {});
        Stereo quiet(12000);  // the fade falls below 1e-4 after about 184 ms
        run(chain, quiet);
        EXPECT_EQ(chain.fades[kind].fadeCur, 0.0f);
        EXPECT_EQ(chain.needsReset[kind], 1u);

        setSwitches(chain, s, {kind});
        Stereo after(24000);
        run(chain, after);
        for (size_t i = 0; i < after.size(); ++i) {
            ASSERT_EQ(after.l[i], 0.0f) << i;
            ASSERT_EQ(after.r[i], 0.0f) << i;
        }
    }
}

TEST(FxChain, KindsRunInTheirFixedOrder) {
    // Phaser before reverb: the reverb hears the phased signal.
    Settings s = lively();
    s.of<fx::kPhaser>().mix = 1.0f;
    s.of<fx::kPhaser>().depth = 1.0f;
    s.of<fx::kPhaser>().rate = 2.0f;
    Chain chain;
    setUp(chain, s, {fx::kReverb, fx::kPhaser});
    Stereo viaChain = noise(9600, 5);
    Stereo phaserFirst = viaChain, reverbFirst = viaChain;
    run(chain, viaChain);

    auto runBoth = [&](Stereo& sig, bool phaserBefore) {
        fx::Phaser ph;
        fx::Reverb rv;
        ph.prepare(kRate);
        rv.prepare(kRate);
        ph.setParams(s.of<fx::kPhaser>());
        rv.setParams(s.of<fx::kReverb>());
        for (size_t at = 0; at < sig.size(); at += kBlock) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlock, sig.size() - at));
            if (phaserBefore) ph.process(sig.l.data() + at, sig.r.data() + at, n);
            rv.process(sig.l.data() + at, sig.r.data() + at, n);
            if (!phaserBefore) ph.process(sig.l.data() + at, sig.r.data() + at, n);
        }
    };
    runBoth(phaserFirst, true);
    runBoth(reverbFirst, false);
    EXPECT_EQ(viaChain.l, phaserFirst.l);
    EXPECT_EQ(viaChain.r, phaserFirst.r);
    EXPECT_NE(viaChain.l, reverbFirst.l);

    // Every kind on sounds as every kind alone, one after another in the
    // order of fx::Kinds.
    Chain all;
    setUp(all, s, fx::kEveryKind);
    Stereo viaAll = noise(9600, 6), inTurn = viaAll;
    run(all, viaAll);
    const auto alone = std::make_unique<fx::Kinds::Effects>();
    fx::Kinds::forEach(*alone, [&](auto entry, auto& effect) {
        effect.prepare(kRate);
        effect.setParams(s.of<decltype(entry)::kKind>());
    });
    for (size_t at = 0; at < inTurn.size(); at += kBlock) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlock, inTurn.size() - at));
        fx::Kinds::forEach(*alone, [&](auto, auto& effect) { effect.process(inTurn.l.data() + at, inTurn.r.data() + at, n); });
    }
    EXPECT_EQ(viaAll.l, inTurn.l);
    EXPECT_EQ(viaAll.r, inTurn.r);

    // The order saved scenes sound in: these kinds one after another (a kind
    // added to the list may sit anywhere among them).
    const int order[] = {fx::kPhaser, fx::kChorus, fx::kFlanger, fx::kDelay, fx::kReverb, fx::kWidener, fx::kAutoPan};
    const uint32_t* next = std::begin(Chain::kRunOrder);
    for (int k : order) {
        next = std::find(next, std::end(Chain::kRunOrder), static_cast<uint32_t>(k));
        ASSERT_NE(next, std::end(Chain::kRunOrder)) << lumbrascene::fxKind(k).name;
        ++next;
    }
}

TEST(FxChain, SilenceCountEndsTheTailAfterAQuarterSecond) {
    Settings s = lively();
    Chain chain;
    setUp(chain, s, {fx::kAutoPan});
    Stereo loud = noise(kBlock, 6);
    run(chain, loud);
    EXPECT_EQ(chain.silentSamples, 0u);
    EXPECT_TRUE(chain.hasTail());

    // Input below 1e-7 and output below 1e-6 counts as silence.
    std::vector<float> l(kBlock), r(kBlock);
    auto faint = [&] {
        std::fill(l.begin(), l.end(), 5e-8f);
        std::fill(r.begin(), r.end(), -5e-8f);
    };
    uint32_t expected = 0;
    while (expected + kBlock <= 12000) {
        faint();
        chain.process(l.data(), r.data(), kBlock);
        expected += kBlock;
        ASSERT_EQ(chain.silentSamples, expected);
    }
    const uint32_t missing = 12000 - expected;
    faint();
    chain.process(l.data(), r.data(), missing);
    EXPECT_EQ(chain.silentSamples, 12000u);
    EXPECT_FALSE(chain.tailOver());
    faint();
    chain.process(l.data(), r.data(), 1);
    EXPECT_TRUE(chain.tailOver());

    // Any louder block restarts the count.
    std::vector<float> tick(kBlock, 0.0f), zero(kBlock, 0.0f);
    tick[17] = 2e-7f;
    chain.process(tick.data(), zero.data(), kBlock);
    EXPECT_EQ(chain.silentSamples, 0u);

    // Switched off and faded out, the chain has no tail left and reports 0.
    setSwitches(chain, s, {});
    Stereo quiet(12000);
    run(chain, quiet);
    EXPECT_FALSE(chain.hasTail());
    run(chain, quiet);
    EXPECT_EQ(chain.silentSamples, 0u);
}

TEST(FxChain, AfterAResetEveryKindSoundsAsIfItsBuffersWereZeroed) {
    // Mended: the reset clears lines by counting, never by zeroing memory on
    // the audio thread; the sound must be that of zeroed lines exactly.
    Settings s = lively();
    s.of<fx::kChorus>().mix = 1.0f;
    s.of<fx::kFlanger>().mix = 1.0f;
    s.of<fx::kWidener>().spread = 1.0f;
    s.of<fx::kAutoPan>().shape = 2;
    for (int kind = 0; kind < static_cast<int>(lumbrascene::kFxKindCount); ++kind) {
        SCOPED_TRACE(lumbrascene::fxKind(kind).name);
        Chain used;
        setUp(used, s, {kind});
        Stereo before = noise(48000, 8);
        run(used, before);
        used.reset();

        Chain fresh;
        setUp(fresh, s, {kind});

        Stereo a = noise(24000, 9), b = a;
        a.l[100] = b.l[100] = 1.0f;
        run(used, a);
        run(fresh, b);
        ASSERT_EQ(a.l, b.l);
        ASSERT_EQ(a.r, b.r);
    }
}

TEST(FxChain, ABlockLongerThanAnnouncedRunsInPieces) {
    Settings s = lively();
    Chain whole, pieces;
    setUp(whole, s, {fx::kDelay, fx::kReverb});
    setUp(pieces, s, {fx::kDelay, fx::kReverb});
    Stereo a = noise(5 * kBlock + 17, 13), b = a;
    whole.process(a.l.data(), a.r.data(), static_cast<uint32_t>(a.size()));
    run(pieces, b);
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.r, b.r);

    Chain never;  // not activated: passes the block
    Stereo c = noise(100, 14);
    const Stereo in = c;
    never.prepareKind(fx::kAutoPan);
    never.process(c.l.data(), c.r.data(), 100);
    EXPECT_EQ(c.l, in.l);
}

TEST(FxChain, ResetLandsFadesAndRestartsTheSilenceCount) {
    Chain chain;
    setUp(chain, lively(), {fx::kDelay});
    Stereo warm = noise(kBlock, 1);
    run(chain, warm);
    setSwitches(chain, lively(), {fx::kReverb});  // reverb not ready, delay fading out
    chain.reset();
    EXPECT_EQ(chain.fades[fx::kDelay].fadeCur, 0.0f);
    EXPECT_EQ(chain.fades[fx::kReverb].fadeCur, 1.0f);
    EXPECT_EQ(chain.needsReset[fx::kDelay], 1u);
    EXPECT_EQ(chain.needsReset[fx::kReverb], 0u);  // not ready: nothing to reset
    EXPECT_EQ(chain.silentSamples, 0u);
    EXPECT_EQ(chain.snapFades, 1u);
}

TEST(FxChain, AKindPreparedWhileTheAudioThreadRunsJoinsOnceReady) {
    // The main thread makes the kind while the audio thread keeps processing
    // the chain; the audio thread bypasses it until the ready flag shows.
    Settings s = lively();
    Chain chain;
    setUp(chain, s, {});
    setSwitches(chain, s, {fx::kDelay});
    std::atomic<bool> started{false};
    std::atomic<bool> prepared{false};
    int wetBlocks = 0;
    std::thread audio([&] {
        Stereo block = noise(kBlock, 12);
        int after = 0;
        for (int b = 0; after < 200; ++b) {
            if (b == 10) started = true;
            if (prepared) ++after;
            const bool readyBefore = chain.isReady(fx::kDelay);
            Stereo io = block;
            chain.process(io.l.data(), io.r.data(), kBlock);
            if (!readyBefore && chain.fades[fx::kDelay].fadeCur == 0.0f) {
                ASSERT_EQ(io.l, block.l);
            }
            if (prepared && readyBefore && io.l != block.l) ++wetBlocks;
        }
    });
    while (!started) std::this_thread::yield();
    chain.prepareKind(fx::kDelay);
    prepared = true;
    audio.join();
    EXPECT_TRUE(chain.isReady(fx::kDelay));
    EXPECT_GT(wetBlocks, 0);
}

TEST(FxChain, SkippingQuietKindsOnSilentBlocksGivesTheFullComputation) {
    // Every kind on, through silence from the start, sound, a silence until
    // every kind with lines is quiet (the delay's lines reach 8.1 s), then
    // while silent settings changes, a fade out and back in and a reset,
    // blocks of -0.0, and sound again: the chain that skips quiet kinds
    // gives the samples of the one that runs everything, but for less than
    // 1e-25 (-500 dB).
    Settings a = lively();
    a.of<fx::kReverb>().decaySeconds = 0.3f;
    a.of<fx::kDelay>().feedback = 0.3f;
    a.of<fx::kChorus>().mix = 0.6f;
    a.of<fx::kFlanger>().mix = 0.6f;
    a.of<fx::kFlanger>().feedback = -0.7f;
    a.of<fx::kPhaser>().mix = 0.8f;
    a.of<fx::kPhaser>().feedback = 0.9f;
    a.of<fx::kWidener>().spread = 1.0f;
    a.of<fx::kWidener>().bassMono = 150.0f;
    Settings b = a;  // mix 100 %: the reverb's and delay's dry gains are below 0
    b.of<fx::kReverb>().mix = 1.0f;
    b.of<fx::kReverb>().size = 0.9f;
    b.of<fx::kDelay>().mix = 1.0f;
    b.of<fx::kDelay>().mode = 2;
    b.of<fx::kDelay>().glide = 1;
    b.of<fx::kAutoPan>().shape = 2;
    b.of<fx::kAutoPan>().depth = 1.0f;
    Settings c = a;  // changes that glide while silent
    c.of<fx::kReverb>().size = 0.1f;
    c.of<fx::kReverb>().predelayMs = 40.0f;
    c.of<fx::kReverb>().freeze = 1;
    c.of<fx::kDelay>().timeMs = 80.0f;
    c.of<fx::kChorus>().delayMs = 30.0f;
    c.of<fx::kAutoPan>().shape = 1;
    struct Case {
        const char* label;
        float rate;
        Settings first, second;
    };
    const Case cases[] = {{"48k", 48000.0f, a, c}, {"44.1k mix 100 %", 44100.0f, b, c}, {"48k fade", 48000.0f, b, a}};
    const std::span<const int> all = fx::kEveryKind;
    std::vector<int> someOff;  // every kind but the chorus and the phaser
    std::copy_if(all.begin(), all.end(), std::back_inserter(someOff),
                 [](int kind) { return kind != fx::kChorus && kind != fx::kPhaser; });
    lumbra::plugin::DenormalGuard ftz;  // as the plugins run the chain
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        Chain skipping, full;
        full.skipQuiet = 0;
        for (Chain* ch : {&skipping, &full}) setUp(*ch, k.first, all, k.rate);
        const auto frames = [&](double t) { return static_cast<size_t>(t * k.rate); };
        std::vector<float> skipL, skipR, fullL, fullR;
        // Runs both chains over `in` block by block, keeping what they give.
        const auto play = [&](const Stereo& in) {
            Stereo x = in, y = in;
            run(skipping, x);
            run(full, y);
            skipL.insert(skipL.end(), x.l.begin(), x.l.end());
            skipR.insert(skipR.end(), x.r.begin(), x.r.end());
            fullL.insert(fullL.end(), y.l.begin(), y.l.end());
            fullR.insert(fullR.end(), y.r.begin(), y.r.end());
        };
        const auto quiet = [&] {
            for (int kind : fx::kEveryKind)
                if (kind != fx::kAutoPan && !skipping.quietKind(kind)) return false;
            return true;
        };
        play(Stereo(frames(0.2)));
        EXPECT_TRUE(quiet());
        play(noise(frames(0.5), 21, 0.4f));
        EXPECT_FALSE(quiet());
        for (int s = 0; s < 30 && !quiet(); ++s) play(Stereo(frames(0.5)));
        EXPECT_TRUE(quiet());
        setSwitches(skipping, k.second, all);
        setSwitches(full, k.second, all);
        play(Stereo(frames(0.1)));
        setSwitches(skipping, k.second, someOff);
        setSwitches(full, k.second, someOff);
        play(Stereo(frames(0.3)));
        setSwitches(skipping, k.second, all);
        setSwitches(full, k.second, all);
        play(Stereo(frames(0.1)));
        skipping.reset();
        full.reset();
        play(Stereo(frames(0.1)));
        Stereo negative(frames(0.1));
        std::fill(negative.l.begin(), negative.l.end(), -0.0f);
        std::fill(negative.r.begin(), negative.r.end(), -0.0f);
        play(negative);
        setSwitches(skipping, k.first, all);
        setSwitches(full, k.first, all);
        play(Stereo(frames(0.05)));
        play(noise(frames(0.2), 22, 0.3f));
        play(Stereo(frames(0.3)));
        ASSERT_EQ(skipL.size(), fullL.size());
        // Filter states cycling near the smallest normal float, set to 0 by
        // the skip, are all that may differ.
        float worst = 0.0f;
        for (size_t i = 0; i < skipL.size(); ++i)
            worst = std::max({worst, std::fabs(skipL[i] - fullL[i]), std::fabs(skipR[i] - fullR[i])});
        EXPECT_LT(worst, 1e-25f);
        EXPECT_EQ(skipping.silentSamples, full.silentSamples);
    }
}

TEST(FxChain, AQuietKindOnASilentBlockTouchesNoLine) {
    // Fresh from preparation every kind with lines is quiet: a silent block
    // leaves its lines where they were, and the first sound after it is
    // heard as from a chain that ran the silence.
    Chain chain, ran;
    ran.skipQuiet = 0;
    for (Chain* ch : {&chain, &ran}) setUp(*ch, lively(), fx::kEveryKind);
    const auto heads = [](const Chain& c) {
        return std::array<uint64_t, 5>{c.effect<fx::kReverb>().lines[0].write, c.effect<fx::kDelay>().lines[0].write,
                                       c.effect<fx::kChorus>().lines[0].write, c.effect<fx::kFlanger>().lines[0].write,
                                       c.effect<fx::kWidener>().allpasses[0].write};
    };
    const auto writes = heads(chain);
    Stereo a(4 * kBlock), b(4 * kBlock);
    run(chain, a);
    run(ran, b);
    const auto after = heads(chain);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(writes[i], after[i]) << i;
    EXPECT_NE(ran.effect<fx::kReverb>().lines[0].write, writes[0]);
    Stereo c = noise(8 * kBlock, 22), d = c;
    run(chain, c);
    run(ran, d);
    EXPECT_EQ(0, std::memcmp(c.l.data(), d.l.data(), c.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(c.r.data(), d.r.data(), c.size() * sizeof(float)));
    EXPECT_NE(chain.effect<fx::kReverb>().lines[0].write, writes[0]);
}

TEST(FxChain, AudioThreadCallsNeitherAllocateNorLock) {
    Settings s = lively();
    s.of<fx::kAutoPan>().shape = 2;
    Chain chain;
    setUp(chain, s, fx::kEveryKind);
    Stereo sig = noise(48000, 10);
    const bool* all = fx::kEveryKindOn.data();
    bool none[lumbrascene::kFxKindCount] = {};
    lumbra::test::ScopedAllocCount count;
    run(chain, sig);
    chain.sync(s, none);  // fade everything out, marking clears
    run(chain, sig);
    chain.sync(s, all);   // reset and re-apply on the way back in
    run(chain, sig);
    chain.reset();
    run(chain, sig);
    for (int k = 0; k < static_cast<int>(lumbrascene::kFxKindCount); ++k) {
        chain.setKindParams(k);
        chain.resetKind(k);
    }
    EXPECT_EQ(count.allocations(), 0u);
    EXPECT_EQ(count.locks(), 0u);
}

}  // namespace
