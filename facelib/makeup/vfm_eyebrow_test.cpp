#include "vfm_eyebrow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "vfm_curve.h"
#include "vfm_image.h"
#include "vfm_paint.h"
#include "vfm_resample.h"
#include "vfm_settings.h"
#include "vfm_test_support.h"

namespace {

using vfmtest::Frame;

// A 64 x 16 brow: a dark tapered stroke on white, ends and middle as key points.
struct BrowModel {
  std::vector<uint8_t> px = std::vector<uint8_t>(64 * 16, 255);
  Point pts[3] = {{2, 10}, {32, 5}, {61, 10}};
  ModelImage m{};
  BrowModel() {
    for (int x = 2; x < 62; ++x) {
      const double t = (x - 2) / 59.0, yc = 10 - 5 * std::sin(t * 3.14159), half = 1 + 3 * std::sin(t * 3.14159);
      for (int y = 0; y < 16; ++y)
        if (std::abs(y - yc) <= half) px[y * 64 + x] = 40;
    }
    m.img = VSVL_OFFSCREEN{0x11, 64, 16, {px.data()}, {64}};
    m.pKeyPts = pts;
    m.lKeyPtsNum = 3;
  }
};

struct Face {
  void* h = nullptr;
  synthface::Outline95 outline = synthface::Outline95FromShape39(vfmtest::FaceShape());
  BrowModel brow;
  Face() {
    EXPECT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    VFM(VFM_SetEyeBrowModel)(h, &brow.m);
  }
  ~Face() { VFM(VFM_UnInitialEngine)(h); }
  void frame(Frame& f) {
    ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
  }
};

// Dark brows drawn into the frame along the outline's brow points.
void darkBrows(Frame& f, const synthface::Outline95& o) {
  for (int first : {19, 29})
    for (int k = 0; k < 5; ++k) {
      const Point a = o[first + k], b = o[first + k + 1];
      for (int s = 0; s <= 8; ++s) {
        const int x = a.x + (b.x - a.x) * s / 8, y = a.y + (b.y - a.y) * s / 8;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const uint32_t p = vfmImgGetPixel(f.mut(), x + dx, y + dy);
            vfmImgSetPixel(f.mut(), x + dx, y + dy, (60u << 16) | (p & 0xFFFF));
          }
      }
    }
}

TEST(VfmEyebrow, Rules) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  Frame f(bgr, 0x23), before(f);
  Face face;
  ASSERT_EQ(VFM(VFM_SetInputImage)(face.h, f.pub()), 0);
  VFM(VFM_SetEyebrowIntensity)(face.h, 0);
  VFM(VFM_SetEyebrowThickness)(face.h, 0);
  EXPECT_EQ(VFM(VFM_Eyebrow)(face.h, f.pub()), 0);  // even without brow points
  VFM(VFM_SetEyebrowThickness)(face.h, 50);
  EXPECT_EQ(VFM(VFM_Eyebrow)(face.h, f.pub()), -1203);
  face.frame(f);
  ModelImage m = face.brow.m;
  m.lKeyPtsNum = 4;
  VFM(VFM_SetEyeBrowModel)(face.h, &m);
  EXPECT_EQ(VFM(VFM_Eyebrow)(face.h, f.pub()), -1202);
  m.lKeyPtsNum = 3;
  m.img.u32PixelFormat = 0x33;
  VFM(VFM_SetEyeBrowModel)(face.h, &m);
  EXPECT_EQ(VFM(VFM_Eyebrow)(face.h, f.pub()), -1502);
  m.img.u32PixelFormat = 0;
  VFM(VFM_SetEyeBrowModel)(face.h, &m);
  EXPECT_EQ(VFM(VFM_Eyebrow)(face.h, f.pub()), -1506);
  EXPECT_TRUE(f.same(before));
  // Brow points in and out.
  Point a[3], b[3];
  VfmPointList la{a, 0}, lb{b, 0};
  ASSERT_EQ(VFM(VFM_GetInputEyebrowPts)(face.h, &la, &lb), 0);
  EXPECT_EQ(la.lPointNum, 3);
  EXPECT_EQ(a[0].x, face.outline[19].x);
  a[0].x -= 3;
  EXPECT_EQ(VFM(VFM_SetInputEyebrowPts)(face.h, &la, &lb), 0);
  EXPECT_EQ(static_cast<MakeupEngine*>(face.h)->browPts[0][0].x, face.outline[19].x - 3);
  lb.lPointNum = 2;
  EXPECT_EQ(VFM(VFM_SetInputEyebrowPts)(face.h, &la, &lb), -2);
}

