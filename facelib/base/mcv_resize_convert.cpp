/*
 * Resizes YUV images while changing their layout, by three routes. Most exported functions check
 * their arguments, then let ForEachStepRow carve the caller's work buffer and call a lambda per
 * destination row, which blends luma and picks chroma from the upper source row. The resizers from
 * separate luma and chroma planes to I420 finish luma through mcvResizeSingleComponentBilinear,
 * then reuse the buffer in RoundedStepChroma. The halving functions copy bytes through HalveRow
 * without a buffer. Vector kernels may do the start of a row; scalar loops continue from the count
 * they return. Status results are 0, -1 for a missing required pointer, or -2 for a failed check.
 */
#include "mcv_resize_convert.h"

#include <stddef.h>

#include "mcv_resize_rows.h"
#include "mcv_rows_neon.h"
#include "mcv_resize_step_internal.h"
#include "rt31_kernel_mode.h"

namespace {

using mcv::StepColumn;
using mcv::StepRows;
using mcv::StepSource;

// Bytes for `halves` 16-bit entries per destination pixel pair plus `wholes` per destination
// pixel, in 64 bits so a large width cannot overflow. Needs(640, 1, 4) is 2 * (320 + 2560) = 5760,
// exactly what CarveStepWork lays out: 8 * 640 bytes, then 320 chroma columns of two bytes.
int64_t Needs(int32_t dw, int32_t halves, int32_t wholes) {
  return 2 * (static_cast<int64_t>(dw / 2) * halves + static_cast<int64_t>(wholes) * dw);
}

// The fixed-step parts of the work buffer: column table [0, 4W), rows A [4W, 6W)
// and B [6W, 8W), chroma columns from 8W (one per destination pixel pair).
struct StepWork {
  // The pointers all lead into the caller's work buffer; nothing here is owned, and the tables
  // last only until that buffer is reused.
  StepColumn* cols;
  uint16_t* a;
  uint16_t* b;
  uint16_t* chroma;
  // Lets the row code tell a vector kernel where the chroma bytes it may read end, without
  // scanning the table for each row.
  int32_t chroma_last;  // the largest chroma column
};

// Tells whether neighbouring luma samples are one byte apart (kPlane) or two (kYuyv), which also
// decides how a chroma column is derived from a luma offset.
enum class Src { kPlane, kYuyv };

// Builds the luma columns and the chroma column of every pixel pair: the even byte
// of the V,U or U,V pair in a chroma row (planar luma), or the U byte of the YUYV
// pixel pair holding the left sample.
StepWork CarveStepWork(void* work, int32_t dw, int32_t sw, Src kind) {
  auto* base = static_cast<uint8_t*>(work);
  const size_t W = static_cast<size_t>(dw);
  // Each region starts at an even multiple of W, so the 16-bit tables are aligned for any width,
  // odd ones included, as long as the work buffer itself is.
  StepWork w{reinterpret_cast<StepColumn*>(base), reinterpret_cast<uint16_t*>(base + 4 * W),
             reinterpret_cast<uint16_t*>(base + 6 * W), reinterpret_cast<uint16_t*>(base + 8 * W), 0};
  mcv::BuildStepColumns(w.cols, dw, sw, kind == Src::kYuyv ? 2 : 1);
  for (int32_t k = 0; k < dw / 2; ++k) {
    // Column 2k is the left pixel of destination pair k; its source position alone picks the
    // chroma for both pixels.
    const uint16_t off = w.cols[2 * k].offset;
    // Offsets are in bytes. If the left sample is source pixel 3, a YUYV row has it at byte 6,
    // giving (6 & ~3) + 1 = 5, the U of pixels 2 and 3, with V at 7. A luma plane has it at byte
    // 3, giving 2, the start of the second chroma pair.
    w.chroma[k] = kind == Src::kYuyv ? static_cast<uint16_t>((off & ~3u) + 1) : static_cast<uint16_t>(off & ~1u);
    if (w.chroma[k] > w.chroma_last) w.chroma_last = w.chroma[k];
  }
  return w;
}

// Carves the work buffer, builds the tables and hands every destination row y, its
// upper source row y0, the row pair, the chroma columns and the largest of them
// to per_row.
template <typename PerRow>
void ForEachStepRow(void* work, Src kind, const uint8_t* luma, int32_t pitch, int32_t sw,
                    int32_t sh, int32_t dw, int32_t dh, PerRow per_row) {
  const StepWork w = CarveStepWork(work, dw, sw, kind);
  StepRows rows(w.cols, dw, StepSource{luma, pitch, sh, 1, kind == Src::kYuyv ? 2 : 1}, dh, w.a, w.b);
  for (int32_t y = 0; y < dh; ++y) {
    // Next() moves the row pair on to the next destination row, so it has to run once per row, in
    // order, and before per_row reads the rows or their weight.
    const int32_t y0 = rows.Next();
    per_row(y, y0, rows, w.chroma, w.chroma_last);
  }
}

// Extents the stepping serves: two source pixels each way, one destination pixel,
// source rows inside their pitch.
bool StepServed(int32_t sw, int32_t sh, int32_t sp, int32_t bytes_per_pixel, int32_t dw,
                int32_t dh) {
  // A destination width of 1 passes; it has no pixel pair, so the chroma loops then run zero
  // times. The pitch test is done in 64 bits because width times bytes per pixel could overflow.
  return sw >= 2 && sh >= 2 && sw <= mcv::kMaxStepExtent && sh <= mcv::kMaxStepExtent &&
         dw >= 1 && dh >= 1 && static_cast<int64_t>(sp) >= static_cast<int64_t>(sw) * bytes_per_pixel;
}

// A negative pitch fails for any row size of zero or more, so images stored bottom-up are refused.
bool PitchHolds(int32_t pitch, int64_t bytes) { return static_cast<int64_t>(pitch) >= bytes; }

// Chroma of 4:2:0 destinations from rounded 16.16 steps: ch rows from n source
// chroma rows of pairs; vu_order is true when a pair holds V first.
void RoundedStepChroma(void* work, const uint8_t* src_c, int32_t src_c_pitch, int32_t sw,
                       int32_t n, uint8_t* dst_u, int32_t u_pitch, uint8_t* dst_v, int32_t v_pitch,
                       int32_t dw, int32_t dh, bool vu_order) {
  // The callers run CheckToI420 first: with every extent at least 3, cw, ch, sw2 and rows are at
  // least 1. The divisions below and the unsigned `- 1` clamps depend on that.
  const uint32_t cw = static_cast<uint32_t>(dw / 2), ch = static_cast<uint32_t>(dh / 2);
  const uint32_t sw2 = static_cast<uint32_t>(sw / 2), rows = static_cast<uint32_t>(n);
  auto* cols = static_cast<uint16_t*>(work);
  // The added quarter of the full width is half of cw, which rounds the 16.16 step to nearest. For
  // sw = 10 and dw = 6 it is (5 * 65536 + 1) / 3 = 109227; positions 0, 109227 and 218454 select
  // pairs 0, 1 and 3, so byte offsets 0, 2 and 6.
  const uint32_t col_step = ((sw2 << 16) + static_cast<uint32_t>(dw / 4)) / cw;
  const uint32_t row_step = ((rows << 16) + static_cast<uint32_t>(dh / 4)) / ch;
  uint32_t pos = 0;
  // Byte offsets of the pairs; the positions only grow, so the last is the largest.
  for (uint32_t j = 0; j < cw; ++j, pos += col_step) {
    const uint32_t c = pos >> 16;
    // A step rounded up can run past the last pair in a large enlargement. From width 3 to 2000
    // the step is 66, so the last position is 999 * 66 = 65934, which is pair 1 although only pair
    // 0 exists; the clamp brings it back.
    cols[j] = static_cast<uint16_t>(2 * (c < sw2 - 1 ? c : sw2 - 1));
  }
  // One past the last byte of the furthest pair, the read limit handed to the kernel.
  const int32_t end = cw > 0 ? cols[cw - 1] + 2 : 0;
  // Byte of U within a pair; V is at 1 - first, so one loop serves both orders.
  const int32_t first = vu_order ? 1 : 0;
  pos = 0;
  for (uint32_t k = 0; k < ch; ++k, pos += row_step) {
    // Rows are clamped for the same reason as columns.
    const uint32_t r = (pos >> 16) < rows - 1 ? (pos >> 16) : rows - 1;
    const uint8_t* s = src_c + static_cast<int64_t>(r) * src_c_pitch;
    uint8_t* u = dst_u + static_cast<int64_t>(k) * u_pitch;
    uint8_t* v = dst_v + static_cast<int64_t>(k) * v_pitch;
    uint32_t j = 0;
    if (!rt31::KernelsPortable())
      j = static_cast<uint32_t>(mcv_neon::ChromaPlanes(s, cols, first, 1 - first, static_cast<int32_t>(cw), end, u, v));
    for (; j < cw; ++j) {
      u[j] = s[cols[j] + first];
      v[j] = s[cols[j] + 1 - first];
    }
  }
}

// Checks shared by the two luma-first converters to I420.
int32_t CheckToI420(uint32_t work_size, int64_t needed, int32_t sw, int32_t sh, int32_t sy_pitch,
                    int32_t sc_pitch, int32_t y_pitch, int32_t u_pitch, int32_t v_pitch, int32_t dw,
                    int32_t dh) {
  // Null pointers are tested by the callers beforehand, since they answer -1 and everything here
  // answers -2.
  if (!mcv::WorkCovers(work_size, needed)) return -2;
  // Extents of 2 or less are refused, which keeps the halved sizes used for chroma from reaching
  // zero.
  if (sw <= 2 || sh <= 2 || dw <= 2 || dh <= 2) return -2;
  if (sw > mcv::kMaxStepExtent || sh > mcv::kMaxStepExtent) return -2;
  if (!PitchHolds(sy_pitch, sw) || !PitchHolds(sc_pitch, 2 * (sw / 2)) || !PitchHolds(y_pitch, dw) ||
      !PitchHolds(u_pitch, dw / 2) || !PitchHolds(v_pitch, dw / 2))
    return -2;
  return 0;
}

// The YUYV row into planes (mcvResizeYUYVRowToPlanar), `last` the largest chroma column.
void YuyvRowToPlanar(const uint8_t* upper, const uint16_t* chroma, int32_t last, const uint16_t* a,
                     const uint16_t* b, uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int32_t width, int32_t wt) {
  // The blend receives the complement of the upper weight, the two adding up to 256. Width is
  // rounded down to even, so a width of 7 writes 6 luma samples and 3 of each chroma.
  mcvResizeBlendRows(a, b, dst_y, width & ~1, static_cast<uint16_t>(256 - wt));
  int32_t k = 0;
  // V lies two bytes after U in a YUYV pair, so the last byte needed is last + 2 and the limit is
  // last + 3.
  if (!rt31::KernelsPortable()) k = mcv_neon::ChromaPlanes(upper, chroma, 0, 2, width / 2, last + 3, dst_u, dst_v);
  for (; k < width / 2; ++k) {
    dst_u[k] = upper[chroma[k]];
    dst_v[k] = upper[chroma[k] + 2];
  }
}

// YUYV source into three planes: every row (4:2:2) or chroma on even rows only (4:2:0).
int32_t YuyvToPlanar(bool i420, void* work, uint32_t work_size, const uint8_t* src, int32_t sw,
                     int32_t sh, int32_t sp, uint8_t* dy, uint8_t* du, uint8_t* dv, int32_t dw,
                     int32_t dh, int32_t y_pitch, int32_t u_pitch, int32_t v_pitch) {
  if (!work || !src || !dy || !du || !dv) return -1;
  if (!mcv::WorkCovers(work_size, Needs(dw, 1, 4))) return -2;
  // Only the 4:2:0 form has this stricter minimum; 4:2:2 accepts whatever StepServed accepts.
  if (i420 && (sw <= 2 || sh <= 2 || dw <= 2 || dh <= 2)) return -2;
  if (!StepServed(sw, sh, sp, 2, dw, dh) || !PitchHolds(y_pitch, dw & ~1) ||
      !PitchHolds(u_pitch, dw / 2) || !PitchHolds(v_pitch, dw / 2))
    return -2;
  ForEachStepRow(work, Src::kYuyv, src, sp, sw, sh, dw, dh,
                 [&](int32_t y, int32_t y0, const StepRows& rows, const uint16_t* chroma, int32_t last) {
                   uint8_t* out_y = dy + static_cast<int64_t>(y) * y_pitch;
                   // Chroma of a 4:2:0 row pair comes from the upper source row of its even row
                   // alone; nothing is averaged with the odd row.
                   const int32_t k = i420 ? y / 2 : y;
                   // 4:2:0 chroma comes with the even rows; an odd height has no chroma
                   // row for its last luma row.
                   if (i420 && ((y & 1) || k >= dh / 2)) {
                     // Luma is still due on rows that carry no chroma.
                     rows.Blend(out_y, dw & ~1);
                     return;
                   }
                   YuyvRowToPlanar(src + static_cast<int64_t>(y0) * sp, chroma, last, rows.a(), rows.b(), out_y,
                                   du + static_cast<int64_t>(k) * u_pitch, dv + static_cast<int64_t>(k) * v_pitch, dw,
                                   rows.upper_weight());
                 });
  return 0;
}

// The tuned YUYV rows: luma blended a run at a time, packed with the chroma
// bytes at chroma[k] + first and + second (below src[end]); returns the pairs done.
int32_t TunedYuyvPairs(const StepRows& rows, const uint8_t* src, const uint16_t* chroma, int32_t end, int32_t first,
                       int32_t second, int32_t pairs, uint8_t* d) {
  // Returning 0 leaves the whole row to the caller's scalar loop.
  if (rt31::KernelsPortable()) return 0;
  constexpr int32_t kRunPairs = 128;
  uint8_t luma[2 * kRunPairs];
  int32_t k = 0;
  while (pairs - k >= 8) {
    // Runs are whole multiples of 8 pairs and at most 128, which fills the 256-byte luma buffer.
    // With 317 pairs the runs are 128, 128 and 56 when each is completed, leaving 5 pairs for the
    // caller.
    const int32_t n = pairs - k < kRunPairs ? (pairs - k) & ~7 : kRunPairs;
    // Blending into a small local buffer avoids needing a full luma row in the work buffer. A pair
    // is two luma columns, hence 2 * k into the rows and 4 * k into the packed output.
    mcvResizeBlendRows(rows.a() + 2 * k, rows.b() + 2 * k, luma, 2 * n, static_cast<uint16_t>(256 - rows.upper_weight()));
    k += mcv_neon::PackYuyvPairs(luma, src, chroma + k, first, second, n, end, d + 4 * k);
  }
  return k;
}

// Halving of a YUYV image: unit u of `count` at byte 8u of source row 2r.
void HalveRow(const uint8_t* s, int32_t count, bool two_luma, uint8_t* y, uint8_t* u, uint8_t* v) {
  int32_t i = 0;
  if (!rt31::KernelsPortable()) i = mcv_neon::HalveYuyvUnits(s, count, two_luma, y, u, v);
  for (; i < count; ++i) {
    const uint8_t* b = s + 8 * i;
    if (two_luma) {
      y[2 * i] = b[0];
      y[2 * i + 1] = b[4];
    } else {
      y[i] = b[0];
    }
    u[i] = b[1];
    v[i] = b[3];
  }
}

}  // namespace

