#include "veg_pyramid_neon.h"

#include "rt31_neon.h"

namespace veg_pyr_neon {

namespace {

using rt31_neon::NarrowLowBytes;

#if !(defined(__ARM_NEON) || defined(__ARM_NEON__)) && defined(__SSE2__)
// The host's signed saturating bytes: with both offset by 128, f - p saturates to the
// band's -128 .. 127, and (p - 128) + band to the pixel's 0 .. 255 less 128.
inline uint8x16_t Band(uint8x16_t f, uint8x16_t p) {
  const __m128i k = _mm_set1_epi8(static_cast<char>(0x80));
  using rt31_neon::Sse;
  return rt31_neon::Lanes<uint8x16_t>(_mm_subs_epi8(_mm_xor_si128(Sse(f), k), _mm_xor_si128(Sse(p), k)));
}
inline uint8x16_t Rebuild(uint8x16_t band, uint8x16_t p) {
  const __m128i k = _mm_set1_epi8(static_cast<char>(0x80));
  using rt31_neon::Sse;
  return rt31_neon::Lanes<uint8x16_t>(_mm_xor_si128(_mm_adds_epi8(_mm_xor_si128(Sse(p), k), Sse(band)), k));
}
#else
using rt31_neon::Band;
using rt31_neon::Rebuild;
#endif
using rt31_neon::WidenHigh;
using rt31_neon::WidenLow;

// The four samples of a cell's neighbourhood for 8 cells, as 16-bit lanes.
struct Quad {
  uint16x8_t c, c1, cp, c1p;
};

inline uint16x8_t Add(uint16x8_t a, uint16x8_t b) { return vaddq_u16(a, b); }
inline uint16x8_t Add(uint16x8_t a, uint16x8_t b, uint16x8_t c) { return vaddq_u16(vaddq_u16(a, b), c); }
inline uint16x8_t Add(uint16x8_t a, uint16x8_t b, uint16x8_t c, uint16x8_t d) {
  return vaddq_u16(vaddq_u16(a, b), vaddq_u16(c, d));
}
inline uint16x8_t Times3(uint16x8_t a) { return vaddq_u16(a, vshlq_n_u16(a, 1)); }
inline uint16x8_t Times4(uint16x8_t a) { return vshlq_n_u16(a, 2); }
inline uint16x8_t Plus(uint16x8_t a, uint16_t k) { return vaddq_u16(a, vdupq_n_u16(k)); }

// The synthesis predictions of fine row j: the pixel is the band plus these (the
// band's multiple of the divisor leaves the truncation unchanged).
template <int j>
inline void SynthPredictions(const Quad& n, uint16x8_t p[4]) {
  const uint16x8_t c = n.c, c1 = n.c1, cp = n.cp, c1p = n.c1p;
  const uint16x8_t H = vshrq_n_u16(Add(c, cp, c1, c1p), 1);
  switch (j) {
    case 0:
      p[0] = c;
      p[1] = vshrq_n_u16(Add(Times3(c), c1), 2);
      p[2] = vshrq_n_u16(Add(c, c1), 1);
      p[3] = vshrq_n_u16(Add(c, Times3(c1)), 2);
      return;
    case 1:
      p[0] = vshrq_n_u16(Add(Times3(c), cp), 2);
      p[1] = vshrq_n_u16(Add(Times4(c), cp, c1, H), 3);
      p[2] = vshrq_n_u16(Add(c, c1, H), 2);
      p[3] = vshrq_n_u16(Add(c, Times4(c1), c1p, H), 3);
      return;
    case 2:
      p[0] = vshrq_n_u16(Add(c, cp), 1);
      p[1] = vshrq_n_u16(Add(c, cp, H), 2);
      p[2] = vshrq_n_u16(H, 1);
      p[3] = vshrq_n_u16(Add(c1, c1p, H), 2);
      return;
    default:
      p[0] = vshrq_n_u16(Add(c, Times3(cp)), 2);
      p[1] = vshrq_n_u16(Add(c, Times4(cp), c1p, H), 3);
      p[2] = vshrq_n_u16(Add(cp, c1p, H), 2);
      p[3] = vshrq_n_u16(Add(cp, c1, Times4(c1p), H), 3);
      return;
  }
}

// The analysis predictions of fine row j: the residual is the sample minus these
// (the truncated halves and quarters of the differences round the prediction up).
template <int j>
inline void ResidualPredictions(const Quad& n, uint16x8_t p[4]) {
  const uint16x8_t c = n.c, c1 = n.c1, cp = n.cp, c1p = n.c1p;
  const uint16x8_t mtp = vshrq_n_u16(Plus(Add(c, c1), 1), 1), mbp = vshrq_n_u16(Plus(Add(cp, c1p), 1), 1);
  const uint16x8_t ml = vshrq_n_u16(Add(c, cp), 1), mr = vshrq_n_u16(Add(c1, c1p), 1);
  const uint16x8_t q = vshrq_n_u16(Add(c, cp, c1, c1p), 2);
  switch (j) {
    case 0:
      p[0] = c;
      p[1] = vshrq_n_u16(Plus(Add(c, mtp), 1), 1);
      p[2] = mtp;
      p[3] = vshrq_n_u16(Plus(Add(c1, mtp), 1), 1);
      return;
    case 1:
      p[0] = vshrq_n_u16(Add(c, ml), 1);
      p[1] = vshrq_n_u16(Plus(Add(c, mtp, ml, q), 3), 2);
      p[2] = vshrq_n_u16(Add(mtp, q), 1);
      p[3] = vshrq_n_u16(Plus(Add(c1, mtp, mr, q), 3), 2);
      return;
    case 2:
      p[0] = ml;
      p[1] = vshrq_n_u16(Plus(Add(ml, q), 1), 1);
      p[2] = q;
      p[3] = vshrq_n_u16(Plus(Add(mr, q), 1), 1);
      return;
    default:
      p[0] = vshrq_n_u16(Add(cp, ml), 1);
      p[1] = vshrq_n_u16(Plus(Add(cp, mbp, ml, q), 3), 2);
      p[2] = vshrq_n_u16(Add(mbp, q), 1);
      p[3] = vshrq_n_u16(Plus(Add(c1p, mbp, mr, q), 3), 2);
      return;
  }
}

// The plain (nested truncating) predictions of fine row j, for both directions.
template <int j>
inline void PlainPredictions(const Quad& n, uint16x8_t p[4]) {
  const uint16x8_t c = n.c, c1 = n.c1, cp = n.cp, c1p = n.c1p;
  const uint16x8_t mt = vshrq_n_u16(Add(c, c1), 1), mb = vshrq_n_u16(Add(cp, c1p), 1);
  const uint16x8_t ml = vshrq_n_u16(Add(c, cp), 1), mr = vshrq_n_u16(Add(c1, c1p), 1);
  const uint16x8_t q = vshrq_n_u16(Add(c, cp, c1, c1p), 2);
  switch (j) {
    case 0:
      p[0] = c, p[1] = vshrq_n_u16(Add(c, mt), 1), p[2] = mt, p[3] = vshrq_n_u16(Add(mt, c1), 1);
      return;
    case 1:
      p[0] = vshrq_n_u16(Add(c, ml), 1), p[1] = vshrq_n_u16(Add(c, mt, ml, q), 2);
      p[2] = vshrq_n_u16(Add(mt, q), 1), p[3] = vshrq_n_u16(Add(c1, mt, mr, q), 2);
      return;
    case 2:
      p[0] = ml, p[1] = vshrq_n_u16(Add(ml, q), 1), p[2] = q, p[3] = vshrq_n_u16(Add(mr, q), 1);
      return;
    default:
      p[0] = vshrq_n_u16(Add(cp, ml), 1), p[1] = vshrq_n_u16(Add(cp, mb, ml, q), 2);
      p[2] = vshrq_n_u16(Add(mb, q), 1), p[3] = vshrq_n_u16(Add(c1p, mb, mr, q), 2);
      return;
  }
}

// Fine row j of 16 (or 8) cells: their predictions, interleaved into the 64 (32) fine
// samples' order, and those samples updated from `in` into `out` (the same row when in
// place). kLast: the plain predictions.
template <bool kAnalysis, int kCells, bool kLast, int j>
inline void ApplyRow(const Quad& ql, const Quad& qh, const uint8_t* in, uint8_t* out) {
  uint16x8_t lo[4], hi[4];
  if (kLast) {
    PlainPredictions<j>(ql, lo);
  } else if (kAnalysis) {
    ResidualPredictions<j>(ql, lo);
    if (kCells == 16) ResidualPredictions<j>(qh, hi);
  } else {
    SynthPredictions<j>(ql, lo);
    if (kCells == 16) SynthPredictions<j>(qh, hi);
  }
  uint8x16_t p[4];
  for (int i = 0; i < 4; ++i) p[i] = NarrowLowBytes(lo[i], kCells == 16 ? hi[i] : lo[i]);
  const uint8x16x2_t z01 = vzipq_u8(p[0], p[1]), z23 = vzipq_u8(p[2], p[3]);
  const uint16x8x2_t w0 = vzipq_u16(vreinterpretq_u16_u8(z01.val[0]), vreinterpretq_u16_u8(z23.val[0]));
  const uint16x8x2_t w1 = vzipq_u16(vreinterpretq_u16_u8(z01.val[1]), vreinterpretq_u16_u8(z23.val[1]));
  const uint8x16_t pred[4] = {vreinterpretq_u8_u16(w0.val[0]), vreinterpretq_u8_u16(w0.val[1]),
                              vreinterpretq_u8_u16(w1.val[0]), vreinterpretq_u8_u16(w1.val[1])};
  for (int k = 0; k < kCells / 4; ++k) {
    const uint8x16_t f = vld1q_u8(in + 16 * k);
    vst1q_u8(out + 16 * k, kAnalysis ? Band(f, pred[k]) : Rebuild(f, pred[k]));
  }
}

// 16 (or 8) cells from X, their coarse samples loaded once for the `rows` fine rows.
// kLast: the 8 cells end the coarse row, the last one its own right neighbour, and
// the plain predictions apply.
template <bool kAnalysis, int kCells, bool kLast = false>
inline void Cells(const uint8_t* r0, const uint8_t* r1, const uint8_t* in, int32_t inPitch, uint8_t* out,
                  int32_t outPitch, int32_t rows) {
  auto load = [](const uint8_t* p) { return kCells == 16 ? vld1q_u8(p) : vcombine_u8(vld1_u8(p), vdup_n_u8(0)); };
  // The last cells' right neighbours: the row shifted by one, its last sample repeated.
  auto shifted = [](const uint8_t* p) {
    const uint8x16_t v = vcombine_u8(vld1_u8(p), vdup_n_u8(p[7]));
    return vextq_u8(v, v, 1);
  };
  const uint8x16_t a = load(r0), c = load(r1);
  const uint8x16_t b = kLast ? shifted(r0) : load(r0 + 1), d = kLast ? shifted(r1) : load(r1 + 1);
  const Quad ql{WidenLow(a), WidenLow(b), WidenLow(c), WidenLow(d)};
  const Quad qh{WidenHigh(a), WidenHigh(b), WidenHigh(c), WidenHigh(d)};
  ApplyRow<kAnalysis, kCells, kLast, 0>(ql, qh, in, out);
  if (rows > 1) ApplyRow<kAnalysis, kCells, kLast, 1>(ql, qh, in + inPitch, out + outPitch);
  if (rows > 2) ApplyRow<kAnalysis, kCells, kLast, 2>(ql, qh, in + 2 * inPitch, out + 2 * outPitch);
  if (rows > 3) ApplyRow<kAnalysis, kCells, kLast, 3>(ql, qh, in + 3 * inPitch, out + 3 * outPitch);
}

template <bool kAnalysis>
int32_t Rows(const uint8_t* r0, const uint8_t* r1, const uint8_t* in, int32_t inPitch, uint8_t* out,
             int32_t outPitch, int32_t rows, int32_t count, int32_t width) {
  int32_t x = 0;
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  for (; x + 16 <= count; x += 16) {
    Cells<kAnalysis, 16>(r0 + x, r1 + x, in + 4 * x, inPitch, out + 4 * x, outPitch, rows);
  }
  if (x + 8 <= count) Cells<kAnalysis, 8>(r0 + x, r1 + x, in + 4 * x, inPitch, out + 4 * x, outPitch, rows), x += 8;
#else
  // 8 cells a step on the host: 16 keep more vectors live than its 16 registers hold.
  for (; x + 8 <= count; x += 8) Cells<kAnalysis, 8>(r0 + x, r1 + x, in + 4 * x, inPitch, out + 4 * x, outPitch, rows);
#endif
  // The wide cells done and exactly 8 plain ones left: those too.
  if (x == count && width - x == 8) {
    Cells<kAnalysis, 8, true>(r0 + x, r1 + x, in + 4 * x, inPitch, out + 4 * x, outPitch, rows);
    x += 8;
  }
  return x;
}

// 16 (or 8) cells of the 2x step from X: the two predictions of row j, interleaved
// into the 32 (16) fine samples' order, and those samples updated in place.
template <bool kAnalysis, int kCells>
void Cells2(int32_t j, const uint8_t* r0, const uint8_t* r1, uint8_t* fine) {
  auto load = [](const uint8_t* p) { return kCells == 16 ? vld1q_u8(p) : vcombine_u8(vld1_u8(p), vdup_n_u8(0)); };
  const uint8x16_t a = load(r0), b = load(r0 + 1), c = load(r1), d = load(r1 + 1);
  uint8x16_t p0, p1;
  if (j == 0) {
    p0 = a, p1 = vhaddq_u8(a, b);
  } else {
    // Synthesis: (c + cp) >> 1 and the truncated quarter of the four; analysis: both rounded up.
    p0 = kAnalysis ? vrhaddq_u8(a, c) : vhaddq_u8(a, c);
    const uint16_t k = kAnalysis ? 3 : 0;
    auto quarter = [&](uint16x8_t w, uint16x8_t x, uint16x8_t y, uint16x8_t z) {
      return vshrq_n_u16(Plus(Add(w, x, y, z), k), 2);
    };
    p1 = NarrowLowBytes(quarter(WidenLow(a), WidenLow(b), WidenLow(c), WidenLow(d)),
                        quarter(WidenHigh(a), WidenHigh(b), WidenHigh(c), WidenHigh(d)));
  }
  const uint8x16x2_t pred = vzipq_u8(p0, p1);
  for (int k = 0; k < kCells / 8; ++k) {
    const uint8x16_t f = vld1q_u8(fine + 16 * k);
    vst1q_u8(fine + 16 * k, kAnalysis ? Band(f, pred.val[k]) : Rebuild(f, pred.val[k]));
  }
}

template <bool kAnalysis>
int32_t Row2(int32_t j, const uint8_t* r0, const uint8_t* r1, uint8_t* fine, int32_t count) {
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) Cells2<kAnalysis, 16>(j, r0 + x, r1 + x, fine + 2 * x);
  if (x + 8 <= count) Cells2<kAnalysis, 8>(j, r0 + x, r1 + x, fine + 2 * x), x += 8;
  return x;
}

}  // namespace

