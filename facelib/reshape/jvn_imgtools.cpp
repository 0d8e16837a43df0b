// Blurs, bilinear resizers, polygon fill and brightness table of the reshaping
// module. The box blur costs the same per pixel whatever the radius: each row is
// turned into prefix sums, the accumulator keeps the sum of those over the rows in
// the window, and each output is one difference times a precomputed reciprocal.
#include "jvn_imgtools.h"

#include <algorithm>

#include "jvn_records.h"
#include "jvn_sample.h"
#include "jvn_simd.h"

namespace {

// Pixel helpers for caller-owned buffers, with scratch memory taken from the caller's memory
// manager and given back before returning. A box blur slides a vertical window down the image: one
// row joins, one leaves, and an output row is written from the column accumulator. The Gaussian
// entry point chains three such passes, the last two in place, so the box blur must be able to
// overwrite its own source. The three resizers share one routine that interpolates source rows
// horizontally, keeps the latest two and blends them for each output row. Polygon filling and the
// brightness table allocate nothing.
enum class BlurKind { kGray, kThreeByte, kPacked };

// A format outside the three listed is treated as one byte per pixel, not refused.
BlurKind KindOf(uint32_t format) {
  if (format == JVN_FMT_BGR24) return BlurKind::kThreeByte;
  if (format == VSVL_PAF_YUYV || format == VSVL_PAF_Y1VY0U) return BlurKind::kPacked;
  return BlurKind::kGray;
}

// Packed pixels count three channels too: luma plus the pair's two chroma bytes, each with its own
// accumulator column.
int32_t ChannelsOf(BlurKind k) { return k == BlurKind::kGray ? 1 : 3; }
// An odd packed width still takes a whole last pair: five pixels need 4 * 3 = 12 bytes.
int32_t RowBytes(BlurKind k, int32_t width) {
  return k == BlurKind::kGray ? width : (k == BlurKind::kThreeByte ? 3 * width : 4 * ((width + 1) / 2));  // whole pairs
}

// Smallest and largest clipped window length over positions 0..n-1.
void WindowRange(int32_t n, int32_t before, int32_t after, int32_t* lo, int32_t* hi) {
  *lo = n, *hi = 0;
  // With n = 7, before = 3 and after = 4 the lengths run 5, 6, 7, 7, 6, 5, 4, giving the range 4
  // to 7; the unclipped length of 8 does not occur.
  for (int32_t x = 0; x < n; ++x) {
    const int32_t len = std::min(x + after, n - 1) - std::max(x - before, 0) + 1;
    *lo = std::min(*lo, len), *hi = std::max(*hi, len);
  }
}

// Channel c of pixel x in a row.
uint8_t ChannelValue(BlurKind k, const uint8_t* row, int32_t x, int32_t c) {
  // x & ~1 takes an odd pixel back to its even partner, so both read the same chroma: x = 5 reads
  // bytes 9 and 11.
  switch (k) {
    case BlurKind::kGray:
      return row[x];
    case BlurKind::kThreeByte:
      return row[3 * x + c];
    case BlurKind::kPacked:
    default:
      // Bytes 0 and 2 of a pair are the two pixels' luma, 1 and 3 the pair's chroma.
      return c == 0 ? row[2 * x] : row[(x & ~1) * 2 + (c == 1 ? 1 : 3)];
  }
}

// Adds or removes one row's running sums. Unsigned wraparound cancels out, so a row must be
// removed with exactly the bytes it was added with.
void AccumulateRow(BlurKind k, const uint8_t* row, int32_t width, bool add, uint32_t* acc) {
  const int32_t ch = ChannelsOf(k);
  for (int32_t c = 0; c < ch; ++c) {
    uint32_t s = 0;
    for (int32_t x = 0; x < width; ++x) {
      s += ChannelValue(k, row, x, c);
      if (add) {
        acc[x * ch + c] += s;
      } else {
        acc[x * ch + c] -= s;
      }
    }
  }
}

// Reciprocals for the window sizes that occur in one image, height varying fastest. The w and h
// passed in must lie within the ranges found by WindowRange.
struct BlurTables {
  const uint32_t* recip;
  int32_t minW, minH, spanH;
  uint32_t Recip(int32_t w, int32_t h) const { return recip[(w - minW) * spanH + (h - minH)]; }
};

// The sum is the accumulator at the last column minus the one before the first column, or minus 0
// at the left edge. It stays right after the accumulator wraps, provided the window's own sum fits
// 32 bits. The reciprocal is rounded down, so the result cannot exceed the true mean and fits a
// byte.
uint8_t WindowValue(const uint32_t* acc, int32_t ch, int32_t c, int32_t xl, int32_t xr, uint32_t recip) {
  const uint32_t hi = acc[xr * ch + c];
  const uint32_t lo = xl > 0 ? acc[(xl - 1) * ch + c] : 0u;
  return static_cast<uint8_t>((uint64_t{hi - lo} * recip) >> 23);
}

// Full-window middle of an 8-bit row, 16 pixels a step.
int32_t GrayMiddleSimd(const uint32_t* acc, int32_t from, int32_t to, int32_t left, int32_t right,
                       uint32_t recip, uint8_t* out) {
  // The caller guarantees from > left and to <= width - right, which keeps both loads inside the
  // accumulator.
  int32_t x = from;
  const uint32x2_t r = vdup_n_u32(recip);
  for (; x + 16 <= to; x += 16) {
    uint16x8_t halves[2];
    for (int32_t h = 0; h < 2; ++h) {
      uint32x4_t q[2];
      for (int32_t g = 0; g < 2; ++g) {
        const int32_t base = x + 8 * h + 4 * g;
        const uint32x4_t d = vsubq_u32(vld1q_u32(acc + base + right), vld1q_u32(acc + base - left - 1));
        // Same arithmetic as WindowValue, lane by lane; the later narrowing to bytes loses nothing
        // because each quotient is at most 255.
        const uint32x2_t lo = vshrn_n_u64(vmull_u32(vget_low_u32(d), r), 23);
        const uint32x2_t hi = vshrn_n_u64(vmull_u32(vget_high_u32(d), r), 23);
        q[g] = vcombine_u32(lo, hi);
      }
      halves[h] = vcombine_u16(vmovn_u32(q[0]), vmovn_u32(q[1]));
    }
    vst1q_u8(out + x, vcombine_u8(vmovn_u16(halves[0]), vmovn_u16(halves[1])));
  }
  // The first column not written, where WriteRow's scalar loop carries on.
  return x;
}

// rows is the number of source rows now held in acc; with the clipped column count it selects the
// reciprocal.
void WriteRow(BlurKind k, const uint32_t* acc, int32_t width, int32_t left, int32_t right, int32_t rows,
              const BlurTables& t, uint8_t* out) {
  const int32_t ch = ChannelsOf(k);
  if (k == BlurKind::kGray) {
    // Middle columns see the whole window: one reciprocal for all of them.
    const int32_t from = std::min(left + 1, width), to = std::max(from, width - right);
    // The left run includes x = left: its window is full, but there is no column before it to
    // subtract.
    int32_t x = 0;
    for (; x < from; ++x) {
      const int32_t xl = std::max(x - left, 0), xr = std::min(x + right, width - 1);
      out[x] = WindowValue(acc, 1, 0, xl, xr, t.Recip(xr - xl + 1, rows));
    }
    // Without a middle the full length may be missing from the table: width 7, left 3 and right 4
    // give from = to = 4 and a length of 8, above the maximum of 7.
    if (to > from) {
      const uint32_t mid = t.Recip(left + right + 1, rows);
      if (JvnSimdEnabled() && to - from >= 16) x = GrayMiddleSimd(acc, from, to, left, right, mid, out);
      for (; x < to; ++x) out[x] = WindowValue(acc, 1, 0, x - left, x + right, mid);
    }
    for (; x < width; ++x) {
      const int32_t xl = std::max(x - left, 0), xr = std::min(x + right, width - 1);
      out[x] = WindowValue(acc, 1, 0, xl, xr, t.Recip(xr - xl + 1, rows));
    }
    return;
  }
  for (int32_t x = 0; x < width; ++x) {
    const int32_t xl = std::max(x - left, 0), xr = std::min(x + right, width - 1);
    const uint32_t rc = t.Recip(xr - xl + 1, rows);
    if (k == BlurKind::kThreeByte) {
      for (int32_t c = 0; c < 3; ++c) out[3 * x + c] = WindowValue(acc, ch, c, xl, xr, rc);
      continue;
    }
    out[2 * x] = WindowValue(acc, ch, 0, xl, xr, rc);
    if ((x & 1) == 0) {
      // A pair's chroma byte is the mean of its two pixels' results.
      const int32_t x1 = std::min(x + 1, width - 1);
      // With an odd width the last pixel has no partner, so x1 equals x and the mean is of two
      // equal values.
      const int32_t xl1 = std::max(x1 - left, 0), xr1 = std::min(x1 + right, width - 1);
      const uint32_t rc1 = t.Recip(xr1 - xl1 + 1, rows);
      for (int32_t c = 1; c < 3; ++c) {
        const int32_t v = WindowValue(acc, ch, c, xl, xr, rc) + WindowValue(acc, ch, c, xl1, xr1, rc1);
        out[2 * x + (c == 1 ? 1 : 3)] = static_cast<uint8_t>(v >> 1);
      }
    }
  }
}

}  // namespace

