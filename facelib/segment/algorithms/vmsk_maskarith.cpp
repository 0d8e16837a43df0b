// Mask arithmetic, run filters and mask geometry.
#include "vmsk_maskarith.h"

#include "vmsk_image.h"
#include "vmsk_layout.h"

namespace {

using vmsk::Row;

// Applies f to two equally sized byte images; a null image or any size mismatch gives
// VMSK_ERR_BAD_VALUE before a pixel is written. f receives the bytes widened to int32_t, so it
// sees negative differences and sums above 255 and must bring them back to a byte itself. Each
// pixel is read before its own position is written, so dst may be a or b.
template <typename F>
int32_t PixelWise(const MyImg* a, const MyImg* b, MyImg* dst, F f) {
  if (!vmsk::IsByteImage(a) || !vmsk::IsByteImage(b) || !vmsk::IsByteImage(dst) ||
      !vmsk::SameSize(*a, *b) || !vmsk::SameSize(*a, *dst)) {
    return VMSK_ERR_BAD_VALUE;
  }
  for (int32_t y = 0; y < a->height; ++y) {
    const uint8_t* pa = Row(*a, y);
    const uint8_t* pb = Row(*b, y);
    uint8_t* d = Row(*dst, y);
    for (int32_t x = 0; x < a->width; ++x) d[x] = static_cast<uint8_t>(f(pa[x], pb[x]));
  }
  return VMSK_OK;
}

// Clears runs of 255 shorter than m between columns x0 and x1 of row `from`
// into row `to`.
void EraseShortRuns(const uint8_t* from, uint8_t* to, int32_t width, int32_t m) {
  // The whole run is measured before anything is written and x then jumps past it, so from and to
  // may be the same row. A run exactly m long stays, and m of 1 or less erases nothing.
  for (int32_t x = 0; x < width;) {
    if (from[x] != 255) {
      ++x;
      continue;
    }
    int32_t end = x;
    while (end < width && from[end] == 255) ++end;
    if (end - x < m) {
      for (int32_t k = x; k < end; ++k) to[k] = 0;
    }
    x = end;
  }
}

// Distance from the first to the last 255, gaps included, so one less than the columns covered. A
// row with a single 255 gives 0, just like an empty row.
int32_t Span(const uint8_t* row, int32_t width) {
  int32_t first = -1, last = -1;
  for (int32_t x = 0; x < width; ++x) {
    if (row[x] == 255) {
      if (first < 0) first = x;
      last = x;
    }
  }
  return first < 0 ? 0 : last - first;
}

// Lets source build the moved mask in a second image while it still reads the old pixels, then
// copies the result back. Pixels that source skips keep what vfvideomskd_CreateImg put there,
// which the callers rely on being 0. If that image can't be created, the mask is unchanged.
template <typename F>
int32_t Remap(MMemMgr mem, MyImg* mask, F source) {
  MyImg* work = vfvideomskd_CreateImg(mem, mask->width, mask->height, 8, 1);
  if (!work) return VMSK_ERR_NO_MEMORY;
  source(*work);
  for (int32_t y = 0; y < mask->height; ++y) MMemCpy(Row(*mask, y), Row(*work, y), static_cast<uint32_t>(mask->width));
  vfvideomskd_ReleaseImg(mem, &work);
  return VMSK_OK;
}

}  // namespace

