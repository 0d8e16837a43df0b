/*
 * Measures how alike pixel blocks are, adds weighted blocks into sum buffers and turns those sums
 * back into pixels. A caller takes a distance, finds a weight for it, accumulates the accepted
 * blocks and then passes the total of the weights to the RT31ImgFromSum form that matches the
 * sums' width, sign and offset. The accumulators only add, so the caller must clear the sums
 * before the first block. Functions with a tuned kernel ask rt31::KernelsPortable() on each call
 * and otherwise run the templates here. Nothing is kept between calls except the constant weight
 * table.
 */
#include "mcv_nlm.h"

#include "mcv_block_rows.h"
#include "mcv_nlm_neon.h"
#include "rt31_kernel_mode.h"

#include <string.h>

namespace {

// entry i = 16 * e^(-i / 16) rounded to the nearest integer
constexpr uint8_t kNLWeights[64] = {16, 15, 14, 13, 12, 12, 11, 10, 10, 9, 9, 8, 8, 7, 7, 6,
                                    6,  6,  5,  5,  5,  4,  4,  4,  4,  3, 3, 3, 3, 3, 2, 2,
                                    2,  2,  2,  2,  2,  2,  1,  1,  1,  1, 1, 1, 1, 1, 1, 1,
                                    1,  1,  1,  1,  1,  1,  1,  1,  0,  0, 0, 0, 0, 0, 0, 0};

// For 8 x 8 blocks of 8-bit pixels s is at most 64 * 255 = 16320, whose square, 266342400, still
// fits in 32 bits. Squaring makes the distance grow faster than the difference: a block off by 1
// everywhere has s = 64 and d = 64, one off by 2 has s = 128 and d = 256.
int32_t Distance(int32_t s) { return (s * s) >> 6; }

int32_t AbsDiff(int32_t a, int32_t b) { return a > b ? a - b : b - a; }

using mcv_rows::RowAt;

// Sum of absolute differences of the n x n blocks at a and b, from (x0, y0).
template <typename T>
int32_t Sad(const T* a, int32_t ap, const T* b, int32_t bp, int32_t x0, int32_t y0, int32_t n) {
  // The narrowing loses nothing: an 8 x 8 sum of 8-bit differences never exceeds 16320.
  return static_cast<int32_t>(mcv_rows::BlockSad(a, ap, b, bp, x0, y0, n));
}

template <typename T>
int32_t Sad8(const T* a, int32_t ap, const T* b, int32_t bp) {
  return Sad(a, ap, b, bp, 0, 0, 8);
}

// The tuned 8 x 8 sums, or the portable ones when those are selected.
int32_t TunedSad8(const uint8_t* a, int32_t ap, const uint8_t* b, int32_t bp) {
  // Sad8 is the fixed-size portable sum; both branches return the raw sum, and squaring is left to
  // the callers.
  if (rt31::KernelsPortable()) return Sad8(a, ap, b, bp);
  return static_cast<int32_t>(mcv_neon::Sad8U8(a, ap, b, bp));
}

// This overload is chosen by the pointer type, which lets the templates below call TunedSad8
// without knowing the sign of their pixels.
int32_t TunedSad8(const int8_t* a, int32_t ap, const int8_t* b, int32_t bp) {
  if (rt31::KernelsPortable()) return Sad8(a, ap, b, bp);
  return static_cast<int32_t>(mcv_neon::Sad8I8(a, ap, b, bp));
}

// Splits the 8 x 8 sum into its four 4 x 4 quarters. The one caller uses only their minimum,
// maximum and total, so its result does not depend on the order of q.
template <typename T>
void QuarterSads(const T* a, int32_t ap, const T* b, int32_t bp, int32_t q[4]) {
  if (!rt31::KernelsPortable()) {
    uint32_t v[4];
    // Converting -1 to T gives a positive value only for an unsigned type, so this picks the
    // unsigned kernel at compile time. The discarded branch is not instantiated, so its pointer
    // types need not match T.
    if constexpr (sizeof(T) == 1 && static_cast<T>(-1) > 0) {
      mcv_neon::QuarterSadsU8(a, ap, b, bp, v);
    } else {
      mcv_neon::QuarterSadsI8(a, ap, b, bp, v);
    }
    for (int32_t i = 0; i < 4; ++i) q[i] = static_cast<int32_t>(v[i]);
    return;
  }
  q[0] = Sad(a, ap, b, bp, 0, 0, 4);
  q[1] = Sad(a, ap, b, bp, 4, 0, 4);
  q[2] = Sad(a, ap, b, bp, 0, 4, 4);
  q[3] = Sad(a, ap, b, bp, 4, 4, 4);
}

// Penalises a difference that is concentrated in one quarter. The plain distance is multiplied by
// (hi + 1) / (2 * (lo + 1)), which is 1/2 for equal quarters and grows with imbalance. Quarters
// 16, 16, 16, 16 give s = 64, d = 64 and a result of 32; quarters 10, 10, 10, 34 have the same d
// but scale by 35 / 22 and give 101.
template <typename T>
int32_t QtrDistance(const T* a, int32_t ap, const T* b, int32_t bp) {
  int32_t q[4];
  QuarterSads(a, ap, b, bp, q);
  int32_t lo = q[0], hi = q[0];
  for (int32_t v : q) {
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  // With lo = 0 any non-zero hi is rejected here, while four zero quarters pass and give distance
  // 0. The limit also keeps the scale below 16, so the product below stays well inside 32 bits.
  if (hi > 32 * lo) return 0x7FFFFFFF;
  const int32_t s = q[0] + q[1] + q[2] + q[3];
  // Adding 1 to both sides keeps the divisor from being 0 when a quarter matches exactly.
  const float scale = static_cast<float>(hi + 1) / static_cast<float>(2 * (lo + 1));
  return static_cast<int32_t>(static_cast<float>(Distance(s)) * scale);
}

// Pixel (x, y) of the neighbourhood of p, as an int.
template <typename T>
struct Around {
  // Coordinates may be negative or past the block: the pair functions read from -1 to 8, so p
  // needs a valid one-pixel border on the sides they touch.
  const T* p;
  int32_t pitch;
  int32_t operator()(int32_t x, int32_t y) const { return RowAt(p, pitch, y)[x]; }
};

// The tuned pair kernels compare the block with both displaced blocks in whole
// vector rows; the sums are the same 64 differences each.
template <typename T>
bool TunedPair(const T* p, int32_t pitch, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2,
               bool squared, int32_t* first, int32_t* second) {
  // On false neither output has been written, and the caller must go on to its portable loop.
  if (rt31::KernelsPortable()) return false;
  // Moving by dy rows and then dx pixels gives the top-left corner of the displaced block, which
  // shares the pitch of p.
  const int32_t s1 = TunedSad8(p, pitch, RowAt(p, pitch, dy1) + dx1, pitch);
  const int32_t s2 = TunedSad8(p, pitch, RowAt(p, pitch, dy2) + dx2, pitch);
  *first = squared ? Distance(s1) : s1;
  *second = squared ? Distance(s2) : s2;
  return true;
}

// The seven differences inside each row are common to (-1, 0) and (+1, 0).
template <typename T>
void PairH(const T* p, int32_t pitch, int32_t* first, int32_t* second) {
  // The flag true asks for squared distances, matching the Distance calls at the end of the
  // portable path.
  if (TunedPair(p, pitch, -1, 0, 1, 0, true, first, second)) return;
  const Around<T> at{p, pitch};
  int32_t left = 0, right = 0;
  for (int32_t y = 0; y < 8; ++y) {
    // Comparing a row with itself moved left pairs columns (-1, 0) to (6, 7), and moved right
    // pairs (0, 1) to (7, 8). The seven pairs inside the block occur in both, so only one edge
    // pair per side remains to be added.
    int32_t common = 0;
    for (int32_t x = 0; x < 7; ++x) common += AbsDiff(at(x, y), at(x + 1, y));
    left += common + AbsDiff(at(-1, y), at(0, y));
    right += common + AbsDiff(at(7, y), at(8, y));
  }
  *first = Distance(left);
  *second = Distance(right);
}

// The same sharing turned by 90 degrees: the 56 differences between neighbouring rows inside the
// block serve both directions, and each direction adds its own 8 across the top or bottom edge.
template <typename T>
void PairV(const T* p, int32_t pitch, int32_t* first, int32_t* second) {
  if (TunedPair(p, pitch, 0, -1, 0, 1, true, first, second)) return;
  const Around<T> at{p, pitch};
  int32_t common = 0, up = 0, down = 0;
  for (int32_t x = 0; x < 8; ++x) {
    for (int32_t y = 0; y < 7; ++y) common += AbsDiff(at(x, y), at(x, y + 1));
    up += AbsDiff(at(x, -1), at(x, 0));
    down += AbsDiff(at(x, 7), at(x, 8));
  }
  *first = Distance(common + up);
  *second = Distance(common + down);
}

// (-1, -1) and (+1, +1) share the 49 differences along the main diagonal.
template <typename T>
void PairDL(const T* p, int32_t pitch, int32_t* first, int32_t* second) {
  // The flag false leaves raw sums, as the portable path does for both diagonals.
  if (TunedPair(p, pitch, -1, -1, 1, 1, false, first, second)) return;
  const Around<T> at{p, pitch};
  int32_t common = 0;
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 7; ++x) common += AbsDiff(at(x, y), at(x + 1, y + 1));
  // Each direction still lacks 64 - 49 = 15 differences: 8 along one horizontal edge and 7 along
  // one vertical edge.
  int32_t ul = common, dr = common;
  for (int32_t x = 0; x < 8; ++x) {
    ul += AbsDiff(at(x, 0), at(x - 1, -1));
    dr += AbsDiff(at(x, 7), at(x + 1, 8));
  }
  // Starts at y = 1 because the corner (0, 0) was counted in the row loop; starting at 0 would
  // count it twice.
  for (int32_t y = 1; y < 8; ++y) ul += AbsDiff(at(0, y), at(-1, y - 1));
  // Stops before y = 7 for the same reason: the corner (7, 7) already belongs to the bottom row.
  for (int32_t y = 0; y < 7; ++y) dr += AbsDiff(at(7, y), at(8, y + 1));
  *first = ul;
  *second = dr;
}

// (+1, -1) and (-1, +1) share the 49 differences along the anti-diagonal.
template <typename T>
void PairDR(const T* p, int32_t pitch, int32_t* first, int32_t* second) {
  if (TunedPair(p, pitch, 1, -1, -1, 1, false, first, second)) return;
  const Around<T> at{p, pitch};
  int32_t common = 0;
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 7; ++x) common += AbsDiff(at(x + 1, y), at(x, y + 1));
  // The 15 missing pairs lie on the top and right edges for ur, and on the bottom and left edges
  // for dl. The corners (7, 0) and (0, 7) are again left to the row loop alone.
  int32_t ur = common, dl = common;
  for (int32_t x = 0; x < 8; ++x) {
    ur += AbsDiff(at(x, 0), at(x + 1, -1));
    dl += AbsDiff(at(x, 7), at(x - 1, 8));
  }
  for (int32_t y = 1; y < 8; ++y) ur += AbsDiff(at(7, y), at(8, y - 1));
  for (int32_t y = 0; y < 7; ++y) dl += AbsDiff(at(0, y), at(-1, y + 1));
  *first = ur;
  *second = dl;
}

