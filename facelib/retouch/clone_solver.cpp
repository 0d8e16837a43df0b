/*
 * Fills the unknown pixels of a mask so that they keep the view's inner differences while meeting
 * the known pixels around them. The mask becomes two lists of runs, by row and by column;
 * right-hand sides are read from the view in run order, and the line solves consume them in that
 * same order. For large regions a point-sampled coarse copy is solved first, its change is
 * interpolated into grid cells wholly inside the region, and the fine pixels left over are solved
 * against those filled cells. Run lists and right-hand sides must come from the same mask.
 */
#include "clone_solver.h"

#include "rt31_mem.h"
#include "rt31_types.h"

namespace {

bool Unknown(uint8_t v) { return ((static_cast<int32_t>(v) - 65) & 0x80) == 0; }

const uint8_t* MaskAt(const ImgMask& m, int32_t x, int32_t y) {
  return m.pData + static_cast<intptr_t>(y) * m.lPitch + x;
}

uint8_t* ViewAt(const RT31Block& v, int32_t x, int32_t y) {
  return static_cast<uint8_t*>(v.pData) + static_cast<intptr_t>(y) * v.lPitch + x;
}

int32_t Clamp255(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v)); }

// Visits the maximal runs of unknowns inside rcMask: rows top to bottom (or
// columns left to right), each from its start; fn(line, start, end).
template <typename Fn>
void ForEachRun(const ImgMask& m, bool rows, Fn fn) {
  const Rect& r = m.rcMask;
  const int32_t l0 = rows ? r.top : r.left, l1 = rows ? r.bottom : r.right;
  const int32_t a0 = rows ? r.left : r.top, a1 = rows ? r.right : r.bottom;
  for (int32_t line = l0; line < l1; ++line) {
    // -1 stands for no open run, which needs rectangle coordinates of 0 or more.
    int32_t start = -1;
    for (int32_t a = a0; a < a1; ++a) {
      const bool u = Unknown(*(rows ? MaskAt(m, a, line) : MaskAt(m, line, a)));
      if (u && start < 0) start = a;
      if (!u && start >= 0) fn(line, start, a), start = -1;
    }
    // A run that reaches the far edge of rcMask meets no known pixel inside the loop, so it is
    // closed here.
    if (start >= 0) fn(line, start, a1);
  }
}

int32_t SectNum(const ImgMask* m, bool rows) {
  if (!m || !m->pData) return 0;
  int32_t n = 0;
  ForEachRun(*m, rows, [&](int32_t, int32_t, int32_t) { ++n; });
  return n;
}

void Analyse(const ImgMask* m, RT31MskAnalyse* rec, bool rows) {
  int32_t i = 0;
  ForEachRun(*m, rows, [&](int32_t line, int32_t s, int32_t e) {
    // The arrays were sized by an earlier count; runs beyond it are dropped rather than written
    // past the end. Coordinates are kept in 16 bits, so a run may not end beyond 32767.
    if (i >= rec->lCount) return;
    rec->pRuns[2 * i] = static_cast<int16_t>(s);
    rec->pRuns[2 * i + 1] = static_cast<int16_t>(e);
    rec->pLines[i] = static_cast<int16_t>(line);
    ++i;
  });
}

// Right-hand sides of the runs of one direction; sample(line, k) is p_k with
// k = -1 and k = n the known ends.
template <typename Sample>
void SetDirection(const RT31MskAnalyse* runs, int32_t s, int16_t* rhs, Sample sample) {
  // The equation at position k is 2u(k) - u(k-1) - u(k+1) = g. A known end has no column in that
  // system, so its value moves into g. With s = 128 and samples 10, [20, 50], 40 the results are
  // 20 - 50 + 10 = -20 and 50 - 20 + 40 = 70.
  int16_t* d = rhs;
  for (int32_t i = 0; i < runs->lCount; ++i) {
    const int32_t line = runs->pLines[i], x0 = runs->pRuns[2 * i], n = runs->pRuns[2 * i + 1] - x0;
    auto p = [&](int32_t k) { return static_cast<int32_t>(sample(line, x0 + k)); };
    // A lone unknown has no unknown neighbour to take a difference with, so g is the sum of the
    // two known ends and the solve yields their mean.
    if (n == 1) {
      *d++ = static_cast<int16_t>(p(-1) + p(1));
      continue;
    }
    for (int32_t k = 0; k < n; ++k) {
      int32_t g;
      if (k == 0) {
        g = ((s * (p(0) - p(1))) >> 7) + p(-1);
      } else if (k == n - 1) {
        g = ((s * (p(n - 1) - p(n - 2))) >> 7) + p(n);
      } else {
        g = (s * (2 * p(k) - p(k - 1) - p(k + 1))) >> 7;
      }
      *d++ = static_cast<int16_t>(g);
    }
  }
}

