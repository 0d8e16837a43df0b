/*
 * Represents the five-point matrix of a mask's unknowns by its structure alone, without storing
 * coefficients. Row runs become unknown counts and break positions, which settle the horizontal
 * neighbours, and overlap segments between consecutive lines, which settle the vertical ones. A
 * product goes line by line, adding the horizontal part and then subtracting the lines above and
 * below through the segments. The right-hand side is gathered by scanning the mask in the same
 * order, so it fits the record only when both come from the same mask and rectangle.
 */
#include "clone_system.h"

#include <initializer_list>

#include "rt31_types.h"

namespace {

// Null comes back for n below 1 as well as on failure, so callers must not ask for empty arrays.
// Zeroing leaves nested pointers null, which lets a half-built record be released.
template <typename T>
T* AllocZero(MMemMgr mem, int64_t n) {
  if (n < 1) return nullptr;
  auto* p = static_cast<T*>(MMemAlloc(mem, static_cast<uint32_t>(sizeof(T) * static_cast<uint64_t>(n))));
  if (p) MMemSet(p, 0, static_cast<uint32_t>(sizeof(T) * static_cast<uint64_t>(n)));
  return p;
}

int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// The runs of line l are first[l] .. first[l + 1] - 1 of the row runs (rows in order).
struct Runs {
  const RT31MskAnalyse& r;
  int32_t Start(int32_t i) const { return r.pRuns[2 * i]; }
  int32_t End(int32_t i) const { return r.pRuns[2 * i + 1]; }
};

// The coupling of the upper line's runs u0 .. u1 - 1 and the lower line's l0 .. l1 - 1: one
// segment per column overlap, indices in each line's own vector.
int32_t Couple(MMemMgr mem, const Runs& R, int32_t u0, int32_t u1, int32_t l0, int32_t l1, RT31CGCouple* down,
               RT31CGCouple* up) {
  int32_t n = 0;
  // Counting first gives the exact array sizes. Ends are exclusive, so runs 0..2 and 2..4 only
  // touch at a corner and do not couple.
  for (int32_t a = u0; a < u1; ++a)
    for (int32_t b = l0; b < l1; ++b) n += Max(R.Start(a), R.Start(b)) < Min(R.End(a), R.End(b));
  down->lSegments = up->lSegments = n;
  if (n == 0) return RT31_OK;
  down->pIndex = AllocZero<uint16_t>(mem, 2 * n);
  down->pLength = AllocZero<uint16_t>(mem, n);
  up->pIndex = AllocZero<uint16_t>(mem, 2 * n);
  up->pLength = AllocZero<uint16_t>(mem, n);
  // Arrays obtained so far stay in down and up; RT31CreateCGMatrix frees them with the whole
  // record.
  if (!down->pIndex || !down->pLength || !up->pIndex || !up->pLength) return RT31_ERR_NO_MEMORY;
  int32_t s = 0, ia = 0;
  for (int32_t a = u0; a < u1; ia += R.End(a) - R.Start(a), ++a) {
    int32_t ib = 0;
    for (int32_t b = l0; b < l1; ib += R.End(b) - R.Start(b), ++b) {
      const int32_t o0 = Max(R.Start(a), R.Start(b)), o1 = Min(R.End(a), R.End(b));
      if (o0 >= o1) continue;
      // ia and ib count the unknowns in earlier runs of their lines. With upper runs 0..2 and 3..6
      // and the lower run 4..7, the overlap is 4..6: iu = 2 + 4 - 3 = 3, il = 0, length 2.
      const auto iu = static_cast<uint16_t>(ia + o0 - R.Start(a)), il = static_cast<uint16_t>(ib + o0 - R.Start(b));
      down->pIndex[2 * s] = iu, down->pIndex[2 * s + 1] = il;
      up->pIndex[2 * s] = il, up->pIndex[2 * s + 1] = iu;
      down->pLength[s] = up->pLength[s] = static_cast<uint16_t>(o1 - o0);
      ++s;
    }
  }
  return RT31_OK;
}

bool Unknown(uint8_t v) { return v >= 65 && v <= 192; }

}  // namespace

