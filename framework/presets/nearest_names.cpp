/*
 * Suggests known names for a mistyped one. Typed text and candidates are folded to a common form,
 * and each candidate with a usable form goes to the first test it passes: equal, containing or
 * contained, or within a small edit distance. Only the best group that has members is reported, in
 * the names' original spelling.
 */
#include "framework/presets/nearest_names.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace lumbra {

namespace {

// Separators at either end are dropped, so "--Summer  Meadow!" gives "summer_meadow". Text without
// ASCII letters or digits gives an empty string.
std::string folded(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum)
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

// Levenshtein distance in a single row: after pass i, row[j] is the distance from the first i
// characters of a to the first j of b. Swapped neighbours cost 2, as in "gian" and "gain".
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saves the previous pass's value before it is overwritten; it is the diagonal for the
            // next column.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string nearestNames(const std::string& typed, const std::vector<std::string>& names) {
    const std::string want = folded(typed);
    // An empty string is found in every name, so all of them would match.
    if (want.empty()) return "";
    std::vector<std::string> same, holding;
    std::vector<std::pair<std::size_t, std::string>> close;
    // Allows 2 edits up to 8 characters, then a third of the length: 12 characters allow 4.
    const std::size_t most = std::max<std::size_t>(2, want.size() / 3);
    for (const std::string& name : names) {
        const std::string f = folded(name);
        if (f.empty()) continue;
        if (f == want)
            same.push_back(name);
        else if (f.find(want) != std::string::npos || want.find(f) != std::string::npos)
            holding.push_back(name);
        else if (const std::size_t d = editDistance(want, f); d <= most)
            close.emplace_back(d, name);
    }
    // Stable, so equal distances keep the order of names.
    std::stable_sort(close.begin(), close.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> picked = !same.empty() ? same : holding;
    if (picked.empty())
        for (const auto& c : close) picked.push_back(c.second);
    std::string text;
    const std::size_t shown = std::min<std::size_t>(picked.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + picked[i];
    if (picked.size() > shown) text += " and " + std::to_string(picked.size() - shown) + " more";
    return text;
}

}  // namespace lumbra
