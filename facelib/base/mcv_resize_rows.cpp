#include "mcv_resize_rows.h"

#include <string.h>

#include "mcv_rows_neon.h"
#include "rt31_kernel_mode.h"

namespace {

// Blocks of 16 columns over unaliased rows: fixed trip counts the compiler turns
// into vector code; the remainder of a row goes one column at a time.
constexpr int32_t kBlock = 16;

// ((wa * a + wb * b) >> 16) in 16-bit lanes: with a = 256 ah + al (likewise b) and
// wa + wb = 256, the high and low partial sums each stay below 65281 and
// (h + (l >> 8)) >> 8 is the same floor.
inline void BlendBlock(const uint16_t* __restrict a, const uint16_t* __restrict b,
                       uint8_t* __restrict out, uint16_t wa, uint16_t wb) {
  for (int32_t i = 0; i < kBlock; ++i) {
    const uint16_t ah = a[i] >> 8, al = a[i] & 0xFF, bh = b[i] >> 8, bl = b[i] & 0xFF;
    const uint16_t h = static_cast<uint16_t>(wa * ah + wb * bh);
    const uint16_t l = static_cast<uint16_t>(wa * al + wb * bl);
    out[i] = static_cast<uint8_t>(static_cast<uint16_t>(h + (l >> 8)) >> 8);
  }
}

// Exact 2:1 columns (x0 = 2x, x1 = 2x + 1, w = 128): the interpolation is the
// pair sum times 128.
inline void HalveBlock(const uint8_t* __restrict row, uint16_t* __restrict out) {
  for (int32_t i = 0; i < kBlock; ++i)
    out[i] = static_cast<uint16_t>(128u * (static_cast<uint32_t>(row[2 * i]) + row[2 * i + 1]));
}

template <typename Span>
void InBlocks(int32_t n, Span span) {
  int32_t x = 0;
  for (; x + kBlock <= n; x += kBlock) span(x, kBlock);
  if (x < n) span(x, n - x);
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false;
#endif

// The V,U pairs 0, 2, 4, ... of a chroma row: the low half of each 4-byte word on
// little-endian processors, which the compiler vectorises.
inline void EveryOtherPair(const uint8_t* __restrict s, uint8_t* __restrict d, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    if (kLittleEndian) {
      uint32_t two;
      memcpy(&two, s + 4 * k, 4);
      const uint16_t first = static_cast<uint16_t>(two);
      memcpy(d + 2 * k, &first, 2);
    } else {
      memcpy(d + 2 * k, s + 4 * k, 2);
    }
  }
}

void HalveRow(const uint8_t* row, uint16_t* out, int32_t n) {
  if (!rt31::KernelsPortable()) {
    mcv_neon::HalveRow(row, out, n);
    return;
  }
  int32_t x = 0;
  for (; x + kBlock <= n; x += kBlock) HalveBlock(row + 2 * x, out + x);
  for (; x < n; ++x) out[x] = static_cast<uint16_t>(128u * (static_cast<uint32_t>(row[2 * x]) + row[2 * x + 1]));
}

enum class Method { kBilinear, kNearest };

struct Tap {
  int32_t i0, i1, w;  // two source indices and the weight of i1 in 1/256
};

// Pixel-centre sampling in single precision: destination index d of extent dn
// samples source position (d + 0.5) * sn / dn - 0.5.
inline Tap CentreTap(int32_t d, float scale, int32_t sn) {
  const float c = (static_cast<float>(d) + 0.5f) * scale;
  const float t = c - 0.5f;
  // t > -0.5 (c > 0), so truncation already puts the taps before the first source
  // centre on index 0; there both taps are index 0 and the weight is moot.
  Tap tap;
  tap.i0 = static_cast<int32_t>(t);
  const int32_t next = static_cast<int32_t>(c + 0.5f);
  tap.i1 = next < sn - 1 ? next : sn - 1;
  const int32_t w = static_cast<int32_t>((t - static_cast<float>(tap.i0)) * 256.0f);
  tap.w = w > 0 ? w : 0;
  return tap;
}

struct Plane {
  const uint8_t* data;
  int32_t width, height, pitch;
};

struct Layout {
  uint16_t* chroma;  // NV21 only
  void* a;
  void* b;
  uint16_t *w, *x0, *x1;
  uint16_t* low;  // split rows' low bytes, when the work buffer has room
};

Layout CarveWork(void* work, uint32_t work_size, int32_t dw, Method m, bool nv21) {
  auto* base = static_cast<uint8_t*>(work);
  const size_t W = static_cast<size_t>(dw);
  Layout l{};
  size_t at = 0;
  if (nv21) {
    l.chroma = reinterpret_cast<uint16_t*>(base);
    at = 2 * W;
  }
  const size_t row_bytes = m == Method::kBilinear ? 2 * W : W;
  l.a = base + at;
  l.b = base + at + row_bytes;
  at += 2 * row_bytes;
  l.w = reinterpret_cast<uint16_t*>(base + at);
  l.x0 = reinterpret_cast<uint16_t*>(base + at + 2 * W);
  l.x1 = reinterpret_cast<uint16_t*>(base + at + 4 * W);
  at += 6 * W;
  if (m == Method::kBilinear && work_size >= at + 2 * W) l.low = reinterpret_cast<uint16_t*>(base + at);
  return l;
}

// Resizes destination rows [row_start, row_end) of one plane; for NV21 also copies
// the nearest chroma pair of every row pair.
class RowResizer {
 public:
  RowResizer(void* work, uint32_t work_size, Method m, bool nv21, Plane src, uint8_t* dst, int32_t dw,
             int32_t dh, int32_t dst_pitch)
      : m_(m), src_(src), dst_(dst), dw_(dw), dh_(dh), dst_pitch_(dst_pitch),
        l_(CarveWork(work, work_size, dw, m, nv21)),
        sy_(static_cast<float>(src.height) / static_cast<float>(dh)) {
    const float sx = static_cast<float>(src.width) / static_cast<float>(dw);
    for (int32_t x = 0; x < dw; ++x) {
      const Tap t = CentreTap(x, sx, src.width);
      l_.x0[x] = static_cast<uint16_t>(t.i0);
      l_.x1[x] = static_cast<uint16_t>(t.i1);
      l_.w[x] = static_cast<uint16_t>(t.w);
      if (nv21 && x % 2 == 0) l_.chroma[x / 2] = static_cast<uint16_t>(t.i0 & ~1);
    }
    halving_ = m == Method::kBilinear;
    for (int32_t x = 0; x < dw && halving_; ++x)
      halving_ = l_.x0[x] == 2 * x && l_.x1[x] == 2 * x + 1 && l_.w[x] == 128;
    columns_on_pixels_ = m == Method::kBilinear;
    for (int32_t x = 0; x < dw && columns_on_pixels_; ++x) columns_on_pixels_ = l_.w[x] == 0;
    // A fixed step of luma columns and of chroma pairs (exact odd factors).
    step_ = dw > 1 ? l_.x0[1] - l_.x0[0] : 0;
    for (int32_t x = 0; x < dw && step_ > 0; ++x)
      if (l_.x0[x] != l_.x0[0] + step_ * x) step_ = 0;
    // Upscaled at least 2:1 vertically, each pair of source rows serves two or more
    // destination rows: split once per pair, the blends get cheaper.
    split_ = l_.low && !halving_ && src.height * 2 <= dh && !rt31::KernelsPortable();
    pair_step_ = nv21 && dw > 3 ? l_.chroma[1] - l_.chroma[0] : 0;
    for (int32_t k = 0; k < dw / 2 && pair_step_ > 0; ++k)
      if (l_.chroma[k] != l_.chroma[0] + pair_step_ * k) pair_step_ = 0;
  }

