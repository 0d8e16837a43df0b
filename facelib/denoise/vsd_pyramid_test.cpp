#include "vsd_pyramid.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vsd_test_support.h"

namespace {

using vsdtest::HeapTrackStart;
using vsdtest::HeapTrackStop;

struct RoundTripCase {
  uint32_t format;
  int32_t w, h;
  int32_t chroma_w, chroma_h;  // chroma image size of the pyramids
};

// Cuts the image into blocks with the edges the parallel denoiser uses, loads
// each into in-place pyramids, analyses, synthesises and stores it into dst.
void RunBlocks(MMemMgr mgr, const vsdImg& src, const vsdImg& dst, int32_t levels,
               const RoundTripCase& c, bool* band_seen) {
  const int32_t W = src.lWidth, H = src.lHeight, bw = 160, bh = 112;
  const int32_t E = 8 << (levels - 1);
  const Rect m = {8, 8, 8, 8};
  Point pos = {0, 0};
  do {
    const Rect r = {pos.x, pos.y, pos.x + bw < W ? pos.x + bw : W, pos.y + bh < H ? pos.y + bh : H};
    const Rect edges = {r.left < E ? r.left : E, r.top < E ? r.top : E,
                        (W - r.right >= 0 && W - r.right < E) ? W - r.right : E,
                        (H - r.bottom >= 0 && H - r.bottom < E) ? H - r.bottom : E};
    vsdIPB ipb = {};
    const vsdSize size = {r.right - r.left, r.bottom - r.top};
    ASSERT_EQ(0, vsdIPB_Init_Ex(mgr, &ipb, src.u32Format & ~0xF000u, W, H, &size, &edges, &m,
                                levels, levels, 1));
    ASSERT_EQ(3, ipb.lChannels);
    EXPECT_EQ(c.chroma_w, ipb.pb[1].low[0].lImgWidth);
    EXPECT_EQ(c.chroma_h, ipb.pb[2].low[0].lImgHeight);
    vsdIPB_SetPosEx(&ipb, r.left, r.top, size.w, size.h, W, H);
    vsdIPB_UpdateBlock(&ipb, &src, 1);
    ASSERT_EQ(0, vsdIPB_Analysis(mgr, &ipb));
    const vsdCB& band = ipb.pb[0].band[0];
    if (vsdImgABS(band.e.b.pData + band.e.lLeft + band.e.lTop * band.e.b.lPitch, band.e.b.lPitch,
                  VSD_TYPE_I8, band.e.b.lWidth - 16, band.e.b.lHeight - 16) != 0)
      *band_seen = true;
    for (int32_t k = 0; k < ipb.lChannels; ++k) ASSERT_EQ(0, vsdPB_Synthesis(mgr, &ipb.pb[k]));
    vsdIPB_UpdateBlock(&ipb, &dst, 0);
    vsdIPB_Release(mgr, &ipb);
    EXPECT_EQ(nullptr, ipb.pb);
  } while (vsdLoopNext(&pos, {bw, bh}, {0, 0, W, H}));
}

TEST(VsdPyramidRoundTrip, EveryPublicFormatComesBackByteForByte) {
  const RoundTripCase cases[] = {
      {0x503, 640, 480, 320, 480}, {0x503, 640, 479, 320, 479}, {0x401, 640, 480, 640, 480},
      {0x401, 641, 479, 641, 479}, {0x801, 640, 480, 320, 240}, {0x801, 641, 479, 320, 239},
      {0x601, 640, 480, 320, 240}, {0x601, 641, 479, 320, 239}, {0x501, 640, 480, 320, 240},
      {0x802, 640, 480, 320, 240}, {0x802, 641, 479, 320, 239},
  };
  std::vector<uint8_t> heap(16u << 20);
  MMemMgr mgr = MMemMgrCreate(heap.data(), static_cast<uint32_t>(heap.size()));
  ASSERT_NE(nullptr, mgr);
  const uint32_t free_at_start = GetMaxAllocMemSize(mgr);
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << " " << c.w << "x" << c.h);
    // The picture is cut from the larger one for sizes without a file of their own.
    vsdtest::Picture pic = vsdtest::LoadPicture(c.w == 641 ? 641 : 640, c.w == 641 ? 479 : 480);
    ASSERT_GT(pic.w, 0) << "test picture missing";
    pic.h = c.h;
    vsdtest::TestImage src = vsdtest::MakeImage(c.format, pic);
    for (int32_t levels : {3, 4}) {
      SCOPED_TRACE(levels);
      vsdtest::TestImage dst = vsdtest::MakeImage(c.format, pic, true);
      LI_ImgData lsrc, ldst;
      ASSERT_EQ(0, _VSDImgToLI(&src.desc, &lsrc));
      ASSERT_EQ(0, _VSDImgToLI(&dst.desc, &ldst));
      vsdImg isrc, idst;
      LI_TransToInterior(&isrc, &lsrc);
      LI_TransToInterior(&idst, &ldst);
      bool band_seen = false;
      RunBlocks(mgr, isrc, idst, levels, c, &band_seen);
      EXPECT_TRUE(band_seen) << "the analysis left the fine level unchanged";
      for (int k = 0; k < 3; ++k) {
        int64_t differ = 0, covered = 0;
        for (size_t i = 0; i < src.plane[k].size(); ++i) {
          if (!src.covered[k][i]) continue;
          ++covered;
          differ += src.plane[k][i] != dst.plane[k][i];
        }
        EXPECT_EQ(0, differ) << "plane " << k << " of " << covered << " bytes";
      }
      EXPECT_EQ(free_at_start, GetMaxAllocMemSize(mgr)) << "pool memory left allocated";
    }
  }
  MMemMgrDestroy(mgr);
}

