// Envelope shapes: the picture of an envelope's four stages, computed from
// its parameter values as the one-pole stages they drive, fitted to a
// rectangle, and drawn with the hovered stage highlighted.
#include <algorithm>
#include <cmath>

#include "scene/window/scene_window_class.h"

namespace lumbrascene {

namespace {

// Runs from 0 at t = 0 to 1 at t = 1 along an exponential: positive c rises fast at first,
// negative c slowly. Near c = 0 the quotient becomes 0/0, so the straight line it tends to is
// returned.
float bend(float t, float c) {
    if (std::fabs(c) < 0.001f) return t;
    return (1.0f - std::exp(-c * t)) / (1.0f - std::exp(-c));
}

// The bend a curve setting u (-1..1) gives a stage whose one-pole shape has
// natural bend n: 0 keeps the natural shape, +-1 reach the limit of +-12.
float curvedBend(float n, float u) {
    if (u == 0.0f) return n;
    // p0 is the height bend() reaches at t = 0.5 for bend n. The setting moves that midpoint
    // linearly towards a limit, and the last line turns it back into a bend: n = log 6 gives p0 =
    // 0.710, u = -0.5 gives p = 0.356, so the result is about -1.18. A NaN setting counts as -1.
    const float p0 = 1.0f / (1.0f + std::exp(-n / 2.0f));
    const float p = u > 0.0f ? p0 + (0.9975274f - p0) * u : p0 + (p0 - 0.0024725795f) * (std::isnan(u) ? -1.0f : u);
    if (p < 0.0024725795f) return -12.000035f;
    if (p > 0.9975274f) return 12.000035f;
    return 2.0f * std::log(p / (1.0f - p));
}

// Width grows with the logarithm of the length L, so short stages stay visible beside long ones:
// with W = 200, L = 0.1 gives about 17.5 and L = 60 gives 54. The floor of 9 applies even at L =
// 0.
double stageWidth(double L, double W) {
    return std::max(9.0, 0.27 * W * std::log(1 + L / 0.005) / 9.392745258631441);
}

}  // namespace

// t is the share of the stage, 0 to 1. Neighbouring stages meet at their ends: attack reaches 1,
// decay falls from there to sustain, release from sustain to 0.
double EnvShape::level(int stage, double t) const {
    const float ft = static_cast<float>(t);
    switch (stage) {
    case 0: return bend(ft, attackBend);
    case 1: return 1 + (sustain - 1) * bend(ft, decayBend);
    case 2: return sustain;
    default: return sustain * (1 - bend(ft, releaseBend));
    }
}

// A negative id in p marks a parameter the strip lacks: its stage gets no width, a missing sustain
// counts as 1 and a missing curve as 0.
EnvShape envShape(const lumbra::ParamDesc* table, const lumbra::GuiDelegate& values,
                  const StripParams& p, const lumbra::Rect& r) {
    const auto value = [&](int id) {
        const uint32_t u = static_cast<uint32_t>(id);
        return lumbra::paramToReal(table[u], values.guiParamValue(u));
    };
    EnvShape e;
    const double A = p.attack >= 0 ? value(p.attack) * 0.001 : 0;
    const double D = p.decay >= 0 ? value(p.decay) * 0.001 : 0;
    const double Rt = p.release >= 0 ? value(p.release) * 0.001 : 0;
    double S = 1;
    if (p.sustain >= 0) {
        const double v = value(p.sustain);
        // std::clamp would pass a NaN through into every later coordinate.
        S = std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0);
    }
    e.sustain = S;
    const auto curve = [&](int id) { return id >= 0 ? static_cast<float>(value(id)) : 0.0f; };

