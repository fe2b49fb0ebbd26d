// Preset browser: folders, items, geometry, loading by click, moving by drag
// and the footer's collection buttons.
#include <gtest/gtest.h>

#include "presets_support.h"
#include "support/desktop.h"

using lumbra::PluginWindow;
using presettest::At;
using presettest::builtin;
using presettest::centre;
using presettest::PresetDelegate;
using presettest::user;

namespace {

// Built-ins, then user presets in library order: collections by bytes
// (upper case first), then the unfiled ones.
void fillLibrary(PresetDelegate& d) {
    // The tests address presets by their position here: 0 and 1 are the built-ins, 2 Crickets, 3
    // Owls, 4 Moths, 5 Finch and 6 Loose. Reordering the list breaks the expected "load 3" and
    // "move 3" log entries.
    d.presets = {builtin("Meadow", "Warm evening."), builtin("Heath"),
                 user("Crickets", "Birds"),         user("Owls", "Birds"),
                 user("Moths", "Zeta_Coll"),        user("Finch", "birds"),
                 user("Loose", "", "No folder.")};
    // Deliberately out of order, so the folder test proves that the window sorts them. Empty_One
    // has no presets and "birds" differs from "Birds" only in case.
    d.collections = {"birds", "Empty_One", "Birds", "Zeta_Coll"};
}

// Opens the browser over the seven-preset library and turns folder and item numbers into pointer
// positions, so that tests drive the window through its own input handlers. The delegate is
// declared before the window and so outlives it. Tests change the delegate's list while the window
// is open.
struct BrowserFixture : ::testing::Test {
    PresetDelegate d;
    std::unique_ptr<PluginWindow> w;