// sums[i] += w * (p[i] + offset) in the sums' own width (16-bit sums wrap).
template <typename Sum, typename T>
void Accumulate(Sum* sums, const T* p, int32_t pitch, uint32_t w, int32_t n, int32_t offset = 0) {
  // Arithmetic is done modulo 2^32 and then cut to the sum's width, which also gives correct
  // negative contributions: w = 16 and pixel -3 add -48. Unsigned 16-bit sums hold a total weight
  // of up to 257 without wrapping, since 257 * 255 = 65535.
  for (int32_t y = 0; y < n; ++y) {
    const T* r = RowAt(p, pitch, y);
    Sum* s = sums + y * n;
    for (int32_t x = 0; x < n; ++x)
      s[x] = static_cast<Sum>(static_cast<uint32_t>(s[x]) +
                              w * static_cast<uint32_t>(r[x] + offset));
  }
}

// Adds two weighted blocks in one pass over the sums. Both blocks use the same pitch, so they must
// come from images with equal row spacing.
void Accumulate2(uint16_t* sums, const uint8_t* p1, uint32_t w1, const uint8_t* p2, uint32_t w2,
                 int32_t pitch, int32_t n) {
  for (int32_t y = 0; y < n; ++y) {
    const uint8_t* a = RowAt(p1, pitch, y);
    const uint8_t* b = RowAt(p2, pitch, y);
    uint16_t* s = sums + y * n;
    for (int32_t x = 0; x < n; ++x) s[x] = static_cast<uint16_t>(s[x] + w1 * a[x] + w2 * b[x]);
  }
}

