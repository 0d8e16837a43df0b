// Further face priors, bands and initial regions.
#include "vmsk_altprior.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "rt31_colour.h"
#include "vmsk_colorprune.h"
#include "vmsk_distance.h"
#include "vmsk_facefilter.h"
#include "vmsk_image.h"
#include "vmsk_label.h"
#include "vmsk_layout.h"
#include "vmsk_maskarith.h"
#include "vmsk_morph.h"
#include "vmsk_region.h"

namespace {

using vmsk::Row;

// Coordinates from callers' rectangles and points may be anywhere: sums are
// taken in 64 bits and brought back into a range no image reaches.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, -(1 << 30)), 1 << 30)); }
// The clamp comes before the cast because converting a float beyond the 64-bit range is undefined;
// NaN becomes 0.
int32_t Sat(float v) { return v != v ? 0 : Sat(static_cast<int64_t>(std::min(std::max(v, -1.0e9f), 1.0e9f))); }

bool Colour(const MyImg* img) { return vmsk::IsByteImage(img) && img->channels >= 3; }

bool Fits(const MyImg* img, const MyImg* mask) {
  return Colour(img) && vmsk::IsByteImage(mask) && vmsk::SameSize(*img, *mask);
}

void Clear(MyImg& m) {
  for (int32_t y = 0; y < m.height; ++y) memset(Row(m, y), 0, static_cast<size_t>(m.width));
}

// Sets the pixels of rows y0..y1 - 1 and columns x0..x1 - 1 (clipped) for which keep(x, y) holds.
template <typename F>
void FillWhere(MyImg& m, int64_t x0, int64_t x1, int64_t y0, int64_t y1, F keep) {
  // Clipping comes before the loops, so keep sees only pixels of m. Columns from -5 up to 3
  // (excluded) become 0 .. 2, and an end at or before its start fills nothing. Pixels that fail
  // keep hold their old value.
  const int32_t cx0 = Sat(std::max<int64_t>(x0, 0)), cy0 = Sat(std::max<int64_t>(y0, 0));
  const int32_t cx1 = Sat(std::min<int64_t>(x1, m.width)), cy1 = Sat(std::min<int64_t>(y1, m.height));
  for (int32_t y = cy0; y < cy1; ++y) {
    uint8_t* r = Row(m, y);
    for (int32_t x = cx0; x < cx1; ++x) {
      if (keep(x, y)) r[x] = 255;
    }
  }
}

// Colour outliers of a freshly drawn region go; a region left empty has nothing to clean.
int32_t CleanByGauss(const MyImg* img, MyImg* mask) {
  const int32_t rc = vfvideomskd_RemoveRegion_ByGauss(img, mask, 1);
  return rc == VMSK_ERR_EMPTY_REGION ? VMSK_OK : rc;
}

// Value of m at (x, y), both clamped into the image.
uint8_t ClampedAt(const MyImg& m, int64_t x, int64_t y) {
  // Needs an image of at least one pixel: with a width of 0 the upper bound would be -1. Callers
  // test with NotEmpty first.
  const int32_t cx = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(x, 0), m.width - 1));
  const int32_t cy = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(y, 0), m.height - 1));
  return Row(m, cy)[cx];
}

bool NotEmpty(const MyImg* m) { return vmsk::IsByteImage(m) && m->width > 0 && m->height > 0; }

// Non-skin pixels of columns x - 1..x + 1 over all rows.
int32_t NonSkinColumns(const MyImg& s, int32_t x) {
  int32_t n = 0;
  for (int32_t y = 0; y < s.height; ++y) {
    const uint8_t* r = Row(s, y);
    for (int32_t c = x - 1; c <= x + 1; ++c) n += r[c] < 255;
  }
  return n;
}

// Reads one pixel on all sides without a check; SkinEdges keeps x and y that far inside the image.
bool SkinBlock(const MyImg& s, int32_t x, int32_t y) {
  for (int32_t v = y - 1; v <= y + 1; ++v) {
    const uint8_t* r = Row(s, v);
    for (int32_t u = x - 1; u <= x + 1; ++u) {
      if (r[u] != 255) return false;
    }
  }
  return true;
}

