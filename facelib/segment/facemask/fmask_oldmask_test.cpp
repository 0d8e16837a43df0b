// The older face mask, its distances and the cross closing, driven through the
// shared library.
#include <dlfcn.h>
#include <math.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "fmask_oldmask.h"
#include "vmsk_fill.h"
#include "vmsk_image.h"
#include "vmsk_math.h"
#include "vmsk_resample.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedFrame;
using vmsktest::OwnedMask;

namespace {

// n points on the ellipse of semi-axes (rx, ry) around (cx, cy), from angle 0 on.
std::vector<Point> Outline(int n, int cx, int cy, int rx, int ry) {
  std::vector<Point> pts(n);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * 3.14159265358979 * i / n;
    pts[i] = Point{static_cast<int32_t>(cx + rx * cos(a)), static_cast<int32_t>(cy + ry * sin(a))};
  }
  return pts;
}

// One pass of the cross closing's rule: every pixel at least k from the border
// takes the largest (dilation) or smallest (erosion) of the 2k + 1 pixels of
// its column and of its row; the border keeps its values.
std::vector<uint8_t> CrossPass(const std::vector<uint8_t>& in, int W, int H, int k, bool dilate) {
  std::vector<uint8_t> out = in;
  for (int y = k; y < H - k; ++y)
    for (int x = k; x < W - k; ++x) {
      int v = in[y * W + x];
      for (int d = -k; d <= k; ++d) {
        const int a = in[(y + d) * W + x], b = in[y * W + x + d];
        v = dilate ? std::max({v, a, b}) : std::min({v, a, b});
      }
      out[y * W + x] = static_cast<uint8_t>(v);
    }
  return out;
}

const uint8_t* SkinTable() {
  static void* lib = dlopen(VMSK_LUMERINE_PATH, RTLD_NOW | RTLD_LOCAL);
  return lib ? static_cast<const uint8_t*>(dlsym(lib, "g_pSkinLutTable")) : nullptr;
}

