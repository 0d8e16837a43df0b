// The framework's 95-point outline of a synthetic face: the tracker's 39 landmarks
// placed at their outline points; the points no landmark fills stay (0, 0).
#ifndef FACELIB_TESTING_OUTLINE95_H
#define FACELIB_TESTING_OUTLINE95_H

#include <stdint.h>

#include <array>

#include "synth_face_renderer.h"

namespace synthface {

struct OutlinePoint {
  int32_t x, y;  // the layout of the library's Point
};
using Outline95 = std::array<OutlinePoint, 95>;

Outline95 Outline95FromShape39(const Shape39& shape);

}  // namespace synthface

#endif
