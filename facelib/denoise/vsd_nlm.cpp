/*
 * Implements block kernels for non-local-means denoising on unsigned and signed 8-bit samples:
 * distances between blocks, weighted sums of blocks, normalisation of those sums back to samples,
 * and a gain-controlled blend of two blocks. Many entry points only forward to the RT31 kernels,
 * while the templates at the top hold the arithmetic done locally. The sums buffer belongs to the
 * caller, who adds weighted blocks to it and then passes it with the total weight to a
 * vsdImgFromSum function. Where a local kernel has a tuned form, rt31::KernelsPortable() chooses
 * at each call between it and the plain loops. No state is kept between calls; the only shared
 * data is the constant weight table.
 */
#include "vsd_nlm.h"

#include <string.h>

#include "mcv_block_rows.h"
#include "mcv_nlm_neon.h"
#include "rt31_kernel_mode.h"

namespace {

using mcv_rows::RowAt;
using mcv_rows::BlockSad;

// Quarter-weighted distance in unsigned 32-bit arithmetic: a large worst
// quarter scales both extremes down by 4 so that the product always fits.
void QuarterSads(const uint8_t* a, int32_t ap, const uint8_t* b, int32_t bp, uint32_t q[4]) {
  mcv_neon::QuarterSadsU8(a, ap, b, bp, q);
}
// Overloaded on the sample type so that QtrDistance can use one name for both instantiations.
void QuarterSads(const int8_t* a, int32_t ap, const int8_t* b, int32_t bp, uint32_t q[4]) {
  mcv_neon::QuarterSadsI8(a, ap, b, bp, q);
}

// Distance of two 8 x 8 blocks that penalises differences gathered in one quarter. With s the
// total of the four 4 x 4 sums, the result is (s * s / 64) * (hi + 1) / (2 * (lo + 1)). Quarters
// of 100 each give 2500 * 101 / 202 = 1250, whereas 400, 0, 0, 0 has the same total but gives 2500
// * 401 / 2 = 501250.
template <typename T>
int32_t QtrDistance(const T* a, int32_t ap, const T* b, int32_t bp) {
  uint32_t q[4];
  if (!rt31::KernelsPortable()) {
    QuarterSads(a, ap, b, bp, q);
  } else {
    // The order of the quarters is irrelevant, since only their minimum, maximum and total are
    // used below.
    q[0] = BlockSad(a, ap, b, bp, 0, 0, 4);
    q[1] = BlockSad(a, ap, b, bp, 4, 0, 4);
    q[2] = BlockSad(a, ap, b, bp, 0, 4, 4);
    q[3] = BlockSad(a, ap, b, bp, 4, 4, 4);
  }
  uint32_t lo = q[0], hi = q[0];
  for (uint32_t v : q) {
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  const uint32_t s = q[0] + q[1] + q[2] + q[3];
  // A quarter reaches at most 16 * 255 = 4080 and s at most 16320, so s * s / 64 is at most
  // 4161600. Multiplied by 4081 that would overflow 32 bits; after the shift the factor is at most
  // 1021 and the product 4248993600 still fits. Both extremes are shifted together to keep their
  // ratio roughly the same.
  if (hi > 1024) {
    hi >>= 2;
    lo >>= 2;
  }
  // The shift by 6 has to come before the multiplication for the product to fit. Adding 1 to lo
  // keeps the divisor above zero when a quarter matches exactly.
  return static_cast<int32_t>((((s * s) >> 6) * (hi + 1)) / (2 * (lo + 1)));
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Turns 64 packed sums into samples: avg maps a sum to its mean m, and the result is m + blend *
// (source - m) / 256, rounded. Blend 0 gives the mean and 256 the source sample. Sums are indexed
// with a row length of 8, whatever the pitches are.
template <typename T, typename Sum, typename Avg>
void Normalise8(const T* src, int32_t src_pitch, int32_t blend, T* dst, int32_t dst_pitch,
                const Sum* sums, Avg avg, int32_t lo, int32_t hi) {
  for (int32_t y = 0; y < 8; ++y) {
    const T* s = RowAt(src, src_pitch, y);
    T* d = RowAt(dst, dst_pitch, y);
    for (int32_t x = 0; x < 8; ++x) {
      const int32_t m = avg(sums[y * 8 + x]);
      // For m = 100, source 120 and blend 64 this is (25600 + 128 + 1280) >> 8 = 105. The clamp
      // matters when blend lies outside 0..256 or the total weight does not match the sums, as the
      // cast would otherwise wrap. Each source sample is read before its output is written, so src
      // and dst may be the same block with the same pitch.
      d[x] = static_cast<T>(Clamp((m * 256 + 128 + blend * (s[x] - m)) >> 8, lo, hi));
    }
  }
}

// Moves block a toward block b by the gain num / den and returns that gain in units of 1/131072.
// den must not be zero. With num between 0 and den each output lies between its two input samples,
// which is why the result is stored without a clamp.
template <typename T>
int32_t Mmse(const T* a, int32_t ap, const T* b, int32_t bp, T* out, int32_t op, int32_t den,
             int32_t num) {
  // The product is formed in 64 bits because num * 131072 leaves the 32-bit range once num reaches
  // 16384. A quarter gain, 1 / 4, gives k = 32768.
  const int32_t k = static_cast<int32_t>(static_cast<int64_t>(num) * (int64_t{1} << 17) / den);
  // The shortcuts apply only in place. With a separate output every sample has to be written,
  // however small the gain is.
  if (out == a) {
    // Below 1/128 the largest possible difference, 255, would move a sample by less than 2, so the
    // block is left as it is. Negative gains also end here.
    if (k < 1024) return k;
    // Above about 0.977 the result is taken as b itself and copied row by row, because the pitches
    // may differ.
    if (k > 128000) {
      for (int32_t y = 0; y < 8; ++y) memcpy(RowAt(out, op, y), RowAt(b, bp, y), 8 * sizeof(T));
      return k;
    }
  }
  for (int32_t y = 0; y < 8; ++y) {
    const T* ra = RowAt(a, ap, y);
    const T* rb = RowAt(b, bp, y);
    T* o = RowAt(out, op, y);
    for (int32_t x = 0; x < 8; ++x) {
      // Adding 0x10000, half of 1 << 17, rounds to nearest. With k = 32768 and samples 100 and 120
      // the step is (655360 + 65536) >> 17 = 5, giving 105.
      const int64_t step = (static_cast<int64_t>(k) * (rb[x] - ra[x]) + 0x10000) >> 17;
      o[x] = static_cast<T>(ra[x] + step);
    }
  }
  return k;
}

// Adds w times an n x n block to packed sums with a row length of n. Existing contents are kept,
// so the caller must clear the buffer before the first block. Samples are sign-extended and the
// arithmetic runs in uint32_t, where wrapping is defined, before the result is cut to Sum. An n
// below 1 does nothing.
template <typename Sum, typename T>
void Accumulate(Sum* sums, const T* p, int32_t pitch, uint32_t w, int32_t n) {
  for (int32_t y = 0; y < n; ++y) {
    const T* r = RowAt(p, pitch, y);
    for (int32_t x = 0; x < n; ++x)
      sums[y * n + x] = static_cast<Sum>(static_cast<uint32_t>(sums[y * n + x]) +
                                         w * static_cast<uint32_t>(static_cast<int32_t>(r[x])));
  }
}

}  // namespace

extern "C" {

// Weights fall from 16 at index 0 to 1 at index 55; the last eight entries are zero, so a block
// given one of them adds nothing. The length is repeated as lCount in vsdCreateNLTable and has to
// change with it.
const uint8_t g_DN_NLTable[64] = {16, 15, 14, 13, 12, 12, 11, 10, 10, 9, 9, 8, 8, 7, 7, 6,
                                  6,  6,  5,  5,  5,  4,  4,  4,  4,  3, 3, 3, 3, 3, 2, 2,
                                  2,  2,  2,  2,  2,  2,  1,  1,  1,  1, 1, 1, 1, 1, 1, 1,
                                  1,  1,  1,  1,  1,  1,  1,  1,  0,  0, 0, 0, 0, 0, 0, 0};

int32_t vsdCreateNLTable(MMemMgr, NLTable* table) {
  table->pu8Weight = g_DN_NLTable;
  table->lCount = 64;
  return 0;
}

void vsdReleaseNLTable(MMemMgr mem, NLTable* table) { RT31ReleaseNLTable(mem, table); }

// This wrapper and the ones down to vsdImgFromSum_B8_I8_I16_Arm pass their arguments on unchanged,
// so results and limits are those of the RT31 function called.
void vsdGetMeanAndVar_B8_U8_Arm(const uint8_t* p, int32_t pitch, uint32_t* sum, uint32_t* spread) {
  RT31GetMeanAndVar_B8_U8_Arm(p, pitch, sum, spread);
}

void vsdExpand_88_U8_Arm(const uint8_t* src, int32_t src_pitch, uint8_t* dst, int32_t dst_pitch,
                         uint32_t keep) {
  RT31Expand_88_U8_Arm(src, src_pitch, dst, dst_pitch, keep);
}

void vsdCpyBlk_U8_to_U8_Arm(uint8_t* dst, int32_t dst_pitch, const uint8_t* src,
                            int32_t src_pitch, int32_t width, int32_t height) {
  RT31CpyBlk_U8_to_U8_Arm(dst, dst_pitch, src, src_pitch, width, height);
}

int32_t vsdDiffAbsSum_U8_C(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch) {
  return RT31DiffAbsSum_U8_C(a, a_pitch, b, b_pitch);
}

int32_t vsdDiffAbsSum_I8_C(const int8_t* a, int32_t a_pitch, const int8_t* b, int32_t b_pitch) {
  return RT31DiffAbsSum_I8_C(a, a_pitch, b, b_pitch);
}

int32_t vsdDiffAbsSum_B8_U8_Arm(const uint8_t* a, int32_t a_pitch, const uint8_t* b,
                                int32_t b_pitch) {
  return RT31DiffAbsSum_B8_U8_Arm(a, a_pitch, b, b_pitch);
}

int32_t vsdDiffAbsSum_B8_I8_Arm(const int8_t* a, int32_t a_pitch, const int8_t* b,
                                int32_t b_pitch) {
  return RT31DiffAbsSum_B8_I8_Arm(a, a_pitch, b, b_pitch);
}

void vsdDiffAbsSum_H8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  RT31DiffAbsSum_H8_U8_Arm(p, pitch, first, second);
}
void vsdDiffAbsSum_H8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  RT31DiffAbsSum_H8_I8_Arm(p, pitch, first, second);
}
void vsdDiffAbsSum_V8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  RT31DiffAbsSum_V8_U8_Arm(p, pitch, first, second);
}
void vsdDiffAbsSum_V8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  RT31DiffAbsSum_V8_I8_Arm(p, pitch, first, second);
}
void vsdDiffAbsSum_DL8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  RT31DiffAbsSum_DL8_U8_Arm(p, pitch, first, second);
}
void vsdDiffAbsSum_DL8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  RT31DiffAbsSum_DL8_I8_Arm(p, pitch, first, second);
}
void vsdDiffAbsSum_DR8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  RT31DiffAbsSum_DR8_U8_Arm(p, pitch, first, second);
}
void vsdDiffAbsSum_DR8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  RT31DiffAbsSum_DR8_I8_Arm(p, pitch, first, second);
}

