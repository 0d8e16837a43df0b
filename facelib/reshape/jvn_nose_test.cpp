// The highlight's blend on a region whose polygons cover it: a full mask brightens
// by the light table and floors by 255/256; lists of another length draw nothing.
#include "jvn_nose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "jvn_expression.h"
#include "jvn_heap_hook.h"
#include "jvn_imgtools.h"

namespace {

// A region of W x 64 whose nose polygon covers it; vertices pushed so that the
// list order is nose (6), side (9), side (9). A region 2 pixels wide is not wider
// than the smallest blur, so its masks stay sharp: a full mask is 255.
struct Fixture {
  std::vector<uint8_t> luma = std::vector<uint8_t>(64 * 64, 250);
  VSVL_OFFSCREEN img{};
  JvnExpRegion region{};
  JvnTransformCtx ctx{};

  explicit Fixture(int32_t vertices = JVN_TZONE_VERTICES, int32_t w = 2) {
    img.u32PixelFormat = VSVL_PAF_YUV420LP;
    img.i32Width = 64;
    img.i32Height = 64;
    img.ppu8Plane[0] = luma.data();
    img.pi32Pitch[0] = 64;
    region = JvnExpRegion{0, 0, w, 64, nullptr, nullptr, nullptr};
    // Creation order is the reverse of the list order.
    std::vector<Point> list;
    const Point nose[6] = {{0, -1}, {w, -1}, {w, 30}, {w, 64}, {0, 64}, {0, 30}};
    const Point side[9] = {{0, 0}, {4, 0}, {6, 0}, {6, 2}, {6, 4}, {4, 4}, {2, 4}, {0, 4}, {0, 2}};
    list.insert(list.end(), nose, nose + 6);
    list.insert(list.end(), side, side + 9);
    list.insert(list.end(), side, side + 9);
    list.resize(vertices, Point{1, 1});
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      EXPECT_EQ(jvnAddPointPair(nullptr, &region.points, it->x, it->y, it->x, it->y), 0);
    }
    jvnInitTransformForNose(&ctx, &img, nullptr, 0, 0, 64, 64);
    ctx.highlightSpan = 6;  // blur radius 3
  }
  ~Fixture() {
    JvnFaceParams rec{};
    rec.regions = static_cast<JvnExpRegion*>(MMemAlloc(nullptr, sizeof(JvnExpRegion)));
    *rec.regions = region;
    jvnReleaseExpRegion(nullptr, &rec);
  }
};

}  // namespace

TEST(JvnNose, FullMaskBrightensByTheTableAndFloorsTheBlend) {
  struct Case {
    int32_t intensity;
    uint8_t centre;
    int32_t w;
  } cases[] = {{100, 254, 2}, {0, 249, 2}, {100, 254, 1}};
  for (const Case& c : cases) {
    Fixture f(JVN_TZONE_VERTICES, c.w);
    f.ctx.highlightIntensity = c.intensity;
    ASSERT_EQ(jvnDoNoseHighlightNew(nullptr, &f.ctx, &f.region, 0), 1);
    EXPECT_EQ(f.luma[32 * 64 + c.w - 1], c.centre) << c.intensity;
    EXPECT_EQ(f.luma[32 * 64 + c.w], 250);  // outside the region
  }
  // A wide region is blurred: its middle never falls below the source.
  Fixture wide(JVN_TZONE_VERTICES, 64);
  wide.ctx.highlightIntensity = 100;
  ASSERT_EQ(jvnDoNoseHighlightNew(nullptr, &wide.ctx, &wide.region, 0), 1);
  EXPECT_GT(wide.luma[32 * 64 + 32], 250);
}

TEST(JvnNose, AVertexListOfAnotherLengthOrAnEmptyRegionDrawsNothing) {
  // Right or bottom before left or top: done, nothing drawn.
  for (Rect r : {Rect{0, 0, -5, 64}, Rect{0, 0, 2, -3}, Rect{0, 0, 0, 64}}) {
    Fixture f;
    f.ctx.highlightIntensity = 100;
    f.region.right = r.right, f.region.bottom = r.bottom;
    jvnheap::Reset(0);
    EXPECT_EQ(jvnDoNoseHighlightNew(nullptr, &f.ctx, &f.region, 0), 1);
    EXPECT_EQ(jvnheap::seen, 0) << r.right << " x " << r.bottom << ": no mask is made";
    for (uint8_t v : f.luma) ASSERT_EQ(v, 250);
  }
  for (int32_t n : {23, 25}) {
    Fixture f(n);
    f.ctx.highlightIntensity = 100;
    jvnheap::Reset(0);
    EXPECT_EQ(jvnDoNoseHighlightNew(nullptr, &f.ctx, &f.region, 0), 1);
    EXPECT_EQ(jvnheap::seen, 0) << n;
    for (uint8_t v : f.luma) ASSERT_EQ(v, 250);
  }
}