TEST(VsdPyramid, InPlaceReleaseFreesEachLowPassBufferOnceAndNoBandView) {
  for (int32_t levels : {1, 3, 4}) {
    HeapTrackStart();
    vsdIPB ipb = {};
    const vsdSize size = {96, 64};
    const Rect edges = {16, 16, 16, 16}, m = {8, 8, 8, 8};
    const int32_t r = vsdIPB_Init_Ex(nullptr, &ipb, 0x51000013, 640, 480, &size, &edges, &m, levels,
                                     levels, 1);
    vsdIPB_Release(nullptr, &ipb);
    const vsdtest::HeapCounts counts = HeapTrackStop();
    ASSERT_EQ(0, r);
    // One pyramid array, one record array per channel, one buffer per low-pass level.
    EXPECT_EQ(1 + 3 + 3 * levels, counts.allocs) << levels;
    EXPECT_EQ(counts.allocs, counts.frees);
    EXPECT_EQ(0, counts.live);
    EXPECT_EQ(0, counts.bad_frees);
  }
}

TEST(VsdPyramid, OwnBandBuffersAreFreedToo) {
  HeapTrackStart();
  vsdPB pb = {};
  const Rect m = {8, 8, 8, 8};
  const vsdSize size = {32, 32};
  const int32_t r = vsdPB_Init_Ex(nullptr, &pb, VSD_TYPE_U8, 64, 64, &size, &m, &m, 3, 0);
  vsdPB_Release(nullptr, &pb);
  vsdPB_ReleaseFrame(nullptr, &pb);
  const vsdtest::HeapCounts counts = HeapTrackStop();
  ASSERT_EQ(0, r);
  EXPECT_EQ(1 + 3 + 2, counts.allocs);
  EXPECT_EQ(0, counts.live);
  EXPECT_EQ(0, counts.bad_frees);
}

// A pyramid with its own band buffers over a whole w x h image, placed at its origin.
void InitWholeImagePyramid(vsdPB* pb, int32_t w, int32_t h, int32_t levels) {
  const Rect m = {8, 8, 8, 8};
  const vsdSize size = {w, h};
  ASSERT_EQ(0, vsdPB_Init_Ex(nullptr, pb, VSD_TYPE_U8, w, h, &size, &m, &m, levels, 0));
  vsdPB_SetPosEx(pb, 0, 0, w, h, w, h);
}