extern "C" void mcvResizeYUYVRowToPlanar(const uint8_t* upper, const uint16_t* chroma,
                                         const uint16_t* a, const uint16_t* b, uint8_t* dst_y,
                                         uint8_t* dst_u, uint8_t* dst_v, int32_t width, int32_t wt) {
  int32_t last = 0;
  // The caller passes only the table, so its largest entry is found here for the kernel's read
  // limit; the columns need not be in ascending order.
  for (int32_t k = 0; k < width / 2; ++k) last = chroma[k] > last ? chroma[k] : last;
  YuyvRowToPlanar(upper, chroma, last, a, b, dst_y, dst_u, dst_v, width, wt);
}

extern "C" int32_t mcvResizeNV21toYUYVBilinear(const VSVL_OFFSCREEN* src,
                                               const VSVL_OFFSCREEN* dst, void* work,
                                               uint32_t work_size) {
  if (!work || !src || !dst) return -1;
  if (!src->ppu8Plane[0] || !src->ppu8Plane[1] || !dst->ppu8Plane[0]) return -1;
  const int32_t sw = src->i32Width, sh = src->i32Height, dw = dst->i32Width, dh = dst->i32Height;
  if (!mcv::WorkCovers(work_size, Needs(dw, 1, 4))) return -2;
  // Odd source extents are refused here, so each source pixel and row belongs to a complete chroma
  // pair and chroma row.
  if (sw <= 0 || sh <= 0 || (sw & 1) || (sh & 1)) return -2;
  if (!StepServed(sw, sh, src->pi32Pitch[0], 1, dw, dh) || !PitchHolds(src->pi32Pitch[1], sw) ||
      !PitchHolds(dst->pi32Pitch[0], 2 * static_cast<int64_t>(dw & ~1)))
    return -2;
  ForEachStepRow(work, Src::kPlane, src->ppu8Plane[0], src->pi32Pitch[0], sw, sh, dw, dh,
                 [&](int32_t y, int32_t y0, const StepRows& rows, const uint16_t* chroma, int32_t last) {
                   // One chroma row serves two luma rows: upper rows 6 and 7 both read chroma row
                   // 3.
                   const uint8_t* c = src->ppu8Plane[1] + static_cast<int64_t>(y0 >> 1) * src->pi32Pitch[1];
                   uint8_t* d = dst->ppu8Plane[0] + static_cast<int64_t>(y) * dst->pi32Pitch[0];
                   // A pair holds V first: U is the second byte.
                   for (int32_t k = TunedYuyvPairs(rows, c, chroma, last + 2, 1, 0, dw / 2, d); k < dw / 2; ++k) {
                     d[4 * k] = rows.At(2 * k);
                     d[4 * k + 1] = c[chroma[k] + 1];
                     d[4 * k + 2] = rows.At(2 * k + 1);
                     d[4 * k + 3] = c[chroma[k]];
                   }
                 });
  return 0;
}

