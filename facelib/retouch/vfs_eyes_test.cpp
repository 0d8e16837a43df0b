// Eye brightening through the shared library: the reduction ratio, the eye
// rectangles by orientation, the region fill and border bands of the eye
// masks, the entry's quiet cases and refusals, and a rendered face whose eye
// regions alone change.
#include <random>

#include "fmask_reduce.h"
#include "fmask_regions.h"
#include "fmask_seeds.h"
#include "rt31_pyr_transfer.h"
#include "rt31_pyramid.h"
#include "rt31_mask.h"
#include "vfs_eyes.h"
#include "vfs_test_support.h"

namespace {

using vfstest::Engine;

TEST(VfsEyes, RatioAndEyeRectangles) {
  const Rect f200 = {0, 0, 200, 200}, f400 = {0, 0, 400, 400}, f1000 = {0, 0, 1000, 1000};
  EXPECT_EQ(LIB(RT31_GetReduceRatio)(&f200, 65536), 1);
  EXPECT_EQ(LIB(RT31_GetReduceRatio)(&f400, 65536), 2);
  EXPECT_EQ(LIB(RT31_GetReduceRatio)(&f1000, 65536), 4);
  // Exactly the largest area keeps the full size; one row more halves it.
  const Rect f256 = {0, 0, 256, 256}, f257 = {0, 0, 256, 257};
  EXPECT_EQ(LIB(RT31_GetReduceRatio)(&f256, 65536), 1);
  EXPECT_EQ(LIB(RT31_GetReduceRatio)(&f257, 65536), 2);
  const Rect face = {100, 100, 300, 300};
  const Point level[2] = {{160, 180}, {240, 180}};
  Rect a, b;
  ASSERT_EQ(LIB(RT31SetEyeRect)(nullptr, nullptr, &face, 1, level, &a, &b), 0);
  // hw = (200 + 3) / 6 = 33, hh = (200 + 5) / 10 = 20; edges on multiples of 4.
  EXPECT_EQ(a.left, 128);
  EXPECT_EQ(a.right, 192);
  EXPECT_EQ(a.top, 160);
  EXPECT_EQ(a.bottom, 200);
  EXPECT_EQ(b.left % 4, 0);
  // Code 2 (eyes one above the other): narrower and taller, hw 20, hh 25.
  ASSERT_EQ(LIB(RT31SetEyeRect)(nullptr, nullptr, &face, 2, level, &a, &b), 0);
  EXPECT_EQ(a.left, 140);
  EXPECT_EQ(a.right, 180);
  EXPECT_EQ(a.top, 156);
  EXPECT_EQ(a.bottom, 204);
  const Point out[2] = {{160, 180}, {320, 180}};
  EXPECT_EQ(LIB(RT31SetEyeRect)(nullptr, nullptr, &face, 1, out, &a, &b), -3);
  EXPECT_EQ(LIB(RT31SetEyeRect)(nullptr, nullptr, &face, 1, nullptr, &a, &b), -904);
}

TEST(VfsEyes, RegionFillAndBorderBands) {
  std::vector<uint8_t> px(10 * 8, 0);
  for (int y = 2; y < 5; ++y)
    for (int x = 3; x < 7; ++x) px[y * 10 + x] = 255;
  px[7 * 10 + 9] = 255;  // another region
  std::vector<int16_t> list(160);
  int32_t n = 0;
  Point c{};
  LIB(RT31EyeFillRegion)(px.data(), 10, 10, 8, {4, 3}, list.data(), 80, &n, &c);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(c.x, 5);  // (sum x + 6) / 12 = (54 + 6) / 12
  EXPECT_EQ(c.y, 3);
  EXPECT_EQ(px[2 * 10 + 3], 128);
  EXPECT_EQ(px[7 * 10 + 9], 255);
  LIB(RT31EyeFillRegion)(px.data(), 10, 10, 8, {20, 3}, list.data(), 80, &n, &c);
  EXPECT_EQ(n, 0);
  // A region on the plane's last row and right column stays inside the plane: a ninth row of 255
  // below it and a column of 255 right of it (in the pitch) are not taken.
  {
    std::vector<uint8_t> q(12 * 9, 0);
    for (int x = 0; x < 12; ++x) q[8 * 12 + x] = 255;  // the row below the 10 x 8 plane
    for (int y = 0; y < 9; ++y) q[y * 12 + 10] = 255;   // the column right of it
    for (int x = 6; x < 10; ++x) q[7 * 12 + x] = 255;
    for (int y = 4; y < 8; ++y) q[y * 12 + 9] = 255;
    LIB(RT31EyeFillRegion)(q.data(), 12, 10, 8, {7, 7}, list.data(), 80, &n, &c);
    EXPECT_EQ(n, 7);
    for (int x = 0; x < 12; ++x) EXPECT_EQ(q[8 * 12 + x], 255) << x;
    for (int y = 0; y < 8; ++y) EXPECT_EQ(q[y * 12 + 10], 255) << y;
  }
  // Pixels within 3 of the left edge: the four leftmost columns go; rcMask is kept.
  std::vector<uint8_t> m(20 * 20, 0);
  for (int y = 8; y < 12; ++y)
    for (int x = 2; x < 12; ++x) m[y * 20 + x] = 200;
  ImgMask mk{m.data(), 20, 20, 20, {1, 2, 3, 4}};
  LIB(RT31EyeClearMaskBorder)(&mk);
  EXPECT_EQ(m[9 * 20 + 3], 0);
  EXPECT_EQ(m[9 * 20 + 4], 200);
  EXPECT_EQ(mk.rcMask.right, 3);
}

// The border bands go only on the sides the mask's pixels come near: within 3 of
// the left or top edge the first four columns or rows, from W - 4 or H - 4 on the
// last four; the caller's rcMask is kept.
TEST(VfsEyes, BorderBandsClearedByTheSidesTheMaskReaches) {
  const struct {
    int x0, y0, x1, y1;  // the filled block, inclusive
  } blocks[] = {{2, 8, 11, 11}, {3, 8, 11, 11}, {0, 0, 19, 19}, {10, 1, 17, 5},
                {5, 14, 9, 18}, {4, 3, 15, 15}, {6, 2, 12, 16}};
  for (const auto& b : blocks) {
    std::vector<uint8_t> m(20 * 20, 0);
    for (int y = b.y0; y <= b.y1; ++y)
      for (int x = b.x0; x <= b.x1; ++x) m[y * 20 + x] = 200;
    ImgMask mk{m.data(), 20, 20, 20, {5, 6, 7, 8}};
    LIB(RT31EyeClearMaskBorder)(&mk);
    // The block's range: right and bottom one past it, at most 19.
    const int left = b.x0, top = b.y0, right = b.x1 + 1 < 19 ? b.x1 + 1 : 19, bottom = b.y1 + 1 < 19 ? b.y1 + 1 : 19;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const bool in = x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1;
        const bool cleared = (left < 3 && x <= 3) || (right >= 16 && x >= 16) || (top < 3 && y <= 3) ||
                             (bottom >= 16 && y >= 16);
        EXPECT_EQ(m[y * 20 + x], in && !cleared ? 200 : 0) << b.x0 << "," << b.y0 << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(mk.rcMask.left, 5);
    EXPECT_EQ(mk.rcMask.bottom, 8);
  }
}

// ---- A reference of the eye masks, written from their rules. The morphology,
// smoothing, reduction and seed helpers of the common layers are used as they are.

struct RefMask {
  ImgMask m{};
  RefMask(int32_t w, int32_t h) { EXPECT_EQ(RT31MaskCreate(nullptr, &m, w, h), 0); RT31MaskSet(&m, 0); m.rcMask = {0, 0, w, h}; }
  ~RefMask() { RT31MaskRelease(nullptr, &m); }
  RefMask(const RefMask&) = delete;
  RefMask& operator=(const RefMask&) = delete;
  uint8_t& at(int32_t x, int32_t y) { return m.pData[y * m.lPitch + x]; }
};

void RefClearBorder(RefMask& o) {
  const Rect keep = o.m.rcMask;
  RT31MaskRange(&o.m);
  const Rect b = o.m.rcMask;
  const int32_t W = o.m.lWidth, H = o.m.lHeight;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if ((b.left < 3 && x <= 3) || (b.right >= W - 4 && x >= W - 4) || (b.top < 3 && y <= 3) ||
          (b.bottom >= H - 4 && y >= H - 4))
        o.at(x, y) = 0;
  o.m.rcMask = keep;
}

// First-in first-out fill of the 255 pixels from the seed (set to 128); the visited pixels in order.
std::vector<Point> RefFill(RefMask& c, Point s) {
  std::vector<Point> q;
  const int32_t W = c.m.lWidth, H = c.m.lHeight;
  if (s.x < 0 || s.y < 0 || s.x >= W || s.y >= H || c.at(s.x, s.y) != 255) return q;
  c.at(s.x, s.y) = 128;
  q.push_back(s);
  for (size_t h = 0; h < q.size(); ++h) {
    const Point p = q[h];
    const Point nb[4] = {{p.x, p.y + 1}, {p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}};
    for (const Point& n : nb) {
      if (n.x < 0 || n.y < 0 || n.x >= W || n.y >= H || c.at(n.x, n.y) != 255) continue;
      c.at(n.x, n.y) = 128;
      q.push_back(n);
    }
  }
  return q;
}

struct EyeBranches {
  bool large = false, eroded = false, components = false, faded = false, falloff64 = false, falloff128 = false;
};

// One eye mask of W x H at (x0, y0) of the reduced image and its skin mask M.
std::vector<uint8_t> RefSingleEye(const RT31_OFFSCREEN& red, const std::vector<uint8_t>& M, int32_t MW, int32_t MH,
                                  int32_t x0, int32_t y0, int32_t W, int32_t H, int32_t r, EyeBranches* br) {
  RefMask out(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int32_t mx = x0 + x, my = y0 + y;
      const int32_t v = mx >= 0 && my >= 0 && mx < MW && my < MH ? 255 - M[my * MW + mx] : 0;
      out.at(x, y) = static_cast<uint8_t>(v > 109 ? v : 0);
    }
  RefClearBorder(out);
  auto clamp = [](int64_t v) { return static_cast<int32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  std::vector<int32_t> ratio(static_cast<size_t>(W) * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int32_t px = std::min(std::max(x0 + x, 0), red.lWidth - 1), py = std::min(std::max(y0 + y, 0), red.lHeight - 1);
      const uint8_t* p = red.pData + py * red.lPitch + 3 * px;
      const int32_t B = clamp((p[0] * 32768 + 16384 + 58065 * (p[1] - 128)) >> 15);
      const int32_t R = clamp((p[0] * 32768 + 16384 + 45941 * (p[2] - 128)) >> 15);
      ratio[y * W + x] = R == 0 || R <= B ? 255 : 256 * B / R;
    }
  std::vector<int64_t> I(static_cast<size_t>(W + 1) * (H + 1), 0);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      I[(y + 1) * (W + 1) + x + 1] = out.at(x, y) + I[y * (W + 1) + x + 1] + I[(y + 1) * (W + 1) + x] - I[y * (W + 1) + x];
  std::vector<uint8_t> before(static_cast<size_t>(W) * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) before[y * W + x] = out.at(x, y);
  for (int32_t y = 0; y < H; ++y) {
    const int32_t ya = std::max(y - 30, 0), yb = std::min(y + 30, H - 1);
    for (int32_t x = 0; x < W; ++x) {
      const int32_t xa = std::max(x - 30, 0), xb = std::min(x + 30, W - 1);
      const int64_t a = static_cast<int64_t>(xb - xa) * (yb - ya);
      if (a <= 0) continue;
      const int64_t sum = I[yb * (W + 1) + xb] - I[ya * (W + 1) + xb] - I[yb * (W + 1) + xa] + I[ya * (W + 1) + xa];
      out.at(x, y) = static_cast<uint8_t>(before[y * W + x] >= 180 ? clamp(ratio[y * W + x] - sum / a) : 0);
    }
  }
  RefMask comp(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) comp.at(x, y) = out.at(x, y) >= 16 ? 255 : 0;
  EXPECT_EQ(RT31MaskDilate(nullptr, &comp.m, &comp.m, 3), 0);
  const Point centre = {(W + 1) / 2, (H + 1) / 2};
  const std::vector<Point> c = RefFill(comp, centre);
  const int64_t n = static_cast<int64_t>(c.size());
  if (n > (5 * static_cast<int64_t>(W) * H + 50) / 100) {
    br->large = true;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) out.at(x, y) = 0;
    for (const Point& p : c) out.at(p.x, p.y) = 220;
    if (n > (20 * static_cast<int64_t>(W) * H + 50) / 100) {
      br->eroded = true;
      EXPECT_EQ(RT31MaskErode(nullptr, &out.m, &out.m, 2), 0);
    }
  } else {
    const int64_t A = static_cast<int64_t>((W + 1) / 3) * ((H + 1) / 3);
    for (int32_t y = 0; y < H && A > 0; ++y)
      for (int32_t x = 0; x < W; ++x) {
        if (comp.at(x, y) != 255) continue;
        const std::vector<Point> k = RefFill(comp, {x, y});
        int64_t sx = 0, sy = 0;
        for (const Point& p : k) sx += p.x, sy += p.y;
        const int64_t cnt = static_cast<int64_t>(k.size());
        const int64_t dx = (sx + cnt / 2) / cnt - centre.x, dy = (sy + cnt / 2) / cnt - centre.y, d2 = dx * dx + dy * dy;
        const int32_t v = d2 > A ? 0 : static_cast<int32_t>(255 - (255 * d2 + A / 2) / A);
        br->components = true;
        br->faded = br->faded || (v > 0 && v < 255);
        for (const Point& p : k) out.at(p.x, p.y) = static_cast<uint8_t>(v);
      }
  }
  double sw = 0, sx = 0, sy = 0, sq = 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const double w = out.at(x, y);
      sw += w, sx += w * x, sy += w * y, sq += w * (double(x) * x + double(y) * y);
    }
  if (sw > 0) {
    const double mx = sx / sw, my = sy / sw;
    const int32_t cx = static_cast<int32_t>(mx + 0.5), cy = static_cast<int32_t>(my + 0.5);
    if (cx > 0 && cy > 0) {
      const int64_t r0 = (std::min(W, H) + 4) >> 3;
      const int64_t R2 = std::max(r0 * r0, static_cast<int64_t>(sq / sw - (mx * mx + my * my) + 0.5));
      for (int32_t y = 0; y < H && R2 > 0; ++y)
        for (int32_t x = 0; x < W; ++x) {
          if (!out.at(x, y)) continue;
          const int64_t d2 = int64_t(x - cx) * (x - cx) + int64_t(y - cy) * (y - cy);
          if (d2 > 2 * R2) {
            out.at(x, y) = 64, br->falloff64 = true;
          } else if (d2 > (3 * R2 + 1) >> 1) {
            out.at(x, y) = 128, br->falloff128 = true;
          }
        }
    }
  }
  out.m.rcMask = {0, 0, W, H};
  EXPECT_EQ(RT31SmoothMask(nullptr, &out.m, &out.m, r < 3 ? 4 : (r > 7 ? 10 : 6)), 0);
  RefClearBorder(out);
  std::vector<uint8_t> res(static_cast<size_t>(W) * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) res[y * W + x] = out.at(x, y);
  return res;
}