// One pass of the line solve: for every run the 1-D Poisson solution u (Q11),
// handed to put(line, position, u) from the run's end back to its start. The
// forward sums are 64-bit: long runs overflow 32 bits.
template <typename Put>
void SolveRuns(const RT31MskAnalyse* runs, const int16_t* rhs, int64_t* w, int64_t* u, Put put) {
  // The right-hand sides are packed run after run without gaps, so this pointer stays right only
  // if SetDirection was given the same run list.
  const int16_t* d = rhs;
  for (int32_t i = 0; i < runs->lCount; ++i) {
    const int32_t line = runs->pLines[i], x0 = runs->pRuns[2 * i], n = runs->pRuns[2 * i + 1] - x0;
    w[0] = 2048 * static_cast<int64_t>(d[0]);
    // w(k) is the sum of (i + 1) * d(i) up to k, which is what elimination leaves on the right.
    // For d = -20, 70 the sums are -20 and 120 (times 2048); the back pass then gives 120 / 3 = 40
    // and (-20 + 40) / 2 = 10.
    for (int32_t k = 1; k < n; ++k) w[k] = w[k - 1] + 2048 * static_cast<int64_t>(k + 1) * d[k];
    u[n - 1] = w[n - 1] / (n + 1);
    for (int32_t k = n - 2; k >= 0; --k) u[k] = (w[k] + (k + 1) * u[k + 1]) / (k + 2);
    for (int32_t k = n - 1; k >= 0; --k) put(line, x0 + k, u[k]);
    d += n;
  }
}

}  // namespace