extern "C" int32_t mcvResizeNV21ToLPI422HBilinear(void* work, uint32_t work_size,
                                                  const VSVL_OFFSCREEN* src,
                                                  const VSVL_OFFSCREEN* dst) {
  if (!work || !src || !dst) return -1;
  if (!src->ppu8Plane[0] || !src->ppu8Plane[1] || !dst->ppu8Plane[0] || !dst->ppu8Plane[1])
    return -1;
  const int32_t sw = src->i32Width, sh = src->i32Height, dw = dst->i32Width, dh = dst->i32Height;
  if (!mcv::WorkCovers(work_size, Needs(dw, 1, 4))) return -2;
  // The destination luma pitch must hold the full width, odd column included, while the chroma
  // pitch needs only complete pairs.
  if (!StepServed(sw, sh, src->pi32Pitch[0], 1, dw, dh) || !PitchHolds(src->pi32Pitch[1], sw) ||
      !PitchHolds(dst->pi32Pitch[0], dw) || !PitchHolds(dst->pi32Pitch[1], dw & ~1))
    return -2;
  ForEachStepRow(work, Src::kPlane, src->ppu8Plane[0], src->pi32Pitch[0], sw, sh, dw, dh,
                 [&](int32_t y, int32_t y0, const StepRows& rows, const uint16_t* chroma, int32_t last) {
                   // Luma covers an odd last column too, which gets no chroma pair of its own.
                   rows.Blend(dst->ppu8Plane[0] + static_cast<int64_t>(y) * dst->pi32Pitch[0], dw);
                   const uint8_t* c = src->ppu8Plane[1] + static_cast<int64_t>(y0 >> 1) * src->pi32Pitch[1];
                   uint8_t* d = dst->ppu8Plane[1] + static_cast<int64_t>(y) * dst->pi32Pitch[1];
                   int32_t k = 0;
                   if (!rt31::KernelsPortable()) k = mcv_neon::ChromaPairs(c, chroma, 1, 0, dw / 2, last + 2, d);
                   for (; k < dw / 2; ++k) {
                     // Swaps the source's V,U order into the destination's U,V.
                     d[2 * k] = c[chroma[k] + 1];
                     d[2 * k + 1] = c[chroma[k]];
                   }
                 });
  return 0;
}