// The products and sums wrap in 32 bits (an average far above the pixel range
// only meets a clamp); the final shift is arithmetic.
int32_t Blend(int32_t avg, int32_t s, int32_t blend) {
  // Equals (avg * (256 - blend) + s * blend + 128) >> 8, with a single multiplication by blend.
  // When s is below avg the unsigned difference wraps, but the low 32 bits remain right. For avg =
  // 100, s = 200 and blend = 64 this is 25600 + 128 + 6400 = 32128, and the shift gives 125.
  const uint32_t a = static_cast<uint32_t>(avg);
  const uint32_t v = a * 256u + 128u + static_cast<uint32_t>(blend) * (static_cast<uint32_t>(s) - a);
  return static_cast<int32_t>(v) >> 8;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Writes the blend of avg(sum) with src over the n x n block, from column x0.
template <typename T, typename Sum, typename Avg>
void Normalise(const T* src, int32_t src_pitch, int32_t blend, int32_t n, T* dst, int32_t dst_pitch,
               const Sum* sums, Avg avg, bool clamp, int32_t lo, int32_t hi, int32_t x0 = 0) {
  // Each source pixel is read just before the destination pixel of the same position is written,
  // so dst may equal src when the pitches agree. Columns before x0 are left alone because a tuned
  // kernel has already filled them.
  for (int32_t y = 0; y < n; ++y) {
    const T* s = RowAt(src, src_pitch, y);
    T* d = RowAt(dst, dst_pitch, y);
    for (int32_t x = x0; x < n; ++x) {
      const int32_t v = Blend(avg(sums[y * n + x]), s[x], blend);
      // Without clamp the cast keeps only the low bits, so that mode relies on the average staying
      // in the pixel range.
      d[x] = static_cast<T>(clamp ? Clamp(v, lo, hi) : v);
    }
  }
}

// Reciprocal average of 16-bit sums: one division per block, 32-bit product.
void ReciprocalU8(const uint8_t* src, int32_t src_pitch, int32_t total, int32_t blend, int32_t n,
                  uint8_t* dst, int32_t dst_pitch, const uint16_t* sums) {
  if (!rt31::KernelsPortable()) {
    mcv_neon::ReciprocalU8(src, src_pitch, total, blend, n, dst, dst_pitch, sums);
    return;
  }
  // total must not be 0, and above 65535 the reciprocal becomes 0. Rounding r down can lose one
  // step: for total = 16, r is 4095, and a sum of 1608 gives (1608 + 8) * 4095 >> 16 = 100, where
  // exact division gives 101. The product fits in 32 bits even at total = 1. If total is the true
  // sum of the weights, the average cannot pass 255, so no clamp is asked for.
  const uint32_t r = 65535u / static_cast<uint32_t>(total);
  const uint32_t half = static_cast<uint32_t>(total >> 1);
  Normalise(src, src_pitch, blend, n, dst, dst_pitch, sums,
            [&](uint16_t sum) { return static_cast<int32_t>(((sum + half) * r) >> 16); }, false, 0, 0);
}

// Signed dividends wrap in 32 bits as the tuned rows' do.
template <typename Sum>
void ImgFromSignedSum(const int8_t* src, int32_t src_pitch, int32_t total, int32_t blend, int32_t n, int8_t* dst,
                      int32_t dst_pitch, const Sum* sums) {
  // x0 is the number of columns the tuned kernel has finished. A total that is not positive skips
  // that kernel, but the division below still needs it to be non-zero.
  const int32_t x0 = n >= 8 && total > 0 && !rt31::KernelsPortable()
                         ? mcv_neon::ExactI8(src, src_pitch, total, blend, n, dst, dst_pitch, sums)
                         : 0;
  // The half is added in unsigned arithmetic, where overflow is defined, and the result is made
  // signed again before dividing. An unsigned division would turn negative sums into huge
  // quotients.
  const uint32_t half = static_cast<uint32_t>(total >> 1);
  Normalise(src, src_pitch, blend, n, dst, dst_pitch, sums,
            [&](Sum sum) { return static_cast<int32_t>(static_cast<uint32_t>(sum) + half) / total; }, true, -128,
            127, x0);
}

// Even output positions copy a source pixel and odd ones average its neighbours. The last output
// column and row use index 3 + 1 = 4, so 5 x 5 source pixels must be readable.
void Expand(const uint8_t* src, int32_t src_pitch, uint8_t* dst, int32_t dst_pitch, uint32_t keep) {
  const Around<uint8_t> a{src, src_pitch};
  for (int32_t y = 0; y < 8; ++y) {
    uint8_t* d = RowAt(dst, dst_pitch, y);
    const int32_t j = y / 2;
    for (int32_t x = 0; x < 8; ++x) {
      const int32_t i = x / 2;
      const int32_t top = (a(i, j) + a(i + 1, j) + 1) >> 1;
      int32_t e;
      if (!(x & 1) && !(y & 1)) {
        e = a(i, j);
      } else if (!(y & 1)) {
        e = top;
      } else if (!(x & 1)) {
        e = (a(i, j) + a(i, j + 1) + 1) >> 1;
      } else {
        // top is already rounded, so the centre value is rounded twice. With 0 and 1 above and 0
        // and 0 below, top is 1 and e is (0 + 0 + 2 + 2) >> 2 = 1, while averaging all four at
        // once would give 0. Folding this into one average would change the output.
        e = (a(i, j + 1) + a(i + 1, j + 1) + 2 * top + 2) >> 2;
      }
      // A keep of 256 leaves d[x] unchanged and 0 writes e alone. With keep = 64, an old value of
      // 100 and e = 200, the sum 6400 + 38400 + 128 gives 175.
      d[x] = static_cast<uint8_t>((keep * d[x] + (256u - keep) * static_cast<uint32_t>(e) + 128u) >> 8);
    }
  }
}

// Moves each pixel of a towards b by the same gain k. den must not be 0. With num between 0 and
// den the result lies between the two pixels, so the cast to T needs no clamp.
template <typename T>
int32_t Mmse(const T* a, int32_t ap, const T* b, int32_t bp, T* out, int32_t op, int32_t den,
             int32_t num) {
  // The gain in Q17, formed in 64 bits: num << 17 leaves 32 bits from num = 16384.
  const int32_t k = static_cast<int32_t>(static_cast<int64_t>(num) * (int64_t{1} << 17) / den);
  for (int32_t y = 0; y < 8; ++y) {
    const T* ra = RowAt(a, ap, y);
    const T* rb = RowAt(b, bp, y);
    T* o = RowAt(out, op, y);
    for (int32_t x = 0; x < 8; ++x) {
      // Adding 0x10000, half of 2^17, rounds to the nearest step, with halves going up. For num /
      // den = 1 / 4, k is 32768: a difference of 10 moves the pixel by 3, and one of -10 by -2.
      const int64_t step = (static_cast<int64_t>(k) * (rb[x] - ra[x]) + 0x10000) >> 17;
      o[x] = static_cast<T>(ra[x] + step);
    }
  }
  return k;
}

}  // namespace

