// Chin and cheek contour locator: the chin is the row of strongest radial edge and
// darkest luma in a band below the mouth; each contour point beside the mouth is a
// peak of radial edge energy summed along a slanted line.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "vf_imgproc.h"
#include "vmfb_blocks.h"
#include "vmfb_locate.h"

namespace {

using vmfb::Grain;
using vmfb::PassBlocks;

// Capacity of the candidate array. Both peak scans stop when it is full, and SideBytes sizes its
// block from it.
constexpr int32_t kMaxCandidates = 10;

// Both pointers are set or both are null, so callers test L alone.
struct Planes {
  int16_t* L = nullptr;
  int16_t* C = nullptr;
};

// Luma and chroma-difference planes of a three-channel band image.
Planes SplitBand(PassBlocks& blocks, const uint8_t* band, int32_t w, int32_t h) {
  Planes p;
  p.L = blocks.Array<int16_t>(int64_t(w) * h);
  p.C = blocks.Array<int16_t>(int64_t(w) * h);
  if (!p.L || !p.C) return Planes{};
  // Rows of three-byte pixels are padded to a multiple of four: w = 21 gives 66 & ~3 = 64 bytes
  // for 63 bytes of pixels.
  const int32_t step = (3 * (w + 1)) & ~3;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* s = band + int64_t(y) * step + 3 * x;
      p.L[int64_t(y) * w + x] = s[0];
      // The difference runs from -255 to 255, hence the signed 16-bit planes.
      p.C[int64_t(y) * w + x] = int16_t(s[1] - s[2]);
    }
  return p;
}

// Radial edge map (w - 2b) x (h - 2b) of the two planes around (cx, cy).
uint16_t* EdgeMap(MMemMgr hm, PassBlocks& blocks, VfMemManager* mgr, const Planes& p, int32_t w,
                  int32_t h, int32_t b, int32_t cx, int32_t cy) {
  // The map loses b rows and columns on every edge, so map pixel (x, y) lies over plane pixel (x +
  // b, y + b), and cx and cy must be given in map coordinates. Callers ensure that w and h exceed
  // 2b.
  const int64_t n = int64_t(w - 2 * b) * (h - 2 * b);
  int16_t* g[4];
  for (auto& q : g) q = blocks.Array<int16_t>(n);
  uint16_t* E = blocks.Array<uint16_t>(n);
  if (!g[0] || !g[1] || !g[2] || !g[3] || !E) return nullptr;
  CentralGradient(p.C, g[0], g[1], w, h, b);
  CentralGradient(p.L, g[2], g[3], w, h, b);
  CombineRadialEdges(hm, g[0], g[1], g[2], g[3], E, cx, cy, w - 2 * b, h - 2 * b, mgr);
  return E;
}

// Manager space for one EdgeMap call: its five arrays of 16-bit values and one more block of that
// size, as CombineRadialEdges is handed the same manager.
uint32_t EdgeBytes(int32_t w, int32_t h, int32_t b) {
  const int64_t n = int64_t(w - 2 * b) * (h - 2 * b);
  return n > 0 ? 6 * Grain(2 * uint64_t(n)) : 0;
}

// Mirrors the allocations of the chin pass: the cropped band, two planes, the edge map and, from
// nine rows on, the two row profiles. A buffer added to that pass must be added here too, or it
// lands on the heap.
uint32_t ChinBytes(int32_t w, int32_t h) {
  return Grain(uint64_t((3 * (w + 1)) & ~3) * h) + 2 * Grain(2 * uint64_t(w) * h) + EdgeBytes(w, h, 1) +
         (h > 8 ? 2 * Grain(2 * uint64_t(h - 8)) : 0);
}

uint32_t SideBytes(int32_t n) {
  // A side region spans the contour row and at most 12 rows either way, so 25 rows bound every
  // block below.
  constexpr int32_t m = 25;
  const uint32_t step = uint32_t((3 * (n + 1)) & ~3);
  return Grain(uint64_t(step) * m) + Grain(sizeof(VfImage)) + vmfb::ImageBytes(n, m, 8, 3) +
         2 * Grain(2 * uint64_t(n) * m) + EdgeBytes(n, m, 2) + Grain(13 * (m - 4)) +
         (n > 16 ? Grain(2 * uint64_t(n - 16)) : 0) + Grain(4 * kMaxCandidates) +
         Grain(8 * kMaxCandidates);
}

