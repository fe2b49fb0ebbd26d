// Preset dialogs: layout of every mode, typing limits, the collection
// picker and its new-collection detour, and what each commit sends.
#include <gtest/gtest.h>

#include "presets_support.h"

using lumbra::PluginWindow;
using presettest::At;
using presettest::builtin;
using presettest::centre;
using presettest::PresetDelegate;
using presettest::user;
using Dialog = lumbra::PluginWindow::Dialog;

namespace {

constexpr unsigned long kEscape = 0xff1b, kReturn = 0xff0d, kTab = 0xff09, kUp = 0xff52,
                        kDown = 0xff54, kBackSpace = 0xff08;

// Tests drive the window as a user would, through handleKey and onPointerDown, then read back its
// public fields and the calls the delegate logged. The delegate is declared before the window
// because members are destroyed in reverse order, and a closing window may still call its
// delegate, for instance to give held mixer levels back.
struct DialogFixture : ::testing::Test {
    PresetDelegate d;
    std::unique_ptr<PluginWindow> w;

    void SetUp() override {
        // Tests address these presets by position, so the order matters: 0 is the built-in, 1 and
        // 2 are in Birds, 3 is in Zeta_Coll and 4 is unfiled.
        d.presets = {builtin("Meadow"), user("Crickets", "Birds", "Night chirps."),
                     user("Owls", "Birds"), user("Moths", "Zeta_Coll"), user("Loose", "")};
        d.collections = {"Birds", "Zeta_Coll"};
        w = presettest::insectWindow(d);
    }
    // The whole string arrives as one key event under a single keysym. The text bytes decide what
    // is inserted, so a long string tests how one event is cut at the limit.
    void type(const std::string& text) {
        w->handleKey(0x61, text.data(), static_cast<int>(text.size()));
    }
    // The empty text means that only the keysym can have an effect.
    void key(unsigned long keysym) { w->handleKey(keysym, "", 0); }
    void click(const lumbra::Rect& r, unsigned button = 1) {
        const At a = centre(r);
        w->onPointerDown(a.x, a.y, button, 0, false);
    }
    // The layout follows the current dialog mode, so fetch it again after each step that may
    // switch modes. A rectangle kept from before could miss its button.
    PluginWindow::DialogLayout layout() const { return w->dialogLayout(); }
};

TEST_F(DialogFixture, LayoutOfEveryMode) {
    // The insect window is 1020 x 840: the box is centred 40 above the middle.
    struct Case {
        Dialog mode;
        bool folders;
        double height;
        bool picker, name, description, extra;
        bool message;
    };
    // Each height is 44 above the first row, 58 per field, 46 for a message and 76 below. Saving
    // with collections gives 44 + 3 x 58 + 76 = 294; a delete question gives 44 + 46 + 76 = 166.
    const Case cases[] = {
        {Dialog::SavePreset, true, 294, true, true, true, false, false},
        {Dialog::SavePreset, false, 236, false, true, true, false, false},
        {Dialog::EditPreset, true, 236, false, true, true, true, false},
        {Dialog::NewCollection, true, 178, false, true, false, false, false},
        {Dialog::RenameCollection, true, 178, false, true, false, false, false},
        {Dialog::DeletePreset, true, 166, false, false, false, false, true},
        {Dialog::DeleteCollection, true, 166, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        d.folders = c.folders;
        // Setting the mode without opening the dialog is enough here, because the geometry does
        // not depend on the dialog's contents.
        w->dialogMode = c.mode;
        const PluginWindow::DialogLayout L = layout();
        const double y0 = (840 - c.height) / 2 - 40;
        EXPECT_DOUBLE_EQ(L.box.x, (1020 - 480) / 2.0);
        EXPECT_DOUBLE_EQ(L.box.y, y0);
        EXPECT_DOUBLE_EQ(L.box.w, 480);
        EXPECT_DOUBLE_EQ(L.box.h, c.height);
        EXPECT_EQ(L.hasPicker, c.picker);
        EXPECT_EQ(L.hasName, c.name);
        EXPECT_EQ(L.hasDescription, c.description);
        EXPECT_EQ(L.hasExtra, c.extra);
        // A running position down the box. For the 294 high dialog the box starts at 233, so this
        // starts at 277, the fields land at 293, 351 and 409, and the hint lands at 451 + 14 =
        // 465.
        double r = y0 + 44;
        for (auto [has, rect] : {std::pair{c.picker, L.picker}, std::pair{c.name, L.nameField},
                                 std::pair{c.description, L.descriptionField}}) {
            // A row the mode lacks takes no space: the next one moves up into its place, and the
            // absent rectangle is not checked.
            if (!has) continue;
            EXPECT_DOUBLE_EQ(rect.x, L.box.x + 20);
            EXPECT_DOUBLE_EQ(rect.y, r + 16);
            EXPECT_DOUBLE_EQ(rect.w, 440);
            EXPECT_DOUBLE_EQ(rect.h, 28);
            // One row is 16 above the field, the 28 high field and 14 below it.
            r += 58;
        }
        if (c.message) {
            EXPECT_DOUBLE_EQ(L.messageY, r + 18);
            r += 46;
        } else {
            EXPECT_DOUBLE_EQ(L.messageY, 0);
        }
        EXPECT_DOUBLE_EQ(L.hintY, r + 14);
        const double by = y0 + c.height - 48;
        // 368 + 92 = 460, which leaves the same margin of 20 on the right as the fields have.
        EXPECT_DOUBLE_EQ(L.primaryButton.x, L.box.x + 368);
        EXPECT_DOUBLE_EQ(L.primaryButton.y, by);
        EXPECT_DOUBLE_EQ(L.cancelButton.x, L.box.x + 266);
        EXPECT_DOUBLE_EQ(L.cancelButton.y, by);
        EXPECT_DOUBLE_EQ(L.extraButton.x, L.box.x + 20);
        EXPECT_DOUBLE_EQ(L.primaryButton.w, 92);
        EXPECT_DOUBLE_EQ(L.primaryButton.h, 28);
    }
}

TEST(DialogLayout, ALowWindowPinsTheTopAt86) {
    PresetDelegate d;
    d.folders = true;
    lumbra::WindowSpec spec = whirrcoppice::windowSpec();
    spec.height = 500;
    PluginWindow w(d, spec);
    w.dialogMode = Dialog::SavePreset;
    const PluginWindow::DialogLayout L = w.dialogLayout();
    // Centring would give (500 - 294) / 2 - 40 = 63, which is above the limit, so the top is held
    // at 86 and everything in the box moves with it: the picker is at 86 + 44 + 16 = 146.
    EXPECT_DOUBLE_EQ(L.box.y, 86);
    EXPECT_DOUBLE_EQ(L.picker.y, 146);
    EXPECT_DOUBLE_EQ(L.primaryButton.y, 86 + 294 - 48);
}

// A loaded user preset decides the collection, even when it is unfiled: the last case ignores the
// live "Birds". Otherwise the last save's collection is used if it still exists, and unfiled, the
// empty string, if not. The description is only carried over from a user preset.
TEST_F(DialogFixture, OpeningTheSaveDialogPreselects) {
    struct Case {
        const char* what;
        int current;
        std::string lastSave;
        std::string wantCollection;
        std::string wantDescription;
    };
    const Case cases[] = {
        {"a user preset in a collection", 1, "Zeta_Coll", "Birds", "Night chirps."},
        {"a built-in with a live last save", 0, "Zeta_Coll", "Zeta_Coll", ""},
        {"a built-in with a vanished last save", 0, "Gone", "", ""},
        {"nothing loaded", -1, "", "", ""},
        {"an unfiled user preset", 4, "Birds", "", ""},
    };
    for (const Case& c : cases) {
        d.current = c.current;
        w->lastSaveCollection = c.lastSave;
        w->openSaveDialog();
        EXPECT_EQ(w->saveCollection, c.wantCollection) << c.what;
        EXPECT_EQ(w->dialogDescription, c.wantDescription) << c.what;
        EXPECT_EQ(w->dialogName, "New Preset") << c.what;
        EXPECT_EQ(w->pickerFolders, d.collections) << c.what;
        // No display in these tests: the keyboard cannot be grabbed.
        EXPECT_EQ(w->dialogNotice, "Cannot reach the keyboard. The buttons still work.");
        EXPECT_FALSE(w->dialogNoticeIsError);
        w->closeSaveDialog();
    }
}

TEST_F(DialogFixture, SaveTrimsAndRefusesABlankName) {
    w->openSaveDialog();
    // Spaces rather than an empty string, so that the refusal depends on trimming before the
    // check.
    w->dialogName = "   ";
    key(kReturn);
    EXPECT_TRUE(d.calls("save").empty());
    EXPECT_TRUE(w->dialogOpen);
    EXPECT_EQ(w->dialogNotice, "Give the preset a name.");
    EXPECT_TRUE(w->dialogNoticeIsError);
    type("x");  // typing clears the notice
    EXPECT_EQ(w->dialogNotice, "");
    EXPECT_FALSE(w->dialogNoticeIsError);

    // Only the ends are trimmed; the tab inside the name must reach the delegate unchanged.
    w->dialogName = "  Dusk\tChorus  ";
    w->dialogDescription = " soft ";
    w->saveCollection = "Birds";
    click(layout().primaryButton);
    // A list of exactly one call also shows that the refused attempt above sent nothing.
    EXPECT_EQ(d.calls("save"), std::vector<std::string>{"save [Birds] [Dusk\tChorus] [soft]"});
    EXPECT_FALSE(w->dialogOpen);
    // The next save dialog uses this as its preselection when no user preset is loaded.
    EXPECT_EQ(w->lastSaveCollection, "Birds");
}

TEST_F(DialogFixture, FailedCommitsKeepTheDialogWithTheirNotice) {
    struct Case {
        Dialog mode;
        std::string failWith;
        std::string want;
    };
    // An empty failWith selects the general text for the mode, while a reason from the delegate
    // replaces it. Deleting a collection is absent because its failure closes the dialog and is
    // reported in the browser's status line instead.
    const Case cases[] = {
        {Dialog::SavePreset, "", "Could not save the preset."},
        {Dialog::SavePreset, "disk full", "disk full"},
        {Dialog::EditPreset, "", "Could not change the preset."},
        {Dialog::DeletePreset, "", "Could not delete the preset."},
        {Dialog::NewCollection, "", "Could not make the collection."},
        {Dialog::RenameCollection, "", "Could not rename the collection."},
    };
    d.succeed = false;
    for (const Case& c : cases) {
        d.failWith = c.failWith;
        if (c.mode == Dialog::SavePreset) {
            w->openSaveDialog();
        } else if (c.mode == Dialog::EditPreset || c.mode == Dialog::DeletePreset) {
            w->openEditDialog(2);
            // The delete question is reached through the edit dialog's extra button, so it takes
            // over the preset that dialog was opened for.
            if (c.mode == Dialog::DeletePreset) click(layout().extraButton);
        } else {
            w->openBrowser();
            w->selectedFolderIndex = 1;  // Birds
            w->openCollectionDialog(c.mode);
        }
        ASSERT_EQ(w->dialogMode, c.mode);
        // The same commit call serves every mode and picks its action from dialogMode, which is
        // why the mode is asserted just before it.
        w->commitSave();
        EXPECT_TRUE(w->dialogOpen) << c.want;
        EXPECT_EQ(w->dialogMode, c.mode);
        EXPECT_EQ(w->dialogNotice, c.want);
        EXPECT_TRUE(w->dialogNoticeIsError);
        // Closing can lead back to an earlier dialog, as it does after the new-collection detour,
        // so a second close makes sure the next case starts with none open.
        w->closeSaveDialog();
        w->closeSaveDialog();
    }
}

TEST_F(DialogFixture, NewCollectionDetourKeepsTheTypedFields) {
    w->openSaveDialog();
    w->dialogName = "Dusk";
    w->dialogDescription = "Late.";
    click(layout().picker);
    ASSERT_TRUE(w->collectionPickerOpen);
    // Rows: Unfiled, Birds, Zeta_Coll, New collection...
    const lumbra::Rect picker = layout().picker;
    // The rows start 32 below the picker's top and are 20 high, so row 3 spans 92 to 112 and its
    // middle is at 102.
    const At newRow{picker.x + 50, picker.y + 32 + 20 * 3 + 10};
    EXPECT_EQ(w->folderMenuAt(newRow.x, newRow.y), 3);
    w->onPointerDown(newRow.x, newRow.y, 1, 0, false);
    ASSERT_EQ(w->dialogMode, Dialog::NewCollection);
    // Both dialogs type into the same dialogName, so "Dusk" has to be put aside here and restored
    // on the way back.
    EXPECT_EQ(w->dialogName, "");
    type("Moths and such");
    // The delegate's resulting name differs from the typed one on purpose: the save dialog must
    // select the name that was really made.
    d.made = "Moths_and_such";
    key(kReturn);
    EXPECT_EQ(d.calls("create"), std::vector<std::string>{"create [Moths and such]"});
    EXPECT_EQ(w->dialogMode, Dialog::SavePreset);
    EXPECT_EQ(w->dialogName, "Dusk");
    EXPECT_EQ(w->dialogDescription, "Late.");
    EXPECT_EQ(w->saveCollection, "Moths_and_such");
    EXPECT_EQ(w->pickerFolders.back(), "Moths_and_such");
    EXPECT_EQ(w->dialogNotice, "");

    // Cancelling the detour also comes back to the save dialog.
    click(layout().picker);
    // Row 0 is Unfiled and rows 1 to n are the collections, so n + 1 is the entry for a new one.
    w->pickFolder(static_cast<int>(w->pickerFolders.size()) + 1);
    ASSERT_EQ(w->dialogMode, Dialog::NewCollection);
    // Escape leaves one level at a time: the first returns to the save dialog, the second closes
    // it.
    key(kEscape);
    EXPECT_EQ(w->dialogMode, Dialog::SavePreset);
    EXPECT_EQ(w->dialogName, "Dusk");
    key(kEscape);
    EXPECT_FALSE(w->dialogOpen);
}

TEST_F(DialogFixture, PickerKeysAndScrolling) {
    d.collections.clear();
    // C10 to C21 make 14 rows: Unfiled is row 0, C10 row 1, C20 row 11, C21 row 12 and the
    // new-collection entry row 13. Ten rows show at once.
    for (int i = 0; i < 12; ++i) d.collections.push_back("C" + std::to_string(10 + i));
    w->openSaveDialog();
    w->saveCollection = "C20";  // row 11 of 14
    click(layout().picker);
    EXPECT_EQ(w->pickerScroll, 4);  // min(11 - 5, 14 - 10)
    key(kReturn);                   // nothing highlighted: only closes the list
    EXPECT_FALSE(w->collectionPickerOpen);
    EXPECT_EQ(w->saveCollection, "C20");
    click(layout().picker);
    // Start the keyboard walk from the top, as opening the list had scrolled it to the current
    // choice.
    w->pickerScroll = 0;
    key(kDown);
    EXPECT_EQ(w->pickerHoverRow, 0);
    // The list scrolls only as far as the highlight needs: with ten rows in view, row 12 at the
    // bottom means a scroll of 12 - 9 = 3.
    for (int i = 0; i < 12; ++i) key(kDown);
    EXPECT_EQ(w->pickerHoverRow, 12);
    EXPECT_EQ(w->pickerScroll, 3);
    // The first press reaches row 13, the second has nowhere to go: the highlight stops at the end
    // and does not wrap round.
    key(kDown);
    key(kDown);
    EXPECT_EQ(w->pickerHoverRow, 13);
    EXPECT_EQ(w->pickerScroll, 4);
    key(kUp);
    key(kReturn);
    EXPECT_EQ(w->saveCollection, "C21");
    click(layout().picker);
    // Button 5 is the wheel turned down in X11. The list already opened at its furthest scroll, 4,
    // so two more notches must not move it.
    w->onPointerDown(5, 5, 5, 0, false);
    w->onPointerDown(5, 5, 5, 0, false);
    EXPECT_EQ(w->pickerScroll, 4);  // at most n - 8
    w->onPointerDown(5, 5, 1, 0, false);  // outside the list: closes it only
    EXPECT_FALSE(w->collectionPickerOpen);
    EXPECT_TRUE(w->dialogOpen);
    EXPECT_EQ(w->saveCollection, "C21");
}

// With the picker list dropped down, every key but Return and the arrows
// only folds the list up: the dialog and what was typed stay as they are.
TEST_F(DialogFixture, KeysWithThePickerOpenOnlyCloseTheList) {
    struct Case {
        const char* what;
        unsigned long keysym;
        const char* text;
    };
    // ISO_Left_Tab is what X11 commonly reports for Shift+Tab. The letter is the one case that
    // carries text, which must not end up in the name.
    const Case cases[] = {
        {"Escape", kEscape, ""},
        {"Tab", kTab, ""},
        {"ISO_Left_Tab", 0xfe20, ""},
        {"BackSpace", kBackSpace, ""},
        {"a letter", 0x71, "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w->openSaveDialog();
        w->dialogName = "Dusk";
        w->dialogDescription = "Late.";
        w->saveCollection = "Birds";
        click(layout().picker);
        ASSERT_TRUE(w->collectionPickerOpen);
        w->handleKey(c.keysym, c.text, static_cast<int>(std::string(c.text).size()));
        EXPECT_FALSE(w->collectionPickerOpen);
        EXPECT_TRUE(w->dialogOpen);
        EXPECT_EQ(w->dialogMode, Dialog::SavePreset);
        EXPECT_EQ(w->dialogName, "Dusk");
        EXPECT_EQ(w->dialogDescription, "Late.");
        // Tab would normally move the focus to the description; here it must be used up by closing
        // the list.
        EXPECT_EQ(w->dialogFocus, 0);
        EXPECT_EQ(w->saveCollection, "Birds");
        EXPECT_TRUE(d.calls("save").empty());
        w->closeSaveDialog();
    }
}

TEST_F(DialogFixture, TypingLimitsAndUtf8BackSpace) {
    w->openSaveDialog();
    w->dialogName.clear();
    type(std::string(60, 'a'));
    EXPECT_EQ(w->dialogName.size(), 48u);
    key(kTab);
    EXPECT_EQ(w->dialogFocus, 1);
    // 300 bytes are offered in ten events, and the eighth fills the 240 exactly; the last two add
    // nothing.
    for (int i = 0; i < 10; ++i) type(std::string(30, 'b'));
    EXPECT_EQ(w->dialogDescription.size(), 240u);
    key(kUp);
    EXPECT_EQ(w->dialogFocus, 0);

    struct Case {
        std::string typed;
        int backspaces;
        std::string want;
    };
    // One BackSpace removes a whole character of two, three or four bytes, never a single byte of
    // it. Pressing it on an empty field does nothing.
    const Case cases[] = {
        {"caf\xC3\xA9", 1, "caf"},
        {"\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC"},
        {"a\xF0\x9F\xA6\x97", 1, "a"},
        {"ab", 3, ""},
        {"\x01\x7F" "ok\n", 0, "ok"},  // control bytes are not typed
    };
    for (const Case& c : cases) {
        w->dialogName.clear();
        type(c.typed);
        for (int i = 0; i < c.backspaces; ++i) key(kBackSpace);
        EXPECT_EQ(w->dialogName, c.want) << c.typed;
    }

    // A character that does not fit whole at the limit is dropped whole.
    w->dialogName = std::string(47, 'a');
    // 47 + 2 bytes would be 49, one over the limit of 48. Filling up to 48 would leave half a
    // character and broken UTF-8.
    type("\xC3\xA9");
    EXPECT_EQ(w->dialogName, std::string(47, 'a'));
}

TEST_F(DialogFixture, TabMovesFocusOnlyWithTwoFields) {
    w->openBrowser();
    w->openCollectionDialog(Dialog::NewCollection);
    // With a single field there is nowhere to move to, and the typing below must still reach the
    // name.
    key(kTab);
    key(kDown);
    EXPECT_EQ(w->dialogFocus, 0);
    type("x");
    EXPECT_EQ(w->dialogName, "x");
    w->closeSaveDialog();
    w->selectedFolderIndex = 1;
    w->openCollectionDialog(Dialog::DeleteCollection);
    EXPECT_EQ(w->dialogNotice, "");  // a confirmation needs no keyboard
    w->dirty = false;
    type("x");
    key(kBackSpace);
    EXPECT_FALSE(w->dirty);  // ignored without a name field
}

TEST_F(DialogFixture, ConfirmationQuestions) {
    w->openBrowser();
    struct Case {
        std::string folder;
        std::string want;
    };
    d.presets.push_back(user("Drone", "Solo_One"));
    d.collections = {"Birds", "Empty_One", "Solo_One", "Zeta_Coll"};
    // The count is of presets filed under the collection: Crickets and Owls make 2. Underscores
    // are shown as spaces, and only a count of 1 takes the singular.
    const Case cases[] = {
        {"Birds", "Delete \"Birds\" and the 2 presets in it?"},
        {"Solo_One", "Delete \"Solo One\" and the 1 preset in it?"},
        {"Empty_One", "Delete \"Empty One\" and the 0 presets in it?"},
    };
    for (const Case& c : cases) {
        w->showShelf(c.folder, false);
        w->openCollectionDialog(Dialog::DeleteCollection);
        EXPECT_EQ(w->dialogMessage(), c.want);
        w->closeSaveDialog();
    }
    w->openEditDialog(2);
    // The question must name the stored preset, not the unsaved text in the field.
    w->dialogName = "changed";
    click(layout().extraButton);
    EXPECT_EQ(w->dialogMode, Dialog::DeletePreset);
    EXPECT_EQ(w->dialogMessage(), "Delete the preset \"Owls\"?");
    // The confirmation needs no keyboard: no keyboard notice, though the
    // grab still fails here.
    EXPECT_EQ(w->dialogNotice, "");
    EXPECT_FALSE(w->dialogNoticeIsError);
}

TEST_F(DialogFixture, CommitsReportInTheBrowser) {
    w->openBrowser();
    w->selectedFolderIndex = 1;  // Birds

    w->openEditDialog(2);
    w->dialogName = " Tawny Owls ";
    w->dialogDescription = "Hoots.";
    key(kReturn);
    EXPECT_EQ(d.calls("edit"), std::vector<std::string>{"edit 2 [Tawny Owls] [Hoots.]"});
    EXPECT_EQ(w->statusLine, "Changed \"Tawny Owls\".");
    EXPECT_EQ(w->selectedFolder(), "Birds");
    EXPECT_TRUE(w->browserOpen);

    w->openEditDialog(2);
    click(layout().extraButton);
    click(layout().primaryButton);
    EXPECT_EQ(d.calls("delete"), std::vector<std::string>{"delete 2"});
    // The delegate only recorded the edit above and its list still says "Owls", so the message
    // takes the name from the list.
    EXPECT_EQ(w->statusLine, "Deleted \"Owls\".");

    w->openCollectionDialog(Dialog::NewCollection);
    type("Dusk_Set");
    key(kReturn);
    EXPECT_EQ(w->statusLine, "Made \"Dusk Set\". Drag presets onto it, or save into it.");
    EXPECT_EQ(w->selectedFolder(), "Dusk_Set");

    w->showShelf("Birds", false);
    w->openCollectionDialog(Dialog::RenameCollection);
    EXPECT_EQ(w->dialogName, "Birds");
    w->dialogName = "Song_Birds";
    // The test sets the state a finished rename would leave, the new name and the new list, so
    // that the browser can select the renamed collection.
    d.made = "Song_Birds";
    d.collections = {"Dusk_Set", "Song_Birds", "Zeta_Coll"};
    key(kReturn);
    EXPECT_EQ(d.calls("rename"), std::vector<std::string>{"rename [Birds] [Song_Birds]"});
    EXPECT_EQ(w->statusLine, "Renamed to \"Song Birds\".");
    EXPECT_EQ(w->selectedFolder(), "Song_Birds");

    d.made.clear();
    // Success and failure both close this dialog and clear the selection; only the status line
    // tells them apart.
    for (bool ok : {false, true}) {
        d.succeed = ok;
        w->showShelf("Zeta_Coll", false);
        w->openCollectionDialog(Dialog::DeleteCollection);
        click(layout().primaryButton);
        EXPECT_FALSE(w->dialogOpen);
        EXPECT_EQ(w->selectedFolderIndex, -1);
        EXPECT_EQ(w->statusLine, ok ? "Deleted \"Zeta Coll\"." : "Could not delete the collection.");
    }
}

// The preset list can be rescanned while the edit dialog is open; the commit
// must reach the preset the dialog was opened for.
TEST_F(DialogFixture, EditFollowsItsPresetThroughAListChange) {
    w->openBrowser();
    w->openEditDialog(3);  // Moths
    // The insertion moves Moths from 3 to 4, so the index the dialog was opened with now belongs
    // to Owls. The commit must send 4.
    d.presets.insert(d.presets.begin() + 1, user("Aphid", "Birds"));
    key(kReturn);
    EXPECT_EQ(d.calls("edit"), std::vector<std::string>{"edit 4 [Moths] []"});

    w->openEditDialog(4);
    click(layout().extraButton);
    // With Moths gone, Loose slides into position 4. A commit that trusted the index would delete
    // Loose, so it must refuse and send nothing.
    d.presets.erase(d.presets.begin() + 4);
    click(layout().primaryButton);
    EXPECT_TRUE(d.calls("delete").empty());
    EXPECT_TRUE(w->dialogOpen);
    EXPECT_EQ(w->dialogNotice, "Could not delete the preset.");
}

TEST_F(DialogFixture, CancelAndOutsideClose) {
    for (bool outside : {false, true}) {
        w->openSaveDialog();
        if (outside)
            w->onPointerDown(2, 2, 1, 0, false);
        else
            click(layout().cancelButton);
        EXPECT_FALSE(w->dialogOpen);
        EXPECT_EQ(w->dialogMode, Dialog::None);
    }
    w->openSaveDialog();
    w->onPointerDown(2, 2, 3, 0, false);  // only the left button counts
    EXPECT_TRUE(w->dialogOpen);
    click(layout().descriptionField);
    EXPECT_EQ(w->dialogFocus, 1);
    click(layout().nameField);
    EXPECT_EQ(w->dialogFocus, 0);
}

}  // namespace
