/*
 * Checks how presets are written as text, read back and kept in files. PresetData holds the
 * metadata and pairs of row id and stored value; the writer turns these into lines of real values
 * or labels, grouped as in the parameter table, and the reader converts them back. The reader
 * passes over what it can't use, with optional notes, but stops at a line without an equals sign.
 * The file tests work in temporary folders and check error messages, symbolic links, and that a
 * failed write leaves the old file whole. Numbers are rounded on writing, so round trips compare
 * texts or rounded values.
 */
#include "framework/presets/preset.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "support/process_locale.h"
#include "test_context.h"

namespace {

namespace fs = std::filesystem;
using lumbra::PresetData;
using ptest::kCtx;
using ptest::kRows;
using ptest::TempDir;

TEST(FormatNumber, Cases) {
    // The number of decimals shrinks as the value grows: three below 1, two below 10, one below
    // 100 and none from there on. Trailing zeros are then dropped, so 99.96 becomes "100.0" and
    // then "100". Large values are written out in full, never with an exponent. A negative zero
    // loses its sign, but -0.0004, rounded to nothing, reads "-0".
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {1300, "1300"},
        {0.35, "0.35"},
        {1.6, "1.6"},
        {0.3264, "0.326"},
        {123.7, "124"},
        {-0.0, "0"},
        {0.0004, "0"},
        {-0.0004, "-0"},
        {0, "0"},
        {-60, "-60"},
        {10.0, "10"},
        {12.34, "12.3"},
        {-3.14159, "-3.14"},
        {99.96, "100"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {1.0001, "1"},
        {999999999, "999999999"},
        {-999999999, "-999999999"},
        {1e9, "1000000000"},
        {-1e9, "-1000000000"},
        {1e15, "1000000000000000"},
        {12345.6, "12346"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(lumbra::formatNumber(c.v), c.text);
    }
}

// A preset made awkward on purpose: control characters and outer spaces in its texts, pairs out of
// table order, an id without a row and an id given twice. ExactLayout and WrittenFileReadsBack
// share it.
PresetData cavePreset() {
    PresetData d;
    d.name = "Cave Drips";
    d.author = "Pat\tPlaceholder";
    d.description = "  drips in a\r\ncave \n";
    d.features = {"ambient", " texture\n", "cave"};
    d.values = {
        {2, -6.5},
        {0, lumbra::realToParam(kRows[0], 1300)},
        {1, 3},
        {99, 5},   // no such row
        {3, 1},
        {4, 0.3264},
        {0, 0.9},  // a second pair for drop_pitch is not written
        {7, 2.5},
    };
    return d;
}

TEST(FormatPreset, ExactLayout) {
    // Lines follow the table, not the order of the pairs, so level comes last although its pair is
    // first. Each control character turns into one space before the ends are trimmed, which is why
    // the CR and LF in the description leave two spaces between "a" and "cave".
    const std::string expected =
        "# PitterTest preset\n"
        "format = 1\n"
        "name = Cave Drips\n"
        "author = Pat Placeholder\n"
        "description = drips in a  cave\n"
        "features = ambient, texture, cave\n"
        "\n"
        "# Rain\n"
        "drop_pitch = 1300\n"
        "surface = Puddle\n"
        "chirp = 1\n"
        "clumping = 0.326\n"
        "tail = 2.5\n"
        "\n"
        "# Output\n"
        "level = -6.5\n";
    EXPECT_EQ(lumbra::formatPreset(kCtx, cavePreset()), expected);
}

TEST(FormatPreset, MetadataLinesOnlyWhenPresent) {
    PresetData d;
    // The header and the format line are written even for an empty preset.
    EXPECT_EQ(lumbra::formatPreset(kCtx, d), "# PitterTest preset\nformat = 1\n");

    d.description = "only this";
    // Row 1 has two pairs and the first one counts, so the text shows 7 and nothing of -0.6. Row 8
    // is logarithmic: its stored 1.0 is the top end, written as the real value 15000.
    d.values = {{5, 0.75}, {1, 7}, {1, -0.6}, {8, 1.0}};
    // Groups keep the table's order of first appearance, whatever the order
    // of the pairs; a choice value outside its labels is written as the
    // stored number.
    EXPECT_EQ(lumbra::formatPreset(kCtx, d),
              "# PitterTest preset\n"
              "format = 1\n"
              "description = only this\n"
              "\n"
              "# Rain\n"
              "surface = 7\n"
              "grain = 15000\n"
              "\n"
              "# Output\n"
              "width = 0.75\n");

    d.values = {{1, -0.4}};  // -0.4 + 0.5 truncates to index 0
    // Only this one line matters here, so the rest of the text is left unchecked.
    EXPECT_NE(lumbra::formatPreset(kCtx, d).find("surface = Leaf\n"), std::string::npos);
}

struct ParseFailure {
    const char* text;
    size_t length;  // kWhole: the whole string
    const char* error;
};
// The largest size_t can't be the length of a test text. Zero would not do as the mark, because
// one case passes 0 as a real length.
constexpr size_t kWhole = ~size_t(0);

TEST(ParsePreset, Failures) {
    const ParseFailure cases[] = {
        {"", kWhole, "preset is empty"},
        {"# only comments\n\n   ; semi\n\t# indented\n", kWhole, "preset is empty"},
        {"= 5\n", kWhole, "preset is empty"},
        {"# header\n\nbroken line\nlevel = 1\n", kWhole, "line 3: expected 'key = value'"},
        {"level = 1\r\nbogus\r\n", kWhole, "line 2: expected 'key = value'"},
        {"\n\n\n\n\nx", kWhole, "line 6: expected 'key = value'"},
        {"# c\nbad", 4, "preset is empty"},  // the length ends the text before "bad"
        {"level = 1", 0, "preset is empty"},
    };
    for (const ParseFailure& c : cases) {
        SCOPED_TRACE(c.text);
        PresetData out;
        std::string error;
        const size_t length = c.length == kWhole ? std::strlen(c.text) : c.length;
        EXPECT_FALSE(lumbra::parsePreset(kCtx, c.text, length, out, error));
        EXPECT_EQ(error, c.error);
    }
    PresetData out;
    std::string error;
    // The length of 10 must not lead to a read through the null pointer; null data has its own
    // message.
    EXPECT_FALSE(lumbra::parsePreset(kCtx, nullptr, 10, out, error));
    EXPECT_EQ(error, "no preset data");
}

bool parse(const std::string& text, PresetData& out, std::string& error) {
    // Passes the size along with the pointer, so the reader is told where the text ends instead of
    // having to find a terminator.
    return lumbra::parsePreset(kCtx, text.data(), text.size(), out, error);
}

TEST(ParsePreset, FieldsAndValues) {
    // Mixes line ends, comments, repeated keys, two names for one field and values that can't be
    // used, to show in one pass which lines leave a trace and which are dropped without failing
    // the parse.
    const std::string text =
        "# PitterTest preset\r\n"
        "format = 7\r\n"
        "pittertest_version = 3\n"
        "name =   Cave Drips  \n"
        "creator = First\n"
        "author = Second\n"
        "description = a = b\n"
        "tags = alpha, , beta\n"
        "   # indented comment\n"
        "; semicolon comment\n"
        "features = gamma,\n"
        "surface = puddle\n"
        "surface = 1\n"
        "surface = 2.7\n"
        "surface = nothing\n"
        "drop_pitch = 440 Hz\n"
        "level = loud\n"
        "level = nan\n"
        "level = -inf\n"
        "level = inf\n"
        "level = 99\n"
        "unknown_key = 4\n"
        "Level = 3\n"
        "clumping = 0.25\r\n"
        "grain = -3\n"
        "chirp=2\n";
    PresetData out;
    // Old content is put in first, so the comparisons below also prove that a parse starts by
    // clearing the lists.
    out.features = {"stale"};
    out.values = {{1, 1}};
    std::string error;
    ASSERT_TRUE(parse(text, out, error)) << error;
    EXPECT_EQ(out.name, "Cave Drips");
    // "creator" and "author" fill the same field and the later line wins.
    EXPECT_EQ(out.author, "Second");
    EXPECT_EQ(out.description, "a = b");
    // "tags" and "features" add to one list in file order, and empty items between or after commas
    // are dropped.
    EXPECT_EQ(out.features, (std::vector<std::string>{"alpha", "beta", "gamma"}));

    // Pairs stay in file order and repeated keys are all kept. The label matches in any case, and
    // 2.7 is not rounded. Of the five level lines only 99 leaves a pair, clamped to 12; "Level" is
    // an unknown key because case counts there. The text after 440 is ignored, and -3 for grain is
    // clamped to the low end, position 0.
    const std::vector<std::pair<uint32_t, double>> expected = {
        {1, 3},
        {1, 1},
        {1, 2.7},
        {0, lumbra::realToParam(kRows[0], 440)},
        {2, 12},
        {4, 0.25},
        {8, 0},
        {3, 2},
    };
    ASSERT_EQ(out.values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out.values[i].first, expected[i].first);
        EXPECT_DOUBLE_EQ(out.values[i].second, expected[i].second);
    }
}

// What the reader passes over, or reads otherwise than written, is noted by
// its line; the notes change nothing of what is read.
TEST(ParsePreset, NotesSayWhatTheReaderPassedOver) {
    const std::string text =
        "# PitterTest preset\n"       // 1
        "format = 2\n"                // 2
        "name = Notes\n"              // 3
        "levl = 3\n"                  // 4
        "level = 40\n"                // 5
        "level = loud\n"              // 6
        "surface = Puddel\n"          // 7
        "clumping = 0,25\n"           // 8
        "clumping = 50\n"             // 9
        "tail = 2 ms\n"               // 10
        "level = -6 dB\n"             // 11: its own unit
        "# Rain\rchirp = 2\n"         // 12
        "chirp = 1\rwidth = 0.5\n"    // 13
        "drop_pitch = 20\n"           // 14
        "zzz = 1\n"                   // 15
        "format = 1\n"                // 16
        "pittertest_version = 9\n"    // 17
        "surface = metal\n"           // 18
        "grain = 15000\n"             // 19: its edge
        " = 0.5\n";                   // 20
    // A file is read more strictly than typed entries are. A percentage is given as its fraction,
    // so 50 is clamped to 1, and a comma ends the number, so "0,25" is 0. The nearest name is
    // offered for "levl" but not for "zzz".
    const struct {
        unsigned line;
        const char* text;
    } expected[] = {
        {2, "format 2 is newer than this version reads (format 1): what its keys mean there may be read otherwise "
            "here"},
        {4, "unknown key 'levl' (nearest: level): the line is passed over"},
        {5, "40 for level lies beyond its range -60 .. 12: read as 12"},
        {6, "'loud' for level is not a number: the line is passed over"},
        {7, "'Puddel' for surface is none of its labels (nearest: Puddle): the line is passed over"},
        {8, "'0,25' for clumping reads as 0: the reader stops at the comma (0.25 with a decimal point is the number "
            "meant)"},
        {9, "50 for clumping lies beyond its range 0 .. 1: read as 1 (a file gives a percentage as its fraction: 0.5 "
            "for 50 %)"},
        {10, "'2 ms' for tail reads as 2: the text after the number is passed over (a file gives tail in s, the "
             "number alone)"},
        {12, "a carriage return alone ends no line here: 'chirp = 2' after it is read as part of this line"},
        {13, "a carriage return alone ends no line here: 'width = 0.5' after it is read as part of this line"},
        {14, "20 for drop_pitch lies beyond its range 100 .. 5000: read as 100"},
        {15, "unknown key 'zzz': the line is passed over"},
        {20, "no key before the '=': the line is passed over"},
    };
    // The same text is read twice, without and with notes, so that the results can be compared.
    PresetData plain, noted;
    lumbra::PresetNotes notes;
    std::string error;
    ASSERT_TRUE(parse(text, plain, error)) << error;
    ASSERT_TRUE(lumbra::parsePreset(kCtx, text.data(), text.size(), noted, error, &notes)) << error;
    EXPECT_EQ(noted.name, plain.name);
    EXPECT_EQ(noted.values, plain.values);
    // Stops the test when the counts differ, because the loop indexes both lists with the same i.
    ASSERT_EQ(notes.size(), std::size(expected));
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].line, expected[i].line) << notes[i].text;
        EXPECT_EQ(notes[i].text, expected[i].text);
    }

    // What the writer writes reads with none.
    notes.clear();
    const std::string written = lumbra::formatPreset(kCtx, plain);
    ASSERT_TRUE(lumbra::parsePreset(kCtx, written.data(), written.size(), noted, error, &notes)) << error;
    EXPECT_TRUE(notes.empty()) << notes.front().text;
}

