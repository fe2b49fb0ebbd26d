/*
 * Sets out the instrument's editor page as constant tables and animates its header. The parameter
 * lists feed the panel specs, which join the palette, row layout and mixer strips in the page
 * spec. For the header, draw advances a clock by a fixed step per call, turns changes of the event
 * counter into darts, then paints dots computed from that clock and moves the darts, so motion
 * follows the frame rate.
 */
#include "whirrcoppice/window_spec.h"

#include <cairo.h>

#include <cmath>

namespace whirrcoppice {

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr int kSwarmParams[] = {kParamSpecies, kParamRateShift, kParamSwarmCount, kParamSwarmLevel, kParamRasp,
                                kParamSpread,  kParamWander,    kParamWanderRate, kParamRoam,       kParamRoamRate};
constexpr int kWingParams[] = {kParamTilt, kParamFormant, kParamResonance, kParamStroke, kParamBite, kParamFlutter};
constexpr int kFlybyParams[] = {kParamFlybyRate, kParamFlybyLevel, kParamFlybyRise,
                                kParamFlybyPass, kParamFlybySpeed, kParamFlybySweep};
constexpr int kStridParams[] = {kParamStridLevel, kParamCarrier, kParamCarrierQ, kParamPulseRate,  kParamScrape,
                                kParamEchemeRate, kParamDuty,    kParamChorus,   kParamStridSpread};
constexpr int kAirParams[] = {kParamDistance,    kParamAir,       kParamWidth,
                              kParamSpaceAmount, kParamSpaceSize, kParamSpaceDamping};
constexpr int kBedParams[] = {kParamBedLevel, kParamBedTone, kParamBedTilt};
constexpr int kFilterParams[] = {kParamFilterType, kParamHighpass, kParamFilterCutoff, kParamFilterReso,
                                 kParamFilterKeytrack};
constexpr int kEnvParams[] = {kParamAttack,  kParamDecay,      kParamSustain,
                              kParamRelease, kParamVelToLevel, kParamVelToSwarm};
constexpr int kOutParams[] = {kParamGain, kParamMaxVoices, kParamSeed};

constexpr lumbra::PanelRows<3> kRows{{3, 3, 3}};

constexpr lumbra::Rgb kPalette[lumbra::kPaletteSize] = {
    {0.055, 0.067, 0.043}, {0.031, 0.039, 0.024}, {0.078, 0.094, 0.059},
    {0.129, 0.153, 0.086}, {0.043, 0.051, 0.033}, {0.169, 0.192, 0.098},
    {0.902, 0.851, 0.231}, {0.945, 0.953, 0.898}, {0.573, 0.604, 0.478},
    {0.384, 0.412, 0.318}, {1.0, 0.992, 0.855},
};

}  // namespace

// Each panel's two numbers multiply to at least the length of its list: SWARM's 5 by 2 holds ten,
// while STRIDULATE and FILTER leave one place over.
const lumbra::PanelSpec kPanelSpecs[kPanelCount] = {
    lumbra::panel("SWARM", 5, 2, kSwarmParams),
    lumbra::panel("WING", 3, 2, kWingParams),
    lumbra::panel("FLYBY", 3, 2, kFlybyParams),
    lumbra::panel("STRIDULATE", 5, 2, kStridParams),
    lumbra::panel("AIR", 3, 2, kAirParams),
    lumbra::panel("BED", 3, 1, kBedParams),
    lumbra::panel("FILTER", 3, 2, kFilterParams),
    lumbra::panel("ENVELOPE", 3, 2, kEnvParams),
    lumbra::panel("OUTPUT", 3, 1, kOutParams),
};

const lumbra::MixerStrip kMixerStrips[kStripCount] = {
    {"SWARM", kParamSwarmLevel, -1, kParamWidth, 0},
    {"FLYBY", kParamFlybyLevel, kParamFlybySweep, -1, 0},
    {"STRIDUL", kParamStridLevel, -1, -1, 0},
    {"BED", kParamBedLevel, -1, -1, 0},
    {"OUTPUT", kParamGain, -1, -1, 1},
};

// The header's earlier extern declaration gives this constant external linkage; a namespace-scope
// constexpr is otherwise private to its unit.
constexpr lumbra::WindowSpec kPage =
    lumbra::pageSpec({"Whirr", "Coppice", "SYNTHETIC INSECT INSTRUMENT", "insects", "flybys"}, kPalette,
                     988, 840, kParamCount, kPanelSpecs, kRows, kMixerStrips);

// ---------------------------------------------------------------------------
// Swarm

bool Swarm::animating(uint32_t) const { return true; }

