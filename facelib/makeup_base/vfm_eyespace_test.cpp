#include "vfm_eyespace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vfm_format.h"
#include "vfm_image.h"
#include "vfm_iris.h"

namespace {

std::vector<int32_t> v(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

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
  vfmPos_Mask2Img(&p, 10, 3, &q);
  EXPECT_EQ(p.x, -6);
  EXPECT_EQ(p.y, 20);
  const Rect one{-6, 20, -5, 21};
  vfmRect_Img2Mask(&o, &one, &q);
  EXPECT_EQ(o.left, 10);
  EXPECT_EQ(o.top, 3);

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

}  // namespace
