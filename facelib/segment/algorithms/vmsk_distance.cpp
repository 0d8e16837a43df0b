// Signed distance, point reduction, bands and pixel statistics.
#include "vmsk_distance.h"

#include "vmsk_layout.h"
#include "vmsk_math.h"

namespace {

bool Mask8(const MyImg* m) { return vmsk::IsByteImage(m); }

// The upper test runs first, so a size of 0 or 1 gives 0 for any v. With size 640, 640 becomes 639
// and -2 becomes 0.
int32_t ClampCoord(int32_t v, int32_t size) {
  if (v >= size) return size <= 1 ? 0 : size - 1;
  return v <= 0 ? 0 : v;
}

// Mean position of the pixels equal to value; false when there is none.
bool Centre(const MyImg* mask, int32_t value, Point* c, int64_t* count) {
  int64_t sx = 0, sy = 0, n = 0;
  for (int32_t y = 0; y < mask->height; ++y) {
    const uint8_t* m = vmsk::Row(*mask, y);
    for (int32_t x = 0; x < mask->width; ++x) {
      if (m[x] != value) continue;
      sx += x, sy += y, ++n;
    }
  }
  *count = n;
  // The centre doubles as the signal for an empty region, because the callers still return VMSK_OK
  // and leave their second output unwritten.
  if (n == 0) {
    *c = Point{-1, -1};
    return false;
  }
  *c = Point{static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)};
  return true;
}

bool Colour3(const MyImg* img) { return vmsk::IsByteImage(img) && img->channels >= 3; }
// The row length is checked against out's own channel count, so out may carry more channels than
// are written; the extra ones keep their contents.
bool Stats32(const MyImg* out, const MyImg* img, int32_t channels) {
  return out && out->data && out->bits == 32 && out->channels >= channels && vmsk::SameSize(*out, *img) &&
         out->rowBytes >= 4 * out->channels * out->width;
}

// Sums, per channel, the absolute differences between one centre pixel and the (2r + 1) square of
// img around it. The centre pixel comes from ref when given, otherwise from img itself. A frame r
// pixels wide is never written, since the window would leave the image there.
int32_t Deviation(const MyImg* img, const MyImg* ref, const MyImg* mask, MyImg* out, int32_t r) {
  const MyImg* c = ref ? ref : img;
  // Only c is checked here; img and out have been checked by the callers. The two images may
  // differ in channel count because each is stepped with its own.
  if (!Colour3(c) || !vmsk::SameSize(*c, *img)) return VMSK_ERR_BAD_VALUE;
  if (mask && (!Mask8(mask) || !vmsk::SameSize(*mask, *img))) return VMSK_ERR_BAD_VALUE;
  if (r < 0) return VMSK_ERR_BAD_VALUE;
  const int64_t side = 2 * static_cast<int64_t>(r) + 1;
  // Reciprocal of the window area in 16.16 fixed point, which replaces a division per pixel. Both
  // steps round down: for r = 1, q is 7281, and a sum of 90 gives 655290 >> 16 = 9.
  const int64_t q = 65536 / (side * side);
  for (int32_t y = r; y < img->height - r; ++y) {
    for (int32_t x = r; x < img->width - r; ++x) {
      // Pixels whose mask is not exactly 255 keep whatever out held before.
      if (mask && vmsk::Row(*mask, y)[x] != 255) continue;
      const uint8_t* cp = vmsk::Row(*c, y) + x * c->channels;
      int64_t sum[3] = {0, 0, 0};
      for (int32_t v = y - r; v <= y + r; ++v) {
        const uint8_t* row = vmsk::Row(*img, v);
        for (int32_t u = x - r; u <= x + r; ++u) {
          for (int k = 0; k < 3; ++k) {
            const int32_t d = row[u * img->channels + k] - cp[k];
            sum[k] += d < 0 ? -d : d;
          }
        }
      }
      int32_t* o = vmsk::Row32(*out, y) + x * out->channels;
      // With a mask the raw sum is stored, without one the mean, so the two kinds of result are on
      // different scales.
      for (int k = 0; k < 3; ++k) o[k] = static_cast<int32_t>(mask ? sum[k] : (q * sum[k]) >> 16);
    }
  }
  return VMSK_OK;
}

