// Nearest-neighbour and bilinear resizers, sampling anchored at the top-left corner.
#include <string.h>

#include "vf_imgproc.h"

namespace {

// Interpolates in fixed point with 8-bit weights. Column offsets and weights do not depend on the
// row, so they are computed once; the row weight is computed per output line. A size below 1 or a
// failed table allocation leaves dst untouched.
void ResizeBilinear(const uint8_t* src, int32_t sstep, VfSize ss, uint8_t* dst, int32_t dstep,
                    VfSize ds, int32_t cn, MMemMgr hMem) {
  if (ss.width < 1 || ss.height < 1 || ds.width < 1 || ds.height < 1) return;
  int32_t* xofs = static_cast<int32_t*>(vfAlloc(sizeof(int32_t) * 2 * ds.width, hMem));
  if (!xofs) return;
  // The weights sit in the second half of the same allocation, so the one vfFree at the end
  // releases both tables.
  int32_t* xw = xofs + ds.width;
  int32_t edge = ds.width;  // first column of the right edge
  for (int32_t j = 0; j < ds.width; ++j) {
    // Scaling 4 columns to 8 puts j = 3 at fx = 1.5, so x0 = 1 and the weight is 128; j = 6 is the
    // first to reach x0 = 3, so edge becomes 6.
    const float fx = static_cast<float>(ss.width) * static_cast<float>(j) / static_cast<float>(ds.width);
    const int32_t x0 = static_cast<int32_t>(fx);
    xofs[j] = x0;
    xw[j] = static_cast<int32_t>(static_cast<double>((fx - static_cast<float>(x0)) * 256.0f) + 0.5);
    if (edge == ds.width && x0 >= ss.width - 1) edge = j;
  }
  for (int32_t i = 0; i < ds.height; ++i) {
    const float fy = static_cast<float>(ss.height) * static_cast<float>(i) / static_cast<float>(ds.height);
    const int32_t y0 = static_cast<int32_t>(fy);
    const int32_t ay = static_cast<int32_t>(static_cast<double>((fy - static_cast<float>(y0)) * 256.0f) + 0.5);
    // On the last source row both rows coincide, so nothing below the image is read.
    const int32_t y1 = y0 + 1 < ss.height ? y0 + 1 : y0;
    const uint8_t* r0 = src + int64_t(y0) * sstep;
    const uint8_t* r1 = src + int64_t(y1) * sstep;
    uint8_t* d = dst + int64_t(i) * dstep;
    for (int32_t j = 0; j < ds.width; ++j) {
      for (int32_t c = 0; c < cn; ++c) {
        if (j < edge) {
          const int32_t x0 = xofs[j] * cn + c, ax = xw[j];
          // top and bot carry 8 fraction bits: samples 10 and 20 with weight 128 give 2560 + 1280
          // = 3840, which is 15 * 256. The vertical blend adds 8 more bits, hence 32768 as one
          // half before the shift by 16.
          const int32_t top = (r0[x0] << 8) + ax * (r0[x0 + cn] - r0[x0]);
          const int32_t bot = (r1[x0] << 8) + ax * (r1[x0 + cn] - r1[x0]);
          d[j * cn + c] = static_cast<uint8_t>(((top << 8) + 32768 + ay * (bot - top)) >> 16);
        } else {
          // From edge on there is no right neighbour to read, so the last source column is
          // repeated and blended only vertically; 128 is one half at 8 fraction bits.
          const int32_t x0 = xofs[edge] * cn + c;
          d[j * cn + c] =
              static_cast<uint8_t>((((r0[x0] << 8) | 128) + ay * (r1[x0] - r0[x0])) >> 8);
        }
      }
    }
  }
  vfFree(&xofs, hMem);
}

}  // namespace

