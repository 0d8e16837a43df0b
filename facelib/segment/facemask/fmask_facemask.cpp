// Face masks from face rectangles: seed mode and the skin-extractor modes.
#include "fmask_facemask.h"

#include <string.h>

#include "fmask_reduce.h"
#include "fmask_skinmask.h"
#include "rt31_image_check.h"
#include "rt31_types.h"
#include "vmsk_engine.h"
#include "vmsk_image.h"
#include "vmsk_skinextract.h"
#include "vmsk_videoextract.h"

// Fills a caller's mask from face rectangles in one of two ways, chosen by the flags once the
// entry has checked the image and mask. Seed mode clears the mask, then for one face after another
// shrinks a window of the frame, samples skin-coloured seeds on a grid, filters them and grows
// them by colour straight into the matching part of the mask. The faces share one set of work
// buffers and one mask, where the higher score wins. Extractor mode instead repacks the frame,
// rectangles, angles and outlines for the VSE engine, which gets the mask's own pixels as its
// output.
static_assert(sizeof(RT31FaceOutline) == 764, "outline records are indexed by 764 bytes");

namespace {

// Tied to the 760-byte point block in SeedMode, which holds 95 points of 8 bytes, and to the
// 764-byte outline record; change them together.
constexpr int32_t kMaxPoints = 95;

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
// Needs v of at least 0, which SeedFace ensures with Max: 13 with m = 8 gives 20 / 8 * 8 = 16.
int32_t RoundUp(int32_t v, int32_t m) { return (v + m - 1) / m * m; }
// Makes no bounds check, so callers clip first. Stepping by the pitch rather than the width lets a
// view into a larger mask use it too.
uint8_t* At(const ImgMask& m, int32_t x, int32_t y) { return m.pData + static_cast<intptr_t>(y) * m.lPitch + x; }

// Entry of the flood stack; 16 bits are enough because RT31GrowFaceMask refuses sides above 32767.
struct Pt {
  int16_t x, y;
};

// Buffers reused for all faces of one call. The destructor gives them back, so the many early
// returns of SeedFace and SeedMode need no clean-up of their own.
struct SeedWork {
  MMemMgr mem;
  int16_t* positions = nullptr;
  uint32_t* colours = nullptr;
  Point* points = nullptr;
  RT31_OFFSCREEN work{};
  ~SeedWork() {
    MMemFree(mem, positions);
    MMemFree(mem, colours);
    MMemFree(mem, points);
    RT31ImgRelease(mem, &work);
  }
};

// Drops the seeds on the eyes, the mouth and outside the face oval.
void ExcludeSeeds(MMemMgr mem, const Point* p, int32_t n, RT31SeedList* seeds) {
  int32_t minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
  for (int32_t i = 1; i < n; ++i) {
    minX = Min(minX, p[i].x), maxX = Max(maxX, p[i].x), minY = Min(minY, p[i].y), maxY = Max(maxY, p[i].y);
  }
  const int64_t w = static_cast<int64_t>(maxX) - minX + 1, h = static_cast<int64_t>(maxY) - minY + 1;
  // Exclusion is optional: if the outline's box is unusable or the mask cannot be created, the
  // seeds stay as they are.
  if (w < 1 || h < 1 || w > 32767 || h > 32767) return;
  ImgMask ex{};
  if (RT31MaskCreate(mem, &ex, static_cast<int32_t>(w), static_cast<int32_t>(h)) != RT31_OK) return;
  RT31MaskSet(&ex, 0);
  auto moved = [&](Point q) { return Point{q.x - minX, q.y - minY}; };
  // Builds a diamond from two end points, with the other two corners a quarter of their distance
  // off the midpoint, at right angles. For (10,20) and (30,20) the midpoint is (20,20) and the new
  // corners are (20,15) and (20,25).
  auto derived = [&](Point a, Point c2, Point* quad) {
    const Point c{(a.x + c2.x) / 2, (a.y + c2.y) / 2};
    quad[0] = a;
    quad[1] = Point{c.x + (c2.y - a.y) / 4, c.y + (a.x - c2.x) / 4};
    quad[2] = c2;
    quad[3] = Point{c.x + (a.y - c2.y) / 4, c.y + (c2.x - a.x) / 4};
  };
  Point quads[3][4];
  Point A, B, C;
  // The caller passes 16 or 95 points and nothing else; the fixed indices of the other branch
  // reach 84 and depend on that.
  if (n == 16) {
    derived(p[0], p[3], quads[0]);
    derived(p[4], p[7], quads[1]);
    for (int k = 0; k < 4; ++k) quads[2][k] = p[8 + k];
    A = p[12], B = p[13], C = p[15];
  } else {
    const int32_t idx[3][4] = {{39, 42, 45, 48}, {51, 54, 57, 60}, {75, 78, 81, 84}};
    for (int q = 0; q < 3; ++q) {
      for (int k = 0; k < 4; ++k) quads[q][k] = p[idx[q][k]];
    }
    A = p[3], B = p[15], C = Point{(p[67].x + p[70].x) / 2, (p[67].y + p[70].y) / 2};
  }
  for (auto& q : quads) {
    Point m[4];
    for (int k = 0; k < 4; ++k) m[k] = moved(q[k]);
    RT31FillQuadBox(&ex, m);
  }
  A = moved(A), B = moved(B), C = moved(C);
  const int64_t ra = int64_t{A.x - C.x} * (A.x - C.x) + int64_t{A.y - C.y} * (A.y - C.y);
  const int64_t rb = int64_t{B.x - C.x} * (B.x - C.x) + int64_t{B.y - C.y} * (B.y - C.y);
  const int64_t r2 = ra < rb ? ra : rb;
  if (r2 > 0) {
    // Integer ellipse around C whose squared half-axes are r2 across and 1.5 * r2 down. For r2 =
    // 100 the limit is 38400 and wx is 384, so dx = 10 is just inside and dx = 11 outside, while
    // dy reaches 12. The test on r2 above keeps the division from meeting zero.
    const int64_t limit = 256 * ((3 * r2) / 2), wx = limit / r2;
    for (int32_t y = 0; y < ex.lHeight; ++y) {
      for (int32_t x = 0; x < ex.lWidth; ++x) {
        const int64_t dx = x - C.x, dy = y - C.y;
        if (wx * dx * dx + 256 * dy * dy > limit) *At(ex, x, y) = 255;
      }
    }
  }
  int32_t kept = 0;
  for (int32_t i = 0; i < seeds->count; ++i) {
    const int32_t x = seeds->positions[2 * i] - minX, y = seeds->positions[2 * i + 1] - minY;
    // The bounds test must come before At. A seed beyond the box has no mark to look up and is
    // kept.
    if (x >= 0 && y >= 0 && x < ex.lWidth && y < ex.lHeight && *At(ex, x, y) != 0) continue;
    // Compacts in place: kept does not pass i, so no unread seed is overwritten.
    seeds->positions[2 * kept] = seeds->positions[2 * i];
    seeds->positions[2 * kept + 1] = seeds->positions[2 * i + 1];
    seeds->colours[kept++] = seeds->colours[i];
  }
  seeds->count = kept;
  RT31MaskRelease(mem, &ex);
}

// One face of seed mode; 0 also for a face that adds nothing.
int32_t SeedFace(SeedWork& w, const RT31_OFFSCREEN* image, Rect rect, int32_t angle, const RT31FaceOutline* outline,
                 int32_t sx, int32_t sy, ImgMask* mask, uint32_t* histogram) {
  MMemMgr mem = w.mem;
  // Caller rectangles far outside the frame are brought near it first: the
  // window is clamped to the frame anyway, and the widening must not overflow.
  const int32_t fx = image->lWidth, fy = image->lHeight;
  rect = Rect{Clamp(rect.left, -4 * fx, 4 * fx), Clamp(rect.top, -4 * fy, 4 * fy), Clamp(rect.right, -4 * fx, 4 * fx),
              Clamp(rect.bottom, -4 * fy, 4 * fy)};
  int32_t L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
  const int32_t fw = R - L, fh = B - T;
  // The larger margin, 10/32, follows the face's long axis, which lies across the frame at 90 and
  // 270 degrees. An upright face of 240 by 280 gains 30 pixels on either side and 87 above and
  // below.
  if (angle == 90 || angle == 270) {
    L -= (10 * fw) / 32, R += (10 * fw) / 32, T -= fh / 8, B += fh / 8;
  } else {
    L -= fw / 8, R += fw / 8, T -= (10 * fh) / 32, B += (10 * fh) / 32;
  }
  // The window shrinks inward to whole reduction cells: with sx = 8, a left edge of 13 becomes 16
  // and a right edge of 101 becomes 96, giving vw = 10. The even start on the next line keeps
  // pixel pairs that share chroma together.
  int32_t x0 = RoundUp(Max(L, 0), sx), y0 = RoundUp(Max(T, 0), sy);
  x0 += x0 & 1, y0 += y0 & 1;
  int32_t x1 = Min(R, image->lWidth) / sx * sx, y1 = Min(B, image->lHeight) / sy * sy;
  x1 -= x1 & 1, y1 -= y1 & 1;
  const int32_t vw = (x1 - x0) / sx, vh = (y1 - y0) / sy;
  // An empty window (a face outside the frame) adds nothing.
  if (x1 <= x0 || y1 <= y0 || vw < 1 || vh < 1) return 0;
  // Growth writes through a view that starts at this cell, so a window that does not fit the
  // caller's mask is skipped before the view is made.
  if (y0 / sy + vh > mask->lHeight || x0 / sx + vw > mask->lWidth) return 0;
  RT31_OFFSCREEN view = *image;
  int32_t rc = RT31ImgOffset(&view, x0, y0);
  if (rc != RT31_OK) return rc;
  view.lWidth = x1 - x0;
  view.lHeight = y1 - y0;
  ImgMask mv{At(*mask, x0 / sx, y0 / sy), mask->lPitch, vw, vh, {0, 0, vw, vh}};
  // The work image of the previous face has to go before its descriptor is filled again.
  RT31ImgRelease(mem, &w.work);
  rc = RT31ImgCreate(mem, &w.work, RT31_FMT_YUV, vw, vh);
  if (rc != RT31_OK) return rc;
  RT31ReduceImage(&view, &w.work, sx, sy);
  // The face without its margins, in cells relative to the window. It can reach outside: a left
  // edge of -40 with x0 = 0 and sx = 8 gives -5, hence the range checks in the sampling loop.
  Rect f{(rect.left - x0) / sx, (rect.top - y0) / sy, (rect.right - x0) / sx, (rect.bottom - y0) / sy};
  if (histogram) {
    rc = RT31RectRGBHisto(mem, &w.work, &f, histogram);
    if (rc != RT31_OK) return rc;
  }
  int32_t nPts = 0;
  if (outline) {
    // The point buffer holds 95 points.
    nPts = Max(Min(outline->count, kMaxPoints), 0);
    for (int32_t i = 0; i < nPts; ++i) {
      w.points[i] = Point{(outline->points[i].x - x0) / sx, (outline->points[i].y - y0) / sy};
    }
  }
  // Rounding the step up limits the grid to 16 rows and, with two steps cut from either side, 12
  // columns. That is 192 samples at most, while the 1024-byte buffers have room for 256.
  const int32_t stepX = (f.right - f.left + 15) / 16, stepY = (f.bottom - f.top + 15) / 16;
  const int32_t xa = f.left + 2 * stepX, xb = f.right - 2 * stepX, cx2 = (xa + xb) / 2, a = xb - cx2;
  const int32_t cy = (f.top + f.bottom) / 2, b = f.bottom - cy;
  // A face too small for the grid adds nothing; leaving here also keeps zero out of the divisions
  // below.
  if (a <= 0 || b <= 0 || stepX <= 0 || stepY <= 0) return 0;
  RT31SeedList seeds{w.positions, w.colours, 0};
  // Inverse squared half-axes scaled by 2^30, so the loop needs no division. For a = 10, ia is
  // 10737418 and dx = 10 gives 1073741800, just under 2^30, so the rim counts as inside.
  const int64_t ia = (int64_t{1} << 30) / (int64_t{a} * a), ib = (int64_t{1} << 30) / (int64_t{b} * b);
  for (int32_t y = f.top; y < f.bottom; y += stepY) {
    for (int32_t x = xa; x < xb; x += stepX) {
      const int64_t dx = x - cx2, dy = y - cy;
      if (ib * dy * dy + ia * dx * dx > (int64_t{1} << 30)) continue;
      if (x < 0 || y < 0 || x >= vw || y >= vh || seeds.count >= RT31_SEED_CAPACITY) continue;
      const uint8_t* p = w.work.pData + static_cast<intptr_t>(y) * w.work.lPitch + 3 * x;
      if (!fmask::SkinCandidate(p[0], p[1], p[2])) continue;
      seeds.positions[2 * seeds.count] = static_cast<int16_t>(x);
      seeds.positions[2 * seeds.count + 1] = static_cast<int16_t>(y);
      seeds.colours[seeds.count++] = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    }
  }
  // Unlike an empty window, a face without a single skin-coloured sample is an error, and SeedMode
  // then stops the whole call.
  if (seeds.count == 0) return -1001;
  int64_t s[3] = {0, 0, 0}, n = 0;
  // The first pass leaves out samples with a first channel of 220 or more. If that leaves none,
  // the second pass takes them all, so n is not zero at the division.
  for (int pass = 0; pass < 2 && n == 0; ++pass) {
    for (int32_t i = 0; i < seeds.count; ++i) {
      const uint32_t c = seeds.colours[i];
      if (pass == 0 && (c >> 16 & 0xFF) >= 220) continue;
      s[0] += c >> 16 & 0xFF, s[1] += c >> 8 & 0xFF, s[2] += c & 0xFF, ++n;
    }
  }
  const uint32_t mean = static_cast<uint32_t>(s[0] / n) << 16 | static_cast<uint32_t>(s[1] / n) << 8 |
                        static_cast<uint32_t>(s[2] / n);
  if (nPts == 16 || nPts == 95) ExcludeSeeds(mem, w.points, nPts, &seeds);
  rc = RT31FilterSeeds(mem, mean, &seeds, 0);
  if (rc != 0) return rc;
  const Point centre{static_cast<int16_t>((f.left + f.right) / 2), static_cast<int16_t>((f.top + f.bottom) / 2)};
  const int64_t ex = f.right - centre.x, ey = f.bottom - centre.y;
  const bool side = (angle >= 46 && angle <= 135) || (angle >= 226 && angle <= 315);
  // Doubling one squared half-axis makes the growth ellipse about 1.41 times longer along the
  // face. With ex = 10 and ey = 12 an upright face gets 100 and 288, about 17 cells up and down.
  const int64_t hx2 = side ? 2 * ex * ex : ex * ex, hy2 = side ? ey * ey : 2 * ey * ey;
  return RT31GrowFaceMask(mem, &w.work, &mv, &seeds, &centre, static_cast<int32_t>(hx2), static_cast<int32_t>(hy2));
}

int32_t SeedMode(MMemMgr mem, const RT31_OFFSCREEN* image, const Rect* rects, int32_t faceCount,
                 const uint32_t* orients, const RT31FaceOutline* outlines, int32_t sx, int32_t sy, ImgMask* mask,
                 uint32_t* histograms) {
  SeedWork w{mem};
  w.positions = static_cast<int16_t*>(MMemAlloc(mem, 1024));
  w.colours = static_cast<uint32_t*>(MMemAlloc(mem, 1024));
  w.points = static_cast<Point*>(MMemAlloc(mem, 760));
  if (!w.positions || !w.colours || !w.points) return -201;
  // Growth does not lower a value and stops at 220 or more, so leftovers from an earlier frame
  // would survive and block it.
  RT31MaskSet(mask, 0);
  mask->rcMask = Rect{0, 0, mask->lWidth - 1, mask->lHeight - 1};
  for (int32_t i = 0; i < faceCount; ++i) {
    // The remainder is taken while the value is unsigned, so the angle lies in 0 to 359; 450
    // becomes 90.
    const int32_t angle = orients ? static_cast<int32_t>(orients[i] % 360) : 0;
    const int32_t rc = SeedFace(w, image, rects[i], angle, outlines ? &outlines[i] : nullptr, sx, sy, mask,
                                histograms ? histograms + 768 * i : nullptr);
    // Faces already grown stay in the mask after an error.
    if (rc != 0) return rc;
  }
  mask->rcMask = Rect{0, 0, mask->lWidth, mask->lHeight};
  return 0;
}

// The frame as the extractor reads it; false for a format it has no code for.
bool ExtractorImage(const RT31_OFFSCREEN& f, bool wholeFrame, InteriorImg* out) {
  uint32_t code;
  switch (f.u32Format) {
    case RT31_FMT_YUV422LP: code = 64; break;
    case RT31_FMT_YUV422PLANAR: code = 65; break;
    case RT31_FMT_YUV420LP: code = 49; break;
    case RT31_FMT_YUV420VU: code = 48; break;
    case RT31_FMT_YUV420PLANAR: code = 50; break;
    case RT31_FMT_YUYV: code = 33; break;
    default: return false;
  }
  // Whole-frame extraction takes no fully planar format; the caller reports this as a format
  // error.
  if (wholeFrame && (code == 65 || code == 50)) return false;
  *out = InteriorImg{};
  out->u32PixelFormat = code;
  out->i32Width = f.lWidth;
  out->i32Height = f.lHeight;
  if (code == 33) {
    out->ppu8Plane[0] = f.pData;
    out->pi32Pitch[0] = f.lPitch;
  } else {
    for (int k = 0; k < 4; ++k) out->ppu8Plane[k] = f.ppu8Plane[k], out->pi32Pitch[k] = f.pi32Pitch[k];
  }
  return true;
}

int32_t ExtractorMode(MMemMgr mem, void* vse, const RT31_OFFSCREEN* image, const Rect* rects, int32_t faceCount,
                      const uint32_t* orients, const RT31FaceOutline* outlines, ImgMask* mask, bool wholeFrame) {
  // A local descriptor over the caller's pixels: the engine writes the real mask, but changes to
  // the descriptor itself stay here.
  ImgMask out{mask->pData, mask->lPitch, mask->lWidth, mask->lHeight, mask->rcMask};
  // With a kept engine and no faces, the engine is still called, with an empty image, and its
  // result is returned directly.
  if (vse && faceCount == 0 && !wholeFrame) {
    FaceInfo none{nullptr, nullptr, nullptr, 0};
    InteriorImg empty{};
    return VSE_Video_SkinExtract(vse, &empty, &none, &out);
  }
  RT31_OFFSCREEN frame = *image;
  int32_t rc = RT31ImgChunky2Plannar(&frame);
  if (rc != RT31_OK) return rc;
  InteriorImg img;
  if (!ExtractorImage(frame, wholeFrame, &img)) return RT31_ERR_FORMAT;
  FaceInfo info{};
  void* temporary = nullptr;
  if (!wholeFrame && faceCount > 0) {
    info.lFaceNumber = faceCount;
    info.prtFace = static_cast<Rect*>(MMemAlloc(mem, static_cast<uint32_t>(faceCount * sizeof(Rect))));
    info.plAngle = orients ? static_cast<int32_t*>(MMemAlloc(mem, static_cast<uint32_t>(faceCount * 4))) : nullptr;
    info.psFeature = outlines ? static_cast<FeaturePts*>(MMemAlloc(mem, static_cast<uint32_t>(faceCount * sizeof(FeaturePts))))
                              : nullptr;
    rc = !info.prtFace || (orients && !info.plAngle) || (outlines && !info.psFeature) ? -201 : 0;
    // Cleared at once, so that a failure partway through the loop leaves null pointers, not
    // garbage, for the release at the end.
    if (info.psFeature) memset(info.psFeature, 0, faceCount * sizeof(FeaturePts));
    for (int32_t i = 0; rc == 0 && i < faceCount; ++i) {
      info.prtFace[i] = rects[i];
      if (info.plAngle) info.plAngle[i] = static_cast<int32_t>(orients[i] % 360);
      if (info.psFeature) {
        const int32_t n = Max(Min(outlines[i].count, kMaxPoints), 0);
        info.psFeature[i] = FeaturePts{nullptr, n};
        if (n > 0) {
          info.psFeature[i].pptPoint = static_cast<Point*>(MMemAlloc(mem, static_cast<uint32_t>(n * sizeof(Point))));
          if (!info.psFeature[i].pptPoint) {
            rc = -201;
            info.psFeature[i].lPtsNum = 0;
          } else {
            // n was clamped to 95, so the copy stays inside the outline record whatever count the
            // caller gave.
            memcpy(info.psFeature[i].pptPoint, outlines[i].points, n * sizeof(Point));
          }
        }
      }
    }
  }
  if (rc == 0) {
    void* handle = vse;
    // Without a caller's engine a temporary one serves this call, and per-face work then takes the
    // still-image path instead of the video path.
    if (!handle) {
      rc = VSE_Create(mem, &temporary);
      handle = temporary;
    }
    if (rc == 0) {
      if (wholeFrame) {
        rc = VSE_Video_AllSkinExtract(handle, &img, &out);
      } else if (vse) {
        rc = VSE_Video_SkinExtract(handle, &img, &info, &out);
      } else {
        rc = VSE_Image_SkinExtract(handle, &img, &info, &out);
      }
    }
  }
  if (rc == 0) mask->rcMask = Rect{0, 0, mask->lWidth, mask->lHeight};
  // Still null when the caller supplied the engine, so that one is not released here.
  VSE_Release(temporary);
  vfvideomskd_FaceinfoRelease(mem, &info);
  return rc;
}

}  // namespace

