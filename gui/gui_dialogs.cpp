// Preset dialogs: save, edit and delete a user preset, and create, rename
// and delete a collection. One modal dialog at a time, drawn over
// everything else and taking all pointer and key input while open.
#include "gui/gui.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

namespace lumbra {

namespace {

// Both limits count bytes, because onDialogKey compares them with std::string::size(). An accented
// letter that takes two bytes in UTF-8 uses up two of the 48. They apply only to typing: text put
// in the fields when a dialog opens is not cut to them.
constexpr size_t kNameLimit = 48;
constexpr size_t kDescriptionLimit = 240;
// The most picker rows shown at once, out of the folder count plus two. Drawing, hit testing,
// opening and key scrolling all read it, and the wheel limit in onDialogPointer has it worked into
// its constant 8, so a change here has to be carried over there.
constexpr int kPickerVisible = 10;
constexpr const char* kKeyboardNotice = "Cannot reach the keyboard. The buttons still work.";

// Keysyms the dialog reads (X11 keysymdef values).
constexpr unsigned long kKeyEscape = 0xff1b;
constexpr unsigned long kKeyReturn = 0xff0d;
constexpr unsigned long kKeyKpEnter = 0xff8d;
constexpr unsigned long kKeyTab = 0xff09;
// X11 sends this keysym for Shift+Tab on common layouts. With at most two fields, stepping
// backwards is the same as stepping forwards, so onDialogKey treats it as Tab.
constexpr unsigned long kKeyIsoLeftTab = 0xfe20;
constexpr unsigned long kKeyUp = 0xff52;
constexpr unsigned long kKeyKpUp = 0xff97;
constexpr unsigned long kKeyDown = 0xff54;
constexpr unsigned long kKeyKpDown = 0xff99;
constexpr unsigned long kKeyBackSpace = 0xff08;

// Blanks (0x20 only) removed from both ends.
std::string trimBlanks(const std::string& s) {
    size_t a = 0;
    size_t b = s.size();
    while (a < b && s[a] == ' ') ++a;
    while (b > a && s[b - 1] == ' ') --b;
    // For a string of blanks only, the first loop stops at the end with a equal to b, and the
    // result is empty. commitSave relies on this to refuse a preset name made of spaces.
    return s.substr(a, b - a);
}

// Removes the last character: trailing UTF-8 continuation bytes go together
// with the byte before them.
void removeLastCharacter(std::string& s) {
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    // What is left at the end is now an ASCII byte or the lead byte of the character. For the
    // bytes C3 A9 the loop drops A9 and this drops C3. An empty string passes through unchanged.
    if (!s.empty()) s.pop_back();
}

void drawString(cairo_t* cr, double x, double y, const std::string& text, double size, bool bold,
                Align align) {
    drawText(cr, x, y, text.c_str(), size, bold, align);
}

}  // namespace

// ---- layout -----------------------------------------------------------------

PluginWindow::DialogLayout PluginWindow::dialogLayout() const {
    // Drawing, hit testing and key handling each call this afresh instead of keeping a copy, so
    // they agree on the geometry as long as positions are computed here and nowhere else.
    DialogLayout L;
    // The box height is 44 for the title, 58 per labelled row or 46 for the confirmation message,
    // and 76 for hint and buttons. Saving with a picker gives 44 + 3 * 58 + 76 = 294, one field
    // gives 178, and a confirmation gives 166. A new row must raise this height too, or the hint
    // runs into the buttons.
    double D = 166;
    switch (dialogMode) {
    case Dialog::SavePreset:
        // Without folder support in the delegate the picker row is left out, and the height drops
        // by that row's 58, from 294 to 236.
        L.hasPicker = delegate.guiPresetFoldersSupported();
        L.hasName = L.hasDescription = true;
        D = L.hasPicker ? 294 : 236;
        break;
    case Dialog::EditPreset:
        L.hasName = L.hasDescription = L.hasExtra = true;
        D = 236;
        break;
    case Dialog::NewCollection:
    case Dialog::RenameCollection:
        L.hasName = true;
        D = 178;
        break;
    default: D = 166; break;
    }
    const bool confirm =
        dialogMode == Dialog::DeletePreset || dialogMode == Dialog::DeleteCollection;
    const double W = width;
    const double H = spec.height;
    // Centred, then raised by 40, but never above 86. With a height of 600 and a box of 294 this
    // gives 153 - 40 = 113. With a height of 500 it gives 63, so 86 is used. In both branches r
    // starts 44 below the top of the box and then moves down row by row.
    double y0 = (H - D) / 2.0 - 40.0;
    double r;
    if (y0 > 86.0) {
        r = y0 + 44.0;
    } else {
        y0 = 86.0;
        r = 130.0;
    }
    L.box = {(W - 480.0) / 2.0, y0, 480.0, D};
    const double fx = L.box.x + 20.0;
    if (L.hasPicker) {
        L.picker = {fx, r + 16.0, 440.0, 28.0};
        r += 58.0;
    }
    if (L.hasName) {
        L.nameField = {fx, r + 16.0, 440.0, 28.0};
        r += 58.0;
    }
    if (L.hasDescription) {
        L.descriptionField = {fx, r + 16.0, 440.0, 28.0};
        r += 58.0;
    }
    if (confirm) {
        L.messageY = r + 18.0;
        r += 46.0;
    }
    // r is past the last row here, which puts the hint's baseline 14 above the buttons in each of
    // the modes sized above.
    L.hintY = r + 14.0;
    const double by = L.box.y + D - 48.0;
    L.primaryButton = {L.box.x + 368.0, by, 92.0, 28.0};
    L.cancelButton = {L.box.x + 266.0, by, 92.0, 28.0};
    L.extraButton = {fx, by, 92.0, 28.0};
    return L;
}

// Maps a point to a row of the open picker list, or -1. Row 0 stands for no collection, rows 1 to
// n for pickerFolders[row - 1], and row n + 1 for making a new collection; pickFolder and
// drawSaveDialog use the same numbering.
int PluginWindow::folderMenuAt(double x, double y) const {
    if (!collectionPickerOpen) return -1;
    if (dialogMode != Dialog::SavePreset || !delegate.guiPresetFoldersSupported()) return -1;
    const Rect picker = dialogLayout().picker;
    const int total = static_cast<int>(pickerFolders.size()) + 2;
    const int visible = std::min(total, kPickerVisible);
    for (int k = pickerScroll; k < pickerScroll + visible && k < total; ++k) {
        // This must match the row rectangle in drawSaveDialog, or clicks land on a different row
        // from the one highlighted. With the picker at y 173 and a scroll of 3, the first visible
        // row covers 205 to 225, so a point at y 210 gives row 3.
        const Rect row{picker.x, picker.y + 28.0 + 4.0 + 20.0 * (k - pickerScroll), 440.0, 20.0};
        if (rectContains(row, x, y)) return k;
    }
    return -1;
}

// Builds the question for the two delete modes; other modes get an empty string. It runs at each
// drawing of the dialog, so the preset count follows the delegate's current list and not the one
// at opening.
std::string PluginWindow::dialogMessage() const {
    if (dialogMode == Dialog::DeletePreset) return "Delete the preset \"" + dialogName + "\"?";
    if (dialogMode == Dialog::DeleteCollection) {
        int count = 0;
        for (const GuiPreset& p : delegate.guiPresets())
            if (p.collection == dialogFolder) ++count;
        return "Delete \"" + shelfLabel(dialogFolder) + "\" and the " + std::to_string(count) +
               (count == 1 ? " preset" : " presets") + " in it?";
    }
    return std::string();
}

// Lists the same modes for which dialogLayout sets hasName, so a new mode with a field needs an
// entry in both.
bool PluginWindow::dialogHasTextField() const {
    return dialogMode == Dialog::SavePreset || dialogMode == Dialog::EditPreset ||
           dialogMode == Dialog::NewCollection || dialogMode == Dialog::RenameCollection;
}

// ---- drawing ----------------------------------------------------------------

void PluginWindow::drawSaveDialog(cairo_t* cr) {
    const Rgb* P = spec.palette;
    const DialogLayout L = dialogLayout();

    const Rect& b = L.box;
    // Title, primary button and hint by mode, in Dialog order; the save
    // dialog's title is saveTitle().
    struct Texts {
        const char* title;
        const char* primary;
        const char* hint;
    };
    // Indexed by the numeric value of dialogMode, so the rows must stand in enumerator order. The
    // null title is never drawn, because saveTitle() takes its place.
    static constexpr Texts kTexts[] = {
        {"", "", ""},
        {nullptr, "SAVE", "Pick a collection, type a name. Tab moves to the description, Enter saves."},
        {"EDIT PRESET", "APPLY", "Tab moves between the fields. Enter applies, Esc cancels."},
        {"DELETE PRESET", "DELETE", "This cannot be undone."},
        {"NEW COLLECTION", "CREATE", "Type a name, then Enter. Esc cancels."},
        {"RENAME COLLECTION", "RENAME", "Type a name, then Enter. Esc cancels."},
        {"DELETE COLLECTION", "DELETE", "This cannot be undone."},
    };
    // Catches a row missing from or added to the table, as long as DeleteCollection stays the last
    // mode. It can't notice two rows swapped.
    static_assert(std::size(kTexts) == static_cast<size_t>(Dialog::DeleteCollection) + 1);
    const Texts& texts = kTexts[static_cast<int>(dialogMode)];
    const char* title = dialogMode == Dialog::SavePreset ? saveTitle() : texts.title;
    const char* primary = texts.primary;
    const char* hint = texts.hint;
    drawOverlayBackdrop(cr, b, 0.5, title, 20, 26);
    setColour(cr, P[kDimText]);
    drawText(cr, b.x + 480 - 20, b.y + 26,
             dialogMode == Dialog::SavePreset ? "to your own preset library"
                                              : "in your own preset library",
             9, false, Align::Right);

    if (L.hasPicker) {
        const Rect& r = L.picker;
        setColour(cr, P[kLabelText]);
        drawText(cr, r.x, r.y - 5, "COLLECTION", 8.5, true, Align::Left);
        roundedRect(cr, r.x, r.y, r.w, r.h, 3);
        setColour(cr, P[kWell]);
        // Filling with preserve keeps the outline path, so the stroke below follows the same
        // rounded rectangle.
        cairo_fill_preserve(cr);
        if (collectionPickerOpen)
            setColour(cr, P[kAccent], 0.8);
        else
            setColour(cr, P[kOutline]);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        setColour(cr, P[kBrightText]);
        drawString(cr, r.x + 9, r.y + 19, shelfLabel(saveCollection), 11, false, Align::Left);
        const double tx = r.x + 440 - 14;
        const double ty = r.y + r.h / 2;
        // Drops any path left from earlier drawing, so that the fill covers only the small
        // triangle.
        cairo_new_path(cr);
        cairo_move_to(cr, tx - 4, ty - 2.8);
        cairo_line_to(cr, tx + 4, ty - 2.8);
        cairo_line_to(cr, tx, ty + 2.8);
        cairo_close_path(cr);
        setColour(cr, P[kLabelText]);
        cairo_fill(cr);
    }
    const bool collectionMode =
        dialogMode == Dialog::NewCollection || dialogMode == Dialog::RenameCollection;
    if (L.hasName) {
        setColour(cr, P[kLabelText]);
        drawText(cr, L.nameField.x, L.nameField.y - 5, collectionMode ? "COLLECTION NAME" : "NAME",
                 8.5, true, Align::Left);
        drawTextField(cr, L.nameField, dialogName, dialogFocus == 0, nullptr);
    }
    if (L.hasDescription) {
        setColour(cr, P[kLabelText]);
        drawText(cr, L.descriptionField.x, L.descriptionField.y - 5, "DESCRIPTION", 8.5, true,
                 Align::Left);
        drawTextField(cr, L.descriptionField, dialogDescription, dialogFocus == 1,
                      "What it is, for whoever loads it next. Optional.");
    }
    if (L.messageY > 0) {
        setColour(cr, P[kBrightText]);
        drawString(cr, b.x + 20, L.messageY, dialogMessage(), 11, false, Align::Left);
    }
    // A notice takes the place of the hint, on the same line. Failures are drawn in the accent
    // colour, while the keyboard notice stays dim because enterDialog does not mark it as an
    // error.
    setColour(cr, dialogNoticeIsError ? P[kAccent] : P[kDimText]);
    drawString(cr, b.x + 20, L.hintY, dialogNotice.empty() ? std::string(hint) : dialogNotice, 9,
             false, Align::Left);

    auto button = [&](const Rect& r, const char* label, bool accent) {
        roundedRect(cr, r.x, r.y, r.w, r.h, 4);
        setColour(cr, P[kPanelFill]);
        cairo_fill_preserve(cr);
        if (accent)
            setColour(cr, P[kAccent], 0.7);
        else
            setColour(cr, P[kOutline]);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        setColour(cr, accent ? P[kAccent] : P[kLabelText]);
        drawText(cr, r.x + r.w / 2, r.y + 18, label, 10, true, Align::Centre);
    };
    button(L.cancelButton, "CANCEL", false);
    button(L.primaryButton, primary, true);
    if (L.hasExtra) button(L.extraButton, "DELETE", false);

    // The open list is drawn last because it hangs over the fields and buttons below the picker.
    // onDialogPointer gives it the same precedence for clicks.
    if (L.hasPicker && collectionPickerOpen) {
        const Rect& r = L.picker;
        const int n = static_cast<int>(pickerFolders.size());
        const int total = n + 2;
        const int v = std::min(total, kPickerVisible);
        // The frame reaches 4 past the rows on each side: ten rows of 20 give a height of 208.
        roundedRect(cr, r.x - 4, r.y + 28, 448, 20.0 * v + 8, 4);
        setColour(cr, P[kBackgroundTop], 0.98);
        cairo_fill_preserve(cr);
        setColour(cr, P[kAccent], 0.6);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        for (int k = pickerScroll; k < pickerScroll + v && k < total; ++k) {
            const Rect row{r.x, r.y + 28 + 4 + 20.0 * (k - pickerScroll), 440, 20};
            const bool hovered = k == pickerHoverRow;
            const bool isNew = k == n + 1;
            // If saveCollection is neither empty nor in pickerFolders, no row is marked as
            // current.
            const bool current = (k == 0 && saveCollection.empty()) ||
                                 (k >= 1 && k <= n && pickerFolders[k - 1] == saveCollection);
            const std::string label = isNew    ? std::string("New collection...")
                                      : k == 0 ? shelfLabel(std::string())
                                               : shelfLabel(pickerFolders[k - 1]);
            double highlight = 0;
            bool bold = false;
            Rgb colour = P[kBrightText];
            double alpha = hovered ? 1.0 : 0.85;
            if (current || isNew) {
                // Hovering wins over being current. The row for a new collection gets no fill
                // until it is hovered, only the bold accent text.
                highlight = hovered ? 0.2 : (current ? 0.1 : 0.0);
                bold = true;
                colour = P[kAccent];
            } else if (hovered) {
                highlight = 0.2;
            }
            if (highlight > 0) {
                roundedRect(cr, row.x, row.y, row.w, row.h, 3);
                setColour(cr, P[kAccent], highlight);
                cairo_fill(cr);
            }
            setColour(cr, colour, alpha);
            drawString(cr, row.x + 8, row.y + 14, label, 10, bold, Align::Left);
        }
    }
}

void PluginWindow::drawTextField(cairo_t* cr, const Rect& rect, const std::string& text,
                                 bool focused, const char* placeholder) {
    const Rgb* P = spec.palette;
    roundedRect(cr, rect.x, rect.y, rect.w, rect.h, 3);
    setColour(cr, P[kWell]);
    cairo_fill_preserve(cr);
    if (focused)
        setColour(cr, P[kAccent], 0.8);
    else
        setColour(cr, P[kOutline]);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    cairo_save(cr);
    // Long text must not spill over the border, so drawing is clipped 4 inside each end. The save
    // and restore around it keep the clip from affecting whatever is drawn next.
    cairo_rectangle(cr, rect.x + 4, rect.y, rect.w - 8, rect.h);
    cairo_clip(cr);
    // A focused empty field skips the placeholder and shows just the cursor mark.
    if (text.empty() && !focused && placeholder) {
        setColour(cr, P[kDimText]);
        drawText(cr, rect.x + 9, rect.y + 19, placeholder, 11, false, Align::Left);
    } else {
        const std::string shown = text + (focused ? "_" : "");
        const double w = textWidth(cr, shown.c_str(), 11, false);
        // Text wider than the field moves left so that its end, where typing happens, stays
        // visible. In a field 440 wide there is room for 422, so text 500 wide moves by 78 and
        // ends 9 short of the right edge. Text that fits is not moved.
        const double x = rect.x + 9 - std::max(0.0, w - (rect.w - 18));
        setColour(cr, P[kBrightText]);
        drawText(cr, x, rect.y + 19, shown.c_str(), 11, false, Align::Left);
    }
    cairo_restore(cr);
}

// ---- opening and closing ----------------------------------------------------

void PluginWindow::openSaveDialog() {
    browserOpen = false;
    mixerOpen = false;
    closeMenu();
    // A preset never stores a held level.
    clearHolds();
    dirty = true;

    dialogCollections = delegate.guiPresetCollections();
    // The picker works on its own copy. dialogCollections is what closeSaveDialog reads back when
    // it returns here from the new collection dialog.
    pickerFolders = dialogCollections;
    dialogName = delegate.guiSuggestedPresetName();
    dialogDescription.clear();

    // Proposes the collection of the last save, unless the current preset is one of the user's
    // own. In that case its collection and description are offered, which suits saving a changed
    // version of it.
    std::string candidate = lastSaveCollection;
    const std::vector<GuiPreset>& presets = delegate.guiPresets();
    const int cur = delegate.guiCurrentPreset();
    if (cur >= 0 && static_cast<size_t>(cur) < presets.size() && presets[cur].user) {
        candidate = presets[cur].collection;
        dialogDescription = presets[cur].description;
    }
    // The remembered collection may have been renamed or deleted since. A name that is no longer
    // in the list falls back to the empty string, which is row 0 of the picker.
    const bool known = !candidate.empty() && std::find(dialogCollections.begin(),
                                                       dialogCollections.end(),
                                                       candidate) != dialogCollections.end();
    saveCollection = known ? candidate : std::string();

    // Left set, this flag would make closing a new collection dialog lead back to a save dialog.
    newFromSave = false;
    enterDialog(Dialog::SavePreset, true);
}

void PluginWindow::openEditDialog(int index) {
    const std::vector<GuiPreset>& presets = delegate.guiPresets();
    // An index outside the list opens nothing and leaves the window's state as it was.
    if (index < 0 || static_cast<size_t>(index) >= presets.size()) return;
    dialogPreset = index;
    // A copy, not a reference, since the preset list can change while the dialog is open.
    // commitSave hands it to findPreset together with the index to locate the preset again.
    dialogEntry = presets[index];
    dialogName = dialogEntry.name;
    dialogDescription = dialogEntry.description;
    enterDialog(Dialog::EditPreset, true);
}

void PluginWindow::openCollectionDialog(Dialog mode) {
    dialogFolder = selectedFolder();
    if (mode == Dialog::RenameCollection || mode == Dialog::DeleteCollection) {
        // Renaming and deleting need one of the user's collections to be selected. Otherwise no
        // dialog opens and the status line says why.
        if (!isCollection(dialogFolder)) {
            statusLine = "Pick one of your collections first.";
            dirty = true;
            return;
        }
        dialogName = mode == Dialog::RenameCollection ? shelfLabel(dialogFolder) : std::string();
    } else {
        dialogName.clear();
    }
    newFromSave = false;
    // Deleting a collection needs no typing, so a failed keyboard grab is not reported for it.
    enterDialog(mode, mode != Dialog::DeleteCollection);
}

// Leaves the current dialog, after a cancel as well as after a commit. A new collection dialog
// started from the save dialog goes back there with the stashed name and description; otherwise
// the modal state ends and the keyboard is released.
void PluginWindow::closeSaveDialog() {
    if (dialogMode == Dialog::NewCollection && newFromSave) {
        newFromSave = false;
        dialogName = stashedName;
        dialogDescription = stashedDescription;
        // commitSave refreshes dialogCollections before closing, so a collection just made is
        // already in the list here.
        pickerFolders = dialogCollections;
        // Passing false means the keyboard notice is not shown a second time on the way back.
        enterDialog(Dialog::SavePreset, false);
        return;
    }
    dialogOpen = false;
    dialogMode = Dialog::None;
    collectionPickerOpen = false;
    dialogEntry = GuiPreset();
    releaseKeyboard();
    dirty = true;
}

// The common way into each mode, also used to switch from one dialog to another without closing.
// It resets focus, picker and notice but not the text fields, so callers fill those in first. The
// typed flag says whether a failed keyboard grab is worth telling the user about.
void PluginWindow::enterDialog(Dialog mode, bool typed) {
    dialogOpen = true;
    dialogMode = mode;
    dialogFocus = 0;
    collectionPickerOpen = false;
    dialogNotice.clear();
    dialogNoticeIsError = false;
    grabKeyboard();
    if (typed && !keyboardGrabbed) dialogNotice = kKeyboardNotice;
    dirty = true;
}

// Closes the list and applies the chosen row. A negative row, from a click outside the list or
// Enter with nothing highlighted, keeps the current collection.
void PluginWindow::pickFolder(int row) {
    collectionPickerOpen = false;
    if (row < 0) return;
    const int n = static_cast<int>(pickerFolders.size());
    // With no folders n is 0, so row 0 is still no collection and row 1 is this one. The name
    // field is shared between the dialogs, so the typed name and description are stashed before it
    // is cleared.
    if (row == n + 1) {
        stashedName = dialogName;
        stashedDescription = dialogDescription;
        newFromSave = true;
        dialogName.clear();
        dialogFolder.clear();
        enterDialog(Dialog::NewCollection, true);
    } else if (row == 0) {
        saveCollection.clear();
    } else if (row <= n) {
        saveCollection = pickerFolders[row - 1];
    }
    dirty = true;
}

// Keeps the dialog open with what was typed, so the user can correct it and try again. The
// delegate's message is preferred; the fallback covers an empty one, including the case where the
// delegate was not called at all.
void PluginWindow::dialogFailed(const std::string& error, const char* fallback) {
    dialogNotice = error.empty() ? std::string(fallback ? fallback : "") : error;
    dialogNoticeIsError = true;
    dirty = true;
}

// ---- commit -----------------------------------------------------------------

void PluginWindow::commitSave() {
    // Only these copies are trimmed. After a failure the fields still show the text as it was
    // typed.
    const std::string name = trimBlanks(dialogName);
    const std::string description = trimBlanks(dialogDescription);
    std::string error;
    // Read before anything is changed or closed, so that showShelf can return to the shelf the
    // user was looking at.
    const std::string shownFolder = selectedFolder();
    const bool shownAll = selectedFolderIndex < 0;

    switch (dialogMode) {
    case Dialog::SavePreset: {
        if (name.empty()) {
            dialogFailed(std::string(), "Give the preset a name.");
            return;
        }
        if (delegate.guiSavePreset(saveCollection, name, description, error)) {
            // Remembered only after a successful save, as the proposal for the next one.
            lastSaveCollection = saveCollection;
            closeSaveDialog();
        } else {
            dialogFailed(error, "Could not save the preset.");
        }
        return;
    }
    case Dialog::EditPreset: {
        if (name.empty()) {
            dialogFailed(std::string(), "Give the preset a name.");
            return;
        }
        // The list may have been rescanned while the dialog was open: act
        // on the preset the dialog was opened for, wherever it sits now.
        const int index = findPreset(dialogEntry, dialogPreset);
        if (index >= 0 && delegate.guiEditPreset(index, name, description, error)) {
            closeSaveDialog();
            showShelf(shownFolder, shownAll);
            statusLine = "Changed \"" + name + "\".";
        } else {
            dialogFailed(error, "Could not change the preset.");
        }
        return;
    }
    case Dialog::DeletePreset: {
        // If the preset is gone, the index is negative and the delegate is not called. The error
        // is then still empty and the fallback text is shown.
        const int index = findPreset(dialogEntry, dialogPreset);
        if (index >= 0 && delegate.guiDeletePreset(index, error)) {
            const std::string deleted = dialogName;
            closeSaveDialog();
            showShelf(shownFolder, shownAll);
            statusLine = "Deleted \"" + deleted + "\".";
        } else {
            dialogFailed(error, "Could not delete the preset.");
        }
        return;
    }
    case Dialog::NewCollection: {
        std::string made;
        // An empty name is not refused here as it is for presets; it goes to the delegate, which
        // decides. The collection is then referred to by what comes back in made, not by the typed
        // name.
        if (!delegate.guiCreateCollection(name, made, error)) {
            dialogFailed(error, "Could not make the collection.");
            return;
        }
        // This has to come before closeSaveDialog, which copies the list into the picker when it
        // returns to the save dialog.
        dialogCollections = delegate.guiPresetCollections();
        if (newFromSave) {
            stashedCollection = made;
            closeSaveDialog();
            // closeSaveDialog has just brought the save dialog back. Selecting the new collection
            // now means that the next Enter saves into it.
            saveCollection = stashedCollection;
        } else {
            closeSaveDialog();
            showShelf(made, false);
            statusLine =
                "Made \"" + shelfLabel(made) + "\". Drag presets onto it, or save into it.";
        }
        return;
    }
    case Dialog::RenameCollection: {
        std::string made;
        if (delegate.guiRenameCollection(dialogFolder, name, made, error)) {
            closeSaveDialog();
            showShelf(made, false);
            statusLine = "Renamed to \"" + shelfLabel(made) + "\".";
        } else {
            dialogFailed(error, "Could not rename the collection.");
        }
        return;
    }
    case Dialog::DeleteCollection: {
        const std::string folder = dialogFolder;
        // Unlike the other modes, this one closes even on failure and reports the error in the
        // status line. It then shows all presets, since the shelf that was selected may no longer
        // exist.
        const bool ok = delegate.guiDeleteCollection(folder, error);
        closeSaveDialog();
        showShelf(std::string(), true);
        if (ok)
            statusLine = "Deleted \"" + shelfLabel(folder) + "\".";
        else
            statusLine = error.empty() ? "Could not delete the collection." : error;
        return;
    }
    case Dialog::None: closeSaveDialog(); return;
    }
}

// ---- input ------------------------------------------------------------------

void PluginWindow::onDialogPointer(double x, double y, unsigned button) {
    const DialogLayout L = dialogLayout();
    // While the list is open it takes every press. A left click outside its rows only closes it
    // and does not reach the button or field underneath.
    if (collectionPickerOpen) {
        const int n = static_cast<int>(pickerFolders.size());
        // There are n + 2 rows, of which ten are visible, so the last scroll position is n + 2 -
        // 10. With 12 folders that is 4, showing rows 4 to 13; with 8 or fewer nothing scrolls.
        const int maxScroll = std::max(0, n - 8);
        // X11 reports the wheel as buttons 4 (up) and 5 (down).
        if (button == 4) pickerScroll = std::max(0, pickerScroll - 1);
        if (button == 5) pickerScroll = std::min(maxScroll, pickerScroll + 1);
        if (button == 1) pickFolder(folderMenuAt(x, y));
        dirty = true;
        return;
    }
    if (button != 1) return;
    if (rectContains(L.primaryButton, x, y)) {
        commitSave();
    } else if (L.hasExtra && rectContains(L.extraButton, x, y)) {
        // The confirmation names the preset as it was when the dialog opened, not as edited in the
        // field. dialogEntry and dialogPreset stay as they are, because commitSave needs them to
        // find the preset.
        dialogName = trimBlanks(dialogEntry.name);
        enterDialog(Dialog::DeletePreset, false);
    } else if (rectContains(L.cancelButton, x, y) || !rectContains(L.box, x, y)) {
        closeSaveDialog();
    } else if (L.hasPicker && rectContains(L.picker, x, y)) {
        collectionPickerOpen = true;
        pickerHoverRow = -1;
        const int n = static_cast<int>(pickerFolders.size());
        int sel = 0;
        if (!saveCollection.empty()) {
            const auto it = std::find(pickerFolders.begin(), pickerFolders.end(), saveCollection);
            sel = it == pickerFolders.end() ? n + 1
                                            : 1 + static_cast<int>(it - pickerFolders.begin());
        }
        const int total = n + 2;
        const int v = std::min(total, kPickerVisible);
        // Opens with the selected row near the middle, kept within the list. With 20 folders there
        // are 22 rows; for row 12 this gives min(12 - 5, 22 - 10) = 7, so rows 7 to 16 show. Row 2
        // gives -3, which becomes 0.
        pickerScroll = std::max(0, std::min(sel - v / 2, total - v));
    } else if (L.hasName && rectContains(L.nameField, x, y)) {
        dialogFocus = 0;
    } else if (L.hasDescription && rectContains(L.descriptionField, x, y)) {
        dialogFocus = 1;
    }
    dirty = true;
}

void PluginWindow::onDialogMotion(double x, double y) {
    const int row = folderMenuAt(x, y);
    // Redraws only when the highlighted row changes, since motion events come in large numbers.
    // Leaving the list gives -1 and clears the highlight.
    if (row != pickerHoverRow) {
        pickerHoverRow = row;
        dirty = true;
    }
}

void PluginWindow::onDialogKey(unsigned long keysym, const char* text, int length) {
    const bool escape = keysym == kKeyEscape;
    const bool enter = keysym == kKeyReturn || keysym == kKeyKpEnter;
    const bool tab = keysym == kKeyTab || keysym == kKeyIsoLeftTab;
    const bool up = keysym == kKeyUp || keysym == kKeyKpUp;
    const bool down = keysym == kKeyDown || keysym == kKeyKpDown;
    const bool backspace = keysym == kKeyBackSpace;

    // While the list is open, keys go to it alone. Any key other than Enter and the arrows closes
    // it: Escape does not close the dialog as well, and a typed letter is not added to a field.
    if (collectionPickerOpen) {
        const int n = static_cast<int>(pickerFolders.size());
        const int v = std::min(n + 2, kPickerVisible);
        auto keepInView = [&]() {
            // Scrolls just enough to show the highlighted row. With ten rows visible from 0,
            // moving down to row 10 sets the scroll to 1.
            if (pickerHoverRow < pickerScroll) pickerScroll = pickerHoverRow;
            if (pickerHoverRow >= pickerScroll + v) pickerScroll = pickerHoverRow - v + 1;
        };
        if (enter) {
            pickFolder(pickerHoverRow);
        } else if (up) {
            pickerHoverRow = std::max(0, pickerHoverRow - 1);
            keepInView();
        } else if (down) {
            // Stops at the last row instead of wrapping. With nothing highlighted, at -1, both
            // arrows go to row 0.
            pickerHoverRow = std::max(0, std::min(n + 1, pickerHoverRow + 1));
            keepInView();
        } else {
            collectionPickerOpen = false;
        }
        dirty = true;
        return;
    }

    const DialogLayout L = dialogLayout();
    const bool bothFields = L.hasName && L.hasDescription;
    if (escape) {
        closeSaveDialog();
    } else if (enter) {
        commitSave();
    } else if (tab) {
        if (bothFields) dialogFocus = 1 - dialogFocus;
    } else if (up) {
        if (bothFields) dialogFocus = 0;
    } else if (down) {
        if (bothFields) dialogFocus = 1;
    } else {
        // The delete confirmations have no field, so other keys are ignored there without a
        // redraw.
        if (!L.hasName) return;
        const bool description = dialogFocus == 1 && L.hasDescription;
        std::string& field = description ? dialogDescription : dialogName;
        const size_t limit = description ? kDescriptionLimit : kNameLimit;
        if (backspace) {
            removeLastCharacter(field);
        } else {
            bool dropped = false;
            for (int i = 0; text && i < length; ++i) {
                const unsigned char c = static_cast<unsigned char>(text[i]);
                // Control characters are skipped, but bytes from 0x80 up pass, which lets
                // multibyte UTF-8 characters through one byte at a time.
                if (c < 0x20 || c == 0x7F) continue;
                // With 47 bytes in the name, a two-byte character fits its first byte and loses
                // its second. The dropped flag then triggers the cut below, which brings the name
                // back to 47.
                if (field.size() < limit)
                    field.push_back(static_cast<char>(c));
                else
                    dropped = true;
            }
            // A character cut at the limit must not leave half of it behind.
            if (dropped) field.resize(utf8CutLength(field.data(), field.size()));
        }
        // Any key that gets this far clears the notice, even one that adds no text, and the mode's
        // hint is shown again.
        dialogNotice.clear();
        dialogNoticeIsError = false;
    }
    dirty = true;
}

}  // namespace lumbra
