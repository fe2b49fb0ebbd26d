// The plugin window: the one concrete Gui, shared by every instrument and
// extended by the scene's window.
//
// All members are public: derived windows and the window's own input code
// read and write them directly, and tests drive the logic without a display
// (construct a PluginWindow, which lays out the page but opens nothing).
//
// Where the members are defined:
//   gui.cpp            drawing and text helpers, table lookups, the factory
//   gui_x11.cpp        lifecycle and X plumbing: connection, surfaces, sizes
//                      and scale, tick and event pump, key decoding, grab
//                      (the only window file that includes Xlib)
//   gui_page.cpp       repaint check, page layout, frame drawing (header,
//                      panels, knobs and choice boxes, help line)
//   gui_editing.cpp    key dispatch and value entry, cells under the pointer,
//                      nudges and resets, the choice menu, pointer hooks
//   gui_meter.cpp      activity meter (history, texts, peaks, drawing)
//   gui_compose.cpp    frames composed from the still layer and the parts
//                      that changed, and the damage the tick copies
//   gui_mixer.cpp      mixer overlay (geometry, hit test, holds, drawing) and
//                      the mixer controls the scene's mixer draws too (fader,
//                      slider, the switches of either ToggleLook)
//   gui_presetbar.cpp  preset bar (drawing, stepping, hover item, clicks)
//   gui_browser.cpp    preset browser (model, geometry, drawing, input)
//   gui_dialogs.cpp    preset dialogs (layout, drawing, input, commit)
//   gui_packs.cpp      pack commands and the pack list
//
// The folder's other files:
//   window.h           the editor window interfaces a plugin holds (Gui,
//                      GuiDelegate, createWindow) and the page records
//   instrument_page.h  the window glue every instrument namespace offers
//   gui_internal.h     small pieces the window's own sources share
//   x_errors.h         the window's X error handler
//   filedialog.h, filedialog.cpp  the desktop's file choosers and folder
//                      reveal
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <cairo.h>

#include "gui/window.h"

// Xlib types by their Xlib definitions, without pulling in its macros.
struct _XDisplay;
typedef struct _XDisplay Display;

// Xlib defines None as a macro; keep it out of Dialog::None here. A file that
// includes Xlib before this header and names Dialog::None must #undef None.
#pragma push_macro("None")
#undef None

namespace lumbra {

// Free drawing helpers used by all window code.

// Draws text in "sans-serif" at (x, y) (y is the baseline) with the given
// alignment. Does not set the colour. Text that is not valid UTF-8 is drawn
// with '?' for each bad byte, so the context never enters an error state.
void drawText(cairo_t* cr, double x, double y, const char* text, double size, bool bold,
              Align align);

// Starts a new sub-path: a rectangle with corners of radius r, closed.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
// Fills the triangle through the three points with the current source.
void fillTriangle(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2);

// Selects the "sans-serif" toy font at a size and weight and returns the
// ink width (extents width) of text in it.
double textWidth(cairo_t* cr, const char* text, double size, bool bold);

// What the help line shows of a help text: its first paragraph (up to the
// first line that holds nothing but blanks) with every line join, a newline
// and the blanks around it, read as one blank. When that is wider than
// `maxWidth` in the help line's font (regular, `size`), it is cut after the
// last whole word that fits together with a closing "…" (just "…" when not
// even the first word does). Texts of one line that fit come back unchanged.
std::string helpLineText(cairo_t* cr, const std::string& text, double maxWidth, double size);

// The help line's font size.
inline constexpr double kHelpLineSize = 10;

// Sets the source to an Rgb at the given alpha.
void setColour(cairo_t* cr, const Rgb& c, double alpha = 1.0);

// Copies text that is about to be drawn, replacing every byte that is not
// part of a well-formed UTF-8 sequence with '?', so cairo never sees
// invalid text. Returns `text` itself when it is already valid.
const char* safeUtf8(const char* text, std::string& scratch);

// The length of the longest prefix of text[0..len) that does not end inside
// an incomplete UTF-8 character (a cut there never splits a character).
size_t utf8CutLength(const char* text, size_t len);

// Types key text into a field: of the first 31 bytes, those above 0x1F and
// not 0x7F count as typed; of them, every well-formed UTF-8 character that
// still fits wholly within `limit` bytes is appended, bytes of broken
// sequences are dropped. True when at least one byte counted as typed.
bool appendTypedText(std::string& field, const char* text, int length, size_t limit);

// How a switch shows its states. Off, it is filled with the well; on, with
// its colour at `onFill`. Its edge is its colour at `onEdge` when on and at
// `hotEdge` when hot (both on and hot: `hotEdge` when `hotOverOn`), else the
// outline. Its label, bold and `labelSize` high, is in its colour when on
// or hot (in kBackgroundBottom when on, for `darkOnLabel`), else `offLabel`.
struct ToggleLook {
    double onFill;
    double onEdge;
    double hotEdge;
    bool hotOverOn;
    bool darkOnLabel;
    PaletteEntry offLabel;
    double labelSize;
};
// Mute, solo and the gate lamp: an on switch solid in its colour.
inline constexpr ToggleLook kSolidToggle{0.9, 1.0, 0.8, false, true, kDimText, 9.5};
// The scene's STEREO/MONO and effect switches: an on switch a wash of it.
inline constexpr ToggleLook kTintedToggle{0.22, 0.7, 0.9, true, false, kLabelText, 8.5};

class PluginWindow : public Gui {
public:
    struct Panel {
        const PanelSpec* spec = nullptr;
        Rect rect;
    };

