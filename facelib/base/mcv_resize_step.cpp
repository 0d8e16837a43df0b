/*
 * Resizes packed RGB888 and RGBA8888 images and I420 and NV12 frames by stepping 16.16 fixed-point
 * source positions along both axes. An entry point checks its arguments, then lays out the
 * caller's work buffer as a column table and two rows of 16-bit intermediates. StepRows owns the
 * vertical walk: each destination row needs one Next, which brings the two source rows around the
 * position into the buffers, followed by Blend, which mixes them into bytes. Chroma of the 4:2:0
 * formats is copied by nearest sample while luma is blended, and the nearest region resize uses
 * the axis stepping without StepRows.
 */
#include "mcv_resize_step.h"

#include <stddef.h>
#include <string.h>

#include "mcv_resize_rows.h"
#include "mcv_resize_step_internal.h"
#include "mcv_rows_neon.h"
#include "rt31_kernel_mode.h"

namespace mcv {

// Fills one entry per destination column: the byte offset of the left source sample and its weight
// out of 256. For p = 0x2C000 (position 2.75) and 4-byte pixels the offset is 2 * 4 = 8. The
// offset is stored in 16 bits, so n * pixel_bytes must not exceed 65536, which ExtentsServed
// checks for the callers here.
void BuildStepColumns(StepColumn* cols, int32_t count, int32_t n, int32_t pixel_bytes) {
  StepAxis axis(n, count);
  for (int32_t x = 0; x < count; ++x) {
    const int32_t p = axis.Next();
    cols[x].offset = static_cast<uint16_t>((p >> 16) * pixel_bytes);
    cols[x].wl = static_cast<uint16_t>(StepLeftWeight(p));
  }
}

// The column table must be complete before construction, because the constructor scans its offsets
// and interpolates source rows 0 and 1 at once. The source therefore needs at least two rows.
StepRows::StepRows(const StepColumn* cols, int32_t count, StepSource src, int32_t dst_rows,
                   uint16_t* a, uint16_t* b)
    : cols_(cols), count_(count), src_(src), rows_(src.rows, dst_rows), a_(a), b_(b) {
  int32_t last = 0;
  for (int32_t x = 0; x < count; ++x) last = cols[x].offset > last ? cols[x].offset : last;
  // One past the last byte of a source row that the columns read. The tuned kernels keep their
  // 16-byte loads below this bound, so they never run over the end of the final row.
  end_ = last + src.next + src.channels;
  Interp(0, a_);
  Interp(1, b_);
}

// Advances one destination row and returns the upper source row y0, leaving row y0 in a_ and row
// y0 + 1 in b_. The position moves on with every call, so call it exactly once per destination
// row, in order, even when the result is not used.
int32_t StepRows::Next() {
  const int32_t p = rows_.Next();
  const int32_t y0 = p >> 16;
  wt_ = StepLeftWeight(p);
  // Moving down by one source row reuses b_, which already holds the new upper row. With rows 4
  // and 5 buffered and y0 = 5, row 6 overwrites row 4 and the swap leaves 5 in a_ and 6 in b_. An
  // unchanged y0, common in upscales, interpolates nothing, and a larger jump rebuilds both rows.
  if (y0 == y0_ + 1) {
    Interp(y0 + 1, a_);
    uint16_t* t = a_;
    a_ = b_;
    b_ = t;
  } else if (y0 != y0_) {
    Interp(y0, a_);
    Interp(y0 + 1, b_);
  }
  y0_ = y0;
  return y0;
}

// n counts samples, not pixels. The row blender takes the weight of its second row, hence 256 -
// wt_. With wt_ = 192 and flat rows of 100 and 200 the buffers hold 25600 and 51200, and (192 *
// 25600 + 64 * 51200) >> 16 gives 125.
void StepRows::Blend(uint8_t* out, int32_t n) const {
  mcvResizeBlendRows(a_, b_, out, n, static_cast<uint16_t>(256 - wt_));
}

// Interpolates one source row horizontally into 16-bit samples scaled by 256. With left weight 64
// and samples 10 and 20 the result is 64 * 10 + 192 * 20 = 4480, or 17.5 * 256. The maximum, 255 *
// 256 = 65280, still fits, so no precision is dropped before the vertical blend.
void StepRows::Interp(int32_t row, uint16_t* out) const {
  const uint8_t* s = src_.data + static_cast<int64_t>(row) * src_.pitch;
  const int32_t next = src_.next;
  if (src_.channels == 1) {
    // The tuned row reads the table as {offset, left weight} pairs of 16 bits.
    static_assert(sizeof(StepColumn) == 4 && offsetof(StepColumn, wl) == 2, "column pairs");
    int32_t x = 0;
    // The kernel returns how many columns it finished, and the loop below completes the rest, or
    // does the whole row when portable kernels are selected. Both must yield identical values.
    if (!rt31::KernelsPortable())
      x = mcv_neon::StepInterpRow(s, reinterpret_cast<const uint16_t*>(cols_), next, count_, end_, out);
    for (; x < count_; ++x) {
      const uint8_t* q = s + cols_[x].offset;
      const uint32_t wl = cols_[x].wl;
      out[x] = static_cast<uint16_t>(wl * q[0] + (256u - wl) * q[next]);
    }
    return;
  }
  const int32_t ch = src_.channels;
  int32_t x = 0;
  // The packed kernels take the right pixel from the bytes directly after the left one, so they
  // apply only when next equals the channel count. They return 0 for channel counts they do not
  // handle, which leaves the row to the loop below.
  if (next == ch && !rt31::KernelsPortable())
    x = mcv_neon::StepInterpPackedRow(s, reinterpret_cast<const uint16_t*>(cols_), ch, count_, end_, out);
  for (; x < count_; ++x) {
    const uint8_t* q = s + cols_[x].offset;
    const uint32_t wl = cols_[x].wl;
    for (int32_t c = 0; c < ch; ++c)
      out[x * ch + c] = static_cast<uint16_t>(wl * q[c] + (256u - wl) * q[next + c]);
  }
}

}  // namespace mcv

