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

// Grouping of one slot's candidates (slot 1: view codes 15 .. 20). Classes of
// similar rectangles: {A, B, H, C} (H's code 14 lies outside and is left over),
// {D, E}, {F}, {G} (code 21, outside), {I} (slot 3). Means are rounded half up,
// the class code is the first member's unless that is 15 or 16 (then 15 stays),
// else the latest member's; the score is the members' maximum, negative ones too.
TEST(ScanHelpers, GroupsOfOneSlotsCandidates) {
  VfMemStorage* st = fpvf_vfCreateMemStorage(0, nullptr);
  VfSeq* cand = fpvf_vfCreateSeq(0, 56, sizeof(FDCandidate), st, nullptr);
  VfSeq* groups = fpvf_vfCreateSeq(0, 56, sizeof(FDCandidate), st, nullptr);
  VfSeq* left = fpvf_vfCreateSeq(0, 56, sizeof(FDCandidate), st, nullptr);
  FDEngine e{};
  const FDCandidate A{5, 16, 100, 100, 40, 0, 1}, B{9, 17, 104, 98, 44, 0, 1}, H{50, 14, 101, 100, 40, 3, 1},
      D{-4, 18, 200, 50, 30, 0, 1}, C{3, 15, 103, 101, 41, 0, 1}, F{7, 20, 10, 300, 25, 99, 1},
      G{1, 21, 400, 400, 30, 5, 1}, E{-6, 19, 201, 51, 31, 0, 1}, I{2, 33, 600, 10, 30, 7, 1};
  for (const FDCandidate& c : {A, B, H, D, C, F, G, E, I}) fpvf_vfSeqPush(cand, &c, nullptr);
  fpvf_vfSeqPush(groups, &I, nullptr);  // groups are added to, not replaced
  int32_t r = 1;
  FDGroupRotationCandidates(nullptr, cand, groups, &r, &left, &e);
  auto same = [](const FDCandidate* got, const FDCandidate& want) {
    return got->score == want.score && got->code == want.code && got->x == want.x && got->y == want.y &&
           got->width == want.width && got->height == want.height && got->neighbours == want.neighbours;
  };
  ASSERT_EQ(groups->total, 3);
  // A B C: x (3 + 2 x 307) / 6 = 102, y (3 + 2 x 299) / 6 = 100, side (3 + 2 x 125) / 6 = 42.
  EXPECT_TRUE(same(FDCand(groups, 1), FDCandidate{9, 15, 102, 100, 42, 42, 3}));
  // D E: x 200.5 and y 50.5 round up, side 30.5 too; score -4, code 19.
  EXPECT_TRUE(same(FDCand(groups, 2), FDCandidate{-4, 19, 201, 51, 31, 31, 2}));
  // The single F comes back with its height set to its side, then the leftovers
  // in their order, unchanged.
  ASSERT_EQ(cand->total, 4);
  EXPECT_TRUE(same(FDCand(cand, 0), FDCandidate{7, 20, 10, 300, 25, 25, 1}));
  EXPECT_TRUE(same(FDCand(cand, 1), H));
  EXPECT_TRUE(same(FDCand(cand, 2), G));
  EXPECT_TRUE(same(FDCand(cand, 3), I));
  ASSERT_EQ(left->total, 3);
  EXPECT_EQ(e.out_of_memory, 0);

  // Slot 2 (codes 31 .. 36): a small-frontal code 32 counts as 31, and a 31 taken
  // first stays whatever follows; codes 30 and 37 lie outside.
  fpvf_vfClearSeq(cand);
  fpvf_vfClearSeq(groups);
  const FDCandidate J{1, 32, 50, 50, 40, 0, 1}, K{2, 36, 52, 50, 40, 0, 1}, L{0, 30, 51, 51, 40, 0, 1},
      M{3, 37, 53, 52, 40, 0, 1}, N{4, 36, 300, 300, 20, 0, 1}, O{6, 31, 302, 301, 21, 0, 1};
  for (const FDCandidate& c : {J, K, L, M, N, O}) fpvf_vfSeqPush(cand, &c, nullptr);
  r = 2;
  FDGroupRotationCandidates(nullptr, cand, groups, &r, &left, &e);
  ASSERT_EQ(groups->total, 2);
  EXPECT_TRUE(same(FDCand(groups, 0), FDCandidate{2, 31, 51, 50, 40, 40, 2}));
  EXPECT_TRUE(same(FDCand(groups, 1), FDCandidate{6, 31, 301, 301, 21, 21, 2}));
  ASSERT_EQ(cand->total, 2);
  EXPECT_TRUE(same(FDCand(cand, 0), L));
  EXPECT_TRUE(same(FDCand(cand, 1), M));

  // One candidate: in range it comes back as a single with its height set to its
  // side; out of range (listed first, so that nothing else reads as it) it is left
  // over as it was.
  fpvf_vfClearSeq(groups);
  for (const FDCandidate& one : {FDCandidate{4, 33, 60, 70, 30, 9, 1}, FDCandidate{4, 30, 60, 70, 30, 9, 1}}) {
    fpvf_vfClearSeq(cand);
    fpvf_vfSeqPush(cand, &one, nullptr);
    FDGroupRotationCandidates(nullptr, cand, groups, &r, &left, &e);
    ASSERT_EQ(cand->total, 1);
    EXPECT_EQ(groups->total, 0);
    EXPECT_EQ(left->total, one.code == 30 ? 1 : 0);
    EXPECT_EQ(FDCand(cand, 0)->height, one.code == 30 ? 9 : 30);
    EXPECT_EQ(FDCand(cand, 0)->code, one.code);
  }
  // A leftover listed first and a group behind it: the leftover once.
  fpvf_vfClearSeq(cand);
  for (const FDCandidate& c : {L, J, K}) fpvf_vfSeqPush(cand, &c, nullptr);
  FDGroupRotationCandidates(nullptr, cand, groups, &r, &left, &e);
  ASSERT_EQ(cand->total, 1);
  EXPECT_TRUE(same(FDCand(cand, 0), L));
  EXPECT_EQ(left->total, 1);
  ASSERT_EQ(groups->total, 1);
  EXPECT_EQ(FDCand(groups, 0)->neighbours, 2);

  // No candidate: the leftovers are still emptied and nothing is grouped.
  fpvf_vfClearSeq(groups);
  fpvf_vfSeqPush(groups, &I, nullptr);
  fpvf_vfClearSeq(cand);
  FDGroupRotationCandidates(nullptr, cand, groups, &r, &left, &e);
  EXPECT_EQ(left->total, 0);
  EXPECT_EQ(groups->total, 1);
  EXPECT_EQ(cand->total, 0);
  fpvf_vfReleaseMemStorage(&st, nullptr);
}

