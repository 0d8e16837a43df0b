// Initial face region: the rectangle cap, the point half ellipse, the colour
// cleanup, driven through the shared library.
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "vmsk_image.h"
#include "vmsk_initregion.h"
#include "vmsk_shape_model.h"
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
  // One pixel pair inside the cap with a blue far from the region's: both of
  // its pixels are cleared, the pixels beside it stay.
  f.row(190)[2 * 150 + 1] = 10;
  OwnedImg m(320, 320);
  FaceRec face{{100, 100, 200, 220}, 0, 0, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &face, m.get()), 0);
  EXPECT_EQ(m.at(149, 190), 255);
  EXPECT_EQ(m.at(150, 190), 0);
  EXPECT_EQ(m.at(151, 190), 0);
  EXPECT_EQ(m.at(152, 190), 255);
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
  // Images without a row or a column are refused; one pixel is an image. The
  // mask's rows (24 bytes apart) sit in a guard: nothing is written outside
  // their pixels, and nothing at all on a refusal.
  for (const Point size : {Point{0, 20}, Point{20, 0}, Point{1, 1}, Point{1, 20}, Point{4, 1}}) {
    OwnedFrame tiny(VMSK_BGR, size.x, size.y);
    for (auto& v : tiny.bytes) v = 120;
    std::vector<uint8_t> guard(24 * 20 + 48, 0x11);
    MyImg tm{};
    tm.width = size.x, tm.height = size.y, tm.channels = 1, tm.bits = 8, tm.rowBytes = 24;
    tm.size = 24 * size.y, tm.data = guard.data() + 24;
    // A face that would draw a cap if the empty side were taken as a size.
    FaceRec tf{{0, 0, size.x, size.y}, 0, 0, nullptr};
    if (size.x == 0) tf = FaceRec{{0, 0, 4, 20}, 90, 0, nullptr};
    if (size.y == 0) tf = FaceRec{{0, 0, 20, 4}, 0, 0, nullptr};
    const bool usable = size.x > 0 && size.y > 0;
    EXPECT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, tiny.get(), &tf, &tm), usable ? 0 : VMSK_ERR_BAD_VALUE)
        << size.x << " x " << size.y;
    for (size_t i = 0; i < guard.size(); ++i) {
      const long at = static_cast<long>(i) - 24;
      const bool pixel = usable && at >= 0 && at / 24 < size.y && at % 24 < size.x;
      if (!pixel) {
        EXPECT_EQ(guard[i], 0x11) << size.x << " x " << size.y << " byte " << at;
      }
    }
  }
  OwnedFrame bad(VMSK_YUYV, 200, 200);
  bad.img.u32PixelFormat = VMSK_NV21;
  EXPECT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, bad.get(), &face, a.get()), VMSK_ERR_BAD_VALUE);
}

}  // namespace

