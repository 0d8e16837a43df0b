// Nose and mouth locator: nose and mouth cascades searched in regions derived from
// the eye centres, then the mouth centre and corners on dark-line maps of the lips.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "vf_imgproc.h"
#include "vmfb_blocks.h"
#include "vmfb_locate.h"

namespace {

using vmfb::PassBlocks;
using vmfb::Row;

int32_t Round(double v) { return static_cast<int32_t>(v + 0.5); }
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

struct EyeGeometry {
  int32_t dx, dy, D, mx, my;
};

EyeGeometry EyesOf(const VmfbFeaturePoints* p) {
  EyeGeometry g;
  g.dx = p->pt[7].x - p->pt[0].x;
  g.dy = p->pt[7].y - p->pt[0].y;
  g.D = static_cast<int32_t>(sqrt(double(g.dx) * g.dx + double(g.dy) * g.dy));
  g.mx = (p->pt[0].x + p->pt[7].x) / 2;
  g.my = (p->pt[0].y + p->pt[7].y) / 2;
  return g;
}

// Copies box (l, t, r, b) of the crop through a manager sized for the copy and
// resizes it (nearest neighbour) into an image of its own on the heap; null when the
// box is empty or memory is short. Released with vfReleaseImage.
VfImage* CopyResized(MMemMgr h, const VfImage* crop, const int32_t* box, int32_t rw, int32_t rh) {
  const int32_t w = box[2] - box[0] + 1, hh = box[3] - box[1] + 1;
  if (w < 1 || hh < 1 || rw < 1 || rh < 1) return nullptr;
  VfMemManager* mgr = TWISTKIT_vfCreateMemManager(int32_t(vmfb::ImageBytes(w, hh, 8, 1)), h);
  if (!mgr) return nullptr;
  VfImage* out = nullptr;
  {
    PassBlocks blocks(mgr);
    VfImage* roi = TWISTKIT_vfGetImageROI(crop, box, mgr);
    blocks.Keep(roi);
    if (roi) {
      out = TWISTKIT_ecl_vfCreateImage({rw, rh}, 8, 1, h);
      if (out) vfResize(h, roi, out, 0);
    }
  }
  TWISTKIT_vfDestroyMemManager(&mgr);
  return out;
}

// Runs a cascade on the resized box; rect receives the first hit.
int32_t SearchBox(MMemMgr h, const VfImage* crop, const int32_t* box, double k, VfHidCascade* c,
                  int32_t mode, int32_t* rect) {
  VfImage* img = vmfb_RegionImage(h, crop, box, k);
  if (!img) return 0;
  int32_t rects[8] = {};
  const int32_t n = vmfb_SearchHaarObjects(h, img, nullptr, c, rects, mode);
  vfReleaseImage(&img, h);
  if (n != 0) memcpy(rect, rects, 4 * sizeof(int32_t));
  return n;
}

// Centre of the non-zero pixels of a 0/255 map; false when it has none.
bool MeanOfSet(const VfImage* m, int32_t* mx, int32_t* my) {
  int64_t sx = 0, sy = 0, n = 0;
  for (int32_t y = 0; y < m->height; ++y) {
    const uint8_t* r = Row(m, y);
    for (int32_t x = 0; x < m->width; ++x)
      if (r[x]) {
        sx += x;
        sy += y;
        ++n;
      }
  }
  if (!n) return false;
  *mx = int32_t(sx / n);
  *my = int32_t(sy / n);
  return true;
}

// Box of the crop resized to about 20 rows, with its dark-line map binarised.
struct LipMap {
  VfImage* map = nullptr;
  double k = 1.0;
};

LipMap MakeLipMap(MMemMgr h, PassBlocks& blocks, VfMemManager* mgr, const VfImage* crop,
                  const int32_t* box, int32_t half_band, bool erode) {
  LipMap out;
  const int32_t bw = box[2] - box[0] + 1, bh = box[3] - box[1] + 1;
  if (bw < 1 || bh < 1) return out;
  out.k = bh / 20.0;
  const int32_t rw = int32_t(bw / out.k), rh = int32_t(bh / out.k);
  VfImage* roi = TWISTKIT_vfGetImageROI(crop, box, mgr);
  blocks.Keep(roi);
  VfImage* small = blocks.Image(rw, rh, 8, 1);
  VfImage* line = blocks.Image(rw, rh, 8, 1);
  VfImage* map = blocks.Image(rw, rh, 8, 1);
  if (!roi || !small || !line || !map) return out;
  vfResize(h, roi, small, 0);
  if (erode) {
    VfImage* eroded = blocks.Image(rw, rh, 8, 1);
    VfStructuringElement* se = TWISTKIT_vfCreateStructuringElementEx(h, 1, 3, 0, 1, VF_SHAPE_RECT, nullptr);
    if (!eroded || !se) {
      TWISTKIT_vfReleaseStructuringElement(&se, h);
      return out;
    }
    TWISTKIT_vfErode(h, small, eroded, se, 1);
    TWISTKIT_vfReleaseStructuringElement(&se, h);
    small = eroded;
  }
  vmfb_DarkLineMap(small, line, mgr, half_band);
  vmfb_BinarizeBrightest(line, map, mgr);
  out.map = map;
  return out;
}

uint8_t At(const VfImage* m, int32_t x, int32_t y) { return Row(m, y)[x]; }

// Seed next to the guess: columns outward from gx, in each rows gy, gy + 1, gy - 1, ...
bool FindSeed(const VfImage* m, int32_t gx, int32_t gy, int32_t* sx, int32_t* sy) {
  const int32_t W = m->width, H = m->height;
  auto column = [&](int32_t c) {
    for (int32_t i = 0; i < H / 2; ++i) {
      const int32_t rows[2] = {gy + i, gy - i};
      for (int32_t r : rows)
        if (r >= 0 && r < H && At(m, c, r)) {
          *sx = c;
          *sy = r;
          return true;
        }
    }
    return false;
  };
  for (int32_t s = 0; s < W / 3; ++s) {
    if (gx + s < W && column(gx + s)) return true;
    if (gx - s > 0 && column(gx - s)) return true;
  }
  return false;
}

// Follows the lip line from the seed outward (dir -1 left, +1 right); the corner is
// the last column reached at the mean row of the line there.
void TraceCorner(const VfImage* m, int32_t sx, int32_t sy, int32_t dir, int32_t* cx, int32_t* cy) {
  const int32_t W = m->width, H = m->height;
  int32_t top = sy, bottom = sy;
  while (top > 0 && At(m, sx, top - 1)) --top;
  while (bottom < H - 1 && At(m, sx, bottom + 1)) ++bottom;
  int32_t c = sx;
  for (;;) {
    for (;;) {
      const int32_t n = c + dir;
      if (n < 0 || n >= W) break;
      bool any = false;
      for (int32_t r = top; r <= bottom && !any; ++r) any = At(m, n, r) != 0;
      if (!any) break;
      c = n;
    }
    bool grown = false;
    while (top > 0 && At(m, c, top - 1)) {
      --top;
      grown = true;
    }
    while (bottom < H - 1 && At(m, c, bottom + 1)) {
      ++bottom;
      grown = true;
    }
    if (!grown) break;
  }
  int64_t sum = 0, n = 0;
  for (int32_t r = top; r <= bottom; ++r)
    if (At(m, c, r)) {
      sum += r;
      ++n;
    }
  *cx = c;
  *cy = n ? int32_t(sum / n) : sy;
}

void ClampBox(int32_t* b, int32_t Wc, int32_t Hc) {
  if (b[0] < 0) b[0] = 0;
  if (b[1] < 0) b[1] = 0;
  if (b[2] > Wc - 1) b[2] = Wc - 1;
  if (b[3] > Hc - 1) b[3] = Hc - 1;
}

uint32_t LipPassBytes(int32_t bw, int32_t bh, bool erode) {
  if (bw < 1 || bh < 1) return 0;
  const double k = bh / 20.0;
  const int32_t rw = int32_t(bw / k), rh = int32_t(bh / k);
  const uint32_t small = vmfb::ImageBytes(rw, rh, 8, 1);
  return vmfb::ImageBytes(bw, bh, 8, 1) + small * (erode ? 4 : 3) +
         vmfb::Grain(uint64_t(rw) * rh * 2) + vmfb::Grain(uint64_t(rw + 1) * (rh + 1) * 4);
}

}  // namespace

