// Tuned rows of the box averages the detector takes from its 16-bit integrals
// (the integral rows themselves are in facelib/base, mcv_integral_neon.cpp).
#include <stddef.h>
#include <string.h>

#include "rt31_neon.h"
#include "vfd_sparse_neon.h"

namespace vfd_neon {

using rt31_neon::NarrowLowBytes;

int32_t BoxFromIntegralRow(const uint16_t* r0, const uint16_t* r1, int32_t k, int32_t shift,
                           uint8_t* o, int32_t n) {
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    uint16x8_t d[2];
    for (int h = 0; h < 2; h++) {
      const int32_t at = x + 8 * h;
      d[h] = vaddq_u16(vsubq_u16(vld1q_u16(r0 + at), vld1q_u16(r0 + at + k)),
                       vsubq_u16(vld1q_u16(r1 + at + k), vld1q_u16(r1 + at)));
      switch (shift) {
        case 1: d[h] = vshrq_n_u16(d[h], 2); break;
        case 2: d[h] = vshrq_n_u16(d[h], 4); break;
        case 3: d[h] = vshrq_n_u16(d[h], 6); break;
        default: d[h] = vshrq_n_u16(d[h], 8); break;
      }
    }
    vst1q_u8(o + x, NarrowLowBytes(d[0], d[1]));
  }
  return x;
}

}  // namespace vfd_neon
