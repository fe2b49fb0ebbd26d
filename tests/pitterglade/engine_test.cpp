// The rain engine: frame, voices, seeding, droplets, pockets, output chain,
// silence, the mended faults and every built-in as the scene plays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "pitterglade/engine_params.h"
#include "pitterglade/instrument.h"
#include "pitterglade/rain_engine.h"
#include "support/alloc_counter.h"
#include "support/engine_test_support.h"
#include "support/lane_forms.h"

namespace pg = pitterglade;
using lumbra::test::peak;
using lumbra::test::rms;

namespace {

struct Rig : lumbra::test::EngineRig<pg::RainEngine, pg::EngineParams, pg::kParamCount> {
    explicit Rig(double sr = 48000.0) : EngineRig(pg::kParams, pg::engineParams, sr) {
        set(pg::kParamSeed, 7);
    }
    // The engine adds into its buffers, so each block starts from zeros.
    void render(double seconds, uint32_t block = 256) {
        renderFrames(static_cast<uint32_t>(seconds * sampleRate), block);
    }
    void renderFrames(uint32_t frames, uint32_t block = 256) {
        std::vector<float> l(block), r(block);
        while (frames > 0) {
            const uint32_t n = std::min(frames, block);
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            engine->process(l.data(), r.data(), n);
            left.insert(left.end(), l.begin(), l.begin() + n);
            right.insert(right.end(), r.begin(), r.begin() + n);
            frames -= n;
        }
    }
    // A quick, plain shower: short envelope, no room, no trickles.
    Rig& plain() {
        set(pg::kParamAttack, 1).set(pg::kParamDecay, 1).set(pg::kParamRelease, 1);
        set(pg::kParamSpaceAmount, 0).set(pg::kParamTrickleLevel, -60);
        return *this;
    }
};

std::unique_ptr<Rig> presetRig(const lumbra::BuiltinPreset& preset) {
    lumbra::PresetData data;
    std::string error;
    EXPECT_TRUE(pg::parsePreset(preset.text, std::strlen(preset.text), data, error)) << error;
    auto rig = std::make_unique<Rig>();
    lumbra::test::presetReals(pg::kParams, pg::kParamCount, data, rig->real);
    rig->set(pg::kParamSeed, 7);  // a repeatable shower
    return rig;
}

const lumbra::BuiltinPreset& builtin(const char* stem) {
    for (const auto& p : pg::kBuiltinPresets)
        if (std::strcmp(p.stem, stem) == 0) return p;
    return pg::kBuiltinPresets[0];
}

}  // namespace

TEST(RainFrame, BeforePrepareNothingSoundsAndZeroFramesChangeNothing) {
    pg::RainEngine e;
    EXPECT_EQ(e.tailSeconds(), 0.0f);
    EXPECT_TRUE(e.isSilent());
    e.setParams(pg::defaultEngineParams());
    e.noteOn(0, 0, 60, -1, 1.0);
    EXPECT_EQ(e.activeVoiceCount(), 0u);
    float l[8] = {}, r[8] = {};
    e.process(l, r, 8);
    for (float v : l) EXPECT_EQ(v, 0.0f);

    Rig rig;
    rig.start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(0.1);
    const uint32_t silent = rig.engine->silentSamples;
    const uint32_t rngState = rig.engine->rngA.s[0];
    rig.engine->process(l, r, 0);
    EXPECT_EQ(rig.engine->silentSamples, silent);
    EXPECT_EQ(rig.engine->rngA.s[0], rngState);
}

TEST(RainFrame, NoteMatchingTable) {
    // Voices: (0,0,60,id 7), (0,0,60,id 10), (0,1,62,id 8), (1,0,64,no id),
    // (0,0,60,no id). An id meets an id; otherwise port, channel and key
    // match where the call gives a negative value or the voice's own.
    struct Case {
        int16_t port, channel, key;
        int32_t noteId;
        uint32_t remaining;
    };
    const Case cases[] = {
        {-1, -1, -1, -1, 0}, {0, 0, 60, 5, 4}, {0, 0, 60, 7, 3},  {0, 0, 60, -1, 2}, {-1, -1, 60, -1, 2},
        {-1, 1, -1, -1, 4},  {1, -1, -1, 99, 4}, {-1, -1, -1, 8, 2}, {0, 0, 64, -1, 5}, {1, 0, 64, -1, 4},
    };
    for (bool useChoke : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (useChoke ? "choke " : "noteOff ") << c.port << "," << c.channel << ","
                                            << c.key << " id " << c.noteId);
            Rig rig;
            rig.plain();
            rig.start();
            pg::RainEngine& e = *rig.engine;
            e.noteOn(0, 0, 60, 7, 1.0);
            e.noteOn(0, 0, 60, 10, 1.0);
            e.noteOn(0, 1, 62, 8, 1.0);
            e.noteOn(1, 0, 64, -1, 1.0);
            e.noteOn(0, 0, 60, -1, 1.0);
            rig.render(0.01);
            if (useChoke) {
                e.choke(c.port, c.channel, c.key, c.noteId);
            } else {
                e.noteOff(c.port, c.channel, c.key, c.noteId);
                rig.render(0.1);
            }
            EXPECT_EQ(e.activeVoiceCount(), c.remaining);
        }
    }
}

