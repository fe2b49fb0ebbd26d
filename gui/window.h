// Editor window interfaces and the static page description records.
//
// A plugin obtains a `Gui` from `createWindow`, drives it from the host's
// editor calls and serves it through `GuiDelegate`. Each instrument describes
// its page with a static `WindowSpec` template. Geometry is in unscaled
// window units (the design size); the display scale is applied only when
// drawing and when reading pointer positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/presets/params.h"
#include "framework/presets/preset_library.h"

typedef struct _cairo cairo_t;

namespace lumbra {

// A rectangle in unscaled window units.
struct Rect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};

// Half-open containment test: x <= px < x + w and y <= py < y + h.
inline bool rectContains(const Rect& r, double px, double py) {
    return px >= r.x && px < r.x + r.w && py >= r.y && py < r.y + r.h;
}

// A colour, each channel 0..1.
struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
};

// The entries of a window palette, by their role; every window and ornament
// indexes a palette by these names. Alpha is the drawing's own business.
enum PaletteEntry : int {
    kBackgroundTop = 0,     // background gradient at the top
    kBackgroundBottom = 1,  // background gradient at the bottom; dims the page under overlays
    kPanelFill = 2,         // panels, meter box, menus, mixer panel, fader thumb
    kOutline = 3,           // outlines of panels and boxes, knob rim, header rule, idle controls
    kWell = 4,              // knob body, menu and entry boxes, meter graph, tracks, idle buttons
    kTrack = 5,             // knob track arc, meter grid
    kAccent = 6,            // value arcs, second title half, panel titles, hot outlines; a layer's colour
    kBrightText = 7,        // first title half, knob pointer, values, hot labels
    kLabelText = 8,         // control labels, meter texts
    kDimText = 9,           // subtitle, version, help line, arrows, texts of held strips
    kLightTint = 10,        // the brightest tint; ornaments only, the window never draws it
};
// Entries in a palette.
inline constexpr int kPaletteSize = 11;

// Text alignment for drawText.
enum class Align : int {
    Left = 0,    // text starts at x
    Centre = 1,  // text centred on x
    Right = 2,   // text ends at x
};

// One control of the page: a parameter placed at a column and row of its panel.
struct Cell {
    uint32_t param = 0;
    uint32_t col = 0;
    int32_t row = 0;
    int32_t span = 1;
};

// One titled panel of controls. The panel is cols x 84 + 16 wide and
// rows x 96 + 32 high; `params` lists the ids row-major.
struct PanelSpec {
    const char* title;
    int cols;
    int rows;
    const int* params;
    size_t count;
};

// One channel strip of the mixer overlay. A parameter id is usable only when,
// taken as unsigned, it is below the table's count; -1 means absent.
struct MixerStrip {
    const char* name;
    int levelParam;
    int panParam;
    int widthParam;
    int isOutput;
};

// What an ornament is drawn with; built afresh for every frame.
struct OrnamentContext {
    double width = 0;             // window width (contentWidth + 32)
    double height = 66;           // header height
    const Rgb* palette = nullptr; // the kPaletteSize spec colours
    double activity = 0;          // voices / limit, at most 1
    uint32_t eventCounter = 0;    // the delegate's event counter at draw time
};

// The animated header drawing of an instrument. The window owns it.
class HeaderOrnament {
public:
    virtual ~HeaderOrnament() = default;
    // True while the ornament wants frames although nothing else changed.
    virtual bool animating(uint32_t eventCounter) const {
        (void)eventCounter;
        return false;
    }
    // Draws the header art; called clipped to (0, 0, width, 66) with the
    // cairo state saved and restored around it.
    virtual void draw(cairo_t* cr, const OrnamentContext& ctx) = 0;
};

// The whole page description of an instrument. Each instrument keeps one
// static template; createWindow copies it whole into the window.
struct WindowSpec {
    const char* titleA = "";
    const char* titleB = "";
    const char* subtitle = "";
    const char* version = "";
    const char* voiceNoun = "";
    const char* eventNoun = nullptr;  // null: the meter shows "max N"
    Rgb palette[kPaletteSize] = {};
    const PanelSpec* panels = nullptr;
    size_t panelCount = 0;
    const int* rowStart = nullptr;
    const int* rowCount = nullptr;
    int rows = 0;
    int contentWidth = 0;
    int height = 0;
    const ParamDesc* params = nullptr;
    uint32_t paramCount = 0;
    const MixerStrip* strips = nullptr;
    int stripCount = 0;
    HeaderOrnament* ornament = nullptr;  // owned by the window once created
};