// Hashes the event number, so the same e always gives the same flight; the width only places darts
// entering from the right. Slots are reused in turn, so a ninth dart replaces the oldest even if
// it is still alive.
void Swarm::spawnDart(uint32_t e, double width) {
    uint32_t h = e * 0x9E3779B1u;
    h = (h ^ (h >> 15)) * 0x85EBCA6Bu;
    h ^= h >> 13;
    const double b0 = (h & 255u) / 255.0;
    const double b1 = ((h >> 8) & 255u) / 255.0;
    const double b2 = ((h >> 16) & 255u) / 255.0;
    Dart& d = darts[nextDart];
    const double speed = 3.2 + 5.5 * b0;
    if (h & (1u << 24)) {
        d.x = -40;
        d.vx = speed;
    } else {
        d.x = width + 40;
        d.vx = -speed;
    }
    // Height and slope share b1: 0 gives 0.16 with slope -0.5, and 1 gives 0.84 with slope 0.5.
    d.y = 0.16 + 0.68 * b1;
    d.slope = b1 - 0.5;
    d.size = b2;
    d.life = 1;
    // A life of 1 lasts about 250 frames at b2 = 0 and 125 at b2 = 1.
    d.fade = 0.004 + 0.004 * b2;
    nextDart = (nextDart + 1) % kDarts;
}

void Swarm::spawnFor(uint32_t now, double width) {
    const uint32_t prev = lastCounter;
    if (now == prev) return;
    // Unsigned subtraction stays right when the counter wraps. At most the two latest events get
    // darts: from 10, a step to 11 spawns 11, to 12 spawns 11 and 12, and to 15 spawns 14 and 15.
    const uint32_t d = now - prev;
    const uint32_t e = d < 3 ? prev + 1 : now - 1;
    spawnDart(e, width);
    if (d != 1) spawnDart(e + 1, width);
    lastCounter = now;
}

void Swarm::draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) {
    const double W = ctx.width;
    const double H = ctx.height;
    time += 0.008;
    // Comes before the early return, so the counter is followed even on frames that paint nothing.
    spawnFor(ctx.eventCounter, W);
    if (!ctx.palette || W <= 0) return;
    const lumbra::Rgb& p6 = ctx.palette[lumbra::kAccent];
    const lumbra::Rgb& p10 = ctx.palette[lumbra::kLightTint];
    const double activity = ctx.activity;

    // An activity of 0.5 gives 14 + 23 = 37 dots. No dot's path depends on the count, so a change
    // adds or removes the highest numbers without moving the rest.
    const int n = 14 + static_cast<int>(46 * activity);
    for (int i = 0; i < n; ++i) {
        const double s = mSpread[i % 17];
        const double m = mCentre[i % 17];
        const double v = mHeight[i % 17];
        const double A = 22 * s + 14;
        const double t = (0.11 * i + 0.37) * time;
        const double q = (1.93 + 0.23 * i) * time;
        const double x = A * std::sin(i + t) + m * W + 3 * std::sin(q);
        const double y = (0.18 + 0.64 * v) * H + 0.35 * A * std::cos(1.31 * t + 2.1 * i) +
                         2 * std::cos(1.17 * q);
        const double u = x / W;
        // Fades dots out towards both sides, so none pops at an edge: 1 at u = 0.5, about 0.71 at
        // 0.25.
        const double f = (u >= 0 && u <= 1) ? std::sin(kPi * u) : 0;
        cairo_new_path(cr);
        cairo_arc(cr, x, y, 0.9 + 0.9 * s, 0, 2 * kPi);
        cairo_set_source_rgba(cr, p6.r, p6.g, p6.b, (0.45 + 0.55 * s) * (0.1 + 0.22 * activity) * f);
        cairo_fill(cr);
    }

    for (Dart& d : darts) {
        if (!(d.life > 0)) continue;
        d.life -= d.fade;
        d.x += d.vx;
        const double Y = d.y * H;
        const double L = 26 + 34 * d.size;
        const double tailX = d.vx > 0 ? d.x - L : d.x + L;
        cairo_new_path(cr);
        cairo_move_to(cr, d.x, Y);
        cairo_line_to(cr, tailX, Y + 0.18 * L * d.slope);
        cairo_set_line_width(cr, 1 + 0.8 * d.size);
        // Squaring life makes the tail fade ahead of the head: at 0.5 their alphas are 0.1375 and
        // 0.4.
        cairo_set_source_rgba(cr, p10.r, p10.g, p10.b, 0.55 * d.life * d.life);
        cairo_stroke(cr);
        cairo_new_path(cr);
        cairo_arc(cr, d.x, Y, 1.3 + d.size, 0, 2 * kPi);
        cairo_set_source_rgba(cr, p6.r, p6.g, p6.b, 0.8 * d.life);
        cairo_fill(cr);
        // The margin of 80 exceeds the longest tail, 26 + 34 = 60, so a dart ends only when wholly
        // out of view, and it exceeds the starting offset of 40, so new darts survive.
        if (d.x < -80 || d.x > W + 80) d.life = 0;
    }
}

}  // namespace whirrcoppice
