// The reshaping entry points through the shared library: engine creation and
// intensities, the early exits of a transform, refused inputs, and the roll angle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "jvn_test_support.h"

using jvntest::Blank;
using jvntest::FaceFrame;
using jvntest::FaceSet;
using jvntest::Lib;
using jvntest::RunFeature;

namespace {

const Lib& L() {
  const Lib& lib = Lib::Get();
  EXPECT_TRUE(lib.Ok()) << dlerror();
  return lib;
}

}  // namespace

TEST(JvnApi, LibraryReportsTheModuleVersion) {
  ModuleVersion v{};
  L().GetVersion(&v);
  EXPECT_STREQ(v.Version, "Velmora_Juvenor_1.1.12021.45");
  EXPECT_STREQ(v.BuildDate, "12/23/2014");
  EXPECT_EQ(v.lRevision, 12021);
  EXPECT_EQ(v.lBuild, 45);
  L().GetVersion(nullptr);
  ModuleVersion t{};
  JVN_GetTZoneHighLightVersion(&t);
  EXPECT_STREQ(t.Version, "Velmora_T-Zone High Light_1.1.0.44");
  EXPECT_STREQ(t.CopyRight, v.CopyRight);
}

TEST(JvnApi, EveryFeatureReportsItsVersionRecord) {
  struct Case {
    void (*get)(ModuleVersion*);
    int32_t major, minor, revision, build;
    const char* text;
    const char* date;
  } cases[] = {
      {JVN_GetVersion, 1, 1, 12021, 45, "Velmora_Juvenor_1.1.12021.45", "12/23/2014"},
      {JVN_GetSlenderFaceVersion, 1, 1, 12021, 45, "Velmora_Slender Face_1.1.0.45", "12/22/2014"},
      {JVN_GetEyeEnlargementVersion, 1, 1, 12021, 45, "Velmora_Eye Enlargement_1.1.0.45", "12/22/2014"},
      {JVN_GetSmileDefineVersion, 1, 1, 12021, 44, "Velmora_Smile Define_1.1.0.44", "12/19/2014"},
      {JVN_GetCheekLiftVersion, 1, 1, 12021, 44, "Velmora_Cheek Lift_1.1.0.44", "12/19/2014"},
      {JVN_GetTZoneHighLightVersion, 1, 1, 12021, 44, "Velmora_T-Zone High Light_1.1.0.44", "12/19/2014"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ModuleVersion v{};
    c.get(&v);
    EXPECT_EQ(c.major, v.lMajor);
    EXPECT_EQ(c.minor, v.lMinor);
    EXPECT_EQ(c.revision, v.lRevision);
    EXPECT_EQ(c.build, v.lBuild);
    EXPECT_STREQ(c.text, v.Version);
    EXPECT_STREQ(c.date, v.BuildDate);
    c.get(nullptr);
  }
}

TEST(JvnApi, IntensitiesAreClampedWrittenBackAndFaintOnesRaised) {
  JvnEngine* e = nullptr;
  ASSERT_EQ(L().Init(nullptr, 0, 2, &e), 0);
  EXPECT_EQ(e->intensity1, 50);
  EXPECT_EQ(e->intensity2, 50);
  int32_t a[2] = {-7, 130};
  EXPECT_EQ(L().SetIntensity(e, a), 0);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[1], 100);
  EXPECT_EQ(e->intensity1, 0);
  EXPECT_EQ(e->intensity2, 100);
  int32_t b[2] = {3, 4};
  EXPECT_EQ(L().SetIntensity(e, b), 0);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[1], 4);
  EXPECT_EQ(e->intensity1, 5);
  EXPECT_EQ(e->intensity2, 5);
  EXPECT_EQ(L().SetIntensity(nullptr, b), 2);
  EXPECT_EQ(L().SetIntensity(e, nullptr), 2);
  // Each end of the clamp and of the faint band, in either slot.
  struct Row {
    int32_t given, back, stored;
  } rows[] = {{-1, 0, 0}, {0, 0, 0}, {1, 1, 5}, {2, 2, 5}, {4, 4, 5}, {5, 5, 5}, {6, 6, 6}, {100, 100, 100}, {101, 100, 100}};
  for (const Row& r : rows) {
    for (int32_t slot = 0; slot < 2; ++slot) {
      int32_t v[2] = {60, 60};
      v[slot] = r.given;
      EXPECT_EQ(L().SetIntensity(e, v), 0);
      EXPECT_EQ(v[slot], r.back) << r.given;
      EXPECT_EQ(slot == 0 ? e->intensity1 : e->intensity2, r.stored) << r.given;
      EXPECT_EQ(slot == 0 ? e->intensity2 : e->intensity1, 60) << r.given;
    }
  }
  EXPECT_EQ(L().UnInit(e), 0);
  EXPECT_EQ(L().UnInit(nullptr), 0);
  JvnEngine* other = nullptr;
  ASSERT_EQ(L().Init(nullptr, 3, 1, &other), 0);
  EXPECT_EQ(other->intensity2, 0);
  L().UnInit(other);
}