// The older face mask written out from its steps: the prior from the weakened
// half ellipse and disc (the library's fills), each weakened toward the skin
// table in its box, the core polygon (the library's polygon fill) merged in,
// the band of 180; grid seeds weighted by the prior, their weighted mean
// colour, distances scaled by the weights, the selection sort, the trim at
// 600 with the bright seeds moved up, the growth from every seed (visited mask
// kept after a seed that marked one pixel, the stack limit) and the closing.
std::vector<uint8_t> ModelOldMask(OwnedFrame& img, const FaceRec& face, int32_t* rc) {
  const int W = img.img.i32Width, H = img.img.i32Height, n = face.lPtsNum;
  auto px = [&](int x, int y) { return img.row(y) + 3 * x; };
  const uint8_t* table = SkinTable();
  std::vector<uint8_t> out(size_t(W * H), 0);
  OwnedMask prior(W, H);
  auto P = [&](int x, int y) -> uint8_t& { return prior.at(x, y); };
  auto clampi = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
  auto blend = [&](Rect r, int a) {
    for (int y = clampi(r.top, 0, H - 1); y < clampi(r.bottom, 0, H); ++y)
      for (int x = clampi(r.left, 0, W - 1); x < clampi(r.right, 0, W); ++x) {
        uint8_t& m = P(x, y);
        const uint8_t* q = px(x, y);
        const int t = table[((q[0] >> 4) * 128 + (q[1] >> 1)) * 128 + (q[2] >> 1)];
        if (m != 0 && m > t) m = static_cast<uint8_t>((m * (256 - a) + a * t) >> 8);
      }
  };
  MyImg view;
  LIB(vfvideomskd_MaskToMyImg)(&view, &prior.m);
  const Point* p = face.pptPoints;
  const Point e0{p[0].x + (p[0].x - p[6].x) / 7, p[0].y + (p[0].y - p[6].y) / 7};
  const Point e2{p[6].x + (p[6].x - p[0].x) / 7, p[6].y + (p[6].y - p[0].y) / 7};
  const double cx = (p[0].x + p[6].x) / 2, cy = (p[0].y + p[6].y) / 2;
  const Point ell[3] = {e0, {int32_t(cx + 0.85 * (cx - p[3].x)), int32_t(cy + 0.85 * (cy - p[3].y))}, e2};
  Rect X{0, 0, 0, 0};
  LIB(vfvideomskd_FillEllipseHalf_Weaken)(&view, ell, 250, &X);
  blend(X, 40);
  const int dx = p[0].x - p[6].x, dy = p[0].y - p[6].y;
  const int r = static_cast<int>(0.7f * LIB(FSQRT)(static_cast<float>(dx * dx + dy * dy)));
  const Point D{int32_t(p[3].x + 0.3 * (p[3].x - cx)), int32_t(p[3].y + 0.3 * (p[3].y - cy))};
  LIB(vfvideomskd_FillCircle_Weaken)(&view, &D, p[3].x, p[3].y, r, 200);
  blend(Rect{D.x - r, D.y - r, D.x + r, D.y + r}, 128);
  int64_t sx = 0, sy = 0;
  Rect clip{p[0].x, p[0].y, p[0].x, p[0].y};
  for (int i = 0; i < n; ++i) {
    sx += p[i].x, sy += p[i].y;
    clip = Rect{std::min(clip.left, p[i].x), std::min(clip.top, p[i].y), std::max(clip.right, p[i].x),
                std::max(clip.bottom, p[i].y)};
  }
  const double mx = double(sx / n), my = double(sy / n);
  std::vector<Point> shrunk;
  for (int i = 0; i < n; ++i) shrunk.push_back({int32_t(mx + 0.9 * (p[i].x - mx)), int32_t(my + 0.9 * (p[i].y - my))});
  clip = Rect{clampi(clip.left, 0, W), clampi(clip.top, 0, H), clampi(clip.right, 0, W), clampi(clip.bottom, 0, H)};
  LIB(vfvideomskd_FillPolyRgn)(nullptr, out.data(), W, &clip, shrunk.data(), n, 255);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) P(x, y) = std::max(P(x, y), out[size_t(y * W + x)]);
  // The band, read from the prior and written to a copy.
  const int k = clampi(W / 20, 3, 7);
  std::vector<uint8_t> band(prior.bytes);
  auto B = [&](int x, int y) -> uint8_t& { return band[size_t(y * W + x)]; };
  for (int y = k; y < H - k; ++y)
    for (int x = k; x < W - k; ++x) {
      if (P(x, y) == 255) continue;
      bool row = false, col = false;
      for (int d = -k; d <= k; ++d) row = row || P(x + d, y) == 255, col = col || P(x, y + d) == 255;
      if (row) B(x, y) = 180;
      else if (col && B(x, y) < 180) B(x, y) = 180;
    }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (P(x, y) != 0) continue;
      if ((x < k && P(x + k, y) == 255) || (x >= W - k && P(x - k, y) == 255) || (y < k && P(x, y + k) == 255) ||
          (y >= H - k && P(x, y - k) == 255))
        B(x, y) = 180;
    }
  prior.bytes = band;
  prior.m.pData = prior.bytes.data();
  // Seeds.
  const int gx = (face.rtFace.right - face.rtFace.left + 15) / 16, gy = (face.rtFace.bottom - face.rtFace.top + 15) / 16;
  if (!(W - 2 * gx > W / 2 && H - H / 2 > 0 && gx > 0)) {
    *rc = VMSK_ERR_FACE_TOO_SMALL;
    return out;
  }
  struct Seed {
    int x, y, Y, U, V, w;
    int64_t d;
  };
  std::vector<Seed> seeds;
  for (int y = 0; gy > 0 && y < H; y += gy)
    for (int x = 2 * gx; x < W - 2 * gx; x += gx) {
      const uint8_t* q = px(x, y);
      if (P(x, y) == 0 || !(q[1] >= 75 && q[1] <= 140 && q[2] >= 127 && q[2] <= 189 && q[0] >= 32 && q[1] <= q[2]))
        continue;
      seeds.push_back({x, y, q[0], q[1], q[2], P(x, y), 0});
    }
  if (seeds.empty()) {
    *rc = -1001;
    return out;
  }
  int64_t sw = 0, s3[3] = {0, 0, 0};
  for (bool all : {false, true}) {
    if (sw) break;
    for (const Seed& s : seeds) {
      if (!all && s.Y > 229) continue;
      sw += s.w, s3[0] += s.w * s.Y, s3[1] += s.w * s.U, s3[2] += s.w * s.V;
    }
  }
  const int64_t mY = s3[0] / sw, mU = s3[1] / sw, mV = s3[2] / sw;
  for (Seed& s : seeds) {
    const int64_t g = 2 * (s.U - mU) * (s.U - mU) + (((s.Y - mY) * (s.Y - mY)) >> 5) + 4 * (s.V - mV) * (s.V - mV);
    s.d = 200 * g / (s.w + 1);
  }
  for (size_t i = 0; i < seeds.size(); ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < seeds.size(); ++j)
      if (seeds[j].d < seeds[best].d) best = j;
    std::swap(seeds[i], seeds[best]);
  }
  int used = 1;
  if (seeds.size() > 1) {
    const int q = int(9 * seeds.size() / 10);
    int pi = 0;
    for (int i = q - 1; i >= 0; --i)
      if (seeds[size_t(i)].d <= 600) {
        pi = i;
        break;
      }
    int moved = 0;
    for (int i = pi; i < q; ++i)
      if (seeds[size_t(i)].Y > 240) seeds[size_t(pi + moved++)] = seeds[size_t(i)];
    used = pi + moved + 1;
  }
  // Growth.
  std::vector<uint8_t> visited(size_t(W * H));
  std::vector<std::pair<int, int>> stack;
  const size_t cap = size_t(W * H);
  int64_t marked = 2;
  for (int s = 0; s < used; ++s) {
    if (marked > 1) std::fill(visited.begin(), visited.end(), 0);
    marked = 0;
    const int64_t f = std::min<int64_t>(256, 256 * int64_t(used) / (3 * (s + 1)));
    const Seed& sd = seeds[size_t(s)];
    stack.assign(1, {sd.x, sd.y});
    while (!stack.empty()) {
      const auto [x, y] = stack.back();
      stack.pop_back();
      if (visited[size_t(y * W + x)]) continue;
      visited[size_t(y * W + x)] = 1;
      ++marked;
      uint8_t& o = out[size_t(y * W + x)];
      const int pr = P(x, y);
      if (o >= 220 || pr == 0 || pr == 255) continue;
      const uint8_t* q = px(x, y);
      const int d = (q[1] - sd.U) * (q[1] - sd.U) + (((q[0] - sd.Y) * (q[0] - sd.Y)) >> 6) + 2 * (q[2] - sd.V) * (q[2] - sd.V);
      const int64_t v = (f * ((int64_t(pr) * (255 - d)) / 200)) >> 8;
      if (v < 64 || v < o) continue;
      o = static_cast<uint8_t>(std::min<int64_t>(v, 255));
      const std::pair<int, int> next[4] = {{x, y + 1}, {x - 1, y}, {x + 1, y}, {x, y - 1}};
      for (const auto& [nx, ny] : next) {
        if (stack.size() + 1 > cap - 4) break;
        if (nx < 0 || ny < 0 || nx >= W || ny >= H || visited[size_t(ny * W + nx)]) continue;
        stack.push_back({nx, ny});
      }
    }
  }
  *rc = 0;
  return CrossPass(CrossPass(out, W, H, 3, true), W, H, 3, false);
}