  Tap RowTap(int32_t y) const { return CentreTap(y, sy_, src_.height); }

  // Produces destination luma row y; returns its upper source row.
  int32_t Row(int32_t y) {
    const Tap t = RowTap(y);
    if (halving_ && t.w == 128 && t.i1 == t.i0 + 1 && !rt31::KernelsPortable()) {
      // Exact 2:1 both ways: one pass over the two source rows; the row buffers
      // and the rows they hold stay as they were.
      mcv_neon::HalveRowPair(src_.data + static_cast<int64_t>(t.i0) * src_.pitch,
                             src_.data + static_cast<int64_t>(t.i1) * src_.pitch,
                             dst_ + static_cast<int64_t>(y) * dst_pitch_, dw_);
      return t.i0;
    }
    if (columns_on_pixels_ && t.w == 0 && !rt31::KernelsPortable()) {
      // Every tap on a source pixel (an exact odd factor, such as 3:1): the blend of
      // weight 0 gives the upper row's pixel at x0, so the row is a pick of it.
      const uint8_t* r = src_.data + static_cast<int64_t>(t.i0) * src_.pitch;
      uint8_t* out = dst_ + static_cast<int64_t>(y) * dst_pitch_;
      const int32_t done = step_ > 0 ? mcv_neon::PickStepRow(r, out, dw_, l_.x0[0], step_, src_.width) : 0;
      mcvResizePickRow(r, out + done, dw_ - done, l_.x0 + done, l_.x1 + done, l_.w + done);
      return t.i0;
    }
    uint8_t* out = dst_ + static_cast<int64_t>(y) * dst_pitch_;
    if (split_) {
      // l_.b holds the lower row whole, l_.a and l_.low the split difference to the
      // upper one, so that the next pair finds its upper row whole.
      if (Hold(t))
        mcv_neon::SplitRows(static_cast<uint16_t*>(l_.b), static_cast<uint16_t*>(l_.a), l_.low, dw_);
      mcv_neon::BlendSplitRows(static_cast<uint16_t*>(l_.b), static_cast<uint16_t*>(l_.a), l_.low, out, dw_,
                               static_cast<uint16_t>(256 - t.w));
      return t.i0;
    }
    Hold(t);
    if (m_ == Method::kBilinear) {
      mcvResizeBlendRows(static_cast<uint16_t*>(l_.a), static_cast<uint16_t*>(l_.b), out, dw_,
                         static_cast<uint16_t>(t.w));
    } else {
      mcvResizeSelectRow(static_cast<uint8_t*>(l_.a), static_cast<uint8_t*>(l_.b), out, dw_, t.w);
    }
    return t.i0;
  }

