// Under-eye bag removal: below each eye a kite from its two corners, the pouch
// template warped into it, the low-pass level pulled toward a smoothed and
// slightly brightened version of itself and dark and bright luma details faded
// under the template, on a pyramid of the pouch rectangle.
#include <math.h>

#include "fmask_regions.h"
#include "rt31_arith.h"
#include "rt31_math.h"
#include "rt31_mem.h"
#include "rt31_pyr_transfer.h"
#include "rt31_pyramid.h"
#include "vfs_depouch.h"
#include "vfs_teeth.h"

namespace {

const ModuleVersion kVersion = {3, 1, 0, 1, "Velmora_Depouch_3.1.0.1", "09/11/2014", "Velmora retouch effects"};

// The pouch template below a first eye, 120 x 95: its 255 runs (row, first
// column, last column); every other pixel is 0.
constexpr int32_t kPouchW = 120, kPouchH = 95;
const int16_t kPouchRuns[][3] = {
    {20, 102, 105}, {21, 100, 109}, {22, 24, 30}, {22, 98, 110}, {23, 18, 32}, {23, 95, 110}, {24, 16, 35},
    {24, 92, 110},  {25, 15, 39},   {25, 89, 110}, {26, 14, 42}, {26, 85, 110}, {27, 14, 47}, {27, 81, 110},
    {28, 14, 53},   {28, 75, 111},  {29, 14, 111}, {30, 13, 109}, {31, 12, 108}, {32, 12, 107}, {33, 12, 106},
    {34, 13, 105},  {35, 14, 104},  {36, 14, 104}, {37, 13, 104}, {38, 12, 104}, {39, 13, 105}, {39, 112, 113},
    {40, 14, 106},  {40, 110, 112}, {41, 14, 112}, {42, 18, 112}, {43, 19, 111}, {44, 20, 111}, {45, 20, 108},
    {46, 21, 107},  {47, 21, 106},  {48, 21, 105}, {49, 21, 105}, {50, 21, 105}, {51, 21, 106}, {52, 21, 105},
    {53, 21, 98},   {54, 22, 97},   {55, 22, 96},  {56, 22, 96},  {57, 22, 96},  {58, 27, 96},  {59, 28, 97},
    {60, 31, 98},   {61, 32, 99},   {62, 33, 100}, {63, 34, 97},  {64, 34, 96},  {65, 35, 95},  {66, 35, 94},
    {67, 35, 93},   {68, 36, 88},   {69, 36, 48},  {69, 52, 87},  {70, 37, 47},  {70, 53, 86},  {71, 38, 46},
    {71, 54, 86},   {72, 54, 76},   {72, 84, 86},  {73, 55, 67},  {73, 74, 75},  {74, 56, 63},  {75, 57, 61},
};
// Anchors of the template that correspond to the kite's points.
const Point kAnchors[4] = {{0, 5}, {60, 29}, {119, 11}, {59, 80}};

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
uint8_t* At(const ImgMask& m, int32_t x, int32_t y) { return m.pData + static_cast<intptr_t>(y) * m.lPitch + x; }
// Rounds toward minus infinity for negative values too, so a left or top bound can only move
// outward: 145 gives 144 and -1 gives -16.
int32_t FloorTo16(int32_t v) { return v >= 0 ? v & ~15 : -((-v + 15) & ~15); }

// Coordinates count from the valid area, inside the block's border, so (0, 0) is the first pixel
// past ext.left and ext.top.
uint8_t* BlockAt(const RT31BlockExt& b, int32_t x, int32_t y) {
  return static_cast<uint8_t*>(b.block.pData) + static_cast<intptr_t>(b.ext.top + y) * b.block.lPitch + b.ext.left + x;
}
int32_t ValidW(const RT31BlockExt& b) { return b.block.lWidth - b.ext.left - b.ext.right; }
int32_t ValidH(const RT31BlockExt& b) { return b.block.lHeight - b.ext.top - b.ext.bottom; }

// The template (mirrored for a second eye) with one side of a line through it cleared.
void Template(ImgMask& t, bool mirror, bool (*cleared)(int32_t x, int32_t y)) {
  RT31MaskSet(&t, 0);
  for (const auto& run : kPouchRuns)
    for (int32_t x = run[1]; x <= run[2]; ++x) *At(t, mirror ? kPouchW - 1 - x : x, run[0]) = 255;
  // Each half of the template is warped by its own map, and that map also covers points outside
  // its triangle. Clearing the other half keeps it from being drawn where the wrong map would put
  // it.
  for (int32_t y = 0; y < kPouchH; ++y)
    for (int32_t x = 0; x < kPouchW; ++x)
      if (cleared(x, y)) *At(t, x, y) = 0;
  // The warp samples the source only inside rcMask, so the range has to span the whole template.
  t.rcMask = {0, 0, kPouchW, kPouchH};
}

// Compares twice the signed triangle area with zero, in 64 bits so the products cannot overflow.
// Coinciding points count as collinear.
bool Collinear(const Point& a, const Point& b, const Point& c) {
  return static_cast<int64_t>(b.x - a.x) * (c.y - a.y) - static_cast<int64_t>(b.y - a.y) * (c.x - a.x) == 0;
}

// Mask resampled at the nearest point to w x h.
void Nearest(const ImgMask& m, ImgMask& out, int32_t w, int32_t h) {
  // Q16 source steps, rounded down, so the last sample stays inside the source: 100 columns to 30
  // gives a step of 218453, and column 29 reads source column 96.
  const int64_t fx = (static_cast<int64_t>(m.lWidth) << 16) / w, fy = (static_cast<int64_t>(m.lHeight) << 16) / h;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) *At(out, x, y) = *At(m, static_cast<int32_t>((x * fx) >> 16), static_cast<int32_t>((y * fy) >> 16));
}

