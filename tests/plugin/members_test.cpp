// The members' own constants in process, through the plugin class and the
// small recording host: the engine counts the editor is shown, and the
// version click's one-shot hand-over on the members that have one.
//
// A new member is one Probe specialisation and one entry in MemberTypes (and
// in TriggerTypes when a version click fires a shot, NoTriggerTypes when it
// does not).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "family_support.h"
#include "plugins/kindleflicker/member.h"
#include "plugins/liltmarch/member.h"
#include "plugins/moorspindrift/member.h"
#include "plugins/welkinskirl/member.h"
#include "plugins/whirrcoppice/member.h"
#include "tools/host/host.h"

using familytest::Instance;
using familytest::TestHost;
using lumbra::host::EventList;

namespace {

// What each member's plugin should publish for its editor, read from the
// engine directly, where its seed lives, and the settings that make a held
// note start events within seconds.
template <class M>
struct Probe;

template <>
struct Probe<whirrcoppice::Member> {
    static uint32_t voices(const whirrcoppice::SwarmEngine& e) { return e.activeEventCount(); }
    static uint32_t events(const whirrcoppice::SwarmEngine& e) { return e.eventCounter; }
    static constexpr uint32_t kSeedRow = whirrcoppice::kParamSeed;
    static void busy(EventList&) {}
};

template <>
struct Probe<welkinskirl::Member> {
    static uint32_t voices(const welkinskirl::WindEngine& e) { return e.activeGustCount(); }
    static uint32_t events(const welkinskirl::WindEngine& e) { return e.eventCounter; }
    static constexpr uint32_t kSeedRow = welkinskirl::kParamSeed;
    // 60 gusts a minute instead of 3.5.
    static void busy(EventList& e) { e.paramValue(0, welkinskirl::kParamGustRate, 1.0); }
    // The players a version click starts.
    static uint32_t shots(const welkinskirl::WindEngine& e) { return e.activeVentCount(); }
    // Shots begun `frames` samples ago at 48 kHz.
    static uint32_t shotsStartedFramesAgo(const welkinskirl::WindEngine& e, uint32_t frames) {
        uint32_t n = 0;
        for (int i = 0; i < welkinskirl::WindEngine::kVents; ++i)
            n += e.ventAt(i).active && e.ventAt(i).position == double(frames);
        return n;
    }
};

template <>
struct Probe<kindleflicker::Member> {
    static uint32_t voices(const kindleflicker::FireEngine& e) { return e.activeEventCount(); }
    static uint32_t events(const kindleflicker::FireEngine& e) { return e.eventCounter; }
    static constexpr uint32_t kSeedRow = kindleflicker::kParamSeed;
    static void busy(EventList&) {}
};

template <>
struct Probe<liltmarch::Member> {
    static uint32_t voices(const liltmarch::ChirpEngine& e) { return e.activeChirpCount(); }
    static uint32_t events(const liltmarch::ChirpEngine& e) { return e.eventCounter; }
    static constexpr uint32_t kSeedRow = liltmarch::kParamSeed;
    static void busy(EventList&) {}
    // The shot phrases a version click starts.
    static uint32_t shots(const liltmarch::ChirpEngine& e) {
        uint32_t n = 0;
        for (int i = 0; i < liltmarch::ChirpEngine::kPhrases; ++i) n += e.phraseAt(i).active && e.phraseAt(i).shot;
        return n;
    }
    // Syllables begun `frames` samples ago.
    static uint32_t shotsStartedFramesAgo(const liltmarch::ChirpEngine& e, uint32_t frames) {
        uint32_t n = 0;
        for (int i = 0; i < liltmarch::ChirpEngine::kChirps; ++i)
            n += e.chirpAt(i).active && e.chirpAt(i).sampleCount == frames;
        return n;
    }
};

template <>
struct Probe<moorspindrift::Member> {
    static uint32_t voices(const moorspindrift::WaveEngine& e) { return e.activeWaveCount(); }
    static uint32_t events(const moorspindrift::WaveEngine&) { return 0; }  // the surf counts no events
    static constexpr uint32_t kSeedRow = moorspindrift::kParamSeed;
    static void busy(EventList&) {}
};

// One activated, processing plugin of member M at 48 kHz with a fixed seed.
template <class M>
struct Rig {
    static constexpr uint32_t kFrames = 256;
    TestHost host;
    Instance<M> inst{host};
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t buffer{};
    clap_process_t process{};