TEST(VsdPyramid, OwnBandBuffersRoundTripThroughExpandAndPlaneArithmetic) {
  std::mt19937 rng(7);
  vsdPB pb = {};
  ASSERT_NO_FATAL_FAILURE(InitWholeImagePyramid(&pb, 40, 24, 3));
  vsdB& b = pb.low[0].e.b;
  std::vector<uint8_t> before(static_cast<size_t>(b.lPitch) * b.lHeight);
  for (auto& v : before) v = static_cast<uint8_t>(64 + rng() % 128);
  memcpy(b.pData, before.data(), before.size());
  ASSERT_EQ(0, vsdPB_Analysis(nullptr, &pb, nullptr));
  ASSERT_EQ(0, vsdPB_Synthesis(nullptr, &pb));
  for (int32_t y = 8; y < 8 + 24; ++y)
    for (int32_t x = 8; x < 8 + 40; ++x)
      ASSERT_EQ(before[y * b.lPitch + x], b.pData[y * b.lPitch + x]) << x << "," << y;
  vsdPB_Release(nullptr, &pb);
  vsdPB_ReleaseFrame(nullptr, &pb);
}

TEST(VsdPyramid, LevelGeometryHalvesOddSizesUpAndKeepsMinimumEdges) {
  vsdPB pb = {};
  const Rect e = {32, 32, 32, 32}, m = {8, 8, 8, 8};
  const vsdSize size = {100, 60};
  ASSERT_EQ(0, vsdPB_Init_Ex(nullptr, &pb, VSD_TYPE_U8, 641, 479, &size, &e, &m, 4, 1));
  const int32_t iw[4] = {641, 321, 161, 81}, left[4] = {32, 16, 8, 8};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(iw[i], pb.low[i].lImgWidth) << i;
    EXPECT_EQ(left[i], pb.low[i].e.lLeft) << i;
  }
  // The band views start where their low-pass level's valid area starts.
  for (int32_t i = 0; i < 3; ++i) {
    const vsdCB& lo = pb.low[i];
    const vsdCB& ba = pb.band[i];
    EXPECT_EQ(lo.e.b.pData + lo.e.lLeft + lo.e.lTop * lo.e.b.lPitch,
              ba.e.b.pData + ba.e.lLeft + ba.e.lTop * ba.e.b.lPitch);
    EXPECT_EQ(VSD_TYPE_I8, ba.e.b.u32Type);
  }
  // A block at the right end: its valid width shrinks to the image at each level.
  vsdPB_SetPosEx(&pb, 600, 0, 100, 60, 641, 479);
  const int32_t valid[4] = {41, 21, 11, 6};
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(valid[i], pb.low[i].e.b.lWidth - pb.low[i].e.lLeft - pb.low[i].e.lRight) << i;
  vsdPB_Release(nullptr, &pb);
  vsdPB_ReleaseFrame(nullptr, &pb);
}

