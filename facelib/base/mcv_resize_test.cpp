#include "mcv_resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "mcv_resize_rows.h"
#include "mcv_taskpool_internal.h"
#include "mcv_test_image.h"
#include "mcv_test_support.h"

#ifdef MCV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

// An image with its own storage behind a descriptor.
struct Image {
  Image(uint32_t format, int w, int h, uint8_t fill = 0) {
    d.u32PixelFormat = format;
    d.i32Width = w;
    d.i32Height = h;
    luma.assign(static_cast<size_t>(w) * h, fill);
    chroma.assign(static_cast<size_t>(w) * ((h + 1) / 2), fill);
    d.ppu8Plane[0] = luma.data();
    d.ppu8Plane[1] = chroma.data();
    d.pi32Pitch[0] = w;
    d.pi32Pitch[1] = w;
  }
  VSVL_OFFSCREEN d{};
  std::vector<uint8_t> luma, chroma;
};

std::vector<uint8_t> ResizeRow(const std::vector<uint8_t>& row, int dw, int32_t method) {
  const int sw = static_cast<int>(row.size());
  Image src(0x701, sw, 3), dst(0x701, dw, 3);
  for (int y = 0; y < 3; ++y) std::copy(row.begin(), row.end(), src.luma.begin() + y * sw);
  std::vector<uint8_t> work(10 * dw);
  if (dw > 2) {
    EXPECT_EQ(mcvResize(nullptr, 0, &src.d, &dst.d, method, 0, 3), 0);
  } else if (method == MCV_RESIZE_NEAREST) {  // below the dispatcher's minimum
    EXPECT_EQ(mcvResizeSingleComponentNearest(work.data(), work.size(), src.luma.data(), sw, 3, sw,
                                              dst.luma.data(), dw, 3, dw), 0);
  } else {
    EXPECT_EQ(mcvResizeSingleComponentBilinear(work.data(), work.size(), src.luma.data(), sw, 3, sw,
                                               dst.luma.data(), dw, 3, dw), 0);
  }
  return std::vector<uint8_t>(dst.luma.begin() + dw, dst.luma.begin() + 2 * dw);
}

TEST(ResizeTest, RowCasesForBothMethods) {
  struct Case {
    std::vector<uint8_t> row;
    int dw;
    std::vector<uint8_t> bilinear, nearest;
  };
  const Case cases[] = {
      {{0, 255}, 4, {0, 63, 191, 255}, {0, 0, 255, 255}},
      {{0, 100, 200, 255}, 2, {50, 227}, {100, 255}},
      {{10, 20, 30}, 7, {10, 11, 15, 20, 24, 28, 30}, {10, 10, 20, 20, 20, 30, 30}},
      {{10, 20, 30, 40}, 4, {10, 20, 30, 40}, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResizeRow(c.row, c.dw, 1), c.bilinear) << c.row.size() << "->" << c.dw;
    EXPECT_EQ(ResizeRow(c.row, c.dw, 3), c.bilinear) << "method 3 is bilinear";
    EXPECT_EQ(ResizeRow(c.row, c.dw, MCV_RESIZE_NEAREST), c.nearest) << c.row.size() << "->" << c.dw;
  }
}

// The pixel-centre taps and weights in single precision, and the exact bilinear
// value truncated, as the resizer defines them.
struct CentreRef {
  int i0, i1, w;
};
CentreRef CentreOf(int d, int sn, int dn) {
  const float c = (static_cast<float>(d) + 0.5f) * (static_cast<float>(sn) / static_cast<float>(dn));
  const float t = c - 0.5f;
  CentreRef r;
  r.i0 = t < 0.0f ? 0 : static_cast<int>(t);
  r.i1 = c + 0.5f > static_cast<float>(sn - 1) ? sn - 1 : static_cast<int>(c + 0.5f);
  r.w = t < 0.0f ? 0 : static_cast<int>((t - static_cast<float>(r.i0)) * 256.0f);
  return r;
}

