// Tone-curve tables and their mask-weighted application to blocks.
#include "rt31_tonecurve.h"

#include <algorithm>

#include "rt31_format.h"
#include "rt31_mem.h"

namespace {

// Weight of a cell sample: factor x B >> shift, B the bilinear mix of the four
// mask values in units of 1 / s^2.
struct WeightRule {
  // The weight must not exceed 255, or 256 - w could reach zero or below. At s = 3 and shift 12
  // the factor is 4096 / 9 = 455, and a uniform mask of 100 weighs 455 x 900 >> 12 = 99.
  int64_t factor;
  int32_t shift;
};

// Blends T into the samples of one s x s cell (clipped to cw x ch samples) with
// the bilinear weight of mask values a (this cell), b (right), c (below), e.
void BlendCell(uint8_t* p, int32_t pitch, int32_t s, int32_t cw, int32_t ch, int32_t a, int32_t b,
               int32_t c, int32_t e, const WeightRule& rule, const uint8_t* T) {
  for (int32_t v = 0; v < ch; ++v) {
    // B(u) = L (s - u) + R u, so one addition per sample.
    const int64_t L = static_cast<int64_t>(a) * (s - v) + static_cast<int64_t>(c) * v;
    const int64_t R = static_cast<int64_t>(b) * (s - v) + static_cast<int64_t>(e) * v;
    // With s = 2, factor 1024, shift 12, a = c = 100 and b = e = 200, L is 200 and R is 400: wb
    // starts at 409600 (weight 100) and one step of 204800 makes it 614400 (weight 150).
    int64_t wb = rule.factor * L * s;
    const int64_t step = rule.factor * (R - L);
    uint8_t* row = p + static_cast<intptr_t>(v) * pitch;
    for (int32_t u = 0; u < cw; ++u, wb += step) {
      const int32_t w = static_cast<int32_t>(wb >> rule.shift);
      const int32_t d = row[u];
      if (d != 0 && w >= 1) row[u] = static_cast<uint8_t>((d * (256 - w) + T[d] * w) >> 8);
    }
  }
}

void ApplyThroughMask(const RT31BlockExt* pSrc, const ImgMask* M, int32_t s, RT31BlockExt* pDst,
                      const WeightRule& rule, const uint8_t* T) {
  const RT31BlockExt& S = *pSrc;
  const uint32_t bps = rt31::BytesPerSample(S.block.u32Format);
  const int32_t vw = S.block.lWidth - S.ext.left - S.ext.right;
  const int32_t vh = S.block.lHeight - S.ext.top - S.ext.bottom;
  if (S.block.pData != pDst->block.pData && vw > 0 && vh > 0) {
    RT31JImgMemCpy(pDst->block.pData, pDst->block.lPitch * static_cast<int32_t>(bps),
                   S.block.pData, S.block.lPitch * static_cast<int32_t>(bps),
                   bps * static_cast<uint32_t>(vw), vh);
  }
  // The window is counted in mask cells and widened by the whole cells that fit in the margins. A
  // left margin of 6 at s = 3 with rcMask.left = 0 gives x0 = -2, which becomes cell 0 at buffer
  // sample 6.
  int32_t x0 = M->rcMask.left - S.ext.left / s;
  const int32_t x1 = std::min(M->rcMask.right + S.ext.right / s, M->lWidth);
  int32_t y0 = M->rcMask.top - S.ext.top / s;
  const int32_t y1 = std::min(M->rcMask.bottom + S.ext.bottom / s, M->lHeight);
  const int32_t pitch = pDst->block.lPitch;
  int32_t sx = 0, sy = 0;  // buffer sample of cell (x0, y0)
  if (x0 < 0) {
    sx = -x0 * s;
    x0 = 0;
  }
  if (y0 < 0) {
    sy = -y0 * s;
    y0 = 0;
  }
  const int32_t cols = x1 - x0, rows = y1 - y0;
  if (cols <= 0 || rows <= 0) return;
  // Interpolation needs the mask row below, which the mask's last row lacks, so that row is left
  // to the final pass. A window that ends higher reads row y1, just outside itself.
  const int32_t rowsUsed = y1 == M->lHeight ? rows - 1 : rows;
  auto* base = static_cast<uint8_t*>(pDst->block.pData);
  const uint8_t* m = M->pData;
  auto cell = [&](int32_t i, int32_t j, int32_t a, int32_t b, int32_t c, int32_t e) {
    const int32_t bx = sx + i * s, by = sy + j * s;
    const int32_t cw = std::min(s, S.block.lWidth - bx), ch = std::min(s, S.block.lHeight - by);
    if (cw <= 0 || ch <= 0) return;
    BlendCell(base + static_cast<intptr_t>(by) * pitch + bx, pitch, s, cw, ch, a, b, c, e, rule, T);
  };
  auto mv = [&](int32_t i, int32_t j) {
    return static_cast<int32_t>(m[static_cast<intptr_t>(y0 + j) * M->lPitch + x0 + i]);
  };
  // With no neighbour to the right, repeating a and c keeps the weight constant along a row. The
  // three passes cover disjoint cells; blending a cell twice would apply the curve twice.
  if (x1 == M->lWidth) {
    for (int32_t j = 0; j < rowsUsed; ++j) {
      const int32_t a = mv(cols - 1, j), c = mv(cols - 1, j + 1);
      cell(cols - 1, j, a, a, c, c);
    }
  }
  for (int32_t j = 0; j < rowsUsed; ++j) {
    for (int32_t i = 0; i + 1 < cols; ++i) {
      cell(i, j, mv(i, j), mv(i + 1, j), mv(i, j + 1), mv(i + 1, j + 1));
    }
  }
  if (y1 == M->lHeight) {
    for (int32_t i = 0; i + 1 < cols; ++i) {
      const int32_t a = mv(i, rows - 1), b = mv(i + 1, rows - 1);
      cell(i, rows - 1, a, b, a, b);
    }
  }
}

}  // namespace

