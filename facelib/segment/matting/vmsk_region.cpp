// Region colour Gaussians and histograms, hole filling and the disc closing.
#include "vmsk_region.h"

#include "vmsk_image.h"
#include "vmsk_label.h"
#include "vmsk_layout.h"

namespace {

// Two-pass Gaussian over the visited samples (c0, c1, c2); squared deviations
// are summed in 64 bits.
struct Gauss {
  // The calls must run in the order Add for each sample, Means, AddDev for the same samples, then
  // Write. n stays as Add left it and is the divisor for both the means and the variances.
  int64_t n = 0;
  int64_t sum[3] = {0, 0, 0};
  int64_t dev[3] = {0, 0, 0};
  int32_t mean[3] = {0, 0, 0};
  void Add(const uint8_t* c) {
    ++n;
    for (int k = 0; k < 3; ++k) sum[k] += c[k];
  }
  // Divides by n, so callers return on n == 0 first, or rule it out by size. The division
  // truncates, and AddDev measures from the truncated mean: samples 10 and 11 give mean 10,
  // deviations 0 and 1, and a variance of 1 / 2 = 0.
  void Means() {
    for (int k = 0; k < 3; ++k) mean[k] = static_cast<int32_t>(sum[k] / n);
  }
  void AddDev(const uint8_t* c) {
    for (int k = 0; k < 3; ++k) {
      const int64_t d = c[k] - mean[k];
      dev[k] += d * d;
    }
  }
  void Write(int32_t* out) const {
    for (int k = 0; k < 3; ++k) {
      out[k] = mean[k];
      out[3 + k] = static_cast<int32_t>(dev[k] / n);
    }
  }
};

// Guards the loops that walk a mask in step with an image of w by h pixels, since they index both
// with the same x and y.
bool MaskFits(const MyImg* mask, int32_t w, int32_t h) {
  return vmsk::IsByteImage(mask) && mask->width == w && mask->height == h;
}

// A frame of height 0 passes without a plane because no row is ever read. Otherwise the pitch must
// cover bpp bytes for each pixel, which also refuses a negative pitch whenever the width is not 0.
bool PlaneFits(const InteriorImg* img, int32_t bpp) {
  return img->i32Width >= 0 && img->i32Height >= 0 &&
         (img->i32Height == 0 || (img->ppu8Plane[0] && img->pi32Pitch[0] >= bpp * img->i32Width));
}

const uint8_t* PlaneRow(const InteriorImg* img, int32_t y) {
  // Widening y before the multiplication keeps the offset out of 32-bit arithmetic on a 64-bit
  // target.
  return img->ppu8Plane[0] + static_cast<intptr_t>(y) * img->pi32Pitch[0];
}

// The readers step three bytes a pixel, so what counts here is that a row holds 3 * width bytes.
bool ColourImage(const MyImg* img) {
  return img && img->data && img->width >= 0 && img->height >= 0 && img->rowBytes >= 3 * img->width;
}

// Labels the connected parts of a copy of the mask, taking 255 - value as background, then writes
// 255 into those that lie clear of the image edge. A guide limits the writing pixel by pixel, so a
// hole can end up partly filled. With value 0 the background is 255 and the zero pixels form the
// parts.
int32_t FillHoles(MMemMgr mem, MyImg* mask, int32_t value, const MyImg* guide) {
  if (!mask || !mask->data) return VMSK_ERR_NULL;
  if (!vmsk::IsInt32Image(mask) || (guide && !MaskFits(guide, mask->width, mask->height))) {
    return VMSK_ERR_BAD_VALUE;
  }
  const int32_t w = mask->width, h = mask->height;
  MyImg* copy = vfvideomskd_CreateImg(mem, w, h, 32, 1);
  MyImg* labels = vfvideomskd_CreateImg(mem, w, h, 32, 1);
  // One image may exist when the other failed, so both go through the release before returning.
  if (!copy || !labels) {
    vfvideomskd_ReleaseImg(mem, &copy);
    vfvideomskd_ReleaseImg(mem, &labels);
    return VMSK_ERR_NO_MEMORY;
  }
  for (int32_t y = 0; y < h; ++y) {
    const int32_t* s = vmsk::Row32(*mask, y);
    int32_t* d = vmsk::Row32(*copy, y);
    for (int32_t x = 0; x < w; ++x) d[x] = s[x];
  }
  LabelRegion* regions = nullptr;
  const int32_t n = vfvideomskd_Connectivity_labeling2(mem, copy, 255 - value, labels, &regions);
  for (int32_t k = 0; k < n; ++k) {
    const LabelRegion& r = regions[k];
    // A part that comes within two pixels of an edge is taken as open background, not a hole. For
    // w = 20 the box must lie in columns 2 to 17: left = 1 or right = 18 is skipped. The box
    // bounds are inclusive, as the loops below also assume.
    if (r.left < 2 || r.top < 2 || r.right >= w - 2 || r.bottom >= h - 2) continue;
    for (int32_t y = r.top; y <= r.bottom; ++y) {
      const int32_t* l = vmsk::Row32(*labels, y);
      int32_t* m = vmsk::Row32(*mask, y);
      const uint8_t* g = guide ? vmsk::Row(*guide, y) : nullptr;
      for (int32_t x = r.left; x <= r.right; ++x) {
        // Boxes of different parts can overlap, so the label decides which pixels belong to this
        // one.
        if (l[x] == r.label && (!g || g[x] == 255)) m[x] = 255;
      }
    }
  }
  MMemFree(mem, regions);
  vfvideomskd_ReleaseImg(mem, &copy);
  vfvideomskd_ReleaseImg(mem, &labels);
  // A negative n is the labelling's error code. The fill loop does not run for it, and the code is
  // returned only after the buffers are released.
  return n < 0 ? n : VMSK_OK;
}

// Prefers the image's row table when it has one, and computes the address from the row layout
// otherwise.
uint8_t* RowOf(const MyImg& img, int32_t y) { return img.rows ? img.rows[y] : vmsk::Row(img, y); }

}  // namespace