void vsdOneWeightSum_B8_U8_Arm_32(uint32_t* sums, const uint8_t* p, int32_t pitch, uint32_t w) {
  RT31OneWeightSum_B8_U8_Arm_32(sums, p, pitch, w);
}
void vsdOneWeightSum_B8_U8_Arm_16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w) {
  RT31OneWeightSum_B8_U8_Arm_16(sums, p, pitch, w);
}
void vsdOneWeightSum_B4_U8_Arm_16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w) {
  RT31OneWeightSum_B4_U8_Arm_16(sums, p, pitch, w);
}
void vsdTwoWeightSum_B8_U8_Arm_16(uint16_t* sums, const uint8_t* p1, int32_t pitch, uint32_t w1,
                                  const uint8_t* p2, uint32_t w2) {
  RT31TwoWeightSum_B8_U8_Arm_16(sums, p1, pitch, w1, p2, w2);
}
void vsdTwoWeightSum_B4_U8_Arm_16(uint16_t* sums, const uint8_t* p1, int32_t pitch, uint32_t w1,
                                  const uint8_t* p2, uint32_t w2) {
  RT31TwoWeightSum_B4_U8_Arm_16(sums, p1, pitch, w1, p2, w2);
}
void vsdOneWeightSum_B8_I8_Arm_32(int32_t* sums, const int8_t* p, int32_t pitch, uint32_t w) {
  RT31OneWeightSum_B8_I8_Arm_32(sums, p, pitch, w);
}
void vsdOneWeightSum_B8_I8_Arm_16(uint16_t* sums, const int8_t* p, int32_t pitch, uint32_t w) {
  RT31OneWeightSum_B8_I8_Arm_16(sums, p, pitch, w);
}