extern "C" {

// Returns 1 on success, 0 on refused arguments or lack of memory; a 0 leaves the destination
// unwritten. Windows are cut at the border and divided by the pixels that remain. The two buffers
// must be identical or not overlap.
uint32_t vdlBoxBlurA(MMemMgr mm, const uint8_t* source, int32_t width, int32_t height, int32_t pitch,
                     uint32_t format, uint8_t* destination, int32_t left, int32_t top, int32_t right,
                     int32_t bottom) {
  if (!source || !destination || width < 1 || height < 1) return 0;
  // Each axis needs reach on at least one side: left 0 with right 4 passes, both 0 does not.
  if (left < 0 || top < 0 || right < 0 || bottom < 0 || left + right == 0 || top + bottom == 0) return 0;
  const BlurKind kind = KindOf(format);
  const int32_t ch = ChannelsOf(kind), rowBytes = RowBytes(kind, width);
  if (pitch < rowBytes) return 0;
  int32_t minW, maxW, minH, maxH;
  WindowRange(width, left, right, &minW, &maxW);
  WindowRange(height, top, bottom, &minH, &maxH);
  const int32_t spanW = maxW - minW + 1, spanH = maxH - minH + 1;
  const bool inPlace = source == destination;
  // In place, a source row is needed again top + 1 rows after its own output row replaced it. Rows
  // 0 to height - top - 2 are the ones that leave the window, so a low image needs fewer slots:
  // height 50 and top 3 give min(46, 4) = 4.
  const int32_t ringRows = inPlace ? std::min(height - top - 1, top + 1) : 0;
  auto* acc = static_cast<uint32_t*>(MMemAlloc(mm, static_cast<uint32_t>(sizeof(uint32_t) * width * ch)));
  auto* recip = static_cast<uint32_t*>(MMemAlloc(mm, static_cast<uint32_t>(sizeof(uint32_t) * spanW * spanH)));
  uint8_t* ring = ringRows > 0 ? static_cast<uint8_t*>(MMemAlloc(mm, static_cast<uint32_t>(rowBytes * ringRows)))
                               : nullptr;
  if (!acc || !recip || (ringRows > 0 && !ring)) {
    MMemFree(mm, acc);
    MMemFree(mm, recip);
    MMemFree(mm, ring);
    return 0;
  }
  MMemSet(acc, 0, static_cast<uint32_t>(sizeof(uint32_t) * width * ch));
  for (int32_t w = minW; w <= maxW; ++w) {
    // Rounded down: 81 pixels give 103563, so a flat area of 200 sums to 16200 and comes out as
    // 199.
    for (int32_t h = minH; h <= maxH; ++h) recip[(w - minW) * spanH + (h - minH)] = 0x800000u / (w * h);
  }
  const BlurTables tables{recip, minW, minH, spanH};
  auto srcRow = [&](int32_t y) { return source + static_cast<int64_t>(y) * pitch; };
  // Rows 0 .. bottom - 1 first; row y + bottom joins at output row y. A window
  // reaching past the last row still holds that row.
  int32_t rows = 0;
  for (int32_t y = 0; y < std::min(bottom, height); ++y, ++rows) AccumulateRow(kind, srcRow(y), width, true, acc);
  for (int32_t y = 0; y < height; ++y) {
    if (y + bottom < height) {
      AccumulateRow(kind, srcRow(y + bottom), width, true, acc);
      ++rows;
    }
    // The old row is subtracted before row y is saved, as both can share a slot: with top = 3, row
    // 0 leaves at y = 4 and row 4 then takes slot 0.
    const int32_t gone = y - top - 1;
    if (gone >= 0) {
      const uint8_t* row = inPlace ? ring + (gone % ringRows) * rowBytes : srcRow(gone);
      AccumulateRow(kind, row, width, false, acc);
      --rows;
    }
    // In place, keep the source row that the output row is about to overwrite.
    if (inPlace && y <= height - top - 2) MMemCpy(ring + (y % ringRows) * rowBytes, srcRow(y), rowBytes);
    // Written last, when row y has already been added to the window and, if needed later, saved.
    WriteRow(kind, acc, width, left, right, rows, tables, destination + static_cast<int64_t>(y) * pitch);
  }
  MMemFree(mm, ring);
  MMemFree(mm, recip);
  MMemFree(mm, acc);
  return 1;
}

// Three box passes of equal radius approximate a Gaussian. A size below 2 means no blur and gives
// a plain copy.
uint32_t vdlGaussianBlurA(MMemMgr mm, const uint8_t* source, int32_t width, int32_t height, int32_t pitch,
                          uint32_t format, uint8_t* destination, int32_t size) {
  if (!source || !destination) return 0;
  if (size < 2) {
    if (source != destination && height > 0 && pitch > 0) {
      // Copies whole rows including their padding, so the destination needs pitch * height bytes.
      MMemCpy(destination, source, static_cast<uint32_t>(pitch * height));
    }
    return 1;
  }
  // Both branches give half the size rounded down: 5 gives 2, 6 gives 3.
  const int32_t r = (size % 2 == 0) ? (size + 1) / 2 : (size - 1) / 2;
  if (width <= 2 * r) return 0;
  if (!vdlBoxBlurA(mm, source, width, height, pitch, format, destination, r, r, r, r)) return 0;
  // A later pass that runs out of memory leaves a lighter blur: reported as a failure.
  if (!vdlBoxBlurA(mm, destination, width, height, pitch, format, destination, r, r, r, r)) return 0;
  return vdlBoxBlurA(mm, destination, width, height, pitch, format, destination, r, r, r, r);
}

}  // extern "C"

