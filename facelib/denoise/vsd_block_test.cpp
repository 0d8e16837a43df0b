#include "vsd_block.h"

#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string Row(const std::vector<uint8_t>& b, int32_t pitch, int32_t y, int32_t w) {
  std::string s;
  for (int32_t x = 0; x < w; ++x) s += static_cast<char>(b[y * pitch + x]);
  return s;
}

TEST(VsdMirrorFill, ReflectsWithoutRepeatingTheEdgeAndFillsEveryBorderSample) {
  struct Case {
    const char* name;
    int32_t w, h;
    Rect valid;
    std::vector<std::string> rows;  // after the fill; '.' never survives
  } cases[] = {
      {"one reflection", 7, 1, {2, 0, 5, 1}, {"cbabcba"}},
      {"no left fill", 5, 1, {0, 0, 3, 1}, {"abcba"}},
      {"border wider than the valid area", 9, 1, {4, 0, 6, 1}, {"ababababa"}},
      {"single valid sample", 4, 3, {1, 1, 2, 2}, {"aaaa", "aaaa", "aaaa"}},
      {"rows above and below", 2, 5, {0, 2, 2, 4}, {"ab", "cd", "ab", "cd", "ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t pitch = 12;
    std::vector<uint8_t> buf(pitch * c.h, '.');
    char v = 'a';
    for (int32_t y = c.valid.top; y < c.valid.bottom; ++y)
      for (int32_t x = c.valid.left; x < c.valid.right; ++x) buf[y * pitch + x] = static_cast<uint8_t>(v++);
    vsdMirrorFill(buf.data(), c.w, c.h, pitch, VSD_TYPE_U8, c.valid);
    for (int32_t y = 0; y < c.h; ++y) EXPECT_EQ(c.rows[y], Row(buf, pitch, y, c.w)) << y;
    EXPECT_EQ('.', buf[c.w]) << "wrote past the buffer width";
  }
}

TEST(VsdMirrorFill, LeavesWiderSamplesAlone) {
  std::vector<uint8_t> buf(16, 7);
  buf[2] = 1;
  vsdMirrorFill(buf.data(), 4, 2, 4, VSD_TYPE_U16, {1, 0, 2, 1});
  EXPECT_EQ(7, buf[0]);
}

TEST(VsdBlock, RecordWithDataKeepsItsBufferAndPitch) {
  uint8_t shared[64];
  vsdB b = {shared, 0, 0, 0, 16};
  EXPECT_EQ(0, vsdB_Init(&b, VSD_TYPE_U8, 5, 3));
  EXPECT_EQ(shared, b.pData);
  EXPECT_EQ(16, b.lPitch);
  vsdB own = {};
  EXPECT_EQ(0, vsdB_Init(&own, VSD_TYPE_U8, 5, 3));
  EXPECT_EQ(8, own.lPitch);
  vsdB_Release(nullptr, &own);
  EXPECT_EQ(nullptr, own.pData);
}

TEST(VsdBlock, PoolExhaustionLeavesTheDataNull) {
  std::vector<uint8_t> heap(4096);
  MMemMgr mgr = MMemMgrCreate(heap.data(), static_cast<uint32_t>(heap.size()));
  vsdBE be = {};
  const Rect e = {8, 8, 8, 8};
  EXPECT_EQ(VSD_ERR_NO_MEMORY, vsdBE_Init_Ex(mgr, &be, VSD_TYPE_U8, &e, 200, 200));
  EXPECT_EQ(nullptr, be.b.pData);
  MMemMgrDestroy(mgr);
}

TEST(VsdBlock, LoadMirrorsOutsideTheImageAndStoresOnlyTheValidArea) {
  // A 6 x 4 image; a block at its top-left corner with 2-sample edges.
  std::vector<uint8_t> img(8 * 4);
  for (int32_t i = 0; i < 32; ++i) img[i] = static_cast<uint8_t>(i);
  vsdCB cb = {};
  const Rect e = {2, 2, 2, 2};
  ASSERT_EQ(0, vsdCB_Init(&cb, VSD_TYPE_U8, &e, {4, 2}, 6, 4));
  _vsdCB_UpdateBlock(&cb, 1, img.data(), 8, VSD_TYPE_U8, 1, 0);
  const vsdB& b = cb.e.b;
  auto at = [&](int32_t x, int32_t y) { return b.pData[(y + 2) * b.lPitch + x + 2]; };
  EXPECT_EQ(img[0], at(0, 0));
  EXPECT_EQ(img[1], at(-1, 0));        // column -1 mirrors column 1
  EXPECT_EQ(img[8 * 2 + 2], at(2, -2));  // row -2 mirrors row 2
  std::vector<uint8_t> out(img.size(), 0);
  _vsdCB_UpdateBlock(&cb, 0, out.data(), 8, VSD_TYPE_U8, 1, 0);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(x < 4 && y < 2 ? img[y * 8 + x] : 0, out[y * 8 + x]) << x << "," << y;
  vsdCB_Release(nullptr, &cb);
}

TEST(VsdBlockLoop, VisitsBlockOriginsRowByRowAndClipsTheLast) {
  std::vector<Point> seen;
  Point p = {0, 0};
  do {
    seen.push_back(p);
  } while (vsdLoopNext(&p, {4, 3}, {0, 0, 10, 5}));
  const std::vector<std::pair<int, int>> want = {{0, 0}, {4, 0}, {8, 0}, {0, 3}, {4, 3}, {8, 3}};
  ASSERT_EQ(want.size(), seen.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i].first, seen[i].x);
    EXPECT_EQ(want[i].second, seen[i].y);
  }
}

