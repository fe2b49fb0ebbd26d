// The known names nearest to a typed one, for the remedy a message gives: a
// misspelt preset key, parameter or preset name.
//
// Thread rule: any thread but the audio thread (it allocates).
#pragma once

#include <string>
#include <vector>

namespace lumbra {

// Those of `names` closest to `typed`, as "a, b, c and 5 more": the ones
// that read the same folded (lower case, every run of other bytes than
// ASCII letters and digits one '_', so "Summer Meadow" reads as
// "summer-meadow"), else those holding it or held in it, else those a few
// edits away, nearest first; "" when none is near.
std::string nearestNames(const std::string& typed, const std::vector<std::string>& names);

}  // namespace lumbra
