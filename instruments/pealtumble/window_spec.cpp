/*
 * Lays out the instrument's window as constant tables and draws a fading lightning bolt on it. The
 * parameter lists feed the panel table, which goes with the rows, palette and mixer strips into
 * one page description. The bolt keeps just its seed, the last event counter and a frame countdown
 * between frames. Its shape is worked out again on each draw from the seed, so the order of the
 * random draws is part of the shape.
 */
#include "pealtumble/window_spec.h"

#include <cairo.h>

namespace pealtumble {

namespace {

constexpr int kStrikeParams[] = {kParamDistance,   kParamHeight,  kParamCloudSpread, kParamTortuosity,
                                 kParamBranching,  kParamStrokes, kParamStrokeGap,   kParamVariation};
constexpr int kSoundParams[] = {kParamCrack,      kParamWeight, kParamSwell,   kParamRumble,
                                kParamRumbleTone, kParamAir,    kParamScatter, kParamFocus};
constexpr int kStereoParams[] = {kParamWidth, kParamPan, kParamRumbleWidth, kParamDrift};
constexpr int kEnvParams[] = {kParamMode,      kParamAttack,     kParamRelease,
                              kParamStormRate, kParamVelToLevel, kParamVelToDistance};
// Five parameters in the 3 by 2 grid given to FILTER below, so one cell has no control.
constexpr int kFilterParams[] = {kParamFilterType, kParamHighpass, kParamFilterCutoff, kParamFilterReso,
                                 kParamFilterKeyTrack};
constexpr int kEchoParams[] = {kParamEchoLevel, kParamEchoCount, kParamEchoSpread, kParamEchoDamping};
constexpr int kSpaceParams[] = {kParamSpaceAmount, kParamSpaceSize, kParamSpaceDamping, kParamGround};
constexpr int kOutParams[] = {kParamGain, kParamMaxShocks, kParamSeed};
constexpr int kDynParams[] = {kParamCompress, kParamCompAttack, kParamCompRelease};
constexpr int kImpactParams[] = {kParamImpact, kParamBloom};

// The counts add up to the ten entries of kPanelSpecs, 3 + 4 + 3; keep the two in step when a
// panel is added.
constexpr lumbra::PanelRows<3> kRows{{3, 4, 3}};

constexpr lumbra::Rgb kPalette[lumbra::kPaletteSize] = {
    {0.094, 0.09, 0.125},  {0.055, 0.051, 0.078}, {0.129, 0.125, 0.173}, {0.184, 0.18, 0.247},
    {0.067, 0.063, 0.094}, {0.208, 0.204, 0.278}, {0.702, 0.588, 0.98},  {0.918, 0.906, 0.945},
    {0.541, 0.518, 0.62},  {0.4, 0.38, 0.475},    {0.98, 0.965, 0.9},
};

// The bolt's random numbers: a 32-bit xorshift started from the bolt's seed,
// so every frame of one fade draws the same shape.
struct BoltNoise {
    uint32_t x;
    // The added constant gives seed 0 a nonzero start; a xorshift state of zero would stay zero.
    explicit BoltNoise(uint32_t seed) : x(seed * 0x9E3779B1u + 0x9E3779B9u) {}
    double next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The top 24 bits over 2^24 give 0 up to but not including 1, so int(2 * next()) is 0 or
        // 1.
        return static_cast<double>(x >> 8) * (1.0 / 16777216.0);
    }
};

void strokeTwice(cairo_t* cr, const lumbra::Rgb& glow, const lumbra::Rgb& core, double glowWidth, double glowAlpha,
                 double coreWidth, double coreAlpha) {
    cairo_set_line_width(cr, glowWidth);
    cairo_set_source_rgba(cr, glow.r, glow.g, glow.b, glowAlpha);
    // The path has to survive this stroke, because the narrower core is drawn over the same line;
    // the second stroke then clears it.
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, coreWidth);
    cairo_set_source_rgba(cr, core.r, core.g, core.b, coreAlpha);
    cairo_stroke(cr);
}

}  // namespace