// Finds pixels equal to v with at least one of the four direct neighbours different, and paints a
// cross with arms of r pixels on each. The ranges must stay r pixels away from every image edge,
// because neither the neighbour reads nor the writes are checked here.
int32_t Band(const ImgMask* src, ImgMask* dst, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
             int32_t r, uint8_t v, uint8_t f) {
  const int32_t p = src->lPitch;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* s = src->pData + static_cast<intptr_t>(y) * p;
    for (int32_t x = x0; x < x1; ++x) {
      if (s[x] != v) continue;
      if (s[x - p] == v && s[x - 1] == v && s[x + 1] == v && s[x + p] == v) continue;
      // The mark is a cross, not a square: r = 2 sets 9 pixels, 5 across and 5 down sharing the
      // middle one.
      for (int32_t k = -r; k <= r; ++k) {
        dst->pData[static_cast<intptr_t>(y) * p + x + k] = f;
        dst->pData[static_cast<intptr_t>(y + k) * p + x] = f;
      }
    }
  }
  return VMSK_OK;
}

int32_t BandChecks(const ImgMask* src, const ImgMask* dst, int32_t r) {
  if (!src || !dst || !src->pData || !dst->pData) return VMSK_ERR_NULL;
  // The strict limits leave at least two rows and columns to scan: r = 2 needs a width of 6, which
  // gives x = 2 and 3.
  if (r <= 0 || src->lWidth <= 2 * r + 1 || src->lHeight <= 2 * r + 1 || src->lPitch < src->lWidth) {
    return VMSK_ERR_BAD_VALUE;
  }
  return VMSK_OK;
}

}  // namespace

extern "C" {

// Seeds the region's boundary with 0, spreads city-block distances in four sweeps, then negates
// the inside. A value outside 0 to 255 matches no pixel.
int32_t vfvideomskd_CalcSignedDistance(const MyImg* mask, MyImg* dist, int32_t value) {
  if (!mask || !dist || !mask->data || !dist->data) return VMSK_ERR_NULL;
  if (!Mask8(mask) || !vmsk::IsInt32Image(dist) || !vmsk::SameSize(*mask, *dist)) return VMSK_ERR_BAD_VALUE;
  const int32_t w = mask->width, h = mask->height;
  auto in = [&](int32_t x, int32_t y) { return vmsk::Row(*mask, y)[x] == value; };
  auto D = [&](int32_t x, int32_t y) -> int32_t& { return vmsk::Row32(*dist, y)[x]; };
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      int32_t d = VMSK_DIST_INF;
      if (in(x, y)) {
        // Pixels on the image border count as boundary at once, which also keeps the neighbour
        // loop from reading outside the image. Diagonal neighbours count too, although distances
        // grow only along rows and columns.
        bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
        for (int dy = -1; dy <= 1 && !edge; ++dy) {
          for (int dx = -1; dx <= 1 && !edge; ++dx) edge = !in(x + dx, y + dy);
        }
        if (edge) d = 0;
      }
      D(x, y) = d;
    }
  }
  // Lowers a pixel to its neighbour's distance plus one when that is smaller; neighbours outside
  // the image are ignored.
  auto relax = [&](int32_t x, int32_t y, int32_t nx, int32_t ny) {
    if (nx < 0 || ny < 0 || nx >= w || ny >= h) return;
    const int32_t n = D(nx, ny);
    if (n < VMSK_DIST_INF && n + 1 < D(x, y)) D(x, y) = n + 1;
  };
  // Each sweep starts at another corner and reuses values it has just updated, so a distance
  // travels the whole way in one sweep. With a single seed at (5, 3), pixel (2, 1) gets 3 + 2 = 5
  // in the last sweep, which runs up and to the left.
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) relax(x, y, x, y - 1), relax(x, y, x - 1, y);
  }
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = w - 1; x >= 0; --x) relax(x, y, x, y - 1), relax(x, y, x + 1, y);
  }
  for (int32_t y = h - 1; y >= 0; --y) {
    for (int32_t x = 0; x < w; ++x) relax(x, y, x, y + 1), relax(x, y, x - 1, y);
  }
  for (int32_t y = h - 1; y >= 0; --y) {
    for (int32_t x = w - 1; x >= 0; --x) relax(x, y, x, y + 1), relax(x, y, x + 1, y);
  }
  // The sign must come last, because the sweeps keep the smaller value and would spread negative
  // distances.
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (in(x, y)) D(x, y) = -D(x, y);
    }
  }
  return VMSK_OK;
}

