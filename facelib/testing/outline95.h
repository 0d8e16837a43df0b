// The 95-point face outline of the beautification framework built from a 39-point
// landmark shape (the tracker's landmark-to-outline table). Points the table leaves
// open are filled the way the outline tuning fills them: the contour between its
// landmarks by interpolation, and each brow as an arc above its eye.
#ifndef FACELIB_TESTING_OUTLINE95_H
#define FACELIB_TESTING_OUTLINE95_H

#include <array>

#include "rt31_types.h"
#include "synth_face_renderer.h"

namespace synthface {

using OutlinePoint = Point;
using Outline95 = std::array<OutlinePoint, 95>;

Outline95 Outline95FromShape39(const Shape39& shape);

}  // namespace synthface

#endif