extern "C" int32_t mcvResizeYUYVToLPI422HBilinear(void* work, uint32_t work_size,
                                                  const VSVL_OFFSCREEN* src,
                                                  const VSVL_OFFSCREEN* dst) {
  if (!work || !src || !dst) return -1;
  if (!src->ppu8Plane[0] || !dst->ppu8Plane[0] || !dst->ppu8Plane[1]) return -1;
  const int32_t sw = src->i32Width, sh = src->i32Height, dw = dst->i32Width, dh = dst->i32Height;
  // The step tables take at most 9 bytes per destination pixel, so this requirement leaves some
  // room unused.
  if (!mcv::WorkCovers(work_size, 10 * static_cast<int64_t>(dw))) return -2;
  // Both pixel formats must match exactly, or the call ends with -2 before a row is written.
  if (src->u32PixelFormat != 0x501 || dst->u32PixelFormat != 0x803) return -2;
  if (!StepServed(sw, sh, src->pi32Pitch[0], 2, dw, dh) || !PitchHolds(dst->pi32Pitch[0], dw & ~1) ||
      !PitchHolds(dst->pi32Pitch[1], dw & ~1))
    return -2;
  const uint8_t* s = src->ppu8Plane[0];
  const int32_t sp = src->pi32Pitch[0];
  ForEachStepRow(work, Src::kYuyv, s, sp, sw, sh, dw, dh,
                 [&](int32_t y, int32_t y0, const StepRows& rows, const uint16_t* chroma, int32_t last) {
                   rows.Blend(dst->ppu8Plane[0] + static_cast<int64_t>(y) * dst->pi32Pitch[0], dw & ~1);
                   // Luma and chroma share the packed source, so y0 is used directly, without the
                   // halving that an NV21 chroma row needs.
                   const uint8_t* upper = s + static_cast<int64_t>(y0) * sp;
                   uint8_t* d = dst->ppu8Plane[1] + static_cast<int64_t>(y) * dst->pi32Pitch[1];
                   int32_t k = 0;
                   if (!rt31::KernelsPortable()) k = mcv_neon::ChromaPairs(upper, chroma, 0, 2, dw / 2, last + 3, d);
                   for (; k < dw / 2; ++k) {
                     d[2 * k] = upper[chroma[k]];
                     d[2 * k + 1] = upper[chroma[k] + 2];
                   }
                 });
  return 0;
}

