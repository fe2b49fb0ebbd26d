// Cairo keeps font and surface caches (and, below it, fontconfig its
// patterns) for the life of the process. Release them once every test has
// run, so the leak checker of the sanitizer build sees only our own leaks.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

namespace {

class CairoCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

[[maybe_unused]] ::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new CairoCleanup);

}  // namespace