// The older face mask of a frame and face against the model of its steps.
void ExpectModel(OwnedFrame& img, const FaceRec& face) {
  const int W = img.img.i32Width, H = img.img.i32Height;
  int32_t want_rc = 1;
  const std::vector<uint8_t> want = ModelOldMask(img, face, &want_rc);
  OwnedMask mask(W, H, 9);
  EXPECT_EQ(LIB(FaceMaskFromFaceRect)(nullptr, img.get(), &face, &mask.m), want_rc);
  int wrong = 0, first = -1;
  for (size_t i = 0; i < want.size(); ++i)
    if (mask.bytes[i] != want[i] && wrong++ == 0) first = int(i);
  EXPECT_EQ(wrong, 0) << W << "x" << H << ", first at " << (first < 0 ? 0 : first % W) << ","
                      << (first < 0 ? 0 : first / W) << ": " << (first < 0 ? 0 : int(mask.bytes[size_t(first)]))
                      << " against " << (first < 0 ? 0 : int(want[size_t(first)]));
}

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
  std::vector<Point> pts = Outline(20, 100, 100, 35, 45);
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

// The seed test on the working image's colour: 75 <= U <= 140,
// 127 <= V <= 189, Y >= 32 and U <= V. On a frame of one colour every grid
// point has that colour, so a passing colour gives seeds (0) and a failing one
// none (-1001); the core polygon is 255 either way.
TEST(FmaskOldMask, SeedColoursPassTheStatedGates) {
  struct Case {
    uint8_t Y, U, V;
    int32_t rc;
  };
  const Case cases[] = {
      {100, 130, 130, 0},     {100, 130, 129, -1001},  // U = V passes, U above V does not
      {100, 75, 127, 0},      {100, 74, 127, -1001},   {100, 140, 189, 0},
      {100, 141, 189, -1001}, {100, 100, 126, -1001},  {100, 100, 190, -1001},
      {32, 100, 150, 0},      {31, 100, 150, -1001},
  };
  std::vector<Point> pts = Outline(20, 50, 50, 20, 25);
  FaceRec face{{30, 25, 70, 75}, 0, 20, pts.data()};
  for (const Case& c : cases) {
    OwnedFrame yuv(VMSK_YUV444, 100, 100);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) {
        uint8_t* q = yuv.row(y) + 3 * x;
        q[0] = c.Y, q[1] = c.U, q[2] = c.V;
      }
    }
    OwnedMask mask(100, 100);
    EXPECT_EQ(LIB(FaceMaskFromFaceRect)(nullptr, yuv.get(), &face, &mask.m), c.rc)
        << int(c.Y) << "," << int(c.U) << "," << int(c.V);
    EXPECT_EQ(mask.at(50, 50), 255);
    EXPECT_EQ(mask.at(2, 2), 0);
  }
  // The grid step rounds up: a face rectangle 1 to 16 wide steps by 1 and
  // samples seeds; width 0 has no grid (-4012). A wide rectangle needs
  // W - 2 step > W / 2: step 17 (width 260) leaves 66 of 100 columns, step 25
  // (width 400) only 50.
  OwnedFrame yuv(VMSK_YUV444, 100, 100);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      uint8_t* q = yuv.row(y) + 3 * x;
      q[0] = 100, q[1] = 130, q[2] = 130;
    }
  }
  for (const auto& [width, rc] : {std::pair{1, 0}, {10, 0}, {16, 0}, {0, VMSK_ERR_FACE_TOO_SMALL},
                                      {260, 0}, {400, VMSK_ERR_FACE_TOO_SMALL}}) {
    FaceRec narrow{{45, 25, 45 + width, 75}, 0, 20, pts.data()};
    OwnedMask mask(100, 100);
    EXPECT_EQ(LIB(FaceMaskFromFaceRect)(nullptr, yuv.get(), &narrow, &mask.m), rc) << width;
  }
}

