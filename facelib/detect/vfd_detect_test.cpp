// Helpers of the multi-scale scan: the smallest factor after a face, the position
// lists over the coverage mask, the found-face test and the found faces as
// rectangles of the current image.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vfd_engine.h"

namespace {

constexpr double kStartFmin = 1.0 - 1.0 / 8388608.0;

TEST(ScanHelpers, WidestFaceRaisesTheSmallestFactor) {
  FDRect rects[3] = {{0, 0, 39, 39}, {10, 10, 109, 109}, {0, 0, 79, 79}};
  int32_t found[3] = {1, 1, 1}, confirmed[3] = {}, codes[3] = {};
  FDFaceList list{3, rects, found, confirmed, codes};
  FDEngine e{};
  e.fmin = kStartFmin;
  UpdateMaxFaceFactor(&e, &list);
  // A face 100 pixels wide: fmin = 100 x 0.4 x 0.05 = 2.
  EXPECT_EQ(e.widest, 100);
  EXPECT_EQ(e.fmin, 2.0);
  // A narrower face than the widest changes nothing; a wider one raises fmin to
  // 120 x 0.02 in single precision.
  rects[0] = {0, 0, 119, 119};
  UpdateMaxFaceFactor(&e, &list);
  EXPECT_EQ(e.widest, 120);
  EXPECT_EQ(e.fmin, (double)(float)(120 * 0.4 * 0.05));
  // A face of the widest width is not new; a wider face whose factor is below
  // fmin only widens.
  e.fmin = 1.0;
  e.widest = 120;
  UpdateMaxFaceFactor(&e, &list);
  EXPECT_EQ(e.fmin, 1.0);
  e.fmin = 5.0;
  rects[2] = {0, 0, 129, 129};
  UpdateMaxFaceFactor(&e, &list);
  EXPECT_EQ(e.widest, 130);
  EXPECT_EQ(e.fmin, 5.0);
  // Only the first `count` faces are read.
  list.count = 1;
  rects[2] = {0, 0, 399, 399};
  UpdateMaxFaceFactor(&e, &list);
  EXPECT_EQ(e.widest, 130);
}

// An engine with a mask of values 0, 1 and 2 (only 1 lists a position).
struct ListEngine {
  FDEngine e{};
  std::vector<uint8_t> mask_px;
  VfImage mask{};
  std::vector<VfWindowRecord> list;
  ListEngine(int W0, int H0, double f, int Q, int cur_w, int cur_h, int cap)
      : mask_px((size_t)(W0 / 2) * (H0 / 2)), list((size_t)cap + 8, VfWindowRecord{-7, -7}) {
    for (size_t i = 0; i < mask_px.size(); i++) mask_px[i] = (uint8_t)((i * 7 + i / 13) % 3);
    mask = {VF_IMAGE_TAG, W0 / 2, H0 / 2, VF_DEPTH_8U, 1, W0 / 2, mask_px.data()};
    e.mask = &mask;
    e.W0 = W0;
    e.H0 = H0;
    e.f = f;
    e.Q = Q;
    e.cur_w = cur_w;
    e.cur_h = cur_h;
    e.list_capacity = cap;
  }
  int At(int row, int col) const {
    if (row < 0 || col < 0 || row >= mask.height || col >= mask.width) return 0;
    return mask_px[(size_t)row * mask.width + col];
  }
};

TEST(ScanHelpers, PositionListOfAnUnpaddedImage) {
  // 120 x 100 working image at f = 1.2 (Q = 1229): 100 x 83, not padded.
  const int Q = 1229, w = 100, h = 83;
  ListEngine le(120, 100, 1.2, Q, w, h, 4000);
  const int last_row = (h - 20) * 1024, last_col = (w - 20) * 1024;
  for (int step : {1024, 1536}) {
    SCOPED_TRACE(step);
    std::fill(le.list.begin(), le.list.end(), VfWindowRecord{-7, -7});
    int32_t count = -1;
    FDBuildPositionList(&le.e, le.list.data(), &count, last_row, step, last_col);
    std::vector<int32_t> want;
    for (int j = 0; j <= last_row / step; j++) {
      const int y = (512 + j * step) >> 10;
      for (int i = 0; i <= last_col / step; i++) {
        const int x = (512 + i * step) >> 10;
        if (le.At((Q * (y + 10)) >> 11, ((Q * x) >> 11) + ((5 * Q) >> 10)) == 1) want.push_back(x + (y << 10));
      }
    }
    ASSERT_EQ(count, (int)want.size());
    ASSERT_GT(count, 100);
    for (int n = 0; n < count; n++) EXPECT_EQ(le.list[n].position, want[n]) << n;
    EXPECT_EQ(le.list[count].position, -7);
    // At the capacity the list stops.
    le.e.list_capacity = 25;
    FDBuildPositionList(&le.e, le.list.data(), &count, last_row, step, last_col);
    EXPECT_EQ(count, 25);
    for (int n = 0; n < 25; n++) EXPECT_EQ(le.list[n].position, want[n]) << n;
    le.e.list_capacity = 4000;
  }
  // A negative last row or column lists nothing.
  int32_t count = -1;
  FDBuildPositionList(&le.e, le.list.data(), &count, -1024, 1024, last_col);
  EXPECT_EQ(count, 0);
  count = -1;
  FDBuildPositionList(&le.e, le.list.data(), &count, last_row, 1024, -1);
  EXPECT_EQ(count, 0);
  // Last row and column 0 list the one position (0, 0) when its mask byte is 1.
  count = -1;
  FDBuildPositionList(&le.e, le.list.data(), &count, 0, 1024, 0);
  EXPECT_EQ(count, le.At((Q * 10) >> 11, (5 * Q) >> 10) == 1 ? 1 : 0);
}

TEST(ScanHelpers, PositionListOfAPaddedImage) {
  // 44 x 40 working image at f = 1.728 (Q = 1769): trunc(40 / 1.728) = 23 <= 24, padded
  // by 6 on every side: 25 + 12 x 23 + 12.
  const int Q = 1769, w = 37, h = 35;
  ListEngine le(44, 40, 1.728, Q, w, h, 4000);
  // Bounds past the padding, so that the padded image's own ends stop the scan.
  int32_t count = -1;
  FDBuildPositionList(&le.e, le.list.data(), &count, (h - 10) * 1024, 1024, (w - 10) * 1024);
  std::vector<int32_t> want;
  for (int y = 0; y <= h - 10 && y + 10 < h - 6; y++)
    for (int x = 0; x <= w - 10 && x + 10 < w - 6; x++)
      if (le.At((Q * (y + 4)) >> 11, (Q * (x + 4)) >> 11) == 1) want.push_back(x + (y << 10));
  ASSERT_EQ(count, (int)want.size());
  ASSERT_GT(count, 20);
  for (int n = 0; n < count; n++) EXPECT_EQ(le.list[n].position, want[n]) << n;
  // The highest row listed is 18 (18 + 10 < 29), the widest column 20 (20 + 10 < 31).
  int top_row = 0, top_col = 0;
  for (int n = 0; n < count; n++) {
    top_row = std::max(top_row, want[n] >> 10);
    top_col = std::max(top_col, want[n] & 1023);
  }
  EXPECT_LE(top_row, 18);
  EXPECT_LE(top_col, 20);
  EXPECT_GE(top_row, 17);
  EXPECT_GE(top_col, 19);
  // The same sizes unpadded (W0 / f above 24 on both sides) read the mask elsewhere.
  ListEngine un(44, 40, 1.5, 1536, w, h, 4000);
  FDBuildPositionList(&un.e, un.list.data(), &count, (h - 20) * 1024, 1024, (w - 20) * 1024);
  int listed = 0;
  for (int y = 0; y <= h - 20; y++)
    for (int x = 0; x <= w - 20; x++)
      listed += un.At((1536 * (y + 10)) >> 11, ((1536 * x) >> 11) + ((5 * 1536) >> 10)) == 1;
  EXPECT_EQ(count, listed);
}

TEST(ScanHelpers, FoundFaceHoldsWindowCentresStrictlyInside) {
  VfMemStorage* st = fpvf_vfCreateMemStorage(0, nullptr);
  VfSeq* found = fpvf_vfCreateSeq(0, 56, sizeof(FDCandidate), st, nullptr);
  const FDCandidate a = {0, 0, 10, 20, 30, 40, 1};  // x 10 .. 40, y 20 .. 60
  fpvf_vfSeqPush(found, &a, nullptr);
  struct Case {
    int cx, cy, inside;
  } cases[] = {{11, 21, 1}, {10, 30, 0}, {39, 59, 1}, {40, 30, 0}, {25, 20, 0},
               {25, 60, 0}, {25, 21, 1}, {25, 59, 1}, {100, 100, 0}};
  for (const Case& c : cases) {
    const uint32_t position = (uint32_t)(c.cx - 10) + ((uint32_t)(c.cy - 10) << 10);
    EXPECT_EQ(FDInsideFoundFace(found, position), c.inside) << c.cx << "," << c.cy;
  }
  // A second face is searched as well; an empty sequence holds nothing.
  const FDCandidate b = {0, 0, 200, 100, 20, 20, 1};
  fpvf_vfSeqPush(found, &b, nullptr);
  EXPECT_EQ(FDInsideFoundFace(found, (uint32_t)(205 - 10) + ((uint32_t)(105 - 10) << 10)), 1);
  fpvf_vfClearSeq(found);
  EXPECT_EQ(FDInsideFoundFace(found, (uint32_t)(11 - 10) + ((uint32_t)(21 - 10) << 10)), 0);
  fpvf_vfReleaseMemStorage(&st, nullptr);
}

TEST(ScanHelpers, FoundFacesAsRectanglesOfTheCurrentImage) {
  VfMemStorage* st = fpvf_vfCreateMemStorage(0, nullptr);
  VfSeq* out = fpvf_vfCreateSeq(0, 56, sizeof(FDCandidate), st, nullptr);
  const FDCandidate junk = {9, 9, 9, 9, 9, 9, 9};
  fpvf_vfSeqPush(out, &junk, nullptr);
  FDRect rects[3] = {{100, 50, 199, 169}, {7, 7, 30, 30}, {301, 33, 340, 72}};
  int32_t found[3] = {1, 0, 2}, confirmed[3] = {}, codes[3] = {15, 31, 36};
  FDFaceList list{3, rects, found, confirmed, codes};
  FDEngine e{};
  FDFaceListToSeq(nullptr, &list, out, 1.5f, &e);  // k = trunc(1024 / 1.5) = 682
  ASSERT_EQ(out->total, 2);
  const FDCandidate* a = FDCand(out, 0);
  const FDCandidate* b = FDCand(out, 1);
  EXPECT_EQ(a->score, 0);
  EXPECT_EQ(a->code, 15);
  EXPECT_EQ(a->x, (100 * 682) >> 10);
  EXPECT_EQ(a->y, (50 * 682) >> 10);
  EXPECT_EQ(a->width, (100 * 682) >> 10);
  EXPECT_EQ(a->height, (120 * 682) >> 10);
  EXPECT_EQ(a->neighbours, 1);
  EXPECT_EQ(b->code, 36);
  EXPECT_EQ(b->x, (301 * 682) >> 10);
  EXPECT_EQ(b->y, (33 * 682) >> 10);
  EXPECT_EQ(b->width, (40 * 682) >> 10);
  EXPECT_EQ(e.out_of_memory, 0);
  // Factor 1 keeps the rectangles.
  FDFaceListToSeq(nullptr, &list, out, 1.0f, &e);
  ASSERT_EQ(out->total, 2);
  EXPECT_EQ(FDCand(out, 0)->x, 100);
  EXPECT_EQ(FDCand(out, 0)->height, 120);
  fpvf_vfReleaseMemStorage(&st, nullptr);
}

}  // namespace