// Clearing the coverage mask under a square (x, y, side) of working pixels: from
// (max(x >> 1, 0), max(y >> 1, 0)), e = side >> 1 columns and e - 1 rows, e cut
// first at the right edge, then at the bottom edge (to size - 1 - start).
TEST(ScanHelpers, ClearingTheMaskUnderASquare) {
  const int mw = 20, mh = 16, pitch = 24;
  struct Case {
    int x, y, side;
    int c0, r0, cols, rows;  // cleared block
  } cases[] = {
      {4, 6, 10, 2, 3, 5, 4},     // inside: e = 5
      {-3, -5, 8, 0, 0, 4, 3},    // negative corner starts at 0
      {5, 7, 11, 2, 3, 5, 4},     // odd coordinates and side round down
      {34, 20, 10, 17, 10, 2, 1}, // right edge: e = 20 - 1 - 17 = 2
      {30, 0, 10, 15, 0, 4, 3},   // c0 + e equal to the width: e = 4
      {28, 0, 10, 14, 0, 5, 4},   // c0 + e one below the width: kept
      {0, 24, 12, 0, 12, 3, 2},   // bottom edge: e = 16 - 1 - 12 = 3
      {0, 20, 10, 0, 10, 5, 4},   // r0 + e one below the height: kept
      {0, 22, 10, 0, 11, 4, 3},   // r0 + e equal to the height: e = 4
      {30, 26, 10, 15, 13, 2, 1}, // both edges: 4 at the right, then 2 at the bottom
      {2, 2, 3, 1, 1, 0, 0},      // e = 1 clears no row
      {2, 3, 6, 1, 1, 3, 2},      // x >> 1 and y >> 1 of 1 are kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " side " << c.side);
    std::vector<uint8_t> px((size_t)pitch * mh, 1);
    VfImage mask{VF_IMAGE_TAG, mw, mh, VF_DEPTH_8U, 1, pitch, px.data()};
    FDEngine e{};
    e.mask = &mask;
    FDClearMaskSquare(&e, c.x, c.y, c.side);
    for (int row = 0; row < mh; row++)
      for (int col = 0; col < pitch; col++) {
        const bool cleared = row >= c.r0 && row < c.r0 + c.rows && col >= c.c0 && col < c.c0 + c.cols;
        ASSERT_EQ(px[(size_t)row * pitch + col], cleared ? 0 : 1) << col << "," << row;
      }
  }
}

}  // namespace