extern "C" {

int32_t RT31CreateCGMatrix(MMemMgr mem, RT31CGMatrix* rec, const RT31MskAnalyse* rows) {
  if (!rec || !rows) return RT31_ERR_PARAM;
  *rec = {};
  const int32_t n = rows->lCount;
  if (n < 1) return RT31_OK;
  // The runs must be in ascending line order, because the first and last entries alone fix the
  // range.
  const int32_t first = rows->pLines[0], L = rows->pLines[n - 1] - first + 1;
  rec->lLines = L;
  rec->pUnknowns = AllocZero<uint16_t>(mem, L);
  rec->pLine = AllocZero<RT31CGLine>(mem, L);
  auto* start = AllocZero<int32_t>(mem, L + 1);  // first run of each line
  if (L > 1) {
    rec->pDown = AllocZero<RT31CGCouple>(mem, L - 1);
    rec->pUp = AllocZero<RT31CGCouple>(mem, L - 1);
  }
  // With a single line there are no couplings, so null pDown and pUp are then valid and not a
  // failure.
  int32_t r = rec->pUnknowns && rec->pLine && start && (L == 1 || (rec->pDown && rec->pUp)) ? RT31_OK
                                                                                             : RT31_ERR_NO_MEMORY;
  if (r == 0) {
    RT31SumLengthbyLine(rows->pRuns, rows->pLines, n, rec->pUnknowns);
    for (int32_t l = 0, i = 0; l <= L; ++l) {
      while (i < n && rows->pLines[i] - first < l) ++i;
      start[l] = i;
    }
    const Runs R{*rows};
    for (int32_t l = 0; r == 0 && l < L; ++l) {
      RT31CGLine& line = rec->pLine[l];
      const int32_t runs = start[l + 1] - start[l];
      line.nUnknowns = static_cast<int16_t>(rec->pUnknowns[l]);
      // A line without runs gets -1, so the loop in RT31MatrixLineProduct does not start for it.
      line.nBreaks = static_cast<int16_t>(runs - 1);
      if (runs > 1) {
        line.pEnds = AllocZero<uint16_t>(mem, runs - 1);
        if (!line.pEnds) {
          r = RT31_ERR_NO_MEMORY;
          break;
        }
        int32_t at = 0;
        for (int32_t i = 0; i < runs - 1; ++i) {
          at += R.End(start[l] + i) - R.Start(start[l] + i);
          line.pEnds[i] = static_cast<uint16_t>(at);
        }
      }
      if (l + 1 < L) {
        RT31CGCouple& down = rec->pDown[l];
        RT31CGCouple& up = rec->pUp[l];
        down.nThis = up.nOther = rec->pUnknowns[l];
        down.nOther = up.nThis = rec->pUnknowns[l + 1];
        // Both couplings are filled from the same overlaps. pUp[l] belongs to line l + 1, which is
        // why the product reads pUp[l - 1] for line l.
        r = Couple(mem, R, start[l], start[l + 1], start[l + 1], start[l + 2], &down, &up);
      }
    }
  }
  MMemFree(mem, start);
  if (r != 0) RT31ReleaseCGMatrix(mem, rec);
  return r;
}

void RT31ReleaseCGMatrix(MMemMgr mem, RT31CGMatrix* rec) {
  if (!rec) return;
  // Nested arrays go before the arrays that hold their pointers, and lLines must still be set for
  // these loops.
  for (int32_t l = 0; rec->pLine && l < rec->lLines; ++l) MMemFree(mem, rec->pLine[l].pEnds);
  for (RT31CGCouple* c : {rec->pDown, rec->pUp}) {
    for (int32_t l = 0; c && l + 1 < rec->lLines; ++l) {
      MMemFree(mem, c[l].pIndex);
      MMemFree(mem, c[l].pLength);
    }
    MMemFree(mem, c);
  }
  MMemFree(mem, rec->pLine);
  MMemFree(mem, rec->pUnknowns);
  *rec = {};
}

void RT31MatrixLineProduct(const RT31CGLine* line, const int32_t* x, int32_t* y) {
  const int32_t n = line->nUnknowns;
  for (int32_t b = 0, s = 0; b <= line->nBreaks && s < n; ++b) {
    const int32_t e = b < line->nBreaks ? line->pEnds[b] : n;
    // Results are added, so y must be zeroed beforehand. Neighbours across a break are not
    // coupled: x = 3, 5, 7 with a break at 2 adds 12 - 5 = 7, 20 - 3 = 17 and 28.
    for (int32_t k = s; k < e; ++k) y[k] += 4 * x[k] - (k > s ? x[k - 1] : 0) - (k + 1 < e ? x[k + 1] : 0);
    s = e;
  }
}

void RT31MatrixCoupleLines(const RT31CGCouple* c, const int32_t* other, int32_t* y) {
  for (int32_t s = 0; s < c->lSegments; ++s) {
    const int32_t i = c->pIndex[2 * s], j = c->pIndex[2 * s + 1];
    // Each overlapping column contributes the -1 of a vertical neighbour. The first index always
    // addresses y, so the same code serves the line above and the line below.
    for (int32_t t = 0; t < c->pLength[s]; ++t) y[i + t] -= other[j + t];
  }
}

void RT31SetDirection(const RT31Block* view, const ImgMask* m, const RT31CGMatrix* rec, int32_t s, int16_t* const* rhs) {
  const Rect& r = m->rcMask;
  auto unknown = [&](int32_t x, int32_t y) {
    return x >= r.left && y >= r.top && x < r.right && y < r.bottom &&
           Unknown(m->pData[static_cast<intptr_t>(y) * m->lPitch + x]);
  };
  auto sample = [&](int32_t x, int32_t y) {
    return static_cast<int32_t>(static_cast<const uint8_t*>(view->pData)[static_cast<intptr_t>(y + 1) * view->lPitch + x + 1]);
  };
  int32_t line = -1;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    int32_t k = 0;
    for (int32_t x = r.left; x < r.right; ++x) {
      if (!unknown(x, y)) continue;
      if (line < 0) line = y;
      const int32_t l = y - line;
      // If the mask holds more unknowns than the record, filling stops here, so no vector is
      // overrun and the rest keeps its old contents.
      if (l >= rec->lLines || k >= rec->pUnknowns[l]) return;
      const int32_t p = sample(x, y);
      const int32_t nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      int32_t sum = 0;
      // A known neighbour has no matrix column, so its value moves to this side. The shift rounds
      // down: s = 64 with a difference of -11 gives -704 >> 7 = -6.
      for (const auto& q : nb) sum += unknown(q[0], q[1]) ? (s * (p - sample(q[0], q[1]))) >> 7 : sample(q[0], q[1]);
      rhs[l][k++] = static_cast<int16_t>(sum);
    }
  }
}

void RT31Matrix_Multi_Vector(const RT31CGMatrix* rec, const int32_t* const* x, int32_t* const* y) {
  for (int32_t l = 0; l < rec->lLines; ++l) {
    const int32_t n = rec->pUnknowns[l];
    if (n < 1) continue;
    // y is cleared before x is read, so the two must not share storage. Lines without unknowns
    // were skipped above, which is why their vectors may be null.
    for (int32_t k = 0; k < n; ++k) y[l][k] = 0;
    RT31MatrixLineProduct(&rec->pLine[l], x[l], y[l]);
    if (l > 0 && rec->pUp[l - 1].lSegments > 0) RT31MatrixCoupleLines(&rec->pUp[l - 1], x[l - 1], y[l]);
    if (l + 1 < rec->lLines && rec->pDown[l].lSegments > 0) RT31MatrixCoupleLines(&rec->pDown[l], x[l + 1], y[l]);
  }
}

}  // extern "C"
