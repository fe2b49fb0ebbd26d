/*
 * Turns the flat array of effect row values into typed settings records, one conversion per effect
 * kind. settingsFromReal settles on a usable tempo, then walks the list of kinds and hands each
 * record's fromReal the same array and that tempo, which only the delay uses. The on switches are
 * read separately by switchesFromReal. Row values are not clamped here; the delay, for one, clamps
 * in its own applySettings and process.
 */
#include "scene/fx/fx_settings.h"

#include "scene/fx/effects.h"
#include "scene/tables/table.h"

namespace lumbrascene::fx {

namespace {

float f(double v) { return static_cast<float>(v); }
// Adds a half and truncates toward zero, so it rounds to nearest only from zero up: 1.6 gives 2,
// but -1.0 gives 0.
int32_t rounded(double v) { return static_cast<int32_t>(v + 0.5); }

}  // namespace

ReverbSettings ReverbSettings::fromReal(const double* r, double) {
    ReverbSettings rv;
    rv.mix = f(r[kFxReverbMix]);
    rv.predelayMs = f(r[kFxReverbPredelay]);
    rv.size = f(r[kFxReverbSize]);
    // The row holds milliseconds and the record seconds: 2500 becomes 2.5.
    rv.decaySeconds = f(r[kFxReverbDecay] * 0.001);
    rv.diffusion = f(r[kFxReverbDiffusion]);
    rv.damping = f(r[kFxReverbDamping]);
    rv.dampFreq = f(r[kFxReverbDampFreq]);
    rv.modDepth = f(r[kFxReverbModDepth]);
    rv.modRate = f(r[kFxReverbModRate]);
    rv.lowCut = f(r[kFxReverbLowCut]);
    rv.highCut = f(r[kFxReverbHighCut]);
    rv.width = f(r[kFxReverbWidth]);
    rv.freeze = r[kFxReverbFreeze] >= 0.5 ? 1 : 0;
    return rv;
}

DelaySettings DelaySettings::fromReal(const double* r, double tempo) {
    DelaySettings d;
    d.mode = rounded(r[kFxDelayMode]);
    d.glide = rounded(r[kFxDelayGlide]);
    // One beat at 120 BPM is 1 * 60000 / 120 = 500 ms. The division relies on settingsFromReal
    // never passing a tempo of 1 or less.
    d.timeMs = r[kFxDelaySync] >= 0.5
                   ? f(fxNoteBeats(rounded(r[kFxDelayNote])) * 60000.0 / tempo)
                   : f(r[kFxDelayTime]);
    d.offset = f(r[kFxDelayOffset]);
    d.feedback = f(r[kFxDelayFeedback]);
    d.lowCut = f(r[kFxDelayLowCut]);
    d.highCut = f(r[kFxDelayHighCut]);
    d.saturation = f(r[kFxDelaySaturation]);
    d.wow = f(r[kFxDelayWow]);
    d.wowRate = f(r[kFxDelayWowRate]);
    d.diffusion = f(r[kFxDelayDiffusion]);
    d.ducking = f(r[kFxDelayDucking]);
    d.width = f(r[kFxDelayWidth]);
    d.mix = f(r[kFxDelayMix]);
    return d;
}

ChorusSettings ChorusSettings::fromReal(const double* r, double) {
    ChorusSettings c;
    c.rate = f(r[kFxChorusRate]);
    c.depth = f(r[kFxChorusDepth]);
    c.delayMs = f(r[kFxChorusDelay]);
    c.voices = rounded(r[kFxChorusVoices]);
    c.width = f(r[kFxChorusWidth]);
    c.mix = f(r[kFxChorusMix]);
    return c;
}

FlangerSettings FlangerSettings::fromReal(const double* r, double) {
    FlangerSettings fl;
    fl.rate = f(r[kFxFlangerRate]);
    fl.depth = f(r[kFxFlangerDepth]);
    fl.manualMs = f(r[kFxFlangerManual]);
    fl.feedback = f(r[kFxFlangerFeedback]);
    fl.width = f(r[kFxFlangerWidth]);
    fl.mix = f(r[kFxFlangerMix]);
    return fl;
}

PhaserSettings PhaserSettings::fromReal(const double* r, double) {
    PhaserSettings p;
    p.rate = f(r[kFxPhaserRate]);
    p.depth = f(r[kFxPhaserDepth]);
    p.centre = f(r[kFxPhaserCentre]);
    // Full feedback on the row, 1.0, becomes 0.95 and so stays below unity.
    p.feedback = f(r[kFxPhaserFeedback]) * 0.95f;
    // Choices 0, 1 and 2 become 4, 6 and 8 stages.
    p.stages = 4 + 2 * rounded(r[kFxPhaserStages]);
    p.width = f(r[kFxPhaserWidth]);
    p.mix = f(r[kFxPhaserMix]);
    return p;
}

WidenerSettings WidenerSettings::fromReal(const double* r, double) {
    WidenerSettings w;
    w.width = f(r[kFxWidenerWidth]);
    w.spread = f(r[kFxWidenerDecorrelation]);
    w.bassMono = f(r[kFxWidenerBassMono]);
    return w;
}

AutoPanSettings AutoPanSettings::fromReal(const double* r, double) {
    AutoPanSettings a;
    a.rate = f(r[kFxAutoPanRate]);
    a.depth = f(r[kFxAutoPanDepth]);
    a.shape = rounded(r[kFxAutoPanShape]);
    return a;
}

Settings settingsFromReal(const double* r, double tempoBpm) {
    // A NaN tempo fails this comparison too and becomes 120.
    const double tempo = tempoBpm > 1.0 ? tempoBpm : 120.0;
    Settings s;
    // Each entry's type names both the record and the Settings member it fills, so a new kind in
    // the list is converted without a change here.
    Kinds::forEachEntry([&](auto entry) {
        using Entry = decltype(entry);
        s.*Entry::kSettings = Entry::Record::fromReal(r, tempo);
    });
    return s;
}

void switchesFromReal(const double* r, bool on[kFxKindCount]) {
    for (uint32_t k = 0; k < kFxKindCount; ++k) on[k] = r[kFxKinds[k].first] >= 0.5;
}

}  // namespace lumbrascene::fx