extern "C" {

// A wrapping difference, not an absolute one: 10 - 20 gives 246.
int32_t vfvideomskd_ImgAbstract(const MyImg* a, const MyImg* b, MyImg* dst) {
  return PixelWise(a, b, dst, [](int32_t p, int32_t q) { return (p - q) & 0xFF; });
}

int32_t vfvideomskd_ImgAdd(const MyImg* a, const MyImg* b, MyImg* dst) {
  return PixelWise(a, b, dst, [](int32_t p, int32_t q) { return (p + q) & 0xFF; });
}

// The minimum acts as a logical AND on 0/255 masks and keeps the weaker value on soft ones.
int32_t vfvideomskd_ImgIntersect(const MyImg* a, const MyImg* b, MyImg* dst) {
  return PixelWise(a, b, dst, [](int32_t p, int32_t q) { return p < q ? p : q; });
}

int32_t vfvideomskd_Line_Erase_X(MyImg* mask, const Rect* rect, int32_t m) {
  if (!mask || !rect || !mask->data) return VMSK_ERR_NULL;
  if (!vmsk::IsByteImage(mask)) return VMSK_ERR_BAD_VALUE;
  for (int32_t y = 0; y < mask->height; ++y) EraseShortRuns(Row(*mask, y), Row(*mask, y), mask->width, m);
  return VMSK_OK;
}

// Works down each column on its own. A null face or an unsuitable mask is left alone and still
// returns VMSK_OK.
int32_t vfvideomskd_Hollow_Fill(MyImg* mask, const Rect* face) {
  if (!vmsk::IsByteImage(mask) || !face) return VMSK_OK;
  const int32_t w = face->right - face->left, h = face->bottom - face->top;
  // Stays unclamped because the nine-row offset below counts from it: with top -40 and height 140
  // it is -23, so a gap can open at row 0 already.
  const int32_t band = face->top + h / 8;
  const int32_t x0 = face->left + w / 10 < 0 ? 0 : face->left + w / 10;
  const int32_t x1 = face->right - w / 10 < mask->width ? face->right - w / 10 : mask->width;
  const int32_t y0 = band < 0 ? 0 : band;
  const int32_t y1 = face->bottom - h / 2 < mask->height ? face->bottom - h / 2 : mask->height;
  for (int32_t x = x0; x < x1; ++x) {
    bool open = false;
    int32_t s = 0, v = 0;
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t p = Row(*mask, y)[x];
      if (!open) {
        // Dark pixels in the first nine band rows never open a gap, so one that began there is
        // filled only from the ninth row on. Exactly 128 neither opens nor closes a gap.
        if (p < 128 && y - band >= 9) {
          open = true;
          s = y;
          v = Row(*mask, s - 2 < 0 ? 0 : s - 2)[x];
        }
        continue;
      }
      if (p <= 128) continue;
      // The gap becomes a ramp from the closing value toward the reference.
      const int32_t e = y;
      // The closing row lies below the opening row, so the divisor is at least 1. With v = 0, p =
      // 200, s = 19 and e = 25 the slope is -33.3, and rows 24 up to 19 become 200, 166, 133, 100,
      // 66, 33. A gap that doesn't close within the band is never written.
      const float slope = static_cast<float>(v - p) / static_cast<float>(e - s);
      for (int32_t j = 0; j <= e - s - 1; ++j) {
        Row(*mask, e - 1 - j)[x] = static_cast<uint8_t>(static_cast<uint32_t>(static_cast<float>(p) + j * slope));
      }
      open = false;
    }
  }
  return VMSK_OK;
}

// Copies the mask, walks up from an eighth of the face height to find where the shape suddenly
// widens, clears the rows above that point, then removes short runs near the top. Spans and runs
// are measured on mask, so clearing out doesn't affect them.
int32_t vfvideomskd_Shape_filter(const MyImg* mask, const Rect* face, MyImg* out) {
  if (!mask || !face || !out) return VMSK_ERR_BAD_VALUE;
  if (!vmsk::IsByteImage(mask) || !vmsk::IsByteImage(out) || !vmsk::SameSize(*mask, *out)) {
    return VMSK_ERR_BAD_VALUE;
  }
  const int32_t W = mask->width, H = mask->height;
  const int32_t w = face->right - face->left, h = face->bottom - face->top;
  for (int32_t y = 0; y < H; ++y) MMemCpy(Row(*out, y), Row(*mask, y), static_cast<uint32_t>(W));
  // Starting both at W keeps the first two sampled rows from triggering a stop. With stop left at
  // 0 no row is cleared.
  int32_t prev = W, prev2 = W, stop = 0;
  int32_t start = face->top + h / 8;
  if (start > H - 1) start = H - 1;
  for (int32_t y = start; y >= 0; y -= 2) {
    const int32_t span = Span(Row(*mask, y), W);
    // Stops on two successive widenings of more than one column, or on a span more than twice that
    // of two samples earlier plus two. Spans 10, 12, 14 stop at the 14; after 10, 10 a 22 passes
    // and a 23 stops.
    if ((span > prev + 1 && prev2 + 1 < prev) || span > 2 * (prev2 + 1)) {
      stop = y;
      break;
    }
    prev2 = prev;
    prev = span;
  }
  for (int32_t y = 0; y < stop; ++y) MMemSet(Row(*out, y), 0, static_cast<uint32_t>(W));
  const int32_t last = face->top + h / 10 < H - 1 ? face->top + h / 10 : H - 1;
  for (int32_t y = 0; y <= last; ++y) EraseShortRuns(Row(*mask, y), Row(*out, y), W, w / 6);
  return VMSK_OK;
}

// Aligns both images at the top left and crops or pads; nothing is scaled.
int32_t vfvideomskd_MakeSameSize(MyImg* dst, const MyImg* src, uint8_t fill) {
  if (!dst || !src || !dst->data || !src->data) return VMSK_ERR_NULL;
  if (dst->channels != src->channels) return VMSK_ERR_BAD_VALUE;
  if (!vmsk::IsByteImage(dst) || !vmsk::IsByteImage(src)) return VMSK_ERR_BAD_VALUE;
  for (int32_t y = 0; y < dst->height; ++y) {
    uint8_t* d = Row(*dst, y);
    for (int32_t x = 0; x < dst->width; ++x) {
      d[x] = (y < src->height && x < src->width) ? Row(*src, y)[x] : fill;
    }
  }
  return VMSK_OK;
}

