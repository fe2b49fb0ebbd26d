// The scene window's layout pass: tabs, then the scene page, a layer page or
// the effects view, then the preset bar. Knob panels are laid out in the
// plugin window's own form, so it draws and edits them unchanged.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "scene/layers/host_params.h"
#include "scene/layers/layers.h"
#include "scene/window/scene_window_class.h"
#include "scene/tables/table.h"

namespace lumbrascene {

using lumbra::Rect;

// Maps a strip's knobs to parameter ids. A negative slot means the scene's own strip, whose ids
// are fixed; other slots go through the layer type's table. layoutStrip copies the ids into its
// knobs, and drawChannelTop calls this again for the filter type.
StripParams stripParams(int slot) {
    StripParams p;
    if (slot < 0) {
        p.attack = kSceneAttack;
        p.decay = kSceneDecay;
        p.sustain = kSceneSustain;
        p.release = kSceneRelease;
        p.attackCurve = kSceneAttackCurve;
        p.decayCurve = kSceneDecayCurve;
        p.releaseCurve = kSceneReleaseCurve;
        p.filterType = kSceneFilterType;
        p.highpass = kSceneHighpass;
        p.cutoff = kSceneFilterCutoff;
        p.resonance = kSceneFilterReso;
        return p;
    }
    const uint32_t s = static_cast<uint32_t>(slot);
    const LayerType& type = layerType(slotType(slot));
    // Parameters are found by key because their index belongs to the layer type. A key the type
    // lacks, or a pinned parameter, gives -1, which drawChannelTop draws as a faint label over an
    // empty ring.
    const auto id = [&](const char* key) {
        const int32_t i = layerParamByKey(type, key);
        if (i < 0 || pinnedParam(type, static_cast<uint32_t>(i))) return -1;
        return static_cast<int>(engineParamId(s, static_cast<uint32_t>(i)));
    };
    p.attack = id("attack");
    p.decay = id("decay");
    p.sustain = id("sustain");
    p.release = id("release");
    p.filterType = id("filter_type");
    p.highpass = id("highpass");
    p.cutoff = id("filter_cutoff");
    p.resonance = id("filter_reso");
    // The three curves are per-slot parameters with consecutive ids from kSlotAttackCurve, so this
    // array has to stay in the order attack, decay, release. A curve that does not apply to the
    // type keeps its StripParams default.
    int* curves[3] = {&p.attackCurve, &p.decayCurve, &p.releaseCurve};
    for (uint32_t k = 0; k < 3; ++k)
        if (slotParamApplies(type, kSlotAttackCurve + k))
            *curves[k] = static_cast<int>(slotParamId(s, kSlotAttackCurve + k));
    return p;
}

// Works out one strip of width g from left edge x and changes no state. mixerArea must be set
// first. The upper parts hang from the top T, the lower ones stand on the bottom B, and the fader
// takes the height left between: BH less 326, so 74 when BH is 400.
SceneWindow::Strip SceneWindow::layoutStrip(double x, double g, int slot) const {
    const double T = mixerArea.y + 30;
    const double BH = mixerArea.h - 42;
    const double B = T + BH;
    Strip st;
    st.slot = slot;
    st.body = Rect{x, T, g, BH};
    st.header = Rect{x + 2, T, g - 4, 34};
    st.envelope = Rect{x + 7, T + 40, g - 14, 46};
    st.filterType = Rect{x + 12, T + 132, g - 24, 16};
    st.fxBar = Rect{x + 7, T + 196, g - 14, 16};
    const StripParams p = stripParams(slot);
    static const char* const kLabels[7] = {"ATK", "DEC", "SUS", "REL", "HP", "CUT", "RES"};
    const int ids[7] = {p.attack, p.decay, p.sustain, p.release, p.highpass, p.cutoff, p.resonance};
    const double q4 = (g - 12) / 4;
    const double q3 = (g - 12) / 3;
    // Knobs 0 to 3 share the upper row and 4 to 6 the lower, both rows spanning g - 12. At a width
    // of 124 that makes cells 28 and about 37.3 wide.
    for (int i = 0; i < 7; ++i) {
        const Rect r = i < 4 ? Rect{x + 6 + i * q4, T + 92, q4, 34}
                             : Rect{x + 6 + (i - 4) * q3, T + 152, q3, 34};
        st.knobs[i] = StripKnob{r, ids[i], kLabels[i]};
    }
    // M and S stand 4 apart about the strip's centre line. Their width stops growing at 26, which
    // a strip reaches at a width of 66.
    const double m = std::min((g - 14) / 2, 26.0);
    st.mute = Rect{x + g / 2 - 2 - m, B - 18, m, 18};
    st.solo = Rect{x + g / 2 + 2, B - 18, m, 18};
    st.stereo = Rect{x + 6, B - 44, g - 12, 18};
    st.pan = Rect{x + 8, B - 68, g - 16, 10};
    // The fader sits left of centre, from -10 to +2, because drawLevelBars puts its two bars at
    // +10 to +18. The 34 kept free below it holds the value text.
    st.fader = Rect{x + g / 2 - 10, T + 224, 12, B - 68 - 34 - (T + 224)};
    return st;
}

// Rebuilds every rectangle from the geometry and the active slots. The lists are emptied first
// because the page layouts append to them, and layoutFxView relies on panels starting empty.
void SceneWindow::buildLayout() {
    ++stillEpoch;
    panels.clear();
    cells.clear();
    cellRects.clear();
    tabs.clear();
    strips.clear();
    const double W = geometry().width;
    const double PH = geometry().panelsHeight;
    const double R = W + 16;

    sceneTab = Rect{16, 74, 84, 28};
    const int n = static_cast<int>(activeSlots.size());
    if (n > 0) {
        // Tabs start after the scene tab and share what is left, less 40 for the add tab. With W
        // at 900, 12 layers give 772 / 12 - 4, about 60.3 each, while 6 layers would give 124.7
        // and are held at 110.
        const double w = std::clamp((W - 88 - 40) / n - 4, 56.0, 110.0);
        for (int i = 0; i < n; ++i) {
            const Rect r{104 + i * (w + 4), 74, w, 28};
            tabs.push_back(Tab{activeSlots[static_cast<size_t>(i)], r, Rect{r.x + w - 20, 80, 16, 16}});
        }
        addTab = Rect{104 + n * (w + 4), 74, 32, 28};
    } else {
        addTab = Rect{104, 74, 32, 28};
    }

    // fxChain is tested first, so an open effects view wins whatever page holds. With no chain
    // open, a negative page means the scene page and any other value is the slot to show.
    if (fxChain >= 0)
        layoutFxView();
    else if (page < 0)
        layoutScenePage();
    else
        layoutLayerPage();

    // The preset bar hangs from panelsHeight, not from the page's own content, so it stays in
    // place from view to view.
    const double Y = PH + 2;
    prevRect = Rect{78, Y, 26, 32};
    nameRect = Rect{108, Y, 300, 32};
    nextRect = Rect{412, Y, 26, 32};
    saveRect = Rect{452, Y, 58, 32};
    mixerRect = Rect{518, Y, 62, 32};
    holdsRect = Rect{590, Y, 104, 32};
    versionRect = Rect{R - 56, 33, 56, 14};
    presetBarTop = static_cast<int>(Y);
    helpLineTop = static_cast<int>(PH + 38);
}

void SceneWindow::layoutScenePage() {
    const double W = geometry().width;
    const double PH = geometry().panelsHeight;
    const double R = W + 16;
    // Of the three page layouts, the rows that end in the meter pass 0 as the last argument and
    // use the returned endX; the other rows pass their right edge.
    const PanelRow row = placePanelRow(spec.panels, 3, 16, PH - 232, 0);
    meterBox = Rect{row.endX, PH - 232, R - row.endX, row.height};

    // This must come before any layoutStrip call, which reads mixerArea. The height stops 8 above
    // the panel row.
    mixerArea = Rect{16, 110, W, PH - 232 - 8 - 110};
    const double firstX = mixerArea.x + 12;
    const double MX = mixerArea.x + mixerArea.w - 12 - 124;
    // S is the width open to layer strips once the master strip, the ADD column and the margins
    // are taken off. With W at 900 it is 668, which fits six strips at the minimum width of 110.
    const double S = MX - 12 - (mixerArea.x + 12) - 64 - 8;
    const int n = static_cast<int>(activeSlots.size());
    visibleStrips = std::min(n, std::max(1, static_cast<int>(std::floor(S / 110))));
    // Pulls the scroll offset back when layers have gone or the window has changed: with 8 layers
    // and 6 visible, an offset of 5 becomes 2. With no layers it becomes 0.
    firstStrip = std::max(0, std::min(firstStrip, n - visibleStrips));
    stripWidth = 124;
    // Strips shrink from 124 only when they would not fit: with S at 668, five stay at 124 and six
    // get about 111.3. The test of n comes first because visibleStrips is 0 in an empty scene.
    if (n > 0 && S / visibleStrips < 124) stripWidth = std::max(110.0, S / visibleStrips);
    double x = firstX;
    for (int i = 0; i < visibleStrips; ++i) {
        strips.push_back(layoutStrip(x, stripWidth, activeSlots[static_cast<size_t>(firstStrip + i)]));
        x += stripWidth;
    }
    const double T = mixerArea.y + 30;
    const double BH = mixerArea.h - 42;
    addColumn = Rect{x + 4, T, 64, BH};  // x is the first strip's x when there is none
    masterStrip = layoutStrip(MX, 124, -1);
    // An empty rectangle means no scrolling, and drawSceneMixer tests its width. The 74 between
    // the buttons holds the range text.
    if (n > visibleStrips) {
        scrollLeft = Rect{mixerArea.x + 70, mixerArea.y + 4, 22, 18};
        scrollRight = Rect{mixerArea.x + 70 + 22 + 74, mixerArea.y + 4, 22, 18};
    } else {
        scrollLeft = Rect{};
        scrollRight = Rect{};
    }
}

void SceneWindow::layoutLayerPage() {
    const double W = geometry().width;
    const double R = W + 16;
    const int p = page;
    const int t = slotType(p);
    const LayerType& type = layerType(t);
    const lumbra::WindowSpec& ts = typeSpecs[t];

    layerPanelParams.assign(ts.panelCount, {});
    layerPanels.clear();
    for (size_t i = 0; i < ts.panelCount; ++i) {
        const lumbra::PanelSpec& src = ts.panels[i];
        for (size_t k = 0; k < src.count; ++k) {
            const uint32_t e = static_cast<uint32_t>(src.params[k]);
            // Pinned parameters get no knob, so a panel can hold fewer parameters than its source
            // lists. The rest are turned into ids for this slot.
            if (!pinnedParam(type, e))
                layerPanelParams[i].push_back(engineParamId(static_cast<uint32_t>(p), e));
        }
    }
    // Filled whole before any panel points into it.
    for (size_t i = 0; i < ts.panelCount; ++i) {
        const lumbra::PanelSpec& src = ts.panels[i];
        // The panel only borrows the id array, so layerPanelParams must not change until the next
        // layout refills both. The cast reads uint32_t ids as int, the type PanelSpec takes.
        layerPanels.push_back(lumbra::PanelSpec{
            src.title, src.cols, src.rows,
            reinterpret_cast<const int*>(layerPanelParams[i].data()), layerPanelParams[i].size()});
    }
    // Centres the content and rounds down to keep the left edge whole: 900 less a content width of
    // 801 leaves 49.5, so x0 is 49 + 16 = 65.
    const double x0 = std::floor((W - ts.contentWidth) / 2) + 16;
    double y = 150;
    for (int r = 0; r < ts.rows; ++r) {
        const int count = ts.rowCount ? ts.rowCount[r] : 0;
        // A row without panels only adds an 8 unit gap.
        if (count <= 0) {
            y += 8;
            continue;
        }
        const bool last = r == ts.rows - 1;
        const PanelRow row =
            placePanelRow(&layerPanels[static_cast<size_t>(ts.rowStart ? ts.rowStart[r] : 0)],
                          static_cast<size_t>(count), x0, y, last ? 0.0 : x0 + ts.contentWidth);
        if (last) meterBox = Rect{row.endX, y, x0 + ts.contentWidth - row.endX, row.height};
        y += row.height + 8;
    }

    // The name's width is estimated at 7.6 a character rather than measured. Seven characters give
    // 65.2, so the preset controls start at 81.2; short names are held at 60.
    const double nw = 7.6 * static_cast<double>(std::char_traits<char>::length(type.name)) + 12;
    const double X = 16 + std::max(60.0, nw);
    layerPrev = Rect{X, 110, 26, 32};
    layerPresetName = Rect{X + 30, 110, 260, 32};
    layerNext = Rect{X + 294, 110, 26, 32};
    layerSave = Rect{X + 334, 110, 58, 32};
    layerShape = Rect{X + 466, 111, 156, 30};
    layerFxButton = Rect{X + 636, 110, 54, 32};

    layerRemove = Rect{R - 78, 110, 78, 32};
    layerSolo = Rect{R - 118, 117, 26, 18};
    layerMute = Rect{R - 148, 117, 26, 18};
    // E is the right edge from which the remaining controls are placed leftwards. A type with no
    // shot level gets an empty rectangle, and its stereo, pan and level move 156 further right.
    double E = R - 164;
    if (type.shotLevelParam != -1) {
        layerShots = Rect{E - 110, 121, 110, 10};
        E -= 156;
    } else {
        layerShots = Rect{};
    }
    layerStereo = Rect{E - 54, 117, 54, 18};
    layerPan = Rect{E - 164, 121, 96, 10};
    layerLevel = Rect{E - 318, 121, 120, 10};
}

namespace {

// The effects view's panels, one per effect kind in the place its row of
// kFxKinds gives it: the first kTopRowPanels in the top row, the rest in the
// second. A panel holds its kind's knobs in kPanelRows rows under its name
// in capitals.
constexpr size_t kTopRowPanels = 2;
constexpr int kPanelRows = 2;

// Every kind's panel has a place of its own, 0 .. kFxKindCount - 1.
consteval bool panelPlacesTakenOnce() {
    bool taken[kFxKindCount] = {};
    for (const FxKindDesc& kind : kFxKinds) {
        if (kind.panel >= kFxKindCount || taken[kind.panel]) return false;
        taken[kind.panel] = true;
    }
    return true;
}
static_assert(panelPlacesTakenOnce(), "kFxKinds: every kind needs its own panel place, 0 .. kFxKindCount - 1");

// The kinds in the order of their panels.
constexpr std::array<int, kFxKindCount> kPanelKinds = [] {
    std::array<int, kFxKindCount> kinds{};
    // This inverts the panel field: the index is the place and the value the kind. Since the
    // places were just proved distinct and in range, each entry is written once.
    for (uint32_t k = 0; k < kFxKindCount; ++k)
        if (kFxKinds[k].panel < kFxKindCount) kinds[kFxKinds[k].panel] = static_cast<int>(k);
    return kinds;
}();

// Each kind's panel title: its name in capitals (ASCII, whatever the
// locale).
constexpr size_t kTitleBytes = 24;
consteval bool namesFitTheirTitles() {
    // A name may have at most 23 characters, because the last byte must stay zero to end the
    // string.
    for (const FxKindDesc& kind : kFxKinds)
        if (std::string_view(kind.name).size() >= kTitleBytes) return false;
    return true;
}
static_assert(namesFitTheirTitles(), "kFxKinds: a kind's name is too long for its panel title");
constexpr auto kPanelTitles = [] {
    std::array<std::array<char, kTitleBytes>, kFxKindCount> titles{};
    for (uint32_t k = 0; k < kFxKindCount; ++k) {
        const std::string_view name = kFxKinds[k].name;
        for (size_t i = 0; i < name.size() && i + 1 < kTitleBytes; ++i)
            titles[k][i] = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
    }
    return titles;
}();

}  // namespace

void SceneWindow::layoutFxView() {
    const double W = geometry().width;
    const double R = W + 16;
    const uint32_t b = static_cast<uint32_t>(fxChain);

    // fxPanelParams is indexed by kind, but fxPanels by place on the page; fxPanelKinds leads from
    // place back to kind. All the ids are gathered before any panel points at them.
    fxPanelParams.assign(kFxKindCount, {});
    for (int k = 0; k < static_cast<int>(kFxKindCount); ++k) {
        const FxKindDesc& kind = fxKind(k);
        // Starts one past the kind's first parameter, so that one gets no knob: a kind with 6
        // parameters shows 5.
        for (uint32_t f = kind.first + 1; f < kind.first + kind.count; ++f)
            fxPanelParams[static_cast<size_t>(k)].push_back(fxParamId(b, f));
    }
    fxPanels.clear();
    fxPanelKinds.clear();
    for (int k : kPanelKinds) {
        const std::vector<uint32_t>& ids = fxPanelParams[static_cast<size_t>(k)];
        // Rounds up to whole columns, so 5 knobs in two rows take 3.
        const int cols = static_cast<int>((ids.size() + kPanelRows - 1) / kPanelRows);
        fxPanels.push_back(lumbra::PanelSpec{kPanelTitles[static_cast<size_t>(k)].data(), cols, kPanelRows,
                                             reinterpret_cast<const int*>(ids.data()), ids.size()});
        fxPanelKinds.push_back(static_cast<uint32_t>(k));
    }
    fxBack = Rect{R - 78, 110, 78, 32};
    double x = 276;
    // The buttons stand in run order but are stored by kind, so a lookup needs no knowledge of the
    // order. A six-letter name makes a button 65.2 wide.
    for (int k : kRunOrder) {
        const double w = 7.2 * static_cast<double>(std::char_traits<char>::length(fxKind(k).name)) + 22;
        fxKindButtons[k] = Rect{x, 115, w, 22};
        x += w + 18;
    }
    const PanelRow first = placePanelRow(&fxPanels[0], kTopRowPanels, 16, 150, 0);
    meterBox = Rect{first.endX, 150, R - first.endX, first.height};
    placePanelRow(&fxPanels[kTopRowPanels], fxPanels.size() - kTopRowPanels, 16, 150 + first.height + 8, R);
    // panels[i] matches fxPanelKinds[i] only because panels started empty and the top row was
    // placed before the second.
    for (size_t i = 0; i < panels.size() && i < fxPanelKinds.size(); ++i) {
        const Rect& r = panels[i].rect;
        fxOnButtons[fxPanelKinds[i]] = Rect{r.x + r.w - 8 - 44, r.y + 5, 44, 16};
    }
}

}  // namespace lumbrascene