TEST(JvnApi, ModeOutsideOneAndTwoCreatesNothing) {
  for (int32_t mode : {0, 3}) {
    JvnEngine* e = nullptr;
    EXPECT_EQ(L().Init(nullptr, 0, mode, &e), 2);
    EXPECT_EQ(e, nullptr);
  }
  EXPECT_EQ(L().Init(nullptr, 0, 2, nullptr), 2);
}

TEST(JvnApi, ZeroIntensitiesLeaveADistinctDestinationUntouched) {
  jvntest::Image src = FaceFrame(0x801, jvntest::MiddleFace());
  jvntest::Image dst = Blank(0x801, 640, 480);
  std::memset(dst.bytes.data(), 7, dst.bytes.size());
  FaceSet face(jvntest::MiddleFace(), 1);
  EXPECT_EQ(RunFeature(0, 2, 0, 0, &src.img, &face.input, &dst.img).rc, 0);
  for (uint8_t b : dst.bytes) ASSERT_EQ(b, 7);
}

TEST(JvnApi, NoFacesCopiesTheSourceForTheInPlaceFeatures) {
  for (uint32_t fmt : jvntest::kLayouts) {
    for (int32_t feature : {0, 1, 2, 5}) {
      jvntest::Image src = FaceFrame(fmt, jvntest::MiddleFace());
      jvntest::Image dst = Blank(fmt, 640, 480);
      int32_t code = 1;
      Rect r{0, 0, 10, 10};
      JvnFaceInput none{&r, &code, 0, nullptr, 0};
      EXPECT_EQ(RunFeature(feature, 2, 50, 50, &src.img, &none, &dst.img).rc, 0);
      EXPECT_EQ(dst.bytes, src.bytes) << std::hex << fmt << " feature " << feature;
    }
  }
  // A frame of one row or of one pair of columns is a frame too, in the layouts that do
  // not pair rows.
  for (uint32_t fmt : {0x501u, 0x506u, 0x603u, 0x803u}) {
    for (auto [w, h] : {std::pair{8, 1}, std::pair{2, 5}}) {
      SCOPED_TRACE(testing::Message() << std::hex << fmt << std::dec << " " << w << " x " << h);
      jvntest::Image src = Blank(fmt, w, h), dst = Blank(fmt, w, h);
      for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = static_cast<uint8_t>(17 + 29 * i);
      int32_t code = 1;
      Rect r{0, 0, w, h};
      JvnFaceInput none{&r, &code, 0, nullptr, 0};
      EXPECT_EQ(RunFeature(1, 2, 50, 50, &src.img, &none, &dst.img).rc, 0);
      EXPECT_EQ(dst.bytes, src.bytes);
    }
  }
}

TEST(JvnApi, FacesWithoutAnOrientationAreSkipped) {
  jvntest::Image src = Blank(0x801, 640, 480);
  src.img.u32PixelFormat = 0x777;  // no layout the module knows
  const jvntest::Image before = src;
  for (int32_t code : {0, 5}) {
    FaceSet face(jvntest::MiddleFace(), code);
    EXPECT_EQ(RunFeature(3, 2, 50, 0, &src.img, &face.input, nullptr).rc, 0);
  }
  EXPECT_EQ(src.bytes, before.bytes);
}

TEST(JvnApi, UnknownFeatureFailsAtTheFirstOrientedFace) {
  jvntest::Image src = FaceFrame(0x801, jvntest::MiddleFace());
  FaceSet face(jvntest::MiddleFace(), 1);
  EXPECT_EQ(RunFeature(9, 2, 50, 0, &src.img, &face.input, nullptr).rc, 3);
}