  void ChromaRow(int32_t y, int32_t upper, const uint8_t* src_chroma, uint8_t* dst_chroma) const {
    const uint8_t* s = src_chroma + static_cast<int64_t>(upper >> 1) * src_.pitch;
    uint8_t* d = dst_chroma + static_cast<int64_t>(y / 2) * dst_pitch_;
    const int32_t pairs = dw_ / 2;
    if (halving_ && !rt31::KernelsPortable()) {
      mcv_neon::EveryOtherPair(s, d, pairs);
      return;
    }
    if (halving_) {  // pair k comes from source pair 2k
      InBlocks(pairs, [&](int32_t k, int32_t n) { EveryOtherPair(s + 4 * k, d + 2 * k, n); });
      return;
    }
    int32_t k = 0;
    if (pair_step_ > 0 && !rt31::KernelsPortable())
      k = mcv_neon::PickStepPairs(s, d, pairs, l_.chroma[0], pair_step_, src_.width);
    for (; k < pairs; ++k) memcpy(d + 2 * k, s + l_.chroma[k], 2);
  }

  int32_t height() const { return dh_; }

 private:
  // Brings source rows t.i0 and t.i1 into l_.a and l_.b; false when they are held.
  bool Hold(const Tap& t) {
    if (t.i0 == held_a_ && t.i1 == held_b_) return false;
    if (t.i0 == held_b_) {
      void* swap = l_.a;
      l_.a = l_.b;
      l_.b = swap;
    } else {
      Prepare(t.i0, l_.a);
    }
    Prepare(t.i1, l_.b);
    held_a_ = t.i0;
    held_b_ = t.i1;
    return true;
  }

  void Prepare(int32_t row, void* out) {
    const uint8_t* r = src_.data + static_cast<int64_t>(row) * src_.pitch;
    if (halving_) {
      HalveRow(r, static_cast<uint16_t*>(out), dw_);
    } else if (m_ == Method::kBilinear) {
      if (rt31::KernelsPortable()) mcvResizeInterpRow(r, static_cast<uint16_t*>(out), dw_, l_.x0, l_.x1, l_.w);
      else mcv_neon::InterpRow(r, static_cast<uint16_t*>(out), dw_, l_.x0, l_.x1, l_.w, src_.width);
    } else {
      mcvResizePickRow(r, static_cast<uint8_t*>(out), dw_, l_.x0, l_.x1, l_.w);
    }
  }

