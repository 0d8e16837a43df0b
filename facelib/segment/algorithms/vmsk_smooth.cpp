// Box smoothing, binary thresholds and edge weakening of 8-bit images.
#include "vmsk_smooth.h"

#include "vmsk_image.h"
#include "vmsk_layout.h"

namespace {

using vmsk::Row;

// Box mean of samples 0 .. samples - 1 of each pixel, radius r, in place; the
// integral image is complete before any pixel is written.
int32_t BoxMean(MMemMgr mem, MyImg* img, int32_t r, int32_t samples) {
  const int32_t w = img->width, h = img->height, c = img->channels;
  if (r < 0) return VMSK_ERR_BAD_VALUE;
  const int64_t n = static_cast<int64_t>(w) * h * samples;
  // An empty image counts as success and allocates nothing.
  if (n < 1) return VMSK_OK;
  // The table takes four bytes per sample and its size must fit in 31 bits.
  if (n * 4 > 0x7FFFFFFF) return VMSK_ERR_BAD_VALUE;
  uint32_t* I = static_cast<uint32_t*>(MMemAlloc(mem, static_cast<uint32_t>(n * 4)));
  if (!I) return VMSK_ERR_NO_MEMORY;
  auto at = [&](int32_t x, int32_t y, int32_t k) -> uint32_t& {
    return I[(static_cast<int64_t>(y) * w + x) * samples + k];
  };
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = Row(*img, y);
    for (int32_t k = 0; k < samples; ++k) {
      uint32_t rowSum = 0;
      for (int32_t x = 0; x < w; ++x) {
        rowSum += p[x * c + k];
        // Sums may wrap in 32 bits on large images; the subtractions below wrap the same way, so
        // the window sum still comes out right.
        at(x, y, k) = rowSum + (y > 0 ? at(x, y - 1, k) : 0);
      }
    }
  }
  const int64_t side = 2 * static_cast<int64_t>(r) + 1;
  // 16.16 reciprocal of the window area, rounded down: for r = 1 it is 7281, so nine samples of
  // 255 give 7281 * 2295 >> 16 = 254, not 255.
  const uint64_t q = static_cast<uint64_t>(65536 / (side * side));
  // Only pixels whose whole window fits are written; a border r wide keeps its old values.
  for (int32_t y = r; y < h - r; ++y) {
    uint8_t* p = Row(*img, y);
    for (int32_t x = r; x < w - r; ++x) {
      for (int32_t k = 0; k < samples; ++k) {
        uint32_t S = at(x + r, y + r, k);
        // Table entries are inclusive, so the strip to remove ends at x - r - 1, which does not
        // exist when x equals r.
        if (x > r) S -= at(x - r - 1, y + r, k);
        if (y > r) S -= at(x + r, y - r - 1, k);
        if (x > r && y > r) S += at(x - r - 1, y - r - 1, k);
        p[x * c + k] = static_cast<uint8_t>((q * S) >> 16);
      }
    }
  }
  MMemFree(mem, I);
  return VMSK_OK;
}

}  // namespace

