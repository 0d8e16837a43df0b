// Initial face region: the rectangle cap, the point half ellipse, the colour
// cleanup, driven through the shared library.
#include <string.h>

#include <vector>

#include "vmsk_image.h"
#include "vmsk_initregion.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedFrame;
using vmsktest::OwnedImg;

namespace {

// YUYV frame: dark (luma 10) outside `lit`, a luma/chroma checker inside it.
void Paint(OwnedFrame& f, const Rect& lit) {
  for (int y = 0; y < f.img.i32Height; ++y) {
    uint8_t* row = f.row(y);
    for (int x = 0; x < f.img.i32Width; x += 2) {
      const bool in = x >= lit.left && x < lit.right && y >= lit.top && y < lit.bottom;
      const int odd = ((x / 2) + y) & 1;
      row[2 * x] = in ? (odd ? 110 : 100) : 10;
      row[2 * x + 2] = in ? (odd ? 100 : 110) : 10;
      row[2 * x + 1] = static_cast<uint8_t>(odd ? 130 : 120);
      row[2 * x + 3] = static_cast<uint8_t>(odd ? 160 : 150);
    }
  }
}

Rect Bounds(OwnedImg& m, int* count) {
  Rect b{m.img.width, m.img.height, -1, -1};
  *count = 0;
  for (int y = 0; y < m.img.height; ++y) {
    for (int x = 0; x < m.img.width; ++x) {
      if (m.at(x, y) != 255) continue;
      ++*count;
      if (x < b.left) b.left = x;
      if (y < b.top) b.top = y;
      if (x > b.right) b.right = x;
      if (y > b.bottom) b.bottom = y;
    }
  }
  return b;
}

TEST(VmskInitRegion, UprightCapWithoutPoints) {
  OwnedFrame f(VMSK_YUYV, 320, 320);
  Paint(f, Rect{126, 130, 174, 214});
  OwnedImg m(320, 320);
  FaceRec face{{100, 100, 200, 220}, 0, 0, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &face, m.get()), 0);
  int n = 0;
  const Rect b = Bounds(m, &n);
  // Rows 130 to 214 and columns 127 to 173, both exclusive at the end; the
  // head band grows by whole pixel pairs, from column 126.
  EXPECT_EQ(b.left, 126);
  for (int y = 147; y < 214; ++y) EXPECT_EQ(m.at(126, y), 0) << y;
  EXPECT_EQ(b.right, 172);
  EXPECT_EQ(b.top, 130);
  EXPECT_EQ(b.bottom, 213);
  // The parabola: the apex column reaches the chin, the side columns stop
  // higher (edge 214 - 297 * 23^2 / 4096 = 175.6 at column 127, 178.9 at 172).
  EXPECT_EQ(m.at(150, 213), 255);
  EXPECT_EQ(m.at(127, 175), 255);
  EXPECT_EQ(m.at(127, 176), 0);
  EXPECT_EQ(m.at(172, 178), 255);
  EXPECT_EQ(m.at(172, 179), 0);
}

TEST(VmskInitRegion, UniformColourLeavesNothing) {
  OwnedFrame f(VMSK_YUYV, 320, 320);
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 640; x += 2) {
      f.row(y)[x] = 120;
      f.row(y)[x + 1] = 128;
    }
  }
  OwnedImg m(320, 320);
  FaceRec face{{100, 100, 200, 220}, 0, 0, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &face, m.get()), 0);
  int n = 0;
  Bounds(m, &n);
  EXPECT_EQ(n, 0);
}

TEST(VmskInitRegion, SixteenPointHalfEllipseIsSymmetricInItsAxis) {
  OwnedFrame f(VMSK_YUYV, 200, 200);
  Paint(f, Rect{0, 82, 200, 200});  // dark above the eye line: the head band finds nothing
  std::vector<Point> pts(16, Point{100, 100});
  pts[0] = Point{60, 80};
  pts[7] = Point{140, 80};
  pts[14] = Point{100, 150};
  OwnedImg a(200, 200), b(200, 200);
  FaceRec face{{60, 60, 140, 150}, 0, 16, pts.data()};
  ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &face, a.get()), 0);
  std::swap(pts[0], pts[7]);
  ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &face, b.get()), 0);
  int diff = 0;
  for (size_t i = 0; i < a.bytes.size(); ++i) diff += a.bytes[i] != b.bytes[i];
  // Only pixels on the axis line may fall to the other side of the fill's rule.
  EXPECT_LE(diff, 4);
  // The half on point 14's side: below the eye line, not above it.
  EXPECT_EQ(a.at(100, 120), 255);
  EXPECT_EQ(a.at(100, 70), 0);

  EXPECT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, nullptr, &face, a.get()), VMSK_ERR_NULL);
  OwnedFrame bad(VMSK_YUYV, 200, 200);
  bad.img.u32PixelFormat = VMSK_NV21;
  EXPECT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, bad.get(), &face, a.get()), VMSK_ERR_BAD_VALUE);
}

}  // namespace
