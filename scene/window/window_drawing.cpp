// Scene window drawing: the frame order, the tab strip, the help line, the
// two scene menus, the two small widgets, the layer strip of a layer page
// and the effects view.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "scene/layers/host_params.h"
#include "scene/layers/layers.h"
#include "scene/window/scene_window_class.h"
#include "scene/tables/table.h"

namespace lumbrascene {

using namespace windowdraw;

namespace {

// Joins a slot's type label and its number within that type, then writes the upper-case form into
// out. The text passes through a 32-byte buffer, so a long label is cut at 31 characters before it
// is converted.
void layerName(int slot, char* out, size_t size) {
    char text[32];
    std::snprintf(text, sizeof text, "%s %d", layerType(slotType(slot)).label, slotInstance(slot));
    lumbra::upperAscii(text, out, size);
}

}  // namespace

// Forgets the still layer altogether. The flags are cleared with the surface so that stillShowsNow
// cannot match against a layer that is gone, and clearing stillTarget makes the next drawFrame
// copy the whole new layer instead of patching the moving parts.
void SceneWindow::dropStill() {
    if (stillLayer) cairo_surface_destroy(stillLayer);
    stillLayer = nullptr;
    stillShown = false;
    stillTarget = nullptr;
}

// Everything the still layer shows apart from the parameter values, which
// are compared one by one.
std::string SceneWindow::stillKeyNow() {
    // Packs page, hover, drag and layer state into one string, so a single comparison tells
    // whether the picture changed. The bars between groups keep neighbouring numbers apart. State
    // that changes what drawWhole paints during the still pass has to be in here, be a parameter
    // value, or come with a new stillEpoch, or the old picture stays up.
    std::string k;
    char text[96];
    std::snprintf(text, sizeof text, "%d %d %d %d %g %d %d %d %d %d %d %d|", page, fxChain,
                  firstStrip, static_cast<int>(scene.sceneGateOpen()), scale, hoverParam,
                  hoverBarItem, dragParam, hover.code, hover.slot, hover.param, hover.part);
    k += text;
    k += helpText;
    for (int s : activeSlots) {
        std::snprintf(text, sizeof text, "|%d %d %d %d %d", s, static_cast<int>(scene.layerMuted(s)),
                      static_cast<int>(scene.layerSoloed(s)), scene.currentPreset(s),
                      static_cast<int>(scene.presetEdited(s)));
        k += text;
    }
    std::snprintf(text, sizeof text, "|%d %d|", scene.currentPreset(-1),
                  static_cast<int>(scene.presetEdited(-1)));
    k += text;
    const std::vector<lumbra::GuiPreset>& list = scene.presets(-1);
    const int i = scene.currentPreset(-1);
    // The current preset can be outside the list, for instance -1, and then no name is added. The
    // name goes in as well as the index, so a rename at the same index still changes the key.
    if (i >= 0 && i < static_cast<int>(list.size())) k += list[static_cast<size_t>(i)].name;
    return k;
}

// True when the still layer is kept for this frame (made afresh when what
// it shows changed); false when the frame must be drawn whole.
bool SceneWindow::stillShowsNow(cairo_t* cr) {
    cairo_surface_t* target = cairo_get_target(cr);
    // Open menus, an open value entry and surfaces other than plain images are drawn whole.
    // Clearing both fields here matters afterwards: the first ordinary frame then rebuilds the
    // layer and copies all of it over what the whole frame left on the target.
    if (overlayShown() || addMenuOpen || choiceParam >= 0 || entryParam >= 0 || !target ||
        cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) {
        stillShown = false;
        stillTarget = nullptr;
        return false;
    }
    const int w = cairo_image_surface_get_width(target);
    const int h = cairo_image_surface_get_height(target);
    // The layer is copied pixel for pixel, so its size has to equal the target's. After a resize
    // it is dropped here and made again below.
    if (stillLayer && (cairo_image_surface_get_width(stillLayer) != w ||
                       cairo_image_surface_get_height(stillLayer) != h))
        dropStill();
    std::string key = stillKeyNow();
    // The input handlers raise stillEpoch on every press, motion, release and overlay key, so
    // those events cause a rebuild even when neither the key nor a parameter shows a difference.
    bool same = stillShown && stillEpochShown == stillEpoch && key == stillKeyShown;
    if (same) {
        // Compares exactly, with no tolerance, and stops at the first difference. Automation from
        // the host that moves one parameter is enough to have the layer redrawn.
        for (uint32_t id = 0; id < stillValues.size(); ++id) {
            if (delegate.guiParamValue(id) != stillValues[id]) {
                same = false;
                break;
            }
        }
    }
    if (same) return true;
    // From here on the layer is new, so the target's pixels no longer lie over it and a partial
    // update would leave old parts standing.
    stillTarget = nullptr;
    if (!stillLayer) stillLayer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    stillValues.resize(spec.paramCount);
    // The values are taken before the drawing. One that changes while the layer is being drawn
    // then differs from its stored copy at the next frame, which brings another rebuild.
    for (uint32_t id = 0; id < spec.paramCount; ++id) stillValues[id] = delegate.guiParamValue(id);
    cairo_t* sc = cairo_create(stillLayer);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // With the caller's matrix the layer is drawn at the same device pixels as the target, which
    // is what lets drawFrame copy it unscaled. The line join is copied too, because a new cairo
    // context starts with its own default.
    cairo_set_matrix(sc, &m);
    cairo_set_line_join(sc, cairo_get_line_join(cr));
    // While this is set, drawWhole leaves out the header and the meter, which drawMoving paints on
    // each frame. It has to be off again before a frame is drawn whole to the real target, or
    // those parts would be missing there.
    stillPass = true;
    drawWhole(sc);
    stillPass = false;
    cairo_destroy(sc);
    cairo_surface_flush(stillLayer);
    stillShown = true;
    stillEpochShown = stillEpoch;
    stillKeyShown = std::move(key);
    return true;
}

// The device pixels the moving parts may touch, a pixel wider on every
// side: the header, the activity meter and the level bars.
std::vector<Rect> SceneWindow::movingPixels(cairo_t* cr) const {
    // This list has to cover everything drawMoving paints. A moving part with no rectangle here
    // would not get the still layer put back under it, and its earlier frames would show through.
    std::vector<Rect> parts{Rect{0, 0, static_cast<double>(width), kHeaderHeight}, meterBox};
    // The level bars appear on the mixer page alone, so the effects view and the layer pages need
    // just the header and the meter.
    if (fxChain == -1 && page < 0) {
        for (const Strip& st : strips)
            parts.push_back(Rect{st.fader.x + st.fader.w + 8, st.fader.y, 8, st.fader.h});
        const Rect& f = masterStrip.fader;
        parts.push_back(Rect{f.x + f.w + 8, f.y, 8, f.h});
    }
    for (Rect& r : parts) {
        double x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
        cairo_user_to_device(cr, &x0, &y0);
        cairo_user_to_device(cr, &x1, &y1);
        // Rounds outward and adds the margin. Device edges at 10.4 and 20.2 give a start of 10 - 1
        // = 9 and a width of 21 - 10 + 2 = 13, so the rectangle runs from 9 to 22.
        r = Rect{std::floor(x0) - 1, std::floor(y0) - 1, std::ceil(x1) - std::floor(x0) + 2,
                 std::ceil(y1) - std::floor(y0) + 2};
    }
    return parts;
}

// Paints one frame in one of two ways: whole, or as a copy of the still layer with the moving
// parts on top. The second way costs little while nothing but the meters changes.
void SceneWindow::drawFrame(cairo_t* cr) {
    if (!stillShowsNow(cr)) {
        drawWhole(cr);
        return;
    }
    // An unchanged still layer means drawWhole did not run and set the preset scope, so it is set
    // here before the header is drawn.
    applyPresetScope();
    cairo_surface_t* target = cairo_get_target(cr);
    // When the surface holds the last frame over this same still layer,
    // only what moves needs the still layer put back under it.
    const bool partial = target == stillTarget;
    const std::vector<Rect> parts = partial ? movingPixels(cr) : std::vector<Rect>{};
    cairo_save(cr);
    // The layer and the rectangles are already in device pixels. Under a scale of 1.5 the layer's
    // pixel 100 would otherwise land at 150.
    cairo_identity_matrix(cr);
    if (partial) {
        cairo_new_path(cr);
        for (const Rect& r : parts) cairo_rectangle(cr, r.x, r.y, r.w, r.h);
        cairo_clip(cr);
    }
    cairo_set_source_surface(cr, stillLayer, 0, 0);
    // The source operator overwrites what is there, so the last frame's bars are replaced and not
    // blended with.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    // Brings back the scaled matrix for drawMoving and also lifts the clip. The moving parts are
    // therefore not held inside the rectangles and have to keep within them on their own.
    cairo_restore(cr);
    drawMoving(cr);
    // Remembered after the frame is finished. stillShowsNow clears it whenever the layer is
    // rebuilt or the frame is drawn whole, so a match means the last frame was a copy of this same
    // layer onto this surface.
    stillTarget = target;
}

void SceneWindow::drawMoving(cairo_t* cr) {
    // Over the still layer's plain background: the header is drawn whole
    // here, its ornament under its titles.
    drawHeader(cr);
    drawMeter(cr);
    if (fxChain != -1 || page >= 0) return;
    for (const Strip& st : strips) {
        // Both peaks start at zero and are filled in by the scene for this strip's slot; the bars
        // then take the colour of the layer's type.
        float l = 0, r = 0;
        scene.layerPeaks(st.slot, l, r);
        drawLevelBars(cr, st.fader, l, r, layerType(slotType(st.slot)).colour);
    }
    float l = 0, r = 0;
    scene.outputPeaks(l, r);
    drawLevelBars(cr, masterStrip.fader, l, r, kSceneAccent);
}

// Paints from back to front: background, tabs, page contents, preset bar, help line and last the
// overlays, which have to cover the rest. It serves the real target and, with stillPass set, the
// still layer.
void SceneWindow::drawWhole(cairo_t* cr) {
    applyPresetScope();
    const int scope = proxy.presetTarget;
    drawBackground(cr);
    if (!stillPass) drawHeader(cr);
    drawTabs(cr);
    if (fxChain != -1) {
        drawFxView(cr);
    } else {
        for (const Panel& p : panels) drawPanel(cr, p);
        if (!stillPass) drawMeter(cr);
        if (page < 0)
            drawSceneMixer(cr);
        else
            drawLayerStrip(cr);
    }
    // The preset target is switched between the next calls: -1 makes the preset bar speak for the
    // whole scene, and the page's own slot is used for the help line. The saved scope goes back
    // before the browser and the save dialog are drawn, since those may be open for a single
    // layer.
    proxy.presetTarget = -1;
    drawPresetBar(cr);
    proxy.presetTarget = page;
    drawSceneHelpLine(cr);
    proxy.presetTarget = scope;
    if (browserOpen) drawBrowser(cr);
    if (menuParam != -1) drawMenu(cr);
    if (addMenuOpen) drawAddMenu(cr);
    if (choiceParam != -1) drawTypeMenu(cr);
    if (dialogOpen) drawSaveDialog(cr);
}

void SceneWindow::drawTabs(cairo_t* cr) {
    const Rgb* P = spec.palette;
    {
        const Rect& r = sceneTab;
        const bool selected = page < 0;
        const bool hot = hover.code == PageTab && hover.slot == -1;
        drawTabBox(cr, r, kSceneAccent, selected, hot);
        cairo_save(cr);
        // The clip cuts the word at the edge of a narrow tab, so it cannot run into the next one.
        cairo_rectangle(cr, r.x, r.y, r.w - 6, r.h);
        cairo_clip(cr);
        setColour(cr, selected || hot ? P[kBrightText] : P[kLabelText]);
        drawText(cr, r.x + r.w / 2, r.y + 18, "SCENE", 9.5, true, Align::Centre);
        cairo_restore(cr);
    }
    for (const Tab& t : tabs) {
        const Rect& r = t.rect;
        const Rgb& colour = layerType(slotType(t.slot)).colour;
        const bool selected = t.slot == page;
        // The cross lies on the tab but has its own hit code. Counting both as hot keeps the tab
        // lit, and the cross visible, while the pointer moves from one to the other.
        const bool hot = (hover.code == PageTab || hover.code == TabClose) && hover.slot == t.slot;
        drawTabBox(cr, r, colour, selected, hot);
        // An arc is joined by a line to any current point in the path, so the path is emptied
        // before the dot is drawn.
        cairo_new_path(cr);
        cairo_arc(cr, r.x + 11, r.y + r.h / 2, 3.5, 0, 2 * M_PI);
        setColour(cr, colour, 0.9);
        cairo_fill(cr);
        char label[32];
        layerName(t.slot, label, sizeof label);
        cairo_save(cr);
        cairo_rectangle(cr, r.x, r.y, r.w - 18, r.h);
        cairo_clip(cr);
        setColour(cr, selected || hot ? P[kBrightText] : P[kLabelText]);
        drawText(cr, r.x + 20, r.y + 18, label, 9.5, true, Align::Left);
        cairo_restore(cr);
        // The width limit of 70 is the same one hitAt uses for the cross. Change both together, or
        // a cross would be drawn that does not answer, or answer without being drawn.
        if (selected && hot && r.w >= 70) {
            const double cx = t.close.x + t.close.w / 2;
            const double cy = t.close.y + t.close.h / 2;
            cairo_new_path(cr);
            cairo_move_to(cr, cx - 3.5, cy - 3.5);
            cairo_line_to(cr, cx + 3.5, cy + 3.5);
            cairo_move_to(cr, cx + 3.5, cy - 3.5);
            cairo_line_to(cr, cx - 3.5, cy + 3.5);
            cairo_set_line_width(cr, 1.5);
            setColour(cr, hover.code == TabClose ? lumbra::PluginWindow::kMuteRed : P[kDimText]);
            cairo_stroke(cr);
        }
    }
    const Rect& a = addTab;
    // Stays lit while the menu it opened is up. A menu opened from the mixer's add column does not
    // light it, which is what addMenuFromTab tells apart.
    const bool lit = hover.code == AddTab || (addMenuOpen && addMenuFromTab);
    drawBox(cr, a, 4, P[kWell], lit, kSceneAccent, 0.8);
    drawPlus(cr, a.x + a.w / 2, a.y + a.h / 2, 5, lit);
}

// Finds one text for the line, in this order: a value dragged outside the panel cells, the value
// under the pointer, the hovered target's help text, and last the plugin window's own help line.
void SceneWindow::drawSceneHelpLine(cairo_t* cr) {
    const Rgb* P = spec.palette;
    int param = -1;
    bool onCell = false;
    // A value dragged in a panel cell is not taken up here. The choice then falls to the hovered
    // target, and with none to the plugin window's line.
    for (const lumbra::Cell& c : cells)
        if (static_cast<int>(c.param) == dragParam) onCell = true;
    if (dragParam != -1 && !onCell) {
        param = dragParam;
    } else {
        // Converts hover.slot to unsigned, so it may be called only for hits that carry a real
        // slot. The cases below that use it are strip and layer targets; the master ones name
        // their parameters directly.
        const auto slotRow = [&](uint32_t k) {
            return static_cast<int>(slotParamId(static_cast<uint32_t>(hover.slot), k));
        };
        switch (hover.code) {
        case StripFader:
        case LayerLevel: param = slotRow(kSlotLevel); break;
        case StripPan:
        case LayerPan: param = slotRow(kSlotPan); break;
        case LayerShots: param = slotRow(kSlotShotRate); break;
        case MasterFader: param = kSceneGain; break;
        case MasterWidth: param = kSceneWidth; break;
        case Knob:
        case EnvSegment:
        case FilterType: param = hover.param; break;
        default: break;
        }
    }
    const double y = helpLineTop + 16;
    const lumbra::ParamDesc* d = param >= 0 ? paramRow(static_cast<uint32_t>(param)) : nullptr;
    if (d) {
        char value[64];
        // A value that cannot be put into words shows as two dashes, so the name still appears.
        if (!lumbra::paramValueToText(*d, delegate.guiParamValue(static_cast<uint32_t>(param)), value,
                                      sizeof value))
            std::snprintf(value, sizeof value, "--");
        char text[160];
        std::snprintf(text, sizeof text, "%s  %s", d->name ? d->name : "", value);
        // A cut inside a character would leave broken UTF-8 behind.
        text[lumbra::utf8CutLength(text, std::strlen(text))] = '\0';
        setColour(cr, P[kAccent]);
        drawText(cr, 16, y, text, 10, true, Align::Left);
        // The description starts 14 units after the measured end of the name and value, so it
        // moves along as the value text grows or shrinks.
        const double x = 16 + lumbra::textWidth(cr, text, 10, true) + 14;
        // For an envelope segment the hint on how to drag it takes the place of the parameter's
        // description, as long as there is one.
        const std::string more =
            hover.code == EnvSegment && !helpText.empty() ? helpText : (d->description ? d->description : "");
        setColour(cr, P[kDimText]);
        drawText(cr, x, y, more.c_str(), 10, false, Align::Left);
        return;
    }
    if (!helpText.empty()) {
        setColour(cr, P[kDimText]);
        drawText(cr, 16, y, helpText.c_str(), 10, false, Align::Left);
        return;
    }
    drawHelpLine(cr);
}

// Draws the panel, then a row for each layer type with its count of layers in use. The row
// rectangles are worked out again in pressAddMenu and onMotion, so a change to their size or
// offset has to be made in all three.
void SceneWindow::drawAddMenu(cairo_t* cr) {
    const Rgb* P = spec.palette;
    const Rect m = addMenuPanel();
    roundedRect(cr, m.x, m.y, m.w, m.h, 5);
    setColour(cr, P[kPanelFill]);
    cairo_fill_preserve(cr);
    setColour(cr, kSceneAccent, 0.5);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    setColour(cr, P[kDimText]);
    drawText(cr, m.x + 10, m.y + 17, "ADD A LAYER", 9, true, Align::Left);
    for (int t = 0; t < kLayerTypeCount; ++t) {
        const LayerType& type = layerType(t);
        const Rect r{m.x + 4, m.y + 26 + 24.0 * t, 252, 24};
        int n = 0;
        // The slots of one type lie side by side, from its first slot up to the first of the next
        // type. For the last type this asks firstSlotOf for one past the end, so that call has to
        // give the total number of slots.
        for (int s = firstSlotOf(t); s < firstSlotOf(t + 1); ++s)
            if (scene.layerActive(s)) ++n;
        const bool full = n >= static_cast<int>(kInstancesPerType);
        // A type with no free slot is dimmed and does not light up, in step with pressAddMenu,
        // which ignores a press on it.
        const bool hot = !full && addMenuHover == t;
        if (hot) {
            roundedRect(cr, r.x, r.y, r.w, r.h, 3);
            setColour(cr, type.colour, 0.18);
            cairo_fill(cr);
        }
        cairo_new_path(cr);
        cairo_arc(cr, r.x + 10, r.y + 12, 4, 0, 2 * M_PI);
        setColour(cr, type.colour, full ? 0.3 : 0.95);
        cairo_fill(cr);
        setColour(cr, P[kBrightText], full ? 0.35 : hot ? 1.0 : 0.85);
        drawText(cr, r.x + 22, r.y + 16, type.label, 10.5, true, Align::Left);
        setColour(cr, P[kDimText], full ? 0.6 : 1.0);
        drawText(cr, r.x + 92, r.y + 16, type.name, 9.5, false, Align::Left);
        char count[16];
        std::snprintf(count, sizeof count, "%d / %d", n, static_cast<int>(kInstancesPerType));
        drawText(cr, r.x + 244, r.y + 16, count, 9, false, Align::Right);
    }
}

// Lists the labels of the parameter in choiceParam, 20 units a row, inside the rectangle
// typeMenuPanel gives. pressTypeMenu and onMotion use the same row geometry to find the row under
// the pointer.
void SceneWindow::drawTypeMenu(cairo_t* cr) {
    const Rgb* P = spec.palette;
    const lumbra::ParamDesc* d = paramRow(static_cast<uint32_t>(choiceParam));
    if (!d) return;
    const Rect m = typeMenuPanel();
    roundedRect(cr, m.x, m.y, m.w, m.h, 5);
    setColour(cr, P[kPanelFill]);
    cairo_fill_preserve(cr);
    setColour(cr, choiceColour, 0.5);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // Rounds to the nearest label index: a value of 1.6 becomes floor(2.1) = 2 and marks the third
    // row.
    const int current =
        static_cast<int>(std::floor(delegate.guiParamValue(static_cast<uint32_t>(choiceParam)) + 0.5));
    for (uint32_t i = 0; i < d->labelCount; ++i) {
        const Rect r{m.x + 4, m.y + 4 + 20.0 * i, m.w - 8, 20};
        const bool hot = choiceHover == static_cast<int>(i);
        const bool cur = current == static_cast<int>(i);
        if (hot || cur) {
            roundedRect(cr, r.x, r.y, r.w, r.h, 3);
            setColour(cr, choiceColour, hot ? 0.2 : 0.1);
            cairo_fill(cr);
        }
        if (cur)
            setColour(cr, choiceColour, hot ? 1.0 : 0.85);
        else
            setColour(cr, P[kBrightText], hot ? 1.0 : 0.85);
        drawText(cr, r.x + 8, r.y + 14, d->labels[i] ? d->labels[i] : "", 10, cur, Align::Left);
    }
}

void SceneWindow::drawBox(cairo_t* cr, const Rect& r, double radius, const Rgb& fill, bool hot, const Rgb& hotEdge,
                          double hotAlpha) {
    roundedRect(cr, r.x, r.y, r.w, r.h, radius);
    setColour(cr, fill);
    // The path is kept after the fill so that the same outline can be stroked.
    cairo_fill_preserve(cr);
    if (hot)
        setColour(cr, hotEdge, hotAlpha);
    else
        setColour(cr, spec.palette[kOutline]);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void SceneWindow::drawPlus(cairo_t* cr, double cx, double cy, double arm, bool lit) {
    cairo_new_path(cr);
    cairo_move_to(cr, cx - arm, cy);
    cairo_line_to(cr, cx + arm, cy);
    cairo_move_to(cr, cx, cy - arm);
    cairo_line_to(cr, cx, cy + arm);
    cairo_set_line_width(cr, 1.6);
    if (lit)
        setColour(cr, kSceneAccent);
    else
        setColour(cr, spec.palette[kLabelText]);
    cairo_stroke(cr);
}

void SceneWindow::drawTabBox(cairo_t* cr, const Rect& r, const Rgb& colour, bool selected, bool hot) {
    // A selected tab gets the coloured edge whether or not the pointer is on it, only stronger, at
    // 0.9 against 0.6. The fill changes from the well colour to the panel colour as well.
    drawBox(cr, r, 4, selected ? spec.palette[kPanelFill] : spec.palette[kWell], selected || hot, colour,
            selected ? 0.9 : 0.6);
    if (selected) {
        setColour(cr, colour);
        cairo_rectangle(cr, r.x + 4, r.y + r.h - 3, r.w - 8, 2);
        cairo_fill(cr);
    }
}

void SceneWindow::drawBarButton(cairo_t* cr, const Rect& r, bool hot) {
    drawBox(cr, r, 4, spec.palette[kPanelFill], hot, spec.palette[kAccent], 0.7);
}

// Draws the controls of the layer whose page is open. It needs page to be a slot number, since it
// is converted to unsigned for the parameter ids; drawWhole calls it only when page is zero or
// more.
void SceneWindow::drawLayerStrip(cairo_t* cr) {
    const Rgb* P = spec.palette;
    const int s = page;
    const LayerType& type = layerType(slotType(s));
    const uint32_t us = static_cast<uint32_t>(s);
    char text[160];

    lumbra::upperAscii(type.name, text, 32);
    setColour(cr, P[kDimText]);
    drawText(cr, 16, 131, text, 9, true, Align::Left);

    const auto arrow = [&](const Rect& r, bool hot, bool left) {
        drawBarButton(cr, r, hot);
        const double cx = r.x + r.w / 2;
        const double cy = r.y + r.h / 2;
        setColour(cr, hot ? P[kAccent] : P[kLabelText]);
        if (left)
            fillTriangle(cr, cx + 3.15, cy - 4.5, cx + 3.15, cy + 4.5, cx - 3.15, cy);
        else
            fillTriangle(cr, cx - 3.15, cy - 4.5, cx - 3.15, cy + 4.5, cx + 3.15, cy);
    };
    arrow(layerPrev, hover.code == LayerPrev, true);
    arrow(layerNext, hover.code == LayerNext, false);

    {
        const Rect& r = layerPresetName;
        // The button stays lit while the browser is open for a layer, which a presetScope other
        // than -1 shows. SAVE below does the same with its dialog.
        drawBarButton(cr, r, hover.code == LayerPresetName || (browserOpen && presetScope != -1));
        const std::vector<lumbra::GuiPreset>& list = scene.presets(s);
        const int i = scene.currentPreset(s);
        const bool edited = scene.presetEdited(s);
        // An index outside the list means no preset is loaded, and the name reads Init. The star
        // marks settings changed since then.
        if (i >= 0 && i < static_cast<int>(list.size()))
            std::snprintf(text, sizeof text, "%s%s", list[static_cast<size_t>(i)].name.c_str(),
                          edited ? " *" : "");
        else
            std::snprintf(text, sizeof text, "%s", edited ? "Init *" : "Init");
        text[lumbra::utf8CutLength(text, std::strlen(text))] = '\0';
        cairo_save(cr);
        // The clip ends 22 units before the right edge. The small triangle spans 16 to 8 units
        // from that edge, so a long name cannot run under it.
        cairo_rectangle(cr, r.x + 4, r.y, r.w - 26, r.h);
        cairo_clip(cr);
        setColour(cr, P[kAccent]);
        drawText(cr, r.x + (r.w - 14) / 2, r.y + 21, text, 12, true, Align::Centre);
        cairo_restore(cr);
        const double cx = r.x + r.w - 12;
        const double cy = r.y + r.h / 2;
        setColour(cr, P[kDimText]);
        fillTriangle(cr, cx - 4, cy - 2.8, cx + 4, cy - 2.8, cx, cy + 2.8);
    }
    {
        const bool hot = hover.code == LayerSave || (dialogOpen && presetScope != -1);
        drawBarButton(cr, layerSave, hot);
        setColour(cr, hot ? P[kAccent] : P[kLabelText]);
        drawText(cr, layerSave.x + layerSave.w / 2, layerSave.y + 20, "SAVE", 10, true, Align::Centre);
    }
    // As soon as one layer is soloed, solo alone decides and mute is not looked at: a layer that
    // is both muted and soloed counts as audible. The result dims the envelope, level and pan.
    const bool audible = anySoloed() ? scene.layerSoloed(s) : !scene.layerMuted(s);

    setColour(cr, P[kDimText]);
    drawText(cr, layerShape.x - 8, 130, "SHAPE", 8.5, true, Align::Right);
    drawEnvelope(cr, layerShape, s, audible);

    {
        int n = 0;
        for (int k = 0; k < static_cast<int>(kFxKindCount); ++k)
            if (fxOn(s, k)) ++n;
        const bool hot = hover.code == LayerFx;
        drawBarButton(cr, layerFxButton, hot);
        char label[16];
        if (n > 0)
            std::snprintf(label, sizeof label, "FX %d", n);
        else
            std::snprintf(label, sizeof label, "FX");
        setColour(cr, n > 0 || hot ? P[kAccent] : P[kLabelText]);
        drawText(cr, layerFxButton.x + layerFxButton.w / 2, layerFxButton.y + 20, label, 10, true,
                 Align::Centre);
    }
    const auto slider = [&](const Rect& r, const char* label, uint32_t k, bool hot, bool enabled) {
        setColour(cr, P[kDimText]);
        drawText(cr, r.x - 8, 130, label, 8.5, true, Align::Right);
        const uint32_t id = slotParamId(us, k);
        if (const lumbra::ParamDesc* d = paramRow(id))
            drawSlider(cr, r, "", *d, delegate.guiParamValue(id), hot, enabled);
    };
    slider(layerLevel, "LEVEL", kSlotLevel, hover.code == LayerLevel, audible);
    slider(layerPan, "PAN", kSlotPan, hover.code == LayerPan, audible);
    {
        // The parameter runs the other way from its name: 0.5 or more means mono, and that is the
        // state in which the toggle lights.
        const bool mono = delegate.guiParamValue(slotParamId(us, kSlotStereo)) >= 0.5;
        drawToggle(cr, layerStereo, mono ? "MONO" : "STEREO", mono, hover.code == LayerStereo, P[kAccent],
                   kTintedToggle);
    }
    // Only types with a shot level parameter have this slider. It is passed as enabled at all
    // times, so muting does not dim it.
    if (type.shotLevelParam != -1) slider(layerShots, "SHOTS", kSlotShotRate, hover.code == LayerShots, true);
    drawToggle(cr, layerMute, "M", scene.layerMuted(s), hover.code == LayerMute, lumbra::PluginWindow::kMuteRed,
               kSolidToggle);
    drawToggle(cr, layerSolo, "S", scene.layerSoloed(s), hover.code == LayerSolo, P[kAccent], kSolidToggle);
    {
        const bool hot = hover.code == LayerRemove;
        // Drawn as not hot so that the usual accent edge stays away; the red edge is stroked over
        // the box instead.
        drawBarButton(cr, layerRemove, false);
        if (hot) {
            roundedRect(cr, layerRemove.x, layerRemove.y, layerRemove.w, layerRemove.h, 4);
            setColour(cr, lumbra::PluginWindow::kMuteRed, 0.8);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        if (hot)
            setColour(cr, lumbra::PluginWindow::kMuteRed);
        else
            setColour(cr, P[kLabelText]);
        drawText(cr, layerRemove.x + layerRemove.w / 2, layerRemove.y + 20, "REMOVE", 10, true,
                 Align::Centre);
    }
}

void SceneWindow::drawFxView(cairo_t* cr) {
    const Rgb* P = spec.palette;
    const int c = fxChain;
    for (size_t i = 0; i < panels.size(); ++i) {
        const int kind = i < fxPanelKinds.size() ? static_cast<int>(fxPanelKinds[i]) : 0;
        if (fxOn(c, kind)) {
            drawPanel(cr, panels[i]);
        } else {
            // A switched-off effect's panel is drawn into a group first and then faded in one go.
            // Fading each shape on its own would let the ones beneath show through wherever they
            // overlap.
            cairo_push_group(cr);
            drawPanel(cr, panels[i]);
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, 0.45);
        }
    }
    if (!stillPass) drawMeter(cr);
    setColour(cr, P[kDimText]);
    drawText(cr, 16, 131, "EFFECTS", 9, true, Align::Left);
    char name[48];
    // Chain numbers are slot numbers, apart from kSceneChain, which stands for the effects on the
    // whole scene and has no layer type to look up.
    if (c == static_cast<int>(kSceneChain)) {
        std::snprintf(name, sizeof name, "SCENE");
    } else {
        char text[48];
        std::snprintf(text, sizeof text, "%s %d", layerType(slotType(c)).label, slotInstance(c));
        lumbra::upperAscii(text, name, sizeof name);
    }
    setColour(cr, P[kAccent]);
    drawText(cr, 82, 131, name, 12, true, Align::Left);
    setColour(cr, P[kDimText]);
    drawText(cr, 266, 131, "CHAIN", 8.5, true, Align::Right);
    const auto kindHot = [&](int k) { return hover.code == FxSwitch && hover.part == k; };
    bool firstButton = true;
    for (int k : kRunOrder) {
        const Rect& r = fxKindButtons[k];
        if (!firstButton) {
            // The small arrow between two buttons is centred 9 units left of the button it points
            // to. Together the arrows show the running order of the effects, and the first button
            // has none before it.
            const double m = r.y + r.h / 2;
            setColour(cr, P[kDimText]);
            fillTriangle(cr, r.x - 11.1, m - 3, r.x - 11.1, m + 3, r.x - 6.9, m);
        }
        firstButton = false;
        char label[32];
        lumbra::upperAscii(fxKind(k).name, label, sizeof label);
        drawToggle(cr, r, label, fxOn(c, k), kindHot(k), P[kAccent], kTintedToggle);
    }
    {
        const bool hot = hover.code == FxBack;
        drawBarButton(cr, fxBack, hot);
        setColour(cr, hot ? P[kAccent] : P[kLabelText]);
        drawText(cr, fxBack.x + fxBack.w / 2, fxBack.y + 20, "BACK", 10, true, Align::Centre);
    }
    // These switches come after the panels so that they lie on top and keep full strength over a
    // faded one. The buttons are indexed by effect kind, not by the panel's position.
    for (size_t i = 0; i < panels.size() && i < fxPanelKinds.size(); ++i) {
        const int k = static_cast<int>(fxPanelKinds[i]);
        const bool on = fxOn(c, k);
        drawToggle(cr, fxOnButtons[k], on ? "ON" : "OFF", on, kindHot(k), P[kAccent], kTintedToggle);
    }
}

}  // namespace lumbrascene