  Method m_;
  Plane src_;
  uint8_t* dst_;
  int32_t dw_, dh_, dst_pitch_;
  Layout l_;
  float sy_;
  int32_t held_a_ = -1, held_b_ = -1;
  bool halving_ = false;  // the column table is exactly 2:1
  bool columns_on_pixels_ = false;  // bilinear, every column weight 0
  bool split_ = false;  // blends from split rows
  int32_t step_ = 0, pair_step_ = 0;  // fixed steps of x0 and of the chroma pairs, else 0
};

uint32_t NeededWork(int32_t dw, bool nv21) { return static_cast<uint32_t>(dw) * (nv21 ? 12u : 10u); }

// Sizes a resizer needs before it may touch memory: extents of at least one pixel,
// rows no shorter than the width, a destination band inside the image, and 16-bit
// column indices.
bool SizesValid(int32_t sw, int32_t sh, int32_t sp, int32_t dw, int32_t dh, int32_t dp) {
  return sw >= 1 && sh >= 1 && dw >= 1 && dh >= 1 && sw <= 65536 && sp >= sw && dp >= dw;
}

int32_t ResizePlane(Method m, void* work, uint32_t work_size, const uint8_t* src, int32_t sw,
                    int32_t sh, int32_t sp, uint8_t* dst, int32_t dw, int32_t dh, int32_t dp,
                    int32_t row_start, int32_t row_end) {
  if (!work || !src || !dst) return -1;
  if (!SizesValid(sw, sh, sp, dw, dh, dp)) return -2;
  if (work_size < NeededWork(dw, false)) return -2;
  if (row_start < 0 || row_end > dh) return -2;
  RowResizer r(work, work_size, m, false, Plane{src, sw, sh, sp}, dst, dw, dh, dp);
  for (int32_t y = row_start; y < row_end; ++y) r.Row(y);
  return 0;
}

int32_t ResizePlaneRows(Method m, void* work, uint32_t work_size, const VSVL_OFFSCREEN* src,
                        const VSVL_OFFSCREEN* dst, int32_t row_start, int32_t row_end) {
  if (!src || !dst) return -1;
  return ResizePlane(m, work, work_size, src->ppu8Plane[0], src->i32Width, src->i32Height,
                     src->pi32Pitch[0], dst->ppu8Plane[0], dst->i32Width, dst->i32Height,
                     dst->pi32Pitch[0], row_start, row_end);
}

// NV21 rows go in pairs: luma y, the chroma row y / 2 from the upper source row of
// y, then luma y + 1. Both planes use the luma pitch.
int32_t ResizeNV21Rows(Method m, void* work, uint32_t work_size, const VSVL_OFFSCREEN* src,
                       const VSVL_OFFSCREEN* dst, int32_t row_start, int32_t row_end) {
  if (!work || !src || !dst) return -1;
  if (!src->ppu8Plane[0] || !src->ppu8Plane[1] || !dst->ppu8Plane[0] || !dst->ppu8Plane[1])
    return -1;
  const int32_t dw = dst->i32Width, dh = dst->i32Height;
  if (!SizesValid(src->i32Width, src->i32Height, src->pi32Pitch[0], dw, dh, dst->pi32Pitch[0]))
    return -2;
  if (work_size < NeededWork(dw, true)) return -2;
  if (row_start < 0 || row_end > dh) return -2;
  RowResizer r(work, work_size, m, true, Plane{src->ppu8Plane[0], src->i32Width, src->i32Height, src->pi32Pitch[0]},
               dst->ppu8Plane[0], dw, dh, dst->pi32Pitch[0]);
  for (int32_t y = row_start; y < row_end; y += 2) {
    const int32_t upper = r.Row(y);
    r.ChromaRow(y, upper, src->ppu8Plane[1], dst->ppu8Plane[1]);
    // An odd destination height has no row below its last pair.
    if (y + 1 < dh) r.Row(y + 1);
  }
  return 0;
}

}  // namespace

extern "C" void mcvResizeInterpRow(const uint8_t* row, uint16_t* out, int32_t n, const uint16_t* x0,
                                   const uint16_t* x1, const uint16_t* w) {
  if (!rt31::KernelsPortable()) {
    mcv_neon::InterpRow(row, out, n, x0, x1, w);
    return;
  }
  for (int32_t x = 0; x < n; ++x)
    out[x] = static_cast<uint16_t>((256 - w[x]) * row[x0[x]] + w[x] * row[x1[x]]);
}