extern "C" int32_t mcvResizeYUYVToYUYVBilinear(void* work, uint32_t work_size, const uint8_t* src,
                                               int32_t src_width, int32_t src_height,
                                               int32_t src_pitch, uint8_t* dst, int32_t dst_width,
                                               int32_t dst_height, int32_t dst_pitch) {
  if (!work || !src || !dst) return -1;
  if (!mcv::WorkCovers(work_size, 16 * static_cast<int64_t>(dst_width))) return -2;
  // An odd destination width loses its last column: a width of 7 writes 3 pairs, 12 bytes a row,
  // and the pitch is checked against just that.
  if (!StepServed(src_width, src_height, src_pitch, 2, dst_width, dst_height) ||
      !PitchHolds(dst_pitch, 2 * static_cast<int64_t>(dst_width & ~1)))
    return -2;
  ForEachStepRow(work, Src::kYuyv, src, src_pitch, src_width, src_height, dst_width, dst_height,
                 [&](int32_t y, int32_t y0, const StepRows& rows, const uint16_t* chroma, int32_t last) {
                   const uint8_t* upper = src + static_cast<int64_t>(y0) * src_pitch;
                   uint8_t* d = dst + static_cast<int64_t>(y) * dst_pitch;
                   // Offsets 0 and 2 from the chroma column are U and V, already in the order the
                   // packed output needs.
                   for (int32_t k = TunedYuyvPairs(rows, upper, chroma, last + 3, 0, 2, dst_width / 2, d); k < dst_width / 2;
                        ++k) {
                     d[4 * k] = rows.At(2 * k);
                     d[4 * k + 1] = upper[chroma[k]];
                     d[4 * k + 2] = rows.At(2 * k + 1);
                     d[4 * k + 3] = upper[chroma[k] + 2];
                   }
                 });
  return 0;
}