void vsdImgFromSum_B8_U8_U16_Arm(const uint8_t* src, int32_t src_pitch, int32_t total,
                                 int32_t blend, uint8_t* dst, int32_t dst_pitch,
                                 const uint16_t* sums) {
  RT31ImgFromSum_B8_U8_U16_Arm(src, src_pitch, total, blend, dst, dst_pitch, sums);
}
void vsdImgFromSum_B4_U8_U16_Arm(const uint8_t* src, int32_t src_pitch, int32_t total,
                                 int32_t blend, uint8_t* dst, int32_t dst_pitch,
                                 const uint16_t* sums) {
  RT31ImgFromSum_B4_U8_U16_Arm(src, src_pitch, total, blend, dst, dst_pitch, sums);
}
void vsdImgFromSum_B8_I8_I16_Arm(const int8_t* src, int32_t src_pitch, int32_t total,
                                 int32_t blend, int8_t* dst, int32_t dst_pitch,
                                 const uint16_t* sums) {
  RT31ImgFromSum_B8_I8_I16_Arm(src, src_pitch, total, blend, dst, dst_pitch, sums);
}

// Replaces 64 divisions by one: r is 2^32 - 1 divided by total, and the high word of a product
// with r is the quotient. total must be positive, and sum + half must stay below 2^32 because that
// addition is done in 32 bits.
void vsdImgFromSum_B8_U8_U32_Arm(const uint8_t* src, int32_t src_pitch, int32_t total,
                                 int32_t blend, uint8_t* dst, int32_t dst_pitch,
                                 const uint32_t* sums) {
  const uint64_t r = 0xFFFFFFFFu / static_cast<uint32_t>(total);
  const uint32_t half = static_cast<uint32_t>(total >> 1);
  Normalise8(src, src_pitch, blend, dst, dst_pitch, sums,
             [&](uint32_t sum) {
               // With total 16, r is 268435455 and half is 8: sum 1600 gives 100, while 1592,
               // exactly 99.5, gives 99 because r itself was rounded down.
               return static_cast<int32_t>((static_cast<uint64_t>(sum + half) * r) >> 32);
             },
             0, 255);
}