extern "C" {

// Nothing is allocated and the memory manager is not used: the table points at constant data that
// lives as long as the program. Entries 56 to 63 are 0, so those indexes reject a candidate just
// as an index past the end does.
int32_t RT31CreateNLTable(MMemMgr, RT31NLTable* table) {
  table->pu8Weight = kNLWeights;
  table->lCount = 64;
  return 0;
}

// Frees nothing; with a count of 0 every index counts as out of range, so a released table rejects
// all candidates.
void RT31ReleaseNLTable(MMemMgr, RT31NLTable* table) {
  table->pu8Weight = nullptr;
  table->lCount = 0;
}

int32_t RT31DiffAbsSum(const void* a, int32_t a_pitch, const void* b, int32_t b_pitch,
                       int32_t elem_type) {
  if (elem_type == RT31_ELEM_U8)
    return Distance(TunedSad8(static_cast<const uint8_t*>(a), a_pitch, static_cast<const uint8_t*>(b), b_pitch));
  if (elem_type == RT31_ELEM_I8)
    return Distance(TunedSad8(static_cast<const int8_t*>(a), a_pitch, static_cast<const int8_t*>(b), b_pitch));
  // The same value as for identical blocks, so a caller cannot tell an unsupported type from a
  // perfect match.
  return 0;
}

// Runs the portable sum whatever the kernel mode is, unlike the forms below, which go through
// TunedSad8.
int32_t RT31DiffAbsSum_U8_C(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch) {
  return Distance(Sad8(a, a_pitch, b, b_pitch));
}

int32_t RT31DiffAbsSum_I8_C(const int8_t* a, int32_t a_pitch, const int8_t* b, int32_t b_pitch) {
  return Distance(Sad8(a, a_pitch, b, b_pitch));
}

int32_t RT31DiffAbsSum_B8_U8_Arm(const uint8_t* a, int32_t a_pitch, const uint8_t* b,
                                 int32_t b_pitch) {
  return Distance(TunedSad8(a, a_pitch, b, b_pitch));
}

int32_t RT31DiffAbsSum_B8_I8_Arm(const int8_t* a, int32_t a_pitch, const int8_t* b,
                                 int32_t b_pitch) {
  return Distance(TunedSad8(a, a_pitch, b, b_pitch));
}

void RT31DiffAbsSum_H8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  PairH(p, pitch, first, second);
}
void RT31DiffAbsSum_H8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  PairH(p, pitch, first, second);
}
void RT31DiffAbsSum_V8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  PairV(p, pitch, first, second);
}
void RT31DiffAbsSum_V8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  PairV(p, pitch, first, second);
}
// Being raw sums, these must go through (S * S) >> 6 before they are compared with the H8 and V8
// results or used as distances: S = 128 corresponds to d = 256.
void RT31DiffAbsSum_DL8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  PairDL(p, pitch, first, second);
}
void RT31DiffAbsSum_DL8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  PairDL(p, pitch, first, second);
}
void RT31DiffAbsSum_DR8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  PairDR(p, pitch, first, second);
}
void RT31DiffAbsSum_DR8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second) {
  PairDR(p, pitch, first, second);
}

