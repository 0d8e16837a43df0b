#include "rt31_mask_draw.h"

#include <cstdlib>
#include <utility>

#include "rt31_mask_internal.h"

using namespace rt31;

void RT31MaskDrawLine(uint8_t* pData, int32_t lPitch, int32_t x0, int32_t y0, int32_t x1,
                      int32_t y1, RT31MaskPixelFn pfnNew, uint32_t value) {
  if (x0 == x1 && y0 == y1) return;
  const bool xMajor =
      std::llabs(static_cast<int64_t>(x1) - x0) > std::llabs(static_cast<int64_t>(y1) - y0);
  int64_t majorStart = xMajor ? x0 : y0, majorEnd = xMajor ? x1 : y1;
  int64_t minorStart = xMajor ? y0 : x0, minorEnd = xMajor ? y1 : x1;
  if (majorEnd < majorStart) {
    std::swap(majorStart, majorEnd);
    std::swap(minorStart, minorEnd);
  }
  const int64_t d = majorStart - majorEnd;
  const int64_t m = minorStart - minorEnd;
  for (int64_t k = 0; k <= majorEnd - majorStart; ++k) {
    // Truncating division toward zero, as the line's pixels are defined.
    const int64_t minor = (minorStart * d + k * m) / d;
    const int64_t major = majorStart + k;
    const int64_t x = xMajor ? major : minor;
    const int64_t y = xMajor ? minor : major;
    uint8_t* p = pData + y * lPitch + x;
    *p = NewPixel(pfnNew, *p, value);
  }
}

namespace {

struct Extremes {
  int32_t top, topLeft, topRight;           // smallest row and its x range
  int32_t bottom, bottomLeft, bottomRight;  // largest row and its x range
  int32_t left, leftTop, leftBottom;        // smallest column and its y range
  int32_t right, rightTop, rightBottom;     // largest column and its y range
};

class ConvexCanvas {
 public:
  ConvexCanvas(const ImgMask& mask, const Rect& area, RT31MaskPixelFn match, uint32_t matchValue)
      : origin_(MaskRow(mask, area.top) + area.left),
        pitch_(mask.lPitch),
        w_(area.right - area.left),
        h_(area.bottom - area.top),
        match_(match),
        matchValue_(matchValue) {}

  uint8_t* At(int32_t x, int32_t y) const {
    return origin_ + static_cast<intptr_t>(y) * pitch_ + x;
  }
  bool IsObject(int32_t x, int32_t y) const { return PixelMatches(match_, *At(x, y), matchValue_); }

  bool FindExtremes(Extremes* e) const {
    bool any = false;
    for (int32_t y = 0; y < h_; ++y) {
      for (int32_t x = 0; x < w_; ++x) {
        if (!IsObject(x, y)) continue;
        if (!any) {
          *e = Extremes{y, x, x, y, x, x, x, y, y, x, y, y};
          any = true;
          continue;
        }
        // Row-major scan: rows never decrease, columns grow within a row.
        if (y == e->top) e->topRight = x;
        if (y > e->bottom) {
          e->bottom = y;
          e->bottomLeft = e->bottomRight = x;
        } else {
          e->bottomRight = x;
        }
        if (x < e->left) {
          e->left = x;
          e->leftTop = e->leftBottom = y;
        } else if (x == e->left) {
          e->leftBottom = y;
        }
        if (x > e->right) {
          e->right = x;
          e->rightTop = e->rightBottom = y;
        } else if (x == e->right) {
          e->rightBottom = y;
        }
      }
    }
    return any;
  }

  // First object pixel of row y scanning from column `from` in direction step; -1 when none.
  int32_t FirstObject(int32_t y, int32_t from, int32_t step) const {
    for (int32_t x = from; x >= 0 && x < w_; x += step) {
      if (IsObject(x, y)) return x;
    }
    return -1;
  }

 private:
  uint8_t* origin_;
  int32_t pitch_, w_, h_;
  RT31MaskPixelFn match_;
  uint32_t matchValue_;
};

}  // namespace

void RT31MaskConvex(ImgMask* pMask, RT31MaskPixelFn pfnMatch, uint32_t matchValue,
                    RT31MaskPixelFn pfnNew, uint32_t newValue) {
  const Rect area = WorkArea(*pMask);
  if (RectIsEmpty(area)) return;
  const ConvexCanvas canvas(*pMask, area, pfnMatch, matchValue);
  Extremes e = {};
  if (!canvas.FindExtremes(&e)) return;

  auto paint = [&](int32_t x, int32_t y) {
    uint8_t* p = canvas.At(x, y);
    *p = NewPixel(pfnNew, *p, newValue);
  };
  for (int32_t x = e.topLeft; x <= e.topRight; ++x) paint(x, e.top);
  for (int32_t x = e.bottomLeft; x <= e.bottomRight; ++x) paint(x, e.bottom);
  for (int32_t y = e.leftTop; y <= e.leftBottom; ++y) paint(e.left, y);
  for (int32_t y = e.rightTop; y <= e.rightBottom; ++y) paint(e.right, y);

  // One chain walks rows from a segment end towards a column segment, joining
  // each row's outermost object pixel that does not step back inside.
  auto chain = [&](int32_t x, int32_t y, int32_t lastRow, int32_t fromColumn, int32_t scanStep) {
    const int32_t rowStep = lastRow >= y ? 1 : -1;
    for (int32_t row = y + rowStep; rowStep > 0 ? row <= lastRow : row >= lastRow; row += rowStep) {
      const int32_t found = canvas.FirstObject(row, fromColumn, scanStep);
      if (found < 0) continue;
      const bool outward = scanStep > 0 ? found <= x : found >= x;
      if (!outward) continue;
      RT31MaskDrawLine(canvas.At(0, 0), pMask->lPitch, x, y, found, row, pfnNew, newValue);
      x = found;
      y = row;
    }
  };
  chain(e.topLeft, e.top, e.leftTop, e.left, 1);
  chain(e.bottomLeft, e.bottom, e.leftBottom, e.left, 1);
  chain(e.topRight, e.top, e.rightTop, e.right, -1);
  chain(e.bottomRight, e.bottom, e.rightBottom, e.right, -1);
}