// The skin grown from the seeds over the reduced image, then the enclosure.
std::vector<uint8_t> RefSkin(const RT31_OFFSCREEN& red, const RT31SeedList& seeds) {
  const int32_t W = red.lWidth, H = red.lHeight;
  std::vector<uint8_t> M(static_cast<size_t>(W) * H, 0), visited(M.size(), 0);
  std::vector<Point> stack;
  const size_t limit = M.size() - 4;
  int64_t last = 2;
  for (int32_t i = 0; i < seeds.count; ++i) {
    if (last > 1) std::fill(visited.begin(), visited.end(), 0);
    const int32_t Ys = (seeds.colours[i] >> 16) & 0xFF, Us = (seeds.colours[i] >> 8) & 0xFF, Vs = seeds.colours[i] & 0xFF;
    last = 0;
    stack.assign(1, Point{seeds.positions[2 * i], seeds.positions[2 * i + 1]});
    while (!stack.empty()) {
      const Point p = stack.back();
      stack.pop_back();
      if (p.x < 0 || p.y < 0 || p.x >= W || p.y >= H || visited[p.y * W + p.x]) continue;
      uint8_t& m = M[p.y * W + p.x];
      if (m >= 220) {
        visited[p.y * W + p.x] = 255, ++last;
        continue;
      }
      const uint8_t* c = red.pData + p.y * red.lPitch + 3 * p.x;
      const int32_t Y = c[0], U = c[1], V = c[2];
      if (!(U >= 75 && U <= 140 && V >= 128 && V <= 189 && Y >= 32 && U <= V)) continue;
      const int32_t q = 255 - 2 * (V - Vs) * (V - Vs) - (U - Us) * (U - Us) - (((Y - Ys) * (Y - Ys)) >> 5);
      if (q <= 63 || q <= m) continue;
      m = static_cast<uint8_t>(q);
      visited[p.y * W + p.x] = 255, ++last;
      const Point nb[4] = {{p.x, p.y + 1}, {p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}};
      for (const Point& n : nb)
        if (n.x >= 0 && n.y >= 0 && n.x < W && n.y < H && !visited[n.y * W + n.x] && stack.size() < limit) stack.push_back(n);
    }
  }
  std::vector<uint8_t> E = M;
  auto scan = [&](bool rows, bool reverse) {
    const int32_t lines = rows ? H : W, len = rows ? W : H;
    for (int32_t l = 0; l < lines; ++l) {
      bool flag = false;
      for (int32_t k = 1; k < len; ++k) {
        const int32_t a = reverse ? len - 1 - k : k, b = reverse ? a + 1 : a - 1;
        const size_t p = rows ? l * W + a : a * W + l, q = rows ? l * W + b : b * W + l;
        if (M[p]) {
          flag = M[q] != 0;
        } else if (M[q]) {
          flag = true;
        }
        if (flag) ++E[p];
      }
    }
  };
  scan(true, false), scan(true, true), scan(false, false), scan(false, true);
  for (size_t i = 0; i < M.size(); ++i)
    if (E[i] < 3) M[i] = 255;
  return M;
}

