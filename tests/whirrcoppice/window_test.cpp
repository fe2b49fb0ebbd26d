// The insect page's help line: its one-line texts against the window's
// width, drawn on an image surface (no display needed).
#include <gtest/gtest.h>
#include "tests/gui/page_test_support.h"

#include <cstdint>
#include <string>

#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/window_spec.h"

namespace {

using guitest::Canvas;

// The insect's texts are one line each: those that fit its window show as
// they are; one wider than the window (the seed's, which ran past the edge)
// is cut at a word like the fire's.
TEST(HelpLine, InsectTextsThatFitShowUnchanged) {
    Canvas c(10, 10);
    const double width = whirrcoppice::windowSpec().contentWidth;
    int unchanged = 0;
    for (uint32_t i = 0; i < whirrcoppice::kParamCount; ++i) {
        const char* d = whirrcoppice::kParams[i].description;
        if (!d) continue;
        SCOPED_TRACE(whirrcoppice::kParams[i].key);
        const std::string shown = lumbra::helpLineText(c.cr, d, width, lumbra::kHelpLineSize);
        if (lumbra::textWidth(c.cr, d, lumbra::kHelpLineSize, false) <= width) {
            EXPECT_EQ(shown, d);
            ++unchanged;
        } else {
            EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
        }
    }
    EXPECT_GT(unchanged, static_cast<int>(whirrcoppice::kParamCount) - 5);
    const char* species = whirrcoppice::kParams[whirrcoppice::kParamSpecies].description;
    EXPECT_EQ(lumbra::helpLineText(c.cr, species, width, lumbra::kHelpLineSize), species);
}

}  // namespace
