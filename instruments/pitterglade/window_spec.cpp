/*
 * Lays out the rain instrument's editor page as constant data and draws the streaks in its header.
 * The parameter lists feed the panel table; pageSpec then gathers that table, the row layout, the
 * palette and the mixer strips into one page constant. No streak has a stored position: each draw
 * works the places out again from the streak's index and a running phase.
 */
#include "pitterglade/window_spec.h"

#include <cairo.h>

#include <cmath>

namespace pitterglade {

namespace {

constexpr int kRainParams[] = {kParamSurface,     kParamDensity,   kParamClumping,   kParamDropPitch,
                               kParamPitchSpread, kParamDropDecay, kParamDecaySpread, kParamTonality,
                               kParamBubble,      kParamImpact,    kParamSplash,     kParamSlosh,
                               kParamLevelSpread, kParamChirp,     kParamNoteTracking};
constexpr int kDistantParams[] = {kParamBedLevel, kParamBedTone,  kParamBedBody,
                                  kParamBedDrift, kParamBedWidth, kParamBedPan};
constexpr int kEnvParams[] = {kParamAttack,  kParamDecay,      kParamSustain,
                              kParamRelease, kParamVelToLevel, kParamVelToDensity};
constexpr int kFilterParams[] = {kParamFilterType, kParamHighpass, kParamFilterCutoff, kParamFilterReso,
                                 kParamFilterKeyTrack};
constexpr int kSpaceParams[] = {kParamDistance, kParamAir, kParamSpaceAmount, kParamSpaceSize,
                                kParamSpaceDamping};
constexpr int kCloseParams[] = {kParamWidth, kParamDropPan};
constexpr int kTrickleParams[] = {kParamTrickleLevel,  kParamTrickleRate,   kParamTrickleSize, kParamTrickleSpread,
                                  kParamTrickleDecay,  kParamTrickleImpact, kParamStoneTone,   kParamTrickleSplash};
constexpr int kOutParams[] = {kParamGain, kParamMaxDroplets, kParamSeed};

// 2 + 4 + 2 accounts for the eight entries of kPanelSpecs, so adding or removing a panel means
// changing a row count as well as kPanelCount.
constexpr lumbra::PanelRows<3> kRows{{2, 4, 2}};

constexpr lumbra::Rgb kPalette[lumbra::kPaletteSize] = {
    {0.086, 0.106, 0.137}, {0.055, 0.067, 0.086}, {0.118, 0.145, 0.184}, {0.169, 0.208, 0.259},
    {0.063, 0.078, 0.102}, {0.188, 0.231, 0.286}, {0.345, 0.714, 0.91},  {0.894, 0.918, 0.941},
    {0.494, 0.541, 0.6},   {0.353, 0.4, 0.455},   {0.894, 0.918, 0.941},
};

}  // namespace

// The two numbers multiply out to room for the list: 8 by 2 gives RAIN 16 cells for 15 parameters,
// while 3 by 1 leaves OUTPUT exactly full.
const lumbra::PanelSpec kPanelSpecs[kPanelCount] = {
    lumbra::panel("RAIN", 8, 2, kRainParams),      lumbra::panel("DISTANT", 3, 2, kDistantParams),
    lumbra::panel("ENVELOPE", 3, 2, kEnvParams),   lumbra::panel("FILTER", 3, 2, kFilterParams),
    lumbra::panel("SPACE", 3, 2, kSpaceParams),    lumbra::panel("CLOSE", 1, 2, kCloseParams),
    lumbra::panel("TRICKLE", 4, 2, kTrickleParams), lumbra::panel("OUTPUT", 3, 1, kOutParams),
};

// -1 stands in for a parameter index where a strip has no pan or width. The parameters named here
// also appear in the panels above.
const lumbra::MixerStrip kMixerStrips[kStripCount] = {
    {"DISTANT", kParamBedLevel, kParamBedPan, kParamBedWidth, 0},
    {"TRICKLE", kParamTrickleLevel, -1, -1, 0},
    {"OUTPUT", kParamGain, -1, -1, 1},
};

// No event noun: the meter shows the droplet ceiling instead of a count.
constexpr lumbra::WindowSpec kPage =
    lumbra::pageSpec({"Pitter", "Glade", "SYNTHETIC RAIN INSTRUMENT", "droplets", nullptr}, kPalette, 1060, 844,
                     kParamCount, kPanelSpecs, kRows, kMixerStrips);

// ---------------------------------------------------------------------------
// RainStreaks

void RainStreaks::streakHash(int i, double& across, double& speed) {
    if (i == 0) {
        across = speed = 0.0;
        return;
    }
    // fmod keeps the sign of the sine, so h lies between -1 and 1 and the sign is dropped last.
    // With h = -0.3, across is 0.3 and speed is the fraction of 2.1, so 0.1. The same index gives
    // the same pair in every frame, which keeps a streak in its column.
    const double h = std::fmod(std::sin(i * 12.9898) * 43758.5453, 1.0);
    speed = std::fabs(std::fmod(7.0 * h, 1.0));
    across = std::fabs(h);
}

void RainStreaks::draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) {
    // Counted before the early return, so the pattern moves on even through frames that draw
    // nothing.
    phase += 1.0;
    const int n = static_cast<int>(kMostStreaks * ctx.activity);
    if (n < 1 || ctx.palette == nullptr) return;
    const lumbra::Rgb& c = ctx.palette[lumbra::kAccent];
    cairo_set_source_rgba(cr, c.r, c.g, c.b, 0.1 + 0.1 * ctx.activity);
    cairo_set_line_width(cr, 1.0);
    for (int i = 0; i < n; ++i) {
        double hx, hs;
        streakHash(i, hx, hs);
        const double x = ctx.width * hx;
        // The start is staggered by hx so that streaks do not fall level. The 24 extra pixels
        // exceed the 14-pixel length, so a streak has wholly left the bottom before it wraps to
        // the top.
        const double y = std::fmod((hs * 4.0 + 2.0) * phase + hx * 400.0, ctx.height + 24.0);
        cairo_new_path(cr);
        cairo_move_to(cr, x, y - 14.0);
        cairo_line_to(cr, x, y);
        cairo_stroke(cr);
    }
}

}  // namespace pitterglade