extern "C" {

int32_t vfvideomskd_AverageFilter_Fast(MMemMgr mem, MyImg* img, int32_t r) {
  if (!vmsk::IsByteImage(img)) return VMSK_ERR_BAD_VALUE;
  return BoxMean(mem, img, r, 1);
}

// Averages the first three samples of each pixel; a fourth would stay as it is.
int32_t vfvideomskd_AverageFilterClr_Fast(MMemMgr mem, MyImg* img, int32_t r) {
  if (!vmsk::IsByteImage(img) || img->channels < 3) return VMSK_ERR_BAD_VALUE;
  return BoxMean(mem, img, r, 3);
}

// Each pass blurs a copy and decides from it, so the mask changes only after its means are known.
// If a later pass fails, the results of earlier passes remain in the mask.
int32_t vfvideomskd_SmoothBinaryImg(MMemMgr mem, MyImg* mask, int32_t r, int32_t n, int32_t low,
                                    int32_t high) {
  if (!mask || !mask->data) return VMSK_ERR_NULL;
  if (!vmsk::IsByteImage(mask)) return VMSK_ERR_BAD_VALUE;
  for (int32_t pass = 0; pass < n; ++pass) {
    MyImg* work = vfvideomskd_CopyImg(mem, mask);
    if (!work) return VMSK_ERR_NO_MEMORY;
    const int32_t rc = BoxMean(mem, work, r, 1);
    if (rc != VMSK_OK) {
      vfvideomskd_ReleaseImg(mem, &work);
      return rc;
    }
    for (int32_t y = 0; y < mask->height; ++y) {
      const uint8_t* a = Row(*work, y);
      uint8_t* m = Row(*mask, y);
      for (int32_t x = 0; x < mask->width; ++x) {
        // Means from low to high inclusive leave the pixel alone. With r = 1, a lone 255 averages
        // 28 and a 255 on a straight edge 169, so limits 100 and 150 erase the first and keep the
        // second.
        if (a[x] > high) m[x] = 255;
        else if (a[x] < low) m[x] = 0;
      }
    }
    vfvideomskd_ReleaseImg(mem, &work);
  }
  return VMSK_OK;
}

int32_t vfvideomskd_Thresh_Proces(const MyImg* src, MyImg* dst, int32_t t, int32_t mode) {
  if (!src || !dst || !src->data || !dst->data) return VMSK_ERR_NULL;
  if (!vmsk::IsByteImage(src) || !vmsk::IsByteImage(dst) || !vmsk::SameSize(*src, *dst)) {
    return VMSK_ERR_BAD_VALUE;
  }
  if (mode < 0 || mode > 2) return VMSK_OK;
  for (int32_t y = 0; y < src->height; ++y) {
    const uint8_t* s = Row(*src, y);
    uint8_t* d = Row(*dst, y);
    for (int32_t x = 0; x < src->width; ++x) {
      // In modes 0 and 1 the pixels on the other side of t keep what dst already held.
      if (s[x] > t) {
        if (mode != 1) d[x] = 255;
      } else if (mode != 0) {
        d[x] = 0;
      }
    }
  }
  return VMSK_OK;
}

int32_t vfvideomskd_WeakenEdge(MMemMgr mem, MyImg* mask, int32_t r, int32_t n) {
  if (!mask || !mask->data) return VMSK_ERR_NULL;
  if (!vmsk::IsByteImage(mask) || r < 0) return VMSK_ERR_BAD_VALUE;
  if (n <= 1) return VMSK_OK;
  MyImg* W = vfvideomskd_CreateImg(mem, mask->width, mask->height, 8, 1);
  if (!W) return VMSK_ERR_NO_MEMORY;
  float f = 0.4f;
  for (int32_t ring = 1; ring < n; ++ring) {
    const int32_t threshold = static_cast<int32_t>(255 * static_cast<double>(f));
    // The factor runs 0.6, 0.8, then stays at 0.9, and each ring's threshold uses the previous
    // factor: 102, 153, 204, 229.
    f = static_cast<float>(static_cast<double>(f) + 0.2 < 0.9 ? static_cast<double>(f) + 0.2 : 0.9);
    const int32_t q10 = static_cast<int32_t>(1024 * static_cast<double>(f));
    // W is a snapshot for this ring, so weakening one pixel cannot turn its neighbour into rim.
    vfvideomskd_Thresh_Proces(mask, W, threshold, 2);
    for (int32_t y = r; y < mask->height - r; ++y) {
      uint8_t* m = Row(*mask, y);
      for (int32_t x = r; x < mask->width - r; ++x) {
        if (!Row(*W, y)[x]) continue;
        bool rim = false;
        for (int dy = -1; dy <= 1 && !rim; ++dy) {
          for (int dx = -1; dx <= 1 && !rim; ++dx) {
            // Probes eight points exactly r away; with r = 0 they are the pixel itself and no rim
            // is found.
            if (dx || dy) rim = Row(*W, y + dy * r)[x + dx * r] == 0;
          }
        }
        // A 255 drops to 152, 203 or 229 in rings 1 to 3, never above the next threshold, so the
        // next ring starts further in.
        if (rim) m[x] = static_cast<uint8_t>((m[x] * q10) >> 10);
      }
    }
  }
  vfvideomskd_ReleaseImg(mem, &W);
  return VMSK_OK;
}

}  // extern "C"