int32_t vfvideomskd_Trans95ptsTo16pts(const Point* pts95, Point* pts16, int32_t width, int32_t height) {
  if (!pts95 || !pts16) return VMSK_ERR_NULL;
  // Entry k is the input index copied to output k. The highest index read is 84, so pts95 must
  // hold at least 85 points.
  static const int kFrom[15] = {39, 19, 24, 45, 51, 29, 34, 57, 75, 78, 81, 84, 3, 15, 9};
  for (int k = 0; k < 15; ++k) pts16[k] = pts95[kFrom[k]];
  // The midpoint is taken before clamping, so a point outside the image counts with its true
  // position: x of 3 and -8 gives -2, then 0, whereas clamping first would give 1.
  pts16[15] = Point{(pts95[67].x + pts95[70].x) / 2, (pts95[67].y + pts95[70].y) / 2};
  for (int k = 0; k < 16; ++k) {
    pts16[k].x = ClampCoord(pts16[k].x, width);
    pts16[k].y = ClampCoord(pts16[k].y, height);
  }
  return VMSK_OK;
}

int32_t vfvideomskd_MskBandRegion(const ImgMask* src, ImgMask* dst, int32_t r, uint8_t v, uint8_t f) {
  const int32_t rc = BandChecks(src, dst, r);
  if (rc != VMSK_OK) return rc;
  // Clearing happens before src is read, so the two must be separate buffers, and dst must hold
  // lPitch * lHeight bytes of the source's layout.
  MMemSet(dst->pData, 0, static_cast<uint32_t>(src->lPitch * src->lHeight));
  return Band(src, dst, r, src->lWidth - r, r, src->lHeight - r, r, v, f);
}

// Limits the scan to rect and does not clear dst, so bands add to what is already there. The
// crosses may reach up to r pixels beyond rect.
int32_t vfvideomskd_MskBandRegion_loc(const ImgMask* src, ImgMask* dst, const Rect* rect, int32_t r,
                                      uint8_t v, uint8_t f) {
  if (!rect) return VMSK_ERR_NULL;
  const int32_t rc = BandChecks(src, dst, r);
  if (rc != VMSK_OK) return rc;
  // Start is held within r and size - 1 - r, and the exclusive end is capped at size - r. For size
  // 100 and r = 3, -10 to 200 becomes 3 to 97. An end at or below the start simply scans nothing.
  auto lo = [&](int32_t a, int32_t size) {
    const int32_t m = a > r ? a : r;
    return m < size - 1 - r ? m : size - 1 - r;
  };
  auto hi = [&](int32_t b, int32_t size) {
    const int32_t m = b < size - r ? b : size - r;
    return m > 0 ? m : 0;
  };
  return Band(src, dst, lo(rect->left, src->lWidth), hi(rect->right, src->lWidth), lo(rect->top, src->lHeight),
              hi(rect->bottom, src->lHeight), r, v, f);
}

int32_t vfvideomskd_Get_Gradient(const MyImg* img, MyImg* out) {
  if (!img || !out) return VMSK_ERR_BAD_VALUE;
  if (!Colour3(img) || !Stats32(out, img, 4)) return VMSK_ERR_BAD_VALUE;
  const int32_t c = img->channels;
  // Row 0 and the first and last columns lack one of the four neighbours and are left unwritten.
  for (int32_t y = 1; y < img->height; ++y) {
    const uint8_t* up = vmsk::Row(*img, y - 1);
    const uint8_t* row = vmsk::Row(*img, y);
    for (int32_t x = 1; x < img->width - 1; ++x) {
      const uint8_t* p = row + x * c;
      const uint8_t* n[4] = {up + (x - 1) * c, up + x * c, up + (x + 1) * c, row + (x + 1) * c};
      int32_t* o = vmsk::Row32(*out, y) + x * out->channels;
      for (int k = 0; k < 4; ++k) {
        int32_t s = 0;
        for (int j = 0; j < 3; ++j) s += (p[j] - n[k][j]) * (p[j] - n[k][j]);
        // Equal colours give the maximum, 2040; a squared difference of 3 gives 510, and 2040 or
        // more gives 0. The added 1 avoids a division by zero.
        o[k] = 2040 / (1 + s);
      }
    }
  }
  return VMSK_OK;
}

