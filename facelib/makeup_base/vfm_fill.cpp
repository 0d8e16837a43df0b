// Seed fills, outline and line drawing on 8-bit masks. The scan-line fill keeps a
// stack of row segments with the part of their parent span they overlap, so that a
// child row is not rescanned where its parent already was.
#include "vfm_fill.h"

#include <cstdlib>
#include <utility>

#include "vfm_mask.h"
#include "vfm_morph.h"

namespace {

inline uint8_t* at(const ImgMask* m, int32_t x, int32_t y) {
  return m->pData + static_cast<intptr_t>(y) * m->lPitch + x;
}

// The qualification and value rule shared by the fills.
struct FillRule {
  // Without a test function a byte qualifies by equality with the reference; without a value
  // function the constant is used, cut to its low 8 bits.
  VfmTestFunc test;
  uint32_t reference;
  VfmValueFunc valueFn;
  uint32_t value;

  bool qualifies(uint8_t p) const { return test ? test(p, reference) != 0 : p == reference; }
  uint8_t newValue(uint8_t p) const { return static_cast<uint8_t>(valueFn ? valueFn(p) : value); }
};

// A filled run [start, end) of one row. `dir` points to the row it was found from: +1 means the
// parent lies below, -1 above, 0 marks the seed. [ovStart, ovEnd) is the part under the parent's
// span. Coordinates must fit 16 bits.
struct Segment {
  int16_t row, start, end, dir, ovStart, ovEnd;
};

// State of one scan-line fill.
class ScanFill {
 public:
  // The stack is borrowed: the caller allocates it for `capacity` segments and frees it after the
  // run.
  ScanFill(const ImgMask* src, ImgMask* dst, const FillRule& rule, Segment* stack, int32_t capacity)
      : src_(src), dst_(dst), rule_(rule), stack_(stack), capacity_(capacity) {}

  // Writes and counts (x, y) when it qualifies and is not filled yet.
  bool take(int32_t x, int32_t y) {
    const uint8_t p = *at(src_, x, y);
    if (!rule_.qualifies(p)) return false;
    // The destination doubles as the visited map. A byte that already holds the value it would
    // receive counts as done and stops a run, so what the destination contains beforehand shapes
    // the fill.
    const uint8_t v = rule_.newValue(p);
    uint8_t* d = at(dst_, x, y);
    if (*d == v) return false;
    *d = v;
    ++count_;
    return true;
  }

  // (x, y) qualifies and is not filled yet; nothing is written.
  bool open(int32_t x, int32_t y) const {
    const uint8_t p = *at(src_, x, y);
    return rule_.qualifies(p) && *at(dst_, x, y) != rule_.newValue(p);
  }

  bool push(int32_t row, int32_t start, int32_t end, int32_t dir, int32_t ovStart, int32_t ovEnd) {
    stack_[size_++] = Segment{static_cast<int16_t>(row), static_cast<int16_t>(start), static_cast<int16_t>(end),
                              static_cast<int16_t>(dir), static_cast<int16_t>(ovStart), static_cast<int16_t>(ovEnd)};
    // The flag goes up while one slot is still free, so a push never writes past the array. It is
    // not lowered again, and every loop of the fill ends on it.
    if (size_ >= capacity_ - 1) full_ = true;
    return !full_;
  }

  // Scans [a, b) of row y; runs found are pushed with direction dir. A run may grow
  // left of a and right of b; scanning resumes where a run ended.
  void scanSpan(int32_t y, int32_t a, int32_t b, int32_t dir) {
    if (a >= b) return;
    const int32_t w = src_->lWidth;
    // Growth to the left begins beside a, and a itself is taken by the rightward loop. For a span
    // [5, 9) in a row open from 3 to 11, this loop takes 4 and 3, the next one 5 to 11, and the
    // run is pushed as [3, 12) with overlap [5, 9).
    int32_t x = a - 1;
    if (open(a, y))
      while (x >= 0 && take(x, y)) --x;
    bool running = x < a - 1;
    int32_t runStart = x + 1, ovStart = a;
    // Only growth beyond the span can move the left edge; a run that starts inside it lies no
    // further left than its parent.
    if (running && runStart < left) left = runStart;
    x = a;
    for (;;) {
      if (!running) {
        while (x < b && !take(x, y)) ++x;
        if (x >= b) return;
        running = true;
        runStart = ovStart = x++;
      }
      while (x < w && take(x, y)) ++x;
      if (x > b && x > right) right = x;
      running = false;
      if (!push(y, runStart, x, dir, ovStart, x < b ? x : b)) return;
    }
  }

