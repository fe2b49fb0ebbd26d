// The scene window's classes. The plugin reaches the window only through
// createGui (scene/window/scene_window.h); this header is for the window's own
// units and for tests, which build a SceneWindow without a display (the
// plugin window's constructor lays the page out and opens nothing).
//
// One window shows three kinds of page: the scene page (tabs, a mixer strip
// per active layer, the scene's envelope, filter and output panels), a layer
// page for any of the kSlotCount slots (the instrument's own panels plus a
// layer control bar) and an effects view over any of the chains (one per
// slot and the scene's). The plugin
// window underneath keeps the X side, value entry, the meter, the preset bar,
// browser and dialogs; it is served by a SceneProxy, which turns each of its
// delegate calls into a SceneDelegate call on the scene or on one slot.
//
// Threads: everything runs on the thread that ticks the window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "scene/fx/effects.h"
#include "scene/layers/layers.h"
#include "scene/window/scene_delegate.h"
#include "scene/tables/table.h"

namespace lumbrascene {

// The toolkit names the window's drawing units use unqualified.
namespace windowdraw {
using lumbra::Align;
using lumbra::drawText;
using lumbra::fillTriangle;
using lumbra::kSolidToggle;
using lumbra::kTintedToggle;
using lumbra::Rect;
using lumbra::Rgb;
using lumbra::roundedRect;
using lumbra::setColour;
using enum lumbra::PaletteEntry;
}  // namespace windowdraw

// The scene's own accent, whatever page is shown: kTheme's kAccent entry.
inline constexpr lumbra::Rgb kSceneAccent{0.651, 0.827, 0.353};
// The scene palette, in window palette order (lumbra::PaletteEntry).
extern const lumbra::Rgb kTheme[lumbra::kPaletteSize];
// The order in which the chain runs its effect kinds, the order the window
// lists them in.
inline constexpr const auto& kRunOrder = fx::Chain::kRunOrder;

// The window size every page shares: width + 32 by height.
struct WindowGeometry {
    int width = 0;
    int panelsHeight = 0;
    int height = 0;
};
// Computed once from the layer types' instrument pages.
const WindowGeometry& geometry();

// The plugin window's delegate: preset calls go to `presetTarget` (-1 the
// scene, 0..35 that slot's instrument presets), meter calls report
// `meterFocus` (-1 the whole scene, 0..35 that slot).
class SceneProxy final : public lumbra::GuiDelegate {
public:
    explicit SceneProxy(SceneDelegate& s) : scene(&s) {}

    double guiParamValue(uint32_t id) const override;
    void guiBeginEdit(uint32_t id) override;
    void guiSetParam(uint32_t id, double value) override;
    void guiEndEdit(uint32_t id) override;
    void guiOutputPeaks(float& left, float& right) const override;
    uint32_t guiVoiceCount() const override;
    uint32_t guiVoiceLimit() const override;
    uint32_t guiEventCounter() const override;
    const std::vector<lumbra::GuiPreset>& guiPresets() const override;
    int guiCurrentPreset() const override;
    bool guiPresetEdited() const override;
    void guiLoadPreset(int index) override;
    std::string guiSuggestedPresetName() const override;
    bool guiSavePreset(const std::string& collection, const std::string& name,
                       const std::string& description, std::string& error) override;
    bool guiPresetFoldersSupported() const override { return true; }
    std::vector<std::string> guiPresetPacks() const override;
    std::string guiPackPathFor(const std::string& name) const override;
    bool guiExportPack(const std::string& collection, const std::string& path,
                       std::string& error) override;
    bool guiImportPack(const std::string& path, std::string& collection,
                       std::string& error) override;
    std::vector<std::string> guiPresetCollections() const override;
    bool guiCreateCollection(const std::string& name, std::string& folder,
                             std::string& error) override;
    bool guiRenameCollection(const std::string& collection, const std::string& newName,
                             std::string& folder, std::string& error) override;
    bool guiDeleteCollection(const std::string& collection, std::string& error) override;
    bool guiMovePreset(int index, const std::string& collection, std::string& error) override;
    bool guiEditPreset(int index, const std::string& name, const std::string& description,
                       std::string& error) override;
    bool guiDeletePreset(int index, std::string& error) override;

