// framework/simd/lanes.h's LaneFields: each kind copies lane k from the
// record element it names (the member itself, Element, Each, Rows) and back,
// and no other. Every record value is distinct, so a lane that reads the
// wrong element, or a leave that writes where it must not, shows.
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/dsp/filters.h"
#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"

namespace {

using F4 = lumbra::Lanes<4>::F;
using U4 = lumbra::Lanes<4>::U;

struct Record {
    float level = 0.0f;
    float gain = 0.0f;
    float pairs[8] = {};            // lane k's at 2k + 1
    uint32_t stages[3] = {};        // stage i of lane k in stages[i]
    float bands[12] = {};           // lane k's at k + 4
    lumbra::OnePole poles[8] = {};  // lane k's at 2k + 1
    lumbra::OnePole* shared = nullptr;
};

struct State {
    F4 level{}, gain{}, pair{};
    U4 stages[3]{};
    F4 bands[2]{};  // eight lanes in two rows of four
    lumbra::OnePoleLanes<F4> pole, sharedPole;

    using Fields = lumbra::LaneFields<
        lumbra::LaneField<&State::level, &Record::level>, lumbra::LaneSetting<&State::gain, &Record::gain>,
        lumbra::LaneSetting<&State::pair, &Record::pairs, lumbra::Element<2, 1>>,
        lumbra::LaneField<&State::stages, &Record::stages, lumbra::Each>,
        lumbra::LanePart<&State::pole, &Record::poles, lumbra::Element<2, 1>>,
        lumbra::LanePart<&State::sharedPole, &Record::shared, lumbra::Element<>>>;
    using Bands = lumbra::LaneFields<lumbra::LaneField<&State::bands, &Record::bands, lumbra::Rows<4, 4>>>;
};

// Record r's values: 1000 r plus a number of its own for every field.
Record record(int r, lumbra::OnePole* shared) {
    Record x;
    const float base = 1000.0f * static_cast<float>(r);
    x.level = base + 1;
    x.gain = base + 2;
    for (int j = 0; j < 8; ++j) x.pairs[j] = base + 10 + j;
    for (int i = 0; i < 3; ++i) x.stages[i] = static_cast<uint32_t>(base) + 20u + static_cast<uint32_t>(i);
    for (int j = 0; j < 12; ++j) x.bands[j] = base + 30 + j;
    for (int j = 0; j < 8; ++j) {
        x.poles[j].state = base + 50 + j;
        x.poles[j].coef = base + 60 + j;
    }
    x.shared = shared;
    return x;
}

TEST(LaneFields, EnterTakesEachLaneFromItsElement) {
    lumbra::OnePole shared[4];
    for (int k = 0; k < 4; ++k) shared[k].state = 70.0f + k, shared[k].coef = 80.0f + k;
    State s;
    for (int k = 0; k < 4; ++k) {
        const Record r = record(k + 1, shared);
        State::Fields::enter(s, k, r);
        EXPECT_EQ(s.level[k], r.level);
        EXPECT_EQ(s.gain[k], r.gain);
        EXPECT_EQ(s.pair[k], r.pairs[2 * k + 1]);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(s.stages[i][k], r.stages[i]) << "stage " << i;
        EXPECT_EQ(s.pole.state[k], r.poles[2 * k + 1].state);
        EXPECT_EQ(s.pole.coef[k], r.poles[2 * k + 1].coef);
        EXPECT_EQ(s.sharedPole.state[k], shared[k].state);
        EXPECT_EQ(s.sharedPole.coef[k], shared[k].coef);
    }
    const Record r = record(9, shared);
    for (int k = 0; k < 8; ++k) State::Bands::enter(s, k, r);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(s.bands[k / 4][k % 4], r.bands[k + 4]) << "band " << k;
}

TEST(LaneFields, LeaveWritesBackOnlyWhatTheLanesKeep) {
    lumbra::OnePole shared[4];
    State s;
    for (int k = 0; k < 4; ++k) {
        s.level[k] = 500.0f + k, s.gain[k] = 510.0f + k, s.pair[k] = 520.0f + k;
        for (int i = 0; i < 3; ++i) s.stages[i][k] = 530u + 4u * static_cast<uint32_t>(i) + static_cast<uint32_t>(k);
        s.pole.state[k] = 550.0f + k, s.pole.coef[k] = 560.0f + k;
        s.sharedPole.state[k] = 570.0f + k, s.sharedPole.coef[k] = 580.0f + k;
    }
    for (int j = 0; j < 8; ++j) s.bands[j / 4][j % 4] = 600.0f + j;
    for (int k = 0; k < 4; ++k) {
        Record r = record(k + 1, shared);
        const Record before = r;
        State::Fields::leave(s, k, r);
        EXPECT_EQ(r.level, s.level[k]);
        EXPECT_EQ(r.gain, before.gain);  // a setting is never written back
        for (int j = 0; j < 8; ++j) EXPECT_EQ(r.pairs[j], before.pairs[j]) << "pair " << j;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.stages[i], s.stages[i][k]) << "stage " << i;
        for (int j = 0; j < 8; ++j) {
            // The part writes back its state, never its coefficient.
            EXPECT_EQ(r.poles[j].state, j == 2 * k + 1 ? s.pole.state[k] : before.poles[j].state) << "pole " << j;
            EXPECT_EQ(r.poles[j].coef, before.poles[j].coef) << "pole " << j;
        }
        EXPECT_EQ(shared[k].state, s.sharedPole.state[k]);
    }
    Record r = record(9, shared);
    const Record before = r;
    for (int k = 0; k < 8; ++k) State::Bands::leave(s, k, r);
    for (int j = 0; j < 12; ++j)
        EXPECT_EQ(r.bands[j], j < 4 ? before.bands[j] : s.bands[(j - 4) / 4][(j - 4) % 4]) << "band " << j;
}

}  // namespace
