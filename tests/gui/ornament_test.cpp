// The insect header ornament: darts for flyby events, their motion and death.
#include <gtest/gtest.h>
#include "tests/gui/page_test_support.h"

#include <cairo.h>

#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/window_spec.h"

using whirrcoppice::Swarm;

namespace {

// Header width in pixels, the same as the width of Surface below. Darts start 40 pixels beyond
// either edge.
constexpr double kW = 1020;

// Spawns the listed events by hand in one swarm and lets spawnFor work them out in another; both
// must end up alike. However far the counter jumps, at most two darts appear, for the last two
// events.
TEST(SwarmDarts, EventCounterJumpsGiveOneOrTwoDarts) {
    struct Case {
        uint32_t prev, now;
        std::vector<uint32_t> events;  // events whose darts are spawned, in order
    };
    const Case cases[] = {
        {0, 0, {}},
        {0, 1, {1}},
        {7, 9, {8, 9}},
        {1, 4, {3, 4}},                  // three passes: the last two
        {10, 110, {109, 110}},
        {5, 0, {0xFFFFFFFFu, 0}},        // reset: events -1 and 0
    };
    for (const Case& c : cases) {
        Swarm expected;
        for (uint32_t e : c.events) expected.spawnDart(e, kW);
        Swarm swarm;
        // spawnFor measures the jump from lastCounter, so this sets where the counter stood
        // before.
        swarm.lastCounter = c.prev;
        swarm.spawnFor(c.now, kW);
        EXPECT_EQ(swarm.lastCounter, c.now);
        EXPECT_EQ(swarm.nextDart, static_cast<int>(c.events.size())) << c.prev << "->" << c.now;
        // Compares every slot, so a dart too many shows up even in a slot the case doesn't use.
        for (int i = 0; i < Swarm::kDarts; ++i) {
            EXPECT_EQ(swarm.darts[i].x, expected.darts[i].x);
            EXPECT_EQ(swarm.darts[i].vx, expected.darts[i].vx);
            EXPECT_EQ(swarm.darts[i].life, expected.darts[i].life);
        }
    }
}

// A dart depends only on its event number and the width, so the same event gives the same dart
// each time. The hash's lowest byte sets the speed, the next one height and slope, the third size
// and fade.
TEST(SwarmDarts, HashDecidesSideSpeedHeightAndSize) {
    struct Case {
        uint32_t e;
        double x, vx, y, slope, size, fade;
    };
    // Hashes: 1 -> 0xf281be04, 2 -> 0xffc9e0a5, -1 -> 0x5ea2aac8, 0 -> 0.
    const Case cases[] = {
        {1, kW + 40, -(3.2 + 5.5 * 4 / 255.0), 0.16 + 0.68 * 190 / 255.0, 190 / 255.0 - 0.5,
         129 / 255.0, 0.004 + 0.004 * 129 / 255.0},
        {2, -40, 3.2 + 5.5 * 165 / 255.0, 0.16 + 0.68 * 224 / 255.0, 224 / 255.0 - 0.5,
         201 / 255.0, 0.004 + 0.004 * 201 / 255.0},
        {0xFFFFFFFFu, kW + 40, -(3.2 + 5.5 * 200 / 255.0), 0.16 + 0.68 * 170 / 255.0,
         170 / 255.0 - 0.5, 162 / 255.0, 0.004 + 0.004 * 162 / 255.0},
        {0, kW + 40, -3.2, 0.16, -0.5, 0, 0.004},
    };
    for (const Case& c : cases) {
        Swarm s;
        s.spawnDart(c.e, kW);
        const Swarm::Dart& d = s.darts[0];
        EXPECT_DOUBLE_EQ(d.x, c.x) << c.e;
        EXPECT_DOUBLE_EQ(d.vx, c.vx) << c.e;
        EXPECT_DOUBLE_EQ(d.y, c.y) << c.e;
        EXPECT_DOUBLE_EQ(d.slope, c.slope) << c.e;
        EXPECT_DOUBLE_EQ(d.size, c.size) << c.e;
        EXPECT_DOUBLE_EQ(d.fade, c.fade) << c.e;
        EXPECT_EQ(d.life, 1.0);
    }
}

// Events 1 to 8 fill slots 0 to 7, the ninth wraps round to slot 0, and slot 1 is next.
TEST(SwarmDarts, NinthDartOverwritesTheOldest) {
    Swarm s;
    for (uint32_t e = 1; e <= 9; ++e) s.spawnDart(e, kW);
    EXPECT_EQ(s.nextDart, 1);
    Swarm only9;
    only9.spawnDart(9, kW);
    EXPECT_EQ(s.darts[0].vx, only9.darts[0].vx);
    EXPECT_EQ(s.darts[0].y, only9.darts[0].y);
}

struct Surface {
    Surface() : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1020, 66)),
                cr(cairo_create(surface)) {}
    ~Surface() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // cr is created from surface, and members are initialised in the order declared, so surface
    // must stay above cr.
    cairo_surface_t* surface;
    cairo_t* cr;
};

