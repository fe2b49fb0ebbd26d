// The night instrument's editor page: its window spec template and the
// header ornament, a starry sky over a dark treeline with a ripple rising
// for every call that starts.
//
// Threads: the page and tables are constants; a NightSky belongs to the
// window that draws it (its drawing thread only).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/instrument_page.h"
#include "gui/window.h"
#include "vesperhymn/instrument.h"

namespace vesperhymn {

inline constexpr size_t kPanelCount = 11;
inline constexpr int kStripCount = 6;

extern const lumbra::PanelSpec kPanelSpecs[kPanelCount];
extern const lumbra::MixerStrip kMixerStrips[kStripCount];
// The page: titles, nouns, palette, panels, rows, size and strips. The
// glue below fills in the version and the parameter table from the row.
extern const lumbra::WindowSpec kPage;

// The header ornament. A new one has no ripple and idleCount 100.
class NightSky : public lumbra::HeaderOrnament {
public:
    struct Ripple {
        double x = 0, y = 0;   // centre, pixels
        double radius = 0;     // pixels
        double speed = 0;      // fraction of the header width per frame
        double strength = 0;   // 1 for a call, 0.3 idle
    };
    static constexpr int kRipples = 24;

    ~NightSky() override = default;
    // True on a frame where the counter moved, else while a ripple lives.
    bool animating(uint32_t eventCounter) const override;
    // Nothing is drawn (and nothing advances) for a header of 1 pixel or less.
    void draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) override;

    Ripple ripples[kRipples];
    int32_t rippleCount = 0;
    uint32_t lastCounter = 0;  // the event counter last seen
    uint32_t frameTick = 0;
    int32_t idleCount = 100;

private:
    // Appends ripple number j; with 24 alive the oldest goes first.
    void addRipple(uint32_t j, double width, double height, double strength);
};

// windowSpec (the page with the row filled in and no ornament),
// createOrnament (a new NightSky; the caller owns it) and createGui (the
// editor window; null when it cannot be created).
LUMBRA_PAGE_GLUE(kInstrument, kPage, NightSky)

}  // namespace vesperhymn