extern "C" {

int32_t RT31CurveLUT(MMemMgr hMemMgr, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                     int32_t y2, uint8_t* pLut) {
  if (pLut == nullptr) return RT31_ERR_PARAM;
  // Allocated before pLut is touched, so a failure leaves the caller's table as it was.
  auto* marker = static_cast<uint32_t*>(RT31JMemAlloc(hMemMgr, 256 * sizeof(uint32_t)));
  if (marker == nullptr) return RT31_ERR_NO_MEMORY;
  RT31JMemSet(marker, 0, 256 * sizeof(uint32_t));
  for (int32_t i = 0; i < 256; ++i) pLut[i] = static_cast<uint8_t>(i);
  // Quadratic Bezier at t / 256 in 16.16 fixed point, rounded; 32-bit wrap.
  auto point = [](int32_t p0, int32_t p1, int32_t p2, int32_t t) {
    // Unsigned arithmetic keeps the wrap defined for negative differences. For 0, 250, 255 at t =
    // 128 the sum is 32768 + 16384000 - 4014080 = 12402688, and >> 16 gives 189.
    const uint32_t v = ((static_cast<uint32_t>(p0) << 16) | 0x8000u) +
                       static_cast<uint32_t>(t) * (static_cast<uint32_t>(p1 - p0) << 9) +
                       static_cast<uint32_t>(t * t) * static_cast<uint32_t>(p0 + p2 - 2 * p1);
    return static_cast<int32_t>(v) >> 16;
  };
  for (int32_t t = 0; t < 256; ++t) {
    const int32_t xi = point(x0, x1, x2, t), yi = point(y0, y1, y2, t);
    if (xi < 0 || xi > 255) continue;
    marker[xi] = 1;
    // A point with y out of range still counts as reached, so its entry keeps its present value
    // and the gap filling uses it as an anchor. When several t hit one entry, the last valid y
    // wins.
    if (yi >= 0 && yi <= 255) pLut[xi] = static_cast<uint8_t>(yi);
  }
  for (int32_t i = 1; i < 256; ++i) {
    if (marker[i] != 0) continue;
    int32_t k = i + 1;
    while (k < 256 && marker[k] == 0) ++k;
    // No reached entry follows. This can happen because t stops at 255, short of the end point:
    // the curve 0, 128, 255 ends at entry 254.
    if (k == 256) {
      std::fill(pLut + i, pLut + 256, pLut[i - 1]);
      break;
    }
    // Entry i - 1 is final by now, so the values climb evenly: from 20 at i - 1 to 40 at k = i + 3
    // this gives 25, then 30, then 35.
    pLut[i] = static_cast<uint8_t>(((k - i) * pLut[i - 1] + pLut[k]) / (k - i + 1));
  }
  RT31JMemFree(hMemMgr, marker);
  return RT31_OK;
}

int32_t RT31Flt_Block_White(MMemMgr hMemMgr, const RT31BlockExt* pSrc, const ImgMask* pMask,
                            int32_t lScale, int32_t lStrength, RT31BlockExt* pDst) {
  uint8_t T[256];
  const int32_t r = RT31CurveLUT(hMemMgr, 0, 0, 100, 250, 250, 255, T);
  if (r != RT31_OK) return r;
  // Strength is mixed into the table, not the weight: at 0 the table is the identity and blending
  // changes nothing, at 256 it is the full curve.
  for (int32_t i = 0; i < 256; ++i) T[i] = static_cast<uint8_t>((i * (256 - lStrength) + T[i] * lStrength) >> 8);
  const int32_t s = std::max(1, lScale);
  ApplyThroughMask(pSrc, pMask, s, pDst, {4096 / (s * s), 12}, T);
  return RT31_OK;
}

int32_t RT31Flt_Block_Black(MMemMgr hMemMgr, const RT31BlockExt* pSrc, const ImgMask* pMask,
                            int32_t lScale, int32_t lStrength, RT31BlockExt* pDst) {
  auto* T0 = static_cast<uint8_t*>(RT31JMemAlloc(hMemMgr, 256));
  auto* T = static_cast<uint8_t*>(RT31JMemAlloc(hMemMgr, 256));
  if (T0 == nullptr || T == nullptr) {
    RT31JMemFree(hMemMgr, T0);
    RT31JMemFree(hMemMgr, T);
    return RT31_ERR_NO_MEMORY;
  }
  const int32_t r = RT31CurveLUT(hMemMgr, 0, 0, 200, 50, 255, 255, T0);
  if (r != RT31_OK) {
    RT31JMemFree(hMemMgr, T0);
    RT31JMemFree(hMemMgr, T);
    return r;
  }
  RT31JMemCpy(T, T0, 256);
  // Contrast stretch by 360 / 256 around 128.
  for (int32_t i = 0; i < 256; ++i) {
    // Clamping must come before the cast: 255 stretches to 306, which would wrap to 50, and 0
    // stretches to -52.
    T[i] = static_cast<uint8_t>(std::min(255, std::max(0, ((360 * (T0[i] - 128)) >> 8) + 128)));
  }
  const int32_t s = std::max(1, lScale);
  // Here strength scales the weight, and the shift grows from 12 to 20 to divide its 256 out
  // again. At s = 1, strength 128 and mask 200 give 128 x 4096 x 200 >> 20 = 100.
  ApplyThroughMask(pSrc, pMask, s, pDst, {static_cast<int64_t>(lStrength) * (4096 / (s * s)), 20}, T);
  RT31JMemFree(hMemMgr, T0);
  RT31JMemFree(hMemMgr, T);
  return RT31_OK;
}

}  // extern "C"
