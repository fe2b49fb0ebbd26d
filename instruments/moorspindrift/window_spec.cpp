/*
 * Constant tables describe the surf editor's page, and SurfLine paints the moving swell in its
 * header. The lists of parameter ids feed the panel table, and kPage joins that table with the row
 * layout, the palette and the mixer strips. Each draw moves the ornament's time on by one step and
 * then traces lineY twice, for the band and for the line on top. That time is the only state kept
 * between frames.
 */
#include "moorspindrift/window_spec.h"

#include <cairo.h>

#include <cmath>

namespace moorspindrift {

namespace {

constexpr int kSurfParams[] = {kParamWavePeriod,  kParamSetVariation, kParamWaveSize,    kParamSizeVariation,
                               kParamBreakAttack, kParamBreakDecay,   kParamBreakTone,   kParamBreakBody,
                               kParamCrestSweep,  kParamBreakerType,  kParamPrecursor,   kParamBubbleMix};
constexpr int kFoamParams[] = {kParamFoamLevel, kParamFoamDecay, kParamFoamTone,
                               kParamFoamDelay, kParamFizz,      kParamFoamBubbles};
constexpr int kSwellParams[] = {kParamSwellLevel, kParamSwellTone, kParamSwellDepth, kParamSwellRate,
                                kParamSwellWidth};
constexpr int kBubbleParams[] = {kParamBubbleRate, kParamBubbleRadius, kParamBubbleSpread, kParamBubbleDamping};
constexpr int kWashParams[] = {kParamWashLevel, kParamWashDecay, kParamWashTone, kParamSand};
constexpr int kShoreParams[] = {kParamShoreType, kParamDistance,    kParamAir,
                                kParamWidth,     kParamSpaceAmount, kParamSpaceSize};
// The room's damping sits with the filters, in the panel's last cell.
constexpr int kFilterParams[] = {kParamFilterType,   kParamHighpass,      kParamFilterCutoff,
                                 kParamFilterReso,   kParamFilterKeytrack, kParamSpaceDamping};
constexpr int kEnvParams[] = {kParamAttack,  kParamDecay,      kParamSustain,
                              kParamRelease, kParamVelToLevel, kParamVelToSize};
constexpr int kOutParams[] = {kParamGain, kParamMaxWaves, kParamSeed};

// The counts take panels from kPanelSpecs in order and must add up to kPanelCount: 3 + 4 + 2 = 9.
// SURF, FOAM and SWELL come first, then BUBBLES to FILTER, then ENVELOPE and OUTPUT, so moving a
// panel in that table can also move it to another row.
constexpr lumbra::PanelRows<3> kRows{{3, 4, 2}};

// Colours are found by position through indices such as lumbra::kAccent, so reordering the entries
// recolours the page without any compile error.
constexpr lumbra::Rgb kPalette[lumbra::kPaletteSize] = {
    {0.075, 0.114, 0.118}, {0.043, 0.071, 0.075}, {0.102, 0.153, 0.157},
    {0.149, 0.22, 0.22},   {0.055, 0.086, 0.09},  {0.169, 0.243, 0.243},
    {0.31, 0.816, 0.729},  {0.886, 0.929, 0.918}, {0.463, 0.573, 0.557},
    {0.333, 0.427, 0.416}, {0.949, 0.98, 0.969},
};

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

const lumbra::PanelSpec kPanelSpecs[kPanelCount] = {
    lumbra::panel("SURF", 6, 2, kSurfParams),     lumbra::panel("FOAM", 3, 2, kFoamParams),
    lumbra::panel("SWELL", 3, 2, kSwellParams),   lumbra::panel("BUBBLES", 2, 2, kBubbleParams),
    lumbra::panel("WASH", 2, 2, kWashParams),     lumbra::panel("SHORE", 3, 2, kShoreParams),
    lumbra::panel("FILTER", 3, 2, kFilterParams), lumbra::panel("ENVELOPE", 6, 1, kEnvParams),
    lumbra::panel("OUTPUT", 3, 1, kOutParams),
};

const lumbra::MixerStrip kMixerStrips[kStripCount] = {
    {"SWELL", kParamSwellLevel, -1, kParamSwellWidth, 0},
    {"FOAM", kParamFoamLevel, -1, -1, 0},
    {"WASH", kParamWashLevel, -1, -1, 0},
    {"OUTPUT", kParamGain, -1, -1, 1},
};

// The panel and strip tables are const but not constexpr, so this constant expression can use
// their addresses and sizes but not read their entries. The extern declaration in the header is
// what gives kPage external linkage.
constexpr lumbra::WindowSpec kPage =
    lumbra::pageSpec({"Moor", "Spindrift", "SYNTHETIC SURF INSTRUMENT", "waves", nullptr}, kPalette, 1072, 740,
                     kParamCount, kPanelSpecs, kRows, kMixerStrips);

// ---------------------------------------------------------------------------
// SurfLine

bool SurfLine::animating(uint32_t) const { return true; }

// Cairo's y grows downwards, so the line rests at 72% of the height. With h = 100 and a = 1 the
// amplitude is 16 and y stays within 72 +- 23.2; at a = 0 it is 6, giving 72 +- 8.7.
double SurfLine::lineY(double x, double h, double a) const {
    // Two sines travelling in opposite directions at different speeds roll
    // like a swell; their sum stays within +-1.45.
    const double amplitude = (0.1 * a + 0.06) * h;
    return 0.72 * h +
           amplitude * (std::sin(kTwoPi * (1.7 * x + time)) + 0.45 * std::sin(kTwoPi * (3.1 * x - 1.6 * time)));
}

void SurfLine::draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) {
    // Time moves on before the palette check, so the swell keeps its pace through frames that draw
    // nothing. The step is per frame, not per second: the first sine repeats after 1 / 0.0016 =
    // 625 draws.
    time += kTimeStep;
    if (!ctx.palette) return;
    const double W = ctx.width;
    const double H = ctx.height;
    const double a = ctx.activity;
    const lumbra::Rgb& fill = ctx.palette[lumbra::kAccent];
    const lumbra::Rgb& line = ctx.palette[lumbra::kLightTint];

    cairo_new_path(cr);
    cairo_move_to(cr, 0, H);
    // The inclusive bound gives 97 points, so the last one has x = 1 exactly and the band reaches
    // the right edge.
    for (int i = 0; i <= kSegments; ++i) {
        const double x = static_cast<double>(i) / kSegments;
        cairo_line_to(cr, x * W, lineY(x, H, a));
    }
    cairo_line_to(cr, W, H);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, fill.r, fill.g, fill.b, 0.1 + 0.1 * a);
    cairo_fill(cr);

    // cairo_fill has consumed the band's path. The new path holds only the top edge, so the stroke
    // does not outline the header's sides and bottom.
    cairo_new_path(cr);
    cairo_move_to(cr, 0, lineY(0, H, a));
    for (int i = 1; i <= kSegments; ++i) {
        const double x = static_cast<double>(i) / kSegments;
        cairo_line_to(cr, x * W, lineY(x, H, a));
    }
    cairo_set_line_width(cr, 1.2);
    cairo_set_source_rgba(cr, line.r, line.g, line.b, 0.1 + 0.35 * a);
    cairo_stroke(cr);
}

}  // namespace moorspindrift
