// The older face mask, its distances and the cross closing, driven through the
// shared library.
#include <math.h>

#include <vector>

#include "fmask_oldmask.h"
#include "vmsk_resample.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedFrame;
using vmsktest::OwnedMask;

namespace {

TEST(FmaskOldMask, DistancesAndCrossClosing) {
  EXPECT_EQ(LIB(_GetDist)(100, 110, 150, 100u << 16 | 110u << 8 | 150u), 0u);
  EXPECT_EQ(LIB(_GetDist)(0, 0, 0, 255u << 16), 2032u);
  EXPECT_EQ(LIB(_GetDist_Opti)(0, 1, 1, 16, 0, 0), 1u + 4u + 2u);
  OwnedMask m(20, 20, 255);
  m.at(10, 10) = 0;
  const std::vector<uint8_t> before = m.bytes;
  ASSERT_EQ(LIB(vfvideomskd_MaskClose_Cross)(nullptr, &m.m, 0), 0);
  EXPECT_EQ(m.bytes, before);
  ASSERT_EQ(LIB(vfvideomskd_MaskClose_Cross)(nullptr, &m.m, 1), 0);
  EXPECT_EQ(m.at(10, 10), 255);
  EXPECT_EQ(LIB(vfvideomskd_MaskClose_Cross)(nullptr, &m.m, -1), VMSK_ERR_BAD_VALUE);
}

TEST(FmaskOldMask, CorePolygonIsCertainAndSkinGrowsAroundIt) {
  OwnedFrame bgr(VMSK_BGR, 200, 200), yuyv(VMSK_YUYV, 200, 200);
  vmsktest::PaintFaceBgr(bgr, 100, 100, 45, 60, 10, 3, 6);
  ASSERT_EQ(LIB(vfvideomskd_ImgTrans)(bgr.get(), yuyv.get()), 0);
  // A 20-point outline on an ellipse around the face centre.
  std::vector<Point> pts(20);
  for (int i = 0; i < 20; ++i) {
    const double a = 2 * 3.14159265358979 * i / 20;
    pts[i] = Point{static_cast<int32_t>(100 + 35 * cos(a)), static_cast<int32_t>(100 + 45 * sin(a))};
  }
  FaceRec face{{65, 55, 135, 145}, 0, 20, pts.data()};
  OwnedMask mask(200, 200);
  const int32_t rc = LIB(FaceMaskFromFaceRect)(nullptr, yuyv.get(), &face, &mask.m);
  EXPECT_TRUE(rc == 0 || rc == -1001) << rc;
  // The core polygon (points shrunk by 0.9 towards their mean) is 255.
  for (int y = 75; y <= 125; y += 5) {
    for (int x = 85; x <= 115; x += 5) EXPECT_EQ(mask.at(x, y), 255) << x << "," << y;
  }
  EXPECT_EQ(mask.at(5, 5), 0);
  // Skin past the outline (inside the painted 45 x 60 face) is reached by the growth.
  int grown = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const double o = pow((x - 100) / 36.0, 2) + pow((y - 100) / 46.0, 2);
      const double f = pow((x - 100) / 45.0, 2) + pow((y - 100) / 60.0, 2);
      if (o > 1 && f < 1 && mask.at(x, y) >= 64) ++grown;
    }
  EXPECT_GE(grown, 50);

  FaceRec few{{65, 55, 135, 145}, 0, 6, pts.data()};
  EXPECT_EQ(LIB(FaceMaskFromFaceRect)(nullptr, yuyv.get(), &few, &mask.m), VMSK_ERR_BAD_VALUE);
  FaceRec flat{{65, 55, 65, 145}, 0, 20, pts.data()};
  EXPECT_EQ(LIB(FaceMaskFromFaceRect)(nullptr, yuyv.get(), &flat, &mask.m), VMSK_ERR_FACE_TOO_SMALL);
  EXPECT_EQ(mask.at(100, 100), 255);  // the core polygon stays
  EXPECT_EQ(LIB(FaceMaskFromFaceRect)(nullptr, nullptr, &face, &mask.m), VMSK_ERR_BAD_VALUE);
}

}  // namespace