TEST(RainFrame, SeventeenthNoteTakesTheQuietestVoice) {
    Rig rig;
    rig.plain();
    rig.start();
    pg::RainEngine& e = *rig.engine;
    for (int i = 0; i < pg::kVoices; ++i) e.noteOn(0, 0, static_cast<int16_t>(40 + i), i, 1.0);
    // Equal levels: voice 0.
    e.noteOn(0, 0, 90, 100, 1.0);
    EXPECT_EQ(e.voices[0].noteId, 100);
    for (int i = 0; i < pg::kVoices; ++i) e.voices[i].envelope.level = 0.5f;
    e.voices[9].envelope.level = 0.1f;
    e.noteOn(0, 0, 91, 101, 1.0);
    EXPECT_EQ(e.voices[9].noteId, 101);
    EXPECT_FLOAT_EQ(e.voices[9].envelope.level, 0.1f);  // attacks from where it was
    EXPECT_EQ(e.activeVoiceCount(), 16u);
}

TEST(RainSeed, SevenThenZeroKeepsRunningAndSevenAgainReseeds) {
    Rig a;
    a.start();
    const pg::RainEngine& e = *a.engine;
    lumbra::Rng expectA, expectB;
    const uint32_t s = 7u * 0x9E3779B9u + 17u;
    expectA.reseed(s);
    expectB.reseed(s ^ 0x5BF03635u);
    EXPECT_EQ(std::memcmp(e.rngA.s, expectA.s, sizeof expectA.s), 0);
    EXPECT_EQ(std::memcmp(e.rngB.s, expectB.s, sizeof expectB.s), 0);
    a.engine->rngA.next();
    const uint32_t running = e.rngA.s[1];
    a.set(pg::kParamSeed, 0).apply();
    EXPECT_EQ(e.rngA.s[1], running);
    a.set(pg::kParamSeed, 7).apply();
    EXPECT_EQ(std::memcmp(e.rngA.s, expectA.s, sizeof expectA.s), 0);
    // reset re-applies a non-zero seed even when it did not change.
    a.engine->rngB.next();
    a.engine->reset();
    EXPECT_EQ(std::memcmp(e.rngB.s, expectB.s, sizeof expectB.s), 0);

    // Equal seeds: the same rain, bit for bit; two engines at seed 0 differ.
    Rig b, c;
    for (Rig* r : {&b, &c}) {
        r->set(pg::kParamTrickleLevel, 0).start();
        r->engine->noteOn(0, 0, 60, -1, 0.9);
        r->render(0.5);
    }
    EXPECT_TRUE(lumbra::test::sameOutput(b, c));
    Rig d, f;
    for (Rig* r : {&d, &f}) {
        r->set(pg::kParamSeed, 0).start();
        r->engine->noteOn(0, 0, 60, -1, 0.9);
        r->render(0.2);
    }
    EXPECT_FALSE(lumbra::test::sameOutput(d, f));
}

TEST(RainDroplets, ArrivalsFollowTheDensityAndStayUnderTheCeiling) {
    struct Case {
        double density, clumping, velToDensity, velocity;
        double low, high;  // drops per second
        double seconds;
    };
    const Case cases[] = {
        {20, 0, 0, 1, 18, 22, 10},
        {200, 0, 0, 1, 180, 220, 4},
        {2000, 0, 0, 1, 1800, 2200, 1},
        {200, 0, 1, 1, 360, 440, 4},      // full velocity doubles the rate
        {5000, 1, 1, 1, 500, 12000, 1},   // clumped bursts never pass 12000/s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.density << " drops/s, clumping " << c.clumping);
        Rig rig;
        rig.plain();
        rig.set(pg::kParamDensity, c.density).set(pg::kParamClumping, c.clumping).set(pg::kParamBedDrift, 0);
        rig.set(pg::kParamVelToDensity, c.velToDensity).set(pg::kParamMaxDroplets, 2048);
        rig.start();
        rig.engine->noteOn(0, 0, 60, -1, c.velocity);
        rig.render(c.seconds, 512);
        const double perSecond = static_cast<double>(rig.engine->dropletArrivals) / c.seconds;
        EXPECT_GE(perSecond, c.low);
        EXPECT_LE(perSecond, c.high);
    }
}

