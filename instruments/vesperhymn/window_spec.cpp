/*
 * Lays out the night instrument's editor page as constant tables and paints its moving header. The
 * parameter lists become panels, the panels are dealt out to three rows, and these go into kPage
 * with the palette and the mixer strips. NightSky works frame by frame: draw compares the event
 * counter with the last one it saw, turns new calls into ripples, grows and paints the live ones,
 * then covers their feet with the treeline. Ripples therefore age by frames drawn, not by time.
 */
#include "vesperhymn/window_spec.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "vesperhymn/night_engine.h"

namespace vesperhymn {

namespace {

constexpr int kCallParams[] = {kParamPitch, kParamContour, kParamDetail,  kParamSweep,      kParamLength,
                               kParamSkew,  kParamJitter,  kParamVibrato, kParamVibratoRate};
constexpr int kVoiceParams[] = {kParamCaller, kParamVoice,  kParamPartials, kParamBreath, kParamRasp,
                                kParamThroat, kParamMuzzle, kParamFormant,  kParamRadiate};
constexpr int kPhraseParams[] = {kParamCalls, kParamCallRate,  kParamRateDrift, kParamLegato,
                                 kParamMotif, kParamVariation, kParamPhraseGap, kParamRepeats};
constexpr int kInsectParams[] = {kParamInsectLevel, kParamInsectPitch, kParamInsectWidth,
                                 kParamTrillRate,   kParamTrillDepth,  kParamShimmer};
constexpr int kPackParams[] = {kParamShotLevel,   kParamPackLevel, kParamPackRate, kParamAnimals,  kParamPitchSpread,
                               kParamVoiceSpread, kParamAnswer,    kParamRestless, kParamMaxVoices};
constexpr int kChorusParams[] = {kParamChorusLevel, kParamCroak,        kParamCroakPitch, kParamPulseRate,
                                 kParamPulses,      kParamCroakLength,  kParamFrogs,      kParamCroakRate,
                                 kParamRegularity,  kParamChorusSpread, kParamChorusWidth};
constexpr int kPlaceParams[] = {kParamDistance,    kParamDistanceSpread, kParamAir,         kParamWidth,
                                kParamSpaceAmount, kParamSpaceSize,      kParamSpaceDamping};
constexpr int kOutParams[] = {kParamGain, kParamSeed};
constexpr int kBedParams[] = {kParamBedLevel, kParamBedTilt, kParamBedMotion};
constexpr int kFilterParams[] = {kParamFilterType, kParamHighpass, kParamFilterCutoff, kParamFilterReso,
                                 kParamFilterKeytrack};
constexpr int kEnvParams[] = {kParamAttack,  kParamDecay,      kParamSustain,
                              kParamRelease, kParamVelToLevel, kParamVelToPitch};

// The 11 panels of kPanelSpecs fill the rows in array order, 4 + 4 + 3: CALL to INSECTS, PACK to
// OUTPUT, BED to ENVELOPE. Moving or adding a panel shifts this split.
constexpr lumbra::PanelRows<3> kRows{{4, 4, 3}};

// Colours are looked up by position (draw uses kLightTint and kAccent), so the order of the
// entries matters as much as their values.
constexpr lumbra::Rgb kPalette[lumbra::kPaletteSize] = {
    {0.043, 0.047, 0.071}, {0.023, 0.027, 0.043}, {0.063, 0.069, 0.098}, {0.11, 0.122, 0.18},
    {0.035, 0.039, 0.059}, {0.133, 0.149, 0.216}, {0.624, 0.706, 0.91},  {0.906, 0.918, 0.965},
    {0.545, 0.576, 0.667}, {0.365, 0.392, 0.478}, {0.965, 0.973, 1.0},
};

double hashed(uint32_t x) { return static_cast<double>(h01(x)); }

}  // namespace

// The two numbers give a grid with room for the list: CALL has 9 parameters for 5 x 2 = 10 cells,
// PHRASE fills its 4 x 2 exactly.
const lumbra::PanelSpec kPanelSpecs[kPanelCount] = {
    lumbra::panel("CALL", 5, 2, kCallParams),     lumbra::panel("VOICE", 5, 2, kVoiceParams),
    lumbra::panel("PHRASE", 4, 2, kPhraseParams), lumbra::panel("INSECTS", 3, 2, kInsectParams),
    lumbra::panel("PACK", 5, 2, kPackParams),     lumbra::panel("CHORUS", 6, 2, kChorusParams),
    lumbra::panel("PLACE", 4, 2, kPlaceParams),   lumbra::panel("OUTPUT", 2, 1, kOutParams),
    lumbra::panel("BED", 3, 1, kBedParams),       lumbra::panel("FILTER", 5, 1, kFilterParams),
    lumbra::panel("ENVELOPE", 6, 1, kEnvParams),
};

// The level parameters here also sit on panels, so one value has two controls. -1 stands where a
// strip has no parameter.
const lumbra::MixerStrip kMixerStrips[kStripCount] = {
    {"BED", kParamBedLevel, -1, -1, 0},         {"INSECTS", kParamInsectLevel, -1, -1, 0},
    {"CHORUS", kParamChorusLevel, -1, kParamChorusWidth, 0}, {"PACK", kParamPackLevel, -1, -1, 0},
    {"SHOT", kParamShotLevel, -1, -1, 0},       {"OUTPUT", kParamGain, -1, -1, 1},
};

constexpr lumbra::WindowSpec kPage =
    lumbra::pageSpec({"Vesper", "Hymn", "SYNTHETIC NIGHT INSTRUMENT", "voices", "calls"}, kPalette, 1516, 740,
                     kParamCount, kPanelSpecs, kRows, kMixerStrips);

// ---------------------------------------------------------------------------
// NightSky

bool NightSky::animating(uint32_t eventCounter) const { return eventCounter != lastCounter || rippleCount > 0; }

void NightSky::addRipple(uint32_t j, double width, double height, double strength) {
    if (rippleCount == kRipples) {
        // Live ripples are kept oldest first, so moving the array down one place drops the oldest
        // and frees the last slot.
        std::copy(ripples + 1, ripples + kRipples, ripples);
        --rippleCount;
    }
    Ripple& r = ripples[rippleCount++];
    // The number j alone seeds place and speed. A hash of 0 lands at 0.04 of the width, a hash of
    // 1 at 0.96.
    r.x = (hashed(3u + j * 0x9E3779B1u) * 0.92 + 0.04) * width;
    r.y = (hashed(9u + j * 40503u) * 0.06 + 0.74) * height;
    r.radius = 2;
    r.speed = hashed(15u + j * 0x27D4EB2Fu) * 0.011 + 0.004;
    r.strength = strength;
}

void NightSky::draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) {
    const double W = ctx.width, H = ctx.height;
    // Leaving before lastCounter is updated keeps calls pending: they still get their ripples once
    // the header has a size.
    if (W <= 1 || H <= 1) return;
    const double horizon = 0.78 * H;
    const lumbra::Rgb star = ctx.palette ? ctx.palette[lumbra::kLightTint] : lumbra::Rgb{1, 1, 1};
    const lumbra::Rgb accent = ctx.palette ? ctx.palette[lumbra::kAccent] : lumbra::Rgb{1, 1, 1};

    // The same star field on every frame.
    for (uint32_t k = 0; k < 40; ++k) {
        // Separate multipliers and offsets per property keep a star's place, brightness and size
        // from moving together.
        const uint32_t sx = 5u + k * 0x9E3779B1u, sy = 11u + k * 40503u, sa = 17u + k * 0x27D4EB2Fu,
                       sr = 23u + k * 0x165667B1u;
        cairo_new_path(cr);
        cairo_set_source_rgba(cr, star.r, star.g, star.b, hashed(sa) * 0.32 + 0.1);
        cairo_arc(cr, hashed(sx) * W, horizon * (hashed(sy) * 0.85 + 0.08), hashed(sr) * 0.7 + 0.6, 0, 2 * M_PI);
        cairo_fill(cr);
    }

    // A ripple for each of the last (at most three) calls since the last frame.
    if (ctx.eventCounter != lastCounter) {
        // Unsigned subtraction survives a wrap of the counter. From 10 to 15 the difference 5 is
        // cut to 3, and the loop adds ripples 13, 14 and 15.
        const uint32_t d = std::min<uint32_t>(ctx.eventCounter - lastCounter, 3u);
        for (uint32_t j = ctx.eventCounter + 1u - d; j != ctx.eventCounter + 1u; ++j) addRipple(j, W, H, 1.0);
        lastCounter = ctx.eventCounter;
    }
    // The tick stands still while two or more ripples live; every 64th quiet frame adds one faint
    // ripple.
    if (rippleCount < 2) {
        frameTick += 1;
        if (frameTick % 64 == 0) addRipple(static_cast<uint32_t>(idleCount++) + 5184301u, W, H, 0.3);
    }

    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    int kept = 0;
    for (int i = 0; i < rippleCount; ++i) {
        // Survivors are packed to the front in their old order. kept never passes i, so no unread
        // ripple is overwritten.
        Ripple r = ripples[i];
        r.radius += W * r.speed;
        // At a speed of 0.01 and a width of 1000 the radius grows 10 pixels a frame from 2, and
        // passes 750 on the 75th frame.
        if (r.radius > 0.75 * W) continue;
        ripples[kept++] = r;
        const double alpha = r.strength * 0.55 / (7 * r.radius / W + 1);
        if (alpha <= 0.004) continue;
        cairo_new_path(cr);
        cairo_set_line_width(cr, 1 + 0.9 * r.strength);
        cairo_set_source_rgba(cr, accent.r, accent.g, accent.b, alpha);
        // Cairo's y axis points down, so the angles from pi to 2 pi trace the upper half of the
        // circle.
        cairo_arc(cr, r.x, r.y, r.radius, M_PI, 2 * M_PI);
        cairo_stroke(cr);
    }
    rippleCount = kept;

    // The treeline.
    cairo_new_path(cr);
    cairo_move_to(cr, 0, H);
    cairo_line_to(cr, 0, horizon);
    for (uint32_t i = 0; i <= 48; ++i) {
        const double u = i / 48.0;
        cairo_line_to(cr, u * W,
                      horizon - 0.05 * H * std::sin(7.3 * u + 0.7) - 0.035 * H * std::sin(17.1 * u + 2.2) -
                          0.06 * H * hashed(29u + i * 0x85EBCA77u));
    }
    cairo_line_to(cr, W, H);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0.008, 0.01, 0.02, 0.95);
    // The path is kept because the faint outline below strokes the same shape.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, accent.r, accent.g, accent.b, 0.18);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    // Fading comes after painting, so a new call is first seen at full strength; 0.97 per frame
    // brings 1 down to the idle 0.3 in 40 frames.
    for (int i = 0; i < rippleCount; ++i)
        if (ripples[i].strength > 0.3) ripples[i].strength = std::max(0.3, ripples[i].strength * 0.97);
}

}  // namespace vesperhymn