int32_t vfvideomskd_TranformMsk(MMemMgr mem, MyImg* mask, const Point* centre, int32_t dx, int32_t dy,
                                float scale) {
  if (!mask || !centre || !mask->data) return VMSK_ERR_NULL;
  if (!vmsk::IsByteImage(mask) || !(scale > 0.0f)) return VMSK_ERR_BAD_VALUE;
  // Inverse scale in 16.16 fixed point, since each destination pixel looks up its source: scale 2
  // gives 32768. The right shift rounds toward minus infinity, so about centre 10 both columns 6
  // and 7 read column 8.
  const int64_t inv = static_cast<int64_t>(65536.0f / scale);
  const int32_t cx = centre->x, cy = centre->y;
  return Remap(mem, mask, [&](MyImg& work) {
    for (int32_t y = 0; y < mask->height; ++y) {
      const int64_t sy = cy + (((static_cast<int64_t>(y) - cy - dy) * inv) >> 16);
      if (sy < 0) continue;
      // Source rows never decrease as y grows, so no later row can map inside again.
      if (sy >= mask->height) break;
      const uint8_t* s = Row(*mask, static_cast<int32_t>(sy));
      uint8_t* d = Row(work, y);
      for (int32_t x = 0; x < mask->width; ++x) {
        const int64_t sx = cx + (((static_cast<int64_t>(x) - cx - dx) * inv) >> 16);
        if (sx >= 0 && sx < mask->width) d[x] = s[sx];
      }
    }
  });
}

int32_t vfvideomskd_TranslateMsk(MMemMgr mem, MyImg* mask, int32_t dx, int32_t dy) {
  if (!mask || !mask->data) return VMSK_ERR_NULL;
  if (!vmsk::IsByteImage(mask)) return VMSK_ERR_BAD_VALUE;
  return Remap(mem, mask, [&](MyImg& work) {
    for (int32_t y = 0; y < mask->height; ++y) {
      const int64_t sy = static_cast<int64_t>(y) - dy;
      if (sy < 0 || sy >= mask->height) continue;
      for (int32_t x = 0; x < mask->width; ++x) {
        const int64_t sx = static_cast<int64_t>(x) - dx;
        if (sx >= 0 && sx < mask->width) Row(work, y)[x] = Row(*mask, static_cast<int32_t>(sy))[sx];
      }
    }
  });
}

int32_t vfvideomskd_Get_BoundRect(const MyImg* mask, Rect* rect) {
  if (!mask || !rect || !mask->data) return VMSK_ERR_NULL;
  if (!vmsk::IsByteImage(mask)) return VMSK_ERR_BAD_VALUE;
  // Starts inverted so that the first non-zero pixel pulls in the sides. The four tests are
  // independent because one pixel may set several sides.
  Rect r{mask->width - 1, mask->height - 1, 0, 0};
  for (int32_t y = 0; y < mask->height; ++y) {
    const uint8_t* m = Row(*mask, y);
    for (int32_t x = 0; x < mask->width; ++x) {
      if (!m[x]) continue;
      if (x < r.left) r.left = x;
      if (x > r.right) r.right = x;
      if (y < r.top) r.top = y;
      if (y > r.bottom) r.bottom = y;
    }
  }
  *rect = r;
  return VMSK_OK;
}

// Averages the positions of pixels exactly equal to value, dropping the fraction: columns 12, 6
// and 1 give 19 / 3 = 6. With no match both outputs are -1 and the result is still VMSK_OK.
int32_t vfvideomskd_GetMaskCenter(const MyImg* mask, int32_t value, int32_t* x, int32_t* y) {
  if (!mask || !x || !y || !mask->data) return VMSK_ERR_NULL;
  if (!vmsk::IsByteImage(mask)) return VMSK_ERR_BAD_VALUE;
  int64_t sx = 0, sy = 0, n = 0;
  for (int32_t v = 0; v < mask->height; ++v) {
    const uint8_t* m = Row(*mask, v);
    for (int32_t u = 0; u < mask->width; ++u) {
      if (m[u] == value) sx += u, sy += v, ++n;
    }
  }
  *x = n ? static_cast<int32_t>(sx / n) : -1;
  *y = n ? static_cast<int32_t>(sy / n) : -1;
  return VMSK_OK;
}

}  // extern "C"