TEST(VfmEyebrow, EraseOnlyBrightensAndThePaintFollowsTheModel) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  for (uint32_t code : vfmtest::SevenLayouts()) {
    Face face;
    Frame f(bgr, code);
    darkBrows(f, face.outline);
    Frame before(f);
    face.frame(f);
    VFM(VFM_SetEyebrowIntensity)(face.h, 50);
    VFM(VFM_SetEyebrowThickness)(face.h, 0);
    ASSERT_EQ(VFM(VFM_Eyebrow)(face.h, f.pub()), 0) << std::hex << code;
    int brighter = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint32_t now = f.px(x, y) >> 16, was = before.px(x, y) >> 16;
        ASSERT_GE(now, was) << std::hex << code << " at " << x << "," << y;
        brighter += now > was;
      }
    EXPECT_GT(brighter, 20) << std::hex << code;
  }
  Face face;
  Frame f(bgr, 0x23), before(f);
  face.frame(f);
  VFM(VFM_SetEyebrowIntensity)(face.h, 0);
  VFM(VFM_SetEyebrowThickness)(face.h, 80);
  VFM(VFM_SetEyeBrowColor)(face.h, 0x203040);
  ASSERT_EQ(VFM(VFM_Eyebrow)(face.h, f.pub()), 0);
  AreaMask a{}, b{};
  ASSERT_EQ(VFM(VFM_GetEyebrowMask)(face.h, &a, &b), 0);
  ASSERT_NE(a.pData, nullptr);
  ASSERT_NE(b.pData, nullptr);
  EXPECT_LT(a.rcMask.right, b.rcMask.left + 10);
  for (const Point& p : f.diff(before)) {
    const bool inA = p.x >= a.rcMask.left - 2 && p.x < a.rcMask.right + 2 && p.y >= a.rcMask.top && p.y < a.rcMask.bottom;
    const bool inB = p.x >= b.rcMask.left - 2 && p.x < b.rcMask.right + 2 && p.y >= b.rcMask.top && p.y < b.rcMask.bottom;
    ASSERT_TRUE(inA || inB) << p.x << "," << p.y;
  }
  EXPECT_GT(f.diff(before).size(), 50u);
}

// The 3 x 3 mean of the maps: elements with 2 <= x <= w - 2 and 2 <= y <= h - 2 take the
// mean of the original block about them (integer division), the others keep theirs.
TEST(VfmEyebrow, BoxMeanOfTheInnerElements) {
  for (const auto& size : {std::pair<int, int>{7, 6}, {4, 4}, {5, 3}, {3, 5}}) {
    const int w = size.first, h = size.second;
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    std::vector<int32_t> a(w * h);
    for (int i = 0; i < w * h; ++i) a[i] = (i * i * 7 + 3 * i) % 101 - 20;
    const std::vector<int32_t> src = a;
    ASSERT_EQ(vfmBoxMean3x3(nullptr, a.data(), w, h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int32_t want = src[y * w + x];
        if (h >= 4 && x >= 2 && x <= w - 2 && y >= 2 && y <= h - 2) {
          int64_t s = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) s += src[(y + dy) * w + x + dx];
          want = static_cast<int32_t>(s / 9);
        }
        EXPECT_EQ(a[y * w + x], want) << x << "," << y;
      }
  }
}