// Placing a block: level i of every channel sits at the channel's position
// halved i times, the chroma channels at the luma position over their
// subsampling, and each level's valid area is cut at that level's image end.
// Placing without a new size (after a placement at the origin) cuts the same.
TEST(VsdPyramid, PlacingPutsEveryLevelAndChannelAtTheBlocksPosition) {
  struct Case {
    const char* what;
    uint32_t format;
    int32_t sx, sy;  // chroma subsampling
  };
  const Case cases[] = {
      {"three planes 4:2:0", 0x50000013, 2, 2},
      {"Y0 C1 Y1 C2 pairs, chroma rows shared", 0x20000013, 2, 2},
      {"C1 Y0 C2 Y1 pairs", 0x21000013, 2, 1},
      {"three samples a pixel", 0x13, 1, 1},
  };
  constexpr int32_t W = 200, H = 120, X = 160, Y = 96, BW = 64, BH = 48, L = 3;
  const Rect edges = {16, 16, 16, 16}, m = {8, 8, 8, 8};
  const vsdSize size = {BW, BH};
  for (const Case& c : cases) {
    for (const bool sized : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.what << (sized ? ", with a size" : ", without a size"));
      vsdIPB ipb = {};
      ASSERT_EQ(0, vsdIPB_Init_Ex(nullptr, &ipb, c.format, W, H, &size, &edges, &m, L, L, 1));
      ASSERT_EQ(3, ipb.lChannels);
      if (sized) {
        EXPECT_EQ(1, vsdIPB_SetPosEx(&ipb, X, Y, BW, BH, W, H));
      } else {
        EXPECT_EQ(1, vsdIPB_SetPosEx(&ipb, 0, 0, BW, BH, W, H));
        vsdIPB_SetPos(&ipb, X, Y);
      }
      for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t sx = ch == 0 ? 1 : c.sx, sy = ch == 0 ? 1 : c.sy;
        int32_t iw = W / sx, ih = H / sy;
        for (int32_t i = 0; i < L; ++i) {
          SCOPED_TRACE(testing::Message() << "channel " << ch << " level " << i);
          const int32_t x = (X / sx) >> i, y = (Y / sy) >> i, w = (BW / sx) >> i, h = (BH / sy) >> i;
          const int32_t vw = w - (x + w > iw ? x + w - iw : 0), vh = h - (y + h > ih ? y + h - ih : 0);
          const vsdPB& pb = ipb.pb[ch];
          for (int32_t k = 0; k < (i < L - 1 ? 2 : 1); ++k) {
            const vsdCB& cb = k == 0 ? pb.low[i] : pb.band[i];
            EXPECT_EQ(cb.x, x) << k;
            EXPECT_EQ(cb.y, y) << k;
            EXPECT_EQ(cb.lImgWidth, iw) << k;
            EXPECT_EQ(cb.lImgHeight, ih) << k;
            EXPECT_EQ(cb.e.b.lWidth - cb.e.lLeft - cb.e.lRight, vw) << k;
            EXPECT_EQ(cb.e.b.lHeight - cb.e.lTop - cb.e.lBottom, vh) << k;
          }
          iw = (iw + 1) >> 1;
          ih = (ih + 1) >> 1;
        }
      }
      vsdIPB_Release(nullptr, &ipb);
    }
  }
}

// A pyramid of luma alone reads and writes only the luma bytes of each layout:
// loading fills the block with them, storing puts the block back there and
// leaves every chroma byte as it was.
TEST(VsdPyramid, LumaOnlyBlockMovesTheLumaBytesOfEveryLayout) {
  struct Case {
    const char* what;
    uint32_t code;
    int32_t (*at)(int32_t x);  // luma byte of pixel x within its row
  };
  const Case cases[] = {
      {"Y C1 C2 pixels", 0x13, [](int32_t x) { return 3 * x; }},
      {"Y0 C1 Y1 C2", 0x20000013, [](int32_t x) { return 4 * (x / 2) + 2 * (x & 1); }},
      {"C1 Y0 C2 Y1", 0x21000013, [](int32_t x) { return 4 * (x / 2) + 1 + 2 * (x & 1); }},
      {"groups of eight", 0x22000013, [](int32_t x) { return x + 8 * (x / 8); }},
      {"Y0 Y1 C1 C2", 0x23000013, [](int32_t x) { return 4 * (x / 2) + (x & 1); }},
      {"Y1 C2 Y0 C1", 0x24000013, [](int32_t x) { return 4 * (x / 2) + ((x & 1) ? 0 : 2); }},
  };
  constexpr int32_t W = 16, H = 6, kPitch = 3 * W + 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes(kPitch * H);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    vsdImg img = {};
    img.lWidth = W;
    img.lHeight = H;
    img.u32Format = c.code;
    img.lPitch[0] = kPitch;
    img.pData = bytes.data();
    vsdIPB ipb = {};
    const vsdSize size = {W, H};
    ASSERT_EQ(0, vsdIPB_Init_Ex(nullptr, &ipb, c.code, W, H, &size, nullptr, nullptr, 1, 0, 1));
    ASSERT_EQ(1, ipb.lChannels);
    vsdIPB_SetPosEx(&ipb, 0, 0, W, H, W, H);
    vsdIPB_UpdateBlock(&ipb, &img, 1);
    vsdB& b = ipb.pb[0].low[0].e.b;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        ASSERT_EQ(b.pData[y * b.lPitch + x], bytes[y * kPitch + c.at(x)]) << "load " << x << "," << y;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) b.pData[y * b.lPitch + x] = static_cast<uint8_t>(200 + x + y);
    std::vector<uint8_t> want = bytes;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) want[y * kPitch + c.at(x)] = static_cast<uint8_t>(200 + x + y);
    vsdIPB_UpdateBlock(&ipb, &img, 0);
    EXPECT_EQ(bytes, want);
    vsdIPB_Release(nullptr, &ipb);
  }
}