TEST(JvnNose, EarlierFormRefusesLayoutsItDoesNotKnow) {
  Fixture f;
  f.ctx.format = JVN_FMT_BGR24;
  EXPECT_EQ(jvnDoNoseHighlight(nullptr, &f.ctx, &f.region), 3);
  f.ctx.format = VSVL_PAF_YUV420LP;
  f.ctx.highlightIntensity = 100;
  EXPECT_EQ(jvnDoNoseHighlight(nullptr, &f.ctx, &f.region), 1);
  EXPECT_EQ(f.luma[32 * 64 + 1], 254);
}

namespace {

// A region's highlight worked out from its rules: the nose polygon into mask A and
// both side polygons into mask B (boxes clamped to the region), both blurred unless
// the region is not wider than the blur, then the luma blended towards the light
// table of 0.8 x intensity through A and of 0.6 x intensity through B.
// A turned face first has its vertices turned by the roll and the region moved by half
// the growth of the turned image, its left and top kept at 0 or more; the blend then
// lands shifted by that move within the sub-image of subW x subH.
void HighlightReference(std::vector<uint8_t>& luma, int32_t pitch, int32_t bpp, const Rect& given,
                        const std::vector<Point>& given_vertices, int32_t intensity, int32_t span, int32_t roll = 0,
                        int32_t rotatedW = 0, int32_t rotatedH = 0, int32_t sourceW = 0, int32_t sourceH = 0,
                        int32_t subW = 1 << 20, int32_t subH = 1 << 20) {
  Rect region = given;
  std::vector<Point> vertices(given_vertices);
  if (roll != 0) {
    int32_t rw = rotatedW, rh = rotatedH;
    jvnRotateFaceFeaturesForNose(rotatedW, rotatedH, nullptr, 0, roll, vertices.data(), 24, 0, &rw, &rh);
    const int32_t dx = (rw - sourceW) / 2, dy = (rh - sourceH) / 2;
    region.left -= dx, region.top -= dy;
    if (region.left < 1) region.left = 0;
    if (region.top < 1) region.top = 0;
    for (Point& q : vertices) q.x -= dx, q.y -= dy;
  }
  const int32_t shiftX = region.left - given.left, shiftY = region.top - given.top;
  const int32_t W = region.right - region.left, H = region.bottom - region.top, W4 = (W + 3) & ~3;
  if (W < 1 || H < 1) return;
  std::vector<uint8_t> a(W4 * H, 0), b(W4 * H, 0);
  std::vector<int32_t> edges(std::max(W + 1, 24));
  std::vector<Point> v(vertices);
  for (Point& p : v) p.x -= region.left, p.y -= region.top;
  const int32_t first[3] = {0, 6, 15}, count[3] = {6, 9, 9};
  for (int32_t k = 0; k < 3; ++k) {
    Rect box;
    vsfPolyBBox(&v[first[k]], count[k], &box);
    box.left = std::max(box.left, 0), box.top = std::max(box.top, 0);
    box.right = std::min(box.right, W), box.bottom = std::min(box.bottom, H);
    vsfPolyFill(k == 0 ? a.data() : b.data(), W4, &box, &v[first[k]], count[k], edges.data(), 255, 255);
  }
  const int32_t radius = std::max(span / 3, 3), r = radius % 2 == 0 ? (radius + 1) / 2 : (radius - 1) / 2;
  if (W > 2 * r) {
    ASSERT_NE(vdlGaussianBlurA(nullptr, a.data(), W, H, W4, 0, a.data(), radius), 0u);
    ASSERT_NE(vdlGaussianBlurA(nullptr, b.data(), W, H, W4, 0, b.data(), radius), 0u);
  }
  for (int32_t pass = 0; pass < 2; ++pass) {
    const int32_t level = intensity * (pass == 0 ? 40 : 30) / 50;
    const std::vector<uint8_t>& mask = pass == 0 ? a : b;
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        const int32_t m = mask[y * W4 + x];
        const int32_t dx = x + shiftX, dy = y + shiftY;
        if (m == 0 || dx < 0 || dx >= subW || dy < 0 || dy >= subH) continue;
        uint8_t& px = luma[dy * pitch + dx * bpp];
        const int32_t lit = std::min(255, px + level);
        px = static_cast<uint8_t>((lit * m + px * (255 - m)) >> 8);
      }
    }
  }
}

}  // namespace

