// Iris mask refinement. Squared distances to a circle centre are stepped along each
// row (adding 2 (x - cx) + 1) instead of being recomputed; the edge fades use the
// integer square root.
#include "vfm_iris_refine.h"

#include <algorithm>

#include "vfm_fill.h"
#include "vfm_iris_rows.h"
#include "vfm_mask.h"
#include "vfm_math.h"
#include "vfm_resample.h"

using namespace vfm;

namespace {

// Re-crop margin and smoothing window base from the two radii.
int32_t marginOf(const VfmIrisCircle* circles) { return std::min((circles[0].r + circles[1].r) / 32 + 1, 8); }

// Calls f(x, d2) for the pixels of row y, d2 the squared distance to (cx, cy).
template <typename F>
void forRowDistances(int32_t w, int32_t y, int32_t cx, int32_t cy, F f) {
  int64_t d2 = static_cast<int64_t>(cx) * cx + static_cast<int64_t>(y - cy) * (y - cy);
  for (int32_t x = 0; x < w; ++x) {
    f(x, d2);
    d2 += 2 * static_cast<int64_t>(x - cx) + 1;
  }
}

// Mass of the pixels strictly inside the circle (cx, cy, rho), per unit of rho^2.
int64_t circleScore(const IrisMaskView& m, int32_t cx, int32_t cy, int32_t rho) {
  const int64_t r2 = static_cast<int64_t>(rho) * rho;
  int64_t sum = 0;
  for (int32_t y = std::max(cy - rho, 0); y <= std::min(cy + rho, m.h - 1); ++y) {
    const uint8_t* row = m.row(y);
    forRowDistances(m.w, y, cx, cy, [&](int32_t x, int64_t d2) {
      if (d2 < r2) sum += row[x];
    });
  }
  return sum / r2;
}

// Caps every value of the first `rows` rows at cap(k) for row k.
template <typename Cap>
void capRows(const IrisMaskView& m, int32_t rows, Cap cap) {
  for (int32_t k = 0; k < rows; ++k) {
    const int32_t c = cap(k);
    uint8_t* row = m.row(k);
    for (int32_t x = 0; x < m.w; ++x)
      if (row[x] > c) row[x] = static_cast<uint8_t>(c);
  }
}

// Fades the rows above the mass: rows above the 1/88 row become 0, rows down to the
// 1/11 row ramp up to 255.
void fadeTop(const IrisMaskView& m) {
  const int64_t S = m.total();
  if (m.h <= 0 || S <= 0) return;
  int64_t run = 0;
  int32_t t1 = -1;
  for (int32_t y = 0; y < m.h && t1 < 0; ++y) {
    run += m.rowSum(y);
    if (88 * run >= S) t1 = y;
  }
  if (t1 < 0) return;
  int32_t t2 = m.h;
  for (int32_t y = t1; y < m.h; ++y) {
    run += m.rowSum(y);  // row t1 counts a second time
    if (11 * run >= S) {
      t2 = y;
      break;
    }
  }
  if (t2 <= t1) return;
  capRows(m, t2, [&](int32_t k) { return std::max(0, (k - t1) * 255 / (t2 - t1)); });
}

// Hill climb of the circle over the mask: one-pixel moves of the centre, then growth
// of the radius, while the score strictly rises.
void refitCircle(const IrisMaskView& m, int32_t* cx, int32_t* cy, int32_t* rho) {
  int64_t best = circleScore(m, *cx, *cy, *rho);
  auto climb = [&](int32_t* v, int32_t step) {
    bool moved = false;
    for (;;) {
      *v += step;
      const int64_t s = circleScore(m, *cx, *cy, *rho);
      if (s <= best) {
        *v -= step;
        return moved;
      }
      best = s;
      moved = true;
    }
  };
  for (;;) {
    bool any = climb(cx, -1);
    any = climb(cx, +1) || any;
    any = climb(cy, -1) || any;
    any = climb(cy, +1) || any;
    any = climb(rho, +1) || any;
    if (!any) return;
  }
}

int32_t updateIris(MMemMgr hMem, VfmIrisMask* mask, VfmIrisCircle* circle, int32_t margin) {
  const IrisMaskView m(mask);
  fadeTop(m);
  int32_t cx = m.w / 2, cy = m.h / 2, rho = circle->r;
  if (rho > 0) refitCircle(m, &cx, &cy, &rho);

  // A radius and margin below zero would give a negative box: the box keeps at least
  // its centre pixel.
  const int32_t e = std::max(rho + margin, 0), n = 2 * e + 1, pitch = align4(n);
  auto* buf = static_cast<uint8_t*>(MMemAlloc(hMem, static_cast<uint32_t>(pitch) * n));
  if (buf == nullptr) return VFM_ERR_NOMEM;
  MMemSet(buf, 0, static_cast<uint32_t>(pitch) * n);
  const int32_t x0 = cx - e, y0 = cy - e;
  for (int32_t y = std::max(y0, 0); y < std::min(y0 + n, m.h); ++y) {
    const int32_t xs = std::max(x0, 0), xe = std::min(x0 + n, m.w);
    if (xs < xe) MMemCpy(buf + static_cast<intptr_t>(y - y0) * pitch + (xs - x0), m.row(y) + xs, xe - xs);
  }
  MMemFree(hMem, mask->pData);
  mask->pData = buf;
  const Rect rc = mask->rc;
  *circle = VfmIrisCircle{rc.left + cx, rc.top + cy, rho};
  mask->rc = Rect{rc.left + x0, rc.top + y0, rc.left + x0 + n, rc.top + y0 + n};
  return VFM_OK;
}

// Mass of row y strictly outside the circle inscribed in the mask.
int64_t rowMassOutside(const IrisMaskView& m, int32_t y) {
  const int32_t rho = m.w / 2;
  const int64_t r2 = static_cast<int64_t>(rho) * rho;
  const uint8_t* row = m.row(y);
  int64_t s = 0;
  forRowDistances(m.w, y, rho, m.h / 2, [&](int32_t x, int64_t d2) {
    if (d2 > r2) s += row[x];
  });
  return s;
}

// Caps each pixel at cap(d) where d is its integer distance to (cx, cy) and keep(d).
template <typename Keep, typename Cap>
void capByDistance(const IrisMaskView& m, int32_t cx, int32_t cy, Keep fade, Cap cap) {
  for (int32_t y = 0; y < m.h; ++y) {
    uint8_t* row = m.row(y);
    forRowDistances(m.w, y, cx, cy, [&](int32_t x, int64_t d2) {
      const int32_t d = vfmLSQRT(static_cast<uint32_t>(std::min<int64_t>(d2, 0xFFFFFFFFll)));
      if (!fade(d)) return;
      const int32_t c = std::max(0, cap(d));
      if (row[x] > c) row[x] = static_cast<uint8_t>(c);
    });
  }
}

struct Side {
  int32_t upRow = 0, upBest = 0, upCol = 0;
  int32_t lowRow = 0, lowBest = 0, lowCol = 0;

