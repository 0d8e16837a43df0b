// Integral images, box averages, matrix views and the area resize.
#include "vfd_integral.h"

#include <stddef.h>
#include <string.h>

#include "mcv_integral_neon.h"
#include "rt31_kernel_mode.h"
#include "vfd_sparse_neon.h"

namespace {

// 64-bit entries may sit on 4-byte boundaries inside an engine's pool.
inline uint64_t Load64(const void* p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
inline void Store64(void* p, uint64_t v) { memcpy(p, &v, sizeof v); }

// One 16-bit integral: sum entries modulo 2^16 written from a 32-bit column
// accumulator kept behind the sum rows; squared sums modulo 2^32, either from
// a 64-bit column accumulator behind the squared-sum rows or from the row above.
void Integral16(const uint8_t* src, int32_t src_step, uint16_t* sum, int32_t sum_step,
                uint32_t* sq, int32_t sq_step, int32_t w, int32_t h, int shift, bool acc64) {
  // The accumulator begins right after the h + 1 sum rows and holds sp 32-bit entries, as much as
  // two further rows. The caller's buffer therefore needs h + 3 rows.
  const int32_t sp = sum_step / 2;
  uint32_t* acc = (uint32_t*)(sum + (size_t)sp * (h + 1));
  memset(sum, 0, sizeof(uint16_t) * (size_t)(w + 1));
  memset(acc, 0, sizeof(uint32_t) * (size_t)sp);
  const int32_t qp = sq_step / 4;
  uint8_t* acc2 = nullptr;
  if (sq) {
    memset(sq, 0, sizeof(uint32_t) * (size_t)(w + 1));
    if (acc64) {
      // Likewise takes the space of two more squared-sum rows, but only when acc64 is set.
      acc2 = (uint8_t*)(sq + (size_t)qp * (h + 1));
      memset(acc2, 0, sizeof(uint64_t) * (size_t)qp);
    }
  }
  const bool tuned = !rt31::KernelsPortable() && shift <= 1;
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* s = src + (size_t)y * src_step;
    uint16_t* row = sum + (size_t)sp * (y + 1);
    uint32_t* qrow = sq ? sq + (size_t)qp * (y + 1) : nullptr;
    const uint32_t* qabove = sq ? sq + (size_t)qp * y : nullptr;
    row[0] = 0;
    if (qrow) qrow[0] = 0;
    uint32_t run = 0;
    uint64_t run2 = 0;
    int32_t x = 0;
    // The vector code returns how many columns it finished and passes back the running sums, so
    // the scalar loop can continue from x in the same row.
    if (tuned) x = mcv_neon::IntegralRow16(s, w, shift, acc, row, qrow, qabove, acc2, &run, &run2);
    for (; x < w; x++) {
      uint32_t v = (uint32_t)(s[x] >> shift);
      run += v;
      // acc[x] keeps the full 32-bit integral of its column, so the row above is not needed.
      // Differences of the stored 16-bit values stay exact modulo 2^16, which is enough while the
      // rectangle's true sum is below 65536: up to 257 pixels of 255 unshifted, or 516 pixels of
      // 127 after a shift of 1.
      acc[x] += run;
      row[x + 1] = (uint16_t)acc[x];
      if (qrow) {
        run2 += fpvf_vf8x32fSqrTab[v];
        if (acc2) {
          // Both branches store the same low 32 bits. This one carries the full total in the
          // accumulator, the other adds to the entry above and needs no extra memory.
          uint64_t a = Load64(acc2 + 8 * (size_t)x) + run2;
          Store64(acc2 + 8 * (size_t)x, a);
          qrow[x + 1] = (uint32_t)a;
        } else {
          qrow[x + 1] = qabove[x + 1] + (uint32_t)run2;
        }
      }
    }
  }
}

}  // namespace