extern "C" {

void vmfb_DarkLineMap(const VfImage* src, VfImage* dst, VfMemManager* mgr, int32_t b) {
  if (!src || !dst) return;
  const int32_t W = src->width, H = src->height;
  if (dst->width != W || dst->height != H) return;
  PassBlocks blocks(mgr);
  if (W > 4 && H > 2 * b && b > 0) {
    int16_t* resp = blocks.Array<int16_t>(int64_t(W) * H);
    int32_t* sum = blocks.Array<int32_t>(int64_t(W + 1) * (H + 1));
    if (!resp || !sum) return;
    ivfIntegralImage_8u32s_C1R(src->imageData, src->widthStep, sum, (W + 1) * 4, nullptr, 0, W, H);
    auto S = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
      const int32_t* a = sum + int64_t(y0) * (W + 1);
      const int32_t* c = sum + int64_t(y1) * (W + 1);
      return c[x1] - c[x0] - a[x1] + a[x0];
    };
    const int32_t t = b / 3;
    int32_t largest = 0;
    for (int32_t y = b; y <= H - b - 1; ++y)
      for (int32_t x = 2; x <= W - 3; ++x) {
        const int32_t A = S(x - 2, x + 2, y - b, y - t);
        const int32_t M = S(x - 2, x + 2, y - t, y + t);
        const int32_t B = S(x - 2, x + 2, y + t, y + b);
        const int16_t r = static_cast<int16_t>(2 * ((A < B ? A : B) - M));
        if (r > 0) {
          resp[int64_t(y) * W + x] = r;
          if (r > largest) largest = r;
        }
      }
    for (int32_t y = 0; y < H; ++y) {
      uint8_t* d = Row(dst, y);
      for (int32_t x = 0; x < W; ++x)
        d[x] = uint8_t(Clamp(resp[int64_t(y) * W + x] * 255 / (largest + 1), 0, 255));
    }
    return;
  }
  const int32_t y1 = (3 * H / 4 > 1 ? 3 * H / 4 : 1), x1 = (3 * W / 4 > 1 ? 3 * W / 4 : 1);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* d = Row(dst, y);
    for (int32_t x = 0; x < W; ++x) d[x] = (y >= H / 4 && y < y1 && x >= W / 4 && x < x1) ? 255 : 0;
  }
}

