// Varied synthetic faces for training and held-out measures: random deformations
// of the frontal shape (width, per-point jitter, mouth opening), roll, scale and
// shift, with random texture noise and lighting. One seed gives one face.
#ifndef FACELIB_TESTING_SYNTH_FACE_VARIATION_H
#define FACELIB_TESTING_SYNTH_FACE_VARIATION_H

#include <stdint.h>

#include "synth_face_renderer.h"

namespace synthface {

struct VariationRange {
  int32_t frameSize = 288;  // square grey frames
  float minSize = 80.0f, maxSize = 120.0f;  // contour span in pixels
  float maxRollDegrees = 20.0f;
  float shift = 0.08f;   // centre offset, fraction of the frame
  float jitter = 0.012f;  // per-point deformation, fraction of the size
};

struct VariedFace {
  Shape39 shape;
  RenderOptions options;
  float size;  // contour span the shape was drawn at
};

VariedFace RandomFace(uint32_t seed, const VariationRange& range = VariationRange());

// A shape turned about the vertical axis by `degrees` through a simple 3D
// template (a depth per point, orthographic projection). Positive turns move the
// nose toward smaller x.
Shape39 Yawed(const Shape39& shape, float degrees);

// Eye centres (means of the two lids' points) and their distance.
float InterOcular39(const Shape39& shape);

}  // namespace synthface

#endif