TEST(ParsePreset, ByteOrderMarkAndLineEndsOfOtherEditors) {
    // The same preset as a file saved by another desktop's editor.
    const std::string lf = "# PitterTest preset\nname = Cave\nsurface = Puddle\n\nclumping = 0.25\nlevel = -3.5";
    // Rebuilds the text with each line feed replaced by the given ending. The original has no
    // ending after its last line, so some cases append one to cover both forms.
    auto withEnds = [&](const char* end) {
        std::string t;
        for (char c : lf) t += c == '\n' ? std::string(end) : std::string(1, c);
        return t;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"line feeds", lf},
        {"carriage return and line feed", withEnds("\r\n")},
        {"carriage returns alone", withEnds("\r")},
        {"carriage returns alone, one at the end", withEnds("\r") + "\r"},
        {"byte-order mark, line feeds", bom + lf},
        {"byte-order mark, carriage return and line feed", bom + withEnds("\r\n") + "\r\n"},
        {"byte-order mark, carriage returns alone", bom + withEnds("\r")},
    };
    PresetData want;
    std::string error;
    ASSERT_TRUE(parse(lf, want, error)) << error;
    // Guards the reference itself: if it had read as empty, each variant that also read as empty
    // would pass.
    ASSERT_EQ(want.values.size(), 3u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PresetData out;
        ASSERT_TRUE(parse(c.text, out, error)) << error;
        EXPECT_EQ(out.name, "Cave");
        EXPECT_EQ(out.values, want.values);
        EXPECT_EQ(lumbra::presetTextProduct(c.text), "PitterTest");  // its header line names the instrument
    }
    // Without a header line, or with one that has no word before "preset", the product is an empty
    // string and not an error.
    EXPECT_EQ(lumbra::presetTextProduct("name = Cave\n"), "");
    EXPECT_EQ(lumbra::presetTextProduct("# preset\n"), "");

    // Line numbers count the lines those ends make; a mark alone is empty.
    const ParseFailure failures[] = {
        {"\xEF\xBB\xBF", kWhole, "preset is empty"},
        {"\xEF\xBB\xBF# c\r\n\r\nbad\r\n", kWhole, "line 3: expected 'key = value'"},
        {"# c\rlevel = 1\r\rbad\r", kWhole, "line 4: expected 'key = value'"},
        {"\xEF\xBB\xBF" "bad", kWhole, "line 1: expected 'key = value'"},
    };
    for (const ParseFailure& c : failures) {
        SCOPED_TRACE(c.text);
        PresetData out;
        EXPECT_FALSE(parse(c.text, out, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(ParsePreset, CommaLocalesReadAndWriteTheSameText) {
    // A host that set a comma locale changes neither what a preset reads as
    // nor a byte of what is written.
    PresetData in;
    in.name = "Locale";
    // The values are picked so that most are written with a decimal point, such as -17.25 and
    // 7.126, since only those could change with the locale.
    in.values = {{0, lumbra::realToParam(kRows[0], 632.46)}, {2, -17.25}, {4, 0.3333}, {7, 7.126}, {8, 0.5}};
    // Written before any locale is set, this text is what each later pass must match byte for
    // byte.
    const std::string writtenInC = lumbra::formatPreset(kCtx, in);
    const std::string text = writtenInC + "level = 0.5\nwidth = 0.95\n";
    PresetData inC;
    std::string error;
    ASSERT_TRUE(parse(text, inC, error)) << error;
    for (const char* name : lumbra::test::kHostLocales) {
        SCOPED_TRACE(name);
        lumbra::test::ProcessLocale locale(name);
        ASSERT_TRUE(locale.ok());
        EXPECT_EQ(lumbra::formatPreset(kCtx, in), writtenInC);
        PresetData out;
        ASSERT_TRUE(parse(text, out, error)) << error;
        EXPECT_EQ(out.values, inC.values);
        EXPECT_EQ(lumbra::formatPreset(kCtx, out), lumbra::formatPreset(kCtx, inC));
        // A comma here could come only from a number, because this preset has no features list and
        // its name contains none.
        EXPECT_EQ(lumbra::formatPreset(kCtx, out).find(','), std::string::npos);
    }
}

TEST(ParsePreset, IgnoredKeysStillCountAsContent) {
    // Each text has a well-formed line that yields no pair: an unknown key, a format or version
    // line, a value that is no number. That is still enough for the preset not to be called empty.
    for (const char* text : {"foo = 1", "format = 1\n", "pittertest_version = 2", "level = oops"}) {
        SCOPED_TRACE(text);
        PresetData out;
        std::string error;
        EXPECT_TRUE(parse(text, out, error));
        EXPECT_TRUE(out.values.empty());
    }
}

TEST(ParsePreset, FailureKeepsWhatWasReadBefore) {
    PresetData out;
    std::string error;
    // The reader fills the output as it goes and stops at the first broken line. The name and
    // level before it are therefore set, while the author after it stays empty, so a caller can't
    // take the output as untouched after a failure.
    EXPECT_FALSE(parse("name = Kept\nlevel = -3\noops\nauthor = Lost\n", out, error));
    EXPECT_EQ(error, "line 3: expected 'key = value'");
    EXPECT_EQ(out.name, "Kept");
    ASSERT_EQ(out.values.size(), 1u);
    EXPECT_EQ(out.author, "");
}

TEST(PresetRoundTrip, WriteThenRead) {
    PresetData in;
    in.name = "Round Trip";
    in.author = "Tester";
    in.features = {"a", "b"};
    // One pair for each kind of row, with more digits than the text keeps in several of them, so
    // that the rounding shows in the checks below.
    in.values = {
        {0, lumbra::realToParam(kRows[0], 632.46)},  // logarithmic
        {1, 2},                                      // choice
        {2, -17.25},                                 // linear
        {3, 4},                                      // integer
        {4, 0.3333},                                 // percent
        {7, 7.126},
        {8, lumbra::realToParam(kRows[8], 1500)},
    };
    const std::string text = lumbra::formatPreset(kCtx, in);
    PresetData out;
    std::string error;
    ASSERT_TRUE(parse(text, out, error)) << error;
    EXPECT_EQ(out.name, in.name);
    EXPECT_EQ(out.author, in.author);
    EXPECT_EQ(out.features, in.features);
    ASSERT_EQ(out.values.size(), in.values.size());

    // Looks a pair up by id and converts it to its real value. A missing pair gives NaN, which
    // fails the comparisons below instead of passing as some number.
    auto realOf = [&](const PresetData& d, uint32_t id) {
        for (const auto& p : d.values)
            if (p.first == id) return lumbra::paramToReal(kRows[id], p.second);
        return std::numeric_limits<double>::quiet_NaN();
    };
    // 632.46 is written as "632", so the real value read back is the rounded one.
    EXPECT_DOUBLE_EQ(realOf(out, 0), 632);
    EXPECT_EQ(realOf(out, 1), 2);
    // One decimal is kept at this size. 17.25 is exact in binary and lies midway, and the tie goes
    // to the even digit, giving 17.2 and not 17.3.
    EXPECT_DOUBLE_EQ(realOf(out, 2), -17.2);
    EXPECT_EQ(realOf(out, 3), 4);
    EXPECT_DOUBLE_EQ(realOf(out, 4), 0.333);
    EXPECT_DOUBLE_EQ(realOf(out, 7), 7.13);
    // A tolerance is needed because this row is logarithmic: 1500 passes through a logarithm and
    // back.
    EXPECT_NEAR(realOf(out, 8), 1500, 1e-9);

    // A second pass is stable: the text is a fixed point of read and write.
    EXPECT_EQ(lumbra::formatPreset(kCtx, out), text);
}

// ---- files --------------------------------------------------------------

TEST(PresetFile, ReadErrors) {
    TempDir tmp;
    const std::string missing = tmp / "missing.pittertest";
    const std::string folder = tmp / "folder.pittertest";
    const std::string fifo = tmp / "fifo.pittertest";
    const std::string big = tmp / "big.pittertest";
    const std::string broken = tmp / "broken.pittertest";
    const std::string empty = tmp / "empty.pittertest";
    fs::create_directory(folder);
    // Opening a pipe for reading normally blocks until a writer appears. The reader has to refuse
    // it without waiting, or this test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ptest::writeFile(big, "");
    // One byte more than 16 MiB. Resizing sets the length without the test having to write that
    // much data.
    fs::resize_file(big, 16 * 1024 * 1024 + 1);
    ptest::writeFile(broken, "# ok\nnot a pair\n");
    ptest::writeFile(empty, "");

    // Failures to get at the file say "cannot open" with a reason. Faults in the content instead
    // put the path before the parser's own message.
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {missing, "cannot open '" + missing + "': No such file or directory"},
        {folder, "cannot open '" + folder + "': not a regular file"},
        {fifo, "cannot open '" + fifo + "': not a regular file"},
        {"/dev/null", "cannot open '/dev/null': not a regular file"},
        {big, "cannot open '" + big + "': file too large"},
        {broken, broken + ": line 2: expected 'key = value'"},
        {empty, empty + ": preset is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        PresetData out;
        std::string error;
        EXPECT_FALSE(lumbra::parsePresetFile(kCtx, c.path, out, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(PresetFile, NameFallsBackToFileName) {
    TempDir tmp;
    // Only the last extension is taken off, so "a.b.pittertest" gives "a.b". An empty "name ="
    // counts as no name.
    const struct {
        const char* file;
        const char* text;
        const char* name;
    } cases[] = {
        {"Soft Rain.pittertest", "level = -3\n", "Soft Rain"},
        {"Soft Rain.pittertest", "name =\nlevel = -3\n", "Soft Rain"},
        {"Soft Rain.pittertest", "name = Given\n", "Given"},
        {"a.b.pittertest", "level = 1\n", "a.b"},
        {"Plain", "level = 1\n", "Plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = tmp / c.file;
        ptest::writeFile(path, c.text);
        PresetData out;
        std::string error;
        ASSERT_TRUE(lumbra::parsePresetFile(kCtx, path, out, error)) << error;
        EXPECT_EQ(out.name, c.name);
    }
}

TEST(PresetFile, WriteCreatesFolderChainAndReplaces) {
    TempDir tmp;
    // None of the folders a, b and c exist yet; the write has to make the whole chain.
    const std::string path = tmp / "a/b/c/Soft_Rain.pittertest";
    std::string error;
    ASSERT_TRUE(lumbra::writePresetFile(path, "first text\n", error)) << error;
    EXPECT_EQ(ptest::readFile(path), "first text\n");

    ::chmod(path.c_str(), 0640);
    // The new text is shorter than the old one, so leftovers from the first write would show up in
    // the comparison.
    ASSERT_TRUE(lumbra::writePresetFile(path, "second", error)) << error;
    EXPECT_EQ(ptest::readFile(path), "second");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // an overwritten file keeps its mode

    // No temporary file is left behind.
    std::vector<std::string> names;
    // Lists the folder and compares the full contents, which catches a leftover file whatever its
    // name is.
    for (const auto& e : fs::directory_iterator(tmp / "a/b/c")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Soft_Rain.pittertest"});

    // Through a symbolic link the file it points to is written and the link
    // stays: a link to a file, a chain of links, and a dangling link (its
    // target is made, relative to the link's folder).
    fs::create_symlink(path, tmp / "link.pittertest");
    fs::create_symlink("link.pittertest", tmp / "chain.pittertest");
    // The folder "a" was made by the first write, but made.pittertest does not exist, so this link
    // points to nothing until the write through it.
    fs::create_symlink("a/made.pittertest", tmp / "dangling.pittertest");
    struct LinkCase {
        const char* link;
        std::string target;
    } links[] = {
        {"link.pittertest", path},
        {"chain.pittertest", path},
        {"dangling.pittertest", tmp / "a/made.pittertest"},
    };
    for (const LinkCase& c : links) {
        SCOPED_TRACE(c.link);
        // The text names the link because the first two links lead to the same file: without that,
        // the second case could pass on what the first one wrote.
        const std::string text = std::string("through ") + c.link + "\n";
        ASSERT_TRUE(lumbra::writePresetFile(tmp / c.link, text, error)) << error;
        // is_symlink looks at the link itself and does not follow it, so it would notice a link
        // replaced by a plain file.
        EXPECT_TRUE(fs::is_symlink(tmp / c.link));
        EXPECT_EQ(ptest::readFile(c.target), text);
    }
}

TEST(PresetFile, WriteErrors) {
    TempDir tmp;
    const std::string blocker = tmp / "blocker";
    ptest::writeFile(blocker, "a plain file where a folder should be");
    // The folder "sub" would have to be made inside a plain file, which no file system call
    // allows.
    const std::string underFile = blocker + "/sub/x.pittertest";
    const std::string folder = tmp / "folder";
    fs::create_directory(folder);

    std::string error;
    EXPECT_FALSE(lumbra::writePresetFile(underFile, "text", error));
    // Finding the text at position 0 makes this a test for the beginning only. The system's reason
    // that follows is not fixed; the next line just requires that there is one.
    EXPECT_EQ(error.rfind("cannot create " + blocker + "/sub: ", 0), 0u) << error;
    EXPECT_GT(error.size(), ("cannot create " + blocker + "/sub: ").size());

    EXPECT_FALSE(lumbra::writePresetFile(folder, "text", error));
    EXPECT_EQ(error, "cannot write " + folder + ": Is a directory");
    // A write that puts a finished file in the place of the target must not replace a folder, not
    // even an empty one.
    EXPECT_TRUE(fs::is_directory(folder));

    // A name too long for the file system is refused like any file that
    // cannot be opened, and leaves nothing behind.
    const std::string tooLong = folder + "/" + std::string(300, 'a') + ".pittertest";
    // The file name is over 300 characters, while common file systems allow 255 bytes for one
    // name. Its parent folder exists, so the failure comes from the name alone.
    EXPECT_FALSE(lumbra::writePresetFile(tooLong, "text", error));
    EXPECT_EQ(error, "cannot write " + tooLong + ": File name too long");
    EXPECT_TRUE(fs::is_empty(folder));

    // Links that point at each other are a loop: refused as opening it
    // would be, and both stay links.
    fs::create_symlink("loop_b.pittertest", tmp / "loop_a.pittertest");
    fs::create_symlink("loop_a.pittertest", tmp / "loop_b.pittertest");
    EXPECT_FALSE(lumbra::writePresetFile(tmp / "loop_a.pittertest", "text", error));
    EXPECT_EQ(error, "cannot write " + (tmp / "loop_a.pittertest") + ": Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(tmp / "loop_a.pittertest"));
    EXPECT_TRUE(fs::is_symlink(tmp / "loop_b.pittertest"));
}

// A write that cannot complete (here: the file size limit stands in for a
// full disk) must leave the preset it would have replaced untouched.
TEST(PresetFile, FailedOverwriteKeepsOldFile) {
    TempDir tmp;
    const std::string path = tmp / "Keep Me.pittertest";
    const std::string old = "# PitterTest preset\nformat = 1\nname = Keep Me\nlevel = -6\n";
    std::string error;
    ASSERT_TRUE(lumbra::writePresetFile(path, old, error)) << error;

    // 64 KiB is well above the 4096-byte limit set below, so the write is bound to fail partway.
    const std::string huge(64 * 1024, 'x');
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write call returns an error that the code under test can handle.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary process may
    // raise the soft one again afterwards.
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later because the limit and the signal setting hold for the
    // whole process and are put back first.
    const bool ok = lumbra::writePresetFile(path, huge, error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "could not finish writing " + path);  // the path alone, no system reason
    EXPECT_EQ(ptest::readFile(path), old);
    // Counts the entries in the folder: the old preset must be the only one left.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(tmp.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);  // the temporary file is gone
}

TEST(PresetFile, WrittenFileReadsBack) {
    TempDir tmp;
    // The folder "user" does not exist yet, so this trip from preset to file and back also covers
    // making it.
    const std::string path = tmp / "user/Cave.pittertest";
    const std::string text = lumbra::formatPreset(kCtx, cavePreset());
    std::string error;
    ASSERT_TRUE(lumbra::writePresetFile(path, text, error)) << error;
    PresetData out;
    ASSERT_TRUE(lumbra::parsePresetFile(kCtx, path, out, error)) << error;
    EXPECT_EQ(out.name, "Cave Drips");
    // Texts are compared rather than pairs, because the file holds rounded values (0.3264 became
    // 0.326) and lacks the unknown and the repeated pair.
    EXPECT_EQ(lumbra::formatPreset(kCtx, out), text);
}

}  // namespace