TEST(RainDroplets, SurfacesBringBodyResonanceAndSloshBursts) {
    for (int32_t s = 0; s < 8; ++s) {
        SCOPED_TRACE(pg::kSurfaceNames[s]);
        Rig rig;
        rig.plain();
        rig.set(pg::kParamSurface, s).set(pg::kParamSlosh, 1).set(pg::kParamMaxDroplets, 2048);
        rig.start();
        pg::RainEngine& e = *rig.engine;
        e.noteOn(0, 0, 60, -1, 1.0);
        int bodies = 0, sloshes = 0;
        for (int i = 0; i < 400; ++i) {
            e.spawnDroplet(e.voices[0], 1.0f, 0);
            const pg::Droplet& d = e.droplets[(e.dropletCursor + 2047) % 2048];
            bodies += d.resAmp > 0.0f;
            sloshes += d.sloshCount > 0;
        }
        const bool body = s != pg::kWater && s != pg::kPuddle;
        const bool slosh = s == pg::kWood || s == pg::kGlass || s == pg::kConcrete;
        EXPECT_EQ(bodies, body ? 400 : 0);
        if (slosh) EXPECT_GT(sloshes, 10);
        else EXPECT_EQ(sloshes, 0);
    }
}

TEST(RainDroplets, SpawnRulesForSizePitchAndBubble) {
    Rig rig;
    rig.plain();
    rig.set(pg::kParamLevelSpread, 0).set(pg::kParamPitchSpread, 0).set(pg::kParamDecaySpread, 0);
    rig.set(pg::kParamDistance, 0).set(pg::kParamDropPitch, 1000).set(pg::kParamMaxDroplets, 2048);
    rig.start();
    pg::RainEngine& e = *rig.engine;
    e.noteOn(0, 0, 60, -1, 1.0);
    // Level spread 0: every drop the same size (r = 1), so at pitch spread 0
    // every drop rings at the drop pitch, and no distance means no delay.
    for (int i = 0; i < 20; ++i) {
        e.spawnDroplet(e.voices[0], 1.0f, 5);
        const pg::Droplet& d = e.droplets[i];
        EXPECT_NEAR(d.ringInc * 48000.0f, 1000.0f, 0.1f);
        EXPECT_EQ(d.startDelay, 5u);
        EXPECT_NEAR(d.ringAmp, d.ringOnset, 1e-9f);
    }
    // A high pitch on small drops is held at 0.45 of the rate.
    rig.set(pg::kParamDropPitch, 9000).set(pg::kParamLevelSpread, 1).apply();
    bool limited = false;
    for (int i = 0; i < 200; ++i) {
        e.spawnDroplet(e.voices[0], 1.0f, 0);
        const float inc = e.droplets[(e.dropletCursor + 2047) % 2048].ringInc;
        EXPECT_LE(inc, 0.45f);
        limited |= inc == 0.45f;
    }
    EXPECT_TRUE(limited);
    // Bubble chance 0: no drop rings, and none gets the impact kick.
    rig.set(pg::kParamBubble, 0).apply();
    for (int i = 0; i < 50; ++i) {
        e.spawnDroplet(e.voices[0], 1.0f, 0);
        const pg::Droplet& d = e.droplets[(e.dropletCursor + 2047) % 2048];
        EXPECT_EQ(d.ringAmp, 0.0f);
        EXPECT_EQ(d.ringChirp, 1.0f);
        EXPECT_GT(d.clickAmp + d.tickAmp, 0.0f);
    }
    // Distance 1 delays a drop by up to 30 m at 343 m/s.
    rig.set(pg::kParamDistance, 1).apply();
    uint32_t longest = 0;
    for (int i = 0; i < 300; ++i) {
        e.spawnDroplet(e.voices[0], 1.0f, 0);
        longest = std::max(longest, e.droplets[(e.dropletCursor + 2047) % 2048].startDelay);
    }
    EXPECT_LE(longest, static_cast<uint32_t>(30.0 / 343.0 * 48000.0) + 1);
    EXPECT_GT(longest, static_cast<uint32_t>(0.8 * 30.0 / 343.0 * 48000.0));
}