    struct Point {
        double x = 0;
        double y = 0;
    };

    // What onOverlayKey receives.
    enum class KeyCommand : int {
        Other = 0,
        Escape = 1,
        Return = 2,
        BackSpace = 3,
        Up = 4,
        Down = 5,
        Tab = 6,
    };

    // The mode of the preset dialog.
    enum class Dialog : int {
        None = 0,
        SavePreset = 1,
        EditPreset = 2,
        DeletePreset = 3,
        NewCollection = 4,
        RenameCollection = 5,
        DeleteCollection = 6,
    };

    // The geometry of the open dialog, recomputed for every use.
    struct DialogLayout {
        Rect box;
        Rect picker;
        Rect nameField;
        Rect descriptionField;
        Rect primaryButton;
        Rect cancelButton;
        Rect extraButton;
        bool hasPicker = false;
        bool hasName = false;
        bool hasDescription = false;
        bool hasExtra = false;
        double messageY = 0;
        double hintY = 0;
    };

    // Result of the mixer hit test: strip -1 and part 0 when nothing is hit.
    // Parts: 0 none, 1 fader, 2 pan slider, 3 width slider, 4 mute, 5 solo.
    struct MixerHit {
        int strip = -1;
        int part = 0;
    };

    static constexpr int kHistoryLength = 96;
    static constexpr int kHeaderHeight = 66;
    static constexpr Rgb kMuteRed{0.85, 0.35, 0.3};

    // Copies the spec (taking over its ornament), sets every member to its
    // start value, sizes the per-parameter and per-strip state and runs the
    // base layout. Opens nothing: call open() for the X window.
    PluginWindow(GuiDelegate& delegate, const WindowSpec& spec);
    ~PluginWindow() override;

    PluginWindow(const PluginWindow&) = delete;
    PluginWindow& operator=(const PluginWindow&) = delete;

    // ---- Gui ----
    bool open() override;
    bool embed(unsigned long parent) override;
    bool setTransientFor(unsigned long parent) override;
    void setTitle(const char* title) override;
    void setScale(double scale) override;
    void size(uint32_t* w, uint32_t* h) const override;
    void designSize(uint32_t* w, uint32_t* h) const override;
    void fitSize(uint32_t* w, uint32_t* h) const override;
    bool resize(uint32_t w, uint32_t h) override;
    void show() override;
    void hide() override;
    void tick() override;

    // ---- hooks a derived window may override ----
    virtual void buildLayout();
    virtual bool needsRepaint();
    virtual void drawFrame(cairo_t* cr);
    virtual const char* saveTitle() const { return "SAVE PRESET"; }
    virtual const char* browserTitle() const { return "PRESETS"; }
    virtual const char* presetBarLabel() const { return "PRESET"; }
    virtual void onOverlayKey(KeyCommand key);
    virtual void onPointerDown(double x, double y, uint32_t button, unsigned long timeMs,
                               bool shift);
    virtual void onButtonRelease();
    virtual void onMotion(double x, double y, bool shift);

