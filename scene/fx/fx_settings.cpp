#include "scene/fx/fx_settings.h"

#include "scene/tables/table.h"

namespace lumbrascene::fx {

namespace {

float f(double v) { return static_cast<float>(v); }
int32_t rounded(double v) { return static_cast<int32_t>(v + 0.5); }

}  // namespace

Settings settingsFromReal(const double* r, double tempoBpm) {
    const double tempo = tempoBpm > 1.0 ? tempoBpm : 120.0;
    Settings s;
    ReverbSettings& rv = s.reverb;
    rv.mix = f(r[kFxReverbMix]);
    rv.predelayMs = f(r[kFxReverbPredelay]);
    rv.size = f(r[kFxReverbSize]);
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

    DelaySettings& d = s.delay;
    d.mode = rounded(r[kFxDelayMode]);
    d.glide = rounded(r[kFxDelayGlide]);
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

    ChorusSettings& c = s.chorus;
    c.rate = f(r[kFxChorusRate]);
    c.depth = f(r[kFxChorusDepth]);
    c.delayMs = f(r[kFxChorusDelay]);
    c.voices = rounded(r[kFxChorusVoices]);
    c.width = f(r[kFxChorusWidth]);
    c.mix = f(r[kFxChorusMix]);

    FlangerSettings& fl = s.flanger;
    fl.rate = f(r[kFxFlangerRate]);
    fl.depth = f(r[kFxFlangerDepth]);
    fl.manualMs = f(r[kFxFlangerManual]);
    fl.feedback = f(r[kFxFlangerFeedback]);
    fl.width = f(r[kFxFlangerWidth]);
    fl.mix = f(r[kFxFlangerMix]);

    PhaserSettings& p = s.phaser;
    p.rate = f(r[kFxPhaserRate]);
    p.depth = f(r[kFxPhaserDepth]);
    p.centre = f(r[kFxPhaserCentre]);
    p.feedback = f(r[kFxPhaserFeedback]) * 0.95f;
    p.stages = 4 + 2 * rounded(r[kFxPhaserStages]);
    p.width = f(r[kFxPhaserWidth]);
    p.mix = f(r[kFxPhaserMix]);

    WidenerSettings& w = s.widener;
    w.width = f(r[kFxWidenerWidth]);
    w.spread = f(r[kFxWidenerDecorrelation]);
    w.bassMono = f(r[kFxWidenerBassMono]);

    AutoPanSettings& a = s.autoPan;
    a.rate = f(r[kFxAutoPanRate]);
    a.depth = f(r[kFxAutoPanDepth]);
    a.shape = rounded(r[kFxAutoPanShape]);
    return s;
}

void switchesFromReal(const double* r, bool on[kFxKindCount]) {
    for (uint32_t k = 0; k < kFxKindCount; ++k) on[k] = r[kFxKinds[k].first] >= 0.5;
}

}  // namespace lumbrascene::fx
