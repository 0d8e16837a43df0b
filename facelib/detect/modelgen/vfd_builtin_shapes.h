// Shapes of the built-in face models: tags, stage sizes, kind totals and
// first-stage thresholds. The trained values are filled in elsewhere; until
// then the generator fills the shapes with seeded values.
#ifndef FACELIB_DETECT_MODELGEN_VFD_BUILTIN_SHAPES_H
#define FACELIB_DETECT_MODELGEN_VFD_BUILTIN_SHAPES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vfd_model_writer.h"

namespace vfdmodel {

struct DenseShape {
  const char* name;
  int32_t tag;
  std::vector<int> stages;  // classifiers per stage
  int32_t first_threshold;
  int kind1, kind5;  // totals of kinds 1 and 5
  int extra_words;   // geometry words that kinds 6 to 11 add beyond 3 per classifier
  const char* mirror_name;  // null when the model has no mirror
  size_t bytes, mirror_bytes;
};

struct SparseShape {
  const char* name;
  int32_t tag;
  std::vector<int> stages;
  int32_t first_threshold;
  int point_words;
  const char* mirror_name;
  size_t bytes, mirror_bytes;
};

std::vector<DenseShape> BuiltinDenseShapes();
std::vector<SparseShape> BuiltinSparseShapes();

// Models of those shapes with values from a fixed seed.
DenseModel FillDense(const DenseShape& shape, uint32_t seed);
SparseModel FillSparse(const SparseShape& shape, uint32_t seed);

}  // namespace vfdmodel

#endif