namespace {

int ClampTo(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The cap, its clamped box and its two clamped growth bands, worked out from
// the construction rules.
struct CapParts {
  std::vector<uint8_t> m;
  Rect box, r1, r2;
};

CapParts WithBands(int W, int H, const Rect& f, int angle, const std::vector<uint8_t>& m, const Rect& box);

CapParts CapOf(int W, int H, const Rect& face, int angle) {
  std::vector<uint8_t> m(static_cast<size_t>(W * H), 0);
  const auto near = [](int v, int side) { return ClampTo(v, -4 * side, 4 * side); };
  const Rect f{near(face.left, W), near(face.top, H), near(face.right, W), near(face.bottom, H)};
  const int L = f.left, T = f.top, R = f.right, B = f.bottom, w = R - L, h = B - T;
  const bool vertical = angle < 46 || angle > 315 || (angle >= 135 && angle <= 224);
  const int q0 = vertical ? L + w / 6 : T + h / 6, q1 = vertical ? R - w / 6 : B - h / 6;
  const int p0 = q0 < q1 ? q0 : q1, p1 = q0 < q1 ? q1 : q0;
  const int c = (p0 + p1) / 2;
  const int half = vertical ? (p1 - p0) / 2 : (T + h / 6) - c;
  Rect box{0, 0, 0, 0};
  if (half != 0) {
    const int limit = vertical ? W : H;
    const int us = ClampTo(p0 + (p1 - p0) / 6, 0, limit - 1), ue = ClampTo(p1 - (p1 - p0) / 6, 0, limit);
    int vs, ve, apex, pq;
    bool greater;
    if (angle < 46 || angle > 315) {
      vs = ClampTo(static_cast<int>(T + 0.25 * h), 0, H - 1);
      ve = ClampTo(static_cast<int>(B - 0.05 * h), 0, H);
      apex = ve, pq = vs - ve, greater = true;
    } else if (angle >= 135 && angle <= 224) {
      vs = ClampTo(static_cast<int>(T + 0.05 * h), 0, H - 1);
      ve = ClampTo(static_cast<int>(B - 0.25 * h), 0, H);
      apex = vs, pq = ve - vs, greater = false;
    } else if (angle <= 134) {
      apex = static_cast<int>(R - 0.05 * w);
      vs = ClampTo(static_cast<int>(L + 0.25 * w), 0, W - 1);
      ve = ClampTo(apex, 0, W);
      pq = vs - apex, greater = true;
    } else {
      apex = static_cast<int>(L + 0.05 * w);
      const int opposite = static_cast<int>(R - 0.25 * w);
      vs = ClampTo(apex, 0, W - 1);
      ve = ClampTo(opposite, 0, W);
      pq = opposite - vs, greater = false;
    }
    const long long a = static_cast<int>(static_cast<float>(pq) / static_cast<float>(half * half) * 4096);
    for (int u = us; u < ue; ++u) {
      for (int v = vs; v < ve; ++v) {
        const long long edge = apex * 4096LL + a * (u - c) * (u - c), at = v * 4096LL;
        if (greater ? edge > at : edge < at) m[static_cast<size_t>(vertical ? v * W + u : u * W + v)] = 255;
      }
    }
    box = vertical ? Rect{us, vs, ue, ve} : Rect{vs, us, ve, ue};
  }
  return WithBands(W, H, f, angle, m, box);
}

// The shape's box clamped and the two growth bands of the (near) face.
CapParts WithBands(int W, int H, const Rect& f, int angle, const std::vector<uint8_t>& m, const Rect& box) {
  const int L = f.left, T = f.top, R = f.right, B = f.bottom, w = R - L, h = B - T;
  const int x0 = ClampTo(box.left, 0, W - 1), y0 = ClampTo(box.top, 0, H - 1);
  const int x1 = ClampTo(box.right, 0, W), y1 = ClampTo(box.bottom, 0, H);
  Rect r1, r2;
  if (angle < 46 || angle > 315) {
    r1 = Rect{x0, T, x1, y0 + (y1 - y0) / 5}, r2 = Rect{x0, y1, x1, y1 + 3 * h / 5};
  } else if (angle <= 135) {
    r1 = Rect{L, y0, x0 + (x1 - x0) / 5, y1}, r2 = Rect{x1, y0, x1 + 3 * w / 5, y1};
  } else if (angle <= 225) {
    r1 = Rect{x0, y1 - (y1 - y0) / 5, x1, B}, r2 = Rect{x0, y0 - 3 * h / 5, x1, y0};
  } else {
    r1 = Rect{x1 - (x1 - x0) / 5, y0, R, y1}, r2 = Rect{x0 - 3 * w / 5, y0, x0, y1};
  }
  for (Rect* r : {&r1, &r2}) {
    *r = Rect{ClampTo(r->left, 0, W - 1), ClampTo(r->top, 0, H - 1), ClampTo(r->right, 0, W - 1),
              ClampTo(r->bottom, 0, H - 1)};
  }
  return CapParts{m, Rect{x0, y0, x1, y1}, r1, r2};
}

// The cap and its two growth bands for a frame whose colours all lie close to
// the cap's own Gaussian.
std::vector<uint8_t> CapAndBands(int W, int H, const Rect& face, int angle) {
  CapParts p = CapOf(W, H, face, angle);
  for (const Rect& r : {p.r1, p.r2}) {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) p.m[static_cast<size_t>(y * W + x)] = 255;
  }
  return p.m;
}

TEST(VmskInitRegion, CapAndBandsFollowTheRollOnThreeByteFrames) {
  struct Case {
    uint32_t code;
    int angle;
    Rect face;
  };
  const Rect mid{40, 30, 120, 130};
  const Case cases[] = {
      {VMSK_BGR, 0, mid},    {VMSK_YUV444, 45, mid},  {VMSK_BGR, 46, mid},    {VMSK_YUV444, 90, mid},
      {VMSK_BGR, 134, mid},  {VMSK_YUV444, 135, mid}, {VMSK_BGR, 180, mid},   {VMSK_YUV444, 224, mid},
      {VMSK_BGR, 225, mid},  {VMSK_YUV444, 270, mid}, {VMSK_BGR, 315, mid},   {VMSK_YUV444, 316, mid},
      {VMSK_BGR, 0, Rect{-30, 180, 50, 280}},         {VMSK_YUV444, 90, Rect{180, -40, 280, 60}},
      {VMSK_BGR, 180, Rect{190, -60, 270, 40}},       {VMSK_YUV444, 270, Rect{-40, 190, 60, 290}},
      // Sides further than four image sizes away are brought to that distance.
      {VMSK_BGR, 90, Rect{40, 10, 120, 1200}},        {VMSK_YUV444, 0, Rect{-1500, 20, 400, 200}},
      // Sides given the wrong way round.
      {VMSK_BGR, 0, Rect{120, 30, 40, 130}},          {VMSK_YUV444, 90, Rect{40, 130, 120, 30}},
  };
  const int W = 240, H = 240;
  for (const Case& c : cases) {
    // A fine checker in all three channels: every pixel lies within the
    // cleanup's and the growth's reach of the Gaussian.
    OwnedFrame f(c.code, W, H);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const int odd = (x + y) & 1;
        uint8_t* p = f.row(y) + 3 * x;
        p[0] = static_cast<uint8_t>(odd ? 110 : 100);
        p[1] = static_cast<uint8_t>(odd ? 130 : 120);
        p[2] = static_cast<uint8_t>(odd ? 160 : 150);
      }
    }
    std::vector<uint8_t> want = CapAndBands(W, H, c.face, c.angle);
    if (c.face.left == mid.left && c.face.top == mid.top) {
      // One channel far from the mean on the cap's axis: cleared, never regrown.
      f.row(80)[3 * 78] = 10;
      f.row(80)[3 * 80 + 1] = 10;
      f.row(80)[3 * 82 + 2] = 250;
      for (int x : {78, 80, 82}) {
        ASSERT_EQ(want[static_cast<size_t>(80 * W + x)], 255) << c.angle;
        want[static_cast<size_t>(80 * W + x)] = 0;
      }
    }
    OwnedImg m(W, H);
    for (auto& p : m.bytes) p = 7;  // cleared first
    FaceRec face{c.face, c.angle, 0, nullptr};
    ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &face, m.get()), 0);
    int wrong = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        if (m.at(x, y) == want[static_cast<size_t>(y * W + x)]) continue;
        if (!wrong++) firstX = x, firstY = y;
      }
    }
    EXPECT_EQ(wrong, 0) << "code " << c.code << " angle " << c.angle << " face " << c.face.left << ","
                        << c.face.top << " first at " << firstX << "," << firstY;
  }
}

}  // namespace