// An image and a mask of different sizes are refused: the mask's pixels are
// sampled from the image's.
TEST(FmaskOldMask, AnImageOfAnotherSizeThanTheMaskIsRefused) {
  OwnedFrame bgr(VMSK_BGR, 100, 100), yuyv(VMSK_YUYV, 100, 100);
  vmsktest::PaintFaceBgr(bgr, 50, 50, 30, 40, 10, 3, 6);
  ASSERT_EQ(LIB(vfvideomskd_ImgTrans)(bgr.get(), yuyv.get()), 0);
  std::vector<Point> pts = Outline(8, 50, 50, 20, 25);
  FaceRec face{{30, 25, 70, 75}, 0, 8, pts.data()};
  for (auto [w, h] : {std::pair{200, 200}, {100, 101}, {101, 100}, {99, 100}}) {
    OwnedMask mask(w, h, 7);
    EXPECT_EQ(LIB(FaceMaskFromFaceRect)(nullptr, yuyv.get(), &face, &mask.m), VMSK_ERR_BAD_VALUE) << w << "x" << h;
  }
}

// The cross closing against its stated rule: dilation, then erosion of the dilated
// mask, each over the 2k + 1 pixels of the column and of the row, inside a border
// of k that keeps its values.
TEST(FmaskOldMask, CrossClosingFollowsItsRule) {
  struct Size {
    int k, W, H;
  } sizes[] = {{1, 23, 17}, {2, 23, 17}, {3, 23, 17}, {3, 7, 20}, {3, 20, 7}, {1, 3, 3}};
  for (auto [k, W, H] : sizes) {
    OwnedMask m(W, H);
    uint32_t s = 12345u + static_cast<uint32_t>(k);
    for (auto& b : m.bytes) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
    const std::vector<uint8_t> expected = CrossPass(CrossPass(m.bytes, W, H, k, true), W, H, k, false);
    ASSERT_EQ(LIB(vfvideomskd_MaskClose_Cross)(nullptr, &m.m, k), 0);
    EXPECT_EQ(m.bytes, expected) << "k " << k << ", " << W << " x " << H;
  }
  // Too small for the arm: unchanged.
  OwnedMask small(6, 20, 9);
  small.at(3, 10) = 0;
  const std::vector<uint8_t> before = small.bytes;
  ASSERT_EQ(LIB(vfvideomskd_MaskClose_Cross)(nullptr, &small.m, 3), 0);
  EXPECT_EQ(small.bytes, before);
  EXPECT_EQ(LIB(vfvideomskd_MaskClose_Cross)(nullptr, nullptr, 1), VMSK_ERR_BAD_VALUE);
}

