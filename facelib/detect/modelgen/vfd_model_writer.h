// Writer of the stored cascade formats: encodes dense and sparse models from a
// small description and derives the left-right mirror of a model. Used by the
// build to generate the built-in tables and by tests to make their own models.
#ifndef FACELIB_DETECT_MODELGEN_VFD_MODEL_WRITER_H
#define FACELIB_DETECT_MODELGEN_VFD_MODEL_WRITER_H

#include <array>
#include <cstdint>
#include <vector>

namespace vfdmodel {

struct Rect {
  uint8_t x, y, w, h;
};

using BinTable = std::array<int16_t, 48>;

struct DenseFeature {
  int kind;  // 1..11
  Rect a, b, c;  // c only for kind 5
  int32_t t;     // offset; the loader stores bias = 8192 - t
  int32_t k;     // gain
  BinTable table;
};

struct DenseStage {
  int32_t threshold;
  std::vector<DenseFeature> features;  // any order; stored kind by kind
};

struct DenseModel {
  int32_t tag;
  int32_t width = 20, height = 20;
  std::vector<DenseStage> stages;
};

struct SparsePoint {
  uint8_t x, y, level;
};

struct SparseClassifier {
  int kind;  // 1..4: 2 * kind points, the first kind of them added, the rest subtracted
  std::vector<SparsePoint> points;
  int32_t bias, gain;
  BinTable table;
};

struct SparseStage {
  int32_t threshold;
  std::vector<SparseClassifier> classifiers;
};

struct SparseModel {
  int32_t tag;
  int32_t width = 20, height = 20;
  std::vector<SparseStage> stages;
};

// Stored forms. A mirror model holds no block-B tables (dense) or no pairs and
// tables (sparse); it is loaded against its base.
std::vector<uint8_t> EncodeDense(const DenseModel& m, bool as_mirror = false);
std::vector<uint8_t> EncodeSparse(const SparseModel& m, bool as_mirror = false);

// Left-right reflections: rectangle x -> W - x - w, with kinds 1 and 5 put back
// in upright part order, their own offset t and reversed tables; point x -> W - x - 2^L.
DenseModel MirrorDense(const DenseModel& base);
SparseModel MirrorSparse(const SparseModel& base);

}  // namespace vfdmodel

#endif