// ---- Bilinear resizers ----

namespace {

enum class ResizeOut { kSame, kBgr, kLuma };

// Source index and Q7 weight of each destination position.
void AxisTable(int32_t src, int32_t dst, int32_t* index, int32_t* weight) {
  // Pixel centres are aligned. For 10 to 7 columns, d = 0 lies at 0.214 (index 0, weight 27) and d
  // = 6 at 8.786 (index 8, weight 101). When enlarging, d = 0 falls below zero and takes the first
  // sample alone.
  const float scale = static_cast<float>(src) / static_cast<float>(dst);
  for (int32_t d = 0; d < dst; ++d) {
    const float s = (static_cast<float>(d) + 0.5f) * scale - 0.5f;
    int32_t i = 0, w = 0;
    if (s >= 0) {
      i = static_cast<int32_t>(s);
      w = static_cast<int32_t>((s - static_cast<float>(i)) * 128 + 0.5f);
    }
    if (i >= src - 1) i = src - 1, w = 0;
    index[d] = i;
    weight[d] = w;
  }
}

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Borrows the source and the axis tables, which Resize owns and frees after the last use.
struct ResizeJob {
  const VSVL_OFFSCREEN* src;
  bool packed;
  int32_t channels;  // bilinear channels per destination pixel
  int32_t dw, dh;
  const int32_t *xi, *xw, *yi, *yw;