TEST(JvnApi, PointSetsTheFeatureCannotUseAreRefused) {
  jvntest::Image src = FaceFrame(0x801, jvntest::MiddleFace());
  FaceSet face(jvntest::MiddleFace(), 1);
  struct Case {
    int32_t feature, count;
    bool collapse;
    int32_t rc;
  } cases[] = {
      {4, 16, false, 2}, {5, 4, false, 2}, {4, 17, false, 3}, {0, 17, false, 3}, {1, 4, true, 2}, {3, 95, true, 2},
  };
  for (const Case& c : cases) {
    std::vector<Point> pts(95);
    std::memcpy(pts.data(), face.outline.data(), sizeof(Point) * 95);
    if (c.count == 4 && !c.collapse) pts = {pts[39], pts[57], pts[75], pts[81]};
    if (c.collapse) {
      for (Point& p : pts) p = Point{300, 200};
    }
    JvnFaceInput in{&face.rect, &face.orientation, 1, pts.data(), c.count};
    EXPECT_EQ(RunFeature(c.feature, 2, 50, 50, &src.img, &in, nullptr).rc, c.rc)
        << "feature " << c.feature << " count " << c.count;
  }
}

TEST(JvnApi, RefusedShapesTouchNoPixel) {
  FaceSet face(jvntest::MiddleFace(), 1);
  jvntest::Image src = FaceFrame(0x501, jvntest::MiddleFace());
  // A destination of another size or format.
  for (int32_t feature : {0, 1, 2, 5}) {
    jvntest::Image small = Blank(0x501, 320, 240), other = Blank(0x801, 640, 480);
    EXPECT_EQ(RunFeature(feature, 2, 50, 50, &src.img, &face.input, &small.img).rc, 2);
    EXPECT_EQ(RunFeature(feature, 2, 50, 50, &src.img, &face.input, &other.img).rc, 2);
    for (uint8_t b : small.bytes) ASSERT_EQ(b, 0);
    for (uint8_t b : other.bytes) ASSERT_EQ(b, 0);
  }
  // Odd sizes per layout.
  struct Case {
    uint32_t fmt;
    int32_t w, h, rc;
  } cases[] = {{0x501, 639, 480, 2}, {0x501, 637, 480, 2}, {0x601, 640, 479, 2}, {0x603, 640, 479, 0},
               {0x603, 638, 480, 0}, {0x801, 640, 479, 2}, {0x803, 639, 480, 2}};
  for (const Case& c : cases) {
    jvntest::Image img = Blank(c.fmt, c.w, c.h);
    const jvntest::Image before = img;
    EXPECT_EQ(RunFeature(1, 2, 50, 0, &img.img, &face.input, nullptr).rc, c.rc) << std::hex << c.fmt;
    if (c.rc != 0) {
      EXPECT_EQ(img.bytes, before.bytes);
      // A refused size is refused before the source is copied into a destination.
      for (size_t i = 0; i < img.bytes.size(); ++i) img.bytes[i] = static_cast<uint8_t>(1 + i % 251);
      jvntest::Image dst = Blank(c.fmt, c.w, c.h);
      EXPECT_EQ(RunFeature(1, 2, 50, 0, &img.img, &face.input, &dst.img).rc, c.rc) << std::hex << c.fmt;
      for (uint8_t b : dst.bytes) ASSERT_EQ(b, 0) << std::hex << c.fmt << std::dec << " " << c.w << " x " << c.h;
    }
  }
  // Pitches shorter than a plane's row (or negative), in the source or a destination.
  struct PitchCase {
    uint32_t fmt;
    int32_t plane, pitch;
  } pitches[] = {{0x501, 0, 1279}, {0x801, 0, 639}, {0x801, 1, 639}, {0x601, 2, 319}, {0x501, 0, -1280}};
  for (const PitchCase& c : pitches) {
    jvntest::Image img = FaceFrame(c.fmt, jvntest::MiddleFace());
    const jvntest::Image before = img;
    img.img.pi32Pitch[c.plane] = c.pitch;
    EXPECT_EQ(RunFeature(1, 2, 50, 0, &img.img, &face.input, nullptr).rc, 2) << std::hex << c.fmt << " " << c.pitch;
    EXPECT_EQ(img.bytes, before.bytes);
    jvntest::Image ok = FaceFrame(c.fmt, jvntest::MiddleFace()), dst = Blank(c.fmt, 640, 480);
    dst.img.pi32Pitch[c.plane] = c.pitch;
    EXPECT_EQ(RunFeature(1, 2, 50, 0, &ok.img, &face.input, &dst.img).rc, 2);
    for (uint8_t b : dst.bytes) ASSERT_EQ(b, 0);
  }
}