// A packed 4:4:4 image over a vector.
struct Yuv {
  std::vector<uint8_t> px;
  RT31_OFFSCREEN img{};
  Yuv(int32_t w, int32_t h) : px(static_cast<size_t>(3) * w * h, 0) {
    img.lWidth = w, img.lHeight = h, img.u32Format = RT31_FMT_YUV, img.lPitch = 3 * w, img.pData = px.data();
  }
  void Set(int32_t x, int32_t y, int Y, int U, int V) {
    uint8_t* p = &px[static_cast<size_t>(y) * img.lPitch + 3 * x];
    p[0] = static_cast<uint8_t>(Y), p[1] = static_cast<uint8_t>(U), p[2] = static_cast<uint8_t>(V);
  }
};

// The reference skin of a face box: the box reduced by r, its seeds and the skin they
// grow. `ok` is false when a step of the construction fails.
struct BoxSkin {
  Yuv red;
  std::vector<uint8_t> skin;
  uint32_t seeds = 0;
  bool ok = false;
};
BoxSkin ReferenceBoxSkin(const RT31_OFFSCREEN& img, const Rect& face, int32_t r) {
  const int32_t fw = face.right - face.left, fh = face.bottom - face.top;
  BoxSkin out{Yuv(fw / r, fh / r), {}, 0, false};
  RT31_OFFSCREEN box = img;
  box.pData += face.top * box.lPitch + 3 * face.left;
  box.lWidth = fw, box.lHeight = fh;
  RT31ReduceImage(&box, &out.red.img, r, r);
  std::vector<int16_t> pos(2 * RT31_SEED_CAPACITY);
  std::vector<uint32_t> col(RT31_SEED_CAPACITY);
  RT31SeedList seeds = {pos.data(), col.data(), 0};
  const Rect whole = {0, 0, fw / r, fh / r};
  if (RT31GenerateSeeds(&out.red.img, &whole, &seeds, 2) != 0) return out;
  if (RT31FilterSeeds(nullptr, RT31MidColor(nullptr, col.data(), seeds.count), &seeds, 0) != 0) return out;
  out.seeds = seeds.count;
  out.skin = RefSkin(out.red.img, seeds);
  out.ok = true;
  return out;
}