extern "C" {

// Runs Gauss over the pixels whose mask is exactly 255; other mask values, such as a 128 band, do
// not count. With no such pixel it returns VMSK_OK and leaves out untouched, so callers must
// preset out if they need a defined result.
int32_t vfvideomskd_Regn_Gauss_3Chnls(const InteriorImg* img, const MyImg* mask, int32_t* out) {
  if (!img || !mask || !out) return VMSK_ERR_NULL;
  if (img->u32PixelFormat != VMSK_BGR && img->u32PixelFormat != VMSK_YUV444) return VMSK_ERR_BAD_VALUE;
  if (!PlaneFits(img, 3) || !MaskFits(mask, img->i32Width, img->i32Height)) return VMSK_ERR_BAD_VALUE;
  Gauss g;
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t y = 0; y < img->i32Height; ++y) {
      const uint8_t* p = PlaneRow(img, y);
      const uint8_t* m = vmsk::Row(*mask, y);
      for (int32_t x = 0; x < img->i32Width; ++x) {
        if (m[x] != 255) continue;
        if (pass == 0) {
          g.Add(p + 3 * x);
        } else {
          g.AddDev(p + 3 * x);
        }
      }
    }
    // Has to come before Means, which would divide by zero. On the second pass n is already known
    // to be nonzero.
    if (g.n == 0) return VMSK_OK;
    if (pass == 0) g.Means();
  }
  g.Write(out);
  return VMSK_OK;
}

// Each masked pixel adds its own first component plus the two chroma bytes of its pair, so a pair
// with both pixels masked counts its chroma twice. Unlike the three-channel version, an empty mask
// writes six zeros to out.
int32_t vfvideomskd_Regn_Gauss_YUYV(const InteriorImg* img, const MyImg* mask, int32_t* out) {
  if (!img || !mask || !out) return VMSK_ERR_NULL;
  if (img->u32PixelFormat != VMSK_YUYV) return VMSK_ERR_BAD_VALUE;
  if (!PlaneFits(img, 2) || !MaskFits(mask, img->i32Width, img->i32Height)) return VMSK_ERR_BAD_VALUE;
  Gauss g;
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t y = 0; y < img->i32Height; ++y) {
      const uint8_t* p = PlaneRow(img, y);
      const uint8_t* m = vmsk::Row(*mask, y);
      // Four bytes hold two pixels. The x + 1 test keeps m[x + 1] inside the row, and with an odd
      // width the last column is left out.
      for (int32_t x = 0; x + 1 < img->i32Width; x += 2, p += 4) {
        if (m[x] != 255 && m[x + 1] != 255) continue;
        for (int k = 0; k < 2; ++k) {
          if (m[x + k] != 255) continue;
          // p[0] and p[2] are the two lumas, p[1] and p[3] the shared chroma. For bytes 100, 50,
          // 200, 60 the second pixel gives (200, 50, 60).
          const uint8_t c[3] = {p[2 * k], p[1], p[3]};
          if (pass == 0) {
            g.Add(c);
          } else {
            g.AddDev(c);
          }
        }
      }
    }
    if (g.n == 0) {
      for (int k = 0; k < 6; ++k) out[k] = 0;
      return VMSK_OK;
    }
    if (pass == 0) g.Means();
  }
  g.Write(out);
  return VMSK_OK;
}

