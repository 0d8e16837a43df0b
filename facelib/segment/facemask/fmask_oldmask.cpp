// The older face mask from a face rectangle and its points.
#include "fmask_oldmask.h"

#include <math.h>
#include <string.h>

#include "fmask_seeds.h"
#include "vmsk_fill.h"
#include "vmsk_image.h"
#include "vmsk_math.h"
#include "vmsk_resample.h"
#include "vmsk_skinextract.h"

namespace {

// An inverted rectangle clamped with this gives loop bounds that run zero times.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
// The cast widens y before the multiplication, so the offset is computed at pointer width and not
// in 32 bits.
uint8_t* At(const ImgMask& m, int32_t x, int32_t y) { return m.pData + static_cast<intptr_t>(y) * m.lPitch + x; }

struct Pt {
  int16_t x, y;
};

// Owns every temporary of FaceMaskFromFaceRect, so each early return there frees what was
// allocated so far. The members start null or zeroed because the destructor also runs over those
// not yet filled.
struct Work {
  MMemMgr mem;
  int16_t* pos = nullptr;
  uint32_t* col = nullptr;
  uint8_t* weight = nullptr;
  Point* shrunk = nullptr;
  int32_t* dist = nullptr;
  Pt* stack = nullptr;
  InteriorImg yuv{};
  ImgMask prior{}, band{}, visited{};
  ~Work() {
    MMemFree(mem, pos);
    MMemFree(mem, col);
    MMemFree(mem, weight);
    MMemFree(mem, shrunk);
    MMemFree(mem, dist);
    MMemFree(mem, stack);
    vfvideomskd_ImgRelease(mem, &yuv);
    vfvideomskd_MaskRelease(mem, &prior);
    vfvideomskd_MaskRelease(mem, &band);
    vfvideomskd_MaskRelease(mem, &visited);
  }
};

// Pulls non-zero mask values down towards the table value of the pixel's colour, with a/256 as the
// table's share. It never raises a value: with a = 40, 250 against a table value of 50 becomes
// (250 * 216 + 40 * 50) >> 8 = 218, while 30 against 50 stays 30.
int32_t SkinTableBlend(const InteriorImg& img, Rect r, int32_t a, ImgMask* mask) {
  if (img.u32PixelFormat != VMSK_YUV444 || !mask->pData) return VMSK_ERR_BAD_VALUE;
  const int32_t W = mask->lWidth, H = mask->lHeight;
  if (img.i32Width != W || img.i32Height != H) return VMSK_ERR_BAD_VALUE;
  const int32_t l = Clamp(r.left, 0, W - 1), t = Clamp(r.top, 0, H - 1);
  const int32_t rr = Clamp(r.right, 0, W), b = Clamp(r.bottom, 0, H);
  for (int32_t y = t; y < b; ++y) {
    const uint8_t* p = img.ppu8Plane[0] + static_cast<intptr_t>(y) * img.pi32Pitch[0];
    for (int32_t x = l; x < rr; ++x) {
      uint8_t* m = At(*mask, x, y);
      if (*m == 0) continue;
      const uint8_t* q = p + 3 * x;
      // The index keeps 4 bits of Y and 7 bits each of U and V, 16 * 128 * 128 cells in all.
      // Colour (100, 130, 130) reads cell (6 * 128 + 65) * 128 + 65 = 106689.
      const int32_t tv = g_pSkinLutTable[((q[0] >> 4) * 128 + (q[1] >> 1)) * 128 + (q[2] >> 1)];
      if (*m > tv) *m = static_cast<uint8_t>((*m * (256 - a) + a * tv) >> 8);
    }
  }
  return VMSK_OK;
}

// Band of 180 around the certain (255) region of the prior.
int32_t Band(Work& w, ImgMask* P) {
  const int32_t W = P->lWidth, H = P->lHeight;
  // The reach grows with the mask width: 60 wide gives 3, 100 gives 5, and 160 gives 8, cut to 7.
  const int32_t k = Clamp(W / 20, 3, 7);
  if (vfvideomskd_MaskCreate(w.mem, &w.band, W, H) != VMSK_OK) return VMSK_ERR_NO_MEMORY;
  vfvideomskd_MaskCpy(P, &w.band);
  auto p = [&](int32_t x, int32_t y) { return *At(*P, x, y); };
  // All tests read P while results go to the copy. A 255 on the same row within k sets 180
  // outright, even over a higher value such as 250; a 255 found only in the column raises lower
  // values and leaves higher ones.
  for (int32_t y = k; y < H - k; ++y) {
    for (int32_t x = k; x < W - k; ++x) {
      if (p(x, y) == 255) continue;
      bool row = false, col = false;
      for (int32_t d = -k; d <= k && !row; ++d) row = p(x + d, y) == 255;
      if (row) {
        *At(w.band, x, y) = 180;
        continue;
      }
      for (int32_t d = -k; d <= k && !col; ++d) col = p(x, y + d) == 255;
      if (col && *At(w.band, x, y) < 180) *At(w.band, x, y) = 180;
    }
  }
  // The loop above skips a margin of k pixels, where its full reach would leave the mask. Here a
  // zero pixel in that margin looks at the single pixel k steps inward and becomes 180 if that one
  // is 255.
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      if (p(x, y) != 0) continue;
      const bool hit = (x < k && x + k < W && p(x + k, y) == 255) || (x >= W - k && x - k >= 0 && p(x - k, y) == 255) ||
                       (y < k && y + k < H && p(x, y + k) == 255) || (y >= H - k && y - k >= 0 && p(x, y - k) == 255);
      if (hit) *At(w.band, x, y) = 180;
    }
  }
  vfvideomskd_MaskCpy(&w.band, P);
  vfvideomskd_MaskRelease(w.mem, &w.band);
  return VMSK_OK;
}

}  // namespace