int32_t Residual2Row(int32_t j, const uint8_t* r0, const uint8_t* r1, uint8_t* fine, int32_t count) {
  return Row2<true>(j, r0, r1, fine, count);
}

int32_t Synth2Row(int32_t j, const uint8_t* r0, const uint8_t* r1, uint8_t* fine, int32_t count) {
  return Row2<false>(j, r0, r1, fine, count);
}

int32_t Residual4Rows(const uint8_t* r0, const uint8_t* r1, uint8_t* fine, int32_t pitch, int32_t rows, int32_t count,
                      int32_t width) {
  return Rows<true>(r0, r1, fine, pitch, fine, pitch, rows, count, width);
}

int32_t Synth4Rows(const uint8_t* r0, const uint8_t* r1, uint8_t* fine, int32_t pitch, int32_t rows, int32_t count,
                   int32_t width) {
  return Rows<false>(r0, r1, fine, pitch, fine, pitch, rows, count, width);
}

int32_t Synth4RowsInto(const uint8_t* r0, const uint8_t* r1, const uint8_t* fine, int32_t pitch, uint8_t* out,
                       int32_t outPitch, int32_t rows, int32_t count, int32_t width) {
  return Rows<false>(r0, r1, fine, pitch, out, outPitch, rows, count, width);
}

