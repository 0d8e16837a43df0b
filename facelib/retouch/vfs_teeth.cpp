/*
 * Whitens the teeth of each face of an engine in two stages. The entry first takes the mouth
 * points from every face outline, then per face box builds a tooth mask from the source at reduced
 * size and applies it to the destination at full size. The mask stage narrows its candidates step
 * by step: local contrast inside the mouth, clustering, component size, edge contrast, position
 * and luma. Its label plane ties these steps together, since a pixel dropped from the mask is
 * skipped by the later ones. The second stage crops the same box again, so mask cells and image
 * pixels line up, and visits only the mask's rcMask.
 */
#include "vfs_teeth.h"

#include "fmask_facemask.h"
#include "fmask_reduce.h"
#include "rt31_arith.h"
#include "rt31_colour.h"
#include "rt31_math.h"
#include "rt31_mem.h"

namespace {

const ModuleVersion kVersion = {3, 1, 0, 2, "Velmora_TeethWhitening_3.1.0.2", "09/29/2014", "Velmora retouch effects"};

// Upper bound that the reduction scale aims at for the pixels of a face box. It also keeps
// coordinates small enough for the int16_t stack of the component labelling.
constexpr int32_t kMaxReducedPixels = 32768;

int32_t Clamp255(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v)); }
int32_t Even(int32_t v) { return (v / 2) * 2; }

uint8_t* At(const ImgMask& m, int32_t x, int32_t y) { return m.pData + static_cast<intptr_t>(y) * m.lPitch + x; }

// Mouth points of an outline by its point count; false for a count without them.
bool MouthPoints(const VFS_OUTLINE& o, Point* out, int32_t* n) {
  // Indices into the outline's points. The four-point outline supplies only two mouth points, so
  // the count goes back with them: the angle needs to know which point lies opposite the first,
  // and the quadrilateral test runs for four only.
  static const int32_t k16[4] = {8, 9, 10, 11}, k95[4] = {75, 78, 81, 84}, k4[2] = {2, 3};
  const int32_t* idx;
  switch (o.lPointNum) {
    case 16: idx = k16, *n = 4; break;
    case 95: idx = k95, *n = 4; break;
    case 4: idx = k4, *n = 2; break;
    default: return false;
  }
  if (!o.pPoint) return false;
  for (int32_t i = 0; i < *n; ++i) out[i] = o.pPoint[idx[i]];
  return true;
}

// Direction from the first mouth point to the opposite one, in degrees 0..360, counter-clockwise
// on screen because y grows downward. From (0, 10) to (10, 0) it is about 45, from (0, 0) to (10,
// 10) about 315. Coincident points give 180.
int32_t AngleFromMouth(const Point* p, int32_t n) {
  const Point a = p[0], b = n == 4 ? p[2] : p[1];
  if (a.y == b.y) return a.x >= b.x ? 180 : 0;
  // Vertical lines are settled here because the slope below divides by b.x - a.x.
  if (a.x == b.x) return a.y >= b.y ? 90 : 270;
  const float t = static_cast<float>(b.y - a.y) / static_cast<float>(b.x - a.x);
  const int32_t deg = static_cast<int32_t>(RT31FATAN(t) * (180.0f / 3.1415927f));
  if (a.x >= b.x) return 180 - deg;
  // A very flat slope truncates to 0 and gives 360 rather than 0; the orientation code treats both
  // alike.
  if (a.y < b.y) return 360 - deg;
  return -deg;
}

// 4-connected components of non-zero tooth pixels labelled 1..maxLabel; false
// when the label limit was reached (then nothing may be removed).
bool LabelComponents(const ImgMask& tooth, ImgMask& labels, int16_t* stack, int32_t maxLabel, int32_t* count,
                     int32_t* sizes) {
  const int32_t W = tooth.lWidth, H = tooth.lHeight;
  for (int32_t y = 0; y < H; ++y) MMemSet(At(labels, 0, y), 0, static_cast<uint32_t>(W));
  // Guard on the stack's fill. Neighbours met at the limit stay unlabelled, and the outer scan
  // later starts a component of their own from them.
  const int64_t limit = static_cast<int64_t>(W) * H - 4;
  int32_t next = 0;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      if (*At(tooth, x, y) == 0 || *At(labels, x, y)) continue;
      // Labels are stored in bytes, so the caller's limit must not exceed 255. On this exit the
      // plane keeps the labels given so far, and the count equals the limit.
      if (next == maxLabel) {
        *count = next;
        return false;
      }
      // A pixel gets its label when it is pushed, not when it is popped, so it enters the stack
      // once and is counted once.
      const int32_t lab = ++next;
      int64_t n = 1, c = 0;
      *At(labels, x, y) = static_cast<uint8_t>(lab);
      stack[0] = static_cast<int16_t>(x), stack[1] = static_cast<int16_t>(y);
      while (n > 0) {
        --n;
        const int32_t px = stack[2 * n], py = stack[2 * n + 1];
        ++c;
        const int32_t nb[4][2] = {{px, py + 1}, {px - 1, py}, {px + 1, py}, {px, py - 1}};
        for (const auto& q : nb) {
          if (q[0] < 0 || q[1] < 0 || q[0] >= W || q[1] >= H || n >= limit) continue;
          if (*At(tooth, q[0], q[1]) == 0 || *At(labels, q[0], q[1])) continue;
          *At(labels, q[0], q[1]) = static_cast<uint8_t>(lab);
          stack[2 * n] = static_cast<int16_t>(q[0]), stack[2 * n + 1] = static_cast<int16_t>(q[1]);
          ++n;
        }
      }
      sizes[lab] = static_cast<int32_t>(c);
    }
  }
  *count = next;
  return true;
}

