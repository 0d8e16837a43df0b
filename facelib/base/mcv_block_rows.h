// Row access and block sums of absolute differences on sample planes whose
// pitches count bytes; shared by the non-local-means kernels and their twins.
#ifndef FACELIB_BASE_MCV_BLOCK_ROWS_H
#define FACELIB_BASE_MCV_BLOCK_ROWS_H

#include <stdint.h>

namespace mcv_rows {

template <typename T>
inline const T* RowAt(const T* p, int32_t pitch, int32_t y) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(p) +
                                    static_cast<int64_t>(y) * pitch);
}

template <typename T>
inline T* RowAt(T* p, int32_t pitch, int32_t y) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(p) + static_cast<int64_t>(y) * pitch);
}

// Sum of absolute differences of the n x n blocks at a and b, from (x0, y0).
template <typename T>
inline uint32_t BlockSad(const T* a, int32_t ap, const T* b, int32_t bp, int32_t x0, int32_t y0,
                         int32_t n) {
  uint32_t s = 0;
  for (int32_t y = y0; y < y0 + n; ++y) {
    const T* ra = RowAt(a, ap, y);
    const T* rb = RowAt(b, bp, y);
    for (int32_t x = x0; x < x0 + n; ++x) {
      const int32_t d = ra[x] - rb[x];
      s += static_cast<uint32_t>(d < 0 ? -d : d);
    }
  }
  return s;
}

}  // namespace mcv_rows

#endif
