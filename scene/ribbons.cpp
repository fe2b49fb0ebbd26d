// The scene page's header ornament: a slowly drifting ribbon per active
// layer, in its type's colour, swinging and brightening with its level.
#include <algorithm>
#include <cmath>

#include "scene/layers.h"
#include "scene/scene_window_class.h"

namespace lumbrascene {

void Ribbons::draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) {
    time += 0.035;
    int n = 0;
    for (int s = 0; s < 36; ++s)
        if (delegate->layerActive(s)) ++n;
    if (n == 0) return;
    // Faint, thin and moving every frame across the whole width: mitred
    // joins (points 8 units apart on a gentle curve) and the fast
    // rasteriser look the same here and take the ribbons from most of a
    // tick's time to under half of it.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
    int k = 0;
    for (int s = 0; s < 36; ++s) {
        if (!delegate->layerActive(s)) continue;
        float left = 0, right = 0;
        delegate->layerPeaks(s, left, right);
        const double p = std::max(left, right);
        const double lv = p <= 1e-5 ? 0.0 : std::clamp((20 * std::log10(p) + 60) / 60, 0.0, 1.0);
        const double a = 2 + 10 * lv;
        const double alpha = 0.1 + 0.22 * lv;
        const double yc = (0.2 + 0.6 * (k + 0.5) / n) * ctx.height;
        const double f = 0.006 + 0.002 * (s % 5);
        const double v = 0.6 + 0.15 * (s % 7);
        const double phi = 1.7 * s;
        lumbra::setColour(cr, layerType(s / 4).colour, alpha);
        cairo_set_line_width(cr, 1.2);
        cairo_new_path(cr);
        bool first = true;
        for (double x = 0; x <= ctx.width + 8; x += 8) {
            const double u = f * x;
            const double w = v * time;
            const double y = yc + a * std::sin(u + w + phi) + 0.4 * a * std::sin(2.3 * u - 0.7 * w);
            if (first)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
            first = false;
        }
        cairo_stroke(cr);
        ++k;
    }
}

}  // namespace lumbrascene