// Weakens the details of one band under the pouch mask M2, which is first resampled to the band's
// size. Dark details are handled in one pass and bright ones in a second, so touching dark and
// bright spots are measured as separate blobs.
int32_t FadeLevel(MMemMgr mem, RT31BlockExt& band, int32_t level, const ImgMask& M2) {
  const int32_t W = ValidW(band), H = ValidH(band);
  if (W < 1 || H < 1) return RT31_OK;
  ImgMask MA = {}, MB = {};
  int32_t r = RT31MaskCreate(mem, &MA, W, H);
  if (r == 0) r = RT31MaskCreate(mem, &MB, W, H);
  if (r == 0) {
    Nearest(M2, MA, W, H);
    RT31MaskRange(&MA);
    Rect b = MA.rcMask;
    // Widens the range to multiples of 4, capped at the band size: columns 5 to 9 become 4 to 12.
    // An empty range ends the pass loop before it starts.
    b = {b.left & ~3, b.top & ~3, Min((b.right + 3) & ~3, W), Min((b.bottom + 3) & ~3, H)};
    MA.rcMask = b;
    for (int32_t pass = 0; r == 0 && pass < 2 && b.right > b.left && b.bottom > b.top; ++pass) {
      RT31MaskSet(&MB, 0);
      for (int32_t y = b.top; y < b.bottom; ++y) {
        for (int32_t x = b.left; x < b.right; ++x) {
          // Band bytes hold signed details, so they must be read as int8_t; unsigned, a dark -2
          // would look like 254.
          const int32_t v = static_cast<int8_t>(*BlockAt(band, x, y));
          // Details from -1 to 2 are left alone in both passes, which keeps fine skin grain.
          if (*At(MA, x, y) && (pass == 0 ? v < -1 : v > 2)) *At(MB, x, y) = 255;
        }
      }
      // Blob removal scans only rcMask, so it is set before the call. Surviving pixels come back
      // as 128 instead of 255, and the fade accepts any nonzero selection.
      MB.rcMask = b;
      r = _RemoveSmallBlobs_U8(mem, &MB);
      if (r == 0) _FadeDetail_S8(BlockAt(band, 0, 0), band.block.lPitch, level, &MA, &MB);
    }
  }
  RT31MaskRelease(mem, &MA);
  RT31MaskRelease(mem, &MB);
  return r;
}

}  // namespace