TEST(VsdBlockLoop, EveryBlockEqualsAFullReloadWithMirrorFill) {
  std::mt19937 rng(5);
  const int32_t W = 23, H = 17;
  std::vector<uint8_t> img(W * H);
  for (auto& v : img) v = static_cast<uint8_t>(rng());
  vsdCL cl = {};
  const vsdSize step = {8, 6};
  const Rect inner = {2, 2, 2, 2}, outer = {4, 4, 4, 4};
  ASSERT_EQ(0, vsdCL_Create(nullptr, &cl, &step, nullptr, &inner, &outer, VSD_TYPE_U8, W, H));
  int blocks = 0;
  do {
    vsdCL_UpdateBlock(&cl, 1, img.data(), W, VSD_TYPE_U8, 1, 0);
    vsdCB ref = {};
    const Rect e = {cl.cb.e.lLeft, cl.cb.e.lTop, cl.cb.e.lRight, cl.cb.e.lBottom};
    ASSERT_EQ(0, vsdCB_Init(&ref, VSD_TYPE_U8, &e,
                            {cl.cb.e.b.lWidth - e.left - e.right, cl.cb.e.b.lHeight - e.top - e.bottom},
                            W, H));
    ref.x = cl.cb.x;
    ref.y = cl.cb.y;
    vsdCB_LoadBlock(&ref, img.data(), W, VSD_TYPE_U8, 1, 0);
    for (int32_t y = 0; y < ref.e.b.lHeight; ++y)
      for (int32_t x = 0; x < ref.e.b.lWidth; ++x)
        ASSERT_EQ(ref.e.b.pData[y * ref.e.b.lPitch + x], cl.cb.e.b.pData[y * cl.cb.e.b.lPitch + x])
            << "block " << blocks << " at " << x << "," << y;
    vsdCB_Release(nullptr, &ref);
    ++blocks;
  } while (vsdCL_LoopNext(&cl));
  EXPECT_EQ(9, blocks);
  vsdCL_Release(nullptr, &cl);
}

TEST(VsdBlock, AFourGibibyteBufferIsRefused) {
  // 65536 x 65536 one-byte samples: exactly 2^32 bytes, one more than a 32-bit size holds.
  vsdB big = {};
  EXPECT_EQ(VSD_ERR_NO_MEMORY, vsdB_Init(&big, VSD_TYPE_U8, 65536, 65536));
  EXPECT_EQ(nullptr, big.pData);
  vsdB_Release(nullptr, &big);
}