// Both colour distances over a table of differences (the squares in 32 bits, the
// luma term shifted).
TEST(FmaskOldMask, ColourDistancesTable) {
  struct Row {
    int y, u, v, yc, uc, vc;
  } rows[] = {{0, 0, 0, 0, 0, 0}, {255, 0, 0, 0, 0, 0}, {0, 255, 0, 0, 0, 0}, {0, 0, 255, 0, 0, 0},
              {31, 5, 7, 0, 0, 0}, {32, 0, 0, 0, 0, 0}, {7, 200, 13, 90, 100, 250}, {128, 128, 128, 127, 129, 126}};
  for (const Row& r : rows) {
    const int dy = r.y - r.yc, du = r.u - r.uc, dv = r.v - r.vc;
    const uint32_t colour = static_cast<uint32_t>(r.yc << 16 | r.uc << 8 | r.vc);
    EXPECT_EQ(LIB(_GetDist)(r.y, r.u, r.v, colour), static_cast<uint32_t>(2 * du * du + ((dy * dy) >> 5) + 4 * dv * dv))
        << r.y << "," << r.u << "," << r.v;
    EXPECT_EQ(LIB(_GetDist_Opti)(r.y, r.u, r.v, r.yc, r.uc, r.vc),
              static_cast<uint32_t>(du * du + ((dy * dy) >> 6) + 2 * dv * dv))
        << r.y << "," << r.u << "," << r.v;
  }
}

// Random faces on random skin: a noisy skin ellipse with bright specks (Y 245)
// on a background that fails the seed test, an outline of 7 to 30 points, the
// face anywhere in the frame (also across its borders).
TEST(FmaskOldMask, RandomFacesFollowTheModelOfTheSteps) {
  ASSERT_NE(SkinTable(), nullptr);
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int W = uni(60, 96), H = uni(60, 96), rx = uni(14, W / 3), ry = uni(14, H / 3);
    // Centres anywhere from half a radius inside: the shapes then cross the borders.
    const int cx = uni(rx / 2, W - rx / 2), cy = uni(ry / 2, H - ry / 2);
    const int Y0 = uni(90, 220), U0 = uni(95, 125), V0 = uni(140, 175), noise = uni(1, 12);
    OwnedFrame img(VMSK_YUV444, W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint8_t* q = img.row(y) + 3 * x;
        const double e = pow((x - cx) / (1.3 * rx), 2) + pow((y - cy) / (1.3 * ry), 2);
        if (e > 1) {
          q[0] = uint8_t(uni(40, 200)), q[1] = uint8_t(uni(130, 160)), q[2] = uint8_t(uni(100, 125));
          continue;
        }
        q[0] = uint8_t(uni(0, 30) ? std::clamp(Y0 + uni(-noise, noise), 0, 255) : 245);
        q[1] = uint8_t(std::clamp(U0 + uni(-noise, noise), 0, 255));
        q[2] = uint8_t(std::clamp(V0 + uni(-noise, noise), 0, 255));
      }
    std::vector<Point> pts = Outline(uni(7, 30), cx, cy, rx, ry);
    const FaceRec face{{cx - rx, cy - ry, cx + rx, cy + ry}, 0, int32_t(pts.size()), pts.data()};
    ExpectModel(img, face);
  }
}