namespace {

// The three shape points sit at rows of their own in each list: the 95-point
// list reads points 39, 57 and 9, the four-point list derives the bulge from
// the midpoints of 0-1 and 2-3. All three give the 16-point shape.
TEST(VmskInitRegion, EveryPointListTakesItsOwnShapePoints) {
  OwnedFrame f(VMSK_YUYV, 200, 200);
  Paint(f, Rect{0, 82, 200, 200});
  const Rect r{60, 60, 140, 150};
  std::vector<Point> p16(16, Point{10, 190}), p95(95, Point{10, 190});
  p16[0] = p95[39] = Point{60, 80};
  p16[7] = p95[57] = Point{140, 80};
  p16[14] = p95[9] = Point{100, 150};
  // Midpoints (100, 80) and (100, 130): bulge 130 + 2 * 50 / 5 = 150.
  std::vector<Point> p4 = {Point{60, 80}, Point{140, 80}, Point{90, 130}, Point{110, 130}};
  OwnedImg want(200, 200), m95(200, 200), m4(200, 200);
  FaceRec f16{r, 0, 16, p16.data()}, f95{r, 0, 95, p95.data()}, f4{r, 0, 4, p4.data()};
  ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &f16, want.get()), 0);
  ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &f95, m95.get()), 0);
  ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &f4, m4.get()), 0);
  EXPECT_EQ(want.at(100, 120), 255);
  EXPECT_TRUE(m95.bytes == want.bytes);
  EXPECT_TRUE(m4.bytes == want.bytes);
  // A leaning face: midpoints (100, 80) of (60, 78) and (140, 82), and (110, 130)
  // of (95, 126) and (125, 134), put the bulge at (110 + 2 * 10 / 5, 150) = (114, 150).
  p16[0] = p4[0] = Point{60, 78};
  p16[7] = p4[1] = Point{140, 82};
  p16[14] = Point{114, 150};
  p4[2] = Point{95, 126};
  p4[3] = Point{125, 134};
  OwnedImg lean16(200, 200), lean4(200, 200);
  ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &f16, lean16.get()), 0);
  ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &f4, lean4.get()), 0);
  EXPECT_FALSE(lean16.bytes == want.bytes);
  EXPECT_TRUE(lean4.bytes == lean16.bytes);
  // Another count, or no list, takes the cap of the rectangle instead.
  OwnedImg cap(200, 200), other(200, 200);
  FaceRec none{r, 0, 16, nullptr}, five{r, 0, 5, p16.data()};
  ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &none, cap.get()), 0);
  ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &five, other.get()), 0);
  EXPECT_FALSE(cap.bytes == want.bytes);
  EXPECT_TRUE(other.bytes == cap.bytes);
}

