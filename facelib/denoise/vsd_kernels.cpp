/*
 * Does the per-sample work on 8-bit planes: saturating differences and sums, scaling by a
 * fixed-point factor, sums of magnitudes, and running-sum tables. The arithmetic kernels go row by
 * row and ask rt31::KernelsPortable() whether to use the plain loops or the NEON row helpers, so
 * both ways have to agree in rounding and clamping. No sizes or pointers are checked here; that is
 * left to the caller.
 */
#include "vsd_kernels.h"

#include "rt31_kernel_mode.h"
#include "rt31_arith_neon.h"
#include "rt31_mem.h"
#include "vsd_types.h"

#include <type_traits>

namespace {

// The pitch counts bytes whatever T is, so the step is made on a byte pointer that keeps the
// constness of T. Widening y first keeps the product from overflowing 32 bits on large planes.
template <typename T>
T* Row(T* p, int32_t pitch, int32_t y) {
  using Byte = typename std::conditional<std::is_const<T>::value, const uint8_t, uint8_t>::type;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(p) + static_cast<intptr_t>(y) * pitch);
}

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Builds tables with one more row and column than the image, both zero, so box sums at the edges
// need no special case. The table pitch counts elements and must be at least width + 1. For rows 1
// 2 and 3 4 the table rows are 0 0 0, 0 1 3 and 0 4 10, and the last pixel alone is 10 - 3 - 4 + 1
// = 4.
template <typename T>
void Integral(const uint8_t* src, int32_t src_pitch, uint16_t* sums, uint32_t* squares,
              int32_t pitch, int32_t width, int32_t height) {
  // Row 0 and the first element of row 1.
  RT31JMemSet(sums, 0, static_cast<uint32_t>(pitch + 1) * sizeof(uint16_t));
  if (squares != nullptr)
    RT31JMemSet(squares, 0, static_cast<uint32_t>(pitch + 1) * sizeof(uint32_t));
  for (int32_t r = 0; r < height; ++r) {
    const T* s = reinterpret_cast<const T*>(src + static_cast<intptr_t>(r) * src_pitch);
    const uint16_t* above = sums + static_cast<intptr_t>(r) * pitch;
    uint16_t* out = sums + static_cast<intptr_t>(r + 1) * pitch;
    out[0] = 0;
    uint32_t run = 0;
    for (int32_t c = 0; c < width; ++c) {
      run += static_cast<uint32_t>(static_cast<int32_t>(s[c]));
      // Entries wrap at 16 bits. Differences between them stay right as long as the sum of the box
      // itself fits, which for unsigned samples holds up to 257 pixels (257 * 255 = 65535).
      out[c + 1] = static_cast<uint16_t>(above[c + 1] + run);
    }
    if (squares != nullptr) {
      const uint32_t* sq_above = squares + static_cast<intptr_t>(r) * pitch;
      uint32_t* sq = squares + static_cast<intptr_t>(r + 1) * pitch;
      sq[0] = 0;
      uint32_t run2 = 0;
      for (int32_t c = 0; c < width; ++c) {
        const int32_t v = s[c];
        run2 += static_cast<uint32_t>(v * v);
        sq[c + 1] = sq_above[c + 1] + run2;
      }
    }
  }
}

}  // namespace

extern "C" {

// Differences beyond a signed byte are cut: 200 - 50 gives 127, and adding that back to 50 gives
// 177, not 200.
void vsdImgSubtract_U8_U8_I8_ARM(const uint8_t* a, int32_t a_pitch, const uint8_t* b,
                                 int32_t b_pitch, int8_t* out, int32_t out_pitch, int32_t width,
                                 int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* ra = Row(a, a_pitch, y);
    const uint8_t* rb = Row(b, b_pitch, y);
    int8_t* ro = Row(out, out_pitch, y);
    if (!rt31::KernelsPortable()) {
      rt31_arith_neon::SubtractRow(ra, rb, ro, width);
      continue;
    }
    for (int32_t x = 0; x < width; ++x) ro[x] = static_cast<int8_t>(Clamp(ra[x] - rb[x], -128, 127));
  }
}

