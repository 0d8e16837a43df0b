#include "rt31_tonecurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Block {
  RT31BlockExt b = {};
  Block(int w, int h, int m) {
    const Rect e = {m, m, m, m};
    EXPECT_EQ(RT31BE_Init_Ex(nullptr, &b, RT31_TYPE_U8, &e, w, h), RT31_OK);
    auto* p = static_cast<uint8_t*>(b.block.pData);
    for (int i = 0; i < b.block.lPitch * b.block.lHeight; ++i) p[i] = static_cast<uint8_t>(i * 37 % 256);
  }
  ~Block() { RT31BE_Release(nullptr, &b); }
  uint8_t* data() { return static_cast<uint8_t*>(b.block.pData); }
  std::vector<uint8_t> Bytes() { return std::vector<uint8_t>(data(), data() + b.block.lPitch * b.block.lHeight); }
};

struct Mask {
  std::vector<uint8_t> px;
  ImgMask m = {};
  Mask(int w, int h, uint8_t v, Rect rc) : px(static_cast<size_t>(w) * h, v) {
    m = {px.data(), w, w, h, rc};
  }
};

// An 8 x 8 block under a full-area mask at scale 1, every sample blended with weight w;
// the last column and row of the mask are its edge: the corner cell is the one the
// edge passes leave out. Samples of 0 stay.
void ExpectBlendedBlock(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int pitch,
                        const uint8_t* T, int w, const char* what) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int d = before[y * pitch + x];
      const bool corner = x == 7 && y == 7;
      const int want = d == 0 || corner || w < 1 ? d : (d * (256 - w) + T[d] * w) >> 8;
      EXPECT_EQ(after[y * pitch + x], want) << what << " at " << x << "," << y;
    }
}

TEST(Rt31ToneCurve, CurveTableFillsGapsAndTail) {
  uint8_t T[257];
  T[256] = 0xC3;  // the table has 256 entries: the byte behind it stays
  ASSERT_EQ(RT31CurveLUT(nullptr, 0, 0, 128, 128, 255, 255, T), 0);
  for (int i = 0; i < 255; ++i) EXPECT_EQ(T[i], i);
  EXPECT_EQ(T[255], 254);
  EXPECT_EQ(T[256], 0xC3);
  EXPECT_EQ(RT31CurveLUT(nullptr, 0, 0, 128, 128, 255, 255, nullptr), RT31_ERR_PARAM);
  // The lifting curve stays monotonic and above the identity inside.
  ASSERT_EQ(RT31CurveLUT(nullptr, 0, 0, 100, 250, 250, 255, T), 0);
  for (int i = 1; i < 256; ++i) EXPECT_GE(T[i], T[i - 1]);
  EXPECT_GT(T[64], 64);
  // No memory for the marker table: -201 and the table untouched.
  uint8_t buf[64];
  MMemMgr small = MMemMgrCreate(buf, sizeof(buf));
  std::fill(T, T + 256, 9);
  EXPECT_EQ(RT31CurveLUT(small, 0, 0, 128, 128, 255, 255, T), RT31_ERR_NO_MEMORY);
  EXPECT_EQ(T[100], 9);
}

TEST(Rt31ToneCurve, BlackGivesItsTablesBackToThePool) {
  // Room for one 256-byte table only: -201 and the first table freed. Room for both
  // and the curve's marker table: 0, and the pool whole again (the 256-byte tables
  // are written within their blocks).
  struct Case {
    uint32_t bytes;
    int32_t result;
  };
  const Case cases[] = {{300 + 16, RT31_ERR_NO_MEMORY}, {2 * (256 + 8) + 1024 + 8 + 104 + 16, RT31_OK}};
  for (const Case& c : cases) {
    std::vector<uint64_t> buf(c.bytes / 8 + 1);
    MMemMgr pool = MMemMgrCreate(buf.data(), c.bytes);
    const uint32_t room = GetMaxAllocMemSize(pool);
    ASSERT_GE(room, 256u + 8 + 32);
    Block blk(16, 16, 4);
    Mask ones(8, 8, 255, {1, 1, 5, 5});
    EXPECT_EQ(RT31Flt_Block_Black(pool, &blk.b, &ones.m, 4, 256, &blk.b), c.result) << c.bytes;
    EXPECT_EQ(GetMaxAllocMemSize(pool), room) << c.bytes;
    void* all = MMemAlloc(pool, room);
    EXPECT_NE(all, nullptr) << c.bytes;
  }
}