extern "C" int32_t mcvResizeYUYVToI422HBilinearY(void* work, uint32_t work_size, const uint8_t* src,
                                                 int32_t src_width, int32_t src_height,
                                                 int32_t src_pitch, uint8_t* dst_y, uint8_t* dst_u,
                                                 uint8_t* dst_v, int32_t dst_width,
                                                 int32_t dst_height, int32_t y_pitch,
                                                 int32_t u_pitch, int32_t v_pitch) {
  return YuyvToPlanar(false, work, work_size, src, src_width, src_height, src_pitch, dst_y, dst_u,
                      dst_v, dst_width, dst_height, y_pitch, u_pitch, v_pitch);
}

extern "C" int32_t mcvResizeYUYVToI420BilinearY(void* work, uint32_t work_size, const uint8_t* src,
                                                int32_t src_width, int32_t src_height,
                                                int32_t src_pitch, uint8_t* dst_y, uint8_t* dst_u,
                                                uint8_t* dst_v, int32_t dst_width,
                                                int32_t dst_height, int32_t y_pitch,
                                                int32_t u_pitch, int32_t v_pitch) {
  return YuyvToPlanar(true, work, work_size, src, src_width, src_height, src_pitch, dst_y, dst_u,
                      dst_v, dst_width, dst_height, y_pitch, u_pitch, v_pitch);
}

