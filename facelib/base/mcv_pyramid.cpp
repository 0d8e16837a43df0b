#include "mcv_pyramid.h"

#include <string.h>

#include "mcv_rows_neon.h"
#include "rt31_kernel_mode.h"

namespace {

// Blocks of 16 outputs over unaliased rows: fixed trip counts the compiler turns
// into vector code. Every sum stays below 16 * 255 + 8, so 16-bit lanes suffice.
constexpr int32_t kBlock = 16;

inline uint8_t Round16(uint32_t sum) { return static_cast<uint8_t>(static_cast<uint16_t>(sum) >> 4); }

// Outputs j .. j + 15 of the 1-4-6-4-1 decimation, c pointing at s[2j - 2]. Each
// 16-bit word holds an even sample (low byte) and the odd one after it, so three
// word rows at c, c + 2 and c + 4 give all five taps as plain lanes.
inline void FilterBlockDown(const uint8_t* __restrict c, uint8_t* __restrict t) {
  for (int32_t k = 0; k < kBlock; ++k) {
    uint16_t w0, w1, w2;
    memcpy(&w0, c + 2 * k, 2);
    memcpy(&w1, c + 2 * k + 2, 2);
    memcpy(&w2, c + 2 * k + 4, 2);
    t[k] = Round16((w0 & 0xFFu) + 4u * (w0 >> 8) + 6u * (w1 & 0xFFu) + 4u * (w1 >> 8) + (w2 & 0xFFu) + 8u);
  }
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kWordBlocks = true;
#else
constexpr bool kWordBlocks = false;  // the word split above assumes little-endian words
#endif

// Horizontal 1-4-6-4-1 with decimation; the left edge repeats s[0], the right edge
// repeats the centre sample.
void FilterRowDown(const uint8_t* s, uint8_t* t, int32_t wd) {
  if (!rt31::KernelsPortable()) {
    mcv_neon::PyrFilterRowDown(s, t, wd);
    return;
  }
  t[0] = static_cast<uint8_t>((11 * s[0] + 4 * s[1] + s[2] + 8) >> 4);
  int32_t j = 1;
  if (kWordBlocks) {
    for (; j + kBlock <= wd - 1; j += kBlock) FilterBlockDown(s + 2 * j - 2, t + j);
  }
  for (; j < wd - 1; ++j) {
    const uint8_t* c = s + 2 * j;
    t[j] = static_cast<uint8_t>((c[-2] + 4 * c[-1] + 6 * c[0] + 4 * c[1] + c[2] + 8) >> 4);
  }
  const uint8_t* c = s + 2 * (wd - 1);
  t[wd - 1] = static_cast<uint8_t>((c[-2] + 4 * c[-1] + 11 * c[0] + 8) >> 4);
}

// Vertical taps over filtered rows: out[j] = (sum of w[i] * rows[i][j] + 8) >> 4.
inline void VerticalBlock5(const uint8_t* __restrict a, const uint8_t* __restrict b,
                           const uint8_t* __restrict c, const uint8_t* __restrict e,
                           const uint8_t* __restrict f, uint8_t* __restrict d) {
  for (int32_t j = 0; j < kBlock; ++j) d[j] = Round16(a[j] + 4u * b[j] + 6u * c[j] + 4u * e[j] + f[j] + 8u);
}

inline void VerticalBlock3(const uint8_t* __restrict a, const uint8_t* __restrict b,
                           const uint8_t* __restrict c, uint32_t wa, uint32_t wb, uint32_t wc,
                           uint8_t* __restrict d) {
  for (int32_t j = 0; j < kBlock; ++j) d[j] = Round16(wa * a[j] + wb * b[j] + wc * c[j] + 8u);
}

void Vertical5(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* e,
               const uint8_t* f, uint8_t* d, int32_t wd) {
  if (!rt31::KernelsPortable()) {
    mcv_neon::PyrVertical5(a, b, c, e, f, d, wd);
    return;
  }
  int32_t j = 0;
  for (; j + kBlock <= wd; j += kBlock) VerticalBlock5(a + j, b + j, c + j, e + j, f + j, d + j);
  for (; j < wd; ++j) d[j] = static_cast<uint8_t>((a[j] + 4 * b[j] + 6 * c[j] + 4 * e[j] + f[j] + 8) >> 4);
}

void Vertical3(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint32_t wa, uint32_t wb,
               uint32_t wc, uint8_t* d, int32_t wd) {
  if (!rt31::KernelsPortable()) {
    mcv_neon::PyrVertical3(a, b, c, wa, wb, wc, d, wd);
    return;
  }
  int32_t j = 0;
  for (; j + kBlock <= wd; j += kBlock) VerticalBlock3(a + j, b + j, c + j, wa, wb, wc, d + j);
  for (; j < wd; ++j) d[j] = static_cast<uint8_t>((wa * a[j] + wb * b[j] + wc * c[j] + 8) >> 4);
}

int32_t Conv5(const int32_t* in, int32_t* out, const int32_t* k, int32_t in_side) {
  if (!in || !out || !k) return -1;
  const int32_t out_side = in_side - 4;
  for (int32_t i = 0; i < out_side; ++i) {
    for (int32_t j = 0; j < out_side; ++j) {
      int64_t s = 0;
      for (int32_t r = 0; r < 5; ++r)
        for (int32_t c = 0; c < 5; ++c)
          s += static_cast<int64_t>(in[(i + r) * in_side + j + c]) * k[5 * r + c];
      out[i * out_side + j] += static_cast<int32_t>(s >> 10);
    }
  }
  return 0;
}

}  // namespace

extern "C" int32_t mcvPyrDownGauss5x5u8c1(uint8_t* work, const uint8_t* src, int32_t width,
                                          int32_t height, int32_t pitch, uint8_t* dst,
                                          int32_t dst_pitch) {
  if (!work || !src || !dst) return -1;
  if (width <= 4 || height <= 4) return -2;
  const int32_t wd = (width + 1) / 2, hd = (height + 1) / 2;
  auto row = [&](int32_t r) { return work + static_cast<int64_t>(r % 5) * pitch; };
  auto filter = [&](int32_t r) { FilterRowDown(src + static_cast<int64_t>(r) * pitch, row(r), wd); };
  auto out = [&](int32_t k) { return dst + static_cast<int64_t>(k) * dst_pitch; };

  for (int32_t r = 0; r < 3; ++r) filter(r);
  // Above the first row the rows are mirrored: row -1 is row 1, row -2 row 2.
  Vertical3(row(0), row(1), row(2), 6, 8, 2, out(0), wd);
  for (int32_t k = 1; k < hd - 1; ++k) {
    filter(2 * k + 1);
    filter(2 * k + 2);
    Vertical5(row(2 * k - 2), row(2 * k - 1), row(2 * k), row(2 * k + 1), row(2 * k + 2), out(k), wd);
  }
  const int32_t k = hd - 1;
  Vertical3(row(2 * k - 2), row(2 * k - 1), row(2 * k), 1, 4, 11, out(k), wd);
  return 0;
}

extern "C" int32_t mcvConv_32_5_i32(const int32_t* in, int32_t* out, const int32_t* kernel) {
  return Conv5(in, out, kernel, 32);
}

extern "C" int32_t mcvConv_14_5_i32(const int32_t* in, int32_t* out, const int32_t* kernel) {
  return Conv5(in, out, kernel, 14);
}
