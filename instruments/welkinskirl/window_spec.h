// The wind instrument's editor page: its window spec template and the
// header ornament, wind streaks drifting across the header that light up
// and hurry with every new gust.
//
// Threads: the page and tables are constants; a Streaklines belongs to the
// window that draws it (its drawing thread only).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/instrument_page.h"
#include "gui/window.h"
#include "welkinskirl/instrument.h"

namespace welkinskirl {

inline constexpr size_t kPanelCount = 8;
inline constexpr int kStripCount = 4;

extern const lumbra::PanelSpec kPanelSpecs[kPanelCount];
extern const lumbra::MixerStrip kMixerStrips[kStripCount];
// The page: titles, nouns, palette, panels, rows, size and strips. The
// glue below fills in the version and the parameter table from the row.
extern const lumbra::WindowSpec kPage;

// The header ornament. A new one is all zeros.
class Streaklines : public lumbra::HeaderOrnament {
public:
    static constexpr int kStreaks = 26;
    static constexpr double kFlashDecay = 0.982;

    ~Streaklines() override = default;
    // The streaks drift on every frame, so the header always wants one.
    bool animating(uint32_t eventCounter) const override;
    // Nothing is drawn (and nothing advances) for a header of 1 pixel or
    // less either way.
    void draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) override;

    double phase = 0;          // 0..1, the streaks' drift
    double flash = 0;          // 0.982 on a new gust, decaying per frame
    uint32_t lastCounter = 0;  // the event counter last seen
};

// windowSpec (the page with the row filled in and no ornament),
// createOrnament (a new, zeroed Streaklines; the caller owns it) and
// createGui (the editor window; null when it cannot be created).
LUMBRA_PAGE_GLUE(kInstrument, kPage, Streaklines)

}  // namespace welkinskirl
