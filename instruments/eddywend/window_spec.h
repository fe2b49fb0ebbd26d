// The river instrument's editor page: its window spec template and the
// header ornament, seven slow flow lines and a ripple spreading out for each
// new dabble.
//
// Threads: the page and tables are constants; a Run belongs to the window
// that draws it (its drawing thread only).
#pragma once

#include <cstddef>
#include <cstdint>

#include "eddywend/instrument.h"
#include "gui/instrument_page.h"
#include "gui/window.h"

namespace eddywend {

inline constexpr size_t kPanelCount = 8;
inline constexpr int kStripCount = 5;

extern const lumbra::PanelSpec kPanelSpecs[kPanelCount];
extern const lumbra::MixerStrip kMixerStrips[kStripCount];
// The page: titles, nouns, palette, panels, rows, size and strips. The
// glue below fills in the version and the parameter table from the row.
extern const lumbra::WindowSpec kPage;

// The header ornament. It always wants frames: the flow lines never stop.
class Run : public lumbra::HeaderOrnament {
public:
    static constexpr int kRipples = 12;
    static constexpr int kMostNewRipples = 3;  // per frame, however many dabbles came

    struct Ripple {
        double x = 0, y = 0, radius = 0, growth = 0, life = 0;  // idle while life <= 0
    };

    ~Run() override = default;
    bool animating(uint32_t eventCounter) const override;
    void draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) override;

    // Where the ripple of dabble number `n` starts across (0..1) and how far
    // down (0..1, also its growth share); depends on n alone, so every window
    // on a layer draws the same ripples.
    static void rippleHash(uint32_t n, double& across, double& down);

    Ripple ripples[kRipples];
    int32_t next = 0;
    uint32_t lastCounter = 0;
    double time = 0;
};

// windowSpec (the page with the row filled in and no ornament),
// createOrnament (a new Run; the caller owns it) and createGui (the editor
// window; null when it cannot be created).
LUMBRA_PAGE_GLUE(kInstrument, kPage, Run)

}  // namespace eddywend