TEST(VsdMirrorFill, BorderedBlockFillsAroundItsInnerArea) {
  // Edges left 2, top 1, right 1, bottom 2 around a 3 x 2 inner area.
  vsdBE be = {};
  const Rect e = {2, 1, 1, 2};
  ASSERT_EQ(0, vsdBE_Init(&be, VSD_TYPE_U8, &e, 3, 2));
  ASSERT_EQ(6, be.b.lWidth);
  ASSERT_EQ(5, be.b.lHeight);
  for (int32_t y = 0; y < 5; ++y) memset(be.b.pData + y * be.b.lPitch, '.', 6);
  const char* inner[2] = {"abc", "def"};
  for (int32_t y = 0; y < 2; ++y) memcpy(be.b.pData + (y + 1) * be.b.lPitch + 2, inner[y], 3);
  vsdBE_MirrorFill(&be);
  // Columns 0, 1 mirror 4, 3 and column 5 mirrors 3; rows 0, 3, 4 mirror 2, 1, 2.
  const std::vector<std::string> want = {"fedefe", "cbabcb", "fedefe", "cbabcb", "fedefe"};
  std::vector<uint8_t> copy(be.b.pData, be.b.pData + 5 * be.b.lPitch);
  for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(want[y], Row(copy, be.b.lPitch, y, 6)) << y;
  vsdBE_Release(nullptr, &be);
}

TEST(VsdBlock, StoreStopsAtTheImagesRightAndBottomEdges) {
  // A 6 x 4 image inside a buffer of 8 x 6: whatever lies past the image stays.
  struct Case {
    int32_t x, y, cols, rows;  // where the block lies and how much of it is inside
  } cases[] = {{2, 2, 4, 2}, {4, 1, 2, 3}, {0, 0, 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    vsdCB cb = {};
    ASSERT_EQ(0, vsdCB_Init(&cb, VSD_TYPE_U8, nullptr, {4, 4}, 6, 4));
    cb.x = c.x;
    cb.y = c.y;
    memset(cb.e.b.pData, 9, static_cast<size_t>(cb.e.b.lPitch) * 4);
    std::vector<uint8_t> img(8 * 6, 0);
    vsdCB_UpdateValid(&cb, 0, img.data(), 8, VSD_TYPE_U8, 1, 0);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const bool inside = x >= c.x && x < c.x + c.cols && y >= c.y && y < c.y + c.rows;
        EXPECT_EQ(inside ? 9 : 0, img[y * 8 + x]) << x << "," << y;
      }
    vsdCB_Release(nullptr, &cb);
  }
}

TEST(VsdBlockLoop, DefaultAreaIsTheWholeImageAndNoOuterEdgeMeansNoCarryOver) {
  vsdCL cl = {};
  const vsdSize step = {8, 6};
  const Rect inner = {2, 2, 2, 2};
  ASSERT_EQ(0, vsdCL_Create(nullptr, &cl, &step, nullptr, &inner, nullptr, VSD_TYPE_U8, 23, 17));
  EXPECT_EQ(0, cl.area.left);
  EXPECT_EQ(0, cl.area.top);
  EXPECT_EQ(23, cl.area.right);
  EXPECT_EQ(17, cl.area.bottom);
  EXPECT_EQ(0, cl.cb.x);
  EXPECT_EQ(0, cl.cb.y);
  EXPECT_EQ(nullptr, cl.lt.pCol);
  EXPECT_EQ(nullptr, cl.lt.pRow);
  // The carry-over buffers need both records.
  vsdLT lt = {};
  EXPECT_EQ(VSD_ERR_PLANE, vsdLT_Create(nullptr, nullptr, &cl));
  EXPECT_EQ(VSD_ERR_PLANE, vsdLT_Create(nullptr, &lt, nullptr));
  ASSERT_NE(nullptr, cl.cb.e.b.pData);
  vsdCL_Release(nullptr, &cl);
  EXPECT_EQ(nullptr, cl.cb.e.b.pData);
}