extern "C" {

const ModuleVersion* VFS_GetDepouchVersion(void) { return &kVersion; }

// The level is stored as given, with no range check. 100 means full strength, and below 1
// VFS_DePouch delivers only the copied image.
int32_t VFS_SetDepouchLevel(VfsEngine* e, int32_t level) {
  if (!e) return RT31_ERR_PARAM;
  e->lDepouchLevel = level;
  return RT31_OK;
}

// Scales each selected detail toward zero by level times weight. At level 50 and weight 255 a
// detail of -20 becomes -10; at level 100 it becomes 0. Only pixels inside the weight's rcMask are
// visited, and sel and data must cover that range.
void _FadeDetail_S8(uint8_t* data, int32_t pitch, int32_t level, const ImgMask* weight, const ImgMask* sel) {
  const int32_t k = (level << 8) / 100;
  const Rect& r = weight->rcMask;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    for (int32_t x = r.left; x < r.right; ++x) {
      if (!*At(*sel, x, y)) continue;
      int8_t* p = reinterpret_cast<int8_t*>(data + static_cast<intptr_t>(y) * pitch + x);
      const int32_t v = *p, a = *At(*weight, x, y);
      *p = static_cast<int8_t>(Clamp((((((256 * v + 128) - v * a) >> 8) * k) + 128 + v * (256 - k)) >> 8, -128, 127));
    }
  }
}

// Flood fills each 8-connected group of 255 pixels inside rcMask and clears groups of fewer than
// five. Pixels of kept groups are left at 128, which also marks them as visited, so the mask is no
// longer 0 or 255 afterwards.
int32_t _RemoveSmallBlobs_U8(MMemMgr mem, ImgMask* m) {
  const Rect& rc = m->rcMask;
  // The list holds half the range's pixels, at 4 bytes for two 16-bit coordinates. A group that
  // fills it stops growing, and its remaining 255 pixels start groups of their own later in the
  // scan. In a range under 10 pixels no group can reach five, so all are cleared.
  const int32_t cap = Max((rc.right - rc.left) * (rc.bottom - rc.top) / 2, 1);
  auto* list = static_cast<int16_t*>(MMemAlloc(mem, 4u * static_cast<uint32_t>(cap)));
  if (!list) return RT31_ERR_NO_MEMORY;
  for (int32_t y = rc.top; y < rc.bottom; ++y) {
    for (int32_t x = rc.left; x < rc.right; ++x) {
      if (*At(*m, x, y) != 255) continue;
      // The list is both queue and record: head advances through pixels whose neighbours are still
      // to be checked, while entries from 0 to tail remain available for clearing the whole group.
      int32_t head = 0, tail = 1;
      list[0] = static_cast<int16_t>(x), list[1] = static_cast<int16_t>(y);
      *At(*m, x, y) = 128;
      while (head < tail) {
        const int32_t px = list[2 * head], py = list[2 * head + 1];
        ++head;
        const int32_t nb[8][2] = {{px, py + 1}, {px - 1, py}, {px + 1, py}, {px, py - 1},
                                  {px - 1, py - 1}, {px + 1, py - 1}, {px + 1, py + 1}, {px - 1, py + 1}};
        for (const auto& q : nb) {
          // The tail test comes before the pixel is marked, so a pixel that finds no room keeps
          // its 255 and is picked up later.
          if (q[0] < rc.left || q[1] < rc.top || q[0] >= rc.right || q[1] >= rc.bottom || tail >= cap) continue;
          if (*At(*m, q[0], q[1]) != 255) continue;
          *At(*m, q[0], q[1]) = 128;
          list[2 * tail] = static_cast<int16_t>(q[0]), list[2 * tail + 1] = static_cast<int16_t>(q[1]);
          ++tail;
        }
      }
      if (tail < 5)
        for (int32_t i = 0; i < tail; ++i) *At(*m, list[2 * i], list[2 * i + 1]) = 0;
    }
  }
  MMemFree(mem, list);
  return RT31_OK;
}

