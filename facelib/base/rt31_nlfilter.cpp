// Non-local-means block filter: parameters, block walk, pre-filter, one block.
#include "rt31_nlfilter.h"

#include <algorithm>
#include <cstdlib>

#include "rt31_format.h"
#include "rt31_mem.h"

namespace {

constexpr uint32_t kU8 = RT31_TYPE_U8;
constexpr uint32_t kI8 = RT31_TYPE_I8;

int32_t RoundUp(int32_t v, int32_t m) { return (v + m - 1) / m * m; }
int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }
// One step toward 0; from 0 to -1.
int32_t TowardZero(int32_t v) { return v > 0 ? v - 1 : v + (v < 0 ? 1 : -1); }
int32_t Log2Floor(int32_t v) {
  int32_t k = 0;
  while (k < 30 && (2 << k) <= v) ++k;
  return k;
}

uint8_t ClampU8(int32_t v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }
// Signed result of ((...) >> 8) saturated by the sign of the unshifted value.
int8_t SatI8(int32_t unshifted) {
  const int32_t v = unshifted >> 8;
  if (v < -128 || v > 127) return unshifted < 0 ? -128 : 127;
  return static_cast<int8_t>(v);
}

// Work-area layout for a search reaching R samples.
struct WorkLayout {
  int32_t R, W, A;
  int32_t Bytes() const { return 256 + 12 * W * W + W * (2 * R + 8); }
};
WorkLayout Layout(int32_t radius, int32_t steps) {
  const int32_t R = std::max(0, radius) + std::max(0, steps);
  return {R, RoundUp(2 * R + 8, 16), RoundUp(R, 4)};
}

struct Shift {
  int32_t dx, dy;
};

// Candidate list in the work area: distances (later weights) and shifts.
struct Candidates {
  uint32_t* dist;
  Shift* shift;
  int32_t n;
  void Add(int32_t dx, int32_t dy, uint32_t d) {
    dist[n] = d;
    shift[n] = {dx, dy};
    ++n;
  }
};

uint32_t Distance(const uint8_t* patch, int32_t pitch, int32_t dx, int32_t dy, uint32_t format) {
  return static_cast<uint32_t>(
      RT31DiffAbsSum(patch, pitch, patch + static_cast<intptr_t>(dy) * pitch + dx, pitch,
                     static_cast<int32_t>(format)));
}

uint32_t SquaredSum(int32_t s) {
  return static_cast<uint32_t>((static_cast<int64_t>(s) * s) >> 6);
}

// The eight one-sample neighbours through the paired kernels.
void RadiusOne(const uint8_t* patch, int32_t pitch, uint32_t format, Candidates* c) {
  int32_t h[2], v[2], dl[2], dr[2];
  if (format == kU8) {
    RT31DiffAbsSum_H8_U8_Arm(patch, pitch, &h[0], &h[1]);
    RT31DiffAbsSum_V8_U8_Arm(patch, pitch, &v[0], &v[1]);
    RT31DiffAbsSum_DL8_U8_Arm(patch, pitch, &dl[0], &dl[1]);
    RT31DiffAbsSum_DR8_U8_Arm(patch, pitch, &dr[0], &dr[1]);
  } else {
    const auto* p = reinterpret_cast<const int8_t*>(patch);
    RT31DiffAbsSum_H8_I8_Arm(p, pitch, &h[0], &h[1]);
    RT31DiffAbsSum_V8_I8_Arm(p, pitch, &v[0], &v[1]);
    RT31DiffAbsSum_DL8_I8_Arm(p, pitch, &dl[0], &dl[1]);
    RT31DiffAbsSum_DR8_I8_Arm(p, pitch, &dr[0], &dr[1]);
  }
  c->Add(-1, 0, static_cast<uint32_t>(h[0]));
  c->Add(1, 0, static_cast<uint32_t>(h[1]));
  c->Add(0, -1, static_cast<uint32_t>(v[0]));
  c->Add(0, 1, static_cast<uint32_t>(v[1]));
  c->Add(-1, -1, SquaredSum(dl[0]));
  c->Add(1, 1, SquaredSum(dl[1]));
  c->Add(1, -1, SquaredSum(dr[0]));
  c->Add(-1, 1, SquaredSum(dr[1]));
}