int32_t vfvideomskd_Get_variance(const MyImg* img, const MyImg* ref, MyImg* out, int32_t r) {
  if (!img || !out) return VMSK_ERR_BAD_VALUE;
  if (!Colour3(img) || !Stats32(out, img, 3)) return VMSK_ERR_BAD_VALUE;
  return Deviation(img, ref, nullptr, out, r);
}

// Unlike the unmasked variant it stores raw sums, and only where mask is 255. ref may be null
// here, but mask may not.
int32_t vfvideomskd_Get_local_variance(const MyImg* img, const MyImg* ref, const MyImg* mask,
                                       MyImg* out, int32_t r) {
  if (!img || !mask || !out) return VMSK_ERR_BAD_VALUE;
  if (!Colour3(img) || !Stats32(out, img, 3)) return VMSK_ERR_BAD_VALUE;
  return Deviation(img, ref, mask, out, r);
}

int32_t vfvideomskd_CalcuCentrScale(const MyImg* mask, Point* centre, int32_t* scale, int32_t value) {
  if (!mask || !centre || !scale || !mask->data) return VMSK_ERR_NULL;
  if (!Mask8(mask)) return VMSK_ERR_BAD_VALUE;
  int64_t n = 0;
  // An empty region is reported as success with scale untouched, so a caller must look for the
  // centre (-1, -1).
  if (!Centre(mask, value, centre, &n)) return VMSK_OK;
  uint64_t sum = 0;
  for (int32_t y = 0; y < mask->height; ++y) {
    const uint8_t* m = vmsk::Row(*mask, y);
    for (int32_t x = 0; x < mask->width; ++x) {
      if (m[x] != value) continue;
      const int64_t dx = x - centre->x, dy = y - centre->y;
      sum += static_cast<uint64_t>(dx * dx + dy * dy);
    }
  }
  *scale = static_cast<int32_t>(LSQRT(static_cast<uint32_t>(sum / static_cast<uint64_t>(n))));
  return VMSK_OK;
}

// Adds up the distances of the boundary pixels only, but divides by the pixel count of the whole
// region, so a filled shape gives much less than its geometric radius.
int32_t vfvideomskd_CalcuCentrRadius(const MyImg* mask, Point* centre, int32_t* radius, int32_t value) {
  if (!mask || !centre || !radius || !mask->data) return VMSK_ERR_NULL;
  if (!Mask8(mask)) return VMSK_ERR_BAD_VALUE;
  int64_t n = 0;
  if (!Centre(mask, value, centre, &n)) return VMSK_OK;
  const int32_t w = mask->width, h = mask->height;
  auto in = [&](int32_t x, int32_t y) { return vmsk::Row(*mask, y)[x] == value; };
  int64_t sum = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (!in(x, y)) continue;
      // Only the four direct neighbours decide here, not the diagonals. The border tests come
      // first so that in() is never asked about a pixel outside the image.
      const bool boundary = x == 0 || y == 0 || x == w - 1 || y == h - 1 || !in(x - 1, y) ||
                            !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1);
      if (!boundary) continue;
      const int64_t dx = x - centre->x, dy = y - centre->y;
      // Each root loses its fraction before it is added, so the order of rounding and summing
      // affects the result.
      sum += LSQRT(static_cast<uint32_t>(dx * dx + dy * dy));
    }
  }
  *radius = static_cast<int32_t>(sum / n);
  return VMSK_OK;
}

}  // extern "C"