// The roll only picks the cap's side (up below 46 and above 315, down from 135
// to 224, right up to 134, left otherwise) and the side of the colour bands
// (up, then up to 135, 225 and 315): angles on either side of each step that
// fall in the same pair of classes give the same region as 0, 90, 180 or 270.
TEST(VmskInitRegion, RollStepsPickTheSameShapeWithinAClass) {
  OwnedFrame f(VMSK_YUYV, 320, 320);
  Paint(f, Rect{96, 92, 228, 226});
  const struct {
    int32_t angle, like;
  } cases[] = {{45, 0}, {46, 90}, {134, 90}, {136, 180}, {224, 180}, {226, 270}, {315, 270}, {316, 0}};
  for (const auto& c : cases) {
    OwnedImg got(320, 320), want(320, 320);
    FaceRec face{{100, 104, 224, 214}, c.angle, 0, nullptr};
    ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &face, got.get()), 0) << c.angle;
    face.lAngle = c.like;
    ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &face, want.get()), 0) << c.like;
    int n = 0;
    Bounds(want, &n);
    EXPECT_GT(n, 0) << c.like;
    EXPECT_TRUE(got.bytes == want.bytes) << "angle " << c.angle << " against " << c.like;
  }
  // Neighbouring classes differ: the cap of 90 is not the cap of 0.
  OwnedImg a(320, 320), b(320, 320);
  FaceRec up{{100, 104, 224, 214}, 0, 0, nullptr}, right{{100, 104, 224, 214}, 90, 0, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &up, a.get()), 0);
  ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &right, b.get()), 0);
  EXPECT_FALSE(a.bytes == b.bytes);
}

}  // namespace

