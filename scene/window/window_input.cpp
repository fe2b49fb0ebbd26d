// Scene window input: the hit test, presses, wheel steps, drags, motion,
// keys, the help texts of hovered targets and the two menus' rectangles.
// Whatever lies on no scene target, and everything while one of the plugin
// window's overlays is open, goes to the plugin window.
#include <algorithm>
#include <cmath>

#include "scene/layers/host_params.h"
#include "scene/layers/layers.h"
#include "scene/window/scene_window_class.h"
#include "scene/tables/table.h"

namespace lumbrascene {

using lumbra::Rect;
using lumbra::rectContains;

namespace {

// Makes a thin target easier to hit without changing how it is drawn. With d = 6, a fader from 100
// to 110 answers from 94 to 116.
Rect widenX(const Rect& r, double d) { return Rect{r.x - d, r.y, r.w + 2 * d, r.h}; }
Rect widenY(const Rect& r, double d) { return Rect{r.x, r.y - d, r.w, r.h + 2 * d}; }

// This and the next three return signed ids, so that callers can use -1 for no parameter. The slot
// is converted to unsigned, so the master strip's -1 must not be passed in.
int levelId(int slot) { return static_cast<int>(slotParamId(static_cast<uint32_t>(slot), kSlotLevel)); }
int panId(int slot) { return static_cast<int>(slotParamId(static_cast<uint32_t>(slot), kSlotPan)); }
int stereoId(int slot) { return static_cast<int>(slotParamId(static_cast<uint32_t>(slot), kSlotStereo)); }
int shotsId(int slot) { return static_cast<int>(slotParamId(static_cast<uint32_t>(slot), kSlotShotRate)); }

}  // namespace

// A layer's preset scope lasts only as long as the browser or the save dialog is open; after that
// the target falls back to the scene, -1. The handlers call this before their work and again after
// calls that may have closed one of the two.
void SceneWindow::applyPresetScope() {
    if (!browserOpen && !dialogOpen) presetScope = -1;
    proxy.presetTarget = presetScope;
}

// A negative slot stands for the master strip. For a slot with no strip in the current layout the
// result is null, which callers have to check.
const SceneWindow::Strip* SceneWindow::stripOf(int slot) const {
    if (slot < 0) return &masterStrip;
    for (const Strip& s : strips)
        if (s.slot == slot) return &s;
    return nullptr;
}

// Turns a pointer position over an envelope drawing into the stage it lies on. Only x counts, so a
// press anywhere above or below the curve takes the stage at that point.
SceneWindow::Hit SceneWindow::envelopeHit(const Rect& r, int slot, double x) const {
    const StripParams p = stripParams(slot);
    const EnvShape e = envShape(spec.params, delegate, p, r);
    const double* X = e.edges;
    int seg;
    // The five edges bound four stages, and a stage of no width is passed over. With edges 0, 0,
    // 30, 60, 90 the attack is empty, so x = 0 gives stage 1. Beyond the third edge the release is
    // taken, or the sustain when the release has no width.
    if (X[1] > X[0] && x <= X[1])
        seg = 0;
    else if (X[1] < X[2] && x <= X[2])
        seg = 1;
    else if (X[2] < X[3] && x <= X[3])
        seg = 2;
    else
        seg = X[3] < X[4] ? 3 : 2;
    // Stage 2 stands for the sustain level while the other three stand for curve shapes. A stage
    // whose parameter is negative cannot be edited and gives no hit.
    const int ids[4] = {p.attackCurve, p.decayCurve, p.sustain, p.releaseCurve};
    if (ids[seg] < 0) return Hit{};
    return Hit{EnvSegment, slot, ids[seg], seg};
}

// Tests the controls that layer strips and the master strip have in common. Inside the envelope
// box the answer is final, even when envelopeHit finds nothing to edit there.
SceneWindow::Hit SceneWindow::channelHit(const Strip& st, double x, double y) const {
    if (rectContains(st.envelope, x, y)) return envelopeHit(st.envelope, st.slot, x);
    if (rectContains(st.fxBar, x, y)) return Hit{FxBar, st.slot, -1, -1};
    for (const StripKnob& k : st.knobs)
        if (k.param != -1 && rectContains(k.rect, x, y)) return Hit{Knob, st.slot, k.param, -1};
    const int ft = stripParams(st.slot).filterType;
    if (ft != -1 && rectContains(st.filterType, x, y)) return Hit{FilterType, st.slot, ft, -1};
    return Hit{};
}

// Finds the one target at a point, in window units, without changing anything. The tab strip comes
// first because it is present on every page; then just one of the effects view, the mixer and the
// layer page is searched, so targets of a hidden page cannot answer.
SceneWindow::Hit SceneWindow::hitAt(double x, double y) const {
    if (rectContains(sceneTab, x, y)) return Hit{PageTab, -1, -1, -1};
    for (const Tab& t : tabs) {
        if (!rectContains(t.rect, x, y)) continue;
        // The cross answers on the selected tab alone, and only from a width of 70, the same
        // limits under which drawTabs shows it. It is tested before the rest of the tab, which
        // would otherwise swallow it.
        if (t.slot == page && t.rect.w >= 70 && rectContains(t.close, x, y))
            return Hit{TabClose, t.slot, -1, -1};
        return Hit{PageTab, t.slot, -1, -1};
    }
    if (rectContains(addTab, x, y)) return Hit{AddTab, -1, -1, -1};
    if (fxChain >= 0) {
        if (rectContains(fxBack, x, y)) return Hit{FxBack, -1, -1, -1};
        for (int k = 0; k < static_cast<int>(kFxKindCount); ++k) {
            // The button in the row and the ON/OFF button on the panel give the same hit, so both
            // light and act together. The hit carries the kind's first parameter, which is its
            // switch, and the kind itself as part.
            if (rectContains(fxKindButtons[k], x, y) || rectContains(fxOnButtons[k], x, y))
                return Hit{FxSwitch, -1,
                           static_cast<int>(fxParamId(static_cast<uint32_t>(fxChain), fxKind(k).first)), k};
        }
        return Hit{};
    }
    if (page < 0) {
        // The arrows count only when they have a width, so one left without room in the layout
        // takes no presses.
        if (scrollLeft.w > 0 && rectContains(scrollLeft, x, y)) return Hit{ScrollLeft, -1, -1, -1};
        if (scrollRight.w > 0 && rectContains(scrollRight, x, y)) return Hit{ScrollRight, -1, -1, -1};
        for (const Strip& st : strips) {
            if (!rectContains(st.body, x, y)) continue;
            const Hit h = channelHit(st, x, y);
            if (h.code != None) return h;
            // The widened fader reaches over its neighbours, so it is tested after the envelope,
            // effects bar, knobs and filter box, which win where they overlap, but before pan and
            // the buttons.
            if (rectContains(widenX(st.fader, 6), x, y)) return Hit{StripFader, st.slot, -1, -1};
            if (rectContains(st.pan, x, y)) return Hit{StripPan, st.slot, -1, -1};
            if (rectContains(st.stereo, x, y)) return Hit{StripStereo, st.slot, -1, -1};
            if (rectContains(st.mute, x, y)) return Hit{StripMute, st.slot, -1, -1};
            if (rectContains(st.solo, x, y)) return Hit{StripSolo, st.slot, -1, -1};
            if (rectContains(st.header, x, y)) return Hit{StripHeader, st.slot, -1, -1};
            // A point inside a strip but on none of its controls ends the search, so nothing
            // behind the strip is hit.
            return Hit{};
        }
        if (rectContains(addColumn, x, y)) return Hit{AddColumn, -1, -1, -1};
        if (rectContains(masterStrip.body, x, y)) {
            const Hit h = channelHit(masterStrip, x, y);
            if (h.code != None) return h;
        }
        if (rectContains(widenX(masterStrip.fader, 6), x, y)) return Hit{MasterFader, -1, -1, -1};
        // The master strip's pan rectangle holds the scene's width control, hence the different
        // code.
        if (rectContains(masterStrip.pan, x, y)) return Hit{MasterWidth, -1, -1, -1};
        return Hit{};
    }
    const int s = page;
    if (rectContains(layerPrev, x, y)) return Hit{LayerPrev, s, -1, -1};
    if (rectContains(layerPresetName, x, y)) return Hit{LayerPresetName, s, -1, -1};
    if (rectContains(layerNext, x, y)) return Hit{LayerNext, s, -1, -1};
    if (rectContains(layerSave, x, y)) return Hit{LayerSave, s, -1, -1};
    if (rectContains(layerShape, x, y)) return envelopeHit(layerShape, s, x);
    if (rectContains(layerFxButton, x, y)) return Hit{LayerFx, s, -1, -1};
    // The sliders lie flat, so they are widened above and below, where the upright faders are
    // widened sideways.
    if (rectContains(widenY(layerLevel, 6), x, y)) return Hit{LayerLevel, s, -1, -1};
    if (rectContains(widenY(layerPan, 6), x, y)) return Hit{LayerPan, s, -1, -1};
    if (rectContains(layerStereo, x, y)) return Hit{LayerStereo, s, -1, -1};
    if (layerShots.w > 0 && rectContains(widenY(layerShots, 6), x, y)) return Hit{LayerShots, s, -1, -1};
    if (rectContains(layerMute, x, y)) return Hit{LayerMute, s, -1, -1};
    if (rectContains(layerSolo, x, y)) return Hit{LayerSolo, s, -1, -1};
    if (rectContains(layerRemove, x, y)) return Hit{LayerRemove, s, -1, -1};
    return Hit{};
}

Rect SceneWindow::addMenuPanel() const {
    const double W = geometry().width;
    const double H = geometry().height;
    const Rect& a = addMenuAnchor;
    Rect m{a.x, a.y + a.h + 4, 260, 246};
    // The panel's right edge may reach W + 16 at most. With W = 900 and an anchor at 700 it would
    // end at 960, so it is moved left to start at 656.
    if (m.x + 260 > W + 16) m.x = W + 16 - 260;
    if (m.y + 246 > H - 8) m.y = std::max(a.y + 40, 66.0);
    return m;
}

// Gives the one rectangle that drawing, pressing and hovering all work from, so the three cannot
// drift apart. It is computed afresh from the anchor and the label count on each call.
Rect SceneWindow::typeMenuPanel() const {
    const double W = geometry().width;
    const double H = geometry().height;
    const Rect& a = choiceAnchor;
    const lumbra::ParamDesc* d = choiceParam >= 0 ? paramRow(static_cast<uint32_t>(choiceParam)) : nullptr;
    const double n = d ? d->labelCount : 0;
    // The menu is at least 96 wide and centred on its box: over a box 60 wide it starts 18 units
    // further left. Five labels make it 8 + 100 = 108 high.
    const double w = std::max(96.0, a.w);
    const double h = 8 + 20 * n;
    Rect m{a.x + (a.w - w) / 2, a.y + a.h + 3, w, h};
    // When it does not fit below the box it opens above, its lower edge 3 units over the box.
    if (m.y + h > H - 8) m.y = a.y - 3 - h;
    if (m.x > W + 16 - w) m.x = W + 16 - w;
    return m;
}

// Gives the parameter a hit would drag or step, or -1 for buttons and empty space. The filter type
// is left out because it is picked from a menu; onMotion adds it for hovering.
int SceneWindow::valueParamOf(const Hit& h) const {
    switch (h.code) {
    case StripFader:
    case LayerLevel: return levelId(h.slot);
    case StripPan:
    case LayerPan: return panId(h.slot);
    case MasterFader: return kSceneGain;
    case MasterWidth: return kSceneWidth;
    case LayerShots: return shotsId(h.slot);
    case Knob:
    case EnvSegment: return h.param;
    default: return -1;
    }
}

// A press goes to the first that takes it: the value entry box, the plugin
// window's overlays, the type menu, the ADD menu, then the target under the
// pointer by its kind (the strip scroll, a wheel step, the filter type box,
// a value, a button); a press on no target goes to the plugin window.
void SceneWindow::onPointerDown(double px, double py, uint32_t button, unsigned long timeMs,
                                bool shift) {
    // A press can change things the still layer's key does not name, so each one forces that layer
    // to be redrawn.
    ++stillEpoch;
    // Hit testing works in unscaled units, while the plugin window is handed the original px and
    // py.
    const double x = px / scale;
    const double y = py / scale;
    // Clears the direction left by an earlier envelope drag; otherwise onMotion would treat the
    // next drag of a knob or fader as an envelope drag.
    dragKind = 0;
    applyPresetScope();
    const bool wheel = button == 4 || button == 5;

    if (entryParam >= 0) {
        if (entryBoxHolds(x, y)) {
            lumbra::PluginWindow::onPointerDown(px, py, button, timeMs, shift);
            return;
        }
        // A press outside the entry box drops the entry and is then handled like any other, so one
        // press is enough to leave the box and use another control.
        cancelEntry();
    }
    if (dialogOpen || browserOpen || menuParam >= 0) {
        lumbra::PluginWindow::onPointerDown(px, py, button, timeMs, shift);
        // The plugin window may just have closed the browser or the dialog, and then the preset
        // target has to go back to the scene.
        applyPresetScope();
        return;
    }
    if (choiceParam >= 0) {
        pressTypeMenu(x, y, button);
        return;
    }
    if (addMenuOpen) {
        pressAddMenu(x, y, button);
        return;
    }

    const Hit h = hitAt(x, y);
    if (h.code == None) {
        lumbra::PluginWindow::onPointerDown(px, py, button, timeMs, shift);
        applyPresetScope();
        return;
    }
    dirty = true;
    const bool valueTarget = h.code == StripFader || h.code == LayerLevel || h.code == StripPan ||
                             h.code == LayerPan || h.code == MasterFader || h.code == MasterWidth ||
                             h.code == LayerShots || h.code == Knob || h.code == EnvSegment;
    if (h.code == ScrollLeft || h.code == ScrollRight) {
        if (button == 1 || wheel) {
            // The arrow under the pointer sets the direction. A wheel turned either way over the
            // left arrow scrolls left.
            firstStrip += h.code == ScrollLeft ? -1 : 1;
            buildLayout();
        }
    } else if (wheel) {
        // The wheel is taken out before the filter and value branches, so buttons 4 and 5 do not
        // reach them and cannot count as clicks there.
        wheelOver(h, button, shift);
    } else if (h.code == FilterType) {
        pressFilterType(h, button);
    } else if (valueTarget) {
        pressValue(h, x, y, button, timeMs);
    } else if (button == 1) {
        pressButton(h);
    }
}

// Tells whether a point lies in the text box of the open value entry. For a cell at 100, 200 that
// is 80 wide, the box spans 106 to 174 across and 274 to 296 down. If the parameter has no cell in
// the current layout the answer is false, and the press cancels the entry.
bool SceneWindow::entryBoxHolds(double x, double y) const {
    for (size_t i = 0; i < cells.size() && i < cellRects.size(); ++i) {
        if (cells[i].param != static_cast<uint32_t>(entryParam)) continue;
        const Rect& r = cellRects[i];
        return rectContains(Rect{r.x + 6, r.y + 74, r.w - 12, 22}, x, y);
    }
    return false;
}

// Takes all presses while the menu is open, so none reaches what lies beneath. The wheel steps the
// value and leaves the menu up; buttons other than the left one do nothing to it.
void SceneWindow::pressTypeMenu(double x, double y, uint32_t button) {
    if (button == 4 || button == 5) {
        nudge(static_cast<uint32_t>(choiceParam), button == 4 ? -1 : 1, false);
    } else if (button == 1) {
        const Rect m = typeMenuPanel();
        const lumbra::ParamDesc* d = paramRow(static_cast<uint32_t>(choiceParam));
        const uint32_t n = d ? d->labelCount : 0;
        bool picked = false;
        for (uint32_t i = 0; i < n; ++i) {
            if (rectContains(Rect{m.x + 4, m.y + 4 + 20.0 * i, m.w - 8, 20}, x, y)) {
                setParamNow(static_cast<uint32_t>(choiceParam), i);
                picked = true;
                break;
            }
        }
        // A press on the narrow border around the rows picks nothing and keeps the menu open. One
        // outside the panel closes it and is used up by that.
        if (picked || !rectContains(m, x, y)) choiceParam = -1;
    }
    dirty = true;
}

void SceneWindow::pressAddMenu(double x, double y, uint32_t button) {
    if (button != 1) {
        dirty = true;
        return;
    }
    const Rect m = addMenuPanel();
    for (int t = 0; t < kLayerTypeCount; ++t) {
        if (!rectContains(Rect{m.x + 4, m.y + 26 + 24.0 * t, 252, 24}, x, y)) continue;
        int used = 0;
        for (int s = firstSlotOf(t); s < firstSlotOf(t + 1); ++s)
            if (scene.layerActive(s)) ++used;
        // No free slot of this type is left, so the press is ignored and the menu stays open for
        // another choice.
        if (used == static_cast<int>(kInstancesPerType)) return;
        addMenuOpen = false;
        const int slot = scene.addLayer(t);
        syncLayers(true);
        // Opened from the tab strip, the menu leads on to the new layer's page; opened from the
        // mixer's column, it leaves the mixer in view. A negative slot means no layer was added,
        // and no page is opened.
        if (slot >= 0 && addMenuFromTab) showPage(slot);
        dirty = true;
        return;
    }
    if (!rectContains(m, x, y)) addMenuOpen = false;
    dirty = true;
}

// Button 4 raises a value and 5 lowers it. Over a strip's header the wheel scrolls the mixer
// instead, and over a plain button valueParamOf gives -1 and nothing happens.
void SceneWindow::wheelOver(const Hit& h, uint32_t button, bool shift) {
    const int n = button == 4 ? 1 : -1;
    if (h.code == StripHeader) {
        firstStrip += button == 4 ? -1 : 1;
        buildLayout();
    } else if (h.code == FilterType) {
        nudge(static_cast<uint32_t>(h.param), n, false);
    } else if (h.code == EnvSegment) {
        // Decay and release step the other way from attack and sustain. beginValueDrag sets the
        // same signs, so the wheel and an upward drag bend a stage the same way.
        nudge(static_cast<uint32_t>(h.param), (h.part == 1 || h.part == 3) ? -n : n, shift);
    } else {
        const int id = valueParamOf(h);
        if (id >= 0) nudge(static_cast<uint32_t>(id), n, shift);
    }
}

// The right button puts back the default and the left one opens the type menu. Other entries and
// menus are closed first, because onPointerDown serves one of them at a time and an older one
// could take the presses.
void SceneWindow::pressFilterType(const Hit& h, uint32_t button) {
    const lumbra::ParamDesc* d = paramRow(static_cast<uint32_t>(h.param));
    if (button == 3) {
        if (d) setParamNow(static_cast<uint32_t>(h.param), d->defaultValue);
    } else if (button == 1) {
        const Strip* st = stripOf(h.slot);
        if (!st) return;
        if (entryParam >= 0) cancelEntry();
        addMenuOpen = false;
        menuParam = -1;
        menuHoverRow = -1;
        choiceAnchor = st->filterType;
        choiceParam = h.param;
        choiceHover = -1;
        // The master strip has no layer type to take a colour from, so its menu uses the scene's
        // accent.
        choiceColour = h.slot < 0 ? kSceneAccent : layerType(slotType(h.slot)).colour;
    }
}

void SceneWindow::pressValue(const Hit& h, double x, double y, uint32_t button, unsigned long timeMs) {
    const int id = valueParamOf(h);
    if (id < 0) return;
    const lumbra::ParamDesc* d = paramRow(static_cast<uint32_t>(id));
    if (!d) return;
    const uint32_t uid = static_cast<uint32_t>(id);
    // Two left presses on the same value no more than 399 ms apart put back the default: presses
    // at 1000 and 1399 count, 1000 and 1400 do not. The remembered value is then cleared, so a
    // quick third press starts a drag and not another reset.
    if (button == 1 && lastClickCell == id && timeMs - lastClickTime <= 399) {
        lastClickTime = timeMs;
        setParamNow(uid, d->defaultValue);
        lastClickCell = -1;
    } else if (button == 1) {
        lastClickCell = id;
        lastClickTime = timeMs;
        beginValueDrag(h, uid, *d, x, y);
    } else if (button == 3) {
        lastClickCell = id;
        lastClickTime = timeMs;
        setParamNow(uid, d->defaultValue);
        lastClickCell = -1;
    } else {
        lastClickCell = id;
        lastClickTime = timeMs;
    }
}

// Records where a drag begins and how far the value moves per unit of travel, then opens the edit
// with the host. onMotion works from this stored start, so the value depends on the total distance
// and small steps do not add up errors.
void SceneWindow::beginValueDrag(const Hit& h, uint32_t id, const lumbra::ParamDesc& d, double x, double y) {
    dragParam = static_cast<int>(id);
    dragStartX = x;
    dragStartY = y;
    dragStartValue = delegate.guiParamValue(id);
    Rect r{};
    bool vertical = false;
    const Strip* st = (h.code == StripFader || h.code == StripPan) ? stripOf(h.slot) : nullptr;
    switch (h.code) {
    case StripFader:
        if (st) r = st->fader;
        vertical = true;
        break;
    case StripPan:
        if (st) r = st->pan;
        break;
    case MasterFader:
        r = masterStrip.fader;
        vertical = true;
        break;
    case MasterWidth: r = masterStrip.pan; break;
    case LayerLevel: r = layerLevel; break;
    case LayerPan: r = layerPan; break;
    case LayerShots: r = layerShots; break;
    default: break;
    }
    // Targets with a track spread the whole range over it. A fader 132 high with a range of 0 to 1
    // moves by 1 / 120 per unit, as 12 units are taken off its height. The lower limit of 1
    // prevents a division by zero. Knobs and envelope stages have no track and get a scale of 0.
    if (r.w > 0) {
        dragHorizontal = !vertical;
        dragScale = vertical ? (d.max - d.min) / std::max(r.h - 12, 1.0) : (d.max - d.min) / std::max(r.w, 1.0);
    } else {
        dragHorizontal = false;
        dragScale = 0;
    }
    // A value other than 0 tells onMotion to handle the drag here and not pass it on. Its sign
    // makes an upward drag raise attack and sustain, and lower the decay and release parameters.
    if (h.code == EnvSegment) dragKind = (h.part == 0 || h.part == 2) ? 1 : -1;
    delegate.guiBeginEdit(id);
}

void SceneWindow::pressButton(const Hit& h) {
    switch (h.code) {
    case PageTab:
    case StripHeader:
        fxChain = -1;
        // The number -2 is neither the scene nor a slot. With it the call asks for a page that
        // differs from the current one, so the page is built again even when its own tab was
        // pressed, as when leaving the effects view.
        if (h.slot == page) page = -2;
        showPage(h.slot);
        break;
    case TabClose:
    case LayerRemove:
        scene.removeLayer(h.slot);
        syncLayers(true);
        // The hovered target belonged to the layer that has just gone. Keeping it would leave the
        // drawing and the help line reading a slot no longer in use until the pointer moves.
        hover = Hit{};
        helpText.clear();
        break;
    case AddTab:
    case AddColumn:
        if (entryParam >= 0) cancelEntry();
        menuParam = -1;
        menuHoverRow = -1;
        choiceParam = -1;
        addMenuOpen = true;
        addMenuFromTab = h.code == AddTab;
        addMenuHover = -1;
        // From the column the anchor has no height and lies 30 units above the column's middle.
        // For a column from 100 to 500 it is at 270, and the menu, 4 units below, starts at 274.
        addMenuAnchor = h.code == AddTab
                            ? addTab
                            : Rect{addColumn.x, addColumn.y + addColumn.h / 2 - 30, addColumn.w, 0};
        break;
    case StripStereo:
    case LayerStereo: {
        const uint32_t id = static_cast<uint32_t>(stereoId(h.slot));
        setParamNow(id, delegate.guiParamValue(id) >= 0.5 ? 0.0 : 1.0);
        break;
    }
    case StripMute:
    case LayerMute: scene.setLayerMuted(h.slot, !scene.layerMuted(h.slot)); break;
    case StripSolo:
    case LayerSolo: scene.setLayerSoloed(h.slot, !scene.layerSoloed(h.slot)); break;
    case LayerPrev:
    case LayerNext:
        // stepPreset works on whatever the proxy points at, so the target is this layer for the
        // length of the call and the scene again afterwards.
        proxy.presetTarget = h.slot;
        stepPreset(h.code == LayerPrev ? -1 : 1);
        proxy.presetTarget = -1;
        break;
    case LayerPresetName:
        // The scope is stored as well as the proxy's target. applyPresetScope copies it back on
        // each later event, so setting the proxy alone would last only until the next one.
        presetScope = h.slot;
        proxy.presetTarget = h.slot;
        openBrowser();
        break;
    case LayerSave:
        presetScope = h.slot;
        proxy.presetTarget = h.slot;
        openSaveDialog();
        break;
    // The master strip's slot of -1 is not a chain number, so it is exchanged for the scene's own
    // chain.
    case FxBar: openFx(h.slot < 0 ? static_cast<int>(kSceneChain) : h.slot); break;
    case LayerFx: openFx(h.slot); break;
    case FxSwitch: {
        const uint32_t id = static_cast<uint32_t>(h.param);
        setParamNow(id, delegate.guiParamValue(id) >= 0.5 ? 0.0 : 1.0);
        break;
    }
    case FxBack:
        if (fxChain >= 0) {
            fxChain = -1;
            // An entry or menu left open would belong to a panel of the effects view, which is
            // about to disappear.
            if (entryParam >= 0) cancelEntry();
            menuParam = -1;
            menuHoverRow = -1;
        }
        {
            const int p = page;
            page = -2;
            showPage(p);
        }
        break;
    default: break;
    }
}

// Handles one of several cases in order: a running drag, the plugin window's overlays, the type
// menu, the add menu, and plain hovering. Unlike onPointerDown it gets coordinates already in
// window units.
void SceneWindow::onMotion(double x, double y, bool shift) {
    ++stillEpoch;
    if (dragParam >= 0) {
        if (dragKind != 0) {
            const lumbra::ParamDesc* d = paramRow(static_cast<uint32_t>(dragParam));
            if (!d) return;
            // The full range takes 140 units of travel. With a range of 2 and 35 units upward the
            // step is 2 * 35 / 140 = 0.5, or 0.1 with shift held.
            double step = (d->max - d->min) * (dragStartY - y) * dragKind / 140;
            if (shift) step *= 0.2;
            const double v = std::clamp(dragStartValue + step, d->min, d->max);
            delegate.guiSetParam(static_cast<uint32_t>(dragParam), v);
            dirty = true;
        } else {
            lumbra::PluginWindow::onMotion(x, y, shift);
        }
        return;
    }
    if (dialogOpen || menuParam >= 0 || browserOpen) {
        lumbra::PluginWindow::onMotion(x, y, shift);
        return;
    }
    if (choiceParam >= 0) {
        const Rect m = typeMenuPanel();
        const lumbra::ParamDesc* d = paramRow(static_cast<uint32_t>(choiceParam));
        const int n = d ? static_cast<int>(d->labelCount) : 0;
        int row = -1;
        // The row stays -1 when the pointer is on none, which takes the highlight away. A redraw
        // is asked for only when the row changes.
        for (int i = 0; i < n; ++i)
            if (rectContains(Rect{m.x + 4, m.y + 4 + 20.0 * i, m.w - 8, 20}, x, y)) row = i;
        if (row != choiceHover) {
            choiceHover = row;
            dirty = true;
        }
        return;
    }
    if (addMenuOpen) {
        const Rect m = addMenuPanel();
        int row = -1;
        for (int t = 0; t < kLayerTypeCount; ++t)
            if (rectContains(Rect{m.x + 4, m.y + 26 + 24.0 * t, 252, 24}, x, y)) row = t;
        if (row != addMenuHover) {
            addMenuHover = row;
            dirty = true;
        }
        return;
    }
    const Hit h = hitAt(x, y);
    // The help text is built only when the target changes, so moving about on one control costs no
    // new string.
    if (!(h == hover)) {
        hover = h;
        helpText = helpTextFor(h);
        dirty = true;
    }
    if (h.code == None) {
        lumbra::PluginWindow::onMotion(x, y, shift);
        return;
    }
    // Buttons give -1 here, which also takes the highlight off a value the pointer has just left.
    int id = valueParamOf(h);
    if (h.code == FilterType) id = h.param;
    if (id != hoverParam || hoverBarItem != 0) {
        hoverParam = id;
        hoverBarItem = 0;
        dirty = true;
    }
}

// The plugin window ends the drag. The scope is set afterwards because that call may have closed
// the browser or the dialog.
void SceneWindow::onButtonRelease() {
    ++stillEpoch;
    lumbra::PluginWindow::onButtonRelease();
    applyPresetScope();
}

void SceneWindow::onOverlayKey(KeyCommand key) {
    ++stillEpoch;
    // While one of the scene's two menus is open, any key closes it without changing a value and
    // goes no further.
    if (addMenuOpen || choiceParam >= 0) {
        addMenuOpen = false;
        choiceParam = -1;
        dirty = true;
        return;
    }
    applyPresetScope();
    if (menuParam >= 0) {
        if (key == KeyCommand::Up)
            stepMenu(-1);
        else if (key == KeyCommand::Down)
            stepMenu(1);
        else
            closeMenu();
    } else if (mixerOpen) {
        mixerOpen = false;
        dirty = true;
    } else if (browserOpen) {
        if (key == KeyCommand::Up || key == KeyCommand::Down) {
            const int before = browserScroll;
            // The plugin window's own rows and limits, so the scene's keys
            // scroll exactly as its wheel does.
            scrollBrowser(key == KeyCommand::Up ? -1 : 1);
            if (browserScroll != before) dirty = true;
        } else {
            browserOpen = false;
            dirty = true;
        }
    }
    // Closing the browser above ends the layer's scope, so the target is brought up to date at
    // once.
    applyPresetScope();
}

// Gives the help line's text for a hit, or an empty string for targets whose text comes from the
// parameter table. The name is empty for slots below zero, so only texts about a layer may use it.
std::string SceneWindow::helpTextFor(const Hit& h) const {
    const std::string name = h.slot >= 0 ? layerType(slotType(h.slot)).name : "";
    switch (h.code) {
    case PageTab:
        return h.slot < 0 ? "The scene: its mixer, its envelope and its filter."
                          : "Open " + name + "'s controls for this layer.";
    case TabClose:
    case LayerRemove: return "Remove this layer from the scene. It fades out on its own release.";
    case AddTab:
    case AddColumn: return "Add a layer: any of the nine instruments, up to four of each.";
    case StripHeader: return "Open this layer.";
    case StripStereo:
    case LayerStereo: {
        const lumbra::ParamDesc* d = paramRow(static_cast<uint32_t>(stereoId(h.slot)));
        return d && d->description ? d->description : "";
    }
    case StripMute:
    case LayerMute: return "Mute this layer. Not saved: a mute is for listening, not for the scene.";
    case StripSolo:
    case LayerSolo: return "Hear this layer alone, or with the others soloed. Not saved either.";
    case LayerPrev:
    case LayerPresetName:
    case LayerNext:
        return "Load any " + name + " preset into this layer -- the factory set and your own.";
    case LayerSave:
        return "Save this layer as a " + name + " preset. It appears in " + name + " itself too.";
    case EnvSegment:
        return h.part == 2 ? "Drag up or down to set the level held while the gate is open."
                           : "Drag up or down to bend this stage. Double-click puts back its natural shape.";
    case ScrollLeft:
    case ScrollRight: return "More layers than fit: scroll the mixer. The wheel over a name does too.";
    case FxBar:
    case LayerFx: {
        const int c = h.slot < 0 ? static_cast<int>(kSceneChain) : h.slot;
        std::string list;
        // Goes through the kinds in running order, so the effects are listed in the order of the
        // buttons in the effects view.
        for (int k : kRunOrder) {
            if (!fxOn(c, k)) continue;
            if (!list.empty()) list += ", ";
            list += fxKind(k).name;
        }
        const std::string target = c == static_cast<int>(kSceneChain) ? "the whole scene" : "this layer";
        if (list.empty()) return "No effects on " + target + ". Click to open them.";
        return "Effects on " + target + ": " + list + ". Click to open them.";
    }
    case FxSwitch:
        // For this hit, part holds the effect kind and not an envelope stage.
        return std::string("Switch the ") + fxKind(h.part).name +
               " on or off. Its settings are kept either way.";
    case FxBack: return page < 0 ? "Back to the mixer." : "Back to the layer's own controls.";
    default: return "";
    }
}

// The first parameter of each kind is its on/off switch, read as on from 0.5 upward. The chain is
// a slot number or kSceneChain, and must not be negative because it is converted to unsigned.
bool SceneWindow::fxOn(int chain, int kind) const {
    return delegate.guiParamValue(fxParamId(static_cast<uint32_t>(chain), fxKind(kind).first)) >= 0.5;
}

// Looks at active slots only, so a solo left on an unused slot does not silence the display of the
// others.
bool SceneWindow::anySoloed() const {
    for (int s : activeSlots)
        if (scene.layerSoloed(s)) return true;
    return false;
}

// Places a value within its range as 0 to 1: with limits of -60 and 12, a value of -24 gives 36 /
// 72 = 0.5. An unknown parameter or an empty range gives 0, which also avoids a division by zero.
double SceneWindow::position(uint32_t id) const {
    const lumbra::ParamDesc* d = paramRow(id);
    if (!d || d->max - d->min <= 0) return 0;
    return std::clamp((delegate.guiParamValue(id) - d->min) / (d->max - d->min), 0.0, 1.0);
}

}  // namespace lumbrascene