void vmfb_BinarizeBrightest(const VfImage* src, VfImage* dst, VfMemManager*) {
  if (!src || !dst) return;
  int32_t hist[256] = {};
  for (int32_t y = 0; y < src->height; ++y) {
    const uint8_t* r = Row(src, y);
    for (int32_t x = 0; x < src->width; ++x) ++hist[r[x]];
  }
  const int32_t target = int32_t(0.9 * dst->width * dst->height);
  int32_t level = -1;
  if (target >= 1) {
    int32_t cum = 0;
    for (level = 0; level < 255; ++level) {
      cum += hist[level];
      if (cum >= target) break;
    }
  }
  vfThreshold(src, dst, level, 255);
}

int32_t isValidMouth(const int32_t* M, int32_t nose_result, const VmfbFeaturePoints* p,
                     const VfImage* crop) {
  if (nose_result < 1) return 1;
  const int32_t n = p->pt[17].x + 1 - p->pt[16].x, a = 17 * n / 10;
  int32_t left = p->pt[15].x - 4 * a / 10, right = p->pt[15].x + 4 * a / 10;
  int32_t top = p->pt[15].y + 3 * n / 10;
  if (left < 0) left = 0;
  if (right > crop->width - 1) right = crop->width - 1;
  if (top > crop->height - 1) top = crop->height - 1;
  int32_t bottom = top + a / 2;
  if (bottom > crop->height - 1) bottom = crop->height - 1;
  const int32_t oh = (bottom < M[3] ? bottom : M[3]) - (top > M[1] ? top : M[1]) + 1;
  const int32_t ow = (right < M[2] ? right : M[2]) - (left > M[0] ? left : M[0]) + 1;
  // Disjoint boxes share nothing, whatever the signs of the two extents.
  const double overlap = (oh > 0 && ow > 0) ? double(oh) * ow : 0.0;
  const double area = double(right - left + 1) * (bottom - top + 1);
  return overlap >= 0.4 * area ? 1 : 0;
}