// The carry-over buffers: the column buffer takes the block's right columns (as many as
// the outer left and right edges together), the row buffer its bottom rows (outer top and
// bottom together) at the block's column within the row of the whole area, and saving
// puts them back into the block's left columns and top rows.
TEST(VsdBlockLoop, CarryOverTakesTheRightColumnsAndBottomRowsAndGivesThemBack) {
  struct Case {
    const char* name;
    Rect outer;
    int nexts;      // blocks stepped over before the check
    int32_t start;  // the block buffer's column 0 within the row buffer
    int32_t cols, rows, width;
    int32_t row_pitch;
    int32_t left_edge;  // the block's outer edge on the left
    Rect area = {6, 0, 14, 6};
    vsdSize step = {4, 3};
  } cases[] = {
      // Area {6, 0, 14, 6}: buffer rows of 8 + 2 + 1 samples, rounded to 12.
      {"first block", {2, 1, 1, 1}, 0, 0, 3, 2, 7, 12, 2},
      {"second block", {2, 1, 1, 1}, 1, 6, 3, 2, 5, 12, 0},
      {"one carried column, no rows", {1, 0, 0, 0}, 0, 0, 1, 0, 0, 12, 1},
      // Area {6, 0, 11, 6} in steps of 8: rows of 5 + 2 + 1 = 8 samples, and a first block
      // (cut to the area) of 5 + 2 + 1 columns that spans the whole row buffer.
      {"first block as wide as the row buffer", {2, 1, 1, 1}, 0, 0, 3, 2, 8, 8, 2, {6, 0, 11, 6}, {8, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vsdCL cl = {};
    const vsdSize step = c.step;
    const Rect area = c.area, inner = {0, 0, 0, 0};
    ASSERT_EQ(0, vsdCL_Create(nullptr, &cl, &step, &area, &inner, &c.outer, VSD_TYPE_U8, 20, 6));
    for (int i = 0; i < c.nexts; ++i) ASSERT_EQ(1, vsdCL_LoopNext(&cl));
    EXPECT_EQ(c.left_edge, cl.cb.e.lLeft);
    ASSERT_NE(nullptr, cl.lt.pCol);
    EXPECT_EQ(c.row_pitch, cl.lt.lRowPitch);
    if (c.rows > 0) {
      ASSERT_NE(nullptr, cl.lt.pRow);
    }
    vsdB& b = cl.cb.e.b;
    auto at = [&](int32_t x, int32_t y) -> uint8_t& { return b.pData[y * b.lPitch + x]; };
    std::vector<uint8_t> old(static_cast<size_t>(b.lWidth * b.lHeight));
    for (int32_t y = 0; y < b.lHeight; ++y)
      for (int32_t x = 0; x < b.lWidth; ++x) old[y * b.lWidth + x] = at(x, y) = static_cast<uint8_t>(1 + 16 * y + x);
    auto was = [&](int32_t x, int32_t y) { return old[y * b.lWidth + x]; };
    if (c.rows > 0) memset(cl.lt.pRow, 0, static_cast<size_t>(cl.lt.lRowPitch * c.rows));
    vsdLT_LoadFromBlockRB(&cl);
    for (int32_t y = 0; y < b.lHeight; ++y)
      for (int32_t k = 0; k < c.cols; ++k)
        EXPECT_EQ(was(b.lWidth - c.cols + k, y), cl.lt.pCol[y * cl.lt.lColPitch + k]) << "col " << k << "," << y;
    for (int32_t r = 0; r < c.rows; ++r)
      for (int32_t x = 0; x < cl.lt.lRowPitch; ++x) {
        const bool in = x >= c.start && x < c.start + c.width;
        EXPECT_EQ(in ? was(x - c.start, b.lHeight - c.rows + r) : 0, cl.lt.pRow[r * cl.lt.lRowPitch + x])
            << "row " << r << " at " << x;
      }
    // What saving leaves in a block whose samples were fill(x).
    auto saved = [&](int32_t x, int32_t y, uint8_t fill) {
      uint8_t want = fill;
      if (x < c.cols) want = was(b.lWidth - c.cols + x, y);
      if (y < c.rows && x < c.width) want = was(x, b.lHeight - c.rows + y);
      return want;
    };
    for (int32_t y = 0; y < b.lHeight; ++y) memset(&at(0, y), 0, static_cast<size_t>(b.lWidth));
    vsdLT_SaveToBlock(&cl);
    for (int32_t y = 0; y < b.lHeight; ++y)
      for (int32_t x = 0; x < b.lWidth; ++x) EXPECT_EQ(saved(x, y, 0), at(x, y)) << "saved " << x << "," << y;
    // One loop step saves what was carried, then carries the block's new right columns.
    for (int32_t y = 0; y < b.lHeight; ++y)
      for (int32_t x = 0; x < b.lWidth; ++x) at(x, y) = static_cast<uint8_t>(200 + x);
    vsdCL_UpdateBlockLoop(&cl);
    for (int32_t y = 0; y < b.lHeight; ++y)
      for (int32_t x = 0; x < b.lWidth; ++x) {
        const uint8_t want = saved(x, y, static_cast<uint8_t>(200 + x));
        EXPECT_EQ(want, at(x, y)) << "loop step " << x << "," << y;
        if (x >= b.lWidth - c.cols) {
          EXPECT_EQ(want, cl.lt.pCol[y * cl.lt.lColPitch + x - (b.lWidth - c.cols)]) << "carried " << x << "," << y;
        }
      }
    vsdCL_Release(nullptr, &cl);
  }
}

TEST(VsdMirrorFill, EmptyValidAreaLeavesTheBufferAlone) {
  const Rect empties[] = {{3, 0, 3, 2}, {0, 1, 5, 1}, {4, 0, 2, 2}};
  for (const Rect& valid : empties) {
    std::vector<uint8_t> buf(8 * 2);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i + 1);
    const std::vector<uint8_t> before = buf;
    vsdMirrorFill(buf.data(), 5, 2, 8, VSD_TYPE_U8, valid);
    EXPECT_EQ(before, buf) << valid.left << "," << valid.top << "," << valid.right << "," << valid.bottom;
  }
}

TEST(VsdBlock, InterleavedChannelLoadsAndStoresEverySecondSample) {
  // Four pixels of two samples a row, three rows; the block takes sample 1 of the
  // 2 x 2 pixels from (1, 1).
  std::vector<uint8_t> img(8 * 3);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(100 + i);
  vsdCB cb = {};
  ASSERT_EQ(0, vsdCB_Init(&cb, VSD_TYPE_U8, nullptr, {2, 2}, 4, 3));
  cb.x = 1;
  cb.y = 1;
  _vsdCB_UpdateBlock(&cb, 1, img.data(), 8, VSD_TYPE_U8, 2, 1);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x)
      EXPECT_EQ(img[(1 + y) * 8 + (1 + x) * 2 + 1], cb.e.b.pData[y * cb.e.b.lPitch + x]) << x << "," << y;
  std::vector<uint8_t> out(img.size(), 0);
  _vsdCB_UpdateBlock(&cb, 0, out.data(), 8, VSD_TYPE_U8, 2, 1);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t i = 0; i < 8; ++i) {
      const bool ours = y >= 1 && (i == 3 || i == 5);
      EXPECT_EQ(ours ? img[y * 8 + i] : 0, out[y * 8 + i]) << i << "," << y;
    }
  vsdCB_Release(nullptr, &cb);
}