TEST(Rt31ToneCurve, BlackWeightAtScaleOne) {
  // s = 1: N = 4096, w = (lStrength x 4096 x a) >> 20 for a uniform mask a.
  struct Case {
    int32_t strength, a;
  };
  for (const Case& c : {Case{19, 229}, Case{43, 125}, Case{256, 100}}) {
    Block blk(8, 8, 0);
    Mask m(8, 8, static_cast<uint8_t>(c.a), {0, 0, 8, 8});
    const auto before = blk.Bytes();
    ASSERT_EQ(RT31Flt_Block_Black(nullptr, &blk.b, &m.m, 1, c.strength, &blk.b), 0);
    uint8_t T0[256], T[256];
    RT31CurveLUT(nullptr, 0, 0, 200, 50, 255, 255, T0);
    for (int i = 0; i < 256; ++i) T[i] = static_cast<uint8_t>(std::min(255, std::max(0, ((360 * (T0[i] - 128)) >> 8) + 128)));
    const int w = (c.strength * 4096 * c.a) >> 20;
    const std::string what = "strength " + std::to_string(c.strength) + ", mask " + std::to_string(c.a);
    ExpectBlendedBlock(before, blk.Bytes(), blk.b.block.lPitch, T, w, what.c_str());
  }
}

TEST(Rt31ToneCurve, ZeroStrengthOrZeroMaskChangesNothing) {
  Block blk(16, 16, 4);
  Mask ones(8, 8, 255, {1, 1, 5, 5});
  Mask zeros(8, 8, 0, {1, 1, 5, 5});
  const auto before = blk.Bytes();
  EXPECT_EQ(RT31Flt_Block_White(nullptr, &blk.b, &ones.m, 4, 0, &blk.b), 0);
  EXPECT_EQ(RT31Flt_Block_Black(nullptr, &blk.b, &ones.m, 4, 0, &blk.b), 0);
  EXPECT_EQ(RT31Flt_Block_White(nullptr, &blk.b, &zeros.m, 4, 256, &blk.b), 0);
  EXPECT_EQ(RT31Flt_Block_Black(nullptr, &blk.b, &zeros.m, 4, 256, &blk.b), 0);
  EXPECT_EQ(blk.Bytes(), before);
}

TEST(Rt31ToneCurve, FullMaskAtScaleOneBlendsWithWeight255) {
  Block blk(8, 8, 0);
  Mask full(8, 8, 255, {0, 0, 8, 8});
  const auto before = blk.Bytes();
  ASSERT_EQ(RT31Flt_Block_White(nullptr, &blk.b, &full.m, 1, 256, &blk.b), 0);
  uint8_t T[256];
  RT31CurveLUT(nullptr, 0, 0, 100, 250, 250, 255, T);
  ExpectBlendedBlock(before, blk.Bytes(), blk.b.block.lPitch, T, 255, "white");
}

TEST(Rt31ToneCurve, ScaleThreeWeightsAndWindowLeftOfTheMask) {
  // s = 3: N = 455, a uniform cell of value a gives w = (455 x 9a) >> 12. The
  // block's left margin of 6 samples is 2 cells, the mask starts at cell 0, so
  // the window starts 2 cells (6 samples) into the buffer.
  Block blk(9, 9, 6);
  Mask m(5, 5, 100, {0, 0, 3, 3});
  const auto before = blk.Bytes();
  ASSERT_EQ(RT31Flt_Block_Black(nullptr, &blk.b, &m.m, 3, 256, &blk.b), 0);
  uint8_t T0[256], T[256];
  RT31CurveLUT(nullptr, 0, 0, 200, 50, 255, 255, T0);
  for (int i = 0; i < 256; ++i) T[i] = static_cast<uint8_t>(std::min(255, std::max(0, ((360 * (T0[i] - 128)) >> 8) + 128)));
  const int w = (256 * 455 * 9 * 100) >> 20;
  EXPECT_EQ(w, (455 * 9 * 100) >> 12);
  const auto after = blk.Bytes();
  const int pitch = blk.b.block.lPitch;
  for (int y = 0; y < blk.b.block.lHeight; ++y)
    for (int x = 0; x < blk.b.block.lWidth; ++x) {
      const int d = before[y * pitch + x];
      // Cells 0 .. 4 each way; the corner cell (4, 4) is left out by both edge
      // passes.
      const bool corner = x >= 18 && y >= 18;
      const bool inWindow = x >= 6 && y >= 6 && x < 6 + 15 && y < 6 + 15 && !corner;
      const int want = inWindow && d != 0 ? (d * (256 - w) + T[d] * w) >> 8 : d;
      EXPECT_EQ(after[y * pitch + x], want) << x << "," << y;
    }
}