TEST(RainDroplets, FourSideBySideMatchOneByOne) {
    // Drops are rendered four at a time, a lane waiting for a drop that
    // starts within the block; each must come out as it would alone, part by
    // part, through its slosh bursts, glide, body resonance and end.
    for (int32_t surface : {pg::kWood, pg::kPuddle, pg::kMetal, pg::kGlass}) {
        SCOPED_TRACE(pg::kSurfaceNames[surface]);
        Rig rig;
        rig.plain();
        rig.set(pg::kParamSurface, surface).set(pg::kParamSlosh, 1).set(pg::kParamDistance, 0);
        rig.set(pg::kParamChirp, 1).set(pg::kParamDropDecay, 30).set(pg::kParamBubble, 0.7);
        rig.start();
        pg::RainEngine& e = *rig.engine;
        e.noteOn(0, 0, 60, -1, 1.0);
        // Two start with the block, two within it.
        for (uint32_t offset : {0u, 37u, 0u, 300u}) e.spawnDroplet(e.voices[0], 1.0f, offset);
        std::vector<pg::Droplet> alone(e.droplets.begin(), e.droplets.begin() + 4);
        std::vector<float> l4(512), r4(512), l1(512), r1(512);
        int comparedAlive = 0;
        for (int block = 0; block < 12; ++block) {
            e.processDroplets(l4.data(), r4.data(), 512);
            for (pg::Droplet& d : alone) {
                // One at a time: the pool holds only this drop.
                const std::vector<pg::Droplet> saved(e.droplets.begin(), e.droplets.begin() + 4);
                for (int k = 0; k < 4; ++k) e.droplets[k].active = 0;
                e.droplets[0] = d;
                e.markEverySlot();
                e.processDroplets(l1.data(), r1.data(), 512);
                d = e.droplets[0];
                std::copy(saved.begin(), saved.end(), e.droplets.begin());
                e.markEverySlot();
            }
            for (int k = 0; k < 4; ++k) {
                SCOPED_TRACE(testing::Message() << "drop " << k << " block " << block);
                const pg::Droplet& a = e.droplets[k];
                const pg::Droplet& b = alone[k];
                ASSERT_EQ(a.active, b.active);
                if (!a.active) continue;
                ++comparedAlive;
                EXPECT_EQ(a.age, b.age);
                EXPECT_EQ(a.ringPhase, b.ringPhase);
                EXPECT_EQ(a.ringInc, b.ringInc);
                EXPECT_EQ(a.ringAmp, b.ringAmp);
                EXPECT_EQ(a.clickBand.ic1, b.clickBand.ic1);
                EXPECT_EQ(a.resHighpass[1].state, b.resHighpass[1].state);
                EXPECT_EQ(a.sloshLevel, b.sloshLevel);
                EXPECT_EQ(a.sloshCount, b.sloshCount);
                EXPECT_EQ(a.noise, b.noise);
                EXPECT_EQ(a.outLowpass.state, b.outLowpass.state);
            }
        }
        EXPECT_GT(comparedAlive, 8);
        for (int i = 0; i < 512; ++i) EXPECT_NEAR(l4[i], l1[i], 1e-6f) << i;
    }
}

TEST(RainDroplets, EveryLaneFormGivesTheOneByOneShower) {
    // A dense shower (groups of eight and remainders, drops entering their
    // lanes mid-block) through every part a lane may skip: the four- and
    // eight-lane renderers must give the one-at-a-time samples exactly.
    for (int32_t surface : {pg::kWood, pg::kPuddle, pg::kMetal, pg::kGlass}) {
        SCOPED_TRACE(pg::kSurfaceNames[surface]);
        lumbra::test::expectLaneFormsMatch([&](lumbra::LaneForm form) {
            auto rig = std::make_unique<Rig>();
            rig->plain();
            rig->set(pg::kParamSurface, surface).set(pg::kParamSlosh, 1).set(pg::kParamDensity, 3000);
            rig->set(pg::kParamChirp, 1).set(pg::kParamDropDecay, 30).set(pg::kParamBubble, 0.7);
            rig->start();
            rig->engine->dropletLanes = form;
            rig->engine->noteOn(0, 0, 60, -1, 1.0);
            rig->render(0.25);
            if (form == lumbra::LaneForm::OneByOne) {
                EXPECT_GT(peak(*rig), 1e-4f);
            }
            return lumbra::test::LaneResult{}.add(rig->left).add(rig->right);
        });
    }
}

TEST(RainDroplets, AFullPoolGivesTheOneByOneShowerInEveryForm) {
    // Crowded pools. A small one under a dense shower from afar: drops
    // waiting out their delays, slots freed and given up within blocks.
    // Downpour in 32 slots: drops also fall silent within blocks that have
    // drops waiting, which frees their slots there. Sixteen keys in 64
    // slots, each key's rate doubled by its velocity: more drops wait in 256
    // frames than a run places, so runs end sooner. Side by side these pools
    // take a block in runs of up to 256 frames, each decided first and
    // rendered once, packed into lanes, each drop's state carried from one
    // run into the next; one at a time it renders up to each waiting drop.
    // All must give the same samples, and side by side no block is placed
    // one at a time.
    struct Crowd {
        const char* name;
        uint32_t slots;
        double seconds;
        std::initializer_list<int16_t> keys;
        std::initializer_list<uint32_t> blocks;
    };
    const Crowd crowds[] = {{"a dense shower from afar", 48, 0.3, {60, 67}, {256, 300, 1000}},
                            {"downpour", 32, 1.5, {60}, {256, 300, 1000}},
                            {"sixteen keys", 64, 0.5, {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74},
                             {256, 4096}}};
    for (const Crowd& crowd : crowds)
        for (const uint32_t block : crowd.blocks) {
            SCOPED_TRACE(testing::Message() << crowd.name << ", blocks of " << block);
            lumbra::test::expectLaneFormsMatch([&](lumbra::LaneForm form) {
                std::unique_ptr<Rig> rig;
                if (crowd.slots == 32) {
                    rig = presetRig(builtin("downpour"));
                } else {
                    rig = std::make_unique<Rig>();
                    rig->plain();
                    rig->set(pg::kParamDensity, crowd.slots == 48 ? 3000 : 5000).set(pg::kParamDistance, 1);
                    if (crowd.keys.size() > 2) rig->set(pg::kParamVelToDensity, 1);
                    rig->set(pg::kParamSurface, pg::kMetal).set(pg::kParamDropDecay, 30).set(pg::kParamSlosh, 1);
                }
                rig->set(pg::kParamMaxDroplets, crowd.slots);
                rig->maxFrames = block;
                rig->start();
                rig->engine->dropletLanes = form;
                for (const int16_t key : crowd.keys)
                    rig->engine->noteOn(0, 0, key, -1, key == 60 || crowd.keys.size() > 2 ? 1.0 : 0.7);
                rig->render(crowd.seconds, block);
                if (form == lumbra::LaneForm::OneByOne) {
                    EXPECT_GT(peak(*rig), 1e-4f);
                    EXPECT_GT(rig->engine->dropletArrivals, 4u * crowd.slots) << "the pool never filled";
                } else {
                    EXPECT_EQ(rig->engine->blocksOneAtATime, 0u);
                }
                return lumbra::test::LaneResult{}.add(rig->left).add(rig->right);
            });
        }
}