TEST(JvnApi, RollAngleOfTheEyeLine) {
  struct Case {
    float degrees;
    int32_t roll;
  } cases[] = {{0, 0}, {14, 0}, {20, 20}, {-20, 340}};
  jvntest::Image src = FaceFrame(0x801, jvntest::MiddleFace());
  for (const Case& c : cases) {
    const synthface::Shape39 s = synthface::Rotated(jvntest::MiddleFace(), c.degrees * 3.14159265f / 180.0f);
    FaceSet face(s, 1);
    // Set the eye line exactly: outer corners at the angle.
    const float a = c.degrees * 3.14159265f / 180.0f;
    face.outline[39] = synthface::OutlinePoint{220, 200};
    face.outline[57] = synthface::OutlinePoint{220 + int32_t(std::lround(200 * std::cos(a))),
                                               200 + int32_t(std::lround(200 * std::sin(a)))};
    const jvntest::Outcome out = RunFeature(5, 2, 50, 0, &src.img, &face.input, nullptr);
    EXPECT_EQ(out.rc, 0);
    EXPECT_EQ(out.roll, c.roll) << c.degrees;
  }
}

// The synthetic points land in the distortion context's slots in the slot order
// (slot 1 holds S7, slot 6 S3): an eye line shorter than 6 pixels in x gets S7 at
// x(K1) + 6, and the points do not depend on where the face sits.
TEST(JvnApi, SyntheticPointsOfShortEyeLinesAndShiftedFaces) {
  struct Case {
    int32_t dx, expectS7;
  } cases[] = {{3, 306}, {-5, 306}, {40, 340}};
  for (const Case& c : cases) {
    jvntest::Image src = Blank(0x801, 640, 480);
    Point pts[4] = {{300, 200}, {300 + c.dx, 200}, {290, 300}, {330, 300}};
    Rect r{250, 150, 380, 330};
    int32_t code = 1;
    JvnFaceInput in{&r, &code, 1, pts, 4};
    JvnEngine* e = nullptr;
    ASSERT_EQ(JVN_Init(nullptr, 1, 2, &e), 0);
    ASSERT_EQ(JVN_Transform(e, &src.img, &in, nullptr), 0);
    EXPECT_EQ(e->distort->points[1].x, c.expectS7) << c.dx;
    EXPECT_EQ(e->distort->points[0].x, 300);
    Point first[12];
    std::copy(e->distort->points, e->distort->points + 12, first);
    JVN_UnInit(e);
    // The same face 60 pixels right and 40 down.
    for (Point& p : pts) p.x += 60, p.y += 40;
    r = Rect{310, 190, 440, 370};
    ASSERT_EQ(JVN_Init(nullptr, 1, 2, &e), 0);
    ASSERT_EQ(JVN_Transform(e, &src.img, &in, nullptr), 0);
    for (int32_t i = 0; i < 12; ++i) {
      EXPECT_EQ(e->distort->points[i].x, first[i].x + 60) << i;
      EXPECT_EQ(e->distort->points[i].y, first[i].y + 40) << i;
    }
    JVN_UnInit(e);
  }
}

// The synthetic points of a four-point face against their definitions, in the slot
// order S0, S7, S8, S10, S1, S2, S3, S4, S6, S5, S9, S11 (the x of S1, S2, S5 and S6
// is the implementation's own).
TEST(JvnApi, SyntheticPointsFollowTheirDefinitions) {
  struct Case {
    Point k[4];
  } cases[] = {{{{300, 200}, {340, 204}, {290, 300}, {335, 306}}}, {{{310, 230}, {262, 221}, {300, 333}, {255, 317}}}};
  for (const Case& c : cases) {
    jvntest::Image src = Blank(0x801, 640, 480);
    Point pts[4] = {c.k[0], c.k[1], c.k[2], c.k[3]};
    Rect r{200, 120, 420, 380};
    int32_t code = 1;
    JvnFaceInput in{&r, &code, 1, pts, 4};
    JvnEngine* e = nullptr;
    ASSERT_EQ(JVN_Init(nullptr, 1, 2, &e), 0);
    ASSERT_EQ(JVN_Transform(e, &src.img, &in, nullptr), 0);
    const int32_t x0 = c.k[0].x, y0 = c.k[0].y, x7 = c.k[1].x, y7 = c.k[1].y;
    const int32_t dx = x7 - x0, dy = y7 - y0;
    const int32_t D = (c.k[2].y + c.k[3].y) - (y0 + y7), E = 3 * D / 20, M = (c.k[2].y + c.k[3].y) / 2;
    const Point s3{x0 + 3 * dx / 10, y0 + 3 * dy / 10}, s4{x7 - 3 * dx / 10, y7 - 3 * dy / 10};
    const int32_t mx = (c.k[2].x + c.k[3].x) / 2;
    // Slot: {x or -1 when the implementation's own, y}.
    const int32_t want[12][2] = {{x0, y0},           {x7, y7},           {c.k[2].x, c.k[2].y}, {c.k[3].x, c.k[3].y},
                                 {-1, s3.y - 10 * E / 9}, {-1, s3.y - 9 * E / 10}, {s3.x, s3.y}, {s4.x, s4.y},
                                 {-1, s4.y - 10 * E / 9}, {-1, s4.y - 9 * E / 10}, {mx, M - E / 3}, {mx, M + 2 * (E / 3)}};
    for (int32_t i = 0; i < 12; ++i) {
      if (want[i][0] >= 0) {
        EXPECT_EQ(want[i][0], e->distort->points[i].x) << "slot " << i;
      }
      EXPECT_EQ(want[i][1], e->distort->points[i].y) << "slot " << i;
    }
    JVN_UnInit(e);
  }
}

