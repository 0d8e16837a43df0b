// Fills inside a mask's working rectangle: plain fills, the 4-neighbour seed fill
// on an allocated stack and the scan-line seed fill on the caller's stack.
#include <algorithm>
#include <limits>

#include "rt31_mask.h"
#include "rt31_mask_internal.h"
#include "rt31_mem.h"

using namespace rt31;

namespace {

// Box of written pixels in coordinates relative to the working rectangle.
struct Box {
  int32_t minX, minY, maxX, maxY;
  void Add(int32_t x, int32_t y) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
};

void StoreBox(ImgMask* pMask, const Rect& area, const Box& box) {
  pMask->rcMask = Rect{area.left + box.minX, area.top + box.minY,
                       std::min(area.left + box.maxX + 1, pMask->lWidth),
                       std::min(area.top + box.maxY + 1, pMask->lHeight)};
}

struct SeedPoint {
  int16_t x, y;
};

// Span stack of the scan-line fill: triples (left, right, row code) in the
// caller's words; the row code is the row for a span met going down and the
// negated row for one met going up (so code 0 is row 0 met going up).
class SpanStack {
 public:
  SpanStack(uint32_t* words, int32_t count) : words_(words), count_(words ? count : 0) {}
  void Push(int32_t left, int32_t right, int32_t code) {
    if (count_ - used_ < 3) return;
    words_[used_++] = static_cast<uint32_t>(left);
    words_[used_++] = static_cast<uint32_t>(right);
    words_[used_++] = static_cast<uint32_t>(code);
  }
  bool Pop(int32_t* left, int32_t* right, int32_t* code) {
    if (used_ < 3) return false;
    *code = static_cast<int32_t>(words_[--used_]);
    *right = static_cast<int32_t>(words_[--used_]);
    *left = static_cast<int32_t>(words_[--used_]);
    return true;
  }

 private:
  uint32_t* words_;
  int32_t count_;
  int32_t used_ = 0;
};

}  // namespace

int32_t RT31MaskFill(ImgMask* pMask, RT31MaskPixelFn pfnMatch, uint32_t matchValue,
                     RT31MaskPixelFn pfnNew, uint32_t newValue) {
  const Rect area = WorkArea(*pMask);
  int32_t written = 0;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    uint8_t* row = MaskRow(*pMask, y);
    for (int32_t x = area.left; x < area.right; ++x) {
      if (!PixelMatches(pfnMatch, row[x], matchValue)) continue;
      row[x] = NewPixel(pfnNew, row[x], newValue);
      ++written;
    }
  }
  return written;
}

void RT31MaskFill_Spec(ImgMask* pMask, uint8_t oldValue, uint8_t newValue) {
  const Rect area = WorkArea(*pMask);
  for (int32_t y = area.top; y < area.bottom; ++y) {
    uint8_t* row = MaskRow(*pMask, y);
    for (int32_t x = area.left; x < area.right; ++x) {
      if (row[x] == oldValue) row[x] = newValue;
    }
  }
}

