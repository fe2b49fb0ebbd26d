/*
 * Lays out the fire instrument's editor page and draws its animated header. The parameter lists
 * feed the panel table, and kPage joins that table with the palette, panel rows and mixer strips.
 * The ornament keeps its state between frames: draw advances the animation time, turns event
 * counter changes into embers in a ring, then paints the flames and the embers over them. Its
 * motion is counted in frames, not seconds, so the drawing rate sets its speed.
 */
#include "kindleflicker/window_spec.h"

#include <cairo.h>

#include <cmath>

namespace kindleflicker {

namespace {

constexpr int kBlazeParams[] = {kParamFireType, kParamFireBlend, kParamRoarLevel, kParamRoarTilt,
                                kParamRoarBody, kParamFlare,     kParamFlareRate, kParamDraught};
constexpr int kCrackleParams[] = {kParamCrackleRate,   kParamCrackleLevel, kParamCrackleDecay, kParamCrackleTone,
                                  kParamCrackleSpread, kParamBurst,        kParamSnap,         kParamCrackleBody};
constexpr int kSizzleParams[] = {kParamSap, kParamSizzleLevel, kParamSizzleDecay, kParamSizzleTone, kParamSteam};
constexpr int kSettleParams[] = {kParamSettleRate, kParamSettleLevel, kParamSettleTone, kParamSettleDecay};
constexpr int kHearthParams[] = {kParamHearthType, kParamDistance,    kParamAir,       kParamWidth,
                                 kParamRoarWidth,  kParamSpaceAmount, kParamSpaceSize, kParamSpaceDamping};
constexpr int kFilterParams[] = {kParamFilterType, kParamHighpass, kParamFilterCutoff, kParamFilterReso,
                                 kParamFilterKeytrack};
constexpr int kEnvParams[] = {kParamAttack,  kParamDecay,      kParamSustain,
                              kParamRelease, kParamVelToLevel, kParamVelToFire};
constexpr int kOutParams[] = {kParamGain, kParamMaxEvents, kParamSeed};

// The counts add up to the eight entries of kPanelSpecs, which are taken in table order; adding or
// removing a panel means changing both, and kPanelCount.
constexpr lumbra::PanelRows<3> kRows{{3, 3, 2}};

// The accent is the fire orange and the light tint the pale flame yellow
// the ornament blends its embers between.
constexpr lumbra::Rgb kPalette[lumbra::kPaletteSize] = {
    {0.11, 0.063, 0.047}, {0.07, 0.039, 0.031}, {0.145, 0.082, 0.059},
    {0.216, 0.126, 0.09}, {0.082, 0.047, 0.035}, {0.239, 0.141, 0.098},
    {1.0, 0.353, 0.173},  {0.961, 0.918, 0.898}, {0.596, 0.494, 0.451},
    {0.439, 0.353, 0.318}, {1.0, 0.847, 0.616},
};

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// The two numbers of each panel multiply to at least the length of its list: SIZZLE has 3 x 2 = 6
// places for five parameters. The extern declarations in the header give these const tables
// external linkage, so that include has to stay.
const lumbra::PanelSpec kPanelSpecs[kPanelCount] = {
    lumbra::panel("BLAZE", 4, 2, kBlazeParams),
    lumbra::panel("CRACKLE", 4, 2, kCrackleParams),
    lumbra::panel("SIZZLE", 3, 2, kSizzleParams),
    lumbra::panel("SETTLE", 2, 2, kSettleParams),
    lumbra::panel("HEARTH", 4, 2, kHearthParams),
    lumbra::panel("FILTER", 3, 2, kFilterParams),
    lumbra::panel("ENVELOPE", 6, 1, kEnvParams),
    lumbra::panel("OUTPUT", 3, 1, kOutParams),
};

// The levels here are the same parameters the panels list, so one value has two controls. Only the
// roar strip names a width parameter; the others hold -1 there.
const lumbra::MixerStrip kMixerStrips[kStripCount] = {
    {"ROAR", kParamRoarLevel, -1, kParamRoarWidth, 0},
    {"CRACKLE", kParamCrackleLevel, -1, -1, 0},
    {"SIZZLE", kParamSizzleLevel, -1, -1, 0},
    {"SETTLE", kParamSettleLevel, -1, -1, 0},
    {"OUTPUT", kParamGain, -1, -1, 1},
};

constexpr lumbra::WindowSpec kPage =
    lumbra::pageSpec({"Kindle", "Flicker", "SYNTHETIC FIRE INSTRUMENT", "embers", "crackles"}, kPalette, 988, 740,
                     kParamCount, kPanelSpecs, kRows, kMixerStrips);

// ---------------------------------------------------------------------------
// Blaze

bool Blaze::animating(uint32_t) const { return true; }

void Blaze::draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) {
    const double W = ctx.width;
    const double H = ctx.height;
    // One step per drawn frame. The slowest flame turns at 1.7 x phase, so its height repeats
    // after about 336 frames.
    phase += 0.011;

    // New embers, keyed by the last counter values only, so the same counter
    // always gives the same embers and a counter that went back (a reset)
    // counts as a jump.
    const uint32_t counter = ctx.eventCounter;
    if (counter != lastCounter) {
        // Unsigned subtraction also survives the counter wrapping: from 0xFFFFFFFF to 1 gives 2. A
        // reset from 10 to 2 gives a huge difference, which the cap turns into three embers with
        // keys 0, 1 and 2.
        const uint32_t d = counter - lastCounter;
        const uint32_t n = d < kNewEmbersPerFrame ? d : kNewEmbersPerFrame;
        for (uint32_t j = 1; j <= n; ++j) {
            uint32_t h = (counter - n + j) * 0x9E3779B1u;
            h ^= h >> 15;
            h *= 0x85EBCA6Bu;
            h ^= h >> 13;
            // X, B and R come from separate bits of the hash, each scaled to 0..1.
            const double X = static_cast<double>(h & 0xFFFFu) / 65535.0;
            const double B = static_cast<double>((h >> 16) & 0xFFu) / 255.0;
            const double R = static_cast<double>(h >> 24) / 255.0;
            Ember& e = embers[nextEmber];
            // Shared draws tie the traits together: an ember born lower rises faster, and a larger
            // one fades sooner. Fades of 0.013 to 0.027 keep an ember visible for 76 down to 37
            // frames.
            e.x = (0.04 + 0.92 * X) * W;
            e.y = (0.72 + 0.22 * B) * H;
            e.rise = 0.35 + 0.75 * B;
            e.drift = 0.5 * (R - 0.5);
            e.radius = 0.8 + 1.1 * R;
            e.life = 1.0;
            e.fade = 0.013 + 0.014 * R;
            // The oldest slot is reused even if its ember still glows; at three births a frame the
            // ring comes round in eight frames.
            nextEmber = (nextEmber + 1) % kEmbers;
        }
        lastCounter = counter;
    }
    const lumbra::Rgb* P = ctx.palette ? ctx.palette : kPalette;
    const lumbra::Rgb& orange = P[lumbra::kAccent];
    const lumbra::Rgb& yellow = P[lumbra::kLightTint];
    const double a = ctx.activity;

    // Flames, all standing on a baseline just below the header.
    const double y0 = 1.04 * H;
    for (int l = 0; l < kFlames; ++l) {
        // An arch across the header: the middle flame gets b = 1, the outermost about 0.44.
        const double m = std::sin((l + 0.5) / kFlames * kPi);
        const double b = 0.35 + 0.65 * m;
        // Speed and offset differ per flame, so the tongues never move as one block.
        const double o = std::sin((1.7 + 0.41 * l) * phase + l);
        const double u = std::sin(2.1 * l + (1.1 + 0.27 * l) * phase);
        const double v = (l + 0.5) / kFlames * W;
        const double w = 0.46 * W / kFlames;
        // With no activity the middle flame still breathes between about 0.30 and 0.62 of the
        // height.
        const double T = (0.74 + 0.26 * o) * (0.62 + 0.55 * a) * H * b;
        const double s = 0.55 * w * u;

        cairo_new_path(cr);
        cairo_move_to(cr, v - 0.5 * w, y0);
        // The sway s is full at the tip, half at the upper control points and absent below, so the
        // foot stays planted.
        cairo_curve_to(cr, v - 0.45 * w, y0 - 0.45 * T, v - 0.22 * w + 0.5 * s, y0 - 0.75 * T, v + s, y0 - T);
        cairo_curve_to(cr, v + 0.22 * w + 0.5 * s, y0 - 0.75 * T, v + 0.45 * w, y0 - 0.45 * T, v + 0.5 * w, y0);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, orange.r, orange.g, orange.b, 0.08 + 0.13 * b + 0.07 * a);
        cairo_fill(cr);

        // The pale core reuses T and s at reduced scale, so it leans and breathes with its flame.
        cairo_new_path(cr);
        cairo_move_to(cr, v - 0.17 * w, y0);
        cairo_curve_to(cr, v - 0.15 * w, y0 - 0.32 * T, v - 0.07 * w + 0.35 * s, y0 - 0.52 * T, v + 0.7 * s,
                       y0 - 0.66 * T);
        cairo_curve_to(cr, v + 0.07 * w + 0.35 * s, y0 - 0.52 * T, v + 0.15 * w, y0 - 0.32 * T, v + 0.17 * w, y0);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, yellow.r, yellow.g, yellow.b, 0.04 + 0.06 * b);
        cairo_fill(cr);
    }

    // Embers rise, drift and fade. One whose life runs out in this step is
    // not drawn: its colour would fall outside the orange-to-yellow blend.
    for (Ember& e : embers) {
        // Also skips slots never filled, whose life is 0.
        if (e.life <= 0) continue;
        e.life -= e.fade;
        e.x += e.drift;
        e.y -= e.rise;
        if (e.life <= 0) continue;
        const double t = e.life;
        // Without a fresh path, cairo_arc would join a line from any current point left on the
        // context.
        cairo_new_path(cr);
        cairo_arc(cr, e.x, e.y, e.radius, 0, 2 * kPi);
        cairo_set_source_rgba(cr, orange.r + (yellow.r - orange.r) * t, orange.g + (yellow.g - orange.g) * t,
                              orange.b + (yellow.b - orange.b) * t, 0.85 * t * t);
        cairo_fill(cr);
    }
}

}  // namespace kindleflicker
