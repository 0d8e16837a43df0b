// Luminance reduce and masked expand on packed 4:2:2 and planar images. The
// portable routines compute the border strips per sample and hand the interior
// to the word-parallel routines, which keep two 16-bit lanes in a 32-bit word.
#include "rt31_packed.h"

#include <algorithm>
#include <cstring>

#include "rt31_format.h"
#include "rt31_pyr_kernels.h"

// Halves an image's luma into a chained block with a 3 x 3 filter and, in the other direction,
// blends the block's 2x expansion back into the luma under a weight per mask cell. The two entry
// points near the end check format and buffers, turn the block's position into image coordinates,
// clip the rectangle and choose a routine by format. For packed images that routine cuts the
// rectangle into four strips and an interior, and a Layout type tells the shared templates where
// the luma bytes sit. Planar images take a generic kernel instead. No state is kept between calls.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "luma lanes are taken from little-endian 32-bit loads");

namespace {

// Byte offsets of the even and the odd pixel's luma inside a 4-byte group.
template <int kEven, int kOdd>
struct Layout {
  // With little-endian loads, byte k of a group lands in bits 8k to 8k + 7 of the word, so the
  // byte offset alone gives the shift.
  static constexpr int kEvenShift = 8 * kEven;
  static constexpr int kOddShift = 8 * kOdd;
  // Two pixels share one 4-byte group, so c >> 1 selects the group and the low bit selects the
  // luma byte. For UYVY and c = 5 this is 4 * 2 + 3 = 11.
  static intptr_t Offset(int32_t c) {
    return 4 * static_cast<intptr_t>(c >> 1) + ((c & 1) ? kOdd : kEven);
  }
};
using LayoutYUYV = Layout<0, 2>;
using LayoutUYVY = Layout<1, 3>;
using LayoutY1VY0U = Layout<2, 0>;

// The row index is widened before the multiply so that a large image does not overflow 32 bits; a
// negative r steps back from p.
inline const uint8_t* Row(const uint8_t* p, int32_t pitch, int32_t r) {
  return p + static_cast<intptr_t>(r) * pitch;
}
inline uint8_t* Row(uint8_t* p, int32_t pitch, int32_t r) {
  return p + static_cast<intptr_t>(r) * pitch;
}
// Copying through memcpy allows rows of any alignment and avoids reading bytes through a pointer
// of another type.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
inline void Store32(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

// Rounds toward minus infinity for positive b, where plain division would truncate toward zero:
// FloorDiv(-3, 2) is -((3 + 1) / 2) = -2, not -1. CeilDiv, FloorEven and CeilEven build on it, so
// they also hold for negative coordinates.
inline int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int32_t CeilDiv(int32_t a, int32_t b) { return -FloorDiv(-a, b); }
inline int32_t FloorEven(int32_t v) { return FloorDiv(v, 2) * 2; }
inline int32_t CeilEven(int32_t v) { return CeilDiv(v, 2) * 2; }

// ---- Luma reduction -------------------------------------------------------

// One output with taps outside the image replaced by the centre sample.
template <class L>
uint8_t ReduceOne(const uint8_t* image, int32_t pitch, int32_t w, int32_t h, int32_t x, int32_t y) {
  // Output (x, y) is centred on full-resolution pixel (2x, 2y), which must itself lie inside the
  // image; just the neighbours are checked.
  const int32_t c = 2 * x, r = 2 * y;
  // At c = 0 the left tap falls back to the centre, so the horizontal weights become 3 and 1. The
  // same happens on the right when c is the last column, as it is for the last output of an odd
  // width.
  const intptr_t cm = L::Offset(c > 0 ? c - 1 : c), cc = L::Offset(c),
                 cp = L::Offset(c + 1 < w ? c + 1 : c);
  const uint8_t* rows[3] = {Row(image, pitch, r > 0 ? r - 1 : r), Row(image, pitch, r),
                            Row(image, pitch, r + 1 < h ? r + 1 : r)};
  int32_t sum = 0;
  for (int k = 0; k < 3; ++k) {
    const int32_t hs = rows[k][cm] + 2 * rows[k][cc] + rows[k][cp];
    // The middle row counts twice, so the nine weights add up to 16. On a flat area of 100 each hs
    // is 400, sum is 1600 and (1600 + 8) >> 4 gives back 100.
    sum += (k == 1 ? 2 : 1) * hs;
  }
  return static_cast<uint8_t>((sum + 8) >> 4);
}

// Writes outputs [x0, x1) x [y0, y1) with dst addressed in the same coordinates as the output. An
// empty range writes nothing, which lets the callers pass strips and leftovers without testing
// them.
template <class L>
void ReduceRect(const uint8_t* image, int32_t pitch, int32_t w, int32_t h, int32_t x0, int32_t x1,
                int32_t y0, int32_t y1, uint8_t* dst, int32_t dstPitch) {
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* out = Row(dst, dstPitch, y);
    for (int32_t x = x0; x < x1; ++x) out[x] = ReduceOne<L>(image, pitch, w, h, x, y);
  }
}

// Horizontal 1-2-1 sums of the luma row for outputs x and x + 1, as two lanes.
template <class L>
inline uint32_t HorizontalPair(const uint8_t* row, int32_t x) {
  // Output x is centred on the even pixel of group x, its left tap is the odd pixel of group x - 1
  // and its right tap the odd pixel of group x. The three loads cover both outputs, but they need
  // groups x - 1 to x + 1 inside the row, as nothing is checked here.
  const uint32_t prev = Load32(row + 4 * static_cast<intptr_t>(x - 1));
  const uint32_t cur = Load32(row + 4 * static_cast<intptr_t>(x));
  const uint32_t next = Load32(row + 4 * static_cast<intptr_t>(x + 1));
  const uint32_t even = ((cur >> L::kEvenShift) & 0xFFu) | (((next >> L::kEvenShift) & 0xFFu) << 16);
  const uint32_t odd = ((cur >> L::kOddShift) & 0xFFu) | (((next >> L::kOddShift) & 0xFFu) << 16);
  // The odd pixel of cur is the right tap of output x and also the left tap of output x + 1, so it
  // appears in both odd and left.
  const uint32_t left = ((prev >> L::kOddShift) & 0xFFu) | (((cur >> L::kOddShift) & 0xFFu) << 16);
  // A lane reaches at most 4 * 255 = 1020, so the additions and the shift cannot carry from the
  // low lane into the high one.
  return left + (even << 1) + odd;
}

// Rounds and divides both vertical sums by 16. A lane holds at most 16 * 255 + 8 = 4088, which
// still fits and gives 255. The shift pushes the high lane's low four bits into the top of the low
// lane, and the mask removes them.
inline void StorePair(uint8_t* out, int32_t x, uint32_t vertical) {
  const uint32_t v = ((vertical + 0x00080008u) >> 4) & 0x00FF00FFu;
  out[x] = static_cast<uint8_t>(v);
  out[x + 1] = static_cast<uint8_t>(v >> 16);
}

// Interior reduction: every tap lies inside the image.
template <class L>
void ReduceInterior(const uint8_t* image, int32_t pitch, int32_t w, int32_t h, int32_t x0,
                    int32_t x1, int32_t y0, int32_t y1, uint8_t* dst, int32_t dstPitch) {
  if (x0 >= x1 || y0 >= y1) return;
  // Rounds the column count down to whole pairs: x0 = 1 and x1 = 6 give pairEnd = 5, leaving
  // column 5 to ReduceRect.
  const int32_t pairEnd = x0 + (x1 - x0) / 2 * 2;
  int32_t y = y0;
  for (; y + 1 < y1; y += 2) {
    const uint8_t* r[5];
    // Output rows y and y + 1 are centred on luma rows 2y and 2y + 2, so together they need rows
    // 2y - 1 to 2y + 3. Row 2y + 1, held in hs[2], serves as the lower tap of the first output and
    // the upper tap of the second.
    for (int k = 0; k < 5; ++k) r[k] = Row(image, pitch, 2 * y - 1 + k);
    uint8_t* out0 = Row(dst, dstPitch, y);
    uint8_t* out1 = out0 + dstPitch;
    int32_t x = x0;
    for (; x + 4 <= pairEnd; x += 4) {
      for (int32_t p = x; p < x + 4; p += 2) {
        uint32_t hs[5];
        for (int k = 0; k < 5; ++k) hs[k] = HorizontalPair<L>(r[k], p);
        StorePair(out0, p, hs[0] + (hs[1] << 1) + hs[2]);
        StorePair(out1, p, hs[2] + (hs[3] << 1) + hs[4]);
      }
    }
    // Takes the one pair that may remain after the steps of four.
    for (; x < pairEnd; x += 2) {
      uint32_t hs[5];
      for (int k = 0; k < 5; ++k) hs[k] = HorizontalPair<L>(r[k], x);
      StorePair(out0, x, hs[0] + (hs[1] << 1) + hs[2]);
      StorePair(out1, x, hs[2] + (hs[3] << 1) + hs[4]);
    }
    // Finishes the odd column for both output rows, if there is one. ReduceOne uses the same
    // weights and rounding, so the result does not depend on which path computes it.
    ReduceRect<L>(image, pitch, w, h, pairEnd, x1, y, y + 2, dst, dstPitch);
  }
  // An odd row or column left over (callers pass even counts) goes per sample.
  ReduceRect<L>(image, pitch, w, h, x0, x1, y, y1, dst, dstPitch);
}

// Cuts the rectangle into full-width strips above and below, side strips between them and the
// interior, so that the unchecked loads of the interior routine stay within the image.
template <class L>
void ReduceSplit(const uint8_t* image, int32_t pitch, int32_t w, int32_t h, int32_t x0, int32_t x1,
                 int32_t y0, int32_t y1, uint8_t* dst, int32_t dstPitch,
                 int32_t (*interior)(const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                     int32_t, int32_t, uint8_t*, int32_t)) {
  if (x0 >= x1 || y0 >= y1) return;
  // Interior outputs need luma rows 2y - 1 .. 2y + 1 and columns 2x - 1 .. 2x + 1
  // inside the image; their counts are kept even.
  const int32_t rStart = std::min(std::max(y0, 1), y1);
  // A row y < h / 2 has 2y + 1 < h, so its lower tap exists. The clamp to rStart keeps the range
  // from turning negative, which would make the strips overlap. With y0 = 0, y1 = 4 and h = 8,
  // rStart is 1 and rEnd starts as 4; the count of 3 is odd, so rEnd drops to 3 and row 3 joins
  // the lower strip.
  int32_t rEnd = std::max(std::min(y1, h / 2), rStart);
  rEnd -= (rEnd - rStart) & 1;
  const int32_t cStart = std::min(std::max(x0, 1), x1);
  int32_t cEnd = std::max(std::min(x1, w / 2), cStart);
  cEnd -= (cEnd - cStart) & 1;
  // The four strips and the interior do not overlap and together cover the rectangle, so an output
  // is written once. When the interior is empty the strips cover everything.
  ReduceRect<L>(image, pitch, w, h, x0, x1, y0, rStart, dst, dstPitch);
  ReduceRect<L>(image, pitch, w, h, x0, x1, rEnd, y1, dst, dstPitch);
  ReduceRect<L>(image, pitch, w, h, x0, cStart, rStart, rEnd, dst, dstPitch);
  ReduceRect<L>(image, pitch, w, h, cEnd, x1, rStart, rEnd, dst, dstPitch);
  if (cStart < cEnd && rStart < rEnd) {
    interior(image, pitch, w, h, cStart, cEnd, rStart, rEnd, dst, dstPitch);
  }
}

// ---- Masked expansion -----------------------------------------------------

struct Source {
  // View of the half-resolution samples, addressed in image coordinates. It owns nothing; p stands
  // for point (0, 0) and may lie outside the buffer when the buffer starts elsewhere in the image.
  const uint8_t* p;
  int32_t pitch, width, height;
  // Clamps at the far edges only, repeating the last row or column there. Negative indices are not
  // caught, so callers must not pass them.
  uint8_t at(int32_t i, int32_t j) const {
    return Row(p, pitch, std::min(i, height - 1))[std::min(j, width - 1)];
  }
};

// Rounding 2x expansion at fine (X, Y).
inline int32_t ExpandRound(const Source& s, int32_t X, int32_t Y) {
  // Even fine coordinates fall on a source sample and odd ones halfway to the next, so parity
  // decides between a copy, a two-sample average and a four-sample average. For neighbours 10 and
  // 13 the odd pixel becomes (10 + 13 + 1) >> 1 = 12.
  const int32_t i = FloorDiv(Y, 2), j = FloorDiv(X, 2);
  const int32_t a = s.at(i, j);
  const bool ox = (X & 1) != 0, oy = (Y & 1) != 0;
  if (!ox && !oy) return a;
  if (!oy) return (a + s.at(i, j + 1) + 1) >> 1;
  if (!ox) return (a + s.at(i + 1, j) + 1) >> 1;
  return (a + s.at(i, j + 1) + s.at(i + 1, j) + s.at(i + 1, j + 1) + 2) >> 2;
}

// Interior odd-odd value: rounded average of the two rounded horizontal averages.
inline int32_t ExpandInterior(const Source& s, int32_t X, int32_t Y) {
  // Averaging in two rounded steps mirrors what BlendRow8 does in its lanes, and it can differ by
  // one from ExpandRound. For samples 0, 1 above 0, 0 the steps give top = 1, bottom = 0 and a
  // result of 1, while ExpandRound gives (1 + 2) >> 2 = 0. Keep the two interior forms in step.
  if ((X & 1) == 0 || (Y & 1) == 0) return ExpandRound(s, X, Y);
  const int32_t i = Y / 2, j = X / 2;
  const int32_t top = (s.at(i, j) + s.at(i, j + 1) + 1) >> 1;
  const int32_t bottom = (s.at(i + 1, j) + s.at(i + 1, j + 1) + 1) >> 1;
  return (top + bottom + 1) >> 1;
}

// The weights add up to 256, so m = 0 returns y unchanged, while m = 255 still leaves 1/256 of y:
// y = 0 and e = 255 give 65153 >> 8 = 254.
inline uint8_t Blend(int32_t y, int32_t e, int32_t m) {
  return static_cast<uint8_t>((y * (256 - m) + e * m + 128) >> 8);
}

// Adding half a cell before dividing centres the cells on multiples of their size: with cw = 8, X
// from 4 to 11 maps to cell 1. The index is not checked against the mask, so the caller must have
// done so.
inline uint8_t CellValue(const uint8_t* mask, int32_t maskPitch, int32_t X, int32_t Y, int32_t cw,
                         int32_t ch) {
  return Row(mask, maskPitch, FloorDiv(Y + ch / 2, ch))[FloorDiv(X + cw / 2, cw)];
}

// Portable masked expansion over 2 x 2 groups; nothing when the group range is
// narrower or lower than one cell.
template <class L>
void ExpandGroups(uint8_t* image, int32_t pitch, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                  const Source& s, const uint8_t* mask, int32_t maskPitch, int32_t cw, int32_t ch) {
  if (x0 >= x1 || y0 >= y1) return;
  // Widens the range outward to whole groups, so 3 to 6 becomes 2 to 6 and a pixel just outside
  // the range can be written. The size test below uses the widened range: for cw = 8, 1 to 7
  // widens to 0 to 8 and passes, while 0 to 4 is skipped.
  const int32_t xs = FloorEven(x0), xe = CeilEven(x1), ys = FloorEven(y0), ye = CeilEven(y1);
  if (xe - xs < cw || ye - ys < ch) return;
  for (int32_t Y = ys; Y < ye; Y += 2) {
    for (int32_t X = xs; X < xe; X += 2) {
      // One weight, looked up at the top left pixel, serves all four pixels of the group.
      const int32_t m = CellValue(mask, maskPitch, X, Y, cw, ch);
      if (m <= 1) continue;
      for (int32_t dy = 0; dy < 2; ++dy) {
        uint8_t* row = Row(image, pitch, Y + dy);
        for (int32_t dx = 0; dx < 2; ++dx) {
          // The reference points at the luma byte alone, so chroma in the group stays as it is.
          uint8_t& luma = row[L::Offset(X + dx)];
          luma = Blend(luma, ExpandRound(s, X + dx, Y + dy), m);
        }
      }
    }
  }
}

// Two lanes of 16 bits: (low, high).
inline uint32_t Lanes(uint32_t lo, uint32_t hi) { return lo | (hi << 16); }
// The shift moves the lowest bit of the high lane into bit 15 of the low lane; the mask clears it.
inline uint32_t HalveLanes(uint32_t v) { return (v >> 1) & 0x7FFF7FFFu; }

// One row of 8 pixels from even X (four packed groups) of the interior.
template <class L>
void BlendRow8(uint8_t* row, int32_t X, int32_t Y, const Source& s, uint32_t m) {
  // X must be even and neither coordinate negative. Samples X / 2 to X / 2 + 4 are read without
  // the clamping of Source::at, from row Y / 2 and, on odd rows, also from the next, so they must
  // exist.
  const int32_t i = Y / 2;
  const bool oddRow = (Y & 1) != 0;
  const uint8_t* s0 = Row(s.p, s.pitch, i);
  const uint8_t* s1 = s0 + s.pitch;
  for (int32_t g = 0; g < 4; ++g) {
    const int32_t j = X / 2 + g;
    // Horizontal rounded averages of the two pixels: (a, (a + b + 1) >> 1).
    uint32_t e = HalveLanes(Lanes(s0[j], s0[j]) + Lanes(s0[j], s0[j + 1]) + 0x00010001u);
    // On an odd row the pixel lies between two source rows, so the horizontal averages of both are
    // averaged again, which gives the two-step rounding of ExpandInterior.
    if (oddRow) {
      const uint32_t below = HalveLanes(Lanes(s1[j], s1[j]) + Lanes(s1[j], s1[j + 1]) + 0x00010001u);
      e = HalveLanes(e + below + 0x00010001u);
    }
    uint8_t* group = row + 4 * static_cast<intptr_t>(X / 2 + g);
    const uint32_t w = Load32(group);
    const uint32_t luma = Lanes((w >> L::kEvenShift) & 0xFFu, (w >> L::kOddShift) & 0xFFu);
    // Does the arithmetic of Blend on both lanes at once. A lane cannot exceed 255 * 256 + 128 =
    // 65408, so the low one does not carry into the high one, and the mask drops the bits that the
    // shift brings down.
    const uint32_t out = ((luma * (256u - m) + e * m + 0x00800080u) >> 8) & 0x00FF00FFu;
    // Retains the two chroma bytes, so the whole word can be written back with just its luma
    // replaced.
    const uint32_t keep = w & ~((0xFFu << L::kEvenShift) | (0xFFu << L::kOddShift));
    Store32(group, keep | ((out & 0xFFu) << L::kEvenShift) | ((out >> 16) << L::kOddShift));
  }
}

// Steps cell by cell from (x0, y0), which must be a cell's corner, as CellSpan provides for the
// packed split. Otherwise the weight found at the corner would not belong to the pixels it is
// applied to.
template <class L>
void ExpandInteriorCells(uint8_t* image, int32_t pitch, int32_t x0, int32_t x1, int32_t y0,
                         int32_t y1, const Source& s, const uint8_t* mask, int32_t maskPitch,
                         int32_t cw, int32_t ch) {
  // Columns are handled in runs of 8 to suit BlendRow8: cw = 20 gives cols = 16, which is two
  // calls per row.
  const int32_t cols = cw / 8 * 8, rows = ch / 2 * 2;
  for (int32_t cy = y0; cy + ch <= y1; cy += ch) {
    for (int32_t cx = x0; cx + cw <= x1; cx += cw) {
      const uint32_t m = CellValue(mask, maskPitch, cx, cy, cw, ch);
      if (m <= 1) continue;
      for (int32_t Y = cy; Y < cy + rows; ++Y) {
        uint8_t* row = Row(image, pitch, Y);
        // Half the cell size can be odd: cells 10 wide start at 5, in the middle of a group.
        // BlendRow8 needs an even X, so such cells go pixel by pixel with the same rounding.
        if ((cx & 1) == 0) {
          for (int32_t X = cx; X < cx + cols; X += 8) BlendRow8<L>(row, X, Y, s, m);
          continue;
        }
        // A cell starting at an odd column straddles the packed groups.
        for (int32_t X = cx; X < cx + cols; ++X) {
          uint8_t& luma = row[L::Offset(X)];
          luma = Blend(luma, ExpandInterior(s, X, Y), static_cast<int32_t>(m));
        }
      }
    }
  }
}

// Start and end of the whole cells (centred on multiples of the cell size)
// inside [v0, v1).
void CellSpan(int32_t v0, int32_t v1, int32_t cell, int32_t* start, int32_t* end) {
  // For v0 = 6, v1 = 40 and cell = 8 the first multiple not below v0 is 8, whose cell begins at 4.
  // That is before v0, so the start moves on to 12.
  int32_t a = cell * CeilDiv(v0, cell) - cell / 2;
  // A cell centred on 0 would begin at a negative coordinate. With v0 = 0 and cell = 8, a is -4
  // and becomes 4, the start of the cell centred on 8.
  if (a < 0) a = cell / 2;
  // A cell that begins before the rectangle is not whole inside it.
  if (a < v0) a += cell;
  // Stops at least half a cell before v1: v1 = 40 and cell = 8 give 36. This leaves room for the
  // next source sample that BlendRow8 reads without clamping. The clamps that follow make start
  // equal to end when no whole cell fits.
  const int32_t b = cell * FloorDiv(v1, cell) - cell / 2;
  *start = std::min(a, v1);
  *end = std::max(b, *start);
}

using ExpandFn = int32_t (*)(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*,
                             int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t, int32_t);

// Blends the strips around the whole cells group by group and passes the cells to the given
// interior routine. The image is modified in place, so a call is not repeatable: a second one
// blends again.
template <class L>
int32_t ExpandSplit(uint8_t* image, int32_t pitch, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                    const uint8_t* src, int32_t srcPitch, int32_t srcWidth, int32_t srcHeight,
                    const uint8_t* mask, int32_t maskPitch, int32_t cw, int32_t ch,
                    ExpandFn interior) {
  // The cell sizes are divisors further down, so values below 1 must be turned away before
  // CellSpan.
  if (x0 >= x1 || y0 >= y1 || cw < 1 || ch < 1) return 0;
  const Source s = {src, srcPitch, srcWidth, srcHeight};
  int32_t cStart, cEnd, rStart, rEnd;
  CellSpan(x0, x1, cw, &cStart, &cEnd);
  CellSpan(y0, y1, ch, &rStart, &rEnd);
  ExpandGroups<L>(image, pitch, x0, x1, y0, rStart, s, mask, maskPitch, cw, ch);
  ExpandGroups<L>(image, pitch, x0, x1, rEnd, y1, s, mask, maskPitch, cw, ch);
  ExpandGroups<L>(image, pitch, x0, cStart, rStart, rEnd, s, mask, maskPitch, cw, ch);
  ExpandGroups<L>(image, pitch, cEnd, x1, rStart, rEnd, s, mask, maskPitch, cw, ch);
  // The interior routine advances in runs of 8 columns, so smaller cells go through ExpandGroups,
  // which looks the weight up per 2 x 2 group.
  if (cw >= 8 && ch >= 8) {
    if (cStart < cEnd && rStart < rEnd) {
      interior(image, pitch, cStart, cEnd, rStart, rEnd, src, srcPitch, srcWidth, srcHeight, mask,
               maskPitch, cw, ch);
    }
  } else {
    ExpandGroups<L>(image, pitch, cStart, cEnd, rStart, rEnd, s, mask, maskPitch, cw, ch);
  }
  return 0;
}

// ---- Dispatch helpers ------------------------------------------------------

bool IsPackedLuma(uint32_t code) {
  // A format added here also needs its own branch in both entry points, because their selection
  // treats whatever is left as Y1VY0U.
  return code == RT31_FMT_YUYV || code == RT31_FMT_UYVY || code == RT31_FMT_Y1VY0U;
}

// The block's buffer holds its whole shape (8-bit samples).
bool BufferHoldsShape(const RT31Block& b) {
  // A pitch below the width would make rows overlap, so it is rejected with the negative sizes.
  if (b.pData == nullptr || b.lWidth < 0 || b.lHeight < 0 || b.lPitch < b.lWidth) return false;
  // A capacity of 0 skips the size check. Zero height must leave here too, since lHeight - 1 would
  // turn into a huge unsigned number.
  if (b.u32Capacity == 0 || b.lHeight == 0) return true;
  // The last row needs its width only, not a full pitch: 3 rows of 60 samples at pitch 64 need 2 *
  // 64 + 60 = 188 bytes. The 64-bit product cannot wrap.
  const uint64_t need = static_cast<uint64_t>(b.lHeight - 1) * static_cast<uint64_t>(b.lPitch) +
                        static_cast<uint64_t>(b.lWidth);
  return need <= b.u32Capacity;
}

uint8_t* LumaPlane(const RT31_OFFSCREEN* image) {
  return image->ppu8Plane[0] != nullptr ? image->ppu8Plane[0] : image->pData;
}

// Buffer address of half-resolution image point (0, 0) of a chained block.
uint8_t* ImageOrigin(const RT31ChainBlock* b) {
  // bx and by are the image coordinates of the buffer's first sample, margins included. Stepping
  // back by them lets the kernels index with image coordinates: for x = 16 and a left margin of 4,
  // image column 12 is buffer column 0. The result may lie outside the buffer and is only a base
  // for indexing.
  const int32_t bx = b->x - b->blk.ext.left, by = b->y - b->blk.ext.top;
  return static_cast<uint8_t*>(b->blk.block.pData) -
         (static_cast<intptr_t>(by) * b->blk.block.lPitch + bx);
}

}  // namespace

