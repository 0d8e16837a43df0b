// Face-mask moves, smoothing, flag clearing and connected regions.
#include "fmask_regions.h"

#include <string.h>

#include "rt31_arith.h"
#include "rt31_rect.h"
#include "rt31_types.h"

namespace {

// Cuts connected regions out of 8-bit weight masks and softens or unflags such masks. The move and
// the catch both flood-fill over four neighbours with an explicit stack, copy each visited pixel
// to dst and grow dst->rcMask around it. The move erases visited pixels from a private copy, so
// src stays as it was. The catch instead sets bit 0 in src itself, which is how later calls skip
// regions already handed out, until RT31ClearMaskFlag removes the bit.
uint8_t* At(const ImgMask& m, int32_t x, int32_t y) { return m.pData + static_cast<intptr_t>(y) * m.lPitch + x; }
// Region points are 16-bit: masks stay below 32768 pixels on a side.
bool Usable(const ImgMask* m) {
  return m && m->pData && m->lWidth > 0 && m->lHeight > 0 && m->lPitch >= m->lWidth && m->lWidth < 32768 &&
         m->lHeight < 32768;
}
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

struct Pt {
  int16_t x, y;
};

// Treats right and bottom as inclusive, so both fills add 1 to them once the walk ends.
void Widen(Rect* r, int32_t x, int32_t y) {
  r->left = Min(r->left, x);
  r->top = Min(r->top, y);
  r->right = Max(r->right, x);
  r->bottom = Max(r->bottom, y);
}

}  // namespace

