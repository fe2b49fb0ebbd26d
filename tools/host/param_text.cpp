#include "param_text.h"

#include "host.h"

#include "framework/presets/number_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumbra::host {

namespace {

const clap_plugin_params_t* paramsOf(const Host& host) { return host.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS); }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

// The plugin's reading of `text`; a plugin that reads no text takes a plain
// number as the stored value.
bool readText(const Host& host, clap_id id, const std::string& text, double& out) {
    const clap_plugin_params_t* params = paramsOf(host);
    if (params && params->text_to_value) return params->text_to_value(host.plugin(), id, text.c_str(), &out);
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = lumbra::cStrtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size()) return false;
    out = v;
    return true;
}

// "one of Lowpass, Bandpass, Highpass (or 0 .. 2)"
std::string choicesText(const std::vector<std::string>& labels, const clap_param_info_t& info) {
    std::string text = "one of ";
    for (std::size_t i = 0; i < labels.size(); ++i) text += (i ? ", " : "") + labels[i];
    return text + " (or " + numberText(info.min_value) + " .. " + numberText(info.max_value) + ")";
}

// Whether the plugin reads `number` followed by `rest` to the same edge
// value `edge` when the number moves a hair up and a hair down: then the
// typed number lay beyond the edge, not on it.
bool beyondEdge(const Host& host, clap_id id, double number, const std::string& rest, double edge) {
    const double hair = std::fabs(number) * 1e-9 + 1e-12;
    for (double moved : {number + hair, number - hair}) {
        char buf[64];
        lumbra::cGeneral(buf, sizeof buf, moved, 17);
        double again = 0;
        if (!readText(host, id, buf + rest, again) || again != edge) return false;
    }
    return true;
}

std::string trimmedBlanks(const std::string& s) {
    const std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The unit of a shown value text: what follows its number ("ms" of
// "300 ms", "dB" of "-inf dB"), or "" for a bare number or a label.
std::string unitOf(const std::string& shown) {
    char* end = nullptr;
    lumbra::cStrtod(shown.c_str(), &end);
    return end == shown.c_str() ? "" : trimmedBlanks(end);
}

// Why the text after the number, `rest`, is not read: "" when it is
// nothing, a unit the plugin shows on this row (in any case), or a suffix
// the plugin's own reading applies (the number alone reads otherwise, as
// "1.5 s" on a row in ms does).
std::string unreadRest(const Host& host, const clap_param_info_t& info, const std::string& text,
                       std::size_t numberLength, double read, const std::string& range) {
    const std::string rest = trimmedBlanks(text.substr(numberLength));
    if (rest.empty()) return "";
    const std::string units[] = {unitOf(paramValueText(host, info, info.min_value)),
                                 unitOf(paramValueText(host, info, info.max_value)),
                                 unitOf(paramValueText(host, info, read))};
    for (const std::string& unit : units)
        if (!unit.empty() && sameIgnoringCase(rest, unit)) return "";
    double alone = 0;
    if (readText(host, info.id, text.substr(0, numberLength), alone) && alone != read) return "";

    const std::string unit = !units[0].empty() ? units[0] : units[1];
    const std::string wanted = unit.empty() ? "a bare number" : "a number in " + unit;
    return "'" + rest + "' is not read here: give " + wanted + " (" + range + ")";
}

}  // namespace

std::string numberText(double v) {
    char buf[64];
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        lumbra::cFixed(buf, sizeof buf, v, 0);
        return buf;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        lumbra::cGeneral(buf, sizeof buf, v, digits);
        if (lumbra::cStrtod(buf, nullptr) == v) break;
    }
    return buf;
}

std::string paramValueText(const Host& host, const clap_param_info_t& info, double value) {
    const clap_plugin_params_t* params = paramsOf(host);
    char shown[256] = {};
    if (params && params->value_to_text && params->value_to_text(host.plugin(), info.id, value, shown, sizeof shown)) {
        std::string text = shown;  // a unitless number may come with a blank for its unit
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!text.empty()) return text;
    }
    return numberText(value);
}