int32_t Reduce4Row(const uint8_t* p, uint16_t* out, int32_t from, int32_t end, int32_t width) {
  int32_t k = from;
  for (; k + 16 <= end && 4 * k + 62 < width; k += 16) {
    const uint8_t* at = p + 4 * k - 1;
    const uint8x16x2_t h0 = vuzpq_u8(vld1q_u8(at), vld1q_u8(at + 16));
    const uint8x16x2_t h1 = vuzpq_u8(vld1q_u8(at + 32), vld1q_u8(at + 48));
    const uint8x16_t left = vuzpq_u8(h0.val[0], h1.val[0]).val[0];   // p[4k - 1 + 4i]
    const uint8x16_t right = vuzpq_u8(h0.val[0], h1.val[0]).val[1];  // p[4k + 1 + 4i]
    const uint8x16_t centre = vuzpq_u8(h0.val[1], h1.val[1]).val[0]; // p[4k + 4i]
    const uint16x8_t lo = vaddq_u16(vaddq_u16(WidenLow(left), WidenLow(right)), vshlq_n_u16(WidenLow(centre), 1));
    const uint16x8_t hi = vaddq_u16(vaddq_u16(WidenHigh(left), WidenHigh(right)), vshlq_n_u16(WidenHigh(centre), 1));
    vst1q_u16(out + k, lo);
    vst1q_u16(out + k + 8, hi);
  }
  return k;
}

