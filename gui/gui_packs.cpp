// Pack commands of the preset browser's footer: EXPORT, EXPORT AS...,
// IMPORT... with its list of known packs, and REVEAL.
#include "gui/gui.h"

#include <string>

#include "gui/filedialog.h"

namespace lumbra {

namespace {

// The part of a path after its last '/' or '\\'; the whole path without one.
std::string fileNameOf(const std::string& path) {
    // Both separators count, so "a/b\c.pack" gives "c.pack", and a path that ends in a separator
    // gives an empty string.
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Returns the text after the last dot, without the dot: "a.b.xyz" gives "xyz". A path with no dot
// falls back to "pack", so an empty path also yields a usable extension.
std::string PluginWindow::packExtensionFromPath(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return "pack";
    return path.substr(dot + 1);
}

// With askPath false the pack goes straight to the path the delegate suggests; with true that path
// is just the dialog's starting point. Without folder support it returns before touching the
// status line or asking for a repaint.
void PluginWindow::exportPack(bool askPath) {
    if (!delegate.guiPresetFoldersSupported()) return;
    // A negative index stands for "All", which names no folder, so this must be settled before
    // selectedFolder() is used.
    if (selectedFolderIndex < 0) {
        statusLine = "Pick a folder to export -- All is the whole library.";
        dirty = true;
        return;
    }
    const std::string name = selectedFolder();
    std::string path = delegate.guiPackPathFor(name);
    if (askPath) {
        const std::string extension = packExtensionFromPath(path);
        path = saveFileDialog("Export preset pack", path, "Preset pack", extension);
        // An empty result ends the export and leaves the previous status text and revealPath as
        // they were.
        if (path.empty()) {
            dirty = true;
            return;
        }
    } else if (path.empty()) {
        statusLine = "Nowhere to write a pack: no user config directory.";
        dirty = true;
        return;
    }
    std::string error;
    if (delegate.guiExportPack(name, path, error)) {
        statusLine = "Wrote " + fileNameOf(path);
        if (fileRevealAvailable()) statusLine += " -- REVEAL shows it.";
        // Set on success alone, so after a failed export revealPack() still points at the last
        // pack written.
        revealPath = path;
    } else {
        statusLine = error.empty() ? "Could not write the pack." : error;
    }
    packFiles = delegate.guiPresetPacks();
    dirty = true;
}

// Shared end of both import routes. The list is closed first, so it ends up closed whether the
// import works, fails or gets an empty path from the chooser.
void PluginWindow::importPack(const std::string& path) {
    packListOpen = false;
    if (path.empty()) {
        dirty = true;
        return;
    }
    std::string made;
    std::string error;
    if (delegate.guiImportPack(path, made, error)) {
        // selectedFolderIndex is an index into folders, so the list is rebuilt before searching it
        // for the new name. Without a match the selection stays at -1, meaning "All".
        rebuildFolders();
        selectedFolderIndex = -1;
        for (size_t i = 0; i < folders.size(); ++i) {
            if (folders[i] == made) {
                selectedFolderIndex = static_cast<int>(i);
                break;
            }
        }
        browserScroll = 0;
        statusLine = "Imported as \"" + made + "\"";
    } else {
        statusLine = error.empty() ? "Could not read the pack." : error;
    }
    dirty = true;
}

// The packs come first and the file chooser row, when there is one, comes last. With three packs
// and a chooser there are four rows, and row 3 is the chooser.
int PluginWindow::packListRows() const {
    return static_cast<int>(packFiles.size()) + (fileDialogAvailable() ? 1 : 0);
}

// Rows are stacked upwards from the footer, so a longer list grows towards the top. With m = 3,
// row 0 starts 60 above the list's lower edge and row 2 starts 20 above it.
Rect PluginWindow::browserImportRect(int i) const {
    const Rect p = browserPanel();
    const int m = packListRows();
    const double x = p.x + 14.0 + 190.0 + 10.0 + 232.0;
    const double y = (p.y + p.h - 28.0) - 4.0 - (m - i) * 20.0;
    return {x, y, 260.0, 20.0};
}

int PluginWindow::packListRowAt(double x, double y) const {
    if (!packListOpen) return -1;
    const int m = packListRows();
    for (int i = 0; i < m; ++i)
        if (rectContains(browserImportRect(i), x, y)) return i;
    return -1;
}

void PluginWindow::openPackList() {
    packFiles = delegate.guiPresetPacks();
    // The fresh list may have different rows, so an old hover index could highlight the wrong one.
    packHoverRow = -1;
    if (packListRows() > 0)
        packListOpen = true;
    else
        statusLine = "No packs found, and no file chooser to look with.";
    dirty = true;
}

void PluginWindow::onPackListPointer(double x, double y) {
    const int row = packListRowAt(x, y);
    if (row >= 0 && row < static_cast<int>(packFiles.size())) {
        const std::string path = packFiles[row];
        importPack(path);
    } else if (row >= 0) {
        // The folder name "pack" serves merely to obtain a path, from which the extension for the
        // chooser is taken.
        const std::string extension = packExtensionFromPath(delegate.guiPackPathFor("pack"));
        const std::string chosen = openFileDialog("Import preset pack", "Preset pack", extension);
        importPack(chosen);
    } else {
        packListOpen = false;
    }
    dirty = true;
}

void PluginWindow::revealPack() {
    if (!revealInFileBrowser(revealPath)) statusLine = "No file manager answered.";
    dirty = true;
}

void PluginWindow::drawPackList(cairo_t* cr) {
    const int m = packListRows();
    if (!packListOpen || m <= 0) return;
    const Rgb* P = spec.palette;
    const Rect first = browserImportRect(0);
    // The frame reaches 4 pixels beyond the rows on all sides, hence 260 + 8 wide and 20 * m + 8
    // high.
    roundedRect(cr, first.x - 4, first.y - 4, 268, 20.0 * m + 8, 4);
    setColour(cr, P[kBackgroundTop], 0.98);
    cairo_fill_preserve(cr);
    setColour(cr, P[kAccent], 0.6);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (int i = 0; i < m; ++i) {
        const Rect r = browserImportRect(i);
        const bool hovered = i == packHoverRow;
        if (hovered) {
            roundedRect(cr, r.x, r.y, r.w, r.h, 3);
            setColour(cr, P[kAccent], 0.2);
            cairo_fill(cr);
        }
        const bool other = i >= static_cast<int>(packFiles.size());
        const std::string label = other ? std::string("Other file...") : fileNameOf(packFiles[i]);
        setColour(cr, P[kBrightText], hovered ? 1.0 : 0.85);
        drawText(cr, r.x + 8, r.y + 14, label.c_str(), 10, other, Align::Left);
    }
}

}  // namespace lumbra
