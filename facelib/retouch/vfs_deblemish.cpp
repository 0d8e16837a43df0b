// Deblemish: per face a blemish map on a working grid (dark compact spots found
// by masked edges, a mole template and shape filters, inside the skin and away
// from eyes, brows, mouth, nose and neck), then each spot replaced by a seamless
// clone of the neighbouring skin patch with the least gradient energy.
#include "vfs_deblemish.h"

#include "fmask_regions.h"
#include "rt31_mem.h"
#include "rt31_rect.h"
#include "vfs_blemish_ops.h"
#include "vfs_blobs.h"
#include "vfs_teeth.h"
#include "vsmc_clone.h"

namespace {

const ModuleVersion kVersion = {3, 1, 0, 1, "Velmora_Deblemish_3.1.0.1", "09/11/2014", "Velmora retouch effects"};

// kOffGrid is returned when a construction point of an exclusion zone falls outside the grid or a
// face has fewer than 16 key points. kEmptyMap is returned for grids too small to work on.
constexpr int32_t kNullEngine = -101, kNullImage = -100, kOffGrid = -701, kEmptyMap = -103;
// Map value of a blemish cell. The finished map holds just 0 (keep out), kSpot (replace) and 255
// (skin that may serve as a clone source).
constexpr uint8_t kSpot = 100;

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Abs(int32_t a) { return a < 0 ? -a : a; }

// Brings a 95-point or 16-point outline into one fixed order of 16 points, which Orient, Exclude
// and RT31CreateBlemishMask rely on: 0-1 and 2-3 the eyes, 4-5 and 6-7 the brows, 8-11 the mouth,
// 12 the nose, 13-15 the points that place the neck line. Any other point count is refused.
bool KeyPoints(const VFS_OUTLINE& o, Point* k) {
  static const int32_t k95[16] = {39, 45, 51, 57, 19, 24, 29, 34, 75, 78, 81, 84, -1, 3, 15, 9};
  static const int32_t k16[16] = {0, 3, 4, 7, 1, 2, 5, 6, 8, 9, 10, 11, 15, 12, 13, 14};
  if (!o.pPoint || (o.lPointNum != 95 && o.lPointNum != 16)) return false;
  const int32_t* idx = o.lPointNum == 95 ? k95 : k16;
  for (int32_t i = 0; i < 16; ++i) k[i] = idx[i] >= 0 ? o.pPoint[idx[i]] : Point{};
  // The 95-point layout has no single point for slot 12 (its index is -1), so the slot gets the
  // rounded midpoint of points 67 and 70. x values 101 and 104 give (101 + 104 + 1) / 2 = 103.
  if (o.lPointNum == 95) {
    const Point a = o.pPoint[67], b = o.pPoint[70];
    k[12] = {(a.x + b.x + 1) / 2, (a.y + b.y + 1) / 2};
  }
  return true;
}

// Finds which way the face is turned from the line between the two eye midpoints; the longer axis
// decides and a tie counts as horizontal. Midpoints (100,100) and (160,110) differ by 60 and 10,
// so the result is 1; swapped, it is 4.
int32_t Orient(const Point* k) {
  const Point a = {(k[0].x + k[1].x) / 2, (k[0].y + k[1].y) / 2}, b = {(k[2].x + k[3].x) / 2, (k[2].y + k[3].y) / 2};
  if (Abs(b.x - a.x) < Abs(b.y - a.y)) return a.y < b.y ? 2 : 3;
  return a.x < b.x ? 1 : 4;
}

bool Inside(const Point& p, int32_t w, int32_t h) { return p.x >= 0 && p.y >= 0 && p.x < w && p.y < h; }

// Exclusion zones of one face drawn into F with value 0.
int32_t Exclude(uint8_t* F, int32_t W, int32_t H, const Point* k) {
  for (int32_t e = 0; e < 2; ++e) {
    // Each eye becomes a four-cornered shape: its two end points plus two points set off from the
    // line between them by half its length. The corners alternate a, P, b, Q so that the outline
    // runs around the shape without crossing itself.
    const Point a = k[2 * e], b = k[2 * e + 1];
    Point P, Q;
    RT31vPerpendPoint(a.x, a.y, b.x, b.y, &P, &Q, RT31vDistance1L(a.x, a.y, b.x, b.y) / 2);
    if (!Inside(P, W, H) || !Inside(Q, W, H)) return kOffGrid;
    const Point poly[4] = {a, P, b, Q};
    RT31vFillMultiPolygon(F, W, W, H, poly, 4, 0);
  }
  for (int32_t e = 0; e < 2; ++e) {
    const Point p4 = k[4 + 2 * e], p5 = k[5 + 2 * e];
    // Each brow line is lengthened by a quarter at both ends, then widened by a quarter of the new
    // length to either side. From (40,50) to (80,50) it grows to x 30..90, and hx = 15 gives a box
    // from y 35 to 65.
    const int32_t ex = (p5.x - p4.x) / 4, ey = (p5.y - p4.y) / 4;
    const Point A = {p4.x - ex, p4.y - ey}, B = {p5.x + ex, p5.y + ey};
    const int32_t hy = (B.y - A.y) / 4, hx = (B.x - A.x) / 4;
    const Point poly[4] = {{A.x + hy, A.y - hx}, {B.x + hy, B.y - hx}, {B.x - hy, B.y + hx}, {A.x - hy, A.y + hx}};
    RT31vFillMultiPolygon(F, W, W, H, poly, 4, 0);
  }
  RT31vFillMultiPolygon(F, W, W, H, k + 8, 4, 0);
  // The nose ellipse is centred on k[12]. Its axis P-Q runs parallel to the line between mouth
  // points 8 and 10 and has two thirds of its length, so the zone scales and turns with the face.
  const Point P = {(k[8].x - k[10].x) / 3 + k[12].x, (k[8].y - k[10].y) / 3 + k[12].y};
  const Point Q = {(k[10].x - k[8].x) / 3 + k[12].x, (k[10].y - k[8].y) / 3 + k[12].y};
  Point R, S;
  RT31vPerpendPoint(P.x, P.y, Q.x, Q.y, &R, &S, RT31vDistance1L(P.x, P.y, Q.x, Q.y) / 2);
  if (!Inside(R, W, H) || !Inside(S, W, H)) return kOffGrid;
  const Point ell[4] = {P, R, Q, S};
  RT31vFillEllipse(F, W, W, H, ell, 0);
  // The neck line passes through C, which is k[15] shifted at right angles to the line from k[13]
  // to Q by an eighth of its length, and runs parallel to k[13]-k[14]. With k[13] = (20,60), k[14]
  // = (120,60), k[15] = (70,140) and Q = (80,60), C is (70,133).
  const Point C = {k[15].x - (k[13].y - Q.y) / 8, k[15].y - (Q.x - k[13].x) / 8};
  const int32_t hx = (k[13].x - k[14].x) / 2, hy = (k[13].y - k[14].y) / 2;
  const Point A = {C.x - hx, C.y - hy}, B = {C.x + hx, C.y + hy};
  // A half-plane test against the line A-B, in 64 bits because coordinates are multiplied. With A
  // = (120,133) and B = (20,133), rhs is 13300 and the test is 100 * y > 13300, so rows below 133
  // are cleared. Swapping A and B would clear the face instead of the neck.
  const int64_t rhs = static_cast<int64_t>(A.x) * B.y - static_cast<int64_t>(A.y) * B.x;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (static_cast<int64_t>(B.y - A.y) * x + static_cast<int64_t>(A.x - B.x) * y > rhs) F[y * W + x] = 0;
  return RT31_OK;
}

// Translates a picture format into the code the clone engine expects. A format without a code
// gives -1, and RT31InterPolateByMask then leaves the spots as they are without reporting an
// error.
int32_t CloneCode(uint32_t fmt) {
  switch (fmt) {
    case 0x30000013u: return 9;
    case 0x20000013u: return 6;
    case 0x10000013u: return 14;
    case 0x21000013u: return 7;
    case 0x24000013u: return 13;
    case 0x50000013u: return 10;
    case 0x35000013u: return 11;
    case 0x51000013u: return 12;
    case 0x52800013u: return 15;
    default: return -1;
  }
}

}  // namespace