  void feed(int32_t y, int32_t d2, int32_t far) {
    if (upBest < (7 * d2) / 8) {
      upRow = y;
      upBest = d2;
    }
    if (d2 > far || d2 >= lowBest) {
      lowRow = y;
      lowBest = d2;
    }
  }
  void settle(int32_t far) {
    if (upBest > far && lowBest > far) return;
    if (upBest >= lowBest) {
      lowRow = upRow;
    } else {
      upRow = lowRow;
    }
  }
  bool inBand(int32_t y) const { return y >= std::min(upRow, lowRow) && y <= std::max(upRow, lowRow); }
};

// Solid iris shape of one mask: inside of the circle, outline, hollow fill, smoothing.
int32_t shapeIris(MMemMgr hMem, VfmIrisMask* mask, int32_t r, int32_t margin) {
  const IrisMaskView m(mask);
  if (m.data == nullptr) return VFM_OK;
  int64_t S = 0, C = 0;
  for (int32_t y = 0; y < m.h; ++y)
    for (int32_t x = 0; x < m.w; ++x) {
      S += m.row(y)[x];
      C += m.row(y)[x] != 0;
    }
  if (m.h >= 1 && C > 0) {
    const int32_t cx = m.w / 2, cy = m.h / 2;
    const int64_t r2 = static_cast<int64_t>(r) * r;
    const int32_t t = firstRowFromTop(m, 28, S, false, m.h), b = firstRowFromBottom(m, 28, S, false, 0);
    const int32_t mu = static_cast<int32_t>(S / C), tau = std::min(mu, 64);
    const int32_t far = static_cast<int32_t>((10 * r2) / 16);

    ImgMask im{m.data, m.pitch, m.w, m.h};
    vfmMaskConvex(&im, vfmfunIsMore, static_cast<uint32_t>(tau), nullptr, static_cast<uint32_t>(mu));

    Side left, right;
    for (int32_t y = 0; y < m.h; ++y) {
      uint8_t* row = m.row(y);
      forRowDistances(m.w, y, cx, cy, [&](int32_t x, int64_t d2) {
        if (d2 > r2) {
          row[x] = 0;
        } else if (y >= t && y <= b && row[x] >= tau) {
          (x < cx ? left : right).feed(y, static_cast<int32_t>(d2), far);
        }
      });
    }
    left.settle(far);
    right.settle(far);

    const uint8_t v = static_cast<uint8_t>(mu);
    auto inside = [&](int32_t x, int32_t y) {
      const int64_t dx = x - cx, dy = y - cy;
      return dx * dx + dy * dy <= r2;
    };
    for (int32_t y = 0; y < m.h; ++y) {
      uint8_t* row = m.row(y);
      auto above = [&](int32_t x) { return y > 0 ? m.row(y - 1)[x] : 0; };
      int32_t xL = 0;
      while (xL < m.w && !inside(xL, y)) ++xL;
      if (xL >= m.w) continue;
      int32_t xR = xL + 1;
      while (xR < m.w - 1 && inside(xR + 1, y)) ++xR;
      xR = std::min(xR, m.w - 1);

      // Each side's edge pixel: the circle edge between the outline rows; then, below
      // the centre, a run outward until it meets the row above, and above the centre a
      // run inward until it touches the row above diagonally, so that the outline
      // stays closed. out is -1 for the left side and +1 for the right.
      auto edge = [&](Side& side, int32_t xe, int32_t out) {
        if (side.inBand(y)) {
          row[xe] = v;
          if (y == side.lowRow) side.lowCol = xe;
          if (y == side.upRow) {
            side.upCol = xe;
            return;
          }
        }
        if (y > cy) {
          for (int32_t x = xe; x >= 0 && x < m.w; x += out) {
            row[x] = v;
            if (above(x) >= v) break;
          }
        } else if ((xe - cx) * out >= 0 && above(xe) < v) {
          for (int32_t x = xe;; x -= out) {
            row[x] = v;
            const int32_t next = x - out;
            if ((next - cx) * out < 0 || above(next) >= v) break;
          }
        }
      };
      edge(left, xL, -1);
      edge(right, xR, +1);
    }

    const Point top{cx, t}, bottom{cx, b};
    const Point lu{left.upCol, left.upRow}, ru{right.upCol, right.upRow};
    const Point ll{left.lowCol, left.lowRow}, rl{right.lowCol, right.lowRow};
    vfmDrawLineInGray(m.data, m.pitch, m.w, m.h, &lu, &top, v, 0);
    vfmDrawLineInGray(m.data, m.pitch, m.w, m.h, &ru, &top, v, 0);
    vfmDrawLineInGray(m.data, m.pitch, m.w, m.h, &ll, &bottom, v, 0);
    vfmDrawLineInGray(m.data, m.pitch, m.w, m.h, &rl, &bottom, v, 0);
    const int32_t res = vfmFillHollowInGray(hMem, m.data, m.pitch, m.w, m.h, vfmfunIsLess, v, v);
    if (res != VFM_OK) return res;
  }
  return vfmSmoothBlock(hMem, m.data, m.pitch, VFM_SAMPLE_U8, m.data, m.pitch, 16, m.w, m.h, 2 * margin);
}

}  // namespace

