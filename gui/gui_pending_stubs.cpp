// Placeholder definitions of the window's mixer, preset bar, browser, pack
// and dialog members so the window links before their own files exist.
// Each one is removed when its real definition lands in gui_mixer.cpp,
// gui_presetbar.cpp, gui_browser.cpp, gui_packs.cpp or gui_dialogs.cpp.
#include "gui/gui.h"

namespace lumbra {

// ---- mixer overlay ----
Rect PluginWindow::mixerPanel() const { return {}; }
// A default Rect has zero width and height, and rectContains is half-open: at (0, 0) the test px <
// 0 + 0 already fails, so no pointer position can land in it.
Rect PluginWindow::stripRect(int) const { return {}; }
Rect PluginWindow::sliderRect(int, int) const { return {}; }
PluginWindow::MixerHit PluginWindow::mixerHitAt(double, double) const { return {}; }
void PluginWindow::onMixerDown(double, double, uint32_t, unsigned long, bool) {}
void PluginWindow::onMixerMotion(double, double) {}
void PluginWindow::applyHolds() {}
// The destructor and stepPreset call this without asking whether a strip is held, so it has to be
// callable with nothing held. The destructor calls it before it closes the display.
void PluginWindow::clearHolds() {}
// False keeps the held-strips tag off the preset bar: drawPresetBar returns before drawing it, and
// neither the hover test nor the click handler reaches holdsRect.
bool PluginWindow::anyStripHeld() const { return false; }
void PluginWindow::openMixer() {}
void PluginWindow::drawMixer(cairo_t*) {}
void PluginWindow::drawMixerStrip(cairo_t*, int) {}
void PluginWindow::drawFader(cairo_t*, const Rect&, bool, bool, double) {}
void PluginWindow::drawSlider(cairo_t*, const Rect&, const char*, const ParamDesc&, double, bool,
                              bool) {}
void PluginWindow::drawMixerButton(cairo_t*, const Rect&, const char*, bool, bool, const Rgb&) {}

// ---- preset bar ----
void PluginWindow::drawPresetBar(cairo_t*) {}
void PluginWindow::stepPreset(int) {}
int PluginWindow::presetBarItemAt(double, double) const { return 0; }
bool PluginWindow::onPresetBarPointer(double, double, uint32_t) { return false; }

// ---- preset browser ----
void PluginWindow::openBrowser() {}
void PluginWindow::rebuildFolders() {}
void PluginWindow::showShelf(const std::string&, bool) {}
std::string PluginWindow::selectedFolder() const { return {}; }
bool PluginWindow::isCollection(const std::string&) const { return false; }
std::vector<int> PluginWindow::browserItems() const { return {}; }
int PluginWindow::browserRows() const { return 0; }
Rect PluginWindow::browserPanel() const { return {}; }
// One, although browserRows gives 0, so code that pages or divides by the visible rows never meets
// a zero.
int PluginWindow::browserVisibleRows() const { return 1; }
int PluginWindow::browserMaxScroll() const { return 0; }
// The miss value is -2 here but -1 in browserItemAt and browserFooterAt, so a caller must not test
// all three against the same number.
int PluginWindow::browserFolderAt(double, double) const { return -2; }
int PluginWindow::browserItemAt(double, double) const { return -1; }
Rect PluginWindow::browserFooterRect(int) const { return {}; }
int PluginWindow::browserFooterAt(double, double) const { return -1; }
void PluginWindow::drawBrowser(cairo_t*) {}
void PluginWindow::drawFooterButton(cairo_t*, const Rect&, const char*, bool, bool) {}
void PluginWindow::scrollBrowser(int) {}
void PluginWindow::onBrowserPointer(double, double, uint32_t) {}
void PluginWindow::onBrowserMotion(double, double) {}
// Ends the press by putting the index back to -1, which is no valid preset index, so no preset
// stays marked as pressed once the button is up.
void PluginWindow::onBrowserRelease() { pressedPreset = -1; }
void PluginWindow::drawDragLabel(cairo_t*) {}

// ---- pack commands ----
void PluginWindow::exportPack(bool) {}
void PluginWindow::importPack(const std::string&) {}
// The argument is ignored, so an empty path gives the same extension as a full one.
std::string PluginWindow::packExtensionFromPath(const std::string&) { return "pack"; }
Rect PluginWindow::browserImportRect(int) const { return {}; }
int PluginWindow::packListRows() const { return 0; }
int PluginWindow::packListRowAt(double, double) const { return -1; }
void PluginWindow::openPackList() {}
void PluginWindow::onPackListPointer(double, double) {}
void PluginWindow::revealPack() {}
void PluginWindow::drawPackList(cairo_t*) {}

// ---- preset dialogs ----
PluginWindow::DialogLayout PluginWindow::dialogLayout() const { return {}; }
int PluginWindow::folderMenuAt(double, double) const { return -1; }
std::string PluginWindow::dialogMessage() const { return {}; }
void PluginWindow::drawSaveDialog(cairo_t*) {}
void PluginWindow::drawTextField(cairo_t*, const Rect&, const std::string&, bool, const char*) {}
void PluginWindow::openSaveDialog() {}
void PluginWindow::openEditDialog(int) {}
void PluginWindow::openCollectionDialog(Dialog) {}
// Changes state only and leaves the keyboard grab alone. hide() calls this while a dialog is open
// and then releases the grab itself; show() reads dialogOpen to decide whether to take it again.
void PluginWindow::closeSaveDialog() {
    dialogOpen = false;
    dialogMode = Dialog::None;
}
void PluginWindow::pickFolder(int) {}
void PluginWindow::commitSave() {}
void PluginWindow::onDialogPointer(double, double, unsigned) {}
void PluginWindow::onDialogMotion(double, double) {}
void PluginWindow::onDialogKey(unsigned long, const char*, int) {}
void PluginWindow::dialogFailed(const std::string&, const char*) {}
// show() takes the keyboard back only when a dialog is open and this is true, so with false it
// never grabs.
bool PluginWindow::dialogHasTextField() const { return false; }

}  // namespace lumbra
