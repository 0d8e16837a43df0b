// Bit fields of interior format codes (private to the common imaging layer).
#ifndef FACELIB_BASE_RT31_FORMAT_H
#define FACELIB_BASE_RT31_FORMAT_H

#include <stdint.h>

namespace rt31 {

inline uint32_t Components(uint32_t code) { return code & 0xFu; }
inline uint32_t BytesPerSample(uint32_t code) { return (code >> 4) & 0xFu; }
inline bool IsPlanar(uint32_t code) { return (code & 0x10000000u) != 0; }
inline uint32_t Subsampling(uint32_t code) { return code >> 29; }
inline uint32_t Family(uint32_t code) { return code & 0xEF000000u; }
inline bool IsSemiPlanarFamily(uint32_t family) {
  return family == 0x25000000u || family == 0x41000000u || family == 0x42000000u;
}
// Chroma sizes of subsampled layouts round up, so an odd last column or row still
// has its chroma sample.
inline int32_t HalfUp(int32_t n) { return (n + 1) / 2; }

// 32-bit products that wrap as the pixel arithmetic expects.
inline int32_t MulWrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace rt31

#endif