// Level faces: the blend through both masks against the rule above, in a one-byte and
// a two-byte layout, with and without the blur, with polygons that leave the region.
TEST(JvnNose, HighlightFollowsTheMasksBlurAndLightTables) {
  struct Case {
    uint32_t fmt;
    Rect region;  // frame pixels; the destination is its sub-image
    int32_t intensity, span;
  } cases[] = {
      {VSVL_PAF_YUV420LP, {5, 7, 41, 33}, 100, 9},    // blur radius 3
      {VSVL_PAF_YUV420LP, {5, 7, 41, 33}, 37, 30},    // radius 10
      {VSVL_PAF_YUYV, {4, 2, 38, 24}, 100, 12},        // two bytes a pixel, radius 4
      {VSVL_PAF_YUV420PLANAR, {5, 7, 11, 33}, 64, 21},  // 6 wide, radius 7 (half 3): not wider than the blur
      {VSVL_PAF_YUV420PLANAR, {5, 7, 13, 33}, 64, 21},  // 8 wide: blurred
      {VSVL_PAF_YUV420LP, {5, 7, 9, 33}, 90, 12},        // 4 wide, radius 4 (half 2): not blurred
      {VSVL_PAF_YUV420LP, {5, 7, 10, 33}, 90, 12},       // 5 wide, radius 4 (half 2): blurred
      {VSVL_PAF_YUV420LP, {5, 7, 8, 33}, 90, 9},         // 3 wide, radius 3 (half 1): blurred
      {VSVL_PAF_YUV420LP, {5, 7, 41, 8}, 100, 9},     // one row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.fmt << std::dec << " region " << c.region.left << ","
                                    << c.region.top << "-" << c.region.right << "," << c.region.bottom << " intensity "
                                    << c.intensity);
    const int32_t W = c.region.right - c.region.left, H = c.region.bottom - c.region.top;
    const int32_t bpp = c.fmt == VSVL_PAF_YUYV ? 2 : 1, pitch = 48 * bpp;
    std::vector<uint8_t> luma(pitch * 40);
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(60 + (i * 7) % 120);
    std::vector<uint8_t> want = luma;
    // Nose down the middle, the sides left and right of it; some vertices outside the region.
    const int32_t L = c.region.left, T = c.region.top;
    // (A one-row region takes polygons 16 rows high about its row.)
    auto at = [&](int32_t fx, int32_t fy) {
      return Point{L + fx * W / 16, H > 1 ? T + fy * H / 16 : T + fy - 8};
    };
    std::vector<Point> v = {at(7, -2), at(9, -2), at(10, 8), at(9, 17), at(7, 17), at(6, 8),
                            at(-1, 2), at(2, 1),  at(5, 3),  at(5, 9),  at(4, 14), at(2, 15),
                            at(0, 12), at(-2, 8), at(0, 5),  at(11, 3), at(14, 1), at(17, 2),
                            at(18, 8), at(16, 12), at(14, 15), at(12, 14), at(11, 9), at(11, 6)};
    HighlightReference(want, pitch, bpp, c.region, v, c.intensity, c.span);
    VSVL_OFFSCREEN img{};
    img.u32PixelFormat = c.fmt;
    img.i32Width = 48, img.i32Height = 40;
    img.ppu8Plane[0] = luma.data();
    img.pi32Pitch[0] = pitch;
    JvnExpRegion region{c.region.left, c.region.top, c.region.right, c.region.bottom, nullptr, nullptr, nullptr};
    for (auto it = v.rbegin(); it != v.rend(); ++it) {
      ASSERT_EQ(jvnAddPointPair(nullptr, &region.points, it->x, it->y, it->x, it->y), 0);
    }
    JvnTransformCtx ctx{};
    jvnInitTransformForNose(&ctx, &img, nullptr, 0, 0, 52, 44);
    EXPECT_EQ(ctx.sourceWidthQ15, 52 * 32768);
    EXPECT_EQ(ctx.sourceHeightQ15, 44 * 32768);
    ctx.highlightIntensity = c.intensity, ctx.highlightSpan = c.span;
    EXPECT_EQ(jvnDoNoseHighlightNew(nullptr, &ctx, &region, 0), 1);
    EXPECT_EQ(want, luma);
    EXPECT_NE(want, std::vector<uint8_t>(luma.size(), 0));
    int32_t moved = 0;
    for (int32_t y = 0; y < std::min(H, 40); ++y) {
      for (int32_t x = 0; x < W; ++x) moved += luma[y * pitch + x * bpp] != static_cast<uint8_t>(60 + ((y * pitch + x * bpp) * 7) % 120);
    }
    EXPECT_GT(moved, 0);
    JvnFaceParams rec{};
    rec.regions = static_cast<JvnExpRegion*>(MMemAlloc(nullptr, sizeof(JvnExpRegion)));
    *rec.regions = region;
    jvnReleaseExpRegion(nullptr, &rec);
  }
}

