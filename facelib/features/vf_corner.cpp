// Minimum-eigenvalue corner response: Sobel gradients, box sums of their products and
// the smaller eigenvalue of the 2 x 2 gradient covariance per pixel.
#include <math.h>
#include <string.h>

#include <initializer_list>

#include "vf_imgproc.h"

extern "C" {

// With a and c as half the diagonal sums, the smaller eigenvalue is (a + c) - sqrt((a - c)^2 +
// xy^2). Sums xx = 8, yy = 2, xy = 4 give a = 4, c = 1, r = 5 and a response of 0, as for a
// straight edge; with xy = 0 the result is 2.
void ivfCalcMinValues(const float* sxx, const float* syy, const float* sxy, int32_t width,
                      int32_t buf_step, float* dst, int32_t dst_step, int32_t rows, float scale) {
  for (int32_t y = 0; y < rows; ++y) {
    // buf_step counts floats, whereas dst_step below counts bytes.
    const float* xx = sxx + int64_t(y) * buf_step;
    const float* yy = syy + int64_t(y) * buf_step;
    const float* xy = sxy + int64_t(y) * buf_step;
    float* d = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(dst) + int64_t(y) * dst_step);
    for (int32_t x = 0; x < width; ++x) {
      const float a = xx[x] * 0.5f, c = yy[x] * 0.5f;
      const double ac = double(a - c);
      const double r = sqrt(ac * ac + double(xy[x]) * xy[x]);
      d[x] = static_cast<float>((double(a + c) - r)) * scale;
    }
  }
}

// work must hold 16 bytes per pixel: three float planes followed by two int16 planes. If a filter
// state cannot be made, dst stays untouched and the states that were made are still freed.
void ivfMinEigenVal_8u32f_C1R(MMemMgr hMem, const uint8_t* src, int32_t src_step, float* dst,
                              int32_t dst_step, int32_t width, int32_t height, int32_t aperture,
                              int32_t block, float* work) {
  if (!src || !dst || !work || width < 1 || height < 1) return;
  VfFilterState *sx = nullptr, *sy = nullptr, *box = nullptr;
  ivfSobelInitAlloc(hMem, width, VF_FILTER_DT_8U, aperture, 0, 1, 0, &sx);
  ivfSobelInitAlloc(hMem, width, VF_FILTER_DT_8U, aperture, 0, 0, 1, &sy);
  ivfBlurInitAlloc(hMem, width, VF_FILTER_DT_32F, block, &box);
  if (sx && sy && box) {
    const int64_t n = int64_t(width) * height;
    float* xx = work;
    float* yy = xx + n;
    float* xy = yy + n;
    int16_t* dx = reinterpret_cast<int16_t*>(xy + n);
    int16_t* dy = dx + n;
    VfSize roi = {width, height};
    ivfSobel_8u16s_C1R(src, src_step, reinterpret_cast<uint8_t*>(dx), width * 2, &roi, sx,
                       VF_STRIP_WHOLE);
    // The filter takes roi by pointer, so it is set afresh before each call and no change made by
    // one call can reach the next.
    roi = {width, height};
    ivfSobel_8u16s_C1R(src, src_step, reinterpret_cast<uint8_t*>(dy), width * 2, &roi, sy,
                       VF_STRIP_WHOLE);
    for (int64_t i = 0; i < n; ++i) {
      const float gx = dx[i], gy = dy[i];
      xx[i] = gx * gx;
      xy[i] = gx * gy;
      yy[i] = gy * gy;
    }
    // The box sums run in place, and one state serves the three planes because each call passes a
    // whole plane.
    for (float* plane : {xx, yy, xy}) {
      roi = {width, height};
      ivfBlur_32f_CnR(reinterpret_cast<uint8_t*>(plane), width * 4,
                      reinterpret_cast<uint8_t*>(plane), width * 4, &roi, box, VF_STRIP_WHOLE);
    }
    float p = 1.0f;
    // p becomes 2^(aperture - 1). Aperture 3 gives p = 4, and with block 3 the scale is 1 / (9 *
    // 16 * 255) = 1 / 36720.
    for (int32_t i = 1; i < aperture; ++i) p *= 2.0f;
    const float scale = 1.0f / (float(block) * p * p * 255.0f * float(block));
    ivfCalcMinValues(xx, yy, xy, width, width, dst, dst_step, height, scale);
  }
  TWISTKIT_ivfFilterFree(&sx, hMem);
  TWISTKIT_ivfFilterFree(&sy, hMem);
  TWISTKIT_ivfFilterFree(&box, hMem);
}

void TWISTKIT_vfCornerMinEigenVal(MMemMgr hMem, const void* src, void* dst, int32_t block,
                                  int32_t aperture) {
  if (!src || !dst || block < 1) return;
  VfMat hs, hd;
  const VfMat* s = vfGetMat(src, &hs, nullptr);
  VfMat* d = vfGetMat(dst, &hd, nullptr);
  // Only a single-channel 8-bit source (type 0) and a single-channel float destination (type 4)
  // are accepted; anything else returns without writing.
  if (!s || !d || (s->type & VF_MAT_TYPE_MASK) != 0 || (d->type & VF_MAT_TYPE_MASK) != 4) return;
  if (s->rows != d->rows || s->cols != d->cols) return;
  // Three float product planes and two 16-bit gradient planes.
  const uint64_t bytes = uint64_t(s->cols) * s->rows * (3 * 4 + 2 * 2);
  // The size is computed in 64 bits and compared before the narrowing cast: 640 x 480 needs
  // 4915200 bytes.
  if (bytes > VF_ALLOC_MAX) return;
  float* work = static_cast<float*>(vfAlloc(static_cast<uint32_t>(bytes), hMem));
  if (!work) return;
  // A single-row matrix may carry a step of 0, so the packed row length stands in for it.
  ivfMinEigenVal_8u32f_C1R(hMem, s->data, s->step ? s->step : s->cols,
                           reinterpret_cast<float*>(d->data), d->step ? d->step : d->cols * 4,
                           s->cols, s->rows, aperture, block, work);
  vfFree(&work, hMem);
}

}  // extern "C"
