// Pack commands of the browser footer, with fake desktop programs alone on
// PATH. The chooser program is looked up once per process, so these tests
// run twice: without a chooser, and as the "zenity:" desktop row with a fake
// zenity that records its arguments (see lumbra_add_test's DESKTOPS).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "gui/filedialog.h"
#include "presets_support.h"
#include "support/desktop.h"

using lumbra::PluginWindow;
using presettest::At;
using presettest::builtin;
using presettest::centre;
using presettest::PresetDelegate;
using presettest::user;

namespace {

// Whether this process runs with a chooser: its pinned desktop has zenity.
const bool kWithChooser = lumbra::test::desktop().zenity;

// FakeDesktop::make fills these three strings and nothing changes them afterwards. SetUp and the
// tests rebuild PATH from them, with or without gRevealDir in front. The chooser directory is
// created even when no zenity goes into it.
std::string gChooserDir;  // holds the fake zenity (with a chooser only)
std::string gRevealDir;   // holds the fake xdg-open
std::string gPlainPath;   // PATH without the fake xdg-open

void writeScript(const std::string& path, const std::string& body) {
    // The stream is a temporary, so the script is flushed and closed by the end of this statement.
    // That matters because Linux refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

// A missing file reads as an empty string, the same as an empty one. The wait loop for xdg-open
// and chooserArgs both rely on that.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A final newline adds no empty entry: "a\nb\n" gives {"a", "b"}, and empty text gives an empty
// vector. An argument that itself held a newline would come back as two entries.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// The fake programs of the pack tests, made before the first of them runs.
struct FakeDesktop {
    // The order matters: the directories must exist before the scripts are written, and PATH must
    // be set before the first chooser lookup, whose result then holds for the whole process.
    static void make() {
        // mkdtemp replaces the X characters in place, so each template has to be a writable array
        // and not a pointer to a literal.
        char chooser[] = "/tmp/lumbra-packs-XXXXXX";
        char reveal[] = "/tmp/lumbra-packs-XXXXXX";
        ASSERT_NE(::mkdtemp(chooser), nullptr);
        ASSERT_NE(::mkdtemp(reveal), nullptr);
        gChooserDir = chooser;
        gRevealDir = reveal;
        // zenity records its arguments, one a line, and answers with the
        // contents of its answer file (nothing: cancelled). The scripts use
        // shell builtins only, since PATH holds nothing but the fakes.
        if (kWithChooser)
            writeScript(gChooserDir + "/zenity",
                        "printf '%s\\n' \"$@\" > '" + gChooserDir + "/args'\n" +
                            "if [ -f '" + gChooserDir + "/answer' ]; then\n" +
                            "  while IFS= read -r l || [ -n \"$l\" ]; do printf '%s\\n' \"$l\"; done < '" +
                            gChooserDir + "/answer'\n" + "fi\n");
        // The newline printf adds after the path tells the waiting test that the whole path has
        // been written.
        writeScript(gRevealDir + "/xdg-open",
                    "printf '%s\\n' \"$1\" > '" + gRevealDir + "/opened'\n");
        // Only the fake programs: no desktop program of the machine may answer.
        gPlainPath = gChooserDir;
        ::setenv("PATH", (gRevealDir + ":" + gPlainPath).c_str(), 1);
        // This lookup settles the answer for the process, so a mismatch with the pinned desktop
        // shows up here and not as odd failures in the tests.
        ASSERT_EQ(lumbra::fileDialogAvailable(), kWithChooser);
    }
    // The error_code overloads keep a failed removal from throwing out of the suite's teardown.
    static void remove() {
        std::error_code ec;
        std::filesystem::remove_all(gChooserDir, ec);
        std::filesystem::remove_all(gRevealDir, ec);
    }
};

// Opening the file truncates it, so each call replaces the previous answer. answer("") leaves an
// empty file, for which the script prints nothing, and the window takes that as a cancelled
// dialog.
[[maybe_unused]] void answer(const std::string& text) {
    std::ofstream(gChooserDir + "/answer") << text;
}
// Holds only the latest run, because the script overwrites its args file each time. It is empty if
// zenity has not run since SetUp deleted that file.
[[maybe_unused]] std::vector<std::string> chooserArgs() {
    return lines(readFile(gChooserDir + "/args"));
}

// The window calls back into the delegate, so d must be declared before w: members are destroyed
// in reverse order, and the window then goes first.
struct PackFixture : ::testing::Test {
    PresetDelegate d;
    std::unique_ptr<PluginWindow> w;

    static void SetUpTestSuite() { FakeDesktop::make(); }
    static void TearDownTestSuite() { FakeDesktop::remove(); }

    void SetUp() override {
        ::setenv("PATH", (gRevealDir + ":" + gPlainPath).c_str(), 1);
        // Files left by an earlier test would otherwise pass for this test's arguments or answer.
        // A file that is not there is no problem, as the result of remove is ignored.
        std::remove((gChooserDir + "/args").c_str());
        std::remove((gChooserDir + "/answer").c_str());
        d.presets = {builtin("Meadow"), user("Crickets", "Birds"), user("Moths", "Moth_Set"),
                     user("Loose", "")};
        // "Night" is left out on purpose: the import test uses it as a collection the window
        // cannot find in its folder list.
        d.collections = {"Birds", "Moth_Set"};
        d.packDir = "/home/me/.config/lumbra/packs";
        d.packs = {"/home/me/.config/lumbra/packs/Birds.whirrcoppicepack",
                   "/elsewhere/Night.whirrcoppicepack"};
        w = presettest::insectWindow(d);
        w->openBrowser();
    }
    // A name that matches no folder leaves -1, which is All. The empty string is not All: it picks
    // the folder whose name is empty, Unfiled.
    void select(const std::string& folder) {
        w->selectedFolderIndex = -1;
        for (size_t i = 0; i < w->folders.size(); ++i)
            if (w->folders[i] == folder) w->selectedFolderIndex = static_cast<int>(i);
    }
    // Buttons are numbered 0 export, 1 export as, 2 import and 3 reveal. The hit test comes first,
    // so a hidden button is reported as such and not as a click without effect. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    void clickFooter(int i) {
        const At a = centre(w->browserFooterRect(i));
        ASSERT_EQ(w->browserFooterAt(a.x, a.y), i);
        w->onPointerDown(a.x, a.y, 1, 0, false);
    }
    // Needs the pack list open. Rows follow the order of d.packs, and with a chooser the "Other
    // file..." row comes after them, at index 2 for the two packs of SetUp.
    void clickRow(int i) {
        const At a = centre(w->browserImportRect(i));
        w->onPointerDown(a.x, a.y, 1, 0, false);
    }
};

TEST_F(PackFixture, ExportMessages) {
    struct Case {
        const char* what;
        // An empty name already means Unfiled, so All needs a marker of its own.
        std::string folder;  // "*All" for All
        std::string packDir;
        bool succeed;
        std::string failWith;
        // Puts the fake xdg-open on PATH or leaves it out. The window offers REVEAL in its status
        // text only when it is there.
        bool reveal;
        // The exact delegate calls expected. An empty list means the window must refuse by itself,
        // before it asks the delegate to write anything.
        std::vector<std::string> exports;
        std::string status;
    };
    const std::string dir = "/home/me/.config/lumbra/packs";
    const Case cases[] = {
        {"All", "*All", dir, true, "", true, {}, "Pick a folder to export -- All is the whole library."},
        {"a collection", "Birds", dir, true, "", true,
         {"export [Birds] " + dir + "/Birds.whirrcoppicepack"},
         "Wrote Birds.whirrcoppicepack -- REVEAL shows it."},
        {"no file manager", "Moth_Set", dir, true, "", false,
         {"export [Moth_Set] " + dir + "/Moth_Set.whirrcoppicepack"}, "Wrote Moth_Set.whirrcoppicepack"},
        {"Unfiled passes the empty name", "", dir, true, "", true,
         {"export [] " + dir + "/.whirrcoppicepack"}, "Wrote .whirrcoppicepack -- REVEAL shows it."},
        {"no user folder", "Birds", "", true, "", true, {},
         "Nowhere to write a pack: no user config directory."},
        {"refused with a reason", "Birds", dir, false, "no presets in it", true,
         {"export [Birds] " + dir + "/Birds.whirrcoppicepack"}, "no presets in it"},
        {"refused without one", "Birds", dir, false, "", true,
         {"export [Birds] " + dir + "/Birds.whirrcoppicepack"}, "Could not write the pack."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.packDir = c.packDir;
        d.succeed = c.succeed;
        d.failWith = c.failWith;
        // One window serves every case, so whatever the previous case left behind is cleared here.
        // Without this, a refused export would still show the revealPath of the last good one.
        d.log.clear();
        w->revealPath.clear();
        // Emptied so that finding d.packs in it afterwards proves that the export read the list
        // again, even when the delegate refused.
        w->packFiles.clear();
        ::setenv("PATH", ((c.reveal ? gRevealDir + ":" : std::string()) + gPlainPath).c_str(), 1);
        if (c.folder == "*All")
            w->selectedFolderIndex = -1;
        else
            select(c.folder);
        clickFooter(0);
        EXPECT_EQ(d.calls("export"), c.exports);
        EXPECT_EQ(w->statusLine, c.status);
        // The flag alone is not enough: the "All" and "no user folder" cases leave succeed true
        // but never reach the delegate.
        const bool wrote = c.succeed && !c.exports.empty();
        // The expected path is cut from the log line after its last space: "export [Birds]
        // /home/me/.config/lumbra/packs/Birds.whirrcoppicepack" gives everything from "/home" on.
        // This works only while no path in the table contains a space.
        EXPECT_EQ(w->revealPath, wrote ? c.exports[0].substr(c.exports[0].rfind(' ') + 1) : "");
        if (!c.exports.empty()) {
            EXPECT_EQ(w->packFiles, d.packs);  // refreshed after each export
        }
    }
}

TEST_F(PackFixture, RevealOpensTheFolderOfTheLastPack) {
    select("Birds");
    clickFooter(0);
    ASSERT_EQ(w->revealPath, d.packDir + "/Birds.whirrcoppicepack");
    clickFooter(3);  // REVEAL is there now
    // xdg-open runs in the background: wait for its whole line.
    const std::string opened = gRevealDir + "/opened";
    // Waits at most 500 x 10 ms, about 5 seconds. The shell creates the file before printf fills
    // it, so the file's existence alone would not do.
    for (int i = 0; i < 500; ++i) {
        const std::string text = readFile(opened);
        if (!text.empty() && text.back() == '\n') break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The program gets the folder that holds the pack, not the pack file itself.
    EXPECT_EQ(readFile(opened), d.packDir + "\n");
    EXPECT_EQ(w->statusLine, "Wrote Birds.whirrcoppicepack -- REVEAL shows it.");

    // Without xdg-open the button is gone, and revealing reports it.
    ::setenv("PATH", gPlainPath.c_str(), 1);
    // Unlike the chooser, xdg-open is looked for again after PATH changes, so the same window
    // loses its button here.
    const At a = centre(w->browserFooterRect(3));
    EXPECT_EQ(w->browserFooterAt(a.x, a.y), -1);
    // Called directly, since there is no longer a button to click.
    w->revealPack();
    EXPECT_EQ(w->statusLine, "No file manager answered.");
}

TEST_F(PackFixture, ImportFromTheListOfKnownPacks) {
    struct Case {
        const char* what;
        int row;
        bool succeed;
        std::string failWith;
        // The collection name the delegate hands back, which the window quotes in its message and
        // then tries to select.
        std::string made;
        std::string status;
        std::string selected;  // "*All" for All
    };
    const Case cases[] = {
        {"first pack", 0, true, "", "Birds", "Imported as \"Birds\"", "Birds"},
        {"made a new collection", 1, true, "", "Night", "Imported as \"Night\"", "*All"},
        {"refused with a reason", 1, false, "not a pack", "", "not a pack", "Moth_Set"},
        {"refused without one", 0, false, "", "", "Could not read the pack.", "Moth_Set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.succeed = c.succeed;
        d.failWith = c.failWith;
        d.made = c.made;
        d.log.clear();
        // Starting from a folder that no import in the table returns makes both outcomes visible:
        // a refusal must leave Moth_Set selected, a success must move away from it.
        select("Moth_Set");
        w->browserScroll = 0;
        clickFooter(2);
        ASSERT_TRUE(w->packListOpen);
        // Two known packs, plus the "Other file..." row when there is a chooser.
        EXPECT_EQ(w->packListRows(), kWithChooser ? 3 : 2);
        clickRow(c.row);
        EXPECT_FALSE(w->packListOpen);
        EXPECT_EQ(d.calls("import"), std::vector<std::string>{"import " + d.packs[c.row]});
        EXPECT_EQ(w->statusLine, c.status);
        // All is expected to read as an empty name, just as Unfiled would, so the sign of the
        // index is checked as well to tell them apart.
        EXPECT_EQ(c.selected == "*All" ? "" : c.selected, w->selectedFolder());
        EXPECT_EQ(w->selectedFolderIndex < 0, c.selected == "*All");
    }
}

TEST_F(PackFixture, AClickBesideTheListOnlyClosesIt) {
    clickFooter(2);
    ASSERT_TRUE(w->packListOpen);
    const lumbra::Rect p = w->browserPanel();
    w->onPointerDown(p.x + 20, p.y + 50, 1, 0, false);  // on a folder row: not taken
    EXPECT_FALSE(w->packListOpen);
    EXPECT_EQ(w->selectedFolderIndex, -1);
    EXPECT_TRUE(d.calls("import").empty());
    // The click is used up by the list and must not close the browser beneath it.
    EXPECT_TRUE(w->browserOpen);
}

TEST_F(PackFixture, ExportAsAsksTheChooser) {
    if (!kWithChooser) GTEST_SKIP() << "the \"zenity:\" row asks the fake chooser";
    select("Birds");
    // The answer has to be in place before the click, because the chooser runs during it. The
    // space in the name checks that the path is passed on whole.
    answer("/chosen/My Birds.whirrcoppicepack\n");
    clickFooter(1);
    EXPECT_EQ(d.calls("export"),
              std::vector<std::string>{"export [Birds] /chosen/My Birds.whirrcoppicepack"});
    EXPECT_EQ(chooserArgs(),
              (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                        "--title=Export preset pack",
                                        "--filename=" + d.packDir + "/Birds.whirrcoppicepack",
                                        "--file-filter=Preset pack | *.whirrcoppicepack"}));
    EXPECT_EQ(w->statusLine, "Wrote My Birds.whirrcoppicepack -- REVEAL shows it.");

    // Cancelled: nothing written, nothing said.
    d.log.clear();
    // Cleared so that the message of the first export cannot hide one written after the cancel.
    w->statusLine.clear();
    answer("");
    clickFooter(1);
    EXPECT_TRUE(d.calls("export").empty());
    EXPECT_EQ(w->statusLine, "");

    // A default path without a dot makes the chooser use "pack".
    d.packExtension = "";
    // The usual folder has a dot in ".config", so dropping the extension alone would still leave
    // one in the path. The default path is now "/plain/Birds". The answer file is still empty, so
    // this run is cancelled too, and only the arguments count.
    d.packDir = "/plain";
    clickFooter(1);
    EXPECT_EQ(chooserArgs().back(), "--file-filter=Preset pack | *.pack");
}

TEST_F(PackFixture, OtherFileAsksTheChooser) {
    if (!kWithChooser) GTEST_SKIP() << "the \"zenity:\" row asks the fake chooser";
    d.made = "Dusk";
    // The delegate's import does not add the collection itself. With it listed here, the window
    // can find and select "Dusk", unlike "Night" in the list test.
    d.collections.push_back("Dusk");
    // The script passes the carriage return through, so the import line below holds only if the
    // window strips it along with the newline.
    answer("/picked/dusk.whirrcoppicepack\r\n");
    clickFooter(2);
    clickRow(2);  // "Other file..."
    EXPECT_EQ(chooserArgs(),
              (std::vector<std::string>{"--file-selection", "--title=Import preset pack",
                                        "--file-filter=Preset pack | *.whirrcoppicepack",
                                        "--file-filter=All files | *"}));
    EXPECT_EQ(d.calls("import"), std::vector<std::string>{"import /picked/dusk.whirrcoppicepack"});
    EXPECT_EQ(w->statusLine, "Imported as \"Dusk\"");
    EXPECT_EQ(w->selectedFolder(), "Dusk");

    d.log.clear();
    w->statusLine.clear();
    answer("");
    clickFooter(2);
    clickRow(2);
    EXPECT_TRUE(d.calls("import").empty());
    // The list closes once the row is chosen, even if the chooser is then cancelled.
    EXPECT_FALSE(w->packListOpen);
    EXPECT_EQ(w->statusLine, "");
}

TEST_F(PackFixture, WithoutAChooserThereIsNoExportAsAndNoOtherFile) {
    if (kWithChooser) GTEST_SKIP() << "this process has a chooser";
    select("Birds");
    const At a = centre(w->browserFooterRect(1));
    EXPECT_EQ(w->browserFooterAt(a.x, a.y), -1);
    // Emptied after the browser was opened: the message below appears only if the click on import
    // asks the delegate for its packs again.
    d.packs.clear();
    clickFooter(2);
    EXPECT_FALSE(w->packListOpen);
    EXPECT_EQ(w->statusLine, "No packs found, and no file chooser to look with.");
}

}  // namespace