void vsdImgFromSum_B8_I8_I32_Arm(const int8_t* src, int32_t src_pitch, int32_t total,
                                 int32_t blend, int8_t* dst, int32_t dst_pitch,
                                 const int32_t* sums) {
  // r is held as a signed 64-bit value so that the product with a negative sum stays negative; an
  // unsigned r would turn it into a huge positive number.
  const int64_t r = 0xFFFFFFFFu / static_cast<uint32_t>(total);
  const int32_t half = total >> 1;
  Normalise8(src, src_pitch, blend, dst, dst_pitch, sums,
             [&](int32_t sum) {
               // The shift of a negative product rounds toward minus infinity.
               return static_cast<int32_t>((static_cast<int64_t>(sum + half) * r) >> 32);
             },
             -128, 127);
}

int32_t vsdQtrDiffAbsSum_B8_U8_Arm(const uint8_t* a, int32_t a_pitch, const uint8_t* b,
                                   int32_t b_pitch) {
  return QtrDistance(a, a_pitch, b, b_pitch);
}

int32_t vsdQtrDiffAbsSum_B8_I8_Arm(const int8_t* a, int32_t a_pitch, const int8_t* b,
                                   int32_t b_pitch) {
  return QtrDistance(a, a_pitch, b, b_pitch);
}

int32_t vsdMMSE_B8_U8_Arm(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch,
                          uint8_t* out, int32_t out_pitch, int32_t den, int32_t num) {
  return Mmse(a, a_pitch, b, b_pitch, out, out_pitch, den, num);
}

