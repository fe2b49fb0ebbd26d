// The thunder instrument's editor page: its window spec template and the
// header ornament, a lightning bolt that flares and fades each time the
// engine lights a flash. The scene shows the page as the thunder layer's
// page and hands the ornament the layer's flash counter.
//
// Threads: the page and tables are constants; a Lightning belongs to the
// window that draws it (its drawing thread only).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/instrument_page.h"
#include "gui/window.h"
#include "pealtumble/instrument.h"

namespace pealtumble {

inline constexpr size_t kPanelCount = 10;
inline constexpr int kStripCount = 4;

extern const lumbra::PanelSpec kPanelSpecs[kPanelCount];
extern const lumbra::MixerStrip kMixerStrips[kStripCount];
// The page: titles, nouns, palette, panels, rows, size and strips. The
// glue below fills in the version and the parameter table from the row.
extern const lumbra::WindowSpec kPage;

// The header ornament. A new one is all zeros.
class Lightning : public lumbra::HeaderOrnament {
public:
    static constexpr int kBoltFrames = 24;

    ~Lightning() override = default;
    // True while a bolt is fading, or when the counter has moved on.
    bool animating(uint32_t eventCounter) const override;
    // One frame of the bolt's fade. A counter that moved since the last
    // frame (by one flash or several) starts one new bolt seeded with it.
    void draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) override;

    uint32_t lastCounter = 0;  // the event counter of the last bolt
    uint32_t boltSeed = 0;     // the counter value that started the current bolt
    int32_t framesLeft = 0;    // frames of the current bolt still to draw after this one
};

// windowSpec (the page with the row filled in and no ornament),
// createOrnament (a new, zeroed Lightning; the caller owns it) and
// createGui (the editor window; null when it cannot be created).
LUMBRA_PAGE_GLUE(kInstrument, kPage, Lightning)

}  // namespace pealtumble
