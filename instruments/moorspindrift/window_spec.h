// The surf instrument's editor page: its window spec template and the
// header ornament, a swell line rolling across the header that grows and
// brightens with the live waves.
//
// Threads: the page and tables are constants; a SurfLine belongs to the
// window that draws it (its drawing thread only).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/instrument_page.h"
#include "gui/window.h"
#include "moorspindrift/instrument.h"

namespace moorspindrift {

inline constexpr size_t kPanelCount = 9;
inline constexpr int kStripCount = 4;

extern const lumbra::PanelSpec kPanelSpecs[kPanelCount];
extern const lumbra::MixerStrip kMixerStrips[kStripCount];
// The page: titles, nouns (no event noun: the meter shows "max N"), palette,
// panels, rows, size and strips. The glue below fills in the version and the
// parameter table from the row.
extern const lumbra::WindowSpec kPage;

// The header ornament. A new one starts at time 0.
class SurfLine : public lumbra::HeaderOrnament {
public:
    static constexpr int kSegments = 96;
    static constexpr double kTimeStep = 0.0016;

    ~SurfLine() override = default;
    // The line rolls on every frame, so the header always wants one.
    bool animating(uint32_t eventCounter) const override;
    // Advances the time by kTimeStep and draws the swell: a filled band below
    // the line and the line itself.
    void draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) override;

    // The line's height at x (0..1 across the header) for a header of height
    // h at activity a, at the current time.
    double lineY(double x, double h, double a) const;

    double time = 0;
};

// windowSpec (the page with the row filled in and no ornament),
// createOrnament (a new SurfLine; the caller owns it) and createGui (the
// editor window; null when it cannot be created).
LUMBRA_PAGE_GLUE(kInstrument, kPage, SurfLine)

}  // namespace moorspindrift