    Rig() {
        EventList setup;
        setup.paramValue(0, Probe<M>::kSeedRow, 7);
        Probe<M>::busy(setup);
        flush(&setup);
        inst.clap->activate(inst.clap, 48000, 1, 4096);
        inst.clap->start_processing(inst.clap);
        buffer.data32 = channels;
        buffer.channel_count = 2;
        process.steady_time = -1;
        process.frames_count = kFrames;
        process.audio_outputs = &buffer;
        process.audio_outputs_count = 1;
    }
    ~Rig() {
        inst.clap->stop_processing(inst.clap);
        inst.clap->deactivate(inst.clap);
    }
    clap_process_status run(const EventList* in = nullptr) {
        process.in_events = in ? in->clap() : nullptr;
        return inst.clap->process(inst.clap, &process);
    }
    void flush(const EventList* in) {
        lumbra::host::OutputEvents out;
        inst.template ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(inst.clap, in->clap(), out.clap());
    }
    const typename M::Engine& engine() const { return inst.plugin->engine; }
    float peak() const {
        float p = 0;
        for (uint32_t i = 0; i < kFrames; ++i) p = std::max({p, std::fabs(left[i]), std::fabs(right[i])});
        return p;
    }
    // Runs blocks until the plugin reports sleep; false when it never does.
    bool sleep() {
        for (int i = 0; i < 4000; ++i)
            if (run() == CLAP_PROCESS_SLEEP) return true;
        return false;
    }
};

template <class M>
class MemberCounts : public ::testing::Test {};
using MemberTypes =
    ::testing::Types<whirrcoppice::Member, welkinskirl::Member, kindleflicker::Member, liltmarch::Member,
                     moorspindrift::Member>;
TYPED_TEST_SUITE(MemberCounts, MemberTypes);

TYPED_TEST(MemberCounts, EditorSeesTheEnginesVoiceAndEventCounts) {
    Rig<TypeParam> rig;
    // One block first: a note at a block's first sample is applied before the
    // block rebuilds the engine's parameters, so it would start from the
    // engine's own defaults (the wind's gust wait among them).
    rig.run();
    EventList on;
    on.noteOn(0, 60, 1.0);
    rig.run(&on);
    uint32_t mostVoices = 0;
    for (int block = 0; block < 750; ++block) {  // 4 s held
        rig.run();
        const uint32_t voices = Probe<TypeParam>::voices(rig.engine());
        ASSERT_EQ(rig.inst.plugin->guiVoiceCount(), voices) << "block " << block;
        ASSERT_EQ(rig.inst.plugin->guiEventCounter(), Probe<TypeParam>::events(rig.engine())) << "block " << block;
        mostVoices = std::max(mostVoices, voices);
    }
    EXPECT_GT(mostVoices, 0u);
    if constexpr (lumbra::MemberHasEventCounter<TypeParam>) {
        EXPECT_GT(rig.inst.plugin->guiEventCounter(), 0u);
    } else {
        EXPECT_EQ(rig.inst.plugin->guiEventCounter(), 0u);
    }
}

template <class M>
class VersionClick : public ::testing::Test {};
using TriggerTypes = ::testing::Types<welkinskirl::Member, liltmarch::Member>;
TYPED_TEST_SUITE(VersionClick, TriggerTypes);

// Members without a one-shot: a version click neither wakes the host nor
// leaves anything for the audio thread.
template <class M>
class VersionClickWithoutTrigger : public ::testing::Test {};
using NoTriggerTypes = ::testing::Types<whirrcoppice::Member, kindleflicker::Member, moorspindrift::Member>;
TYPED_TEST_SUITE(VersionClickWithoutTrigger, NoTriggerTypes);

TYPED_TEST(VersionClickWithoutTrigger, ChangesNothing) {
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.sleep());
    rig.host.clear();
    rig.inst.plugin->guiVersionClicked();
    EXPECT_TRUE(rig.host.texts().empty());
    EXPECT_EQ(rig.inst.plugin->pendingTriggers.load(), 0u);
    EXPECT_EQ(rig.run(), CLAP_PROCESS_SLEEP);
    EXPECT_EQ(rig.peak(), 0.0f);
    EXPECT_EQ(Probe<TypeParam>::voices(rig.engine()), 0u);
}

TYPED_TEST(VersionClick, WakesASleepingPluginAndFiresOneShotAtTheNextBlocksStart) {
    using P = Probe<TypeParam>;
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.sleep());
    rig.host.clear();
    rig.inst.plugin->guiVersionClicked();
    EXPECT_EQ(rig.host.texts(), std::vector<std::string>{"request_process"});
    EXPECT_EQ(P::shots(rig.engine()), 0u) << "the click itself plays nothing";

    EXPECT_EQ(rig.run(), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(P::shots(rig.engine()), 1u);
    EXPECT_EQ(P::shotsStartedFramesAgo(rig.engine(), rig.kFrames), 1u) << "started at the block's first sample";
    EXPECT_GT(rig.peak(), 1e-4f);
    EXPECT_EQ(rig.inst.plugin->pendingTriggers.load(), 0u);
}

TYPED_TEST(VersionClick, TenClicksFireFourThenNone) {
    using P = Probe<TypeParam>;
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.sleep());
    rig.host.clear();
    for (int i = 0; i < 10; ++i) rig.inst.plugin->guiVersionClicked();
    EXPECT_EQ(rig.host.texts("request_process").size(), 10u);
    rig.run();
    EXPECT_EQ(P::shots(rig.engine()), 4u);
    EXPECT_EQ(P::shotsStartedFramesAgo(rig.engine(), rig.kFrames), 4u);
    rig.run();
    EXPECT_EQ(P::shots(rig.engine()), 4u) << "the six clicks beyond four are dropped";
    EXPECT_EQ(P::shotsStartedFramesAgo(rig.engine(), rig.kFrames), 0u);
    EXPECT_EQ(P::shotsStartedFramesAgo(rig.engine(), 2 * rig.kFrames), 4u);
}

TYPED_TEST(VersionClick, AClickDuringAFlushWaitsForProcess) {
    using P = Probe<TypeParam>;
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.sleep());
    rig.inst.plugin->guiVersionClicked();
    EventList values;
    values.paramValue(0, 0, 0.5);
    rig.flush(&values);
    rig.flush(&values);
    EXPECT_EQ(P::shots(rig.engine()), 0u) << "a flush fires nothing";
    EXPECT_EQ(rig.inst.plugin->pendingTriggers.load(), 1u);
    rig.inst.clap->reset(rig.inst.clap);
    EXPECT_EQ(rig.inst.plugin->pendingTriggers.load(), 1u) << "the click survives a reset";

    rig.run();
    EXPECT_EQ(P::shots(rig.engine()), 1u);
    EXPECT_EQ(P::shotsStartedFramesAgo(rig.engine(), rig.kFrames), 1u);
}

}  // namespace
