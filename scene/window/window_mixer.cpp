// The scene mixer: a strip per visible layer, the ADD column and the master
// strip. Nothing is cached; every frame reads values, meters, mute, solo,
// gate and presets afresh.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "scene/layers/host_params.h"
#include "scene/layers/layers.h"
#include "scene/window/scene_window_class.h"
#include "scene/tables/table.h"

namespace lumbrascene {

using namespace windowdraw;

namespace {

// Writes a value as the parameter's own text, or "--" when there is no description or the
// conversion fails. The null test comes first because the conversion dereferences d.
void valueText(const lumbra::ParamDesc* d, double v, char* out, uint32_t size) {
    if (!d || !lumbra::paramValueToText(*d, v, out, size)) std::snprintf(out, size, "--");
}

}  // namespace

// The mixer's parts, left to right, over its frame.
void SceneWindow::drawSceneMixer(cairo_t* cr) {
    const Rgb* P = spec.palette;
    const Rect& A = mixerArea;
    roundedRect(cr, A.x, A.y, A.w, A.h, 5);
    setColour(cr, P[kPanelFill]);
    // The fill keeps the path so that the stroke below can outline the same rounded box.
    cairo_fill_preserve(cr);
    setColour(cr, P[kOutline]);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    setColour(cr, P[kAccent], 0.85);
    drawText(cr, A.x + 10, A.y + 16, "MIXER", 10, true, Align::Left);

    if (scrollLeft.w > 0) drawStripScroll(cr);
    drawMixerHint(cr);
    // Asked once for the whole frame, because a solo on one layer changes how the other strips are
    // drawn.
    const bool solo = anySoloed();
    for (const Strip& st : strips) drawLayerChannel(cr, st, solo);
    drawAddColumn(cr);
    drawMasterChannel(cr);
    if (activeSlots.empty()) drawEmptySceneNote(cr);
}

// The scroll buttons either side of "1-4 of 6".
void SceneWindow::drawStripScroll(cairo_t* cr) {
    const Rgb* P = spec.palette;
    const int n = static_cast<int>(activeSlots.size());
    // The left button works once something is scrolled off the front, the right one while layers
    // remain past the last strip. With 4 of 6 visible, the offset runs from 0 to 2.
    const bool enabled[2] = {firstStrip > 0, firstStrip + visibleStrips < n};
    const Rect* rs[2] = {&scrollLeft, &scrollRight};
    for (int i = 0; i < 2; ++i) {
        const Rect& r = *rs[i];
        const bool hot = enabled[i] && hover.code == (i == 0 ? ScrollLeft : ScrollRight);
        drawBarButton(cr, r, hot);
        const double cx = r.x + r.w / 2;
        const double cy = r.y + r.h / 2;
        setColour(cr, hot ? P[kAccent] : enabled[i] ? P[kLabelText] : P[kOutline]);
        if (i == 0)
            fillTriangle(cr, cx + 2.45, cy - 3.5, cx + 2.45, cy + 3.5, cx - 2.45, cy);
        else
            fillTriangle(cr, cx - 2.45, cy - 3.5, cx - 2.45, cy + 3.5, cx + 2.45, cy);
    }
    char text[48];
    // firstStrip counts from 0 and the text from 1, so an offset of 2 with 4 strips visible reads
    // "3-6 of 6".
    std::snprintf(text, sizeof text, "%d-%d of %d", firstStrip + 1, firstStrip + visibleStrips, n);
    setColour(cr, P[kLabelText]);
    drawText(cr, (scrollLeft.x + scrollLeft.w + scrollRight.x) / 2, mixerArea.y + 17, text, 9, false,
             Align::Centre);
}

// The hint at the mixer's top right: what mute and solo do not keep, or
// what the gate waits for, else what a strip's name does.
void SceneWindow::drawMixerHint(cairo_t* cr) {
    const Rgb* P = spec.palette;
    const Rect& A = mixerArea;
    bool held = false;
    // Looks through all active layers, not just the visible strips, so a mute that is scrolled out
    // of sight still brings up the hint.
    for (int s : activeSlots)
        if (scene.layerMuted(s) || scene.layerSoloed(s)) {
            held = true;
            break;
        }
    const double x = A.x + A.w - 10;
    const double y = A.y + 16;
    const char* hint = "One strip per layer. Click a name to open the layer.";
    bool bold = false;
    // A held mute or solo takes precedence over a closed gate.
    if (held) {
        hint = "M and S are not saved with the scene";
    } else if (!activeSlots.empty() && !scene.sceneGateOpen()) {
        // The parameter arrives as a floating value and is rounded to the nearest choice. Choices
        // other than 1 and 2 leave the general hint standing even with the gate closed.
        const int g = static_cast<int>(std::floor(delegate.guiParamValue(kSceneGate) + 0.5));
        if (g == 2) {
            hint = "Hold a key to play the scene.";
            bold = true;
        } else if (g == 1) {
            hint = "Start the host's transport to play the scene.";
            bold = true;
        }
    }
    if (bold)
        setColour(cr, kSceneAccent);
    else
        setColour(cr, P[kDimText]);
    drawText(cr, x, y, hint, 9, bold, Align::Right);
}

// A layer's strip, in its type's colour: the name and preset, the channel
// top, the fader with its meter and value, pan, STEREO/MONO, M and S. A
// strip that is muted, or not soloed while another is, is drawn dim.
void SceneWindow::drawLayerChannel(cairo_t* cr, const Strip& st, bool anySolo) {
    // The shared palette's accent is swapped for the layer's colour, so that helpers such as
    // drawChannelTop pick it up without being told. It is put back on the last line; a return
    // before that would leave this colour in everything drawn afterwards.
    Rgb* P = spec.palette;
    const Rgb saved = P[kAccent];
    const int s = st.slot;
    const uint32_t us = static_cast<uint32_t>(s);
    // Both tests rely on the order of the hover codes: a code added between StripHeader and
    // StripSolo, or between Knob and FilterType, counts as part of the strip.
    const bool hot = hover.slot == s && ((hover.code >= StripHeader && hover.code <= StripSolo) ||
                                         (hover.code >= Knob && hover.code <= FilterType));
    const bool muted = scene.layerMuted(s);
    // Once any layer is soloed, only solo decides: a layer that is both muted and soloed is drawn
    // live, and an unmuted one without solo is dim.
    const bool live = anySolo ? scene.layerSoloed(s) : !muted;
    const Rgb& colour = layerType(slotType(s)).colour;
    P[kAccent] = colour;
    const Rect& b = st.body;
    setColour(cr, colour, live ? 0.9 : 0.35);
    cairo_rectangle(cr, b.x + 6, b.y, b.w - 12, 2.5);
    cairo_fill(cr);

    char name[32];
    {
        char text[32];
        std::snprintf(text, sizeof text, "%s %d", layerType(slotType(s)).label, slotInstance(s));
        lumbra::upperAscii(text, name, sizeof name);
    }
    // The clip keeps a long layer or preset name inside the strip's top 40 units. It must be
    // undone before the parts below are drawn, which the matching restore does.
    cairo_save(cr);
    cairo_rectangle(cr, b.x + 1, b.y, b.w - 2, 40);
    cairo_clip(cr);
    // The pointer on the name itself gives it the layer's colour; anywhere else on the strip's
    // controls only brightens it.
    if (hover.code == StripHeader && hover.slot == s)
        setColour(cr, colour);
    else
        setColour(cr, hot ? P[kBrightText] : P[kLabelText]);
    drawText(cr, b.x + b.w / 2, b.y + 17, name, 9, true, Align::Centre);
    const std::vector<lumbra::GuiPreset>& list = scene.presets(s);
    const int i = scene.currentPreset(s);
    // An index outside the list, negative or too large, leaves the preset line blank.
    if (i >= 0 && i < static_cast<int>(list.size())) {
        setColour(cr, P[kDimText]);
        drawText(cr, b.x + b.w / 2, b.y + 30, list[static_cast<size_t>(i)].name.c_str(), 8, false,
                 Align::Centre);
    }
    cairo_restore(cr);

    drawChannelTop(cr, st, live);

    const uint32_t level = slotParamId(us, kSlotLevel);
    drawFader(cr, st.fader, hot && hover.code == StripFader, live, position(level));
    float L = 0, R = 0;
    // The still pass does not read the peaks, so both stay 0.
    if (!stillPass) scene.layerPeaks(s, L, R);
    drawLevelBars(cr, st.fader, L, R, colour);
    char text[64];
    valueText(paramRow(level), delegate.guiParamValue(level), text, sizeof text);
    setColour(cr, P[kBrightText], live ? 0.9 : 0.5);
    drawText(cr, b.x + b.w / 2, st.fader.y + st.fader.h + 16, text, 9, false, Align::Centre);

    const uint32_t pan = slotParamId(us, kSlotPan);
    if (const lumbra::ParamDesc* d = paramRow(pan))
        drawSlider(cr, st.pan, "", *d, delegate.guiParamValue(pan), hot && hover.code == StripPan, live);
    // The value runs against the parameter's name: 0.5 and above means mono, so the button is lit
    // for MONO and unlit for STEREO.
    const bool mono = delegate.guiParamValue(slotParamId(us, kSlotStereo)) >= 0.5;
    drawToggle(cr, st.stereo, mono ? "MONO" : "STEREO", mono, hot && hover.code == StripStereo, colour,
               kTintedToggle);
    drawToggle(cr, st.mute, "M", muted, hot && hover.code == StripMute, lumbra::PluginWindow::kMuteRed,
               kSolidToggle);
    drawToggle(cr, st.solo, "S", scene.layerSoloed(s), hot && hover.code == StripSolo, colour, kSolidToggle);
    P[kAccent] = saved;
}

// The dashed ADD column after the strips, lit under the pointer or while
// its menu is open.
void SceneWindow::drawAddColumn(cairo_t* cr) {
    const Rgb* P = spec.palette;
    const Rect& c = addColumn;
    // A menu opened from the tab row does not light the column, since the two share addMenuOpen.
    const bool lit = hover.code == AddColumn || (addMenuOpen && !addMenuFromTab);
    const double dashes[2] = {4, 3};
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_set_line_width(cr, 1);
    roundedRect(cr, c.x + 0.5, c.y + 0.5, c.w - 1, c.h - 1, 5);
    if (lit)
        setColour(cr, kSceneAccent, 0.8);
    else
        setColour(cr, P[kOutline]);
    cairo_stroke(cr);
    // The dash pattern is part of the cairo context, so it would carry over to the strokes that
    // follow unless it is cleared here.
    cairo_set_dash(cr, nullptr, 0, 0);
    const double cx = c.x + c.w / 2;
    // ADD is drawn in the colour that is current after drawPlus, so the two calls belong in this
    // order.
    drawPlus(cr, cx, c.y + c.h / 2 - 10, 7, lit);
    drawText(cr, cx, c.y + c.h / 2 + 16, "ADD", 9, true, Align::Centre);
}

// The scene's own strip at the right, in the scene accent: its gate, the
// channel top, the gain fader with the output meter, WIDTH and the GATE
// lamp.
void SceneWindow::drawMasterChannel(cairo_t* cr) {
    // This works on the shared palette as drawLayerChannel does: the accent is replaced before the
    // channel top is drawn and restored at the end.
    Rgb* P = spec.palette;
    const Rgb saved = P[kAccent];
    const Strip& ms = masterStrip;
    const Rect& mb = ms.body;
    setColour(cr, P[kOutline]);
    cairo_set_line_width(cr, 1);
    cairo_new_path(cr);
    cairo_move_to(cr, mb.x - 8.5, mb.y);
    cairo_line_to(cr, mb.x - 8.5, mb.y + mb.h);
    cairo_stroke(cr);

    setColour(cr, kSceneAccent, 0.9);
    cairo_rectangle(cr, mb.x + 6, mb.y, mb.w - 12, 2.5);
    cairo_fill(cr);
    // The scene goes by slot -1, as in stripParams. The range reaches on to MasterWidth, where a
    // layer's strip stops at StripSolo.
    const bool masterHot = hover.slot == -1 && ((hover.code >= StripHeader && hover.code <= MasterWidth) ||
                                                (hover.code >= Knob && hover.code <= FilterType));
    setColour(cr, masterHot ? P[kBrightText] : P[kLabelText]);
    drawText(cr, mb.x + mb.w / 2, mb.y + 17, "SCENE", 9, true, Align::Centre);
    {
        char gate[48];
        valueText(paramRow(kSceneGate), delegate.guiParamValue(kSceneGate), gate, sizeof gate);
        // 64 bytes are enough: "gate: " takes 6 and the value at most 47, plus the ending zero.
        char text[64];
        std::snprintf(text, sizeof text, "gate: %s", gate);
        setColour(cr, P[kDimText]);
        drawText(cr, mb.x + mb.w / 2, mb.y + 30, text, 8, false, Align::Centre);
    }
    P[kAccent] = kSceneAccent;
    // The scene's strip is passed as live whatever is muted or soloed.
    drawChannelTop(cr, ms, true);
    drawFader(cr, ms.fader, hover.code == MasterFader, true, position(kSceneGain));
    {
        float L = 0, R = 0;
        if (!stillPass) scene.outputPeaks(L, R);
        drawLevelBars(cr, ms.fader, L, R, kSceneAccent);
        char text[64];
        valueText(paramRow(kSceneGain), delegate.guiParamValue(kSceneGain), text, sizeof text);
        setColour(cr, P[kBrightText], 0.9);
        drawText(cr, mb.x + mb.w / 2, ms.fader.y + ms.fader.h + 16, text, 9, false, Align::Centre);
    }
    // The master strip has the same rectangles as a layer's but uses them differently: pan holds
    // the width slider and the stereo button's place holds its label.
    if (const lumbra::ParamDesc* d = paramRow(kSceneWidth))
        drawSlider(cr, ms.pan, "", *d, delegate.guiParamValue(kSceneWidth), hover.code == MasterWidth, true);
    setColour(cr, P[kDimText]);
    drawText(cr, mb.x + mb.w / 2, ms.stereo.y + 13, "WIDTH", 8, true, Align::Centre);
    // The lamp covers the places of M and S and the gap between them, 56 wide on this strip. Its
    // hover argument is fixed to false, so it never lights under the pointer.
    drawToggle(cr, Rect{ms.mute.x, ms.mute.y, ms.solo.x + ms.solo.w - ms.mute.x, ms.mute.h}, "GATE",
               scene.sceneGateOpen(), false, kSceneAccent, kSolidToggle);
    P[kAccent] = saved;
}

// What an empty scene shows between the ADD column and the scene's strip.
void SceneWindow::drawEmptySceneNote(cairo_t* cr) {
    const Rgb* P = spec.palette;
    const Rect& A = mixerArea;
    // Centres the note in the space between the ADD column and the master strip.
    const double x = (addColumn.x + addColumn.w + masterStrip.body.x) / 2;
    const double y = A.y + 0.45 * A.h;
    setColour(cr, P[kLabelText]);
    drawText(cr, x, y, "An empty scene.", 14, true, Align::Centre);
    setColour(cr, P[kDimText]);
    drawText(cr, x, y + 22, "Add rain, thunder, waves, wind, birds, a river, fire, insects or the night",
             10, false, Align::Centre);
    drawText(cr, x, y + 38, "with + -- or pick a scene from the bar at the bottom.", 10, false,
             Align::Centre);
}

// The two peak bars right of a fader: the dark track, then the level
// standing on its bottom (bright above -3 dB). Peaks of 0 draw the track
// alone, as the still layer has it.
void SceneWindow::drawLevelBars(cairo_t* cr, const Rect& fader, float left, float right,
                                const Rgb& colour) {
    const Rgb* P = spec.palette;
    const float peaks[2] = {left, right};
    // The two bars lie 2 units apart, so each pair shares no pixel and fills
    // as one path where it has one colour.
    const double x0 = fader.x + fader.w + 8;
    // Both tracks are one path in one colour, so a single fill draws them.
    setColour(cr, P[kWell]);
    cairo_rectangle(cr, x0, fader.y, 3, fader.h);
    cairo_rectangle(cr, x0 + 5, fader.y, 3, fader.h);
    cairo_fill(cr);
    const Rgb* shade = nullptr;  // of the level bars not yet filled
    for (int k = 0; k < 2; ++k) {
        const double m = peakLevel(peaks[k]) * fader.h;
        // Levels of half a unit or less draw nothing. Put this way round, the test also skips a
        // level that is not a number.
        if (!(m > 0.5)) continue;
        const Rgb* c = peaks[k] > 0.708f ? &P[kBrightText] : &colour;
        // A waiting bar must be filled before the colour changes, because cairo fills with the
        // colour set at the time. With peaks of 0.9 and 0.4 the bright bar is filled here and the
        // other after the loop; two peaks of 0.4 share one fill. Comparing addresses is enough, as
        // there are only two possible shades.
        if (shade && c != shade) {
            cairo_fill(cr);
            shade = nullptr;
        }
        if (!shade) setColour(cr, *c, 0.85);
        shade = c;
        // cairo's y grows downwards, so a bar of 20 in a fader 80 high starts 60 below the top.
        cairo_rectangle(cr, x0 + 5 * k, fader.y + fader.h - m, 3, m);
    }
    if (shade) cairo_fill(cr);
}

// Draws the upper part that layer strips and the scene's strip have in common, from the envelope
// down to the effects bar. It reads the palette's accent, so the caller must have set the strip's
// colour before.
void SceneWindow::drawChannelTop(cairo_t* cr, const Strip& st, bool live) {
    const Rgb* P = spec.palette;
    drawEnvelope(cr, st.envelope, st.slot, live);
    for (const StripKnob& k : st.knobs) {
        const double cx = k.rect.x + k.rect.w / 2;
        const double cy = k.rect.y + 22;
        // A dragged knob stays lit after the pointer leaves it. Testing for -1 first keeps a
        // dragParam of -1 from lighting the knobs that have no parameter.
        const bool hot = (hover.code == Knob && hover.param == k.param) ||
                         (k.param != -1 && k.param == dragParam);
        setColour(cr, hot ? P[kBrightText] : P[kLabelText], k.param == -1 ? 0.35 : live ? 1.0 : 0.6);
        drawText(cr, cx, k.rect.y + 8, k.label, 7, true, Align::Centre);
        // cairo_arc draws a line from the current point to its start, so anything the label left
        // in the path has to go first.
        cairo_new_path(cr);
        // This must be settled before the cast below, which would turn -1 into a huge id.
        if (k.param == -1) {
            cairo_arc(cr, cx, cy, 6.5, 0, 2 * M_PI);
            setColour(cr, P[kOutline]);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            continue;
        }
        const uint32_t id = static_cast<uint32_t>(k.param);
        const lumbra::ParamDesc* d = paramRow(id);
        const double q = position(id);
        // The knob sweeps 270 degrees clockwise from lower left. Position 0 gives 0.75 pi, 0.5
        // gives 1.5 pi, which points straight up, and 1 gives 2.25 pi at lower right.
        const double a = 0.75 * M_PI + 1.5 * M_PI * q;
        cairo_set_line_width(cr, 2.4);
        cairo_arc(cr, cx, cy, 10, 0.75 * M_PI, 2.25 * M_PI);
        setColour(cr, P[kTrack]);
        cairo_stroke(cr);
        cairo_new_path(cr);
        // A parameter whose range goes below zero fills from the top instead of from the left end.
        // At position 0.25 the angle is 1.125 pi, before the top, so the arc has to run backwards;
        // cairo_arc would add a full turn and go the long way round.
        if (d && d->min < -0.0001) {
            if (a >= 1.5 * M_PI)
                cairo_arc(cr, cx, cy, 10, 1.5 * M_PI, a);
            else
                cairo_arc_negative(cr, cx, cy, 10, 1.5 * M_PI, a);
        } else {
            cairo_arc(cr, cx, cy, 10, 0.75 * M_PI, a);
        }
        setColour(cr, live ? P[kAccent] : P[kDimText]);
        cairo_stroke(cr);
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, 6.5, 0, 2 * M_PI);
        setColour(cr, P[kWell]);
        cairo_fill_preserve(cr);
        if (hot)
            setColour(cr, P[kAccent], 0.7);
        else
            setColour(cr, P[kOutline]);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_new_path(cr);
        // The pointer runs from radius 1.5 to 5.5, inside the cap's 6.5, at the same angle as the
        // end of the value arc.
        cairo_move_to(cr, cx + 1.5 * std::cos(a), cy + 1.5 * std::sin(a));
        cairo_line_to(cr, cx + 5.5 * std::cos(a), cy + 5.5 * std::sin(a));
        setColour(cr, P[kBrightText]);
        cairo_set_line_width(cr, 1.6);
        cairo_stroke(cr);
    }
    setColour(cr, P[kOutline]);
    cairo_set_line_width(cr, 1);
    cairo_new_path(cr);
    // The half puts a line one unit thick on the middle of a pixel row, where it stays sharp when
    // the window is not scaled. With the strip's top at 140 the rules fall at 266.5 and 356.5.
    const double y1 = std::floor(st.filterType.y - 6) + 0.5;
    const double y2 = std::floor(st.fader.y - 8) + 0.5;
    cairo_move_to(cr, st.body.x + 12, y1);
    cairo_line_to(cr, st.body.x + st.body.w - 12, y1);
    cairo_move_to(cr, st.body.x + 12, y2);
    cairo_line_to(cr, st.body.x + st.body.w - 12, y2);
    cairo_stroke(cr);

