/*
 * Lays out the river instrument's editor page and animates its header. The parameter lists feed
 * the panel table, which joins the rows, palette and mixer strips in one constexpr page. The
 * ornament moves on draw calls alone: each one steps a clock, turns a change in the dabble counter
 * into new ripples in a ring of slots, then strokes the flow lines and the ripples still alive.
 * Its speeds are therefore per frame, not per second.
 */
#include "eddywend/window_spec.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace eddywend {

namespace {

constexpr int kFlowParams[] = {kParamWaterType,  kParamWaterBlend, kParamFlowLevel, kParamFlowTilt,
                               kParamFlowBody,   kParamTurbulence, kParamSurgeRate, kParamFlowGrain};
constexpr int kStoneParams[] = {kParamDabbleRate,    kParamDabbleLevel, kParamDabbleSize,    kParamDabbleSpread,
                                kParamDabbleCluster, kParamDabbleSpill, kParamDabbleDamping, kParamDabbleGlug};
constexpr int kTrickleParams[] = {kParamTrickleRate,  kParamTrickleLevel,  kParamTrickleSize, kParamTrickleSpread,
                                  kParamTrickleDecay, kParamTrickleImpact, kParamStoneTone,   kParamSplash};
constexpr int kPlungeParams[] = {kParamPlungeLevel, kParamPlungeTone, kParamPlungeDepth, kParamPlungeQ};
constexpr int kReachParams[] = {kParamBankType, kParamDistance,    kParamAir,       kParamWidth,
                                kParamFlowWidth, kParamSpaceAmount, kParamSpaceSize, kParamSpaceDamping};
constexpr int kFilterParams[] = {kParamFilterType, kParamHighpass, kParamFilterCutoff, kParamFilterReso,
                                 kParamFilterKeyTrack};
constexpr int kEnvParams[] = {kParamAttack,  kParamDecay,      kParamSustain,
                              kParamRelease, kParamVelToLevel, kParamVelToFlow};
constexpr int kOutParams[] = {kParamGain, kParamMaxEvents, kParamSeed};

// The rows add up to kPanelCount: 3 + 3 + 2 = 8.
constexpr lumbra::PanelRows<3> kRows{{3, 3, 2}};

constexpr lumbra::Rgb kPalette[lumbra::kPaletteSize] = {
    {0.078, 0.11, 0.086},  {0.047, 0.07, 0.055},  {0.102, 0.145, 0.114}, {0.153, 0.212, 0.165},
    {0.058, 0.082, 0.063}, {0.173, 0.235, 0.184}, {0.341, 0.78, 0.478},  {0.898, 0.929, 0.898},
    {0.478, 0.565, 0.494}, {0.345, 0.416, 0.357}, {0.949, 0.988, 0.945},
};

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// Columns times rows has to hold each list: eight parameters fill 4 by 2, while FILTER's five
// leave one cell of its 3 by 2 free.
const lumbra::PanelSpec kPanelSpecs[kPanelCount] = {
    lumbra::panel("FLOW", 4, 2, kFlowParams),       lumbra::panel("STONES", 4, 2, kStoneParams),
    lumbra::panel("TRICKLE", 4, 2, kTrickleParams), lumbra::panel("PLUNGE", 2, 2, kPlungeParams),
    lumbra::panel("REACH", 4, 2, kReachParams),     lumbra::panel("FILTER", 3, 2, kFilterParams),
    lumbra::panel("ENVELOPE", 6, 1, kEnvParams),    lumbra::panel("OUTPUT", 3, 1, kOutParams),
};

const lumbra::MixerStrip kMixerStrips[kStripCount] = {
    {"FLOW", kParamFlowLevel, -1, kParamFlowWidth, 0},
    {"TRICKLE", kParamTrickleLevel, -1, -1, 0},
    {"DABBLE", kParamDabbleLevel, -1, -1, 0},
    {"PLUNGE", kParamPlungeLevel, -1, -1, 0},
    {"OUTPUT", kParamGain, -1, -1, 1},
};

// The extern declaration in the header gives this external linkage; constexpr makes it ready
// before any dynamic initialisation runs.
constexpr lumbra::WindowSpec kPage =
    lumbra::pageSpec({"Eddy", "Wend", "SYNTHETIC WATER INSTRUMENT", "bubbles", "dabbles"}, kPalette, 1072, 740,
                     kParamCount, kPanelSpecs, kRows, kMixerStrips);

// ---------------------------------------------------------------------------
// Run

bool Run::animating(uint32_t /*eventCounter*/) const { return true; }

// Multiplies and shifts mix the bits, with unsigned overflow wrapping as intended. The low 16 bits
// give `across`, the next 8 give `down`, so the two share no bits.
void Run::rippleHash(uint32_t n, double& across, double& down) {
    uint32_t h = n * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    across = static_cast<double>(h & 0xFFFFu) / 65535.0;
    down = static_cast<double>((h >> 16) & 0xFFu) / 255.0;
}

void Run::draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) {
    time += 0.0022;
    const double width = ctx.width;
    const double height = ctx.height;

    if (ctx.eventCounter != lastCounter) {
        // Unsigned subtraction stays right when the counter wraps past zero.
        const uint32_t diff = ctx.eventCounter - lastCounter;
        const uint32_t m = std::min<uint32_t>(diff, kMostNewRipples);
        for (uint32_t k = 0; k < m; ++k) {
            // Numbers the newest m dabbles, oldest first: a counter going from 3 to 10 has m = 3
            // and gives 8, 9 and 10.
            const uint32_t n = ctx.eventCounter + 1u - m + k;
            double a, o;
            rippleHash(n, a, o);
            Ripple& r = ripples[next];
            r.x = 0.9 * a * width + 0.05 * width;
            r.y = (0.66 * o + 0.24) * height;
            r.radius = 1.5;
            r.growth = 0.9 * o + 0.55;
            r.life = 1.0;
            next = (next + 1) % kRipples;
        }
        lastCounter = ctx.eventCounter;
    }
    // Comes after the counter is taken over, so dabbles seen without a palette are not counted
    // again later.
    if (ctx.palette == nullptr) return;

    const lumbra::Rgb& line = ctx.palette[lumbra::kAccent];
    for (int i = 0; i < 7; ++i) {
        const double m = (0.5 + i) / 7.0;
        const double l = std::sin(kPi * m);
        const double amp = 0.045 * height * (m + 0.5);
        const double y0 = (0.72 * m + 0.2) * height;
        const double w = (1.5 * l + 0.6) * time;
        cairo_new_path(cr);
        for (int j = 0; j <= 88; ++j) {
            const double v = j / 88.0;
            const double x = width * v;
            // The two waves drift in opposite directions, +w to the left and -1.7w to the right,
            // so a line changes shape instead of sliding along.
            const double y = y0 + amp * std::sin(2.0 * kPi * ((0.7 * i + 2.1) * v + w)) +
                             0.5 * amp * std::sin(2.0 * kPi * (v * (4.7 - 0.3 * i) - 1.7 * w));
            if (j == 0) cairo_move_to(cr, x, y);
            else cairo_line_to(cr, x, y);
        }
        cairo_set_line_width(cr, 1.0);
        cairo_set_source_rgba(cr, line.r, line.g, line.b, 0.13 * ctx.activity + 0.07 + 0.05 * l);
        cairo_stroke(cr);
    }

    const lumbra::Rgb& ring = ctx.palette[lumbra::kLightTint];
    for (Ripple& r : ripples) {
        if (r.life <= 0.0) continue;
        // A ripple lasts 84 draws (1 / 0.012, rounded up). The last step takes life just below
        // zero, where its square still gives a tiny positive alpha.
        r.life -= 0.012;
        r.radius += r.growth;
        cairo_save(cr);
        cairo_translate(cr, r.x, r.y);
        cairo_scale(cr, 1.0, 0.34);
        cairo_new_path(cr);
        cairo_arc(cr, 0.0, 0.0, r.radius, 0.0, 2.0 * kPi);
        // The path keeps its squashed shape, but restoring before the stroke leaves the pen
        // unscaled, so the ring is evenly thick.
        cairo_restore(cr);
        cairo_set_line_width(cr, 1.1);
        cairo_set_source_rgba(cr, ring.r, ring.g, ring.b, r.life * r.life * 0.55);
        cairo_stroke(cr);
    }
}

}  // namespace eddywend
