#include <gtest/gtest.h>

#include <vector>

#include "vfd_engine.h"

namespace {

TEST(FaceList, RectsSimilar) {
  struct Case {
    FDCandidate a, b;
    int similar;
  } cases[] = {
      {{0, 0, 0, 0, 40, 40, 1}, {0, 0, 10, 10, 40, 40, 1}, 1},   // centres 10 apart, t = 10
      {{0, 0, 0, 0, 40, 40, 1}, {0, 0, 11, 0, 40, 40, 1}, 0},    // 11 apart
      {{0, 0, 0, 0, 40, 40, 1}, {0, 0, -10, -10, 59, 59, 1}, 1},  // 59 < 60
      {{0, 0, 0, 0, 40, 40, 1}, {0, 0, -10, -10, 60, 60, 1}, 0},  // 60 is not below 60
      {{0, 0, -10, -10, 59, 59, 1}, {0, 0, 0, 0, 40, 40, 1}, 1},  // symmetric
  };
  for (const Case& c : cases) EXPECT_EQ(FDRectsSimilar(&c.a, &c.b, nullptr), c.similar);
}

TEST(FaceList, OrientationCodesAndSquares) {
  struct Case {
    int view, code, square;
  } cases[] = {{15, 1, 1},  {17, 1, 1},  {18, 1, 1},  {19, 5, 0},  {21, 5, 0},  {24, 5, 0},
               {20, 12, 0}, {22, 12, 0}, {23, 12, 0}, {31, 2, 1},  {35, 7, 0},  {36, 6, 0},
               {47, 3, 1},  {51, 11, 0}, {52, 10, 0}, {63, 4, 1},  {67, 9, 0},  {68, 8, 0},
               {16, 0, 1},  {14, 0, 1},  {80, 0, 1}};
  for (const Case& c : cases) {
    int32_t square = -1;
    EXPECT_EQ(FDOrientationCode(c.view, &square), c.code) << c.view;
    EXPECT_EQ(square, c.square) << c.view;
  }
  int32_t q[4];
  ResizeRectangle(q, 10, 20, 49, 99, 1.0f);  // height is not used
  EXPECT_EQ(q[0], 10);
  EXPECT_EQ(q[1], 40);
  EXPECT_EQ(q[2], 50);
  EXPECT_EQ(q[3], 80);
}

TEST(FaceList, SkinBoundaries) {
  EXPECT_TRUE(FDIsSkin(128, 128));
  EXPECT_FALSE(FDIsSkin(128, 127));
  EXPECT_TRUE(FDIsSkin(110, 150));
  EXPECT_FALSE(FDIsSkin(200, 60));
}

// An engine with just what the association reads.
struct MiniEngine {
  FDEngine e{};
  std::vector<uint8_t> mask = std::vector<uint8_t>(320 * 240, 1);
  VfImage mask_img{28, 320, 240, VF_DEPTH_8U, 1, 320, nullptr};
  FDRect rects[8]{};
  int32_t found[8]{}, confirmed[8]{}, codes[8]{};
  FDFaceList list{0, rects, found, confirmed, codes};
  VfMemStorage* st = fpvf_vfCreateMemStorage(0, nullptr);
  VfSeq* groups = fpvf_vfCreateSeq(0, 56, sizeof(FDCandidate), st, nullptr);
  VfSeq* scratch = fpvf_vfCreateSeq(0, 56, sizeof(FDCandidate), st, nullptr);
  MiniEngine(int max_faces, int priority) {
    mask_img.imageData = mask.data();
    e.mask = &mask_img;
    e.W0 = 640;
    e.H0 = 480;
    e.rotation = 1;
    e.max_faces = e.max_faces2 = max_faces;
    e.priority = priority;
  }
  ~MiniEngine() { fpvf_vfReleaseMemStorage(&st, nullptr); }
  void Add(FDCandidate c) { fpvf_vfSeqPush(groups, &c, nullptr); }
};

TEST(FaceList, NewFacesByPriority) {
  // Far apart: best score at the left, the centre one, the widest at the right.
  const FDCandidate cands[] = {{90, 15, 10, 10, 40, 40, 2},
                               {50, 15, 300, 220, 40, 40, 2},
                               {60, 15, 500, 300, 80, 80, 2}};
  const int expect_x[3] = {10, 300, 500};
  for (int p = 0; p < 3; p++) {
    MiniEngine m(1, p);
    for (const FDCandidate& c : cands) m.Add(c);
    FDAssociateCandidates(&m.list, &m.e, m.groups, m.scratch, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(m.list.count, 1);
    EXPECT_EQ(m.rects[0].left, expect_x[p]) << "priority " << p;
    EXPECT_EQ(m.found[0], 1);
    EXPECT_EQ(m.confirmed[0], 0);  // two neighbours: still to be verified
    EXPECT_EQ(m.groups->total, 2);  // the others stay for later
  }
}

// Even three neighbours do not confirm a new face: it waits for the dense
// verification, and the mask stays as it was. A candidate on it adds nothing.
TEST(FaceList, NewFaceWaitsForVerificationAndAbsorbsCandidates) {
  MiniEngine m(4, 0);
  m.Add({80, 15, 100, 100, 60, 60, 3});
  FDAssociateCandidates(&m.list, &m.e, m.groups, m.scratch, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(m.list.count, 1);
  EXPECT_EQ(m.confirmed[0], 0);
  EXPECT_EQ(m.mask[50 * 320 + 50], 1);
  EXPECT_EQ(m.mask[78 * 320 + 79], 1);
  m.Add({99, 15, 104, 104, 56, 56, 3});
  FDAssociateCandidates(&m.list, &m.e, m.groups, m.scratch, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(m.list.count, 1);
}

TEST(FaceList, ContainmentDropsOnlyStrictlyInnerCandidates) {
  // Nine times the area (separate overlap classes): the inner one is dropped
  // when it lies strictly inside, kept when it shares the left edge.
  for (int inner_x : {210, 200}) {
    MiniEngine m(4, 0);
    m.Add({50, 15, 200, 200, 60, 60, 2});
    m.Add({90, 15, inner_x, 210, 20, 20, 2});
    FDAssociateCandidates(&m.list, &m.e, m.groups, m.scratch, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(m.list.count, inner_x == 210 ? 1 : 2) << inner_x;
    EXPECT_EQ(m.rects[0].right - m.rects[0].left + 1, inner_x == 210 ? 60 : 20);
  }
}

TEST(FaceList, OutputClampsAndSquares) {
  MiniEngine m(2, 0);
  m.list.count = 2;
  m.rects[0] = {-5, 10, 40, 60};
  m.codes[0] = 15;
  m.found[0] = 1;
  m.rects[1] = {600, 400, 700, 500};
  m.codes[1] = 19;  // rolled 30: kept as found, clamped
  m.found[1] = 1;
  FDRect out_r[4];
  int32_t out_c[4];
  FDOutput out{out_r, 0, out_c};
  fpvf_vfFDExpSmooth(&out, &m.list, &m.e);
  EXPECT_EQ(out.count, 2);
  EXPECT_EQ(out_c[0], 1);
  EXPECT_EQ(out_c[1], 5);
  EXPECT_EQ(out_r[1].right, 639);
  EXPECT_EQ(out_r[1].bottom, 479);
  EXPECT_EQ(out_r[0].left, 20 - 20);  // centre 20, half side 20 of the clamped 0..40
  EXPECT_EQ(m.found[0], 2);
}

// Seven similar verification hits confirm a face upright and in the fixed
// modes, ten in the turned slots of the full-orientation modes; a hit elsewhere
// keeps its own tag; the face is the rounded mean of the chain's hits.
TEST(FaceList, VerificationHitConfirmationTags) {
  struct Case {
    int32_t mode, rotation, needed;
  } cases[] = {{8, 1, 7}, {2, 1, 7}, {8, 2, 10}, {2, 3, 10}, {8, 4, 10}, {4, 2, 7}, {3, 1, 7}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " rotation " << k.rotation);
    MiniEngine m(2, 0);
    m.e.mode = k.mode;
    m.e.rotation = k.rotation;
    m.e.tag_counter = 1;
    FDCandidate merged;
    const FDCandidate far = {20, 15, 300, 300, 40, 0, 1};
    int64_t sx = 0, sy = 0, sw = 0;
    int32_t best = 0;
    for (int32_t i = 0; i < k.needed; i++) {
      const FDCandidate hit = {10 + 3 * i, 15, 100 + i % 3, 100 + i % 2, 40 + i % 3, 0, 1};
      sx += hit.x;
      sy += hit.y;
      sw += hit.width;
      best = hit.score > best ? hit.score : best;
      fpvf_vfSeqPush(m.groups, &hit, nullptr);
      const int32_t got = FDGroupSeqElement(nullptr, m.groups, &m.e, &merged);
      if (i + 1 < k.needed) {
        EXPECT_EQ(got, 0) << i;
        EXPECT_EQ(FDCand(m.groups, m.groups->total - 1)->height, 1) << i;
      } else {
        ASSERT_EQ(got, 1);
      }
      if (i == 0) {
        // A dissimilar hit starts a chain of its own.
        fpvf_vfSeqPush(m.groups, &far, nullptr);
        EXPECT_EQ(FDGroupSeqElement(nullptr, m.groups, &m.e, &merged), 0);
        EXPECT_EQ(FDCand(m.groups, 1)->height, 2);
      }
    }
    const int32_t n = k.needed;
    EXPECT_EQ(merged.score, best);
    EXPECT_EQ(merged.x, (int32_t)((2 * sx + n) / (2 * n)));
    EXPECT_EQ(merged.y, (int32_t)((2 * sy + n) / (2 * n)));
    EXPECT_EQ(merged.width, (int32_t)((2 * sw + n) / (2 * n)));
    EXPECT_EQ(merged.neighbours, n);
    EXPECT_EQ(FDCand(m.groups, 1)->height, 2);  // the far hit is not consumed
    for (int32_t i = 0; i < m.groups->total; i++) {
      if (i != 1) {
        EXPECT_EQ(FDCand(m.groups, i)->height, -1) << i;
      }
    }
  }
}

}  // namespace