std::vector<uint8_t> MaskBytes(const ImgMask& m) {
  std::vector<uint8_t> v(static_cast<size_t>(m.lWidth) * m.lHeight);
  for (int32_t y = 0; y < m.lHeight; ++y)
    for (int32_t x = 0; x < m.lWidth; ++x) v[y * m.lWidth + x] = m.pData[y * m.lPitch + x];
  return v;
}

// One eye mask over skin masks with holes of several sizes and places, and a reduced
// image whose colours vary: every pixel equals the reference of the stated rules, and
// the cases cover the one large component, its erosion, the scored components and the
// fall-off bands.
TEST(VfsEyes, SingleEyeMaskEqualsItsRulesPixelByPixel) {
  EyeBranches seen;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int32_t MW = U(30, 90), MH = U(24, 70);
    Yuv red(MW, MH);
    for (int32_t y = 0; y < MH; ++y)
      for (int32_t x = 0; x < MW; ++x) red.Set(x, y, U(20, 235), U(60, 200), U(60, 200));
    // Skin everywhere (values 64..255) except a few holes of value 0..140.
    std::vector<uint8_t> M(static_cast<size_t>(MW) * MH);
    for (auto& v : M) v = static_cast<uint8_t>(U(150, 255));
    const int holes = U(1, 4);
    for (int h = 0; h < holes; ++h) {
      const int cx = U(0, MW - 1), cy = U(0, MH - 1), rx = U(1, MW / 3), ry = U(1, MH / 3), v = U(0, 140);
      for (int32_t y = 0; y < MH; ++y)
        for (int32_t x = 0; x < MW; ++x)
          if ((x - cx) * (x - cx) * ry * ry + (y - cy) * (y - cy) * rx * rx <= rx * rx * ry * ry)
            M[y * MW + x] = static_cast<uint8_t>(v + U(0, 20));
    }
    // A bluish hole in the middle of most eye rectangles.
    const int32_t W = U(8, MW), H = U(8, MH), x0 = U(-3, MW - W + 3), y0 = U(-3, MH - H + 3);
    if (seed % 4 != 0) {
      const int32_t cx = x0 + (W + 1) / 2, cy = y0 + (H + 1) / 2, rx = U(1, W / 2), ry = U(1, H / 2);
      for (int32_t y = cy - ry; y <= cy + ry; ++y)
        for (int32_t x = cx - rx; x <= cx + rx; ++x)
          if (x >= 0 && y >= 0 && x < MW && y < MH) {
            M[y * MW + x] = static_cast<uint8_t>(U(0, 30));
            red.Set(x, y, U(60, 200), U(150, 220), U(60, 110));
          }
    }
    const int32_t r = 1 + static_cast<int32_t>(seed % 9);
    ImgMask skin{M.data(), MW, MW, MH, {0, 0, MW, MH}};
    ImgMask out{};
    ASSERT_EQ(RT31MaskCreate(nullptr, &out, W, H), 0);
    RT31MaskSet(&out, 0);
    const Rect eye = {x0, y0, 0, 0};
    EyeBranches br;
    const std::vector<uint8_t> want = RefSingleEye(red.img, M, MW, MH, x0, y0, W, H, r, &br);
    ASSERT_EQ(LIB(RT31SingleEyeMask)(nullptr, &red.img, &skin, &eye, &out, r, seed & 1), 0);
    EXPECT_EQ(MaskBytes(out), want) << "seed " << seed;
    EXPECT_EQ(out.rcMask.right, W) << "seed " << seed;
    EXPECT_EQ(out.rcMask.bottom, H) << "seed " << seed;
    RT31MaskRelease(nullptr, &out);
    seen.large |= br.large, seen.eroded |= br.eroded, seen.components |= br.components, seen.faded |= br.faded;
    seen.falloff64 |= br.falloff64, seen.falloff128 |= br.falloff128;
  }
  EXPECT_TRUE(seen.large && seen.eroded && seen.components && seen.faded && seen.falloff64 && seen.falloff128);
}

