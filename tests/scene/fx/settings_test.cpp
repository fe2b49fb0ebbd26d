// The settings block from the effect rows' real values: synced delay times,
// the converted choices and the on switches.
#include <gtest/gtest.h>

#include "fx_support.h"

namespace {

using namespace scenetest;
namespace fx = lumbrascene::fx;
using lumbrascene::kFx;

// Takes a stored value through the row's own scale, so the tests below can set a row the way it is
// stored and still hand over real values.
double realOf(uint32_t row, double stored) { return lumbra::paramToReal(kFx[row], stored); }

TEST(FxSettings, SyncedDelayTimeFollowsTheTempo) {
    struct Case { double note, tempo; float ms; };
    // The times are quarter-note lengths scaled by the note: 60000 / 90 = 666.67 ms, and 2/1 at 40
    // BPM is 8 x 1500 = 12000 ms, which the settings must pass on unclamped. A tempo of 1 counts
    // as no tempo too.
    const Case cases[] = {
        {11, 90.0, 666.6667f},  // 1/4 at 90 BPM
        {11, 0.0, 500.0f},      // no tempo: 120 BPM
        {11, 1.0, 500.0f},
        {19, 40.0, 12000.0f},   // 2/1 at 40 BPM, held at 8 s by the delay itself
        {10, 120.0, 375.0f},    // the default note
    };
    for (const Case& c : cases) {
        std::vector<double> r = defaultReal();
        r[lumbrascene::kFxDelaySync] = 1.0;
        r[lumbrascene::kFxDelayNote] = c.note;
        EXPECT_NEAR(fx::settingsFromReal(r.data(), c.tempo).of<fx::kDelay>().timeMs, c.ms, 1e-3f)
            << c.note << " " << c.tempo;
    }
    std::vector<double> r = defaultReal();
    // With Sync on, the default note at 90 BPM would give 500 ms, so 375 shows that the tempo is
    // ignored.
    EXPECT_NEAR(fx::settingsFromReal(r.data(), 90.0).of<fx::kDelay>().timeMs, 375.0f, 0.5f);  // Sync off
}

TEST(FxSettings, ChoicesAndScalesConvert) {
    std::vector<double> r = defaultReal();
    r[lumbrascene::kFxPhaserStages] = realOf(lumbrascene::kFxPhaserStages, 2);
    r[lumbrascene::kFxPhaserFeedback] = realOf(lumbrascene::kFxPhaserFeedback, 1.0);
    r[lumbrascene::kFxReverbDecay] = realOf(lumbrascene::kFxReverbDecay, 1.0);
    // Switches and counts go in as real values directly, without realOf.
    r[lumbrascene::kFxReverbFreeze] = 1.0;
    r[lumbrascene::kFxDelayMode] = 2.0;
    r[lumbrascene::kFxChorusVoices] = 4.0;
    const fx::Settings s = fx::settingsFromReal(r.data(), 120.0);
    EXPECT_EQ(s.of<fx::kPhaser>().stages, 8);
    EXPECT_FLOAT_EQ(s.of<fx::kPhaser>().feedback, 0.95f);
    EXPECT_FLOAT_EQ(s.of<fx::kReverb>().decaySeconds, 120.0f);
    EXPECT_EQ(s.of<fx::kReverb>().freeze, 1u);
    EXPECT_EQ(s.of<fx::kDelay>().mode, 2);
    EXPECT_EQ(s.of<fx::kChorus>().voices, 4);

    // Stages and mode differ here from the values set above (6 against 8, 1 against 2), so a
    // conversion that ignored its row would fail one of the two checks.
    const fx::Settings d = defaultSettings();
    EXPECT_EQ(d.of<fx::kPhaser>().stages, 6);
    EXPECT_EQ(d.of<fx::kDelay>().mode, 1);
    EXPECT_EQ(d.of<fx::kAutoPan>().shape, 2);
    EXPECT_NEAR(d.of<fx::kReverb>().decaySeconds, 5.0f, 0.005f);
    EXPECT_FLOAT_EQ(d.of<fx::kWidener>().width, 1.3f);
}

TEST(FxSettings, SwitchesComeFromEachKindsFirstRow) {
    for (int k = 0; k < static_cast<int>(lumbrascene::kFxKindCount); ++k) {
        std::vector<double> r = defaultReal();
        // Only this row is raised, so the check also needs every other kind to be off by default.
        r[lumbrascene::fxKind(k).first] = 1.0;
        // Left uninitialised: switchesFromReal has to write every entry, the off ones included.
        bool on[lumbrascene::kFxKindCount];
        fx::switchesFromReal(r.data(), on);
        for (int j = 0; j < static_cast<int>(lumbrascene::kFxKindCount); ++j)
            EXPECT_EQ(on[j], j == k) << k << " " << j;
    }
}

}  // namespace