int32_t RT31QtrDiffAbsSum_B8(const void* a, int32_t a_pitch, const void* b, int32_t b_pitch,
                             int32_t elem_type) {
  if (elem_type == RT31_ELEM_U8)
    return QtrDistance(static_cast<const uint8_t*>(a), a_pitch, static_cast<const uint8_t*>(b), b_pitch);
  if (elem_type == RT31_ELEM_I8)
    return QtrDistance(static_cast<const int8_t*>(a), a_pitch, static_cast<const int8_t*>(b), b_pitch);
  return 0;
}

int32_t RT31QtrDiffAbsSum_B8_U8_Arm(const uint8_t* a, int32_t a_pitch, const uint8_t* b,
                                    int32_t b_pitch) {
  return QtrDistance(a, a_pitch, b, b_pitch);
}

int32_t RT31QtrDiffAbsSum_B8_I8_Arm(const int8_t* a, int32_t a_pitch, const int8_t* b,
                                    int32_t b_pitch) {
  return QtrDistance(a, a_pitch, b, b_pitch);
}

// Any n other than 8 is handled as 4, so the sums are then laid out as 4 x 4.
void RT31OneWeightSum_U8_U16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w, int32_t n) {
  if (n == 8) {
    RT31OneWeightSum_B8_U8_Arm_16(sums, p, pitch, w);
  } else {
    RT31OneWeightSum_B4_U8_Arm_16(sums, p, pitch, w);
  }
}