// Removes the labelled pixels of the components `drop` says to drop.
template <typename Drop>
void RemoveComponents(ImgMask& tooth, ImgMask& labels, Drop drop) {
  for (int32_t y = 0; y < tooth.lHeight; ++y) {
    for (int32_t x = 0; x < tooth.lWidth; ++x) {
      const int32_t l = *At(labels, x, y);
      // Both planes are cleared together: later passes find their pixels by label, and a label
      // left behind would still count for the component.
      if (l && drop(l)) *At(tooth, x, y) = 0, *At(labels, x, y) = 0;
    }
  }
}

// Owner of the scratch buffers of one mask computation. The destructor releases them, so each
// early return of the mask builder may simply leave.
struct Work {
  MMemMgr mem;
  RT31_OFFSCREEN reduced{}, ratio{};
  ImgMask face{}, mouth{}, labels{};
  uint32_t* integral = nullptr;
  int32_t* samples = nullptr;
  int32_t* klabels = nullptr;
  int16_t* stack = nullptr;
  int32_t* sums = nullptr;  // 256 sums, 256 counts, 256 sizes
  explicit Work(MMemMgr m) : mem(m) {}
  ~Work() {
    RT31ImgRelease(mem, &reduced);
    RT31ImgRelease(mem, &ratio);
    RT31MaskRelease(mem, &face);
    RT31MaskRelease(mem, &mouth);
    RT31MaskRelease(mem, &labels);
    MMemFree(mem, integral);
    MMemFree(mem, samples);
    MMemFree(mem, klabels);
    MMemFree(mem, stack);
    MMemFree(mem, sums);
  }
  // A copy would release the same buffers a second time.
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
};

// Writes ratio minus the mean of the 2r x 2r box around each pixel, so only pixels above their
// surroundings stay non-zero. The integral has one more column and row than the image; a box sum
// takes four reads with exclusive right and lower ends. r must be above 0.
void HighPass(const RT31_OFFSCREEN& ratio, const uint32_t* I, int32_t r, ImgMask& tooth) {
  const int32_t W = tooth.lWidth, H = tooth.lHeight, P = W + 1;
  const uint8_t* rp = ratio.pData ? ratio.pData : ratio.ppu8Plane[0];
  auto sum = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return static_cast<int64_t>(I[y1 * P + x1]) - I[y0 * P + x1] - I[y1 * P + x0] + I[y0 * P + x0];
  };
  // Reciprocal of the full box's area in 21 fractional bits, which spares a division per pixel.
  // With r 4 it is 32768, and a sum of 6400 gives 6400 * 32768 >> 21 = 100. The reciprocal is
  // truncated, so a mean can come out one too low: r 5 and a sum of 10000 give 99.
  const int64_t inv = 0x200000 / (4 * static_cast<int64_t>(r) * r);
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      int64_t mean;
      if (y >= r && y < H - r && x >= r && x < W - r) {
        mean = (sum(x - r, y - r, x + r, y + r) * inv) >> 21;
      } else {
        // Near the edges the box is cut to the image and divided by its real area, which is at
        // least 1 because r is.
        const int32_t x0 = x - r < 0 ? 0 : x - r, y0 = y - r < 0 ? 0 : y - r;
        const int32_t x1 = x + r > W ? W : x + r, y1 = y + r > H ? H : y + r;
        mean = sum(x0, y0, x1, y1) / (static_cast<int64_t>(x1 - x0) * (y1 - y0));
      }
      *At(tooth, x, y) = static_cast<uint8_t>(Clamp255(rp[static_cast<intptr_t>(y) * ratio.lPitch + x] - mean));
    }
  }
}