    int presetTarget = -1;
    int meterFocus = -1;
    SceneDelegate* scene;
};

// First base of the window, so the proxy exists before the plugin window
// base takes a reference to it.
struct ProxyHolder {
    explicit ProxyHolder(SceneDelegate& s) : proxy(s) {}
    SceneProxy proxy;
};

// Which host ids a mixer strip and an envelope editor show; -1 where the
// layer has no such control.
struct StripParams {
    int attack = -1;
    int decay = -1;
    int sustain = -1;
    int release = -1;
    int attackCurve = -1;
    int decayCurve = -1;
    int releaseCurve = -1;
    int filterType = -1;
    int highpass = -1;
    int cutoff = -1;
    int resonance = -1;
};
// The controls of a slot, or of the scene for a negative slot.
StripParams stripParams(int slot);

// An envelope drawn into a rectangle: stage k (0 attack, 1 decay, 2 sustain,
// 3 release) spans edges[k]..edges[k + 1]; level v lies at baseY - span v.
struct EnvShape {
    double edges[5] = {};
    double sustain = 1;
    float attackBend = 0;
    float decayBend = 0;
    float releaseBend = 0;
    double baseY = 0;
    double span = 1;
    double level(int stage, double t) const;
};
// The shape of an envelope's current values fitted to a rectangle; `table`
// is indexed by host id.
EnvShape envShape(const lumbra::ParamDesc* table, const lumbra::GuiDelegate& values,
                  const StripParams& p, const lumbra::Rect& r);

// The scene page's header: one drifting ribbon per active layer in its
// type's colour, swinging with the layer's level.
class Ribbons final : public lumbra::HeaderOrnament {
public:
    explicit Ribbons(SceneDelegate& s) : delegate(&s) {}
    bool animating(uint32_t eventCounter) const override { return eventCounter != 0; }
    void draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) override;

    SceneDelegate* delegate;
    double time = 0;
    // One ribbon's points, kept between frames.
    std::vector<double> xs, ys;
};

class SceneWindow : public ProxyHolder, public lumbra::PluginWindow {
public:
    struct Hit {
        int code = 0;
        int slot = -1;
        int param = -1;
        int part = -1;
        bool operator==(const Hit&) const = default;
    };
    enum HitCode : int {
        None = 0,
        PageTab,
        TabClose,
        AddTab,
        StripHeader,
        StripFader,
        StripPan,
        StripStereo,
        StripMute,
        StripSolo,
        MasterFader,
        MasterWidth,
        AddColumn,
        LayerPrev,
        LayerPresetName,
        LayerNext,
        LayerSave,
        LayerLevel,
        LayerPan,
        LayerStereo,
        LayerShots,
        LayerMute,
        LayerSolo,
        LayerRemove,
        Knob,
        EnvSegment,
        FilterType,
        ScrollLeft,
        ScrollRight,
        FxBar,
        LayerFx,
        FxSwitch,
        FxBack,
    };
    struct StripKnob {
        lumbra::Rect rect;
        int param = -1;
        const char* label = "";
    };
    struct Strip {
        int slot = -1;
        lumbra::Rect body;
        lumbra::Rect header;
        lumbra::Rect envelope;
        lumbra::Rect filterType;
        lumbra::Rect fxBar;
        StripKnob knobs[7];
        lumbra::Rect fader;
        lumbra::Rect pan;
        lumbra::Rect stereo;
        lumbra::Rect mute;
        lumbra::Rect solo;
    };
    struct Tab {
        int slot = -1;
        lumbra::Rect rect;
        lumbra::Rect close;
    };