TEST(VsdPyramid, OneLevelPyramidAnalysisAndSynthesisDoNothing) {
  vsdPB pb = {};
  const vsdSize size = {16, 16};
  ASSERT_EQ(0, vsdPB_Init_Ex(nullptr, &pb, VSD_TYPE_U8, 16, 16, &size, nullptr, nullptr, 1, 1));
  memset(pb.low[0].e.b.pData, 77, 16 * 16);
  EXPECT_EQ(0, vsdPB_Analysis(nullptr, &pb, nullptr));
  EXPECT_EQ(0, vsdPB_Synthesis(nullptr, &pb));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(77, pb.low[0].e.b.pData[i]);
  vsdPB_Release(nullptr, &pb);
  vsdPB_ReleaseFrame(nullptr, &pb);
}

// The reduce's last row and column drop their outer neighbour whenever the fine
// block reaches the image end at twice the coarse size, also for an even fine
// size whose sample 2X + 1 exists.
TEST(VsdPyramid, ReduceOfAFullyCoveredEvenBlockUsesTwoTapEnds) {
  vsdPB pb = {};
  ASSERT_NO_FATAL_FAILURE(InitWholeImagePyramid(&pb, 8, 16, 2));
  vsdB& b = pb.low[0].e.b;
  // Fine sample 10 y + x (y = 0..15, x = 0..7), the border clamped to the image;
  // column 7 (which a two-tap last column does not read) is raised by 40.
  for (int32_t y = 0; y < b.lHeight; ++y)
    for (int32_t x = 0; x < b.lWidth; ++x) {
      const int32_t fy = y - pb.low[0].e.lTop, fx = x - pb.low[0].e.lLeft;
      b.pData[y * b.lPitch + x] = static_cast<uint8_t>(10 * (fy < 0 ? 0 : fy > 15 ? 15 : fy) +
                                                       (fx < 0 ? 0 : fx > 7 ? 7 : fx) + (fx >= 7 ? 40 : 0));
    }
  // The guide takes the finest level as it was before the analysis.
  const std::vector<uint8_t> before(b.pData, b.pData + static_cast<size_t>(b.lPitch) * b.lHeight);
  std::vector<uint8_t> guideBytes(before.size(), 0);
  vsdCB guide[2] = {};  // one a level; the coarse one without a buffer takes nothing
  guide[0].e.b.pData = guideBytes.data();
  guide[0].e.b.lWidth = b.lWidth, guide[0].e.b.lHeight = b.lHeight, guide[0].e.b.lPitch = b.lPitch;
  ASSERT_EQ(0, vsdPB_Analysis(nullptr, &pb, guide));
  for (int32_t y = 0; y < b.lHeight; ++y)
    for (int32_t x = 0; x < b.lWidth; ++x)
      ASSERT_EQ(before[y * b.lPitch + x], guideBytes[y * b.lPitch + x]) << x << "," << y;
  const vsdCB& c = pb.low[1];
  auto coarse = [&](int32_t X, int32_t Y) {
    return static_cast<int32_t>(c.e.b.pData[(c.e.lTop + Y) * c.e.b.lPitch + c.e.lLeft + X]);
  };
  // Rows: first (f0 + f1) / 2, inside [1 2 1] / 4 around 2Y, last (f13 + f14) / 2 (its
  // centre and the row above), 10 per fine row; columns over 0..7 likewise: the last
  // (5 + 6) / 2.
  const int32_t rows[8] = {5, 20, 40, 60, 80, 100, 120, 135};
  for (int32_t Y = 0; Y < 8; ++Y) {
    EXPECT_EQ(coarse(1, Y), rows[Y] + 2) << Y;
    EXPECT_EQ(coarse(3, Y), rows[Y] + 6) << Y;  // + 5.5, rounded up
  }
  vsdPB_Release(nullptr, &pb);
  vsdPB_ReleaseFrame(nullptr, &pb);
}