// Whitening of one unit: its luma samples, chroma and reference luma; `halfShift`
// halves d by a shift instead of a truncating division.
void WhitenUnit(uint8_t* const* ys, int32_t ny, uint8_t* u, uint8_t* v, int32_t yr, int32_t m, int64_t L,
                bool halfShift, uint8_t* u2 = nullptr, uint8_t* v2 = nullptr) {
  // L follows the caller's level, which nothing bounds: every step is in 64 bits, so a level far above 100
  // saturates the pixel instead of wrapping.
  const int32_t U = *u, V = *v;
  // Units with U above 130 are left wholly unchanged, luma included.
  if (U > 130) return;
  // Brightening fades out toward that limit: k is 60 for U up to 100, 20 at U 120 and 0 at U 130.
  const int32_t k = 130 - U <= 30 ? 2 * (130 - U) : 60;
  // Luma gain grows with level and mask value. At level 100 L is 360, so m 128 with k 60 gives 60
  // * 360 * 128 >> 16 = 42.
  const int64_t dY = (k * L * m) >> 16;
  const int64_t t = static_cast<int64_t>(m) * (128 - U) * L;
  // Shift of U toward 128, a quarter as strong where V exceeds 170. With L 360, m 128 and U 100, t
  // is 1290240: d is 39, or 9 for the high V.
  int64_t d = V > 170 ? t >> 17 : t >> 15;
  if (V - yr > 47) d >>= 2;
  // Soft knee: above 40 only a sixteenth of the excess counts, so 72 becomes 42.
  if (d > 40) d = ((d - 40) >> 4) + 40;
  // The two roundings differ only for odd negative d, which arises for U 129 and 130: -3 gives -2
  // by the shift and -1 by the division.
  const int64_t half = halfShift ? d >> 1 : d / 2;
  for (int32_t i = 0; i < ny; ++i) *ys[i] = static_cast<uint8_t>(Clamp255(*ys[i] + dY));
  *u = static_cast<uint8_t>(Clamp255(U + d));
  *v = static_cast<uint8_t>(Clamp255(V - half));
  // The second chroma pair moves by the amount computed from the first, without a check of its own
  // U.
  if (u2) *u2 = static_cast<uint8_t>(Clamp255(*u2 + d));
  if (v2) *v2 = static_cast<uint8_t>(Clamp255(*v2 - half));
}

}  // namespace

