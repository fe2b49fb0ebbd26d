// Numbers in text as the C locale writes and reads them (a decimal point,
// no digit grouping), whatever locale the host process has set. A plugin
// shares its host's process: a host that set LC_NUMERIC from a German or
// French desktop makes the C library's own conversions stop reading at the
// point and write a comma, which would cut the fractions off every preset
// value read and write commas into every preset saved. Every number of a preset, a pack, a
// scene document or a value text goes through these instead.
//
// Thread rule: any thread. Nothing here allocates, locks or touches the
// process locale; cStrtod makes its C locale object once, on the first
// call (a function-local static), so call it once off the audio thread
// before relying on it there.
#pragma once

#include <cstddef>

namespace lumbra {

// A number read with the C locale's meaning, through a C locale object:
// leading white space, a sign, decimal or hexadecimal digits with a point,
// an exponent, "inf"/"infinity"/"nan" in any case. `end` (when not null)
// gets the first character not read, or `text` when no number starts
// there; errno is ERANGE on overflow and underflow, as the C library's
// reader sets it.
double cStrtod(const char* text, char** end) noexcept;

// A number written with `decimals` fixed decimals (cFixed) or `digits`
// significant digits (cGeneral), through std::to_chars: the same bytes as
// the C library's fixed and general formats in the C locale. Returns the
// length of the whole text, which fits only when it is less than `size`; a
// text that does not fit is cut to size - 1 characters. `buf` is always terminated when size > 0.
int cFixed(char* buf, std::size_t size, double v, int decimals) noexcept;
int cGeneral(char* buf, std::size_t size, double v, int digits) noexcept;

// How a typed number uses a comma: the number at the start of `text`
// (after white space and a sign: its digits, points and commas, the
// exponent left out) is Plain without a comma, and also when its one
// comma has no digit on one side ("5," reads 5 as before); it is Decimal
// when it holds one comma between digits and no point ("1,5", "-6,5 dB",
// "5,55 kHz": a decimal comma, as a German or French keyboard's keypad
// types it), and Refused when it holds a comma and a point, or two commas
// ("1.000,5", "1,000,5"), whose meaning a reader can only guess.
enum class TypedComma { Plain, Decimal, Refused };

// The use of a comma in `text` as above. For Decimal, `buf` gets `text`
// with that comma made a point; a text that does not fit in `size` bytes
// with its terminator is Refused instead. `buf` is not written otherwise.
TypedComma typedDecimalComma(const char* text, char* buf, std::size_t size) noexcept;

}  // namespace lumbra