// Warps src into dst with the affine map that takes the three points dp to sp, walking destination
// pixels so that no holes appear. Both rcMask ranges must be set beforehand. Results are merged by
// maximum, so two calls can build one mask from two halves.
void _SetMaskByThreePts_Arm(const ImgMask* src, const Point* sp, const Point* dp, ImgMask* dst) {
  // The map destination -> source: sx = a x + b y + c, sy = d x + e y + f.
  const float x1 = static_cast<float>(dp[0].x), y1 = static_cast<float>(dp[0].y);
  const float x2 = static_cast<float>(dp[1].x), y2 = static_cast<float>(dp[1].y);
  const float x3 = static_cast<float>(dp[2].x), y3 = static_cast<float>(dp[2].y);
  const float det = x1 * (y2 - y3) - y1 * (x2 - x3) + (x2 * y3 - x3 * y2);
  // Collinear destination points have no inverse map, so dst is left untouched.
  if (det == 0.0f) return;
  // Cramer's rule for one source coordinate, given its values at the three destination points. The
  // coefficients are kept as Q16 in 64 bits because the constant term can be far outside the mask.
  auto solve = [&](float u1, float u2, float u3, int64_t* k) {
    const float a = (u1 * (y2 - y3) - y1 * (u2 - u3) + (u2 * y3 - u3 * y2)) / det;
    const float b = (x1 * (u2 - u3) - u1 * (x2 - x3) + (x2 * u3 - x3 * u2)) / det;
    const float c = (x1 * (y2 * u3 - y3 * u2) - y1 * (x2 * u3 - x3 * u2) + u1 * (x2 * y3 - x3 * y2)) / det;
    k[0] = static_cast<int64_t>(a * 65536.0f), k[1] = static_cast<int64_t>(b * 65536.0f), k[2] = static_cast<int64_t>(c * 65536.0f);
  };
  int64_t kx[3], ky[3];
  solve(static_cast<float>(sp[0].x), static_cast<float>(sp[1].x), static_cast<float>(sp[2].x), kx);
  solve(static_cast<float>(sp[0].y), static_cast<float>(sp[1].y), static_cast<float>(sp[2].y), ky);
  const Rect& s = src->rcMask;
  const Rect& d = dst->rcMask;
  for (int32_t y = d.top; y < d.bottom; ++y) {
    for (int32_t x = d.left; x < d.right; ++x) {
      const int64_t X = kx[0] * x + kx[1] * y + kx[2], Y = ky[0] * x + ky[1] * y + ky[2];
      // The shift rounds down for negative positions as well, so the fraction stays between 0 and
      // 65535 and a position of -0.5 lands in column -1, outside the source.
      const int64_t ix = X >> 16, iy = Y >> 16, fx = X & 0xFFFF, fy = Y & 0xFFFF;
      // Interpolation reads the next column and row, so the last ones of the source range cannot
      // be a base pixel. Skipped pixels keep what dst already held.
      if (ix < s.left || ix >= s.right - 1 || iy < s.top || iy >= s.bottom - 1) continue;
      const int64_t s00 = *At(*src, static_cast<int32_t>(ix), static_cast<int32_t>(iy));
      const int64_t s01 = *At(*src, static_cast<int32_t>(ix + 1), static_cast<int32_t>(iy));
      const int64_t s10 = *At(*src, static_cast<int32_t>(ix), static_cast<int32_t>(iy + 1));
      const int64_t s11 = *At(*src, static_cast<int32_t>(ix + 1), static_cast<int32_t>(iy + 1));
      // Blends along x on both rows, then along y. Halfway between 0 and 255 gives 127, since the
      // shift rounds down.
      const int64_t u = s00 + ((fx * (s01 - s00)) >> 16), w = s10 + ((fx * (s11 - s10)) >> 16);
      const int32_t v = static_cast<int32_t>(u + ((fy * (w - u)) >> 16));
      uint8_t* o = At(*dst, x, y);
      // Taking the larger value lets the second half join the first along their common edge
      // without erasing it.
      if (v > *o) *o = static_cast<uint8_t>(v);
    }
  }
}