void Widen(void* sums, int32_t n, uint32_t format) {
  if (format == kU8) {
    auto* s16 = static_cast<uint16_t*>(sums);
    auto* s32 = static_cast<uint32_t*>(sums);
    for (int32_t i = n - 1; i >= 0; --i) s32[i] = s16[i];
  } else {
    auto* s16 = static_cast<int16_t*>(sums);
    auto* s32 = static_cast<int32_t*>(sums);
    for (int32_t i = n - 1; i >= 0; --i) s32[i] = s16[i];
  }
}

// Reach of a block walk beyond the valid part, in samples, on each side.
struct Reach {
  int32_t left, top, right, bottom;
};
bool Holds(const RT31BlockExt& b, const Reach& r) {
  return b.ext.left >= r.left && b.ext.top >= r.top && b.ext.right >= r.right &&
         b.ext.bottom >= r.bottom;
}
// Last origin of the walk -o, -o + B, ... not above v.
int32_t LastOrigin(int32_t o, int32_t B, int32_t v) {
  return v + o < 0 ? -o : -o + (v + o) / B * B;
}

uint8_t* SampleAt(const RT31BlockExt& b, int32_t x, int32_t y) {
  const uint32_t bps = rt31::BytesPerSample(b.block.u32Format);
  return static_cast<uint8_t*>(b.block.pData) +
         (static_cast<intptr_t>(b.ext.top + y) * b.block.lPitch + b.ext.left + x) * bps;
}

}  // namespace

