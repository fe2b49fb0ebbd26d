// The roll measure of support/loudness.h on a drawn envelope: a roll rising
// over 0.7 s and decaying at 4 dB/s, with a short late bump that does not end
// it, then a second roll cut off by the render's end.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/loudness.h"

namespace {

std::vector<double> drawnPower() {
    std::vector<double> db;
    auto hold = [&](double level, int steps) { db.insert(db.end(), static_cast<size_t>(steps), level); };
    hold(-300.0, 100);                                            // 1 s of silence
    for (int i = 0; i < 70; ++i) db.push_back(-60.0 + 60.0 * i / 69.0);  // 0.7 s up to the peak
    for (int i = 1; i <= 1250; ++i) db.push_back(-0.04 * i);      // 4 dB/s down to -50
    hold(-300.0, 50);                                             // 0.5 s: the roll goes on
    hold(-40.0, 30);
    hold(-300.0, 200);                                            // 2 s: it has ended
    hold(-10.0, 150);                                             // a roll the render cuts off
    std::vector<double> power;
    for (double d : db) power.push_back(d < -250.0 ? 0.0 : std::pow(10.0, d / 10.0));
    return power;
}

TEST(RollMeasure, ReadsLengthOnsetAndEnd) {
    const std::vector<lumbra::test::Roll> rolls = lumbra::test::findRolls(drawnPower());
    ASSERT_EQ(rolls.size(), 2u);
    EXPECT_NEAR(rolls[0].start, 1.0, 0.03);
    EXPECT_NEAR(rolls[0].length, 0.69 + 5.0, 0.03);         // to 20 dB under the peak
    EXPECT_NEAR(rolls[0].onset, (35.0 / 60.0) * 0.69, 0.03);  // -50 to -15 dB on the ramp
    EXPECT_TRUE(rolls[0].complete);
    EXPECT_NEAR(rolls[1].start, 1.0 + 0.7 + 12.5 + 0.5 + 0.3 + 2.0, 0.03);
    EXPECT_FALSE(rolls[1].complete);
}

}  // namespace
