// Eye-space mappings (16.16 rotations and zoom) and the eye samplers. A sampled pair
// of columns keeps each pixel's own luma and averages the chroma of the two image
// positions.
#include "vfm_eyespace.h"

#include "vfm_format.h"
#include "vfm_math.h"
#include "vfm_yuv7.h"

using namespace vfm;

namespace {

// Rounds 16.16 to the nearest integer with halves going up, so 1.5 becomes 2 and -1.5 becomes -1.
inline int32_t rnd16(int64_t v) { return static_cast<int32_t>((v + 32768) >> 16); }

// Unscales by invZoom first, then rotates. The intermediate a and b are already whole pixels, so a
// round trip through img2Mask can be off by a pixel. They are held in 64 bits so that the products
// with cos and sin are widened too.
Point mask2Img(int32_t x, int32_t y, const VfmEyeTransform* xf) {
  const int64_t a = rnd16(static_cast<int64_t>(xf->invZoom) * x), b = rnd16(static_cast<int64_t>(xf->invZoom) * y);
  return Point{rnd16(xf->cos * a - xf->sin * b), rnd16(xf->sin * a + xf->cos * b)};
}

// Uses the transposed rotation and applies zoom last, the reverse order of mask2Img.
Point img2Mask(int32_t X, int32_t Y, const VfmEyeTransform* xf) {
  const int64_t a = rnd16(static_cast<int64_t>(xf->cos) * X + static_cast<int64_t>(xf->sin) * Y);
  const int64_t b = rnd16(static_cast<int64_t>(xf->cos) * Y - static_cast<int64_t>(xf->sin) * X);
  return Point{rnd16(xf->zoom * a), rnd16(xf->zoom * b)};
}

// Gives the upright bounding box of the four mapped corners. Right and bottom are exclusive, so
// the last pixels inside are mapped and 1 is added back at the end. The output is written last, so
// it may be the same object as the input.
template <typename Map>
void mapRect(Rect* out, const Rect& r, Map map) {
  const Point c[4] = {map(r.left, r.top), map(r.right - 1, r.top), map(r.left, r.bottom - 1), map(r.right - 1, r.bottom - 1)};
  Rect o{c[0].x, c[0].y, c[0].x, c[0].y};
  for (const Point& p : c) {
    if (p.x < o.left) o.left = p.x;
    if (p.x > o.right) o.right = p.x;
    if (p.y < o.top) o.top = p.y;
    if (p.y > o.bottom) o.bottom = p.y;
  }
  *out = Rect{o.left, o.top, o.right + 1, o.bottom + 1};
}

// Image position of an eye-space pixel as the samplers compute it.
Point samplePos(int32_t x, int32_t y, const VfmEyeTransform* xf) {
  // Reciprocal of zoom with 15 fraction bits: zoom 0x8000 gives 65536, which is 2.0. A zoom of
  // zero or less gives 0, and every pixel then reads image position (0, 0).
  const int64_t s = xf->zoom > 0 ? static_cast<int64_t>(0x80000000u / static_cast<uint32_t>(xf->zoom)) : 0;
  // The shift rounds down where mask2Img rounds to nearest. At zoom 0xC000, x = 2 gives 2 here,
  // although 2 / 0.75 is nearer to 3.
  const int64_t px = (x * s) >> 15, py = (y * s) >> 15;
  return Point{rnd16(xf->cos * px - xf->sin * py), rnd16(xf->sin * px + xf->cos * py)};
}

struct Frame {
  const InteriorImg* img;  // null for the packed forms
  const uint8_t* plane;
  int32_t pitch;
  Yuv7 kind;
  int32_t width, height;  // height < 0: unknown
};

// Positions outside the image repeat the edge pixel. With an unknown height only the top is
// clamped, so the caller's rect must map to rows above the end of the plane.
void readYuv(const Frame& f, Point p, int32_t* y, int32_t* u, int32_t* v) {
  if (p.x < 0) p.x = 0;
  if (p.x >= f.width) p.x = f.width - 1;
  if (p.y < 0) p.y = 0;
  if (f.height > 0 && p.y >= f.height) p.y = f.height - 1;
  if (f.img == nullptr) {
    const uint8_t* row = f.plane + static_cast<intptr_t>(p.y) * f.pitch;
    // Two pixels share a four-byte group. For x = 5 the group starts at byte 8 and the luma is
    // byte 10; both packed kinds keep luma on even bytes and differ only in which odd byte is u.
    const uint8_t* g = row + 4 * (p.x / 2);
    *y = row[2 * p.x];
    *u = f.kind == Yuv7::YUYV ? g[1] : g[3];
    *v = f.kind == Yuv7::YUYV ? g[3] : g[1];
    return;
  }
  const YuvPlaces pl = yuvPlaces(f.img, f.kind, p.x, p.y);
  *y = *pl.y;
  *u = *pl.u;
  *v = *pl.v;
}

// Each component must fit in 0 to 255, or it would spill into its neighbour in the packed
// argument. The histogram holds three runs of 256 counters, lowest byte of the colour first, and
// is added to without being cleared.
void store(uint32_t* out, uint32_t* hist, int32_t y, int32_t u, int32_t v) {
  const uint32_t rgb = vfmYUV2RGB(static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(u) << 8 | static_cast<uint32_t>(v));
  *out = rgb;
  if (hist == nullptr) return;
  ++hist[rgb & 0xFF];
  ++hist[256 + ((rgb >> 8) & 0xFF)];
  ++hist[512 + ((rgb >> 16) & 0xFF)];
}

// The output is tightly packed, with the rect's width as its stride and its top left corner at
// index 0.
void sampleEye(const Frame& f, const Rect* r, uint32_t* out, uint32_t* hist, const VfmEyeTransform* xf) {
  const int32_t w = r->right - r->left;
  for (int32_t y = r->top; y < r->bottom; ++y) {
    uint32_t* row = out + static_cast<intptr_t>(y - r->top) * w;
    // Pairs are counted from the rect's left edge, not from even image columns.
    for (int32_t x = r->left; x < r->right; x += 2) {
      int32_t y0, u0, v0;
      readYuv(f, samplePos(x, y, xf), &y0, &u0, &v0);
      // With an odd width the last column has no partner and keeps its own chroma.
      if (x + 1 >= r->right) {
        store(row + (x - r->left), hist, y0, u0, v0);
        continue;
      }
      int32_t y1, u1, v1;
      readYuv(f, samplePos(x + 1, y, xf), &y1, &u1, &v1);
      const int32_t u = (u0 + u1) >> 1, v = (v0 + v1) >> 1;
      store(row + (x - r->left), hist, y0, u, v);
      store(row + (x + 1 - r->left), hist, y1, u, v);
    }
  }
}

void samplePlanar(const InteriorImg* img, Yuv7 kind, const Rect* r, uint32_t* out, uint32_t* hist,
                  const VfmEyeTransform* xf) {
  sampleEye(Frame{img, nullptr, 0, kind, img->i32Width, img->i32Height}, r, out, hist, xf);
}

}  // namespace

