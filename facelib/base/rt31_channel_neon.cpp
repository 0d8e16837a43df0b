/*
 * Separates interleaved bytes into planes and weaves them back with NEON registers. Unzip and Zip
 * work on two-sample rows; SplitPairs and MergePairs work on four-byte pixel pairs through Deal
 * and Collect, which turn 64 bytes into four registers and back. Each of the four stops when fewer
 * than sixteen elements remain, so the caller has to continue from exactly the returned index.
 */
#include "rt31_channel_neon.h"

#include "rt31_neon.h"

namespace rt31_channel_neon {

int32_t Unzip(const uint8_t* s, uint8_t* even, uint8_t* odd, int32_t n) {
  int32_t k = 0;
  for (; k + 16 <= n; k += 16) {
    // A step reads 32 bytes for 16 outputs; with n = 37 two steps run, 32 is returned and five
    // elements are left.
    const uint8x16x2_t v = vuzpq_u8(vld1q_u8(s + 2 * k), vld1q_u8(s + 2 * k + 16));
    vst1q_u8(even + k, v.val[0]);
    if (odd != nullptr) vst1q_u8(odd + k, v.val[1]);
  }
  return k;
}

int32_t Zip(uint8_t* d, const uint8_t* even, const uint8_t* odd, int32_t n) {
  int32_t k = 0;
  for (; k + 16 <= n; k += 16) {
    // With odd null, the odd bytes of d are loaded before either store, so the zip writes them
    // back unchanged.
    const uint8x16_t o =
        odd != nullptr ? vld1q_u8(odd + k) : vuzpq_u8(vld1q_u8(d + 2 * k), vld1q_u8(d + 2 * k + 16)).val[1];
    const uint8x16x2_t z = vzipq_u8(vld1q_u8(even + k), o);
    vst1q_u8(d + 2 * k, z.val[0]);
    vst1q_u8(d + 2 * k + 16, z.val[1]);
  }
  return k;
}

namespace {

// Byte j of each of the 16 pixel pairs at s, in b[j].
inline void Deal(const uint8_t* s, uint8x16_t b[4]) {
  const uint8x16x2_t e = vuzpq_u8(vld1q_u8(s), vld1q_u8(s + 16));
  const uint8x16x2_t f = vuzpq_u8(vld1q_u8(s + 32), vld1q_u8(s + 48));
  // Unzipping the even bytes a second time parts bytes 0, 4, 8 from bytes 2, 6, 10.
  const uint8x16x2_t even = vuzpq_u8(e.val[0], f.val[0]);  // bytes 0 and 2
  const uint8x16x2_t odd = vuzpq_u8(e.val[1], f.val[1]);   // bytes 1 and 3
  b[0] = even.val[0];
  b[1] = odd.val[0];
  b[2] = even.val[1];
  b[3] = odd.val[1];
}

// The reverse of Deal.
inline void Collect(uint8_t* d, const uint8x16_t b[4]) {
  const uint8x16x2_t even = vzipq_u8(b[0], b[2]);
  const uint8x16x2_t odd = vzipq_u8(b[1], b[3]);
  const uint8x16x2_t lo = vzipq_u8(even.val[0], odd.val[0]);
  const uint8x16x2_t hi = vzipq_u8(even.val[1], odd.val[1]);
  vst1q_u8(d, lo.val[0]);
  vst1q_u8(d + 16, lo.val[1]);
  vst1q_u8(d + 32, hi.val[0]);
  vst1q_u8(d + 48, hi.val[1]);
}

}  // namespace

int32_t SplitPairs(const uint8_t* s, int32_t y0, int32_t y1, int32_t c1, int32_t c2, uint8_t* y, uint8_t* u,
                   uint8_t* v, int32_t pairs) {
  int32_t k = 0;
  for (; k + 16 <= pairs; k += 16) {
    uint8x16_t b[4];
    Deal(s + 4 * k, b);
    const uint8x16x2_t luma = vzipq_u8(b[y0], b[y1]);
    vst1q_u8(y + 2 * k, luma.val[0]);
    vst1q_u8(y + 2 * k + 16, luma.val[1]);
    if (u != nullptr) {
      vst1q_u8(u + k, b[c1]);
      vst1q_u8(v + k, b[c2]);
    }
  }
  return k;
}

int32_t MergePairs(uint8_t* d, int32_t y0, int32_t y1, int32_t c1, int32_t c2, const uint8_t* y, const uint8_t* u,
                   const uint8_t* v, int32_t pairs) {
  int32_t k = 0;
  for (; k + 16 <= pairs; k += 16) {
    uint8x16_t b[4];
    if (u != nullptr) {
      b[c1] = vld1q_u8(u + k);
      b[c2] = vld1q_u8(v + k);
    } else {
      // Collect needs all four registers; without chroma input they come from d, and the two luma
      // ones are then replaced.
      Deal(d + 4 * k, b);
    }
    const uint8x16x2_t luma = vuzpq_u8(vld1q_u8(y + 2 * k), vld1q_u8(y + 2 * k + 16));
    b[y0] = luma.val[0];
    b[y1] = luma.val[1];
    Collect(d + 4 * k, b);
  }
  return k;
}

}  // namespace rt31_channel_neon
