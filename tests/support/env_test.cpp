#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Run under ctest, a test binary gets the build folder and every variable its
// lumbra_add_test line names.
TEST(TestEnvironment, CtestPassesEveryNamedVariable) {
    if (!std::getenv("LUMBRA_BUILD_DIR")) GTEST_SKIP() << "not run under ctest";
    const char* a = std::getenv("LUMBRA_ENV_PROBE_A");
    const char* b = std::getenv("LUMBRA_ENV_PROBE_B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(a), "one");
    EXPECT_EQ(std::string(b), "two");
}