void vmfb_NoseRegion(const VmfbFeaturePoints* p, int32_t Wc, int32_t Hc, int32_t* nose, double* k) {
  // A box on the perpendicular below the eye midpoint.
  const EyeGeometry g = EyesOf(p);
  const double D = g.D;
  const double theta = g.dy == 0 ? M_PI / 2 : atan(double(abs(g.dx)) / abs(g.dy));
  const double c = cos(theta), s = sin(theta);
  int32_t xa, xb;
  if (g.dy < 0) {
    xa = Round(g.mx + 0.2 * c * D);
    xb = Round(g.mx + 1.1 * c * D);
  } else {
    xa = Round(g.mx - 0.2 * c * D);
    xb = Round(g.mx - 1.1 * c * D);
  }
  const double ya = Round(g.my + 0.2 * s * D), yb = Round(g.my + 1.1 * s * D);
  const double hw = 0.5 * s * D, hh = 0.5 * c * D;
  const int32_t lo = g.dy < 0 ? xa : xb, hi = g.dy < 0 ? xb : xa;
  nose[0] = Round(lo - hw);
  nose[1] = Round(ya - hh);
  nose[2] = Round(hi + hw);
  nose[3] = Round(yb + hh);
  ClampBox(nose, Wc, Hc);
  *k = (nose[2] - nose[0] + 1) / 36.0;
}

void vmfb_MouthRegion(const VmfbFeaturePoints* p, int32_t Wc, int32_t Hc, int32_t d, int32_t* mouth,
                      double* k) {
  // The lower middle of the face.
  const EyeGeometry g = EyesOf(p);
  const int32_t Wr = Hc - d;
  mouth[0] = 3 * Wc / 20;
  mouth[2] = 17 * Wc / 20;
  mouth[1] = g.my + g.D / 2;
  if (mouth[1] >= 75 * Hc / 100) mouth[1] = Hc / 2;
  const int32_t by = Round(0.806 * Wr) + Round(0.875 * (Round(0.3 * Wc) / 2)) + Round(0.1 * Wr);
  mouth[3] = 18 * g.D / 10 + g.my;
  if (mouth[3] < by) mouth[3] = by;
  if (mouth[3] > Hc - 1) mouth[3] = Hc - 1;
  *k = (mouth[2] - mouth[0] + 1) / 54.0;
}

VfImage* vmfb_RegionImage(MMemMgr h, const VfImage* crop, const int32_t* box, double k) {
  const int32_t w = box[2] - box[0], hh = box[3] - box[1] + 1;
  if (!(k > 0)) return nullptr;
  return CopyResized(h, crop, box, Round((w + 1) / k), Round(hh / k));
}