void RT31OneWeightSum_U8_U32(uint32_t* sums, const uint8_t* p, int32_t pitch, uint32_t w, int32_t n) {
  if (n == 8) {
    RT31OneWeightSum_B8_U8_Arm_32(sums, p, pitch, w);
    return;
  }
  // The 32-bit and signed forms have no 4 x 4 kernel here, so sizes other than 8 take the generic
  // loop, which uses n as both block size and row length of the sums.
  Accumulate(sums, p, pitch, w, n);
}

void RT31OneWeightSum_I8_I16(int16_t* sums, const int8_t* p, int32_t pitch, uint32_t w, int32_t n) {
  if (n == 8 && !rt31::KernelsPortable()) {
    mcv_neon::OneWeightSum8I16(sums, p, pitch, w);
    return;
  }
  Accumulate(sums, p, pitch, w, n);
}

void RT31OneWeightSum_I8_I32(int32_t* sums, const int8_t* p, int32_t pitch, uint32_t w, int32_t n) {
  if (n == 8) {
    RT31OneWeightSum_B8_I8_Arm_32(sums, p, pitch, w);
    return;
  }
  Accumulate(sums, p, pitch, w, n);
}

void RT31TwoWeightSum_U8_U16(uint16_t* sums, const uint8_t* p1, uint32_t w1, const uint8_t* p2,
                             uint32_t w2, int32_t pitch, int32_t n) {
  if (n == 8 && !rt31::KernelsPortable()) {
    mcv_neon::TwoWeightSum8U16(sums, p1, w1, p2, w2, pitch);
  } else if (n == 8) {
    Accumulate2(sums, p1, w1, p2, w2, pitch, 8);
  } else if (n == 4) {
    // The argument order changes here: the sized forms take pitch before w1. Both are 32-bit
    // integers that convert silently, so a swap would still compile.
    RT31TwoWeightSum_B4_U8_Arm_16(sums, p1, pitch, w1, p2, w2);
  }
}

void RT31OneWeightSum_B8_U8_Arm_16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w) {
  if (!rt31::KernelsPortable()) {
    mcv_neon::OneWeightSum8U16(sums, p, pitch, w);
    return;
  }
  Accumulate(sums, p, pitch, w, 8);
}

void RT31OneWeightSum_B4_U8_Arm_16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w) {
  if (!rt31::KernelsPortable()) {
    mcv_neon::OneWeightSum4U16(sums, p, pitch, w);
    return;
  }
  Accumulate(sums, p, pitch, w, 4);
}

