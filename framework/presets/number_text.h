// Numbers in text as the C locale writes and reads them (a decimal point,
// no digit grouping), whatever locale the host process has set. A plugin
// shares its host's process: a host that set LC_NUMERIC from a German or
// French desktop makes strtod stop at the point and snprintf write a comma,
// which would cut the fractions off every preset value read and write
// commas into every preset saved. Every number of a preset, a pack, a
// scene document or a value text goes through these instead.
//
// Thread rule: any thread. Nothing here allocates, locks or touches the
// process locale; cStrtod makes its C locale object once, on the first
// call (a function-local static), so call it once off the audio thread
// before relying on it there.
#pragma once

#include <cstddef>

namespace lumbra {

// strtod as the C locale reads: leading white space, a sign, decimal or
// hexadecimal digits with a point, an exponent, "inf"/"infinity"/"nan" in
// any case. `end` (when not null) gets the first character not read, or
// `text` when no number starts there; errno is ERANGE on overflow and
// underflow as strtod sets it.
double cStrtod(const char* text, char** end) noexcept;

// snprintf(buf, size, "%.*f", decimals, v) as the C locale writes it, and
// "%.*g" with `digits` significant digits: the length of the whole text,
// which fits only when it is less than `size`; a text that does not fit is
// cut to size - 1 characters. `buf` is always terminated when size > 0.
int cFixed(char* buf, std::size_t size, double v, int decimals) noexcept;
int cGeneral(char* buf, std::size_t size, double v, int digits) noexcept;

}  // namespace lumbra