int32_t Reduce2Row(const uint8_t* p, uint16_t* out, int32_t from, int32_t end, int32_t width) {
  int32_t k = from;
  for (; k + 16 <= end && 2 * k + 31 < width; k += 16) {
    const uint8_t* at = p + 2 * k - 1;
    const uint8x16x2_t h = vuzpq_u8(vld1q_u8(at), vld1q_u8(at + 16));
    const uint8x16_t left = h.val[0];                                  // p[2k - 1 + 2i]
    const uint8x16_t centre = h.val[1];                                // p[2k + 2i]
    const uint8x16_t right = vextq_u8(left, vdupq_n_u8(at[32]), 1);    // p[2k + 1 + 2i]
    const uint16x8_t lo = vaddq_u16(vaddq_u16(WidenLow(left), WidenLow(right)), vshlq_n_u16(WidenLow(centre), 1));
    const uint16x8_t hi = vaddq_u16(vaddq_u16(WidenHigh(left), WidenHigh(right)), vshlq_n_u16(WidenHigh(centre), 1));
    vst1q_u16(out + k, lo);
    vst1q_u16(out + k + 8, hi);
  }
  return k;
}

int32_t ColumnSums(const uint16_t* a, const uint16_t* b, const uint16_t* c, uint8_t* out, int32_t count) {
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    uint16x8_t s[2];
    for (int h = 0; h < 2; ++h) {
      const int32_t at = x + 8 * h;
      s[h] = vshrq_n_u16(vaddq_u16(vaddq_u16(vld1q_u16(a + at), vld1q_u16(c + at)), vshlq_n_u16(vld1q_u16(b + at), 1)), 4);
    }
    vst1q_u8(out + x, NarrowLowBytes(s[0], s[1]));
  }
  return x;
}

}  // namespace veg_pyr_neon