extern "C" {

// Copies whole pixels of elem bytes without interpreting them, so channel count and depth matter
// only through elem.
void ivfResize_NN_8u_C1R(const uint8_t* src, int32_t sstep, VfSize ss, uint8_t* dst,
                         int32_t dstep, VfSize ds, int32_t elem, MMemMgr hMem) {
  if (ss.width < 1 || ss.height < 1 || ds.width < 1 || ds.height < 1 || elem < 1) return;
  int32_t* xofs = static_cast<int32_t*>(vfAlloc(sizeof(int32_t) * ds.width, hMem));
  if (!xofs) return;
  for (int32_t j = 0; j < ds.width; ++j) {
    // Rounds j * ss.width / ds.width to the nearest integer, ties going down. From 4 to 8 columns,
    // j = 3 means 1.5 and gives (7 + 24) / 16 = 1.
    int32_t x = static_cast<int32_t>((int64_t(ds.width) - 1 + 2 * int64_t(j) * ss.width) /
                                     (2 * int64_t(ds.width)));
    // Enlarging can round past the end: from 2 to 8 columns, j = 7 gives (7 + 28) / 16 = 2, which
    // is clamped to 1.
    if (x > ss.width - 1) x = ss.width - 1;
    xofs[j] = x * elem;
  }
  for (int32_t i = 0; i < ds.height; ++i) {
    int32_t y = static_cast<int32_t>((int64_t(ds.height) - 1 + 2 * int64_t(i) * ss.height) /
                                     (2 * int64_t(ds.height)));
    if (y > ss.height - 1) y = ss.height - 1;
    const uint8_t* s = src + int64_t(y) * sstep;
    uint8_t* d = dst + int64_t(i) * dstep;
    for (int32_t j = 0; j < ds.width; ++j) memcpy(d + int64_t(j) * elem, s + xofs[j], elem);
  }
  vfFree(&xofs, hMem);
}

void ivfResize_Bilinear_8u_C1R(const uint8_t* s, int32_t ss, VfSize sz, uint8_t* d, int32_t ds,
                               VfSize dz, MMemMgr h) {
  ResizeBilinear(s, ss, sz, d, ds, dz, 1, h);
}
void ivfResize_Bilinear_8u_C2R(const uint8_t* s, int32_t ss, VfSize sz, uint8_t* d, int32_t ds,
                               VfSize dz, MMemMgr h) {
  ResizeBilinear(s, ss, sz, d, ds, dz, 2, h);
}
void ivfResize_Bilinear_8u_C3R(const uint8_t* s, int32_t ss, VfSize sz, uint8_t* d, int32_t ds,
                               VfSize dz, MMemMgr h) {
  ResizeBilinear(s, ss, sz, d, ds, dz, 3, h);
}
void ivfResize_Bilinear_8u_C4R(const uint8_t* s, int32_t ss, VfSize sz, uint8_t* d, int32_t ds,
                               VfSize dz, MMemMgr h) {
  ResizeBilinear(s, ss, sz, d, ds, dz, 4, h);
}

void vfResize(MMemMgr hMem, const void* src, void* dst, int32_t method) {
  if (!src || !dst) return;
  VfMat hs, hd;
  const VfMat* s = vfGetMat(src, &hs, nullptr);
  VfMat* d = vfGetMat(dst, &hd, nullptr);
  if (!s || !d) return;
  const int32_t type = s->type & VF_MAT_TYPE_MASK;
  // One elem and one channel count serve both images, so differing types are refused and dst stays
  // as it was.
  if (type != static_cast<int32_t>(d->type & VF_MAT_TYPE_MASK)) return;
  const int32_t elem = ivmfb_vfPixSize[type];
  // A zero step means tightly packed rows.
  const int32_t sstep = s->step ? s->step : s->cols * elem;
  const int32_t dstep = d->step ? d->step : d->cols * elem;
  const VfSize ss = {s->cols, s->rows}, ds = {d->cols, d->rows};
  if (method == 0) {
    ivfResize_NN_8u_C1R(s->data, sstep, ss, d->data, dstep, ds, elem, hMem);
    return;
  }
  // Bilinear handles just these four types, one per channel count from 1 to 4; another type
  // returns with dst unchanged.
  switch (type) {
    case 0: ivfResize_Bilinear_8u_C1R(s->data, sstep, ss, d->data, dstep, ds, hMem); break;
    case 8: ivfResize_Bilinear_8u_C2R(s->data, sstep, ss, d->data, dstep, ds, hMem); break;
    case 16: ivfResize_Bilinear_8u_C3R(s->data, sstep, ss, d->data, dstep, ds, hMem); break;
    case 24: ivfResize_Bilinear_8u_C4R(s->data, sstep, ss, d->data, dstep, ds, hMem); break;
    default: break;
  }
}

}  // extern "C"
