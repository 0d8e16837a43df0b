#include "outline95.h"

#include <cmath>

namespace synthface {

Outline95 Outline95FromShape39(const Shape39& s) {
  // Outline point of each of the 39 landmarks, in landmark order.
  static const int32_t kOutlineOf[39] = {0,  3,  6,  9,  12, 15, 18, 39, 41, 42, 43, 45, 47, 48, 49, 51, 53, 54, 55, 57,
                                         59, 60, 61, 67, 70, 75, 77, 78, 79, 81, 83, 84, 85, 88, 89, 90, 92, 93, 94};
  Outline95 out{};
  for (int32_t i = 0; i < 39; ++i) {
    out[kOutlineOf[i]] = OutlinePoint{static_cast<int32_t>(std::lround(s[2 * i])),
                                      static_cast<int32_t>(std::lround(s[2 * i + 1]))};
  }
  // The inner lips' corners repeat the outer ones.
  out[87] = out[75];
  out[91] = out[81];
  return out;
}

}  // namespace synthface