// The standard brow: the model's plane copied with rows of its width, each byte
// inverted, over (0, 0, w, h), with its three key points.
TEST(VfmEyebrow, StandardBrowIsTheInvertedModel) {
  std::vector<uint8_t> px(8 * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 9);
  Point pts[3] = {{0, 1}, {3, 0}, {5, 2}};
  ModelImage m = vfmtest::GrayModel(px, 6, 3, pts, 3);
  m.img.pi32Pitch[0] = 8;
  AreaMask out{};
  Point s[3];
  ASSERT_EQ(vfmCreateStandLeftEyeBrow(nullptr, &out, s, &m), 0);
  EXPECT_EQ(out.lPitch, 6);
  EXPECT_EQ(std::vector<int>({out.rcMask.left, out.rcMask.top, out.rcMask.right, out.rcMask.bottom}),
            std::vector<int>({0, 0, 6, 3}));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(out.pData[y * 6 + x], 255 - px[y * 8 + x]) << x << "," << y;
  EXPECT_EQ(s[2].x, 5);
  EXPECT_EQ(s[1].y, 0);
  MMemFree(nullptr, out.pData);
  const struct {
    const char* what;
    uint32_t fmt;
    int n, w, h, pitch;
    bool plane, points;
    int rc;
  } bad[] = {{"no format", 0, 3, 6, 3, 8, true, true, -1506},    {"two points", VFM_IMG_GRAY, 2, 6, 3, 8, true, true, -1202},
             {"no points", VFM_IMG_GRAY, 3, 6, 3, 8, true, false, -1202}, {"colour", VFM_IMG_BGR, 3, 6, 3, 8, true, true, -1502},
             {"no width", VFM_IMG_GRAY, 3, 0, 3, 8, true, true, -2},     {"no height", VFM_IMG_GRAY, 3, 6, 0, 8, true, true, -2},
             {"short pitch", VFM_IMG_GRAY, 3, 6, 3, 5, true, true, -2},  {"no plane", VFM_IMG_GRAY, 3, 6, 3, 8, false, true, -2}};
  for (const auto& b : bad) {
    ModelImage n = m;
    n.img.u32PixelFormat = b.fmt;
    n.lKeyPtsNum = b.n;
    n.img.i32Width = b.w;
    n.img.i32Height = b.h;
    n.img.pi32Pitch[0] = b.pitch;
    if (!b.plane) n.img.ppu8Plane[0] = nullptr;
    if (!b.points) n.pKeyPts = nullptr;
    EXPECT_EQ(vfmCreateStandLeftEyeBrow(nullptr, &out, s, &n), b.rc) << b.what;
  }
  EXPECT_EQ(vfmCreateStandLeftEyeBrow(nullptr, &out, s, nullptr), -1506);
  // One row or one column is a model too.
  for (const auto& wh : {std::pair<int, int>{1, 3}, std::pair<int, int>{6, 1}}) {
    ModelImage n = m;
    n.img.i32Width = wh.first;
    n.img.i32Height = wh.second;
    ASSERT_EQ(vfmCreateStandLeftEyeBrow(nullptr, &out, s, &n), 0) << wh.first << "x" << wh.second;
    EXPECT_EQ(out.pData[0], 255 - px[0]);
    EXPECT_EQ(std::vector<int>({out.rcMask.right, out.rcMask.bottom}), std::vector<int>({wh.first, wh.second}));
    MMemFree(nullptr, out.pData);
  }
}