namespace {

// The channels a pixel is judged by: its three bytes, or (YUYV) its own luma
// with its pair's U and V.
void ChannelsAt(OwnedFrame& f, int x, int y, long long c[3]) {
  const uint8_t* row = f.row(y);
  if (f.img.u32PixelFormat == VMSK_YUYV) {
    c[0] = row[2 * x];
    c[1] = row[4 * (x / 2) + 1];
    c[2] = row[4 * (x / 2) + 3];
  } else {
    for (int k = 0; k < 3; ++k) c[k] = row[3 * x + k];
  }
}

// Means then variances (truncating divisions) of the pixels at 255; false
// when there is none. YUYV counts whole pairs of the width only.
bool GaussOf(OwnedFrame& f, const std::vector<uint8_t>& m, long long g[6]) {
  const int W = f.img.i32Width, H = f.img.i32Height;
  const int w = f.img.u32PixelFormat == VMSK_YUYV ? W / 2 * 2 : W;
  long long n = 0, s[3] = {0, 0, 0}, c[3];
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < w; ++x) {
      if (m[static_cast<size_t>(y * W + x)] != 255) continue;
      ChannelsAt(f, x, y, c);
      ++n;
      for (int k = 0; k < 3; ++k) s[k] += c[k];
    }
  if (n == 0) return false;
  long long v[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) g[k] = s[k] / n;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < w; ++x) {
      if (m[static_cast<size_t>(y * W + x)] != 255) continue;
      ChannelsAt(f, x, y, c);
      for (int k = 0; k < 3; ++k) v[k] += (c[k] - g[k]) * (c[k] - g[k]);
    }
  for (int k = 0; k < 3; ++k) g[3 + k] = v[k] / n;
  return true;
}

long long Sq2(long long v) { return v * v; }

// The whole initial region of a cap: the colour cleanup inside the box
// (strict: luma 6, 4 or 3 times its variance for YUYV, YUV 4:4:4 and BGR, the
// chroma 3 times; YUYV by whole pairs and luma 15 or more), the Gaussian again
// (a three-byte Gaussian of nothing keeps the first), then the growth of the
// first band and of the second with the refined means and the thresholds
// (luma 2.5 then 3 times, BGR 2 times, the others 2 times; YUYV inclusive,
// luma above 15, pairs from the even column at or left of the band's left).
std::vector<uint8_t> RegionOf(OwnedFrame& f, CapParts p) {
  const int W = f.img.i32Width;
  const uint32_t code = f.img.u32PixelFormat;
  const bool yuyv = code == VMSK_YUYV;
  std::vector<uint8_t>& m = p.m;
  long long g[6] = {0, 0, 0, 0, 0, 0}, c[3];
  GaussOf(f, m, g);
  const long long k0 = yuyv ? 6 : (code == VMSK_YUV444 ? 4 : 3);
  const Rect& b = p.box;
  for (int y = b.top; y < b.bottom; ++y) {
    const int from = yuyv ? b.left / 2 * 2 : b.left;
    const int to = yuyv ? (b.right - from + 1) / 2 * 2 + from : b.right;
    for (int x = from; x < to && x < W; ++x) {
      uint8_t& px = m[static_cast<size_t>(y * W + x)];
      if (px != 255) continue;
      ChannelsAt(f, x, y, c);
      const bool keep = Sq2(c[0] - g[0]) < k0 * g[3] && Sq2(c[1] - g[1]) < 3 * g[4] && Sq2(c[2] - g[2]) < 3 * g[5] &&
                        (!yuyv || c[0] >= 15);
      if (!keep) px = 0;
    }
  }
  if (!GaussOf(f, m, g) && yuyv) {
    for (long long& v : g) v = 0;
  }
  const long long luma1 =
      code == VMSK_BGR ? 2 * g[3] : static_cast<long long>(static_cast<int>(2.5 * static_cast<double>(g[3])));
  const long long luma2 = code == VMSK_BGR ? 2 * g[3] : 3 * g[3];
  const long long tol[2][3] = {{luma1, 2 * g[4], 2 * g[5]}, {luma2, 2 * g[4], 2 * g[5]}};
  const Rect bands[2] = {p.r1, p.r2};
  for (int i = 0; i < 2; ++i) {
    const Rect& r = bands[i];
    const long long* t = tol[i];
    for (int y = r.top; y < r.bottom; ++y) {
      if (!yuyv) {
        for (int x = r.left; x < r.right; ++x) {
          uint8_t& px = m[static_cast<size_t>(y * W + x)];
          if (px == 255) continue;
          ChannelsAt(f, x, y, c);
          if (Sq2(c[0] - g[0]) < t[0] && Sq2(c[1] - g[1]) < t[1] && Sq2(c[2] - g[2]) < t[2]) px = 255;
        }
        continue;
      }
      const int x0 = r.left / 2 * 2;
      for (int pair = 0; pair < (r.right - x0) / 2; ++pair) {
        const int x = x0 + 2 * pair;
        uint8_t* px = &m[static_cast<size_t>(y * W + x)];
        if (px[0] == 255 && px[1] == 255) continue;
        for (int k = 0; k < 2; ++k) {
          if (px[k] == 255) continue;
          ChannelsAt(f, x + k, y, c);
          if (Sq2(c[1] - g[1]) <= t[1] && Sq2(c[0] - g[0]) <= t[0] && Sq2(c[2] - g[2]) <= t[2] && c[0] > 15) {
            px[k] = 255;
          }
        }
      }
    }
  }
  return m;
}

