// Preset browser: the overlay that lists the delegate's presets, with a
// folder column (All, the collections, Unfiled) and a footer of pack and
// collection commands when the delegate supports preset folders.
#include "gui/gui.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "gui/filedialog.h"

namespace lumbra {

namespace {

// Switches the whole layout. When true, two preset columns sit beside a folder column above a 34
// pixel footer. When false, three preset columns take the full width, and the folder and footer
// hit tests report nothing.
bool foldersOn(const GuiDelegate& d) { return d.guiPresetFoldersSupported(); }

bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Asked by both the footer hit test and the footer drawing, so a hidden REVEAL button can't be
// clicked. Both need the same answer.
bool revealShown(const std::string& revealPath) {
    return !revealPath.empty() && fileRevealAvailable();
}

void drawString(cairo_t* cr, double x, double y, const std::string& text, double size, bool bold,
                Align align) {
    drawText(cr, x, y, text.c_str(), size, bold, align);
}

}  // namespace

// ---- identity of a preset across list changes --------------------------------

bool PluginWindow::samePreset(const GuiPreset& a, const GuiPreset& b) {
    // Compares what identifies a preset and ignores its collection and description, so a change to
    // those two alone doesn't break the match.
    return a.user == b.user && a.name == b.name && a.path == b.path &&
           a.builtinStem == b.builtinStem;
}

// Finds where a remembered preset sits in the current list, or returns -1 when it is gone. The
// hint is the index it had before. It is tried first, which avoids the scan when nothing moved and
// settles the choice if two entries compare equal. A negative or outdated hint is harmless because
// it is range-checked.
int PluginWindow::findPreset(const GuiPreset& entry, int hint) const {
    const std::vector<GuiPreset>& presets = delegate.guiPresets();
    if (hint >= 0 && static_cast<size_t>(hint) < presets.size() &&
        samePreset(presets[hint], entry))
        return hint;
    for (size_t i = 0; i < presets.size(); ++i)
        if (samePreset(presets[i], entry)) return static_cast<int>(i);
    return -1;
}

// ---- model ------------------------------------------------------------------

void PluginWindow::rebuildFolders() {
    // Shelf order is factory collections in the order they are first met, then user collections
    // sorted, then an empty name standing for Unfiled. All is not stored here; it is index -1 in
    // selectedFolderIndex.
    folders.clear();
    if (!foldersOn(delegate)) return;
    // Kept apart from the shelves because isCollection() checks against this list. Starting the
    // user names from it also gives a collection with no presets its own shelf.
    dialogCollections = delegate.guiPresetCollections();
    std::vector<std::string> user = dialogCollections;
    bool unfiled = false;
    for (const GuiPreset& p : delegate.guiPresets()) {
        if (!p.collection.empty()) {
            std::vector<std::string>& into = p.user ? user : folders;
            if (!contains(into, p.collection)) into.push_back(p.collection);
        } else if (p.user) {
            // Only a user preset brings up the Unfiled shelf. A factory preset without a
            // collection does not create it.
            unfiled = true;
        }
    }
    // Plain string comparison, so capitals sort ahead of lower case: "Zed" comes before "alpha".
    std::sort(user.begin(), user.end());
    folders.insert(folders.end(), user.begin(), user.end());
    if (unfiled) folders.push_back(std::string());
    // Guards the range only. After a rebuild the same index may name a different shelf, which is
    // why showShelf() selects again by name.
    if (selectedFolderIndex >= static_cast<int>(folders.size())) selectedFolderIndex = -1;
}

// Rebuilds the shelves and selects one by name, falling back to All if it no longer exists, as
// when the last unfiled preset was moved away. showAll is needed because an empty name means
// Unfiled here, while selectedFolder() also returns an empty name for All. The name must not refer
// to an element of folders, since the rebuild clears that list before the comparison.
void PluginWindow::showShelf(const std::string& name, bool showAll) {
    rebuildFolders();
    selectedFolderIndex = -1;
    if (!showAll) {
        for (size_t i = 0; i < folders.size(); ++i) {
            if (folders[i] == name) {
                selectedFolderIndex = static_cast<int>(i);
                break;
            }
        }
    }
    // The newly shown shelf may have fewer rows than the old one, so the scroll position is pulled
    // back to what it allows.
    browserScroll = std::min(browserScroll, browserMaxScroll());
    dirty = true;
}

std::string PluginWindow::selectedFolder() const {
    if (selectedFolderIndex >= 0 && selectedFolderIndex < static_cast<int>(folders.size()))
        return folders[selectedFolderIndex];
    return std::string();
}

// True just for names the delegate listed at the last rebuildFolders(). Unfiled and names found
// only on presets fail, which keeps them from being renamed, deleted or, Unfiled aside, used as a
// drop target.
bool PluginWindow::isCollection(const std::string& name) const {
    return !name.empty() && contains(dialogCollections, name);
}

// Returns indices into the delegate's preset list, in list order, for the selected shelf. Position
// k in the result decides the grid cell, while the value at k is what gets loaded or edited; the
// two agree only under All.
std::vector<int> PluginWindow::browserItems() const {
    std::vector<int> items;
    const std::vector<GuiPreset>& presets = delegate.guiPresets();
    const bool all = selectedFolderIndex < 0;
    const bool valid = !all && selectedFolderIndex < static_cast<int>(folders.size());
    const std::string folder = valid ? folders[selectedFolderIndex] : std::string();
    for (size_t i = 0; i < presets.size(); ++i) {
        if (all || presets[i].collection == folder) items.push_back(static_cast<int>(i));
    }
    return items;
}

int PluginWindow::browserRows() const {
    const int cols = foldersOn(delegate) ? 2 : 3;
    const int count = static_cast<int>(browserItems().size());
    // Rounds up so a partly filled last row counts: 7 presets in 2 columns give (7 + 1) / 2 = 4
    // rows.
    return (count + cols - 1) / cols;
}

// Sizes the panel to the taller of the grid and the folder column, capped by the window height and
// centred in what remains. For example, 15 presets in 2 columns need 8 rows, but 9 shelves plus
// All need 10, so h = 260 + 54 + 34 = 348. In a window 600 high, avail is 444 and y becomes 48 +
// 86 = 134.
Rect PluginWindow::browserPanel() const {
    const int s = foldersOn(delegate) ? 1 : 0;
    const double avail = spec.height - 156.0;
    const int folderRows = s ? static_cast<int>(folders.size()) + 1 : 0;
    double h = std::max(browserRows(), folderRows) * 26.0 + 40.0 + 14.0 + (s ? 34.0 : 0.0);
    h = std::min(h, avail);
    return {56.0, (avail - h) / 2.0 + 66.0 + 20.0, spec.contentWidth - 80.0, h};
}

// Undoes the height sum in browserPanel(), so the 54 and 34 must match there. A panel capped at
// 300 with folders shows (300 - 88) / 26 = 8 whole rows. The minimum of 1 covers a window too
// short for even one.
int PluginWindow::browserVisibleRows() const {
    const int s = foldersOn(delegate) ? 1 : 0;
    const double h = browserPanel().h;
    return std::max(1, static_cast<int>(std::trunc((h - 54.0 - 34.0 * s) / 26.0)));
}

int PluginWindow::browserMaxScroll() const {
    return std::max(0, browserRows() - browserVisibleRows());
}

// Returns -2 for no folder, -1 for All, and otherwise an index into folders. The -1 is a real hit,
// so callers must test against -2 and not for a negative value.
int PluginWindow::browserFolderAt(double x, double y) const {
    if (!foldersOn(delegate)) return -2;
    const Rect p = browserPanel();
    const double top = p.y + 40.0;
    const int visible = browserVisibleRows();
    for (int j = 0; j <= static_cast<int>(folders.size()); ++j) {
        // Stops at the first row that would pass the visible area, with one pixel of slack for
        // rounding. The folder column does not follow browserScroll.
        if (top + 26.0 * j + 26.0 > top + 26.0 * visible + 1.0) break;
        if (rectContains(Rect{p.x + 14.0, top + 26.0 * j, 176.0, 26.0}, x, y)) return j - 1;
    }
    return -2;
}

// Returns the preset index under the point, or -1. The cell geometry repeats that of
// drawBrowser(), so a change to one must be made in the other or clicks land on the wrong preset.
int PluginWindow::browserItemAt(double x, double y) const {
    const int s = foldersOn(delegate) ? 1 : 0;
    const int cols = 3 - s;
    const Rect p = browserPanel();
    const double top = p.y + 40.0;
    const double gx = p.x + 14.0 + 190.0 * s;
    // The 42 is the 14 pixel left margin plus 28 on the right, which leaves room for the scrollbar
    // that starts 22 pixels from the panel edge.
    const double cw = (p.w - 42.0 - 190.0 * s) / cols;
    const int visible = browserVisibleRows();
    const std::vector<int> items = browserItems();
    for (size_t k = 0; k < items.size(); ++k) {
        const int col = static_cast<int>(k) % cols;
        // Rows are counted from the scroll position. With 2 columns and a scroll of 3, item 9 is
        // in column 1, row 4 - 3 = 1.
        const int row = static_cast<int>(k) / cols - browserScroll;
        if (row < 0 || row >= visible) continue;
        if (rectContains(Rect{gx + col * cw, top + 26.0 * row, cw, 26.0}, x, y)) return items[k];
    }
    return -1;
}

// Buttons 0 to 3 are the pack commands under the grid; 4 to 6 are the collection commands under
// the folder column. The latter divide its 176 pixels into three widths of 55.33 with gaps of 5.
// Positions are fixed by index, so a hidden button leaves a gap and the others stay put.
Rect PluginWindow::browserFooterRect(int i) const {
    const Rect p = browserPanel();
    const double y = p.y + p.h - 28.0;
    if (i < 4) return {p.x + 14.0 + 190.0 + 10.0 + 116.0 * i, y, 108.0, 22.0};
    return {p.x + 14.0 + (i - 4) * 181.0 / 3.0, y, 166.0 / 3.0, 22.0};
}

// The index returned is the one used by the switch in onBrowserPointer() and by the label table in
// drawBrowser(), so all three must keep the same order. Hidden buttons are skipped; whether a
// button is drawn dimmed plays no part.
int PluginWindow::browserFooterAt(double x, double y) const {
    if (!foldersOn(delegate)) return -1;
    const bool chooser = fileDialogAvailable();
    const bool reveal = revealShown(revealPath);
    for (int i = 0; i < 7; ++i) {
        if (i == 1 && !chooser) continue;
        if (i == 3 && !reveal) continue;
        if (rectContains(browserFooterRect(i), x, y)) return i;
    }
    return -1;
}

// ---- opening and scrolling --------------------------------------------------

void PluginWindow::openBrowser() {
    browserOpen = true;
    browserHoverRow = -1;
    hoverFolder = -2;
    hoverFooter = -1;
    packListOpen = false;
    packHoverRow = -1;
    statusLine.clear();
    pressedPreset = -1;
    pressedEntry = GuiPreset();
    draggingPreset = false;
    dropFolder = -2;

    // Must come before the selection and scroll steps below, since the visible rows and the listed
    // items both depend on the shelves.
    rebuildFolders();
    const std::vector<GuiPreset>& presets = delegate.guiPresets();
    const int cur = delegate.guiCurrentPreset();
    const bool s = foldersOn(delegate);
    if (s && cur >= 0 && static_cast<size_t>(cur) < presets.size()) {
        // Opens on the shelf holding the current preset, or on All when no shelf matches. Without
        // a valid current preset the earlier selection stays.
        selectedFolderIndex = -1;
        for (size_t i = 0; i < folders.size(); ++i) {
            if (folders[i] == presets[cur].collection) {
                selectedFolderIndex = static_cast<int>(i);
                break;
            }
        }
    }

    const int cols = s ? 2 : 3;
    const std::vector<int> items = browserItems();
    int pos = 0;
    for (size_t k = 0; k < items.size(); ++k) {
        if (items[k] == cur) {
            pos = static_cast<int>(k);
            break;
        }
    }
    const int visible = std::max(1, browserVisibleRows());
    // Puts the current preset's row near the middle. At position 21 with 2 columns and 8 visible
    // rows, the scroll is 10 - 4 = 6, then limited to the maximum. A current preset not on this
    // shelf leaves pos at 0, so the list starts at the top.
    browserScroll = std::min(std::max(0, pos / cols - visible / 2), browserMaxScroll());

    closeMenu();
    dirty = true;
}

// Clamps at both ends and asks for a redraw only if the position changed, so turning the wheel at
// the limit costs nothing.
void PluginWindow::scrollBrowser(int n) {
    int target = std::max(0, browserScroll + n);
    target = std::min(target, browserMaxScroll());
    if (target != browserScroll) {
        browserScroll = target;
        dirty = true;
    }
}

// ---- input ------------------------------------------------------------------

void PluginWindow::onBrowserPointer(double x, double y, uint32_t button) {
    const bool s = foldersOn(delegate);
    // The wheel arrives as buttons 4 and 5. It is handled first, so the grid scrolls even while
    // the pack list is open.
    if (button == 4 || button == 5) {
        scrollBrowser(button == 4 ? -1 : +1);
        return;
    }
    if (button == 1) {
        // An open pack list takes every left click, including those outside its rows, so nothing
        // beneath it reacts.
        if (packListOpen) {
            onPackListPointer(x, y);
            return;
        }
        if (s) {
            const int f = browserFolderAt(x, y);
            if (f != -2) {
                selectedFolderIndex = f;
                browserHoverRow = -1;
                // The old scroll position belongs to another list and could lie past the end of
                // this one.
                browserScroll = 0;
                dirty = true;
                return;
            }
            switch (browserFooterAt(x, y)) {
            case 0: exportPack(false); return;
            case 1: exportPack(true); return;
            case 2: openPackList(); return;
            case 3: revealPack(); return;
            case 4: openCollectionDialog(Dialog::NewCollection); return;
            case 5: openCollectionDialog(Dialog::RenameCollection); return;
            case 6: openCollectionDialog(Dialog::DeleteCollection); return;
            default: break;
            }
        }
        const int item = browserItemAt(x, y);
        if (item >= 0) {
            // A press only records the preset; onBrowserRelease() decides between loading and
            // moving. The entry is copied along with its index so it can be found again if the
            // list changes while the button is held.
            pressedPreset = item;
            pressedEntry = delegate.guiPresets()[item];
            draggingPreset = false;
            pressPoint = {x, y};
        } else if (!rectContains(browserPanel(), x, y)) {
            browserOpen = false;
        }
        dirty = true;
        return;
    }
    if (button == 3 && s) {
        const int item = browserItemAt(x, y);
        if (item >= 0) {
            if (delegate.guiPresets()[item].user)
                openEditDialog(item);
            else
                statusLine = "Factory presets are locked. Save one as your own to change it.";
        }
    }
    dirty = true;
}

void PluginWindow::onBrowserMotion(double x, double y) {
    const bool s = foldersOn(delegate);
    if (pressedPreset >= 0 && !draggingPreset) {
        // Distance is the sum of both axes and must exceed 6, so a slightly unsteady click still
        // loads. Moving 4 across and 2 down is not yet a drag; 4 across and 3 down is.
        if (s && std::fabs(x - pressPoint.x) + std::fabs(y - pressPoint.y) > 6.0) {
            if (pressedEntry.user)
                draggingPreset = true;
            else
                statusLine = "Factory presets are locked. Save one as your own to file it.";
        }
        dirty = true;
    }
    if (draggingPreset) {
        const int f = browserFolderAt(x, y);
        int drop = -2;
        if (f >= 0 && f < static_cast<int>(folders.size())) {
            const std::string& name = folders[f];
            // All and points outside the column were ruled out above. This also refuses the
            // preset's present shelf and factory collections, leaving the delegate's own
            // collections and Unfiled, whose name is empty.
            if (name != pressedEntry.collection && (name.empty() || isCollection(name))) drop = f;
        }
        dropFolder = drop;
        dirty = true;
        // Hover state is left as it was during a drag; drawBrowser() ignores the folder hover
        // meanwhile.
        return;
    }
    const int item = browserItemAt(x, y);
    const int folder = s ? browserFolderAt(x, y) : -2;
    const int footer = s ? browserFooterAt(x, y) : -1;
    const int pack = packListOpen ? packListRowAt(x, y) : -1;
    if (item != browserHoverRow || folder != hoverFolder || footer != hoverFooter ||
        pack != packHoverRow) {
        browserHoverRow = item;
        hoverFolder = folder;
        hoverFooter = footer;
        packHoverRow = pack;
        dirty = true;
    }
}

void PluginWindow::onBrowserRelease() {
    // The press state is copied and cleared before anything else, so no way out of this method
    // leaves a press or drag pending.
    const int index = pressedPreset;
    const bool dragged = draggingPreset;
    const int drop = dropFolder;
    const GuiPreset entry = pressedEntry;
    pressedPreset = -1;
    draggingPreset = false;
    dropFolder = -2;
    pressedEntry = GuiPreset();
    if (index < 0) return;

    // The list may have been rescanned since the press: act on the preset
    // that was pressed, wherever it sits now, never on the old index.
    const int now = findPreset(entry, index);
    if (dragged) {
        if (drop >= 0 && drop < static_cast<int>(folders.size())) {
            // A copy is needed because showShelf() rebuilds folders before the name is used in the
            // status line.
            const std::string target = folders[drop];
            std::string error;
            // If the preset has vanished the delegate is not called, error stays empty and the
            // general message below is shown.
            const bool ok = now >= 0 && delegate.guiMovePreset(now, target, error);
            if (ok) {
                // Taken by value before the rebuild, so the user stays on the same shelf even if
                // its index shifts.
                const std::string shown = selectedFolder();
                showShelf(shown, selectedFolderIndex < 0);
                statusLine = "Moved \"" + entry.name + "\" to " + shelfLabel(target) + ".";
            } else {
                statusLine = error.empty() ? "Could not move the preset." : error;
            }
        }
    } else if (browserOpen && now >= 0 && browserItemAt(pointerPos.x, pointerPos.y) == now) {
        // Reached only if the button comes up over the preset it went down on, so sliding off
        // before letting go cancels the load. Both sides of that test are indices into the current
        // list.
        clearHolds();
        delegate.guiLoadPreset(now);
        browserOpen = false;
    }
    dirty = true;
}

// ---- drawing ----------------------------------------------------------------

void PluginWindow::drawBrowser(cairo_t* cr) {
    const Rgb* P = spec.palette;
    const bool s = foldersOn(delegate);
    const int cols = s ? 2 : 3;
    const std::vector<GuiPreset>& presets = delegate.guiPresets();
    const int current = delegate.guiCurrentPreset();

    const Rect p = browserPanel();
    drawOverlayBackdrop(cr, p, 0.5, browserTitle(), 14, 24);
    const int maxScroll = browserMaxScroll();
    const char* hint =
        s ? "click to load, drag onto a collection to move, right-click to rename or describe"
        : maxScroll > 0 ? "click to load, wheel to scroll, click outside to close"
                        : "click to load, or click outside to close";
    setColour(cr, P[kDimText]);
    drawText(cr, p.x + p.w - 14, p.y + 24, hint, 9, false, Align::Right);

    const double top = p.y + 40;
    const int visible = browserVisibleRows();

    if (s) {
        cairo_new_path(cr);
        cairo_move_to(cr, p.x + 192, top);
        cairo_line_to(cr, p.x + 192, top + 26.0 * visible);
        setColour(cr, P[kOutline], 0.8);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        for (int j = 0; j <= static_cast<int>(folders.size()); ++j) {
            const double ry = top + 26.0 * j;
            if (ry + 26.0 > top + 26.0 * visible + 1.0) break;
            const double rx = p.x + 14;
            const int f = j - 1;
            const std::string label = j == 0 ? std::string("All") : shelfLabel(folders[f]);
            int count = 0;
            if (j == 0)
                count = static_cast<int>(presets.size());
            else
                for (const GuiPreset& g : presets)
                    if (g.collection == folders[f]) ++count;
            const bool selected = f == selectedFolderIndex;
            Rgb textColour = P[kBrightText];
            double textAlpha = 0.8;
            double highlight = 0;
            bool outline = false;
            // The drop target outranks hover, and hover outranks selection. The value -2 in
            // dropFolder or hoverFolder matches no row, as f starts at -1.
            if (draggingPreset && f == dropFolder) {
                highlight = 0.32;
                outline = true;
                textColour = P[kAccent];
                textAlpha = 0.8;
            } else if (f == hoverFolder && !draggingPreset) {
                highlight = selected ? 0.18 : 0.1;
                textColour = selected ? P[kAccent] : P[kBrightText];
                textAlpha = 1;
            } else if (selected) {
                highlight = 0.18;
                textColour = P[kAccent];
                textAlpha = 0.8;
            }
            if (highlight > 0) {
                roundedRect(cr, rx, ry + 1, 176, 24, 3);
                setColour(cr, P[kAccent], highlight);
                cairo_fill(cr);
            }
            if (outline) {
                roundedRect(cr, rx + 0.5, ry + 1.5, 175, 23, 3);
                setColour(cr, P[kAccent], 0.9);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            }
            setColour(cr, textColour, textAlpha);
            drawString(cr, rx + 8, ry + 17, label, 10.5, selected, Align::Left);
            setColour(cr, P[kDimText]);
            drawString(cr, rx + 168, ry + 17, std::to_string(count), 9, false, Align::Right);
        }
    }

    // Preset grid.
    const double gx = p.x + 14 + 190.0 * (s ? 1 : 0);
    const double cw = (p.w - 42 - 190.0 * (s ? 1 : 0)) / cols;
    const std::vector<int> items = browserItems();
    for (size_t k = 0; k < items.size(); ++k) {
        const int col = static_cast<int>(k) % cols;
        const int row = static_cast<int>(k) / cols - browserScroll;
        if (row < 0 || row >= visible) continue;
        const int i = items[k];
        const GuiPreset& g = presets[i];
        const double x = gx + col * cw;
        const double y = top + 26.0 * row;
        const bool isCurrent = i == current;
        // Despite its name, browserHoverRow holds a preset index, so it is compared with i and not
        // with the grid row.
        const bool hovered = i == browserHoverRow;
        if (isCurrent || hovered) {
            roundedRect(cr, x + 2, y + 1, cw - 4, 24, 3);
            setColour(cr, P[kAccent], hovered ? 0.2 : 0.1);
            cairo_fill(cr);
        }
        setColour(cr, isCurrent ? P[kAccent] : P[kBrightText], hovered ? 1.0 : 0.85);
        drawString(cr, x + 10, y + 17, g.name, 11, isCurrent, Align::Left);
        if (g.user) {
            setColour(cr, P[kDimText]);
            drawText(cr, x + cw - 10, y + 17, "USER", 8, true, Align::Right);
        }
    }

    if (s) {
        const bool chooser = fileDialogAvailable();
        const bool reveal = revealShown(revealPath);
        const bool collection = isCollection(selectedFolder());
        static const char* const kLabels[7] = {"EXPORT", "EXPORT AS...", "IMPORT...", "REVEAL",
                                               "NEW",    "RENAME",       "DELETE"};
        for (int i = 0; i < 7; ++i) {
            if (i == 1 && !chooser) continue;
            if (i == 3 && !reveal) continue;
            // Exporting needs a shelf other than All. Renaming and deleting need a collection from
            // the delegate's list, so they are dimmed on All, Unfiled and factory shelves.
            const bool enabled = (i == 0 || i == 1)   ? selectedFolderIndex >= 0
                                 : (i == 5 || i == 6) ? collection
                                                      : true;
            drawFooterButton(cr, browserFooterRect(i), kLabels[i], enabled, hoverFooter == i);
        }

        std::string line;
        bool description = false;
        // One line serves several messages, in this order: drag guidance, the hovered preset's
        // description, the status message, the general hint. A description appears only while
        // there is no status message, so the result of a command is not hidden by moving the
        // pointer.
        if (draggingPreset) {
            if (dropFolder >= 0 && dropFolder < static_cast<int>(folders.size()))
                line = "Drop to move it to " + shelfLabel(folders[dropFolder]) + ".";
            else
                line = "Drop it on one of your collections, or on Unfiled.";
        } else if (statusLine.empty() && browserHoverRow >= 0 &&
                   static_cast<size_t>(browserHoverRow) < presets.size() &&
                   !presets[browserHoverRow].description.empty()) {
            line = presets[browserHoverRow].description;
            description = true;
        } else if (!statusLine.empty()) {
            line = statusLine;
        } else {
            line = "A pack is one file holding a whole collection; EXPORT writes the one on "
                   "screen.";
        }
        // The text starts 12 pixels after the last button shown: at p.x + 682 with REVEAL, or p.x
        // + 566 after IMPORT without it.
        const Rect R = browserFooterRect(reveal ? 3 : 2);
        cairo_save(cr);
        // Clipping cuts a long description or status message at the panel's right margin. The save
        // and restore around it keep the clip from affecting later drawing.
        cairo_rectangle(cr, p.x, R.y - 4, p.w - 14, R.h + 8);
        cairo_clip(cr);
        setColour(cr, description ? P[kLabelText] : P[kDimText]);
        drawString(cr, R.x + R.w + 12, R.y + R.h - 6, line, 9, false, Align::Left);
        cairo_restore(cr);

        if (packListOpen) drawPackList(cr);
    }

    // This test also protects the division by maxScroll below.
    if (maxScroll > 0) {
        const double tx = p.x + p.w - 22;
        const double th = 26.0 * visible;
        roundedRect(cr, tx, top, 8, th, 3);
        setColour(cr, P[kBrightText], 0.08);
        cairo_fill(cr);
        const int rows = std::max(1, browserRows());
        // The thumb takes the visible share of the track, but at least 18 pixels so it can still
        // be seen in a long list. With 8 of 20 rows visible the track is 208 and the thumb 83.2.
        // At scroll 6 of 12 it sits half of the remaining 124.8 down, at 62.4.
        const double thumb = std::max(18.0, static_cast<double>(visible) / rows * th);
        const double ty = top + static_cast<double>(browserScroll) / maxScroll * (th - thumb);
        roundedRect(cr, tx, ty, 8, thumb, 3);
        setColour(cr, P[kAccent], 0.55);
        cairo_fill(cr);
    }

    // Drawn last so the label stays above the grid, the footer and the scrollbar.
    if (draggingPreset) drawDragLabel(cr);
}

void PluginWindow::drawFooterButton(cairo_t* cr, const Rect& rect, const char* label,
                                    bool enabled, bool hot) {
    const Rgb* P = spec.palette;
    roundedRect(cr, rect.x, rect.y, rect.w, rect.h, 3);
    if (!enabled)
        setColour(cr, P[kWell], 0.5);
    else if (hot)
        setColour(cr, P[kTrack]);
    else
        setColour(cr, P[kWell]);
    // Keeps the path so the outline below can stroke the same shape.
    cairo_fill_preserve(cr);
    setColour(cr, P[kOutline], enabled ? 1.0 : 0.5);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (!enabled)
        setColour(cr, P[kLabelText], 0.45);
    else if (hot)
        setColour(cr, P[kBrightText]);
    else
        setColour(cr, P[kLabelText]);
    drawText(cr, rect.x + rect.w / 2, rect.y + rect.h - 7, label, 9, false, Align::Centre);
}

void PluginWindow::drawDragLabel(cairo_t* cr) {
    const std::vector<GuiPreset>& presets = delegate.guiPresets();
    // Draws nothing if the pressed index no longer fits the list. The name itself comes from the
    // copied entry, so a reordered list does not change the label mid-drag.
    if (pressedPreset < 0 || static_cast<size_t>(pressedPreset) >= presets.size()) return;
    const Rgb* P = spec.palette;
    const std::string& name = pressedEntry.name;
    // Measured with the same size and weight as the text drawn below; the extra 20 is 10 pixels of
    // padding on each side.
    const double w = textWidth(cr, name.c_str(), 10.5, true) + 20;
    const double bx = pointerPos.x + 12;
    const double by = pointerPos.y + 6;
    roundedRect(cr, bx, by, w, 22, 4);
    setColour(cr, P[kBackgroundTop], 0.95);
    cairo_fill_preserve(cr);
    setColour(cr, P[kAccent], 0.8);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    setColour(cr, P[kAccent]);
    drawString(cr, bx + 10, by + 15, name, 10.5, true, Align::Left);
}

}  // namespace lumbra
