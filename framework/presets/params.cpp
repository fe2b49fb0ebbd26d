#include "framework/presets/params.h"

#include "framework/presets/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumbra {

namespace {

// Lower-case an ASCII letter; every other byte stays as it is, so the
// comparisons below never depend on the process locale.
inline char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoreAsciiCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (asciiLower(*a) != asciiLower(*b)) return false;
        if (*a == '\0') return true;
    }
}

inline bool unitIs(const ParamDesc& row, const char* unit) {
    return row.unit != nullptr && std::strcmp(row.unit, unit) == 0;
}

// The larger of min and v, then the smaller of max and that. A NaN never
// survives: it lands on the bottom of the range.
inline double clampToRange(const ParamDesc& row, double v) {
    if (std::isnan(v)) return row.min;
    double r = v < row.min ? row.min : v;
    return r > row.max ? row.max : r;
}

inline double logReal(const ParamDesc& row, double position) {
    return row.logMin * std::pow(row.logMax / row.logMin, position);
}

inline double logPosition(const ParamDesc& row, double real) {
    if (!(real > 0.0)) return 0.0;  // also catches NaN
    return std::log(real / row.logMin) / std::log(row.logMax / row.logMin);
}

// floor(v + 0.5) as an int, saturated so that the conversion is defined
// even for rows with enormous ranges.
inline int roundHalfUpToInt(double v) {
    double n = std::floor(v + 0.5);
    if (!(n >= -2147483648.0)) return -2147483647 - 1;
    if (n > 2147483647.0) return 2147483647;
    return static_cast<int>(n);
}

// `v` with `decimals` fixed decimals in the C locale's form, a space and
// `unit`: the length of the whole text, which fits when it is less than size.
int numberAndUnit(char* buf, uint32_t size, double v, int decimals, const char* unit) noexcept {
    char number[400];  // any double in full with a few decimals
    if (cFixed(number, sizeof number, v, decimals) >= static_cast<int>(sizeof number)) return -1;
    return std::snprintf(buf, size, "%s %s", number, unit);
}

}  // namespace

const ParamDesc* paramByIdIn(const ParamDesc* table, uint32_t count, uint32_t id) noexcept {
    if (table == nullptr || id >= count) return nullptr;
    const ParamDesc* row = &table[id];
    return row->id == id ? row : nullptr;
}

const ParamDesc* paramByKeyIn(const ParamDesc* table, uint32_t count, const char* key) noexcept {
    if (table == nullptr || key == nullptr || count == 0) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        if (table[i].key != nullptr && std::strcmp(table[i].key, key) == 0) return &table[i];
    }
    return nullptr;
}

double paramToReal(const ParamDesc& row, double stored) noexcept {
    const double v = clampToRange(row, stored);
    switch (row.kind) {
        case ParamKind::Log:
            return logReal(row, v);
        case ParamKind::Integer:
        case ParamKind::Choice:
            return std::floor(v + 0.5);
        default:
            return v;
    }
}

double realToParam(const ParamDesc& row, double real) noexcept {
    const double v = row.kind == ParamKind::Log ? logPosition(row, real) : real;
    return clampToRange(row, v);
}