TEST(RainDroplets, APoolRaisedWhilePlayingRendersAsOneSetBefore) {
    // The scratch of a full pool's block holds every pool the setting
    // allows: one raised on the audio thread is placed side by side from its
    // next block, keeps the drops one at a time keeps and allocates nothing.
    // A pool of 128 takes a block of 256 frames in one run, of 300 in two;
    // one of 512 a block of 300 in one run, rendered in two parts, and packs
    // 256 slots at a time. Through the pool's
    // filling and every way of placing, each sounding drop's slot stays
    // marked for the walk of the next block (dropletsOn): long drops fill
    // the slots and keep them full; short ones fill and free them by turns,
    // so that full blocks place drops in slots a free block's walk let go.
    struct Shower {
        const char* name;
        uint32_t from, to;
        double decayMs;
        std::initializer_list<int16_t> keys;
    };
    const Shower showers[] = {{"long drops", 128, 512, 1200, {60, 64, 67}}, {"short drops", 32, 64, 12, {60}}};
    for (const Shower& shower : showers)
        for (const uint32_t block : {256u, 300u}) {
            SCOPED_TRACE(testing::Message() << shower.name << ", blocks of " << block);
            lumbra::test::expectLaneFormsMatch([&](lumbra::LaneForm form) {
                Rig rig;
                rig.plain();
                rig.set(pg::kParamDensity, 5000).set(pg::kParamDropDecay, shower.decayMs);
                rig.set(pg::kParamSurface, pg::kMetal).set(pg::kParamMaxDroplets, shower.from);
                rig.start();
                pg::RainEngine& e = *rig.engine;
                e.dropletLanes = form;
                for (const int16_t key : shower.keys) e.noteOn(0, 0, key, -1, 1.0);
                const uint32_t total = 60 * block;
                std::vector<float> out(2 * static_cast<size_t>(total), 0.0f);
                size_t allocations = 0;
                uint32_t fullBlocks = 0, unmarked = 0;
                for (uint32_t at = 0, b = 0; at < total; at += block, ++b) {
                    lumbra::test::AllocCounter::begin();
                    if (b == 20) rig.set(pg::kParamMaxDroplets, shower.to).apply();
                    e.process(out.data() + at, out.data() + total + at, block);
                    lumbra::test::AllocCounter::end();
                    allocations += lumbra::test::AllocCounter::count();
                    const uint32_t pool = b < 20 ? shower.from : shower.to;
                    fullBlocks += b >= 20 && e.activeDropletCount() == pool ? 1u : 0u;
                    for (uint32_t q = 0; q < pool; ++q) {
                        const bool marked = e.dropletsOn[q / 64] >> (q % 64) & 1u;
                        unmarked += marked || !e.droplets[q].active ? 0u : 1u;
                    }
                }
                EXPECT_EQ(unmarked, 0u) << "sounding drops left out of the walk";
                EXPECT_EQ(allocations, 0u);
                EXPECT_GT(fullBlocks, 10u) << "the raised pool filled";
                EXPECT_GT(e.dropletArrivals, 4u * shower.to);
                if (form != lumbra::LaneForm::OneByOne) {
                    EXPECT_EQ(e.blocksOneAtATime, 0u);
                }
                return lumbra::test::LaneResult{}.add(out);
            });
        }
}

