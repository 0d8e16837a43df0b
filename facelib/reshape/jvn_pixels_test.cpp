// What each feature writes, through the shared library on synthetic faces: every
// feature in every layout, the rectangles and borders a feature never crosses, the
// highlight's blend, and the packed byte orders against each other.
#include <gtest/gtest.h>

#include <cstring>

#include "jvn_test_support.h"

using jvntest::Blank;
using jvntest::FaceFrame;
using jvntest::FaceSet;
using jvntest::Image;
using jvntest::RunFeature;

namespace {

bool Inside(const Rect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Luma positions that differ between two images.
std::vector<Point> LumaChanges(const Image& a, const Image& b) {
  std::vector<Point> out;
  for (int32_t y = 0; y < a.img.i32Height; ++y) {
    for (int32_t x = 0; x < a.img.i32Width; ++x) {
      if (a.Y(x, y) != b.Y(x, y)) out.push_back(Point{x, y});
    }
  }
  return out;
}

}  // namespace

TEST(JvnPixels, EveryFeatureReshapesTheFaceInEveryLayout) {
  FaceSet face(jvntest::MiddleFace(), 1);
  for (uint32_t fmt : jvntest::kLayouts) {
    for (int32_t feature = 0; feature <= 5; ++feature) {
      for (int32_t mode : {1, 2}) {
        const Image src = FaceFrame(fmt, jvntest::MiddleFace());
        Image work = src;
        const jvntest::Outcome out = RunFeature(feature, mode, 80, 80, &work.img, &face.input, &work.img);
        ASSERT_EQ(out.rc, 0) << std::hex << fmt << std::dec << " feature " << feature;
        EXPECT_GT(LumaChanges(src, work).size(), 100u) << std::hex << fmt << std::dec << " feature " << feature;
      }
    }
  }
}

TEST(JvnPixels, EyeEnlargementStaysInsideTheBubbleRectangles) {
  FaceSet face(jvntest::MiddleFace(), 1);
  for (uint32_t fmt : jvntest::kLayouts) {
    const Image src = FaceFrame(fmt, jvntest::MiddleFace());
    Image work = src;
    const jvntest::Outcome out = RunFeature(2, 2, 100, 0, &work.img, &face.input, nullptr);
    ASSERT_EQ(out.rc, 0);
    const std::vector<Point> changed = LumaChanges(src, work);
    ASSERT_FALSE(changed.empty());
    for (const Point& p : changed) {
      const Rect* hit = Inside(out.rects[1], p.x, p.y) ? &out.rects[1] : Inside(out.rects[2], p.x, p.y) ? &out.rects[2] : nullptr;
      ASSERT_NE(hit, nullptr) << std::hex << fmt << std::dec << " at " << p.x << "," << p.y;
      EXPECT_GE(p.x, hit->left + 2);
      EXPECT_NE(p.x, hit->right - 1);
    }
  }
}

TEST(JvnPixels, SlenderFaceStaysInsideItsRegionAndKeepsItsBorderRows) {
  FaceSet face(jvntest::MiddleFace(), 1);
  for (uint32_t fmt : jvntest::kLayouts) {
    const Image src = FaceFrame(fmt, jvntest::MiddleFace());
    Image work = src;
    const jvntest::Outcome out = RunFeature(1, 2, 100, 0, &work.img, &face.input, nullptr);
    ASSERT_EQ(out.rc, 0);
    const Rect r = out.rects[0];
    const std::vector<Point> changed = LumaChanges(src, work);
    ASSERT_FALSE(changed.empty());
    for (const Point& p : changed) {
      ASSERT_TRUE(Inside(r, p.x, p.y)) << std::hex << fmt << std::dec << " at " << p.x << "," << p.y;
      ASSERT_NE(p.y, r.top);
      ASSERT_NE(p.y, r.bottom - 1);
      ASSERT_GE(p.x, r.left + 2);
      ASSERT_NE(p.x, r.right - 1);
    }
  }
}

TEST(JvnPixels, SmileInPlaceStaysInsideTheExpressionRectangles) {
  FaceSet face(jvntest::MiddleFace(), 1);
  for (uint32_t fmt : jvntest::kLayouts) {
    const Image src = FaceFrame(fmt, jvntest::MiddleFace());
    Image work = src;
    const jvntest::Outcome out = RunFeature(3, 2, 100, 0, &work.img, &face.input, &work.img);
    ASSERT_EQ(out.rc, 0);
    ASSERT_EQ(out.count, 1);
    const std::vector<Point> changed = LumaChanges(src, work);
    ASSERT_FALSE(changed.empty());
    for (const Point& p : changed) ASSERT_TRUE(Inside(out.rects[0], p.x, p.y)) << p.x << "," << p.y;
  }
}

TEST(JvnPixels, HighlightOnlyBrightensAndFloorsItsBlend) {
  FaceSet face(jvntest::MiddleFace(), 1);
  for (uint32_t fmt : jvntest::kLayouts) {
    const Image src = FaceFrame(fmt, jvntest::MiddleFace());
    Image work = src;
    ASSERT_EQ(RunFeature(5, 2, 100, 0, &work.img, &face.input, nullptr).rc, 0);
    // Each of the two blends floors (Y * 255) >> 8 at worst, one step down; where
    // the blurred nose and side masks overlap both apply.
    int32_t drops = 0;
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x) {
        ASSERT_GE(work.Y(x, y) + 2, src.Y(x, y));
        drops += work.Y(x, y) + 1 < src.Y(x, y);
      }
    }
    EXPECT_LT(drops, 100);
  }
  // Intensity 0, set as {0, 50} so that the call is not skipped as for {0, 0}:
  // the light table is the identity and only the floors of the blends remain.
  Image flat = Blank(0x801, 640, 480);
  std::memset(flat.bytes.data(), 250, flat.bytes.size());
  ASSERT_EQ(RunFeature(5, 2, 0, 50, &flat.img, &face.input, nullptr).rc, 0);
  int32_t touched = 0;
  for (int32_t y = 0; y < 480; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      const int32_t v = flat.Y(x, y);
      ASSERT_TRUE(v == 250 || v == 249 || v == 248) << v;  // (250 * 255) >> 8, then (249 * 255) >> 8
      touched += v != 250;
    }
  }
  EXPECT_GT(touched, 100);
}

