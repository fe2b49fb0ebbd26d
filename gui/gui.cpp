// Plugin window: the drawing and text helpers every window file uses, the
// table lookups and the window factory.
#include "gui/gui.h"

#include <algorithm>
#include <cstring>

#include "gui/gui_internal.h"

namespace lumbra {

using guidetail::kPi;

namespace {

// Length of the well-formed UTF-8 sequence starting at s[i] (n bytes in
// all), or 0 when the bytes there do not form one.
size_t utf8SequenceAt(const unsigned char* s, size_t i, size_t n) {
    const unsigned char c = s[i];
    if (c < 0x80) return 1;
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > n) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return len;
}

// Text keeps its shape at every window scale: metrics hinted at device
// pixels would round each advance at the scaled size, so at 75 % a label's
// letters drift apart, and outlines hinted under a scale change width with
// it. Advances are therefore never hinted, and outlines only at scale 1.
void selectFont(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const bool scaled = m.xx != 1.0 || m.yy != 1.0 || m.xy != 0.0 || m.yx != 0.0;
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    if (scaled) cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

const char* safeUtf8(const char* text, std::string& scratch) {
    if (!text) return "";
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const size_t n = std::strlen(text);
    size_t i = 0;
    while (i < n) {
        const size_t len = utf8SequenceAt(s, i, n);
        if (len == 0) break;
        i += len;
    }
    if (i == n) return text;
    scratch.assign(text, i);
    while (i < n) {
        const size_t len = utf8SequenceAt(s, i, n);
        if (len == 0) {
            scratch.push_back('?');
            ++i;
        } else {
            scratch.append(text + i, len);
            i += len;
        }
    }
    return scratch.c_str();
}

size_t utf8CutLength(const char* text, size_t len) {
    if (!text) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < len) {
        const unsigned char c = s[i];
        size_t need = 1;
        if (c >= 0xC2 && c <= 0xDF) need = 2;
        else if (c >= 0xE0 && c <= 0xEF) need = 3;
        else if (c >= 0xF0 && c <= 0xF4) need = 4;
        if (need > 1) {
            // A lead byte whose continuation bytes run past the end starts
            // an incomplete character: cut before it.
            size_t k = 1;
            while (k < need && i + k < len && (s[i + k] & 0xC0) == 0x80) ++k;
            if (k < need && i + k >= len) return i;
            i += k;
        } else {
            ++i;
        }
    }
    return len;
}

bool appendTypedText(std::string& field, const char* text, int length, size_t limit) {
    if (!text || length <= 0) return false;
    const int n = length > 31 ? 31 : length;
    // Printable bytes only, then whole, well-formed characters only.
    char chunk[32];
    size_t count = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 0x1F || c == 0x7F) continue;
        chunk[count++] = static_cast<char>(c);
    }
    const auto* s = reinterpret_cast<const unsigned char*>(chunk);
    size_t i = 0;
    while (i < count) {
        const size_t len = utf8SequenceAt(s, i, count);
        if (len == 0) {
            ++i;
            continue;
        }
        if (field.size() + len <= limit) field.append(chunk + i, len);
        i += len;
    }
    return count > 0;
}

void drawText(cairo_t* cr, double x, double y, const char* text, double size, bool bold,
              Align align) {
    std::string scratch;
    const char* t = safeUtf8(text, scratch);
    selectFont(cr, size, bold);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, t, &ext);
    double px = x;
    if (align == Align::Centre) px = x - (ext.x_bearing + ext.width / 2);
    else if (align == Align::Right) px = x - (ext.x_bearing + ext.width);
    cairo_move_to(cr, px, y);
    cairo_show_text(cr, t);
}

double textWidth(cairo_t* cr, const char* text, double size, bool bold) {
    std::string scratch;
    const char* t = safeUtf8(text, scratch);
    selectFont(cr, size, bold);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, t, &ext);
    return ext.width;
}

std::string helpLineText(cairo_t* cr, const std::string& text, double maxWidth, double size) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            line += text[i];
            continue;
        }
        size_t next = i + 1;
        while (next < text.size() && blank(text[next])) ++next;
        if (next >= text.size() || text[next] == '\n') break;  // a blank line ends the paragraph
        while (!line.empty() && blank(line.back())) line.pop_back();
        line += ' ';
        i = next - 1;
    }
    while (!line.empty() && blank(line.back())) line.pop_back();
    if (textWidth(cr, line.c_str(), size, false) <= maxWidth) return line;

    static const char* const kEllipsis = "\xE2\x80\xA6";
    std::string best = kEllipsis;
    for (size_t end = line.find(' '); end != std::string::npos; end = line.find(' ', end + 1)) {
        size_t cut = end;
        while (cut > 0 && blank(line[cut - 1])) --cut;
        if (cut == 0) continue;
        const std::string candidate = line.substr(0, cut) + kEllipsis;
        if (textWidth(cr, candidate.c_str(), size, false) > maxWidth) break;
        best = candidate;
    }
    return best;
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void fillTriangle(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2) {
    cairo_new_path(cr);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void setColour(cairo_t* cr, const Rgb& c, double alpha) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void upperAscii(const char* text, char* out, size_t size) {
    if (!out || size == 0) return;
    size_t i = 0;
    if (text) {
        for (; text[i] && i + 1 < size; ++i) {
            char c = text[i];
            out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    out[i] = '\0';
}

std::string PluginWindow::shelfLabel(const std::string& name) {
    if (name.empty()) return "Unfiled";
    std::string out = name;
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

// ---------------------------------------------------------------------------
// Lookups

bool PluginWindow::hasStrips() const { return spec.strips != nullptr && spec.stripCount > 0; }

const ParamDesc* PluginWindow::paramRow(uint32_t id) const {
    if (!spec.params || id >= spec.paramCount) return nullptr;
    return &spec.params[id];
}

const ParamDesc* PluginWindow::usableParam(int id) const {
    return paramRow(static_cast<uint32_t>(id));
}

// ---------------------------------------------------------------------------
// Factory

Gui* createWindow(GuiDelegate& delegate, const WindowSpec& spec) {
    auto* window = new PluginWindow(delegate, spec);
    if (!window->open()) {
        delete window;
        return nullptr;
    }
    return window;
}

}  // namespace lumbra
