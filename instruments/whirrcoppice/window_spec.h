// The insect instrument's editor page: its window spec template and the
// header ornament, a drifting cloud of dots with a dart for every flyby.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/window.h"

namespace whirrcoppice {

inline constexpr size_t kPanelCount = 9;
inline constexpr int kStripCount = 5;

extern const lumbra::PanelSpec kPanelSpecs[kPanelCount];
extern const lumbra::MixerStrip kMixerStrips[kStripCount];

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

// The template with the parameter table filled in and no ornament.
lumbra::WindowSpec windowSpec();
// A new, zeroed ornament; the caller owns it.
lumbra::HeaderOrnament* createOrnament();
// The instrument's editor window; null when it cannot be created.
lumbra::Gui* createGui(lumbra::GuiDelegate& delegate);

}  // namespace whirrcoppice