TEST(VsdBlockLoop, CarriedPartCornersOfTheFirstAndLastBlocks) {
  // 23 x 17 in blocks of 8 x 6 with inner edges 2 and outer edges 4. The first block's
  // buffer has edges 2 (left, top) and 4 (right, bottom): the part shared with the next
  // blocks starts 2 samples before the block's own end (buffer 8 - 2 + 2), and runs to
  // the buffer's end. The last block {16, 12, 23, 17} has edges 2 all round: its valid
  // part ends at the image, buffer column 23 - 14 and row 17 - 10.
  vsdCL cl = {};
  const vsdSize step = {8, 6};
  const Rect inner = {2, 2, 2, 2}, outer = {4, 4, 4, 4};
  ASSERT_EQ(0, vsdCL_Create(nullptr, &cl, &step, nullptr, &inner, &outer, VSD_TYPE_U8, 23, 17));
  Point lt, rb;
  vsdCL_GetLoopLT(&lt, &cl);
  vsdCL_GetLoopRB(&rb, &cl);
  EXPECT_EQ(8, lt.x);
  EXPECT_EQ(6, lt.y);
  EXPECT_EQ(14, rb.x);
  EXPECT_EQ(12, rb.y);
  while (vsdCL_LoopNext(&cl)) {
  }
  ASSERT_EQ(16, cl.cb.x);
  ASSERT_EQ(12, cl.cb.y);
  vsdCL_GetLoopLT(&lt, &cl);
  vsdCL_GetLoopRB(&rb, &cl);
  EXPECT_EQ(7, lt.x);
  EXPECT_EQ(5, lt.y);
  EXPECT_EQ(9, rb.x);
  EXPECT_EQ(7, rb.y);
  vsdCL_Release(nullptr, &cl);
}

}  // namespace