// Loading a packed 4:2:2 block mirrors every border sample of each channel from the
// samples inside the image, the column just past the image end included.
TEST(VsdPyramid, LoadFillsEveryChannelsBorderPastTheImageEnd) {
  vsdtest::Picture pic;
  pic.w = 24;
  pic.h = 16;
  pic.y.assign(24 * 16, 100);
  pic.u.assign(24 * 16, 60);
  pic.v.assign(24 * 16, 200);
  vsdtest::TestImage t = vsdtest::MakeImage(0x503, pic);
  LI_ImgData li;
  ASSERT_EQ(_VSDImgToLI(&t.desc, &li), VSD_OK);
  vsdImg img{};
  LI_TransToInterior(&img, &li);
  vsdIPB ipb = {};
  const Rect m = {8, 8, 8, 8};
  const vsdSize size = {24, 16};
  ASSERT_EQ(0, vsdIPB_Init_Ex(nullptr, &ipb, img.u32Format & ~0xF000u, 24, 16, &size, &m, &m, 1, 1, 1));
  ASSERT_EQ(3, ipb.lChannels);
  vsdIPB_SetPosEx(&ipb, 0, 0, 24, 16, 24, 16);
  for (int32_t c = 0; c < 3; ++c) {
    const vsdB& b = ipb.pb[c].low[0].e.b;
    memset(b.pData, 0, static_cast<size_t>(b.lPitch) * b.lHeight);
  }
  vsdIPB_UpdateBlock(&ipb, &img, 1);
  const int32_t want[3] = {100, 60, 200};
  for (int32_t c = 0; c < 3; ++c) {
    const vsdB& b = ipb.pb[c].low[0].e.b;
    for (int32_t y = 0; y < b.lHeight; ++y)
      for (int32_t x = 0; x < b.lWidth; ++x)
        ASSERT_EQ(want[c], b.pData[y * b.lPitch + x]) << "channel " << c << " at " << x << "," << y;
  }
  vsdIPB_Release(nullptr, &ipb);
}