extern "C" {

const ModuleVersion* VFS_GetDeblemishVersion(void) { return &kVersion; }

// Frees both arrays and resets the whole struct, so no pointer to freed memory stays behind in it.
void RT31ReleaseBlemishMask(MMemMgr mem, RT31BlemishMask* b) {
  if (!b) return;
  MMemFree(mem, b->pMap);
  MMemFree(mem, b->pGrad);
  *b = {};
}

// Builds the blemish map and the gradient map for the window around the faces. RT31_OK with a null
// pMap means there is nothing to clean, so callers must test pMap. The points in keys are
// overwritten with grid coordinates, so a caller cannot use them as image points afterwards.
int32_t RT31CreateBlemishMask(MMemMgr mem, const VFS_OFFSCREEN* src, const ImgMask* fm, const Rect* rects,
                              VFS_OUTLINE* keys, int32_t faces, RT31BlemishMask* out) {
  *out = {};
  if (faces < 1) return RT31_OK;
  const int32_t orient = keys[0].lPointNum >= 16 ? Orient(keys[0].pPoint) : 1;
  // Image pixels per mask pixel, at least 1: a 1600-wide picture with a 400-wide mask gives 4.
  const int32_t s = Max(src->lWidth / Max(fm->lWidth, 1), 1);
  Rect win;
  RT31ExtendFaceRect(&win, &rects[0], src->lWidth, src->lHeight, s);
  for (int32_t i = 1; i < faces; ++i) {
    Rect e;
    RT31ExtendFaceRect(&e, &rects[i], src->lWidth, src->lHeight, s);
    RT31RectUnion(&win, &win, &e);
  }
  out->rcWindow = win;
  const int32_t fw = rects[0].right - rects[0].left, fh = rects[0].bottom - rects[0].top;
  // A face with no width or no height has nothing to clean (and would give a zoom of 0).
  if (fw < 1 || fh < 1) return RT31_OK;
  int32_t zoom;
  // zoom is image pixels per grid cell in 16.16 fixed point. A face 600 wide gives 131072, two
  // pixels per cell, so it spans about 300 cells. Faces under 151 in both directions are left
  // alone, and sizes in between are worked on at full resolution.
  if (fw >= 301 || fh >= 301) {
    zoom = static_cast<int32_t>(static_cast<int64_t>(fw) * 65536 / 300);
  } else if (fw < 151 && fh < 151) {
    return RT31_OK;
  } else {
    zoom = 65536;
  }
  out->lZoom = zoom;
  const int32_t ww = win.right - win.left, wh = win.bottom - win.top;
  const int32_t W = static_cast<int32_t>(static_cast<int64_t>(ww) * 65536 / zoom), H = static_cast<int32_t>(static_cast<int64_t>(wh) * 65536 / zoom);
  const int32_t tw = ww / s, th = wh / s;
  if (W < 3 || H < 3 || tw < 1 || th < 1) return kEmptyMap;
  const uint32_t n = static_cast<uint32_t>(W) * static_cast<uint32_t>(H);
  auto* T = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(tw * th)));
  auto* Y = static_cast<uint8_t*>(MMemAlloc(mem, n));
  auto* F = static_cast<uint8_t*>(MMemAlloc(mem, n));
  auto* weak = static_cast<uint8_t*>(MMemAlloc(mem, n));
  auto* edge = static_cast<uint8_t*>(MMemAlloc(mem, n));
  auto* cand = static_cast<uint8_t*>(MMemAlloc(mem, n));
  auto* grad = static_cast<int32_t*>(MMemAlloc(mem, 4u * n));
  // Number of entries the blob filters may use; each entry takes 8 bytes, two int32_t. Small grids
  // still get 16 entries.
  const int32_t cap = Max(static_cast<int32_t>(n / 64), 16);
  auto* list = static_cast<int32_t*>(MMemAlloc(mem, 8u * static_cast<uint32_t>(cap)));
  out->pMap = static_cast<uint8_t*>(MMemAlloc(mem, n));
  out->pGrad = static_cast<uint16_t*>(MMemAlloc(mem, 2u * n));
  int32_t r = T && Y && F && weak && edge && cand && grad && list && out->pMap && out->pGrad ? RT31_OK : RT31_ERR_NO_MEMORY;
  if (r == 0) {
    // Skin mask of the window: the face mask from the window's corner, at mask scale.
    for (int32_t y = 0; y < th; ++y) {
      for (int32_t x = 0; x < tw; ++x) {
        const int32_t mx = win.left / s + x, my = win.top / s + y;
        // The window can reach past the mask, so positions beyond its right or bottom edge count
        // as not skin instead of being read.
        const bool in = mx < fm->lWidth && my < fm->lHeight;
        T[y * tw + x] = in && fm->pData[static_cast<intptr_t>(my) * fm->lPitch + mx] > 50 ? 255 : 0;
      }
    }
    // Only the picture header is copied. Moving its origin and shrinking its size makes a view of
    // the window on the same pixels, while src stays unchanged.
    VFS_OFFSCREEN w = *src;
    r = RT31ImgOffset(&w, win.left, win.top);
    w.lWidth = ww, w.lHeight = wh;
    if (r == 0) r = RT31ReduceImg2YCh(&w, Y, W, W, H);
  }
  if (r == 0) {
    // F must be filled from the skin mask before Exclude runs, since Exclude only clears cells;
    // the other order would paint over the exclusion zones.
    RT31Resize(T, tw, tw, th, F, W, W, H, 0);
    for (int32_t i = 0; i < faces && r == 0; ++i) {
      if (keys[i].lPointNum < 16) {
        r = kOffGrid;
        break;
      }
      Point* k = keys[i].pPoint;
      // Moves the key points from image to grid coordinates, with one ratio for both axes because
      // the grid has a single zoom. For a window 900 wide and W = 450, a point 200 pixels right of
      // the window edge lands at 100.
      for (int32_t j = 0; j < 16; ++j)
        k[j] = {static_cast<int32_t>(static_cast<int64_t>(k[j].x - win.left) * W / ww),
                static_cast<int32_t>(static_cast<int64_t>(k[j].y - win.top) * W / ww)};
      r = Exclude(F, W, H, k);
    }
  }
  if (r == 0) r = RT31SobelCannyByMask(mem, Y, W, F, W, weak, W, edge, W, grad, W, W, H);
  if (r == 0) r = RT31Dilate(mem, weak, W, W, H, 3, 3, 0);
  if (r == 0) r = RT31Dilate(mem, edge, W, W, H, 3, 3, 2);
  if (r == 0) {
    RT31FilterBlob8Con(edge, W, W, H, list, cap, 2, 1, 30, 50, orient);
    r = RT31Dilate(mem, edge, W, W, H, 3, 3, 1);
  }
  if (r == 0) {
    RT31ExcludeCandidates(edge, W, W, H, weak, W, 1);
    r = RT31MoleMatch(mem, Y, W, W, H, weak, W, cand, W, 18, 20, 8);
  }
  if (r == 0) {
    auto* stack = static_cast<int32_t*>(MMemAlloc(mem, 8u * static_cast<uint32_t>(cap)));
    r = stack ? RT31SoftThres(mem, cand, W, W, H, stack, cap, 148, 133, 80, 0) : RT31_ERR_NO_MEMORY;
    MMemFree(mem, stack);
  }
  if (r == 0) {
    RT31FilterBlob(cand, W, W, H, list, cap, 0, 90, (ww * wh) >> 10, 50, orient);
    const Point* k = keys[0].pPoint;
    // D is the squared distance between key points 1 and 2, and the loop below takes its integer
    // root without floating point: for D = 1600 it stops at nn = 41, so dist is 40.
    const int64_t D = static_cast<int64_t>(k[1].x - k[2].x) * (k[1].x - k[2].x) + static_cast<int64_t>(k[1].y - k[2].y) * (k[1].y - k[2].y);
    int64_t nn = 0;
    while (nn * nn <= D) ++nn;
    const int64_t dist = nn - 1, hh = dist < 6 ? nn / 2 : 6;
    // Line function through key points 1 and 2: zero on the line, opposite signs on its two sides,
    // and in size the distance from the line times the length between the points.
    auto f = [&](int64_t x, int64_t y) {
      return (k[2].y - k[1].y) * x + (k[1].x - k[2].x) * y + static_cast<int64_t>(k[1].y) * k[2].x - static_cast<int64_t>(k[1].x) * k[2].y;
    };
    // Sets how far the nose zone reaches from the eye line. With k[1] = (40,50), k[2] = (80,50)
    // and k[12] = (60,90), f is -1600 and T0 is -1840, which is 46 cells from the line, 6 beyond
    // k[12].
    const int64_t T0 = f(k[12].x, k[12].y) - dist * hh;
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        const int64_t v = f(x, y), dx = x - k[12].x, dy = y - k[12].y;
        // Candidates inside both the band and a circle around k[12] with half the eye point
        // distance as radius are overwritten with 128, a value other than kSpot. In the example
        // above the circle has radius 20 and is cut off below y = 96.
        if (v * v <= T0 * T0 && 4 * (dx * dx + dy * dy) <= D) cand[y * W + x] = 128;
      }
    }
    RT31FilterConnect2Mask(cand, W, W, H, F, W, W, H, 0, 0, list, cap, 0, 90, kSpot, 50);
    for (uint32_t i = 0; i < n; ++i) {
      // The keep-out test comes first, so a spot cell that lies on an excluded cell or on a kept
      // edge ends up as 0. Gradients are capped at 65535 to fit the 16-bit output.
      out->pMap[i] = F[i] == 0 || edge[i] == 1 ? 0 : (cand[i] == kSpot ? kSpot : 255);
      out->pGrad[i] = static_cast<uint16_t>(grad[i] > 65535 ? 65535 : grad[i]);
    }
    out->lPitch = W, out->lGradPitch = W;
  }
  MMemFree(mem, T), MMemFree(mem, Y), MMemFree(mem, F), MMemFree(mem, weak), MMemFree(mem, edge);
  MMemFree(mem, cand), MMemFree(mem, grad), MMemFree(mem, list);
  // On failure the half-filled output is released and reset, so the caller never receives a map
  // together with an error.
  if (r != 0) {
    RT31ReleaseBlemishMask(mem, out);
  }
  return r;
}