// Faces by the frame's sides whose regions reach a side exactly (left or top 0, right
// 640, bottom 480): such a region lies inside the frame and is reshaped.
TEST(JvnApi, RegionsOnTheFramesSidesAreReshaped) {
  struct Case {
    int32_t feature;
    float cx, cy;
    int32_t side;  // 0 left, 1 top, 2 right, 3 bottom
  } cases[] = {{1, 60, 100, 0}, {5, 320, 100, 1}, {1, 540, 400, 2}, {3, 580, 440, 3}};
  for (const Case& c : cases) {
    const synthface::Shape39 shape = synthface::FrontalShape(c.cx, c.cy, 200);
    const jvntest::Image src = FaceFrame(0x801, shape);
    jvntest::Image work = src;
    FaceSet face(shape, 1);
    const jvntest::Outcome out = RunFeature(c.feature, 2, 100, 100, &work.img, &face.input, nullptr);
    ASSERT_EQ(out.rc, 0);
    const Rect r = out.rects[0];
    SCOPED_TRACE(testing::Message() << "feature " << c.feature << " region " << r.left << "," << r.top << " - "
                                    << r.right << "," << r.bottom);
    const int32_t at[4] = {r.left, r.top, 640 - r.right, 480 - r.bottom};
    ASSERT_EQ(at[c.side], 0);
    EXPECT_TRUE(work.bytes != src.bytes);
  }
}

// The eye engine takes its strength from the first intensity: with that one 0 it
// leaves the frame alone, in either mode, whatever the second says.
TEST(JvnApi, EyeEngineWithoutItsIntensityLeavesTheFrame) {
  FaceSet face(jvntest::MiddleFace(), 1);
  for (uint32_t fmt : {0x801u, 0x501u}) {
    for (int32_t mode : {1, 2}) {
      const jvntest::Image src = FaceFrame(fmt, jvntest::MiddleFace());
      jvntest::Image work = src;
      EXPECT_EQ(RunFeature(2, mode, 0, 80, &work.img, &face.input, nullptr).rc, 0);
      EXPECT_TRUE(work.bytes == src.bytes) << std::hex << fmt << std::dec << " mode " << mode;
      // The same engine with its intensity does change it.
      EXPECT_EQ(RunFeature(2, mode, 80, 0, &work.img, &face.input, nullptr).rc, 0);
      EXPECT_TRUE(work.bytes != src.bytes) << std::hex << fmt << std::dec << " mode " << mode;
    }
  }
}

// Into a distinct destination the smile copies each region from the source before it
// warps it: the rows the warp leaves (the first three) hold the source there, and
// nothing outside the regions is written.
TEST(JvnApi, SmileIntoAnotherFrameCopiesItsRegionsFirst) {
  FaceSet face(jvntest::MiddleFace(), 1);
  const jvntest::Image src = FaceFrame(0x801, jvntest::MiddleFace());
  jvntest::Image dst = Blank(0x801, 640, 480);
  std::memset(dst.bytes.data(), 7, dst.bytes.size());
  const jvntest::Outcome out = RunFeature(3, 2, 80, 0, &src.img, &face.input, &dst.img);
  ASSERT_EQ(out.rc, 0);
  ASSERT_EQ(out.count, 1);
  const Rect r = out.rects[0];
  ASSERT_GT(r.right - r.left, 8);
  for (int32_t y = 0; y < 480; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
      if (!in) {
        ASSERT_EQ(dst.Y(x, y), 7) << x << "," << y;
      } else if (y < r.top + 3) {
        ASSERT_EQ(dst.Y(x, y), src.Y(x, y)) << x << "," << y;
      }
    }
  }
}