const lumbra::PanelSpec kPanelSpecs[kPanelCount] = {
    lumbra::panel("STRIKE", 4, 2, kStrikeParams),   lumbra::panel("SOUND", 4, 2, kSoundParams),
    lumbra::panel("STEREO", 2, 2, kStereoParams),   lumbra::panel("ENVELOPE", 3, 2, kEnvParams),
    lumbra::panel("FILTER", 3, 2, kFilterParams),   lumbra::panel("ECHOES", 2, 2, kEchoParams),
    lumbra::panel("SPACE", 2, 2, kSpaceParams),     lumbra::panel("OUTPUT", 3, 1, kOutParams),
    lumbra::panel("DYNAMICS", 3, 1, kDynParams),    lumbra::panel("IMPACT", 2, 1, kImpactParams),
};

const lumbra::MixerStrip kMixerStrips[kStripCount] = {
    {"ECHOES", kParamEchoLevel, -1, -1, 0},
    {"RUMBLE", kParamRumble, -1, kParamRumbleWidth, 0},
    {"IMPACT", kParamImpact, -1, -1, 0},
    {"OUTPUT", kParamGain, -1, -1, 1},
};

constexpr lumbra::WindowSpec kPage =
    lumbra::pageSpec({"Peal", "Tumble", "SYNTHETIC THUNDER INSTRUMENT", "shocks", "flashes"}, kPalette, 928, 740,
                     kParamCount, kPanelSpecs, kRows, kMixerStrips);

// ---------------------------------------------------------------------------
// Lightning

bool Lightning::animating(uint32_t eventCounter) const { return framesLeft > 0 || eventCounter != lastCounter; }

void Lightning::draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) {
    // A changed counter starts a new bolt even in mid-fade. The frame that notices it is drawn
    // too, so the countdown starts one lower and a full fade draws kBoltFrames frames.
    if (ctx.eventCounter == lastCounter) {
        if (framesLeft <= 0) return;
        --framesLeft;
    } else {
        lastCounter = boltSeed = ctx.eventCounter;
        framesLeft = kBoltFrames - 1;
    }
    // Checked after the countdown, so a fade runs out even while there is no palette.
    if (ctx.palette == nullptr) return;
    const double f = framesLeft;
    const double glowAlpha = 0.22 * f / kBoltFrames;
    // On the last frame f is 0: the glow is gone, but the core still has alpha 0.55.
    const double coreAlpha = 0.55 + 0.45 * f / kBoltFrames;
    const lumbra::Rgb& glow = ctx.palette[lumbra::kAccent];
    const lumbra::Rgb& core = ctx.palette[lumbra::kLightTint];

    // Each statement below calls next() at most once, which fixes the order of the draws. An extra
    // call shifts every value after it and changes the bolt.
    BoltNoise noise(boltSeed);
    const double startX = 16 + (0.45 + 0.45 * noise.next()) * (ctx.width - 32);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const double lean = 3 * (noise.next() - 0.5);

    cairo_new_path(cr);
    double x = startX, y = -4;
    cairo_move_to(cr, x, y);
    // Runs from above the top edge to at least 4 past the height, so neither end of the trunk
    // shows. Each step drops 4 to 11.
    while (y < ctx.height + 4) {
        y += 4 + 7 * noise.next();
        x += 16 * (noise.next() - 0.5) + lean;
        cairo_line_to(cr, x, y);
    }
    strokeTwice(cr, glow, core, 4.8, glowAlpha, 1.6, coreAlpha);

    const int branches = static_cast<int>(2 * noise.next()) + 1;
    for (int b = 0; b < branches; ++b) {
        double by = 8 + noise.next() * (0.5 * ctx.height);
        // Branches start within 15 of the trunk's starting x, not on the trunk's own zigzag.
        double bx = startX + 30 * (noise.next() - 0.5);
        const double direction = noise.next() < 0.5 ? -1.0 : 1.0;
        const double slope = direction * (2 + 3 * noise.next());
        const double endY = by + 14 + 26 * noise.next();
        cairo_new_path(cr);
        cairo_move_to(cr, bx, by);
        while (by < endY) {
            by += 4 + 7 * noise.next();
            bx += 16 * (noise.next() - 0.5) + slope;
            cairo_line_to(cr, bx, by);
        }
        strokeTwice(cr, glow, core, 2.7, 0.6 * glowAlpha, 0.9, 0.6 * coreAlpha);
    }
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

}  // namespace pealtumble
