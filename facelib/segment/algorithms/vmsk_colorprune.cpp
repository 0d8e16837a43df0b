// Region pruning and growing by colour statistics. The histogram operations step
// the image by its channel count, the Gaussian ones by exactly three bytes.
#include "vmsk_colorprune.h"

#include "vmsk_layout.h"
#include "vmsk_math.h"
#include "vmsk_region.h"

namespace {

using vmsk::Row;

// Each operation first measures the colours under the mask pixels equal to 255, then walks the
// image again and writes 0 or 255 into that same mask. The measuring is finished before the first
// write, so the visiting order does not affect the result, but a second call measures the changed
// mask. The histogram operations share one walk and differ in the decision they pass to it; the
// Gaussian ones share the step that yields three means and three variances.
bool Usable(const MyImg* img, const MyImg* mask) {
  return vmsk::IsByteImage(img) && img->channels >= 3 && vmsk::IsByteImage(mask) && vmsk::SameSize(*img, *mask);
}

// Visits every pixel with its likelihood under the region histogram of the 255 pixels.
template <typename F>
int32_t WithLikelihood(MMemMgr mem, const MyImg* img, MyImg* mask, F f) {
  // 32 bins per channel. The call below fills in the total and the table, which is freed at the
  // end with the same mem.
  RegionHist hist{32, 0, nullptr};
  const int32_t rc = vfvideomskd_Region_Histgram(mem, img, mask, 255, &hist);
  if (rc != VMSK_OK) return rc;
  for (int32_t y = 0; y < img->height; ++y) {
    const uint8_t* p = Row(*img, y);
    uint8_t* m = Row(*mask, y);
    for (int32_t x = 0; x < img->width; ++x, p += img->channels) {
      // Each byte drops to 5 bits, so 8 neighbouring values share a bin and the index ends at
      // 32,767. A grey of 80 is bin 10 in each channel: 10,240 + 320 + 10 = 10,570.
      const uint32_t count = hist.plHist[(p[2] >> 3) * 1024 + (p[1] >> 3) * 32 + (p[0] >> 3)];
      // An empty region gives likelihood 0 instead of a division by zero.
      const double L = hist.lCount > 0 ? static_cast<double>(count) / hist.lCount : 0.0;
      f(x, m + x, L, hist.lCount);
    }
  }
  MMemFree(mem, hist.plHist);
  return VMSK_OK;
}

int32_t RemoveByHistogram(MMemMgr mem, const MyImg* img, MyImg* mask, int32_t x0, int32_t x1, float threshold) {
  return WithLikelihood(mem, img, mask, [&](int32_t x, uint8_t* m, double L, int32_t) {
    // Columns strictly between x0 and x1 are spared, the two bounds themselves are not. Mask
    // values other than 255 stay as they are.
    if (*m == 255 && L < threshold && !(x0 < x && x < x1)) *m = 0;
  });
}

// Fills g with the means in g[0..2] and the variances in g[3..5], in the byte order of the pixel.
// Callers must not read g unless the result is VMSK_OK.
int32_t Gauss(const MyImg* img, MyImg* mask, int32_t* g) {
  if (!img || !mask || !img->data || !mask->data) return VMSK_ERR_NULL;
  if (!Usable(img, mask)) return VMSK_ERR_BAD_VALUE;
  return vfvideomskd_Region_Gaussian_BGR(img, mask, 255, g);
}

int32_t BoxTest(const MyImg* img, MyImg* mask, const int32_t* K) {
  int32_t g[6];
  const int32_t rc = Gauss(img, mask, g);
  if (rc != VMSK_OK) return rc;
  for (int32_t y = 0; y < img->height; ++y) {
    const uint8_t* p = Row(*img, y);
    uint8_t* m = Row(*mask, y);
    for (int32_t x = 0; x < img->width; ++x, p += 3) {
      if (!m[x]) continue;
      bool stays = true;
      for (int k = 0; k < 3 && stays; ++k) {
        const int64_t d = p[k] - g[k];
        // With K = 3 and variance 100 the limit is 300: a distance of 17 (289) stays, 18 (324)
        // goes. As the test is strict, a limit of 0 removes even a pixel equal to the mean.
        stays = d * d < static_cast<int64_t>(K[k]) * g[3 + k];
      }
      if (!stays) m[x] = 0;
    }
  }
  return VMSK_OK;
}

}  // namespace

