// Threshold, region copy, integral images and the integer square root.
#include <string.h>

#include "mcv_integral_neon.h"
#include "rt31_kernel_mode.h"
#include "vf_imgproc.h"
#include "vmfb_haar.h"

namespace {

// The null test must come first, as the others read the header. Comparing the whole depth word
// with 8 also rejects signed 8-bit images, which carry VF_DEPTH_SIGN.
bool Is8uC1(const VfImage* img) {
  return img && img->nSize == VF_IMAGE_TAG && img->imageData && img->depth == 8 &&
         img->nChannels == 1;
}

// All views are checked before anything is written, so a bad argument leaves both outputs
// untouched. sqsum is optional, but when given and unusable it stops the plain sum as well.
void IntegralCore(MMemMgr, const void* src, void* sum, void* sqsum) {
  if (!src || !sum) return;
  VfMat hs, hsum, hsq;
  const VfMat* s = vfGetMat(src, &hs, nullptr);
  const VfMat* m = vfGetMat(sum, &hsum, nullptr);
  const VfMat* q = sqsum ? vfGetMat(sqsum, &hsq, nullptr) : nullptr;
  if (!s || !m || (sqsum && !q)) return;
  // The source must be type 0, one unsigned 8-bit channel, and the sums type 3, one signed 32-bit
  // channel.
  if ((s->type & VF_MAT_TYPE_MASK) != 0 || (m->type & VF_MAT_TYPE_MASK) != 3) return;
  // The sums carry an extra zero row and column: a 640x480 source needs 641x481.
  if (m->rows != s->rows + 1 || m->cols != s->cols + 1) return;
  if (q && ((q->type & VF_MAT_TYPE_MASK) != 3 || q->rows != m->rows || q->cols != m->cols)) return;
  // A one-row matrix stores step 0; its row length in bytes equals its columns, as a pixel is one
  // byte.
  const int32_t sstep = s->step ? s->step : s->cols;
  ivfIntegralImage_8u32s_C1R(s->data, sstep, reinterpret_cast<int32_t*>(m->data), m->step,
                             q ? reinterpret_cast<int32_t*>(q->data) : nullptr, q ? q->step : 0,
                             s->cols, s->rows);
}

}  // namespace

extern "C" {

// Squares of 0 to 255, expanded at compile time and indexed directly by a pixel value.
const uint32_t ivmfb_vf8x32fSqrTab[256] = {
#define SQ4(i) (i) * (i), ((i) + 1) * ((i) + 1), ((i) + 2) * ((i) + 2), ((i) + 3) * ((i) + 3)
#define SQ16(i) SQ4(i), SQ4((i) + 4), SQ4((i) + 8), SQ4((i) + 12)
#define SQ64(i) SQ16(i), SQ16((i) + 16), SQ16((i) + 32), SQ16((i) + 48)
    SQ64(0u), SQ64(64u), SQ64(128u), SQ64(192u)
#undef SQ64
#undef SQ16
#undef SQ4
};

// Pixels above the threshold become the low byte of value, the others 0. Only the area common to
// both images is written.
void vfThreshold(const VfImage* src, VfImage* dst, int32_t threshold, uint32_t value) {
  if (!Is8uC1(src) || !Is8uC1(dst)) return;
  const int32_t w = src->width < dst->width ? src->width : dst->width;
  const int32_t h = src->height < dst->height ? src->height : dst->height;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src->imageData + int64_t(y) * src->widthStep;
    uint8_t* d = dst->imageData + int64_t(y) * dst->widthStep;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t diff = threshold - int32_t(s[x]);
      // The shift spreads the sign into a mask: with threshold 100, pixel 101 gives -1 >> 8 = -1,
      // all ones, and pixel 100 gives 0. This needs a threshold from 0 to 255, since a difference
      // of 256 or more would leave stray bits set.
      d[x] = static_cast<uint8_t>(value & static_cast<uint32_t>(diff >> 8));
    }
  }
}

