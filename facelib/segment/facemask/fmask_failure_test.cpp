// Every allocation of the seed-mode face mask refused in turn: -201 and nothing
// left allocated. The test program wraps malloc and free of the statically
// linked library (the other tests call the shared library, which is unwrapped).
#include <math.h>
#include <stdlib.h>

#include <set>
#include <vector>

#include "fmask_facemask.h"
#include "fmask_oldmask.h"
#include "fmask_regions.h"
#include "fmask_seeds.h"
#include "fmask_skinmask.h"
#include "vmsk_resample.h"
#include "vmsk_test_support.h"

#include "vmsk_alloc_failure.h"

using vmsktest::g_live;
using vmsktest::g_refuse_at;
using vmsktest::g_requests;
using vmsktest::g_tracking;

namespace {

// Runs call with its k-th allocation refused, k = 1, 2, ...: nothing is left
// allocated, refused(rc) holds for each refused run, and the first run that
// asks for fewer allocations returns 0. Returns that run's k.
template <typename Call, typename Refused>
int RefuseEachInTurn(int limit, Call call, Refused refused) {
  std::set<void*> live;
  g_live = &live;
  int k = 1;
  for (; k < limit; ++k) {
    live.clear();
    g_requests = 0;
    g_refuse_at = k;
    g_tracking = true;
    const int32_t rc = call();
    g_tracking = false;
    EXPECT_TRUE(live.empty()) << "allocation " << k;
    if (g_requests < k) {
      EXPECT_EQ(rc, 0);
      break;
    }
    EXPECT_TRUE(refused(rc)) << "allocation " << k << ": " << rc;
  }
  return k;
}

// A 160 x 120 YUYV frame with one painted face, as the mask calls take it.
struct FaceFrame {
  vmsktest::OwnedFrame bgr{VMSK_BGR, 160, 120}, yuyv{VMSK_YUYV, 160, 120};
  RT31_OFFSCREEN img{};
  FaceFrame() {
    vmsktest::PaintFaceBgr(bgr, 80, 60, 20, 26, 8, 4, 2);
    EXPECT_EQ(vfvideomskd_ImgTrans(bgr.get(), yuyv.get()), 0);
    img.lWidth = 160;
    img.lHeight = 120;
    img.u32Format = RT31_FMT_YUYV;
    img.lPitch = yuyv.img.pi32Pitch[0];
    img.pData = yuyv.img.ppu8Plane[0];
  }
};

TEST(FmaskAllocationFailures, SeedModeFreesItsWorkOnEveryPath) {
  FaceFrame frame;
  RT31_OFFSCREEN& img = frame.img;
  const Rect face{62, 40, 98, 82};
  std::vector<uint8_t> buf(80 * 60);
  std::vector<uint32_t> hist(768);
  const int k = RefuseEachInTurn(
      100,
      [&] {
        ImgMask m{buf.data(), 80, 80, 60, {0, 0, 0, 0}};
        return RT31FaceMaskFromFaceRectEx(nullptr, nullptr, &img, &face, 1, nullptr, nullptr, 2, 2, &m, hist.data(), 0);
      },
      [](int32_t rc) { return rc == -201; });
  EXPECT_GT(k, 4);
}

// Refused allocations of the region operations: the move's working copy gives
// -201; a refused region stack leaves that region behind and unions the
// rectangle with (0, 0, 0, 0), so a face centred on column 0 gives -1003 and
// one centred at (5, 10) gives 0 with rcMask (0, 0, 5, 10); the smoothing
// gives -201 also for a 1 x 1 box, after the copy; the catch gives 0.
TEST(FmaskAllocationFailures, RegionOperationsUnderRefusedAllocations) {
  std::set<void*> live;
  g_live = &live;
  auto refuse = [&](int k, auto call) {
    live.clear();
    g_requests = 0;
    g_refuse_at = k;
    g_tracking = true;
    const auto rc = call();
    g_tracking = false;
    EXPECT_TRUE(live.empty()) << "allocation " << k;
    return rc;
  };
  struct Case {
    int x;      // the single skin pixel on row 10 (row 0 for a face centred there)
    Rect face;
    int refuse;
    int32_t rc;
    Rect rect;
  };
  const Case cases[] = {
      {0, {-10, 0, 10, 20}, 1, -201, {0, 0, 0, 0}},
      {0, {-10, 0, 10, 20}, 2, -1003, {0, 0, 0, 10}},
      {5, {-5, 0, 15, 20}, 2, 0, {0, 0, 5, 10}},
      {5, {-5, 0, 15, 20}, 3, 0, {5, 10, 6, 11}},  // nothing refused
      {5, {-5, -10, 15, 10}, 2, -1003, {0, 0, 5, 0}},  // centred on row 0: (0, 0, 5, 0) is empty
      {5, {4, 0, 7, 20}, 2, 0, {5, 10, 5, 10}},  // under 4 wide: no allocation past the copy, which is freed
  };
  for (const Case& c : cases) {
    vmsktest::OwnedMask src(20, 20), dst(20, 20);
    const int y = c.face.top < 0 ? 0 : 10;
    src.at(c.x, y) = 200;
    dst.m.rcMask = Rect{0, 0, 0, 0};
    EXPECT_EQ(refuse(c.refuse, [&] { return RT31MoveFaceMask(nullptr, &src.m, &dst.m, &c.face); }), c.rc)
        << "refused " << c.refuse << ", pixel " << c.x;
    if (c.rc == -201) continue;
    EXPECT_EQ((std::vector<int>{dst.m.rcMask.left, dst.m.rcMask.top, dst.m.rcMask.right, dst.m.rcMask.bottom}),
              (std::vector<int>{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}))
        << "refused " << c.refuse << ", pixel " << c.x;
    EXPECT_EQ(dst.at(c.x, y), c.refuse == 3 ? 200 : 0);
  }
  for (int32_t k : {1, 8}) {
    vmsktest::OwnedMask src(20, 20), dst(20, 20);
    src.at(7, 7) = 90;
    src.m.rcMask = Rect{4, 4, 12, 12};
    EXPECT_EQ(refuse(1, [&] { return RT31SmoothMask(nullptr, &src.m, &dst.m, k); }), -201) << "k " << k;
    EXPECT_EQ(dst.at(7, 7), 90) << "k " << k;
  }
  vmsktest::OwnedMask src(20, 20), dst(20, 20);
  src.at(7, 7) = 90;
  int32_t row = 0, sum = 0;
  EXPECT_EQ(refuse(1, [&] { return RT31CatchEachConnectedMask(nullptr, &src.m, &dst.m, &row, &sum); }), 0u);
  EXPECT_EQ(src.at(7, 7), 90);
  EXPECT_EQ(refuse(2, [&] { return RT31CatchEachConnectedMask(nullptr, &src.m, &dst.m, &row, &sum); }), 1u);
  EXPECT_EQ(src.at(7, 7), 91);
  // The small-area removal: its state block, then its stack; with both granted
  // the speck goes and both are freed.
  for (int k : {1, 2, 3}) {
    vmsktest::OwnedMask m(20, 20);
    m.at(7, 7) = 90;
    m.m.rcMask = Rect{0, 0, 20, 20};
    EXPECT_EQ(refuse(k, [&] { return RT31RemoveSmallAreaMask(nullptr, &m.m); }), k < 3 ? -201 : 0)
        << "allocation " << k;
    EXPECT_EQ(m.at(7, 7), k < 3 ? 90 : 0);
  }
}

// The old face mask with every allocation refused in turn: -201, or 0 where only
// the polygon's crossing list was refused (the polygon is left out), and
// nothing left allocated on any path; with all granted the call succeeds.
// The extractor mode with a temporary extractor, angles and outlines: every
// refused allocation gives -201 and nothing stays allocated, the face list
// copied for the extractor included.
TEST(FmaskAllocationFailures, ExtractorModeFreesItsWorkOnEveryPath) {
  FaceFrame frame;
  RT31_OFFSCREEN& img = frame.img;
  const Rect face{62, 40, 98, 82};
  const uint32_t orient = 0;
  RT31FaceOutline outline{};
  outline.count = 16;
  for (int i = 0; i < 16; ++i) {
    const double a = 2 * 3.14159265358979 * i / 16;
    outline.points[i] = Point{int32_t(80 + 16 * cos(a)), int32_t(60 + 20 * sin(a))};
  }
  std::vector<uint8_t> buf(160 * 120);
  const int k = RefuseEachInTurn(
      400,
      [&] {
        ImgMask m{buf.data(), 160, 160, 120, {0, 0, 0, 0}};
        return RT31FaceMaskFromFaceRectEx(nullptr, nullptr, &img, &face, 1, &orient, &outline, 1, 1, &m, nullptr,
                                          RT31_FACEMASK_EXTRACTOR);
      },
      [](int32_t rc) { return rc == -201; });
  EXPECT_GT(k, 5);
}

TEST(FmaskAllocationFailures, OldMaskFreesItsWorkOnEveryPath) {
  vmsktest::OwnedFrame yuv(VMSK_YUV444, 60, 60);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) {
      uint8_t* q = yuv.row(y) + 3 * x;
      q[0] = 100, q[1] = 130, q[2] = uint8_t(130 + (x + y) % 7);
    }
  }
  std::vector<Point> pts;
  for (int i = 0; i < 12; ++i) {
    const double a = 2 * 3.14159265358979 * i / 12;
    pts.push_back(Point{int32_t(30 + 12 * cos(a)), int32_t(30 + 15 * sin(a))});
  }
  const FaceRec face{{18, 15, 42, 45}, 0, 12, pts.data()};
  const int k = RefuseEachInTurn(
      200,
      [&] {
        vmsktest::OwnedMask mask(60, 60);
        return FaceMaskFromFaceRect(nullptr, yuv.get(), &face, &mask.m);
      },
      [](int32_t rc) { return rc == -201 || rc == 0; });
  EXPECT_GT(k, 8);
}

