// Parameter values as a user types and reads them: the plugin's own texts
// and its own reading of typed text (clap.params value_to_text and
// text_to_value), so a host takes a value in the units the plugin shows
// ("300 ms", "-6 dB", "Honeybee", and a bare 300 in the shown unit).
//
// Thread rule: main thread only, as the params calls it makes; everything
// here allocates.
#pragma once

#include <clap/clap.h>

#include <string>
#include <vector>

namespace lumbra::host {

class Host;

// The plugin's text of a stored value; the shortest number that reads back
// the same when the plugin shows none.
std::string paramValueText(const Host& host, const clap_param_info_t& info, double value);

// "LOW .. HIGH": the texts of the parameter's min and max.
std::string paramRangeText(const Host& host, const clap_param_info_t& info);

// The labels of a choice, one for each whole value from min to max in
// order, when the parameter is an enum of at most 256 values whose every
// value has a text; empty for any other parameter.
std::vector<std::string> paramChoiceLabels(const Host& host, const clap_param_info_t& info);

// Reads `text` into a stored value the way the plugin reads typed text: a
// choice label (any case) or a number, which with no unit is in the unit
// the plugin shows. A plugin without text reading takes a bare number as
// the stored value itself. Refused, with `value` untouched and a one-line
// reason in `error` (naming the range, or the labels of a choice):
//   - text the plugin cannot read;
//   - text after the number that is neither a unit the plugin shows on this
//     row (any case) nor a suffix its reading applies ("300 Hz" on a row in
//     ms), naming the unit it takes. Numbers are read in the C locale's
//     form whatever the process locale, and one comma between digits as
//     the decimal point ("1,5", "2,5 s"); a number holding a point and a
//     comma, or two commas ("1.000,5"), is refused;
//   - a number beyond the range: plugins clamp what they read, so a reading
//     on the range's edge is read again with the number moved a hair either
//     way; when neither moves it off the edge the number lay beyond it;
//   - a stepped value that is not whole, a choice that is not one;
//   - a read-only parameter.
// `error` reads as the end of "bad value 'TEXT' for parameter 'P': ...".
// An accepted bare number of magnitude 1 or less that the plugin shows in
// percent fills `note`, when given (else it is cleared): preset files write
// such rows as fractions, so 0.5 meant for half reads as 0.5 %.
bool paramFromText(const Host& host, const clap_param_info_t& info, const std::string& text, double& value,
                   std::string& error, std::string* note = nullptr);

// The shortest text of a number that reads back the same ("0.25", "12").
std::string numberText(double v);

}  // namespace lumbra::host