extern "C" {

int32_t RT31RowSectNum(const ImgMask* m) { return SectNum(m, true); }
int32_t RT31ColSectNum(const ImgMask* m) { return SectNum(m, false); }

// The record is overwritten without freeing, so a filled one must be released first. n below 1
// gives an empty record and success. lCount is set last, so a failure leaves no count without
// storage.
int32_t RT31CreateMskAnalyse(MMemMgr mem, RT31MskAnalyse* rec, int32_t n) {
  if (!rec) return RT31_ERR_PARAM;
  *rec = {};
  if (n < 1) return RT31_OK;
  rec->pRuns = static_cast<int16_t*>(MMemAlloc(mem, sizeof(int16_t) * 2u * static_cast<uint32_t>(n)));
  rec->pLines = static_cast<int16_t*>(MMemAlloc(mem, sizeof(int16_t) * static_cast<uint32_t>(n)));
  if (!rec->pRuns || !rec->pLines) {
    RT31ReleaseMskAnalyse(mem, rec);
    return RT31_ERR_NO_MEMORY;
  }
  rec->lCount = n;
  return RT31_OK;
}

void RT31ReleaseMskAnalyse(MMemMgr mem, RT31MskAnalyse* rec) {
  if (!rec) return;
  MMemFree(mem, rec->pRuns);
  MMemFree(mem, rec->pLines);
  *rec = {};
}

void RT31AnalyseMsk_Row(const ImgMask* m, RT31MskAnalyse* rec) { Analyse(m, rec, true); }
void RT31AnalyseMsk_Col(const ImgMask* m, RT31MskAnalyse* rec) { Analyse(m, rec, false); }

// The total is the number of unknowns and thus the number of right-hand sides for these runs: (0,
// 2) and (3, 4) give 3.
int32_t RT31SumLength(const int16_t* runs, int32_t n) {
  int32_t total = 0;
  for (int32_t i = 0; i < n; ++i) total += runs[2 * i + 1] - runs[2 * i];
  return total;
}

void RT31SumLengthbyLine(const int16_t* runs, const int16_t* lines, int32_t n, uint16_t* out) {
  if (n < 1) return;
  const int32_t first = lines[0], last = lines[n - 1];
  for (int32_t i = 0; i <= last - first; ++i) out[i] = 0;
  for (int32_t i = 0; i < n; ++i) out[lines[i] - first] = static_cast<uint16_t>(out[lines[i] - first] + runs[2 * i + 1] - runs[2 * i]);
}

int32_t RT31CreateCGThomasMsk(MMemMgr mem, RT31CGThomasMsk* rec, const ImgMask* m) {
  if (!rec || !m || !m->pData) return RT31_ERR_PARAM;
  *rec = {};
  // Counting comes before allocation and filling, so the mask must stay unchanged until both lists
  // are filled.
  const int32_t nr = RT31RowSectNum(m), nc = RT31ColSectNum(m);
  if (nr < 1 || nc < 1) return RT31_ERR_NOTHING_TO_SOLVE;
  int32_t r = RT31CreateMskAnalyse(mem, &rec->stRow, nr);
  if (r == 0) r = RT31CreateMskAnalyse(mem, &rec->stCol, nc);
  if (r != 0) {
    RT31ReleaseCGThomasMsk(mem, rec);
    return r;
  }
  RT31AnalyseMsk_Row(m, &rec->stRow);
  RT31AnalyseMsk_Col(m, &rec->stCol);
  // The mask is borrowed: release clears this pointer without freeing the mask.
  rec->pMask = m;
  return RT31_OK;
}

void RT31ReleaseCGThomasMsk(MMemMgr mem, RT31CGThomasMsk* rec) {
  if (!rec) return;
  RT31ReleaseMskAnalyse(mem, &rec->stRow);
  RT31ReleaseMskAnalyse(mem, &rec->stCol);
  rec->pMask = nullptr;
}

void RT31SetDirection_Row(const RT31Block* view, const RT31MskAnalyse* runs, int32_t s, int16_t* rhs) {
  // Adding 1 steps over the margin, so a run starting at mask column 0 finds its known end in view
  // column 0. The line is y here and x in the column version, hence the swapped parameters.
  SetDirection(runs, s, rhs, [&](int32_t y, int32_t x) { return *ViewAt(*view, x + 1, y + 1); });
}

void RT31SetDirection_Col(const RT31Block* view, const RT31MskAnalyse* runs, int32_t s, int16_t* rhs) {
  SetDirection(runs, s, rhs, [&](int32_t x, int32_t y) { return *ViewAt(*view, x + 1, y + 1); });
}

int32_t RT31Thomas_I(MMemMgr mem, RT31Block* out, const RT31MskAnalyse* rows, const int16_t* rowRhs,
                     const RT31MskAnalyse* cols, const int16_t* colRhs) {
  // The longer view side bounds a run in either direction, so one pair of buffers serves both
  // passes.
  const int32_t n = out->lWidth > out->lHeight ? out->lWidth : out->lHeight;
  auto* w = static_cast<int64_t*>(MMemAlloc(mem, sizeof(int64_t) * static_cast<uint32_t>(n)));
  auto* u = static_cast<int64_t*>(MMemAlloc(mem, sizeof(int64_t) * static_cast<uint32_t>(n)));
  if (!w || !u) {
    MMemFree(mem, w);
    MMemFree(mem, u);
    return RT31_ERR_NO_MEMORY;
  }
  // Columns must go first: they store their result in out, and the row pass reads it back to form
  // the mean. Adding 2047 rounds any fraction up, so 20480 gives 10 and 20481 gives 11.
  SolveRuns(cols, colRhs, w, u, [&](int32_t x, int32_t y, int64_t v) {
    *ViewAt(*out, x + 1, y + 1) = static_cast<uint8_t>(Clamp255((v + 2047) >> 11));
  });
  SolveRuns(rows, rowRhs, w, u, [&](int32_t y, int32_t x, int64_t v) {
    // Halves round up: 10 and 11 give 22 >> 1 = 11. The row value is clamped only after averaging,
    // so a stored 200 with 300 gives 250. Both run lists must cover the same pixels, or old output
    // would enter the mean.
    uint8_t* p = ViewAt(*out, x + 1, y + 1);
    *p = static_cast<uint8_t>(Clamp255((*p + 1 + ((v + 2047) >> 11)) >> 1));
  });
  MMemFree(mem, w);
  MMemFree(mem, u);
  return RT31_OK;
}

int32_t RT31CGUsingThomas_I(MMemMgr mem, const RT31Block* in, const RT31CGThomasMsk* rec, int32_t skip,
                            RT31Block* out) {
  // A negative skip or an empty run list counts as success and leaves out untouched.
  if (skip < 0 || rec->stRow.lCount < 1 || rec->stCol.lCount < 1) return RT31_OK;
  const int32_t nr = RT31SumLength(rec->stRow.pRuns, rec->stRow.lCount);
  const int32_t nc = RT31SumLength(rec->stCol.pRuns, rec->stCol.lCount);
  auto* rr = static_cast<int16_t*>(MMemAlloc(mem, sizeof(int16_t) * static_cast<uint32_t>(nr)));
  auto* cr = static_cast<int16_t*>(MMemAlloc(mem, sizeof(int16_t) * static_cast<uint32_t>(nc)));
  int32_t r = rr && cr ? RT31_OK : RT31_ERR_NO_MEMORY;
  if (r == 0) {
    // Both right-hand sides are complete before out is written, so in and out may be the same
    // view; RT31SampleClone_I relies on that. The factor 128 keeps the differences at full
    // strength.
    RT31SetDirection_Row(in, &rec->stRow, 128, rr);
    RT31SetDirection_Col(in, &rec->stCol, 128, cr);
    r = RT31Thomas_I(mem, out, &rec->stRow, rr, &rec->stCol, cr);
  }
  MMemFree(mem, rr);
  MMemFree(mem, cr);
  return r;
}

int32_t RT31CGUsingThomas(MMemMgr mem, const RT31Block* in, const ImgMask* m, int32_t skip, RT31Block* out) {
  RT31CGThomasMsk rec;
  int32_t r = RT31CreateCGThomasMsk(mem, &rec, m);
  if (r == 0) r = RT31CGUsingThomas_I(mem, in, &rec, skip, out);
  RT31ReleaseCGThomasMsk(mem, &rec);
  return r;
}

int32_t RT31Thomas(MMemMgr mem, const RT31Block* in, const ImgMask* m, RT31Block* out) {
  const int32_t r = RT31CGUsingThomas(mem, in, m, 0, out);
  // An empty region is a success here, with out left as it was, while RT31CGUsingThomas reports
  // it.
  return r == RT31_ERR_NOTHING_TO_SOLVE ? RT31_OK : r;
}

void RT31MskDownSample(const ImgMask* m, ImgMask* c) {
  // The stride follows from the two sizes, not from the requested factor: width 11 with factor 4
  // gives 2 coarse columns and a stride of 5, sampling columns 0 and 5. RT31BlkDownSample must
  // pick the same pixels, or mask and view would disagree.
  const int32_t sx = m->lWidth / c->lWidth, sy = m->lHeight / c->lHeight;
  for (int32_t j = 0; j < c->lHeight && j * sy <= m->lHeight - sy; ++j) {
    uint8_t* row = c->pData + static_cast<intptr_t>(j) * c->lPitch;
    for (int32_t i = 0; i < c->lWidth && i * sx <= m->lWidth - sx; ++i) row[i] = *MaskAt(*m, i * sx, j * sy);
  }
  c->rcMask = {0, 0, c->lWidth, c->lHeight};
}

void RT31SetUpsampleBoundary(const ImgMask* m, ImgMask* ring, ImgMask* cell) {
  const int32_t w = m->lWidth, h = m->lHeight;
  const int32_t sx = w / cell->lWidth, sy = h / cell->lHeight;
  for (int32_t j = 0; j < cell->lHeight; ++j) MMemSet(cell->pData + static_cast<intptr_t>(j) * cell->lPitch, 0, static_cast<uint32_t>(cell->lWidth));
  cell->rcMask = {0, 0, cell->lWidth, cell->lHeight};
  // The strict bounds keep the cell's far edge, at i * sx + sx and j * sy + sy, inside the mask.
  for (int32_t j = 0; j < cell->lHeight && j * sy < h - sy; ++j) {
    for (int32_t i = 0; i < cell->lWidth && i * sx < w - sx; ++i) {
      bool all = true;
      // The far row and column are tested too, (sx + 1) * (sy + 1) pixels in all, because
      // interpolation uses all four corners and each must be unknown.
      for (int32_t y = j * sy; y <= j * sy + sy && all; ++y)
        for (int32_t x = i * sx; x <= i * sx + sx && all; ++x) all = Unknown(*MaskAt(*m, x, y));
      if (!all) continue;
      cell->pData[static_cast<intptr_t>(j) * cell->lPitch + i] = 128;
      // Only sx * sy pixels become known in the ring, since the far edge belongs to the
      // neighbouring cells.
      for (int32_t y = j * sy; y < j * sy + sy; ++y)
        MMemSet(ring->pData + static_cast<intptr_t>(y) * ring->lPitch + i * sx, 0, static_cast<uint32_t>(sx));
    }
  }
}

int32_t RT31CreateSampleCloneMsk(MMemMgr mem, RT31SampleCloneMsk* rec, const ImgMask* m, int32_t kx, int32_t ky) {
  if (!rec || !m || !m->pData) return RT31_ERR_PARAM;
  *rec = {};
  // The factors are stored before anything is allocated because release uses them to tell what the
  // record owns. Later failures return a partly built record that the caller still has to release.
  rec->lKx = kx, rec->lKy = ky, rec->pMask = m;
  if (kx <= 1 && ky <= 1) {
    rec->mskCoarse = *m;
    // stCoarse keeps a pointer to the mask inside this record, so a copy of the record would still
    // refer to the original's mask.
    return RT31CreateCGThomasMsk(mem, &rec->stCoarse, &rec->mskCoarse);
  }
  const int32_t w = m->lWidth, h = m->lHeight;
  const int32_t cw = w / (kx > 1 ? kx : 1), ch = h / (ky > 1 ? ky : 1);
  if (cw < 1 || ch < 1) return RT31_ERR_PARAM;
  int32_t r = RT31MaskCreate(mem, &rec->mskCoarse, cw, ch);
  if (r == 0) r = RT31MaskCreate(mem, &rec->mskRing, w, h);
  if (r == 0) r = RT31MaskCreate(mem, &rec->mskCell, cw, ch);
  if (r == 0) {
    RT31MskDownSample(m, &rec->mskCoarse);
    for (int32_t y = 0; y < h; ++y)
      MMemCpy(rec->mskRing.pData + static_cast<intptr_t>(y) * rec->mskRing.lPitch, MaskAt(*m, 0, y), static_cast<uint32_t>(w));
    rec->mskRing.rcMask = m->rcMask;
    // This call only clears cells, so the ring must already hold the full mask, and the fine runs
    // must be taken afterwards.
    RT31SetUpsampleBoundary(m, &rec->mskRing, &rec->mskCell);
    r = RT31CreateCGThomasMsk(mem, &rec->stFine, &rec->mskRing);
  }
  // A region that falls between the sampled points has no coarse unknowns and ends in
  // RT31_ERR_NOTHING_TO_SOLVE.
  if (r == 0) r = RT31CreateCGThomasMsk(mem, &rec->stCoarse, &rec->mskCoarse);
  return r;
}

void RT31ReleaseSampleCloneMsk(MMemMgr mem, RT31SampleCloneMsk* rec) {
  if (!rec) return;
  RT31ReleaseCGThomasMsk(mem, &rec->stCoarse);
  // With both factors at 1 or less, mskCoarse shares the caller's pixels and must not be freed.
  if (rec->lKx >= 2 || rec->lKy >= 2) {
    RT31ReleaseCGThomasMsk(mem, &rec->stFine);
    RT31MaskRelease(mem, &rec->mskCoarse);
    RT31MaskRelease(mem, &rec->mskRing);
    RT31MaskRelease(mem, &rec->mskCell);
  }
  *rec = {};
}

void RT31BlkDownSample(const RT31Block* f, RT31Block* c) {
  const int32_t fw = f->lWidth - 2, fh = f->lHeight - 2, cw = c->lWidth - 2, ch = c->lHeight - 2;
  const int32_t sx = fw / cw, sy = fh / ch;
  // The outer columns come from the fine margin itself and only the inside goes by stride, which
  // gives coarse runs at the border their known ends.
  auto copyRow = [&](int32_t fy, int32_t cy) {
    uint8_t* dst = ViewAt(*c, 0, cy);
    const uint8_t* src = ViewAt(*f, 0, fy);
    dst[0] = src[0];
    dst[cw + 1] = src[fw + 1];
    for (int32_t i = 0; i < cw && i * sx <= fw - sx; ++i) dst[1 + i] = src[1 + i * sx];
  };
  copyRow(0, 0);
  copyRow(fh + 1, ch + 1);
  for (int32_t j = 0; j < ch && j * sy <= fh - sy; ++j) copyRow(1 + j * sy, 1 + j);
}

void RT31UpSampleInMask(const RT31Block* C, const RT31Block* F, const ImgMask* cell, RT31Block* out) {
  const int32_t sx = (F->lWidth - 2) / (C->lWidth - 2), sy = (F->lHeight - 2) / (C->lHeight - 2);
  const int32_t ni = (F->lWidth - 3) / sx, nj = (F->lHeight - 3) / sy;
  if (nj <= 0 || ni < 0) return;
  const int64_t area = static_cast<int64_t>(sx) * sy;
  // This is 2^20 / area, rounded, so that a multiplication and a shift replace a division per
  // pixel.
  const int64_t r = (area / 2 + (int64_t{1} << 20)) / area;
  auto c = [&](int32_t i, int32_t j) { return static_cast<int64_t>(*ViewAt(*C, i + 1, j + 1)); };
  auto f = [&](int32_t x, int32_t y) { return static_cast<int64_t>(*ViewAt(*F, x + 1, y + 1)); };
  for (int32_t j = 0; j < nj && j < cell->lHeight; ++j) {
    for (int32_t i = 0; i < ni && i < cell->lWidth; ++i) {
      if (!Unknown(cell->pData[static_cast<intptr_t>(j) * cell->lPitch + i])) continue;
      // What is interpolated is the change made by the coarse solve, not its values, so fine
      // detail survives. The corners lie in this cell or in later ones, so out may be the same
      // view as F.
      const int64_t d00 = c(i, j) - f(i * sx, j * sy), d10 = c(i + 1, j) - f((i + 1) * sx, j * sy);
      const int64_t d01 = c(i, j + 1) - f(i * sx, (j + 1) * sy);
      const int64_t d11 = c(i + 1, j + 1) - f((i + 1) * sx, (j + 1) * sy);
      for (int32_t b = 0; b < sy; ++b) {
        for (int32_t a = 0; a < sx; ++a) {
          // For sx = sy = 2, r is 262144; with d00 = d01 = 4 and d10 = d11 = 8, the pixel a = 1, b
          // = 0 gets 262144 * (16 + 8) >> 20 = 6.
          const int64_t t = r * (d00 * sx * sy + (d10 - d00) * sy * a + (d01 - d00) * sx * b + (d00 + d11 - d10 - d01) * a * b);
          const int32_t x = i * sx + a, y = j * sy + b;
          *ViewAt(*out, x + 1, y + 1) = static_cast<uint8_t>(Clamp255(f(x, y) + (t >> 20)));
        }
      }
    }
  }
}

int32_t RT31SampleClone_I(MMemMgr mem, RT31Block* out, const RT31Block* in, const RT31SampleCloneMsk* rec,
                          int32_t skip) {
  if (rec->lKx <= 1 && rec->lKy <= 1) return RT31CGUsingThomas_I(mem, in, &rec->stCoarse, skip, out);
  RT31Block coarse = {};
  int32_t r = RT31B_Create(mem, &coarse, 0x10, rec->mskCoarse.lWidth + 2, rec->mskCoarse.lHeight + 2);
  if (r != 0) return r;
  RT31BlkDownSample(in, &coarse);
  r = RT31CGUsingThomas_I(mem, &coarse, &rec->stCoarse, skip, &coarse);
  if (r == 0 && skip >= 0) {
    RT31UpSampleInMask(&coarse, in, &rec->mskCell, out);
    // The ring solve reads out, not in, and the upsampling wrote only the marked cells, so out
    // must hold the picture's other samples on entry.
    r = RT31CGUsingThomas_I(mem, out, &rec->stFine, skip, out);
  }
  RT31B_Release(mem, &coarse);
  return r;
}

int32_t RT31SampleClone(MMemMgr mem, RT31Block* out, const RT31Block* in, const ImgMask* m, int32_t kx, int32_t ky,
                        int32_t skip) {
  RT31SampleCloneMsk rec;
  int32_t r = RT31CreateSampleCloneMsk(mem, &rec, m, kx, ky);
  if (r == 0) r = RT31SampleClone_I(mem, out, in, &rec, skip);
  RT31ReleaseSampleCloneMsk(mem, &rec);
  return r;
}

}  // extern "C"