  void scanRow(const Segment& s, int32_t y, int32_t dir, bool skipOverlap) {
    // The parent's row was already scanned over the overlap, so only the overhanging ends remain:
    // [3, 12) with overlap [5, 9) leaves [3, 5) and [9, 12).
    if (skipOverlap) {
      scanSpan(y, s.start, s.ovStart, dir);
      if (!full_) scanSpan(y, s.ovEnd, s.end, dir);
    } else {
      scanSpan(y, s.start, s.end, dir);
    }
  }

  void run(int32_t seedX, int32_t seedY) {
    left = right = seedX;
    top = bottom = seedY;
    // Direction 0 matches neither skip condition in the loop, so the rows above and below the seed
    // are both scanned in full.
    push(seedY, seedX, seedX + 1, 0, seedX, seedX + 1);
    while (size_ > 0 && !full_) {
      // This must be a copy, because the first push of the scans below reuses the slot just freed.
      const Segment s = stack_[--size_];
      const int32_t r = s.row;
      if (r > 0) {
        const int32_t before = size_;
        scanRow(s, r - 1, +1, s.dir == -1);
        // A larger stack means the scan found at least one run in that row, so the box may grow to
        // it.
        if (size_ != before && r - 1 < top) top = r - 1;
        if (full_) break;
      }
      if (r < src_->lHeight - 1) {
        const int32_t before = size_;
        scanRow(s, r + 1, -1, s.dir == +1);
        if (size_ != before && r + 1 > bottom) bottom = r + 1;
      }
    }
  }

  int32_t count() const { return count_; }
  int32_t left = 0, top = 0, right = 0, bottom = 0;

 private:
  const ImgMask* src_;
  ImgMask* dst_;
  FillRule rule_;
  Segment* stack_;
  int32_t capacity_;
  int32_t size_ = 0;
  int32_t count_ = 0;
  bool full_ = false;
};

// Scans row y from `from` stepping by `step` for the first qualifying byte, up to `to`.
int32_t firstQualifying(const ImgMask* m, const FillRule& rule, int32_t y, int32_t from, int32_t to, int32_t step) {
  // `to` is included in either direction. A result of -1 means no byte in the range qualified.
  for (int32_t x = from; step > 0 ? x <= to : x >= to; x += step)
    if (rule.qualifies(*at(m, x, y))) return x;
  return -1;
}

// The value function sees the byte as it is now, so a pixel drawn twice, such as the joint of two
// lines, has the function applied twice.
void writeValue(uint8_t* p, VfmValueFunc valueFn, uint32_t value) {
  *p = static_cast<uint8_t>(valueFn ? valueFn(*p) : value);
}

inline void putClipped(uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t x, int32_t y, uint8_t v) {
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  plane[static_cast<intptr_t>(y) * pitch + x] = v;
}

// Q15 line stepping from (xs, ys): `count` steps, each first advancing then writing.
void q15Line(uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t xs, int32_t ys, int32_t xe, int32_t ye,
             uint8_t v) {
  const int32_t dx = xe - xs, dy = ye - ys;
  if (std::abs(dx) > std::abs(dy)) {
    // Swapping the ends makes the divisor positive and the loop run forwards; it recurses at most
    // once.
    if (dx < 0) {
      q15Line(plane, pitch, w, h, xe, ye, xs, ys, v);
      return;
    }
    // From (0, 0) to (4, 2) the step is 16384, half a pixel. Columns 0 to 3 get rows 0, 1, 1 and
    // 2, and the end point is written after the loop. The start value ys * 32768 fits 32 bits only
    // for coordinates below 65536.
    const int32_t step = dy * 32768 / dx;
    int32_t a = ys * 32768;
    for (int32_t x = xs; x < xe; ++x) {
      a += step;
      putClipped(plane, pitch, w, h, x, a >> 15, v);
    }
  } else {
    // dy can be zero here only if both points coincide, which the caller excludes before it gets
    // this far; otherwise the division below would fail.
    if (dy < 0) {
      q15Line(plane, pitch, w, h, xe, ye, xs, ys, v);
      return;
    }
    const int32_t step = dx * 32768 / dy;
    int32_t a = xs * 32768;
    for (int32_t y = ys; y < ye; ++y) {
      a += step;
      putClipped(plane, pitch, w, h, a >> 15, y, v);
    }
  }
  putClipped(plane, pitch, w, h, xe, ye, v);
}

// Division truncates towards zero, so the half is added with the sign of c: with scale 16, 24
// gives 32 / 16 = 2 and -24 gives -33 / 16 = -2. Scale must not be zero.
int32_t roundToScale(int32_t c, int32_t scale) {
  return c >= 0 ? (c + scale / 2) / scale : (c - scale / 2 - 1) / scale;
}

// Q15 slope with the same signed rounding; length must be positive. A delta of 1 over 3 gives
// 32769 / 3 = 10923.
int32_t roundedStep(int32_t delta, int32_t length) {
  const int32_t n = delta * 32768;
  return n >= 0 ? (n + length / 2) / length : (n - length / 2 - 1) / length;
}

// Copies first and then filters the copy in place, so the source keeps its pixels. If the copy
// fails, no filter runs.
template <bool kErode>
int32_t morphCopy(MMemMgr hMem, const ImgMask* src, ImgMask* dst, int32_t radius) {
  if (vfmMaskCpy(src, dst) != VFM_OK) return VFM_ERR_PLANE;
  return kErode ? vfmErose_Gray(hMem, dst->pData, dst->lPitch, dst->lWidth, dst->lHeight, radius)
                : vfmDilate_Gray(hMem, dst->pData, dst->lPitch, dst->lWidth, dst->lHeight, radius);
}

}  // namespace

