#include "rt31_channel_neon.h"

#include "rt31_neon.h"

namespace rt31_channel_neon {

int32_t Unzip(const uint8_t* s, uint8_t* even, uint8_t* odd, int32_t n) {
  int32_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const uint8x16x2_t v = vuzpq_u8(vld1q_u8(s + 2 * k), vld1q_u8(s + 2 * k + 16));
    vst1q_u8(even + k, v.val[0]);
    if (odd != nullptr) vst1q_u8(odd + k, v.val[1]);
  }
  return k;
}

int32_t Zip(uint8_t* d, const uint8_t* even, const uint8_t* odd, int32_t n) {
  int32_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const uint8x16_t o =
        odd != nullptr ? vld1q_u8(odd + k) : vuzpq_u8(vld1q_u8(d + 2 * k), vld1q_u8(d + 2 * k + 16)).val[1];
    const uint8x16x2_t z = vzipq_u8(vld1q_u8(even + k), o);
    vst1q_u8(d + 2 * k, z.val[0]);
    vst1q_u8(d + 2 * k + 16, z.val[1]);
  }
  return k;
}

}  // namespace rt31_channel_neon