// Formats listed here choose between several candidates by distance to the face centre. Any other
// format reaches CurveChoice, which reads the working image as 8-bit with three channels, so a
// layout without such pixels has to be listed.
bool NearestRuleFormat(uint32_t f) {
  switch (f) {
    case 0x701: case 0x501: case 0x502: case 0x503: case 0x504: case 0x801: case 0x802: case 0x803:
    case 0x101: return true;  // the 16-bit RGB working image has no three-byte pixels
    default: return false;
  }
}

struct Work {
  MMemMgr h;
  const uint8_t* img;
  int32_t W, H, bits;
  uint32_t format;
};

// Curve rule: the candidate from which a parabola or cubic to the chin runs along
// the strongest normal edges. Result 4 when its manager cannot be had.
int32_t CurveChoice(const Work& wk, int32_t side, const int32_t* cand, int32_t count, VmfbPoint chin,
                    int32_t yM, int32_t* choice) {
  // The candidate farthest from the face, so that the area cut out below holds every candidate as
  // well as the chin, with a margin of 9 pixels where the image allows.
  int32_t outer = cand[0];
  for (int32_t i = 1; i < count; ++i)
    outer = side == 0 ? (cand[i] < outer ? cand[i] : outer) : (cand[i] > outer ? cand[i] : outer);
  int32_t top = yM - 9 > 0 ? yM - 9 : 0, bottom = chin.y + 9 < wk.H - 1 ? chin.y + 9 : wk.H - 1;
  int32_t left = side == 0 ? outer - 9 : chin.x - 9, right = side == 0 ? chin.x + 9 : outer + 9;
  if (left < 0) left = 0;
  if (right > wk.W - 1) right = wk.W - 1;
  const int32_t ha = bottom - top + 1, wa = right - left + 1;
  double scale = 1.0;
  int32_t sw = wa, sh = ha;
  // Taller areas are reduced to 50 rows with the aspect kept, which bounds the work: 100 rows by
  // 81 columns become 50 by 40.
  if (ha >= 51) {
    scale = 50.0 / ha;
    sh = 50;
    sw = int32_t(wa * scale);
  }
  if (wa < 1 || ha < 1 || sw < 1) return VMFB_NO_MEMORY;
  const uint32_t bytes = Grain(sizeof(VfImage)) + vmfb::ImageBytes(wa, ha, 8, 3) +
                         vmfb::ImageBytes(sw, sh, 8, 3) + 2 * Grain(4 * uint64_t(sw + 2));
  VfMemManager* mgr = TWISTKIT_vfCreateMemManager(int32_t(bytes), wk.h);
  if (!mgr) return VMFB_NO_MEMORY;
  int32_t result = VMFB_OK;
  {
    // This scope makes the destructor of blocks run before the manager is destroyed.
    PassBlocks blocks(mgr);
    VfImage* view = blocks.Header(wk.W, wk.H, 8, 3, const_cast<uint8_t*>(wk.img));
    const int32_t rect[4] = {left, top, right, bottom};
    VfImage* area = view ? TWISTKIT_vfGetImageROI(view, rect, mgr) : nullptr;
    blocks.Keep(area);
    VfImage* img = blocks.Image(sw, sh, 8, 3);
    if (!area || !img) {
      result = VMFB_NO_MEMORY;
    } else {
      vfResize(wk.h, area, img, 0);
      // Smoothing in place touches only the resized copy, never the caller's working image.
      TWISTKIT_vfSmooth(wk.h, img, img, VF_SMOOTH_BOX_MEAN, 9, 9);
      const int32_t ccx = int32_t((chin.x - left) * scale), ccy = int32_t((chin.y - top) * scale);
      auto px = [&](int32_t x, int32_t y, int32_t k) { return int32_t(vmfb::Row(img, y)[3 * x + k]); };
      double best_value = 0;
      int32_t winner = -1;
      for (int32_t k = 0; k < count; ++k) {
        // Offsets are taken from the chin, the origin of the curves. The contour row normally lies
        // above it, so dy is negative.
        const int32_t dx = int32_t((cand[k] - left) * scale + 0.5) - ccx;
        const int32_t dy = int32_t((yM - top) * scale + 0.5) - ccy;
        const int32_t a = abs(dx);
        if (a < 2) continue;  // no inner sample: the candidate has no value
        // Each candidate takes a new pair that stays until the scope ends. Ten candidates add 20
        // blocks to the three above, within the 64 that PassBlocks can track.
        int32_t* X = blocks.Array<int32_t>(a + 1);
        int32_t* Y = blocks.Array<int32_t>(a + 1);
        if (!X || !Y) {
          result = VMFB_NO_MEMORY;
          break;
        }
        int32_t best = INT32_MIN;
        for (double e = 2.0; e <= 3.0; e += 1.0) {
          // With this factor y = alpha * x^e passes through the chin at (0, 0) and the candidate
          // at (dx, dy). For dx = -10 and dy = -20 the parabola has alpha = -0.2 and is at -5 for
          // x = -5; the cubic has alpha = 0.02 and is at -2 there, so it stays flat longer near
          // the chin.
          const double alpha = dy / pow(dx, e);
          for (int32_t t = 0; t <= a; ++t) {
            X[t] = side == 0 ? dx + t : t;
            Y[t] = int32_t(pow(X[t], e) * alpha);
          }
          double score = 0;
          for (int32_t t = 1; t <= a - 1; ++t) {
            const int32_t x = ccx + X[t], y = ccy + Y[t];
            // The gradient below reads one pixel to each side, so samples on the border or outside
            // the area add nothing.
            if (x < 1 || y < 1 || x >= sw - 1 || y >= sh - 1) continue;
            const int32_t tx = X[t + 1] - X[t - 1], ty = Y[t + 1] - Y[t - 1];
            // Starting g2 at -1 lets the first channel count even when its gradient is zero; after
            // that the channel with the strongest gradient wins.
            int32_t gx = 0, gy = 0, g2 = -1;
            for (int32_t ch = 0; ch < 3; ++ch) {
              const int32_t cx = px(x + 1, y, ch) - px(x - 1, y, ch);
              const int32_t cy = px(x, y + 1, ch) - px(x, y - 1, ch);
              if (cx * cx + cy * cy > g2) {
                g2 = cx * cx + cy * cy;
                gx = cx;
                gy = cy;
              }
            }
            // Avoids a division by zero in the direction test.
            if (g2 == 0) continue;
            // Cross product over tangent length: the part of the gradient that is normal to the
            // curve. Dividing by the gradient's length gives the sine of the angle between them,
            // so 0.95 admits about 18 degrees off the normal. For tangent (2, 0), gradient (0, 10)
            // gives 1 and counts, while (5, 10) gives 0.89 and is dropped.
            const double v = fabs(double(tx) * gy - double(ty) * gx) / sqrt(double(tx) * tx + double(ty) * ty);
            if (v / sqrt(double(g2)) > 0.95) score += v;
          }
          if (int32_t(score) > best) best = int32_t(score);
        }
        // The first three candidates, the innermost ones, weigh 1.06, 1.04 and 1.02. Later ones
        // get the value 0 and can win only if none before them could be valued.
        const double weight = k < 3 ? 1 + (3 - k) * 0.02 : 0.0;
        // Dividing by the number of inner samples keeps a distant candidate from winning by its
        // longer curve alone.
        const double value = double(best) / (a - 1) * weight;
        if (winner < 0 || value > best_value) {
          winner = k;
          best_value = value;
        }
      }
      // Without a candidate that could be valued the first one stands.
      *choice = cand[winner < 0 ? 0 : winner];
    }
  }
  TWISTKIT_vfDestroyMemManager(&mgr);
  return result;
}

}  // namespace

