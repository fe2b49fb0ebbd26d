/*
 * Drives the envelope one step at a time and checks its stage order, stage lengths and levels
 * against closed-form exponentials. makeEnv builds an envelope at rate 1, so that times count
 * steps, and stepsInStage runs one stage to its end. A stage with curve 0 follows a plain one-pole
 * approach; any other curve takes a bent path, which keeps bendActive set while it runs. Some
 * tests write stage and level directly, to enter a stage at a chosen point without playing the
 * earlier ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/dsp/dsp.h"

namespace {

using lumbra::Adsr;

// Steps until the stage leaves `stage`; returns the number of steps taken
// (the step that changes the stage included), or -1 past `limit`.
int stepsInStage(Adsr& env, int stage, int limit = 1000000) {
    for (int n = 1; n <= limit; ++n) {
        env.step();
        // The stage is compared after the step, so a stage that ends on its first step counts as
        // 1, not 0.
        if (env.stage != stage) return n;
    }
    return -1;
}

// Rate 1 makes tau equal 0.4 * attack and 0.35 * decay / release in steps.
Adsr makeEnv(float attack, float decay, float sustain, float release, float ca = 0, float cd = 0,
             float cr = 0) {
    Adsr env;
    // configure takes release before sustain, the other way round from makeEnv's own parameters;
    // both are floats, so a swap would compile unnoticed.
    env.configure(attack, decay, release, sustain, ca, cd, cr, 1.0f);
    return env;
}

TEST(Adsr, StartsIdleAndSilent) {
    Adsr env;
    EXPECT_EQ(env.stage, Adsr::Idle);
    EXPECT_EQ(env.level, 0.0f);
    EXPECT_EQ(env.step(), 0.0f);
    env.gateOff();
    EXPECT_EQ(env.stage, Adsr::Idle);
}

TEST(Adsr, ConfigureSetsCoefficientsAndClamps) {
    Adsr env;
    // Sustain 1.5 and the curves 2 and -3 lie outside their ranges and come back as 1, 1 and -1;
    // the curve 0.25 passes unchanged.
    env.configure(0.5f, 0.2f, 1.0f, 1.5f, 2.0f, -3.0f, 0.25f, 48000.0f);
    EXPECT_FLOAT_EQ(env.tau[0], 0.4f * 0.5f * 48000.0f);
    EXPECT_FLOAT_EQ(env.tau[1], 0.35f * 0.2f * 48000.0f);
    EXPECT_FLOAT_EQ(env.tau[2], 0.35f * 1.0f * 48000.0f);
    EXPECT_FLOAT_EQ(env.attackCoef, 1.0f - std::exp(-1.0f / env.tau[0]));
    EXPECT_FLOAT_EQ(env.decayCoef, 1.0f - std::exp(-1.0f / env.tau[1]));
    EXPECT_FLOAT_EQ(env.releaseCoef, 1.0f - std::exp(-1.0f / env.tau[2]));
    EXPECT_EQ(env.sustain, 1.0f);
    EXPECT_EQ(env.curve[0], 1.0f);
    EXPECT_EQ(env.curve[1], -1.0f);
    EXPECT_EQ(env.curve[2], 0.25f);
    // A zero or negative time gives coefficient 1, which covers the whole distance in one step,
    // and a negative sustain becomes 0.
    env.configure(0.0f, -1.0f, 0.0f, -0.5f, 0, 0, 0, 48000.0f);
    EXPECT_EQ(env.attackCoef, 1.0f);
    EXPECT_EQ(env.decayCoef, 1.0f);
    EXPECT_EQ(env.releaseCoef, 1.0f);
    EXPECT_EQ(env.sustain, 0.0f);
}

// The stage lengths of the attack for several bends: a bent stage always
// takes its natural length, tau * ln(1.2 / 0.2) from level 0.
TEST(Adsr, AttackLengthIsTheNaturalLengthForEveryCurve) {
    const int natural = static_cast<int>(std::ceil(1000.0 * std::log(6.0)));  // 1792
    ASSERT_EQ(natural, 1792);
    struct Case {
        float curve;
        int tolerance;  // the one-pole path accumulates rounding in f32
    };
    for (const Case c : {Case{0.0f, 1}, Case{1.0f, 0}, Case{-1.0f, 0}, Case{0.5f, 0}, Case{-0.3f, 0}}) {
        SCOPED_TRACE(c.curve);
        // An attack time of 2500 gives tau = 0.4 * 2500 = 1000 steps, the figure the natural
        // length is worked out from.
        Adsr env = makeEnv(1000.0f / 0.4f, 1.0f, 0.5f, 1.0f, c.curve);
        ASSERT_FLOAT_EQ(env.tau[0], 1000.0f);
        env.gateOn();
        const int n = stepsInStage(env, Adsr::Attack);
        EXPECT_NEAR(n, natural, c.tolerance);
        // The attack aims at 1.2 and would pass 1 by a fraction of a step; the level is set to
        // exactly 1 as the stage ends, so the decay starts from the same place for every curve.
        EXPECT_EQ(env.level, 1.0f);
        EXPECT_EQ(env.stage, Adsr::Decay);
    }
}

// One-step stages: attack time 0, decay toward sustain 1, release from
// below the end level; both with and without bends.
TEST(Adsr, DegenerateStagesEndAtOnce) {
    for (float bend : {0.0f, 0.8f, -0.8f}) {
        SCOPED_TRACE(bend);
        // After the one-step attack the level is already at the sustain of 1, so the decay has no
        // distance to cover and its first step ends it.
        Adsr env = makeEnv(0.0f, 1000.0f, 1.0f, 1000.0f, bend, bend, bend);
        env.gateOn();
        EXPECT_EQ(env.step(), 1.0f);
        EXPECT_EQ(env.stage, Adsr::Decay);
        env.step();
        EXPECT_EQ(env.stage, Adsr::Sustain);
        EXPECT_EQ(env.level, 1.0f);

        Adsr low = makeEnv(1000.0f, 1000.0f, 0.5f, 1000.0f, bend, bend, bend);
        low.stage = Adsr::Sustain;
        // 0.00005 lies below the 1e-4 at which a release ends, so the first release step goes
        // straight to level 0 and Idle.
        low.level = 0.00005f;
        low.gateOff();
        EXPECT_EQ(low.step(), 0.0f);
        EXPECT_EQ(low.stage, Adsr::Idle);
    }
}

TEST(Adsr, SustainZeroEndsTheNoteAfterTheDecay) {
    for (float bend : {0.0f, 0.6f}) {
        SCOPED_TRACE(bend);
        // The decay time is chosen to give tau = 100; only the decay is bent, and the zero attack
        // reaches 1 in a single step.
        Adsr env = makeEnv(0.0f, 100.0f / 0.35f, 0.0f, 1.0f, 0.0f, bend);
        env.gateOn();
        env.step();
        ASSERT_EQ(env.stage, Adsr::Decay);
        // From 1 toward 0, ending 1e-4 above it: tau * ln(1 / 1e-4) steps.
        const int expected = static_cast<int>(std::ceil(100.0 * std::log(1e4)));
        EXPECT_NEAR(stepsInStage(env, Adsr::Decay), expected, 1);
        EXPECT_EQ(env.stage, Adsr::Sustain);
        // The decay still passes through Sustain; it is the first step there that finds a sustain
        // of 0 and makes the envelope idle without a gateOff.
        EXPECT_EQ(env.step(), 0.0f);
        EXPECT_EQ(env.stage, Adsr::Idle);
    }
}

TEST(Adsr, ReleaseLengthsFromFullLevel) {
    // From 1 toward -0.02, ending at 1e-4: tau * ln(1.02 / 0.0201).
    const double expected = 200.0 * std::log(1.02 / 0.0201);
    for (float bend : {0.0f, 1.0f, -1.0f}) {
        SCOPED_TRACE(bend);
        Adsr env = makeEnv(1.0f, 1.0f, 1.0f, 200.0f / 0.35f, 0.0f, 0.0f, bend);
        env.stage = Adsr::Sustain;
        env.level = 1.0f;
        env.gateOff();
        EXPECT_NEAR(stepsInStage(env, Adsr::Release), std::ceil(expected), 1);
        EXPECT_EQ(env.level, 0.0f);
    }
}

// With bend 0 the bent path reproduces the natural exponential approach, and
// the sign of the bend puts the curve above or below it.
TEST(Adsr, BendShapesTheStage) {
    const float tau = 500.0f;
    const float attack = tau / 0.4f;
    auto natural = [&](int n) { return 1.2f * (1.0f - std::exp(-static_cast<float>(n) / tau)); };

    Adsr flat = makeEnv(attack, 1.0f, 0.5f, 1.0f);
    flat.gateOn();
    // 800 steps stay inside the attack, whose natural length is 500 * ln 6, about 896 steps.
    for (int n = 1; n <= 800; ++n) {
        // bentStep is called directly because step() takes the plain path for a curve of 0 and
        // would never reach the bent one. It returns false as long as the stage has not ended.
        ASSERT_FALSE(flat.bentStep(1.2f, 1.0f, 0));
        ASSERT_NEAR(flat.level, natural(n), 2e-4f) << n;
    }

    const int mid = 300;
    Adsr up = makeEnv(attack, 1.0f, 0.5f, 1.0f, 1.0f);
    Adsr down = makeEnv(attack, 1.0f, 0.5f, 1.0f, -1.0f);
    up.gateOn();
    down.gateOn();
    // At step 300 the natural curve stands at 1.2 * (1 - exp(-0.6)), about 0.541, so the two bends
    // must lie above 0.591 and below 0.491.
    for (int n = 0; n < mid; ++n) {
        up.step();
        down.step();
    }
    EXPECT_GT(up.level, natural(mid) + 0.05f);
    EXPECT_LT(down.level, natural(mid) - 0.05f);
    EXPECT_NEAR(up.bendShape, 12.000035f, 1e-4f);
    EXPECT_NEAR(down.bendShape, -12.000035f, 1e-4f);
}

TEST(Adsr, PlainAttackAndBentReleaseInOneEnvelope) {
    Adsr env = makeEnv(100.0f, 100.0f, 0.5f, 100.0f, 0.0f, 0.0f, 0.7f);
    env.gateOn();
    float previous = 0.0f;
    int steps = 0;
    // The step limit keeps an envelope that never reaches Sustain from hanging the test; the
    // ASSERT after the loop then reports it.
    while (env.stage != Adsr::Sustain && steps < 100000) {
        const float v = env.step();
        EXPECT_EQ(env.bendActive, 0);  // the plain stages never start a bent one
        // The stage is read after the step, so the value that ends the attack and the falling
        // decay values are left out of the rising check.
        if (env.stage == Adsr::Attack) { EXPECT_GE(v, previous); }
        previous = v;
        ++steps;
    }
    ASSERT_EQ(env.stage, Adsr::Sustain);
    env.step();
    EXPECT_EQ(env.level, 0.5f);
    env.gateOff();
    // A bent stage is set up by its first step, not by gateOff, so bendActive is read only after
    // one step.
    env.step();
    EXPECT_EQ(env.bendActive, 1);
    while (env.stage == Adsr::Release && steps < 200000) {
        const float v = env.step();
        EXPECT_LE(v, previous);
        previous = v;
        ++steps;
    }
    EXPECT_EQ(env.stage, Adsr::Idle);
    EXPECT_EQ(env.level, 0.0f);
}

TEST(Adsr, RetriggerRisesFromTheCurrentLevel) {
    for (float bend : {0.0f, 0.5f}) {
        SCOPED_TRACE(bend);
        Adsr env = makeEnv(100.0f, 100.0f, 0.5f, 100.0f, bend);
        env.stage = Adsr::Release;
        env.level = 0.6f;
        // Stands for a bent release cut short. gateOn has to clear the flag, or the attack would
        // go on with the release's curve, and it must leave the level alone so that the retrigger
        // does not jump.
        env.bendActive = 1;
        env.gateOn();
        EXPECT_EQ(env.stage, Adsr::Attack);
        EXPECT_EQ(env.bendActive, 0);
        EXPECT_EQ(env.level, 0.6f);
        // With bend 0, tau is 40 and one step covers about 2.5 % of the way from 0.6 to 1.2,
        // giving about 0.615; a restart from 0 would fall below 0.6.
        const float v = env.step();
        EXPECT_GT(v, 0.6f);
        EXPECT_LT(v, 0.7f);
    }
}

// Re-applying the set-up mid-stage: unchanged values keep the bent stage
// running; a changed time, curve or (in the decay) sustain restarts it from
// the current level.
TEST(Adsr, ReconfigureRestartsOnlyAChangedBentStage) {
    struct Case {
        const char* what;
        int stage;
        float attack, decay, sustain, release, ca, cd, cr;
        bool restarts;
    };
    const float A = 400, D = 400, S = 0.4f, R = 400, C = 0.5f;
    // Each row changes at most one value against A, D, S, R and C while the named stage runs; a
    // value belonging to another stage must leave the running bend untouched.
    const Case cases[] = {
        {"attack same", Adsr::Attack, A, D, S, R, C, C, C, false},
        {"attack time", Adsr::Attack, A * 2, D, S, R, C, C, C, true},
        {"attack curve", Adsr::Attack, A, D, S, R, -C, C, C, true},
        {"attack, decay time", Adsr::Attack, A, D * 2, S, R, C, C, C, false},
        {"decay sustain", Adsr::Decay, A, D, 0.3f, R, C, C, C, true},
        {"decay curve", Adsr::Decay, A, D, S, R, C, 0.2f, C, true},
        {"decay, release time", Adsr::Decay, A, D, S, R * 2, C, C, C, false},
        {"release time", Adsr::Release, A, D, S, R * 3, C, C, C, true},
        {"release, sustain", Adsr::Release, A, D, 0.3f, R, C, C, C, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Adsr env = makeEnv(A, D, S, R, C, C, C);
        env.gateOn();
        if (c.stage >= Adsr::Decay) stepsInStage(env, Adsr::Attack);
        // One decay step, then the gate is released, so the release starts from just below full
        // level.
        if (c.stage == Adsr::Release) {
            env.step();
            env.gateOff();
        }
        // Twenty steps lead well into the bend yet stay far from its end: the attack lasts about
        // 160 * ln 6, or 287 steps.
        for (int i = 0; i < 20; ++i) env.step();
        ASSERT_EQ(env.stage, c.stage);
        ASSERT_EQ(env.bendActive, 1);
        const float level = env.level;
        // configure only clears bendActive when a restart is due; the next step sets the bend up
        // again, with bendStart at the level held before that step, so the output does not jump.
        env.configure(c.attack, c.decay, c.release, c.sustain, c.ca, c.cd, c.cr, 1.0f);
        EXPECT_EQ(env.bendActive, c.restarts ? 0 : 1);
        env.step();
        EXPECT_EQ(env.bendActive, 1);
        if (c.restarts) { EXPECT_EQ(env.bendStart, level); }
    }
}

}  // namespace
