// The rain instrument's editor page: its window spec template and the
// header ornament, falling streaks whose number follows the droplets
// sounding against their ceiling.
//
// Threads: the page and tables are constants; a RainStreaks belongs to the
// window that draws it (its drawing thread only).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/instrument_page.h"
#include "gui/window.h"
#include "pitterglade/instrument.h"

namespace pitterglade {

inline constexpr size_t kPanelCount = 8;
inline constexpr int kStripCount = 3;

extern const lumbra::PanelSpec kPanelSpecs[kPanelCount];
extern const lumbra::MixerStrip kMixerStrips[kStripCount];
// The page: titles, nouns, palette, panels, rows, size and strips. The
// glue below fills in the version and the parameter table from the row.
extern const lumbra::WindowSpec kPage;

// The header ornament. It never asks for frames by itself (rain has no
// event counter): it is drawn whenever the window repaints.
class RainStreaks : public lumbra::HeaderOrnament {
public:
    static constexpr int kMostStreaks = 90;

    ~RainStreaks() override = default;
    // Advances `phase` by one and draws truncate(90 x activity) streaks,
    // 14 pixels long, falling 2 to 6 pixels a frame and wrapping every
    // height + 24 pixels.
    void draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) override;

    // Where streak i stands across the header, 0..1, and its speed share
    // 0..1 (both 0 for streak 0).
    static void streakHash(int i, double& across, double& speed);

    double phase = 0;
};

// windowSpec (the page with the row filled in and no ornament),
// createOrnament (a new RainStreaks at phase 0; the caller owns it) and
// createGui (the editor window; null when it cannot be created).
LUMBRA_PAGE_GLUE(kInstrument, kPage, RainStreaks)

}  // namespace pitterglade