int32_t vmfb_LocateNoseMouth(MMemMgr h, const VmfbFeatureModels* models, const VfImage* crop,
                             const VfImage*, VmfbFeaturePoints* p, int32_t d,
                             VmfbProgress progress, void* data, int32_t end) {
  if (!models || !crop || !p) return VMFB_INVALID_ARG;
  if (progress && progress(3 * end / 4, 0, data)) return VMFB_CANCELLED;
  const int32_t Wc = crop->width, Hc = crop->height;
  const EyeGeometry g = EyesOf(p);

  // Nose: a box on the perpendicular below the eye midpoint.
  VfHidCascade* cascade = vmfb_LoadHidCascade(h, models->nose);
  if (!cascade) return VMFB_NO_MEMORY;
  int32_t nose[4];
  double k;
  vmfb_NoseRegion(p, Wc, Hc, nose, &k);
  int32_t hit[4] = {};
  const int32_t nose_result = SearchBox(h, crop, nose, k, cascade, 2, hit);
  vmfb_vfReleaseHidHaarClassifierCascade(&cascade, h);
  VmfbPoint& P15 = p->pt[15];
  if (nose_result != 0) {
    P15.x = int32_t(((hit[0] + hit[2]) / 2.0 + 0.5) * k + nose[0]);
    P15.y = int32_t(((hit[1] + hit[3]) / 2 + 0.5) * k + nose[1]);
    p->pt[16] = {int32_t(hit[0] * k + nose[0]), P15.y};
    p->pt[17] = {int32_t(hit[2] * k + nose[0]), P15.y};
  } else {
    P15 = {g.mx, 8 * g.dx / 10 + g.my};
    p->pt[16] = {P15.x - g.dx / 10, P15.y};
    p->pt[17] = {P15.x + g.dx / 10, P15.y};
  }
  if (P15.y > Hc - 1) P15.y = Hc - 1;
  p->pt[16].y = p->pt[17].y = P15.y;
  if (p->pt[16].x < 0) p->pt[16].x = 0;
  if (p->pt[17].x > Wc - 1) p->pt[17].x = Wc - 1;

  // Mouth: the lower middle of the face.
  cascade = vmfb_LoadHidCascade(h, models->mouth);
  if (!cascade) return VMFB_NO_MEMORY;
  int32_t mouth[4];
  vmfb_MouthRegion(p, Wc, Hc, d, mouth, &k);
  const int32_t mouth_result = SearchBox(h, crop, mouth, k, cascade, 3, hit);
  vmfb_vfReleaseHidHaarClassifierCascade(&cascade, h);
  int32_t box[4] = {};
  if (mouth_result != 0) {
    p->pt[18] = {int32_t(((hit[0] + hit[2]) / 2 + 0.5) * k + mouth[0]),
                 int32_t(((hit[1] + hit[3]) / 2 + 0.5) * k + mouth[1])};
    box[0] = int32_t(mouth[0] + hit[0] * k);
    box[1] = int32_t(mouth[1] + hit[1] * k);
    box[2] = int32_t(mouth[0] + hit[2] * k);
    box[3] = int32_t(mouth[1] + hit[3] * k);
  }
  const VmfbPoint P0 = p->pt[0], P7 = p->pt[7];
  int32_t V;
  if (nose_result == 0) {
    V = 9 * g.D / 10;
  } else {
    const double d0 = hypot(double(P15.x - P0.x), double(P15.y - P0.y));
    const double d7 = hypot(double(P15.x - P7.x), double(P15.y - P7.y));
    V = int32_t(1.2 * (d0 + d7) / 2);
  }

  // Box of the lip search: the mouth hit widened, or the box expected below the nose.
  if (mouth_result < 1 || !isValidMouth(box, nose_result, p, crop)) {
    const int16_t n = int16_t(p->pt[17].x + 1 - p->pt[16].x);
    const int16_t a = int16_t(17 * n / 10);
    const int32_t t = 3 * n / 10;
    if (P15.y + t < Hc - 1) {
      box[1] = P15.y + t;
      box[3] = box[1] + a / 2;
    } else {
      box[3] = Hc - 1;
      box[1] = P15.y;
      if (P15.y >= Hc - 1) box[1] = t < Hc - 1 ? Hc - 1 - t : Hc - 1;
    }
    box[0] = P15.x - 4 * a / 10;
    box[2] = P15.x + 4 * a / 10;
  } else {
    const int16_t bw = int16_t(box[2] + 1 - box[0]), bh = int16_t(box[3] + 1 - box[1]);
    box[0] -= bw / 4;
    box[2] += bw / 4;
    box[1] -= 3 * bh / 20;
    box[3] += bh / 4;
    if (nose_result > 0 && box[1] < P15.y) {
      const int32_t height = box[3] - box[1] + 1;
      box[1] = P15.y + (p->pt[17].x + 1 - p->pt[16].x) / 5;
      box[3] = box[1] + height - 1;
    }
  }
  ClampBox(box, Wc, Hc);

  // One manager for both lip passes; the corner box is estimated at the crop centre.
  int32_t est[4] = {Wc / 2 - 6 * V / 10, Hc / 2 - 3 * V / 10, Wc / 2 + 6 * V / 10,
                    Hc / 2 + 4 * V / 10};
  ClampBox(est, Wc, Hc);
  const uint32_t b1 = LipPassBytes(box[2] - box[0] + 1, box[3] - box[1] + 1, false);
  const uint32_t b2 = LipPassBytes(est[2] - est[0] + 1, est[3] - est[1] + 1, true);
  VfMemManager* mgr = TWISTKIT_vfCreateMemManager(int32_t(b1 > b2 ? b1 : b2), h);
  if (!mgr) return VMFB_OK;
  PassBlocks blocks(mgr);

  // First lip pass: the mouth centre.
  LipMap lm = MakeLipMap(h, blocks, mgr, crop, box, 3, false);
  if (lm.map) {
    int32_t sx = 0, sy = 0;
    if (MeanOfSet(lm.map, &sx, &sy)) {
      p->pt[18] = {int32_t(sx * lm.k + box[0]), int32_t(sy * lm.k + box[1])};
    } else if (mouth_result == 0) {
      // No lip line and no mouth hit: the middle of the lip box.
      p->pt[18] = {(box[0] + box[2]) / 2, (box[1] + box[3]) / 2};
    }
  }
  blocks.Rewind();

  // Second lip pass: the corners, traced along the lip line from guesses.
  const VmfbPoint P18 = p->pt[18];
  int32_t cb[4] = {P18.x - 6 * V / 10, P18.y - 3 * V / 10, P18.x + 6 * V / 10, P18.y + 4 * V / 10};
  ClampBox(cb, Wc, Hc);
  lm = MakeLipMap(h, blocks, mgr, crop, cb, 6, true);
  if (lm.map) {
    const VfImage* m = lm.map;
    const int32_t Wm = m->width, Hm = m->height;
    int32_t cxm = 0, ym = 0;
    MeanOfSet(m, &cxm, &ym);
    const double k2 = lm.k;
    const int32_t xl = int32_t(P0.x + 0.15 * g.dx + 0.5 - g.dy + 0.5);
    const int32_t yl = Round(P0.y + 1.1 * g.dx);
    const int32_t xr = int32_t(P7.x - 0.15 * g.dx + 0.5 - g.dy + 0.5);
    const int32_t yr = Round(P7.y + 1.1 * g.dx);
    int32_t gxl = Clamp(int32_t((xl - cb[0]) / k2), 0, Wm / 3);
    int32_t gyl = int32_t((yl - cb[1]) / k2);
    int32_t gxr = Clamp(int32_t((xr - cb[0]) / k2), 2 * Wm / 3, Wm - 1);
    int32_t gyr = int32_t((yr - cb[1]) / k2);
    if (gyl < 1 || gyl >= Hm) gyl = Hm / 2;
    if (gyr < 1 || gyr >= Hm) gyr = Hm / 2;
    int32_t cxl = gxl, cyl = gyl, cxr = gxr, cyr = gyr, sx, sy;
    if (FindSeed(m, gxl, gyl, &sx, &sy)) TraceCorner(m, sx, sy, -1, &cxl, &cyl);
    if (FindSeed(m, gxr, gyr, &sx, &sy)) TraceCorner(m, sx, sy, +1, &cxr, &cyr);
    const int32_t lx = cxr - cxl, ly = cyr - cyl;
    const double denom = double(g.D) * int32_t(sqrt(double(lx) * lx + double(ly) * ly));
    if (denom > 0) {
      const double cm = fabs(double(lx) * g.dx + double(ly) * g.dy) / denom;
      if (cm <= 0.99) {
        if (abs(cyl - ym) > abs(cyr - ym)) {
          cxl = gxl;
          cyl = ym;
        } else {
          cxr = gxr;
          cyr = ym;
        }
      }
    }
    p->pt[8] = {int32_t(cxl * k2 + cb[0]), int32_t(cyl * k2 + cb[1])};
    p->pt[10] = {int32_t(cxr * k2 + cb[0]), int32_t(cyr * k2 + cb[1])};
  }
  blocks.Release();
  TWISTKIT_vfDestroyMemManager(&mgr);
  return VMFB_OK;
}

}  // extern "C"