    // The strip keeps the filter box's rectangle but not its parameter, so the id is looked up
    // again. With -1 no box is drawn and its place stays empty.
    const int ft = stripParams(st.slot).filterType;
    if (ft != -1) {
        const Rect& r = st.filterType;
        const bool hot = (hover.code == FilterType && hover.param == ft) || ft == choiceParam;
        drawBox(cr, r, 3, P[kWell], hot, P[kAccent], 0.7);
        char text[64];
        valueText(paramRow(static_cast<uint32_t>(ft)), delegate.guiParamValue(static_cast<uint32_t>(ft)),
                  text, sizeof text);
        setColour(cr, P[kBrightText], live ? 0.9 : 0.55);
        // The text is centred in the width less 10, which leaves the right end to the small
        // triangle.
        drawText(cr, r.x + (r.w - 10) / 2, r.y + 12, text, 8.5, false, Align::Centre);
        const double cx = r.x + r.w - 8;
        const double cy = r.y + r.h / 2;
        setColour(cr, P[kDimText]);
        fillTriangle(cr, cx - 3, cy - 2.1, cx + 3, cy - 2.1, cx, cy + 2.1);
    }

    // A layer's effect chain has the number of its slot, while the scene's has a number of its
    // own, so the strip's -1 has to be translated.
    const int c = st.slot < 0 ? static_cast<int>(kSceneChain) : st.slot;
    const Rect& f = st.fxBar;
    const bool hot = hover.code == FxBar && hover.slot == st.slot;
    drawBox(cr, f, 3, P[kWell], hot, P[kAccent], 0.8);
    const double cw = f.w / kFxKindCount;
    for (int i = 0; i < static_cast<int>(kFxKindCount); ++i) {
        // The cells follow the run order, like the buttons in layoutFxView, so i gives the place
        // and k the kind.
        const int k = kRunOrder[i];
        const double centre = f.x + cw * (i + 0.5);
        if (fxOn(c, k)) {
            roundedRect(cr, centre - cw / 2 + 1.5, f.y + 2, cw - 3, f.h - 4, 2);
            setColour(cr, P[kAccent], live ? 0.85 : 0.4);
            cairo_fill(cr);
            // On a lit cell the letter takes the background colour to stand out from the accent.
            // It is set after the fill, which would otherwise use it too.
            setColour(cr, P[kBackgroundBottom]);
        } else {
            setColour(cr, hot ? P[kLabelText] : P[kDimText], 0.8);
        }
        drawText(cr, centre, f.y + 11.5, fxKind(k).letter, 7.5, true, Align::Centre);
    }
}

}  // namespace lumbrascene