// Left and right skin edges of Prior_Map4 step 4.
void SkinEdges(const MyImg& s, int32_t top, int32_t left, int32_t right, int32_t* le, int32_t* re) {
  // Rows are searched from the top, and the first one with a 3 x 3 skin block decides, even if a
  // lower row has a block further out. Both searches run inwards as far as the middle. Without a
  // block the edges stay an eighth of the width from either side.
  const int32_t W = s.width, H = s.height;
  *le = W / 8;
  *re = W - W / 8;
  const int32_t y0 = std::max(top, 1), y1 = std::min(H / 2 + 2, H - 2);
  bool found = false;
  for (int32_t y = y0; y <= y1 && !found; ++y) {
    for (int32_t x = std::max(left, 1); x <= std::min(W / 2, W - 2) && !found; ++x) {
      if (SkinBlock(s, x, y)) *le = x, found = true;
    }
  }
  found = false;
  for (int32_t y = y0; y <= y1 && !found; ++y) {
    for (int32_t x = std::min(right, W - 2); x > W / 2 && x >= 1 && !found; --x) {
      if (SkinBlock(s, x, y)) *re = x, found = true;
    }
  }
}

// Outline height at column x of the pulled jaw points 0..18.
int32_t OutlineY(const Point* p, int32_t x) {
  auto on = [&](int32_t k) {
    const int32_t a = p[k].x, b = p[k + 1].x;
    return (x >= a && x <= b) || (x >= b && x <= a);
  };
  // Segments 1 .. 16 join points 1 to 17, between which the caller's columns lie. Where the
  // outline doubles back, the lowest-numbered segment that spans x wins.
  int32_t k = 1;
  while (k <= 16 && !on(k)) ++k;
  if (k > 16) k = 0;
  const double dx = static_cast<double>(p[k + 1].x) - p[k].x;
  if (dx == 0) return p[k].y;
  // From (10, 100) to (20, 107), x = 13 gives 3 x 7 / 10 = 2.1, cut to 2, hence row 102.
  const double t = (static_cast<double>(x) - p[k].x) * (static_cast<double>(p[k + 1].y) - p[k].y) / dx;
  return Sat(static_cast<int64_t>(std::min(std::max(p[k].y + static_cast<double>(static_cast<int64_t>(t)), -1.0e9), 1.0e9)));
}

}  // namespace

namespace vmsk {

// Draws 128 on both sides of the outline of the 255 region. The outline is looked up in mask while
// out is written, so the two must be separate images: marks in mask itself would no longer count
// as 255 and would create new outline.
void MarkBand(const MyImg& mask, MyImg& out, int32_t bw, int32_t firstCols, int32_t lastCols) {
  const int32_t W = mask.width, H = mask.height;
  auto in = [&](int32_t x, int32_t y) { return Row(mask, y)[x] == 255; };
  auto mark = [&](int32_t x, int32_t y) {
    if (x >= 0 && x < W && y >= 0 && y < H) Row(out, y)[x] = 128;
  };
  for (int32_t x = 0; x < W; ++x) {
    if (in(x, 0)) {
      for (int32_t y = 0; y <= bw; ++y) mark(x, y);
    }
    if (in(x, H - 1)) {
      for (int32_t y = H - 1 - bw; y < H; ++y) mark(x, y);
    }
  }
  // The side columns take their depth from firstCols and lastCols, which include the border column
  // itself: 3 marks columns 0, 1 and 2.
  for (int32_t y = 0; y < H; ++y) {
    if (in(0, y)) {
      for (int32_t x = 0; x < firstCols; ++x) mark(x, y);
    }
    if (in(W - 1, y)) {
      for (int32_t x = W - lastCols; x < W; ++x) mark(x, y);
    }
  }
  for (int32_t y = 1; y < H - 1; ++y) {
    for (int32_t x = 1; x < W - 1; ++x) {
      if (!in(x, y)) continue;
      // A pixel with all four neighbours in the region is interior. Any other gets a cross of 2 bw
      // + 1 pixels each way, clipped by mark.
      if (in(x, y - 1) && in(x - 1, y) && in(x + 1, y) && in(x, y + 1)) continue;
      for (int32_t k = -bw; k <= bw; ++k) mark(x, y + k), mark(x + k, y);
    }
  }
}

}  // namespace vmsk