// Pulls the band toward a smoothed copy of itself under mask m, which may have another size and is
// sampled at the nearest point. With luma set, the target is also brightened by a curve chosen
// from the mean under the mask. A mask with no nonzero sample leaves the band unchanged.
int32_t _RegionFill_U8(MMemMgr mem, RT31BlockExt* band, int32_t level, const ImgMask* m, int32_t luma) {
  const int32_t W = ValidW(*band), H = ValidH(*band);
  if (W < 1 || H < 1) return RT31_OK;
  auto* S = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(W) * static_cast<uint32_t>(H)));
  if (!S) return RT31_ERR_NO_MEMORY;
  for (int32_t y = 0; y < H; ++y) MMemCpy(S + y * W, BlockAt(*band, 0, y), static_cast<uint32_t>(W));
  // Smoothing happens in the copy, so the band still holds its original values for the mean and
  // for the blend.
  int32_t r = RT31SmoothBlock(mem, S, W, 0x10, S, W, 0x10, W, H, 12);
  const int64_t fx = (static_cast<int64_t>(m->lWidth) << 16) / W, fy = (static_cast<int64_t>(m->lHeight) << 16) / H;
  auto mask = [&](int32_t x, int32_t y) { return *At(*m, static_cast<int32_t>((x * fx) >> 16), static_cast<int32_t>((y * fy) >> 16)); };
  int64_t sum = 0, n = 0;
  for (int32_t y = 0; r == 0 && y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (mask(x, y)) sum += *BlockAt(*band, x, y), ++n;
  if (r == 0 && n > 0) {
    const int64_t mean = (sum + n / 2) / n;
    // Exponents below 1 brighten, and more so on brighter skin: a value of 128 becomes 135 at a
    // mean under 106, 139 in the middle range and 147 at a mean above 160.
    const double g = mean < 106 ? 0.92 : (mean > 160 ? 0.80 : 0.88);
    int32_t curve[256];
    for (int32_t v = 0; v < 256; ++v) curve[v] = static_cast<int32_t>(floor(255.0 * pow(v / 255.0, g) + 0.5));
    const int32_t k = (level << 8) / 100;
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        const int32_t mv = mask(x, y);
        if (!mv) continue;
        uint8_t* p = BlockAt(*band, x, y);
        // The mask weight is applied first and the level second. With v = 100, t = 120, weight 255
        // and level 50, the masked value is 120 and the result 110.
        const int32_t v = *p, s = S[y * W + x], t = luma ? curve[s] : s;
        // Luma is only ever raised, so highlights above the target survive; chroma moves in either
        // direction.
        if (luma && v > t) continue;
        *p = static_cast<uint8_t>(Clamp((v * (256 - k) + 128 + k * ((256 * v + 128 + mv * (t - v)) >> 8)) >> 8, 0, 255));
      }
    }
  }
  MMemFree(mem, S);
  return r;
}

// Bounds the kite and a square around S1 whose half side is the mean distance from S1 to the other
// three points. The margin m is then added, the edges go outward to multiples of 16 and the result
// is clipped to the W x H image.
void _PouchRect(Rect* out, const Point* k, int32_t W, int32_t H, int32_t m) {
  const Point &q0 = k[0], &s1 = k[1], &q1 = k[2], &s2 = k[3];
  auto dist = [&](const Point& a, const Point& b) {
    const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
    return static_cast<int32_t>(RT31FSQRT(dx * dx + dy * dy));
  };
  const int32_t a = (dist(s1, q0) + dist(s1, q1) + dist(s1, s2)) / 3;
  auto lo = [&](int32_t c, int32_t q0c, int32_t q1c, int32_t s2c) {
    // With c = 200, a = 40, outer points 150 and 250, S2 at 200 and m = 5, the bound is 145, which
    // rounds down to 144.
    return Max(FloorTo16(Min(Min(Min(Max(c - a, 0), c), Min(q0c, q1c)), s2c) - m), 0);
  };
  auto hi = [&](int32_t c, int32_t q0c, int32_t q1c, int32_t s2c, int32_t lim) {
    // Adding 15 turns the rounding down into rounding up: 250 + 5 gives 256. The image limit comes
    // last, so a clipped edge need not be a multiple of 16.
    return Min(FloorTo16(Max(Max(Max(Min(c + a, lim), c), Max(q0c, q1c)), s2c) + m + 15), lim);
  };
  *out = {lo(s1.x, q0.x, q1.x, s2.x), lo(s1.y, q0.y, q1.y, s2.y), hi(s1.x, q0.x, q1.x, s2.x, W),
          hi(s1.y, q0.y, q1.y, s2.y, H)};
}

