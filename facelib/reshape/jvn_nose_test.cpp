// The highlight's blend on a region whose polygons cover it: a full mask brightens
// by the light table and floors by 255/256; lists of another length draw nothing.
#include "jvn_nose.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "jvn_expression.h"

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
  } cases[] = {{100, 254}, {0, 249}};
  for (const Case& c : cases) {
    Fixture f;
    f.ctx.highlightIntensity = c.intensity;
    ASSERT_EQ(jvnDoNoseHighlightNew(nullptr, &f.ctx, &f.region, 0), 1);
    EXPECT_EQ(f.luma[32 * 64 + 1], c.centre) << c.intensity;
    EXPECT_EQ(f.luma[32 * 64 + 2], 250);  // outside the region
  }
  // A wide region is blurred: its middle never falls below the source.
  Fixture wide(JVN_TZONE_VERTICES, 64);
  wide.ctx.highlightIntensity = 100;
  ASSERT_EQ(jvnDoNoseHighlightNew(nullptr, &wide.ctx, &wide.region, 0), 1);
  EXPECT_GT(wide.luma[32 * 64 + 32], 250);
}

TEST(JvnNose, AVertexListOfAnotherLengthDrawsNothing) {
  for (int32_t n : {23, 25}) {
    Fixture f(n);
    f.ctx.highlightIntensity = 100;
    EXPECT_EQ(jvnDoNoseHighlightNew(nullptr, &f.ctx, &f.region, 0), 1);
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