TEST(ResizeTest, NV21BilinearEqualsTheTruncatedFormulaIncludingExactHalving) {
  struct Size {
    int sw, sh, dw, dh;
  };
  // 80 -> 40 takes the 2:1 row path over two blocks of 16 and a remainder of 8;
  // exact odd factors (3:1, 5:1) put every tap on a pixel and take the pick road,
  // 3:1 columns over rows of other weights the blend; 2:1 columns over rows of other
  // weights halve each source row on its own.
  for (const Size s : {Size{80, 48, 40, 24}, Size{80, 48, 40, 30}, Size{81, 48, 40, 24}, Size{30, 20, 47, 33}, Size{64, 64, 21, 32},
                       Size{96, 48, 32, 16}, Size{200, 50, 40, 10}, Size{96, 40, 32, 24}}) {
    Image src(0x802, s.sw, s.sh), dst(0x802, s.dw, s.dh);
    src.luma = NaturalPlane(s.sw, s.sh, s.sw, 3);
    src.chroma = NoisePlane(src.chroma.size(), 4);
    src.d.ppu8Plane[0] = src.luma.data();
    src.d.ppu8Plane[1] = src.chroma.data();
    ASSERT_EQ(mcvResize(nullptr, 0, &src.d, &dst.d, 1, 0, s.dh), 0);
    for (int y = 0; y < s.dh; ++y) {
      const CentreRef ty = CentreOf(y, s.sh, s.dh);
      for (int x = 0; x < s.dw; ++x) {
        const CentreRef tx = CentreOf(x, s.sw, s.dw);
        if (y % 2 == 0 && x % 2 == 0 && x + 1 < s.dw) {  // the nearest V,U pair, both bytes
          const int from = (ty.i0 >> 1) * s.sw + (tx.i0 & ~1), to = (y / 2) * s.dw + x;
          ASSERT_EQ(dst.chroma[to], src.chroma[from]) << "chroma " << x << "," << y;
          ASSERT_EQ(dst.chroma[to + 1], src.chroma[from + 1]) << "chroma " << x << "," << y;
        }
        auto p = [&](int r, int c) { return static_cast<int64_t>(src.luma[r * s.sw + c]); };
        const int64_t top = (256 - tx.w) * p(ty.i0, tx.i0) + tx.w * p(ty.i0, tx.i1);
        const int64_t bottom = (256 - tx.w) * p(ty.i1, tx.i0) + tx.w * p(ty.i1, tx.i1);
        ASSERT_EQ(dst.luma[y * s.dw + x], ((256 - ty.w) * top + ty.w * bottom) >> 16)
            << s.sw << "->" << s.dw << " at " << x << "," << y;
      }
    }
  }
}

TEST(ResizeTest, EqualSizesCopyWithBothMethods) {
  Image src(0x802, 18, 10), dst(0x802, 18, 10), near(0x802, 18, 10);
  src.luma = NoisePlane(src.luma.size(), 1);
  src.chroma = NoisePlane(src.chroma.size(), 2);
  src.d.ppu8Plane[0] = src.luma.data();
  src.d.ppu8Plane[1] = src.chroma.data();
  ASSERT_EQ(mcvResize(nullptr, 0, &src.d, &dst.d, 1, 0, 10), 0);
  ASSERT_EQ(mcvResize(nullptr, 0, &src.d, &near.d, 2, 0, 10), 0);
  EXPECT_EQ(dst.luma, src.luma);
  EXPECT_EQ(dst.chroma, src.chroma);
  EXPECT_EQ(near.luma, src.luma);
  EXPECT_EQ(near.chroma, src.chroma);
}