extern "C" void mcvResizeBlendRows(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n,
                                   uint16_t wb) {
  if (wb <= 256 && !rt31::KernelsPortable()) {
    mcv_neon::BlendRows(a, b, out, n, wb);
    return;
  }
  const uint32_t wa = 256u - wb;
  int32_t x = 0;
  if (wb <= 256) {
    for (; x + kBlock <= n; x += kBlock)
      BlendBlock(a + x, b + x, out + x, static_cast<uint16_t>(wa), wb);
  }
  for (; x < n; ++x) out[x] = static_cast<uint8_t>((wa * a[x] + wb * b[x]) >> 16);
}

extern "C" void mcvResizePickRow(const uint8_t* row, uint8_t* out, int32_t n, const uint16_t* x0,
                                 const uint16_t* x1, const uint16_t* w) {
  if (!rt31::KernelsPortable()) {
    mcv_neon::PickRow(row, out, n, x0, x1, w);
    return;
  }
  for (int32_t x = 0; x < n; ++x) out[x] = w[x] < 128 ? row[x0[x]] : row[x1[x]];
}

extern "C" void mcvResizeSelectRow(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t n,
                                   int32_t wb) {
  memcpy(out, wb < 128 ? a : b, static_cast<size_t>(n));
}

extern "C" int32_t mcvResizeSingleComponentBilinear(void* work, uint32_t work_size,
                                                    const uint8_t* src, int32_t src_width,
                                                    int32_t src_height, int32_t src_pitch,
                                                    uint8_t* dst, int32_t dst_width,
                                                    int32_t dst_height, int32_t dst_pitch) {
  return ResizePlane(Method::kBilinear, work, work_size, src, src_width, src_height, src_pitch, dst,
                     dst_width, dst_height, dst_pitch, 0, dst_height);
}

extern "C" int32_t mcvResizeSingleComponentNearest(void* work, uint32_t work_size,
                                                   const uint8_t* src, int32_t src_width,
                                                   int32_t src_height, int32_t src_pitch,
                                                   uint8_t* dst, int32_t dst_width,
                                                   int32_t dst_height, int32_t dst_pitch) {
  return ResizePlane(Method::kNearest, work, work_size, src, src_width, src_height, src_pitch, dst,
                     dst_width, dst_height, dst_pitch, 0, dst_height);
}

extern "C" int32_t mcvResizeSingleComponentBilinearByRows(void* work, uint32_t work_size,
                                                          const VSVL_OFFSCREEN* src,
                                                          const VSVL_OFFSCREEN* dst,
                                                          int32_t row_start, int32_t row_end) {
  return ResizePlaneRows(Method::kBilinear, work, work_size, src, dst, row_start, row_end);
}

extern "C" int32_t mcvResizeSingleComponentNearestByRows(void* work, uint32_t work_size,
                                                         const VSVL_OFFSCREEN* src,
                                                         const VSVL_OFFSCREEN* dst,
                                                         int32_t row_start, int32_t row_end) {
  return ResizePlaneRows(Method::kNearest, work, work_size, src, dst, row_start, row_end);
}

extern "C" int32_t mcvResizeNV21Bilinear(void* work, uint32_t work_size, const VSVL_OFFSCREEN* src,
                                         const VSVL_OFFSCREEN* dst) {
  return ResizeNV21Rows(Method::kBilinear, work, work_size, src, dst, 0, dst ? dst->i32Height : 0);
}

extern "C" int32_t mcvResizeNV21Nearest(void* work, uint32_t work_size, const VSVL_OFFSCREEN* src,
                                        const VSVL_OFFSCREEN* dst) {
  return ResizeNV21Rows(Method::kNearest, work, work_size, src, dst, 0, dst ? dst->i32Height : 0);
}

extern "C" int32_t mcvResizeNV21BilinearByRows(void* work, uint32_t work_size,
                                               const VSVL_OFFSCREEN* src, const VSVL_OFFSCREEN* dst,
                                               int32_t row_start, int32_t row_end) {
  return ResizeNV21Rows(Method::kBilinear, work, work_size, src, dst, row_start, row_end);
}

extern "C" int32_t mcvResizeNV21NearestByRows(void* work, uint32_t work_size,
                                              const VSVL_OFFSCREEN* src, const VSVL_OFFSCREEN* dst,
                                              int32_t row_start, int32_t row_end) {
  return ResizeNV21Rows(Method::kNearest, work, work_size, src, dst, row_start, row_end);
}