int32_t vsdMMSE_B8_I8_Arm(const int8_t* a, int32_t a_pitch, const int8_t* b, int32_t b_pitch,
                          int8_t* out, int32_t out_pitch, int32_t den, int32_t num) {
  return Mmse(a, a_pitch, b, b_pitch, out, out_pitch, den, num);
}

int32_t DiffAbsSum_B8_U8_NEON(const uint8_t* a, const uint8_t* b, int32_t pitch) {
  if (!rt31::KernelsPortable()) return static_cast<int32_t>(mcv_neon::Sad8U8(a, pitch, b, pitch));
  // The portable loop covers the whole 8 x 8 block from offset 0, 0 and returns the same raw sum,
  // at most 64 * 255 = 16320.
  return static_cast<int32_t>(BlockSad(a, pitch, b, pitch, 0, 0, 8));
}

int32_t DiffAbsSum_B8_I8_NEON(const int8_t* a, const int8_t* b, int32_t pitch) {
  if (!rt31::KernelsPortable()) return static_cast<int32_t>(mcv_neon::Sad8I8(a, pitch, b, pitch));
  return static_cast<int32_t>(BlockSad(a, pitch, b, pitch, 0, 0, 8));
}

void GET_MEAN_VAR_B8_U8_NEON(const uint8_t* p, int32_t pitch, uint32_t* sum, uint32_t* spread) {
  RT31GetMeanAndVar_B8_U8_Arm(p, pitch, sum, spread);
}

// Computes spread = 64 * (sum of squares) - (sum)^2, which is 4096 times the variance of the
// block. Half ones and half minus ones give 64 * 64 - 0 = 4096, a variance of 1; a constant block
// gives 0.
void GET_MEAN_VAR_B8_I8_NEON(const int8_t* p, int32_t pitch, int32_t* sum, uint32_t* spread) {
  int32_t s = 0;
  uint32_t s2 = 0;
  if (!rt31::KernelsPortable()) {
    mcv_neon::SumAndSquares8I8(p, pitch, &s, &s2);
    *sum = s;
    *spread = 64u * s2 - static_cast<uint32_t>(s * s);
    return;
  }
  for (int32_t y = 0; y < 8; ++y) {
    const int8_t* r = RowAt(p, pitch, y);
    for (int32_t x = 0; x < 8; ++x) {
      s += r[x];
      s2 += static_cast<uint32_t>(r[x] * r[x]);
    }
  }
  *sum = s;
  *spread = 64u * s2 - static_cast<uint32_t>(s * s);
}

void TwoWeightSum_B8_U8_NEON(uint16_t* sums, const uint8_t* p1, int32_t pitch, uint32_t w1,
                             const uint8_t* p2, uint32_t w2) {
  RT31TwoWeightSum_B8_U8_Arm_16(sums, p1, pitch, w1, p2, w2);
}

int32_t vsdDiffAbsSum(const void* a, int32_t a_pitch, const void* b, int32_t, uint32_t type) {
  // Both blocks are read with the first pitch: the callers always pass equal ones.
  int32_t s;
  if (type == RT31_ELEM_U8) {
    s = DiffAbsSum_B8_U8_NEON(static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b), a_pitch);
  } else if (type == RT31_ELEM_I8) {
    s = DiffAbsSum_B8_I8_NEON(static_cast<const int8_t*>(a), static_cast<const int8_t*>(b), a_pitch);
  } else {
    // An unknown type gives 0, the same value as two identical blocks, so the caller has to pass
    // one of the two element codes.
    return 0;
  }
  // The square of at most 16320 fits in int32_t. A raw sum of 64 gives 64, and sums below 8 give
  // 0.
  return (s * s) >> 6;
}

void vsdOneWeightSum_U8_U16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w, int32_t n) {
  if (n == 8) {
    vsdOneWeightSum_B8_U8_Arm_16(sums, p, pitch, w);
  } else if (n == 4) {
    vsdOneWeightSum_B4_U8_Arm_16(sums, p, pitch, w);
  } else {
    // Sizes without a fixed kernel take the generic loop, whose sums wrap modulo 65536.
    Accumulate(sums, p, pitch, w, n);
  }
}