TEST(ResizeTest, NV21ChromaIsTakenFromNearestPairNeverInterpolated) {
  Image src(0x802, 12, 12), dst(0x802, 2, 2);
  for (size_t i = 0; i < src.chroma.size(); ++i) src.chroma[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> work(24);
  ASSERT_EQ(mcvResizeNV21Bilinear(work.data(), 24, &src.d, &dst.d), 0);
  // Column 0 and row 0 have x0 = y0 = 2: pair at byte 2 of source chroma row 1.
  EXPECT_EQ(dst.chroma[0], 12 + 2);
  EXPECT_EQ(dst.chroma[1], 12 + 3);
}

TEST(ResizeTest, NV21BandWritesOnlyItsLumaAndChromaRows) {
  Image src(0x802, 32, 24, 100), dst(0x802, 16, 12, 7);
  std::vector<uint8_t> work(12 * 16);
  ASSERT_EQ(mcvResizeNV21BilinearByRows(work.data(), work.size(), &src.d, &dst.d, 4, 8), 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(dst.luma[y * 16 + x], (y >= 4 && y < 8) ? 100 : 7) << y;
  for (int r = 0; r < 6; ++r)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(dst.chroma[r * 16 + x], (r == 2 || r == 3) ? 100 : 7) << r;
}

TEST(ResizeTest, OddNV21HeightIsNotWrittenPast) {
  Image src(0x802, 16, 16, 50), dst(0x802, 8, 5, 7);
  std::vector<uint8_t> luma(8 * 5 + 8, 7);  // one guard row
  dst.d.ppu8Plane[0] = luma.data();
  ASSERT_EQ(mcvResize(nullptr, 0, &src.d, &dst.d, 1, 0, 5), 0);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(luma[i], 50);
  for (int i = 40; i < 48; ++i) EXPECT_EQ(luma[i], 7);
}

TEST(ResizeTest, DispatcherRefusesBadArgumentsBeforeWriting) {
  Image src(0x701, 8, 8, 9), dst(0x701, 4, 4, 1);
  Image nv(0x802, 4, 4, 1), yuyv_s(0x501, 8, 8), yuyv_d(0x501, 4, 4);
  std::vector<uint8_t> work(48);
  struct Case {
    const char* what;
    void* work;
    uint32_t size;
    const VSVL_OFFSCREEN *s, *d;
    int32_t start, end, expected;
  };
  const Case cases[] = {
      {"null source", nullptr, 0, nullptr, &dst.d, 0, 4, -1},
      {"formats differ", nullptr, 0, &src.d, &nv.d, 0, 4, -2},
      {"unsupported format", nullptr, 0, &yuyv_s.d, &yuyv_d.d, 0, 4, -2},
      {"work one short", work.data(), 47, &src.d, &dst.d, 0, 4, -2},
      {"row end past height", nullptr, 0, &src.d, &dst.d, 0, 5, -2},
      {"negative start", nullptr, 0, &src.d, &dst.d, -1, 4, -2},
      {"empty band at height", nullptr, 0, &src.d, &dst.d, 4, 4, 0},
      {"start above end", nullptr, 0, &src.d, &dst.d, 3, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mcvResize(c.work, c.size, c.s, c.d, 1, c.start, c.end), c.expected) << c.what;
    EXPECT_EQ(dst.luma, std::vector<uint8_t>(16, 1)) << c.what;
  }
  Image tiny(0x701, 2, 4);
  EXPECT_EQ(mcvResize(nullptr, 0, &src.d, &tiny.d, 1, 0, 4), -2);
  // The NV21 resizer itself: a missing chroma plane is a null argument (-1), rows
  // shorter than the width a bad size (-2); neither writes.
  Image nv_src(0x802, 8, 8), nv_dst(0x802, 4, 4, 1);
  std::vector<uint8_t> nv_work(4096);
  const uint32_t nv_size = uint32_t(nv_work.size());
  nv_src.d.ppu8Plane[1] = nullptr;
  EXPECT_EQ(mcvResizeNV21Bilinear(nv_work.data(), nv_size, &nv_src.d, &nv_dst.d), -1);
  nv_src.d.ppu8Plane[1] = nv_src.chroma.data();
  nv_dst.d.pi32Pitch[0] = nv_dst.d.pi32Pitch[1] = 3;
  EXPECT_EQ(mcvResizeNV21Bilinear(nv_work.data(), nv_size, &nv_src.d, &nv_dst.d), -2);
  EXPECT_EQ(nv_dst.luma, std::vector<uint8_t>(16, 1));
  // The resizers themselves refuse a short work buffer and short rows.
  EXPECT_EQ(mcvResizeSingleComponentBilinear(work.data(), 39, src.luma.data(), 8, 8, 8, dst.luma.data(), 4, 4, 4), -2);
  EXPECT_EQ(mcvResizeSingleComponentBilinear(work.data(), 40, src.luma.data(), 8, 8, 8, dst.luma.data(), 4, 4, 3), -2);
  EXPECT_EQ(mcvResizeSingleComponentNearest(nullptr, 40, src.luma.data(), 8, 8, 8, dst.luma.data(), 4, 4, 4), -1);
  // The band forms refuse a missing source or destination image, each alone.
  EXPECT_EQ(mcvResizeSingleComponentBilinearByRows(work.data(), 48, nullptr, &dst.d, 0, 4), -1);
  EXPECT_EQ(mcvResizeSingleComponentBilinearByRows(work.data(), 48, &src.d, nullptr, 0, 4), -1);
  EXPECT_EQ(mcvResizeSingleComponentNearestByRows(work.data(), 48, &src.d, nullptr, 0, 4), -1);
  EXPECT_EQ(dst.luma, std::vector<uint8_t>(16, 1));
}

#ifdef MCV_HAVE_OPENCV
// OpenCV's bilinear resize uses the same pixel-centre positions and edge clamping
// but 11-bit weights and a rounded result; ours uses 8-bit weights and truncates.
// Weight quantisation moves a result by under 1 (255 / 256 per axis at most) and
// truncation by under 1, so the two agree within 2, with ours never above by more
// than the weight error.
TEST(ResizeTest, BilinearAgreesWithOpenCvWithinRounding) {
  struct Size {
    int sw, sh, dw, dh;
  };
  for (const Size s : {Size{640, 480, 320, 240}, Size{320, 240, 500, 333}, Size{97, 61, 41, 150}}) {
    const auto src = NaturalPlane(s.sw, s.sh, s.sw, 17);
    std::vector<uint8_t> ours(static_cast<size_t>(s.dw) * s.dh), work(12 * s.dw);
    ASSERT_EQ(mcvResizeSingleComponentBilinear(work.data(), work.size(), src.data(), s.sw, s.sh,
                                               s.sw, ours.data(), s.dw, s.dh, s.dw), 0);
    cv::Mat in(s.sh, s.sw, CV_8UC1, const_cast<uint8_t*>(src.data())), out;
    cv::resize(in, out, cv::Size(s.dw, s.dh), 0, 0, cv::INTER_LINEAR);
    int worst = 0;
    double total = 0;
    for (int y = 0; y < s.dh; ++y)
      for (int x = 0; x < s.dw; ++x) {
        const int d = int(ours[y * s.dw + x]) - int(out.at<uint8_t>(y, x));
        worst = std::max(worst, std::abs(d));
        total += d;
      }
    EXPECT_LE(worst, 2) << s.sw << "x" << s.sh << "->" << s.dw << "x" << s.dh;
    EXPECT_LT(std::abs(total / (s.dw * s.dh)), 1.0);
  }
}
#endif

class MultiThreadResizeTest : public ::testing::Test {
 protected:
  void TearDown() override { mcvPlatformSetProcessorCounts(-1, -1); }
};

TEST_F(MultiThreadResizeTest, BandsMatchOneSingleThreadResizeAndCoresComeBack) {
  FakeCpus cpus({1, 1, 0, 1}, 3);
  mcvResizeMultiThreads* mt = mcvResizeMultiThreadsInit(nullptr);
  ASSERT_NE(mt, nullptr);
  EXPECT_EQ(cpus.Read(2), "1");  // brought online for the handle's lifetime

  Image src(0x802, 640, 480), banded(0x802, 320, 240), single(0x802, 320, 240);
  src.luma = NaturalPlane(640, 480, 640, 5);
  src.chroma = NoisePlane(src.chroma.size(), 6);
  src.d.ppu8Plane[0] = src.luma.data();
  src.d.ppu8Plane[1] = src.chroma.data();
  for (int32_t method : {1, 2}) {
    ASSERT_EQ(mcvResizeMultiThreadsProcess(mt, &src.d, &banded.d, method), 0);
    ASSERT_EQ(mcvResize(nullptr, 0, &src.d, &single.d, method, 0, 240), 0);
    EXPECT_EQ(banded.luma, single.luma) << method;
    EXPECT_EQ(banded.chroma, single.chroma) << method;
  }
  EXPECT_EQ(mcvResizeMultiThreadsUninit(0, mt), 0);
  EXPECT_EQ(cpus.Read(0), "1");
  EXPECT_EQ(cpus.Read(2), "0");
}

TEST_F(MultiThreadResizeTest, UnevenBandSplitsStillCoverEveryRow) {
  struct Case {
    int workers, dh;
  };
  for (const Case c : {Case{3, 100}, Case{16, 20}, Case{4, 480}}) {
    mcvPlatformSetProcessorCounts(c.workers, c.workers);
    mcvParallelEngine* pool = mcvParallelInit(nullptr, 0);
    ASSERT_NE(pool, nullptr);
    mcvResizeMultiThreads* mt = mcvResizeMultiThreadsInit(pool);
    ASSERT_NE(mt, nullptr);
    Image src(0x802, 64, 2 * c.dh), banded(0x802, 40, c.dh), single(0x802, 40, c.dh);
    src.luma = NoisePlane(src.luma.size(), 8);
    src.d.ppu8Plane[0] = src.luma.data();
    ASSERT_EQ(mcvResizeMultiThreadsProcess(mt, &src.d, &banded.d, 1), 0);
    ASSERT_EQ(mcvResize(nullptr, 0, &src.d, &single.d, 1, 0, c.dh), 0);
    EXPECT_EQ(banded.luma, single.luma) << c.workers << " workers, " << c.dh << " rows";
    EXPECT_EQ(banded.chroma, single.chroma);
    // Keeping the pool: the handle goes, the pool still runs tasks.
    EXPECT_EQ(mcvResizeMultiThreadsUninit(1, mt), 0);
    mcvResizeBand band{&src.d, &single.d, 0, c.dh, 1};
    const int32_t id = mcvAddTask(pool, mcvResizeBandTask, &band);
    EXPECT_GE(id, 0);
    EXPECT_EQ(mcvWaitTask(pool, id), 0);
    EXPECT_EQ(mcvParallelUninit(pool), 0);
  }
}

TEST_F(MultiThreadResizeTest, UnsupportedFormatPassesButWritesNothing) {
  mcvResizeMultiThreads* mt = mcvResizeMultiThreadsInit(nullptr);
  ASSERT_NE(mt, nullptr);
  Image src(0x501, 16, 16, 9), dst(0x501, 8, 8, 3);
  EXPECT_EQ(mcvResizeMultiThreadsProcess(mt, &src.d, &dst.d, 1), 0);
  EXPECT_EQ(dst.luma, std::vector<uint8_t>(64, 3));
  Image nv(0x802, 8, 8);
  EXPECT_EQ(mcvResizeMultiThreadsProcess(mt, &src.d, &nv.d, 1), -2);
  EXPECT_EQ(mcvResizeMultiThreadsProcess(nullptr, &src.d, &dst.d, 1), -1);
  EXPECT_EQ(mcvResizeMultiThreadsUninit(0, nullptr), -1);
  EXPECT_EQ(mcvResizeMultiThreadsUninit(0, mt), 0);
}

}  // namespace