extern "C" {

// Redraws the mask as a full block in the top fifth and, below it, the area above a parabola whose
// lowest point is (xc, yBottom) and which rises to yTop at xLeft. A sixth of the width is cut off
// on either side. outRect may be null and receives the bounds before clipping.
void vfvideomskd_Parabola(int32_t yTop, int32_t yBottom, int32_t xLeft, int32_t xRight, MyImg* mask,
                          Rect* outRect) {
  if (!vmsk::IsByteImage(mask)) return;
  const int32_t xc = static_cast<int32_t>((static_cast<int64_t>(xLeft) + xRight) / 2);
  const int32_t sixth = static_cast<int32_t>((static_cast<int64_t>(xRight) - xLeft) / 6);
  const int32_t x0 = xLeft + sixth, x1 = xRight - sixth;
  const int64_t half = static_cast<int64_t>(xLeft) - xc;
  // A prior one column wide has no curvature: its column is kept whole.
  const float a = half == 0 ? 0.0f : static_cast<float>(static_cast<int64_t>(yTop) - yBottom) / static_cast<float>(half * half);
  const float aq = std::min(std::max(a * 65536.0f, -9.0e15f), 9.0e15f);
  const int64_t aFixed = static_cast<int64_t>(aq);
  Clear(*mask);
  if (outRect) *outRect = Rect{x0, yTop, x1, yBottom};
  const int32_t ySplit = static_cast<int32_t>(yTop + (static_cast<int64_t>(yBottom) - yTop) / 5);
  FillWhere(*mask, x0, static_cast<int64_t>(x1) + 1, yTop, ySplit, [](int32_t, int32_t) { return true; });
  // With rows 0 to 100 and columns 0 to 120 the axis is 60 and the factor -100 / 3600. Column 20
  // lies 40 off the axis, loses 44.4 rows and is filled down to row 55.
  FillWhere(*mask, x0, static_cast<int64_t>(x1) + 1, ySplit, yBottom, [&](int32_t x, int32_t y) {
    const int64_t d = static_cast<int64_t>(x) - xc;
    // Saturating: a steep prior far from its axis is simply outside.
    const long double lhs = static_cast<long double>(aFixed) * static_cast<long double>(d * d);
    return lhs >= static_cast<long double>((static_cast<int64_t>(y) - yBottom) * 65536);
  });
}

// Uses face proportions alone: a 120 x 200 face at the origin gives rows 80 to 170 and columns 20
// to 102, before the parabola trims the sides.
int32_t vfvideomskd_Generate_Prior_Map5(const Rect* faceRect, MyImg* mask, Rect* outRect) {
  if (!faceRect || !mask || !mask->data || !outRect) return VMSK_ERR_NULL;
  const float L = static_cast<float>(faceRect->left), T = static_cast<float>(faceRect->top);
  const float w = static_cast<float>(faceRect->right) - L, h = static_cast<float>(faceRect->bottom) - T;
  const int64_t iw = static_cast<int64_t>(faceRect->right) - faceRect->left;
  vfvideomskd_Parabola(Sat(T + 0.4f * h), Sat(T + 0.85f * h), Sat(faceRect->left + iw / 6), Sat(L + 0.85f * w),
                       mask, outRect);
  return VMSK_OK;
}

// Fits the prior to a skin map measured from the face's own corner, where 255 means skin. The
// limits of steps 1 to 3 are each clamped to a narrow range, so a poor map cannot move them far,
// and the edge search then runs within them.
void vfvideomskd_Generate_Prior_Map4(const Rect* faceRect, const MyImg* skin, MyImg* mask, Rect* outRect) {
  if (!faceRect || !NotEmpty(skin) || !vmsk::IsByteImage(mask)) return;
  const MyImg& s = *skin;
  const int32_t W = s.width, H = s.height;
  // 1. Left limit: the first column triple that is mostly skin.
  int32_t x = 0;
  if (W / 4 >= 2) {
    // 52427 / 65536 is just under 0.8. For H = 100 the bound is 239 of 300, so the scan ends at
    // the first triple with at least 61 skin pixels, about a fifth, or at the quarter line.
    const int64_t most = (static_cast<int64_t>(3) * H * 52427) >> 16;
    for (x = 1; x + 1 < W / 4 && NonSkinColumns(s, x) > most; ++x) {
    }
  }
  const int32_t left = std::min(std::max(x, W / 8), W / 6);
  // 2. Right limit, from the right.
  x = W - 1;
  if (W - 2 > 3 * W / 4) {
    // The comparison is >= here, so a count equal to the bound moves on, while on the left it ends
    // the scan.
    const int64_t most = (static_cast<int64_t>(3) * H * 52428) >> 16;
    for (x = W - 2; x - 1 > 3 * W / 4 && NonSkinColumns(s, x) >= most; --x) {
    }
  }
  const int32_t right = std::max(std::min(7 * W / 8, x), 5 * W / 6);
  // 3. Top: the first row triple between the limits that is nearly all skin.
  int32_t y = 0;
  if (H / 2 > 1 && right >= left) {
    const int64_t nearly = (static_cast<int64_t>(3) * (right - left + 1) * 58982) >> 16;
    const int32_t cl = std::max(left, 0), cr = std::min(right, W - 1);
    auto skinRows = [&](int32_t r) {
      int64_t n = 0;
      for (int32_t v = r - 1; v <= r + 1; ++v) {
        const uint8_t* p = Row(s, v);
        for (int32_t u = cl; u <= cr; ++u) n += p[u] == 255;
      }
      return n;
    };
    for (y = 1; y + 1 < H / 2 && skinRows(y) <= nearly; ++y) {
    }
  }
  const int32_t top = std::min(std::max(y, static_cast<int32_t>(0.3f * H)), static_cast<int32_t>(0.5f * H));
  // 4.-5. Skin edges, at least 3W/5 apart, centred near the middle.
  int32_t le = 0, re = 0;
  SkinEdges(s, top, left, right, &le, &re);
  const int32_t minWidth = 3 * W / 5;
  // With W = 100, edges 30 and 70 are 20 too close; their centre 50 is not left of the middle, so
  // the left edge moves out to 10.
  if (re - le < minWidth) {
    if ((le + re) / 2 >= W / 2) {
      le = re - minWidth;
    } else {
      re = le + minWidth;
    }
  }
  // Shifting both edges keeps the width. For W = 320 the centre may lie in 150 .. 170, so edges 40
  // and 240 (centre 140) move by 10 to 50 and 250.
  const int32_t centre = (le + re) / 2, lo = 15 * W / 32, hi = 17 * W / 32;
  const int32_t shift = centre < lo ? lo - centre : (centre > hi ? hi - centre : 0);
  le += shift, re += shift;
  // 6. The prior in the frame.
  const int64_t L = faceRect->left, T = faceRect->top;
  vfvideomskd_Parabola(Sat(T + top), Sat(T + 9 * H / 10), Sat(L + le), Sat(L + re), mask, outRect);
}

// Rewrites every pixel to one of three levels by its signed distance: core 255, band 128, outside
// 0.
int32_t vfvideomskd__BandWidth(MMemMgr mem, MyImg* mask, int32_t bw) {
  if (!mask || !mask->data) return VMSK_ERR_NULL;
  if (!vmsk::IsByteImage(mask)) return VMSK_ERR_BAD_VALUE;
  MyImg* dist = vfvideomskd_CreateImg(mem, mask->width, mask->height, 32, 1);
  if (!dist) return VMSK_ERR_NO_MEMORY;
  int32_t rc = vfvideomskd_CalcSignedDistance(mask, dist, 255);
  if (rc == VMSK_OK) {
    for (int32_t y = 0; y < mask->height; ++y) {
      const int32_t* d = vmsk::Row32(*dist, y);
      uint8_t* m = Row(*mask, y);
      for (int32_t x = 0; x < mask->width; ++x) {
        // The two ends differ: with bw = 3 a distance of -3 is still core, -2 to 3 is band, and 4
        // is outside.
        m[x] = d[x] <= -bw ? 255 : (d[x] <= bw ? 128 : 0);
      }
    }
  }
  vfvideomskd_ReleaseImg(mem, &dist);
  return rc;
}

// Marks the band from the outline instead of from distances. Pixels off the band keep their value,
// since the work image starts as a copy of the mask.
int32_t vfvideomskd__BandWidth2(MMemMgr mem, MyImg* mask, int32_t bw) {
  if (!mask || !mask->data) return VMSK_ERR_NULL;
  if (!vmsk::IsByteImage(mask) || mask->width <= bw || mask->height <= bw || bw < 0) return VMSK_ERR_BAD_VALUE;
  MyImg* out = vfvideomskd_CopyImg(mem, mask);
  if (!out) return VMSK_ERR_NO_MEMORY;
  vmsk::MarkBand(*mask, *out, bw, bw, bw);
  for (int32_t y = 0; y < mask->height; ++y) memcpy(Row(*mask, y), Row(*out, y), static_cast<size_t>(mask->width));
  vfvideomskd_ReleaseImg(mem, &out);
  return VMSK_OK;
}

// Guesses the undecided part of the current mask from the previous one, moved sideways into place.
// The caller owns the returned image, created with mem. Null means bad arguments or a failed
// allocation or erosion; an empty previous mask gives an all-zero image instead.
MyImg* vfvideomskd__GetProbalMask_byPre(MMemMgr mem, const Rect* rect, const MyImg* prevMask,
                                        const MyImg* curMask) {
  if (!rect || !NotEmpty(prevMask) || !vmsk::IsByteImage(curMask)) return nullptr;
  const MyImg& prev = *prevMask;
  const MyImg& cur = *curMask;
  MyImg* out = vfvideomskd_CreateImg(mem, cur.width, cur.height, 8, 1);
  if (!out) return nullptr;
  Clear(*out);
  int64_t sx = 0, n = 0;
  for (int32_t y = 0; y < prev.height; ++y) {
    const uint8_t* p = Row(prev, y);
    for (int32_t x = 0; x < prev.width; ++x) {
      if (p[x]) sx += x, ++n;
    }
  }
  if (n == 0) return out;
  Rect b{};
  vfvideomskd_Get_BoundRect(curMask, &b);
  // Adding dx turns a current column into a previous one. A previous mean of 120 against a box
  // centre of 100 gives 20, so column 95 reads column 115. Rows are not shifted.
  const int64_t dx = sx / n - (static_cast<int64_t>(b.left) + b.right) / 2;
  const int32_t y0 = std::max(b.top, rect->top), y1 = std::min(b.bottom, rect->bottom);
  for (int32_t y = std::max(y0, 0); y < std::min(y1, cur.height); ++y) {
    const uint8_t* c = Row(cur, y);
    uint8_t* o = Row(*out, y);
    for (int32_t x = b.left; x < b.right; ++x) {
      if (c[x] < 255) o[x] = ClampedAt(prev, x + dx, y);
    }
  }
  MyImg* eroded = vfvideomskd_CopyImg(mem, prevMask);
  if (!eroded || vfvideomskd_Erosion_cross(mem, eroded, 5) != VMSK_OK) {
    vfvideomskd_ReleaseImg(mem, &eroded);
    vfvideomskd_ReleaseImg(mem, &out);
    return nullptr;
  }
  for (int32_t y = 0; y < cur.height; ++y) {
    const uint8_t* c = Row(cur, y);
    uint8_t* o = Row(*out, y);
    for (int32_t x = 0; x < cur.width; ++x) {
      // This pass covers the whole image, not just the box: where current mask and output are both
      // 0 but the previous mask stays solid after erosion, the pixel becomes 128. It must follow
      // the first pass, whose non-zero values it leaves alone.
      if (!c[x] && !o[x] && ClampedAt(*eroded, x + dx, y) == 255) o[x] = 128;
    }
  }
  vfvideomskd_ReleaseImg(mem, &eroded);
  return out;
}

// Starts the new region from the previous mask, which is copied, shrunk and then freed of colour
// outliers. The outlier test takes YUV, hence the temporary conversion.
int32_t vfvideomskd_GetInitRegionByPre(MMemMgr mem, const MyImg* img, const MyImg* prevMask, MyImg* outMask) {
  if (!img || !prevMask || !outMask || !img->data || !prevMask->data || !outMask->data) return VMSK_ERR_NULL;
  if (!Fits(img, prevMask) || !Fits(img, outMask)) return VMSK_ERR_BAD_VALUE;
  MyImg* yuv = vfvideomskd_CreateImg(mem, img->width, img->height, 8, 3);
  if (!yuv) return VMSK_ERR_NO_MEMORY;
  RT31BGRIMG2YUV(img->data, img->rowBytes, yuv->data, yuv->rowBytes, img->width, img->height);
  for (int32_t y = 0; y < img->height; ++y) {
    memcpy(Row(*outMask, y), Row(*prevMask, y), static_cast<size_t>(img->width));
  }
  int32_t rc = vfvideomskd_Erosion_cross(mem, outMask, 2);
  if (rc == VMSK_OK) rc = vfvideomskd_RemoveReg_byGauss_YUV(yuv, outMask, 2);
  // Losing the whole region is not an error, so VMSK_OK does not promise any pixel in outMask.
  if (rc == VMSK_ERR_EMPTY_REGION) rc = VMSK_OK;
  vfvideomskd_ReleaseImg(mem, &yuv);
  return rc;
}

// Puts back pieces that the previous mask had and the current one lost. The masks are aligned by
// their centres, the losses are labelled, and only small pieces within the current bounds are set
// to 255.
int32_t vfvideomskd_ModifyMaskByPreMask(MMemMgr mem, const MyImg* prevMask, MyImg* curMask) {
  if (!prevMask || !curMask || !prevMask->data || !curMask->data) return VMSK_ERR_NULL;
  if (!NotEmpty(prevMask) || !vmsk::IsByteImage(curMask)) return VMSK_ERR_BAD_VALUE;
  int32_t px = -1, py = -1, cx = -1, cy = -1;
  vfvideomskd_GetMaskCenter(prevMask, 255, &px, &py);
  vfvideomskd_GetMaskCenter(curMask, 255, &cx, &cy);
  // The centres start at -1; if either mask yields none, there is nothing to align by and the
  // current mask stays as it is.
  if (px < 0 || py < 0 || cx < 0 || cy < 0) return VMSK_OK;
  const int32_t W = curMask->width, H = curMask->height;
  MyImg* loss = vfvideomskd_CreateImg(mem, W, H, 8, 1);
  MyImg* loss32 = vfvideomskd_CreateImg(mem, W, H, 32, 1);
  MyImg* labels = vfvideomskd_CreateImg(mem, W, H, 32, 1);
  int32_t rc = loss && loss32 && labels ? VMSK_OK : VMSK_ERR_NO_MEMORY;
  LabelRegion* regions = nullptr;
  int32_t count = 0;
  if (rc == VMSK_OK) {
    const int64_t dx = px - cx, dy = py - cy;
    for (int32_t y = 0; y < H; ++y) {
      const uint8_t* c = Row(*curMask, y);
      uint8_t* l = Row(*loss, y);
      for (int32_t x = 0; x < W; ++x) {
        // Only losses count: previous 255 against current 100 gives 155, the reverse gives 0.
        const int32_t d = ClampedAt(*prevMask, x + dx, y + dy) - c[x];
        l[x] = static_cast<uint8_t>(d > 0 ? d : 0);
      }
    }
    rc = vfvideomskd_Line_Erase2(loss, 5);
  }
  if (rc == VMSK_OK) {
    vfvideomskd_U1to_I32(loss, loss32);
    count = vfvideomskd_Connectivity_labeling2(mem, loss32, 0, labels, &regions);
    rc = count < 0 ? count : VMSK_OK;
  }
  if (rc == VMSK_OK && regions) {
    Rect b{};
    vfvideomskd_Get_BoundRect(curMask, &b);
    const int64_t limit = (static_cast<int64_t>(b.bottom) - b.top) * (static_cast<int64_t>(b.right) - b.left) / 5;
    for (int32_t i = 0; i < count; ++i) {
      const LabelRegion& r = regions[i];
      // Sideways a piece may stick out by 4 columns, but it must lie strictly between the top and
      // bottom of the box, so the mask grows neither up nor down. For a 100 x 50 box its area must
      // be below 1000.
      const bool restore = r.area < limit && r.left >= b.left - 4 && r.right <= b.right + 4 && r.top > b.top &&
                           r.bottom < b.bottom;
      if (!restore) continue;
      for (int32_t y = std::max(r.top, 0); y <= std::min(r.bottom, H - 1); ++y) {
        const int32_t* lab = vmsk::Row32(*labels, y);
        uint8_t* c = Row(*curMask, y);
        for (int32_t x = std::max(r.left, 0); x <= std::min(r.right, W - 1); ++x) {
          // Boxes of different pieces can overlap; the label keeps a rejected piece from being
          // filled along with an accepted one.
          if (lab[x] == r.label) c[x] = 255;
        }
      }
    }
  }
  MMemFree(mem, regions);
  vfvideomskd_ReleaseImg(mem, &labels);
  vfvideomskd_ReleaseImg(mem, &loss32);
  vfvideomskd_ReleaseImg(mem, &loss);
  return rc;
}

int32_t vfvideomskd_InitRegion_By95pts(MMemMgr mem, const MyImg* img, MyImg* mask, const Point* points95,
                                       Rect* outRect) {
  if (!img || !mask || !points95 || !outRect || !img->data || !mask->data) return VMSK_ERR_NULL;
  if (!Fits(img, mask)) return VMSK_ERR_BAD_VALUE;
  // The jaw points are pulled together on a copy: the caller's outline stays as it was.
  Point* p = static_cast<Point*>(MMemAlloc(mem, 19 * sizeof(Point)));
  if (!p) return VMSK_ERR_NO_MEMORY;
  memcpy(p, points95, 19 * sizeof(Point));
  for (int32_t k = 0; k <= 8; ++k) {
    // Point k and its mirror 18 - k each move a twentieth of their distance, which narrows the
    // outline by about a tenth: x = 100 and 300 become 110 and 290. Point 9 has no partner and
    // stays.
    const int32_t d = static_cast<int32_t>((static_cast<int64_t>(p[18 - k].x) - p[k].x) / 20);
    p[k].x += d;
    p[18 - k].x -= d;
  }
  *outRect = Rect{p[1].x, p[1].y, p[17].x, p[9].y};
  Clear(*mask);
  const int32_t x0 = std::max(p[1].x, 0), x1 = std::min(p[17].x, mask->width);
  for (int32_t x = x0; x < x1; ++x) {
    const int32_t edge = OutlineY(p, x);
    // The outline gives one height per column, so columns are filled one at a time; row p[9].y
    // itself is excluded.
    FillWhere(*mask, x, x + 1, p[1].y, p[9].y, [&](int32_t, int32_t y) { return y <= edge; });
  }
  MMemFree(mem, p);
  return CleanByGauss(img, mask);
}

int32_t vfvideomskd_InitRegion_By16pts(const MyImg* img, MyImg* mask, const Rect* faceRect,
                                       const Point* points16, Rect* outRect) {
  if (!img || !mask || !faceRect || !points16 || !outRect || !img->data || !mask->data) return VMSK_ERR_NULL;
  if (!Fits(img, mask)) return VMSK_ERR_BAD_VALUE;
  const Rect& f = *faceRect;
  if (f.left < 0 || f.left >= f.right || f.right >= img->width || f.top < 0 || f.top >= f.bottom ||
      f.bottom >= img->height) {
    return VMSK_ERR_BAD_VALUE;
  }
  const Point* p = points16;
  auto ordered = [](int64_t a, int64_t b, int64_t* lo, int64_t* hi) { *lo = std::min(a, b), *hi = std::max(a, b); };
  int64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  // Both sides move inwards by a fifth: p[0].x = 100 and p[3].x = 150 give 110, p[7].x = 250 and
  // p[4].x = 200 give 240. Sorting the ends allows for mirrored points.
  ordered(static_cast<int64_t>(p[0].x) + (static_cast<int64_t>(p[3].x) - p[0].x) / 5,
          static_cast<int64_t>(p[7].x) - (static_cast<int64_t>(p[7].x) - p[4].x) / 5, &c0, &c1);
  ordered(static_cast<int64_t>(p[3].y) + (static_cast<int64_t>(p[3].y) - p[2].y) / 3, p[15].y, &r0, &r1);
  Clear(*mask);
  const auto all = [](int32_t, int32_t) { return true; };
  FillWhere(*mask, c0, c1 + 1, r0, r1 + 1, all);
  const int32_t firstRow = Sat(r0);
  // The cap under the mouth, a parabola through the chin.
  const int64_t x14 = p[14].x, y14 = p[14].y;
  // The nearer side point sets the half-width, less a sixth of p[3].x - p[0].x: distances of 60
  // and 50 with a span of 48 give 42. A negative result makes the fill below empty.
  const int64_t half = llabs(std::min<int64_t>(p[13].x - x14, x14 - p[12].x)) -
                       (static_cast<int64_t>(p[3].x) - p[0].x) / 6;
  // Beyond 2^30 the squared half-width exceeds any numerator: the quotient is 0.
  const int64_t a =
      llabs(half) > (1LL << 30) ? 0 : (static_cast<int64_t>(p[15].y) - y14) * 4096 / (half * half + 1);
  // On the axis the fill reaches down to y14, excluded; towards dx = half it ends near p[15].y.
  FillWhere(*mask, x14 - half, x14 + half + 1, static_cast<int64_t>(p[3].y) + (static_cast<int64_t>(p[3].y) - p[2].y) / 2,
            y14,
            [&](int32_t x, int32_t y) {
              const long double dx = static_cast<long double>(x - x14);
              return static_cast<long double>((y - y14) * 4096) <= static_cast<long double>(a) * dx * dx;
            });
  *outRect = Rect{Sat(x14 - half), firstRow, Sat(x14 + half + 1), Sat(y14)};
  return CleanByGauss(img, mask);
}

// Grows the region into nearby rectangles where the colour is close to its own. The colour model
// is taken once before growing, so added pixels do not shift it, and pixels already set are never
// cleared. The area below is grown with the looser factor 3.
int32_t vfvideomskd_Extend_InitRegion(const MyImg* img, MyImg* mask, const Rect* faceRect,
                                      const Rect* regionRect, int32_t pointCount, const Point* points) {
  if (!img || !mask || !faceRect || !regionRect || !img->data || !mask->data) return VMSK_ERR_NULL;
  if ((pointCount == 16 || pointCount == 95) && !points) return VMSK_ERR_NULL;
  if (!Fits(img, mask)) return VMSK_ERR_BAD_VALUE;
  int32_t g[6];
  // Without a region there is no colour model to grow by.
  if (vfvideomskd_Region_Gaussian_BGR(img, mask, 255, g) != VMSK_OK) return VMSK_OK;
  const int32_t H = img->height;
  const Rect& r = *regionRect;
  const int32_t h = static_cast<int32_t>(std::min<int64_t>(
      std::max<int64_t>(static_cast<int64_t>(faceRect->bottom) - faceRect->top, 0), H));
  auto grow = [&](int64_t x0, int64_t x1, int64_t y0, int64_t y1, int32_t k1) {
    // Squared differences are compared with multiples of g[3] to g[5]: g[3] = 50 allows
    // differences up to 17, as 289 < 300. A value of 0 lets nothing through, because the test is
    // strict.
    const int64_t t0 = 6LL * g[3], t1 = static_cast<int64_t>(k1) * g[4], t2 = static_cast<int64_t>(k1) * g[5];
    FillWhere(*mask, x0, x1, y0, y1, [&](int32_t x, int32_t y) {
      const uint8_t* c = Row(*img, y) + 3 * x;
      const int64_t d0 = c[0] - g[0], d1 = c[1] - g[1], d2 = c[2] - g[2];
      return d0 * d0 < t0 && d1 * d1 < t1 && d2 * d2 < t2;
    });
  };
  const int64_t belowEnd = std::min<int64_t>(static_cast<int64_t>(r.bottom) + h, H - 1);
  grow(r.left, r.right, r.bottom, belowEnd, 3);
  const Point* p = points;
  if (pointCount == 0) {
    grow(r.left, r.right, std::max<int64_t>(static_cast<int64_t>(faceRect->top) - h / 5, 0), r.top, 2);
  } else if (pointCount == 16) {
    // The start lies 1.5 times the drop from p[2] to p[3] above p[2]: rows 100 and 120 give 70.
    const float rise = 1.5f * (static_cast<float>(p[3].y) - static_cast<float>(p[2].y));
    grow((static_cast<int64_t>(p[1].x) + p[2].x) / 2, (static_cast<int64_t>(p[5].x) + p[6].x) / 2,
         std::max<int64_t>(Sat(static_cast<float>(p[2].y) - rise), 0), p[3].y, 2);
  } else if (pointCount == 95) {
    // Mirrors p[45] at p[21]: rows 100 and 80 give 60 as the upper end, held at row 0 or below it.
    grow(p[20].x, p[33].x, std::max<int64_t>(2LL * p[21].y - p[45].y, 0), p[64].y, 2);
  } else {
    grow(r.left, r.right, r.bottom, belowEnd, 2);
  }
  return VMSK_OK;
}

}  // extern "C"