// The rectangle is left, top, right, bottom with both ends included, so columns 10 to 19 make a
// width of 10. The result is a separate copy allocated through mgr.
VfImage* TWISTKIT_vfGetImageROI(const VfImage* src, const int32_t* rect, VfMemManager* mgr) {
  if (!src || !rect || src->nSize != VF_IMAGE_TAG || !src->imageData) return nullptr;
  const int32_t left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
  // The region must lie inside the source: nothing outside it is read.
  if (left < 0 || right < left || right >= src->width || top < 0 || bottom >= src->height ||
      top > bottom + 1)
    return nullptr;
  VfSize size = {right - left + 1, bottom - top + 1};
  VfImage* out = vfCreateImage(size, src->depth, src->nChannels, mgr);
  if (!out) return nullptr;
  // The sign flag is masked off before dividing: signed 16-bit with 3 channels is 2 * 3 = 6 bytes
  // per pixel.
  const int32_t pix = src->nChannels * ((src->depth & 0x7fffffff) / 8);
  for (int32_t y = top; y <= bottom; ++y) {
    // Rows are copied one at a time because the two images have different row steps.
    memcpy(out->imageData + int64_t(y - top) * out->widthStep,
           src->imageData + int64_t(y) * src->widthStep + int64_t(left) * pix,
           static_cast<size_t>(size.width) * pix);
  }
  return out;
}

// Steps are in bytes, and both outputs must hold width + 1 by height + 1 values.
int32_t ivfIntegralImage_8u32s_C1R(const uint8_t* src, int32_t src_step, int32_t* sum,
                                   int32_t sum_step, int32_t* sqsum, int32_t sqsum_step,
                                   int32_t width, int32_t height) {
  const int32_t ss = sum_step / 4, qs = sqsum_step / 4;
  // Only the top row needs clearing; each later row is written from the one above it.
  memset(sum, 0, sizeof(int32_t) * (width + 1));
  if (sqsum) memset(sqsum, 0, sizeof(int32_t) * (width + 1));
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + int64_t(y) * src_step;
    int32_t* above = sum + int64_t(y) * ss;
    int32_t* row = above + ss;
    uint32_t acc = 0;
    row[0] = 0;
    int32_t* qa = sqsum ? sqsum + int64_t(y) * qs : nullptr;
    int32_t* qr = sqsum ? qa + qs : nullptr;
    // Unsigned accumulators wrap without undefined behaviour. Squares can exceed 32 bits after
    // about 66,000 pixels of 255, but differences between table entries stay correct modulo 2^32.
    uint32_t qacc = 0;
    int32_t done = 0;
    if (!rt31::KernelsPortable())
      done = mcv_neon::IntegralRow32(s, width, reinterpret_cast<const uint32_t*>(above),
                                     reinterpret_cast<uint32_t*>(row),
                                     reinterpret_cast<const uint8_t*>(qa),
                                     reinterpret_cast<uint8_t*>(qr), false, &acc, &qacc);
    // Each entry is the row's running sum plus the entry above. For rows 1 2 and 3 4, the second
    // row gives 3 + 1 = 4 and 7 + 3 = 10.
    for (int32_t x = done; x < width; ++x) {
      acc += s[x];
      row[x + 1] = static_cast<int32_t>(acc + static_cast<uint32_t>(above[x + 1]));
    }
    if (sqsum) {
      qr[0] = 0;
      for (int32_t x = done; x < width; ++x) {
        qacc += ivmfb_vf8x32fSqrTab[s[x]];
        qr[x + 1] = static_cast<int32_t>(qacc + static_cast<uint32_t>(qa[x + 1]));
      }
    }
  }
  return 0;
}

void vfIntegral(const void* src, void* sum, void* sqsum) { IntegralCore(nullptr, src, sum, sqsum); }
void TWISTKIT_ecl_vfIntegral(const void* src, void* sum, void* sqsum) {
  IntegralCore(nullptr, src, sum, sqsum);
}

// The digit-by-digit root over bit pairs; the 64-bit form with a zero high word
// is exact for every 32-bit value.
int32_t TWISTKIT_ecl_vfSqrt_32(uint32_t x) { return static_cast<int32_t>(vmfb_vfSqrt64(x, 0)); }

}  // extern "C"