extern "C" {

// Filters src into a copy, then scans the face's central ellipse for seeds and floods from each
// one. A region needs just one pixel in the ellipse to be moved, along with its connected part
// inside the wider circle.
int32_t RT31MoveFaceMask(MMemMgr mem, const ImgMask* src, ImgMask* dst, const Rect* rect) {
  if (!Usable(src) || !Usable(dst) || !rect) return RT31_ERR_PARAM;
  if (src->lWidth != dst->lWidth || src->lHeight != dst->lHeight) return RT31_ERR_PARAM;
  const int32_t W = src->lWidth, H = src->lHeight;
  // A caller's corners far outside the mask are brought near it: the regions
  // looked at lie inside the mask anyway, and the ellipse sums must not overflow.
  const int32_t L = Clamp(rect->left, -4 * W, 4 * W), T = Clamp(rect->top, -4 * H, 4 * H);
  const int32_t R = Clamp(rect->right, -4 * W, 4 * W), B = Clamp(rect->bottom, -4 * H, 4 * H);
  // The half-axes are halved again for the ellipse, while the circle uses r in full: a 40 x 40
  // face gives r = 20, a circle radius of about 28 and ellipse half-axes of 10.
  const int64_t hw = (R - L) / 2, hh = (B - T) / 2, r = hw > hh ? hw : hh;
  const int64_t cx = (L + R) / 2, cy = (T + B) / 2;
  ImgMask copy{};
  if (RT31MaskCreate(mem, &copy, W, H) != RT31_OK) return -201;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const int64_t dx = x - cx, dy = y - cy;
      const uint8_t v = *At(*src, x, y);
      *At(copy, x, y) = (dx * dx + dy * dy > 2 * r * r || v <= 14) ? 0 : v;
    }
  }
  RT31MaskSet(dst, 0);
  // Starts as an empty rectangle at the centre. It is still empty at the end if nothing was moved,
  // which gives -1003; otherwise the result also spans the centre.
  dst->rcMask = Rect{static_cast<int32_t>(cx), static_cast<int32_t>(cy), static_cast<int32_t>(cx),
                     static_cast<int32_t>(cy)};
  const int64_t a2 = (hw / 2) * (hw / 2), b2 = (hh / 2) * (hh / 2);
  // A side under 4 pixels halves twice to 0 (3 / 2 = 1, 1 / 2 = 0) and would divide by zero below.
  // The result is 0 with dst blank.
  if (a2 == 0 || b2 == 0) {
    RT31MaskRelease(mem, &copy);
    return 0;
  }
  int64_t wx, wy, limit;
  // Scales the shorter axis up in 1/256 steps to keep the test in integers. With a2 = 100 and b2 =
  // 400, wx is 1024 and limit 102400, so dx = 9 (82944) is inside and dx = 10 is not.
  if (a2 < b2) {
    wx = 256 * b2 / a2, wy = 256, limit = 256 * b2;
  } else {
    wx = 256, wy = 256 * a2 / b2, limit = 256 * a2;
  }
  const int64_t capacity = static_cast<int64_t>(W) * H / 4;
  for (int32_t y = Max(T, 0); y < Min(B, H); ++y) {
    for (int32_t x = Max(L, 0); x < Min(R, W); ++x) {
      const int64_t dx = x - cx, dy = y - cy;
      const __int128 e = static_cast<__int128>(wx) * dx * dx + static_cast<__int128>(wy) * dy * dy;
      if (e >= limit || *At(copy, x, y) == 0 || *At(*dst, x, y) != 0) continue;
      Rect box{x, y, x, y};
      Pt* stack = capacity > 0 ? static_cast<Pt*>(MMemAlloc(mem, static_cast<uint32_t>(capacity * sizeof(Pt)))) : nullptr;
      if (!stack) {
        box = Rect{0, 0, 0, 0};
      } else {
        int64_t n = 0;
        stack[n++] = Pt{static_cast<int16_t>(x), static_cast<int16_t>(y)};
        while (n > 0) {
          const Pt p = stack[--n];
          uint8_t* c = At(copy, p.x, p.y);
          // Pixels are erased when popped, not when pushed, so one may be stacked by several
          // neighbours; the later copies end here.
          if (*c == 0) continue;
          *At(*dst, p.x, p.y) = *c;
          *c = 0;
          Widen(&box, p.x, p.y);
          const Pt next[4] = {{static_cast<int16_t>(p.x - 1), p.y}, {static_cast<int16_t>(p.x + 1), p.y},
                              {p.x, static_cast<int16_t>(p.y - 1)}, {p.x, static_cast<int16_t>(p.y + 1)}};
          for (const Pt& q : next) {
            // Keeps the stack within its allocation. Neighbours dropped here stay in the copy and
            // move only if another pixel pushes them or the scan seeds them, so the push order
            // affects the result.
            if (n >= capacity - 4) break;
            if (q.x < 0 || q.y < 0 || q.x >= W || q.y >= H || *At(copy, q.x, q.y) == 0) continue;
            stack[n++] = q;
          }
        }
        MMemFree(mem, stack);
        box.right += 1;
        box.bottom += 1;
      }
      Rect& u = dst->rcMask;
      u = Rect{Min(u.left, box.left), Min(u.top, box.top), Max(u.right, box.right), Max(u.bottom, box.bottom)};
    }
  }
  RT31MaskRelease(mem, &copy);
  const Rect& u = dst->rcMask;
  return (u.right <= u.left || u.bottom <= u.top) ? -1003 : 0;
}

// Works in place when both masks share a buffer, and then starts from dst's own rcMask. The
// rectangle grows by k / 2 per side, because smoothing spreads the edge outward.
int32_t RT31SmoothMask(MMemMgr mem, const ImgMask* src, ImgMask* dst, int32_t k) {
  if (!Usable(src) || !Usable(dst)) return RT31_ERR_PARAM;
  if (src != dst && src->pData != dst->pData) {
    if (RT31MaskCpy(src, dst) != RT31_OK) return RT31_ERR_PARAM;
  }
  Rect& r = dst->rcMask;
  r = Rect{r.left - k / 2, r.top - k / 2, r.right + k / 2, r.bottom + k / 2};
  RT31RectTrim(&r, 0, 0, dst->lWidth, dst->lHeight);
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  // A window that doesn't fit the block skips the smoothing, yet the copy and the widened rcMask
  // remain.
  if (k < 1 || k >= w || k >= h) return 0;
  uint8_t* block = At(*dst, r.left, r.top);
  return RT31SmoothBlock(mem, block, dst->lPitch, RT31_TYPE_U8, block, dst->lPitch, RT31_TYPE_U8, w, h, k);
}