TEST(VfmEyebrow, BrowPointCallsNeedBrowPoints) {
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  Point a[3] = {{1, 2}, {3, 4}, {5, 6}}, b[3] = {{7, 8}, {9, 10}, {11, 12}};
  VfmPointList la{a, 3}, lb{b, 3}, none{nullptr, 3};
  EXPECT_EQ(VFM(VFM_GetInputEyebrowPts)(h, &la, &lb), -1203);
  EXPECT_EQ(VFM(VFM_GetInputEyebrowPts)(nullptr, &la, &lb), -2);
  EXPECT_EQ(VFM(VFM_GetInputEyebrowPts)(h, &none, &lb), -2);
  EXPECT_EQ(VFM(VFM_GetInputEyebrowPts)(h, &la, &none), -2);
  EXPECT_EQ(VFM(VFM_GetInputEyebrowPts)(h, nullptr, &lb), -2);
  AreaMask ma{}, mb{};
  EXPECT_EQ(VFM(VFM_GetEyebrowMask)(h, &ma, &mb), -1203);
  EXPECT_EQ(VFM(VFM_GetEyebrowMask)(nullptr, &ma, &mb), -2);
  EXPECT_EQ(VFM(VFM_SetInputEyebrowPts)(nullptr, &la, &lb), -2);
  EXPECT_EQ(VFM(VFM_SetInputEyebrowPts)(h, &none, &lb), -2);
  EXPECT_EQ(VFM(VFM_SetInputEyebrowPts)(h, &la, &none), -2);
  VfmPointList four{a, 4};
  EXPECT_EQ(VFM(VFM_SetInputEyebrowPts)(h, &four, &lb), -2);
  ASSERT_EQ(VFM(VFM_SetInputEyebrowPts)(h, &la, &lb), 0);
  const auto* e = static_cast<const MakeupEngine*>(h);
  EXPECT_EQ(e->browPts[1][2].x, 11);
  EXPECT_EQ(e->browPts[0][1].y, 4);
  EXPECT_EQ(VFM(VFM_Eyebrow)(nullptr, nullptr), -2);
  VFM(VFM_UnInitialEngine)(h);
}

}  // namespace

namespace {

// Squared distance to the nearest curve point (the earlier on a tie) and its index over
// w x h pixels from (left, top); with `smooth`, both are replaced inside by the integer
// mean of their 3 x 3 block (index map first).
struct RefMaps {
  int w = 0, h = 0;
  std::vector<int32_t> d, i;
  RefMaps(int left, int top, int width, int height, const FeatureCurve& c, bool smooth) : w(width), h(height) {
    d.resize(static_cast<size_t>(w) * h);
    i.resize(d.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int64_t best = INT64_MAX;
        int bi = 0;
        for (int k = 0; k < c.lPointNum; ++k) {
          const int64_t dx = left + x - c.pPoints[k].x, dy = top + y - c.pPoints[k].y;
          if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            bi = k;
          }
        }
        d[y * w + x] = static_cast<int32_t>(best);
        i[y * w + x] = bi;
      }
    if (smooth && w >= 4 && h >= 4) {
      Mean(i);
      Mean(d);
    }
  }
  void Mean(std::vector<int32_t>& a) const {
    const std::vector<int32_t> src = a;
    for (int y = 2; y <= h - 2; ++y)
      for (int x = 2; x <= w - 2; ++x) {
        int64_t s = 0;
        for (int v = -1; v <= 1; ++v)
          for (int u = -1; u <= 1; ++u) s += src[(y + v) * w + x + u];
        a[y * w + x] = static_cast<int32_t>(s / 9);
      }
  }
};