TEST(Rt31ToneCurve, CellWeightsInterpolateTheFourMaskNeighbours) {
  // s = 2 over a mask whose values change along both axes; every sample checked
  // against the cell rules: interior cells blend a, b, c, e, the right edge only
  // vertically, the bottom edge only horizontally. The second case's window has a
  // single mask row above the mask's last one, processed with the row below it.
  struct Case {
    int bw, bh;
    Rect rc;
  };
  const Case cases[] = {{8, 6, {0, 0, 4, 3}}, {8, 2, {0, 0, 4, 1}}};
  uint8_t T[256];
  ASSERT_EQ(RT31CurveLUT(nullptr, 0, 0, 100, 250, 250, 255, T), 0);
  for (const Case& c : cases) {
    const int W = 4, H = 3, s = 2, N = 4096 / (s * s);
    Mask m(W, H, 0, c.rc);
    for (int r = 0; r < H; ++r)
      for (int q = 0; q < W; ++q) m.px[r * W + q] = static_cast<uint8_t>(10 + 35 * q + 50 * r);
    Block blk(c.bw, c.bh, 0);
    const auto before = blk.Bytes();
    ASSERT_EQ(RT31Flt_Block_White(nullptr, &blk.b, &m.m, s, 256, &blk.b), 0);
    const auto after = blk.Bytes();
    const int pitch = blk.b.block.lPitch;
    const int x1 = std::min(static_cast<int>(c.rc.right), W), y1 = std::min(static_cast<int>(c.rc.bottom), H);
    const int cols = x1, rows = y1, rowsUsed = y1 == H ? rows - 1 : rows;
    auto mv = [&](int i, int j) { return static_cast<int>(m.px[j * W + i]); };
    for (int y = 0; y < c.bh; ++y)
      for (int x = 0; x < c.bw; ++x) {
        const int i = x / s, j = y / s, u = x % s, v = y % s;
        int a = 0, b = 0, cc = 0, e = 0;
        bool done = true;
        if (i == cols - 1 && x1 == W && j < rowsUsed) {
          a = b = mv(i, j);
          cc = e = mv(i, j + 1);
        } else if (i < cols - 1 && j < rowsUsed) {
          a = mv(i, j), b = mv(i + 1, j), cc = mv(i, j + 1), e = mv(i + 1, j + 1);
        } else if (i < cols - 1 && j == rows - 1 && y1 == H) {
          a = cc = mv(i, j);
          b = e = mv(i + 1, j);
        } else {
          done = false;
        }
        const int B = a * (s - u) * (s - v) + b * u * (s - v) + cc * (s - u) * v + e * u * v;
        const int w = (N * B) >> 12;
        const int d = before[y * pitch + x];
        const int want = done && d != 0 && w >= 1 ? (d * (256 - w) + T[d] * w) >> 8 : d;
        EXPECT_EQ(after[y * pitch + x], want) << "block " << c.bw << "x" << c.bh << " at " << x << "," << y;
      }
  }
}

TEST(Rt31ToneCurve, CellsPastTheBufferAreNotWritten) {
  // A mask rectangle larger than the block: only samples inside the buffer move.
  RT31BlockExt b = {};
  ASSERT_EQ(RT31BE_Init_Ex(nullptr, &b, RT31_TYPE_U8, nullptr, 6, 6), RT31_OK);
  auto* p = static_cast<uint8_t*>(b.block.pData);
  for (int i = 0; i < b.block.lPitch * 6; ++i) p[i] = 100;
  Mask m(40, 40, 200, {0, 0, 20, 20});
  ASSERT_EQ(RT31Flt_Block_White(nullptr, &b, &m.m, 4, 256, &b), 0);
  EXPECT_NE(p[0], 100);
  RT31BE_Release(nullptr, &b);
}

}  // namespace