    // ---- core (gui.cpp, gui_x11.cpp, gui_page.cpp, gui_editing.cpp) ----
    // Scaled pixel extent of a design length: n x scale + 0.5, truncated.
    uint32_t scaledPixels(double n) const;
    void makeBackBuffer();
    void pumpEvents();
    // Copies the rectangles in `damage` from the back buffer to the window.
    void copyDamageToWindow();
    // Key dispatch as the event pump does it, from a looked-up keysym and
    // its text: dialog first, then value entry, else onOverlayKey.
    void handleKey(unsigned long keysym, const char* text, int length);
    // Keys while value entry is active.
    void onEntryKey(unsigned long keysym, const char* text, int length);
    static KeyCommand keyCommandFor(unsigned long keysym);
    void grabKeyboard();
    void releaseKeyboard();
    // The leave-window event: clears the hover unless a knob drag runs.
    void onPointerLeave();
    // The window manager's close request: hides the window.
    void onCloseRequest(unsigned long atom);
    // The display label of a browser folder: "Unfiled" for the empty name,
    // otherwise the name with every '_' replaced by a blank.
    static std::string shelfLabel(const std::string& name);
    // True when the spec has a strip table with at least one strip.
    bool hasStrips() const;
    // Row of a parameter id, null when the id is not in the table.
    const ParamDesc* paramRow(uint32_t id) const;
    // Row of a strip's parameter id when usable (id taken as unsigned is
    // below paramCount), else null.
    const ParamDesc* usableParam(int id) const;

    // Drawing pieces of the frame.
    // The backdrop: the P0 to P1 gradient over the whole window.
    void drawBackground(cairo_t* cr);
    void drawHeader(cairo_t* cr);
    // A panel: its box and title, then its cells.
    void drawPanel(cairo_t* cr, const Panel& panel);
    // A panel's box and title only.
    void drawPanelBox(cairo_t* cr, const Panel& panel);
    // The rectangle of control k of a panel with columns (cols > 0), as
    // drawPanel places it.
    static Rect panelCellRect(const Panel& panel, size_t k);
    // A panel's box at (x, y): cols x 84 + 16 wide, rows x 96 + 32 high.
    static Rect panelRectAt(const PanelSpec& ps, double x, double y);
    // Where a row of panels ended: the x after its last panel and gap, and
    // the height of its tallest panel.
    struct PanelRow {
        double endX = 0;
        double height = 0;
    };
    // Lays out `count` consecutive panel specs as one row from (x, y), 8
    // apart, appending to panels, cells and cellRects; with stretchRight
    // above 0 the last panel is widened to end there.
    PanelRow placePanelRow(const PanelSpec* first, size_t count, double x, double y,
                           double stretchRight);
    // What every overlay sits on: the page dimmed, a rounded panel with an
    // accent frame at `frameAlpha`, and its title (bold 11, accent) at
    // (panel.x + titleX, panel.y + titleY).
    void drawOverlayBackdrop(cairo_t* cr, const Rect& panel, double frameAlpha, const char* title,
                             double titleX, double titleY) const;
    // A cell showing the delegate's current value of the parameter.
    void drawCell(cairo_t* cr, const Rect& rect, uint32_t param);
    // A cell showing the given stored value.
    void drawCellWith(cairo_t* cr, const Rect& rect, uint32_t param, double value);
    void drawHelpLine(cairo_t* cr);
    // The text the help line shows now.
    std::string helpText() const;

    // Editing.
    int cellAt(double x, double y) const;
    Rect cellRectFor(uint32_t id) const;
    void nudge(uint32_t id, int n, bool fine);
    void setParamNow(uint32_t id, double value);
    void resetParam(uint32_t id);
    void openEntry(uint32_t id);
    void endEntry();
    // Ends a running knob or slider drag (the knob part of the release).
    void endDrag();
    Rect menuPanel() const;
    int menuItemAt(double x, double y) const;
    void stepMenu(int n);
    void closeMenu();
    void drawMenu(cairo_t* cr);

    // Activity meter (gui_meter.cpp).
    struct MeterTexts {
        char voices[96];
        char events[96];
        char readout[32];
    };
    // What one frame's meter shows, read once from the delegate.
    struct MeterReading {
        uint32_t voices = 0;
        uint32_t limit = 1;  // at least 1
        uint32_t events = 0;
        float left = 0;
        float right = 0;
    };
    // The delegate's voices, limit (0 read as 1), peaks and event counter.
    MeterReading readMeter() const;
    // One load sample into the history (as each drawn frame takes it).
    void sampleMeter(uint32_t voices, uint32_t limit);
    // The three meter texts for the given readings (limit already >= 1).
    MeterTexts meterTexts(uint32_t voices, uint32_t limit, uint32_t events, float left,
                          float right) const;
    // A peak on the meter's 60 dB scale, 0..1.
    static double peakLevel(float peak);
    // Reads the delegate, takes the frame's load sample and paints the meter.
    void drawMeter(cairo_t* cr);
    // Paints the meter for a reading as the history stands; takes no sample.
    void paintMeter(cairo_t* cr, const MeterReading& reading);
    // The history graph inside meterBox.
    Rect meterGraph() const;
    // The meter's texts, each at its place (the colour is the caller's).
    enum class MeterText : int { Title, Voices, Events, Readout };
    void drawMeterText(cairo_t* cr, MeterText which, const MeterTexts& texts) const;
    // The size of the two counts below the graph: 9, or smaller so that
    // they stay kMeterCountGap apart at any count (an event counter of ten
    // digits beside a voice count of four).
    double meterCountSize(cairo_t* cr, const MeterTexts& texts) const;

