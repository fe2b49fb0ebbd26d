// Numbers in text in the C locale's form whatever locale the process has:
// the same bytes as the C library writes and reads in the C locale, in the
// C locale and in the comma locales a host may set.
#include "framework/presets/number_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <limits>
#include <string>
#include <vector>

#include "framework/presets/preset.h"
#include "support/process_locale.h"

namespace {

const double kValues[] = {0.0,    -0.0,   0.0005,  -0.0004, 0.125,  0.375, 2.5,     0.1 + 0.2, 123.456, 99.995,
                          999.96, 1e9 + 0.5, -1e15, 1e300, 5e-324, std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::quiet_NaN()};
const int kPrecisions[] = {0, 1, 2, 3, 6, 9, 17};

const char* const kReadTexts[] = {"0.5",    "  +1.25e2 Hz", "-0.020",  "0x1.8p1", "INF",     "-infinity",
                                  "nan(7)", "1e400",        "1e-400",  ".5",      "5.",      "1,5",
                                  "- 1",    "",             "abc",     "\t\n7.5ms"};

struct Written {
    std::string fixed, general;
};

// What snprintf writes in the C locale, for every value and precision.
std::vector<Written> cLibraryTexts() {
    std::vector<Written> out;
    char buf[800];
    for (double v : kValues)
        for (int p : kPrecisions) {
            Written w;
            std::snprintf(buf, sizeof buf, "%.*f", p, v);
            w.fixed = buf;
            std::snprintf(buf, sizeof buf, "%.*g", p, v);
            w.general = buf;
            out.push_back(w);
        }
    return out;
}

struct Read {
    double value;
    long consumed;
    int err;
};

// What strtod reads in the C locale, through a C locale object of the
// test's own.
std::vector<Read> cLibraryReads() {
    std::vector<Read> out;
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    for (const char* t : kReadTexts) {
        char* end = nullptr;
        errno = 0;
        const double v = strtod_l(t, &end, c);
        out.push_back({v, end - t, errno});
    }
    freelocale(c);
    return out;
}

bool sameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(NumberText, TheCLibrarysFormInEveryHostLocale) {
    // The C library's texts, written with the process in the C locale.
    std::vector<Written> written;
    {
        lumbra::test::ProcessLocale c("C");
        ASSERT_TRUE(c.ok());
        written = cLibraryTexts();
    }
    const std::vector<Read> read = cLibraryReads();
    std::vector<std::string> numbers;
    for (double v : kValues) numbers.push_back(lumbra::formatNumber(v));

    for (const char* name : lumbra::test::kHostLocales) {
        SCOPED_TRACE(name);
        lumbra::test::ProcessLocale locale(name);
        ASSERT_TRUE(locale.ok());
        size_t i = 0;
        for (double v : kValues)
            for (int p : kPrecisions) {
                SCOPED_TRACE(written[i].fixed + " at precision " + std::to_string(p));
                char buf[800];
                EXPECT_EQ(lumbra::cFixed(buf, sizeof buf, v, p), static_cast<int>(written[i].fixed.size()));
                EXPECT_EQ(buf, written[i].fixed);
                EXPECT_EQ(lumbra::cGeneral(buf, sizeof buf, v, p), static_cast<int>(written[i].general.size()));
                EXPECT_EQ(buf, written[i].general);
                ++i;
            }
        for (size_t k = 0; k < std::size(kReadTexts); ++k) {
            SCOPED_TRACE(std::string("read '") + kReadTexts[k] + "'");
            char* end = nullptr;
            errno = 0;
            const double v = lumbra::cStrtod(kReadTexts[k], &end);
            EXPECT_TRUE(sameDouble(v, read[k].value)) << v;
            EXPECT_EQ(end - kReadTexts[k], read[k].consumed);
            EXPECT_EQ(errno, read[k].err);
        }
        for (size_t k = 0; k < std::size(kValues); ++k) EXPECT_EQ(lumbra::formatNumber(kValues[k]), numbers[k]);
    }
}

TEST(NumberText, TextsCutToTheBufferAsSnprintfCutsThem) {
    char buf[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(lumbra::cFixed(buf, sizeof buf, -123.456, 2), 7);
    EXPECT_STREQ(buf, "-123");
    EXPECT_EQ(lumbra::cGeneral(buf, 1, 0.25, 3), 4);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(lumbra::cFixed(nullptr, 0, 1.5, 1), 3);
}

}  // namespace