extern "C" {

int32_t LocateChinAndCheeks(MMemMgr hm, const uint8_t* img, int32_t W, int32_t H, int32_t bits,
                            uint32_t format, const int32_t* rect, VmfbFeaturePoints* pts,
                            VmfbProgress progress, void* data, int32_t p) {
  if (!img || !rect || !pts) return VMFB_INVALID_ARG;
  VmfbPoint* P = pts->pt;
  const int32_t ex = ((P[4].x + P[6].x + 1) >> 1) - ((P[0].x + P[2].x + 1) >> 1);
  const int32_t ey = ((P[4].y + P[6].y + 1) >> 1) - ((P[0].y + P[2].y + 1) >> 1);
  // Distance between the eye centres, the unit for the chin band and the side regions.
  const int32_t D = int32_t(sqrt(double(ex) * ex + double(ey) * ey));
  const int32_t xL = (P[0].x + P[3].x + 1) >> 1, xR = (P[4].x + P[7].x + 1) >> 1;
  const int32_t Ysum = ((P[0].y + P[3].y + 1) >> 1) + ((P[4].y + P[7].y + 1) >> 1);
  const int32_t mx = (P[8].x + P[10].x + 1) >> 1, my = (P[8].y + P[10].y + 1) >> 1;
  // Rows between eyes and mouth: yN is 0.6 of the mouth row plus 0.4 of the mean eye row, yM is
  // 0.9 plus 0.1. Mouth 60 and eyes 20 give yN = 44 and yM = 56.
  const int32_t yN = (6 * my + 2 * Ysum + 5) / 10, yM = (9 * my + (Ysum >> 1) + 5) / 10;
  const int32_t cxF = (mx + 1 + ((xL + xR) >> 1)) >> 1, R = 17 * D / 20;

  int32_t y0 = int32_t(my + 0.45 * D + 0.5), y1 = int32_t(my + 0.85 * D + 0.5);
  if (y1 >= H) {
    y1 = H - 1;
    // Keeps three rows, the fewest that leave a map row once EdgeMap has taken its border.
    if (y0 >= H - 2) y0 = H - 3;
  }
  const int32_t h = y1 + 1 - y0, w = P[10].x + 1 - P[8].x;
  // A band too small for an edge map puts the chin in its middle and ends the call with success:
  // no progress report, and points 12 and 13 keep their values.
  if (h < 3 || w < 3 || y0 < 0) {
    P[14] = {mx, (y0 + y1) / 2};
    return VMFB_OK;
  }

  // Side regions, x ranges.
  int32_t lo[2], hi[2], n[2];
  // Each region reaches from R + 6 outside the mouth corner to R / 3 - 6 outside it. With D = 18,
  // R is 15 and a left corner at 30 gives columns 9 to 31.
  hi[0] = P[8].x + 6 - R / 3;
  if (hi[0] < rect[0]) hi[0] = xL < P[8].x ? xL : P[8].x;
  lo[0] = P[8].x - 6 - R > rect[0] ? P[8].x - 6 - R : rect[0];
  lo[1] = P[10].x - 6 + R / 3;
  if (lo[1] > rect[2]) lo[1] = xR > P[10].x ? xR : P[10].x;
  hi[1] = P[10].x + 6 + R < rect[2] ? P[10].x + 6 + R : rect[2];
  for (int32_t s = 0; s < 2; ++s) {
    // Regions are read from the working image only.
    if (lo[s] < rect[0]) lo[s] = rect[0];
    if (hi[s] > rect[2]) hi[s] = rect[2];
    n[s] = hi[s] + 1 - lo[s];
  }
  // EdgeMap takes two columns from each edge here, so five are needed. If one side is too narrow,
  // neither is searched.
  const bool sides = n[0] >= 5 && n[1] >= 5;

  // The passes run one after another with a rewind between them, so the largest one sets the size,
  // not their sum.
  uint32_t budget = ChinBytes(w, h);
  for (int32_t s = 0; s < 2 && sides; ++s)
    if (SideBytes(n[s]) > budget) budget = SideBytes(n[s]);
  VfMemManager* mgr = TWISTKIT_vfCreateMemManager(int32_t(budget), hm);
  if (!mgr) return VMFB_NO_MEMORY;
  int32_t result = VMFB_OK;
  PassBlocks blocks(mgr);

  // Chin pass.
  P[14].x = mx;
  const int32_t band_rect[4] = {P[8].x, y0, P[10].x, y1};
  const uint8_t* band = vmfb_CropBand(format, img, W, H, bits, band_rect, mgr);
  blocks.Keep(const_cast<uint8_t*>(band));
  const Planes pl = band ? SplitBand(blocks, band, w, h) : Planes{};
  const uint16_t* E = pl.L ? EdgeMap(hm, blocks, mgr, pl, w, h, 1, mx - P[8].x - 1 > 0 ? mx - P[8].x - 1 : 0,
                                     my - y0 - 1 > 0 ? my - y0 - 1 : 0)
                           : nullptr;
  if (!E) {
    result = VMFB_NO_MEMORY;
  } else {
    int32_t rstar;
    // A seven-row window does not fit into the map, so its middle row is taken.
    if (h - 2 < 7) {
      rstar = (h - 2) >> 1;
    } else {
      // The profile uses up to 12 columns around the map's middle: w = 21 gives columns 3 to 14,
      // with xb exclusive.
      const int32_t ew = w - 2, c = ew >> 1, xa = c - 6 > 0 ? c - 6 : 0;
      const int32_t xb = c + 6 >= ew ? w - 3 : c + 6;
      const int32_t count = h - 8;
      int16_t* S1 = blocks.Array<int16_t>(count);
      int16_t* S2 = blocks.Array<int16_t>(count);
      if (!S1 || !S2) {
        result = VMFB_NO_MEMORY;
        rstar = (h - 2) >> 1;
      } else {
        int16_t mn[2] = {32767, 32767}, mxv[2] = {0, 0};
        for (int32_t r = 3; r <= h - 6; ++r) {
          int32_t s1 = 0, s2 = 0;
          for (int32_t q = r - 3; q <= r + 3; ++q)
            for (int32_t x = xa; x < xb; ++x) {
              s1 += E[int64_t(q) * ew + x];
              // The luma plane still has its border, hence the offset of one row and column. At
              // most 84 samples of 255 sum to 21420, which fits the 16-bit profile.
              s2 += pl.L[int64_t(q + 1) * w + x + 1];
            }
          S1[r - 3] = int16_t(s1);
          S2[r - 3] = int16_t(s2);
          for (int32_t k = 0; k < 2; ++k) {
            const int16_t v = k ? S2[r - 3] : S1[r - 3];
            if (v < mn[k]) mn[k] = v;
            if (v > mxv[k]) mxv[k] = v;
          }
        }
        int32_t best = INT32_MIN;
        rstar = 3;
        for (int32_t r = 3; r <= h - 6; ++r) {
          // Both profiles are stretched to 0..999 before they are weighted. The added 1 avoids a
          // division by zero when all rows are equal; every score is then 0 and the first row, r =
          // 3, stays.
          const int32_t a = (S1[r - 3] - mn[0]) * 1000 / (mxv[0] + 1 - mn[0]);
          const int32_t b = (S2[r - 3] - mn[1]) * 1000 / (mxv[1] + 1 - mn[1]);
          const int32_t score = int32_t(0.3 * a - 0.7 * b);
          if (score > best) {
            best = score;
            rstar = r;
          }
        }
      }
    }
    // The added 1 turns the map row back into a band row.
    P[14].y = y0 + 1 + rstar;
  }
  // From here on band, pl and E are invalid; only the stored point survives.
  blocks.Rewind();
  // A nonzero return from the callback cancels the call, but point 14 is already written. With p =
  // 85 the three reports are 91, 95 and 100.
  if (result == VMFB_OK && progress && progress(p + (100 - p) * 4 / 10, 0, data)) result = VMFB_CANCELLED;

  const Work wk = {hm, img, W, H, bits, format};
  for (int32_t s = 0; s < 2 && sides && result == VMFB_OK; ++s) {
    int32_t ylo = yM - 12, yhi = yM + 12;
    if (ylo < 0) {
      ylo = 0;
      // Near the top or bottom edge the region is kept at five rows where the image has them,
      // since the edge map needs more than four.
      if (yhi < 5) yhi = 4;
    }
    if (yhi >= H) {
      yhi = H - 1;
      if (ylo > H - 5) ylo = H - 5;
    }
    if (ylo < 0) ylo = 0;
    const int32_t m = yhi + 1 - ylo, ns = n[s];
    const int32_t region[4] = {lo[s], ylo, hi[s], yhi};
    uint8_t* crop = vmfb_CropBand(format, img, W, H, bits, region, mgr);
    blocks.Keep(crop);
    VfImage* view = crop ? blocks.Header(ns, m, 8, 3, crop) : nullptr;
    const int32_t whole[4] = {0, 0, ns - 1, m - 1};
    VfImage* copy = view ? TWISTKIT_vfGetImageROI(view, whole, mgr) : nullptr;
    blocks.Keep(copy);
    if (!copy || m < 5) {
      result = copy ? VMFB_OK : VMFB_NO_MEMORY;
      break;
    }
    TWISTKIT_vfSmooth(hm, copy, copy, VF_SMOOTH_BOX_MEAN, 5, 5);
    const int32_t step = (3 * ns + 3) & ~3;
    // The smoothed pixels return to crop because SplitBand expects its row step.
    for (int32_t y = 0; y < m; ++y) memcpy(crop + int64_t(y) * step, vmfb::Row(copy, y), size_t(step));
    const Planes sp = SplitBand(blocks, crop, ns, m);
    const int32_t ecx = cxF - 2 - lo[s] > 0 ? cxF - 2 - lo[s] : 0;
    // The region normally starts at yM - 12 and the map two rows below that, so row yN is map row
    // yN - yM + 10. A centre above the map is moved to row 0.
    const int32_t ecy = yN + 10 - yM > 0 ? yN + 10 - yM : 0;
    const uint16_t* Es = sp.L ? EdgeMap(hm, blocks, mgr, sp, ns, m, 2, ecx, ecy) : nullptr;
    if (!Es) {
      result = VMFB_NO_MEMORY;
      break;
    }
    const int32_t ew = ns - 4, er = m - 4;
    // Line mask: 13 columns falling towards the face centre.
    uint8_t* mask = blocks.Array<uint8_t>(13 * int64_t(er));
    int32_t* cand = blocks.Array<int32_t>(kMaxCandidates);
    if (!mask || !cand) {
      result = VMFB_NO_MEMORY;
      break;
    }
    for (int32_t j = 0; j < 13; ++j) {
      // Centre row of the line in column j, with two rows marked on either side. For 25 rows on
      // the left side, columns 0, 6 and 12 have centres 0, 10 and 20; the right side is mirrored.
      const int32_t cj = (s == 0 ? j : 12 - j) * (m - 5) / 12;
      int32_t last = cj + 2;
      if (last >= er) last = m - 5;
      for (int32_t r = cj - 2 > 0 ? cj - 2 : 0; r <= last; ++r) mask[r * 13 + j] = 1;
    }
    int32_t count = 0;
    if (ns >= 17) {
      // Number of positions at which the 13 mask columns fit into the ns - 4 map columns. Narrower
      // regions have none and keep count at 0.
      const int32_t ni = ns - 16;
      int16_t* S = blocks.Array<int16_t>(ni);
      if (!S) {
        result = VMFB_NO_MEMORY;
        break;
      }
      int16_t smax = 0;
      for (int32_t i = 0; i < ni; ++i) {
        int32_t sum = 0;
        for (int32_t r = 0; r < er; ++r)
          for (int32_t j = 0; j < 13; ++j)
            if (mask[r * 13 + j]) sum += Es[int64_t(r) * ew + i + j];
        S[i] = int16_t(sum);
        if (S[i] > smax) smax = S[i];
      }
      if (smax >= 2 && s == 0) {
        // Scans from the inner end outwards, so candidates are stored innermost first, the order
        // CurveChoice weights them by.
        for (int32_t i = ni - 1; i >= 0 && count < kMaxCandidates;) {
          if (!(S[i] > 0.6 * smax)) {
            --i;
            continue;
          }
          int32_t q = i;
          while (q > 0 && S[q - 1] >= S[q]) --q;
          // Back to an image column: 2 for the map border and 6 for the middle of the mask.
          cand[count++] = lo[s] + 2 + q + 6;
          if (q == 0) break;
          // Leaves the peak before searching on: the profile must fall to half its maximum and a
          // fifth of its length must be passed, so one broad edge is not stored twice.
          int32_t j = q - 1;
          while (j > 0 && (S[j] > 0.5 * smax || j > q - 0.2 * (ns - 16))) --j;
          i = j - 1;
        }
      } else if (smax >= 2) {
        // The same search mirrored: on the right side the inner end is column 0.
        for (int32_t i = 0; i < ni && count < kMaxCandidates;) {
          if (!(S[i] > 3 * smax / 5)) {
            ++i;
            continue;
          }
          int32_t q = i;
          while (q < ni - 1 && S[q + 1] >= S[q]) ++q;
          cand[count++] = lo[s] + 2 + q + 6;
          if (q == ni - 1) break;
          int32_t j = q + 1;
          while (j < ni - 1 && (S[j] > (smax >> 1) || j < q + (ns - 16) / 5)) ++j;
          i = j + 1;
        }
      }
    }
    // Stands when no candidate was found.
    int32_t x = (lo[s] + hi[s]) / 2;
    if (count == 1) {
      x = cand[0];
    } else if (count >= 2 && NearestRuleFormat(format)) {
      x = cand[0];
      for (int32_t k = 1; k < count; ++k)
        if (abs(cand[k] - cxF) < abs(x - cxF)) x = cand[k];
    } else if (count >= 2) {
      result = CurveChoice(wk, s, cand, count, P[14], yM, &x);
      // Leaves this side's point as it was; the blocks are released after the loop.
      if (result != VMFB_OK) break;
    }
    P[s == 0 ? 12 : 13] = {x, yM};
    blocks.Rewind();
    if (progress && progress(p + (100 - p) * (s == 0 ? 7 : 10) / 10, 0, data)) result = VMFB_CANCELLED;
  }
  // Must come before the manager is destroyed. It empties the block list, so the destructor of
  // blocks, which runs after that, has nothing left to free.
  blocks.Rewind();
  TWISTKIT_vfDestroyMemManager(&mgr);
  return result;
}

}  // extern "C"
