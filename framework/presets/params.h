// Parameter descriptor rows and the conversions between stored, real and
// text forms of a parameter value.
//
// A stored value is what the host automates, the state saves and the window
// edits; it always lies in the row's min..max. A real value is in the row's
// unit; engines receive it and preset files hold it. Every function here is
// stateless, never allocates and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/dsp/record_parts.h"

namespace lumbra {

// Scale kind of a parameter row. The row's `kind` field is a plain u32 so
// tables can be written with these names directly; any value other than
// 1..4 is treated as linear.
struct ParamKind {
    enum Kind : uint32_t {
        Linear = 0,   // real = stored, shown with two decimals and the unit
        Percent = 1,  // real = stored fraction, shown times 100 with "%"
        Log = 2,      // stored 0..1 maps to logMin..logMax exponentially
        Integer = 3,  // real = stored rounded to a whole number
        Choice = 4,   // real = label index (stored rounded)
    };
};

// One static row of a parameter table. Row i carries id i.
struct ParamDesc {
    uint32_t id;                 // equals the row's index in its table
    const char* key;             // preset-file identifier, lower_case_words
    const char* name;            // display name
    const char* group;           // group title
    double min;                  // lowest stored value
    double max;                  // highest stored value
    double defaultValue;         // default stored value, within min..max
    uint32_t kind;               // a ParamKind
    double logMin;               // real value at stored 0 of a log row
    double logMax;               // real value at stored 1 of a log row
    const char* unit;            // never null; "" when there is none
    const char* const* labels;   // choice labels, null in other rows
    uint32_t labelCount;         // number of labels, 0 in other rows
    const char* description;     // short help text
};

// The row at index `id` when it exists and carries that id; null otherwise.
// Indexes directly, never searches.
const ParamDesc* paramByIdIn(const ParamDesc* table, uint32_t count, uint32_t id) noexcept;

// The first row whose key equals `key` byte for byte; null when none does.
const ParamDesc* paramByKeyIn(const ParamDesc* table, uint32_t count, const char* key) noexcept;

// Stored value to real value (clamped to the row's range first).
double paramToReal(const ParamDesc& row, double stored) noexcept;

// The real value of every row of `table` at its default, in table order.
void defaultReals(const ParamDesc* table, uint32_t count, double* real) noexcept;

// An instrument's engine record with every row at its default: `toRecord` is
// its engineParams, reading real values in table order.
template <uint32_t Count, class ToRecord>
auto defaultRecord(const ParamDesc (&table)[Count], ToRecord toRecord) {
    double real[Count];
    defaultReals(table, Count, real);
    return toRecord(real);
}

// The labels of the output filter's type row, the same in every instrument.
inline constexpr uint32_t kFilterTypeCount = 4;
inline constexpr const char* kFilterTypeNames[kFilterTypeCount] = {"Lowpass", "Bandpass", "Highpass", "Notch"};

// Shorthands an instrument uses to write its parameter table (the kinds) and
// to build its engine record from real values (the narrowing conversions).
namespace rows {
inline constexpr uint32_t kLin = ParamKind::Linear;
inline constexpr uint32_t kPct = ParamKind::Percent;
inline constexpr uint32_t kLog = ParamKind::Log;
inline constexpr uint32_t kInt = ParamKind::Integer;
inline constexpr uint32_t kChc = ParamKind::Choice;
inline float f32(double v) noexcept { return static_cast<float>(v); }
inline int32_t i32(double v) noexcept { return static_cast<int32_t>(v); }
inline float msToSeconds(double ms) noexcept { return static_cast<float>(ms * 0.001); }

// Milliseconds to seconds rounded to float first (the river's records).
inline float msToSecondsF32(double ms) noexcept { return static_cast<float>(ms) * 0.001f; }

// The room and output filter rows, eight in the order of the fields of
// RoomFilterFields from `First` (space amount), read into those fields.
template <uint32_t First>
void readRoomFilter(RoomFilterFields& f, const double* real) noexcept {
    const double* r = real + First;
    f.space_amount = f32(r[0]);
    f.space_size = f32(r[1]);
    f.space_damping = f32(r[2]);
    f.filter_type = i32(r[3]);
    f.highpass = f32(r[4]);
    f.filter_cutoff = f32(r[5]);
    f.filter_reso = f32(r[6]);
    f.filter_keytrack = f32(r[7]);
}

// The attack, decay, sustain and release rows from `First`, in that order;
// `seconds` converts the times. The curves are left as they are.
template <uint32_t First>
void readEnvelope(EnvelopeFields& e, const double* real, float (*seconds)(double) noexcept = msToSeconds) noexcept {
    const double* r = real + First;
    e.attack = seconds(r[0]);
    e.decay = seconds(r[1]);
    e.sustain = f32(r[2]);
    e.release = seconds(r[3]);
}

// The room, output filter and envelope rows as twelve rows in this order,
// from `First` (space amount) to `Last` (release; a table that parts them
// does not compile), read into the record's `roomFilter` and `envelope`.
template <uint32_t First, uint32_t Last, class Record>
void readRoomFilterEnvelope(Record& p, const double* real, float (*seconds)(double) noexcept = msToSeconds) noexcept {
    static_assert(Last == First + 11, "the room, filter and envelope rows lie together");
    readRoomFilter<First>(p.roomFilter, real);
    readEnvelope<First + 8>(p.envelope, real, seconds);
}

// The call contour rows of the instruments that sing measured contours
// (pitch in Hz, contour, detail, sweep in per cent, length in ms, skew and
// jitter), each table placing them in an order of its own, read into the
// record's fields of the same names: sweep as a factor, length in seconds.
template <uint32_t Pitch, uint32_t Contour, uint32_t Detail, uint32_t Sweep, uint32_t Length, uint32_t Skew,
          uint32_t Jitter, class Record>
void readContourRows(Record& p, const double* real) noexcept {
    p.pitch = f32(real[Pitch]);
    p.contour = f32(real[Contour]);
    p.detail = f32(real[Detail]);
    p.sweep = f32(real[Sweep] * 0.01);
    p.length = msToSeconds(real[Length]);
    p.skew = f32(real[Skew]);
    p.jitter = f32(real[Jitter]);
}
}  // namespace rows

// table[index] with the index clamped into the table (trait tables looked up
// by a choice that may come from anywhere).
template <class Row, size_t N>
const Row& clampedRow(const Row (&table)[N], int index) noexcept {
    return table[index < 0 ? 0 : index >= static_cast<int>(N) ? static_cast<int>(N) - 1 : index];
}

// Real value to stored value (clamped to the row's range, never NaN).
double realToParam(const ParamDesc& row, double real) noexcept;

// Writes the display text of a stored value into buf (at most `size` bytes
// including the terminator). True when the whole, non-empty text fitted; a
// cut text is left terminated in the buffer and gives false. A null buffer
// or a size of 0 gives false and writes nothing.
bool paramValueToText(const ParamDesc& row, double stored, char* buf, uint32_t size) noexcept;

// Reads typed text (a choice label, or a number with an optional suffix)
// into a stored value. A number's one comma between digits is its decimal
// point ("2,5 s" reads as "2.5 s"). False, with *out untouched, when
// nothing usable is found and for a number holding a point and a comma or
// two commas ("1.000,5"); numbers outside the range are clamped, never
// refused.
bool paramTextToValue(const ParamDesc& row, const char* text, double* out) noexcept;

}  // namespace lumbra