extern "C" {

const ModuleVersion* VFS_GetTeethWhiteningVersion(void) { return &kVersion; }

// Stores the level as given. Values below 1 switch the effect off in VFS_Teeth_Whitening.
int32_t VFS_SetTeethWhiteningLevel(VfsEngine* e, int32_t level) {
  if (!e) return RT31_ERR_PARAM;
  e->lTeethWhiteningLevel = level;
  return RT31_OK;
}

// One step of x * 48271 mod 2147483647. Splitting x by 44488 keeps both products within 32 bits,
// since 48271 * 44488 + 3399 is the modulus. x must lie in 1..2147483646; 0 would stay 0 for good.
int32_t _Random(int32_t x) {
  const int32_t hi = x / 44488, lo = x % 44488;
  int32_t t = 48271 * lo - 3399 * hi;
  if (t < 0) t += 2147483647;
  return t;
}

// Smallest power of two that brings the area down to the limit. A 600 x 600 box has 360000 pixels:
// 2 leaves 90000, 4 leaves 22500, so the result is 4.
int32_t RT31TW_GetReduceScale(int32_t w, int32_t h) {
  const int64_t p = static_cast<int64_t>(w) * h;
  if (p <= kMaxReducedPixels) return 1;
  int32_t s = 2;
  while (p / (static_cast<int64_t>(s) * s) > kMaxReducedPixels) s *= 2;
  return s;
}

// Maps an angle to a code by 30-degree sectors centred on multiples of 30. 90 gives index (90 -
// 15) / 30 = 2 and code 2; 180 gives index 5 and code 4. Angles from 345 up, 360 included, share
// code 1 with those below 15.
int32_t RT31TW_OrientCode(int32_t a) {
  static const int32_t kCodes[11] = {5, 6, 2, 7, 8, 4, 9, 10, 3, 11, 12};
  if (a < 15 || a >= 345) return 1;
  return kCodes[(a - 15) / 30];
}

// Narrows the image header to the box without copying pixels, and writes the aligned box back.
// Callers pass a copy of the header and must use the changed rectangle for any coordinates
// relative to the crop.
int32_t RT31TW_CropImgToRect(VFS_OFFSCREEN* img, Rect* rc) {
  rc->left = RT31ImgAlign(img->u32Format, rc->left);
  rc->top = Even(rc->top), rc->right = Even(rc->right), rc->bottom = Even(rc->bottom);
  const int32_t r = RT31ImgOffset(img, rc->left, rc->top);
  img->lWidth = rc->right - rc->left, img->lHeight = rc->bottom - rc->top;
  return r;
}

// Clusters n triples into at most three groups by k-means, whatever the ignored dimension argument
// says. The random start is seeded with a constant, so equal input gives equal labels. `counts`
// describes the assignment from which the last centres were computed, not the final labels.
int32_t _cvkmeans2_Opti(MMemMgr mem, const int32_t* smp, int32_t n, int32_t, int32_t k, int32_t* labels,
                        int32_t iterations, int32_t eps, int32_t* counts) {
  // Too few samples: labels and counts are not written, so the caller must have initialised them.
  if (n < 2 || k < 2) return RT31_OK;
  const int32_t kk = k < n ? (k < 3 ? k : 3) : n;
  auto* prev = static_cast<int32_t*>(MMemAlloc(mem, sizeof(int32_t) * static_cast<uint32_t>(n)));
  if (!prev) return RT31_ERR_NO_MEMORY;
  int32_t seed = 1;
  for (int32_t i = 0; i < n; ++i) seed = _Random(seed), labels[i] = seed % kk, prev[i] = labels[i];
  int64_t sum[3][3] = {}, centre[3][3] = {}, old[3][3] = {};
  int32_t cnt[3] = {};
  for (int32_t it = 0; it < iterations; ++it) {
    if (it == 0) {
      for (int32_t i = 0; i < n; ++i) {
        for (int32_t c = 0; c < 3; ++c) sum[labels[i]][c] += smp[3 * i + c];
        ++cnt[labels[i]];
      }
    } else {
      int32_t changed = 0;
      for (int32_t i = 0; i < n; ++i) {
        // After the first round only samples that changed cluster are moved between the sums, so
        // `prev` must always hold the label under which a sample is currently summed.
        if (labels[i] == prev[i]) continue;
        for (int32_t c = 0; c < 3; ++c) sum[prev[i]][c] -= smp[3 * i + c], sum[labels[i]][c] += smp[3 * i + c];
        --cnt[prev[i]], ++cnt[labels[i]];
        prev[i] = labels[i];
        ++changed;
      }
      // Fewer than 2 % of the samples moved: the labels count as settled.
      if (100 * static_cast<int64_t>(changed) < 2 * static_cast<int64_t>(n)) break;
    }
    // In the first round there are no old centres to compare with; shift equal to eps keeps the
    // test at the end of the round from stopping.
    int64_t shift = eps;
    for (int32_t j = 0; j < kk; ++j) {
      if (cnt[j] > 0) {
        // Rounded mean through a 16-bit reciprocal: count 3 and sum 30 give (30 * 21845 + 32768)
        // >> 16 = 10. The count must not exceed 65536, or the reciprocal becomes 0.
        const int64_t inv = 65536 / cnt[j];
        for (int32_t c = 0; c < 3; ++c) centre[j][c] = (sum[j][c] * inv + 32768) >> 16;
      } else {
        // An empty cluster has no mean and restarts at a randomly picked sample.
        seed = _Random(seed);
        for (int32_t c = 0; c < 3; ++c) centre[j][c] = smp[3 * (seed % n) + c];
      }
      if (counts) counts[j] = cnt[j];
    }
    if (it > 0) {
      shift = 0;
      for (int32_t j = 0; j < kk; ++j) {
        int64_t d = 0;
        for (int32_t c = 0; c < 3; ++c) d += (centre[j][c] - old[j][c]) * (centre[j][c] - old[j][c]);
        if (d > shift) shift = d;
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      int64_t bestD = -1;
      for (int32_t j = 0; j < kk; ++j) {
        int64_t d = 0;
        for (int32_t c = 0; c < 3; ++c) d += (smp[3 * i + c] - centre[j][c]) * (smp[3 * i + c] - centre[j][c]);
        // The strict comparison gives ties to the lower cluster. Distances need 64 bits, as the
        // third coordinate reaches 255 * 255 before it is squared again.
        if (bestD < 0 || d < bestD) bestD = d, labels[i] = j;
      }
    }
    if (eps > shift) break;
    for (int32_t j = 0; j < kk; ++j)
      for (int32_t c = 0; c < 3; ++c) old[j][c] = centre[j][c];
  }
  MMemFree(mem, prev);
  return RT31_OK;
}

// Builds the tooth mask of one face box at reduced size, one cell per s x s pixels. `tooth` is
// created here when its pData is null; otherwise it must already have the reduced size. Zero means
// no tooth, and larger values whiten more.
int32_t RT31TW_ToothMask(MMemMgr mem, const VFS_OFFSCREEN* pSrc, const Rect* pRect, int32_t angle,
                         const Point* mouthPts, int32_t npts, ImgMask* tooth) {
  Rect rc = *pRect;
  const int32_t s = RT31TW_GetReduceScale(rc.right - rc.left, rc.bottom - rc.top);
  const int32_t o = RT31TW_OrientCode(angle);
  VFS_OFFSCREEN img = *pSrc;
  int32_t r = RT31ImgChunky2Plannar(&img);
  if (r == 0) r = RT31TW_CropImgToRect(&img, &rc);
  if (r != 0) return r;
  const int32_t W = img.lWidth / s, H = img.lHeight / s;
  // A box narrower or lower than its reduction factor has no mask to work on.
  if (W < 1 || H < 1) return RT31_OK;
  Point pts[4];
  // Must follow the crop, which may have moved rc's left and top: the points become cells of the
  // reduced box.
  for (int32_t i = 0; i < npts && mouthPts; ++i) pts[i] = {(mouthPts[i].x - rc.left) / s, (mouthPts[i].y - rc.top) / s};
  Work wk(mem);
  if (!tooth->pData) r = RT31MaskCreate(mem, tooth, W, H);
  if (r == 0) r = RT31ImgCreate(mem, &wk.reduced, 0x13, W, H);
  if (r == 0) r = RT31MaskCreate(mem, &wk.face, W, H);
  if (r != 0) return r;
  RT31ReduceImage(&img, &wk.reduced, s, s);
  const Rect whole = {0, 0, W, H};
  const uint32_t orient = static_cast<uint32_t>(angle);
  r = RT31FaceMaskFromFaceRectEx(mem, nullptr, &wk.reduced, &whole, 1, &orient, nullptr, 1, 1, &wk.face, nullptr, 0);
  if (r == 0) r = RT31ImgCreate(mem, &wk.ratio, 0x10000011, W, H);
  if (r != 0) return r;
  uint8_t* ratioPx = wk.ratio.pData ? wk.ratio.pData : wk.ratio.ppu8Plane[0];
  RT31YUVIMG2Hue(wk.reduced.pData, wk.reduced.lPitch, ratioPx, wk.ratio.lPitch, W, H);
  RT31MaskSet(tooth, 0);
  r = RT31MaskCreate(mem, &wk.labels, W, H);
  if (r == 0) r = RT31MaskCreate(mem, &wk.mouth, W, H);
  if (r != 0) return r;
  RT31MaskSet(&wk.labels, 0);
  RT31MaskSet(&wk.mouth, 0);
  r = RT31TW_GetMouthMask(mem, &wk.ratio, &wk.face, o, mouthPts ? pts : nullptr, mouthPts ? npts : 0, &wk.mouth);
  if (r != 0) return r;
  const Rect mb = wk.mouth.rcMask;
  // Without a mouth the mask stays all zero and the whitening changes nothing.
  if (mb.right <= mb.left || mb.bottom <= mb.top) {
    RT31MaskRange(tooth);
    return RT31_OK;
  }
  // High-pass of the ratio image by the mean of a box of the mouth's half height.
  const int32_t rad = (mb.bottom - mb.top) / 2;
  // A mouth box one row high has radius 0, by which the high-pass would divide.
  if (rad <= 0) return VFS_ERR_NO_WORKER;
  wk.integral = static_cast<uint32_t*>(MMemAlloc(mem, 4u * static_cast<uint32_t>((W + 1) * (H + 1))));
  if (!wk.integral) return RT31_ERR_NO_MEMORY;
  RT31Integral_UINT32(ratioPx, wk.ratio.lPitch, 0x10, wk.integral, nullptr, W + 1, W, H);
  HighPass(wk.ratio, wk.integral, rad, *tooth);
  // Three clusters of (x, y, v^2) inside the mouth box; the largest is background.
  const int32_t bw = mb.right - mb.left, bh = mb.bottom - mb.top, n = bw * bh;
  wk.samples = static_cast<int32_t*>(MMemAlloc(mem, 12u * static_cast<uint32_t>(n)));
  wk.klabels = static_cast<int32_t*>(MMemAlloc(mem, 4u * static_cast<uint32_t>(n)));
  if (!wk.samples || !wk.klabels) return RT31_ERR_NO_MEMORY;
  for (int32_t y = 0; y < bh; ++y) {
    for (int32_t x = 0; x < bw; ++x) {
      const int32_t v = *At(*tooth, mb.left + x, mb.top + y), i = y * bw + x;
      // Position keeps clusters compact, while the squared contrast spreads strong pixels apart:
      // 10 and 20 become 100 and 400.
      wk.samples[3 * i] = x, wk.samples[3 * i + 1] = y, wk.samples[3 * i + 2] = v * v;
      wk.klabels[i] = 0;
    }
  }
  int32_t counts[3] = {};
  r = _cvkmeans2_Opti(mem, wk.samples, n, 3, 3, wk.klabels, 10, 2, counts);
  if (r != 0) return r;
  int32_t bg = counts[0] < counts[1] ? 1 : 0;
  if (counts[2] > counts[bg]) bg = 2;
  for (int32_t y = 0; y < bh; ++y) {
    for (int32_t x = 0; x < bw; ++x) {
      const int32_t lab = wk.klabels[y * bw + x];
      uint8_t* t = At(*tooth, mb.left + x, mb.top + y);
      *At(wk.labels, mb.left + x, mb.top + y) = static_cast<uint8_t>(lab == bg ? 0 : lab);
      // Pixels outside the background cluster get half their ratio value on top of the contrast:
      // 40 with a ratio of 180 becomes 130.
      const int32_t ratio = ratioPx[static_cast<intptr_t>(mb.top + y) * wk.ratio.lPitch + mb.left + x];
      *t = static_cast<uint8_t>(lab == bg ? 0 : (*t + ratio / 2 > 255 ? 255 : *t + ratio / 2));
    }
  }
  // The high-pass filled the whole plane, and the mouth's box also has cells outside the mouth;
  // both are cleared here.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (*At(wk.mouth, x, y) == 0) *At(*tooth, x, y) = 0;
  // Size filter.
  wk.stack = static_cast<int16_t*>(MMemAlloc(mem, 4u * static_cast<uint32_t>(W * H)));
  wk.sums = static_cast<int32_t*>(MMemAlloc(mem, 3u * 256u * sizeof(int32_t)));
  if (!wk.stack || !wk.sums) return RT31_ERR_NO_MEMORY;
  int32_t* sum = wk.sums;
  int32_t* cnt = wk.sums + 256;
  int32_t* size = wk.sums + 512;
  int32_t ncomp = 0;
  MMemSet(size, 0, 256 * sizeof(int32_t));
  const int32_t area = W * H;
  if (LabelComponents(*tooth, wk.labels, wk.stack, 254, &ncomp, size)) {
    // Keeps components that are neither specks nor large areas. For 32768 cells that means sizes 6
    // to 2047.
    const int32_t lo = 5 > (area >> 13) ? 5 : (area >> 13);
    RemoveComponents(*tooth, wk.labels, [&](int32_t l) { return !(size[l] > lo && size[l] < area / 16); });
  }
  // Edge contrast of each component's border against the ratio image.
  MMemSet(sum, 0, 512 * sizeof(int32_t));
  // The outermost rows and columns are skipped so that the 3 x 3 neighbourhood stays inside the
  // planes.
  for (int32_t y = 1; y < H - 1; ++y) {
    for (int32_t x = 1; x < W - 1; ++x) {
      const int32_t l = *At(wk.labels, x, y);
      if (!l) continue;
      bool border = false;
      int32_t mn = 255, mx = 0;
      for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
          border |= *At(wk.labels, x + dx, y + dy) == 0;
          const int32_t v = ratioPx[static_cast<intptr_t>(y + dy) * wk.ratio.lPitch + x + dx];
          mn = v < mn ? v : mn, mx = v > mx ? v : mx;
        }
      }
      if (border) sum[l] += mx - mn, ++cnt[l];
    }
  }
  int32_t A = 0;
  for (int32_t l = 1; l <= 254; ++l) {
    if (cnt[l] && sum[l]) sum[l] /= cnt[l], A = sum[l] > A ? sum[l] : A;
    else sum[l] = 0;
  }
  if (A > 0) {
    // Scales each component by its mean border contrast relative to the strongest one. With A 40
    // and a component at 20, f is 1638 and a value of 200 becomes 99. A contrast below 5 removes
    // the component.
    const int64_t f = 0x10000 / A;
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        const int32_t l = *At(wk.labels, x, y);
        uint8_t* t = At(*tooth, x, y);
        if (!l || !*t) continue;
        *t = static_cast<uint8_t>(sum[l] < 5 ? 0 : Clamp255((f * *t * sum[l]) >> 16));
      }
    }
  }
  // Components lying mostly outside the mouth quadrilateral go.
  if (npts == 4 && mouthPts) {
    MMemSet(size, 0, 256 * sizeof(int32_t));
    if (LabelComponents(*tooth, wk.labels, wk.stack, 127, &ncomp, size)) {
      MMemSet(cnt, 0, 256 * sizeof(int32_t));
      for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
          const int32_t l = *At(wk.labels, x, y);
          if (!l) continue;
          bool outside = false;
          for (int32_t e = 0; e < 4; ++e) {
            const Point a = pts[(e + 3) % 4], b = pts[e];
            // The cross product is negative when the pixel lies on the outer side of the edge from
            // a to b, provided the points run clockwise on screen. The -5 tolerates pixels right
            // at the edge.
            outside |= static_cast<int64_t>(b.x - a.x) * (y - a.y) - static_cast<int64_t>(b.y - a.y) * (x - a.x) < -5;
          }
          cnt[l] += outside;
        }
      }
      // A component goes once at least half of its pixels lie outside.
      RemoveComponents(*tooth, wk.labels, [&](int32_t l) { return 100 * cnt[l] >= 50 * size[l]; });
    }
  }
  // Luma: dark pixels are no teeth; each component takes its mean strength.
  MMemSet(sum, 0, 512 * sizeof(int32_t));
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const int32_t l = *At(wk.labels, x, y);
      uint8_t* t = At(*tooth, x, y);
      if (!l || !*t) continue;
      const int32_t Y = wk.reduced.pData[static_cast<intptr_t>(y) * wk.reduced.lPitch + 3 * x];
      if (Y <= 32) {
        *t = 0, *At(wk.labels, x, y) = 0;
        continue;
      }
      // Between 33 and 64 the luma replaces the strength instead of scaling it: 48 gives 4 and 64
      // gives 16. Such pixels pull down the mean of their component.
      if (Y <= 64) *t = static_cast<uint8_t>(((Y - 32) * (Y - 32)) >> 6);
      sum[l] += *t, ++cnt[l];
    }
  }
  int64_t total = 0;
  for (int32_t l = 1; l <= 255; ++l) {
    if (cnt[l] && sum[l]) sum[l] /= cnt[l], total += cnt[l];
  }
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const int32_t l = *At(wk.labels, x, y);
      uint8_t* t = At(*tooth, x, y);
      if (l && *t) *t = static_cast<uint8_t>(sum[l]);
    }
  }
  // Runs only when teeth fill at least 17/1024 of the reduced box, for example 544 of 32768 cells.
  if ((total << 10) / area > 16) RT31ImgThresh(tooth->pData, tooth->lPitch, tooth->pData, tooth->lPitch, W, H, 72, 2);
  // Widen: dilate and smooth around the teeth.
  RT31MaskRange(tooth);
  Rect g = tooth->rcMask;
  if (g.right > g.left && g.bottom > g.top) {
    g.left = g.left - 16 < 0 ? 0 : g.left - 16, g.top = g.top - 16 < 0 ? 0 : g.top - 16;
    g.right = g.right + 16 > W - 1 ? W - 1 : g.right + 16, g.bottom = g.bottom + 16 > H - 1 ? H - 1 : g.bottom + 16;
    // A view on the same pixels with its own origin, so the dilation and smoothing below work
    // directly in the mask. The margin of 16 cells leaves room for the teeth to grow.
    ImgMask sub = *tooth;
    sub.pData = At(*tooth, g.left, g.top), sub.lWidth = g.right - g.left, sub.lHeight = g.bottom - g.top;
    sub.rcMask = {0, 0, sub.lWidth, sub.lHeight};
    r = RT31MaskDilate(mem, &sub, &sub, 3);
    if (r == 0) r = RT31SmoothBlock(mem, sub.pData, sub.lPitch, 0x10, sub.pData, sub.lPitch, 0x10, sub.lWidth, sub.lHeight, 4);
  }
  // Widening enlarges the covered area, and the whitening relies on rcMask for its bounds.
  RT31MaskRange(tooth);
  return r;
}

