// Hand annotation of the face in astronaut.png (512 x 512, scikit-image's sample
// data from Debian's python3-skimage), in the 39-point shape layout of the synthetic
// renderer, read off a 6x enlargement with a 10-pixel grid. Accuracy about 1-2 px.
#ifndef FACELIB_TESTING_ASTRONAUT_ANNOTATION_H
#define FACELIB_TESTING_ASTRONAUT_ANNOTATION_H

#include "synth_face_renderer.h"

namespace synthface {

inline constexpr const char* kAstronautPng = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

inline Shape39 AstronautShape() {
  return Shape39{// contour: left temple over the chin to the right temple
                 184, 95, 186, 125, 195, 155, 224, 182, 254, 157, 263, 128, 266, 97,
                 // eye A: outer corner, upper lid x3, inner corner, lower lid x3
                 192, 101, 197, 98, 202, 97, 207, 98, 212, 101, 207, 104, 202, 104, 197, 103,
                 // eye B: inner corner, upper lid x3, outer corner, lower lid x3
                 236, 103, 241, 100, 246, 99, 251, 100, 257, 103, 251, 106, 246, 106, 241, 105,
                 // nose wings
                 214, 128, 234, 128,
                 // outer lips: left corner, upper x3, right corner, lower x3
                 203, 141, 213, 140, 224, 140, 235, 140, 245, 140, 236, 150, 224, 153, 212, 150,
                 // inner lips: upper x3 left to right, lower x3 right to left
                 213, 143, 224, 143, 235, 142, 235, 147, 224, 149, 213, 147};
}

}  // namespace synthface

#endif
