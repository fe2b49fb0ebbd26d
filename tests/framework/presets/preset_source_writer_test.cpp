/*
 * Checks the helpers that turn a table of values and a reference preset into C++ source for
 * built-in presets. One reads rows of a key and its values, one swaps values in a reference text,
 * and the last two sort presets by stem and print them as string literals. The helpers report a
 * fault by returning false with a message, which is compared word for word.
 */
#include "framework/presets/preset_source_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace pg = lumbra::presetgen;

TEST(PresetSourceWriter, ValueTableRowsAndFaults) {
    const struct {
        const char* table;
        size_t rows;  // when it reads
        const char* error;  // null when it reads
    } cases[] = {
        {"a | 1 | 2\n\n  \nb|3|x y \n", 2, nullptr},
        {"a | 1 | 2", 1, nullptr},
        {"a | 1 | 2\nb | 3\n", 0, "row 'b' has 1 values"},
        {"a | 1 | 2\nb | 3 | 4 | 5\n", 0, "row 'b' has 3 values"},
        {"a | 1 | 2\na | 3 | 4\n", 0, "row 'a' appears twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        std::vector<pg::ValueRow> rows;
        std::string error;
        // The 2 is the number of values wanted after the key, so "b | 3" has one too few. Lines
        // that are empty or hold only spaces are no rows.
        const bool ok = pg::readValueTable(c.table, 2, rows, error);
        EXPECT_EQ(ok, c.error == nullptr);
        if (ok) {
            EXPECT_EQ(rows.size(), c.rows);
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
    std::vector<pg::ValueRow> rows;
    std::string error;
    ASSERT_TRUE(pg::readValueTable("a | 1 | 2\n\nb|3|x y \n", 2, rows, error));
    EXPECT_EQ(rows[1].key, "b");
    // Spaces around a cell are dropped while those inside it stay.
    EXPECT_EQ(rows[1].values, (std::vector<std::string>{"3", "x y"}));
}

TEST(PresetSourceWriter, ReplaceValuesKeepsEverythingElse) {
    const std::string reference = "# X preset\nname = Old\n\n# Group\na = 1\nab = 2\nc = 3\n";
    std::string out;
    std::string error;
    // The changes come in another order than the lines, which keep their places. Keys match whole:
    // changing "a" must leave "ab = 2" alone.
    ASSERT_TRUE(pg::replaceValues(reference, {{"c", "9"}, {"name", "New"}, {"a", "0.5"}}, out, error)) << error;
    EXPECT_EQ(out, "# X preset\nname = New\n\n# Group\na = 0.5\nab = 2\nc = 9\n");

    const struct {
        std::vector<pg::KeyValue> changes;
        const char* error;
    } faults[] = {
        {{{"b", "1"}}, "'b' is no key of the reference"},
        {{{"Group", "1"}}, "'Group' is no key of the reference"},
        {{{"a", "1"}, {"c", "2"}, {"a", "3"}}, "'a' is changed twice"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.error);
        EXPECT_FALSE(pg::replaceValues(reference, f.changes, out, error));
        EXPECT_EQ(error, f.error);
    }
}

TEST(PresetSourceWriter, SourceTextEscapesAndSorts) {
    std::vector<pg::GeneratedPreset> presets = {{"b", "say \"hi\"\nback\\slash\n"}, {"a", "x = 1\n"}};
    std::string error;
    // Sorting is a separate step that comes before printing; it also finds stems used twice.
    ASSERT_TRUE(pg::sortByStem(presets, error));
    // Each line of a preset becomes a literal of its own, with quotes, backslashes and line feeds
    // escaped.
    EXPECT_EQ(pg::builtinPresetsSource("// Head.\n", "inst", presets),
              "// Head.\n"
              "#include \"inst/presets.h\"\n"
              "\n"
              "namespace inst {\n"
              "\n"
              "// Rows are in stem order.\n"
              "const lumbra::BuiltinPreset kBuiltinPresets[kBuiltinPresetCount] = {\n"
              "    {\"a\",\n"
              "     \"x = 1\\n\"},\n"
              "    {\"b\",\n"
              "     \"say \\\"hi\\\"\\n\"\n"
              "     \"back\\\\slash\\n\"},\n"
              "};\n"
              "\n"
              "}  // namespace inst\n");
    // A text without a final line feed ends its last literal without one.
    EXPECT_EQ(pg::cLiteralLines("a\nb", "  "), "  \"a\\n\"\n  \"b\"");

    presets.push_back({"a", "y = 2\n"});
    EXPECT_FALSE(pg::sortByStem(presets, error));
    EXPECT_EQ(error, "stem 'a' appears twice");
}

}  // namespace