// A noisy frame whose colours straddle every threshold of the cleanup and the
// growth: most values near the base, one in four spread wide; the luma base is
// low so that the YUYV luma floor of 15 falls among them.
void NoisyFrame(OwnedFrame& f, uint32_t seed) {
  const uint32_t code = f.img.u32PixelFormat;
  std::mt19937 rng(seed * 3 + code);
  std::uniform_int_distribution<int> narrow(-6, 6), wide(-30, 30), pick(0, 3);
  const int base[3] = {40, 120, 150};
  const int bytes = code == VMSK_YUYV ? 2 * f.img.i32Width : 3 * f.img.i32Width;
  for (int y = 0; y < f.img.i32Height; ++y) {
    for (int i = 0; i < bytes; ++i) {
      // YUYV bytes: Y U Y V; three-byte frames: channel i % 3.
      const int k = code == VMSK_YUYV ? ((i & 1) ? ((i & 2) ? 2 : 1) : 0) : i % 3;
      const int v = base[k] + (pick(rng) == 0 ? wide(rng) : narrow(rng));
      f.row(y)[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
}

// Pixels where the mask differs from the model (the first one's place in
// *at), and the model's count of 255.
int Mismatches(OwnedImg& m, const std::vector<uint8_t>& want, Point* at, int* set) {
  int wrong = 0;
  *set = 0;
  for (int y = 0; y < m.img.height; ++y) {
    for (int x = 0; x < m.img.width; ++x) {
      const uint8_t v = want[static_cast<size_t>(y * m.img.width + x)];
      *set += v == 255;
      if (m.at(x, y) != v && !wrong++) *at = Point{x, y};
    }
  }
  return wrong;
}

const uint32_t kCodes[] = {VMSK_BGR, VMSK_YUV444, VMSK_YUYV};

// Runs `check` on the noisy frame of every code for seeds 1 to 6.
template <typename Check>
void OverNoisyFrames(int W, int H, Check check) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    for (const uint32_t code : kCodes) {
      OwnedFrame f(code, W, H);
      NoisyFrame(f, seed);
      check(f, code);
    }
  }
}

TEST(VmskInitRegion, ColourCleanupAndGrowthFollowTheirThresholds) {
  struct Case {
    int angle;
    Rect face;
    bool empty;  // the cap may lie outside the image
  };
  std::vector<Case> cases = {
      {0, Rect{60, 50, 180, 200}, false},    {90, Rect{60, 50, 180, 200}, false},
      {180, Rect{60, 50, 180, 200}, false},  {270, Rect{60, 50, 180, 200}, false},
      {135, Rect{70, 40, 170, 190}, false},  {225, Rect{70, 40, 170, 190}, false},
      {0, Rect{100, 100, 103, 140}, false},  {90, Rect{100, 100, 140, 103}, false},
      {0, Rect{260, 20, 330, 120}, true},    {90, Rect{20, 250, 120, 330}, true},
      // A left chin from column 0: the band beside it is empty.
      {270, Rect{-10, 60, 130, 180}, false},
  };
  // Faces over each side of the image, for every chin: the cap's ranges meet
  // the image's first and last rows and columns there (some just miss it).
  const Rect across[] = {{60, 250, 180, 330}, {60, -100, 180, 60}, {60, -150, 180, 0},   {-87, 40, 33, 190},
                         {207, 40, 327, 190}, {-40, 150, 60, 260},  {150, 160, 260, 280}};
  for (const int angle : {0, 90, 180, 270}) {
    for (Rect r : across) {
      if (angle == 90 || angle == 270) r = Rect{r.top, r.left, r.bottom, r.right};
      cases.push_back(Case{angle, r, true});
    }
  }
  const int W = 240, H = 240;
  OverNoisyFrames(W, H, [&](OwnedFrame& f, uint32_t code) {
    for (const Case& c : cases) {
      const std::vector<uint8_t> want = RegionOf(f, CapOf(W, H, c.face, c.angle));
      OwnedImg m(W, H);
      FaceRec face{c.face, c.angle, 0, nullptr};
      ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &face, m.get()), 0);
      Point at{-1, -1};
      int set = 0;
      EXPECT_EQ(Mismatches(m, want, &at, &set), 0) << "code " << code << " angle " << c.angle << " face "
                                                    << c.face.left << "," << c.face.top << " first at " << at.x
                                                    << "," << at.y;
      if (!c.empty) {
        EXPECT_GT(set, 0) << "code " << code << " angle " << c.angle << " face " << c.face.left;
      }
    }
  });
}

