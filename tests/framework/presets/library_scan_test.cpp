// Scanning the library: built-ins, user files, collections and their order,
// and following the selection across a rescan.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "library_fixture.h"

namespace {

using namespace libtest;
using lumbra::GuiPreset;

struct Expected {
    std::string name;
    std::string collection;
    std::string builtinStem;  // built-ins only
    std::string relPath;      // user presets: path below the user folder
    std::string description = "";
};

class ScanTest : public LibraryTest {
protected:
    void checkList(const std::vector<GuiPreset>& got, const std::vector<Expected>& want) {
        ASSERT_EQ(got.size(), want.size()) << listing(got);
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i) + " " + want[i].name);
            const GuiPreset& g = got[i];
            EXPECT_EQ(g.name, want[i].name);
            EXPECT_EQ(g.collection, want[i].collection);
            EXPECT_EQ(g.description, want[i].description);
            if (!want[i].builtinStem.empty()) {
                EXPECT_EQ(g.builtinStem, want[i].builtinStem);
                EXPECT_TRUE(g.path.empty());
                EXPECT_FALSE(g.user);
                EXPECT_EQ(g.collection, lumbra::kFactoryFolder);
            } else {
                EXPECT_TRUE(g.builtinStem.empty());
                EXPECT_EQ(g.path, userStr(want[i].relPath));
                EXPECT_TRUE(g.user);
            }
        }
    }
    static std::string listing(const std::vector<GuiPreset>& got) {
        std::string s;
        for (const GuiPreset& g : got) s += "[" + g.collection + "] " + g.name + " " + g.path + "\n";
        return s;
    }
};

const std::vector<Expected> kBuiltinsOnly = {
    {"Summer Meadow", "Factory Presets", "summer_meadow", "", "warm grass"},
    {"no_name", "Factory Presets", "no_name", ""},
    {"Aardvark Dusk", "Factory Presets", "dusk", ""},
};

TEST_F(ScanTest, WithoutUsableUserFolderOnlyParsableBuiltinsInTableOrder) {
    // No environment at all, a relative XDG with no HOME, and a user folder
    // that is a plain file all leave the built-ins alone.
    {
        ScopedEnv noXdg("XDG_CONFIG_HOME", nullptr), noHome("HOME", nullptr);
        checkList(lumbra::scanPresetLibrary(testSpec()), kBuiltinsOnly);
    }
    {
        ScopedEnv relXdg("XDG_CONFIG_HOME", "relative/config"), noHome("HOME", nullptr);
        checkList(lumbra::scanPresetLibrary(testSpec()), kBuiltinsOnly);
    }
    writeFile(user(), "not a folder");
    checkList(lumbra::scanPresetLibrary(testSpec()), kBuiltinsOnly);
}

TEST_F(ScanTest, UserTreeGivesCollectionsFirstInByteOrderThenUnfiled) {
    const fs::path u = user();
    const fs::path outside = root() / "outside";
    // Unfiled presets, with names that sort before the built-ins.
    writeFile(u / "zeta.whirrcoppice", presetText("Zeta", "last letter"));
    writeFile(u / "alpha.whirrcoppice", presetText("alpha"));
    writeFile(u / "AAA.whirrcoppice", presetText("", ""));  // no name: taken from the file name
    writeFile(u / ".hidden.whirrcoppice", presetText(""));
    // Not part of the library: the bare extension, the wrong case, another
    // extension, an unparsable file, a folder named like a preset.
    writeFile(u / ".whirrcoppice", presetText("Bare Extension"));
    writeFile(u / "Rain.WHIRRCOPPICE", presetText("Upper Case"));
    writeFile(u / "Rain.whirrcoppice.bak", presetText("Backup"));
    writeFile(u / "notes.txt", "hello\n");
    writeFile(u / "bad.whirrcoppice", "this is not a preset\n");
    fs::create_directories(u / "folder.whirrcoppice");
    // Collections: case matters, a hidden folder counts, bytes above 0x7f
    // sort last, an empty one adds nothing, deeper folders are ignored.
    writeFile(u / "Birds" / "b2.whirrcoppice", presetText("Wren"));
    writeFile(u / "Birds" / "b1.whirrcoppice", presetText("Robin"));
    writeFile(u / "Birds" / "deep" / "z.whirrcoppice", presetText("Too Deep"));
    writeFile(u / "birds" / "x.whirrcoppice", presetText("Owl"));
    writeFile(u / ".old" / "y.whirrcoppice", presetText("Old One"));
    writeFile(u / "\xC3\x84rger" / "g.whirrcoppice", presetText("Grr"));
    fs::create_directories(u / "Empty");
    // Links: to a preset file (listed under the link's path), to a folder
    // (a collection), dangling and looping (ignored).
    writeFile(outside / "target.whirrcoppice", presetText("Linked"));
    writeFile(outside / "dir" / "v.whirrcoppice", presetText("Via Link"));
    fs::create_symlink(outside / "target.whirrcoppice", u / "link.whirrcoppice");
    fs::create_symlink(outside / "dir", u / "LinkedDir");
    fs::create_symlink(outside / "missing.whirrcoppice", u / "dangling.whirrcoppice");
    fs::create_symlink(u / "loop.whirrcoppice", u / "loop.whirrcoppice");
    // A socket named like a preset is not a regular file.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sockPath = (u / "s.whirrcoppice").string();
    if (sockPath.size() < sizeof addr.sun_path) {
        std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }

    std::vector<Expected> want = kBuiltinsOnly;
    std::vector<Expected> user = {
        {"Old One", ".old", "", ".old/y.whirrcoppice"},
        {"Robin", "Birds", "", "Birds/b1.whirrcoppice"},
        {"Wren", "Birds", "", "Birds/b2.whirrcoppice"},
        {"Via Link", "LinkedDir", "", "LinkedDir/v.whirrcoppice"},
        {"Owl", "birds", "", "birds/x.whirrcoppice"},
        {"Grr", "\xC3\x84rger", "", "\xC3\x84rger/g.whirrcoppice"},
        {".hidden", "", "", ".hidden.whirrcoppice"},
        {"AAA", "", "", "AAA.whirrcoppice"},
        {"Linked", "", "", "link.whirrcoppice"},
        {"Zeta", "", "", "zeta.whirrcoppice", "last letter"},
        {"alpha", "", "", "alpha.whirrcoppice"},
    };
    want.insert(want.end(), user.begin(), user.end());
    checkList(lumbra::scanPresetLibrary(testSpec()), want);

    // Every folder is a collection for the listing, the empty one included.
    std::vector<std::string> collections = {".old", "Birds", "Empty", "LinkedDir", "birds",
                                            "folder.whirrcoppice", "\xC3\x84rger"};
    EXPECT_EQ(lumbra::presetCollections(testSpec()), collections);
    ::close(fd);
}