// Both eye masks of a face box inside a larger image: skin grown from the seeds of the
// reduced box, holes enclosed by skin, and each eye mask from its rectangle, against the
// reference; an eye narrower than the ratio gets no mask.
TEST(VfsEyes, DoubleEyeMaskGrowsSkinAndEnclosesItsHoles) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int32_t IW = 240, IH = 200;
    Yuv src(IW, IH);
    const Rect face = {16 + 4 * U(0, 4), 12 + 4 * U(0, 4), 200 + 4 * U(0, 8), 160 + 4 * U(0, 8)};
    const int32_t fw = face.right - face.left, fh = face.bottom - face.top;
    // Skin with a little noise, the background outside an ellipse grey, and two dark eyes with a bluish iris.
    const int Ys = U(110, 170), Us = U(100, 115), Vs = U(140, 160);
    const int ex[2] = {face.left + fw * 3 / 10, face.left + fw * 7 / 10}, ey = face.top + fh * 2 / 5;
    const int erx = fw / 10 + U(0, 6), ery = fh / 16 + U(0, 4);
    const int32_t r = 1 + static_cast<int32_t>(seed % 3);
    for (int32_t y = 0; y < IH; ++y)
      for (int32_t x = 0; x < IW; ++x) {
        const double nx = (x - (face.left + face.right) / 2.0) / (fw / 2.0), ny = (y - (face.top + face.bottom) / 2.0) / (fh / 2.0);
        if (nx * nx + ny * ny > 0.9) {
          src.Set(x, y, 128, 128, 128);
          continue;
        }
        // Skin of one tone with noise, or a luma ramp across the box whose far ends the seeds'
        // colours reach with small weights; from seed 13 on, skin cut into cells by lines of
        // non-skin one reduced pixel wide, some cells without a seed.
        const int ramp = seed % 2 == 0 ? (x - face.left) * 140 / fw - 70 : 0;
        const bool line = seed > 12 && (((x - face.left) / r) % 7 == 6 || ((y - face.top) / r) % 6 == 5);
        if (line) {
          src.Set(x, y, 25, 128, 128);
          continue;
        }
        src.Set(x, y, Ys + ramp + U(-30, 30) / (ramp ? 3 : 1), Us + U(-3, 3), Vs + U(-3, 3));
        for (int e = 0; e < 2; ++e) {
          const double dx = double(x - ex[e]) / erx, dy = double(y - ey) / ery;
          const double d = dx * dx + dy * dy;
          if (d <= 1) src.Set(x, y, d < 0.3 ? 90 : 25, d < 0.3 ? 170 : 128, d < 0.3 ? 90 : 128);
        }
      }
    Rect e1 = {ex[0] - erx - 6, ey - ery - 6 - U(0, 4), ex[0] + erx + 6, ey + ery + 6};
    Rect e2 = {ex[1] - erx - 6 + U(0, 3), ey - ery - 6, ex[1] + erx + 6, ey + ery + 6 + U(0, 4)};
    if (seed == 20) e2.right = e2.left + r - 1;  // narrower than the ratio: no mask
    if (seed == 11) e2.bottom = e2.top + r;      // one row at the reduced size
    if (seed % 3 == 0 || seed > 12) e1 = face;   // the whole box: every enclosure result shows
    // The reference: the reduced box, its seeds and skin.
    const int32_t W = fw / r, H = fh / r;
    const BoxSkin ref = ReferenceBoxSkin(src.img, face, r);
    ASSERT_TRUE(ref.ok);
    ASSERT_GT(ref.seeds, 0u);
    const Yuv& red = ref.red;
    const std::vector<uint8_t>& M = ref.skin;
    ImgMask m1{}, m2{};
    ASSERT_EQ(LIB(RT31DoubleEyeMask)(nullptr, &src.img, &face, 1, r, &e1, &e2, &m1, &m2), 0) << "seed " << seed;
    const Rect* eyes[2] = {&e1, &e2};
    ImgMask* got[2] = {&m1, &m2};
    for (int e = 0; e < 2; ++e) {
      const Rect& er = *eyes[e];
      const int32_t ew = (er.right - er.left) / r, eh = (er.bottom - er.top) / r;
      if (ew < 1 || eh < 1) {
        EXPECT_EQ(got[e]->pData, nullptr) << "seed " << seed;
        continue;
      }
      ASSERT_NE(got[e]->pData, nullptr);
      ASSERT_EQ(got[e]->lWidth, ew);
      ASSERT_EQ(got[e]->lHeight, eh);
      EyeBranches br;
      EXPECT_EQ(MaskBytes(*got[e]),
                RefSingleEye(red.img, M, W, H, (er.left - face.left) / r, (er.top - face.top) / r, ew, eh, r, &br))
          << "seed " << seed << " eye " << e;
      EXPECT_EQ(got[e]->rcMask.right, ew);
      EXPECT_EQ(got[e]->rcMask.bottom, eh);
      const std::vector<uint8_t> got_bytes = MaskBytes(*got[e]);
      if (seed <= 12 && eh > 1) {  // the plain skin: each eye is a hole the skin encloses
        EXPECT_GT(std::count_if(got_bytes.begin(), got_bytes.end(), [](uint8_t v) { return v != 0; }), 20)
            << "seed " << seed << ": the eye is found";
      }
    }
    RT31MaskRelease(nullptr, &m1);
    RT31MaskRelease(nullptr, &m2);
  }
}

// Holes at the edges and corners of a box that is skin throughout, each seen through an eye
// rectangle centred on it (reaching past the box): the skin grown up to the box's first and
// last rows and columns and the enclosure counted from every side decide which of them stay
// eye candidates.
TEST(VfsEyes, DoubleEyeMaskHolesAtTheBoxEdges) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int32_t r = 1 + static_cast<int32_t>(seed % 2), IW = 200, IH = 160;
    Yuv src(IW, IH);
    const Rect face = {20, 16, 180, 144};
    const int Ys = U(120, 160), Us = U(100, 112), Vs = U(140, 156);
    for (int32_t y = 0; y < IH; ++y)
      for (int32_t x = 0; x < IW; ++x) src.Set(x, y, Ys + U(-20, 20), Us + U(-2, 2), Vs + U(-2, 2));
    // Holes (in reduced pixels of the box): on each edge, in two corners and one in the middle.
    const int32_t W = (face.right - face.left) / r, H = (face.bottom - face.top) / r;
    struct Hole {
      int32_t x, y, w, h;
    };
    const int32_t s = U(2, 4);
    const Hole holes[] = {{W / 3, 0, s + 2, s},         {0, H / 2, s, s + 1},         {W - s, H / 3, s, s + 2},
                          {2 * W / 3, H - s, s + 1, s}, {0, 0, s + 1, s + 1},         {W - s - 1, H - s, s + 1, s},
                          {W / 2, H / 2 + 4, s + 3, s + 2}};
    for (const Hole& h : holes)
      for (int32_t y = h.y * r; y < (h.y + h.h) * r; ++y)
        for (int32_t x = h.x * r; x < (h.x + h.w) * r; ++x) src.Set(face.left + x, face.top + y, 60, 170, 100);
    // The reference skin.
    const BoxSkin ref = ReferenceBoxSkin(src.img, face, r);
    ASSERT_TRUE(ref.ok);
    const Yuv& red = ref.red;
    const std::vector<uint8_t>& M = ref.skin;
    for (size_t i = 0; i + 1 < sizeof(holes) / sizeof(holes[0]); i += 2) {
      Rect e[2];
      for (int k = 0; k < 2; ++k) {
        const Hole& h = holes[i + k];
        const int32_t cx = face.left + (h.x * r + h.w * r / 2), cy = face.top + (h.y * r + h.h * r / 2), half = 8 * r;
        e[k] = {cx - half, cy - half, cx + half, cy + half};
      }
      ImgMask m1{}, m2{};
      ASSERT_EQ(LIB(RT31DoubleEyeMask)(nullptr, &src.img, &face, 1, r, &e[0], &e[1], &m1, &m2), 0) << "seed " << seed;
      const ImgMask* got[2] = {&m1, &m2};
      for (int k = 0; k < 2; ++k) {
        ASSERT_NE(got[k]->pData, nullptr);
        EyeBranches br;
        const std::vector<uint8_t> want =
            RefSingleEye(red.img, M, W, H, (e[k].left - face.left) / r, (e[k].top - face.top) / r, 16, 16, r, &br);
        EXPECT_EQ(MaskBytes(*got[k]), want) << "seed " << seed << " hole " << i + k;
      }
      RT31MaskRelease(nullptr, &m1);
      RT31MaskRelease(nullptr, &m2);
    }
  }
}

// ---- The tuning of one eye region, written from its rules over the common pyramid.