TEST(JvnPixels, PackedByteOrdersAgreeOutsideTheBandAboutTheAxis) {
  FaceSet face(jvntest::MiddleFace(), 1);
  Image a = FaceFrame(0x501, jvntest::MiddleFace()), b = FaceFrame(0x506, jvntest::MiddleFace());
  const jvntest::Outcome oa = RunFeature(1, 2, 100, 0, &a.img, &face.input, nullptr);
  const jvntest::Outcome ob = RunFeature(1, 2, 100, 0, &b.img, &face.input, nullptr);
  ASSERT_EQ(oa.rc, 0);
  ASSERT_EQ(ob.rc, 0);
  const Rect r = oa.rects[0];
  const int32_t h = r.bottom - r.top, mid = r.top + h / 2;
  // The band holds v^2 < 1747/32768: |v| < 0.231 of the half height (the row pair
  // covers the mirror row too).
  const int32_t band = int32_t(0.231 * h / 2) + 2;
  int32_t differ = 0;
  for (const Point& p : LumaChanges(a, b)) {
    ASSERT_LE(std::abs(p.y - mid), band) << p.x << "," << p.y;
    ++differ;
  }
  EXPECT_GT(differ, 0);
}

namespace {

// A planar frame whose three planes are separate exact-size blocks with pitches of
// their own (padding bytes 0xEE), so a plane read or written with another plane's
// pitch lands on the wrong rows or past its block.
struct SplitPlanes {
  VSVL_OFFSCREEN img{};
  std::vector<uint8_t> plane[3];
  int32_t rows[3], bytes[3];

