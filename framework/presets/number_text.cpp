#include "framework/presets/number_text.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace lumbra {

namespace {

// The C locale as an object of its own: strtod_l reads through it and never
// through the process's or the thread's locale. newlocale of "C" does not
// fail in glibc (it hands out the built-in C locale).
locale_t cLocale() noexcept {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// Copies the `n` characters at `text` into `buf`: as much as fits, always
// terminated when size > 0.
int put(char* buf, std::size_t size, const char* text, std::size_t n) noexcept {
    if (size > 0) {
        const std::size_t kept = n < size ? n : size - 1;
        std::memcpy(buf, text, kept);
        buf[kept] = '\0';
    }
    return static_cast<int>(n);
}

// to_chars writes what printf writes in the C locale, "nan", "-nan" and
// "inf" included. 1e308 in full with 340 decimals fits in this.
constexpr std::size_t kScratch = 720;
constexpr int kMaxDecimals = 340;

}  // namespace

double cStrtod(const char* text, char** end) noexcept { return ::strtod_l(text, end, cLocale()); }

int cFixed(char* buf, std::size_t size, double v, int decimals) noexcept {
    char scratch[kScratch];
    const int d = decimals < 0 ? 6 : (decimals > kMaxDecimals ? kMaxDecimals : decimals);
    const auto r = std::to_chars(scratch, scratch + sizeof scratch, v, std::chars_format::fixed, d);
    return put(buf, size, scratch, static_cast<std::size_t>(r.ptr - scratch));
}

int cGeneral(char* buf, std::size_t size, double v, int digits) noexcept {
    char scratch[kScratch];
    const int d = digits < 0 ? 6 : (digits > kMaxDecimals ? kMaxDecimals : digits);
    const auto r = std::to_chars(scratch, scratch + sizeof scratch, v, std::chars_format::general, d);
    return put(buf, size, scratch, static_cast<std::size_t>(r.ptr - scratch));
}

TypedComma typedDecimalComma(const char* text, char* buf, std::size_t size) noexcept {
    if (text == nullptr) return TypedComma::Plain;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;  // the white space strtod passes over
    if (*p == '+' || *p == '-') ++p;
    const char* comma = nullptr;
    int commas = 0, points = 0;
    for (; digit(*p) || *p == '.' || *p == ','; ++p) {
        if (*p == '.') ++points;
        if (*p == ',') {
            ++commas;
            comma = p;
        }
    }
    if (commas == 0) return TypedComma::Plain;
    if (commas > 1 || points > 0) return TypedComma::Refused;
    if (comma == text || !digit(comma[-1]) || !digit(comma[1])) return TypedComma::Plain;
    const std::size_t length = std::strlen(text);
    if (buf == nullptr || length >= size) return TypedComma::Refused;
    std::memcpy(buf, text, length + 1);
    buf[comma - text] = '.';
    return TypedComma::Decimal;
}

}  // namespace lumbra
