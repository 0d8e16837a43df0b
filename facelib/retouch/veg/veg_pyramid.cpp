/*
 * Splits an 8-bit plane into signed detail bands over a coarser plane and adds them back.
 * downSample writes the quarter-size plane to dst[2] and halves from there on; upSampleMin then
 * replaces finer samples in place by their difference from a bilinear prediction. The synthesis
 * functions run the other way, coarsest first, since each needs a coarse plane that already holds
 * pixels. Pass4 and Pass2 do both directions: tuned rows take the leading cells and the cell loops
 * finish from the column they return, so both must round alike.
 */
#include "veg_pyramid.h"

#include "veg_engine.h"
#include "veg_pyramid_neon.h"
#include "rt31_kernel_mode.h"

#include <string.h>

namespace {

int32_t Sat8(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Bands are stored as signed bytes, so a larger difference is cut: sample 255 over prediction 0
// gives 127 and is rebuilt as 127.
int32_t Sats(int32_t v) { return v < -128 ? -128 : (v > 127 ? 127 : v); }

int32_t HalfUp(int32_t n) { return (n + 1) / 2; }
// Rounds up in two steps: 66 gives 33, then 17.
int32_t QuarterUp(int32_t n) { return (HalfUp(n) + 1) / 2; }

// Odd sizes are refused along with null planes, so in the halving row 2y + 1 exists for each
// output row y. Pitches are not checked here.
bool BadPlane(const void* src, const void* dst, int32_t w, int32_t h) {
  return !src || !dst || w < 2 || h < 2 || (w & 1) || (h & 1);
}

// Row-sum buffers of one 2-D reduction, released with the object.
struct RowSums {
  // Kept because the destructor must return the rows to the same memory manager.
  MMemMgr mem;
  uint16_t* rows[5] = {};
  int32_t count;
  RowSums(MMemMgr m, int32_t n, int32_t width) : mem(m), count(n) {
    for (int32_t i = 0; i < n; ++i) rows[i] = static_cast<uint16_t*>(MMemAlloc(m, sizeof(uint16_t) * width));
  }
  ~RowSums() {
    for (int32_t i = 0; i < count; ++i) MMemFree(mem, rows[i]);
  }
  // Must be asked before the rows are used: a failed allocation leaves a null entry and the
  // constructor reports nothing.
  bool ok() const {
    for (int32_t i = 0; i < count; ++i) {
      if (!rows[i]) return false;
    }
    return true;
  }
};

// The fine image's neighbourhood of coarse pixel (X, Y), the edge repeated.
struct Cell {
  // c is the pixel at (X, Y), c1 its right neighbour, cp the one below and c1p the one diagonally
  // below right.
  int32_t c, c1, cp, c1p;
};

Cell CellAt(const uint8_t* coarse, int32_t pitch, int32_t w, int32_t h, int32_t X, int32_t Y) {
  const uint8_t* r0 = coarse + static_cast<intptr_t>(Y) * pitch;
  // On the last row or column the neighbour is the pixel itself, so the prediction turns flat in
  // that direction and nothing outside the plane is read.
  const uint8_t* r1 = Y + 1 < h ? r0 + pitch : r0;
  const int32_t X1 = X + 1 < w ? X + 1 : X;
  return {r0[X], r0[X1], r1[X], r1[X1]};
}

// Bilinear 4x prediction by nested truncating averages: the four samples of fine row j.
void Predict4(const Cell& n, int32_t j, int32_t p[4]) {
  // Midpoints of the top, bottom, left and right sides; q is the centre. With c = 10 and c1 = 13,
  // mt is 11 and row 0 becomes 10, 10, 11, 12.
  const int32_t mt = (n.c + n.c1) >> 1, mb = (n.cp + n.c1p) >> 1;
  const int32_t ml = (n.c + n.cp) >> 1, mr = (n.c1 + n.c1p) >> 1;
  const int32_t q = (n.c + n.cp + n.c1 + n.c1p) >> 2;
  switch (j) {
    case 0: p[0] = n.c, p[1] = (n.c + mt) >> 1, p[2] = mt, p[3] = (mt + n.c1) >> 1; return;
    case 1:
      p[0] = (n.c + ml) >> 1, p[1] = (n.c + mt + ml + q) >> 2, p[2] = (mt + q) >> 1, p[3] = (n.c1 + mt + mr + q) >> 2;
      return;
    case 2: p[0] = ml, p[1] = (ml + q) >> 1, p[2] = q, p[3] = (mr + q) >> 1; return;
    default:
      p[0] = (n.cp + ml) >> 1, p[1] = (n.cp + mb + ml + q) >> 2, p[2] = (mb + q) >> 1, p[3] = (n.c1p + mb + mr + q) >> 2;
      return;
  }
}

// The four predictions of fine row j of a cell on the wide (8-column group) path of
// the 4x step. Synthesis: the pixel is clamp(band + p); analysis: the band is
// clamp(f - p), the truncated halves and quarters of the differences rounding p up.
void Wide4(bool analysis, const Cell& n, int32_t j, int32_t p[4]) {
  const int32_t c = n.c, c1 = n.c1, cp = n.cp, c1p = n.c1p;
  // Synthesis rounds each prediction down, mostly in one shift instead of nested ones, which can
  // differ from Predict4 in the low bit.
  if (!analysis) {
    const int32_t H = (c + cp + c1 + c1p) >> 1;
    const int32_t v[4][4] = {
        {c, (3 * c + c1) >> 2, (c + c1) >> 1, (c + 3 * c1) >> 2},
        {(3 * c + cp) >> 2, (4 * c + cp + c1 + H) >> 3, (c + c1 + H) >> 2, (c + 4 * c1 + c1p + H) >> 3},
        {(c + cp) >> 1, (c + cp + H) >> 2, H >> 1, (c1 + c1p + H) >> 2},
        {(c + 3 * cp) >> 2, (c + 4 * cp + c1p + H) >> 3, (cp + c1p + H) >> 2, (cp + c1 + 4 * c1p + H) >> 3},
    };
    memcpy(p, v[j], sizeof(v[j]));
    return;
  }
  // The p suffix marks midpoints rounded up. With c = 10 and c1 = 13, mtp is 12 and row 0 is 10,
  // 11, 12, 13, where synthesis predicts 10, 10, 11, 12. A sample of 20 in column 1 thus gives
  // band 9 and is rebuilt as 19; unifying the two tables would change output bytes.
  const int32_t mtp = (c + c1 + 1) >> 1, mbp = (cp + c1p + 1) >> 1;
  const int32_t ml = (c + cp) >> 1, mr = (c1 + c1p) >> 1;
  const int32_t q = (c + cp + c1 + c1p) >> 2;
  const int32_t v[4][4] = {
      {c, (c + mtp + 1) >> 1, mtp, (c1 + mtp + 1) >> 1},
      {(c + ml) >> 1, (c + mtp + ml + q + 3) >> 2, (mtp + q) >> 1, (c1 + mtp + mr + q + 3) >> 2},
      {ml, (ml + q + 1) >> 1, q, (mr + q + 1) >> 1},
      {(cp + ml) >> 1, (cp + mbp + ml + q + 3) >> 2, (mbp + q) >> 1, (c1p + mbp + mr + q + 3) >> 2},
  };
  memcpy(p, v[j], sizeof(v[j]));
}

// Band value of fine sample (2X + i, 2Y + j). On odd rows the wide form shifts the whole
// difference, which rounds the prediction up; the plain form rounds it down. For f = 20, c = 10,
// cp = 13 and i = 0, wide gives 17 >> 1 = 8 and plain gives 20 - 11 = 9. Negative differences rely
// on an arithmetic right shift.
int32_t Residual2(const Cell& n, int32_t i, int32_t j, int32_t f, bool wide) {
  int32_t r;
  if (j == 0) {
    r = i == 0 ? f - n.c : f - ((n.c + n.c1) >> 1);
  } else if (wide) {
    r = i == 0 ? (2 * f - n.c - n.cp) >> 1 : (4 * f - n.c - n.c1 - n.cp - n.c1p) >> 2;
  } else {
    r = i == 0 ? f - ((n.c + n.cp) >> 1) : f - ((n.c + n.c1 + n.cp + n.c1p) >> 2);
  }
  return Sats(r);
}

// Inverse of Residual2 with a single rounding for all columns, which is why Pass2 needs no wide
// case here. For c = 10 and cp = 13, band 9 returns 20 and band 8 returns 19.
int32_t Synth2(const Cell& n, int32_t i, int32_t j, int32_t r) {
  if (j == 0) return Sat8(i == 0 ? r + n.c : (2 * r + n.c + n.c1) >> 1);
  return Sat8(i == 0 ? (2 * r + n.c + n.cp) >> 1 : (4 * r + n.c + n.c1 + n.cp + n.c1p) >> 2);
}

// A borrowed view of plane 0: it owns nothing, and a change to its w or h stays local to the
// caller's copy.
struct Plane {
  uint8_t* data;
  int32_t w, h, pitch;
};

Plane View(const VSVL_OFFSCREEN& v) { return {v.ppu8Plane[0], v.i32Width, v.i32Height, v.pi32Pitch[0]}; }

// Asking for pitch >= w also refuses negative pitches, so rows run downward in memory.
bool Usable(const Plane& p) { return p.data && p.w >= 1 && p.h >= 1 && p.pitch >= p.w; }

// Coarse columns of the wide paths: 4x groups start before column w - 8; 2x groups fit whole.
int32_t WideColumns4(int32_t w) { return w >= 1 ? 8 * ((w - 1) / 8) : 0; }
// Unlike the 4x rule, the last column may belong to a group: w = 8 gives 8 here but 0 there, and w
// = 17 gives 16 in both.
int32_t WideColumns2(int32_t w) { return 8 * (w / 8); }

// Fine rows 4Y + j in [y0, y1) of the 4x step (y0 a multiple of 4): the tuned rows
// take the leading wide cells whose four samples lie in the row, the rest goes cell by
// cell. Each sample is read from the fine image and written to `out` (fine row y0 at
// out, rows outPitch apart): the fine image itself when in place.
void Pass4(bool analysis, const Plane& coarse, const Plane& fine, int32_t y0, int32_t y1, uint8_t* out,
           int32_t outPitch) {
  const int32_t wide = WideColumns4(coarse.w);
  // Tuned cells write four samples at once, so they stop at the last whole cell. With coarse.w =
  // 17 and fine.w = 66, wide is 16 and 66 / 4 is 16; the cell at X = 16 has two samples left and
  // goes to the clipped loop.
  const int32_t tunedCells = wide < fine.w / 4 ? wide : fine.w / 4;
  // The plain cells after the wide ones only when they all lie inside the fine row.
  const int32_t rowCells = 4 * coarse.w <= fine.w ? coarse.w : 0;
  const bool tuned = !rt31::KernelsPortable();
  // Same start and same pitch mean the band is overwritten by its own pixels, which has its own
  // kernel.
  const bool inPlace = out == fine.data + static_cast<intptr_t>(y0) * fine.pitch && outPitch == fine.pitch;
  // Starting at y0 / 4 is exact only because y0 is a multiple of 4; another value would begin in
  // the middle of a cell row.
  for (int32_t Y = y0 / 4; Y < coarse.h && 4 * Y < y1; ++Y) {
    const uint8_t* r0 = coarse.data + static_cast<intptr_t>(Y) * coarse.pitch;
    const uint8_t* r1 = Y + 1 < coarse.h ? r0 + coarse.pitch : r0;
    // The range may end inside a cell row: with y1 = 10, Y = 2 starts at row 8 and has 2 rows.
    const int32_t rows = y1 - 4 * Y < 4 ? y1 - 4 * Y : 4;
    uint8_t* first = fine.data + static_cast<intptr_t>(4 * Y) * fine.pitch;
    uint8_t* firstOut = out + static_cast<intptr_t>(4 * Y - y0) * outPitch;
    int32_t X0 = 0;
    if (tuned) {
      if (analysis) {
        // This kernel gets no output pointer and works in place, so analysis callers must pass the
        // fine image's own rows as out, as both do.
        X0 = veg_pyr_neon::Residual4Rows(r0, r1, first, fine.pitch, rows, tunedCells, rowCells);
      } else if (inPlace) {
        X0 = veg_pyr_neon::Synth4Rows(r0, r1, first, fine.pitch, rows, tunedCells, rowCells);
      } else {
        X0 = veg_pyr_neon::Synth4RowsInto(r0, r1, first, fine.pitch, firstOut, outPitch, rows, tunedCells, rowCells);
      }
    }
    for (int32_t j = 0; j < rows; ++j) {
      const uint8_t* row = first + static_cast<intptr_t>(j) * fine.pitch;
      uint8_t* rowOut = firstOut + static_cast<intptr_t>(j) * outPitch;
      int32_t X = X0;
      for (; X < coarse.w; ++X) {
        const Cell n = CellAt(coarse.data, coarse.pitch, coarse.w, coarse.h, X, Y);
        int32_t p[4];
        // The rounding is chosen by column, not by who computes it. Wide cells reach this loop
        // when the portable kernels are selected, and must still use the wide formulas to give the
        // same bytes.
        if (X < wide) {
          Wide4(analysis, n, j, p);
        } else {
          Predict4(n, j, p);
        }
        // The coarse width is rounded up, so its last cell can reach past the fine row.
        for (int32_t i = 0; i < 4 && 4 * X + i < fine.w; ++i) {
          const int32_t px = row[4 * X + i], pred = p[i];
          // The band's sign lives in the byte: -3 is stored as 253, and synthesis must cast it
          // back to int8_t before adding.
          rowOut[4 * X + i] = analysis ? static_cast<uint8_t>(static_cast<int8_t>(Sats(px - pred)))
                                       : static_cast<uint8_t>(Sat8(static_cast<int8_t>(px) + pred));
        }
      }
    }
  }
}

void Pass4(bool analysis, const Plane& coarse, const Plane& fine) {
  Pass4(analysis, coarse, fine, 0, fine.h, fine.data, fine.pitch);
}

// Every fine row 2Y + j of the 2x step, the tuned rows first (analysis: over the wide
// cells; synthesis: over every cell with a right neighbour), the rest cell by cell.
void Pass2(bool analysis, const Plane& coarse, const Plane& fine) {
  const int32_t wide = WideColumns2(coarse.w);
  int32_t tunedCells = analysis ? wide : coarse.w;
  // The last column has no right neighbour to load. With coarse.w = 8 the tuned row takes cells 0
  // to 6, and cell 7 goes through the loop below, still with the wide rounding.
  tunedCells = tunedCells < coarse.w - 1 ? tunedCells : coarse.w - 1;
  tunedCells = tunedCells < fine.w / 2 ? tunedCells : fine.w / 2;
  const bool tuned = !rt31::KernelsPortable();
  for (int32_t Y = 0; Y < coarse.h; ++Y) {
    const uint8_t* r0 = coarse.data + static_cast<intptr_t>(Y) * coarse.pitch;
    const uint8_t* r1 = Y + 1 < coarse.h ? r0 + coarse.pitch : r0;
    for (int32_t j = 0; j < 2 && 2 * Y + j < fine.h; ++j) {
      uint8_t* row = fine.data + static_cast<intptr_t>(2 * Y + j) * fine.pitch;
      int32_t X = 0;
      if (tuned && tunedCells > 0) {
        X = analysis ? veg_pyr_neon::Residual2Row(j, r0, r1, row, tunedCells)
                     : veg_pyr_neon::Synth2Row(j, r0, r1, row, tunedCells);
      }
      for (; X < coarse.w; ++X) {
        const Cell n = CellAt(coarse.data, coarse.pitch, coarse.w, coarse.h, X, Y);
        // Each sample depends on its own old value and on the coarse plane only, so overwriting
        // the row in place is sound as long as the planes do not overlap.
        for (int32_t i = 0; i < 2 && 2 * X + i < fine.w; ++i) {
          uint8_t* px = row + 2 * X + i;
          *px = analysis ? static_cast<uint8_t>(static_cast<int8_t>(Residual2(n, i, j, *px, X < wide)))
                         : static_cast<uint8_t>(Synth2(n, i, j, static_cast<int8_t>(*px)));
        }
      }
    }
  }
}

int32_t Synth2Pass(const VSVL_OFFSCREEN* coarse, VSVL_OFFSCREEN* fine) {
  if (!coarse || !fine) return VEG_PYR_BAD_ARG;
  const Plane c = View(*coarse), f = View(*fine);
  if (!Usable(c) || !Usable(f)) return VEG_PYR_BAD_ARG;
  Pass2(false, c, f);
  return VEG_PYR_OK;
}

}  // namespace

extern "C" {

// Weights 1 2 1 around every second sample, with edge samples repeated. The sums stay unscaled at
// four times the sample range (at most 1020), so rounding waits for the column step. out needs
// room for (w + 1) / 2 entries.
void Reduce1DGray(const uint8_t* p, uint16_t* out, int32_t w) {
  const int32_t n = HalfUp(w);
  if (n < 1) return;
  if (n == 1) {
    out[0] = static_cast<uint16_t>(w == 1 ? 4 * p[0] : 3 * p[0] + p[1]);
    return;
  }
  // The missing p[-1] is replaced by p[0], which raises its weight from 2 to 3.
  out[0] = static_cast<uint16_t>(3 * p[0] + p[1]);
  const int32_t first = rt31::KernelsPortable() ? 1 : veg_pyr_neon::Reduce2Row(p, out, 1, n - 1, w);
  for (int32_t k = first; k < n - 1; ++k) out[k] = static_cast<uint16_t>(p[2 * k - 1] + 2 * p[2 * k] + p[2 * k + 1]);
  // An odd width ends on the centre sample, so that sample is repeated; an even one still has a
  // real right neighbour (w = 6: p[3] + 2 p[4] + p[5]).
  out[n - 1] = static_cast<uint16_t>((w & 1) ? p[2 * n - 3] + 3 * p[2 * n - 2]
                                             : p[2 * n - 3] + 2 * p[2 * n - 2] + p[2 * n - 1]);
}

// The same 1 2 1 sum, but around every fourth sample, so p[4k + 2] never contributes.
void Reduce1DGray2Times(const uint8_t* p, uint16_t* out, int32_t w) {
  const int32_t n = QuarterUp(w);
  if (n < 1) return;
  if (w == 1) {
    out[0] = static_cast<uint16_t>(4 * p[0]);
    return;
  }
  out[0] = static_cast<uint16_t>(3 * p[0] + p[1]);
  if (n == 1) return;
  const int32_t first = rt31::KernelsPortable() ? 1 : veg_pyr_neon::Reduce4Row(p, out, 1, n - 1, w);
  for (int32_t k = first; k < n - 1; ++k) out[k] = static_cast<uint16_t>(p[4 * k - 1] + 2 * p[4 * k] + p[4 * k + 1]);
  // Centre of the last sum. An even width has at least one sample to its right: w = 6 gives e = 4
  // and p[5] is the last sample.
  const int32_t e = 4 * (n - 1);
  out[n - 1] = static_cast<uint16_t>((w & 1) ? p[e - 1] + 3 * p[e] : p[e - 1] + 2 * p[e] + p[e + 1]);
}

// Weights 1 4 6 4 1 around every fourth sample; the sums are 16 times the sample range, at most
// 4080.
void Reduce1DGray5x5(const uint8_t* p, uint16_t* out, int32_t w) {
  const int32_t n = QuarterUp(w);
  if (n < 1) return;
  if (w < 3) {
    // With two samples, the taps left of and at the centre fall on p[0] (1 + 4 + 6 = 11) and both
    // right taps on p[1] (4 + 1 = 5).
    out[0] = static_cast<uint16_t>(w == 1 ? 16 * p[0] : 11 * p[0] + 5 * p[1]);
    return;
  }
  out[0] = static_cast<uint16_t>(11 * p[0] + 4 * p[1] + p[2]);
  if (n == 1) return;
  for (int32_t k = 1; k < n - 1; ++k) {
    out[k] = static_cast<uint16_t>(p[4 * k - 2] + 4 * p[4 * k - 1] + 6 * p[4 * k] + 4 * p[4 * k + 1] + p[4 * k + 2]);
  }
  // Both right taps fall on the centre sample, because the second one may not exist: for w = 6 the
  // centre is p[4] and the row ends at p[5].
  out[n - 1] = static_cast<uint16_t>(p[4 * n - 6] + 4 * p[4 * n - 5] + 11 * p[4 * n - 4]);
}

int32_t Reduce2DGray(MMemMgr mem, const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t sp,
                     int32_t dp) {
  if (BadPlane(src, dst, w, h)) return VEG_PYR_BAD_ARG;
  const int32_t ow = w / 2, oh = h / 2;
  // An odd width's row sums hold one more entry than the output row.
  RowSums rs(mem, 3, HalfUp(w));
  if (!rs.ok()) return VEG_PYR_NO_MEMORY;
  uint16_t *above = rs.rows[0], *centre = rs.rows[1], *below = rs.rows[2];
  Reduce1DGray(src, centre, w);
  // Row 0 also stands in for the row above it.
  memcpy(above, centre, sizeof(uint16_t) * ow);
  for (int32_t y = 0; y < oh; ++y) {
    if (y > 0) {
      // Swapping the pointers saves one row reduction per output row. At y = 1, above holds row 1,
      // while rows 2 and 3 are computed anew.
      uint16_t* t = above;
      above = below, below = t;  // the previous below row is row 2y - 1
      Reduce1DGray(src + static_cast<intptr_t>(2 * y) * sp, centre, w);
    }
    Reduce1DGray(src + static_cast<intptr_t>(2 * y + 1) * sp, below, w);
    uint8_t* out = dst + static_cast<intptr_t>(y) * dp;
    const int32_t done = rt31::KernelsPortable() ? 0 : veg_pyr_neon::ColumnSums(above, centre, below, out, ow);
    // Row and column weights multiply to 16. A white area sums to 4 * 1020 = 4080, and 4080 >> 4
    // is 255, so no clamp is needed.
    for (int32_t x = done; x < ow; ++x) out[x] = static_cast<uint8_t>((above[x] + 2 * centre[x] + below[x]) >> 4);
  }
  return VEG_PYR_OK;
}

int32_t Reduce2DGray2Times(MMemMgr mem, const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t sp,
                           int32_t dp) {
  if (BadPlane(src, dst, w, h)) return VEG_PYR_BAD_ARG;
  const int32_t ow = QuarterUp(w), oh = QuarterUp(h);
  RowSums rs(mem, 3, ow);
  if (!rs.ok()) return VEG_PYR_NO_MEMORY;
  auto row = [&](int32_t r) { return src + static_cast<intptr_t>(r) * sp; };
  for (int32_t y = 0; y < oh; ++y) {
    uint8_t* out = dst + static_cast<intptr_t>(y) * dp;
    Reduce1DGray2Times(row(4 * y), rs.rows[1], w);
    // The last output row uses its centre row alone, so nothing below row 4y is read. Only the
    // horizontal weight of 4 is left to divide out, hence the shift by 2.
    if (y == oh - 1) {
      for (int32_t x = 0; x < ow; ++x) out[x] = static_cast<uint8_t>(rs.rows[1][x] >> 2);
      continue;
    }
    // Output rows are four source rows apart and share no row sums, so nothing is carried over as
    // in Reduce2DGray.
    Reduce1DGray2Times(row(y == 0 ? 0 : 4 * y - 1), rs.rows[0], w);
    Reduce1DGray2Times(row(4 * y + 1), rs.rows[2], w);
    const int32_t done =
        rt31::KernelsPortable() ? 0 : veg_pyr_neon::ColumnSums(rs.rows[0], rs.rows[1], rs.rows[2], out, ow);
    for (int32_t x = done; x < ow; ++x) {
      out[x] = static_cast<uint8_t>((rs.rows[0][x] + 2 * rs.rows[1][x] + rs.rows[2][x]) >> 4);
    }
  }
  return VEG_PYR_OK;
}

int32_t Reduce2DGray5x5(MMemMgr mem, const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t sp,
                        int32_t dp) {
  if (BadPlane(src, dst, w, h)) return VEG_PYR_BAD_ARG;
  const int32_t ow = QuarterUp(w), oh = QuarterUp(h);
  RowSums rs(mem, 5, ow);
  if (!rs.ok()) return VEG_PYR_NO_MEMORY;
  static const int32_t kWeights[5] = {1, 4, 6, 4, 1};
  for (int32_t y = 0; y < oh; ++y) {
    const int32_t centre = 4 * y;
    for (int32_t t = 0; t < 5; ++t) {
      int32_t r = centre + t - 2;
      if (r < 0) r = 0;
      // In the last output row the taps below the centre repeat it. With h = 6, y = 1 has its
      // centre at row 4 and reads rows 2, 3, 4, 4, 4.
      if (y == oh - 1 && r > centre) r = centre;
      Reduce1DGray5x5(src + static_cast<intptr_t>(r) * sp, rs.rows[t], w);
    }
    uint8_t* out = dst + static_cast<intptr_t>(y) * dp;
    for (int32_t x = 0; x < ow; ++x) {
      int32_t s = 0;
      for (int32_t t = 0; t < 5; ++t) s += kWeights[t] * rs.rows[t][x];
      // Both directions weigh 16, 256 together; the largest sum, 16 * 4080 = 65280, gives 255.
      out[x] = static_cast<uint8_t>(s >> 8);
    }
  }
  return VEG_PYR_OK;
}

// Output sizes follow from the source sizes, so each dst plane must already have room for them.
// dst[0] and dst[1] are not touched. Every reduction error, bad argument or no memory, is returned
// as VEG_PYR_FAILED.
int32_t downSample(MMemMgr mem, const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst, int32_t levels) {
  if (!src || !dst) return VEG_PYR_BAD_ARG;
  if (Reduce2DGray2Times(mem, src[0].ppu8Plane[0], dst[2].ppu8Plane[0], src[0].i32Width, src[0].i32Height,
                         src[0].pi32Pitch[0], dst[2].pi32Pitch[0]) != 0) {
    return VEG_PYR_FAILED;
  }
  // Runs from four levels up: levels = 4 makes dst[3] from dst[2], and three levels or fewer stop
  // at dst[2].
  for (int32_t i = 1; i <= levels - 3; ++i) {
    const VSVL_OFFSCREEN& f = dst[i + 1];
    if (Reduce2DGray(mem, f.ppu8Plane[0], dst[i + 2].ppu8Plane[0], f.i32Width, f.i32Height, f.pi32Pitch[0],
                     dst[i + 2].pi32Pitch[0]) != 0) {
      return VEG_PYR_FAILED;
    }
  }
  return VEG_PYR_OK;
}

// dst[0] must hold the fine image on entry and holds its band on return.
int32_t upSampleMin(MMemMgr, const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst, int32_t levels) {
  if (!src || !dst) return VEG_PYR_BAD_ARG;
  Plane fine = View(dst[0]);
  // The number of rows comes from src[0], the width and pitch from dst[0].
  fine.h = src[0].i32Height;
  const Plane l2 = View(dst[2]);
  if (!Usable(fine) || !Usable(l2)) return VEG_PYR_BAD_ARG;
  // Must come before the 2x step: it predicts from the samples of dst[2], which that step
  // overwrites with a band.
  Pass4(true, l2, fine);
  if (levels == 4) {
    const Plane l3 = View(dst[3]);
    if (!Usable(l3)) return VEG_PYR_BAD_ARG;
    Pass2(true, l3, l2);
  }
  return VEG_PYR_OK;
}

// Passes the same views as source and destination, so the band's own height applies. The result
// code is dropped and a null band is ignored.
void taskPyrUp(VegBand* band) {
  if (band) upSampleMin(nullptr, band->interior, band->interior, band->lLevels);
}

// upSampleMin for the fine rows from y0 on. With levels == 4 the call also turns the whole of
// dst[2] into a band, so fine rows still to be done would then be predicted from band bytes; leave
// that value to the call for the last rows.
int32_t upSampleMinRows(const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst, int32_t levels, int32_t y0, int32_t rows) {
  if (!src || !dst || y0 < 0 || y0 % 4 || rows < 0) return VEG_PYR_BAD_ARG;
  Plane fine = View(dst[0]);
  fine.h = src[0].i32Height;
  const Plane l2 = View(dst[2]);
  if (!Usable(fine) || !Usable(l2)) return VEG_PYR_BAD_ARG;
  // Compares with the rows left before adding, so a huge row count cannot overflow y0 + rows.
  const int32_t y1 = rows < fine.h - y0 ? y0 + rows : fine.h;
  if (y0 < y1) Pass4(true, l2, fine, y0, y1, fine.data + static_cast<intptr_t>(y0) * fine.pitch, fine.pitch);
  if (levels == 4) {
    const Plane l3 = View(dst[3]);
    if (!Usable(l3)) return VEG_PYR_BAD_ARG;
    Pass2(true, l3, l2);
  }
  return VEG_PYR_OK;
}

// The reduction reads src[0] and the differences are taken from dst[0], so both must hold the same
// image beforehand.
int32_t PyrUpDown(MMemMgr mem, const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst, int32_t levels) {
  if (!src || !dst || levels <= 0) return VEG_PYR_BAD_ARG;
  if (downSample(mem, src, dst, levels) != 0) return VEG_PYR_FAILED;
  if (upSampleMin(mem, src, dst, levels) != 0) return VEG_PYR_FAILED;
  return VEG_PYR_OK;
}

// Turns the band in fine back into pixels in place. For four levels, level 3 goes into level 2
// this way first, then level 2 into level 0 through SynthesisSkipFirstLayer.
int32_t Synthesis(MMemMgr, const VSVL_OFFSCREEN* coarse, VSVL_OFFSCREEN* fine) { return Synth2Pass(coarse, fine); }

int32_t upSampleAdd(MMemMgr, const VSVL_OFFSCREEN* coarse, VSVL_OFFSCREEN* fine) { return Synth2Pass(coarse, fine); }

int32_t SynthesisSkipFirstLayer(MMemMgr, const VSVL_OFFSCREEN* coarse, VSVL_OFFSCREEN* fine) {
  if (!coarse || !fine) return VEG_PYR_BAD_ARG;
  const Plane c = View(*coarse), f = View(*fine);
  if (!Usable(c) || !Usable(f)) return VEG_PYR_BAD_ARG;
  Pass4(false, c, f);
  return VEG_PYR_OK;
}

// Writes the pixels to out and, when out is a separate buffer, leaves the band in fine as it was,
// so other rows can be made from it later.
int32_t SynthesisSkipFirstLayerInto(const VSVL_OFFSCREEN* coarse, const VSVL_OFFSCREEN* fine, int32_t y0, int32_t rows,
                                    int32_t width, uint8_t* out, int32_t outPitch) {
  if (!coarse || !fine || !out || y0 < 0 || y0 % 4 || rows < 0) return VEG_PYR_BAD_ARG;
  const Plane c = View(*coarse);
  Plane f = View(*fine);
  if (!Usable(c) || !Usable(f) || width < 1 || width > f.w || outPitch < width) return VEG_PYR_BAD_ARG;
  // Narrowing the view clips the samples written, while the wide columns still follow the coarse
  // width, so a column's rounding does not depend on the width asked for.
  f.w = width;
  const int32_t y1 = rows < f.h - y0 ? y0 + rows : f.h;
  if (y0 < y1) Pass4(false, c, f, y0, y1, out, outPitch);
  return VEG_PYR_OK;
}

// w is the output width; p holds half of it, rounded up. Samples 10, 13 with w = 4 give 10, 11,
// 13, 13, and w = 3 drops the repeated last one.
void Expand1DGray(const uint8_t* p, uint8_t* dst, int32_t w) {
  const int32_t n = HalfUp(w);
  if (n < 1) return;
  for (int32_t k = 0; k < n - 1; ++k) {
    dst[2 * k] = p[k];
    dst[2 * k + 1] = static_cast<uint8_t>((p[k] + p[k + 1]) >> 1);
  }
  dst[2 * n - 2] = p[n - 1];
  if (!(w & 1)) dst[w - 1] = p[n - 1];
}

int32_t Expand2DGray(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t sp, int32_t dp) {
  if (!src || !dst) return VEG_PYR_NO_MEMORY;
  const int32_t rows = HalfUp(h);
  if (HalfUp(w) < 2 || rows < 2) return VEG_PYR_BAD_ARG;
  auto out = [&](int32_t r) { return dst + static_cast<intptr_t>(r) * dp; };
  // The even rows are finished first because the odd rows average the expanded neighbours, not the
  // source.
  for (int32_t k = 0; k < rows; ++k) Expand1DGray(src + static_cast<intptr_t>(k) * sp, out(2 * k), w);
  for (int32_t k = 0; k + 1 < rows; ++k) {
    const uint8_t *a = out(2 * k), *b = out(2 * k + 2);
    uint8_t* m = out(2 * k + 1);
    for (int32_t x = 0; x < w; ++x) m[x] = static_cast<uint8_t>((a[x] + b[x]) >> 1);
  }
  // An even height ends on an odd row with no even row below it, so it repeats the row above.
  if (!(h & 1)) memcpy(out(h - 1), out(h - 2), static_cast<size_t>(w));
  return VEG_PYR_OK;
}

// A single doubling, the same as Expand2DGray: w and h are the output size here too.
int32_t Expand2DGray2Times(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t sp, int32_t dp) {
  return Expand2DGray(src, dst, w, h, sp, dp);
}

// Writes the plain 4x prediction over fine without reading any band from it; fine must be at least
// four times as large as coarse each way.
int32_t PyrUpSampleTwoLayer(const VSVL_OFFSCREEN* coarse, VSVL_OFFSCREEN* fine) {
  if (!coarse || !fine) return VEG_PYR_BAD_ARG;
  const Plane c = View(*coarse), f = View(*fine);
  if (!Usable(c) || !Usable(f) || c.w < 2 || c.h < 2) return VEG_PYR_BAD_ARG;
  if (f.w < 4 * c.w || f.h < 4 * c.h) return VEG_PYR_BAD_ARG;
  for (int32_t Y = 0; Y + 1 < c.h; ++Y) {
    for (int32_t j = 0; j < 4; ++j) {
      uint8_t* row = f.data + static_cast<intptr_t>(4 * Y + j) * f.pitch;
      for (int32_t X = 0; X + 1 < c.w; ++X) {
        int32_t p[4];
        Predict4(CellAt(c.data, c.pitch, c.w, c.h, X, Y), j, p);
        for (int32_t i = 0; i < 4; ++i) row[4 * X + i] = static_cast<uint8_t>(p[i]);
      }
      const Cell last = CellAt(c.data, c.pitch, c.w, c.h, c.w - 2, Y);
      const int32_t mr = (last.c1 + last.c1p) >> 1;
      // The last coarse column is interpolated downward only and fills the rest of the row. With
      // 10 above 20, mr is 15 and the four rows get 10, 12, 15, 17.
      const int32_t edge[4] = {last.c1, (last.c1 + mr) >> 1, mr, (mr + last.c1p) >> 1};
      for (int32_t x = 4 * (c.w - 1); x < f.w; ++x) row[x] = static_cast<uint8_t>(edge[j]);
    }
  }
  // Each row copies the one before it, so all of them repeat the last interpolated row (j = 3 of
  // the cell row above). The check for c.h >= 2 ensures that such a row exists.
  for (int32_t y = 4 * (c.h - 1); y < f.h; ++y) {
    memcpy(f.data + static_cast<intptr_t>(y) * f.pitch, f.data + static_cast<intptr_t>(y - 1) * f.pitch,
           static_cast<size_t>(f.w));
  }
  return VEG_PYR_OK;
}

}  // extern "C"