// Fast and portable kernels on the same random planes: every area of widths 1
// to 40 and heights 1 to 12, at pointer offsets 0 to 3, from the plane origin
// and from inside the plane at odd and even rows and columns.
TEST(VsdPyramidKernels, FastFormsGiveThePortableBytesOverEveryArea) {
  std::mt19937 rng(20240611);
  constexpr int32_t kPitch = 128, kRows = 40;
  std::vector<uint8_t> fine(kPitch * kRows + 8), coarse(kPitch * kRows + 8);
  std::vector<uint8_t> out_c(fine.size()), out_a(fine.size());
  for (int32_t w = 1; w <= 40; ++w) {
    for (int32_t h = 1; h <= 12; ++h) {
      for (int32_t off = 0; off < 4; ++off) {
        for (int32_t start : {0, 1, 2, 3}) {
          for (auto& v : fine) v = static_cast<uint8_t>(rng());
          for (auto& v : coarse) v = static_cast<uint8_t>(rng());
          uint8_t* f = fine.data() + off;
          uint8_t* c = coarse.data() + off;
          const int32_t x0 = start, x1 = start + w, y0 = start, y1 = start + h;
          SCOPED_TRACE(testing::Message() << w << "x" << h << " +" << off << " from " << start);
          // Reduce: coarse area [x0, x1) from a fine plane just large enough.
          for (int32_t fw : {2 * x1, 2 * x1 + 1, 2 * x1 - 1}) {
            out_c.assign(out_c.size(), 0);
            out_a.assign(out_a.size(), 0);
            vsdReduceBlock_U8_C(f, kPitch, fw, 2 * y1 + 1, x0, x1, y0, y1, out_c.data() + off, kPitch);
            vsdReduceBlock_U8_Arm(f, kPitch, fw, 2 * y1 + 1, x0, x1, y0, y1, out_a.data() + off, kPitch);
            ASSERT_EQ(out_c, out_a) << "reduce, fine width " << fw;
          }
          // Expand, analysis and synthesis with coarse planes ending at or past the area.
          for (int32_t extra : {0, 1}) {
            const int32_t cw = (x1 + 1) / 2 + extra, ch = (y1 + 1) / 2 + extra;
            out_c.assign(out_c.size(), 0);
            out_a.assign(out_a.size(), 0);
            vsdExpandBlock_U8_C(out_c.data() + off, kPitch, x0, x1, y0, y1, c, kPitch, cw, ch);
            vsdExpandBlock_U8_Arm(out_a.data() + off, kPitch, x0, x1, y0, y1, c, kPitch, cw, ch);
            ASSERT_EQ(out_c, out_a) << "expand " << extra;
            out_c = fine;
            out_a = fine;
            vsdAnalysisBlock_U8_C(out_c.data() + off, kPitch, x0, x1, y0, y1, c, kPitch, cw, ch);
            vsdAnalysisBlock_U8_Arm(out_a.data() + off, kPitch, x0, x1, y0, y1, c, kPitch, cw, ch);
            ASSERT_EQ(out_c, out_a) << "analysis " << extra;
            vsdSynthesisBlock_U8_C(out_c.data() + off, kPitch, x0, x1, y0, y1, c, kPitch, cw, ch);
            vsdSynthesisBlock_U8_Arm(out_a.data() + off, kPitch, x0, x1, y0, y1, c, kPitch, cw, ch);
            ASSERT_EQ(out_c, out_a) << "synthesis " << extra;
          }
        }
      }
    }
  }
}