// A turned face: the vertices are turned by the roll within the engine's turned image,
// the region moves by half of how much that image grows against the working size, and
// the blend lands at the moved place within the sub-image.
TEST(JvnNose, TurnedFacesMoveTheMasksAndTheBlend) {
  struct Case {
    int32_t roll, rotatedW, rotatedH, sourceW, sourceH;
    Rect rect = {4, 3, 34, 31};
    int32_t span = 9;
  } cases[] = {{20, 44, 40, 40, 36}, {340, 60, 50, 44, 36}, {90, 40, 48, 40, 40},
               {20, 44, 40, 40, 36, {4, 3, 46, 40}},  // rows and columns past the 40 x 36 sub-image
               {20, 44, 40, 40, 36, {1, 1, 34, 31}, 30},  // moved past 0 near the blur's reach
               {90, 40, 48, 40, 40, {5, 1, 34, 31}, 30}};  // moved to left 1 and kept at top 1
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "roll " << c.roll);
    const int32_t pitch = 48;
    std::vector<uint8_t> luma(pitch * 40);
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(60 + (i * 7) % 120);
    std::vector<uint8_t> want = luma;
    const Rect rect = c.rect;
    std::vector<Point> v;
    for (int32_t i = 0; i < 24; ++i) {
      const int32_t k = i < 6 ? i : (i - 6) % 9;
      const int32_t cx = i < 6 ? 19 : i < 15 ? 10 : rect.right - 6, n = i < 6 ? 6 : 9;  // to the right side
      const double a = 6.2831853 * k / n;
      const int32_t cy = (rect.top + rect.bottom) / 2, ry = (rect.bottom - rect.top) / 2 + 3;  // past the rows
      v.push_back(Point{cx + static_cast<int32_t>(8 * std::cos(a)), cy + static_cast<int32_t>(ry * std::sin(a))});
    }
    HighlightReference(want, pitch, 1, rect, v, 100, c.span, c.roll, c.rotatedW, c.rotatedH, c.sourceW, c.sourceH, 40,
                       36);
    VSVL_OFFSCREEN img{};
    img.u32PixelFormat = VSVL_PAF_YUV420LP;
    img.i32Width = 40, img.i32Height = 36;
    img.ppu8Plane[0] = luma.data();
    img.pi32Pitch[0] = pitch;
    JvnExpRegion region{rect.left, rect.top, rect.right, rect.bottom, nullptr, nullptr, nullptr};
    for (auto it = v.rbegin(); it != v.rend(); ++it) {
      ASSERT_EQ(jvnAddPointPair(nullptr, &region.points, it->x, it->y, it->x, it->y), 0);
    }
    JvnTransformCtx ctx{};
    jvnInitTransformForNose(&ctx, &img, nullptr, 0, 0, c.sourceW, c.sourceH);
    ctx.highlightIntensity = 100, ctx.highlightSpan = c.span;
    ctx.rotatedWidth = c.rotatedW, ctx.rotatedHeight = c.rotatedH;
    EXPECT_EQ(jvnDoNoseHighlightNew(nullptr, &ctx, &region, c.roll), 1);
    EXPECT_EQ(want, luma);
    // The earlier form ignores the roll.
    std::vector<uint8_t> level(pitch * 40);
    for (size_t i = 0; i < level.size(); ++i) level[i] = static_cast<uint8_t>(60 + (i * 7) % 120);
    std::vector<uint8_t> wantLevel = level;
    HighlightReference(wantLevel, pitch, 1, rect, v, 100, c.span, 0, 0, 0, 0, 0, 40, 36);
    img.ppu8Plane[0] = level.data();
    jvnInitTransformForNose(&ctx, &img, nullptr, 0, 0, c.sourceW, c.sourceH);
    ctx.highlightIntensity = 100, ctx.highlightSpan = c.span;
    ctx.rotatedWidth = c.rotatedW, ctx.rotatedHeight = c.rotatedH;
    EXPECT_EQ(jvnDoNoseHighlight(nullptr, &ctx, &region), 1);
    EXPECT_EQ(wantLevel, level);
    EXPECT_NE(wantLevel, want);
    JvnFaceParams rec{};
    rec.regions = static_cast<JvnExpRegion*>(MMemAlloc(nullptr, sizeof(JvnExpRegion)));
    *rec.regions = region;
    jvnReleaseExpRegion(nullptr, &rec);
  }
}
