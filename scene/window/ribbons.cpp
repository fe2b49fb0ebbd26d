// The scene page's header ornament: a slowly drifting ribbon per active
// layer, in its type's colour, swinging and brightening with its level.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "scene/layers/host_params.h"
#include "scene/layers/layers.h"
#include "scene/window/scene_window_class.h"

namespace lumbrascene {

namespace {

// An image the ribbons can be written into directly: its pixels, the user to
// pixel scale and offset, and the clip as whole-pixel rectangles.
struct PixelTarget {
    unsigned char* data = nullptr;
    int stride = 0;
    double scale = 1;
    double dx = 0;
    double dy = 0;
    int rects = 0;
    int x0[8] = {}, y0[8] = {}, x1[8] = {}, y1[8] = {};
};

bool nearInteger(double v) { return std::fabs(v - std::round(v)) < 1e-6; }

// The ribbons are thin, faint and redrawn across the whole header on every
// tick, which makes cairo's stroker the better part of a tick's cost. On a
// plain image under a uniform scale, painted over, and clipped to a few
// whole-pixel rectangles (the window's own back buffer and still layer), they
// are written into the pixels here instead; anything else (recordings,
// groups, rotations, path clips) goes through cairo.
bool findPixelTarget(cairo_t* cr, PixelTarget& t) {
    cairo_surface_t* s = cairo_get_target(cr);
    if (cairo_get_group_target(cr) != s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        return false;
    const cairo_format_t format = cairo_image_surface_get_format(s);
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return false;
    double ox = 0, oy = 0, sx = 1, sy = 1;
    cairo_surface_get_device_offset(s, &ox, &oy);
    cairo_surface_get_device_scale(s, &sx, &sy);
    if (ox != 0 || oy != 0 || sx != 1 || sy != 1) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || std::fabs(m.xx - m.yy) > 1e-9) return false;
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    bool ok = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles <= 8;
    const int w = cairo_image_surface_get_width(s);
    const int h = cairo_image_surface_get_height(s);
    for (int i = 0; ok && i < list->num_rectangles; ++i) {
        const cairo_rectangle_t& r = list->rectangles[i];
        double ax = r.x, ay = r.y, bx = r.x + r.width, by = r.y + r.height;
        cairo_user_to_device(cr, &ax, &ay);
        cairo_user_to_device(cr, &bx, &by);
        ok = nearInteger(ax) && nearInteger(ay) && nearInteger(bx) && nearInteger(by);
        const int k = t.rects;
        t.x0[k] = std::clamp(static_cast<int>(std::lround(ax)), 0, w);
        t.y0[k] = std::clamp(static_cast<int>(std::lround(ay)), 0, h);
        t.x1[k] = std::clamp(static_cast<int>(std::lround(bx)), 0, w);
        t.y1[k] = std::clamp(static_cast<int>(std::lround(by)), 0, h);
        if (t.x0[k] < t.x1[k] && t.y0[k] < t.y1[k]) ++t.rects;
    }
    cairo_rectangle_list_destroy(list);
    if (!ok) return false;
    cairo_surface_flush(s);
    t.data = cairo_image_surface_get_data(s);
    t.stride = cairo_image_surface_get_stride(s);
    t.scale = m.xx;
    t.dx = m.x0;
    t.dy = m.y0;
    return t.data != nullptr;
}

// Paints one polyline of the given pixel half width in colour c at opacity
// alpha over the target. The ribbons are gentle curves (slopes well under
// one), so a pixel column is covered by the band of the segment its centre
// lies in, as thick across as the stroke's width measured upright: the
// pixel takes the share of its height inside the band (mitred joins then
// need no more, and no pixel is painted twice).
void paintRibbon(const PixelTarget& t, const double* px, const double* py, int count,
                 double halfWidth, const lumbra::Rgb& c, double alpha) {
    const uint32_t r8 = static_cast<uint32_t>(std::lround(255 * c.r));
    const uint32_t g8 = static_cast<uint32_t>(std::lround(255 * c.g));
    const uint32_t b8 = static_cast<uint32_t>(std::lround(255 * c.b));
    // The four channels (blue, red, green, alpha from the bottom) a byte
    // apart in one word, a byte of headroom above each, so that one multiply
    // blends them all.
    const uint64_t src = (uint64_t{255} << 48) | (uint64_t{g8} << 32) | (uint64_t{r8} << 16) | b8;
    constexpr uint64_t kLanes = 0x00ff00ff00ff00ffull;
    // Edges are placed to 1/256 of a pixel; the opacity is kept to 1/256
    // of a level.
    const int opacity = static_cast<int>(std::lround(alpha * 255 * 256));
    for (int r = 0; r < t.rects; ++r) {
        const int y0 = t.y0[r], y1 = t.y1[r];
        for (int i = 0; i + 1 < count; ++i) {
            const double ax = px[i], bx = px[i + 1];
            // Columns whose centre lies in [ax, bx).
            const int c0 = std::max(static_cast<int>(std::ceil(ax - 0.5)), t.x0[r]);
            const int c1 = std::min(static_cast<int>(std::ceil(bx - 0.5)), t.x1[r]);
            if (c0 >= c1) continue;
            const double m = (py[i + 1] - py[i]) / (bx - ax);
            const double half = halfWidth * std::sqrt(1 + m * m);
            // The band's upper and lower edge at the first column's centre,
            // and their step per column, in 1/256 pixel.
            const double top0 = 256 * (py[i] + m * (c0 + 0.5 - ax) - half);
            const double step = 256 * m;
            const int width = static_cast<int>(512 * half + 0.5);
            // Above the clip's top the band is cut a row above it, so that
            // the shifts below see no more negative than -256.
            const int topLimit = 256 * (y0 - 1);
            const double lowest = topLimit - width - 512.0;
            const double highest = 256.0 * (y1 + 1);
            for (int col = c0; col < c1; ++col) {
                // Kept within a few rows of the clip so the integer steps
                // stay small; rounded to the nearest 1/256.
                const double e = std::clamp(top0 + step * (col - c0), lowest, highest);
                const int edge = static_cast<int>(e + 0.5 + 16777216.0) - 16777216;
                const int bottom = edge + width;
                const int top = std::max(edge, topLimit);
                const int r0 = std::max(top >> 8, y0);
                const int r1 = std::min(((bottom - 1) >> 8) + 1, y1);
                if (r0 >= r1) continue;
                unsigned char* line = t.data + static_cast<ptrdiff_t>(r0) * t.stride;
                for (int row = r0; row < r1; ++row, line += t.stride) {
                    const int cover = std::min(bottom - 256 * row, 256) - std::max(top - 256 * row, 0);
                    const uint64_t a = static_cast<uint64_t>((cover * opacity + 32768) >> 16);
                    if (a == 0) continue;
                    uint32_t* p = reinterpret_cast<uint32_t*>(line) + col;
                    const uint64_t d = *p;
                    const uint64_t spread = (d | (d << 24)) & kLanes;
                    uint64_t v = src * a + spread * (255 - a) + 0x0080008000800080ull;
                    v = ((v + ((v >> 8) & kLanes)) >> 8) & kLanes;
                    *p = static_cast<uint32_t>(v | (v >> 24));
                }
            }
        }
    }
}

}  // namespace

void Ribbons::draw(cairo_t* cr, const lumbra::OrnamentContext& ctx) {
    time += 0.035;
    int n = 0;
    for (int s = 0; s < static_cast<int>(kSlotCount); ++s)
        if (delegate->layerActive(s)) ++n;
    if (n == 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, ctx.width, ctx.height);
    cairo_clip(cr);
    PixelTarget target;
    const bool direct = findPixelTarget(cr, target);
    bool painted = false;
    // Mitred joins (points 8 units apart on a gentle curve) and the fast
    // rasteriser look the same here as round joins and full antialiasing.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
    cairo_set_line_width(cr, 1.2);
    int k = 0;
    for (int s = 0; s < static_cast<int>(kSlotCount); ++s) {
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
        const lumbra::Rgb& colour = layerType(slotType(s)).colour;
        xs.clear();
        ys.clear();
        // Both sines step by a fixed angle from point to point: turned on
        // by one small rotation each, not evaluated afresh.
        const double w = v * time;
        const double d1 = 8 * f, d2 = 2.3 * 8 * f;
        const double c1 = std::cos(d1), s1 = std::sin(d1), c2 = std::cos(d2), s2 = std::sin(d2);
        double sinA = std::sin(w + phi), cosA = std::cos(w + phi);
        double sinB = std::sin(-0.7 * w), cosB = std::cos(-0.7 * w);
        for (double x = 0; x <= ctx.width + 8; x += 8) {
            xs.push_back(x);
            ys.push_back(yc + a * sinA + 0.4 * a * sinB);
            const double nA = sinA * c1 + cosA * s1, nB = sinB * c2 + cosB * s2;
            cosA = cosA * c1 - sinA * s1;
            cosB = cosB * c2 - sinB * s2;
            sinA = nA;
            sinB = nB;
        }
        // A step of 8 units rises at most about 2.6 (a full swing at the
        // fastest rate); painting by columns is kept to curves that gentle.
        bool gentle = true;
        for (size_t i = 1; i < ys.size(); ++i) gentle &= std::fabs(ys[i] - ys[i - 1]) <= 6;
        if (direct && gentle) {
            for (size_t i = 0; i < xs.size(); ++i) {
                xs[i] = target.scale * xs[i] + target.dx;
                ys[i] = target.scale * ys[i] + target.dy;
            }
            paintRibbon(target, xs.data(), ys.data(), static_cast<int>(xs.size()), 0.6 * target.scale,
                        colour, alpha);
            painted = true;
        } else {
            lumbra::setColour(cr, colour, alpha);
            cairo_new_path(cr);
            for (size_t i = 0; i < xs.size(); ++i) {
                if (i == 0)
                    cairo_move_to(cr, xs[i], ys[i]);
                else
                    cairo_line_to(cr, xs[i], ys[i]);
            }
            cairo_stroke(cr);
        }
        ++k;
    }
    if (painted) cairo_surface_mark_dirty(cairo_get_target(cr));
    cairo_restore(cr);
}

}  // namespace lumbrascene