// The weights of the running value by the absolute difference: the gentle and the steep curve.
// clang-format off
const uint8_t kGentle[256] = {
    255, 253, 251, 249, 247, 245, 243, 241, 239, 237, 235, 233, 232, 230, 228, 226,
    224, 222, 220, 218, 217, 215, 213, 211, 209, 207, 206, 204, 202, 200, 199, 197,
    195, 193, 192, 190, 188, 186, 185, 183, 181, 180, 178, 176, 175, 173, 171, 170,
    168, 166, 165, 163, 162, 160, 158, 157, 155, 154, 152, 151, 149, 148, 146, 145,
    143, 142, 140, 139, 137, 136, 134, 133, 131, 130, 128, 127, 126, 124, 123, 121,
    120, 119, 117, 116, 115, 113, 112, 111, 109, 108, 107, 105, 104, 103, 102, 100,
     99,  98,  97,  95,  94,  93,  92,  91,  89,  88,  87,  86,  85,  84,  82,  81,
     80,  79,  78,  77,  76,  75,  74,  73,  71,  70,  69,  68,  67,  66,  65,  64,
     63,  62,  61,  60,  59,  58,  57,  56,  56,  55,  54,  53,  52,  51,  50,  49,
     48,  47,  47,  46,  45,  44,  43,  42,  42,  41,  40,  39,  38,  38,  37,  36,
     35,  35,  34,  33,  32,  32,  31,  30,  30,  29,  28,  28,  27,  26,  26,  25,
     24,  24,  23,  23,  22,  21,  21,  20,  20,  19,  19,  18,  18,  17,  17,  16,
     16,  15,  15,  14,  14,  13,  13,  12,  12,  11,  11,  11,  10,  10,   9,   9,
      9,   8,   8,   8,   7,   7,   7,   6,   6,   6,   5,   5,   5,   5,   4,   4,
      4,   4,   3,   3,   3,   3,   2,   2,   2,   2,   2,   2,   1,   1,   1,   1,
      1,   1,   1,   1,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
};
const uint8_t kSteep[256] = {
    255, 249, 243, 238, 232, 226, 221, 216, 211, 206, 201, 196, 191, 186, 182, 177,
    173, 169, 164, 160, 156, 152, 148, 145, 141, 137, 134, 130, 127, 124, 120, 117,
    114, 111, 108, 105, 102, 100,  97,  94,  92,  89,  87,  84,  82,  80,  77,  75,
     73,  71,  69,  67,  65,  63,  61,  59,  58,  56,  54,  53,  51,  49,  48,  46,
     45,  44,  42,  41,  40,  38,  37,  36,  35,  34,  33,  32,  31,  29,  29,  28,
     27,  26,  25,  24,  23,  22,  22,  21,  20,  19,  19,  18,  17,  17,  16,  16,
     15,  14,  14,  13,  13,  12,  12,  11,  11,  11,  10,  10,   9,   9,   9,   8,
      8,   8,   7,   7,   7,   6,   6,   6,   6,   5,   5,   5,   5,   4,   4,   4,
      4,   4,   4,   3,   3,   3,   3,   3,   3,   3,   2,   2,   2,   2,   2,   2,
      2,   2,   2,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
      1,   1,   1,   1,   1,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
};
// clang-format on

// The effect smooths through these two curves entry for entry. A single entry off by one moves
// a result only where that difference meets a rounding edge, which the patterned eyes below
// reach in a few seeds of thousands: the curves are compared whole.
TEST(VfsEyes, TuningWeightCurvesAreTheGentleAndTheSteepCurve) {
  for (int32_t d = 0; d < 256; ++d) {
    EXPECT_EQ(vfs::kEyeGentleWeights[d], kGentle[d]) << "gentle " << d;
    EXPECT_EQ(vfs::kEyeSteepWeights[d], kSteep[d]) << "steep " << d;
  }
}

void RefTuneLevel(RT31BlockExt& b, bool low, const uint8_t* T, int64_t g, const ImgMask& mask) {
  const int32_t W = b.block.lWidth - b.ext.left - b.ext.right, H = b.block.lHeight - b.ext.top - b.ext.bottom;
  if (W < 1 || H < 1) return;
  const int64_t fx = (int64_t(mask.lWidth) << 16) / W, fy = (int64_t(mask.lHeight) << 16) / H;
  const int32_t lo = low ? 0 : -128, hi = low ? 255 : 127;
  auto at = [&](int32_t x, int32_t y) {
    return static_cast<uint8_t*>(b.block.pData) + (b.ext.top + y) * b.block.lPitch + b.ext.left + x;
  };
  auto val = [&](int32_t x, int32_t y) { return low ? int32_t(*at(x, y)) : int32_t(int8_t(*at(x, y))); };
  auto step = [&](int32_t s, int32_t v) {
    const int32_t t = T[std::min(std::abs(s - v), 255)];
    return (v * (255 - t) + s * t + 128) >> 8;
  };
  std::vector<int32_t> back(W);
  for (int32_t y = 0; y < H; ++y) {
    int32_t s = val(W - 1, y);
    for (int32_t x = W - 1; x >= 0; --x) s = step(s, val(x, y)), back[x] = std::min(std::max(s, lo), hi);
    s = val(0, y);
    const int32_t my = static_cast<int32_t>((y * fy) >> 16);
    for (int32_t x = 0; x < W; ++x) {
      const int32_t v = val(x, y), m = mask.pData[my * mask.lPitch + static_cast<int32_t>((x * fx) >> 16)];
      if (!low || m != 0) s = step(s, v);
      if (m == 0) continue;
      const int32_t e = v - ((s + back[x]) >> 1);
      if (low ? e < -2 : e <= 0) continue;
      const int64_t out = (256 * v + ((e * g * m + 4) >> 3)) >> 8;
      *at(x, y) = static_cast<uint8_t>(std::min<int64_t>(std::max<int64_t>(out, lo), hi));
    }
  }
}

void RefTune(RT31_OFFSCREEN* eye, int32_t L, const ImgMask& mask, int32_t r) {
  const int32_t bw = mask.lWidth * r, bh = mask.lHeight * r;
  const int64_t gains[3] = {4, (24 * int64_t(L) + 50) / 100, r == 2 ? (14 * int64_t(L) + 50) / 100 : (16 * int64_t(L) + 50) / 100};
  RT31ImgBlockPyramid pyr = {};
  const RT31Size size = {bw, bh};
  const Rect E = {8, 8, 8, 8}, M = {2, 2, 2, 2};
  ASSERT_EQ(RT31IPB_Create(nullptr, &pyr, eye->u32Format, eye->lWidth, eye->lHeight, &size, &E, &M, 3, 0, 1), 0);
  RT31IPB_SetPosEx(&pyr, 0, 0, bw, bh, eye->lWidth, eye->lHeight);
  RT31IPB_UpdateBlock(&pyr, eye, 1);
  RT31BlockPyramid& p = pyr.pPyramids[0];
  ASSERT_EQ(RT31PB_Analysis(nullptr, &p, nullptr), 0);
  for (int32_t l = r == 1 ? 0 : 1; l <= 2; ++l) {
    RT31BlockExt& b = l == 2 ? p.pGaussian[2].blk : p.pLaplacian[l].blk;
    const int32_t W = b.block.lWidth - b.ext.left - b.ext.right;
    RefTuneLevel(b, l == 2, l < 2 && W / mask.lWidth >= 2 ? kSteep : kGentle, gains[l], mask);
  }
  for (int32_t l = 1; l >= 0; --l) ASSERT_EQ(RT31CB_Synthesis(nullptr, &p.pGaussian[l].blk, &p.pLaplacian[l], &p.pGaussian[l + 1]), 0);
  RT31IPB_UpdateBlock(&pyr, eye, 0);
  RT31IPB_Release(nullptr, &pyr);
}