TEST(VsdPyramidKernels, ReduceAndExpandFollowTheirFormulas) {
  // Fine 4 x 4 ramp; coarse 2 x 2 with two-tap ends on every side.
  uint8_t fine[16], coarse[4] = {0, 0, 0, 0};
  for (int i = 0; i < 16; ++i) fine[i] = static_cast<uint8_t>(16 * i);
  vsdReduceBlock_U8_C(fine, 4, 4, 4, 0, 2, 0, 2, coarse, 2);
  // (0,0): rows 0,1 x cols 0,1 weight 1 each: (0 + 16 + 64 + 80 + 2) >> 2.
  EXPECT_EQ((0 + 16 + 64 + 80 + 2) >> 2, coarse[0]);
  // (1,0): cols 1,2 (last column drops its right), rows 0,1.
  EXPECT_EQ((16 + 32 + 80 + 96 + 2) >> 2, coarse[1]);
  // Row 1: the last row drops its lower neighbour too (fine rows 1 and 2).
  EXPECT_EQ((64 + 80 + 128 + 144 + 2) >> 2, coarse[2]);
  EXPECT_EQ((80 + 96 + 144 + 160 + 2) >> 2, coarse[3]);
  // Six fine rows, only coarse rows 0 and 1 reduced: row 1 is not the image's last and
  // keeps [1 2 1] over fine rows 1..3 (fine 32 y + 8 x, divisor 2 x 4).
  uint8_t tall[24], top[4] = {0, 0, 0, 0};
  for (int i = 0; i < 24; ++i) tall[i] = static_cast<uint8_t>(8 * i);
  vsdReduceBlock_U8_C(tall, 4, 4, 6, 0, 2, 0, 2, top, 2);
  EXPECT_EQ((0 + 8 + 32 + 40 + 2) >> 2, top[0]);
  EXPECT_EQ((8 + 16 + 40 + 48 + 2) >> 2, top[1]);
  EXPECT_EQ((72 + 2 * 136 + 200 + 4) >> 3, top[2]);
  EXPECT_EQ((88 + 2 * 152 + 216 + 4) >> 3, top[3]);
  // One coarse sample (1, 1) of a 5 x 6 fine plane 24 y + 3 x: not first, not last on
  // either axis (5 > 2 x 2 columns, 6 > 2 x 2 rows), so [1 2 1] both ways around fine
  // (2, 2), the plane's value there; only that coarse byte is written.
  uint8_t plane[30], one[16] = {};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 5; ++x) plane[y * 5 + x] = static_cast<uint8_t>(24 * y + 3 * x);
  vsdReduceBlock_U8_C(plane, 5, 5, 6, 1, 2, 1, 2, one, 4);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(i == 5 ? 24 * 2 + 3 * 2 : 0, one[i]) << i;
  uint8_t out[16];
  const uint8_t c[4] = {10, 20, 30, 41};
  vsdExpandBlock_U8_C(out, 4, 0, 4, 0, 4, c, 2, 2, 2);
  EXPECT_EQ(10, out[0]);
  EXPECT_EQ(15, out[1]);
  EXPECT_EQ(20, out[2]);
  EXPECT_EQ(20, out[3]);               // right coarse sample missing: the even neighbour
  EXPECT_EQ(20, out[4]);               // (10 + 30 + 1) >> 1
  EXPECT_EQ((10 + 20 + 30 + 41 + 2) >> 2, out[5]);
  EXPECT_EQ(out[8 + 1], out[12 + 1]);  // lower coarse row missing: a copy of the row above
}

// A fine block of 4 rows over 2 coarse rows: its odd last row has no lower coarse row,
// so analysis gives it the band row above and synthesis the rebuilt row above (a fifth
// buffer row below holds other bytes).
TEST(VsdPyramidKernels, OddLastRowWithoutALowerCoarseRowCopiesTheRowAbove) {
  const uint8_t coarse[4] = {40, 90, 140, 200};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "analysis" : "synthesis");
    uint8_t fine[5 * 4];
    for (int i = 0; i < 20; ++i) fine[i] = static_cast<uint8_t>(pass == 0 ? 30 + 11 * i : (i * 37) % 60);
    for (int x = 0; x < 4; ++x) fine[16 + x] = 0xEE;
    if (pass == 0) {
      vsdAnalysisBlock_U8_C(fine, 4, 0, 4, 0, 4, coarse, 2, 2, 2);
    } else {
      vsdSynthesisBlock_U8_C(fine, 4, 0, 4, 0, 4, coarse, 2, 2, 2);
    }
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(fine[8 + x], fine[12 + x]) << x;
      EXPECT_EQ(0xEE, fine[16 + x]) << x;
    }
    EXPECT_NE(0xEE, fine[12]);
  }
}

TEST(VsdPyramidKernels, SynthesisSaturatesAtBothEnds) {
  struct Case {
    int8_t band;
    uint8_t p;
    uint8_t want;
  } cases[] = {{-128, 0, 0}, {127, 200, 255}, {-5, 100, 95}};
  for (const Case& k : cases) {
    uint8_t fine[4] = {static_cast<uint8_t>(k.band), 0, 0, 0};
    const uint8_t coarse[4] = {k.p, k.p, k.p, k.p};
    vsdSynthesisBlock_U8_C(fine, 2, 0, 1, 0, 1, coarse, 2, 2, 2);
    EXPECT_EQ(k.want, fine[0]);
    fine[0] = static_cast<uint8_t>(k.band);
    vsdSynthesisBlock_U8_Arm(fine, 2, 0, 1, 0, 1, coarse, 2, 2, 2);
    EXPECT_EQ(k.want, fine[0]);
  }
}

}  // namespace
