/*
 * Checks the text format that bundles several presets into one pack, in both directions. The
 * writer is held to an exact byte layout, then its output is fed back through the parser to show
 * which names and texts survive unchanged and which are normalised. Hand-written packs cover
 * marker lines, line endings and the required format line. The last test repeats the success and
 * failure paths through files on disk, where the messages also carry the path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/presets/preset.h"
#include "test_context.h"

namespace {

using lumbra::PresetPackEntry;
using ptest::kCtx;
using ptest::TempDir;

// Gathers the parser's result and its three outputs, so a test can still look at the entries and
// name after a failed parse.
struct Parsed {
    bool ok = false;
    std::string packName;
    std::vector<PresetPackEntry> entries;
    std::string error;
};

// The name and entries start with stale content on purpose: a parser that appended to its outputs
// would return one entry too many. The cases below that expect 0 entries show that the list is
// emptied on failure too.
Parsed parsePack(const std::string& text) {
    Parsed p;
    p.packName = "stale";
    p.entries = {{"stale", "stale\n"}};
    p.ok = lumbra::parsePresetPack(kCtx, text, p.packName, p.entries, p.error);
    return p;
}

TEST(PresetPack, ExactLayout) {
    const std::vector<PresetPackEntry> entries = {
        {"Soft Rain", "# PitterTest preset\nformat = 1\nlevel = -6\n"},
        {"No Newline", "level = 1"},
        {"Empty", ""},
        {"Line\nBreak", "level = 2\n\n"},
    };
    // The tab and the line feed inside names each come out as one blank, which keeps a name on its
    // own line. A blank line goes before each marker, not after the last entry. "level = 1" gains
    // a line feed, while the empty text gains none, so only the separator follows its marker.
    EXPECT_EQ(lumbra::formatPresetPack(kCtx, "Night\tSet", entries),
              "# PitterTest preset pack\n"
              "pack_format = 1\n"
              "pack_name = Night Set\n"
              "\n"
              "--- preset: Soft Rain ---\n"
              "# PitterTest preset\nformat = 1\nlevel = -6\n"
              "\n"
              "--- preset: No Newline ---\n"
              "level = 1\n"
              "\n"
              "--- preset: Empty ---\n"
              "\n"
              "--- preset: Line Break ---\n"
              "level = 2\n\n");
}

TEST(PresetPack, RoundTrip) {
    lumbra::PresetData cave;
    cave.name = "Cave";
    cave.values = {{1, 2}, {2, -6}};  // table order, as the writer puts them
    const std::string caveText = lumbra::formatPreset(kCtx, cave);

    // Pairs what is written with what is read back, since the two may differ. Trailing blank lines
    // can't survive, because the reader can't tell them from the separator the writer adds: "level
    // = 1\n\n\n" returns as "level = 1\n".
    const struct {
        PresetPackEntry written;
        std::string readText;
    } cases[] = {
        {{"Cave", caveText}, caveText},
        {{"Plain", "level = 1\n"}, "level = 1\n"},
        {{"Gains a line feed", "level = 1"}, "level = 1\n"},
        {{"Trailing blanks drop", "level = 1\n\n\n"}, "level = 1\n"},
        {{"Inner blanks stay", "a = 1\n\n\nb = 2\n"}, "a = 1\n\n\nb = 2\n"},
        {{"  Spaced  Name ", "x = 1\n"}, "x = 1\n"},
        {{"evil\n--- preset: forged ---", "y = 2\n"}, "y = 2\n"},
    };
    std::vector<PresetPackEntry> entries;
    for (const auto& c : cases) entries.push_back(c.written);
    const std::string text = lumbra::formatPresetPack(kCtx, "My Pack", entries);

    const Parsed p = parsePack(text);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.packName, "My Pack");
    // Must hold before the loop indexes names and cases. It also shows that the line feed in the
    // "evil" name opened no extra entry, which would make eight instead of seven.
    ASSERT_EQ(p.entries.size(), std::size(cases));
    const char* names[] = {"Cave",          "Plain",        "Gains a line feed", "Trailing blanks drop",
                           "Inner blanks stay", "Spaced  Name", "evil --- preset: forged ---"};
    for (size_t i = 0; i < p.entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.entries[i].name, names[i]);
        EXPECT_EQ(p.entries[i].text, cases[i].readText);
    }
    // The entry text is still a preset that reads back to the same values.
    lumbra::PresetData back;
    std::string error;
    ASSERT_TRUE(lumbra::parsePreset(kCtx, p.entries[0].text.data(), p.entries[0].text.size(), back, error));
    EXPECT_EQ(back.values, cave.values);
}

TEST(PresetPack, MarkersAndHeader) {
    // A marker needs "--- preset: " (12 characters) and " ---" (4), so at least 16. The one-blank
    // form has 15, as both parts would have to share its blank.
    const Parsed p = parsePack(
        "# header comment\r\n"
        " pack_name = ignored, key has a leading blank\n"
        "pack_format   =\n"
        "pack_name =   Spaced Name  \r\n"
        "other = 3\n"
        "--- preset: ---\n"          // one blank: too short, plain header text
        "--- preset:  ---\r\n"       // two blanks: an entry with an empty name
        "a = 1\r\n"
        "\r\n"
        "--- preset: ---\n"          // inside an entry: plain text
        "\r\n"
        "--- preset: Last ---\n"
        "\r\n"
        "\n"
        "b = 2");                    // a last line without a line feed counts
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.packName, "Spaced Name");
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.entries[0].name, "");
    // CR LF pairs read as single line feeds, and only the blank line just before the next marker
    // is dropped; the inner one stays.
    EXPECT_EQ(p.entries[0].text, "a = 1\n\n--- preset: ---\n");
    EXPECT_EQ(p.entries[1].name, "Last");
    // Leading blank lines belong to the text, unlike trailing ones.
    EXPECT_EQ(p.entries[1].text, "\n\nb = 2\n");
}

TEST(PresetPack, ByteOrderMarkAndCarriageReturnsAloneReadAsLineFeeds) {
    const std::string lf = "pack_format = 1\npack_name = Shared\n--- preset: One ---\na = 1\n\n--- preset: Two ---\nb = 2\n";
    std::string cr = lf;
    // Leaves no line feed at all, so the blank line between the entries becomes two carriage
    // returns that must count as two line ends.
    for (char& c : cr) c = c == '\n' ? '\r' : c;
    const Parsed want = parsePack(lf);
    ASSERT_TRUE(want.ok) << want.error;
    for (const std::string& text : {"\xEF\xBB\xBF" + lf, cr, "\xEF\xBB\xBF" + cr}) {
        SCOPED_TRACE(text);
        const Parsed p = parsePack(text);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.packName, want.packName);
        ASSERT_EQ(p.entries.size(), want.entries.size());
        for (size_t i = 0; i < p.entries.size(); ++i) {
            EXPECT_EQ(p.entries[i].name, want.entries[i].name);
            EXPECT_EQ(p.entries[i].text, want.entries[i].text);
        }
    }
}

// The format line must start its line and precede the first marker. Blanks may stand before the
// equals sign but a tab may not, and the value isn't checked: 7 and nothing both pass. Entries are
// still delivered when that line is absent, and its error wins over the one for an empty pack.
TEST(PresetPack, FormatLineVariantsAndFailures) {
    const struct {
        std::string text;
        bool ok;
        const char* error;
        size_t entries;
    } cases[] = {
        {"pack_format = 7\n--- preset: a ---\nx\n", true, "", 1},
        {"pack_format\t= 1\n--- preset: a ---\nx\n", false, "not a preset pack: no pack_format line", 1},
        {"pack_format=\n--- preset: a ---\n", true, "", 1},
        {" pack_format = 1\n--- preset: a ---\nx\n", false, "not a preset pack: no pack_format line", 1},
        {"pack_format = 1\n", false, "the pack holds no presets", 0},
        {"pack_format = 1\npack_name = Lonely\n\n", false, "the pack holds no presets", 0},
        {"", false, "not a preset pack: no pack_format line", 0},
        {"--- preset: a ---\npack_format = 1\n", false, "not a preset pack: no pack_format line", 1},
        {"pack_format = 1\n--- preset: a ---\n\n", true, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = parsePack(c.text);
        EXPECT_EQ(p.ok, c.ok);
        EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(p.entries.size(), c.entries);
    }
    // A single line feed stays as the whole text of an entry.
    const Parsed single = parsePack("pack_format = 1\n--- preset: a ---\n\n\n\n");
    ASSERT_EQ(single.entries.size(), 1u);
    // Three line feeds follow the marker; trimming stops at one.
    EXPECT_EQ(single.entries[0].text, "\n");
    const Parsed none = parsePack("pack_format = 1\n--- preset: a ---");
    // A marker that ends the input without a line feed still opens an entry.
    ASSERT_EQ(none.entries.size(), 1u);
    EXPECT_EQ(none.entries[0].text, "");
}

TEST(PresetPack, Files) {
    TempDir tmp;
    const std::string good = tmp / "packs/Night.pittertestpack";
    const std::string noPresets = tmp / "empty.pittertestpack";
    const std::string missing = tmp / "missing.pittertestpack";
    const std::string folder = tmp / "folder.pittertestpack";
    std::filesystem::create_directory(folder);
    std::string error;
    ASSERT_TRUE(lumbra::writePresetFile(
        good, lumbra::formatPresetPack(kCtx, "Night", {{"One", "level = 1\n"}, {"Two", "level = 2\n"}}), error));
    ptest::writeFile(noPresets, "# PitterTest preset pack\npack_format = 1\n");

    // Errors in the content are prefixed with the path and a colon, while failures to open quote
    // the path inside the message.
    const struct {
        std::string path;
        bool ok;
        std::string error;
    } cases[] = {
        {good, true, ""},
        {noPresets, false, noPresets + ": the pack holds no presets"},
        {missing, false, "cannot open '" + missing + "'"},
        {folder, false, "cannot open '" + folder + "': not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string name = "stale";
        std::vector<PresetPackEntry> entries = {{"stale", ""}};
        std::string err;
        EXPECT_EQ(lumbra::parsePresetPackFile(kCtx, c.path, name, entries, err), c.ok);
        EXPECT_EQ(err, c.error);
        if (c.ok) {
            EXPECT_EQ(name, "Night");
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[1].name, "Two");
            EXPECT_EQ(entries[1].text, "level = 2\n");
        }
    }
}

}  // namespace