extern "C" {

const uint32_t fpvf_vf8x32fSqrTab[256] = {
#define VF_SQ4(i) (i) * (i), ((i) + 1) * ((i) + 1), ((i) + 2) * ((i) + 2), ((i) + 3) * ((i) + 3)
#define VF_SQ16(i) VF_SQ4(i), VF_SQ4((i) + 4), VF_SQ4((i) + 8), VF_SQ4((i) + 12)
#define VF_SQ64(i) VF_SQ16(i), VF_SQ16((i) + 16), VF_SQ16((i) + 32), VF_SQ16((i) + 48)
    VF_SQ64(0u), VF_SQ64(64u), VF_SQ64(128u), VF_SQ64(192u)
#undef VF_SQ64
#undef VF_SQ16
#undef VF_SQ4
};

// Indexed by the value fpvf_vfGetMat derives from an image depth; 255 marks a depth that it
// rejects.
const uint8_t fpvf_cvDepthToType[18] = {255, 255, 0,   1,   255, 2,   255, 255, 4,
                                        3,   255, 255, 255, 255, 255, 255, 5,   6};

// Bytes per pixel, indexed by type: the low three bits are the depth code and each group of eight
// entries belongs to one channel count.
const uint32_t fpvf_cvPixSize[32] = {1, 1, 2,  4,  4,  8,  8,  0, 2, 2, 4,  8,  8,  16, 16, 0,
                                     3, 3, 6, 12, 12, 24, 24, 0, 4, 4, 8, 16, 16, 32, 32, 0};

// Uses full 8-bit pixels. Both output buffers need the accumulator space behind their rows.
void ivfIntegralImage_8u16u_32s_C1R_Sparse_32shift(const uint8_t* src, int32_t src_step,
                                                   uint16_t* sum, int32_t sum_step,
                                                   uint32_t* sqsum, int32_t sq_step,
                                                   int32_t width, int32_t height) {
  Integral16(src, src_step, sum, sum_step, sqsum, sq_step, width, height, 0, true);
}

// Uses full 8-bit pixels and derives squares from the row above, so only the sum buffer needs
// extra space.
void ivfIntegralImage_8u16u_32s_C1R_SPARSE_FT(const uint8_t* src, int32_t src_step, uint16_t* sum,
                                              int32_t sum_step, uint32_t* sqsum, int32_t sq_step,
                                              int32_t width, int32_t height) {
  Integral16(src, src_step, sum, sum_step, sqsum, sq_step, width, height, 0, false);
}

// Halves each pixel before summing and squaring, which doubles the area a 16-bit sum can cover.
// Both buffers need accumulator space.
void ivfIntegralImage_8u16u_32s_C1R_FD(const uint8_t* src, int32_t src_step, uint16_t* sum,
                                       int32_t sum_step, uint32_t* sqsum, int32_t sq_step,
                                       int32_t width, int32_t height) {
  Integral16(src, src_step, sum, sum_step, sqsum, sq_step, width, height, 1, true);
}

// Halved pixels as in the FD variant, but without an accumulator behind the squared sums.
void ivfIntegralImage_8u16u_32s_C1R_FT(const uint8_t* src, int32_t src_step, uint16_t* sum,
                                       int32_t sum_step, uint32_t* sqsum, int32_t sq_step,
                                       int32_t width, int32_t height) {
  Integral16(src, src_step, sum, sum_step, sqsum, sq_step, width, height, 1, false);
}

// Writes the mean of the k x k box starting at each pixel, for the region at x0, y0. Nothing is
// written if the region is lower than k, and its last k - 1 rows are left untouched. The integral
// must be packed, since its width serves as the pitch.
void fpvf_ComputeimgpyramidbasedonIntegral(VfImage* dst, const VfImage* sum, int32_t width,
                                           int32_t height, int32_t shift, int32_t x0, int32_t y0) {
  const int32_t k = 1 << shift;
  if (height < k) return;
  const int32_t pitch = sum->width;
  const uint16_t* base = (const uint16_t*)sum->imageData + (size_t)y0 * pitch + x0;
  uint8_t* out = dst->imageData + (size_t)y0 * dst->widthStep + x0;
  for (int32_t y = 0; y <= height - k; y++) {
    const uint16_t* r0 = base + (size_t)y * pitch;
    const uint16_t* r1 = r0 + (size_t)k * pitch;
    uint8_t* o = out + (size_t)y * dst->widthStep;
    int32_t x = 0;
    if (width >= k) {
      if (shift <= 4 && !rt31::KernelsPortable())
        x = vfd_neon::BoxFromIntegralRow(r0, r1, k, shift, o, width - k + 1);
      for (; x <= width - k; x++) {
        // A wrapped 16-bit integral does no harm for shift <= 4: the error is a multiple of 65536,
        // which after the shift is a multiple of 256 and drops out in the cast. With shift 4 and a
        // true sum of 25600, v may be -39936; shifted by 8 that is -156, stored as 100.
        int32_t v = (int32_t)r0[x] - (int32_t)r0[x + k] + (int32_t)r1[x + k] - (int32_t)r1[x];
        o[x] = (uint8_t)(v >> (2 * shift));
      }
      // No full box fits at the last k - 1 columns, so they are cleared.
      memset(o + x, 0, (size_t)(k - 1));
    } else {
      memset(o, 0, (size_t)width);
    }
  }
}

// Accepts a matrix or an image header, told apart by the first word. A matrix is returned as it is
// and mat stays unwritten; an image is described in mat, which shares the pixel memory and owns
// nothing. Null or unsupported input gives nullptr.
VfMat* fpvf_vfGetMat(const void* array, VfMat* mat, int32_t* coi) {
  if (coi) *coi = 0;
  if (!array || !mat) return nullptr;
  uint32_t word = *(const uint32_t*)array;
  if ((word & 0xFFFF0000u) == VF_MAT_MAGIC) {
    VfMat* m = (VfMat*)array;
    return m->data ? m : nullptr;
  }
  if (word != VF_IMAGE_TAG) return nullptr;
  const VfImage* img = (const VfImage*)array;
  if (!img->imageData) return nullptr;
  // The mask removes the top bit, which is then added as one, so depths differing only in that bit
  // use neighbouring entries: 0x80000020 gives 8 + 1 = 9.
  uint32_t idx = ((img->depth >> 2) & 63u) + (img->depth >> 31);
  if (idx >= sizeof(fpvf_cvDepthToType)) return nullptr;
  uint32_t depth_code = fpvf_cvDepthToType[idx];
  if (depth_code == 255 || img->width <= 0 || img->height <= 0 || img->nChannels < 1 ||
      img->nChannels > 4)
    return nullptr;
  uint32_t type = depth_code + 8u * (uint32_t)(img->nChannels - 1);
  mat->rows = img->height;
  mat->cols = img->width;
  mat->data = img->imageData;
  mat->reserved = 0;
  // A single-row image gets step 0, so code that addresses a second row must work out its own
  // pitch.
  int32_t min_step = img->height > 1 ? (int32_t)fpvf_cvPixSize[type] * img->width : 0;
  uint32_t flags = VF_MAT_MAGIC | type;
  // Both values are taken to mean that rows are packed.
  if (img->widthStep == 0 || img->widthStep == 0x7FFFFFFF) {
    mat->step = min_step;
    flags |= VF_MAT_CONT_FLAG;
  } else {
    if (img->widthStep < min_step) return nullptr;
    mat->step = img->height > 1 ? img->widthStep : 0;
    if (mat->step == min_step) flags |= VF_MAT_CONT_FLAG;
  }
  mat->type = flags;
  return mat;
}

// Fills the views and checks them before any pixel is written. The source must be type 0, the sum
// type 3, and the squared sum type 3 or, with allow64, type 6. Outputs need one row and one column
// more than the source.
static bool IntegralViews(const VfImage* src, VfImage* sum, VfImage* sqsum, VfMat* ms, VfMat* mi,
                          VfMat* mq, bool allow64, bool check_size) {
  if (!fpvf_vfGetMat(src, ms, nullptr) || !fpvf_vfGetMat(sum, mi, nullptr)) return false;
  if (sqsum && !fpvf_vfGetMat(sqsum, mq, nullptr)) return false;
  if ((ms->type & 31) != 0 || (mi->type & 31) != 3) return false;
  if (sqsum) {
    uint32_t t = mq->type & 31;
    if (t != 3 && !(allow64 && t == 6)) return false;
  }
  // The exact size is demanded of the sum only; the squared sum may still be larger.
  if (check_size && (mi->rows != ms->rows + 1 || mi->cols != ms->cols + 1)) return false;
  if (mi->rows < ms->rows + 1 || mi->cols < ms->cols + 1) return false;
  if (sqsum && (mq->rows < ms->rows + 1 || mq->cols < ms->cols + 1)) return false;
  return true;
}

// Each entry is the one above plus the running sum of the current row. Row 0 and column 0 are
// zero, so rectangle sums need no border case. Expects views already checked by IntegralViews.
static void Integral32(const VfMat& ms, const VfMat& mi, const VfMat* mq) {
  const int32_t w = ms.cols, h = ms.rows;
  const int32_t sstep = ms.rows > 1 ? ms.step : 0;
  const int32_t istep = mi.step ? mi.step : (int32_t)sizeof(int32_t) * mi.cols;
  memset(mi.data, 0, sizeof(int32_t) * (size_t)(w + 1));
  bool q64 = mq && (mq->type & 31) == 6;
  int32_t qstep = 0;
  if (mq) {
    qstep = mq->step ? mq->step : (int32_t)(q64 ? 8 : 4) * mq->cols;
    memset(mq->data, 0, (q64 ? 8 : 4) * (size_t)(w + 1));
  }
  const bool tuned = !rt31::KernelsPortable();
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* s = ms.data + (size_t)y * sstep;
    uint32_t* above = (uint32_t*)(mi.data + (size_t)y * istep);
    uint32_t* row = (uint32_t*)(mi.data + (size_t)(y + 1) * istep);
    row[0] = 0;
    uint32_t run = 0, run2 = 0;
    uint8_t* qa = mq ? mq->data + (size_t)y * qstep : nullptr;
    uint8_t* qr = mq ? mq->data + (size_t)(y + 1) * qstep : nullptr;
    int32_t x = 0;
    if (tuned) x = mcv_neon::IntegralRow32(s, w, above, row, qa, qr, q64, &run, &run2);
    if (!mq) {
      for (; x < w; x++) {
        run += s[x];
        row[x + 1] = above[x + 1] + run;
      }
    } else if (q64) {
      Store64(qr, 0);
      for (; x < w; x++) {
        run += s[x];
        run2 += fpvf_vf8x32fSqrTab[s[x]];
        row[x + 1] = above[x + 1] + run;
        // run2 is widened as a signed value, so a row's squares must total less than 2^31, which
        // holds for up to 33025 pixels of 255.
        Store64(qr + 8 * (size_t)(x + 1),
                Load64(qa + 8 * (size_t)(x + 1)) + (uint64_t)(int64_t)(int32_t)run2);
      }
    } else {
      uint32_t* qa32 = (uint32_t*)qa;
      uint32_t* qr32 = (uint32_t*)qr;
      qr32[0] = 0;
      for (; x < w; x++) {
        run += s[x];
        run2 += fpvf_vf8x32fSqrTab[s[x]];
        row[x + 1] = above[x + 1] + run;
        qr32[x + 1] = qa32[x + 1] + run2;
      }
    }
  }
}