    // ---- frame composition (gui_compose.cpp) ----
    // A tick draws only what changed since the last frame: a still layer
    // (backdrop, panel boxes and titles, and the header when it has no
    // ornament) is drawn once per scale, layout and palette; each frame
    // copies it back under the parts that changed and draws those parts,
    // and everything whose ink meets them, in the order drawFrame uses, so
    // the back buffer ends up exactly as a whole drawFrame would leave it.
    // While an overlay is open, and for the frame after it closes, the
    // whole frame is drawn. Window thread only.

    // Back-buffer pixels x0 <= x < x1, y0 <= y < y1.
    struct PixelRect {
        int x0 = 0;
        int y0 = 0;
        int x1 = 0;
        int y1 = 0;
    };
    // What the last frame showed of one control cell, and where its ink lay.
    struct CellShown {
        const ParamDesc* row = nullptr;
        ParamDesc drawn{};  // the row's fields as drawn (a table may change in place)
        double value = 0;
        bool hot = false;
        bool entry = false;
        bool entryFresh = false;
        bool entryError = false;
        std::string entryText;
        PixelRect ink;
    };
    // What the still layer was drawn from.
    struct StillKey {
        double scale = 0;
        int width = 0;
        int height = 0;
        int contentWidth = 0;
        Rgb palette[kPaletteSize] = {};
        bool ornament = false;
        std::string header[4];  // titleA, titleB, subtitle, version
        std::vector<Panel> panels;
        std::vector<std::string> titles;
        std::vector<size_t> counts;
        std::vector<int> cols;
    };

    // True when ticks may compose frames. The base window's own page does;
    // a derived window (which may draw its page otherwise) gets whole
    // frames unless it says it keeps the base drawFrame.
    virtual bool composesFrames() const;
    // Draws the next frame into the back buffer (scaled, round joins):
    // only what changed when it can, else the whole frame. True when the
    // whole buffer was redrawn; otherwise `damage` lists the pixels that
    // changed (possibly none).
    bool paintBackBuffer();
    // The whole frame as tick draws it, into the back buffer; records what
    // it showed so the next frame can compose.
    void paintWholeFrame();
    // True while the browser, the mixer, a choice menu or a dialog is open.
    bool overlayShown() const;
    // The back-buffer pixels a rectangle of window units touches, one pixel
    // more on every side, within the buffer.
    PixelRect pixelsOf(const Rect& r) const;
    // The whole frame through the virtual drawFrame, into the back buffer.
    void paintWithDrawFrame();
    // True when the still layer matches the page, scale and buffer.
    bool stillKeyCurrent() const;
    void rebuildStill();
    void destroyStill();
    // What a cell would show now for a value (its ink left empty).
    CellShown cellShownNow(uint32_t param, double value) const;
    // What the preset bar shows, as one comparable string.
    std::string presetBarKey() const;
    // Composes the frame over the still layer: every changing part when
    // `whole`, else the parts that changed. False, with nothing drawn and
    // nothing sampled, when a changing part's ink meets a panel drawn after
    // it, so only drawFrame's order gives the exact frame.
    bool composeFrame(bool whole);

