// Still-image face matting.
#include "vmsk_facematting.h"

#include <string.h>

#include "vmsk_distance.h"
#include "vmsk_facefilter.h"
#include "vmsk_fill.h"
#include "vmsk_grabcut.h"
#include "vmsk_hist.h"
#include "vmsk_image.h"
#include "vmsk_initregion.h"
#include "vmsk_layout.h"
#include "vmsk_math.h"
#include "vmsk_morph.h"
#include "vmsk_region.h"
#include "vmsk_resample.h"
#include "vmsk_smooth.h"

namespace {

// Turns one BGR or YUYV picture and a face record into an 8-bit mask. The matting entry checks its
// arguments, builds a distance map from 16 or 95 points, seeds the mask with an initial region,
// and in mode 0 raises it by a probable-face ellipse. A graph cut then rewrites the mask in place,
// followed by smoothing, region filtering, hole filling and a closing. One Work object carries the
// scratch images and histograms through these steps. Soft values are added just before the
// closing, and only for YUYV in mode 0, because that step reads 255 and 0 as finished face and
// background labels.
constexpr int32_t kFar = 1 << 30;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Owns the scratch buffers of one call. The matting function returns early at many points, and the
// destructor is what frees the buffers there, so a new buffer needs a line in it too.
struct Work {
  MMemMgr mem;
  MyImg* copy = nullptr;
  MyImg* prior = nullptr;
  MyImg* dist = nullptr;
  MyImg* probable = nullptr;
  MyImg* disc = nullptr;
  InteriorImg yuv{};
  ColorHist fore{}, back{};
  ~Work() {
    vfvideomskd_ReleaseImg(mem, &copy);
    vfvideomskd_ReleaseImg(mem, &prior);
    vfvideomskd_ReleaseImg(mem, &dist);
    vfvideomskd_ReleaseImg(mem, &probable);
    vfvideomskd_ReleaseImg(mem, &disc);
    vfvideomskd_ImgRelease(mem, &yuv);
    vfvideomskd_HistRelease(mem, &fore);
    vfvideomskd_HistRelease(mem, &back);
  }
};

void ClearImg(MyImg* m) { memset(m->data, 0, static_cast<size_t>(m->size)); }

// City-block distance to the prior's boundary (values above 100 inside),
// negative inside.
void PriorDistance(const MyImg& prior, MyImg* dist) {
  const int32_t W = prior.width, H = prior.height;
  auto P = [&](int32_t x, int32_t y) { return vmsk::Row(prior, y)[x]; };
  auto D = [&](int32_t x, int32_t y) -> int32_t& { return vmsk::Row32(*dist, y)[x]; };
  // kFar means "no distance yet". At 1 << 30 it leaves room in 32 bits for both the + 1 of the
  // sweeps and the final negation. A prior without edge pixels keeps this magnitude everywhere.
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) D(x, y) = kFar;
  }
  // Seeds are inside pixels with at least one of their eight neighbours outside. The outermost
  // rows and columns are left out so that the 3x3 reads stay within the image.
  for (int32_t y = 1; y < H - 1; ++y) {
    for (int32_t x = 1; x < W - 1; ++x) {
      if (P(x, y) <= 100) continue;
      bool edge = false;
      for (int32_t dy = -1; dy <= 1 && !edge; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) edge = edge || ((dx || dy) && P(x + dx, y + dy) <= 100);
      }
      if (edge) D(x, y) = 0;
    }
  }
  // Takes over a neighbour's distance plus one if that is shorter. Neighbours off the image count
  // as kFar and so pass nothing on.
  auto relax = [&](int32_t x, int32_t y, int32_t nx, int32_t ny) {
    const int32_t n = (nx < 0 || ny < 0 || nx >= W || ny >= H) ? kFar : D(nx, ny);
    if (n < kFar && n + 1 < D(x, y)) D(x, y) = n + 1;
  };
  // Downward sweep: each row takes from the row above, then spreads both ways, since one direction
  // alone would miss seeds on the other side. The upward sweep below does the same for seeds
  // further down.
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) relax(x, y, x, y - 1), relax(x, y, x - 1, y);
    for (int32_t x = W - 1; x >= 0; --x) relax(x, y, x, y - 1), relax(x, y, x + 1, y);
  }
  for (int32_t y = H - 1; y >= 0; --y) {
    for (int32_t x = 0; x < W; ++x) relax(x, y, x, y + 1), relax(x, y, x - 1, y);
    for (int32_t x = W - 1; x >= 0; --x) relax(x, y, x, y + 1), relax(x, y, x + 1, y);
  }
  // The sweeps work on unsigned distances, so the sign comes last. Two steps from the edge, an
  // inside pixel goes from 2 to -2 while an outside one stays 2; edge pixels stay 0.
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      if (P(x, y) > 100) D(x, y) = -D(x, y);
    }
  }
}