// Applies the mask to the destination box. Each unit of pixels sharing chroma is changed as a
// whole, by the mask value at its first pixel and with its first luma as reference.
int32_t RT31TW_ToothWhite(VFS_OFFSCREEN* pDst, const Rect* pRect, const ImgMask* tooth, int32_t level) {
  // The mask builder may succeed without creating a mask when the box is too small.
  if (!tooth->pData || tooth->lWidth < 1 || tooth->lHeight < 1) return RT31_OK;
  VFS_OFFSCREEN img = *pDst;
  Rect rc = *pRect;
  int32_t r = RT31ImgChunky2Plannar(&img);
  if (r == 0) r = RT31TW_CropImgToRect(&img, &rc);
  if (r != 0) return r;
  const int32_t w = img.lWidth, h = img.lHeight, mw = tooth->lWidth, mh = tooth->lHeight;
  if (w < 2 || h < 2) return RT31_OK;
  // 3.6 per level step: 50 gives 180 and 100 gives 360.
  const int64_t L = (int64_t{23040} * level) / 6400;
  const int32_t kx = w / mw, ky = h / mh;
  // Mask cells per image pixel with 16 fractional bits. For 600 pixels over 150 cells the step is
  // 16384, so x 6 falls on cell 1 with a fraction of one half.
  const int64_t fx = (static_cast<int64_t>(mw) << 16) / w, fy = (static_cast<int64_t>(mh) << 16) / h;
  const Rect& mr = tooth->rcMask;
  const uint32_t fmt = img.u32Format;
  const int32_t x0 = RT31ImgAlign(fmt, mr.left * kx), x1 = Even(mr.right * kx);
  const int32_t y0 = Even(mr.top * ky), y1 = Even(mr.bottom * ky);
  auto maskAt = [&](int32_t x, int32_t y) {
    const int64_t X = fx * x, Y = fy * y;
    const int32_t ix = static_cast<int32_t>(X >> 16), iy = static_cast<int32_t>(Y >> 16);
    const int64_t tx = X & 0xFFFF, ty = Y & 0xFFFF;
    // A zero cell under the pixel ends the lookup before blending, so non-zero neighbours do not
    // spread the effect into it.
    if (ix >= mw || iy >= mh || *At(*tooth, ix, iy) == 0) return 0;
    const int32_t jx = ix + 1 < mw ? ix + 1 : ix, jy = iy + 1 < mh ? iy + 1 : iy;
    const int64_t top = ((0x10000 - tx) * *At(*tooth, ix, iy) + tx * *At(*tooth, jx, iy)) >> 16;
    const int64_t bot = ((0x10000 - tx) * *At(*tooth, ix, jy) + tx * *At(*tooth, jx, jy)) >> 16;
    return static_cast<int32_t>(((0x10000 - ty) * top + ty * bot) >> 16);
  };
  auto p0 = [&](int32_t x, int32_t y) { return img.ppu8Plane[0] + static_cast<intptr_t>(y) * img.pi32Pitch[0] + x; };
  auto pk = [&](int32_t k, int32_t x, int32_t y) {
    return img.ppu8Plane[k] + static_cast<intptr_t>(y) * img.pi32Pitch[k] + x;
  };
  auto packed = [&](int32_t x, int32_t y) { return img.pData + static_cast<intptr_t>(y) * img.lPitch + x; };
  // Rows: inclusive of y1 for the planar layouts, below y1 for the packed ones; never past the box.
  switch (fmt) {
    case 0x10000013u:
      for (int32_t y = y0; y <= y1 && y < h; ++y)
        for (int32_t x = x0; x < x1; ++x) {
          const int32_t m = maskAt(x, y);
          uint8_t* ys[1] = {p0(x, y)};
          if (m) WhitenUnit(ys, 1, pk(1, x, y), pk(2, x, y), *ys[0], m, L, false);
        }
      break;
    case 0x30000013u:
    case 0x35000013u:
      for (int32_t y = y0; y <= y1 && y < h; ++y)
        for (int32_t x = x0; x < x1 && x + 1 < w; x += 2) {
          const int32_t m = maskAt(x, y);
          uint8_t* ys[2] = {p0(x, y), p0(x + 1, y)};
          // Chroma lies either in two planes of half width or interleaved in one, where the even x
          // of the unit addresses its pair directly.
          uint8_t* u = fmt == 0x30000013u ? pk(1, x / 2, y) : pk(1, x, y);
          uint8_t* v = fmt == 0x30000013u ? pk(2, x / 2, y) : pk(1, x + 1, y);
          if (m) WhitenUnit(ys, 2, u, v, *ys[0], m, L, false);
        }
      break;
    case 0x50000013u:
    case 0x51000013u:
    case 0x52800013u:
      for (int32_t y = y0; y <= y1 && y + 1 < h; y += 2)
        for (int32_t x = x0; x < x1 && x + 1 < w; x += 2) {
          const int32_t m = maskAt(x, y);
          uint8_t* ys[4] = {p0(x, y), p0(x + 1, y), p0(x, y + 1), p0(x + 1, y + 1)};
          uint8_t *u, *v;
          if (fmt == 0x50000013u) {
            u = pk(1, x / 2, y / 2), v = pk(2, x / 2, y / 2);
          } else {
            uint8_t* c = pk(1, x, y / 2);
            u = fmt == 0x51000013u ? c : c + 1, v = fmt == 0x51000013u ? c + 1 : c;
          }
          if (m) WhitenUnit(ys, 4, u, v, *ys[0], m, L, false);
        }
      break;
    case 0x20000013u:
      for (int32_t y = y0; y < y1 && y + 1 < h; y += 2)
        for (int32_t x = x0; x < x1 && x + 1 < w; x += 2) {
          const int32_t m = maskAt(x, y);
          uint8_t* a = packed(2 * x, y);
          uint8_t* b = packed(2 * x, y + 1);
          // Two rows, each with its own chroma pair, form one unit; the upper row's chroma decides
          // the shift for both.
          uint8_t* ys[4] = {a, a + 2, b, b + 2};
          if (m) WhitenUnit(ys, 4, a + 1, a + 3, a[0], m, L, true, b + 1, b + 3);
        }
      break;
    case 0x21000013u:
    case 0x24000013u:
      for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1 && x + 1 < w; x += 2) {
          const int32_t m = maskAt(x, y);
          uint8_t* q = packed(2 * x, y);
          if (fmt == 0x21000013u) {
            uint8_t* ys[2] = {q + 1, q + 3};
            if (m) WhitenUnit(ys, 2, q, q + 2, q[1], m, L, true);
          } else {
            uint8_t* ys[2] = {q + 2, q};
            if (m) WhitenUnit(ys, 2, q + 3, q + 1, q[2], m, L, false);
          }
        }
      break;
    case 0x00000013u:
      for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
          const int32_t m = maskAt(x, y);
          uint8_t* q = packed(3 * x, y);
          uint8_t* ys[1] = {q};
          if (m) WhitenUnit(ys, 1, q + 1, q + 2, q[0], m, L, false);
        }
      break;
    default: break;  // layouts without a whitening rule are left as they are
  }
  return RT31_OK;
}