    // ---- mixer overlay (gui_mixer.cpp) ----
    Rect mixerPanel() const;
    Rect stripRect(int i) const;
    Rect sliderRect(int i, int row) const;
    MixerHit mixerHitAt(double x, double y) const;
    void onMixerDown(double x, double y, uint32_t button, unsigned long timeMs, bool shift);
    // Mixer hover while the mixer is open (from onMotion).
    void onMixerMotion(double x, double y);
    // Applies mute and solo flags to the strips' levels.
    void applyHolds();
    void clearHolds();
    // True when some strip below stripCount is muted or soloed.
    bool anyStripHeld() const;
    void openMixer();
    void drawMixer(cairo_t* cr);
    void drawMixerStrip(cairo_t* cr, int i);
    void drawFader(cairo_t* cr, const Rect& r, bool hot, bool enabled, double t);
    void drawSlider(cairo_t* cr, const Rect& r, const char* label, const ParamDesc& d,
                    double value, bool hot, bool enabled);
    // A labelled switch in a box of corner 3 (mute, solo, the gate lamp,
    // STEREO/MONO, the effect switches): filled, edged and lettered in
    // `colour` or the palette by whether it is on and under the pointer, as
    // `look` says.
    void drawToggle(cairo_t* cr, const Rect& r, const char* label, bool on, bool hot, const Rgb& colour,
                    const ToggleLook& look);

    // ---- preset bar (gui_presetbar.cpp) ----
    void drawPresetBar(cairo_t* cr);
    // The name box's text: the current preset's name, " *" when edited,
    // cut to 159 bytes; "Init" without a valid current preset.
    std::string presetBarName() const;
    void stepPreset(int n);
    // The bar item under a point: 0 none, 1 previous, 2 next, 3 name box,
    // 4 SAVE, 5 MIXER, 6 holds tag.
    int presetBarItemAt(double x, double y) const;
    // A press on the bar and header targets (window units); true when one
    // of them took it.
    bool onPresetBarPointer(double x, double y, uint32_t button);

    // ---- preset browser (gui_browser.cpp) ----
    void openBrowser();
    void rebuildFolders();
    void showShelf(const std::string& name, bool showAll);
    std::string selectedFolder() const;
    bool isCollection(const std::string& name) const;
    std::vector<int> browserItems() const;
    int browserRows() const;
    Rect browserPanel() const;
    int browserVisibleRows() const;
    int browserMaxScroll() const;
    int browserFolderAt(double x, double y) const;
    int browserItemAt(double x, double y) const;
    Rect browserFooterRect(int i) const;
    int browserFooterAt(double x, double y) const;
    void drawBrowser(cairo_t* cr);
    void drawFooterButton(cairo_t* cr, const Rect& rect, const char* label, bool enabled,
                          bool hot);
    void scrollBrowser(int n);
    // A press while the browser is open (window units).
    void onBrowserPointer(double x, double y, uint32_t button);
    // Motion while the browser is open (window units; pointerPos is set).
    void onBrowserMotion(double x, double y);
    // The release of a pending preset press or drag (pressedPreset >= 0).
    void onBrowserRelease();
    // The drag label drawn over the browser while a preset drag runs.
    void drawDragLabel(cairo_t* cr);
    // True when two entries are the same preset (name, path, stem, user).
    static bool samePreset(const GuiPreset& a, const GuiPreset& b);
    // Index of `entry` in the delegate's current list (`hint` first, then a
    // search), -1 when it is no longer there. Gestures that outlive a list
    // change act on the preset read at their start, never on a stale index.
    int findPreset(const GuiPreset& entry, int hint) const;

    // ---- pack commands (gui_packs.cpp) ----
    void exportPack(bool askPath);
    void importPack(const std::string& path);
    static std::string packExtensionFromPath(const std::string& path);
    Rect browserImportRect(int i) const;
    // Rows of the pack list: the files, plus "Other file..." with a chooser.
    int packListRows() const;
    int packListRowAt(double x, double y) const;
    void openPackList();
    void onPackListPointer(double x, double y);
    void revealPack();
    void drawPackList(cairo_t* cr);

    // ---- preset dialogs (gui_dialogs.cpp) ----
    DialogLayout dialogLayout() const;
    int folderMenuAt(double x, double y) const;
    std::string dialogMessage() const;
    void drawSaveDialog(cairo_t* cr);
    void drawTextField(cairo_t* cr, const Rect& rect, const std::string& text, bool focused,
                       const char* placeholder);
    void openSaveDialog();
    void openEditDialog(int index);
    void openCollectionDialog(Dialog mode);
    void closeSaveDialog();
    // Shows the dialog in `mode` with the first field focused, the picker
    // shut and no notice, and takes the keyboard; when `typed` and the grab
    // fails, the notice says that keys may not reach the field.
    void enterDialog(Dialog mode, bool typed);
    void pickFolder(int row);
    void commitSave();
    void onDialogPointer(double x, double y, unsigned button);
    void onDialogMotion(double x, double y);
    void onDialogKey(unsigned long keysym, const char* text, int length);
    void dialogFailed(const std::string& error, const char* fallback);
    // True for the modes whose dialog has a text field.
    bool dialogHasTextField() const;