namespace {

using mcv::StepColumn;
using mcv::StepRows;
using mcv::StepSource;

// What the stepping can serve: at least two source pixels each way, a destination
// of at least one, rows inside their pitches and left-sample offsets in 16 bits.
bool ExtentsServed(int32_t sw, int32_t sh, int32_t sp, int32_t dw, int32_t dh, int32_t dp,
                   int32_t bpp) {
  // Two source pixels each way are the minimum because each output blends a sample with its right
  // and lower neighbours.
  if (sw < 2 || sh < 2 || dw < 1 || dh < 1) return false;
  if (sw > mcv::kMaxStepExtent || sh > mcv::kMaxStepExtent) return false;
  // At 4 bytes a pixel this admits at most 16384 columns, whose last pixel starts at offset 65532.
  if (static_cast<int64_t>(sw) * bpp > 65536) return false;
  return static_cast<int64_t>(sp) >= static_cast<int64_t>(sw) * bpp &&
         static_cast<int64_t>(dp) >= static_cast<int64_t>(dw) * bpp;
}

// A region inside the RGBA8888 source that the stepping can serve.
bool RegionServed(int32_t sw, int32_t sh, int32_t sp, int32_t left, int32_t top, int32_t rw,
                  int32_t rh, int32_t dw, int32_t dh, int32_t dp) {
  // The sums are taken in 64 bits so that a large offset plus extent cannot wrap and pass. The
  // final test, that a full source row fits the pitch, also keeps left * 4 within an int for the
  // callers.
  return left >= 0 && top >= 0 && static_cast<int64_t>(left) + rw <= sw &&
         static_cast<int64_t>(top) + rh <= sh && ExtentsServed(rw, rh, sp, dw, dh, dp, 4) &&
         static_cast<int64_t>(sp) >= 4 * static_cast<int64_t>(sw);
}

// Packed pixels of `bpp` bytes, every byte position resized on its own.
void ResizePacked(void* work, const uint8_t* src, int32_t n_w, int32_t n_h, int32_t sp,
                  uint8_t* dst, int32_t dw, int32_t dh, int32_t dp, int32_t bpp) {
  // Work layout for each destination column: 4 bytes of table, then 2 * bpp bytes in each of the
  // two row buffers. That makes 20 bytes per column for 4-byte pixels and 16 for 3-byte ones, the
  // sizes the entry points demand.
  auto* base = static_cast<uint8_t*>(work);
  auto* cols = reinterpret_cast<StepColumn*>(base);
  auto* a = reinterpret_cast<uint16_t*>(base + 4 * static_cast<size_t>(dw));
  uint16_t* b = a + static_cast<size_t>(dw) * bpp;
  mcv::BuildStepColumns(cols, dw, n_w, bpp);
  StepRows rows(cols, dw, StepSource{src, sp, n_h, bpp, bpp}, dh, a, b);
  for (int32_t y = 0; y < dh; ++y) {
    rows.Next();
    rows.Blend(dst + static_cast<int64_t>(y) * dp, dw * bpp);
  }
}

// Bytes of work for Resize420: 8 per column for the table and two luma rows, plus a 16-bit chroma
// offset for every second column. A width of 640 needs 5120 + 640 = 5760.
int64_t Needs420(int32_t dw) { return 2 * (static_cast<int64_t>(dw / 2) + 4 * static_cast<int64_t>(dw)); }

// kI420 has separate U and V planes at half the luma pitch; kNV12 has one plane of interleaved
// pairs at the full luma pitch.
enum class Chroma420 { kI420, kNV12 };

// Luma in row pairs; after luma row 2k the chroma row k comes from source chroma row
// y0(2k) >> 1 by nearest column.
int32_t Resize420(Chroma420 kind, void* work, uint32_t work_size, const uint8_t* src, int32_t sw,
                  int32_t sh, int32_t sp, uint8_t* dst, int32_t dw, int32_t dh, int32_t dp) {
  // A null pointer returns -1, and a short work buffer or unserved extents return -2, before
  // anything is written.
  if (!work || !src || !dst) return -1;
  if (!mcv::WorkCovers(work_size, Needs420(dw))) return -2;
  if (!ExtentsServed(sw, sh, sp, dw, dh, dp, 1)) return -2;
  auto* base = static_cast<uint8_t*>(work);
  const size_t W = static_cast<size_t>(dw);
  auto* cols = reinterpret_cast<StepColumn*>(base);
  auto* a = reinterpret_cast<uint16_t*>(base + 4 * W);
  auto* b = reinterpret_cast<uint16_t*>(base + 6 * W);
  auto* chroma = reinterpret_cast<uint16_t*>(base + 8 * W);
  mcv::BuildStepColumns(cols, dw, sw, 1);
  const int32_t cw = dw / 2;
  int32_t last = 0;  // the largest chroma column
  // The table offsets are plain luma columns here, since pixel_bytes is 1. Left column 7 becomes
  // sample 3 of an I420 plane, or byte 6 of an NV12 row, where the pair shared by columns 6 and 7
  // starts.
  for (int32_t j = 0; j < cw; ++j) {
    // I420: the left source column of luma column 2j, halved; NV12: its even byte.
    chroma[j] = kind == Chroma420::kI420 ? static_cast<uint16_t>(cols[2 * j].offset >> 1)
                                         : static_cast<uint16_t>(cols[2 * j].offset & ~1u);
    last = chroma[j] > last ? chroma[j] : last;
  }
  const bool tuned = !rt31::KernelsPortable();
  const int64_t s_luma = static_cast<int64_t>(sh) * sp, d_luma = static_cast<int64_t>(dh) * dp;
  const uint8_t* su = src + s_luma;
  // With an even pitch and height, a chroma plane of half the pitch and half the rows takes a
  // quarter of the luma size, so V starts that far after U.
  const uint8_t* sv = su + s_luma / 4;
  uint8_t* du = dst + d_luma;
  uint8_t* dv = du + d_luma / 4;
  const int32_t scp = kind == Chroma420::kI420 ? sp / 2 : sp;
  const int32_t dcp = kind == Chroma420::kI420 ? dp / 2 : dp;

  StepRows rows(cols, dw, StepSource{src, sp, sh, 1, 1}, dh, a, b);
  for (int32_t y = 0; y < dh; ++y) {
    const int32_t y0 = rows.Next();
    rows.Blend(dst + static_cast<int64_t>(y) * dp, dw);
    // An odd destination height has no chroma row for its last luma row.
    if ((y & 1) || y / 2 >= dh / 2) continue;
    const int64_t s_off = static_cast<int64_t>(y0 >> 1) * scp, d_off = static_cast<int64_t>(y / 2) * dcp;
    if (kind == Chroma420::kI420) {
      int32_t j = 0;
      if (tuned) {
        // The bound last + 1 is one past the furthest byte read. Both calls finish the same number
        // of columns, which depends on cw alone, so a single j serves both planes in the loop
        // below.
        j = mcv_neon::ChromaBytes(su + s_off, chroma, cw, last + 1, du + d_off);
        mcv_neon::ChromaBytes(sv + s_off, chroma, cw, last + 1, dv + d_off);
      }
      for (; j < cw; ++j) {
        du[d_off + j] = su[s_off + chroma[j]];
        dv[d_off + j] = sv[s_off + chroma[j]];
      }
    } else {
      const uint8_t* s = su + s_off;
      uint8_t* d = du + d_off;
      // Each pair reads its offset and the byte after it, so the bound here is last + 2.
      for (int32_t j = tuned ? mcv_neon::ChromaPairs(s, chroma, 0, 1, cw, last + 2, d) : 0; j < cw; ++j) {
        d[2 * j] = s[chroma[j]];
        d[2 * j + 1] = s[chroma[j] + 1];
      }
    }
  }
  return 0;
}

}  // namespace