    explicit SceneWindow(SceneDelegate& scene);
    ~SceneWindow() override;

    // ---- plugin window hooks ----
    void buildLayout() override;
    bool needsRepaint() override;
    void drawFrame(cairo_t* cr) override;
    const char* saveTitle() const override;
    const char* browserTitle() const override;
    const char* presetBarLabel() const override { return "SCENE"; }
    void onOverlayKey(KeyCommand key) override;
    void onPointerDown(double x, double y, uint32_t button, unsigned long timeMs,
                       bool shift) override;
    void onButtonRelease() override;
    void onMotion(double x, double y, bool shift) override;

    // ---- pages ----
    void showPage(int page);
    void syncLayers(bool force);
    void openFx(int chain);

    // ---- layout (window_layout.cpp) ----
    void layoutScenePage();
    void layoutLayerPage();
    void layoutFxView();
    Strip layoutStrip(double x, double width, int slot) const;

    // ---- input (window_input.cpp) ----
    Hit hitAt(double x, double y) const;
    Hit channelHit(const Strip& strip, double x, double y) const;
    Hit envelopeHit(const lumbra::Rect& r, int slot, double x) const;
    lumbra::Rect addMenuPanel() const;
    lumbra::Rect typeMenuPanel() const;
    std::string helpTextFor(const Hit& h) const;
    void applyPresetScope();
    void cancelEntry();
    const Strip* stripOf(int slot) const;
    // The host id a value target edits, -1 for other targets.
    int valueParamOf(const Hit& h) const;
    // A press by what it falls on (onPointerDown's parts): whether the open
    // value entry box holds the point, a press on the filter type menu or
    // the ADD menu while open, a wheel step over a target, a press on the
    // filter type box, on a value (a reset, a drag, a double click) and on
    // a button.
    bool entryBoxHolds(double x, double y) const;
    void pressTypeMenu(double x, double y, uint32_t button);
    void pressAddMenu(double x, double y, uint32_t button);
    void wheelOver(const Hit& h, uint32_t button, bool shift);
    void pressFilterType(const Hit& h, uint32_t button);
    void pressValue(const Hit& h, double x, double y, uint32_t button, unsigned long timeMs);
    void beginValueDrag(const Hit& h, uint32_t id, const lumbra::ParamDesc& d, double x, double y);
    void pressButton(const Hit& h);

    // ---- drawing (window_drawing.cpp, window_mixer.cpp, envelope.cpp) ----
    void drawTabs(cairo_t* cr);
    void drawSceneHelpLine(cairo_t* cr);
    void drawAddMenu(cairo_t* cr);
    void drawTypeMenu(cairo_t* cr);
    // A rounded box filled in `fill` and edged at width 1: in `hotEdge` at
    // `hotAlpha` when hot, else in the outline colour.
    void drawBox(cairo_t* cr, const lumbra::Rect& r, double radius, const lumbra::Rgb& fill, bool hot,
                 const lumbra::Rgb& hotEdge, double hotAlpha);
    // A plus sign of arms `arm` long about (cx, cy), in the scene accent when lit.
    void drawPlus(cairo_t* cr, double cx, double cy, double arm, bool lit);
    void drawBarButton(cairo_t* cr, const lumbra::Rect& r, bool hot);
    // A page tab's box: the panel fill when selected, else the well, edged
    // in `colour` when selected or hot (else the outline), and a bar of
    // `colour` along its foot when selected.
    void drawTabBox(cairo_t* cr, const lumbra::Rect& r, const lumbra::Rgb& colour, bool selected, bool hot);
    // The mixer and its parts, in drawing order (window_mixer.cpp).
    void drawSceneMixer(cairo_t* cr);
    void drawStripScroll(cairo_t* cr);
    void drawMixerHint(cairo_t* cr);
    void drawLayerChannel(cairo_t* cr, const Strip& strip, bool anySolo);
    void drawAddColumn(cairo_t* cr);
    void drawMasterChannel(cairo_t* cr);
    void drawEmptySceneNote(cairo_t* cr);
    void drawChannelTop(cairo_t* cr, const Strip& strip, bool live);
    void drawEnvelope(cairo_t* cr, const lumbra::Rect& r, int slot, bool active);
    void drawLayerStrip(cairo_t* cr);
    void drawFxView(cairo_t* cr);
    // A frame is the still layer (everything but the header, the activity
    // meter and the mixer's level bars), drawn once while nothing it shows
    // changes, with those three drawn over it.
    void drawWhole(cairo_t* cr);
    void drawMoving(cairo_t* cr);
    void drawLevelBars(cairo_t* cr, const lumbra::Rect& fader, float left, float right,
                       const lumbra::Rgb& colour);
    std::string stillKeyNow();
    bool stillShowsNow(cairo_t* cr);
    std::vector<lumbra::Rect> movingPixels(cairo_t* cr) const;
    void dropStill();
    // A value's place on its control, 0..1.
    double position(uint32_t id) const;
    bool anySoloed() const;
    bool fxOn(int chain, int kind) const;