// The tuning of an eye region against the reference on patterned and noisy eyes: each
// pyramid level's recursive smoothing through its weight curve, the boost of the positive
// detail through the mask, the gains by level and ratio, and the rebuild.
TEST(VfsEyes, EyeTuningEqualsItsRulesOnPatternedEyes) {
  int32_t changed = 0;
  for (uint32_t seed = 1; seed <= 128; ++seed) {
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int32_t ratios[4] = {1, 2, 4, 8}, levels[5] = {1, 37, 100, 260, 400};  // 400: a gain past 95
    const int32_t r = ratios[seed % 4], L = levels[(seed / 4) % 5];
    const int32_t mw = U(4, 160 / r + 4), mh = U(3, 120 / r + 3), w = mw * r, h = mh * r;
    // Blocks of random size and level, some noise, and hard black and white edges.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) px[y * w + x] = static_cast<uint8_t>(U(0, 255));
    if (seed % 2 == 0) {
      // Black and white stripes of random widths (and a ramp in every other row band): every
      // difference up to 255 meets the running value on each level.
      std::vector<uint8_t> col(w);
      for (int32_t x = 0; x < w;) {
        const int32_t run = U(1, seed % 8 < 4 ? 3 : 10 * r);  // fine stripes swing the detail levels fully
        const uint8_t v = static_cast<uint8_t>(U(0, 4) == 0 ? U(0, 255) : 255 * U(0, 1));
        for (int32_t k = 0; k < run && x < w; ++k, ++x) col[x] = v;
      }
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          px[y * w + x] = (y / (4 * r)) % 3 == 2 ? static_cast<uint8_t>((x * 255) / std::max(w - 1, 1)) : col[x];
    }
    for (int k = U(2, 12); k > 0; --k) {
      const int32_t bx = U(0, w - 1), by = U(0, h - 1), bw = U(1, w / 2 + 1), bh = U(1, h / 2 + 1);
      const int v = U(0, 3) == 0 ? 255 * U(0, 1) : U(0, 255), n = U(0, 40);
      for (int32_t y = by; y < std::min(h, by + bh); ++y)
        for (int32_t x = bx; x < std::min(w, bx + bw); ++x) px[y * w + x] = static_cast<uint8_t>(std::min(255, std::max(0, v + U(-n, n))));
    }
    std::vector<uint8_t> mk(static_cast<size_t>(mw) * mh);
    for (auto& v : mk) v = U(0, 2) == 0 ? 0 : static_cast<uint8_t>(U(1, 255));
    const ImgMask mask = {mk.data(), mw, mw, mh, {0, 0, mw, mh}};
    std::vector<uint8_t> want = px, got = px;
    RT31_OFFSCREEN a = {}, b = {};
    a.lWidth = b.lWidth = w, a.lHeight = b.lHeight = h, a.u32Format = b.u32Format = RT31_FMT_Y;
    a.lPitch = b.lPitch = w;
    a.pData = want.data(), b.pData = got.data();
    RefTune(&a, L, mask, r);
    ASSERT_EQ(LIB(RT31EyeTuningByMask)(nullptr, &b, L, &mask, r), 0);
    ASSERT_EQ(got, want) << "seed " << seed << " r " << r << " L " << L << " " << mw << "x" << mh;
    changed += got != px;
  }
  EXPECT_GT(changed, 100);  // a level of 1 may leave an eye as it is
}

// The eye centres come from the outline's eye points only: points 39, 42, 45, 48 and 51, 54,
// 57, 60 of the 95-point layout, 0, 3 and 4, 7 of the 16-point one. Moving any other point,
// or giving a 16-point outline with the same centres, leaves the brightened frame the same.
TEST(VfsEyes, EyeCentresComeFromTheEyePointsOnly) {
  vfstest::Face f(640, 480, synthface::kNv21, 240);
  const vfstest::Frame before = f.frame;
  auto run = [&](VFS_OUTLINE* o) {
    Engine en(0x100000);
    vfstest::Frame fr = before;
    VFS_FACEINFO info = f.info;
    info.pFaceOutline = o;
    EXPECT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &fr.img, &info), 0);
    EXPECT_EQ(LIB(VFS_SetEyeBrightLevel)(en.e, 100), 0);
    EXPECT_EQ(LIB(VFS_Eye_Brightening)(en.e, &fr.img, &fr.img, 0), 0);
    return fr.bytes;
  };
  const std::vector<uint8_t> base = run(&f.vo);
  ASSERT_NE(base, before.bytes);
  // Every point that is not an eye point moved far off.
  synthface::Outline95 moved = f.outline;
  const int eyePts[8] = {39, 42, 45, 48, 51, 54, 57, 60};
  for (int i = 0; i < 95; ++i)
    if (std::find(eyePts, eyePts + 8, i) == eyePts + 8) moved[i] = {f.rect.left + 3 * i, f.rect.bottom - 2 * i};
  VFS_OUTLINE vm = {moved.data(), 95};
  EXPECT_EQ(run(&vm), base);
  // Sixteen points: 0 and 3 hold two points whose rounded mean is the first centre, 4 and 7
  // the second's; the others are far off.
  const Point* p = f.outline.data();
  const Point c1 = {(p[39].x + p[42].x + p[45].x + p[48].x + 2) / 4, (p[39].y + p[42].y + p[45].y + p[48].y + 2) / 4};
  const Point c2 = {(p[51].x + p[54].x + p[57].x + p[60].x + 2) / 4, (p[51].y + p[54].y + p[57].y + p[60].y + 2) / 4};
  std::vector<Point> p16(16);
  for (int i = 0; i < 16; ++i) p16[i] = {f.rect.left + 7 * i, f.rect.top + 5 * i};
  p16[0] = {c1.x - 9, c1.y + 4}, p16[3] = {c1.x + 9, c1.y - 4};  // (2 c + 1) / 2 = c
  p16[4] = {c2.x - 7, c2.y - 3}, p16[7] = {c2.x + 7, c2.y + 3};
  VFS_OUTLINE v16 = {p16.data(), 16};
  EXPECT_EQ(run(&v16), base);
}