TEST(RainDroplets, CapShrinkAndAFullPoolKeepsItsNewestDrops) {
    Rig rig;
    rig.plain();
    rig.set(pg::kParamMaxDroplets, 2048).set(pg::kParamDensity, 5000).set(pg::kParamDropDecay, 1200);
    rig.set(pg::kParamSurface, pg::kMetal);
    rig.start();
    pg::RainEngine& e = *rig.engine;
    e.noteOn(0, 0, 60, -1, 1.0);
    rig.render(0.3);
    EXPECT_GT(e.activeDropletCount(), 200u);
    rig.set(pg::kParamMaxDroplets, 32).apply();
    for (uint32_t i = 32; i < 2048; ++i) ASSERT_EQ(e.droplets[i].active, 0) << i;
    rig.render(0.3);
    EXPECT_LE(e.activeDropletCount(), 32u);

    // A pool full of drops still waiting for their sound to arrive: a new
    // drop is dropped rather than stealing one of them.
    rig.set(pg::kParamDistance, 1).apply();
    e.allSoundOff();
    e.noteOn(0, 0, 60, -1, 1.0);
    for (int i = 0; i < 32; ++i) e.spawnDroplet(e.voices[0], 1.0f, 0);
    std::vector<uint32_t> noise;
    for (uint32_t i = 0; i < 32; ++i) {
        noise.push_back(e.droplets[i].noise);
        e.droplets[i].startDelay = std::max(e.droplets[i].startDelay, 1u);
    }
    for (int i = 0; i < 10; ++i) e.spawnDroplet(e.voices[0], 1.0f, 0);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(e.droplets[i].noise, noise[i]) << i;
    // Sounding drops are rated by their level: a loud one is kept, one that
    // has faded below 0.001 gives its slot.
    for (uint32_t i = 0; i < 32; ++i) {
        pg::Droplet& d = e.droplets[i];
        d.startDelay = 0;
        d.ringAmp = 0.01f;
        d.ringOnset = d.ringAmp;  // at its start: amp less onset is 0, yet it is loud
    }
    e.spawnDroplet(e.voices[0], 1.0f, 0);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(e.droplets[i].noise, noise[i]) << i;
    pg::Droplet& faded = e.droplets[17];
    faded.ringAmp = faded.ringOnset = faded.partialAmp = faded.clickAmp = faded.tickAmp = faded.resAmp = 1e-5f;
    e.spawnDroplet(e.voices[0], 1.0f, 0);
    EXPECT_NE(e.droplets[17].noise, noise[17]);
}

TEST(RainDroplets, RankedStealsInABlockMatchAScanPerArrival) {
    // A small pool at a high rate, drops fading below the steal level all
    // the time: the parts of a block driven by hand (the beds, then the
    // drops) must steal and place what the whole block does, the drops that
    // found the pool full at the samples they arrived at.
    std::vector<std::unique_ptr<Rig>> rigs;
    for (int k = 0; k < 2; ++k) {
        auto rig = std::make_unique<Rig>();
        rig->plain();
        rig->set(pg::kParamMaxDroplets, 64).set(pg::kParamDensity, 4000).set(pg::kParamDistance, 0.05);
        rig->set(pg::kParamLevelSpread, 1).set(pg::kParamTrickleLevel, -20);
        rig->start();
        rig->engine->noteOn(0, 0, 60, -1, 1.0);
        rig->engine->noteOn(0, 0, 64, -1, 0.5);
        rigs.push_back(std::move(rig));
    }
    pg::RainEngine& byHand = *rigs[1]->engine;
    std::vector<float> l(256), r(256);
    for (int block = 0; block < 100; ++block) {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        for (pg::Voice& v : byHand.voices)
            if (v.active) byHand.processVoiceBed(v, l.data(), r.data(), 256);
        byHand.processDroplets(l.data(), r.data(), 256);
        byHand.processPockets(l.data(), r.data(), 256);
        if (byHand.highpassOff) byHand.dcBlock.process(l.data(), r.data(), 256);
        byHand.processOutputChain(l.data(), r.data(), 256);
        rigs[1]->left.insert(rigs[1]->left.end(), l.begin(), l.end());
        rigs[1]->right.insert(rigs[1]->right.end(), r.begin(), r.end());
    }
    rigs[0]->renderFrames(25600, 256);
    EXPECT_TRUE(lumbra::test::sameOutput(*rigs[0], *rigs[1]));
    EXPECT_EQ(rigs[0]->engine->dropletArrivals, byHand.dropletArrivals);
    EXPECT_GT(rigs[0]->engine->dropletArrivals, 1000u);
}

TEST(RainPockets, PitchCapAndNoSteal) {
    Rig rig;
    rig.plain();
    rig.set(pg::kParamTrickleLevel, 0).set(pg::kParamTrickleSize, 0.15).set(pg::kParamTrickleSpread, 0);
    rig.start();
    pg::RainEngine& e = *rig.engine;
    e.spawnTrickle(1.0f, 3);
    EXPECT_FLOAT_EQ(e.pockets[0].increment, 0.45f);  // 3260 / 0.15 Hz is above 0.45 x 48 kHz
    EXPECT_EQ(e.pockets[0].delay, 3);
    rig.set(pg::kParamTrickleSize, 1.63).apply();
    e.spawnTrickle(1.0f, 0);
    EXPECT_NEAR(e.pockets[1].increment * 48000.0f, 2000.0f, 0.5f);
    for (lumbra::Pocket& p : e.pockets) p.active = 1;
    const uint32_t noise = e.pockets[1].noise;
    const uint32_t state = e.rngB.s[0];
    e.spawnTrickle(1.0f, 0);
    EXPECT_EQ(e.pockets[1].noise, noise);
    EXPECT_EQ(e.rngB.s[0], state);  // a dropped trickle draws nothing
    EXPECT_EQ(e.activePocketCount(), 1024u);
}

