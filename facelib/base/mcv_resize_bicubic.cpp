/*
 * Resizes 8-bit luma with a separable cubic filter in integer arithmetic and picks chroma samples
 * by nearest position. Each entry point checks pointers and pitches, copies straight through when
 * the sizes are equal, and only then applies the size and work buffer limits. ResizeLuma lays out
 * the work buffer, builds the column table and slides a window of four filtered rows down the
 * source. The column table stays in the work buffer, and the NV21 and I420 forms read it again for
 * chroma, so luma has to be done first.
 */
#include "mcv_resize_bicubic.h"

#include <stddef.h>
#include <string.h>

namespace {

// Cubic convolution kernel with a = -0.5; exact in double at multiples of 1/1024.
constexpr double Cubic(double t) {
  // The kernel is even, so only the distance counts. Both pieces give 0 at distance 1 and the
  // outer one gives 0 at distance 2, so the weights have no jump where the pieces meet.
  const double a = t < 0 ? -t : t;
  if (a <= 1.0) return 1.5 * a * a * a - 2.5 * a * a + 1.0;
  if (a < 2.0) return -0.5 * a * a * a + 2.5 * a * a - 4.0 * a + 2.0;
  return 0.0;
}

// Both tables have 1025 entries because a fraction may round up to a full 1024, and because TapsOf
// also indexes them with 1024 - w, which is 1024 for w = 0.
struct CubicTable {
  int32_t k0[1025];  // 1024 * k(i / 1024), rounded as (int)(v + 0.5)
  int32_t k1[1025];  // 1024 * k(1 + i / 1024)
};

constexpr CubicTable MakeCubicTable() {
  CubicTable t{};
  for (int i = 0; i <= 1024; ++i) {
    t.k0[i] = static_cast<int32_t>(1024.0 * Cubic(i / 1024.0) + 0.5);
    t.k1[i] = static_cast<int32_t>(1024.0 * Cubic(1.0 + i / 1024.0) + 0.5);
  }
  return t;
}

constexpr CubicTable kCubic = MakeCubicTable();
// The cast truncates towards zero, so negative weights come out one unit closer to zero: 1024 *
// k(1.25) is -72, plus 0.5 is -71.5, stored as -71. Rounding to nearest instead would change
// output pixels.
static_assert(kCubic.k0[256] == 888 && kCubic.k1[256] == -71, "cubic table");
static_assert(kCubic.k0[512] == 576 && kCubic.k1[512] == -63, "cubic table");
static_assert(kCubic.k0[768] == 232 && kCubic.k1[768] == -23, "cubic table");

// Weights of the samples at -1, 0, +1, +2 for fraction index w (0..1024).
struct Taps {
  int32_t m1, c0, p1, p2;
};
// The kernel is symmetric, so the right-hand taps reuse the tables with the mirrored fraction. The
// four weights need not sum to 1024: w = 512 gives -63, 576, 576, -63, which is 1026. With w =
// 1024 the whole weight falls on p1, the same as the next index with w = 0.
inline Taps TapsOf(int32_t w) {
  return Taps{kCubic.k1[w], kCubic.k0[w], kCubic.k0[1024 - w], kCubic.k1[1024 - w]};
}

struct Column {
  int32_t ix;  // left (upper) source index
  int32_t w;   // fraction index, 0..1024
};

// Single precision: f = i * (source / destination), index truncated, fraction
// rounded to 1/1024.
Column Position(int32_t i, float scale) {
  // Going from 10 to 20 columns, i = 3 gives f = 1.5, so ix = 1 and w = 512. The cast works as a
  // floor because i and scale are not negative.
  const float f = static_cast<float>(i) * scale;
  const int32_t ix = static_cast<int32_t>(f);
  return Column{ix, static_cast<int32_t>(0.5f + (f - static_cast<float>(ix)) * 1024.0f)};
}

// The columns whose four taps may leave the source: [0, first) and [end, width).
struct Bounds {
  int32_t first, end;
};

// Fills cols and finds the range whose four taps all lie inside the row. Since ix never falls as x
// grows, that range is contiguous. For 10 to 20 columns, ix exceeds 0 from x = 2 and ix + 2 stays
// below 10 up to x = 15, so the bounds are 2 and 16.
Bounds BuildColumns(Column* cols, int32_t dw, int32_t sw) {
  const float sx = static_cast<float>(sw) / static_cast<float>(dw);
  // first = dw stands for not found yet, which is what the test in the loop relies on.
  Bounds b{dw, 0};
  for (int32_t x = 0; x < dw; ++x) {
    cols[x] = Position(x, sx);
    if (cols[x].ix > 0 && b.first == dw) b.first = x;
    if (cols[x].ix + 2 < sw) b.end = x + 1;
  }
  // Keeps the inner range empty rather than reversed, so the three ranges in FilterRow still cover
  // each column once.
  if (b.end < b.first) b.end = b.first;
  return b;
}

int32_t ClampIndex(int32_t i, int32_t n) { return i < 0 ? 0 : i >= n ? n - 1 : i; }

// Taps beyond the row repeat its edge sample: ix = 0 reads s[0], s[0], s[1], s[2].
void FilterColumnsClamped(const uint8_t* s, int32_t sw, const Column* cols, int32_t from,
                          int32_t to, int32_t* out) {
  for (int32_t x = from; x < to; ++x) {
    const Taps t = TapsOf(cols[x].w);
    const int32_t i = cols[x].ix;
    out[x] = t.m1 * s[ClampIndex(i - 1, sw)] + t.c0 * s[ClampIndex(i, sw)] +
             t.p1 * s[ClampIndex(i + 1, sw)] + t.p2 * s[ClampIndex(i + 2, sw)];
  }
}

// Horizontal sums of one source row; only the outer ranges clamp their indices.
void FilterRow(const uint8_t* s, int32_t sw, const Column* cols, int32_t dw, Bounds b, int32_t* out) {
  FilterColumnsClamped(s, sw, cols, 0, b.first, out);
  // No clamping is needed here, since the bounds guarantee ix >= 1 and ix + 2 < sw. The sums keep
  // their scale of 1024; rounding waits for the vertical pass.
  for (int32_t x = b.first; x < b.end; ++x) {
    const Taps t = TapsOf(cols[x].w);
    const uint8_t* q = s + cols[x].ix;
    out[x] = t.m1 * q[-1] + t.c0 * q[0] + t.p1 * q[1] + t.p2 * q[2];
  }
  FilterColumnsClamped(s, sw, cols, b.end, dw, out);
}

struct Plane {
  const uint8_t* data;
  int32_t width, height, pitch;
};

// Resizes one plane: a window of four filtered source rows slides down the source;
// rows outside it read the nearest edge row.
void mcvResizeBicubicPlane(Plane src, uint8_t* dst, int32_t dw, int32_t dh, int32_t dp,
                           const Column* cols, Bounds bounds, int32_t* const rows[4]) {
  const float sy = static_cast<float>(src.height) / static_cast<float>(dh);
  // The source row each buffer holds, with -1 for none. Neighbouring destination rows often share
  // source rows, which are then not filtered again.
  int32_t held[4] = {-1, -1, -1, -1};
  for (int32_t y = 0; y < dh; ++y) {
    const Column r = Position(y, sy);
    int32_t need[4];
    // Marks the buffers that hold a row of this window before any is overwritten. Otherwise
    // filling a missing row could destroy one that a later k still needs.
    bool keep[4] = {false, false, false, false};
    for (int32_t k = 0; k < 4; ++k) {
      // At the edges several taps may name the same row: ix = 0 needs rows 0, 0, 1, 2. The second
      // 0 finds the buffer of the first, so only three rows are filtered.
      need[k] = ClampIndex(r.ix - 1 + k, src.height);
      for (int32_t b = 0; b < 4; ++b) keep[b] = keep[b] || held[b] == need[k];
    }
    const int32_t* win[4];
    for (int32_t k = 0; k < 4; ++k) {
      int32_t b = 0;
      while (b < 4 && held[b] != need[k]) ++b;
      if (b == 4) {  // not held yet: filter it into a buffer the window no longer needs
        // A free buffer exists, because the window has at most four distinct rows and this one is
        // not held, leaving at most three buffers marked.
        b = 0;
        while (keep[b]) ++b;
        FilterRow(src.data + static_cast<ptrdiff_t>(need[k]) * src.pitch, src.width, cols, dw,
                  bounds, rows[b]);
        held[b] = need[k];
        keep[b] = true;
      }
      win[k] = rows[b];
    }
    const Taps t = TapsOf(r.w);
    uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dp;
    for (int32_t x = 0; x < dw; ++x) {
      // Two passes of weights scaled by 1024 make a scale of 2^20, so 1 << 19 rounds to nearest.
      // With 8-bit input the sum stays near 342 million at most, which fits in 32 bits. The
      // negative lobes can push the result below 0 or above 255, hence the clamp.
      const int32_t v = (t.m1 * win[0][x] + t.c0 * win[1][x] + t.p1 * win[2][x] +
                         t.p2 * win[3][x] + (1 << 19)) >> 20;
      out[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

// Largest extent served: the 1/1024 fractions of single-precision positions.
constexpr uint32_t kMaxExtent = 65535;

// Size and work checks, after the equal-size shortcut.
int32_t CheckSizes(uint32_t work_size, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  if (sw <= 4 || sh <= 4 || dw <= 4 || dh <= 4) return -2;
  // The limit also keeps the later conversions of the extents to int32_t exact.
  if (sw > kMaxExtent || sh > kMaxExtent || dw > kMaxExtent || dh > kMaxExtent) return -2;
  if (static_cast<uint64_t>(work_size) < 24ull * dw) return -2;
  return 0;
}

// The sign is tested first, because a negative pitch cast to unsigned would look like a very large
// one.
bool PitchHolds(int32_t pitch, uint32_t bytes) { return pitch >= 0 && static_cast<uint32_t>(pitch) >= bytes; }

// Copies row by row since the two pitches may differ; bytes between the end of a row and the pitch
// are left alone.
void CopyRows(const uint8_t* src, int32_t sp, uint8_t* dst, int32_t dp, uint32_t bytes, uint32_t rows) {
  for (uint32_t y = 0; y < rows; ++y)
    memcpy(dst + static_cast<ptrdiff_t>(y) * dp, src + static_cast<ptrdiff_t>(y) * sp, bytes);
}

// The luma resize shared by all three operations; returns the column table and its
// bounds for the chroma of the 4:2:0 forms.
struct LumaResult {
  const Column* cols;
  Bounds bounds;
};

// Splits work into four rows of 32-bit sums, 4 * dw bytes each, followed by the 8-byte column
// entries. For dw = 20 the rows start at 0, 80, 160 and 240, the columns start at 320, and the end
// is 480 = 24 * 20. The buffer must be aligned for int32_t, and the returned cols pointer is valid
// only while the caller keeps it.
LumaResult ResizeLuma(void* work, const uint8_t* src, uint32_t sw, uint32_t sh, int32_t sp,
                      uint8_t* dst, uint32_t dw, uint32_t dh, int32_t dp) {
  auto* base = static_cast<uint8_t*>(work);
  const size_t W = dw;
  int32_t* const rows[4] = {reinterpret_cast<int32_t*>(base), reinterpret_cast<int32_t*>(base + 4 * W),
                            reinterpret_cast<int32_t*>(base + 8 * W),
                            reinterpret_cast<int32_t*>(base + 12 * W)};
  auto* cols = reinterpret_cast<Column*>(base + 16 * W);
  const int32_t w = static_cast<int32_t>(dw), h = static_cast<int32_t>(dh);
  const Bounds b = BuildColumns(cols, w, static_cast<int32_t>(sw));
  mcvResizeBicubicPlane(Plane{src, static_cast<int32_t>(sw), static_cast<int32_t>(sh), sp}, dst, w, h,
                        dp, cols, b, rows);
  return LumaResult{cols, b};
}

// Chroma of even destination column x: the even source column near the luma
// column's left sample, moved inwards in the two outer ranges.
int32_t ChromaColumn(const LumaResult& l, int32_t x) {
  const int32_t ix = l.cols[x].ix;
  // ix is 0 throughout this range, so the result is byte 2.
  if (x < l.bounds.first) return (ix + 2) & ~1;
  if (x < l.bounds.end) return ix & ~1;
  // For a source 10 wide, ix = 9 gives 8 and ix = 8 gives 6.
  return (ix - 1) & ~1;
}

// Source chroma row of destination chroma row k, in single precision.
int32_t ChromaRow(uint32_t k, uint32_t sh, uint32_t dh) {
  // CheckSizes has ensured heights of at least 5, so neither half is zero. For 10 to 20 rows the
  // ratio is 0.5 and row 3 reads source row 1.
  const float ratio = static_cast<float>(sh / 2) / static_cast<float>(dh / 2);
  const int32_t r = static_cast<int32_t>(static_cast<float>(k) * ratio);
  const int32_t last = static_cast<int32_t>(sh / 2) - 1;
  return r > last ? last : r;
}

}  // namespace

extern "C" int32_t mcvResizeSingleComponentBicubicu8(void* work, uint32_t work_size,
                                                     const uint8_t* src, uint32_t src_width,
                                                     uint32_t src_height, int32_t src_pitch,
                                                     uint8_t* dst, uint32_t dst_width,
                                                     uint32_t dst_height, int32_t dst_pitch) {
  if (!work || !src || !dst) return -1;
  if (!PitchHolds(src_pitch, src_width) || !PitchHolds(dst_pitch, dst_width)) return -2;
  // Tested ahead of CheckSizes, so a plain copy works for images of any size and with a work_size
  // of 0, though work itself must not be null.
  if (src_width == dst_width && src_height == dst_height) {
    CopyRows(src, src_pitch, dst, dst_pitch, dst_width, dst_height);
    return 0;
  }
  const int32_t rc = CheckSizes(work_size, src_width, src_height, dst_width, dst_height);
  if (rc != 0) return rc;
  ResizeLuma(work, src, src_width, src_height, src_pitch, dst, dst_width, dst_height, dst_pitch);
  return 0;
}

extern "C" int32_t mcvResizeNV21Bicubicu8(void* work, uint32_t work_size, const uint8_t* src_y,
                                          int32_t src_y_pitch, const uint8_t* src_vu,
                                          int32_t src_vu_pitch, uint32_t src_width,
                                          uint32_t src_height, uint8_t* dst_y, int32_t dst_y_pitch,
                                          uint8_t* dst_vu, int32_t dst_vu_pitch,
                                          uint32_t dst_width, uint32_t dst_height) {
  if (!work || !src_y || !src_vu || !dst_y || !dst_vu) return -1;
  if (!PitchHolds(src_y_pitch, src_width) || !PitchHolds(src_vu_pitch, src_width) ||
      !PitchHolds(dst_y_pitch, dst_width) || !PitchHolds(dst_vu_pitch, dst_width))
    return -2;
  if (src_width == dst_width && src_height == dst_height) {
    for (uint32_t y = 0; y < dst_height; ++y) {
      memcpy(dst_y + static_cast<ptrdiff_t>(y) * dst_y_pitch, src_y + static_cast<ptrdiff_t>(y) * src_y_pitch, dst_width);
      // One chroma row serves two luma rows, so it is copied on the even ones.
      if (!(y & 1))
        memcpy(dst_vu + static_cast<ptrdiff_t>(y / 2) * dst_vu_pitch,
               src_vu + static_cast<ptrdiff_t>(y / 2) * src_vu_pitch, dst_width);
    }
    return 0;
  }
  const int32_t rc = CheckSizes(work_size, src_width, src_height, dst_width, dst_height);
  if (rc != 0) return rc;
  // An odd width ends with a pair that is half outside the luma width.
  if (!PitchHolds(dst_vu_pitch, (dst_width + 1) & ~1u)) return -2;
  const LumaResult l = ResizeLuma(work, src_y, src_width, src_height, src_y_pitch, dst_y, dst_width,
                                  dst_height, dst_y_pitch);
  for (uint32_t k = 0; k < dst_height / 2; ++k) {
    const uint8_t* s = src_vu + static_cast<ptrdiff_t>(ChromaRow(k, src_height, dst_height)) * src_vu_pitch;
    uint8_t* d = dst_vu + static_cast<ptrdiff_t>(k) * dst_vu_pitch;
    for (int32_t x = 0; x < static_cast<int32_t>(dst_width); x += 2) {
      // c is even, so the two bytes copied belong to one chroma pair and their order is kept.
      const int32_t c = ChromaColumn(l, x);
      d[x] = s[c];
      d[x + 1] = s[c + 1];
    }
  }
  return 0;
}

extern "C" int32_t mcvResizeI420Bicubicu8(void* work, uint32_t work_size, const uint8_t* src_y,
                                          int32_t src_y_pitch, const uint8_t* src_u,
                                          int32_t src_u_pitch, const uint8_t* src_v,
                                          int32_t src_v_pitch, uint32_t src_width,
                                          uint32_t src_height, uint8_t* dst_y, int32_t dst_y_pitch,
                                          uint8_t* dst_u, int32_t dst_u_pitch, uint8_t* dst_v,
                                          int32_t dst_v_pitch, uint32_t dst_width,
                                          uint32_t dst_height) {
  // Null pointers give -1 and bad pitches or sizes -2, all before the first write.
  if (!work || !src_y || !src_u || !src_v || !dst_y || !dst_u || !dst_v) return -1;
  if (!PitchHolds(src_y_pitch, src_width) || !PitchHolds(src_u_pitch, src_width / 2) ||
      !PitchHolds(src_v_pitch, src_width / 2) || !PitchHolds(dst_y_pitch, dst_width) ||
      !PitchHolds(dst_u_pitch, dst_width / 2) || !PitchHolds(dst_v_pitch, dst_width / 2))
    return -2;
  if (src_width == dst_width && src_height == dst_height) {
    for (uint32_t y = 0; y < dst_height; ++y) {
      memcpy(dst_y + static_cast<ptrdiff_t>(y) * dst_y_pitch, src_y + static_cast<ptrdiff_t>(y) * src_y_pitch, dst_width);
      if (y & 1) continue;
      const ptrdiff_t k = y / 2;
      memcpy(dst_u + k * dst_u_pitch, src_u + k * src_u_pitch, dst_width / 2);
      memcpy(dst_v + k * dst_v_pitch, src_v + k * src_v_pitch, dst_width / 2);
    }
    return 0;
  }
  const int32_t rc = CheckSizes(work_size, src_width, src_height, dst_width, dst_height);
  if (rc != 0) return rc;
  const uint32_t dst_cw = (dst_width + 1) / 2;  // an odd width writes one more sample
  if (!PitchHolds(dst_u_pitch, dst_cw) || !PitchHolds(dst_v_pitch, dst_cw)) return -2;
  const LumaResult l = ResizeLuma(work, src_y, src_width, src_height, src_y_pitch, dst_y, dst_width,
                                  dst_height, dst_y_pitch);
  for (uint32_t k = 0; k < dst_height / 2; ++k) {
    // Both chroma planes share the row and column choice, so U and V stay matched.
    const ptrdiff_t r = ChromaRow(k, src_height, dst_height);
    const uint8_t* su = src_u + r * src_u_pitch;
    const uint8_t* sv = src_v + r * src_v_pitch;
    uint8_t* du = dst_u + static_cast<ptrdiff_t>(k) * dst_u_pitch;
    uint8_t* dv = dst_v + static_cast<ptrdiff_t>(k) * dst_v_pitch;
    for (int32_t x = 0; x < static_cast<int32_t>(dst_width); x += 2) {
      // ChromaColumn returns the byte offset of an interleaved pair; half of it is the sample
      // index in a separate plane, so 8 becomes 4.
      const int32_t c = ChromaColumn(l, x) / 2;
      du[x / 2] = su[c];
      dv[x / 2] = sv[c];
    }
  }
  return 0;
}