// Repairs the spots of the map in picture D, which must cover exactly the area the map describes.
// B keeps the spots as found and supplies the starting cells, while M holds the enlarged spots and
// decides what is replaced and which patches may be used. grad may be null.
int32_t RT31InterPolateByMask(MMemMgr mem, VFS_OFFSCREEN* D, const uint8_t* map, int32_t pitch, int32_t w, int32_t h,
                              const uint16_t* grad, int32_t gp) {
  if (w < 1 || h < 1) return kEmptyMap;
  const int32_t W = D->lWidth, H = D->lHeight;
  const uint32_t n = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
  auto* M = static_cast<uint8_t*>(MMemAlloc(mem, n));
  auto* B = static_cast<uint8_t*>(MMemAlloc(mem, n));
  auto* list = static_cast<int32_t*>(MMemAlloc(mem, 8u * 65536u));
  int32_t r = M && B && list ? RT31_OK : RT31_ERR_NO_MEMORY;
  // Image pixels per map cell in 16.16 fixed point. With five or more pixels per cell, growing a
  // spot by one cell is enough margin; otherwise it grows by two. m repeats that growth for the
  // bounding box.
  const int64_t fx = static_cast<int64_t>(W) * 65536 / w, fy = static_cast<int64_t>(H) * 65536 / h;
  const bool fine = (fx >> 16) >= 5 && (fy >> 16) >= 5;
  if (r == 0) {
    for (int32_t y = 0; y < h; ++y) MMemCpy(M + y * w, map + static_cast<intptr_t>(y) * pitch, static_cast<uint32_t>(w));
    MMemCpy(B, M, n);
    r = RT31Dilate_KeepOthers(mem, M, w, w, h, fine ? 3 : 5, fine ? 3 : 5, kSpot);
  }
  const int32_t m = fine ? 1 : 2;
  const int32_t code = CloneCode(D->u32Format);
  for (int32_t sy = 0; r == 0 && sy < h; ++sy) {
    for (int32_t sx = 0; r == 0 && sx < w; ++sx) {
      if (B[sy * w + sx] != kSpot) continue;
      int32_t cnt = 0, box[4];
      RT31ExtractBlob_4Con(B + sy * w + sx, w, w, h, list, 65536, &cnt, kSpot, 80, box, sx, sy);
      if (cnt > 65532) continue;
      // box holds offsets from the starting cell. The edges are widened by m and rounded outwards
      // to multiples of 4: sx = 50 with offsets -2 and 3 and m = 1 gives L = 47 & ~3 = 44 and R =
      // 57 & ~3 = 56.
      const int32_t L = (sx + box[0] - m) & ~3, R = (sx + box[2] + 3 + m) & ~3;
      const int32_t T = (sy + box[1] - m) & ~3, Bt = (sy + box[3] + 3 + m) & ~3;
      // Spots whose widened box touches the border of the map are skipped.
      if (!(0 < L && L < R && R < w && 0 < T && T < Bt && Bt < h)) continue;
      // The box in image pixels, again rounded outwards to 4. At two pixels per cell, 44..56
      // becomes 88..112, so iw is 24. dx and dy convert that size back to cells, here 12, and can
      // exceed R - L when the rounding widened the box.
      const int32_t iL = static_cast<int32_t>((L * fx + 32768) >> 16) & ~3;
      const int32_t iw = ((static_cast<int32_t>((R * fx + 32768) >> 16) + 3) & ~3) - iL;
      const int32_t iT = static_cast<int32_t>((T * fy + 32768) >> 16) & ~3;
      const int32_t ih = ((static_cast<int32_t>((Bt * fy + 32768) >> 16) + 3) & ~3) - iT;
      const int32_t dx = static_cast<int32_t>((fx / 2 + static_cast<int64_t>(iw) * 65536) / fx);
      const int32_t dy = static_cast<int32_t>((fy / 2 + static_cast<int64_t>(ih) * 65536) / fy);
      // Neighbours are tried in the order above, left, right, below. The comparison with best is
      // strict, so the earlier one wins a tie; without grad every cost is 0 and the first usable
      // neighbour is taken. A patch whose gradient sum reaches 65536 is never chosen.
      static const int32_t kOffsets[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
      int64_t best = 65536;
      int32_t bo = -1;
      for (int32_t o = 0; o < 4; ++o) {
        const int32_t cx = L + kOffsets[o][0] * dx, cy = T + kOffsets[o][1] * dy;
        if (cx < 0 || cy < 0 || cx + dx > w || cy + dy > h) continue;
        bool clean = true;
        // A patch must lie wholly on usable skin: a single excluded or spot cell in M rules it
        // out, otherwise the clone would carry another blemish or part of an eye into the skin.
        for (int32_t y = cy; y < cy + dy && clean; ++y)
          for (int32_t x = cx; x < cx + dx && clean; ++x) clean = M[y * w + x] != 0 && M[y * w + x] != kSpot;
        if (!clean) continue;
        int64_t cost = 0;
        for (int32_t y = cy; y < cy + dy && cost < best && grad; ++y)
          for (int32_t x = cx; x < cx + dx; ++x) cost += grad[static_cast<intptr_t>(y) * gp + x];
        if (cost < best) best = cost, bo = o;
      }
      if (bo >= 0 && iw > 0 && ih > 0 && iw < W && ih < H && code > 0) {
        // The patch lies one box width or height away from the spot, clamped to stay in the
        // picture. The clamp needs iw < W and ih < H, which the condition above ensures.
        const int32_t ox = Min(Max(iw * kOffsets[bo][0] + iL, 0), W - 1 - iw);
        const int32_t oy = Min(Max(ih * kOffsets[bo][1] + iT, 0), H - 1 - ih);
        RT31_OFFSCREEN tmpl = {}, mk = {};
        r = RT31ImgCreate(mem, &tmpl, D->u32Format, iw, ih);
        if (r == 0) r = RT31ImgCreate(mem, &mk, 0x10000011, iw, ih);
        if (r == 0) {
          // The patch is copied into tmpl before cloning, so the engine reads its source from a
          // separate picture while D is being written.
          RT31_OFFSCREEN win = *D;
          r = RT31ImgOffset(&win, ox, oy);
          win.lWidth = iw, win.lHeight = ih;
          if (r == 0) r = RT31ImgCpy(&win, &tmpl);
        }
        if (r == 0) {
          uint8_t* mp = mk.pData ? mk.pData : mk.ppu8Plane[0];
          for (int32_t y = 0; y < ih; ++y) {
            for (int32_t x = 0; x < iw; ++x) {
              // Finds the map cell under each box pixel: with iw = 24, dx = 12 and L = 44, pixel x
              // = 7 falls in cell 47. Min keeps the cell inside the map.
              const int32_t gx = Min(L + static_cast<int32_t>(static_cast<int64_t>(x) * dx / iw), w - 1);
              const int32_t gy = Min(T + static_cast<int32_t>(static_cast<int64_t>(y) * dy / ih), h - 1);
              mp[static_cast<intptr_t>(y) * mk.lPitch + x] = M[gy * w + gx] == kSpot ? 128 : 0;
            }
          }
          // Header copies carry the clone engine's own format codes, so tmpl and mk keep the
          // formats they were created with until they are released.
          RT31_OFFSCREEN tc = tmpl, mc = mk;
          tc.u32Format = static_cast<uint32_t>(code), mc.u32Format = 1;
          if (!mc.pData) mc.pData = mc.ppu8Plane[0];
          RT31_OFFSCREEN dc = *D;
          dc.u32Format = static_cast<uint32_t>(code);
          VsmcEngine* eng = nullptr;
          r = VSMC_Create(mem, 1, &eng);
          if (r == 0) r = VSMC_SetImgTemplate(eng, &tc);
          if (r == 0) r = VSMC_SetMskTemplate(eng, &mc);
          if (r == 0) r = VSMC_Clone(eng, &dc, iL, iT, &dc, 0, 0);
          // A box that leaves the engine nothing to solve is not a failure; the remaining spots
          // must still be handled.
          if (r == RT31_ERR_NOTHING_TO_SOLVE) r = RT31_OK;
          VSMC_Release(eng);
        }
        RT31ImgRelease(mem, &tmpl);
        RT31ImgRelease(mem, &mk);
      }
      // From here on the box counts as ordinary skin, so later spots can take their patch from it.
      for (int32_t y = T; y < Bt; ++y) MMemSet(M + y * w + L, 255, static_cast<uint32_t>(R - L));
    }
  }
  MMemFree(mem, M), MMemFree(mem, B), MMemFree(mem, list);
  return r;
}

// Cleans one window: builds the map, then repairs dst through a view of that window. Without a map
// it returns without touching dst.
int32_t RT31FaceDeBlemish(MMemMgr mem, const VFS_OFFSCREEN* src, const Rect* face, const ImgMask* fm,
                          VFS_OFFSCREEN* dst, VFS_OUTLINE* keys, int32_t faces, int32_t, int32_t) {
  RT31BlemishMask b = {};
  int32_t r = RT31CreateBlemishMask(mem, src, fm, face, keys, faces, &b);
  if (r == 0 && b.pMap && b.lZoom >= 1) {
    if (src->ppu8Plane[0] != dst->ppu8Plane[0] || src->pData != dst->pData) r = RT31ImgCpy(src, dst);
    VFS_OFFSCREEN view = *dst;
    if (r == 0) r = RT31ImgOffset(&view, b.rcWindow.left, b.rcWindow.top);
    const int32_t ww = b.rcWindow.right - b.rcWindow.left, wh = b.rcWindow.bottom - b.rcWindow.top;
    view.lWidth = ww, view.lHeight = wh;
    // The map size is computed again from window and zoom with the same formula as in
    // RT31CreateBlemishMask. Both must stay the same, or rows would be read with the wrong extent.
    if (r == 0)
      r = RT31InterPolateByMask(mem, &view, b.pMap, b.lPitch, static_cast<int32_t>(static_cast<int64_t>(ww) * 65536 / b.lZoom),
                                static_cast<int32_t>(static_cast<int64_t>(wh) * 65536 / b.lZoom), b.pGrad, b.lGradPitch);
  }
  RT31ReleaseBlemishMask(mem, &b);
  return r;
}

// Entry point: checks the arguments, makes planar views, runs the skin detection and then cleans
// the faces one after another. The detection must come first, because the skin mask is read from
// the engine after it.
int32_t VFS_Deblemish(VfsEngine* e, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t, uint32_t) {
  if (!e) return kNullEngine;
  if (!pSrc || !pDst) return kNullImage;
  if (pSrc->lWidth != pDst->lWidth || pSrc->lHeight != pDst->lHeight) return RT31_ERR_MASK_SIZE;
  if (pSrc->u32Format != pDst->u32Format) return RT31_ERR_FORMAT;
  VFS_OFFSCREEN s, d;
  int32_t r = vfs::InteriorImage(pSrc, &s);
  if (r == 0) r = vfs::InteriorImage(pDst, &d);
  if (r == 0) r = RT31ImgChunky2Plannar(&s);
  if (r == 0) r = RT31ImgChunky2Plannar(&d);
  if (r == 0) r = VFS_SkinMaskDetect(e, 0, nullptr, nullptr);
  if (r != 0) return r;
  MMemMgr mem = e->hMemMgr;
  const int32_t faces = e->lFaceNum;
  if (faces < 1) return RT31_OK;
  auto* keys = static_cast<Point*>(MMemAlloc(mem, sizeof(Point) * 16u * static_cast<uint32_t>(faces)));
  if (!keys) return RT31_ERR_NO_MEMORY;
  if (!e->pFaceOutline || !e->prcFace) r = VFS_ERR_NO_OUTLINE;
  for (int32_t i = 0; r == 0 && i < faces; ++i)
    if (!KeyPoints(e->pFaceOutline[i], keys + 16 * i)) r = VFS_ERR_OUTLINE_COUNT;
  // one is a header copy, so setting its valid rectangle leaves the engine's skin mask header
  // unchanged. With several faces, all and face are working masks from which each face gets its
  // own part.
  ImgMask all = {}, face = {}, one = e->mskSkin;
  const bool many = faces > 1;
  if (r == 0 && many) {
    r = RT31MaskCreate(mem, &all, e->mskSkin.lWidth, e->mskSkin.lHeight);
    if (r == 0) r = RT31MaskCreate(mem, &face, e->mskSkin.lWidth, e->mskSkin.lHeight);
    if (r == 0) r = RT31MaskCpy(&e->mskSkin, &all);
  } else if (r == 0 && one.pData) {
    RT31MaskValidRect(&one.rcMask, &one, 0);
  }
  for (int32_t i = 0; r == 0 && i < faces; ++i) {
    const ImgMask* fm = &one;
    if (many) {
      const int32_t sc = Max(e->lMaskScale, 1);
      // Face rectangles are in image pixels and the mask is smaller by the mask scale: with scale
      // 4, left = 400 becomes 100.
      const Rect rc = {e->prcFace[i].left / sc, e->prcFace[i].top / sc, e->prcFace[i].right / sc, e->prcFace[i].bottom / sc};
      // A face whose mask cannot be separated is passed over without an error, and the others are
      // still cleaned.
      if (RT31MoveFaceMask(mem, &all, &face, &rc) != 0) continue;
      fm = &face;
    }
    if (!fm->pData || static_cast<int64_t>(fm->lWidth) * fm->lHeight < 1) break;
    // Each face gets its own 16 points in keys, because building the map overwrites them.
    VFS_OUTLINE k = {keys + 16 * i, 16};
    r = RT31FaceDeBlemish(mem, &s, &e->prcFace[i], fm, &d, &k, 1, 0, 0);
  }
  RT31MaskRelease(mem, &all);
  RT31MaskRelease(mem, &face);
  MMemFree(mem, keys);
  return r;
}

}  // extern "C"