// Permits 64-bit squared sums and outputs larger than needed. Unsuitable images make it return
// with the outputs unchanged.
void fpvf_vfIntegral(const VfImage* src, VfImage* sum, VfImage* sqsum) {
  VfMat ms, mi, mq;
  if (!IntegralViews(src, sum, sqsum, &ms, &mi, &mq, true, false)) return;
  Integral32(ms, mi, sqsum ? &mq : nullptr);
}

// Stricter variant: the sum must be exactly one larger in each direction, and squared sums must be
// 32-bit.
void fpvf_vfIntegral_smallrect(const VfImage* src, VfImage* sum, VfImage* sqsum) {
  VfMat ms, mi, mq;
  if (!IntegralViews(src, sum, sqsum, &ms, &mi, &mq, false, true)) return;
  Integral32(ms, mi, sqsum ? &mq : nullptr);
}

// Shrinks by averaging the exact, partly fractional source box of each output pixel through a
// packed 32-bit integral. One factor, taken from the widths, serves both axes. table is scratch
// space for 2 * (max(dst_w, dst_h) + 1) entries.
void vfResize_area(int32_t* table, const VfImage* src, VfImage* dst, const VfImage* integral,
                   int32_t src_w, int32_t src_h, int32_t dst_w, int32_t dst_h) {
  float f = (float)src_w / (float)dst_w;
  // Without shrinking, the source rows are copied whole, so dst must then have the same row step
  // and room for src_h rows.
  if (f - 1.0f < 0.00001f) {
    memcpy(dst->imageData, src->imageData, (size_t)src->widthStep * (size_t)src_h);
    return;
  }
  const int32_t n = (dst_w > dst_h ? dst_w : dst_h) + 1;
  int32_t* frac = table;
  int32_t* pos = table + n;
  pos[0] = frac[0] = 0;
  for (int32_t i = 1; i < n; i++) {
    float p = (float)i * f;
    // Splits each box edge into a whole pixel and a fraction in 1/128. With f = 2.5, edge 1 is 2
    // and 64, edge 2 is 5 and 0.
    pos[i] = (int32_t)p;
    frac[i] = (int32_t)((p - (float)pos[i]) * 128.0f);
  }
  // Reciprocal of the box area in 16-bit fixed point; f = 2.5 gives 10486.
  const int32_t c = (int32_t)(65536.0 / ((double)f * (double)f) + 0.5);
  const int32_t pitch = integral->width;
  const int32_t* I = (const int32_t*)integral->imageData;
  // Reads at X1 + 1 or Y1 + 1 past the far edge of the integral are taken at
  // the edge: their weight is the fraction past the source, which is zero there.
  auto at = [&](int32_t r, int32_t col) -> int64_t {
    if (r > src_h) r = src_h;
    if (col > src_w) col = src_w;
    return I[(size_t)r * pitch + col];
  };
  auto hsum = [&](int32_t r, int32_t x0, int32_t a0, int32_t x1, int32_t a1) -> int64_t {
    // Interpolates the integral at both fractional x edges and subtracts. The weights scale the
    // result by 128, and the shift by 3 leaves a factor of 16.
    int64_t v = a1 * at(r, x1 + 1) + (128 - a1) * at(r, x1) - a0 * at(r, x0 + 1) -
                (128 - a0) * at(r, x0);
    return v >> 3;
  };
  for (int32_t y = 0; y < dst_h; y++) {
    int32_t Y0 = pos[y], b0 = frac[y], Y1 = pos[y + 1], b1 = frac[y + 1];
    uint8_t* out = dst->imageData + (size_t)y * dst->widthStep;
    for (int32_t x = 0; x < dst_w; x++) {
      int32_t X0 = pos[x], a0 = frac[x], X1 = pos[x + 1], a1 = frac[x + 1];
      // The same interpolation in y adds another factor of 128, so v is 2048 times the box sum and
      // the shift by 11 below removes that. A uniform 100 with f = 2.5 gives a sum of 625, and 625
      // * 10486 >> 16 is 100.
      int64_t v = (b1 * hsum(Y1 + 1, X0, a0, X1, a1) + (128 - b1) * hsum(Y1, X0, a0, X1, a1)) -
                  (b0 * hsum(Y0 + 1, X0, a0, X1, a1) + (128 - b0) * hsum(Y0, X0, a0, X1, a1));
      int64_t o = ((v >> 11) * c) >> 16;
      // Rounding in the fixed-point steps may leave the byte range slightly, hence the clamp.
      out[x] = (uint8_t)(o < 0 ? 0 : o > 255 ? 255 : o);
    }
  }
}

}  // extern "C"