    // ---- members ----
    SceneDelegate& scene;
    int page = -2;
    int presetScope = -1;
    uint64_t layerMask = 0;
    std::vector<int> activeSlots;
    lumbra::WindowSpec typeSpecs[kLayerTypeCount];
    lumbra::HeaderOrnament* typeOrnaments[kLayerTypeCount] = {};
    lumbra::HeaderOrnament* sceneOrnament = nullptr;
    char pageSubtitle[96] = {};
    mutable char titleText[96] = {};
    std::vector<std::vector<uint32_t>> layerPanelParams;
    std::vector<lumbra::PanelSpec> layerPanels;
    lumbra::Rect sceneTab;
    lumbra::Rect addTab;
    std::vector<Tab> tabs;
    lumbra::Rect mixerArea;
    std::vector<Strip> strips;
    Strip masterStrip;
    lumbra::Rect addColumn;
    double stripWidth = 124;
    int firstStrip = 0;
    int visibleStrips = 0;
    lumbra::Rect scrollLeft;
    lumbra::Rect scrollRight;
    int dragKind = 0;
    int choiceParam = -1;
    lumbra::Rect choiceAnchor;
    lumbra::Rgb choiceColour = kSceneAccent;
    int choiceHover = -1;
    bool gateOpen = false;
    lumbra::Rect layerPrev, layerPresetName, layerNext, layerSave, layerShape, layerFxButton;
    int fxChain = -1;
    std::vector<std::vector<uint32_t>> fxPanelParams;
    std::vector<lumbra::PanelSpec> fxPanels;
    std::vector<uint32_t> fxPanelKinds;
    lumbra::Rect fxBack;
    lumbra::Rect fxKindButtons[kFxKindCount];
    lumbra::Rect fxOnButtons[kFxKindCount];
    lumbra::Rect layerLevel, layerPan, layerStereo, layerShots, layerMute, layerSolo, layerRemove;
    bool addMenuOpen = false;
    bool addMenuFromTab = false;
    lumbra::Rect addMenuAnchor;
    int addMenuHover = -1;
    Hit hover;
    std::string helpText;

    // The still layer (window thread only).
    cairo_surface_t* stillLayer = nullptr;
    bool stillPass = false;   // drawing the still layer now
    bool stillShown = false;  // stillLayer matches the keys below
    uint64_t stillEpoch = 0;  // bumped by input and layout
    uint64_t stillEpochShown = 0;
    std::string stillKeyShown;
    std::vector<double> stillValues;
    // The surface whose last frame was drawn over the still layer as it is
    // now: only the moving parts then need redrawing.
    cairo_surface_t* stillTarget = nullptr;
};

}  // namespace lumbrascene