// Picks the reader by pixel format. What an empty mask does to out therefore depends on the format
// too: zeros for VMSK_YUYV, unchanged values for the other two.
int32_t vfvideomskd_Regn_Gauss(const InteriorImg* img, const MyImg* mask, int32_t* out) {
  if (!img || !mask || !out) return VMSK_ERR_NULL;
  switch (img->u32PixelFormat) {
    case VMSK_BGR:
    case VMSK_YUV444:
      return vfvideomskd_Regn_Gauss_3Chnls(img, mask, out);
    case VMSK_YUYV:
      return vfvideomskd_Regn_Gauss_YUYV(img, mask, out);
    default:
      return VMSK_ERR_BAD_VALUE;
  }
}

// Skips the one-pixel frame of the image and replaces division by n with one 16-bit fixed-point
// reciprocal. A label outside 0 to 255 matches no byte and gives VMSK_ERR_EMPTY_REGION, with out
// unchanged.
int32_t vfvideomskd_Region_Gaussian_BGR(const MyImg* img, const MyImg* labels, int32_t label,
                                        int32_t* out) {
  if (!img || !labels || !out || !img->data) return VMSK_ERR_NULL;
  if (!ColourImage(img) || !MaskFits(labels, img->width, img->height)) return VMSK_ERR_BAD_VALUE;
  const int32_t w = img->width, h = img->height;
  if (h < 3) return VMSK_ERR_EMPTY_REGION;
  int64_t n = 0, s[3] = {0, 0, 0};
  for (int32_t y = 1; y < h - 1; ++y) {
    const uint8_t* p = vmsk::Row(*img, y);
    const uint8_t* l = vmsk::Row(*labels, y);
    for (int32_t x = 1; x < w - 1; ++x) {
      if (l[x] != label) continue;
      ++n;
      for (int k = 0; k < 3; ++k) s[k] += p[3 * x + k];
    }
  }
  if (n == 0) return VMSK_ERR_EMPTY_REGION;
  // Both roundings go down, so a mean can fall below the plain quotient: n = 3 and a sum of 300
  // give r = 21845 and (300 * 21845) >> 16 = 99, not 100. Results that must match this function
  // need the same two steps.
  const int64_t r = 65536 / n;
  int32_t mean[3];
  for (int k = 0; k < 3; ++k) mean[k] = static_cast<int32_t>((s[k] * r) >> 16);
  int64_t dev[3] = {0, 0, 0};
  for (int32_t y = 1; y < h - 1; ++y) {
    const uint8_t* p = vmsk::Row(*img, y);
    const uint8_t* l = vmsk::Row(*labels, y);
    for (int32_t x = 1; x < w - 1; ++x) {
      if (l[x] != label) continue;
      for (int k = 0; k < 3; ++k) {
        const int64_t d = p[3 * x + k] - mean[k];
        dev[k] += d * d;
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    out[k] = mean[k];
    out[3 + k] = static_cast<int32_t>((dev[k] * r) >> 16);
  }
  return VMSK_OK;
}

// Uses every pixel without a mask. The size check guarantees at least one sample, so Means needs
// no test for n == 0 here.
int32_t vfvideomskd_ColorGauss(const MyImg* img, int32_t* out) {
  if (!img || !out) return VMSK_ERR_NULL;
  if (!ColourImage(img) || img->width < 1 || img->height < 1) return VMSK_ERR_BAD_VALUE;
  Gauss g;
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t y = 0; y < img->height; ++y) {
      const uint8_t* p = vmsk::Row(*img, y);
      for (int32_t x = 0; x < img->width; ++x) {
        if (pass == 0) {
          g.Add(p + 3 * x);
        } else {
          g.AddDev(p + 3 * x);
        }
      }
    }
    if (pass == 0) g.Means();
  }
  g.Write(out);
  return VMSK_OK;
}