// Faces are brightened one after the other, each with its own eye centres: a face listed twice
// is the same as the effect run twice on that face alone.
TEST(VfsEyes, EveryFaceOfTheListIsBrightenedInTurn) {
  vfstest::Face f(640, 480, synthface::kNv21, 240);
  auto run = [&](vfstest::Frame fr, int32_t faces, int32_t times) {
    Rect rects[2] = {f.rect, f.rect};
    VFS_OUTLINE outlines[2] = {f.vo, f.vo};
    int32_t angles[2] = {0, 0};
    VFS_FACEINFO info = f.info;
    info.lFaceNum = faces, info.prcFace = rects, info.pFaceOutline = outlines, info.plFaceOrient = angles;
    Engine en(0x100000);
    EXPECT_EQ(LIB(VFS_SetEyeBrightLevel)(en.e, 100), 0);
    for (int32_t k = 0; k < times; ++k) {
      EXPECT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &fr.img, &info), 0);
      EXPECT_EQ(LIB(VFS_Eye_Brightening)(en.e, &fr.img, &fr.img, 0), 0);
    }
    return fr.bytes;
  };
  const std::vector<uint8_t> once = run(f.frame, 1, 1), twice = run(f.frame, 1, 2);
  ASSERT_NE(once, twice);
  EXPECT_EQ(run(f.frame, 2, 1), twice);
}

// Eye rectangles of a rendered face, as the effect places them.
void EyeRects(const vfstest::Face& f, Rect* a, Rect* b) {
  const Point* p = f.outline.data();
  const Point c[2] = {{(p[39].x + p[42].x + p[45].x + p[48].x + 2) / 4, (p[39].y + p[42].y + p[45].y + p[48].y + 2) / 4},
                      {(p[51].x + p[54].x + p[57].x + p[60].x + 2) / 4, (p[51].y + p[54].y + p[57].y + p[60].y + 2) / 4}};
  const Rect al = {(f.rect.left + 3) & ~3, (f.rect.top + 3) & ~3, f.rect.right & ~3, f.rect.bottom & ~3};
  ASSERT_EQ(LIB(RT31SetEyeRect)(nullptr, nullptr, &al, 1, c, a, b), 0);
}

TEST(VfsEyes, EntryQuietCasesAndRefusals) {
  vfstest::Face f(640, 480, synthface::kNv21, 220);
  Engine en(0x100000);
  VFS_OFFSCREEN* img = &f.frame.img;
  const std::vector<uint8_t> orig = f.frame.bytes;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, img, &f.info), 0);
  for (int32_t level : {0, -1}) {
    ASSERT_EQ(LIB(VFS_SetEyeBrightLevel)(en.e, level), 0);
    EXPECT_EQ(LIB(VFS_Eye_Brightening)(en.e, img, img, 0), 0);
  }
  EXPECT_EQ(f.frame.bytes, orig);
  EXPECT_EQ(LIB(VFS_Eye_Brightening)(nullptr, img, img, 0), -2);
  EXPECT_EQ(LIB(VFS_SetEyeBrightLevel)(nullptr, 5), -2);
  EXPECT_STREQ(LIB(VFS_GetEyeBrightVersion)()->Version, "Velmora_EyeBrightening_3.1.0.2");
  EXPECT_STREQ(LIB(VFS_GetEyeBrightVersion)()->BuildDate, "12/10/2014");
  ASSERT_EQ(LIB(VFS_SetEyeBrightLevel)(en.e, 100), 0);
  // A 100 x 99 aligned box is left alone.
  Rect small = {100, 100, 200, 199};
  VFS_FACEINFO s = f.info;
  s.prcFace = &small;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, img, &s), 0);
  EXPECT_EQ(LIB(VFS_Eye_Brightening)(en.e, img, img, 0), 0);
  EXPECT_EQ(f.frame.bytes, orig);
  // A box of 100 x 100 away from the eyes: an eye centre outside it.
  Rect away = {0, 0, 100, 100};
  s.prcFace = &away;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, img, &s), 0);
  EXPECT_EQ(LIB(VFS_Eye_Brightening)(en.e, img, img, 0), -3);
  // An outline of another layout has no eye centres: the face is skipped.
  VFS_OUTLINE o20 = {f.outline.data(), 20};
  VFS_FACEINFO t = f.info;
  t.pFaceOutline = &o20;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, img, &t), 0);
  EXPECT_EQ(LIB(VFS_Eye_Brightening)(en.e, img, img, 0), 0);
  EXPECT_EQ(f.frame.bytes, orig);
  // A grey frame and a blue one: 0 and unchanged. Grey passes for skin and grows a mask without
  // holes; blue has no skin-coloured seed in the box, which is reported as 0 too.
  const uint8_t chroma[2][2] = {{128, 128}, {60, 200}};  // V, U
  for (const auto& vu : chroma) {
    vfstest::Frame plain = f.frame;
    std::fill(plain.bytes.begin(), plain.bytes.begin() + 640 * 480, 128);
    for (size_t i = 640 * 480; i + 1 < plain.bytes.size(); i += 2) plain.bytes[i] = vu[0], plain.bytes[i + 1] = vu[1];
    const std::vector<uint8_t> p0 = plain.bytes;
    ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &plain.img, &f.info), 0);
    EXPECT_EQ(LIB(VFS_Eye_Brightening)(en.e, &plain.img, &plain.img, 0), 0) << int(vu[0]);
    EXPECT_EQ(plain.bytes, p0);
  }
}

TEST(VfsEyes, RenderedFaceChangesOnlyInsideTheEyeRectangles) {
  for (float size : {220.0f, 420.0f}) {
    vfstest::Face f(800, 600, synthface::kNv21, size);
    Engine en(0x100000);
    VFS_OFFSCREEN* img = &f.frame.img;
    const vfstest::Frame before = f.frame;
    ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, img, &f.info), 0);
    ASSERT_EQ(LIB(VFS_SetEyeBrightLevel)(en.e, 100), 0);
    ASSERT_EQ(LIB(VFS_Eye_Brightening)(en.e, img, img, 0), 0);
    Rect a, b;
    EyeRects(f, &a, &b);
    vfstest::Frame bf = before;
    int64_t changedInside = 0;
    for (int32_t y = 0; y < 600; ++y) {
      for (int32_t x = 0; x < 800; ++x) {
        const bool inside = (x >= a.left && x < a.right && y >= a.top && y < a.bottom) ||
                            (x >= b.left && x < b.right && y >= b.top && y < b.bottom);
        if (!inside) {
          ASSERT_EQ(*f.frame.Y(x, y), *bf.Y(x, y)) << size << " " << x << "," << y;
        } else {
          changedInside += *f.frame.Y(x, y) != *bf.Y(x, y);
        }
      }
    }
    printf("face %.0f: %lld eye pixels changed\n", size, static_cast<long long>(changedInside));
    EXPECT_GT(changedInside, 200) << size;
    // Chroma is not touched.
    EXPECT_TRUE(std::equal(f.frame.bytes.begin() + 800 * 600, f.frame.bytes.end(), before.bytes.begin() + 800 * 600));
  }
}

}  // namespace
