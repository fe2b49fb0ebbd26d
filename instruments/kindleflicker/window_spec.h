// The fire instrument's editor page: its window spec template and the
// header ornament, eleven flame tongues that breathe with the activity and
// embers that fly up whenever the event counter moves.
//
// Threads: the page and tables are constants; a Blaze belongs to the window
// that draws it (its drawing thread only) and never touches the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/instrument_page.h"
#include "gui/window.h"
#include "kindleflicker/instrument.h"

namespace kindleflicker {

inline constexpr size_t kPanelCount = 8;
inline constexpr int kStripCount = 5;

extern const lumbra::PanelSpec kPanelSpecs[kPanelCount];
extern const lumbra::MixerStrip kMixerStrips[kStripCount];
// The page: titles, nouns, palette, panels, rows, size and strips. The
// glue below fills in the version and the parameter table from the row.
extern const lumbra::WindowSpec kPage;

// The header ornament. A new one is all zeros: no embers alive, counter 0,
// phase 0.
class Blaze : public lumbra::HeaderOrnament {
public:
    static constexpr int kEmbers = 24;
    static constexpr int kFlames = 11;
    // Embers born in one frame, however far the counter moved.
    static constexpr uint32_t kNewEmbersPerFrame = 3;

    struct Ember {
        double x, y;
        double rise;    // pixels per frame upward
        double drift;   // pixels per frame sideways
        double radius;
        double life;    // 1 at birth, drawn while above 0
        double fade;    // life lost per frame
    };

    ~Blaze() override = default;
    // The flames move on every frame, so the header always wants one.
    bool animating(uint32_t eventCounter) const override;
    void draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) override;

    Ember embers[kEmbers] = {};
    int32_t nextEmber = 0;     // the ring slot the next ember takes
    uint32_t lastCounter = 0;  // the event counter seen at the last frame
    double phase = 0;          // the flames' animation time
};

// windowSpec (the page with the row filled in and no ornament),
// createOrnament (a new, zeroed Blaze; the caller owns it) and createGui
// (the editor window; null when it cannot be created).
LUMBRA_PAGE_GLUE(kInstrument, kPage, Blaze)

}  // namespace kindleflicker