extern "C" int32_t mcvResizeRGBA8888Bilinear(void* work, uint32_t work_size, const uint8_t* src,
                                             int32_t src_width, int32_t src_height,
                                             int32_t src_pitch, uint8_t* dst, int32_t dst_width,
                                             int32_t dst_height, int32_t dst_pitch) {
  if (!work || !src || !dst) return -1;
  if (!mcv::WorkCovers(work_size, 20 * static_cast<int64_t>(dst_width))) return -2;
  // Stricter than ExtentsServed: any side of one or two pixels is refused, in the source or the
  // destination.
  if (src_width <= 2 || src_height <= 2 || dst_width <= 2 || dst_height <= 2) return -2;
  if (!ExtentsServed(src_width, src_height, src_pitch, dst_width, dst_height, dst_pitch, 4))
    return -2;
  ResizePacked(work, src, src_width, src_height, src_pitch, dst, dst_width, dst_height, dst_pitch, 4);
  return 0;
}

extern "C" int32_t mcvResizeRGBA8888BilinearFromRegion(
    void* work, uint32_t work_size, const uint8_t* src, int32_t src_width, int32_t src_height,
    int32_t src_pitch, uint8_t* dst, int32_t dst_width, int32_t dst_height, int32_t dst_pitch,
    int32_t region_left, int32_t region_top, int32_t region_width, int32_t region_height) {
  if (!work || !src || !dst) return -1;
  if (!mcv::WorkCovers(work_size, 20 * static_cast<int64_t>(dst_width))) return -2;
  if (src_width <= 2 || src_height <= 2 || dst_width <= 2 || dst_height <= 2 ||
      region_width <= 2 || region_height <= 2)
    return -2;
  if (!RegionServed(src_width, src_height, src_pitch, region_left, region_top, region_width,
                    region_height, dst_width, dst_height, dst_pitch))
    return -2;
  // The region is resized as an image of its own, starting at its top left pixel, while rows still
  // advance by the pitch of the whole source.
  const uint8_t* origin = src + static_cast<int64_t>(region_top) * src_pitch + region_left * 4;
  ResizePacked(work, origin, region_width, region_height, src_pitch, dst, dst_width, dst_height,
               dst_pitch, 4);
  return 0;
}