int32_t RT31MaskFillBySeed(MMemMgr hMemMgr, ImgMask* pMask, int32_t lSeedX, int32_t lSeedY,
                           RT31MaskPixelFn pfnMatch, uint32_t matchValue, RT31MaskPixelFn pfnNew,
                           uint32_t newValue) {
  const Rect area = WorkArea(*pMask);
  const int32_t w = area.right - area.left, h = area.bottom - area.top;
  const int32_t sx = lSeedX - area.left, sy = lSeedY - area.top;
  // Stack entries hold 16-bit coordinates.
  constexpr int32_t kMaxSide = std::numeric_limits<int16_t>::max();
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return 0;
  if (sx < 0 || sx >= w || sy < 0 || sy >= h) return 0;
  const uint32_t capacity = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
  auto* stack = static_cast<SeedPoint*>(
      RT31JMemAlloc(hMemMgr, static_cast<uint32_t>(capacity * sizeof(SeedPoint))));
  if (!stack) return 0;

  uint32_t depth = 0;
  stack[depth++] = SeedPoint{static_cast<int16_t>(sx), static_cast<int16_t>(sy)};
  Box box = {sx, sy, sx, sy};
  int32_t changed = 0;
  while (depth > 0) {
    const SeedPoint p = stack[--depth];
    uint8_t* pixel = MaskRow(*pMask, area.top + p.y) + area.left + p.x;
    if (!PixelMatches(pfnMatch, *pixel, matchValue)) continue;
    // Each pixel receives the value computed for itself.
    const uint8_t value = NewPixel(pfnNew, *pixel, newValue);
    if (value == *pixel) continue;
    *pixel = value;
    ++changed;
    box.Add(p.x, p.y);
    if (static_cast<int64_t>(depth) >= static_cast<int64_t>(capacity) - 4) continue;
    if (p.x > 0) stack[depth++] = SeedPoint{static_cast<int16_t>(p.x - 1), p.y};
    if (p.x < w - 1) stack[depth++] = SeedPoint{static_cast<int16_t>(p.x + 1), p.y};
    if (p.y > 0) stack[depth++] = SeedPoint{p.x, static_cast<int16_t>(p.y - 1)};
    if (p.y < h - 1) stack[depth++] = SeedPoint{p.x, static_cast<int16_t>(p.y + 1)};
  }
  RT31JMemFree(hMemMgr, stack);
  StoreBox(pMask, area, box);
  return changed;
}

int32_t RT31MaskFillBySeed_ScanLine_Spec(ImgMask* pMask, int32_t lSeedX, int32_t lSeedY,
                                         uint8_t oldValue, uint8_t newValue, uint32_t* pStack,
                                         int32_t lStackWords) {
  const Rect area = WorkArea(*pMask);
  const int32_t w = area.right - area.left, h = area.bottom - area.top;
  const int32_t sx = lSeedX - area.left, sy = lSeedY - area.top;
  if (sx < 0 || sx >= w || sy < 0 || sy >= h) return 0;
  // Filling a value with itself would find the same runs for ever.
  if (oldValue == newValue) return 0;
  auto row = [&](int32_t y) { return MaskRow(*pMask, area.top + y) + area.left; };
  uint8_t* seedRow = row(sy);
  if (seedRow[sx] != oldValue) return 0;

  int32_t filled = 0;
  Box box = {sx, sy, sx, sy};
  // Fills the run of oldValue around x in row y; returns its ends.
  auto fillRun = [&](uint8_t* r, int32_t x, int32_t y, int32_t* runLeft, int32_t* runRight) {
    int32_t a = x, b = x;
    while (a > 0 && r[a - 1] == oldValue) --a;
    while (b + 1 < w && r[b + 1] == oldValue) ++b;
    for (int32_t i = a; i <= b; ++i) r[i] = newValue;
    filled += b - a + 1;
    box.Add(a, y);
    box.Add(b, y);
    *runLeft = a;
    *runRight = b;
  };

  SpanStack stack(pStack, lStackWords);
  int32_t seedLeft, seedRight;
  fillRun(seedRow, sx, sy, &seedLeft, &seedRight);
  if (sy + 1 < h) stack.Push(seedLeft, seedRight, sy + 1);
  if (sy > 0) stack.Push(seedLeft, seedRight, -(sy - 1));

  int32_t left, right, code;
  while (stack.Pop(&left, &right, &code)) {
    const bool down = code > 0;
    const int32_t y = down ? code : -code;
    const int32_t next = down ? y + 1 : y - 1;
    const int32_t back = down ? y - 1 : y + 1;
    auto push = [&](int32_t a, int32_t b, int32_t toRow) {
      if (toRow < 0 || toRow >= h) return;
      stack.Push(a, b, toRow > y ? toRow : -toRow);
    };
    uint8_t* r = row(y);
    for (int32_t x = left; x <= right; ++x) {
      if (r[x] != oldValue) continue;
      int32_t a, b;
      fillRun(r, x, y, &a, &b);
      push(a, b, next);
      if (a < left) push(a, left - 1, back);
      if (b > right) push(right + 1, b, back);
      x = b;
    }
  }
  StoreBox(pMask, area, box);
  return filled;
}