extern "C" {

// Works in place on the whole mask without regard to connection. The count is of qualifying
// pixels, including those whose value stays the same.
int32_t vfmMaskFill(ImgMask* mask, const void* /*unused*/, VfmTestFunc test, uint32_t reference,
                    VfmValueFunc valueFn, uint32_t value) {
  const FillRule rule{test, reference, valueFn, value};
  int32_t count = 0;
  for (int32_t y = 0; y < mask->lHeight; ++y) {
    for (int32_t x = 0; x < mask->lWidth; ++x) {
      uint8_t* p = at(mask, x, y);
      if (!rule.qualifies(*p)) continue;
      *p = rule.newValue(*p);
      ++count;
    }
  }
  return count;
}

// Runs join only through shared columns of neighbouring rows, so diagonal contact does not
// connect. A seed that is outside the mask or does not qualify, or a failed allocation, returns 0
// and leaves `rect` untouched.
int32_t vfmMaskFillBySeed(MMemMgr hMem, const ImgMask* src, ImgMask* dst, Rect* rect, int32_t seedX, int32_t seedY,
                          VfmTestFunc test, uint32_t reference, VfmValueFunc valueFn, uint32_t value) {
  const FillRule rule{test, reference, valueFn, value};
  if (seedX < 0 || seedY < 0 || seedX >= src->lWidth || seedY >= src->lHeight) return 0;
  const uint8_t seed = *at(src, seedX, seedY);
  if (!rule.qualifies(seed)) return 0;
  *at(dst, seedX, seedY) = rule.newValue(seed);
  // Two segments per row: a mask of 10 rows gets 20 slots, and the fill stops once 19 are in use.
  const int32_t capacity = 2 * src->lHeight;
  auto* stack = static_cast<Segment*>(MMemAlloc(hMem, static_cast<uint32_t>(capacity * sizeof(Segment))));
  if (stack == nullptr) return 0;
  ScanFill fill(src, dst, rule, stack, capacity);
  fill.run(seedX, seedY);
  MMemFree(hMem, stack);
  if (rect) *rect = Rect{fill.left, fill.top, fill.right, fill.bottom};
  return fill.count();
}

// Pixel-by-pixel variant of the seeded fill: it pops a position, tests it, writes it and stacks
// its four neighbours. Where `limit` is given, its zero bytes are walls. The box is inclusive on
// all sides, so a lone pixel gives left == right.
int32_t vfmMaskFillBySeedEx(MMemMgr hMem, const ImgMask* src, ImgMask* dst, Rect* rect, const ImgMask* limit,
                            int32_t seedX, int32_t seedY, VfmTestFunc test, uint32_t reference, VfmValueFunc valueFn,
                            uint32_t value) {
  const FillRule rule{test, reference, valueFn, value};
  const int32_t w = src->lWidth, h = src->lHeight;
  // Four entries per pixel, each a pair of 16-bit coordinates taking 4 bytes: 100 by 100 pixels
  // need 40000 entries and 160000 bytes. The size is worked out in 64 bits and refused if it
  // exceeds the allocator's 32-bit argument.
  const int64_t capacity = 4ll * w * h;
  if (w <= 0 || h <= 0 || capacity * 4 > 0xFFFFFFFFll) return 0;
  auto* stack = static_cast<int16_t*>(MMemAlloc(hMem, static_cast<uint32_t>(capacity * 4)));
  if (stack == nullptr) return 0;
  if (seedX < 0 || seedY < 0 || seedX >= w || seedY >= h) {
    MMemFree(hMem, stack);
    return 0;
  }
  Rect box{seedX, seedY, seedX, seedY};
  int64_t size = 0;
  int32_t count = 0;
  stack[0] = static_cast<int16_t>(seedX);
  stack[1] = static_cast<int16_t>(seedY);
  size = 1;
  while (size > 0) {
    --size;
    const int32_t x = stack[2 * size], y = stack[2 * size + 1];
    const uint8_t p = *at(src, x, y);
    if (!rule.qualifies(p)) continue;
    if (limit && *at(limit, x, y) == 0) continue;
    const uint8_t v = rule.newValue(p);
    uint8_t* d = at(dst, x, y);
    // Several neighbours may stack the same pixel; the later copies end here, so each write is
    // counted once.
    if (*d == v) continue;
    *d = v;
    ++count;
    if (x < box.left) box.left = x;
    if (x > box.right) box.right = x;
    if (y < box.top) box.top = y;
    if (y > box.bottom) box.bottom = y;
    // Up to four entries follow, so without that much room the pixel is kept but not expanded.
    if (size >= capacity - 4) continue;
    // The third number says whether the neighbour is inside the mask; popped positions therefore
    // need no range check.
    const int32_t next[4][3] = {{x - 1, y, x > 0}, {x + 1, y, x < w - 1}, {x, y - 1, y > 0}, {x, y + 1, y < h - 1}};
    for (const auto& n : next) {
      if (!n[2]) continue;
      stack[2 * size] = static_cast<int16_t>(n[0]);
      stack[2 * size + 1] = static_cast<int16_t>(n[1]);
      ++size;
    }
  }
  MMemFree(hMem, stack);
  if (rect) *rect = box;
  return count;
}

// Closes the outline of the qualifying pixels in place: finds the extreme rows and columns, draws
// the stretches lying on them, then links them with four chains of lines.
void vfmMaskConvex(ImgMask* mask, VfmTestFunc test, uint32_t reference, VfmValueFunc valueFn, uint32_t value) {
  const FillRule rule{test, reference, valueFn, value};
  const int32_t w = mask->lWidth, h = mask->lHeight;
  // Extremes with the first and last position at which each is met: Lt and Lb are rows on column
  // L, Tl and Tr columns on row T. The start values lie outside the mask, so the first qualifying
  // pixel replaces them all.
  int32_t L = w, Lt = 0, Lb = 0, R = -1, Rt = 0, Rb = 0, T = -1, Tl = 0, Tr = 0, B = -1, Bl = 0, Br = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (!rule.qualifies(*at(mask, x, y))) continue;
      if (x < L) {
        L = x;
        Lt = Lb = y;
      } else if (x == L) {
        Lb = y;
      }
      if (x > R) {
        R = x;
        Rt = Rb = y;
      } else if (x == R) {
        Rb = y;
      }
      if (T < 0) {
        T = y;
        Tl = Tr = x;
      } else if (y == T) {
        Tr = x;
      }
      if (y > B) {
        B = y;
        Bl = Br = x;
      } else {
        // Rows are visited in increasing order, so y equals B here and x is the last match so far
        // in that row.
        Br = x;
      }
    }
  }
  // No match leaves R = -1 below L = w. That case, and shapes only one column or one row thick,
  // return with nothing written.
  if (R <= L || B <= T) return;
  for (int32_t x = Tl; x <= Tr; ++x) writeValue(at(mask, x, T), valueFn, value);
  for (int32_t x = Bl; x <= Br; ++x) writeValue(at(mask, x, B), valueFn, value);
  for (int32_t y = Lt; y <= Lb; ++y) writeValue(at(mask, L, y), valueFn, value);
  for (int32_t y = Rt; y <= Rb; ++y) writeValue(at(mask, R, y), valueFn, value);

  struct Chain {
    int32_t x, y, endRow, rowStep;
    bool leftSide;
  };
  const Chain chains[4] = {{Tl, T, Lt, +1, true}, {Bl, B, Lb, -1, true}, {Tr, T, Rt, +1, false}, {Br, B, Rb, -1, false}};
  // Taken by value, since c.x and c.y move along with the last point joined.
  for (Chain c : chains) {
    for (int32_t y = c.y + c.rowStep; c.rowStep > 0 ? y <= c.endRow : y >= c.endRow; y += c.rowStep) {
      const int32_t x = c.leftSide ? firstQualifying(mask, rule, y, L, R, +1) : firstQualifying(mask, rule, y, R, L, -1);
      if (x < 0) continue;
      // Only points level with or further out than the last one are joined. From (10, 0) on a left
      // chain, a first match at column 12 in row 1 is skipped, and one at column 8 in row 2 draws
      // a line to (8, 2).
      if (c.leftSide ? x > c.x : x < c.x) continue;
      vfmMaskDrawLine(mask->pData, mask->lPitch, c.x, c.y, x, y, valueFn, value);
      c.x = x;
      c.y = y;
    }
  }
}