// Takes the integer part of each position and drops the fraction, so 2.75 picks pixel 2 instead of
// rounding to 3. Work holds one 16-bit byte offset per destination column, computed once and
// reused for every row. Unlike the bilinear region form, it accepts a 2 by 2 region and a 1 by 1
// destination.
extern "C" int32_t mcvResizeRGBA8888NearestFromRegion(
    void* work, uint32_t work_size, const uint8_t* src, int32_t src_width, int32_t src_height,
    int32_t src_pitch, uint8_t* dst, int32_t dst_width, int32_t dst_height, int32_t dst_pitch,
    int32_t region_left, int32_t region_top, int32_t region_width, int32_t region_height) {
  if (!work || !src || !dst) return -1;
  if (!mcv::WorkCovers(work_size, 2 * static_cast<int64_t>(dst_width))) return -2;
  if (!RegionServed(src_width, src_height, src_pitch, region_left, region_top, region_width,
                    region_height, dst_width, dst_height, dst_pitch))
    return -2;
  auto* cols = static_cast<uint16_t*>(work);
  mcv::StepAxis across(region_width, dst_width);
  for (int32_t x = 0; x < dst_width; ++x) cols[x] = static_cast<uint16_t>((across.Next() >> 16) * 4);
  mcv::StepAxis down(region_height, dst_height);
  const uint8_t* origin = src + region_left * 4;
  for (int32_t y = 0; y < dst_height; ++y) {
    const uint8_t* s = origin + static_cast<int64_t>(region_top + (down.Next() >> 16)) * src_pitch;
    uint8_t* d = dst + static_cast<int64_t>(y) * dst_pitch;
    for (int32_t x = 0; x < dst_width; ++x) memcpy(d + 4 * x, s + cols[x], 4);
  }
  return 0;
}