void RT31OneWeightSum_B8_U8_Arm_32(uint32_t* sums, const uint8_t* p, int32_t pitch, uint32_t w) {
  if (!rt31::KernelsPortable()) {
    mcv_neon::OneWeightSum8U32(sums, p, pitch, w);
    return;
  }
  Accumulate(sums, p, pitch, w, 8);
}

void RT31TwoWeightSum_B8_U8_Arm_16(uint16_t* sums, const uint8_t* p1, int32_t pitch, uint32_t w1,
                                   const uint8_t* p2, uint32_t w2) {
  if (!rt31::KernelsPortable()) {
    mcv_neon::TwoWeightSum8U16(sums, p1, w1, p2, w2, pitch);
    return;
  }
  Accumulate2(sums, p1, w1, p2, w2, pitch, 8);
}

void RT31TwoWeightSum_B4_U8_Arm_16(uint16_t* sums, const uint8_t* p1, int32_t pitch, uint32_t w1,
                                   const uint8_t* p2, uint32_t w2) {
  if (!rt31::KernelsPortable()) {
    mcv_neon::TwoWeightSum4U16(sums, p1, w1, p2, w2, pitch);
    return;
  }
  Accumulate2(sums, p1, w1, p2, w2, pitch, 4);
}

void RT31OneWeightSum_B8_I8_Arm_32(int32_t* sums, const int8_t* p, int32_t pitch, uint32_t w) {
  if (!rt31::KernelsPortable()) {
    mcv_neon::OneWeightSum8I32(sums, p, pitch, w);
    return;
  }
  Accumulate(sums, p, pitch, w, 8);
}

// The offset of 128 moves signed pixels into 0..255, so the sums can be unsigned. They can only be
// read back by RT31ImgFromSum_B8_I8_I16_Arm, which subtracts the offset again.
void RT31OneWeightSum_B8_I8_Arm_16(uint16_t* sums, const int8_t* p, int32_t pitch, uint32_t w) {
  if (!rt31::KernelsPortable()) {
    mcv_neon::OneWeightSum8I8Offset(sums, p, pitch, w);
    return;
  }
  Accumulate(sums, p, pitch, w, 8, 128);
}

void RT31ImgFromSum_U8_U16(const uint8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                           int32_t n, uint8_t* dst, int32_t dst_pitch, const uint16_t* sums) {
  if (n == 8) {
    RT31ImgFromSum_B8_U8_U16_Arm(src, src_pitch, total, blend, dst, dst_pitch, sums);
  } else {
    RT31ImgFromSum_B4_U8_U16_Arm(src, src_pitch, total, blend, dst, dst_pitch, sums);
  }
}

// The exact forms: the tuned rows divide eight samples at a time through an
// exact reciprocal and leave the last n % 8 columns (all of a smaller block, where
// the reciprocal does not pay) to the division here.
void RT31ImgFromSum_U8_U32(const uint8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                           int32_t n, uint8_t* dst, int32_t dst_pitch, const uint32_t* sums) {
  // total = 0 skips the tuned kernel but still reaches the division below, so callers must pass a
  // non-zero total. Unlike the 16-bit form, this one is exact: a sum of 1608 with total = 16 gives
  // 101.
  const int32_t x0 = n >= 8 && total != 0 && !rt31::KernelsPortable()
                         ? mcv_neon::ExactU8(src, src_pitch, total, blend, n, dst, dst_pitch, sums)
                         : 0;
  const uint32_t w = static_cast<uint32_t>(total), half = static_cast<uint32_t>(total >> 1);
  Normalise(src, src_pitch, blend, n, dst, dst_pitch, sums,
            [&](uint32_t sum) { return static_cast<int32_t>((sum + half) / w); }, true, 0, 255, x0);
}

// The 16-bit and 32-bit signed forms differ only in how much weight they can hold: 16-bit sums are
// sure to fit up to a total weight of 256, since 256 * -128 = -32768.
void RT31ImgFromSum_I8_I16(const int8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                           int32_t n, int8_t* dst, int32_t dst_pitch, const int16_t* sums) {
  ImgFromSignedSum(src, src_pitch, total, blend, n, dst, dst_pitch, sums);
}

void RT31ImgFromSum_I8_I32(const int8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                           int32_t n, int8_t* dst, int32_t dst_pitch, const int32_t* sums) {
  ImgFromSignedSum(src, src_pitch, total, blend, n, dst, dst_pitch, sums);
}

void RT31ImgFromSum_B8_U8_U16_Arm(const uint8_t* src, int32_t src_pitch, int32_t total,
                                  int32_t blend, uint8_t* dst, int32_t dst_pitch,
                                  const uint16_t* sums) {
  ReciprocalU8(src, src_pitch, total, blend, 8, dst, dst_pitch, sums);
}

