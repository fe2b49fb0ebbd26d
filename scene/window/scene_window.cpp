// The scene window: construction, pages, layer polling, the repaint test
// and the title hooks.
#include "scene/window/scene_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/instrument_page.h"
#include "scene/layers/host_params.h"
#include "scene/layers/layers.h"
#include "scene/window/scene_window_class.h"
#include "scene/tables/table.h"

namespace lumbrascene {

// Builds the scene window and moves it between the scene page (-1), the slot pages and the effects
// views. A switch rewrites the shared window spec and the proxy's focus, then lays the page out
// again. needsRepaint also polls the plugin: it runs syncLayers, which compares the active slots
// with the last known mask and leaves a page or effects view whose layer is gone. Page, effects
// chain, palette and layout have to agree, so changes to them end in buildLayout and set dirty.
const lumbra::Rgb kTheme[lumbra::kPaletteSize] = {
    {0.086, 0.1, 0.09},    {0.052, 0.062, 0.055}, {0.118, 0.137, 0.122}, {0.173, 0.2, 0.178},
    {0.063, 0.075, 0.066}, {0.192, 0.224, 0.198}, kSceneAccent,          {0.906, 0.925, 0.902},
    {0.518, 0.557, 0.522}, {0.369, 0.404, 0.373}, {0.906, 0.925, 0.902},
};

namespace {

constexpr int kEnvParams[] = {kSceneGate,    kSceneAttack,      kSceneDecay,      kSceneRelease,
                              kSceneSustain, kSceneAttackCurve, kSceneDecayCurve, kSceneReleaseCurve};
constexpr int kFilterParams[] = {kSceneFilterType, kSceneHighpass, kSceneFilterCutoff, kSceneFilterReso};
constexpr int kOutParams[] = {kSceneWidth, kSceneTails, kSceneGain};
const lumbra::PanelSpec kScenePanels[3] = {
    lumbra::panel("ENVELOPE", 4, 2, kEnvParams),
    lumbra::panel("FILTER", 2, 2, kFilterParams),
    lumbra::panel("OUTPUT", 2, 2, kOutParams),
};

// The host table with short names, so knob cells read "Attack" rather than
// "Rain 1 Attack".
const std::vector<lumbra::ParamDesc>& displayTable() {
    // Built on first use and kept for the life of the process, because startSpec hands out a bare
    // pointer to its rows.
    static const std::vector<lumbra::ParamDesc> table = [] {
        const lumbra::ParamDesc* full = fullTable();
        std::vector<lumbra::ParamDesc> rows(full, full + kHostParamCount);
        const lumbra::ParamDesc* slotRows = slotParamTable();
        const lumbra::ParamDesc* fxRows = fxParamTable();
        for (uint32_t s = 0; s < kSlotCount; ++s) {
            const LayerType& type = layerType(slotType(static_cast<int>(s)));
            const lumbra::ParamDesc* engine = type.params();
            for (uint32_t i = 0; i < type.paramCount; ++i)
                rows[engineParamId(s, i)].name = engine[i].name;
            for (uint32_t k = 0; k < kSlotParamCount; ++k)
                rows[slotParamId(s, k)].name = slotRows[k].name;
        }
        // The bound is inclusive so that the scene's own chain gets short names along with the
        // slot chains.
        for (uint32_t b = 0; b <= kSceneChain; ++b)
            for (uint32_t f = 0; f < kFxParamCount; ++f) rows[fxParamId(b, f)].name = fxRows[f].name;
        return rows;
    }();
    return table;
}

lumbra::WindowSpec startSpec() {
    lumbra::WindowSpec s;
    s.titleA = "Lumbra";
    s.titleB = "Scene";
    s.subtitle = "NATURE SCENE INSTRUMENT";
    s.version = kPluginVersion;
    s.voiceNoun = "voices";
    s.eventNoun = "layers";
    std::copy(kTheme, kTheme + lumbra::kPaletteSize, s.palette);
    s.panels = kScenePanels;
    // The base constructor runs on this spec before SceneWindow's own members exist, so it starts
    // with no panels; the SceneWindow constructor does the real layout.
    s.panelCount = 0;
    s.rows = 0;
    s.contentWidth = geometry().width;
    s.height = geometry().height;
    s.params = displayTable().data();
    s.paramCount = kHostParamCount;
    return s;
}

// Upper-cases ASCII letters, at most 95 characters.
void upperInto(const char* text, char* out) { lumbra::upperAscii(text, out, 96); }

}  // namespace

const WindowGeometry& geometry() {
    static const WindowGeometry g = [] {
        WindowGeometry r;
        r.width = 1100;
        r.panelsHeight = 810;
        for (int t = 0; t < kLayerTypeCount; ++t) {
            const lumbra::WindowSpec s = layerType(t).windowSpec();
            r.width = std::max(r.width, s.contentWidth);
            // Two rows whose tallest panel has 2 knob rows give 150 + 2 * (8 + 224) = 614, so the
            // 810 minimum stands and the height is 880. Three such rows give 846 and a height of
            // 916.
            int h = 150;
            for (int row = 0; row < s.rows; ++row) {
                const int n = s.rowCount ? s.rowCount[row] : 0;
                int tallest = 0;
                for (int m = 0; m < n; ++m) {
                    const lumbra::PanelSpec& p = s.panels[(s.rowStart ? s.rowStart[row] : 0) + m];
                    tallest = std::max(tallest, p.rows * 96 + 32);
                }
                h += 8 + tallest;
            }
            r.panelsHeight = std::max(r.panelsHeight, h);
        }
        r.height = r.panelsHeight + 70;
        return r;
    }();
    return g;
}

SceneWindow::SceneWindow(SceneDelegate& s)
    : ProxyHolder(s), lumbra::PluginWindow(proxy, startSpec()), scene(s) {
    for (int t = 0; t < kLayerTypeCount; ++t) typeSpecs[t] = layerType(t).windowSpec();
    sceneOrnament = new Ribbons(s);
    // Forced, because an empty scene's mask of 0 equals the initial layerMask and would return
    // before any layout.
    syncLayers(true);
    // page starts at -2, so this counts as a page change and runs the full reset.
    showPage(-1);
}

SceneWindow::~SceneWindow() {
    dropStill();
    // The base class still holds spec after this body ends, so its pointer is cleared before the
    // ornaments it may name are deleted.
    spec.ornament = nullptr;
    delete sceneOrnament;
    for (lumbra::HeaderOrnament* o : typeOrnaments) delete o;
}

// Abandons a value being typed; no edit is sent from here. Page and view switches call it first,
// so the entry cannot outlive the control it belongs to.
void SceneWindow::cancelEntry() {
    entryParam = -1;
    releaseKeyboard();
    dirty = true;
}

void SceneWindow::showPage(int p) {
    // Calling with the page already shown skips these resets and only refreshes the spec and
    // layout; syncLayers relies on that.
    if (p != page) {
        cancelEntry();
        browserOpen = false;
        menuParam = -1;
        menuHoverRow = -1;
        // Closing a new-collection dialog opened from the save dialog brings
        // the save dialog back; close until nothing is open, or the scope
        // reset below would turn a layer's save into a scene save.
        for (int guard = 0; dialogOpen && guard < 8; ++guard) closeSaveDialog();
        addMenuOpen = false;
        choiceParam = -1;
        // A drag cut short here still ends its gesture, or the host would
        // wait for an end that never comes.
        endDrag();
        fxChain = -1;
    }
    page = p;
    proxy.meterFocus = p;
    // Presets go back to the scene's own even on a layer page, where only the meter follows the
    // slot.
    presetScope = -1;
    proxy.presetTarget = -1;
    // The whole palette is restored first, or the accent of the last layer type would stay on the
    // scene page.
    std::copy(kTheme, kTheme + lumbra::kPaletteSize, spec.palette);
    if (p < 0) {
        spec.subtitle = "NATURE SCENE INSTRUMENT";
        spec.voiceNoun = "voices";
        spec.eventNoun = "layers";
        spec.ornament = sceneOrnament;
    } else {
        const int t = slotType(p);
        const LayerType& type = layerType(t);
        spec.palette[lumbra::kAccent] = typeSpecs[t].palette[lumbra::kAccent];
        spec.palette[lumbra::kLightTint] = typeSpecs[t].palette[lumbra::kLightTint];
        char text[96];
        std::snprintf(text, sizeof text, "%s %d  /  %s", type.label, slotInstance(p), type.name);
        upperInto(text, pageSubtitle);
        // spec keeps only a pointer, so the text lives in a member and not in the local buffer.
        spec.subtitle = pageSubtitle;
        spec.voiceNoun = typeSpecs[t].voiceNoun;
        spec.eventNoun = typeSpecs[t].eventNoun;
        // Made on the first visit to a type and then shared by its slots; a type without a factory
        // leaves the ornament null.
        if (!typeOrnaments[t] && type.createOrnament) typeOrnaments[t] = type.createOrnament();
        spec.ornament = typeOrnaments[t];
    }
    // The old readings belong to the previous meter focus.
    std::fill(meterHistory, meterHistory + kHistoryLength, 0.0f);
    activity = 0;
    meterHold = 0;
    buildLayout();
    dirty = true;
}

void SceneWindow::syncLayers(bool force) {
    uint64_t mask = 0;
    // One bit per slot: slots 0 and 35 give 0x800000001. The 64-bit one matters, as 36 slots do
    // not fit a 32-bit shift.
    for (int s = 0; s < static_cast<int>(kSlotCount); ++s)
        if (scene.layerActive(s)) mask |= uint64_t{1} << s;
    if (!force && mask == layerMask) return;
    layerMask = mask;
    activeSlots.clear();
    for (int s = 0; s < static_cast<int>(kSlotCount); ++s)
        if (mask & (uint64_t{1} << s)) activeSlots.push_back(s);
    const bool pageGone = page >= 0 && !(mask & (uint64_t{1} << page));
    if (pageGone) {
        showPage(-1);
    } else {
        // A layer removed from elsewhere may take its effects view with it;
        // editing the chain of a layer that is gone would write values the
        // next layer of that slot inherits.
        if (fxChain >= 0 && fxChain < static_cast<int>(kSlotCount) && !(mask & (uint64_t{1} << fxChain))) {
            fxChain = -1;
            // The page number is unchanged, so showPage will not clear fxChain itself; it is
            // called to undo the palette openFx set.
            showPage(page);
        } else {
            buildLayout();
        }
    }
    dirty = true;
}

// Leaves page alone, so the page underneath is still known while the view is open. A slot's chain
// takes its layer type's accent, the scene's chain the plain theme.
void SceneWindow::openFx(int chain) {
    cancelEntry();
    addMenuOpen = false;
    menuParam = -1;
    menuHoverRow = -1;
    choiceParam = -1;
    fxChain = chain;
    std::copy(kTheme, kTheme + lumbra::kPaletteSize, spec.palette);
    if (chain >= 0 && chain < static_cast<int>(kSlotCount)) {
        spec.palette[lumbra::kAccent] = typeSpecs[slotType(chain)].palette[lumbra::kAccent];
        spec.palette[lumbra::kLightTint] = typeSpecs[slotType(chain)].palette[lumbra::kLightTint];
    }
    // The new layout replaces whatever was under the pointer, so the old target and its help text
    // go.
    hover = Hit{};
    helpText.clear();
    buildLayout();
    dirty = true;
}

bool SceneWindow::needsRepaint() {
    // Runs first so that the peak loop below sees the current active slots.
    syncLayers(false);
    const bool gate = scene.sceneGateOpen();
    if (gate != gateOpen) {
        gateOpen = gate;
        dirty = true;
        return true;
    }
    if (lumbra::PluginWindow::needsRepaint()) return true;
    float l = 0, r = 0;
    scene.outputPeaks(l, r);
    // As linear amplitude 1e-5 is -100 dB, so a tail fading towards zero does not keep the window
    // repainting.
    if (l > 1e-5f || r > 1e-5f) return true;
    // Layers are checked one by one because one can show a level while the scene output is silent.
    for (int s : activeSlots) {
        l = 0;
        r = 0;
        scene.layerPeaks(s, l, r);
        if (l > 1e-5f || r > 1e-5f) return true;
    }
    return false;
}

// The result may point into titleText, which the next browserTitle or saveTitle call overwrites,
// so use it before asking for another title.
const char* SceneWindow::browserTitle() const {
    if (presetScope < 0) return "SCENES";
    char text[96];
    std::snprintf(text, sizeof text, "%s PRESETS", layerType(slotType(presetScope)).name);
    upperInto(text, titleText);
    return titleText;
}

const char* SceneWindow::saveTitle() const {
    if (presetScope < 0) return "SAVE SCENE";
    char text[96];
    std::snprintf(text, sizeof text, "SAVE %s PRESET", layerType(slotType(presetScope)).name);
    upperInto(text, titleText);
    return titleText;
}

lumbra::Gui* createGui(SceneDelegate& scene) {
    auto* window = new SceneWindow(scene);
    // Construction needs no display, so a missing one shows up here; the window is deleted first
    // and the caller has nothing to free.
    if (!window->open()) {
        delete window;
        return nullptr;
    }
    return window;
}

}  // namespace lumbrascene
