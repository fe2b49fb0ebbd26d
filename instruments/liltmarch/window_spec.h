// The bird instrument's editor page: its window spec template and the
// header ornament, a scrolling sonogram with one stroke per sung syllable.
//
// Threads: the page and tables are constants; a Sonogram belongs to the
// window that draws it (its drawing thread only).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/instrument_page.h"
#include "gui/window.h"
#include "liltmarch/instrument.h"

namespace liltmarch {

inline constexpr size_t kPanelCount = 9;
inline constexpr int kStripCount = 4;

extern const lumbra::PanelSpec kPanelSpecs[kPanelCount];
extern const lumbra::MixerStrip kMixerStrips[kStripCount];
// The page: titles, nouns, palette, panels, rows, size and strips. The
// glue below fills in the version and the parameter table from the row.
extern const lumbra::WindowSpec kPage;

// One stroke of the sonogram: a two-segment line from (x, y0) through
// (x + length / 2, y1) to (x + length, y2).
struct SonogramMark {
    double x = 0, y0 = 0, y1 = 0, y2 = 0;
    double length = 0, lineWidth = 0, alpha = 0;
};

// The header ornament: every syllable the engine starts enters at the right
// edge as a bright stroke (up to four a frame), scrolls across in 110
// frames and dims to a resting 0.22; a quiet instrument keeps a few faint
// strokes drifting by. Its shapes come from lowbias32 of a serial number.
class Sonogram : public lumbra::HeaderOrnament {
public:
    static constexpr int kMarks = 64;
    static constexpr uint32_t kQuietSerial = 5369127;
    static constexpr double kRestingAlpha = 0.22;
    static constexpr double kFade = 0.985;

    ~Sonogram() override = default;
    // True while the counter has moved since the last frame or a mark lives.
    bool animating(uint32_t eventCounter) const override;
    // Nothing is drawn (and nothing changes) for a header of 1 pixel or less
    // either way.
    void draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) override;

    // Appends the mark of `serial` at `x`, dropping the oldest when all 64 live.
    void addMark(uint32_t serial, double x, double alpha, double width, double height);

    SonogramMark marks[kMarks];  // the first markCount are live, oldest first
    int32_t markCount = 0;
    uint32_t lastCounter = 0;    // the event counter seen at the last frame
    uint8_t seeded = 0;          // the first frame has been drawn
    uint32_t idleFrames = 0;     // frames with no event and fewer than 7 marks
    uint32_t idleSerial = 100;   // the next quiet mark's serial offset
};

// windowSpec (the page with the row filled in and no ornament),
// createOrnament (a new Sonogram; the caller owns it) and createGui (the
// editor window; null when it cannot be created).
LUMBRA_PAGE_GLUE(kInstrument, kPage, Sonogram)

}  // namespace liltmarch