extern "C" {

// Weighted squared distance to a colour packed as Y << 16 | U << 8 | V; V counts most and Y least.
// Differences of 32, 3 and 2 in Y, U and V give 18 + 32 + 16 = 66.
uint32_t _GetDist(int32_t Y, int32_t U, int32_t V, uint32_t colour) {
  const int32_t dy = Y - static_cast<int32_t>(colour >> 16 & 0xFF), du = U - static_cast<int32_t>(colour >> 8 & 0xFF);
  const int32_t dv = V - static_cast<int32_t>(colour & 0xFF);
  return static_cast<uint32_t>(2 * du * du + ((dy * dy) >> 5) + 4 * dv * dv);
}

// The same weighting at half the scale, on unpacked colours: differences of 32, 3 and 2 give 9 +
// 16 + 8 = 33. Thresholds for one function therefore do not carry over to the other.
uint32_t _GetDist_Opti(int32_t Y1, int32_t U1, int32_t V1, int32_t Y2, int32_t U2, int32_t V2) {
  const int32_t dy = Y1 - Y2, du = U1 - U2, dv = V1 - V2;
  return static_cast<uint32_t>(du * du + ((dy * dy) >> 6) + 2 * dv * dv);
}

// Grey closing with a cross of arm length k: a maximum pass, then a minimum pass, so a lone 0
// inside an area of 200 becomes 200. A mask no larger than 2 * k in either direction is left as it
// is and counts as success.
int32_t vfvideomskd_MaskClose_Cross(MMemMgr mem, ImgMask* mask, int32_t k) {
  if (!mask || !mask->pData || k < 0) return VMSK_ERR_BAD_VALUE;
  const int32_t W = mask->lWidth, H = mask->lHeight;
  if (k == 0 || W <= 2 * k || H <= 2 * k) return VMSK_OK;
  ImgMask copy{};
  if (vfvideomskd_MaskCreate(mem, &copy, W, H) != VMSK_OK) return VMSK_ERR_NO_MEMORY;
  for (int pass = 0; pass < 2; ++pass) {
    // The copy is refreshed for each pass so that the outer k pixels, which the loops skip,
    // survive the copy back. Writing to the copy also keeps new values from feeding into later
    // neighbours.
    vfvideomskd_MaskCpy(mask, &copy);
    const bool dilate = pass == 0;
    for (int32_t y = k; y < H - k; ++y) {
      for (int32_t x = k; x < W - k; ++x) {
        int32_t v = *At(*mask, x, y);
        for (int32_t d = -k; d <= k; ++d) {
          const int32_t a = *At(*mask, x, y + d), b = *At(*mask, x + d, y);
          v = dilate ? (a > v ? a : v) : (a < v ? a : v);
          v = dilate ? (b > v ? b : v) : (b < v ? b : v);
        }
        *At(copy, x, y) = static_cast<uint8_t>(v);
      }
    }
    vfvideomskd_MaskCpy(&copy, mask);
  }
  vfvideomskd_MaskRelease(mem, &copy);
  return VMSK_OK;
}

// Builds a prior mask from the points, collects seed colours where it is set, then grows the
// result from those seeds. The caller owns mask; it is cleared only after the first allocations
// and the colour conversion succeed, so an earlier error leaves its pixels untouched.
int32_t FaceMaskFromFaceRect(MMemMgr mem, const InteriorImg* image, const FaceRec* face, ImgMask* mask) {
  if (!image || !face || !mask || !mask->pData || face->lPtsNum < 1 || !face->pptPoints) return VMSK_ERR_BAD_VALUE;
  // Points 3 and 6 are read: shorter lists are refused.
  if (face->lPtsNum < 7) return VMSK_ERR_BAD_VALUE;
  if (!vmsk::FrameReadable(image)) return VMSK_ERR_BAD_VALUE;
  const int32_t W = mask->lWidth, H = mask->lHeight, n = face->lPtsNum;
  // Seed and stack positions are int16_t, hence the limit. It also keeps the stack's byte size
  // within 32 bits: 32767 * 32767 * 4 = 4294705156.
  if (W < 1 || H < 1 || W > 32767 || H > 32767) return VMSK_ERR_BAD_VALUE;
  const Point* p = face->pptPoints;
  Work w{mem};
  w.pos = static_cast<int16_t*>(MMemAlloc(mem, 4 * MAX_SEED_NUM));
  w.col = static_cast<uint32_t*>(MMemAlloc(mem, 4 * MAX_SEED_NUM));
  w.weight = static_cast<uint8_t*>(MMemAlloc(mem, MAX_SEED_NUM));
  w.shrunk = static_cast<Point*>(MMemAlloc(mem, static_cast<uint32_t>(8 * n)));
  if (!w.pos || !w.col || !w.weight || !w.shrunk) return VMSK_ERR_NO_MEMORY;
  int32_t rc = vfvideomskd_ImgCreate(mem, &w.yuv, VMSK_YUV444, image->i32Width, image->i32Height);
  if (rc != VMSK_OK) return rc;
  memset(w.yuv.ppu8Plane[0], 0, static_cast<size_t>(w.yuv.pi32Pitch[0]) * w.yuv.i32Height);
  rc = vfvideomskd_ImgTrans(image, &w.yuv);
  if (rc != VMSK_OK) return rc;
  vfvideomskd_MaskSet(mask, 0);
  if (vfvideomskd_MaskCreate(mem, &w.prior, W, H) != VMSK_OK) return VMSK_ERR_NO_MEMORY;
  vfvideomskd_MaskSet(&w.prior, 0);
  MyImg pv;
  vfvideomskd_MaskToMyImg(&pv, &w.prior);
  // Half ellipse over one side of the face.
  const Point e0{p[0].x + (p[0].x - p[6].x) / 7, p[0].y + (p[0].y - p[6].y) / 7};
  const Point e2{p[6].x + (p[6].x - p[0].x) / 7, p[6].y + (p[6].y - p[0].y) / 7};
  const double cx = (p[0].x + p[6].x) / 2, cy = (p[0].y + p[6].y) / 2;
  // The third point lies on the far side of the midpoint from point 3, at 0.85 of that distance:
  // midpoint y 40 and point 3 at y 100 give 40 - 51 = -11.
  const Point e1{static_cast<int32_t>(cx + 0.85 * (cx - p[3].x)), static_cast<int32_t>(cy + 0.85 * (cy - p[3].y))};
  const Point ell[3] = {e0, e1, e2};
  Rect X{0, 0, 0, 0};
  vfvideomskd_FillEllipseHalf_Weaken(&pv, ell, 250, &X);
  // This call also proves that the image and the mask have the same size. Later loops index the
  // YUV copy with mask coordinates, so the early return must stay ahead of them.
  rc = SkinTableBlend(w.yuv, X, 40, &w.prior);
  if (rc != VMSK_OK) return rc;
  // Disc beyond point 3.
  const int64_t dx06 = p[0].x - p[6].x, dy06 = p[0].y - p[6].y;
  const int32_t r = static_cast<int32_t>(0.7f * FSQRT(static_cast<float>(dx06 * dx06 + dy06 * dy06)));
  const Point D{static_cast<int32_t>(p[3].x + 0.3 * (p[3].x - cx)), static_cast<int32_t>(p[3].y + 0.3 * (p[3].y - cy))};
  vfvideomskd_FillCircle_Weaken(&pv, &D, p[3].x, p[3].y, r, 200);
  const Rect dr{Clamp(D.x - r, 0, W - 1), Clamp(D.y - r, 0, H - 1), Clamp(D.x + r, 0, W), Clamp(D.y + r, 0, H)};
  // The result can be ignored: the format and size conditions it depends on already held in the
  // call above.
  SkinTableBlend(w.yuv, dr, 128, &w.prior);
  // Core polygon of the points shrunk towards their mean.
  int64_t sxm = 0, sym = 0;
  Rect clip{p[0].x, p[0].y, p[0].x, p[0].y};
  for (int32_t i = 0; i < n; ++i) {
    sxm += p[i].x, sym += p[i].y;
    clip = Rect{p[i].x < clip.left ? p[i].x : clip.left, p[i].y < clip.top ? p[i].y : clip.top,
                p[i].x > clip.right ? p[i].x : clip.right, p[i].y > clip.bottom ? p[i].y : clip.bottom};
  }
  const double mx = static_cast<double>(sxm / n), my = static_cast<double>(sym / n);
  // Each point moves a tenth of the way to the mean: with a mean of 50, a coordinate of 90 becomes
  // 86.
  for (int32_t i = 0; i < n; ++i) {
    w.shrunk[i] = Point{static_cast<int32_t>(mx + 0.9 * (p[i].x - mx)), static_cast<int32_t>(my + 0.9 * (p[i].y - my))};
  }
  clip = Rect{Clamp(clip.left, 0, W), Clamp(clip.top, 0, H), Clamp(clip.right, 0, W), Clamp(clip.bottom, 0, H)};
  // The polygon is drawn into the output itself, so its 255 pixels are already final; the loop
  // below merges them into the prior by maximum.
  vfvideomskd_FillPolyRgn(mem, mask->pData, mask->lPitch, &clip, w.shrunk, n, 255);
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* q = At(w.prior, x, y);
      if (*At(*mask, x, y) > *q) *q = *At(*mask, x, y);
    }
  }
  // Must follow the merge, since the band is laid around the 255 pixels that the polygon brought
  // in.
  rc = Band(w, &w.prior);
  if (rc != VMSK_OK) return rc;
  // Seeds on the grid where the prior is set.
  const int64_t gx64 = (int64_t{face->rtFace.right} - face->rtFace.left + 15) / 16;
  const int64_t gy64 = (int64_t{face->rtFace.bottom} - face->rtFace.top + 15) / 16;
  const int32_t gx = static_cast<int32_t>(gx64 > W ? W : gx64), gy = static_cast<int32_t>(gy64 > H ? H : gy64);
  // The step must leave more than half the width between the side margins of 2 * gx: at W = 160,
  // 39 passes (82 > 80) and 40 is refused.
  if (!(W - 2 * gx > W / 2 && H - H / 2 > 0 && gx > 0)) return VMSK_ERR_FACE_TOO_SMALL;
  int32_t count = 0;
  // A gy of zero or less would never end the loop, so it is skipped and the call returns -1001 for
  // having no seeds.
  for (int32_t y = 0; gy > 0 && y < H && count < MAX_SEED_NUM; y += gy) {
    const uint8_t* q = w.yuv.ppu8Plane[0] + static_cast<intptr_t>(y) * w.yuv.pi32Pitch[0];
    for (int32_t x = 2 * gx; x < W - 2 * gx && count < MAX_SEED_NUM; x += gx) {
      const uint8_t pr = *At(w.prior, x, y);
      if (pr == 0) continue;
      const int32_t Y = q[3 * x], U = q[3 * x + 1], V = q[3 * x + 2];
      if (!(U >= 75 && U <= 140 && V >= 127 && V <= 189 && Y >= 32 && U <= V)) continue;
      w.pos[2 * count] = static_cast<int16_t>(x), w.pos[2 * count + 1] = static_cast<int16_t>(y);
      w.col[count] = static_cast<uint32_t>(Y << 16 | U << 8 | V);
      w.weight[count++] = pr;
    }
  }
  if (count == 0) return -1001;
  int64_t sw = 0, sY = 0, sU = 0, sV = 0;
  // The first pass leaves out seeds with Y above 229. Weights are never 0 here, so a zero sum
  // means all were left out, and the second pass then takes them all.
  for (int pass = 0; pass < 2 && sw == 0; ++pass) {
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t c = w.col[i];
      if (pass == 0 && (c >> 16 & 0xFF) > 229) continue;
      sw += w.weight[i], sY += w.weight[i] * (c >> 16 & 0xFF), sU += w.weight[i] * (c >> 8 & 0xFF),
          sV += w.weight[i] * (c & 0xFF);
    }
  }
  const uint32_t mean = sw ? static_cast<uint32_t>(sY / sw << 16 | sU / sw << 8 | sV / sw) : 0;
  w.dist = static_cast<int32_t*>(MMemAlloc(mem, static_cast<uint32_t>(4 * count)));
  if (!w.dist) return VMSK_ERR_NO_MEMORY;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = w.col[i];
    // A high prior shortens the distance: 90 becomes 18000 / 181 = 99 at weight 180, but 70 at
    // weight 255.
    w.dist[i] = static_cast<int32_t>((200 * int64_t{_GetDist(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF, mean)}) /
                                     (w.weight[i] + 1));
  }
  RT31SeedList list{w.pos, w.col, count};
  RT31SortSeeds(&list, w.dist);  // the weights are not needed after the distances
  int32_t used = 1;
  if (count > 1) {
    // The last tenth of the sorted list is dropped: 20 seeds leave 18. The scan then finds the
    // last of these with a distance of at most 600, or stays at 0 if there is none.
    const int32_t q = (9 * count) / 10;
    int32_t pi = 0;
    for (int32_t i = q - 1; i >= 0; --i) {
      if (w.dist[i] <= 600) {
        pi = i;
        break;
      }
    }
    int32_t k = 0;
    // Seeds with Y above 240 are packed down in place from pi. The target index never passes i, so
    // no entry is overwritten before it is read.
    for (int32_t i = pi; i < q; ++i) {
      if ((w.col[i] >> 16 & 0xFF) > 240) {
        w.pos[2 * (pi + k)] = w.pos[2 * i], w.pos[2 * (pi + k) + 1] = w.pos[2 * i + 1];
        w.col[pi + k] = w.col[i], w.dist[pi + k] = w.dist[i];
        ++k;
      }
    }
    used = q > 0 ? pi + k + 1 : 1;
  }
  // Growth from every seed, weighted by the prior.
  const int64_t cap = static_cast<int64_t>(W) * H;
  w.stack = static_cast<Pt*>(MMemAlloc(mem, static_cast<uint32_t>(cap * sizeof(Pt))));
  if (!w.stack || vfvideomskd_MaskCreate(mem, &w.visited, W, H) != VMSK_OK) return VMSK_ERR_NO_MEMORY;
  // Starting at 2 makes the first seed clear the newly created visited mask.
  int64_t marked = 2;
  for (int32_t s = 0; s < used; ++s) {
    if (marked > 1) vfvideomskd_MaskSet(&w.visited, 0);
    marked = 0;
    // The first third of the seeds grow at full strength, later ones ever weaker: with 12 seeds, f
    // is 256 up to s = 3 and falls to 3072 / 36 = 85 at s = 11.
    int64_t f = 256 * int64_t{used} / (3 * (s + 1));
    if (f > 256) f = 256;
    const uint32_t sc = w.col[s];
    int64_t top = 0;
    w.stack[top++] = Pt{w.pos[2 * s], w.pos[2 * s + 1]};
    while (top > 0) {
      const Pt pt = w.stack[--top];
      uint8_t* v = At(w.visited, pt.x, pt.y);
      // A pixel can be pushed by several neighbours before it is popped, so it is checked again
      // here.
      if (*v) continue;
      *v = 1;
      ++marked;
      uint8_t* o = At(*mask, pt.x, pt.y);
      const int32_t pr = *At(w.prior, pt.x, pt.y);
      // Growth stops at strong output, outside the prior and at the core, so a seed inside the
      // core ends at its own pixel.
      if (*o >= 220 || pr == 0 || pr == 255) continue;
      const uint8_t* q = w.yuv.ppu8Plane[0] + static_cast<intptr_t>(pt.y) * w.yuv.pi32Pitch[0] + 3 * pt.x;
      const int32_t d = static_cast<int32_t>(_GetDist_Opti(q[0], q[1], q[2], sc >> 16 & 0xFF, sc >> 8 & 0xFF, sc & 0xFF));
      // With prior 180 and distance 15, t is 180 * 240 / 200 = 216; f = 256 keeps 216 and f = 85
      // gives 71. A distance above 255 turns the value negative, which the next test rejects.
      const int64_t t = (int64_t{pr} * (255 - d)) / 200, val = (f * t) >> 8;
      // Seeds only ever raise the output, so where they overlap the strongest value stays.
      if (val < 64 || val < *o) continue;
      *o = static_cast<uint8_t>(val > 255 ? 255 : val);
      const Pt next[4] = {{pt.x, static_cast<int16_t>(pt.y + 1)}, {static_cast<int16_t>(pt.x - 1), pt.y},
                          {static_cast<int16_t>(pt.x + 1), pt.y}, {pt.x, static_cast<int16_t>(pt.y - 1)}};
      for (const Pt& nx : next) {
        if (top + 1 > cap - 4) break;
        if (nx.x < 0 || nx.y < 0 || nx.x >= W || nx.y >= H || *At(w.visited, nx.x, nx.y)) continue;
        w.stack[top++] = nx;
      }
    }
  }
  // Closes small gaps between grown areas. If its copy cannot be allocated, the error is returned
  // although mask already holds the grown result.
  return vfvideomskd_MaskClose_Cross(mem, mask, 3);
}

}  // extern "C"