  SplitPlanes(const Image& from, const int32_t (&pad)[3]) {
    img = from.img;
    const bool is422 = img.u32PixelFormat == 0x603;
    for (int32_t p = 0; p < 3; ++p) {
      rows[p] = p == 0 || is422 ? img.i32Height : img.i32Height / 2;
      bytes[p] = p == 0 ? img.i32Width : img.i32Width / 2;
      img.pi32Pitch[p] = bytes[p] + pad[p];
      plane[p].assign(size_t(rows[p]) * img.pi32Pitch[p], 0xEE);
      for (int32_t r = 0; r < rows[p]; ++r) {
        std::memcpy(&plane[p][size_t(r) * img.pi32Pitch[p]], from.img.ppu8Plane[p] + r * from.img.pi32Pitch[p],
                    bytes[p]);
      }
      img.ppu8Plane[p] = plane[p].data();
    }
  }
  // Plane p's pixels equal image m's, and its padding is untouched.
  bool SameAs(const Image& m, int32_t p) const {
    for (int32_t r = 0; r < rows[p]; ++r) {
      const uint8_t* row = &plane[p][size_t(r) * img.pi32Pitch[p]];
      if (std::memcmp(row, m.img.ppu8Plane[p] + r * m.img.pi32Pitch[p], bytes[p]) != 0) return false;
      for (int32_t x = bytes[p]; x < img.pi32Pitch[p]; ++x) {
        if (row[x] != 0xEE) return false;
      }
    }
    return true;
  }
};

}  // namespace

TEST(JvnPixels, PlanarChromaPlanesKeepTheirOwnPitches) {
  // U padded more than V: each chroma plane is read and written at its own pitch,
  // upright and in both turned orientations, in place and into another frame.
  for (uint32_t fmt : {0x601u, 0x603u}) {
    for (int32_t orientation : {1, 2, 3}) {
      FaceSet face(jvntest::MiddleFace(), orientation);
      Image plain = FaceFrame(fmt, jvntest::MiddleFace());
      SplitPlanes inPlace(plain, {4, 11, 0});
      SplitPlanes src(plain, {0, 0, 6}), dst(Blank(fmt, 640, 480), {2, 0, 9});
      ASSERT_EQ(RunFeature(1, 1, 100, 0, &plain.img, &face.input, nullptr).rc, 0);
      ASSERT_EQ(RunFeature(1, 1, 100, 0, &inPlace.img, &face.input, nullptr).rc, 0);
      ASSERT_EQ(RunFeature(1, 1, 100, 0, &src.img, &face.input, &dst.img).rc, 0);
      for (int32_t p = 0; p < 3; ++p) {
        EXPECT_TRUE(inPlace.SameAs(plain, p)) << std::hex << fmt << std::dec << " orientation " << orientation
                                              << " plane " << p;
        EXPECT_TRUE(dst.SameAs(plain, p)) << std::hex << fmt << std::dec << " orientation " << orientation
                                          << " plane " << p << " (separate destination)";
      }
    }
  }
}

TEST(JvnPixels, VuSemiPlanarIsTheUvFrameWithItsChromaPairsSwapped) {
  // The same face in UV and in VU semi-planar 4:2:0 (the VU frame the UV one with
  // each chroma pair swapped): every feature leaves the same luma and the same
  // chroma, pair for pair swapped; every feature but the highlight (5, luma only)
  // moves chroma somewhere.
  FaceSet face(jvntest::MiddleFace(), 1);
  const Image uv = FaceFrame(0x801, jvntest::MiddleFace());
  Image vu = uv;
  vu.img.u32PixelFormat = 0x802;
  const int32_t w = uv.img.i32Width, h = uv.img.i32Height;
  for (int32_t i = 0; i < w * h / 2; i += 2) std::swap(vu.img.ppu8Plane[1][i], vu.img.ppu8Plane[1][i + 1]);
  for (int32_t feature = 0; feature <= 5; ++feature) {
    Image a = uv, b = vu;
    for (Image* m : {&a, &b}) ASSERT_EQ(RunFeature(feature, 1, 80, 80, &m->img, &face.input, &m->img).rc, 0);
    ASSERT_EQ(std::memcmp(a.img.ppu8Plane[0], b.img.ppu8Plane[0], size_t(w) * h), 0) << "feature " << feature;
    int32_t differ = 0, changed = 0;
    for (int32_t i = 0; i < w * h / 2; i += 2) {
      const uint8_t* ca = a.img.ppu8Plane[1] + i;
      const uint8_t* cb = b.img.ppu8Plane[1] + i;
      differ += ca[0] != cb[1] || ca[1] != cb[0];
      changed += ca[0] != uv.img.ppu8Plane[1][i] || ca[1] != uv.img.ppu8Plane[1][i + 1];
    }
    EXPECT_EQ(differ, 0) << "feature " << feature;
    if (feature != 5) {
      EXPECT_GT(changed, 0) << "feature " << feature;
    }
  }
}