void vsdOneWeightSum_U8_U32(uint32_t* sums, const uint8_t* p, int32_t pitch, uint32_t w, int32_t n) {
  if (n == 8) {
    vsdOneWeightSum_B8_U8_Arm_32(sums, p, pitch, w);
  } else {
    RT31OneWeightSum_U8_U32(sums, p, pitch, w, n);
  }
}

void vsdOneWeightSum_I8_I16(int16_t* sums, const int8_t* p, int32_t pitch, uint32_t w, int32_t n) {
  RT31OneWeightSum_I8_I16(sums, p, pitch, w, n);
}

void vsdOneWeightSum_I8_I32(int32_t* sums, const int8_t* p, int32_t pitch, uint32_t w, int32_t n) {
  if (n == 8) {
    vsdOneWeightSum_B8_I8_Arm_32(sums, p, pitch, w);
  } else {
    RT31OneWeightSum_I8_I32(sums, p, pitch, w, n);
  }
}

// Only sizes 8 and 4 are handled; for any other n the sums stay as they were. The fixed kernels
// take the pitch before w1, so the arguments are reordered here.
void vsdTwoWeightSum_U8_U16(uint16_t* sums, const uint8_t* p1, uint32_t w1, const uint8_t* p2,
                            uint32_t w2, int32_t pitch, int32_t n) {
  if (n == 8) {
    TwoWeightSum_B8_U8_NEON(sums, p1, pitch, w1, p2, w2);
  } else if (n == 4) {
    vsdTwoWeightSum_B4_U8_Arm_16(sums, p1, pitch, w1, p2, w2);
  }
}

// Writes dst only for n equal to 8 or 4. The 32-bit dispatchers pass other sizes to a general RT31
// kernel instead.
void vsdImgFromSum_U8_U16(const uint8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                          int32_t n, uint8_t* dst, int32_t dst_pitch, const uint16_t* sums) {
  if (n == 8) {
    vsdImgFromSum_B8_U8_U16_Arm(src, src_pitch, total, blend, dst, dst_pitch, sums);
  } else if (n == 4) {
    vsdImgFromSum_B4_U8_U16_Arm(src, src_pitch, total, blend, dst, dst_pitch, sums);
  }
}

void vsdImgFromSum_U8_U32(const uint8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                          int32_t n, uint8_t* dst, int32_t dst_pitch, const uint32_t* sums) {
  if (n == 8) {
    vsdImgFromSum_B8_U8_U32_Arm(src, src_pitch, total, blend, dst, dst_pitch, sums);
  } else {
    RT31ImgFromSum_U8_U32(src, src_pitch, total, blend, n, dst, dst_pitch, sums);
  }
}

void vsdImgFromSum_I8_I16(const int8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                          int32_t n, int8_t* dst, int32_t dst_pitch, const int16_t* sums) {
  RT31ImgFromSum_I8_I16(src, src_pitch, total, blend, n, dst, dst_pitch, sums);
}

void vsdImgFromSum_I8_I32(const int8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                          int32_t n, int8_t* dst, int32_t dst_pitch, const int32_t* sums) {
  if (n == 8) {
    // Only this size uses the local reciprocal; other sizes are normalised by the RT31 kernel.
    vsdImgFromSum_B8_I8_I32_Arm(src, src_pitch, total, blend, dst, dst_pitch, sums);
  } else {
    RT31ImgFromSum_I8_I32(src, src_pitch, total, blend, n, dst, dst_pitch, sums);
  }
}

// The integer form serves every pointer alignment, so equal blocks always get
// equal distances (the floating-point form stays with the image-kernel set).
int32_t vsdQtrDiffAbsSum_B8(const void* a, int32_t a_pitch, const void* b, int32_t b_pitch,
                            uint32_t type) {
  // Both pitches are honoured here, unlike in vsdDiffAbsSum. The two distances also differ in
  // scale: four equal quarters give about half of what vsdDiffAbsSum returns.
  if (type == RT31_ELEM_U8)
    return vsdQtrDiffAbsSum_B8_U8_Arm(static_cast<const uint8_t*>(a), a_pitch,
                                      static_cast<const uint8_t*>(b), b_pitch);
  if (type == RT31_ELEM_I8)
    return vsdQtrDiffAbsSum_B8_I8_Arm(static_cast<const int8_t*>(a), a_pitch,
                                      static_cast<const int8_t*>(b), b_pitch);
  return 0;
}

}  // extern "C"