// Treats one pouch: the template is warped into the kite on a coarse mask, the rectangle is split
// into pyramids, the levels are corrected under that mask, and the result is rebuilt and written
// back. The kite is in image pixels, ordered Q0, S1, Q1, S2. Rectangles under 8 pixels on a side
// are skipped with success.
int32_t _WipePouch(MMemMgr mem, VFS_OFFSCREEN* img, int32_t level, const Rect* rc, const Point* kite, int32_t first) {
  const int32_t w = rc->right - rc->left, h = rc->bottom - rc->top;
  if (w < 8 || h < 8) return RT31_OK;
  // Counts 8 x 8 cells, so larger rectangles get more levels: 256 x 128 has 512 cells and takes 3,
  // while 384 x 384 has 2304 and takes 5.
  const int32_t n = ((w + 4) >> 3) * ((h + 4) >> 3);
  const int32_t L = n < 576 ? 3 : (n < 2304 ? 4 : 5), L2 = n < 2304 ? 3 : 4;
  // The mask is 2^(L - 1) times smaller than the rectangle, and half rounds that division. With L
  // = 3 an offset of 101 becomes (101 + 2) >> 2 = 25.
  const int32_t s = L - 1, half = 1 << (L - 2);
  Point K[4];
  for (int32_t i = 0; i < 4; ++i) K[i] = {(kite[i].x - rc->left + half) >> s, (kite[i].y - rc->top + half) >> s};
  // Three collinear points of a warp (both corners of an eye at one point) have no map: the eye stays.
  if (Collinear(K[0], K[1], K[3]) || Collinear(K[1], K[2], K[3])) return RT31_OK;
  const int32_t mw = (w + half) >> s, mh = (h + half) >> s;
  ImgMask pouch = {}, tmpl = {}, M2 = {};
  RT31ImgBlockPyramid pyr = {};
  int32_t r = RT31MaskCreate(mem, &pouch, mw, mh);
  if (r == 0) r = RT31MaskCreate(mem, &tmpl, kPouchW, kPouchH);
  if (r == 0) r = RT31MaskCreate(mem, &M2, mw, mh);
  if (r == 0) {
    RT31MaskSet(&pouch, 0);
    pouch.rcMask = {0, 0, mw, mh};
    const Point d013[3] = {K[0], K[1], K[3]}, d123[3] = {K[1], K[2], K[3]};
    if (first) {
      const Point a013[3] = {kAnchors[0], kAnchors[1], kAnchors[3]}, a123[3] = {kAnchors[1], kAnchors[2], kAnchors[3]};
      Template(tmpl, false, [](int32_t x, int32_t y) { return 51 * x + y > 3089; });
      _SetMaskByThreePts_Arm(&tmpl, a013, d013, &pouch);
      Template(tmpl, false, [](int32_t x, int32_t y) { return 51 * x + y < 3089; });
      _SetMaskByThreePts_Arm(&tmpl, a123, d123, &pouch);
    } else {
      // The anchors mirrored by x -> 119 - x, with the two outer ones swapped so that Q0 still
      // matches the left side. The dividing line now runs through (59, 29) and (60, 80).
      const Point a013[3] = {{0, 11}, {59, 29}, {60, 80}}, a123[3] = {{59, 29}, {119, 5}, {60, 80}};
      Template(tmpl, true, [](int32_t x, int32_t y) { return 51 * (x - 59) - (y - 29) > 0; });
      _SetMaskByThreePts_Arm(&tmpl, a013, d013, &pouch);
      Template(tmpl, true, [](int32_t x, int32_t y) { return (y - 80) - 51 * (x - 60) > 0; });
      _SetMaskByThreePts_Arm(&tmpl, a123, d123, &pouch);
    }
  }
  // This is a copy of the image header only: after the offset it addresses the rectangle inside
  // img, so writing the pyramid back through it changes img itself.
  VFS_OFFSCREEN part = *img;
  if (r == 0) r = RT31ImgOffset(&part, rc->left, rc->top);
  if (r == 0) {
    part.lWidth = w, part.lHeight = h;
    const RT31Size size = {w, h};
    const Rect none = {0, 0, 0, 0};
    r = RT31IPB_Create(mem, &pyr, part.u32Format, w, h, &size, &none, &none, L, L2, 1);
  }
  if (r == 0) {
    // Position, loading and analysis must run in this order, since the levels corrected below are
    // computed from the loaded pixels.
    RT31IPB_SetPosEx(&pyr, 0, 0, w, h, w, h);
    RT31IPB_UpdateBlock(&pyr, &part, 1);
    r = RT31IPB_Analysis(mem, &pyr);
  }
  for (int32_t c = 0; r == 0 && c < pyr.lChannels && c < 3; ++c) {
    RT31BlockPyramid& p = pyr.pPyramids[c];
    const int32_t nc = p.lLevels;
    for (int32_t l = nc - 1; r == 0 && l >= 0; --l) {
      const bool top = l == nc - 1;
      // Fading touches only the first channel and the middle levels: 1 for L = 3, 1 and 2 for L =
      // 4, 2 and 3 for L = 5. Level 0 is left out, which preserves the finest texture.
      const bool fade = c == 0 && !top && (L == 5 ? (l == 2 || l == 3) : (l >= 1 && l <= L - 2));
      if (!top && !fade) continue;
      // Each level starts again from the sharp mask, because M2 is smoothed in place and the
      // smoothing would otherwise build up.
      r = RT31MaskCpy(&pouch, &M2);
      if (r != 0) break;
      // The low-pass level gets a softening that grows with the mask: 48 x 32 gives 80 / 12 = 6,
      // held between 2 and 10.
      const int32_t box = top ? Clamp((mw + mh) / 12, 2, 10) : 4;
      if (top || nc > 3) r = RT31SmoothMask(mem, &M2, &M2, box);
      if (r != 0) break;
      r = top ? _RegionFill_U8(mem, &p.pGaussian[l].blk, level, &M2, c == 0) : FadeLevel(mem, p.pLaplacian[l].blk, level, M2);
    }
  }
  // Every channel is rebuilt, including those left uncorrected, before the pyramid is written
  // back.
  for (int32_t c = 0; r == 0 && c < pyr.lChannels; ++c) r = RT31PB_Synthesis(mem, &pyr.pPyramids[c]);
  // Write-back happens only if all earlier steps succeeded, so a failure among them leaves this
  // pouch's pixels as they were.
  if (r == 0) RT31IPB_UpdateBlock(&pyr, &part, 0);
  RT31IPB_Release(mem, &pyr);
  RT31MaskRelease(mem, &pouch);
  RT31MaskRelease(mem, &tmpl);
  RT31MaskRelease(mem, &M2);
  return r;
}

