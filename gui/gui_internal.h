// Small pieces shared by the window's own source files (not installed for
// other targets): the circle constant and clamping.
#pragma once

#include <algorithm>

namespace lumbra::guidetail {

inline constexpr double kPi = 3.14159265358979323846;

inline double clampTo(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

}  // namespace lumbra::guidetail