TEST_F(ScanTest, RescanFollowsTheSelectedEntry) {
    const fs::path u = user();
    writeFile(u / "Alpha" / "x.whirrcoppice", presetText("X"));
    writeFile(u / "AlphaOld" / "y.whirrcoppice", presetText("Y"));
    writeFile(u / "a.whirrcoppice", presetText("A"));
    const lumbra::PresetLibrarySpec spec = testSpec();

    auto indexOf = [](const std::vector<GuiPreset>& list, const std::string& path) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].path == path) return int(i);
        return -1;
    };

    struct Case {
        const char* label;
        std::string selectPath;  // empty: select by index below
        int selectIndex;
        std::function<void()> change;  // what happens on disk before the rescan
        std::string oldPrefix, newPrefix;
        std::string expectPath;  // empty: expect -1
    };
    const std::string alpha = userStr("Alpha"), beta = userStr("Beta");
    std::vector<Case> cases = {
        {"nothing selected", "", -1, [] {}, "", "", ""},
        {"past the end", "", 99, [] {}, "", "", ""},
        {"collection renamed", userStr("Alpha/x.whirrcoppice"), 0,
         [&] { fs::rename(u / "Alpha", u / "Beta"); }, alpha, beta, userStr("Beta/x.whirrcoppice")},
        {"prefix without separator is left alone", userStr("AlphaOld/y.whirrcoppice"), 0,
         [&] { fs::rename(u / "Beta", u / "Alpha"); }, alpha, beta, userStr("AlphaOld/y.whirrcoppice")},
        {"file renamed (whole path is the prefix)", userStr("a.whirrcoppice"), 0,
         [&] { fs::rename(u / "a.whirrcoppice", u / "b.whirrcoppice"); }, userStr("a.whirrcoppice"),
         userStr("b.whirrcoppice"), userStr("b.whirrcoppice")},
        {"empty new prefix stops following", userStr("Alpha/x.whirrcoppice"), 0, [] {}, alpha, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<GuiPreset> list = lumbra::scanPresetLibrary(spec);
        int selected = c.selectPath.empty() ? c.selectIndex : indexOf(list, c.selectPath);
        if (!c.selectPath.empty()) {
            ASSERT_GE(selected, 0);
        }
        c.change();
        int got = lumbra::rescanFollowing(spec, list, selected, c.oldPrefix, c.newPrefix);
        EXPECT_EQ(list.size(), lumbra::scanPresetLibrary(spec).size());
        if (c.expectPath.empty()) {
            EXPECT_EQ(got, -1);
        } else {
            ASSERT_GE(got, 0);
            EXPECT_EQ(list[size_t(got)].path, c.expectPath);
        }
    }
}

TEST_F(ScanTest, RescanFollowsBuiltinByStemIntoAnotherTable) {
    // The selected built-in is found by stem even when its row moved.
    const lumbra::BuiltinPreset moved[] = {
        {"extra", "format = 1\nname = Extra\n"},
        kTestBuiltins[3],
        kTestBuiltins[0],
    };
    const lumbra::PresetLibrarySpec before = testSpec();
    const lumbra::PresetLibrarySpec after{testContext(), moved, 3};
    std::vector<GuiPreset> list = lumbra::scanPresetLibrary(before);
    ASSERT_EQ(list[0].builtinStem, "summer_meadow");
    EXPECT_EQ(lumbra::rescanFollowing(after, list, 0, "", ""), 2);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(lumbra::rescanFollowing(after, list, 0, "", ""), 0);  // "extra" stays put
}

}  // namespace