// Steps along the longer axis and writes both ends. Nothing is clipped, so both points must lie in
// the plane; coincident points draw nothing.
void vfmMaskDrawLine(uint8_t* plane, int32_t pitch, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     VfmValueFunc valueFn, uint32_t value) {
  if (std::abs(y1 - y0) >= std::abs(x1 - x0)) {
    if (y0 == y1) return;
    const bool firstUpper = y0 < y1;
    const int32_t xs = firstUpper ? x0 : x1, ys = firstUpper ? y0 : y1;
    const int32_t xe = firstUpper ? x1 : x0, ye = firstUpper ? y1 : y0;
    for (int32_t y = ys; y <= ye; ++y) {
      // Interpolates from the upper end, so swapping the arguments gives the same pixels. From (2,
      // 0) to (5, 6), row 3 gets (2 * 6 + 3 * 3) / 6 = 3.
      const int32_t x = (xs * (ye - ys) + (y - ys) * (xe - xs)) / (ye - ys);
      writeValue(plane + static_cast<intptr_t>(y) * pitch + x, valueFn, value);
    }
  } else {
    const bool firstLeft = x0 < x1;
    const int32_t xs = firstLeft ? x0 : x1, ys = firstLeft ? y0 : y1;
    const int32_t xe = firstLeft ? x1 : x0, ye = firstLeft ? y1 : y0;
    for (int32_t x = xs; x <= xe; ++x) {
      const int32_t y = (ys * (xe - xs) + (x - xs) * (ye - ys)) / (xe - xs);
      writeValue(plane + static_cast<intptr_t>(y) * pitch + x, valueFn, value);
    }
  }
}

