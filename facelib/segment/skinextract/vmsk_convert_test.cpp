// Planar and semi-planar frames of a real photo converted to YUYV and packed
// YUV, against libyuv's conversions of the same planes.
#include <string.h>

#include <vector>

#include "vmsk_image.h"
#include "vmsk_resample.h"
#include "vmsk_test_support.h"

#if defined(VMSK_HAVE_OPENCV) && defined(VMSK_HAVE_LIBYUV)
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>

namespace {

// Both sides are even, so the 4:2:0 chroma planes are exactly 160 x 120 and the halved sizes below
// lose nothing.
constexpr int kW = 320, kH = 240;

struct Planes {
  std::vector<uint8_t> y, u, v;  // 4:2:0 planes of the photo
};

// Shrinks the photo, converts it to I420 and cuts the single buffer into its planes: 76800 bytes
// of Y, then 19200 of U and 19200 of V.
Planes PhotoPlanes() {
  cv::Mat bgr = vmsktest::Photo("astronaut.png"), i420;
  cv::resize(bgr, bgr, cv::Size(kW, kH), 0, 0, cv::INTER_AREA);
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  Planes p;
  const uint8_t* d = i420.ptr();
  p.y.assign(d, d + kW * kH);
  p.u.assign(d + kW * kH, d + kW * kH + kW * kH / 4);
  p.v.assign(d + kW * kH + kW * kH / 4, d + kW * kH * 3 / 2);
  return p;
}

// Fills a created image of a 4:2:x code from 4:2:0 planes (4:2:2 codes repeat
// each chroma row).
void Fill(InteriorImg& img, const Planes& p) {
  const uint32_t code = img.u32PixelFormat;
  // Copied row by row because the pitch of the created image may be larger than the width.
  for (int y = 0; y < kH; ++y) memcpy(img.ppu8Plane[0] + y * img.pi32Pitch[0], &p.y[y * kW], kW);
  const bool full = code == VMSK_NV16 || code == VMSK_I422;
  for (int y = 0; y < (full ? kH : kH / 2); ++y) {
    // With full chroma height, rows 4 and 5 both read chroma row 2 of the source.
    const int cy = full ? y / 2 : y;
    for (int x = 0; x < kW / 2; ++x) {
      const uint8_t u = p.u[cy * kW / 2 + x], v = p.v[cy * kW / 2 + x];
      if (code == VMSK_I420 || code == VMSK_I422) {
        img.ppu8Plane[1][y * img.pi32Pitch[1] + x] = u;
        img.ppu8Plane[2][y * img.pi32Pitch[2] + x] = v;
      } else {
        uint8_t* c = img.ppu8Plane[1] + y * img.pi32Pitch[1] + 2 * x;
        // NV21 stores V before U; the other semi-planar codes used here, NV12 and NV16, store U
        // first.
        c[0] = code == VMSK_NV21 ? v : u;
        c[1] = code == VMSK_NV21 ? u : v;
      }
    }
  }
}

TEST(VmskConvert, FourTwoXFramesToYuyvEqualLibyuv) {
  const Planes p = PhotoPlanes();
  std::vector<uint8_t> ref(kW * kH * 2);
  // One reference serves all five codes: I420ToYUY2 uses each chroma row for two luma rows, which
  // is what Fill produces for the 4:2:2 codes.
  libyuv::I420ToYUY2(p.y.data(), kW, p.u.data(), kW / 2, p.v.data(), kW / 2, ref.data(), 2 * kW, kW, kH);
  for (uint32_t code : {VMSK_NV21, VMSK_NV12, VMSK_I420, VMSK_NV16, VMSK_I422}) {
    InteriorImg src{};
    ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &src, code, kW, kH), 0);
    Fill(src, p);
    vmsktest::OwnedFrame dst(VMSK_YUYV, kW, kH);
    ASSERT_EQ(LIB(vfvideomskd_ImgTrans)(&src, dst.get()), 0);
    int worst = 0;
    for (int y = 0; y < kH; ++y) {
      // The reference is tightly packed at 640 bytes per row, while the destination is reached
      // through its own row pointer.
      for (int x = 0; x < 2 * kW; ++x) worst = std::max(worst, std::abs(dst.row(y)[x] - ref[y * 2 * kW + x]));
    }
    EXPECT_LE(worst, 1) << code;
    LIB(vfvideomskd_ImgRelease)(nullptr, &src);
  }
}

TEST(VmskConvert, SemiPlanarToPackedYuvAndYuyvToPackedYuv) {
  const Planes p = PhotoPlanes();
  for (uint32_t code : {VMSK_NV21, VMSK_NV12}) {
    InteriorImg src{};
    ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &src, code, kW, kH), 0);
    Fill(src, p);
    // The same source goes to packed YUV directly and by way of YUYV, and both results must match
    // the planes exactly.
    vmsktest::OwnedFrame yuv(VMSK_YUV444, kW, kH), yuyv(VMSK_YUYV, kW, kH), back(VMSK_YUV444, kW, kH);
    ASSERT_EQ(LIB(vfvideomskd_ImgTrans)(&src, yuv.get()), 0);
    ASSERT_EQ(LIB(vfvideomskd_ImgTrans)(&src, yuyv.get()), 0);
    ASSERT_EQ(LIB(vfvideomskd_ImgTrans)(yuyv.get(), back.get()), 0);
    int wrong = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        // Chroma is expected to be repeated, not interpolated: pixel (5, 3) takes chroma sample
        // (2, 1), index 160 + 2 = 162.
        const uint8_t want[3] = {p.y[y * kW + x], p.u[(y / 2) * kW / 2 + x / 2], p.v[(y / 2) * kW / 2 + x / 2]};
        wrong += memcmp(yuv.row(y) + 3 * x, want, 3) != 0;
        wrong += memcmp(back.row(y) + 3 * x, want, 3) != 0;
      }
    }
    EXPECT_EQ(wrong, 0) << code;
    LIB(vfvideomskd_ImgRelease)(nullptr, &src);
  }
}

}  // namespace
#endif