extern "C" int32_t mcvResizeLPI422HToI420Bilinear(
    void* work, uint32_t work_size, const uint8_t* src_y, int32_t src_y_pitch,
    const uint8_t* src_uv, int32_t src_uv_pitch, int32_t src_width, int32_t src_height,
    uint8_t* dst_y, int32_t y_pitch, uint8_t* dst_u, int32_t u_pitch, uint8_t* dst_v,
    int32_t v_pitch, int32_t dst_width, int32_t dst_height) {
  if (!work || !src_y || !src_uv || !dst_y || !dst_u || !dst_v) return -1;
  const int32_t r = CheckToI420(work_size, 10 * static_cast<int64_t>(dst_width), src_width,
                                src_height, src_y_pitch, src_uv_pitch, y_pitch, u_pitch, v_pitch,
                                dst_width, dst_height);
  if (r != 0) return r;
  // Luma must be finished first: it is given the same work buffer, whose start RoundedStepChroma
  // then overwrites with its column table.
  mcvResizeSingleComponentBilinear(work, work_size, src_y, src_width, src_height, src_y_pitch, dst_y,
                                   dst_width, dst_height, y_pitch);
  // The source has a chroma row for every luma row, so its full height is passed. From 480 to 240
  // rows the row step is 480 / 120 = 4.0, taking every fourth chroma row.
  RoundedStepChroma(work, src_uv, src_uv_pitch, src_width, src_height, dst_u, u_pitch, dst_v,
                    v_pitch, dst_width, dst_height, false);
  return 0;
}

extern "C" int32_t mcvResizeNV21ToI420Bilinear(
    void* work, uint32_t work_size, const uint8_t* src_y, int32_t src_y_pitch,
    const uint8_t* src_vu, int32_t src_vu_pitch, int32_t src_width, int32_t src_height,
    uint8_t* dst_y, int32_t y_pitch, uint8_t* dst_u, int32_t u_pitch, uint8_t* dst_v,
    int32_t v_pitch, int32_t dst_width, int32_t dst_height) {
  if (!work || !src_y || !src_vu || !dst_y || !dst_u || !dst_v) return -1;
  const int32_t r = CheckToI420(work_size, Needs(dst_width, 1, 5), src_width, src_height,
                                src_y_pitch, src_vu_pitch, y_pitch, u_pitch, v_pitch, dst_width,
                                dst_height);
  if (r != 0) return r;
  mcvResizeSingleComponentBilinear(work, work_size, src_y, src_width, src_height, src_y_pitch, dst_y,
                                   dst_width, dst_height, y_pitch);
  // With one chroma row per two luma rows, half the height is passed: from 480 to 240 rows the
  // step is 240 / 120 = 2.0. The final `true` says that V comes first in a pair.
  RoundedStepChroma(work, src_vu, src_vu_pitch, src_width, src_height / 2, dst_u, u_pitch, dst_v,
                    v_pitch, dst_width, dst_height, true);
  return 0;
}