  uint8_t Value(const uint8_t* row, int32_t x, int32_t c) const {
    return packed ? row[JvnPackedLumaOffset(src->u32PixelFormat, x)] : row[3 * x + c];
  }
  // Horizontal pass of one source row into Q7 values.
  void Horizontal(int32_t sy, int32_t* out) const {
    const uint8_t* row = src->ppu8Plane[0] + static_cast<int64_t>(sy) * src->pi32Pitch[0];
    const int32_t last = src->i32Width - 1;
    for (int32_t d = 0; d < dw; ++d) {
      const int32_t i = xi[d], n = std::min(i + 1, last);
      for (int32_t c = 0; c < channels; ++c) {
        const int32_t v = Value(row, i, c);
        // The result is the sample times 128, at most 32640. A weight can round up to 128, which
        // simply selects the neighbour.
        out[d * channels + c] = v * 128 + xw[d] * (Value(row, n, c) - v);
      }
    }
  }
  // The four-sample mean of chroma byte `b` (1 or 3) for destination pair k.
  uint8_t PairChroma(int32_t k, int32_t d, int32_t b) const {
    // Chroma ignores the weights: the pair's two mapped columns in two source rows count equally.
    // The min calls cover a lone last column and the last row.
    const int32_t x0 = xi[std::min(2 * k, dw - 1)], x1 = xi[std::min(2 * k + 1, dw - 1)];
    const int32_t y0 = yi[d], y1 = std::min(y0 + 1, src->i32Height - 1);
    const uint8_t* r0 = src->ppu8Plane[0] + static_cast<int64_t>(y0) * src->pi32Pitch[0];
    const uint8_t* r1 = src->ppu8Plane[0] + static_cast<int64_t>(y1) * src->pi32Pitch[0];
    const int32_t sum = r0[(x0 & ~1) * 2 + b] + r0[(x1 & ~1) * 2 + b] + r1[(x0 & ~1) * 2 + b] + r1[(x1 & ~1) * 2 + b];
    return static_cast<uint8_t>((sum + 2) >> 2);
  }
};

// Checks and allocations come before the first write. The caller sizes the rows; packed output
// with an odd dw needs 2 * dw + 2 bytes.
int32_t Resize(MMemMgr mm, const VSVL_OFFSCREEN* src, uint8_t* dst, int32_t dw, int32_t dh, int32_t dpitch,
               ResizeOut out) {
  if (!src || !dst || !src->ppu8Plane[0] || dw < 1 || dh < 1 || src->i32Width < 1 || src->i32Height < 1) {
    return JVN_ERR_PARAM;
  }
  const uint32_t fmt = src->u32PixelFormat;
  const bool packed = fmt == VSVL_PAF_YUYV || fmt == VSVL_PAF_Y1VY0U;
  const bool rgb = fmt == JVN_FMT_BGR24 || fmt == JVN_FMT_RGB24;
  if (!packed && !rgb) return JVN_ERR_UNSUPPORTED;
  if (out == ResizeOut::kLuma && !packed) return JVN_ERR_UNSUPPORTED;
  const int32_t channels = packed ? 1 : 3;
  const uint32_t tableBytes = static_cast<uint32_t>(sizeof(int32_t) * 2 * (dw + dh));
  const uint32_t rowBytes = static_cast<uint32_t>(sizeof(int32_t) * dw * channels);
  auto* tables = static_cast<int32_t*>(MMemAlloc(mm, tableBytes));
  auto* rows = static_cast<int32_t*>(MMemAlloc(mm, 2 * rowBytes));
  if (!tables || !rows) {
    MMemFree(mm, tables);
    MMemFree(mm, rows);
    return JVN_ERR_NO_MEMORY;
  }
  int32_t *xi = tables, *xw = tables + dw, *yi = tables + 2 * dw, *yw = tables + 2 * dw + dh;
  AxisTable(src->i32Width, dw, xi, xw);
  AxisTable(src->i32Height, dh, yi, yw);
  const ResizeJob job{src, packed, channels, dw, dh, xi, xw, yi, yw};
  int32_t* upper = rows;
  int32_t* lower = rows + dw * channels;
  // -1 matches no row, so the first output row fills both buffers.
  int32_t upperRow = -1, lowerRow = -1;
  for (int32_t d = 0; d < dh; ++d) {
    const int32_t y0 = yi[d], y1 = std::min(y0 + 1, src->i32Height - 1);
    if (upperRow != y0) {
      // One source row further down, the old lower row becomes the upper one and a single new row
      // is computed. Pointers and row numbers are swapped together to stay matched.
      if (lowerRow == y0) {
        std::swap(upper, lower);
        std::swap(upperRow, lowerRow);
      } else {
        job.Horizontal(y0, upper);
        upperRow = y0;
      }
    }
    if (lowerRow != y1) {
      job.Horizontal(y1, lower);
      lowerRow = y1;
    }
    uint8_t* o = dst + static_cast<int64_t>(d) * dpitch;
    const int32_t wy = yw[d];
    for (int32_t x = 0; x < dw; ++x) {
      int32_t v[3];
      for (int32_t c = 0; c < channels; ++c) {
        const int32_t a = upper[x * channels + c], b = lower[x * channels + c];
        // Two factors of 128 make 1 << 14, so adding 8192 rounds to nearest.
        v[c] = (a * 128 + wy * (b - a) + 8192) >> 14;
      }
      if (!packed) {
        for (int32_t c = 0; c < 3; ++c) o[3 * x + c] = Clamp255(v[c]);
        continue;
      }
      if (out == ResizeOut::kLuma) {
        o[x] = Clamp255(v[0]);
      } else if (out == ResizeOut::kSame) {
        o[JvnPackedLumaOffset(fmt, x)] = Clamp255(v[0]);
        if ((x & 1) == 0) {
          // Bytes 1 and 3 are resized by position, so either packed chroma order is kept.
          o[2 * x + 1] = job.PairChroma(x >> 1, d, 1);
          o[2 * x + 3] = job.PairChroma(x >> 1, d, 3);
        }
      } else {
        const bool swapped = fmt == VSVL_PAF_Y1VY0U;  // bytes 1, 3 hold V, U
        const int32_t u = job.PairChroma(x >> 1, d, swapped ? 3 : 1) - 128;
        const int32_t vv = job.PairChroma(x >> 1, d, swapped ? 1 : 3) - 128;
        // Luma is scaled to match the 14-bit factors. Y 200 with u = 112 gives 399 for the first
        // byte, which the clamp cuts to 255.
        const int32_t y = v[0] * 16384;
        o[3 * x + 0] = Clamp255((y + 29049 * u + 8192) >> 14);
        o[3 * x + 1] = Clamp255((y - 5636 * u - 11698 * vv + 8192) >> 14);
        o[3 * x + 2] = Clamp255((y + 22987 * vv + 8192) >> 14);
      }
    }
  }
  MMemFree(mm, rows);
  MMemFree(mm, tables);
  return JVN_OK;
}

}  // namespace