// Covers the same 4-pixel margin the catch may flag, so rcMask must be unchanged since the
// catches. Bit 0 is cleared whatever set it: 101 becomes 100.
void RT31ClearMaskFlag(ImgMask* mask) {
  if (!Usable(mask)) return;
  const Rect& r = mask->rcMask;
  if (r.right <= r.left || r.bottom <= r.top) return;
  for (int32_t y = Max(r.top - 4, 0); y < Min(r.bottom + 4, mask->lHeight); ++y) {
    for (int32_t x = Max(r.left - 4, 0); x < Min(r.right + 4, mask->lWidth); ++x) *At(*mask, x, y) &= 0xFE;
  }
}

// Call repeatedly with the same src and row until it returns 0. Weights must be even, since an odd
// value counts as already caught. On 0, row, sum and dst are left untouched.
uint32_t RT31CatchEachConnectedMask(MMemMgr mem, ImgMask* src, ImgMask* dst, int32_t* row, int32_t* sum) {
  if (!Usable(src) || !Usable(dst) || !row) return 0;
  if (src->lWidth != dst->lWidth || src->lHeight != dst->lHeight) return 0;
  const int32_t W = src->lWidth, H = src->lHeight;
  const int64_t capacity = static_cast<int64_t>(W + 8) * (H + 8);
  Pt* stack = static_cast<Pt*>(MMemAlloc(mem, static_cast<uint32_t>(capacity * sizeof(Pt))));
  if (!stack) return 0;
  const Rect s = src->rcMask;
  const int32_t x0 = Max(s.left, 0), x1 = Min(s.right, W), yEnd = Min(s.bottom, H);
  int32_t fx = -1, fy = -1;
  // Resumes on the last seed's row rather than the one after, as another region may start there
  // too.
  for (int32_t y = Max(*row, 0); y < yEnd && fx < 0; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const uint8_t v = *At(*src, x, y);
      if (v != 0 && !(v & 1)) {
        fx = x, fy = y;
        break;
      }
    }
  }
  if (fx < 0) {
    MMemFree(mem, stack);
    return 0;
  }
  RT31MaskSet(dst, 0);
  dst->rcMask = Rect{fx, fy, fx, fy};
  const int32_t gx0 = Max(s.left - 4, 0), gy0 = Max(s.top - 4, 0);
  const int32_t gx1 = Min(s.right + 4, W), gy1 = Min(s.bottom + 4, H);
  // Growth may go 4 pixels past rcMask, although seeds come from inside it.
  auto open = [&](int32_t x, int32_t y) {
    if (x < gx0 || y < gy0 || x >= gx1 || y >= gy1) return false;
    const uint8_t v = *At(*src, x, y);
    return v != 0 && !(v & 1);
  };
  uint32_t count = 0;
  int64_t total = 0, n = 0;
  stack[n++] = Pt{static_cast<int16_t>(fx), static_cast<int16_t>(fy)};
  while (n > 0) {
    const Pt p = stack[--n];
    uint8_t* v = At(*src, p.x, p.y);
    // A pixel stacked twice is flagged by its first visit, so it is counted and summed once.
    if (*v == 0 || (*v & 1)) continue;
    // Added before the flag is set, so 25 pixels of 100 give 2500, not 2525.
    total += *v;
    ++count;
    *At(*dst, p.x, p.y) = *v;
    *v |= 1;
    Widen(&dst->rcMask, p.x, p.y);
    const Pt next[4] = {{p.x, static_cast<int16_t>(p.y + 1)}, {static_cast<int16_t>(p.x - 1), p.y},
                        {static_cast<int16_t>(p.x + 1), p.y}, {p.x, static_cast<int16_t>(p.y - 1)}};
    for (const Pt& q : next) {
      if (n >= capacity - 4) break;
      if (open(q.x, q.y)) stack[n++] = q;
    }
  }
  Rect& d = dst->rcMask;
  d.right += 1;
  d.bottom += 1;
  // Trims the rectangle but not the pixels: with rcMask ending at 23, a caught pixel in column 24
  // stays in dst outside its rcMask.
  RT31RectTrim(&d, s.left, s.top, s.right, s.bottom);
  *row = fy;
  if (sum) *sum = static_cast<int32_t>(total);
  MMemFree(mem, stack);
  return count;
}

}  // extern "C"