void RT31ImgFromSum_B4_U8_U16_Arm(const uint8_t* src, int32_t src_pitch, int32_t total,
                                  int32_t blend, uint8_t* dst, int32_t dst_pitch,
                                  const uint16_t* sums) {
  ReciprocalU8(src, src_pitch, total, blend, 4, dst, dst_pitch, sums);
}

void RT31ImgFromSum_B8_I8_I16_Arm(const int8_t* src, int32_t src_pitch, int32_t total,
                                  int32_t blend, int8_t* dst, int32_t dst_pitch,
                                  const uint16_t* sums) {
  if (!rt31::KernelsPortable()) {
    mcv_neon::ReciprocalI8Offset(src, src_pitch, total, blend, dst, dst_pitch, sums);
    return;
  }
  const int32_t r = static_cast<int32_t>(65535u / static_cast<uint32_t>(total));
  // The sums contain 128 for each unit of weight, so 128 * total is taken off together with adding
  // the rounding half. This works only if total is exactly the sum of the weights used.
  const int32_t bias = (total >> 1) - 128 * total;
  Normalise(src, src_pitch, blend, 8, dst, dst_pitch, sums,
            [&](uint16_t sum) {
              // The product is a 32-bit one; form it wide and keep its low 32 bits.
              const int64_t wide = static_cast<int64_t>(sum + bias) * r;
              // The shift is done on the signed value and so rounds down. For pixels of -100 and
              // total = 16 the sum is 448 and bias is -2040; -1592 * 4095 = -6519240 then shifts
              // to -100.
              return static_cast<int32_t>(static_cast<uint32_t>(wide)) >> 16;
            },
            true, -128, 127);
}

// spread is 64 * 64 times the variance, which avoids any division. Both terms are at most
// 266342400, so nothing wraps, and the difference is never negative. Half the pixels at 0 and half
// at 2 give a sum of 64, squares of 128 and a spread of 8192 - 4096 = 4096, that is a variance of
// 1.
void RT31GetMeanAndVar_B8_U8_Arm(const uint8_t* p, int32_t pitch, uint32_t* sum, uint32_t* spread) {
  uint32_t s = 0, s2 = 0;
  if (!rt31::KernelsPortable()) {
    mcv_neon::SumAndSquares8U8(p, pitch, &s, &s2);
    *sum = s;
    *spread = 64 * s2 - s * s;
    return;
  }
  for (int32_t y = 0; y < 8; ++y) {
    const uint8_t* r = RowAt(p, pitch, y);
    for (int32_t x = 0; x < 8; ++x) {
      s += r[x];
      s2 += static_cast<uint32_t>(r[x]) * r[x];
    }
  }
  *sum = s;
  *spread = 64 * s2 - s * s;
}

void RT31Expand_88_U8_Arm(const uint8_t* src, int32_t src_pitch, uint8_t* dst, int32_t dst_pitch,
                          uint32_t keep) {
  // A keep above 256 would make 256 - keep wrap, so such values go to the portable loop, whose
  // arithmetic is modulo 2^32.
  if (keep <= 256 && !rt31::KernelsPortable()) {
    mcv_neon::Expand88(src, src_pitch, dst, dst_pitch, keep);
    return;
  }
  Expand(src, src_pitch, dst, dst_pitch, keep);
}

void RT31CpyBlk_U8_to_U8_Arm(uint8_t* dst, int32_t dst_pitch, const uint8_t* src,
                             int32_t src_pitch, int32_t width, int32_t height) {
  // A width of 10 copies 8 bytes and leaves the last 2 of each destination row untouched. width
  // must not be negative, as it would become a huge size, and memcpy requires that the rows do not
  // overlap.
  const size_t bytes = static_cast<size_t>(width & ~3);
  for (int32_t y = 0; y < height; ++y)
    memcpy(RowAt(dst, dst_pitch, y), RowAt(src, src_pitch, y), bytes);
}

int32_t RT31MMSE_B8_U8_Arm(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch,
                           uint8_t* out, int32_t out_pitch, int32_t den, int32_t num) {
  return Mmse(a, a_pitch, b, b_pitch, out, out_pitch, den, num);
}

int32_t RT31MMSE_B8_I8_Arm(const int8_t* a, int32_t a_pitch, const int8_t* b, int32_t b_pitch,
                           int8_t* out, int32_t out_pitch, int32_t den, int32_t num) {
  return Mmse(a, a_pitch, b, b_pitch, out, out_pitch, den, num);
}

}  // extern "C"