extern "C" {

// Callers must keep x0 and y0 at 1 or more, x1 within imageWidth / 2 and y1 within imageHeight /
// 2, because the paired loads have no edge handling.
int32_t RT31ReduceYBlock_YUYV_ARM(const uint8_t* image, int32_t imagePitch, int32_t imageWidth,
                                  int32_t imageHeight, int32_t x0, int32_t x1, int32_t y0,
                                  int32_t y1, uint8_t* dst, int32_t dstPitch) {
  ReduceInterior<LayoutYUYV>(image, imagePitch, imageWidth, imageHeight, x0, x1, y0, y1, dst,
                           dstPitch);
  return 0;
}
int32_t RT31ReduceYBlock_UYVY_ARM(const uint8_t* image, int32_t imagePitch, int32_t imageWidth,
                                  int32_t imageHeight, int32_t x0, int32_t x1, int32_t y0,
                                  int32_t y1, uint8_t* dst, int32_t dstPitch) {
  ReduceInterior<LayoutUYVY>(image, imagePitch, imageWidth, imageHeight, x0, x1, y0, y1, dst,
                           dstPitch);
  return 0;
}
int32_t RT31ReduceYBlock_Y1VY0U_ARM(const uint8_t* image, int32_t imagePitch, int32_t imageWidth,
                                    int32_t imageHeight, int32_t x0, int32_t x1, int32_t y0,
                                    int32_t y1, uint8_t* dst, int32_t dstPitch) {
  ReduceInterior<LayoutY1VY0U>(image, imagePitch, imageWidth, imageHeight, x0, x1, y0, y1, dst,
                             dstPitch);
  return 0;
}

// Accepts rectangles that touch the image border; ReduceSplit narrows the range before calling the
// interior routine passed to it.
int32_t RT31ReduceYBlock_YUYV(const uint8_t* image, int32_t imagePitch, int32_t imageWidth,
                              int32_t imageHeight, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                              uint8_t* dst, int32_t dstPitch) {
  ReduceSplit<LayoutYUYV>(image, imagePitch, imageWidth, imageHeight, x0, x1, y0, y1, dst,
                          dstPitch, RT31ReduceYBlock_YUYV_ARM);
  return 0;
}
int32_t RT31ReduceYBlock_UYVY(const uint8_t* image, int32_t imagePitch, int32_t imageWidth,
                              int32_t imageHeight, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                              uint8_t* dst, int32_t dstPitch) {
  ReduceSplit<LayoutUYVY>(image, imagePitch, imageWidth, imageHeight, x0, x1, y0, y1, dst,
                          dstPitch, RT31ReduceYBlock_UYVY_ARM);
  return 0;
}
int32_t RT31ReduceYBlock_Y1VY0U(const uint8_t* image, int32_t imagePitch, int32_t imageWidth,
                                int32_t imageHeight, int32_t x0, int32_t x1, int32_t y0,
                                int32_t y1, uint8_t* dst, int32_t dstPitch) {
  ReduceSplit<LayoutY1VY0U>(image, imagePitch, imageWidth, imageHeight, x0, x1, y0, y1, dst,
                            dstPitch, RT31ReduceYBlock_Y1VY0U_ARM);
  return 0;
}

// One parameter list for all the expand functions keeps them assignable to ExpandFn. The macro
// bodies rely on these parameter names.
#define RT31_PACKED_EXPAND_ARGS                                                                 \
  uint8_t *image, int32_t imagePitch, int32_t x0, int32_t x1, int32_t y0, int32_t y1,           \
      const uint8_t *src, int32_t srcPitch, int32_t srcWidth, int32_t srcHeight,                \
      const uint8_t *mask, int32_t maskPitch, int32_t cellWidth, int32_t cellHeight
// Repeats the cell size check because these functions can be called directly, and a cell size of 0
// would divide by zero or never advance the loops.
#define RT31_PACKED_EXPAND_INTERIOR(name, layout)                                               \
  int32_t name(RT31_PACKED_EXPAND_ARGS) {                                                       \
    if (cellWidth < 1 || cellHeight < 1) return 0;                                              \
    const Source s = {src, srcPitch, srcWidth, srcHeight};                                      \
    ExpandInteriorCells<layout>(image, imagePitch, x0, x1, y0, y1, s, mask, maskPitch,          \
                                cellWidth, cellHeight);                                         \
    return 0;                                                                                   \
  }
#define RT31_PACKED_EXPAND(name, layout, interior)                                              \
  int32_t name(RT31_PACKED_EXPAND_ARGS) {                                                       \
    return ExpandSplit<layout>(image, imagePitch, x0, x1, y0, y1, src, srcPitch, srcWidth,      \
                               srcHeight, mask, maskPitch, cellWidth, cellHeight, interior);    \
  }

RT31_PACKED_EXPAND_INTERIOR(RT31ExpandYBlock_YUYV_ARM, LayoutYUYV)
RT31_PACKED_EXPAND_INTERIOR(RT31ExpandYBlock_UYVY_ARM, LayoutUYVY)
RT31_PACKED_EXPAND_INTERIOR(RT31ExpandYBlock_Y1VY0U_ARM, LayoutY1VY0U)
RT31_PACKED_EXPAND(RT31ExpandYBlock_YUYV, LayoutYUYV, RT31ExpandYBlock_YUYV_ARM)
RT31_PACKED_EXPAND(RT31ExpandYBlock_UYVY, LayoutUYVY, RT31ExpandYBlock_UYVY_ARM)
RT31_PACKED_EXPAND(RT31ExpandYBlock_Y1VY0U, LayoutY1VY0U, RT31ExpandYBlock_Y1VY0U_ARM)

int32_t RT31ExpandBlockByMask(RT31_PACKED_EXPAND_ARGS) {
  if (x0 >= x1 || y0 >= y1 || cellWidth < 1 || cellHeight < 1) return 0;
  const Source s = {src, srcPitch, srcWidth, srcHeight};
  // Mask cells are counted from the one containing x0, but their pixels are laid out from x0
  // itself. With x0 = 12, x1 = 20 and width 8, mx0 is 1 and nx is 1, so mask column 1 governs
  // pixels 12 to 19.
  const int32_t mx0 = FloorDiv(x0, cellWidth), my0 = FloorDiv(y0, cellHeight);
  const int32_t nx = FloorDiv(x1, cellWidth) - mx0, ny = FloorDiv(y1, cellHeight) - my0;
  for (int32_t ci = 0; ci < ny; ++ci) {
    // The clip matters when y0 is not a multiple of the cell height: y0 = 7, y1 = 16 and height 8
    // give two cells, the second running from 15 to 23 and cut at 16.
    const int32_t ya = y0 + ci * cellHeight, yb = std::min(ya + cellHeight, y1);
    const uint8_t* mrow = Row(mask, maskPitch, my0 + ci);
    for (int32_t cj = 0; cj < nx; ++cj) {
      const int32_t m = mrow[mx0 + cj];
      if (m <= 5) continue;
      const int32_t xa = x0 + cj * cellWidth, xb = std::min(xa + cellWidth, x1);
      for (int32_t Y = ya; Y < yb; ++Y) {
        uint8_t* row = Row(image, imagePitch, Y);
        for (int32_t X = xa; X < xb; ++X) {
          const int32_t e = ExpandRound(s, X, Y);
          // High weights copy the expanded value, since Blend would leave a trace of the old pixel
          // even at 255.
          row[X] = m >= 250 ? static_cast<uint8_t>(e) : Blend(row[X], e, m);
        }
      }
    }
  }
  return 0;
}

#undef RT31_PACKED_EXPAND
#undef RT31_PACKED_EXPAND_INTERIOR
#undef RT31_PACKED_EXPAND_ARGS

int32_t RT31ReduceYBlock(MMemMgr mem, RT31ChainBlock* block, const RT31_OFFSCREEN* image) {
  const uint32_t code = image->u32Format;
  const bool packed = IsPackedLuma(code);
  if (!packed && !rt31::IsPlanar(code)) return RT31_ERR_FORMAT;
  const RT31Block& b = block->blk.block;
  const uint8_t* luma = packed ? image->pData : LumaPlane(image);
  // The size limit keeps the centre tap of the last output inside the image: a width of 7 allows 4
  // outputs, and the last is centred on pixel 6.
  if (luma == nullptr || !BufferHoldsShape(b) || block->lImageWidth > (image->lWidth + 1) / 2 ||
      block->lImageHeight > (image->lHeight + 1) / 2) {
    return RT31_ERR_PARAM;
  }
  const int32_t bx = block->x - block->blk.ext.left, by = block->y - block->blk.ext.top;
  // Intersects the buffer, margins included, with the half-resolution image. With bx = -4 and a
  // 24-wide buffer, x0 is 0 and x1 is at most 20, so margins that overlap the image get real
  // samples.
  const int32_t x0 = std::max(0, bx), x1 = std::min(bx + b.lWidth, block->lImageWidth);
  const int32_t y0 = std::max(0, by), y1 = std::min(by + b.lHeight, block->lImageHeight);
  uint8_t* dst = ImageOrigin(block);
  if (!packed) {
    RT31ReduceBlock(mem, luma, image->pi32Pitch[0], image->lWidth, image->lHeight, x0, x1, y0, y1,
                    dst, b.lPitch, b.u32Format);
  } else if (rt31::BytesPerSample(b.u32Format) == 1 && x0 < x1 && y0 < y1) {
    int32_t (*reduce)(const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                      int32_t, uint8_t*, int32_t) =
        code == RT31_FMT_YUYV   ? RT31ReduceYBlock_YUYV
        : code == RT31_FMT_UYVY ? RT31ReduceYBlock_UYVY
                                : RT31ReduceYBlock_Y1VY0U;
    const int32_t ret = reduce(luma, image->lPitch, image->lWidth, image->lHeight, x0, x1, y0, y1,
                               dst, b.lPitch);
    if (ret != 0) return ret;
  }
  // Moves the filled range from image to buffer coordinates, so x0 = 0 with bx = -4 becomes column
  // 4. The fill has to come after the reduction because it takes its samples from this range.
  const Rect valid = {x0 - bx, y0 - by, x1 - bx, y1 - by};
  RT31MirrorFill(b.pData, b.lWidth, b.lHeight, b.lPitch, b.u32Format, &valid);
  return RT31_OK;
}

int32_t RT31ExpandYBlock(RT31_OFFSCREEN* image, const RT31ChainBlock* block, int32_t cellWidth,
                         int32_t cellHeight, const ImgMask* mask) {
  const uint32_t code = image->u32Format;
  const bool packed = IsPackedLuma(code);
  if (!packed && !rt31::IsPlanar(code)) return RT31_ERR_FORMAT;
  const RT31Block& b = block->blk.block;
  uint8_t* luma = packed ? image->pData : LumaPlane(image);
  if (cellWidth < 1 || cellHeight < 1 || mask == nullptr || mask->pData == nullptr ||
      luma == nullptr || !BufferHoldsShape(b)) {
    return RT31_ERR_PARAM;
  }
  // The kernels below read the block as bytes, so wider samples leave the image untouched and
  // still report success.
  if (rt31::BytesPerSample(b.u32Format) != 1) return RT31_OK;
  const Rect& e = block->blk.ext;
  const int32_t validW = b.lWidth - e.left - e.right, validH = b.lHeight - e.top - e.bottom;
  // Packed images are blended in whole 2 x 2 groups, which must lie inside.
  const int32_t w = packed ? image->lWidth & ~1 : image->lWidth;
  const int32_t h = packed ? image->lHeight & ~1 : image->lHeight;
  // Half-resolution positions double into image pixels. Both starts are even, and on packed images
  // both ends are too, so the outer rectangle consists of whole groups.
  const int32_t x0 = std::max(2 * block->x, 0), x1 = std::min(2 * (block->x + validW), w);
  const int32_t y0 = std::max(2 * block->y, 0), y1 = std::min(2 * (block->y + validH), h);
  if (x0 >= x1 || y0 >= y1) return RT31_OK;
  // Highest cell index any 2 x 2 group (packed) or cell (planar) looks up.
  const int32_t lastCol = packed ? (x1 - 2 + cellWidth / 2) / cellWidth : x1 / cellWidth - 1;
  const int32_t lastRow = packed ? (y1 - 2 + cellHeight / 2) / cellHeight : y1 / cellHeight - 1;
  // Checked once here because the kernels do not test their mask indices. For x1 = 64 and cells 8
  // wide, a packed image looks up column (62 + 4) / 8 = 8 and needs 9 columns, while a planar one
  // stops at column 7.
  if (lastCol >= mask->lWidth || lastRow >= mask->lHeight) return RT31_ERR_PARAM;
  const uint8_t* src = ImageOrigin(block);
  // Measured from the image origin to the end of the buffer, so the right and bottom margins count
  // as samples: x = 16, width 40 and left margin 4 give 52. Taps just past the valid part thus
  // read the margin, and the clamp in Source::at starts at the buffer's end.
  const int32_t srcWidth = block->x + b.lWidth - e.left, srcHeight = block->y + b.lHeight - e.top;
  ExpandFn expand = !packed                ? RT31ExpandBlockByMask
                    : code == RT31_FMT_YUYV ? RT31ExpandYBlock_YUYV
                    : code == RT31_FMT_UYVY ? RT31ExpandYBlock_UYVY
                                            : RT31ExpandYBlock_Y1VY0U;
  return expand(luma, image->pi32Pitch[0], x0, x1, y0, y1, src, b.lPitch, srcWidth, srcHeight,
                mask->pData, mask->lPitch, cellWidth, cellHeight);
}

}  // extern "C"