    void SetUp() override {
        fillLibrary(d);
        w = presettest::insectWindow(d);
        w->openBrowser();
    }
    int folderIndex(const std::string& name) const {
        for (size_t i = 0; i < w->folders.size(); ++i)
            if (w->folders[i] == name) return static_cast<int>(i);
        // No real row has this number: -1 already means All and -2 means no folder, so a misspelt
        // name cannot pass for either.
        return -99;
    }
    // Centre of folder row f (-1 All).
    At folderRow(int f) const {
        const lumbra::Rect p = w->browserPanel();
        // Rows are 26 high and start 40 below the panel's top. All takes the first row, hence f +
        // 1: f = -1 is centred at p.y + 53, and f = 3 at p.y + 40 + 104 + 13 = p.y + 157.
        return {p.x + 14 + 88, p.y + 40 + 26.0 * (f + 1) + 13};
    }
    // Centre of the cell of item k of the shown folder.
    At item(int k) const {
        const lumbra::Rect p = w->browserPanel();
        // With folders shown, the items fill two columns to the right of a 190-wide strip. They
        // run across before down: item 3 is column 1 of row 1. The scroll offset counts whole
        // rows, so it is subtracted before multiplying by the row height.
        const double cw = (p.w - 42 - 190) / 2;
        return {p.x + 14 + 190 + (k % 2) * cw + cw / 2,
                p.y + 40 + 26.0 * (k / 2 - w->browserScroll) + 13};
    }
    void press(At a, uint32_t button = 1) { w->onPointerDown(a.x, a.y, button, 0, false); }
    void move(At a) { w->onMotion(a.x, a.y, false); }
    // A release carries no position, so the window has to judge it by the pointer position it was
    // last given. Tests therefore move first and release afterwards.
    void release() { w->onButtonRelease(); }
};

TEST_F(BrowserFixture, FoldersComeInLibraryOrder) {
    // The order follows byte values: B (0x42), E (0x45), Z (0x5A), then lower-case b (0x62). The
    // factory folder stands before the collections and the unfiled presets, whose folder name is
    // the empty string, come last.
    EXPECT_EQ(w->folders, (std::vector<std::string>{"Factory Presets", "Birds", "Empty_One",
                                                    "Zeta_Coll", "birds", ""}));
    // Labels are for display only: an underscore becomes a space, while the stored name keeps it
    // and is what a move passes on.
    EXPECT_EQ(PluginWindow::shelfLabel(w->folders[3]), "Zeta Coll");
    EXPECT_EQ(PluginWindow::shelfLabel(w->folders[5]), "Unfiled");
    // An empty collection still counts as one. The factory and unfiled folders do not, which is
    // what keeps them from being renamed or deleted.
    EXPECT_TRUE(w->isCollection("Empty_One"));
    EXPECT_FALSE(w->isCollection("Factory Presets"));
    EXPECT_FALSE(w->isCollection(""));
}

TEST_F(BrowserFixture, ItemsOfEachFolder) {
    struct Case {
        int folder;
        std::vector<int> want;
    };
    const Case cases[] = {
        {-1, {0, 1, 2, 3, 4, 5, 6}}, {0, {0, 1}}, {1, {2, 3}}, {2, {}}, {3, {4}},
        {4, {5}},                    {5, {6}},
        {6, {6}},  // past the end: the unfiled presets
    };
    for (const Case& c : cases) {
        w->selectedFolderIndex = c.folder;
        EXPECT_EQ(w->browserItems(), c.want) << c.folder;
        // Two items to a row, rounded up: seven items need (7 + 1) / 2 = 4 rows, and an empty
        // folder gives 1 / 2 = 0.
        EXPECT_EQ(w->browserRows(), static_cast<int>(c.want.size() + 1) / 2) << c.folder;
    }
}

TEST(BrowserFolders, OtherLibraries) {
    struct Case {
        const char* what;
        std::vector<lumbra::GuiPreset> presets;
        std::vector<std::string> collections;
        bool folders;
        std::vector<std::string> want;
    };
    // The factory and unfiled folders appear only when a preset belongs in them, whereas a
    // collection is listed even when empty. Without folder support the list stays empty, whatever
    // collections the delegate reports.
    const Case cases[] = {
        {"built-ins only", {builtin("A"), builtin("B")}, {}, true, {"Factory Presets"}},
        {"no folder support", {builtin("A"), user("U", "")}, {"X"}, false, {}},
        {"an empty collection only", {}, {"Empty"}, true, {"Empty"}},
        {"unfiled only", {user("U", "")}, {}, true, {""}},
        {"empty list", {}, {}, true, {}},
    };
    for (const Case& c : cases) {
        PresetDelegate d;
        d.presets = c.presets;
        d.collections = c.collections;
        d.folders = c.folders;
        auto w = presettest::insectWindow(d);
        // Index 4 is past the end of every list above, the longest of which has one entry, so
        // opening has to correct it.
        w->selectedFolderIndex = 4;
        w->openBrowser();
        EXPECT_EQ(w->folders, c.want) << c.what;
        // A selection past the end falls back to All.
        if (c.folders) {
            EXPECT_EQ(w->selectedFolderIndex, -1) << c.what;
        }
    }
}

TEST(BrowserGeometry, PanelRowsAndColumns) {
    // Without folders: three columns, no footer rows; 40 presets make 14 rows.
    PresetDelegate d;
    d.folders = false;
    for (int i = 0; i < 40; ++i) d.presets.push_back(builtin("P" + std::to_string(i)));
    auto w = presettest::insectWindow(d);
    w->openBrowser();
    lumbra::Rect p = w->browserPanel();
    EXPECT_EQ(w->browserRows(), 14);
    // 26 for each row plus 54 of surround gives 418, which puts the top at (840 - 156 - 418) / 2 +
    // 86 = 219.
    EXPECT_DOUBLE_EQ(p.h, 14 * 26 + 54);
    EXPECT_DOUBLE_EQ(p.x, 56);
    EXPECT_DOUBLE_EQ(p.w, 988 - 80);
    EXPECT_DOUBLE_EQ(p.y, (840 - 156 - p.h) / 2 + 86);
    EXPECT_EQ(w->browserVisibleRows(), 14);
    EXPECT_EQ(w->browserMaxScroll(), 0);
    // Each lookup has its own value for a miss: -2 for folders, because -1 is the All row, and -1
    // for the footer.
    EXPECT_EQ(w->browserFolderAt(p.x + 20, p.y + 50), -2);
    EXPECT_EQ(w->browserFooterAt(p.x + 220, p.y + p.h - 20), -1);
    // Item 4 is column 1 of row 1.
    const double cw = (p.w - 42) / 3;
    EXPECT_EQ(w->browserItemAt(p.x + 14 + cw + 5, p.y + 40 + 26 + 5), 4);

    // 100 presets no longer fit: the height stops at 684, 24 rows show.
    for (int i = 40; i < 100; ++i) d.presets.push_back(builtin("P" + std::to_string(i)));
    // 100 presets make 34 rows, which would need 34 * 26 + 54 = 938. In the 684 allowed, (684 -
    // 54) / 26 leaves room for 24 whole rows. Preset 90 sits in row 30.
    d.current = 90;
    w->openBrowser();
    p = w->browserPanel();
    EXPECT_DOUBLE_EQ(p.h, 840 - 156);
    EXPECT_EQ(w->browserVisibleRows(), 24);
    EXPECT_EQ(w->browserMaxScroll(), 34 - 24);
    // Row 30 of the current preset would put it half a page down: scroll 18,
    // but never past the maximum.
    EXPECT_EQ(w->browserScroll, 10);
    // Preset 40 is in row 13. Taking off half of the 24 visible rows scrolls to 1, which is within
    // the maximum of 10, so nothing is clamped here.
    d.current = 40;
    w->openBrowser();
    EXPECT_EQ(w->browserScroll, 13 - 12);
}

TEST_F(BrowserFixture, OpeningSelectsTheCurrentPresetsFolder) {
    d.current = 4;
    w->openBrowser();
    EXPECT_EQ(w->selectedFolderIndex, folderIndex("Zeta_Coll"));
    // Without a current preset the selection survives closing and reopening.
    w->selectedFolderIndex = 1;
    d.current = -1;
    // Only the flag is cleared, so the selection set above reaches the next opening untouched.
    w->browserOpen = false;
    w->openBrowser();
    EXPECT_EQ(w->selectedFolderIndex, 1);
}

TEST_F(BrowserFixture, FolderRowsAndFooterButtons) {
    EXPECT_EQ(w->browserFolderAt(folderRow(-1).x, folderRow(-1).y), -1);
    EXPECT_EQ(w->browserFolderAt(folderRow(3).x, folderRow(3).y), 3);
    // A folder is selected on the press itself; no release is needed.
    press(folderRow(1));
    EXPECT_EQ(w->selectedFolderIndex, 1);
    EXPECT_EQ(w->browserItems(), (std::vector<int>{2, 3}));
    const lumbra::Rect p = w->browserPanel();
    // The buttons start 28 above the panel's bottom edge, and the checks below probe 10 further
    // down, inside them.
    const double fy = p.y + p.h - 28;
    struct Case {
        double x;
        int want;
    };
    // EXPORT AS… only where a chooser is found (the process's pinned
    // desktop: none, or the fakes of one of the desktop rows); REVEAL only
    // once a pack was written, with or without an opener.
    const int exportAs = lumbra::test::desktop().chooser() ? 1 : -1;
    // Buttons 0 to 3 sit under the items, 116 apart; 4 to 6 share the 181-wide strip under the
    // folders, about 60.3 each. The last row probes 57 into the third share, which already falls
    // in the gap beside the button.
    const Case cases[] = {
        {p.x + 14 + 200 + 5, 0},           {p.x + 14 + 200 + 116 + 5, exportAs},
        {p.x + 14 + 200 + 232 + 5, 2},     {p.x + 14 + 200 + 348 + 5, -1},
        {p.x + 14 + 5, 4},                 {p.x + 14 + 181.0 / 3 + 5, 5},
        {p.x + 14 + 2 * 181.0 / 3 + 5, 6}, {p.x + 14 + 2 * 181.0 / 3 + 57, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(w->browserFooterAt(c.x, fy + 10), c.want) << c.x;
}

TEST_F(BrowserFixture, ClickLoadsOnlyWhenReleasedOverThePressedItem) {
    w->selectedFolderIndex = -1;
    move(item(3));
    press(item(3));
    EXPECT_EQ(w->pressedPreset, 3);
    // The press only remembers the preset. Loading waits for the release, so that the same press
    // can still turn into a drag.
    EXPECT_TRUE(d.calls("load").empty());
    release();
    EXPECT_EQ(d.calls("load"), std::vector<std::string>{"load 3"});
    EXPECT_FALSE(w->browserOpen);

    // Built-ins cannot be dragged, so this stays a press that ends elsewhere.
    w->openBrowser();
    w->selectedFolderIndex = -1;
    d.log.clear();
    move(item(0));
    press(item(0));
    move(item(1));
    release();
    EXPECT_TRUE(d.calls("load").empty());
    EXPECT_TRUE(w->browserOpen);
}

TEST_F(BrowserFixture, DragStartsBeyondSixUnits) {
    w->selectedFolderIndex = -1;
    struct Case {
        int item;
        double dx, dy;
        bool drag;
        std::string status;
    };
    // The distance is the sum of both axes, not the straight line: (3, 3) adds up to 6 and stays a
    // click, while (4, 3) adds up to 7 and drags although its straight length is only 5.
    const Case cases[] = {
        {2, 6, 0, false, ""},
        {2, 3, 3, false, ""},
        {2, 4, 3, true, ""},
        {2, 0, -7, true, ""},
        {1, 7, 0, false, "Factory presets are locked. Save one as your own to file it."},
    };
    for (const Case& c : cases) {
        w->statusLine.clear();
        const At a = item(c.item);
        press(a);
        move({a.x + c.dx, a.y + c.dy});
        EXPECT_EQ(w->draggingPreset, c.drag) << c.dx << "," << c.dy;
        EXPECT_EQ(w->statusLine, c.status);
        release();
        d.log.clear();
        // In the rows that stay a click, the release over the pressed item loads it and closes the
        // browser, so it is opened again for the next row.
        w->browserOpen = true;
    }
}

TEST_F(BrowserFixture, DropsOntoFolders) {
    // Drag "Owls" (index 3, collection Birds) from the All view.
    struct Case {
        const char* what;
        std::string target;  // folder name, or "*All"
        bool succeed;
        std::string failWith;
        std::vector<std::string> moves;
        std::string status;
    };
    // The first three targets would change nothing, so the delegate is not called and the status
    // stays empty. On a refusal the delegate's own reason is shown, with a general message when it
    // gives none.
    const Case cases[] = {
        {"onto All", "*All", true, "", {}, ""},
        {"onto the factory folder", "Factory Presets", true, "", {}, ""},
        {"onto its own folder", "Birds", true, "", {}, ""},
        {"onto Unfiled", "", true, "", {"move 3 []"}, "Moved \"Owls\" to Unfiled."},
        {"onto a collection", "Zeta_Coll", true, "", {"move 3 [Zeta_Coll]"},
         "Moved \"Owls\" to Zeta Coll."},
        {"onto an empty collection", "Empty_One", true, "", {"move 3 [Empty_One]"},
         "Moved \"Owls\" to Empty One."},
        {"refused with a reason", "birds", false, "a preset named Owls is already there",
         {"move 3 [birds]"}, "a preset named Owls is already there"},
        {"refused without one", "birds", false, "", {"move 3 [birds]"},
         "Could not move the preset."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.succeed = c.succeed;
        d.failWith = c.failWith;
        w->openBrowser();
        // Opening may select the current preset's folder. All is chosen again because only there
        // does cell 3 hold preset 3.
        w->selectedFolderIndex = -1;
        d.log.clear();
        const At a = item(3);
        press(a);
        move({a.x + 10, a.y});
        ASSERT_TRUE(w->draggingPreset);
        const int f = c.target == "*All" ? -1 : folderIndex(c.target);
        move(folderRow(f));
        const bool target = !c.moves.empty();
        // A folder is marked as the drop target only if dropping there would move the preset. The
        // refused rows are marked too, since the refusal comes only from the delegate at the
        // release.
        EXPECT_EQ(w->dropFolder, target ? f : -2);
        release();
        EXPECT_EQ(d.calls("move"), c.moves);
        EXPECT_EQ(w->statusLine, c.status);
        EXPECT_TRUE(w->browserOpen);
        EXPECT_EQ(w->selectedFolderIndex, -1);  // the shown folder stays
        EXPECT_FALSE(w->draggingPreset);
        EXPECT_EQ(w->pressedPreset, -1);
    }
}

TEST_F(BrowserFixture, AMoveKeepsTheShownFolderSelected) {
    w->selectedFolderIndex = folderIndex("Birds");
    // Cell 1 of Birds is preset 3 of the whole library, and the move has to name the library
    // index, not the cell.
    const At a = item(1);  // Owls
    press(a);
    move({a.x + 10, a.y});
    move(folderRow(folderIndex("Zeta_Coll")));
    release();
    EXPECT_EQ(d.calls("move"), std::vector<std::string>{"move 3 [Zeta_Coll]"});
    EXPECT_EQ(w->selectedFolder(), "Birds");
}

// The list can be rescanned from elsewhere while a drag runs; the move must
// reach the preset that was pressed, not whatever took its old index.
TEST_F(BrowserFixture, ADragFollowsItsPresetThroughAListChange) {
    w->selectedFolderIndex = -1;
    const At a = item(3);  // Owls
    press(a);
    move({a.x + 10, a.y});
    // The insertion pushes Owls from index 3 to 4, so the expected call names 4.
    d.presets.insert(d.presets.begin() + 2, user("Aardvark", "Birds"));
    move(folderRow(folderIndex("Zeta_Coll")));
    release();
    EXPECT_EQ(d.calls("move"), std::vector<std::string>{"move 4 [Zeta_Coll]"});
    EXPECT_EQ(w->statusLine, "Moved \"Owls\" to Zeta Coll.");

    w->openBrowser();
    w->selectedFolderIndex = -1;
    d.log.clear();
    const At b = item(4);  // Owls again
    press(b);
    move({b.x + 10, b.y});
    move(folderRow(folderIndex("Zeta_Coll")));
    // Another preset now holds index 4. Moving by the remembered index would file the wrong one,
    // so the drop has to fail with a message instead.
    d.presets.erase(d.presets.begin() + 4);  // gone before the drop
    release();
    EXPECT_TRUE(d.calls("move").empty());
    EXPECT_EQ(w->statusLine, "Could not move the preset.");
}

TEST_F(BrowserFixture, AClickFollowsItsPresetThroughAListChange) {
    w->selectedFolderIndex = -1;
    move(item(3));
    press(item(3));  // Owls
    // Owls slides to index 2 and Moths takes index 3. Neither may load: the cell under the pointer
    // no longer shows the preset that was pressed.
    d.presets.erase(d.presets.begin());
    release();  // released over the cell where Owls was pressed, now Moths
    EXPECT_TRUE(d.calls("load").empty());
}

TEST_F(BrowserFixture, RightClicks) {
    w->selectedFolderIndex = -1;
    press(item(0), 3);
    EXPECT_EQ(w->statusLine, "Factory presets are locked. Save one as your own to change it.");
    EXPECT_FALSE(w->dialogOpen);
    // A user preset opens the edit dialog filled with its own name and description, and the
    // browser stays open behind it.
    press(item(6), 3);
    EXPECT_TRUE(w->dialogOpen);
    EXPECT_EQ(w->dialogMode, PluginWindow::Dialog::EditPreset);
    EXPECT_EQ(w->dialogName, "Loose");
    EXPECT_EQ(w->dialogDescription, "No folder.");
    EXPECT_TRUE(w->browserOpen);
}

TEST(BrowserInput, WithoutFoldersNoDragAndNoRightClick) {
    PresetDelegate d;
    d.folders = false;
    d.presets = {user("A", ""), user("B", ""), user("C", "")};
    auto w = presettest::insectWindow(d);
    w->openBrowser();
    const lumbra::Rect p = w->browserPanel();
    const At a{p.x + 30, p.y + 50};
    w->onPointerDown(a.x, a.y, 3, 0, false);
    EXPECT_FALSE(w->dialogOpen);
    w->onPointerDown(a.x, a.y, 1, 0, false);
    // 40 units is well past the drag threshold, yet without folders there is nowhere to drop. The
    // press stays a click and still loads once the pointer is back over the item.
    w->onMotion(a.x + 40, a.y, false);
    EXPECT_FALSE(w->draggingPreset);
    w->onMotion(a.x, a.y, false);
    w->onButtonRelease();
    EXPECT_EQ(d.calls("load"), std::vector<std::string>{"load 0"});
}

TEST(BrowserInput, WheelKeysAndClosing) {
    PresetDelegate d;
    d.folders = false;
    for (int i = 0; i < 90; ++i) d.presets.push_back(builtin("P" + std::to_string(i)));
    auto w = presettest::insectWindow(d);
    w->openBrowser();
    // 90 presets in three columns make 30 rows, of which 24 show.
    ASSERT_EQ(w->browserMaxScroll(), 6);
    // Buttons 4 and 5 are wheel up and down. The point lies outside the panel, where a left click
    // would close the browser, but the wheel scrolls from there and stops at either end.
    w->onPointerDown(2, 2, 4, 0, false);  // wheel anywhere
    EXPECT_EQ(w->browserScroll, 0);
    for (int i = 0; i < 9; ++i) w->onPointerDown(2, 2, 5, 0, false);
    EXPECT_EQ(w->browserScroll, 6);
    w->onOverlayKey(PluginWindow::KeyCommand::Up);
    EXPECT_EQ(w->browserScroll, 5);
    EXPECT_TRUE(w->browserOpen);
    // A click inside the panel that hits nothing keeps it open.
    const lumbra::Rect p = w->browserPanel();
    w->onPointerDown(p.x + 5, p.y + 5, 1, 0, false);
    EXPECT_TRUE(w->browserOpen);
    w->onPointerDown(p.x - 5, p.y + 5, 1, 0, false);
    EXPECT_FALSE(w->browserOpen);
    w->openBrowser();
    w->onOverlayKey(PluginWindow::KeyCommand::Return);
    EXPECT_FALSE(w->browserOpen);
}

TEST_F(BrowserFixture, CollectionButtonsNeedOneOfYourCollections) {
    struct Case {
        int folder;
        bool opens;
    };
    // Folder 0 is the factory one and 5 the unfiled one; 1 is Birds and 2 the empty collection,
    // which can be renamed or deleted as well.
    const Case cases[] = {{-1, false}, {0, false}, {5, false}, {1, true}, {2, true}};
    for (PluginWindow::Dialog mode :
         {PluginWindow::Dialog::RenameCollection, PluginWindow::Dialog::DeleteCollection}) {
        for (const Case& c : cases) {
            w->statusLine.clear();
            w->selectedFolderIndex = c.folder;
            w->openCollectionDialog(mode);
            EXPECT_EQ(w->dialogOpen, c.opens) << c.folder;
            EXPECT_EQ(w->statusLine, c.opens ? "" : "Pick one of your collections first.");
            // Closes the dialog if this row opened one, so that the next row's check of dialogOpen
            // starts from false.
            w->closeSaveDialog();
        }
    }
}

}  // namespace