std::string paramRangeText(const Host& host, const clap_param_info_t& info) {
    return paramValueText(host, info, info.min_value) + " .. " + paramValueText(host, info, info.max_value);
}

std::vector<std::string> paramChoiceLabels(const Host& host, const clap_param_info_t& info) {
    std::vector<std::string> labels;
    const clap_plugin_params_t* params = paramsOf(host);
    if (!(info.flags & CLAP_PARAM_IS_ENUM) || !params || !params->value_to_text) return labels;
    if (info.min_value != std::floor(info.min_value) || !(info.max_value - info.min_value <= 256)) return labels;
    for (double v = info.min_value; v <= info.max_value; v += 1.0) {
        char shown[256] = {};
        if (!params->value_to_text(host.plugin(), info.id, v, shown, sizeof shown) || shown[0] == '\0') return {};
        labels.emplace_back(shown);
    }
    return labels;
}

bool paramFromText(const Host& host, const clap_param_info_t& info, const std::string& typed, double& value,
                   std::string& error, std::string* note) {
    if (note) note->clear();
    if (info.flags & CLAP_PARAM_IS_READONLY) {
        error = "the parameter is read-only";
        return false;
    }
    const std::vector<std::string> labels = paramChoiceLabels(host, info);
    const std::string range = "range " + paramRangeText(host, info);
    // A decimal comma is read as the point, for every plugin alike; a
    // number that also holds a point, or a second comma, is not guessed at.
    std::string text = typed;
    char withPoint[256];
    const bool label = std::any_of(labels.begin(), labels.end(),
                                   [&](const std::string& l) { return sameIgnoringCase(typed, l); });
    const lumbra::TypedComma comma =
        label ? lumbra::TypedComma::Plain : lumbra::typedDecimalComma(typed.c_str(), withPoint, sizeof withPoint);
    switch (comma) {
        case lumbra::TypedComma::Refused:
            error = labels.empty() ? "a number with a point and a comma, or two commas, is not read: give one decimal "
                                     "point and no digit grouping (" + range + ")"
                                   : "not " + choicesText(labels, info);
            return false;
        case lumbra::TypedComma::Decimal:
            text = withPoint;
            break;
        case lumbra::TypedComma::Plain:
            break;
    }
    double read = 0;
    if (!readText(host, info.id, text, read) || !std::isfinite(read)) {
        error = labels.empty() ? "not a number (" + range + ")" : "not " + choicesText(labels, info);
        return false;
    }
    bool isLabel = false;
    for (const std::string& label : labels) isLabel = isLabel || sameIgnoringCase(text, label);

    char* end = nullptr;
    const double number = lumbra::cStrtod(text.c_str(), &end);
    if (!isLabel && end != text.c_str()) {
        const std::string why =
            unreadRest(host, info, text, static_cast<std::size_t>(end - text.c_str()), read, range);
        if (!why.empty()) {
            error = labels.empty() ? why : "not " + choicesText(labels, info);
            return false;
        }
        const bool outside = read < info.min_value || read > info.max_value;
        const bool onEdge = (read == info.min_value || read == info.max_value) && info.min_value < info.max_value;
        // An infinity is no number moved off an edge: the plugin read it
        // as its edge itself (a dB row's "-inf").
        if (outside || (onEdge && std::isfinite(number) && beyondEdge(host, info.id, number, end, read))) {
            error = labels.empty() ? "outside its " + range : "not " + choicesText(labels, info);
            return false;
        }
    }
    if ((info.flags & CLAP_PARAM_IS_STEPPED) && read != std::floor(read)) {
        error = labels.empty() ? "not a whole number (" + range + ")" : "not " + choicesText(labels, info);
        return false;
    }
    if (note && labels.empty() && end != text.c_str() && std::strspn(end, " ") == std::strlen(end) && number != 0.0 &&
        std::fabs(number) <= 1.0) {
        const std::string shown = paramValueText(host, info, read);
        if (!shown.empty() && shown.back() == '%')
            *note = "reads as " + shown + " (a bare number is in percent: half is 50; preset files write half as 0.5)";
    }
    value = read;
    return true;
}

}  // namespace lumbra::host