extern "C" int32_t mcvResizeYUYVtoI422HDownSampleby2(const uint8_t* src, int32_t src_pitch,
                                                     int32_t src_width, int32_t src_height,
                                                     uint8_t* dst_y, int32_t unused,
                                                     uint8_t* dst_u, int32_t units,
                                                     uint8_t* dst_v) {
  (void)unused;
  if (!src || !dst_y || !dst_u || !dst_v) return -1;
  if (src_width < 0 || src_height < 0) return -2;
  // The units must lie inside the source rows.
  if (units < 0 || 4 * static_cast<int64_t>(units) > src_width ||
      !PitchHolds(src_pitch, 2 * static_cast<int64_t>(src_width)))
    return -2;
  for (int32_t r = 0; r < src_height / 2; ++r) {
    // Output rows follow each other without padding: 2 * units luma bytes and units bytes each of
    // U and V. An odd last source row is left out.
    const int64_t row = static_cast<int64_t>(r) * units;
    HalveRow(src + 2 * static_cast<int64_t>(r) * src_pitch, units, true, dst_y + 2 * row,
             dst_u + row, dst_v + row);
  }
  return 0;
}

extern "C" int32_t mcvResizeYUYVtoI422HDownSampleby2WithRect(
    const uint8_t* src, int32_t src_pitch, int32_t src_width, int32_t src_height, uint8_t* dst_y,
    int32_t y_pitch, uint8_t* dst_u, int32_t u_pitch, uint8_t* dst_v, int32_t v_pitch,
    const Rect* rect) {
  if (!src || !dst_y || !dst_u || !dst_v) return -1;
  const Rect r = rect ? *rect : Rect{0, 0, src_width / 4 - 1, src_height / 2 - 1};
  // The start is rounded down to an even column, so a left of 5 begins at 4.
  const int32_t l = r.left & ~1;
  // Worked out in 64 bits so that adding to a large right edge cannot overflow.
  const int64_t count = ((static_cast<int64_t>(r.right) + 2) & ~int64_t{1}) - l - 1;
  // An empty rectangle counts as success with nothing written, and is settled before the image
  // sizes and pitches are looked at.
  if (count <= 0 || r.bottom < r.top) return 0;
  // The rectangle must lie inside the image and the destination rows.
  if (src_width < 0 || src_height < 0 || l < 0 || r.top < 0 ||
      2 * static_cast<int64_t>(r.bottom) >= src_height ||
      8 * (static_cast<int64_t>(l) + count) > 2 * static_cast<int64_t>(src_width) ||
      !PitchHolds(src_pitch, 2 * static_cast<int64_t>(src_width)) || !PitchHolds(y_pitch, l + count) ||
      !PitchHolds(u_pitch, l + count) || !PitchHolds(v_pitch, l + count))
    return -2;
  for (int32_t y = r.top; y <= r.bottom; ++y) {
    // Destination planes are addressed in whole-image coordinates: the rectangle lands at its own
    // row and column, and the samples around it stay untouched.
    HalveRow(src + 2 * static_cast<int64_t>(y) * src_pitch + 8 * static_cast<int64_t>(l),
             static_cast<int32_t>(count), false, dst_y + static_cast<int64_t>(y) * y_pitch + l,
             dst_u + static_cast<int64_t>(y) * u_pitch + l, dst_v + static_cast<int64_t>(y) * v_pitch + l);
  }
  return 0;
}