// The point shapes: the half ellipse from A' to B' through C of each point
// list (A and B pushed apart by a sixth of their distance on both axes), its
// box, then the same cleanup and growth bands as the cap.
TEST(VmskInitRegion, PointShapesTakeTheirBoxAndBands) {
  struct Case {
    int n;  // 16, 95 or 4
    Point A, B, C;
    int angle;
  };
  // Leaning eye lines (both coordinates move by a sixth), and rolled faces
  // whose bands lie at their sides.
  const Case cases[] = {
      {16, {60, 70}, {150, 106}, {96, 170}, 0},   {95, {60, 70}, {150, 106}, {96, 170}, 0},
      {4, {60, 70}, {150, 106}, {0, 0}, 0},       {16, {150, 60}, {80, 110}, {150, 160}, 30},
      {16, {170, 60}, {130, 160}, {80, 100}, 90}, {95, {80, 170}, {160, 120}, {120, 60}, 180},
      {16, {70, 160}, {110, 60}, {160, 120}, 270}, {4, {170, 60}, {130, 160}, {0, 0}, 90},
  };
  const int W = 240, H = 240;
  OverNoisyFrames(W, H, [&](OwnedFrame& f, uint32_t code) {
    for (const Case& c : cases) {
      std::vector<Point> pts(static_cast<size_t>(c.n), Point{5, 5});
      Point C = c.C;
      if (c.n == 16) {
        pts[0] = c.A, pts[7] = c.B, pts[14] = c.C;
      } else if (c.n == 95) {
        pts[39] = c.A, pts[57] = c.B, pts[9] = c.C;
      } else {
        // The bulge: M23 + 2 (M23 - M01) / 5 with M01 the midpoint of A and B.
        pts[0] = c.A, pts[1] = c.B;
        pts[2] = Point{c.A.x + 20, c.A.y + 60}, pts[3] = Point{c.B.x + 20, c.B.y + 60};
        const Point m01{(c.A.x + c.B.x) / 2, (c.A.y + c.B.y) / 2};
        const Point m23{(pts[2].x + pts[3].x) / 2, (pts[2].y + pts[3].y) / 2};
        C = Point{m23.x + 2 * (m23.x - m01.x) / 5, m23.y + 2 * (m23.y - m01.y) / 5};
      }
      const Point a{c.A.x + (c.A.x - c.B.x) / 6, c.A.y + (c.A.y - c.B.y) / 6};
      const Point b{c.B.x + (c.B.x - c.A.x) / 6, c.B.y + (c.B.y - c.A.y) / 6};
      const Point shape[3] = {a, C, b};
      const shapemodel::Result half = shapemodel::Draw(shapemodel::kHalfEllipse, W, H, shape, 255);
      std::vector<uint8_t> m0(half.px.size());
      for (size_t i = 0; i < m0.size(); ++i) m0[i] = half.px[i] == 255 ? 255 : 0;
      const Rect box{std::min({a.x, C.x, b.x}), std::min({a.y, C.y, b.y}), std::max({a.x, C.x, b.x}),
                     std::max({a.y, C.y, b.y})};
      const Rect rect{40, 40, 200, 200};
      const std::vector<uint8_t> want = RegionOf(f, WithBands(W, H, rect, c.angle, m0, box));
      OwnedImg m(W, H);
      FaceRec face{rect, c.angle, c.n, pts.data()};
      ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &face, m.get()), 0);
      Point at{-1, -1};
      int set = 0;
      EXPECT_EQ(Mismatches(m, want, &at, &set), 0)
          << "code " << code << " points " << c.n << " angle " << c.angle << " first at " << at.x << "," << at.y;
      EXPECT_GT(set, 0) << "code " << code << " points " << c.n << " angle " << c.angle;
    }
  });
}