// A single seed: on a frame whose colour fails the seed test, one pixel of a
// seed colour on a grid point in the band is the only seed, and its
// growth factor is 256 / 3. Seeds at the bright limit: columns alternate Y 229
// and 150 (one seed colour otherwise), and only seeds above 229 stay out of
// the first pass of the mean.
TEST(FmaskOldMask, ASingleSeedAndSeedsAtTheBrightLimitFollowTheModel) {
  ASSERT_NE(SkinTable(), nullptr);
  const int W = 100, H = 90, cx = 50, cy = 45, rx = 20, ry = 24;
  std::vector<Point> pts = Outline(16, cx, cy, rx, ry);
  const FaceRec face{{cx - rx, cy - ry, cx + rx, cy + ry}, 0, 16, pts.data()};
  const int gx = (2 * rx + 15) / 16, gy = (2 * ry + 15) / 16;
  OwnedFrame one(VMSK_YUV444, W, H), stripes(VMSK_YUV444, W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* q = one.row(y) + 3 * x;
      q[0] = 120, q[1] = 140, q[2] = 120;  // U above V: no seed
      uint8_t* s = stripes.row(y) + 3 * x;
      s[0] = (x / 3) % 2 ? 229 : 150, s[1] = 110, s[2] = 150;
    }
  // The grid point (48, 69) of steps 3 and 3 lies 3 rows below the core polygon
  // (its lowest point 45 + 0.9 x 24), inside the band of 180: the seed grows.
  ASSERT_EQ(gx, 3);
  ASSERT_EQ(gy, 3);
  uint8_t* seed = one.row(69) + 3 * 48;
  seed[0] = 150, seed[1] = 110, seed[2] = 150;
  {
    SCOPED_TRACE("single seed");
    ExpectModel(one, face);
  }
  {
    SCOPED_TRACE("bright limit");
    ExpectModel(stripes, face);
  }
}

// Faces on a frame of one seed colour, at and beyond each border, the outline
// turned so that point 3 (and the disc beyond it) faces every side: the disc's
// box is clipped to the frame before its pixels are weakened, and the growth
// (every pixel of the seed colour) reaches the border columns and rows. Frames
// of 160 columns and more keep the band's reach at 7.
TEST(FmaskOldMask, OneColourFacesAtTheBordersFollowTheModel) {
  ASSERT_NE(SkinTable(), nullptr);
  struct Colour {
    uint8_t Y, U, V;
  };
  for (const Colour c : {Colour{150, 110, 150}, Colour{200, 130, 135}}) {
    for (const auto& [W, H] : {std::pair{90, 70}, {180, 120}, {240, 170}}) {
      OwnedFrame img(VMSK_YUV444, W, H);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          uint8_t* q = img.row(y) + 3 * x;
          q[0] = c.Y, q[1] = c.U, q[2] = c.V;
        }
      // Small faces, and faces wider than the frame whose band reaches both sides.
      for (const int rx : {W / 6, W / 2 + 4}) {
        const int ry = H / 7;
        for (int turn = 0; turn < 12; turn += 3)
          for (int cx : {rx / 3, W / 2, W - rx / 3})
            for (int cy : {ry / 3, H / 2, H - ry / 3}) {
              SCOPED_TRACE(testing::Message() << int(c.Y) << "," << int(c.U) << "," << int(c.V) << " rx " << rx
                                              << " turn " << turn << " centre " << cx << "," << cy);
              std::vector<Point> pts = Outline(12, cx, cy, rx, ry);
              std::rotate(pts.begin(), pts.begin() + turn, pts.end());
              ExpectModel(img, FaceRec{{cx - rx, cy - ry, cx + rx, cy + ry}, 0, 12, pts.data()});
            }
      }
      // Point 3 on a spike out of the frame, points 0 and 6 on the border line
      // (u outward, v along the side): the disc (centre u 28, radius 21) lies
      // wholly outside while the half ellipse lies on the border line.
      const std::pair<int, int> local[10] = {{0, -15}, {7, -12}, {17, -6}, {22, 0}, {17, 6},
                                             {7, 12},  {0, 15},  {-18, 20}, {-38, 0}, {-18, -20}};
      for (int side = 0; side < 4; ++side) {
        SCOPED_TRACE(testing::Message() << int(c.Y) << "," << int(c.U) << "," << int(c.V) << " spike side " << side);
        std::vector<Point> pts;
        for (const auto& [u, v] : local) {
          if (side == 0) pts.push_back({W - 2 + u, H / 2 + v});  // right: the line on column W - 2
          if (side == 1) pts.push_back({-u, H / 2 + v});         // left: on column 0
          if (side == 2) pts.push_back({W / 2 + v, H - 2 + u});  // bottom: on row H - 2
          if (side == 3) pts.push_back({W / 2 + v, -u});         // top: on row 0
        }
        Rect box{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
        for (const Point& q : pts)
          box = Rect{std::min(box.left, q.x), std::min(box.top, q.y), std::max(box.right, q.x), std::max(box.bottom, q.y)};
        ExpectModel(img, FaceRec{box, 0, 10, pts.data()});
      }
    }
  }
}

}  // namespace