int32_t vfmMaskErode(MMemMgr hMem, const ImgMask* src, ImgMask* dst, int32_t radius) {
  return morphCopy<true>(hMem, src, dst, radius);
}

int32_t vfmMaskDilate(MMemMgr hMem, const ImgMask* src, ImgMask* dst, int32_t radius) {
  return morphCopy<false>(hMem, src, dst, radius);
}

void vfmDrawLineInGray(uint8_t* plane, int32_t pitch, int32_t width, int32_t height, const Point* p0,
                       const Point* p1, uint32_t value, int32_t halfWidth) {
  const int32_t x0 = p0->x, y0 = p0->y, x1 = p1->x, y1 = p1->y;
  if (x0 == x1 && y0 == y1) return;
  const uint8_t v = static_cast<uint8_t>(value);
  if (halfWidth <= 0) {
    q15Line(plane, pitch, width, height, x0, y0, x1, y1, v);
    return;
  }
  // The brush reaches t pixels to both sides along the shorter axis, 2t + 1 in all. It is measured
  // along a column or row, not at right angles to the line.
  const int32_t t = halfWidth;
  const int32_t adx = std::abs(x1 - x0), ady = std::abs(y1 - y0);
  auto column = [&](int32_t x, int32_t y) {
    if (x < 0 || x >= width) return;
    // Clips to [lo, hi): t = 2 around row 0 paints rows 0 to 2.
    const int32_t lo = y - t < 0 ? 0 : y - t, hi = y + t + 1 > height ? height : y + t + 1;
    for (int32_t r = lo; r < hi; ++r) plane[static_cast<intptr_t>(r) * pitch + x] = v;
  };
  if (adx >= ady) {
    const int32_t xa = x0 < x1 ? x0 : x1, xb = x0 < x1 ? x1 : x0;
    // Slope sign for exact diagonals: from (5, 5) to (2, 8) it is -1, and column 2 gets 5 + 3 = 8.
    const int32_t s = ((x1 - x0) > 0) == ((y1 - y0) > 0) ? 1 : -1;
    for (int32_t x = xa; x <= xb; ++x) {
      const int32_t y = adx == ady ? y0 + s * (x - x0) : ((x - x0) * (y1 - y0) + y0 * (x1 - x0)) / (x1 - x0);
      column(x, y);
    }
    return;
  }
  const int32_t ya = y0 < y1 ? y0 : y1, yb = y0 < y1 ? y1 : y0;
  for (int32_t y = ya; y <= yb; ++y) {
    if (y < 0 || y >= height) continue;
    const int32_t x = ((y - y0) * (x1 - x0) + x0 * (y1 - y0)) / (y1 - y0);
    const int32_t lo = x - t < 0 ? 0 : x - t, hi = x + t + 1 > width ? width : x + t + 1;
    for (int32_t c = lo; c < hi; ++c) plane[static_cast<intptr_t>(y) * pitch + c] = v;
  }
}