// The middle colour refused its work space answers colour 0 and keeps nothing;
// the filter refused its distance array answers -201 with the list unchanged.
TEST(FmaskAllocationFailures, SeedColourAndFilterUnderARefusedAllocation) {
  const std::vector<uint32_t> colours = {60u << 16 | 100u << 8 | 150u, 70u << 16 | 104u << 8 | 154u,
                                         80u << 16 | 100u << 8 | 150u};
  const uint32_t middle = 70u << 16 | 102u << 8 | 150u;
  const int k = RefuseEachInTurn(
      10,
      [&] {
        const uint32_t c = RT31MidColor(nullptr, colours.data(), 3);
        return c == middle ? 0 : (c == 0 ? -201 : -1);
      },
      [](int32_t rc) { return rc == -201; });
  EXPECT_EQ(k, 2);
  std::vector<int16_t> pos = {5, 6, 7, 8, 9, 10};
  std::vector<uint32_t> col = {colours[2], colours[0], colours[1]};
  RT31SeedList list{pos.data(), col.data(), 3};
  EXPECT_EQ(RefuseEachInTurn(
                10,
                [&] {
                  const int32_t rc = RT31FilterSeeds(nullptr, colours[0], &list, 0);
                  if (rc != 0) {
                    EXPECT_EQ(list.count, 3);
                    EXPECT_EQ(col[0], colours[2]);
                    EXPECT_EQ(pos[0], 5);
                  }
                  return rc;
                },
                [](int32_t rc) { return rc == -201; }),
            2);
}

}  // namespace
