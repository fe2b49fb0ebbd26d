/*
 * Gathers the wind instrument's editor page from constant tables and animates the streaks in its
 * header. The parameter lists feed the panels, and the panels, row split, palette and mixer strips
 * go into one page spec. The drawing code holds the only changing state: each call first moves the
 * drift and the gust flash on, then places the streaks afresh from the phase and their index, so
 * the motion runs by frames drawn, not by elapsed time.
 */
#include "welkinskirl/window_spec.h"

#include <cairo.h>

#include <cmath>

namespace welkinskirl {

namespace {

constexpr int kWindParams[] = {kParamWindSpeed,  kParamTurbulence, kParamGustRate, kParamGustDepth,
                               kParamGustLength, kParamGustShape,  kParamSquall,   kParamSquallRate};
constexpr int kAirflowParams[] = {kParamFlowLevel,  kParamFlowTone, kParamFlowTilt, kParamBuffet,
                                  kParamBuffetTone, kParamHiss,     kParamSpeedLaw};
constexpr int kHowlParams[] = {kParamHowlAmount, kParamObstacle,      kParamHowlSize,
                               kParamHowlSpread, kParamHowlVoices,    kParamHowlReso,
                               kParamHowlTrack,  kParamHowlThreshold, kParamWarble};
constexpr int kRustleParams[] = {kParamRustleAmount, kParamFoliage,     kParamRustleSize,      kParamRustleDensity,
                                 kParamRustleSpread, kParamRustleDecay, kParamRustleThreshold, kParamClatter};
constexpr int kPlaceParams[] = {kParamTerrain,     kParamDistance,  kParamAir,         kParamWidth,
                                kParamSpaceAmount, kParamSpaceSize, kParamSpaceDamping};
constexpr int kFilterParams[] = {kParamFilterType, kParamHighpass, kParamFilterCutoff, kParamFilterReso,
                                 kParamFilterKeytrack};
constexpr int kEnvParams[] = {kParamAttack,  kParamDecay,      kParamSustain,
                              kParamRelease, kParamVelToLevel, kParamVelToSpeed};
constexpr int kOutParams[] = {kParamGain, kParamMaxGusts, kParamSeed};

// Panels per row, taken in the order of kPanelSpecs. They add up to kPanelCount (3 + 3 + 2 = 8),
// so a new panel needs a place here too.
constexpr lumbra::PanelRows<3> kRows{{3, 3, 2}};

constexpr lumbra::Rgb kPalette[lumbra::kPaletteSize] = {
    {0.086, 0.063, 0.055}, {0.051, 0.035, 0.031}, {0.114, 0.082, 0.071},
    {0.188, 0.129, 0.098}, {0.063, 0.043, 0.035}, {0.22, 0.153, 0.118},
    {0.941, 0.518, 0.361}, {0.949, 0.89, 0.855},  {0.627, 0.518, 0.467},
    {0.431, 0.341, 0.298}, {1.0, 0.922, 0.863},
};

}  // namespace

// The two numbers give a panel's cells and must leave room for its whole list: HOWL has nine
// parameters in 5 x 2 = 10.
const lumbra::PanelSpec kPanelSpecs[kPanelCount] = {
    lumbra::panel("WIND", 4, 2, kWindParams),
    lumbra::panel("AIRFLOW", 4, 2, kAirflowParams),
    lumbra::panel("HOWL", 5, 2, kHowlParams),
    lumbra::panel("RUSTLE", 4, 2, kRustleParams),
    lumbra::panel("PLACE", 4, 2, kPlaceParams),
    lumbra::panel("FILTER", 3, 2, kFilterParams),
    lumbra::panel("ENVELOPE", 6, 1, kEnvParams),
    lumbra::panel("OUTPUT", 3, 1, kOutParams),
};

const lumbra::MixerStrip kMixerStrips[kStripCount] = {
    {"FLOW", kParamFlowLevel, -1, -1, 0},
    {"HOWL", kParamHowlAmount, -1, -1, 0},
    {"RUSTLE", kParamRustleAmount, -1, -1, 0},
    {"OUTPUT", kParamGain, -1, -1, 1},
};

constexpr lumbra::WindowSpec kPage =
    lumbra::pageSpec({"Welkin", "Skirl", "SYNTHETIC WIND INSTRUMENT", "gusts", "passed"}, kPalette,
                     1156, 740, kParamCount, kPanelSpecs, kRows, kMixerStrips);

// ---------------------------------------------------------------------------
// Streaklines

bool Streaklines::animating(uint32_t) const { return true; }

void Streaklines::draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) {
    const double W = ctx.width;
    const double H = ctx.height;
    if (W <= 1 || H <= 1) return;

    if (ctx.eventCounter != lastCounter) {
        lastCounter = ctx.eventCounter;
        flash = kFlashDecay;
    } else {
        // Halves the flash in about 38 frames.
        flash *= kFlashDecay;
    }
    const double a = ctx.activity;
    // With no activity the drift is 0.0022 a frame; a new gust adds 0.00982 to that, making it
    // more than five times as fast.
    phase += 0.0075 * a + 0.0022 + 0.01 * flash;
    if (phase > 1) phase -= std::floor(phase);
    // Tested after the state has moved, so the drift and the flash run on even when there is no
    // palette to draw with.
    if (!ctx.palette) return;

    const double boost = a + 0.5 * flash;
    const double alphaBase = 0.26 * boost;
    const double lengthFactor = 0.8 * boost + 0.6;
    const lumbra::Rgb& p6 = ctx.palette[lumbra::kAccent];
    const lumbra::Rgb& p10 = ctx.palette[lumbra::kLightTint];
    const double P = 1.5 * W;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < kStreaks; ++i) {
        // The remainders scatter the streaks without a random source, so a streak keeps its look
        // from frame to frame. As 7 and 26 share no factor, the 26 streaks get 26 different
        // heights, from 0.1 to about 0.87 of H.
        const double y = ((7 * i % 26) / 26.0 * 0.8 + 0.1) * H;
        const double e = (13 * i % 17) * 0.0625 * 1.35 + 0.55;
        const double L = ((11 * i % 19) / 18.0 * 0.13 + 0.05) * W * lengthFactor;
        // The track is half as long again as the header. Taking L off lets a streak slide in from
        // the left: at remainder 0 its head is at x = 0 and the rest lies outside.
        const double x = std::fmod(phase * e * P + i * P / 26.0, P) - L;
        const double alpha = 0.1 + ((5 * i % 7) / 6.0 * 0.6 + 0.4) * alphaBase;
        cairo_new_path(cr);
        cairo_set_line_width(cr, (3 * i % 5) * 0.25 * 0.9 + 0.8);
        cairo_set_source_rgba(cr, p6.r, p6.g, p6.b, alpha);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + L, y);
        cairo_stroke(cr);
        // True when 13 * i % 17 is 11 or more, so just the faster streaks get a bright head, 6
        // pixels long.
        if (e > 1.45) {
            cairo_new_path(cr);
            cairo_set_line_width(cr, 1.4);
            cairo_set_source_rgba(cr, p10.r, p10.g, p10.b, 1.6 * alpha);
            cairo_move_to(cr, x + L - 6, y);
            cairo_line_to(cr, x + L, y);
            cairo_stroke(cr);
        }
    }
}

}  // namespace welkinskirl