// out is input as well as output: its first three values start the sums and its last three start
// the squared deviations, but they add nothing to n. Callers wanting plain statistics pass zeros.
// The label image is indexed from the rectangle's corner, not from the image's, and right and
// bottom are exclusive.
int32_t vfvideomskd_Region_Colorgaussian_Local(const MyImg* img, const MyImg* labels,
                                               int32_t label, int32_t* out, const Rect* rect) {
  if (!img || !labels || !out || !rect) return VMSK_ERR_NULL;
  const Rect& r = *rect;
  // The label image may be larger than the rectangle but not smaller. An empty or inverted
  // rectangle within these limits is not refused here; its loops do not run and it ends in
  // VMSK_ERR_EMPTY_REGION.
  if (!ColourImage(img) || !vmsk::IsByteImage(labels) || r.left < 0 || r.top < 0 ||
      r.right > img->width || r.bottom > img->height || r.right - r.left > labels->width ||
      r.bottom - r.top > labels->height) {
    return VMSK_ERR_BAD_VALUE;
  }
  int64_t n = 0, s[3] = {out[0], out[1], out[2]}, dev[3] = {out[3], out[4], out[5]};
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const uint8_t* p = vmsk::Row(*img, y);
    const uint8_t* l = vmsk::Row(*labels, y - r.top);
    for (int32_t x = r.left; x < r.right; ++x) {
      if (l[x - r.left] != label) continue;
      ++n;
      for (int k = 0; k < 3; ++k) s[k] += p[3 * x + k];
    }
  }
  // Returning here leaves the caller's starting values in out as they were.
  if (n == 0) return VMSK_ERR_EMPTY_REGION;
  int32_t mean[3];
  for (int k = 0; k < 3; ++k) mean[k] = static_cast<int32_t>(s[k] / n);
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const uint8_t* p = vmsk::Row(*img, y);
    const uint8_t* l = vmsk::Row(*labels, y - r.top);
    for (int32_t x = r.left; x < r.right; ++x) {
      if (l[x - r.left] != label) continue;
      for (int k = 0; k < 3; ++k) {
        const int64_t d = p[3 * x + k] - mean[k];
        dev[k] += d * d;
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    out[k] = mean[k];
    out[3 + k] = static_cast<int32_t>(dev[k] / n);
  }
  return VMSK_OK;
}

// Counts the labelled pixels in a cube of lBins bins a side. The caller sets lBins; plHist is
// overwritten with a new buffer, so one already held there must be freed beforehand.
int32_t vfvideomskd_Region_Histgram(MMemMgr mem, const MyImg* img, const MyImg* labels,
                                    int32_t label, RegionHist* hist) {
  if (!img || !labels || !hist) return VMSK_ERR_NULL;
  const int32_t N = hist->lBins;
  if (N < 1 || N > 256) return VMSK_ERR_BAD_VALUE;
  if (!vmsk::IsByteImage(img) || img->channels < 3 || !MaskFits(labels, img->width, img->height)) {
    return VMSK_ERR_BAD_VALUE;
  }
  // At the upper limit of 256 bins this is 16777216 counters, and the byte count of 67108864 still
  // fits in 32 bits.
  const uint32_t count = static_cast<uint32_t>(N) * N * N;
  hist->plHist = static_cast<uint32_t*>(MMemAlloc(mem, count * 4));
  if (!hist->plHist) return VMSK_ERR_NO_MEMORY;
  MMemSet(hist->plHist, 0, count * 4);
  hist->lCount = 0;
  // N is at most 256, so b is at least 1 and the division in bin is defined. For N = 100, b is 2
  // and value 255 gives 127, which is held to bin 99.
  const int32_t b = 256 / N;
  // Bins past the last (when N does not divide 256) fold into the last one.
  auto bin = [&](uint8_t c) { return c / b < N ? c / b : N - 1; };
  for (int32_t y = 0; y < img->height; ++y) {
    const uint8_t* p = vmsk::Row(*img, y);
    const uint8_t* l = vmsk::Row(*labels, y);
    for (int32_t x = 0; x < img->width; ++x, p += img->channels) {
      if (l[x] != label) continue;
      // The third channel is the most significant digit of the index. With 16 bins the pixel (255,
      // 0, 16) has bins 15, 0 and 1 and lands at (1 * 16 + 0) * 16 + 15 = 271.
      ++hist->plHist[(bin(p[2]) * N + bin(p[1])) * N + bin(p[0])];
      ++hist->lCount;
    }
  }
  return VMSK_OK;
}