extern "C" {

int32_t vfvideomskd_ExtendRegion_ByHistgram(MMemMgr mem, const MyImg* img, MyImg* mask) {
  // Null arguments give VMSK_ERR_BAD_VALUE here, unlike in the removal functions.
  if (!img || !mask || !Usable(img, mask)) return VMSK_ERR_BAD_VALUE;
  return WithLikelihood(mem, img, mask, [&](int32_t, uint8_t* m, double L, int32_t count) {
    // 0.01f is slightly below 0.01 in double, so a colour with exactly 10 of 1000 pixels is still
    // added.
    if (*m == 0 && count > 0 && L > 0.01f) *m = 255;
  });
}

int32_t vfvideomskd_RemoveRegion_ByHistgram(MMemMgr mem, const MyImg* img, MyImg* mask, int32_t level) {
  if (!img || !mask || !img->data || !mask->data) return VMSK_ERR_NULL;
  if (!Usable(img, mask)) return VMSK_ERR_BAD_VALUE;
  static const float kThreshold[3] = {0.004f, 0.006f, 0.008f};
  // Any other level gives 0, and as no likelihood is below 0 the mask stays unchanged.
  const float t = level >= 0 && level < 3 ? kThreshold[level] : 0.0f;
  // The bounds 0, 0 enclose no column, so none is spared.
  return RemoveByHistogram(mem, img, mask, 0, 0, t);
}

int32_t vfvideomskd_RemoveLocalRegion_ByHistgram(MMemMgr mem, const MyImg* img, MyImg* mask, int32_t x0,
                                                 int32_t x1, int32_t level) {
  if (!img || !mask || !img->data || !mask->data) return VMSK_ERR_NULL;
  if (!Usable(img, mask)) return VMSK_ERR_BAD_VALUE;
  static const float kThreshold[3] = {0.008f, 0.012f, 0.02f};
  const float t = level >= 0 && level < 3 ? kThreshold[level] : 0.0f;
  return RemoveByHistogram(mem, img, mask, x0, x1, t);
}

int32_t vfvideomskd_RemoveReg_byGauss_BGR(const MyImg* img, MyImg* mask) {
  static const int32_t K[3] = {3, 3, 3};
  return BoxTest(img, mask, K);
}

int32_t vfvideomskd_RemoveReg_byGauss_YUV(const MyImg* img, MyImg* mask, int32_t level) {
  static const int32_t K[5][3] = {{8, 4, 4}, {6, 3, 3}, {6, 2, 2}, {4, 2, 2}, {0, 0, 0}};
  // Any level outside 0 to 3 picks the row of zeros, which clears the whole mask; in the histogram
  // removals such a level changes nothing.
  return BoxTest(img, mask, K[level >= 0 && level < 4 ? level : 4]);
}

int32_t vfvideomskd_RemoveRegion_ByGauss(const MyImg* img, MyImg* mask, int32_t level) {
  int32_t g[6];
  const int32_t rc = Gauss(img, mask, g);
  if (rc != VMSK_OK) return rc;
  static const float kThreshold[5] = {0.0f, 0.008f, 0.015f, 0.05f, 0.1f};
  const float t = level >= 1 && level <= 4 ? kThreshold[level] : 0.0f;
  // Weights in units of 1/100,000, undone by the 0.00001 below. The + 1 keeps the divisor above
  // zero for a flat channel. Channel 0 counts a tenth as much as the others at equal variance.
  const int64_t q0 = static_cast<int64_t>(0.2f / (2.0f * g[3] + 1.0f) * 100000.0f);
  const int64_t q1 = static_cast<int64_t>(2.0f / (2.0f * g[4] + 1.0f) * 100000.0f);
  const int64_t q2 = static_cast<int64_t>(2.0f / (2.0f * g[5] + 1.0f) * 100000.0f);
  for (int32_t y = 0; y < img->height; ++y) {
    const uint8_t* p = Row(*img, y);
    uint8_t* m = Row(*mask, y);
    for (int32_t x = 0; x < img->width; ++x, p += 3) {
      if (!m[x]) continue;
      const int64_t d0 = p[0] - g[0], d1 = p[1] - g[1], d2 = p[2] - g[2];
      // 64-bit: q up to 200,000 times d^2 up to 65,025 overflows 32 bits.
      const int64_t e = q2 * d2 * d2 + q1 * d1 * d1 + q0 * d0 * d0;
      const float prob = FEXP(static_cast<float>(-(static_cast<double>(e) * 0.00001)));
      // With g[5] = 4, q2 is 22,222; a distance of 4 in that channel alone gives e = 355,552 and
      // prob 0.029, removed at level 3 (0.05) but kept at level 2 (0.015).
      if (t > prob) m[x] = 0;
    }
  }
  return VMSK_OK;
}

int32_t vfvideomskd_ExtendRegionLocal_ByGauss(const MyImg* img, MyImg* mask, int32_t k, const Rect* face) {
  if (!face) return VMSK_ERR_NULL;
  int32_t g[6];
  const int32_t rc = Gauss(img, mask, g);
  if (rc != VMSK_OK) return rc;
  const int32_t w = face->right - face->left, h = face->bottom - face->top;
  // The band reaches two thirds of the face height below the face and always leaves out the last
  // image row. A face from row 0 to 30 covers rows 30 to 49, or 30 to 38 in an image 40 high.
  const int32_t yEnd = face->bottom + 2 * h / 3 < img->height - 1 ? face->bottom + 2 * h / 3 : img->height - 1;
  // Only the middle half of the face width is used: a face from 0 to 40 gives columns 10 to 29.
  const int32_t x0 = face->left + w / 4 < 0 ? 0 : face->left + w / 4;
  const int32_t x1 = face->right - w / 4 < img->width ? face->right - w / 4 : img->width;
  for (int32_t y = face->bottom < 0 ? 0 : face->bottom; y < yEnd; ++y) {
    const uint8_t* p = Row(*img, y);
    uint8_t* m = Row(*mask, y);
    for (int32_t x = x0; x < x1; ++x) {
      float s = 0.0f;
      for (int c = 0; c < 3; ++c) {
        const float d = static_cast<float>(p[3 * x + c] - g[c]);
        s += d * d / (static_cast<float>(k) * static_cast<float>(g[3 + c]) + 1.0f);
      }
      // Passes while s is below about 4.2. With k = 2 and variance 16 the divisor is 33: a
      // distance of 11 gives 3.67 and is added, 12 gives 4.36 and is not.
      if (FEXP(-s) > 0.015f) m[x] = 255;
    }
  }
  return VMSK_OK;
}

}  // extern "C"