// A channel whose values sit exactly on the cleanup's bound. With f the
// channel's factor (6 for YUYV luma, 4 for YUV 4:4:4 channel 0, 3 otherwise),
// one cap pixel in f + 1 at a + (f + 1) k and the others at a give the mean
// a + k and the variance f k^2 exactly, so the outlying pixels lie at a squared
// distance of exactly f times the variance: the strict test clears them. The
// other channels alternate widely enough for every pixel to pass. The face is
// searched for a cap whose pixel count the pattern divides.
TEST(VmskInitRegion, ACleanupBoundHitExactlyClears) {
  struct Case {
    uint32_t code;
    int channel, factor;
  };
  const Case cases[] = {{VMSK_YUYV, 0, 6}, {VMSK_YUV444, 0, 4}, {VMSK_YUV444, 1, 3}, {VMSK_YUV444, 2, 3},
                        {VMSK_BGR, 0, 3},  {VMSK_BGR, 1, 3},    {VMSK_BGR, 2, 3}};
  const int W = 160, H = 160, a = 40, k = 3;
  for (const Case& c : cases) {
    const int period = c.factor + 1;
    Rect faceRect{};
    CapParts cap;
    int count = 0;
    for (int w = 60; w < 100; ++w) {
      faceRect = Rect{30, 20, 30 + w, 130};
      cap = CapOf(W, H, faceRect, 0);
      count = 0;
      for (uint8_t v : cap.m) count += v == 255;
      if (count > 0 && count % period == 0) break;
    }
    ASSERT_EQ(count % period, 0) << c.code;
    OwnedFrame f(c.code, W, H);
    int seen = 0;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const bool in = cap.m[size_t(y * W + x)] == 255;
        const int bound = in && seen++ % period == 0 ? a + period * k : a;
        const int wide = ((x / 2 + y) & 1) ? 90 : 110;
        if (c.code == VMSK_YUYV) {
          f.row(y)[2 * x] = static_cast<uint8_t>(bound);  // own luma
          f.row(y)[4 * (x / 2) + 1] = static_cast<uint8_t>(wide);
          f.row(y)[4 * (x / 2) + 3] = static_cast<uint8_t>(wide + 20);
        } else {
          for (int ch = 0; ch < 3; ++ch) f.row(y)[3 * x + ch] = static_cast<uint8_t>(ch == c.channel ? bound : wide + 10 * ch);
        }
      }
    }
    const std::vector<uint8_t> want = RegionOf(f, cap);
    int cleared = 0;
    for (size_t i = 0; i < want.size(); ++i) cleared += cap.m[i] == 255 && want[i] == 0;
    EXPECT_EQ(cleared, count / period) << c.code << " channel " << c.channel;
    OwnedImg m(W, H);
    FaceRec face{faceRect, 0, 0, nullptr};
    ASSERT_EQ(LIB(vfvideomskd_Init_Face_Rgn)(nullptr, f.get(), &face, m.get()), 0);
    Point at{-1, -1};
    int set = 0;
    EXPECT_EQ(Mismatches(m, want, &at, &set), 0)
        << c.code << " channel " << c.channel << " first at " << at.x << "," << at.y;
  }
}

}  // namespace