extern "C" {

void vfmPos_Img2Mask(Point* out, int32_t x, int32_t y, const VfmEyeTransform* xf) { *out = img2Mask(x, y, xf); }

// Angle of the direction from a to b, in radians from 0 up to 2 pi. The arctangent covers only
// half the circle, so pi is added when b lies left of a.
float vfmGetEyeRoll(const Point* a, const Point* b) {
  const float pi = 3.14159265f;
  float t;
  if (a->x != b->x) {
    t = vfmFATAN(static_cast<float>(b->y - a->y) / static_cast<float>(b->x - a->x));
    if (a->x > b->x) t += pi;
  } else {
    // Vertical case, kept apart to avoid dividing by zero. Coinciding points also land here and
    // give 3 pi / 2.
    t = b->y > a->y ? pi / 2 : 3 * pi / 2;
  }
  if (t < 0) t += 2 * pi;
  return t;
}

// Finds the largest zoom, at most 1.0, at which the rounded eye box covers no more than 8192
// pixels. Measuring one box is enough because both have the same size.
int32_t vfmGetEyeZoom(const Point* a, const Point* b) {
  Rect ra, rb;
  vfmGetBothEyeRect(a, b, &ra, &rb);
  const int64_t w = static_cast<uint16_t>(ra.right - ra.left), h = static_cast<uint16_t>(ra.bottom - ra.top);
  if (w * h < 8193) return 0x10000;
  // Tests the rounded sides themselves, stepping down from just under 1.0. Eyes 640 apart give a
  // 220 by 160 box; the search stops at 31725, where the sides are 106 and 77 and the area is
  // 8162.
  for (int64_t z = 0xFFFF; z > 0; --z)
    if (((w * z + 32768) >> 16) * ((h * z + 32768) >> 16) <= 8192) return static_cast<int32_t>(z);
  return 1;
}

// Both radii scale with the distance between the rect centres: 640 apart gives 33 and 80.
void vfmSetMinMaxRadius(const Rect* a, const Rect* b, int32_t* minR, int32_t* maxR) {
  const int64_t dx = (a->left + a->right) / 2 - (b->left + b->right) / 2;
  const int64_t dy = (a->top + a->bottom) / 2 - (b->top + b->bottom) / 2;
  const int64_t d2 = dx * dx + dy * dy;
  // The square is capped because the root takes 32 bits.
  const int32_t d = vfmLSQRT(d2 > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(d2));
  *minR = d * 10 / 192;
  *maxR = d / 8;
}

void vfmPos_Mask2Img(Point* out, int32_t x, int32_t y, const VfmEyeTransform* xf) { *out = mask2Img(x, y, xf); }

void vfmRect_Mask2Img(Rect* out, const Rect* rect, const VfmEyeTransform* xf) {
  mapRect(out, *rect, [&](int32_t x, int32_t y) { return mask2Img(x, y, xf); });
}

void vfmRect_Img2Mask(Rect* out, const Rect* rect, const VfmEyeTransform* xf) {
  mapRect(out, *rect, [&](int32_t x, int32_t y) { return img2Mask(x, y, xf); });
}

// Works in doubled coordinates to keep half pixels, so d is twice the eye distance. Each box is
// 5/16 of that distance wide and 1/4 high before widening: 200 by 160 for eyes 640 apart.
int32_t vfmGetBothEyeRect(const Point* a, const Point* b, Rect* ra, Rect* rb) {
  const int64_t dx = 2 * static_cast<int64_t>(a->x) - 2 * b->x, dy = 2 * static_cast<int64_t>(a->y) - 2 * b->y;
  const int64_t sq = dx * dx + dy * dy;
  const int32_t d = vfmLSQRT(static_cast<uint32_t>(sq > 0xFFFFFFFFll ? 0xFFFFFFFFll : sq));
  const int32_t hh = d / 8, hw = d * 5 / 32;
  auto box = [&](const Point* c) {
    return Rect{(2 * c->x - hw) >> 1, (2 * c->y - hh) >> 1, (2 * c->x + hw) >> 1, (2 * c->y + hh) >> 1};
  };
  *ra = box(a);
  *rb = box(b);
  // Each box grows by a tenth on one side, towards the other eye when a is the left one.
  ra->right += (ra->right - ra->left) / 10;
  rb->left -= (rb->right - rb->left) / 10;
  return 0;
}

// The width is taken from the pitch at two bytes per pixel, so any row padding counts as image.
void vfmEyeImgToRGB_YUYV(const uint8_t* plane, int32_t pitch, const Rect* rect, uint32_t* out, uint32_t* hist,
                         const VfmEyeTransform* xf) {
  sampleEye(Frame{nullptr, plane, pitch, Yuv7::YUYV, pitch / 2, -1}, rect, out, hist, xf);
}

void vfmEyeImgToRGB_Y1VY0U(const uint8_t* plane, int32_t pitch, const Rect* rect, uint32_t* out, uint32_t* hist,
                           const VfmEyeTransform* xf) {
  sampleEye(Frame{nullptr, plane, pitch, Yuv7::Y1VY0U, pitch / 2, -1}, rect, out, hist, xf);
}

void vfmEyeImgToRGB_YUV422(const InteriorImg* img, const Rect* r, uint32_t* out, uint32_t* hist,
                           const VfmEyeTransform* xf) {
  samplePlanar(img, Yuv7::P422, r, out, hist, xf);
}
void vfmEyeImgToRGB_YUV422LP(const InteriorImg* img, const Rect* r, uint32_t* out, uint32_t* hist,
                             const VfmEyeTransform* xf) {
  samplePlanar(img, Yuv7::LP422, r, out, hist, xf);
}
void vfmEyeImgToRGB_YUV420(const InteriorImg* img, const Rect* r, uint32_t* out, uint32_t* hist,
                           const VfmEyeTransform* xf) {
  samplePlanar(img, Yuv7::P420, r, out, hist, xf);
}
void vfmEyeImgToRGB_YUV420LP(const InteriorImg* img, const Rect* r, uint32_t* out, uint32_t* hist,
                             const VfmEyeTransform* xf) {
  samplePlanar(img, Yuv7::LP420, r, out, hist, xf);
}
void vfmEyeImgToRGB_YUV420_VUVU(const InteriorImg* img, const Rect* r, uint32_t* out, uint32_t* hist,
                                const VfmEyeTransform* xf) {
  samplePlanar(img, Yuv7::VU420, r, out, hist, xf);
}

}  // extern "C"