extern "C" {

int32_t jvnImageResize_BL(MMemMgr mm, const VSVL_OFFSCREEN* source, uint8_t* destination, int32_t dw, int32_t dh,
                          int32_t dpitch) {
  return Resize(mm, source, destination, dw, dh, dpitch, ResizeOut::kSame);
}

int32_t ImageResize_BL_ToBGR24(MMemMgr mm, const VSVL_OFFSCREEN* source, uint8_t* destination, int32_t dw,
                               int32_t dh, int32_t dpitch) {
  return Resize(mm, source, destination, dw, dh, dpitch, ResizeOut::kBgr);
}

int32_t ImageResize_BL_Y(MMemMgr mm, const VSVL_OFFSCREEN* source, uint8_t* destination, int32_t dw, int32_t dh,
                         int32_t dpitch) {
  return Resize(mm, source, destination, dw, dh, dpitch, ResizeOut::kLuma);
}

void vsfPolyBBox(const Point* v, int32_t count, Rect* out) {
  // Vertex 0 is read even when count is 0, so the array must hold at least one.
  Rect b{v[0].x, v[0].y, v[0].x, v[0].y};
  for (int32_t i = 1; i < count; ++i) {
    b.left = std::min(b.left, v[i].x), b.top = std::min(b.top, v[i].y);
    b.right = std::max(b.right, v[i].x), b.bottom = std::max(b.bottom, v[i].y);
  }
  *out = b;
}

int32_t vsfPolyFill(uint8_t* mask, int32_t pitch, const Rect* box, const Point* v, int32_t count, int32_t* edges,
                    uint8_t value, uint8_t threshold) {
  for (int32_t y = box->top; y < box->bottom; ++y) {
    int32_t n = 0;
    for (int32_t i = 0, j = count - 1; i < count; j = i++) {
      const int32_t yi = v[i].y, yj = v[j].y;
      // An edge covers rows above its lower y up to and including its higher y. A vertex between
      // two edges running the same way is thus counted once, crossings come in pairs, and a
      // horizontal edge is skipped, which also rules out a zero divisor.
      if ((yi < y && y <= yj) || (yj < y && y <= yi)) {
        // The division truncates: from (70, 10) to (5, 4) at y = 7 it gives 70 + 195 / -6 = 38.
        edges[n++] = v[i].x + static_cast<int32_t>(int64_t{v[j].x - v[i].x} * (y - yi) / (yj - yi));
      }
    }
    for (int32_t i = 1; i < n; ++i) {
      const int32_t e = edges[i];
      int32_t k = i - 1;
      for (; k >= 0 && edges[k] > e; --k) edges[k + 1] = edges[k];
      edges[k + 1] = e;
    }
    uint8_t* row = mask + static_cast<int64_t>(y) * pitch;
    // Sorted crossings are filled in pairs, start included and end excluded.
    for (int32_t i = 0; i + 1 < n; i += 2) {
      // Crossings ascend, so no later span can reach the box either.
      if (edges[i] >= box->right) break;
      const int32_t start = std::max(edges[i], box->left), end = std::min(edges[i + 1], box->right);
      for (int32_t x = start; x < end; ++x) {
        if (row[x] < threshold) row[x] = value;
      }
    }
  }
  return 0;
}

void CalcLightTable(int32_t level, int32_t contrast, uint8_t* table) {
  const float gain = static_cast<float>(contrast + 100) / 100.0f;
  for (int32_t i = 0; i < 256; ++i) {
    // Contrast pivots on 128: level -30 and contrast 100 send 128 to 98, while 0 lands at -158 and
    // is clamped to 0.
    const float v = static_cast<float>(level + 128) + static_cast<float>(i - 128) * gain + 0.5f;
    table[i] = Clamp255(static_cast<int32_t>(v));
  }
}

}  // extern "C"