// Ellipse for a face without usable points: e[0] and e[2] end one axis, e[1] ends the other half
// axis. Rolls near 0 or 180 put the first axis across the width, the rest along the height. An
// upright rectangle (30, 35, 90, 103) gives (36, 69), (60, 116) and (84, 69), narrower than the
// rectangle but reaching below it.
void RectEllipse(const FaceRec& f, Point* e) {
  const int32_t L = f.rtFace.left, T = f.rtFace.top, R = f.rtFace.right, B = f.rtFace.bottom;
  const int32_t w = R - L, h = B - T, a = f.lAngle;
  if (a <= 45 || (a >= 136 && a <= 224) || a >= 316) {
    e[0] = Point{L + w / 10, (T + B) / 2};
    e[1] = Point{(L + R) / 2, B + h / 5};
    e[2] = Point{R - w / 10, (T + B) / 2};
  } else {
    e[0] = Point{(L + R) / 2, B - h / 10};
    e[1] = Point{R + w / 5, (T + B) / 2};
    e[2] = Point{(L + R) / 2, T + h / 10};
  }
}

// Widens the line p[0] to p[1] by a third at each end and moves it a quarter of the way towards
// the midpoint of p[2] and p[3]; e[1] lies 1.2 times that midpoint distance beyond it. For (40,
// 50), (70, 50), (45, 90), (65, 90) the result is e[0] = (30, 60), e[2] = (80, 60), e[1] = (55,
// 138).
void FourPointEllipse(const Point* p, Point* e) {
  const Point m01{(p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2};
  const Point m23{(p[2].x + p[3].x) / 2, (p[2].y + p[3].y) / 2};
  const int32_t dx = m23.x - m01.x, dy = m23.y - m01.y;
  e[0] = Point{p[0].x + (p[0].x - p[1].x) / 3 + dx / 4, p[0].y + (p[0].y - p[1].y) / 3 + dy / 4};
  e[2] = Point{p[1].x + (p[1].x - p[0].x) / 3 + dx / 4, p[1].y + (p[1].y - p[0].y) / 3 + dy / 4};
  e[1] = Point{static_cast<int32_t>(m23.x + 1.2 * dx), static_cast<int32_t>(m23.y + 1.2 * dy)};
}

// Disc above the eyes: centre and radius by the point layout.
void SoftDisc(const FaceRec& f, Point* c, int32_t* r) {
  const Point* p = f.pptPoints;
  const int32_t L = f.rtFace.left, T = f.rtFace.top, R = f.rtFace.right, B = f.rtFace.bottom;
  const int32_t w = R - L, h = B - T, a = f.lAngle;
  auto dist = [](Point u, Point v) {
    return FSQRT(static_cast<float>((u.x - v.x) * (u.x - v.x) + (u.y - v.y) * (u.y - v.y)));
  };
  *c = Point{0, 0};
  *r = 0;
  if (p && f.lPtsNum == 95) {
    *c = Point{(p[39].x + p[45].x + p[51].x + p[57].x) / 4, (p[39].y + p[45].y + p[51].y + p[57].y) / 4};
    *r = static_cast<int32_t>(0.6 * dist(p[18], p[0]));
  } else if (p && f.lPtsNum == 16) {
    *c = Point{(p[0].x + p[3].x + p[4].x + p[7].x) / 4, (p[0].y + p[3].y + p[4].y + p[7].y) / 4};
    *r = static_cast<int32_t>(0.65 * dist(p[12], p[13]));
  } else if (p && f.lPtsNum == 4) {
    *c = Point{(p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2};
    *r = static_cast<int32_t>(0.8 * dist(p[1], p[0]));
  } else if (!p || f.lPtsNum == 0) {
    *r = static_cast<int32_t>(0.22 * (w + h));
    // Without points the centre sits 0.4 of the way in from the side that the roll makes the top
    // of the face: top, left, bottom or right. Rectangle (30, 35, 90, 103) at roll 0 gives centre
    // (60, 62) and radius 28.
    if (a < 45 || a > 315) {
      *c = Point{(L + R) / 2, static_cast<int32_t>(T + 0.4 * h)};
    } else if (a <= 134) {
      *c = Point{static_cast<int32_t>(L + 0.4 * w), (T + B) / 2};
    } else if (a <= 224) {
      *c = Point{(L + R) / 2, static_cast<int32_t>(B - 0.4 * h)};
    } else {
      *c = Point{static_cast<int32_t>(R - 0.4 * w), (T + B) / 2};
    }
  }
}

// Soft alpha from the face colour histogram in the half disc above the eyes.
int32_t SoftStep(Work& w, const InteriorImg* img, const FaceRec& f, MyImg* mask) {
  const int32_t W = mask->width, H = mask->height, a = f.lAngle;
  Point c;
  int32_t r;
  SoftDisc(f, &c, &r);
  int32_t y0, y1, x0, x1;  // inclusive bounds
  // Only rolls within about 15 degrees of a quarter turn get a half disc, cut on the forehead side
  // of the centre. Any other roll returns VMSK_OK and leaves the mask binary.
  if (a < 15 || a >= 346) {
    y0 = c.y - r, y1 = c.y - 1, x0 = c.x - r, x1 = c.x + r - 1;
  } else if (a >= 76 && a <= 104) {
    y0 = c.y - r, y1 = c.y + r - 1, x0 = c.x - r, x1 = c.x - 1;
  } else if (a >= 166 && a <= 194) {
    y0 = c.y, y1 = c.y + r - 1, x0 = c.x - r, x1 = c.x + r - 1;
  } else if (a >= 256 && a <= 284) {
    y0 = c.y - r, y1 = c.y + r - 1, x0 = c.x, x1 = c.x + r - 1;
  } else {
    return VMSK_OK;
  }
  // The disc may reach past the picture; the clamped bounds keep the row and column indices below
  // valid.
  y0 = Clamp(y0, 0, H - 1), y1 = Clamp(y1, 0, H - 1), x0 = Clamp(x0, 0, W - 1), x1 = Clamp(x1, 0, W - 1);
  w.disc = vfvideomskd_CreateImg(w.mem, W, H, 8, 1);
  if (!w.disc) return VMSK_ERR_NO_MEMORY;
  ClearImg(w.disc);
  const int64_t r2 = static_cast<int64_t>(r) * r;
  for (int32_t y = y0; y <= y1; ++y) {
    for (int32_t x = x0; x <= x1; ++x) {
      const int64_t dx = x - c.x, dy = y - c.y;
      if (dx * dx + dy * dy <= r2) vmsk::Row(*w.disc, y)[x] = 255;
    }
  }
  // The bin counts must be set before the histograms are created, and must match the shifts in the
  // lookup below: 4 luma bins (>> 6) and 16 for each chroma (>> 4).
  w.fore.lBins[0] = w.back.lBins[0] = 4;
  w.fore.lBins[1] = w.back.lBins[1] = 16;
  w.fore.lBins[2] = w.back.lBins[2] = 16;
  int32_t rc = vfvideomskd_HistCreate(w.mem, &w.fore);
  if (rc == VMSK_OK) rc = vfvideomskd_HistCreate(w.mem, &w.back);
  if (rc == VMSK_OK) rc = vfvideomskd_Hist_YUYV_TriLinear(img, mask, 255, 0, &w.fore, &w.back);
  if (rc != VMSK_OK) return rc;
  const int64_t P = w.fore.lTotal;
  // No face pixels were counted, so there is nothing to scale by and the division below would be
  // by zero.
  if (P == 0) return VMSK_OK;
  for (int32_t y = y0; y <= y1; ++y) {
    const uint8_t* px = img->ppu8Plane[0] + static_cast<intptr_t>(y) * img->pi32Pitch[0];
    uint8_t* m = vmsk::Row(*mask, y);
    const uint8_t* d = vmsk::Row(*w.disc, y);
    // Starts on an even column because two YUYV pixels share one U and one V. The last column of
    // an odd width has no partner and is skipped.
    for (int32_t x = x0 & ~1; x <= x1 && x + 1 < W; x += 2) {
      if ((m[x] == 255 && m[x + 1] == 255) || (d[x] != 255 && d[x + 1] != 255)) continue;
      const uint8_t* q = px + 2 * x;
      for (int32_t k = 0; k < 2; ++k) {
        // Pixels already at full face value are kept, so the step only changes pixels the cut did
        // not label as face.
        if (m[x + k] >= 255 || d[x + k] != 255) continue;
        const int64_t counter = w.fore.plHist[(q[2 * k] >> 6) * 256 + (q[1] >> 4) * 16 + (q[3] >> 4)];
        // Alpha is the bin's share of the whole face histogram, not of its largest bin: a colour
        // holding a fifth of the total gets 51.
        const int64_t v = counter * 255 / P;
        m[x + k] = static_cast<uint8_t>(v > 255 ? 255 : (v < 0 ? 0 : v));
      }
    }
  }
  return VMSK_OK;
}

}  // namespace

extern "C" {

int32_t CircleBy16Pts(const Point* p, Point* centre, int32_t* radius) {
  if (!p || !centre || !radius) return VMSK_ERR_NULL;
  const Point m1{(p[8].x + p[9].x + p[10].x + p[11].x) / 4, (p[8].y + p[9].y + p[10].y + p[11].y) / 4};
  const Point m0{(p[0].x + p[3].x + p[4].x + p[7].x) / 4, (p[0].y + p[3].y + p[4].y + p[7].y) / 4};
  const int32_t dx = m1.x - m0.x, dy = m1.y - m0.y;
  // The + 1 keeps the divisor nonzero when both means coincide; the centre is then m1 itself. With
  // means (50, 40) and (50, 90), n is 51 and the centre (50, 215).
  const int32_t n = LSQRT(dx * dx + dy * dy) + 1;
  *centre = Point{m1.x + (dx * 128) / n, m1.y + (dy * 128) / n};
  *radius = 128;
  return VMSK_OK;
}

int32_t EllipseBy16Pts(const Point* p, Point* e, float a, float b) {
  if (!p || !e) return VMSK_ERR_NULL;
  const int32_t ux = p[13].x - p[12].x, uy = p[13].y - p[12].y;
  const int32_t n = LSQRT(ux * ux + uy * uy);
  if (n == 0) return VMSK_ERR_BAD_VALUE;
  const int32_t cx = (p[3].x + p[4].x + p[15].x) / 3, cy = (p[3].y + p[4].y + p[15].y) / 3;
  const int32_t mx = (p[12].x + p[13].x) / 2, my = (p[12].y + p[13].y) / 2;
  // t is how far the centre lies off the midpoint of p[12] and p[13], measured along their line.
  // Taking it back out puts (ex, ey) on their perpendicular bisector. With p[12] = (40, 80), p[13]
  // = (80, 80) and centre (70, 50), t is 10 and the new centre (60, 50).
  const int32_t t = (ux * (cx - mx) + uy * (cy - my)) / n;
  const int32_t ex = cx + (-t * ux) / n, ey = cy + (-t * uy) / n;
  const float ka = 0.5f * (1 + a);
  e[0] = Point{static_cast<int32_t>(ex + ka * ux), static_cast<int32_t>(ey + ka * uy)};
  e[2] = Point{static_cast<int32_t>(ex - ka * ux), static_cast<int32_t>(ey - ka * uy)};
  const int32_t el = LSQRT((ex - p[14].x) * (ex - p[14].x) + (ey - p[14].y) * (ey - p[14].y));
  // The offset is the p[12] to p[13] direction turned by a quarter, so swapping those two points
  // flips the side on which e[1] falls. Its length is the distance to p[14], stretched by 1 + b.
  e[1] = Point{static_cast<int32_t>(ex + (1 + b) * ((p[12].y - p[13].y) * el) / n),
               static_cast<int32_t>(ey + (1 + b) * (ux * el) / n)};
  return VMSK_OK;
}

int32_t vfvideomskd_Facematting_Img(MMemMgr mem, const InteriorImg* img, const FaceRec* face,
                                    MyImg* mask, int32_t mode) {
  if (!img || !face || !mask || !mask->data) return VMSK_ERR_NULL;
  const uint32_t code = img->u32PixelFormat;
  if (code != VMSK_BGR && code != VMSK_YUYV) return VMSK_ERR_IMAGE_CODE;
  if (!vmsk::FrameReadable(img)) return VMSK_ERR_BAD_VALUE;
  if (!vmsk::IsByteImage(mask) || mask->channels != 1 || mask->width != img->i32Width ||
      mask->height != img->i32Height || mask->width < 3 || mask->height < 3) {
    return VMSK_ERR_BAD_VALUE;
  }
  const int32_t W = mask->width, H = mask->height, n = face->lPtsNum;
  // Only these three counts read the points; with other counts the main path falls back to the
  // rectangle.
  if ((n == 4 || n == 16 || n == 95) && !face->pptPoints) return VMSK_ERR_NULL;
  // Later steps must use this adjusted copy rather than the caller's record, so that extreme
  // rectangle corners do not overflow the arithmetic on them.
  const FaceRec near = vmsk::NearFace(*face, W, H);
  face = &near;
  ClearImg(mask);
  Work w{mem};
  w.copy = vfvideomskd_CreateImg(mem, W, H, 32, 1);
  w.prior = vfvideomskd_CreateImg(mem, W, H, 8, 1);
  w.dist = vfvideomskd_CreateImg(mem, W, H, 32, 1);
  w.probable = vfvideomskd_CreateImg(mem, W, H, 8, 1);
  if (!w.copy || !w.prior || !w.dist || !w.probable) return VMSK_ERR_NO_MEMORY;
  ClearImg(w.prior);
  // Without 16 or 95 points nothing fills this map, and the graph cut receives zero distances
  // throughout.
  ClearImg(w.dist);
  ClearImg(w.probable);
  const int32_t pointMode = n == 16 ? 1 : (n == 95 ? 2 : 0);

  Point pts16[16];
  const bool shapePoints = n == 16 || n == 95;
  if (shapePoints) {
    if (n == 95) {
      const int32_t rc = vfvideomskd_Trans95ptsTo16pts(face->pptPoints, pts16, W, H);
      if (rc != VMSK_OK) return rc;
    } else {
      memcpy(pts16, face->pptPoints, sizeof(pts16));
    }
    Point centre, e[3];
    int32_t radius;
    CircleBy16Pts(pts16, &centre, &radius);
    int32_t rc = EllipseBy16Pts(pts16, e, 0.2f, 0.2f);
    if (rc != VMSK_OK) return rc;
    // Circle and ellipse are drawn into one image, so the distance runs to the outline of their
    // union. The fill value must stay above the 100 that PriorDistance takes as inside.
    vfvideomskd_FillCircle(w.prior, &centre, radius, 200);
    vfvideomskd_FillEllipse(w.prior, e, 200);
    PriorDistance(*w.prior, w.dist);
  }

  int32_t rc;
  if (code == VMSK_BGR) {
    // The initial region is built from YUV data, so BGR is converted first. The graph cut further
    // down still gets the original picture.
    rc = vfvideomskd_ImgCreate(mem, &w.yuv, VMSK_YUV444, W, H);
    if (rc == VMSK_OK) rc = vfvideomskd_ImgTrans(img, &w.yuv);
    if (rc == VMSK_OK) rc = vfvideomskd_Init_Face_Rgn(mem, &w.yuv, face, mask);
    vfvideomskd_ImgRelease(mem, &w.yuv);
  } else {
    rc = vfvideomskd_Init_Face_Rgn(mem, img, face, mask);
  }
  if (rc != VMSK_OK) return rc;

  if (mode == 0) {
    Point e[3];
    uint8_t value = 100;
    if (shapePoints) {
      rc = EllipseBy16Pts(pts16, e, 0.008f, 0.01f);
      if (rc != VMSK_OK) return rc;
    } else if (n == 4) {
      FourPointEllipse(face->pptPoints, e);
    } else {
      RectEllipse(*face, e);
      value = 50;
    }
    // Point-based ellipses are drawn at 100, the rectangle's at 50. Merging by maximum means the
    // ellipse can only raise a mask value: 0 becomes 100, while 200 would stay.
    vfvideomskd_FillEllipse(w.probable, e, value);
    for (int32_t y = 0; y < H; ++y) {
      uint8_t* m = vmsk::Row(*mask, y);
      const uint8_t* p = vmsk::Row(*w.probable, y);
      for (int32_t x = 0; x < W; ++x) {
        if (p[x] > m[x]) m[x] = p[x];
      }
    }
  }

  rc = vfvideomskd_Grabcuts_Img(mem, img, mask, mask, w.dist);
  if (rc == VMSK_OK) rc = vfvideomskd_SmoothBinaryImg(mem, mask, 2, 1, 100, 130);
  if (rc == VMSK_OK) rc = vfvideomskd_Region_Filter(mem, mask, 1, pointMode, face);
  if (rc != VMSK_OK) return rc;
  // Hole filling runs on a 32-bit copy, so the mask is widened for it and narrowed again
  // afterwards.
  vfvideomskd_U1to_I32(mask, w.copy);
  rc = vfvideomskd_Region_Filling(mem, w.copy, 0);
  if (rc != VMSK_OK) return rc;
  vfvideomskd_I32to_U1(w.copy, mask);
  if (mode == 0 && code == VMSK_YUYV) {
    rc = SoftStep(w, img, *face, mask);
    if (rc != VMSK_OK) return rc;
  }
  return vfvideomskd_CloseOperation3(mem, mask, 1);
}

}  // extern "C"