TEST(RainPockets, TricklesOffLeaveTheSecondGeneratorAlone) {
    Rig rig;
    rig.plain();
    rig.set(pg::kParamTrickleLevel, -60).start();
    const lumbra::Rng before = rig.engine->rngB;
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(1.0);
    EXPECT_EQ(std::memcmp(before.s, rig.engine->rngB.s, sizeof before.s), 0);
    EXPECT_EQ(rig.engine->trickleArrivals, 0u);
    EXPECT_GT(rig.engine->dropletArrivals, 0u);
    // Bed at the floor: droplets and trickles still come.
    Rig quiet;
    quiet.plain();
    quiet.set(pg::kParamBedLevel, -60).set(pg::kParamTrickleLevel, -10).start();
    quiet.engine->noteOn(0, 0, 60, -1, 1.0);
    quiet.render(1.0);
    EXPECT_GT(quiet.engine->dropletArrivals, 50u);
    EXPECT_GT(quiet.engine->trickleArrivals, 5u);
}

TEST(RainOutputChain, SetUpTable) {
    struct Case {
        double rate;
        int type;
        double cutoff, keyTrack, reso, highpass;
        int16_t key;
        bool bypass;
        float hz, k;
        bool highpassOff;
    };
    const Case cases[] = {
        {44100, 0, 20000, 0, 0.1, 20, -1, true, 20000, 1.802f, true},
        {48000, 0, 20000, 0, 0.1, 20, -1, false, 20000, 1.802f, true},
        {48000, 2, 20, 0, 0, 25, -1, true, 20, 2.0f, true},
        {48000, 2, 22, 0, 0, 26, -1, false, 22, 2.0f, false},
        {48000, 1, 1000, 1, 1, 2000, 72, false, 2000, 0.02f, false},
        {48000, 1, 1000, 1, 0, 20, -1, false, 1000, 2.0f, true},  // key -1 leaves the last key at 60
        {48000, 3, 500, 0.5, 0.5, 20, 36, false, 250, 1.01f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.cutoff << " Hz, " << c.rate);
        Rig rig(c.rate);
        rig.plain();
        rig.set(pg::kParamFilterType, c.type).set(pg::kParamFilterCutoff, c.cutoff);
        rig.set(pg::kParamFilterKeyTrack, c.keyTrack).set(pg::kParamFilterReso, c.reso).set(pg::kParamHighpass, c.highpass);
        rig.start();
        rig.engine->noteOn(0, 0, c.key, -1, 1.0);
        const pg::RainEngine& e = *rig.engine;
        EXPECT_EQ(e.outFilter.bypass != 0, c.bypass);
        EXPECT_NEAR(e.outFilter.filterHz, c.hz, c.hz * 1e-4f);
        EXPECT_NEAR(e.outFilter.filter[0].k, c.k, 1e-5f);
        EXPECT_EQ(e.highpassOff != 0, c.highpassOff);
    }
}

TEST(RainOutputChain, GainAndClip) {
    Rig rig(44100.0);  // where the open low-pass is bypassed
    rig.plain();
    rig.set(pg::kParamGain, 0).start();
    const float in[] = {0.1f, 0.2f, 1.0f, -1.0f, 100.0f};
    float l[5], r[5];
    std::copy(in, in + 5, l);
    std::copy(in, in + 5, r);
    rig.engine->processOutputChain(l, r, 5);
    const float top = 0.8f + 0.2f * std::tanh((3.55f - 0.8f) / 0.2f);
    EXPECT_FLOAT_EQ(l[0], 0.355f);
    EXPECT_FLOAT_EQ(l[1], 0.71f);  // under the knee: unchanged
    EXPECT_FLOAT_EQ(l[2], top);
    EXPECT_FLOAT_EQ(r[3], -top);
    EXPECT_LE(l[4], 1.0f);
    EXPECT_LE(top, 1.0f);
}

TEST(RainSilence, TailAndIsSilent) {
    Rig rig;
    rig.plain();
    rig.set(pg::kParamRelease, 500).start();
    pg::RainEngine& e = *rig.engine;
    EXPECT_NEAR(e.tailSeconds(), 0.05f + 0.5f + 1.0f, 1e-5f);
    rig.set(pg::kParamSpaceAmount, 0.5).apply();
    EXPECT_NEAR(e.tailSeconds(), 0.3f + e.room.rt60 + 0.5f + 1.0f, 1e-5f);
    EXPECT_GT(e.room.rt60, 0.0f);
    rig.set(pg::kParamSpaceAmount, 0).apply();
    e.noteOn(0, 0, 60, -1, 1.0);
    rig.render(0.5);
    EXPECT_FALSE(e.isSilent());
    e.noteOff(-1, -1, -1, -1);
    rig.render(1.0);
    EXPECT_EQ(e.activeVoiceCount(), 0u);
    rig.render(1.0);
    EXPECT_FALSE(e.isSilent());  // within the tail
    rig.render(2.0);
    EXPECT_TRUE(e.isSilent());
    // Sustain 0: the voice ends as its decay reaches the sustain stage.
    rig.set(pg::kParamSustain, 0).set(pg::kParamDecay, 10).apply();
    e.noteOn(0, 0, 60, -1, 1.0);
    rig.render(0.3);
    EXPECT_EQ(e.activeVoiceCount(), 0u);
}