// Expects four corners, two for each eye, and handles the eyes in turn. An error on the second eye
// leaves the first one's change in place. Null corners count as nothing to do.
int32_t RT31PouchWiper(MMemMgr mem, VFS_OFFSCREEN* img, const Point* corners, int32_t level, int32_t, int32_t) {
  if (!corners) return RT31_OK;
  int32_t r = RT31_OK;
  for (int32_t eye = 0; eye < 2 && r == 0; ++eye) {
    const Point P0 = corners[2 * eye], P1 = corners[2 * eye + 1];
    const int32_t x0 = P0.x, y0 = P0.y, x1 = P1.x, y1 = P1.y;
    const float d = static_cast<float>(sqrt(static_cast<double>(x0 - x1) * (x0 - x1) + static_cast<double>(y0 - y1) * (y0 - y1)));
    // Extends the eye line past both corners, by a quarter of its length at the first and 26/74 at
    // the second: corners at x = 100 and 180 give 80 and 208.
    const Point Q0 = {(100 * x0 - 20 * x1) / 80, (100 * y0 - 20 * y1) / 80};
    const Point Q1 = {(100 * x1 - 26 * x0) / 74, (100 * y1 - 26 * y0) / 74};
    const double Mx = (x0 + x1 + 1) / 2, My = (y0 + y1 + 1) / 2;
    Point S1, S2;
    // Coinciding corners have no direction to divide by. Here d is 0, so all four kite points fall
    // together and _WipePouch leaves the eye alone.
    if (x0 == x1 && y0 == y1) {
      S1 = {static_cast<int32_t>(Mx), static_cast<int32_t>(My) - static_cast<int32_t>(0.3 * d + 0.5)};
      S2 = {static_cast<int32_t>(Mx), static_cast<int32_t>(My) - static_cast<int32_t>(0.9 * d + 0.5)};
    } else {
      // S1 and S2 lie on the perpendicular through the middle, at 0.3 and 0.9 of the eye length.
      // For corners (100, 200) and (180, 200) they are (140, 224) and (140, 272). They fall below
      // the eye only when the first corner is the left one in the image; swapped corners would put
      // the kite above it.
      const double ex = x1 - x0, ey = y1 - y0, len = sqrt(ex * ex + ey * ey);
      S1 = {static_cast<int32_t>(Mx - 0.3 * d * ey / len + 0.5), static_cast<int32_t>(My + 0.3 * d * ex / len + 0.5)};
      S2 = {static_cast<int32_t>(Mx - 0.9 * d * ey / len + 0.5), static_cast<int32_t>(My + 0.9 * d * ex / len + 0.5)};
    }
    const Point kite[4] = {Q0, S1, Q1, S2};
    Rect rc;
    _PouchRect(&rc, kite, img->lWidth, img->lHeight, static_cast<int32_t>(d) / 16);
    r = _WipePouch(mem, img, level, &rc, kite, eye == 0 ? 1 : 0);
  }
  return r;
}