TEST(SwarmDraw, DartsMoveFadeAndDieOutsideTheHeader) {
    lumbra::WindowSpec spec = whirrcoppice::windowSpec();
    Swarm s;
    // True with no darts alive, because the swarm's clock moves on with every draw.
    EXPECT_TRUE(s.animating(0));
    Surface surface;
    lumbra::OrnamentContext ctx{kW, 66, spec.palette, 0.0, 0};
    s.draw(surface.cr, ctx);
    EXPECT_DOUBLE_EQ(s.time, 0.008);
    for (const Swarm::Dart& d : s.darts) EXPECT_EQ(d.life, 0.0);

    ctx.eventCounter = 2;  // a dart for event 2 enters at -40 moving right
    ctx.activity = 1.0;
    s.draw(surface.cr, ctx);
    const double vx = 3.2 + 5.5 * 165 / 255.0;
    const double fade = 0.004 + 0.004 * 201 / 255.0;
    // Spawned at 0 frames' age, then moved once in the same frame... two
    // darts (events 1 and 2) because the counter jumped by two.
    EXPECT_EQ(s.nextDart, 2);
    // Event 2 is the second spawned, so it sits in slot 1. One step takes it from -40 to about
    // -33.24. The activity of 1 set above doesn't scale the step.
    EXPECT_DOUBLE_EQ(s.darts[1].x, -40 + vx);
    EXPECT_DOUBLE_EQ(s.darts[1].life, 1 - fade);

    // Two darts set by hand: one leaves the header first, one fades first.
    struct Case {
        double vx, fade;
        int frames;
        bool leaves;
    };
    // At 8 pixels a frame a dart stands at 1096 after 142 frames, still within W + 80 = 1100, and
    // has lost only 0.143 of its life by the 143rd. A fade of 0.0625 is exact in binary, so 16
    // steps bring life to exactly 0, with the dart only at 11.2.
    const Case cases[] = {
        {8, 0.001, 143, true},     // -40 + 143 x 8 = 1104 > W + 80
        {-8, 0.001, 143, true},    // from the right edge to the left
        {3.2, 0.0625, 16, false},  // life 1 runs out after 16 frames
    };
    for (const Case& c : cases) {
        Swarm one;
        // Matches the event counter of 0 below, so draw spawns nothing. A new dart would go to
        // slot 0 and overwrite the one set by hand.
        one.lastCounter = 0;
        one.darts[0] = Swarm::Dart{c.vx > 0 ? -40 : kW + 40, 0.5, c.vx, 0.5, 0, 1, c.fade};
        ctx.eventCounter = 0;
        int frames = 0;
        // The cap ends the loop if a dart never dies; the frame count then fails the test.
        while (one.darts[0].life > 0 && frames < 1000) {
            one.draw(surface.cr, ctx);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << c.vx;
        // A dead dart keeps its last position, which tells whether it left the header or faded
        // inside it.
        const double x = one.darts[0].x;
        EXPECT_EQ(x < -80 || x > kW + 80, c.leaves) << c.vx;
    }
    EXPECT_EQ(cairo_status(surface.cr), CAIRO_STATUS_SUCCESS);
}

TEST(SwarmFactories, SpecAndOrnament) {
    // The ids don't run in order, since 7 stands before 4 and 51 to 53 sit in earlier panels,
    // hence the false; each of the 54 must still appear once. A strip's -1 is compared as it
    // stands, unlike kAnyId.
    guitest::expectPageSpec(whirrcoppice::windowSpec(),
                            {"Whirr", "Coppice", "SYNTHETIC INSECT INSTRUMENT", nullptr, "insects", "flybys", 988, 840,
                             whirrcoppice::paramTable(), 54,
                             {{lumbra::kAccent, 'r', 0.902}, {lumbra::kLightTint, 'b', 0.855}},
                             {
                                 {"SWARM", 5, 2, {0, 1, 2, 3, 7, 4, 5, 6, 51, 52}},
                                 {"WING", 3, 2, {8, 9, 10, 11, 12, 13}},
                                 {"FLYBY", 3, 2, {14, 15, 16, 17, 18, 19}},
                                 {"STRIDULATE", 5, 2, {20, 21, 22, 23, 53, 24, 25, 26, 27}},
                                 {"AIR", 3, 2, {28, 29, 30, 31, 32, 33}},
                                 {"BED", 3, 1, {34, 35, 36}},
                                 {"FILTER", 3, 2, {37, 38, 39, 40, 41}},
                                 {"ENVELOPE", 3, 2, {42, 43, 44, 45, 46, 47}},
                                 {"OUTPUT", 3, 1, {48, 49, 50}},
                             },
                             false,
                             {0, 3, 6},
                             {3, 3, 3},
                             {{"SWARM", 3, -1, 30, 0},
                              {"FLYBY", 15, 19, -1, 0},
                              {"STRIDUL", 20, -1, -1, 0},
                              {"BED", 34, -1, -1, 0},
                              {"OUTPUT", 48, -1, -1, 1}}});

    // The page's spec carries no ornament, so the factory is checked on its own.
    lumbra::HeaderOrnament* o = whirrcoppice::createOrnament();
    ASSERT_NE(o, nullptr);
    auto* swarm = dynamic_cast<Swarm*>(o);
    ASSERT_NE(swarm, nullptr);
    EXPECT_EQ(swarm->time, 0.0);
    EXPECT_EQ(swarm->nextDart, 0);
    EXPECT_EQ(swarm->lastCounter, 0u);
    // No window takes this ornament over, so the test must delete it.
    delete o;
}

}  // namespace