    // ---- members, in declaration order ----
    GuiDelegate& delegate;
    WindowSpec spec;
    int width = 0;
    Display* display = nullptr;
    unsigned long window = 0;
    void* visual = nullptr;  // the default screen's Visual*
    unsigned long wmDeleteAtom = 0;
    cairo_surface_t* windowSurface = nullptr;
    cairo_t* windowCr = nullptr;
    cairo_surface_t* backSurface = nullptr;
    cairo_t* backCr = nullptr;
    double scale = 1.0;
    std::vector<Panel> panels;
    std::vector<Cell> cells;
    std::vector<Rect> cellRects;
    Rect meterBox;
    Rect prevRect;
    Rect nameRect;
    Rect nextRect;
    Rect saveRect;
    Rect versionRect;
    Rect mixerRect;
    Rect holdsRect;
    int presetBarTop = 0;
    int helpLineTop = 0;
    bool dirty = true;
    int hoverParam = -1;
    int hoverBarItem = 0;
    int dragParam = -1;
    double dragStartY = 0;
    double dragStartValue = 0;
    int lastClickCell = -1;
    unsigned long lastClickTime = 0;
    bool dragHorizontal = false;
    double dragStartX = 0;
    double dragScale = 0;

    bool browserOpen = false;
    int browserHoverRow = -1;
    int browserScroll = 0;
    std::vector<std::string> folders;
    int selectedFolderIndex = -1;
    int hoverFolder = -2;
    int hoverFooter = -1;
    std::vector<std::string> packFiles;
    bool packListOpen = false;
    int packHoverRow = -1;
    int pressedPreset = -1;
    Point pressPoint;
    GuiPreset pressedEntry;  // the pressed preset as read at the press
    bool draggingPreset = false;
    int dropFolder = -2;
    Point pointerPos;
    std::string statusLine;
    std::string revealPath;

    bool dialogOpen = false;
    int entryParam = -1;
    std::string entryText;
    bool entryError = false;
    bool entryFresh = false;
    bool keyboardGrabbed = false;

    bool dialogNoticeIsError = false;
    std::string dialogName;
    std::string dialogNotice;
    Dialog dialogMode = Dialog::None;
    int dialogFocus = 0;
    std::string dialogDescription;
    std::string saveCollection;
    std::string lastSaveCollection;
    std::vector<std::string> pickerFolders;
    bool collectionPickerOpen = false;
    int pickerHoverRow = -1;
    int pickerScroll = 0;
    int dialogPreset = -1;
    GuiPreset dialogEntry;  // the edited preset as read when its dialog opened
    std::string dialogFolder;
    bool newFromSave = false;
    std::string stashedName;
    std::string stashedDescription;
    std::string stashedCollection;
    std::vector<std::string> dialogCollections;

    int menuParam = -1;
    int menuHoverRow = -1;
    bool mixerOpen = false;
    int mixerHoverStrip = -1;
    int mixerHoverPart = 0;
    std::vector<bool> stripMuted;
    std::vector<bool> stripSoloed;
    std::vector<bool> stripHeld;
    std::vector<double> savedLevels;
    std::vector<double> lastDrawnValues;
    uint32_t lastVoiceCount = 0;
    double activity = 0;
    int meterHold = 0;
    float meterHistory[kHistoryLength] = {};
    int historyIndex = 0;

    // Frame composition (window thread only).
    cairo_surface_t* stillSurface = nullptr;  // the still layer, as backSurface
    StillKey stillKey;
    bool stillValid = false;
    bool shownKnown = false;  // the records below describe the back buffer
    bool overlayWasShown = false;
    bool windowStale = true;  // the window needs the whole back buffer
    std::vector<CellShown> cellsShown;  // panel by panel, as drawPanel draws
    std::vector<PixelRect> panelInk;    // box and title of each panel
    PixelRect headerInk;                // with an ornament; else still
    bool headerClear = false;           // headerInk meets no panel
    PixelRect meterInk;
    PixelRect barInk;
    PixelRect helpInk;
    std::string barShown;
    std::string helpShown;
    std::vector<PixelRect> damage;
};

// Upper-cases ASCII a-z of text into out (at most size - 1 bytes), terminated.
void upperAscii(const char* text, char* out, size_t size);

}  // namespace lumbra

#pragma pop_macro("None")