// Unlike the RGBA form, this accepts sources down to 2 by 2 pixels and destinations down to a
// single pixel.
extern "C" int32_t mcvResizeRGB888Bilinear(void* work, uint32_t work_size, const uint8_t* src,
                                           int32_t src_width, int32_t src_height,
                                           int32_t src_pitch, uint8_t* dst, int32_t dst_width,
                                           int32_t dst_height, int32_t dst_pitch) {
  if (!work || !src || !dst) return -1;
  if (!mcv::WorkCovers(work_size, 16 * static_cast<int64_t>(dst_width))) return -2;
  if (!ExtentsServed(src_width, src_height, src_pitch, dst_width, dst_height, dst_pitch, 3))
    return -2;
  ResizePacked(work, src, src_width, src_height, src_pitch, dst, dst_width, dst_height, dst_pitch, 3);
  return 0;
}

extern "C" int32_t mcvResizeI420Bilinear(void* work, uint32_t work_size, const uint8_t* src,
                                         int32_t src_width, int32_t src_height, int32_t src_pitch,
                                         uint8_t* dst, int32_t dst_width, int32_t dst_height,
                                         int32_t dst_pitch) {
  return Resize420(Chroma420::kI420, work, work_size, src, src_width, src_height, src_pitch, dst,
                   dst_width, dst_height, dst_pitch);
}

// Chroma pairs are copied byte for byte, so the order of the two bytes within a pair is the same
// in the destination as in the source.
extern "C" int32_t mcvResizeNV12Bilinear(void* work, uint32_t work_size, const uint8_t* src,
                                         int32_t src_width, int32_t src_height, int32_t src_pitch,
                                         uint8_t* dst, int32_t dst_width, int32_t dst_height,
                                         int32_t dst_pitch) {
  return Resize420(Chroma420::kNV12, work, work_size, src, src_width, src_height, src_pitch, dst,
                   dst_width, dst_height, dst_pitch);
}
