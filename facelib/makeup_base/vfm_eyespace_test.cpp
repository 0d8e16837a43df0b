/*
 * Checks the eye-space mappings, eye rectangles, roll, zoom, radius range and colour samplers
 * against values worked out by hand or recomputed here in plain 64-bit arithmetic. A transform
 * built from degrees and zoom feeds both the function under test and its reference, so the two
 * share the same fixed-point inputs. The sampler tests write a synthetic frame, sample a rectangle
 * of eye space and look up the expected pixel through the point mapping. Frames and buffers come
 * from the library's allocator with a null handle, and each test releases what it created.
 */
#include "vfm_eyespace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "vfm_format.h"
#include "vfm_image.h"
#include "vfm_iris.h"

namespace {

std::vector<int32_t> v(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Packs the turn and scale as 16.16 numbers in the order sine, cosine, zoom, inverse zoom. The
// inverse is 2^32 / z, rounded: zoom 0.5 gives z = 32768 and an inverse of 131072, which is 2.0.
// Zoom must not be zero.
VfmEyeTransform transform(double degrees, double zoom) {
  const double a = degrees * M_PI / 180.0;
  const int32_t z = static_cast<int32_t>(zoom * 65536);
  return VfmEyeTransform{static_cast<int32_t>(std::sin(a) * 65536), static_cast<int32_t>(std::cos(a) * 65536), z,
                         static_cast<int32_t>(4294967296.0 / z + 0.5)};
}

TEST(VfmEyeSpace, MappingsAndEyeRectangles) {
  const VfmEyeTransform id = transform(0, 1);
  Point p;
  vfmPos_Mask2Img(&p, 17, -4, &id);
  EXPECT_EQ(p.x, 17);
  EXPECT_EQ(p.y, -4);
  const Rect r{3, 4, 20, 9};
  Rect o;
  vfmRect_Mask2Img(&o, &r, &id);
  EXPECT_EQ(v(o), v(r));
  vfmRect_Img2Mask(&o, &r, &id);
  EXPECT_EQ(v(o), v(r));
  // A quarter turn at zoom 1/2: mask (x, y) goes to image (-2y, 2x).
  const VfmEyeTransform q = transform(90, 0.5);
  // The inverse zoom first turns (10, 3) into (20, 6); the quarter turn then gives (-6, 20).
  vfmPos_Mask2Img(&p, 10, 3, &q);
  EXPECT_EQ(p.x, -6);
  EXPECT_EQ(p.y, 20);
  // Right and bottom are exclusive, so this is the single pixel (-6, 20), and its mapping must
  // lead back to (10, 3).
  const Rect one{-6, 20, -5, 21};
  vfmRect_Img2Mask(&o, &one, &q);
  EXPECT_EQ(o.left, 10);
  EXPECT_EQ(o.top, 3);

  // With centres 100 pixels apart both rectangles are 34 wide. The first covers columns 184 to 217
  // and the second 281 to 314, so neither is centred exactly on its eye.
  const Point a{200, 100}, b{300, 100};
  Rect ra, rb;
  EXPECT_EQ(vfmGetBothEyeRect(&a, &b, &ra, &rb), 0);
  EXPECT_EQ(ra.right - ra.left, 34);
  EXPECT_EQ(ra.bottom - ra.top, 25);
  EXPECT_EQ(rb.right - rb.left, 34);
  EXPECT_EQ(ra.left, 184);
  EXPECT_EQ(rb.right, 315);
}

TEST(VfmEyeSpace, SamplersMatchThePixelReader) {
  const uint32_t codes[] = {VFM_IMG_YUYV,      VFM_IMG_Y1VY0U,  VFM_IMG_YUV422PLANAR, VFM_IMG_YUV422LP,
                            VFM_IMG_YUV420PLANAR, VFM_IMG_YUV420LP, VFM_IMG_YUV420VU};
  // 21 by 14 eye pixels. Turned by 12 degrees they stay well inside the 64 by 48 frame at both
  // zooms (about columns 20 to 48 and rows 11 to 32 at zoom 0.8), so clamping plays no part and
  // the search around a position never leaves the frame.
  const Rect rect{20, 5, 41, 19};
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  // At zoom 1 the samplers read exactly the pixel the point mapping gives; at other
  // zooms they truncate the inverse zoom where the mapping rounds it, which moves the
  // position by up to two pixels.
  for (auto [zoom, reach] : {std::pair{1.0, 0}, std::pair{0.8, 2}})
  for (uint32_t code : codes) {
    const VfmEyeTransform xf = transform(12, zoom);
    InteriorImg img{};
    ASSERT_EQ(vfmImgCreate(nullptr, &img, code, 64, 48), 0);
    // Luma varies per pixel; chroma is flat so that subsampling does not matter.
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) vfmImgSetPixel(&img, x, y, static_cast<uint32_t>((x * 7 + y * 3) & 0xFF) << 16 | 100u << 8 | 170u);
    std::vector<uint32_t> got(w * h), hist(768, 0);
    switch (code) {
      case VFM_IMG_YUYV: vfmEyeImgToRGB_YUYV(img.ppu8Plane[0], img.pi32Pitch[0], &rect, got.data(), hist.data(), &xf); break;
      case VFM_IMG_Y1VY0U: vfmEyeImgToRGB_Y1VY0U(img.ppu8Plane[0], img.pi32Pitch[0], &rect, got.data(), hist.data(), &xf); break;
      case VFM_IMG_YUV422PLANAR: vfmEyeImgToRGB_YUV422(&img, &rect, got.data(), hist.data(), &xf); break;
      case VFM_IMG_YUV422LP: vfmEyeImgToRGB_YUV422LP(&img, &rect, got.data(), hist.data(), &xf); break;
      case VFM_IMG_YUV420PLANAR: vfmEyeImgToRGB_YUV420(&img, &rect, got.data(), hist.data(), &xf); break;
      case VFM_IMG_YUV420LP: vfmEyeImgToRGB_YUV420LP(&img, &rect, got.data(), hist.data(), &xf); break;
      default: vfmEyeImgToRGB_YUV420_VUVU(&img, &rect, got.data(), hist.data(), &xf); break;
    }
    uint32_t total = 0;
    // The first 256 counters belong to blue. Each sampled pixel adds one to that channel, so they
    // must sum to 21 * 14 = 294.
    for (int i = 0; i < 256; ++i) total += hist[i];
    EXPECT_EQ(total, static_cast<uint32_t>(w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        Point p;
        vfmPos_Mask2Img(&p, rect.left + x, rect.top + y, &xf);
        bool match = false;
        for (int dy = -reach; dy <= reach && !match; ++dy)
          for (int dx = -reach; dx <= reach && !match; ++dx) {
            uint32_t px = vfmImgGetPixel(&img, p.x + dx, p.y + dy);
            // Y1VY0U: the samplers take the luma of pixel X at byte 2X (memory order).
            if (code == VFM_IMG_Y1VY0U)
              px = (px & 0xFFFF) | static_cast<uint32_t>(img.ppu8Plane[0][(p.y + dy) * img.pi32Pitch[0] + 2 * (p.x + dx)]) << 16;
            // Colours are compared exactly; the tolerance lies in the position only. With reach 0
            // just the mapped pixel is tried, with reach 2 a 5 by 5 neighbourhood.
            match = got[y * w + x] == vfmYUV2RGB(px);
          }
        EXPECT_TRUE(match) << std::hex << code << std::dec << " at " << x << "," << y << " got " << std::hex
                           << got[y * w + x] << " want " << vfmYUV2RGB(vfmImgGetPixel(&img, p.x, p.y)) << std::dec
                           << " p " << p.x << "," << p.y;
      }
    vfmImgRelease(nullptr, &img);
  }
}

TEST(VfmEyeSpace, ReleasesBothRecords) {
  // Each record owns a different buffer and its other pointers are null, so the test passes only
  // if both records are visited and null members are accepted.
  VfmEyeData data[2] = {};
  data[0].pRGB = static_cast<uint32_t*>(MMemAlloc(nullptr, 16));
  data[1].pEyeMask = static_cast<uint8_t*>(MMemAlloc(nullptr, 16));
  ReleaseBothEyeData(nullptr, data);
  EXPECT_EQ(data[0].pRGB, nullptr);
  EXPECT_EQ(data[1].pEyeMask, nullptr);
  VfmIrisMask masks[2] = {};
  masks[1].pData = static_cast<uint8_t*>(MMemAlloc(nullptr, 16));
  ReleaseBothIrisMask(nullptr, masks);
  EXPECT_EQ(masks[1].pData, nullptr);
  ReleaseBothIrisMask(nullptr, nullptr);
}

// Mask-to-image point mapping as the 16.16 rules state it (arithmetic shifts).
Point refMask2Img(int32_t x, int32_t y, const VfmEyeTransform& xf) {
  // Scales first and rotates second, rounding after each step. Adding 32768 before the shift
  // rounds halves upwards: 2.5 becomes 3 and -2.5 becomes -2.
  const int64_t a = (static_cast<int64_t>(xf.invZoom) * x + 32768) >> 16, b = (static_cast<int64_t>(xf.invZoom) * y + 32768) >> 16;
  return Point{static_cast<int32_t>((xf.cos * a - xf.sin * b + 32768) >> 16),
               static_cast<int32_t>((xf.sin * a + xf.cos * b + 32768) >> 16)};
}

Point refImg2Mask(int32_t X, int32_t Y, const VfmEyeTransform& xf) {
  // The inverse order: rotate back first, then apply the zoom. As both directions round twice, a
  // round trip need not return the exact starting point.
  const int64_t a = (static_cast<int64_t>(xf.cos) * X + static_cast<int64_t>(xf.sin) * Y + 32768) >> 16;
  const int64_t b = (static_cast<int64_t>(xf.cos) * Y - static_cast<int64_t>(xf.sin) * X + 32768) >> 16;
  return Point{static_cast<int32_t>((xf.zoom * a + 32768) >> 16), static_cast<int32_t>((xf.zoom * b + 32768) >> 16)};
}

template <typename Map>
Rect refBox(const Rect& r, Map map) {
  // The corners are the outermost pixels, hence the -1 on the exclusive edges: {3, 4, 40, 19} maps
  // columns 3 and 39 and rows 4 and 18. The +1 below makes the result exclusive again.
  const Point c[4] = {map(r.left, r.top), map(r.right - 1, r.top), map(r.left, r.bottom - 1), map(r.right - 1, r.bottom - 1)};
  Rect o{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const Point& p : c) {
    o.left = std::min(o.left, p.x);
    o.top = std::min(o.top, p.y);
    o.right = std::max(o.right, p.x + 1);
    o.bottom = std::max(o.bottom, p.y + 1);
  }
  return o;
}

TEST(VfmEyeSpace, RotatedRectanglesAreTheCornersBoundingBox) {
  // Turns in all four quadrants move a different corner to each edge.
  const Rect rects[] = {{3, 4, 40, 19}, {-12, -7, 9, 30}};
  for (double degrees : {17.0, 110.0, 200.0, 290.0, -35.0})
    for (double zoom : {1.0, 0.7, 1.6})
      for (const Rect& r : rects) {
        const VfmEyeTransform xf = transform(degrees, zoom);
        Rect o;
        vfmRect_Mask2Img(&o, &r, &xf);
        EXPECT_EQ(v(o), v(refBox(r, [&](int32_t x, int32_t y) { return refMask2Img(x, y, xf); })))
            << degrees << " " << zoom;
        vfmRect_Img2Mask(&o, &r, &xf);
        EXPECT_EQ(v(o), v(refBox(r, [&](int32_t x, int32_t y) { return refImg2Mask(x, y, xf); })))
            << degrees << " " << zoom;
        Point p;
        vfmPos_Img2Mask(&p, r.left, r.bottom, &xf);
        const Point want = refImg2Mask(r.left, r.bottom, xf);
        EXPECT_EQ(p.x, want.x);
        EXPECT_EQ(p.y, want.y);
      }
}

TEST(VfmEyeSpace, RollZoomAndRadiusRange) {
  const float pi = 3.14159265f;
  struct Roll {
    Point a, b;
    float want;
  };
  // Rows grow downwards, so a line to a larger y has roll pi / 2. The fourth entry fixes the
  // result for coincident points, which have no direction, at 3 pi / 2.
  const Roll rolls[] = {
      {{0, 0}, {10, 0}, 0.0f},        {{0, 0}, {0, 10}, pi / 2},     {{0, 10}, {0, 0}, 3 * pi / 2},
      {{5, 5}, {5, 5}, 3 * pi / 2},   {{10, 0}, {0, 0}, pi},         {{0, 0}, {10, 10}, pi / 4},
      {{0, 0}, {10, -10}, 7 * pi / 4}, {{10, 0}, {0, 10}, 3 * pi / 4},
  };
  for (const Roll& r : rolls)
    EXPECT_NEAR(vfmGetEyeRoll(&r.a, &r.b), r.want, 2e-3) << r.a.x << "," << r.a.y << " -> " << r.b.x << "," << r.b.y;

  // Close eyes keep zoom 1; far ones get the largest zoom that keeps the first eye
  // rectangle within 8192 pixels.
  const Point a{100, 100}, near{160, 100};
  EXPECT_EQ(vfmGetEyeZoom(&a, &near), 0x10000);
  for (const Point& far : {Point{700, 100}, Point{420, 340}, Point{100, 1300}}) {
    Rect ra, rb;
    vfmGetBothEyeRect(&a, &far, &ra, &rb);
    const int64_t w = ra.right - ra.left, h = ra.bottom - ra.top;
    ASSERT_GT(w * h, 8192);
    const int64_t z = vfmGetEyeZoom(&a, &far);
    // Area after scaling, each side rounded to whole pixels: 200 by 100 at scale 41943 (0.64)
    // gives 128 by 64, exactly 8192. Testing z and z + 1 proves that z is the largest scale that
    // fits.
    auto area = [&](int64_t s) { return ((w * s + 32768) >> 16) * ((h * s + 32768) >> 16); };
    EXPECT_LE(area(z), 8192) << far.x;
    EXPECT_GT(area(z + 1), 8192) << far.x;
  }
  // Radius range from the distance of the rectangle centres.
  const Rect ra{0, 0, 20, 10}, rb{30, 40, 50, 50};  // centres (10, 5) and (40, 45): distance 50
  int32_t minR = 0, maxR = 0;
  vfmSetMinMaxRadius(&ra, &rb, &minR, &maxR);
  EXPECT_EQ(minR, 500 / 192);
  EXPECT_EQ(maxR, 50 / 8);
  // Centres (100, 5) and (-200, 405) differ by 300 and 400. The limits become 5000 / 192 = 26 and
  // 500 / 8 = 62, against 2 and 6 for the closer pair.
  const Rect rc{0, 0, 200, 10}, rd{-300, 400, -100, 410};  // distance 500
  vfmSetMinMaxRadius(&rc, &rd, &minR, &maxR);
  EXPECT_EQ(minR, 5000 / 192);
  EXPECT_EQ(maxR, 500 / 8);
}

TEST(VfmEyeSpace, SamplersClampPositionsIntoTheFrame) {
  // Identity transform: columns left of the frame read column 0, rows above read row 0,
  // rows below (planar forms) read the last row.
  const VfmEyeTransform id = transform(0, 1);
  InteriorImg img{};
  ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_YUV422PLANAR, 8, 6), 0);
  // Luma runs from 40 to 195 without wrapping, and 3 * y stays below the column step of 20, so no
  // two pixels share a value and a wrongly clamped position shows up.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) vfmImgSetPixel(&img, x, y, static_cast<uint32_t>(40 + 20 * x + 3 * y) << 16 | 128u << 8 | 128u);
  // Six columns by nine rows, starting two columns left of the frame and one row above it, and
  // ending two rows below it.
  const Rect r{-2, -1, 4, 8};
  std::vector<uint32_t> got(6 * 9);
  vfmEyeImgToRGB_YUV422(&img, &r, got.data(), nullptr, &id);
  for (int y = -1; y < 8; ++y)
    for (int x = -2; x < 4; ++x) {
      const int cx = std::max(0, x), cy = std::min(5, std::max(0, y));
      EXPECT_EQ(got[(y + 1) * 6 + (x + 2)], vfmYUV2RGB(vfmImgGetPixel(&img, cx, cy))) << x << "," << y;
    }
  vfmImgRelease(nullptr, &img);
}

}  // namespace
