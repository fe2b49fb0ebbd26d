/*
 * Lays out the bird instrument's editor page and animates the sonogram in its header. The
 * parameter id lists feed the panel table, which goes into the page together with the row counts,
 * palette and mixer strips. The sonogram turns changes of an event counter into strokes, and every
 * frame adds, moves, draws and then fades them in one fixed array. That array stays packed and
 * ordered oldest first, which both dropping and compacting rely on.
 */
#include "liltmarch/window_spec.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "framework/dsp/noise.h"

namespace liltmarch {

namespace {

constexpr int kSyllableParams[] = {kParamPitch,     kParamSweep,  kParamContour,   kParamDetail,    kParamLength,
                                   kParamSkew,      kParamJitter, kParamPulseRate, kParamPulseDepth};
constexpr int kTimbreParams[] = {kParamSpecies, kParamVoice, kParamPartials, kParamBreath, kParamRasp,
                                 kParamTract,   kParamBeak,  kParamFormant,  kParamRadiate};
constexpr int kPhraseParams[] = {kParamSyllables, kParamSyllableRate, kParamRateDrift,  kParamLegato,
                                 kParamMotif,     kParamVariation,    kParamPhraseGap, kParamRepeats};
constexpr int kFlockParams[] = {kParamShotLevel,   kParamFlockLevel,  kParamFlockRate, kParamBirds,    kParamPitchSpread,
                                kParamVoiceSpread, kParamAnswer,      kParamRestless,  kParamMaxVoices};
constexpr int kDrumParams[] = {kParamDrumLevel, kParamDrumRate, kParamStrikes, kParamStrikeRate,
                               kParamDrumAccel, kParamKnock,    kParamRing};
constexpr int kPlaceParams[] = {kParamDistance,    kParamDistanceSpread, kParamAir,         kParamWidth,
                                kParamSpaceAmount, kParamSpaceSize,      kParamSpaceDamping};
constexpr int kOutParams[] = {kParamGain, kParamSeed};
constexpr int kFilterParams[] = {kParamFilterType, kParamHighpass, kParamFilterCutoff, kParamFilterReso,
                                 kParamFilterKeytrack};
constexpr int kEnvParams[] = {kParamAttack,  kParamDecay,      kParamSustain,
                              kParamRelease, kParamVelToLevel, kParamVelToPitch};

// The counts add up to the nine entries of kPanelSpecs (3 + 4 + 2), so a new panel needs a change
// here as well as in kPanelCount.
constexpr lumbra::PanelRows<3> kRows{{3, 4, 2}};

constexpr lumbra::Rgb kPalette[lumbra::kPaletteSize] = {
    {0.078, 0.075, 0.051}, {0.043, 0.041, 0.027}, {0.106, 0.1, 0.063},
    {0.176, 0.161, 0.09},  {0.059, 0.055, 0.035}, {0.212, 0.192, 0.106},
    {0.949, 0.78, 0.267},  {0.953, 0.937, 0.871}, {0.62, 0.596, 0.478},
    {0.416, 0.4, 0.31},    {1.0, 0.976, 0.882},
};

double u(uint32_t x) { return static_cast<double>(lumbra::hashedUniform(x)); }

}  // namespace

// Columns times rows must leave a cell for each id in the list: SYLLABLE puts nine ids in 5 by 2
// cells, ENVELOPE six in 6 by 1.
const lumbra::PanelSpec kPanelSpecs[kPanelCount] = {
    lumbra::panel("SYLLABLE", 5, 2, kSyllableParams), lumbra::panel("TIMBRE", 5, 2, kTimbreParams),
    lumbra::panel("PHRASE", 4, 2, kPhraseParams),     lumbra::panel("FLOCK", 5, 2, kFlockParams),
    lumbra::panel("DRUM", 4, 2, kDrumParams),         lumbra::panel("PLACE", 4, 2, kPlaceParams),
    lumbra::panel("OUTPUT", 2, 1, kOutParams),        lumbra::panel("FILTER", 5, 1, kFilterParams),
    lumbra::panel("ENVELOPE", 6, 1, kEnvParams),
};

const lumbra::MixerStrip kMixerStrips[kStripCount] = {
    {"FLOCK", kParamFlockLevel, -1, -1, 0},
    {"DRUM", kParamDrumLevel, -1, -1, 0},
    {"SHOT", kParamShotLevel, -1, -1, 0},
    {"OUTPUT", kParamGain, -1, -1, 1},
};

// The extern declaration in the header gives this constexpr object external linkage; without that
// include it would be local to this source file.
constexpr lumbra::WindowSpec kPage =
    lumbra::pageSpec({"Lilt", "March", "SYNTHETIC BIRD INSTRUMENT", "voices", "sung"}, kPalette, 1348, 740,
                     kParamCount, kPanelSpecs, kRows, kMixerStrips);

// ---------------------------------------------------------------------------
// Sonogram

bool Sonogram::animating(uint32_t eventCounter) const { return eventCounter != lastCounter || markCount > 0; }

// The serial alone picks the shape, so equal serials give equal strokes at the same size. Results
// are stored in pixels, so marks already live keep their old geometry after a resize.
void Sonogram::addMark(uint32_t s, double x, double alpha, double W, double H) {
    if (markCount == kMarks) {
        std::copy(marks + 1, marks + kMarks, marks);
        --markCount;
    }
    // Heights are fractions measured from the bottom, while cairo's y grows downwards, hence 1 -
    // hp. With hp 0.5, slope 0.2, curl 0.1 and H 100 the points lie at y 50, 30 and 30.
    const double hp = 0.1 + 0.78 * u(s * 0x9E3779B1u + 1u);
    const double slope = 0.5 * (u(s * 0x9E37u + 7u) - 0.5);
    const double curl = 0.45 * (u(s * 0x85EBCA77u + 13u) - 0.5);
    SonogramMark& m = marks[markCount++];
    m.x = x;
    m.y0 = std::clamp((1.0 - hp) * H, 3.0, H - 3.0);
    m.y1 = std::clamp((1.0 - hp - slope) * H, 3.0, H - 3.0);
    m.y2 = std::clamp((1.0 - hp - slope / 2.0 - curl) * H, 3.0, H - 3.0);
    m.length = (0.012 + 0.045 * u(s * 0x165667B1u + 19u)) * W;
    m.lineWidth = 1.4 + 1.4 * u(s * 0x27D4EB2Fu + 23u);
    m.alpha = alpha;
}

void Sonogram::draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) {
    const double W = ctx.width;
    const double H = ctx.height;
    if (W <= 1 || H <= 1) return;
    const lumbra::Rgb* palette = ctx.palette;

    if (palette) {
        const lumbra::Rgb& g = palette[lumbra::kAccent];
        cairo_new_path(cr);
        cairo_set_source_rgba(cr, g.r, g.g, g.b, 0.16);
        cairo_set_line_width(cr, 1.0);
        for (int i = 1; i <= 3; ++i) {
            // The half pixel centres the 1 px line on a pixel row, which keeps it sharp: H 50
            // gives 12.5, 25.5 and 37.5.
            const double y = std::floor(i * H / 4.0) + 0.5;
            cairo_move_to(cr, 0.0, y);
            cairo_line_to(cr, W, y);
        }
        cairo_stroke(cr);
    }

    // Nine resting marks from 0.02 W to 0.94 W keep the first frame from being empty.
    if (!seeded) {
        seeded = 1;
        for (uint32_t i = 0; i < 9; ++i) addMark(kQuietSerial + i, (0.02 + 0.115 * i) * W, kRestingAlpha, W, H);
    }

    const uint32_t counter = ctx.eventCounter;
    if (counter != lastCounter) {
        // Up to four new strokes a frame, serials ending at the counter; the
        // newest enters leftmost, the older ones 6 px apart behind it.
        const uint32_t k = std::min<uint32_t>(counter - lastCounter, 4u);
        // Going from 10 to 16 gives k = 4: serials 13 to 16 at W + 18, W + 12, W + 6 and W. Events
        // 11 and 12 are never drawn, because lastCounter then jumps to 16.
        for (uint32_t j = 0; j < k; ++j) addMark(counter + 1u - k + j, W + 6.0 * (k - 1 - j), 1.0, W, H);
        lastCounter = counter;
    } else if (markCount < 7) {
        ++idleFrames;
        if (idleFrames % 32 == 0) addMark(kQuietSerial + idleSerial++, W + 4.0, kRestingAlpha, W, H);
    }

    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    int kept = 0;
    // Survivors are written back in place; kept never exceeds i, so no unread mark is overwritten.
    for (int i = 0; i < markCount; ++i) {
        SonogramMark m = marks[i];
        m.x -= W / 110.0;
        if (m.x + m.length < -2.0) continue;
        marks[kept++] = m;
        // Strokes fade over the last 40 px at either edge: a resting mark 20 px inside the right
        // edge shows at 0.72 * 0.22 * 0.5, about 0.08.
        const double shown = 0.72 * m.alpha * std::clamp(std::min(m.x + m.length, W - m.x) / 40.0, 0.0, 1.0);
        if (!palette || shown <= 0.005) continue;
        const lumbra::Rgb& c = palette[lumbra::kAccent];
        cairo_new_path(cr);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, shown);
        cairo_set_line_width(cr, m.lineWidth);
        cairo_move_to(cr, m.x, m.y0);
        cairo_line_to(cr, m.x + m.length / 2.0, m.y1);
        cairo_line_to(cr, m.x + m.length, m.y2);
        cairo_stroke(cr);
        // A mark starting at alpha 1 keeps this highlight for 11 frames, falling from 0.3 towards
        // 0.
        if (m.alpha > 0.85) {
            const lumbra::Rgb& h = palette[lumbra::kLightTint];
            cairo_new_path(cr);
            cairo_set_source_rgba(cr, h.r, h.g, h.b, (m.alpha - 0.85) * 2.0);
            cairo_set_line_width(cr, 1.2);
            cairo_move_to(cr, m.x + m.length / 2.0, m.y1);
            cairo_line_to(cr, m.x + m.length, m.y2);
            cairo_stroke(cr);
        }
    }
    markCount = kept;

    // Fading after drawing lets a new mark appear once at full alpha; it reaches the floor after
    // about 101 frames.
    for (int i = 0; i < markCount; ++i)
        if (marks[i].alpha > kRestingAlpha) marks[i].alpha = std::max(kRestingAlpha, kFade * marks[i].alpha);
}

}  // namespace liltmarch