extern "C" {

// Fills the bounding box of the four corners, not the shape itself, clipped to the mask. Right and
// bottom are exclusive: corners spanning x 2 to 8 and y 1 to 6 set columns 2 to 7 and rows 1 to 5.
void RT31FillQuadBox(ImgMask* mask, const Point* c) {
  if (!mask || !mask->pData || !c) return;
  int32_t x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  for (int k = 1; k < 4; ++k) x0 = Min(x0, c[k].x), x1 = Max(x1, c[k].x), y0 = Min(y0, c[k].y), y1 = Max(y1, c[k].y);
  for (int32_t y = Max(y0, 0); y < Min(y1, mask->lHeight); ++y) {
    for (int32_t x = Max(x0, 0); x < Min(x1, mask->lWidth); ++x) *At(*mask, x, y) = 255;
  }
}

// Runs one four-neighbour flood fill per seed, comparing pixels with that seed's colour rather
// than with their neighbour's, so a gradual change of colour cannot carry the fill away.
int32_t RT31GrowFaceMask(MMemMgr mem, const RT31_OFFSCREEN* image, ImgMask* view, const RT31SeedList* seeds,
                         const Point* centre, int32_t hx2, int32_t hy2) {
  if (!seeds || seeds->count < 1) return -1001;
  if (!image || !view || !view->pData || view->lWidth < 1 || view->lHeight < 1) return RT31_ERR_PARAM;
  const int32_t W = view->lWidth, H = view->lHeight;
  if (W > 32767 || H > 32767 || image->lWidth < W || image->lHeight < H) return RT31_ERR_PARAM;
  const int64_t cap = static_cast<int64_t>(W) * H;
  // The side limit of 32767 also keeps this size within 32 bits: 32767 * 32767 * 4 is 4294705156.
  Pt* stack = static_cast<Pt*>(MMemAlloc(mem, static_cast<uint32_t>(cap * sizeof(Pt))));
  ImgMask visited{};
  if (!stack || RT31MaskCreate(mem, &visited, W, H) != RT31_OK) {
    MMemFree(mem, stack);
    return -201;
  }
  int64_t wx = 0, wy = 0, limit = 0;
  const bool ellipse = centre && hx2 > 0 && hy2 > 0;
  if (ellipse) {
    // Weights that replace a division per pixel. For hx2 = 100 and hy2 = 288 they are wx = 184, wy
    // = 64 and limit = 18432, so dx = 10 and dy = 16 are inside and dy = 17 is not.
    if (hx2 > hy2) {
      wx = 64, wy = (64 * int64_t{hx2}) / hy2, limit = 64 * int64_t{hx2};
    } else {
      wx = (64 * int64_t{hy2}) / hx2, wy = 64, limit = 64 * int64_t{hy2};
    }
  }
  int64_t marked = 2;
  for (int32_t i = 0; i < seeds->count; ++i) {
    // Clearing costs a pass over the view, so it is skipped after a seed that marked no more than
    // one pixel; starting at 2 forces the first clear.
    if (marked > 1) RT31MaskSet(&visited, 0);
    marked = 0;
    const uint32_t sc = seeds->colours[i];
    const int32_t Ys = sc >> 16 & 0xFF, Us = sc >> 8 & 0xFF, Vs = sc & 0xFF;
    const int32_t px = seeds->positions[2 * i], py = seeds->positions[2 * i + 1];
    if (px < 0 || py < 0 || px >= W || py >= H) continue;
    int64_t n = 0;
    stack[n++] = Pt{static_cast<int16_t>(px), static_cast<int16_t>(py)};
    while (n > 0) {
      const Pt p = stack[--n];
      uint8_t* v = At(visited, p.x, p.y);
      // A pixel may be pushed by several neighbours before it is popped; the later copies end
      // here.
      if (*v) continue;
      *v = 1;
      ++marked;
      uint8_t* m = At(*view, p.x, p.y);
      if (*m >= 220) continue;
      if (ellipse) {
        const int64_t dx = p.x - centre->x, dy = p.y - centre->y;
        if (wx * dx * dx + wy * dy * dy >= limit) continue;
      }
      const uint8_t* q = image->pData + static_cast<intptr_t>(p.y) * image->lPitch + 3 * p.x;
      const int32_t dY = q[0] - Ys, dU = q[1] - Us, dV = q[2] - Vs;
      // Similarity to the seed, 255 for an equal colour. Differences of 16, 3 and 4 in Y, U and V
      // give 255 - 64 - 8 - 18 = 165. V weighs most: 6 alone still gives 111, while 7 gives 59 and
      // falls below the floor of 64.
      const int32_t s = 255 - 4 * dV * dV - ((dY * dY) >> 5) - 2 * dU * dU;
      if (s < 64 || s < *m) continue;
      *m = static_cast<uint8_t>(s);
      const Pt next[4] = {{p.x, static_cast<int16_t>(p.y + 1)}, {static_cast<int16_t>(p.x - 1), p.y},
                          {static_cast<int16_t>(p.x + 1), p.y}, {p.x, static_cast<int16_t>(p.y - 1)}};
      for (const Pt& t : next) {
        // Keeps the stack within its W * H entries by dropping neighbours when it is nearly full.
        // In a 2 by 2 view cap - 4 is 0, so a seed does not spread at all.
        if (n + 1 > cap - 4) break;
        if (t.x < 0 || t.y < 0 || t.x >= W || t.y >= H || *At(visited, t.x, t.y)) continue;
        stack[n++] = t;
      }
    }
  }
  RT31MaskRelease(mem, &visited);
  MMemFree(mem, stack);
  return 0;
}

int32_t RT31FaceMaskFromFaceRectEx(MMemMgr mem, void* vse, const RT31_OFFSCREEN* image, const Rect* rects,
                                   int32_t faceCount, const uint32_t* orients, const RT31FaceOutline* outlines,
                                   int32_t sx, int32_t sy, ImgMask* mask, uint32_t* histograms, uint32_t flags) {
  if (!image || !mask || !mask->pData || mask->lWidth < 1 || mask->lHeight < 1 || sx < 1 || sy < 1) {
    return RT31_ERR_PARAM;
  }
  // These checks come before either mode runs, so a refused call leaves the mask untouched.
  if (mask->lPitch < mask->lWidth) return RT31_ERR_PARAM;
  const int32_t readable = rt31::CheckImage(*image);
  if (readable != RT31_OK) return readable;
  if (faceCount > 0 && !rects) return RT31_ERR_PARAM;
  // Extractor mode does not receive the scale factors or the histogram buffer, so histograms are
  // filled in seed mode alone.
  if (flags & RT31_FACEMASK_EXTRACTOR) {
    return ExtractorMode(mem, vse, image, rects, faceCount, orients, outlines, mask,
                         (flags & RT31_FACEMASK_WHOLE_FRAME) != 0);
  }
  return SeedMode(mem, image, rects, faceCount, orients, outlines, sx, sy, mask, histograms);
}

}  // extern "C"