// The erase warp of one brow written out from its rule, on `img`: brow points b, upper-lid
// middle e1, the brow's placed mask.
void ReferenceErase(InteriorImg* img, const Point* b, Point e1, const AreaMask& placed, int intensity) {
  FeatureCurve curve{};
  ASSERT_EQ(vfmCreateEyebrowCurve(nullptr, b, 3, &curve), 0);
  const Point q{(96 * b[1].x + 160 * e1.x) >> 8, (96 * b[1].y + 160 * e1.y) >> 8};
  const Point pts[5] = {q, {2 * b[1].x - q.x, 2 * b[1].y - q.y}, b[0], b[1], b[2]};
  Rect box{q.x, q.y, q.x, q.y};
  for (const Point& p : pts) {
    box.left = std::min(box.left, p.x);
    box.right = std::max(box.right, p.x);
    box.top = std::min(box.top, p.y);
    box.bottom = std::max(box.bottom, p.y);
  }
  const int gx = (box.right - box.left) >> 3, gy = (box.bottom - box.top) >> 3;
  const Rect reg{std::max(box.left - gx, 0), std::max(box.top - gy, 0), std::min(box.right + gx, img->i32Width - 1),
                 std::min(box.bottom + gy, img->i32Height - 1)};
  const int W = reg.right - reg.left, H = reg.bottom - reg.top;
  const RefMaps maps(reg.left, reg.top, W + 1, H + 1, curve, W < 200 && H < 200);
  const int R = maps.d[(q.y - reg.top) * maps.w + (q.x - reg.left)];
  const int x0 = std::max((reg.left + 1 - W / 2) & ~1, 0), x1 = std::min((reg.right + 1 + W / 2) & ~1, img->i32Width - 1);
  const int y0 = std::max((reg.top + 1 - H / 2) & ~1, 0), y1 = std::min((reg.bottom + 1 + H / 2) & ~1, img->i32Height - 1);
  InteriorImg S{};
  ASSERT_EQ(vfmImgCreate(nullptr, &S, img->u32PixelFormat, img->i32Width, img->i32Height), 0);
  vfmImgCpy(img, &S);
  const bool yuyv = img->u32PixelFormat == VFM_IMG_YUYV;
  const int ex = W >> 3, ey = H >> 3;
  const int64_t outDiv = static_cast<int64_t>(intensity / 4 + 1) * (intensity / 4 + 1);
  for (int y = reg.top; y < reg.bottom; ++y)
    for (int x = reg.left; x < reg.right; ++x) {
      const int64_t d = maps.d[(y - reg.top) * maps.w + (x - reg.left)];
      if (d > R) continue;
      const bool inside = x > placed.rcMask.left && x < placed.rcMask.right && y > placed.rcMask.top && y < placed.rcMask.bottom &&
                          placed.pData[(y - placed.rcMask.top) * placed.lPitch + (x - placed.rcMask.left)] > 200;
      const int64_t base = (R - d) * 256 / (R - d + 1 + d * 200 / (inside ? intensity : outDiv));
      const int64_t g = (base * base) >> 8;
      const Point c = curve.pPoints[maps.i[(y - reg.top) * maps.w + (x - reg.left)]];
      const int64_t sx = 256ll * x + (x - c.x) * g, sy = 256ll * y + (y - c.y) * g;
      const int ix = static_cast<int>(std::clamp<int64_t>(sx >> 8, x0, x1 - 2));
      const int iy = static_cast<int>(std::clamp<int64_t>(sy >> 8, y0, y1 - 2));
      // Where the fetch runs past the source copy the fractions stay within 0..256: the
      // edge pixel is repeated, not extrapolated.
      const int64_t fx = std::clamp<int64_t>(sx - 256ll * ix, 0, 256), fy = std::clamp<int64_t>(sy - 256ll * iy, 0, 256);
      uint32_t v = 0;
      for (int sh = 0; sh <= 16; sh += 8) {
        auto at = [&](int u, int w) { return static_cast<int64_t>((vfmImgGetPixel(&S, u, w) >> sh) & 0xFF); };
        const int64_t val = (fx * (fy * at(ix + 1, iy + 1) + (256 - fy) * at(ix, iy + 1)) +
                             (256 - fx) * (fy * at(ix + 1, iy) + (256 - fy) * at(ix, iy))) >> 16;
        v |= static_cast<uint32_t>(val & 0xFF) << sh;
      }
      const uint32_t cur = vfmImgGetPixel(img, x, y);
      if ((v >> 16) < (cur >> 16)) continue;
      const int i = x - reg.left, j = y - reg.top, dx = std::min(i, W - i), dy = std::min(j, H - j);
      if (ex > 0 && ey > 0 && (dx <= ex || dy <= ey)) {
        const int64_t ax = int64_t{dx} * 256 / ex, ay = int64_t{dy} * 256 / ey, a = std::min(ax * ax, ay * ay) >> 8;
        const uint32_t s = vfmImgGetPixel(&S, x, y);
        uint32_t faded = 0;
        for (int sh = 0; sh <= 16; sh += 8)
          faded |= static_cast<uint32_t>(((((s >> sh) & 0xFF) * (256 - a) + ((v >> sh) & 0xFF) * a) >> 8) & 0xFF) << sh;
        v = faded;
      }
      if (yuyv && (x & 1)) v = (v & 0xFF0000) | (cur & 0xFFFF);
      vfmImgSetPixel(img, x, y, v);
    }
  vfmImgRelease(nullptr, &S);
  vfmReleaseCurve(nullptr, &curve);
}