// The counters are not cleared here, so they have to be set before counting starts.
int32_t vfvideomskd_Create_RGBHist(MMemMgr mem, RGBHistPair* pair) {
  if (!pair) return VMSK_ERR_NULL;
  pair->plFirst = static_cast<uint32_t*>(MMemAlloc(mem, 4096 * 4));
  pair->plSecond = static_cast<uint32_t*>(MMemAlloc(mem, 4096 * 4));
  if (!pair->plFirst || !pair->plSecond) {
    // Frees whichever half was allocated and nulls both, so a failed call leaves no buffer with
    // the caller.
    vfvideomskd_Release_RGBHist(mem, pair);
    return VMSK_ERR_NO_MEMORY;
  }
  return VMSK_OK;
}

int32_t vfvideomskd_Release_RGBHist(MMemMgr mem, RGBHistPair* pair) {
  if (!pair) return VMSK_ERR_NULL;
  MMemFree(mem, pair->plFirst);
  MMemFree(mem, pair->plSecond);
  pair->plFirst = pair->plSecond = nullptr;
  return VMSK_OK;
}

int32_t vfvideomskd_Region_Filling(MMemMgr mem, MyImg* mask, int32_t value) {
  return FillHoles(mem, mask, value, nullptr);
}

int32_t vfvideomskd_Fill_FaceRegion(MMemMgr mem, MyImg* mask, int32_t value, const MyImg* guide) {
  // A null guide would make FillHoles fill without restriction, so it is refused here instead.
  if (!guide) return VMSK_ERR_NULL;
  return FillHoles(mem, mask, value, guide);
}

// Grows the label by a disc of radius 3 and then shrinks it, which closes gaps narrower than the
// disc. The outer three rows and columns are never centres, because the disc would reach outside
// the image, so an image under 7 pixels in either direction comes back unchanged.
int32_t vfvideomskd_Region_Contact(MMemMgr mem, MyImg* labels, int32_t label) {
  if (!labels || !labels->data) return VMSK_ERR_NULL;
  if (!vmsk::IsByteImage(labels)) return VMSK_ERR_BAD_VALUE;
  const int32_t w = labels->width, h = labels->height;
  MyImg* work = vfvideomskd_CopyImg(mem, labels);
  if (!work) return VMSK_ERR_NO_MEMORY;
  static const int kR = 3;
  for (int step = 0; step < 2; ++step) {
    // Dilation reads the labels, erosion the dilated copy.
    const MyImg& from = step == 0 ? *labels : *work;
    MyImg* to = step == 0 ? work : labels;
    for (int32_t y = kR; y < h - kR; ++y) {
      for (int32_t x = kR; x < w - kR; ++x) {
        bool hit = false;
        for (int dy = -kR; dy <= kR && !hit; ++dy) {
          const uint8_t* row = RowOf(from, y + dy);
          for (int dx = -kR; dx <= kR && !hit; ++dx) {
            // Keeps the 29 offsets with dx * dx + dy * dy <= 9: (3, 0) is in, (3, 1) is out.
            if (dx * dx + dy * dy > kR * kR) continue;
            // Dilation looks for the label, erosion for 0, so during erosion any other nonzero
            // value counts as covered.
            hit = step == 0 ? row[x + dx] == label : row[x + dx] == 0;
          }
        }
        // Pixels without a hit are not written, so the target must already hold the right values:
        // work starts as a copy of labels, and labels takes over work before the erosion.
        if (hit) RowOf(*to, y)[x] = static_cast<uint8_t>(step == 0 ? label : 0);
      }
    }
    if (step == 0) {
      // The dilated copy replaces the labels before the erosion reads it.
      for (int32_t y = 0; y < h; ++y) MMemCpy(RowOf(*labels, y), vmsk::Row(*work, y), static_cast<uint32_t>(w));
    }
  }
  vfvideomskd_ReleaseImg(mem, &work);
  return VMSK_OK;
}

}  // extern "C"
