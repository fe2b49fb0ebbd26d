// The insect instrument's editor page: its window spec template and the
// header ornament, a drifting cloud of dots with a dart for every flyby.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/instrument_page.h"
#include "gui/window.h"
#include "whirrcoppice/instrument.h"

namespace whirrcoppice {

inline constexpr size_t kPanelCount = 9;
inline constexpr int kStripCount = 5;

extern const lumbra::PanelSpec kPanelSpecs[kPanelCount];
extern const lumbra::MixerStrip kMixerStrips[kStripCount];
// The page: titles, nouns, palette, panels, rows, size and strips. The
// glue below fills in the version and the parameter table from the row.
extern const lumbra::WindowSpec kPage;

// The header ornament. A new one is all zeros: no dart alive.
class Swarm : public lumbra::HeaderOrnament {
public:
    struct Dart {
        double x = 0;      // pixels
        double y = 0;      // fraction of the header height
        double vx = 0;     // pixels per frame
        double size = 0;   // 0..1
        double slope = 0;
        double life = 0;   // 1 -> 0
        double fade = 0;   // life lost per frame
    };

    static constexpr int kDarts = 8;

    // Per-dot constants, indexed by dot number mod 17: orbit size, place
    // across the header and height in it.
    static constexpr double mSpread[17] = {0.42, 0.87, 0.21, 0.64, 0.09, 0.95, 0.53, 0.31, 0.76,
                                           0.17, 0.6,  0.88, 0.05, 0.49, 0.72, 0.26, 0.93};
    static constexpr double mCentre[17] = {0.06, 0.53, 0.19, 0.78, 0.35, 0.91, 0.11, 0.64, 0.27,
                                           0.83, 0.44, 0.02, 0.71, 0.15, 0.58, 0.97, 0.39};
    static constexpr double mHeight[17] = {0.32, 0.71, 0.14, 0.88, 0.47, 0.25, 0.63, 0.06, 0.79,
                                           0.41, 0.95, 0.19, 0.55, 0.84, 0.11, 0.68, 0.37};

    ~Swarm() override = default;
    // The cloud drifts on every frame, so the header always wants one.
    bool animating(uint32_t eventCounter) const override;
    void draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) override;

    // Spawns the darts for a change of the event counter (as draw does
    // before drawing); the header is `width` pixels wide.
    void spawnFor(uint32_t eventCounter, double width);
    // Puts the dart of event number e into the next slot.
    void spawnDart(uint32_t e, double width);

    Dart darts[kDarts];
    int32_t nextDart = 0;
    uint32_t lastCounter = 0;
    double time = 0;
};

// windowSpec (the page with the row filled in and no ornament),
// createOrnament (a new, zeroed Swarm; the caller owns it) and createGui
// (the editor window; null when it cannot be created).
LUMBRA_PAGE_GLUE(kInstrument, kPage, Swarm)

}  // namespace whirrcoppice
