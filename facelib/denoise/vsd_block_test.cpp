#include "vsd_block.h"

#include <gtest/gtest.h>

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

}  // namespace