// Both brows erased (A, then B on the frame A left) and, with a thickness, the placed
// model brows painted: the call's frame matches the rule's pixel for pixel.
TEST(VfmEyebrow, EraseWarpAndPaintMatchTheirRule) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  // textured: luma varies over the whole frame, so the fetch moves every pixel near a
  // brow; at the edge: brow A is moved to the frame's top left corner (edge 1) or bottom
  // right corner (edge 2), its region and source copy clipped;
  // small: brow A 12 pixels long just above its eye, a region of about 12 x 12 whose
  // border fade is 1 pixel wide on each side; tiny (small 2): 6 pixels long, a region
  // less than 8 wide, so no border fade at all.
  const struct {
    uint32_t code;
    int intensity, thickness;
    bool textured;
    int atEdge;
    int small;
  } cases[] = {{0x23, 50, 0, false, 0, 0}, {0x523, 13, 0, true, 0, 0}, {0x23, 80, 40, false, 0, 0},
               {0x23, 50, 0, true, 1, 0},   {0x423, 100, 0, true, 0, 0}, {0x23, 1, 0, true, 0, 0},
               {0x23, 60, 0, true, 0, 1},    {0x23, 70, 0, true, 2, 0},   {0x23, 50, 1, false, 0, 0},
               {0x23, 60, 0, true, 0, 2},    {0x523, 90, 0, true, 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " " << c.intensity << " " << c.thickness << " "
                                    << c.textured << c.atEdge << c.small);
    Face face;
    Frame f(bgr, c.code);
    darkBrows(f, face.outline);
    if (c.textured)
      for (int y = 0; y < f.img().i32Height; ++y)
        for (int x = 0; x < f.img().i32Width; ++x) {
          const uint32_t p = f.px(x, y), l = (p >> 16) & 0xFF;
          const uint32_t t = std::min<uint32_t>(255, l / 2 + static_cast<uint32_t>((x * 7 + y * 13) % 61) + 40);
          vfmImgSetPixel(f.mut(), x, y, (t << 16) | (p & 0xFFFF));
        }
    face.frame(f);
    const auto* e = static_cast<const MakeupEngine*>(face.h);
    if (c.atEdge || c.small) {
      Point a[3], b[3];
      VfmPointList la{a, 3}, lb{b, 3};
      ASSERT_EQ(VFM(VFM_GetInputEyebrowPts)(face.h, &la, &lb), 0);
      const int sx = c.atEdge == 2 ? std::max({a[0].x, a[1].x, a[2].x}) - (f.img().i32Width - 2)
                                   : std::min({a[0].x, a[1].x, a[2].x}) - 1;
      const int sy = c.atEdge == 2 ? std::max({a[0].y, a[1].y, a[2].y}) - (f.img().i32Height - 2)
                                   : std::min({a[0].y, a[1].y, a[2].y}) - 1;
      for (Point& p : a) p = Point{p.x - sx, p.y - sy};
      if (c.small) {
        const Point e1 = e->eyePts[0][1];
        const int half = c.small == 2 ? 3 : 6;
        a[0] = Point{e1.x - half, e1.y - 9};
        a[1] = Point{e1.x, e1.y - 10};
        a[2] = Point{e1.x + half, e1.y - 9};
      }
      ASSERT_EQ(VFM(VFM_SetInputEyebrowPts)(face.h, &la, &lb), 0);
    }
    AreaMask placed[2];
    ASSERT_EQ(VFM(VFM_GetEyebrowMask)(face.h, &placed[0], &placed[1]), 0);
    Frame want(f);
    for (int i = 0; i < 2; ++i) {
      ASSERT_NO_FATAL_FAILURE(ReferenceErase(want.mut(), e->browPts[i], e->eyePts[i][1], placed[i], c.intensity));
      if (c.thickness) vfmImgColorByMask(want.mut(), &placed[i], 0x203040, c.thickness, 16);
    }
    VFM(VFM_SetEyebrowIntensity)(face.h, c.intensity);
    VFM(VFM_SetEyebrowThickness)(face.h, c.thickness);
    VFM(VFM_SetEyeBrowColor)(face.h, 0x203040);
    Frame before(f);
    ASSERT_EQ(VFM(VFM_Eyebrow)(face.h, f.pub()), 0);
    EXPECT_GT(want.diff(before).size(), 20u);
    const auto wrong = f.diff(want);
    EXPECT_EQ(wrong.size(), 0u);
    for (size_t k = 0; k < std::min<size_t>(wrong.size(), 5); ++k)
      ADD_FAILURE() << wrong[k].x << "," << wrong[k].y << " " << std::hex << f.px(wrong[k].x, wrong[k].y) << " want "
                    << want.px(wrong[k].x, wrong[k].y);
  }
}

}  // namespace