// Prepares the destination, gathers four eye corners per face from its outline and runs
// RT31PouchWiper on the destination. The source is copied before the level and face count are
// checked, so a separate destination is filled even when there is nothing to retouch.
int32_t VFS_DePouch(VfsEngine* e, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t, uint32_t) {
  VFS_OFFSCREEN s, d;
  int32_t r = vfs::EffectImages(e, pSrc, pDst, &s, &d);
  if (r == 0) r = RT31ImgChunky2Plannar(&s);
  if (r == 0) r = RT31ImgChunky2Plannar(&d);
  if (r == 0 && pSrc != pDst) r = RT31ImgCpy(&s, &d);
  if (r != 0) return r;
  if (e->lDepouchLevel < 1 || e->lFaceNum < 1) return RT31_OK;
  auto* corners = static_cast<Point*>(MMemAlloc(e->hMemMgr, sizeof(Point) * 4u * static_cast<uint32_t>(e->lFaceNum)));
  if (!corners) return RT31_ERR_NO_MEMORY;
  // From here on errors go through r instead of returning, so that the corner array is freed at
  // the end.
  if (!e->pFaceOutline) r = VFS_ERR_NO_OUTLINE;
  // Positions of the eye corners in each supported outline layout, first eye then second. Any
  // other point count is refused.
  static const int32_t k16[4] = {0, 3, 4, 7}, k24[4] = {0, 6, 12, 18}, k95[4] = {39, 45, 51, 57};
  // All outlines are checked before the first face is retouched, so one bad outline means that no
  // face is altered.
  for (int32_t i = 0; r == 0 && i < e->lFaceNum; ++i) {
    const VFS_OUTLINE& o = e->pFaceOutline[i];
    const int32_t* idx = o.lPointNum == 16 ? k16 : (o.lPointNum == 24 ? k24 : (o.lPointNum == 95 ? k95 : nullptr));
    if (!idx || !o.pPoint) {
      r = VFS_ERR_OUTLINE_COUNT;
      break;
    }
    for (int32_t k = 0; k < 4; ++k) corners[4 * i + k] = o.pPoint[idx[k]];
  }
  // Without face rectangles no face is retouched and the call still succeeds.
  for (int32_t i = 0; r == 0 && i < e->lFaceNum && e->prcFace; ++i) {
    const Rect& f = e->prcFace[i];
    bool inside = true;
    for (int32_t k = 0; k < 4; ++k) {
      const Point& p = corners[4 * i + k];
      // A face is skipped without error if any of its corners lies outside its rectangle; points
      // exactly on the edge count as inside.
      inside = inside && p.x >= f.left && p.x <= f.right && p.y >= f.top && p.y <= f.bottom;
    }
    if (inside) r = RT31PouchWiper(e->hMemMgr, &d, corners + 4 * i, e->lDepouchLevel, 0, 0);
  }
  MMemFree(e->hMemMgr, corners);
  return r;
}

}  // extern "C"