TEST(RainMended, BlockSizeDoesNotMoveEvents) {
    // Dense trickles and distant droplets, where onsets bunched on block
    // starts would show at once.
    std::vector<std::unique_ptr<Rig>> rigs;
    for (uint32_t block : {1u, 7u, 64u, 512u}) {
        auto rig = std::make_unique<Rig>();
        rig->set(pg::kParamTrickleLevel, 0).set(pg::kParamTrickleRate, 200).set(pg::kParamDistance, 0.6);
        rig->set(pg::kParamDensity, 800).set(pg::kParamSurface, pg::kWood).set(pg::kParamSlosh, 1);
        rig->set(pg::kParamSpaceAmount, 0.4).set(pg::kParamFilterCutoff, 6000).set(pg::kParamHighpass, 80);
        rig->start();
        rig->engine->noteOn(0, 0, 60, -1, 0.9);
        rig->render(0.6, block);
        rigs.push_back(std::move(rig));
    }
    const Rig& ref = *rigs[0];
    EXPECT_GT(rms(ref), 1e-3);
    for (size_t k = 1; k < rigs.size(); ++k) {
        float worst = 0.0f;
        for (size_t i = 0; i < ref.left.size(); ++i)
            worst = std::max({worst, std::fabs(ref.left[i] - rigs[k]->left[i]), std::fabs(ref.right[i] - rigs[k]->right[i])});
        // Pools free their slots at different points of a block, which moves
        // only the order of the sums.
        EXPECT_LT(worst, 1e-5f) << "block " << k;
    }
}

TEST(RainMended, AWashRingingAfterAllSoundOffKeepsTheEngineAwake) {
    Rig rig;
    rig.plain();
    rig.set(pg::kParamTrickleLevel, 6).set(pg::kParamTrickleRate, 50).set(pg::kParamTrickleDecay, 200);
    rig.set(pg::kParamTrickleSplash, 1).set(pg::kParamDistance, 1).set(pg::kParamBedLevel, -60);
    rig.start();
    pg::RainEngine& e = *rig.engine;
    e.noteOn(0, 0, 60, -1, 1.0);
    rig.render(0.5);
    e.allSoundOff();
    EXPECT_GT(e.activePocketCount(), 0u);
    float l[256], r[256];
    bool sawQuiet = false;
    for (int block = 0; block < 48000 * 8 / 256 && !sawQuiet; ++block) {
        std::fill(l, l + 256, 0.0f);
        std::fill(r, r + 256, 0.0f);
        e.process(l, r, 256);
        float p = 0.0f;
        for (int i = 0; i < 256; ++i) p = std::max({p, std::fabs(l[i]), std::fabs(r[i])});
        if (p >= 1e-6f) {
            ASSERT_FALSE(e.isSilent()) << "block " << block;
        }
        sawQuiet = e.isSilent();
    }
    EXPECT_TRUE(sawQuiet);
}

TEST(RainBuiltins, EveryPresetPlaysTenSecondsAsTheSceneDoes) {
    for (const lumbra::BuiltinPreset& preset : pg::kBuiltinPresets) {
        SCOPED_TRACE(preset.stem);
        auto rig = presetRig(preset);
        rig->start();
        rig->engine->noteOn(0, 0, 60, -1, 0.9);
        rig->render(10.0, 512);
        EXPECT_TRUE(lumbra::test::allFinite(*rig));
        EXPECT_LE(peak(*rig), 1.0f);
        const double level = rms(*rig, rig->left.size() / 2);
        EXPECT_GT(level, 1e-3) << "inaudible";
    }
}

TEST(RainRealTime, ProcessNeitherAllocatesNorLocks) {
    auto rig = presetRig(builtin("storm_front"));
    rig->start();
    std::vector<float> l(512), r(512);
    lumbra::test::AllocCounter::begin();
    rig->engine->noteOn(0, 0, 60, -1, 0.9);
    for (int i = 0; i < 200; ++i) {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        rig->engine->process(l.data(), r.data(), 512);
        if (i == 50) rig->apply();
        if (i == 120) rig->engine->allSoundOff();
    }
    lumbra::test::AllocCounter::end();
    EXPECT_EQ(lumbra::test::AllocCounter::count(), 0u);
    EXPECT_EQ(lumbra::test::AllocCounter::locks(), 0u);
}