extern "C" {

void vfmIrisMaskStat(const VfmIrisMask* mask, VfmIrisMaskStats* st) {
  *st = VfmIrisMaskStats{0, 0, 0, 0, 0, 0};
  const IrisMaskView m(mask);
  const int64_t total = m.total();
  if (m.h < 1 || total == 0) return;
  st->total = static_cast<int32_t>(total);
  st->top = firstRowFromTop(m, 28, total, true, m.h);
  st->bottom = firstRowFromBottom(m, 112, total, true, 0);
  if (st->bottom < st->top) return;
  st->half = (st->bottom - st->top) / 2;
  int64_t up = 0, low = 0;
  for (int32_t y = st->top; y < std::min(st->top + st->half, m.h); ++y) up += rowMassOutside(m, y);
  for (int32_t y = std::max(st->bottom - st->half, 0); y < st->bottom; ++y) low += rowMassOutside(m, y);
  st->upOut = static_cast<int32_t>(up);
  st->lowOut = static_cast<int32_t>(low);
}

void _SmoothEdgeTop(VfmIrisMask* mask, int32_t top, int32_t threshold, int32_t extent) {
  const IrisMaskView m(mask);
  int32_t e = top + extent;
  if (threshold >= 1) {
    int64_t sum = 0;
    for (int32_t y = std::min(m.h, top + extent) - 1; y > top; --y) {
      if (y >= m.h) continue;
      sum += rowMassOutside(m, y);
      if (32 * sum > threshold) {
        e = y;
        break;
      }
    }
    e += extent;
  }
  if (e <= top || m.h < 1) return;
  const int32_t h = m.h;
  capByDistance(
      m, m.w / 2, h, [&](int32_t d) { return d > h - e; }, [&](int32_t d) { return (h - top - d) * 255 / (e - top); });
}

void _SmoothEdgeBottom(VfmIrisMask* mask, int32_t threshold, int32_t bottom, int32_t extent) {
  const IrisMaskView m(mask);
  int32_t e = bottom - extent;
  if (threshold >= 1) {
    int64_t sum = 0;
    for (int32_t y = std::max(bottom - extent, 0); y < std::min(bottom, m.h); ++y) {
      sum += rowMassOutside(m, y);
      if (32 * sum >= threshold) {
        e = y;
        break;
      }
    }
    e -= extent;
  }
  if (e >= bottom || m.h < 1) return;
  capByDistance(
      m, m.w / 2, 0, [&](int32_t d) { return d > e; }, [&](int32_t d) { return (bottom - d) * 255 / (bottom - e); });
}

int32_t UpdateBothIrisAndMask(MMemMgr hMem, VfmIrisMask* masks, VfmIrisCircle* circles) {
  if (masks == nullptr || circles == nullptr) return VFM_ERR_ARG;
  const int32_t margin = marginOf(circles);
  for (int i = 0; i < 2; ++i) {
    const int32_t r = updateIris(hMem, &masks[i], &circles[i], margin);
    if (r != VFM_OK) return r;
  }
  return VFM_OK;
}

int32_t PostProcessMask(MMemMgr hMem, const VfmIrisCircle* circles, VfmIrisMask* masks) {
  if (masks == nullptr || circles == nullptr) return VFM_ERR_ARG;
  const int32_t margin = marginOf(circles);
  VfmIrisMaskStats st[2];
  int32_t h[2];
  for (int i = 0; i < 2; ++i) {
    vfmIrisMaskStat(&masks[i], &st[i]);
    h[i] = IrisMaskView(&masks[i]).h;
  }
  const int64_t T = static_cast<int64_t>(st[0].total) + st[1].total;
  const int64_t U = static_cast<int64_t>(st[0].upOut) + st[1].upOut;
  const int64_t L = static_cast<int64_t>(st[0].lowOut) + st[1].lowOut;
  const bool steepTop = T < 1024 * U && 5 * (st[0].half + st[1].half) <= 8 * (st[0].top + st[1].top);
  for (int i = 0; i < 2; ++i) {
    if (T < 128 * U) {
      _SmoothEdgeTop(&masks[i], st[i].top, st[i].upOut, st[i].half);
    } else if (steepTop) {
      _SmoothEdgeTop(&masks[i], st[i].top, 0, st[i].half);
    } else {
      _SmoothEdgeTop(&masks[i], std::max(st[i].top - h[i] / 16, 0), 0, st[i].half / 4);
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (T >= 24 * L) {
      _SmoothEdgeBottom(&masks[i], 0, std::min(st[i].bottom + h[i] / 16, h[i]), st[i].half / 4);
    } else {
      _SmoothEdgeBottom(&masks[i], st[i].lowOut, st[i].bottom, st[i].half);
    }
  }
  for (int i = 0; i < 2; ++i) {
    const int32_t r = shapeIris(hMem, &masks[i], circles[i].r, margin);
    if (r != VFM_OK) return r;
  }
  return VFM_OK;
}

}  // extern "C"