// The editor window a plugin holds and drives from the host's editor calls.
class Gui {
public:
    virtual ~Gui() = default;
    virtual bool open() = 0;
    virtual bool embed(unsigned long parent) = 0;
    virtual bool setTransientFor(unsigned long parent) = 0;
    virtual void setTitle(const char* title) = 0;
    virtual void setScale(double scale) = 0;
    virtual void size(uint32_t* w, uint32_t* h) const = 0;
    virtual void designSize(uint32_t* w, uint32_t* h) const = 0;
    virtual void fitSize(uint32_t* w, uint32_t* h) const = 0;
    virtual bool resize(uint32_t w, uint32_t h) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void tick() = 0;
};

// What a plugin implements for its window. The window keeps a reference and
// never owns it. Values are stored parameter values; every change is one
// gesture: guiBeginEdit, one or more guiSetParam, guiEndEdit on one id.
class GuiDelegate {
public:
    virtual ~GuiDelegate() = default;
    virtual double guiParamValue(uint32_t id) const = 0;
    virtual void guiBeginEdit(uint32_t id) = 0;
    virtual void guiSetParam(uint32_t id, double value) = 0;
    virtual void guiEndEdit(uint32_t id) = 0;
    virtual void guiOutputPeaks(float& left, float& right) const = 0;
    virtual uint32_t guiVoiceCount() const = 0;
    virtual uint32_t guiVoiceLimit() const = 0;
    virtual uint32_t guiEventCounter() const { return 0; }
    virtual const std::vector<GuiPreset>& guiPresets() const = 0;
    virtual int guiCurrentPreset() const = 0;
    virtual bool guiPresetEdited() const = 0;
    virtual void guiLoadPreset(int index) = 0;
    virtual std::string guiSuggestedPresetName() const = 0;
    virtual bool guiSavePreset(const std::string& collection, const std::string& name,
                               const std::string& description, std::string& error) = 0;
    virtual bool guiPresetFoldersSupported() const { return false; }
    virtual std::vector<std::string> guiPresetPacks() const { return {}; }
    virtual std::string guiPackPathFor(const std::string& name) const {
        (void)name;
        return {};
    }
    virtual bool guiExportPack(const std::string& collection, const std::string& path,
                               std::string& error) {
        (void)collection;
        (void)path;
        error = "this plugin has no preset packs";
        return false;
    }
    virtual bool guiImportPack(const std::string& path, std::string& collection,
                               std::string& error) {
        (void)path;
        (void)collection;
        error = "this plugin has no preset packs";
        return false;
    }
    virtual std::vector<std::string> guiPresetCollections() const { return {}; }
    virtual bool guiCreateCollection(const std::string& name, std::string& folder,
                                     std::string& error) {
        (void)name;
        (void)folder;
        error = "this plugin has no preset collections";
        return false;
    }
    virtual bool guiRenameCollection(const std::string& collection, const std::string& newName,
                                     std::string& folder, std::string& error) {
        (void)collection;
        (void)newName;
        (void)folder;
        error = "this plugin has no preset collections";
        return false;
    }
    virtual bool guiDeleteCollection(const std::string& collection, std::string& error) {
        (void)collection;
        error = "this plugin has no preset collections";
        return false;
    }
    virtual bool guiMovePreset(int index, const std::string& collection, std::string& error) {
        (void)index;
        (void)collection;
        error = "this plugin has no preset collections";
        return false;
    }
    virtual bool guiEditPreset(int index, const std::string& name, const std::string& description,
                               std::string& error) {
        (void)index;
        (void)name;
        (void)description;
        error = "this plugin cannot edit presets";
        return false;
    }
    virtual bool guiDeletePreset(int index, std::string& error) {
        (void)index;
        error = "this plugin cannot delete presets";
        return false;
    }
    virtual void guiVersionClicked() {}
};

// Builds the window for a delegate and a spec: copies the spec (taking over
// its ornament), lays the page out and opens the X window unmapped. Null,
// with the ornament deleted, when no window can be made.
Gui* createWindow(GuiDelegate& delegate, const WindowSpec& spec);

}  // namespace lumbra