    double La = 0, Ld = 0, Lr = 0;
    if (p.attack >= 0) {
        // A one-pole rise aimed at 1.2 reaches 1 after log 6 = 1.79 time constants, here 0.4 A
        // each.
        La = A * 0.4f * 1.7917593f;
        e.attackBend = curvedBend(std::log(6.0f), curve(p.attackCurve));
    }
    if (p.decay >= 0) {
        const float fs = static_cast<float>(S);
        // Decay counts as finished 0.0001 above sustain: S = 0.5 gives q of about 5000, hence 8.5
        // time constants. At S = 1 q is 0, so the stage is left out.
        const float den = fs - (fs + 0.0001f);
        const float q = den != 0.0f ? (fs - 1.0f) / den : 0.0f;
        if (den != 0.0f && q > 1.0f) {
            const float nd = std::log(q);
            Ld = D * 0.35f * nd;
            e.decayBend = curvedBend(nd, curve(p.decayCurve));
        }
    }
    if (p.release >= 0 && S > 0) {
        // Release aims at -0.02 and ends at 0.0001, so S = 1 gives q of about 50.7 and 3.93 time
        // constants.
        const float q = (-0.02f - static_cast<float>(S)) / -0.0201f;
        if (q > 1.0f) {
            const float nr = std::log(q);
            Lr = Rt * 0.35f * nr;
            e.releaseBend = curvedBend(nr, curve(p.releaseCurve));
        }
    }
    const double W = r.w - 8;
    const double wa = p.attack >= 0 ? stageWidth(La, W) : 0;
    const double wd = Ld > 0 ? stageWidth(Ld, W) : 0;
    const double wr = Lr > 0 ? stageWidth(Lr, W) : 0;
    // Sustain takes whatever width the timed stages leave, possibly none.
    const double ws = std::max(0.0, W - wa - wd - wr);
    e.edges[0] = r.x + 4;
    e.edges[1] = e.edges[0] + wa;
    e.edges[2] = e.edges[1] + wd;
    e.edges[3] = e.edges[2] + ws;
    e.edges[4] = e.edges[3] + wr;
    e.baseY = r.y + r.h - 5;
    e.span = r.h - 11;
    return e;
}

namespace {

// Appends stage k of the outline, from its start point already on the path.
void stagePath(cairo_t* cr, const EnvShape& e, int k) {
    if (k == 2) {
        cairo_line_to(cr, e.edges[3], e.baseY - e.span * e.sustain);
        return;
    }
    // Starts at 1 because the caller has already placed the point for t = 0.
    for (int i = 1; i <= 28; ++i) {
        const double t = i / 28.0;
        cairo_line_to(cr, e.edges[k] + t * (e.edges[k + 1] - e.edges[k]),
                      e.baseY - e.span * e.level(k, t));
    }
}

void outline(cairo_t* cr, const EnvShape& e) {
    cairo_move_to(cr, e.edges[0], e.baseY);
    for (int k = 0; k < 4; ++k) stagePath(cr, e, k);
}

}  // namespace

void SceneWindow::drawEnvelope(cairo_t* cr, const lumbra::Rect& R, int slot, bool active) {
    const lumbra::Rgb* P = spec.palette;
    lumbra::roundedRect(cr, R.x, R.y, R.w, R.h, 3);
    lumbra::setColour(cr, P[lumbra::kWell]);
    cairo_fill(cr);
    const EnvShape e = envShape(spec.params, delegate, stripParams(slot), R);
    // Long stages may reach past the rectangle; keep them inside it.
    cairo_save(cr);
    cairo_rectangle(cr, R.x, R.y, R.w, R.h);
    cairo_clip(cr);
    lumbra::setColour(cr, P[lumbra::kTrack], 0.7);
    cairo_set_line_width(cr, 1);
    cairo_new_path(cr);
    const double zy = std::floor(e.baseY) + 0.5;
    cairo_move_to(cr, R.x + 3, zy);
    cairo_line_to(cr, R.x + R.w - 3, zy);
    cairo_stroke(cr);

    const lumbra::Rgb& c = active ? P[lumbra::kAccent] : P[lumbra::kDimText];
    cairo_new_path(cr);
    outline(cr, e);
    cairo_line_to(cr, e.edges[4], e.baseY);
    cairo_close_path(cr);
    lumbra::setColour(cr, c, 0.16);
    cairo_fill(cr);
    // The fill consumed the path, so the outline is built again, this time without the closing
    // edge along the base.
    outline(cr, e);
    lumbra::setColour(cr, c, active ? 0.9 : 0.5);
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);

    // The bounds on part keep edges[k + 1] within the five edges.
    if (hover.code == EnvSegment && hover.slot == slot && hover.part >= 0 && hover.part < 4) {
        const int k = hover.part;
        cairo_move_to(cr, e.edges[k], e.baseY - e.span * e.level(k, 0));
        stagePath(cr, e, k);
        lumbra::setColour(cr, P[lumbra::kBrightText], 0.95);
        cairo_set_line_width(cr, 2.2);
        cairo_stroke(cr);
        // Time runs linearly across a stage, so the level at t = 0.5 puts the dot exactly on the
        // curve.
        const double hx = (e.edges[k] + e.edges[k + 1]) / 2;
        const double hy = e.baseY - e.span * e.level(k, 0.5);
        cairo_new_path(cr);
        cairo_arc(cr, hx, hy, 3.6, 0, 2 * M_PI);
        lumbra::setColour(cr, P[lumbra::kWell]);
        cairo_fill_preserve(cr);
        lumbra::setColour(cr, c, 1);
        cairo_set_line_width(cr, 1.4);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

}  // namespace lumbrascene