namespace {

// Brow points that are the model's key points moved by whole pixels (for brow B the
// mirrored key points (w - 1 - x, y), last to first): the model line and the face's brow
// line are the same curve, so the placed mask is the inverted model moved there (for B
// mirrored, each row reversed over the model's width) less the warp's source column
// and row at the far edges, then box-smoothed with side 5. The model's strokes reach
// its first column and first row.
TEST(VfmEyebrow, PlacedBrowIsTheModelMovedOntoEachBrow) {
  constexpr int W = 40, H = 16;
  std::vector<uint8_t> px(W * H, 255);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if ((y >= 6 && y <= 9 && x <= 36) || (y <= 5 && x >= 4 && x <= 10)) px[y * W + x] = 0;
  Point pts[3] = {{4, 8}, {20, 5}, {36, 8}};
  ModelImage m = vfmtest::GrayModel(px, W, H, pts, 3);
  m.img.u32PixelFormat = 0x11;
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  ASSERT_EQ(VFM(VFM_SetEyeBrowModel)(h, &m), 0);
  // A: moved by (60, 40); B: the mirrored points (3, 8), (19, 5), (35, 8) moved by (180, 40).
  Point a[3] = {{64, 48}, {80, 45}, {96, 48}}, b[3] = {{183, 48}, {199, 45}, {215, 48}};
  VfmPointList la{a, 3}, lb{b, 3};
  ASSERT_EQ(VFM(VFM_SetInputEyebrowPts)(h, &la, &lb), 0);
  static_cast<MakeupEngine*>(h)->browPtsValid = 1;  // as an outline would leave it
  AreaMask placed[2];
  ASSERT_EQ(VFM(VFM_GetEyebrowMask)(h, &placed[0], &placed[1]), 0);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Rect& r = placed[i].rcMask;
    ASSERT_NE(placed[i].pData, nullptr);
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
              std::vector<int>({i ? 180 : 60, 40, i ? 220 : 100, 56}));
    const int pitch = (W + 3) & ~3;
    ASSERT_EQ(placed[i].lPitch, pitch);
    std::vector<uint8_t> want(static_cast<size_t>(pitch * H), 0);
    for (int y = 0; y < H - 1; ++y)
      for (int x = 0; x < W - 1; ++x) want[y * pitch + x] = static_cast<uint8_t>(255 - px[y * W + (i ? W - 1 - x : x)]);
    ASSERT_EQ(vfmSmoothBlock(nullptr, want.data(), pitch, 16, want.data(), pitch, 16, W, H, 5), 0);
    int wrong = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) wrong += placed[i].pData[y * pitch + x] != want[y * pitch + x];
    EXPECT_EQ(wrong, 0);
  }
  VFM(VFM_UnInitialEngine)(h);
}

}  // namespace