extern "C" {

int32_t RT31NL_WorkSize(int32_t lRadius, int32_t lSteps) {
  return Layout(lRadius, lSteps).Bytes();
}

int32_t RT31PreFilter(void* pDst, int32_t lDstPitch, const void* pSrc, int32_t lSrcPitch,
                      int32_t lBlock, const void* pRef, int32_t lRefPitch, int32_t lKeep,
                      uint32_t u32Format, int32_t lThreshold) {
  if (u32Format != kU8 && u32Format != kI8) return 0;
  const int32_t off = (lBlock - 8) / 2;
  const auto* stats = static_cast<const uint8_t*>(pSrc) + static_cast<intptr_t>(off) * lSrcPitch + off;
  int32_t s1 = 0, spread = 0;
  if (u32Format == kU8) {
    uint32_t sum = 0, var = 0;
    RT31GetMeanAndVar_B8_U8_Arm(stats, lSrcPitch, &sum, &var);
    s1 = static_cast<int32_t>(sum);
    spread = static_cast<int32_t>(var);
  } else {
    int64_t sq = 0;
    for (int32_t y = 0; y < 8; ++y) {
      const auto* row = reinterpret_cast<const int8_t*>(stats + static_cast<intptr_t>(y) * lSrcPitch);
      for (int32_t x = 0; x < 8; ++x) {
        s1 += row[x];
        sq += row[x] * row[x];
      }
    }
    spread = static_cast<int32_t>(64 * sq - static_cast<int64_t>(s1) * s1);
  }
  if (static_cast<int64_t>(spread) > static_cast<int64_t>(lThreshold) * 4096) return 0;
  const int32_t k = lKeep;
  auto* dst = static_cast<uint8_t*>(pDst);
  if (pRef == nullptr) {
    const int32_t mean = (s1 + 32) >> 6;
    for (int32_t y = 0; y < lBlock; ++y) {
      uint8_t* row = dst + static_cast<intptr_t>(y) * lDstPitch;
      for (int32_t x = 0; x < lBlock; ++x) {
        if (u32Format == kU8) {
          row[x] = ClampU8(((mean << 8) + 128 + (row[x] - mean) * k) >> 8);
        } else {
          const int32_t d = static_cast<int8_t>(row[x]);
          row[x] = static_cast<uint8_t>(SatI8((mean * 256) + 128 + (d - mean) * k));
        }
      }
    }
    return 1;
  }
  if (u32Format != kU8) return 1;  // a flat Laplacian block with a reference stays
  const auto* ref = static_cast<const uint8_t*>(pRef);
  if (lBlock == 8) {
    RT31Expand_88_U8_Arm(ref, lRefPitch, dst, lDstPitch, static_cast<uint32_t>(k));
    return 1;
  }
  for (int32_t j = 0; j < lBlock / 2; ++j) {
    const uint8_t* r0 = ref + static_cast<intptr_t>(j) * lRefPitch;
    const uint8_t* r1 = r0 + lRefPitch;
    for (int32_t i = 0; i < lBlock / 2; ++i) {
      const int32_t a = r0[i], b = r0[i + 1], c = r1[i], e = r1[i + 1];
      const int32_t u[4] = {a, (a + b + 1) >> 1, (a + c + 1) >> 1, (a + b + c + e + 2) >> 2};
      for (int32_t q = 0; q < 4; ++q) {
        uint8_t& d = dst[static_cast<intptr_t>(2 * j + (q >> 1)) * lDstPitch + 2 * i + (q & 1)];
        d = static_cast<uint8_t>((k * d + (256 - k) * u[q] + 128) >> 8);
      }
    }
  }
  return 1;
}

void RT31NL_OneBlock(const void* pSrc, int32_t lSrcPitch, void* pDst, int32_t lDstPitch,
                     uint32_t u32Format, int32_t lBlock, int32_t lSteps, int32_t lRadius,
                     int32_t lKeep, int32_t lMask, int32_t lWeightScale,
                     const RT31NLTable* pTable, void* pWork, int32_t lWorkSize) {
  if (u32Format != kU8 && u32Format != kI8) return;
  if (lBlock != 8 && lBlock != 4) return;
  if (lMask < 1 || lMask > 255 || pTable == nullptr || pWork == nullptr) return;
  const int32_t r = std::max(0, lRadius), steps = std::max(0, lSteps);
  const WorkLayout L = Layout(r, steps);
  if (lWorkSize < L.Bytes()) return;
  auto* work = static_cast<uint8_t*>(pWork);
  const int32_t off = (lBlock - 8) / 2;
  const uint8_t* patch = static_cast<const uint8_t*>(pSrc) + static_cast<intptr_t>(off) * lSrcPitch + off;
  int32_t pitch = lSrcPitch;
  if (L.R >= 1) {
    uint8_t* window = work + 256 + 12 * L.W * L.W;
    RT31JImgMemCpy(window, L.W, patch - static_cast<intptr_t>(L.R) * lSrcPitch - L.A, lSrcPitch,
                   static_cast<uint32_t>(2 * L.A + 8), 2 * L.R + 8);
    patch = window + static_cast<intptr_t>(L.R) * L.W + L.A;
    pitch = L.W;
  }
  Candidates c = {reinterpret_cast<uint32_t*>(work + 256),
                  reinterpret_cast<Shift*>(work + 256 + 4 * L.W * L.W), 0};
  c.Add(0, 0, 0);
  Shift best = {0, 0};
  uint32_t bestDist = 0x7FFFFFFFu;
  if (r == 1) {
    RadiusOne(patch, pitch, u32Format, &c);
    for (int32_t i = 1; i < c.n; ++i) {
      if (c.dist[i] < bestDist) {
        bestDist = c.dist[i];
        best = c.shift[i];
      }
    }
  } else {
    for (int32_t dy = -r; dy <= r; ++dy) {
      for (int32_t dx = -r; dx <= r; ++dx) {
        if (dx == 0 && dy == 0) continue;
        const uint32_t d = Distance(patch, pitch, dx, dy, u32Format);
        c.Add(dx, dy, d);
        if ((std::abs(dx) == r || std::abs(dy) == r) && d < bestDist) {
          bestDist = d;
          best = {dx, dy};
        }
      }
    }
  }
  for (int32_t s = 0; s < steps; ++s) {
    Shift p = {best.dx + Sign(best.dx), best.dy + Sign(best.dy)};
    const uint32_t d0 = Distance(patch, pitch, p.dx, p.dy, u32Format);
    c.Add(p.dx, p.dy, d0);
    Shift n1, n2;
    if (std::abs(p.dy) < std::abs(p.dx)) {
      n1 = {p.dx, p.dy - 1};
      n2 = {p.dx, p.dy + 1};
    } else if (std::abs(p.dx) < std::abs(p.dy)) {
      n1 = {p.dx - 1, p.dy};
      n2 = {p.dx + 1, p.dy};
    } else {
      n1 = {TowardZero(p.dx), p.dy};
      n2 = {p.dx, TowardZero(p.dy)};
    }
    const uint32_t d1 = Distance(patch, pitch, n1.dx, n1.dy, u32Format);
    c.Add(n1.dx, n1.dy, d1);
    const uint32_t d2 = Distance(patch, pitch, n2.dx, n2.dy, u32Format);
    c.Add(n2.dx, n2.dy, d2);
    uint32_t cur = d0;
    if (d1 < cur) {
      p = n1;
      cur = d1;
    }
    if (d2 < cur) p = n2;
    best = p;
  }
  // Weights through the table; kept candidates are compacted in order.
  const uint32_t f = (static_cast<uint32_t>(lWeightScale) * 256u + static_cast<uint32_t>(lMask) / 2u) /
                     static_cast<uint32_t>(lMask);
  int32_t kept = 0;
  uint32_t total = 0;
  for (int32_t i = 0; i < c.n; ++i) {
    const int32_t q = static_cast<int32_t>(c.dist[i] * f + 8192u) >> 14;
    if (q < 0 || q >= pTable->lCount) continue;
    const uint32_t w = pTable->pu8Weight[q];
    if (w == 0) continue;
    c.dist[kept] = w;
    c.shift[kept] = c.shift[i];
    ++kept;
    total += w;
  }
  // Sums over the block, which sits -off samples into the patch.
  void* sums = work;
  RT31JMemSet(sums, 0, 256);
  const uint8_t* block = patch - static_cast<intptr_t>(off) * pitch - off;
  auto cand = [&](int32_t i) {
    return block + static_cast<intptr_t>(c.shift[i].dy) * pitch + c.shift[i].dx;
  };
  const int32_t n2 = lBlock * lBlock;
  const int32_t narrow = std::min(kept, 16);
  if (u32Format == kU8) {
    int32_t i = 0;
    for (; i + 1 < narrow; i += 2) {
      RT31TwoWeightSum_U8_U16(static_cast<uint16_t*>(sums), cand(i), c.dist[i], cand(i + 1),
                              c.dist[i + 1], pitch, lBlock);
    }
    if (i < narrow) RT31OneWeightSum_U8_U16(static_cast<uint16_t*>(sums), cand(i), pitch, c.dist[i], lBlock);
    if (kept > 16) {
      Widen(sums, n2, u32Format);
      for (i = 16; i < kept; ++i) {
        RT31OneWeightSum_U8_U32(static_cast<uint32_t*>(sums), cand(i), pitch, c.dist[i], lBlock);
      }
    }
  } else {
    for (int32_t i = 0; i < narrow; ++i) {
      RT31OneWeightSum_I8_I16(static_cast<int16_t*>(sums), reinterpret_cast<const int8_t*>(cand(i)),
                              pitch, c.dist[i], lBlock);
    }
    if (kept > 16) {
      Widen(sums, n2, u32Format);
      for (int32_t i = 16; i < kept; ++i) {
        RT31OneWeightSum_I8_I32(static_cast<int32_t*>(sums), reinterpret_cast<const int8_t*>(cand(i)),
                                pitch, c.dist[i], lBlock);
      }
    }
  }
  const auto t = static_cast<int32_t>(total);
  auto* dst = static_cast<uint8_t*>(pDst);
  if (u32Format == kU8) {
    if (kept <= 16) {
      RT31ImgFromSum_U8_U16(block, pitch, t, lKeep, lBlock, dst, lDstPitch, static_cast<const uint16_t*>(sums));
    } else {
      RT31ImgFromSum_U8_U32(block, pitch, t, lKeep, lBlock, dst, lDstPitch, static_cast<const uint32_t*>(sums));
    }
  } else {
    const auto* b8 = reinterpret_cast<const int8_t*>(block);
    auto* d8 = reinterpret_cast<int8_t*>(dst);
    if (kept <= 16) {
      RT31ImgFromSum_I8_I16(b8, pitch, t, lKeep, lBlock, d8, lDstPitch, static_cast<const int16_t*>(sums));
    } else {
      RT31ImgFromSum_I8_I32(b8, pitch, t, lKeep, lBlock, d8, lDstPitch, static_cast<const int32_t*>(sums));
    }
  }
}

int32_t RT31FLT_NL(MMemMgr hMemMgr, const RT31BlockExt* pSrc, const RT31NLMaskMap* pMap,
                   const RT31NLParam* pParam, RT31BlockExt* pDst) {
  const RT31BlockExt& S = *pSrc;
  RT31BlockExt& D = *pDst;
  const int32_t B = pParam->lBlockSize;
  const int32_t vw = S.block.lWidth - S.ext.left - S.ext.right;
  const int32_t vh = S.block.lHeight - S.ext.top - S.ext.bottom;
  const int32_t ox = (B == 8 && vw % 8 < 4) ? 4 : 0;
  const int32_t oy = (B == 8 && vh % 8 < 4) ? 4 : 0;
  const int32_t kx = Log2Floor(pMap->lCellWidth), ky = Log2Floor(pMap->lCellHeight);
  RT31NLTable table = {nullptr, 0};
  int32_t r = RT31CreateNLTable(hMemMgr, &table);
  if (r != 0) {
    RT31ReleaseNLTable(hMemMgr, &table);
    return r;
  }
  const int32_t radius = pParam->lRadius, steps = pParam->lSteps;
  const bool search = radius + steps > 0;
  const WorkLayout L = Layout(radius, steps);
  // Every read and write of the walk must stay inside the records: the search
  // window reaches R rows and R rounded up to 4 columns around each 8 x 8 patch,
  // which starts 2 samples up and left of a 4 x 4 block.
  const int32_t off = (B - 8) / 2;
  const int32_t xl = LastOrigin(ox, B, vw), yl = LastOrigin(oy, B, vh);
  const int32_t ax = search ? L.A : 0, ay = search ? L.R : 0;
  const Reach readReach = {std::max(ox, ax - off - (-ox)), std::max(oy, ay - off - (-oy)),
                           std::max(xl + B, xl + off + 8 + ax) - vw,
                           std::max(yl + B, yl + off + 8 + ay) - vh};
  const Reach writeReach = {ox, oy, xl + B - vw, yl + B - vh};
  const bool copy = SampleAt(S, -8, -8) != SampleAt(D, -8, -8);
  const Reach border = {8, 8, 8, 8};
  bool fits = (B == 8 || B == 4) && L.Bytes() <= RT31_NL_WORK_SIZE && Holds(S, readReach) &&
              Holds(D, writeReach) && (!copy || (Holds(S, border) && Holds(D, border))) &&
              D.block.lWidth - D.ext.left - D.ext.right == vw &&
              D.block.lHeight - D.ext.top - D.ext.bottom == vh;
  const RT31BlockExt* C = pParam->pRefBlock;
  if (fits && pParam->lFlatScale > 0 && C != nullptr) {
    // The reference covers columns x / 2 .. x / 2 + B / 2 of its valid part.
    const Reach refReach = {-((-ox) / 2), -((-oy) / 2),
                            xl / 2 + B / 2 + 1 - (C->block.lWidth - C->ext.left - C->ext.right),
                            yl / 2 + B / 2 + 1 - (C->block.lHeight - C->ext.top - C->ext.bottom)};
    fits = Holds(*C, refReach);
  }
  if (!fits) {
    RT31ReleaseNLTable(hMemMgr, &table);
    return RT31_ERR_PARAM;
  }
  if (copy) {
    const uint32_t bps = rt31::BytesPerSample(S.block.u32Format);
    const int32_t db = static_cast<int32_t>(rt31::BytesPerSample(D.block.u32Format));
    RT31JImgMemCpy(SampleAt(D, -8, -8), D.block.lPitch * db, SampleAt(S, -8, -8),
                   S.block.lPitch * static_cast<int32_t>(bps), bps * static_cast<uint32_t>(vw + 16),
                   vh + 16);
  }
  void* work = RT31JMemAlloc(hMemMgr, RT31_NL_WORK_SIZE);
  if (work == nullptr) {
    RT31ReleaseNLTable(hMemMgr, &table);
    return RT31_ERR_NO_MEMORY;
  }
  const int32_t hx = (1 << kx) >> 1, hy = (1 << ky) >> 1;
  for (int32_t y = -oy; y <= vh; y += B) {
    for (int32_t x = -ox; x <= vw; x += B) {
      const int32_t m = pMap->pData[static_cast<intptr_t>(pMap->lPitch) * (pMap->rcMargin.top + ((y + hy) >> ky)) +
                                    pMap->rcMargin.left + ((x + hx) >> kx)];
      if (m == 0) continue;
      uint8_t* dblk = SampleAt(D, x, y);
      const uint8_t* sblk = SampleAt(S, x, y);
      int32_t flat = 0;
      if (pParam->lFlatScale > 0) {
        const void* ref = C != nullptr ? SampleAt(*C, x / 2, y / 2) : nullptr;
        flat = RT31PreFilter(dblk, D.block.lPitch, sblk, S.block.lPitch, B, ref,
                             C != nullptr ? C->block.lPitch : 0, pParam->lKeep, S.block.u32Format,
                             pParam->lFlatScale * m);
      }
      if (flat == 0 && search) {
        RT31NL_OneBlock(sblk, S.block.lPitch, dblk, D.block.lPitch, S.block.u32Format, B, steps,
                        radius, pParam->lKeep, m, pParam->lWeightScale, &table, work,
                        RT31_NL_WORK_SIZE);
      }
    }
  }
  RT31ReleaseNLTable(hMemMgr, &table);
  RT31JMemFree(hMemMgr, work);
  return RT31_OK;
}

int32_t RT31Flt_Block(MMemMgr hMemMgr, const RT31BlockExt* pSrc, const RT31NLMaskMap* pMap,
                      const RT31FltBlockOpt* pOpt, RT31BlockExt* pDst) {
  const uint32_t mode = pOpt->u32Mode;
  if (pOpt->lKeep == 256 || mode == 0) return RT31_OK;
  if ((mode & RT31_NLMODE_ENABLED) == 0) return RT31_ERR_FILTER_MODE;
  const uint32_t level = static_cast<uint32_t>(pOpt->lLevel);
  const bool first = pOpt->lChannel == 0;
  RT31NLParam p = {pOpt->lKeep, 40, 8, 0, 3, 0, pOpt->pRefBlock};
  if (level == 0) {
    p.lWeightScale = first ? 40 : 20;
  } else if (level >= 2) {
    p.lBlockSize = 4;
    if (level > 3 && first) p.lWeightScale = static_cast<int32_t>(40u * level - 80u);
  }
  if (mode & RT31_NLMODE_STEPS) {
    p.lRadius = 1;
    p.lSteps = 2;
    if (level <= 1) {
      p.lWeightScale = 20;
    } else {
      p.lWeightScale = 40;
      p.lBlockSize = 4;
    }
  }
  if (mode & RT31_NLMODE_LIGHT) {
    p.lRadius = 1;
    p.lSteps = 0;
    p.lWeightScale = 2;
    if (level >= 2) p.lBlockSize = 4;
  }
  if (mode & RT31_NLMODE_PREFILTER) {
    static const int32_t kFirst[4] = {16, 8, 1, 0}, kOther[4] = {4, 2, 1, 0};
    const uint32_t row = level < 3u ? level : 3u;
    p.lFlatScale = (first ? kFirst : kOther)[row];
  }
  if (mode & RT31_NLMODE_CENTRE) p.lRadius = 0;
  return RT31FLT_NL(hMemMgr, pSrc, pMap, &p, pDst);
}

}  // extern "C"
