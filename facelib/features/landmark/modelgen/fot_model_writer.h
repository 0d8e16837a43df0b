// Writes landmark model blobs in the store's layout (header, then the seven
// sections little-endian). The trainer writes the built-in blob with it;
// tests use it for small models of their own.
#ifndef FACELIB_FEATURES_LANDMARK_FOT_MODEL_WRITER_H
#define FACELIB_FEATURES_LANDMARK_FOT_MODEL_WRITER_H

#include <stdint.h>

#include <cstddef>
#include <vector>

namespace fotmodel {

struct ModelValues {
  std::vector<int16_t> start39, follow39, set10, set5;  // sizes as in fot_models.h
  std::vector<int32_t> score39, score10;
  std::vector<float> yaw;
};

// Values of the right sizes, all zero.
ModelValues ZeroModel();

// The blob; its checksum is returned in *checksum when given.
std::vector<uint8_t> EncodeModelBlob(const ModelValues& values, uint32_t* checksum = nullptr);

// Offset of element (stage, row, column) in a set of matrices with the given shape.
inline size_t MatrixIndex(int stage, int row, int column, int rows, int columns) {
  return (size_t(stage) * rows + row) * columns + column;
}

}  // namespace fotmodel

#endif