void vsdImgAdd_U8_I8_U8_ARM(const uint8_t* a, int32_t a_pitch, const int8_t* b, int32_t b_pitch,
                            uint8_t* out, int32_t out_pitch, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* ra = Row(a, a_pitch, y);
    const int8_t* rb = Row(b, b_pitch, y);
    uint8_t* ro = Row(out, out_pitch, y);
    if (!rt31::KernelsPortable()) {
      rt31_arith_neon::AddRow(ra, rb, ro, width);
      continue;
    }
    for (int32_t x = 0; x < width; ++x) ro[x] = static_cast<uint8_t>(Clamp(ra[x] + rb[x], 0, 255));
  }
}

void vsdImgMultiConst_I8_ARM(const int8_t* src, int32_t src_pitch, int8_t* dst, int32_t dst_pitch,
                             int32_t width, int32_t height, int32_t factor) {
  for (int32_t y = 0; y < height; ++y) {
    const int8_t* s = Row(src, src_pitch, y);
    int8_t* d = Row(dst, dst_pitch, y);
    // ScaleRow returns how many samples it has done and the loop below finishes the row. The 8 is
    // the number of fraction bits, matching the shift there, so factor 256 means 1.
    int32_t x = rt31::KernelsPortable() ? 0 : rt31_arith_neon::ScaleRow(s, d, width, factor, 8);
    for (; x < width; ++x)
      d[x] = static_cast<int8_t>(Clamp((s[x] * factor + 128) >> 8, -128, 127));
  }
}

void ImgMultiConst_I8_NEON(int8_t* plane, int32_t pitch, int32_t width, int32_t height,
                           int32_t factor) {
  for (int32_t y = 0; y < height; ++y) {
    int8_t* p = Row(plane, pitch, y);
    int32_t x = 0;
    // Groups of eight while at least nine samples remain, then one by one.
    if (!rt31::KernelsPortable()) x = rt31_arith_neon::ScaleRow(p, p, width - 1, factor, 6);
    for (; width - x >= 9; x += 8)
      for (int32_t i = 0; i < 8; ++i)
        p[x + i] = static_cast<int8_t>(Clamp((p[x + i] * factor + 32) >> 6, -128, 127));
    for (; x < width; ++x) p[x] = static_cast<int8_t>(Clamp((p[x] * factor + 32) >> 6, -128, 127));
  }
}

uint32_t vsdImgABS_I8_Arm(const int8_t* plane, int32_t pitch, int32_t width, int32_t height) {
  uint32_t sum = 0;
  for (int32_t y = 0; y < height; ++y) {
    const int8_t* p = Row(plane, pitch, y);
    if (!rt31::KernelsPortable()) {
      sum += rt31_arith_neon::AbsSumRow(p, width);
      continue;
    }
    // The negation happens in int, so -128 gives 128. The total wraps at 2^25 samples of that
    // size.
    for (int32_t x = 0; x < width; ++x) sum += static_cast<uint32_t>(p[x] < 0 ? -p[x] : p[x]);
  }
  return sum;
}

// Other types leave both tables untouched and nothing is reported. square_sums may be null when
// only the plain sums are wanted.
void vsdIntegral(const uint8_t* src, int32_t src_pitch, uint32_t type, uint16_t* sums,
                 uint32_t* square_sums, int32_t pitch, int32_t width, int32_t height) {
  if (type == VSD_TYPE_U8) {
    Integral<uint8_t>(src, src_pitch, sums, square_sums, pitch, width, height);
  } else if (type == VSD_TYPE_I8) {
    Integral<int8_t>(src, src_pitch, sums, square_sums, pitch, width, height);
  }
}

}  // extern "C"