bool paramValueToText(const ParamDesc& row, double stored, char* buf, uint32_t size) noexcept {
    if (buf == nullptr || size == 0) return false;
    const double v = clampToRange(row, stored);
    const char* unit = row.unit != nullptr ? row.unit : "";
    int len = 0;

    switch (row.kind) {
        case ParamKind::Log: {
            const double real = logReal(row, v);
            // Rounding may carry a value across a decimal boundary (99.996
            // rounds to 100, 999.6 to 1000); repeat on the rounded value until
            // it settles so the decimals match the number actually shown.
            double x = real;
            double lastX = x;
            int decimals = 2;
            double shown = x;
            for (int pass = 0; pass < 4; ++pass) {
                double rescaled;
                if (x >= 1000.0) {
                    decimals = 2;
                    shown = std::round(x * 0.001 * 100.0) / 100.0;
                    rescaled = 1000.0 * shown;
                } else {
                    decimals = x >= 100.0 ? 0 : (x >= 10.0 ? 1 : 2);
                    const double scale = decimals == 0 ? 1.0 : (decimals == 1 ? 10.0 : 100.0);
                    shown = std::round(x * scale) / scale;
                    rescaled = shown;
                }
                lastX = x;
                if (rescaled == x) break;
                x = rescaled;
            }
            char scaledUnit[16];
            const char* shownUnit = unit;
            if (lastX >= 1000.0) {
                if (std::strcmp(unit, "ms") == 0) {
                    shownUnit = "s";
                } else {
                    std::snprintf(scaledUnit, sizeof scaledUnit, "k%s", unit);
                    shownUnit = scaledUnit;
                }
            }
            len = numberAndUnit(buf, size, shown, decimals, shownUnit);
            break;
        }
        case ParamKind::Percent:
            len = numberAndUnit(buf, size, v * 100.0, 1, "%");
            break;
        case ParamKind::Integer: {
            const int n = roundHalfUpToInt(v);
            len = std::snprintf(buf, size, "%d%s%s", n, unit[0] != '\0' ? " " : "", unit);
            break;
        }
        case ParamKind::Choice: {
            const int n = roundHalfUpToInt(v);
            const uint32_t index = n < 0 ? 0u : static_cast<uint32_t>(n);
            const char* label = "?";
            if (row.labels != nullptr && index < row.labelCount && row.labels[index] != nullptr)
                label = row.labels[index];
            len = std::snprintf(buf, size, "%s", label);
            break;
        }
        default:
            if (v <= -59.95 && std::strcmp(unit, "dB") == 0)
                len = std::snprintf(buf, size, "%s", "-inf dB");
            else
                len = numberAndUnit(buf, size, v, 2, unit);
            break;
    }
    return len > 0 && static_cast<uint32_t>(len) < size;
}

bool paramTextToValue(const ParamDesc& row, const char* text, double* out) noexcept {
    if (text == nullptr || out == nullptr) return false;

    if (row.kind == ParamKind::Choice && row.labels != nullptr) {
        for (uint32_t i = 0; i < row.labelCount; ++i) {
            if (row.labels[i] != nullptr && equalsIgnoreAsciiCase(text, row.labels[i])) {
                *out = clampToRange(row, static_cast<double>(i));
                return true;
            }
        }
    }

    // A decimal comma reads as the point; a comma beside a point, or two
    // commas, would read as some other number and is refused.
    char withPoint[256];
    switch (typedDecimalComma(text, withPoint, sizeof withPoint)) {
        case TypedComma::Refused:
            return false;
        case TypedComma::Decimal:
            text = withPoint;
            break;
        case TypedComma::Plain:
            break;
    }

    char* end = nullptr;
    double x = cStrtod(text, &end);
    if (end == text) return false;
    if (std::isnan(x)) return false;
    if (std::isinf(x)) {
        // "-inf dB" is how a dB row shows its bottom, so typing it back
        // means the minimum; any other infinity is refused.
        if (!(x < 0.0 && unitIs(row, "dB"))) return false;
    }

    const char* p = end;
    while (*p == ' ') ++p;
    const char suffix = asciiLower(*p);
    const char next = suffix != '\0' ? p[1] : '\0';
    if (suffix == 'm') {
        if (unitIs(row, "s") && (next == 's' || next == 'S'))
            x *= 0.001;  // milliseconds typed on a seconds row
        else if (unitIs(row, "km") && next != 'i')
            x *= 0.001;  // metres, not miles, typed on a kilometre row
    } else if (suffix == 'k') {
        if (!unitIs(row, "km")) x *= 1000.0;
    } else if (suffix == 's') {
        if (unitIs(row, "ms")) x *= 1000.0;  // seconds typed on a milliseconds row
    }

    if (row.kind == ParamKind::Percent)
        x *= 0.01;
    else if (row.kind == ParamKind::Log)
        x = logPosition(row, x);

    *out = clampToRange(row, x);
    return true;
}

void defaultReals(const ParamDesc* table, uint32_t count, double* real) noexcept {
    for (uint32_t i = 0; i < count; ++i) real[i] = paramToReal(table[i], table[i].defaultValue);
}

}  // namespace lumbra