// The points are given in units of 1 / scale pixel and rounded to whole pixels first. Unlike the
// integer version, points that coincide after rounding still draw one pixel.
void vfmDrawFloatLineInGray(uint8_t* plane, int32_t pitch, int32_t width, int32_t height, const Point* p0,
                            const Point* p1, int32_t scale, uint32_t value) {
  const uint8_t v = static_cast<uint8_t>(value);
  int32_t xs = roundToScale(p0->x, scale), ys = roundToScale(p0->y, scale);
  int32_t xe = roundToScale(p1->x, scale), ye = roundToScale(p1->y, scale);
  if (xs == xe && ys == ye) {
    putClipped(plane, pitch, width, height, xs, ys, v);
    return;
  }
  if (std::abs(xe - xs) > std::abs(ye - ys)) {
    if (xe < xs) {
      std::swap(xs, xe);
      std::swap(ys, ye);
    }
    const int32_t step = roundedStep(ye - ys, xe - xs);
    // 0x4000 is half a pixel in Q15, so the shift rounds to the nearest row. Both ends are drawn
    // by the loop.
    int32_t a = ys * 32768 + 0x4000;
    for (int32_t x = xs; x <= xe; ++x, a += step) putClipped(plane, pitch, width, height, x, a >> 15, v);
  } else {
    if (ye < ys) {
      std::swap(xs, xe);
      std::swap(ys, ye);
    }
    const int32_t step = roundedStep(xe - xs, ye - ys);
    int32_t a = xs * 32768 + 0x4000;
    for (int32_t y = ys; y <= ye; ++y, a += step) putClipped(plane, pitch, width, height, a >> 15, y, v);
  }
}

// Fills what the border cannot reach: the background is flooded from zero bytes on the frame's
// edge into a separate mask, then each qualifying pixel the flood missed gets `fillValue`. A zero
// inside a closed ring is filled, one outside it is not. An empty plane succeeds without work.
int32_t vfmFillHollowInGray(MMemMgr hMem, uint8_t* plane, int32_t pitch, int32_t width, int32_t height,
                            VfmTestFunc test, uint32_t reference, uint32_t fillValue) {
  if (width <= 0 || height <= 0) return VFM_OK;
  const FillRule rule{test, reference, nullptr, 0};
  ImgMask reached{};
  if (vfmMaskCreate(hMem, &reached, width, height) != VFM_OK) return VFM_ERR_NOMEM;
  // Needed before the first flood, which treats bytes already at 255 as visited.
  vfmMaskSet(&reached, 0);
  // Wraps the caller's pixels without copying. The floods only read them, so the plane stays
  // unchanged until the last pass.
  const ImgMask view{plane, pitch, width, height};
  auto fillFrom = [&](int32_t x, int32_t y) {
    if (*at(&view, x, y) == 0) vfmMaskFillBySeed(hMem, &view, &reached, nullptr, x, y, test, reference, nullptr, 255);
  };
  // Corners are tried twice, which does no harm because reached pixels are not taken again.
  for (int32_t x = 0; x < width; ++x) {
    fillFrom(x, 0);
    fillFrom(x, height - 1);
  }
  for (int32_t y = 0; y < height; ++y) {
    fillFrom(0, y);
    fillFrom(width - 1, y);
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = at(&view, x, y);
      if (rule.qualifies(*p) && *at(&reached, x, y) == 0) *p = static_cast<uint8_t>(fillValue);
    }
  }
  vfmMaskRelease(hMem, &reached);
  return VFM_OK;
}

}  // extern "C"