// Runs both stages for each face. Image errors are reported even when the level or the face count
// leaves nothing to do.
int32_t VFS_Teeth_Whitening(VfsEngine* e, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t) {
  VFS_OFFSCREEN s, d;
  int32_t r = vfs::EffectImages(e, pSrc, pDst, &s, &d);
  if (r != 0) return r;
  if (e->lTeethWhiteningLevel < 1) return RT31_OK;
  const int32_t faces = e->lFaceNum;
  if (faces < 1) return RT31_OK;
  auto* pts = static_cast<Point*>(MMemAlloc(e->hMemMgr, sizeof(Point) * 4u * static_cast<uint32_t>(faces)));
  if (!pts) return RT31_ERR_NO_MEMORY;
  int32_t* counts = reinterpret_cast<int32_t*>(MMemAlloc(e->hMemMgr, sizeof(int32_t) * static_cast<uint32_t>(faces)));
  if (!counts) r = RT31_ERR_NO_MEMORY;
  if (r == 0 && !e->pFaceOutline) r = VFS_ERR_NO_OUTLINE;
  // All outlines are checked before the first pixel is written, so an unusable one leaves the
  // destination unchanged. Each face owns four slots in `pts`, whether it fills two or four.
  for (int32_t i = 0; r == 0 && i < faces; ++i)
    if (!MouthPoints(e->pFaceOutline[i], pts + 4 * i, &counts[i])) r = VFS_ERR_OUTLINE_COUNT;
  ImgMask tooth = {};
  for (int32_t i = 0; r == 0 && i < faces; ++i) {
    if (!e->prcFace) break;
    // The face box within the image; a box outside it has nothing to whiten.
    Rect rc = e->prcFace[i];
    rc.left = rc.left < 0 ? 0 : rc.left, rc.top = rc.top < 0 ? 0 : rc.top;
    rc.right = rc.right > s.lWidth ? s.lWidth : rc.right, rc.bottom = rc.bottom > s.lHeight ? s.lHeight : rc.bottom;
    if (rc.right - rc.left < 2 || rc.bottom - rc.top < 2) continue;
    // The engine's own orientation takes precedence; the mouth points only stand in when there is
    // none.
    const int32_t angle = e->plFaceOrient ? e->plFaceOrient[i] : AngleFromMouth(pts + 4 * i, counts[i]);
    // Face boxes differ in size, and the mask builder allocates only for a null pData, so the
    // previous mask must be released and reset first.
    RT31MaskRelease(e->hMemMgr, &tooth);
    tooth = {};
    r = RT31TW_ToothMask(e->hMemMgr, &s, &rc, angle, pts + 4 * i, counts[i], &tooth);
    if (r == 0) r = RT31TW_ToothWhite(&d, &rc, &tooth, e->lTeethWhiteningLevel);
  }
  RT31MaskRelease(e->hMemMgr, &tooth);
  MMemFree(e->hMemMgr, counts);
  MMemFree(e->hMemMgr, pts);
  // Finding no skin is not an error to the caller.
  return r == VFS_ERR_NO_SKIN ? RT31_OK : r;
}

}  // extern "C"
