// Tuned grey face crops. Every crop pixel is one byte of plane 0 at a fixed
// distance per column from its row's first pixel, so a crop row is a strided
// gather: columns of the source for the turned crops, every s-th byte for the
// reduced ones. Only the unreduced upside-down crop of a one-byte layout reads
// whole vectors, a source row backwards. The layout and turn are chosen once a
// crop rather than per pixel.
#include "vmfb_crop_gray_neon.h"

#include <string.h>

#include "rt31_neon.h"
#include "vmfb_blocks.h"

namespace vmfb_neon {

namespace {

// Bytes per pixel and the luma byte's place in it; 0 for a layout without one.
int32_t LumaBytes(int32_t format, int32_t* at) {
  *at = 0;
  switch (format) {
    case 0x501: case 0x502: return 2;
    case 0x503: case 0x504: *at = 1; return 2;
    case 0x601: case 0x602: case 0x603: case 0x701: case 0x801: case 0x802: case 0x803: return 1;
    default: return 0;
  }
}

// dst[X] = last[-X] for X in [0, n): a source row read backwards.
void Reversed(const uint8_t* last, uint8_t* dst, int32_t n) {
  int32_t X = 0;
  for (; X + 16 <= n; X += 16) {
    const uint8x16_t v = vrev64q_u8(vld1q_u8(last - X - 15));
    vst1q_u8(dst + X, vcombine_u8(vget_high_u8(v), vget_low_u8(v)));
  }
  for (; X < n; ++X) dst[X] = last[-X];
}

}  // namespace

bool CropLuma(const VfImage* src, int32_t format, int32_t turn, const int32_t* rect, bool scaled,
              int32_t k, VfImage* g) {
  int32_t at;
  const int32_t bpp = LumaBytes(format, &at);
  if (bpp == 0) return false;
  const int32_t l = rect[0], t = rect[1], r = rect[2], b = rect[3];
  const int64_t step = src->widthStep;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(src->imageData) + at;
  auto off = [&](int32_t v) { return scaled ? (512 + v * k) >> 10 : v; };
  // Source step per unit of x along a crop row.
  const int64_t along = turn == 0 ? bpp : turn == 1 ? -step : turn == 2 ? -bpp : step;
  for (int32_t Y = 0; Y < g->height; ++Y) {
    uint8_t* row = vmfb::Row(g, Y);
    const int32_t y = off(Y);
    int32_t c, rr;
    switch (turn) {
      case 0: c = l; rr = t + y; break;
      case 1: c = l + y; rr = b; break;
      case 2: c = r; rr = b - y; break;
      default: c = r - y; rr = t; break;
    }
    const uint8_t* first = base + int64_t(rr) * step + int64_t(c) * bpp;
    const int32_t n = g->width;
    if (!scaled && bpp == 1 && turn == 0) {
      memcpy(row, first, size_t(n));
    } else if (!scaled && bpp == 1 && turn == 2) {
      Reversed(first, row, n);
    } else if (!scaled) {
      for (int32_t X = 0; X < n; ++X) row[X] = first[X * along];
    } else {
      for (int32_t X = 0; X < n; ++X) row[X] = first[((512 + X * k) >> 10) * along];
    }
  }
  return true;
}

namespace {

// The colour and pair-swapped layouts: the byte offset of a source column's pixel
// and its luma from the pixel's bytes.
enum class Colour { kBgr, kRgb, k565, k565Swapped, kPairSwapped };

bool ColourOf(int32_t format, Colour* c) {
  switch (format) {
    case 0x201: *c = Colour::kBgr; return true;
    case 0x204: *c = Colour::kRgb; return true;
    case 0x101: *c = Colour::k565; return true;
    case 0x105: *c = Colour::k565Swapped; return true;
    case 0x505: case 0x506: *c = Colour::kPairSwapped; return true;
    default: return false;
  }
}

int64_t ColumnBytes(Colour colour, int32_t c, int32_t width) {
  switch (colour) {
    case Colour::kBgr: case Colour::kRgb: return 3 * int64_t(c);
    case Colour::kPairSwapped: {
      // The pixels of a pair are stored the other way round; a lone last pixel has no partner.
      const int32_t m = (c ^ 1) < width ? (c ^ 1) : c;
      return 2 * int64_t(m);
    }
    default: return 2 * int64_t(c);
  }
}

// Luma weights of the three channels in memory order (the 5-6-5 layouts: of the
// low five bits, the middle six and the high five, each scaled to a byte).
struct Weights {
  int32_t w0, w1, w2;
};
Weights WeightsOf(Colour c) {
  switch (c) {
    case Colour::kBgr: return {74, 732, 218};
    case Colour::kRgb: return {218, 732, 74};
    case Colour::k565: return {1744, 732, 74};
    default: return {592, 732, 218};
  }
}

inline int32_t LumaOf(Colour colour, const Weights& w, const uint8_t* p) {
  switch (colour) {
    case Colour::kPairSwapped: return p[0];
    case Colour::kBgr: case Colour::kRgb: return (w.w0 * p[0] + w.w1 * p[1] + w.w2 * p[2] + 512) >> 10;
    default: {
      const uint32_t v = p[0] | (p[1] << 8);
      return int32_t((w.w0 * int32_t(v & 0x1F) + w.w1 * int32_t((v >> 3) & 0xFC) + w.w2 * int32_t((v >> 8) & 0xF8) + 512) >> 10);
    }
  }
}

// Four pixels' luma: their bytes read into lanes one by one, the weighted sum in
// vector lanes.
inline uint32x4_t LumaFour(Colour colour, const Weights& w, const uint8_t* p, const int64_t* o) {
  uint32x4_t b0 = vdupq_n_u32(p[o[0]]);
  b0 = vsetq_lane_u32(p[o[1]], b0, 1);
  b0 = vsetq_lane_u32(p[o[2]], b0, 2);
  b0 = vsetq_lane_u32(p[o[3]], b0, 3);
  if (colour == Colour::kPairSwapped) return b0;
  uint32x4_t b1 = vdupq_n_u32(p[o[0] + 1]);
  b1 = vsetq_lane_u32(p[o[1] + 1], b1, 1);
  b1 = vsetq_lane_u32(p[o[2] + 1], b1, 2);
  b1 = vsetq_lane_u32(p[o[3] + 1], b1, 3);
  uint32x4_t c0, c1, c2;
  if (colour == Colour::kBgr || colour == Colour::kRgb) {
    uint32x4_t b2 = vdupq_n_u32(p[o[0] + 2]);
    b2 = vsetq_lane_u32(p[o[1] + 2], b2, 1);
    b2 = vsetq_lane_u32(p[o[2] + 2], b2, 2);
    b2 = vsetq_lane_u32(p[o[3] + 2], b2, 3);
    c0 = b0, c1 = b1, c2 = b2;
  } else {
    const uint32x4_t v = vorrq_u32(b0, vshlq_n_u32(b1, 8));
    c0 = vandq_u32(v, vdupq_n_u32(0x1F));
    c1 = vandq_u32(vshrq_n_u32(v, 3), vdupq_n_u32(0xFC));
    c2 = vandq_u32(vshrq_n_u32(v, 8), vdupq_n_u32(0xF8));
  }
  // Every product and the sum stay below 2^18: signed lane products are exact.
  int32x4_t sum = vmulq_n_s32(vreinterpretq_s32_u32(c0), w.w0);
  sum = vmlaq_n_s32(sum, vreinterpretq_s32_u32(c1), w.w1);
  sum = vmlaq_n_s32(sum, vreinterpretq_s32_u32(c2), w.w2);
  return vshrq_n_u32(vreinterpretq_u32_s32(vaddq_s32(sum, vdupq_n_s32(512))), 10);
}

constexpr int32_t kRun = 256;

}  // namespace

bool CropColour(const VfImage* src, int32_t format, int32_t turn, const int32_t* rect, bool scaled, int32_t k,
                VfImage* g) {
  Colour colour;
  if (!ColourOf(format, &colour)) return false;
  const Weights w = WeightsOf(colour);
  const int32_t l = rect[0], t = rect[1], r = rect[2], b = rect[3], W = src->width;
  const int64_t step = src->widthStep;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(src->imageData);
  auto off = [&](int32_t v) { return scaled ? (512 + v * k) >> 10 : v; };
  // Pixel (X, Y) is at base + lead(Y) + run[X]: for turns 0 and 2 the column goes
  // with X and the row with Y, for turns 1 and 3 the other way round. The run's
  // offsets are the same for every crop row.
  auto along = [&](int32_t x) {
    switch (turn) {
      case 0: return ColumnBytes(colour, l + x, W);
      case 1: return int64_t(b - x) * step;
      case 2: return ColumnBytes(colour, r - x, W);
      default: return int64_t(t + x) * step;
    }
  };
  auto lead = [&](int32_t y) {
    switch (turn) {
      case 0: return int64_t(t + y) * step;
      case 1: return ColumnBytes(colour, l + y, W);
      case 2: return int64_t(b - y) * step;
      default: return ColumnBytes(colour, r - y, W);
    }
  };
  int64_t run[kRun];
  for (int32_t X0 = 0; X0 < g->width; X0 += kRun) {
    const int32_t n = g->width - X0 < kRun ? g->width - X0 : kRun;
    for (int32_t i = 0; i < n; ++i) run[i] = along(off(X0 + i));
    for (int32_t Y = 0; Y < g->height; ++Y) {
      uint8_t* row = vmfb::Row(g, Y) + X0;
      const uint8_t* p = base + lead(off(Y));
      int32_t i = 0;
      for (; i + 8 <= n; i += 8) {
        const uint32x4_t lo = LumaFour(colour, w, p, run + i), hi = LumaFour(colour, w, p, run + i + 4);
        vst1_u8(row + i, vmovn_u16(vcombine_u16(vmovn_u32(lo), vmovn_u32(hi))));
      }
      for (; i < n; ++i) row[i] = uint8_t(LumaOf(colour, w, p + run[i]));
    }
  }
  return true;
}

namespace {

// Byte offsets in the tiled layout: 16 x 16 tiles of 512 bytes, a tile row after
// another; columns past the last full tile read that tile's last column.
struct TileOffsets {
  int32_t cols;  // full tiles of a row
  int64_t Column(int32_t c) const {
    if (c >= 16 * cols) c = 16 * cols - 1;
    return (c & 15) + int64_t(c >> 4) * 512;
  }
  int64_t Row(int32_t row) const { return int64_t(row & 15) * 16 + int64_t(row >> 4) * cols * 512; }
};

}  // namespace

bool CropTiled(const VfImage* src, int32_t format, int32_t turn, const int32_t* rect, bool scaled, int32_t k,
               VfImage* g) {
  const TileOffsets tiles = {src->width >> 4};
  // An image narrower than one tile has no column to read; the portable form decides.
  if (format != 0xC01 || tiles.cols <= 0) return false;
  const int32_t l = rect[0], t = rect[1], r = rect[2], b = rect[3];
  const uint8_t* base = reinterpret_cast<const uint8_t*>(src->imageData);
  auto off = [&](int32_t v) { return scaled ? (512 + v * k) >> 10 : v; };
  // Pixel (X, Y) is at base + lead(Y) + run[X], as for the colour layouts.
  auto along = [&](int32_t x) {
    switch (turn) {
      case 0: return tiles.Column(l + x);
      case 1: return tiles.Row(b - x);
      case 2: return tiles.Column(r - x);
      default: return tiles.Row(t + x);
    }
  };
  auto lead = [&](int32_t y) {
    switch (turn) {
      case 0: return tiles.Row(t + y);
      case 1: return tiles.Column(l + y);
      case 2: return tiles.Row(b - y);
      default: return tiles.Column(r - y);
    }
  };
  const int32_t n = g->width, last = 16 * tiles.cols;
  if (turn == 0 && !scaled) {
    // Upright at full size: a crop row is the runs of a source row that lie in one
    // tile, each copied whole; the columns past the last tile repeat its last one.
    for (int32_t Y = 0; Y < g->height; ++Y) {
      uint8_t* row = vmfb::Row(g, Y);
      const uint8_t* p = base + lead(Y);
      int32_t X = 0;
      while (X < n) {
        const int32_t c = l + X;
        if (c < 0 || c >= last) {
          row[X] = p[tiles.Column(c)];
          ++X;
          continue;
        }
        int32_t len = 16 - (c & 15);
        if (len > n - X) len = n - X;
        memcpy(row + X, p + tiles.Column(c), size_t(len));
        X += len;
      }
    }
    return true;
  }
  int64_t run[kRun];
  for (int32_t X0 = 0; X0 < n; X0 += kRun) {
    const int32_t m = n - X0 < kRun ? n - X0 : kRun;
    for (int32_t i = 0; i < m; ++i) run[i] = along(off(X0 + i));
    for (int32_t Y = 0; Y < g->height; ++Y) {
      uint8_t* row = vmfb::Row(g, Y) + X0;
      const uint8_t* p = base + lead(off(Y));
      for (int32_t i = 0; i < m; ++i) row[i] = p[run[i]];
    }
  }
  return true;
}

}  // namespace vmfb_neon
