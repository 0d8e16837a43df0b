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
      {{0, 0, -10, -10, 60, 60, 1}, {0, 0, 0, 0, 40, 40, 1}, 0},
      // The larger first: t = 44 >> 2 = 11 from the centre (22, 22).
      {{0, 0, 0, 0, 44, 44, 1}, {0, 0, 13, 2, 40, 40, 1}, 1},    // dx = 11
      {{0, 0, 0, 0, 44, 44, 1}, {0, 0, 14, 2, 40, 40, 1}, 0},    // dx = 12
      {{0, 0, 0, 0, 44, 44, 1}, {0, 0, 2, 13, 40, 40, 1}, 1},    // dy = 11
      {{0, 0, 0, 0, 44, 44, 1}, {0, 0, 2, -10, 40, 40, 1}, 0},   // dy = 12
      {{0, 0, 0, 0, 44, 44, 1}, {0, 0, 2, 2, 40, 40, 1}, 1},     // same centre
      {{0, 0, 0, 0, 45, 45, 1}, {0, 0, 13, 2, 30, 30, 1}, 0},    // 45 is not below (3 x 30) >> 1
      {{0, 0, 0, 0, 44, 44, 1}, {0, 0, 13, 2, 30, 30, 1}, 1},    // 44 < 45
  };
  for (const Case& c : cases)
    EXPECT_EQ(FDRectsSimilar(&c.a, &c.b, nullptr), c.similar) << c.a.width << " / " << c.b.x << "," << c.b.y << " " << c.b.width;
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
  MiniEngine m(3, 0);
  m.list.count = 3;
  m.rects[2] = {560, 420, 640, 480};  // one past the last column and row
  m.codes[2] = 20;                    // rolled mirror: kept, clamped
  m.found[2] = 1;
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
  EXPECT_EQ(out.count, 3);
  EXPECT_EQ(out_c[0], 1);
  EXPECT_EQ(out_c[1], 5);
  EXPECT_EQ(out_c[2], 12);
  EXPECT_EQ(out_r[2].right, 639);
  EXPECT_EQ(out_r[2].bottom, 479);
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


int32_t Associate(MiniEngine& m, FDOutput* out = nullptr, FDFaceCallback cb = nullptr,
                  void* user = nullptr) {
  return FDAssociateCandidates(&m.list, &m.e, m.groups, m.scratch, nullptr, out, cb, user);
}

// An unconfirmed face takes the candidate of the best size-weighted score among
// those centred on it, and that candidate's zone absorbs the ones next to it.
TEST(FaceList, UnconfirmedFaceTakesTheBestWeightedCandidate) {
  MiniEngine m(2, 0);
  m.list.count = 1;
  m.rects[0] = {100, 100, 139, 139};  // side 40
  // Weight 1 at the face's side: 50.
  m.Add({50, 15, 105, 105, 40, 40, 2});
  // Side 32: q = 0.64, 52 x (1 - 0.1296 / 5) = 50.7 -> 50: not above the first.
  m.Add({52, 15, 104, 104, 32, 32, 2});
  // Side 56: q = 1.96, 60 x (1 - 0.9216 / 5) = 48.9 -> 48, below 50.
  m.Add({60, 15, 100, 100, 56, 56, 2});
  // Centre (130, 150) lies below the face but in the taken candidate's zone,
  // which reaches a third of its side further down in slot 1.
  m.Add({70, 15, 110, 130, 40, 40, 2});
  m.Add({30, 15, 400, 300, 40, 40, 2});  // elsewhere: a new face
  EXPECT_EQ(Associate(m), 1);            // nothing missed, list full
  ASSERT_EQ(m.list.count, 2);
  EXPECT_EQ(m.found[0], 1);
  EXPECT_EQ(m.rects[0].left, 105);
  EXPECT_EQ(m.rects[0].top, 105);
  EXPECT_EQ(m.rects[0].right, 144);
  EXPECT_EQ(m.rects[0].bottom, 144);
  EXPECT_EQ(m.rects[1].left, 400);
  EXPECT_EQ(m.rects[1].bottom, 339);
  EXPECT_EQ(m.groups->total, 0);
  // A better weighted candidate later in the sequence replaces the first one.
  MiniEngine later(1, 0);
  later.list.count = 1;
  later.rects[0] = {100, 100, 139, 139};
  later.Add({30, 15, 105, 105, 40, 40, 2});
  later.Add({50, 15, 104, 104, 40, 40, 2});
  Associate(later);
  EXPECT_EQ(later.found[0], 1);
  EXPECT_EQ(later.rects[0].left, 104);
}

// The candidate an unconfirmed face takes absorbs the ones centred in its zone:
// a third of its side further right in slot 2, both sides in slot 3, down in
// slot 1, none in slot 4. Face and candidate (100, 100) with side 40: s = 13.
TEST(FaceList, TakenCandidateZoneOfEachSlot) {
  struct Case {
    int32_t slot, cx, cy;
    bool absorbed;
  } cases[] = {
      {2, 153, 120, true},  {2, 154, 120, false}, {2, 120, 140, true},  {2, 120, 141, false},
      {2, 99, 120, false},  {3, 87, 120, true},   {3, 86, 120, false},  {3, 153, 120, true},
      {3, 154, 120, false}, {3, 120, 141, false}, {1, 120, 153, true},  {1, 120, 154, false},
      {1, 140, 120, true},  {1, 141, 120, false}, {1, 99, 120, false},  {4, 140, 120, true},
      {4, 141, 120, false}, {4, 120, 140, true},  {4, 120, 141, false}, {4, 99, 120, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " centre " << c.cx << "," << c.cy);
    // The zone candidate comes after the taken one, or before it.
    for (bool zone_first : {false, true}) {
      SCOPED_TRACE(zone_first);
      MiniEngine m(4, 0);
      m.e.rotation = c.slot;
      m.list.count = 1;
      m.rects[0] = {100, 100, 139, 139};
      const FDCandidate taken = {50, 16 * c.slot - 1, 100, 100, 40, 40, 2};
      const FDCandidate zone = {40, 16 * c.slot - 1, c.cx - 10, c.cy - 10, 20, 20, 2};
      m.Add(zone_first ? zone : taken);
      m.Add(zone_first ? taken : zone);
      Associate(m);
      EXPECT_EQ(m.found[0], 1);
      EXPECT_EQ(m.rects[0].left, 100);
      EXPECT_EQ(m.list.count, c.absorbed ? 1 : 2);
      EXPECT_EQ(m.groups->total, 0);
    }
  }
}

// A candidate of a side much smaller or larger than the face's is given the
// face's side around its own centre, kept inside the working image.
TEST(FaceList, FarOffSizedCandidateTakesTheFaceSideInsideTheImage) {
  struct Case {
    FDRect face;
    FDCandidate cand;
    FDRect expect;
  } cases[] = {
      // side 20 of 40: centre (625, 465), corner (605, 445) clamped to 640 - 40, 480 - 40
      {{590, 430, 629, 469}, {50, 15, 615, 455, 20, 20, 2}, {600, 440, 639, 479}},
      // centre (10, 10): corner (-10, -10) clamped to 0
      {{5, 5, 44, 44}, {50, 15, 0, 0, 20, 20, 2}, {0, 0, 39, 39}},
      // inside: centre (210, 215), corner (200, 205)
      {{195, 195, 234, 234}, {50, 15, 200, 205, 20, 24, 2}, {190, 195, 229, 234}},
      // side 30 of 20 (900 > 2 x 400): centre (215, 215), corner (205, 205)
      {{200, 200, 219, 219}, {50, 15, 200, 200, 30, 30, 2}, {205, 205, 224, 224}},
      // side 28 of 20 (784 < 800): kept as it is
      {{200, 200, 219, 219}, {50, 15, 200, 200, 28, 28, 2}, {200, 200, 227, 227}},
      // side 26 of 40: 1600 > 2 x 676 (not 3 x): centre (220, 220), side 40
      {{200, 200, 239, 239}, {50, 15, 207, 207, 26, 26, 2}, {200, 200, 239, 239}},
      // side 57 of 40: 3249 > 2 x 1600 (not 3 x): centre (220, 220), side 40
      {{200, 200, 239, 239}, {50, 15, 192, 192, 57, 57, 2}, {200, 200, 239, 239}},
  };
  for (const Case& c : cases) {
    MiniEngine m(1, 0);
    m.list.count = 1;
    m.rects[0] = c.face;
    m.Add(c.cand);
    Associate(m);
    SCOPED_TRACE(c.cand.x);
    ASSERT_EQ(m.list.count, 1);
    EXPECT_EQ(m.found[0], 1);
    EXPECT_EQ(m.rects[0].left, c.expect.left);
    EXPECT_EQ(m.rects[0].top, c.expect.top);
    EXPECT_EQ(m.rects[0].right, c.expect.right);
    EXPECT_EQ(m.rects[0].bottom, c.expect.bottom);
  }
}

// An unconfirmed face whose candidates all weigh nothing is missed: the result
// is 0 even with the list full, and the face is left as it was.
TEST(FaceList, MissedFaceKeepsTheResultAtZero) {
  MiniEngine m(1, 0);
  m.list.count = 1;
  m.rects[0] = {100, 100, 119, 119};  // side 20
  // Side 80: q = 16, weight 1 - 225 / 5 < 0.
  m.Add({90, 15, 70, 70, 80, 80, 2});
  EXPECT_EQ(Associate(m), 0);
  EXPECT_EQ(m.found[0], 0);
  EXPECT_EQ(m.rects[0].left, 100);
  EXPECT_EQ(m.rects[0].right, 119);
  EXPECT_EQ(m.list.count, 1);
  // The list is full: the candidate (marked while weighed) is not kept.
  EXPECT_EQ(m.groups->total, 0);
  // A weight of 1 is enough.
  MiniEngine one(1, 0);
  one.list.count = 1;
  one.rects[0] = {100, 100, 119, 119};
  one.Add({1, 15, 100, 100, 20, 20, 2});
  EXPECT_EQ(Associate(one), 1);
  EXPECT_EQ(one.found[0], 1);
  // Side 18: q = 0.81, 1 x (1 - 0.0361 / 5) = 0.99 truncates to 0: missed.
  MiniEngine zero(1, 0);
  zero.list.count = 1;
  zero.rects[0] = {100, 100, 119, 119};
  zero.Add({1, 15, 101, 101, 18, 18, 2});
  EXPECT_EQ(Associate(zero), 0);
  EXPECT_EQ(zero.found[0], 0);
  EXPECT_EQ(zero.rects[0].left, 100);
}

// A confirmed face absorbs the candidates centred on it, its rectangle grown
// by a twentieth of its side towards the chin of the slot.
TEST(FaceList, ConfirmedFaceAbsorbsCandidatesTowardsTheChin) {
  struct Case {
    int32_t slot, cx, cy;
    bool absorbed;
  } cases[] = {
      {1, 120, 141, true},  {1, 120, 142, false}, {1, 140, 120, false}, {1, 120, 100, true},
      {1, 120, 99, false},  {1, 100, 120, true},  {1, 99, 120, false},  {2, 141, 120, true},
      {2, 142, 120, false}, {2, 120, 140, false}, {3, 101, 120, false}, {3, 102, 120, true},
      {3, 139, 120, true},  {3, 140, 120, false}, {4, 139, 139, true},  {4, 140, 120, false},
      {4, 120, 140, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " centre " << c.cx << "," << c.cy);
    MiniEngine m(4, 0);
    m.e.rotation = c.slot;
    m.list.count = 1;
    m.rects[0] = {100, 100, 139, 139};  // side 40: grown by 2
    m.confirmed[0] = 1;
    m.Add({50, 16 * c.slot - 1, c.cx - 10, c.cy - 10, 20, 20, 2});
    EXPECT_EQ(Associate(m), 0);
    EXPECT_EQ(m.list.count, c.absorbed ? 1 : 2);
    EXPECT_EQ(m.found[0], 0);  // a confirmed face is not marked found here
    EXPECT_EQ(m.rects[0].bottom, 139);
  }
}

// Two candidates fall in one overlap class when their areas differ by less
// than five times and the intersection is above 3/5 of either area (3/4 in the
// final selection); each class gives one face.
TEST(FaceList, OverlapClassesStandOnTheirBounds) {
  struct Case {
    FDCandidate a, b;
    int32_t faces, faces_final;
  } cases[] = {
      // 20 x 20 shifted by 7: 260 of 400 > 240 (and < 300)
      {{150, 15, 100, 100, 20, 20, 3}, {150, 15, 107, 100, 20, 20, 2}, 1, 2},
      // shifted by 8: 240 is not above 240
      {{150, 15, 100, 100, 20, 20, 3}, {150, 15, 108, 100, 20, 20, 2}, 2, 2},
      // shifted by 4: 320 > 300 in the final selection too
      {{150, 15, 100, 100, 20, 20, 3}, {150, 15, 104, 100, 20, 20, 2}, 1, 1},
      // shifted by 5 vertically: 300 is not above 300
      {{150, 15, 100, 100, 20, 20, 3}, {150, 15, 100, 105, 20, 20, 2}, 1, 2},
      // 1600 / 324 = 4: one class; 1600 / 289 = 5: two (sharing the left edge,
      // so that neither lies inside the other)
      {{150, 15, 100, 100, 40, 40, 3}, {150, 15, 100, 110, 18, 18, 2}, 1, 1},
      {{150, 15, 100, 100, 40, 40, 3}, {150, 15, 100, 110, 17, 17, 2}, 2, 2},
      // touching edges do not intersect
      {{150, 15, 100, 100, 20, 20, 3}, {150, 15, 120, 100, 20, 20, 2}, 2, 2},
      // shifted by 5 upwards: the intersection ends at the upper one's bottom, 300
      {{150, 15, 100, 100, 20, 20, 3}, {150, 15, 100, 95, 20, 20, 2}, 1, 2},
      // the smaller first: 12 x 16 = 192 of 256, 960 > 3 x 256 (not 4 x), below 3 x 400
      {{150, 15, 100, 100, 16, 16, 3}, {150, 15, 104, 100, 20, 20, 2}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.b.x << "," << c.b.y << " side " << c.b.width);
    MiniEngine m(4, 0);
    m.Add(c.a);
    m.Add(c.b);
    Associate(m);
    EXPECT_EQ(m.list.count, c.faces);
    EXPECT_EQ(m.rects[0].left, 100);  // the class keeps the one with more neighbours
    EXPECT_EQ(m.rects[0].top, 100);
    MiniEngine f(4, 0);
    f.Add(c.a);
    f.Add(c.b);
    EXPECT_EQ(FDFinalSelection(&f.list, &f.e, f.groups, f.scratch, nullptr), 0);
    EXPECT_EQ(f.list.count, c.faces_final);
    EXPECT_EQ(f.rects[0].left, 100);
  }
}

// A class grows until nothing joins: the third candidate overlaps only the
// second, which comes after it and joins through the first.
TEST(FaceList, OverlapClassesGrowThroughLaterMembers) {
  MiniEngine m(4, 0);
  m.Add({150, 15, 100, 100, 20, 20, 3});
  m.Add({150, 15, 114, 100, 20, 20, 2});  // 6 x 20 = 120 of the first: apart
  m.Add({150, 15, 107, 100, 20, 20, 2});  // 260 of each
  Associate(m);
  EXPECT_EQ(m.list.count, 1);
  EXPECT_EQ(m.rects[0].left, 100);
}

// Face-out priority 1: the candidate whose centre, taken with half the width on
// both axes, is nearest (city-block) to the working image's centre (320, 240).
TEST(FaceList, NearestToTheCentreByTheWidth) {
  struct Case {
    const char* what;
    FDCandidate near, far;
  } cases[] = {
      // a wide face 80 left of the centre against a small one 90 right of it
      {"wide left", {50, 15, 160, 160, 160, 160, 2}, {50, 15, 406, 236, 8, 8, 2}},
      // 10 right of the centre against 30 left of it
      {"right and left", {50, 15, 320, 230, 20, 20, 2}, {50, 15, 280, 230, 20, 20, 2}},
      // a wide face 80 above the centre against a small one 90 below it
      {"wide above", {50, 15, 240, 80, 160, 160, 2}, {50, 15, 316, 326, 8, 8, 2}},
      // 10 below the centre against 30 above it
      {"below and above", {50, 15, 310, 240, 20, 20, 2}, {50, 15, 310, 200, 20, 20, 2}},
  };
  for (const Case& c : cases) {
    for (bool near_first : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.what << (near_first ? ", nearer first" : ", nearer last"));
      MiniEngine m(1, 1);
      m.Add(near_first ? c.near : c.far);
      m.Add(near_first ? c.far : c.near);
      Associate(m);
      ASSERT_EQ(m.list.count, 1);
      EXPECT_EQ(m.rects[0].left, c.near.x);
      EXPECT_EQ(m.rects[0].top, c.near.y);
    }
  }
}

// Between members of equal neighbours the later one wins when it is 24 wide
// or less in slot 1, otherwise the higher score (the earlier on a tie).
TEST(FaceList, ClassRepresentativeTies) {
  struct Case {
    int32_t slot, width2, score1, score2, neigh1, neigh2, winner_x;
  } cases[] = {
      {1, 24, 90, 10, 2, 2, 101}, {1, 25, 90, 10, 2, 2, 100}, {1, 25, 10, 90, 2, 2, 101},
      {1, 25, 50, 50, 2, 2, 100}, {2, 20, 90, 10, 2, 2, 100}, {2, 20, 10, 90, 2, 2, 101},
      {1, 24, 10, 90, 3, 2, 100}, {2, 20, 90, 10, 2, 3, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " width " << c.width2 << " scores "
                                    << c.score1 << "/" << c.score2);
    MiniEngine m(4, 0);
    m.e.rotation = c.slot;
    m.Add({c.score1, 16 * c.slot - 1, 100, 100, 25, 25, c.neigh1});
    m.Add({c.score2, 16 * c.slot - 1, 101, 100, c.width2, c.width2, c.neigh2});
    Associate(m);
    ASSERT_EQ(m.list.count, 1);
    EXPECT_EQ(m.rects[0].left, c.winner_x);
  }
}

// Containment: area above four times, strictly inside on the left, top and
// right, and a bottom above the larger one's bottom plus its width.
TEST(FaceList, ContainmentBounds) {
  struct Case {
    FDCandidate inner;
    bool dropped;
  } cases[] = {
      {{90, 15, 110, 130, 10, 39, 2}, true},   // 1600 > 4 x 390
      {{90, 15, 110, 130, 10, 40, 2}, false},  // 1600 is not above 4 x 400
      {{90, 15, 110, 140, 10, 39, 2}, true},   // bottom 179 < 180
      {{90, 15, 110, 141, 10, 39, 2}, false},  // bottom 180
      {{90, 15, 129, 130, 10, 39, 2}, true},   // right 139 < 140
      {{90, 15, 130, 130, 10, 39, 2}, false},  // right 140
      {{90, 15, 110, 100, 10, 30, 2}, false},  // shares the top (1600 / 300 = 5: no class)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inner.x << "," << c.inner.y << " " << c.inner.height);
    MiniEngine m(4, 0);
    m.Add({50, 15, 100, 100, 40, 40, 2});
    m.Add(c.inner);
    Associate(m);
    EXPECT_EQ(m.list.count, c.dropped ? 1 : 2);
    EXPECT_EQ(m.rects[0].left, c.dropped ? 100 : c.inner.x);  // the better score first
  }
}

// Outside slot 1 a new face needs more than one neighbour.
TEST(FaceList, TurnedSlotsAddOnlyCandidatesWithNeighbours) {
  for (int32_t slot = 1; slot <= 4; slot++) {
    MiniEngine m(4, 0);
    m.e.rotation = slot;
    m.Add({90, 16 * slot - 1, 10, 10, 40, 40, 1});
    m.Add({50, 16 * slot - 1, 300, 300, 40, 40, 2});
    Associate(m);
    SCOPED_TRACE(slot);
    ASSERT_EQ(m.list.count, slot == 1 ? 2 : 1);
    EXPECT_EQ(m.rects[0].left, slot == 1 ? 10 : 300);
    EXPECT_EQ(m.codes[0], 16 * slot - 1);
    EXPECT_EQ(m.groups->total, slot == 1 ? 0 : 1);  // the other waits
  }
}

// A full list adds nothing: the candidates go back to the groups in order.
TEST(FaceList, FullListKeepsTheCandidates) {
  MiniEngine m(1, 0);
  m.list.count = 1;
  m.rects[0] = {500, 400, 539, 439};
  m.confirmed[0] = 1;
  m.Add({40, 15, 10, 10, 40, 40, 2});
  m.Add({90, 15, 200, 200, 40, 40, 2});
  EXPECT_EQ(Associate(m), 1);
  EXPECT_EQ(m.list.count, 1);
  ASSERT_EQ(m.groups->total, 2);
  EXPECT_EQ(FDCand(m.groups, 0)->x, 10);
  EXPECT_EQ(FDCand(m.groups, 1)->x, 200);
  // Nothing at all: 0, and nothing changes.
  MiniEngine e(1, 0);
  EXPECT_EQ(Associate(e), 0);
  EXPECT_EQ(e.list.count, 0);
}

struct Calls {
  int n = 0;
  FDRect first{};
  int32_t count = 0, code = 0;
};
void Record(FDOutput* out, void* user) {
  Calls* c = (Calls*)user;
  c->n++;
  c->count = out->count;
  c->first = out->rects[0];
  c->code = out->codes[0];
}

// The callback gets the converted list scaled by the current factor, and for
// format 0x802 the longer axis by 3 x long / (4 x short).
TEST(FaceList, CallbackGetsTheScaledList) {
  struct Case {
    uint32_t format;
    int32_t w, h;
    FDRect expect;
  } cases[] = {
      {0, 800, 480, {200, 120, 278, 198}},
      {0x802, 800, 480, {250, 120, 347, 198}},  // x by 2400 / 1920
      {0x802, 480, 800, {200, 150, 278, 247}},  // y by 2400 / 1920
      {0x802, 0, 0, {200, 120, 278, 198}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.w << "x" << c.h);
    MiniEngine m(2, 0);
    m.e.current_factor = 2.0f;
    m.e.input_format = c.format;
    m.e.input_width = c.w;
    m.e.input_height = c.h;
    m.Add({50, 19, 100, 60, 40, 40, 2});  // rolled 30: kept as found
    FDRect out_r[4];
    int32_t out_c[4];
    FDOutput out{out_r, 0, out_c};
    Calls calls;
    Associate(m, &out, Record, &calls);
    ASSERT_EQ(calls.n, 1);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.code, 5);
    EXPECT_EQ(calls.first.left, c.expect.left);
    EXPECT_EQ(calls.first.top, c.expect.top);
    EXPECT_EQ(calls.first.right, c.expect.right);
    EXPECT_EQ(calls.first.bottom, c.expect.bottom);
    EXPECT_EQ(m.found[0], 2);  // reported
    // Candidates absorbed by a confirmed face change nothing: no call.
    m.confirmed[0] = 1;
    m.Add({50, 19, 100, 60, 40, 40, 2});
    Associate(m, &out, Record, &calls);
    EXPECT_EQ(calls.n, 1);
  }
}

// The final selection: lost faces and grown found faces suppress candidates,
// the list is compacted from the back, and only scores above 100 are added.
TEST(FaceList, FinalSelectionCompactsAndAddsScoresAbove100) {
  MiniEngine m(8, 0);
  m.list.count = 4;
  m.rects[0] = {0, 0, 39, 39};  // lost
  m.rects[1] = {100, 100, 139, 139};
  m.found[1] = 1;
  m.codes[1] = 31;
  m.rects[2] = {200, 0, 239, 39};  // lost
  m.rects[3] = {300, 300, 339, 339};
  m.found[3] = 2;
  m.confirmed[3] = 1;
  m.codes[3] = 47;
  m.Add({500, 15, 10, 10, 20, 20, 2});    // centre (20, 20) on the lost face
  m.Add({500, 15, 110, 131, 20, 20, 2});  // centre (120, 141): the grown found face
  m.Add({100, 15, 400, 10, 20, 20, 2});   // exactly 100: not added
  m.Add({101, 15, 500, 10, 20, 20, 2});
  m.Add({500, 15, 210, 10, 20, 20, 2});   // on the second lost face
  m.Add({300, 15, 120, 142, 20, 20, 2});  // centre (130, 152): below the grown face
  EXPECT_EQ(FDFinalSelection(&m.list, &m.e, m.groups, m.scratch, nullptr), 0);
  ASSERT_EQ(m.list.count, 4);
  // The last found face took the first lost place.
  EXPECT_EQ(m.rects[0].left, 300);
  EXPECT_EQ(m.found[0], 2);
  EXPECT_EQ(m.confirmed[0], 1);
  EXPECT_EQ(m.codes[0], 47);
  EXPECT_EQ(m.rects[1].left, 100);
  EXPECT_EQ(m.found[1], 1);
  EXPECT_EQ(m.codes[1], 31);
  // New faces by score, found and unconfirmed.
  EXPECT_EQ(m.rects[2].left, 120);
  EXPECT_EQ(m.rects[2].bottom, 161);
  EXPECT_EQ(m.rects[3].left, 500);
  EXPECT_EQ(m.found[2], 1);
  EXPECT_EQ(m.found[3], 1);
  EXPECT_EQ(m.confirmed[2], 0);
  EXPECT_EQ(m.confirmed[3], 0);
  ASSERT_EQ(m.groups->total, 1);  // the one of score 100 is left
  EXPECT_EQ(FDCand(m.groups, 0)->x, 400);
  EXPECT_EQ(m.e.out_of_memory, 0);
}

// The final selection grows a found face by a twentieth of its side towards
// the chin (side 39: one row in slot 1) before it suppresses the candidates
// centred on it; what the scratch sequence held before is not a candidate.
TEST(FaceList, FinalSelectionGrowsFoundFacesByATwentieth) {
  for (int32_t cy : {139, 140}) {
    SCOPED_TRACE(cy);
    MiniEngine m(4, 0);
    m.list.count = 1;
    m.rects[0] = {100, 100, 138, 138};
    m.found[0] = 1;
    m.Add({500, 15, 110, cy - 10, 20, 20, 2});
    const FDCandidate stale = {900, 15, 500, 300, 40, 40, 3};
    fpvf_vfSeqPush(m.scratch, &stale, nullptr);
    EXPECT_EQ(FDFinalSelection(&m.list, &m.e, m.groups, m.scratch, nullptr), 0);
    ASSERT_EQ(m.list.count, cy == 139 ? 1 : 2);
    if (cy == 140) {
      EXPECT_EQ(m.rects[1].top, 130);
    }
  }
}

// A full list after the compaction takes no new face.
TEST(FaceList, FinalSelectionOfAFullListAddsNothing) {
  MiniEngine m(1, 0);
  m.list.count = 2;
  m.rects[0] = {0, 0, 39, 39};  // lost
  m.rects[1] = {100, 100, 139, 139};
  m.found[1] = 1;
  m.found[2] = 1;  // a stale flag behind the list's count is not a face of the list
  m.Add({500, 15, 400, 300, 20, 20, 2});
  EXPECT_EQ(FDFinalSelection(&m.list, &m.e, m.groups, m.scratch, nullptr), 0);
  ASSERT_EQ(m.list.count, 1);
  EXPECT_EQ(m.rects[0].left, 100);
  EXPECT_EQ(m.found[1], 0);
  EXPECT_EQ(m.groups->total, 1);
}

TEST(FaceList, OutputOfEmptyAndLongLists) {
  MiniEngine m(2, 0);
  FDRect out_r[4];
  int32_t out_c[4];
  FDOutput out{out_r, 7, out_c};
  fpvf_vfFDExpSmooth(&out, &m.list, &m.e);
  EXPECT_EQ(out.count, 0);
  m.list.count = 3;
  m.rects[0] = {-5, 10, 40, 60};  // squared over the clamped 0..40, 10..60
  m.codes[0] = 15;
  m.rects[1] = {10, -6, 49, 33};  // rolled: only clamped
  m.codes[1] = 20;
  m.found[1] = 2;
  m.rects[2] = {100, 100, 139, 139};
  m.codes[2] = 99;  // no orientation: code 0, squared
  m.e.max_faces2 = 2;
  fpvf_vfFDExpSmooth(&out, &m.list, &m.e);
  EXPECT_EQ(out.count, 2);  // cut to the maximum
  EXPECT_EQ(out_r[0].left, 0);
  EXPECT_EQ(out_r[0].top, 15);
  EXPECT_EQ(out_r[0].right, 40);
  EXPECT_EQ(out_r[0].bottom, 55);
  EXPECT_EQ(out_r[1].left, 10);
  EXPECT_EQ(out_r[1].top, 0);
  EXPECT_EQ(out_r[1].right, 49);
  EXPECT_EQ(out_r[1].bottom, 33);
  EXPECT_EQ(out_c[1], 12);
  EXPECT_EQ(out_c[2], 0);
  EXPECT_EQ(out_r[2].left, 100);
  EXPECT_EQ(out_r[2].bottom, 140);
  EXPECT_EQ(m.found[0], 0);  // lost stays lost, reported stays reported
  EXPECT_EQ(m.found[1], 2);
}

TEST(FaceList, PurifyDropsPairedCandidatesAndSquaresTheRest) {
  MiniEngine m(2, 0);
  m.Add({1, 15, 10, 10, 40, 33, 1});
  m.Add({2, 15, 20, 20, 50, -1, 1});
  m.Add({3, 15, 30, 30, 20, 7, 1});
  FDCandidate junk = {9, 9, 9, 9, 9, 9, 9};
  fpvf_vfSeqPush(m.scratch, &junk, nullptr);
  FDPurifyFaceSeqEle(nullptr, m.groups, m.scratch);
  ASSERT_EQ(m.groups->total, 2);
  EXPECT_EQ(FDCand(m.groups, 0)->score, 1);
  EXPECT_EQ(FDCand(m.groups, 0)->height, 40);
  EXPECT_EQ(FDCand(m.groups, 1)->score, 3);
  EXPECT_EQ(FDCand(m.groups, 1)->height, 20);
  EXPECT_EQ(m.scratch->total, 0);
}

TEST(FaceList, RemainingCascadeCandidatesJoinTheMainSequenceInOrder) {
  MiniEngine m(2, 0);
  for (int k = 0; k < FD_SEQ_COUNT; k++)
    m.e.seqs[k] = fpvf_vfCreateSeq(0, 56, sizeof(FDCandidate), m.st, nullptr);
  for (int k = 0; k < 4; k++)
    for (int i = 0; i <= k % 2; i++) {
      FDCandidate c = {10 * k + i, 0, 0, 0, 20, 20, 1};
      fpvf_vfSeqPush(m.e.seqs[FD_SEQ_CASCADE1 + k], &c, nullptr);
    }
  FDCandidate first = {99, 0, 0, 0, 20, 20, 1};
  fpvf_vfSeqPush(m.e.seqs[FD_SEQ_MAIN], &first, nullptr);
  EXPECT_NE(CollectRemainRect(nullptr, &m.e), 0);
  const int32_t expect[] = {99, 0, 10, 11, 20, 30, 31};
  ASSERT_EQ(m.e.seqs[FD_SEQ_MAIN]->total, 7);
  for (int i = 0; i < 7; i++) EXPECT_EQ(FDCand(m.e.seqs[FD_SEQ_MAIN], i)->score, expect[i]) << i;
}

// A confirmed chain of hits clears the coverage mask over the merged square
// grown by 307/2048 of its side, cut at the mask's edges, and joins the list.
TEST(FaceList, ConfirmedChainClearsTheMaskAndJoinsTheList) {
  struct Case {
    int32_t x0, y0, w0, spread;  // hit widths w0 + i % spread
    int32_t c0, r0, e;  // cleared: rows r0 .. r0 + e - 2, columns c0 .. c0 + e - 1
  } cases[] = {
      // merged (101, 100, 41): margin 6, corner (47, 47), 26 wide
      {100, 100, 40, 3, 47, 47, 26},
      // merged (621, 450, 41): corner (307, 222); 26 cut to 240 - 222, then to 320 - 307
      {620, 450, 40, 3, 307, 222, 13},
      // merged (3, 2, 41): corner (0, 0)
      {2, 2, 40, 3, 0, 0, 26},
      // merged (101, 100, 40): margin 40 x 307 >> 11 = 5 (5.996), corner (48, 47), 25 wide
      {100, 100, 40, 1, 48, 47, 25},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x0);
    MiniEngine m(2, 0);
    m.e.mode = 8;
    m.e.tag_counter = 1;
    FDRect out_r[4];
    int32_t out_c[4];
    FDOutput out{out_r, 0, out_c};
    VfSeq* hits = fpvf_vfCreateSeq(0, 56, sizeof(FDCandidate), m.st, nullptr);
    for (int32_t i = 0; i < 7; i++) {
      const FDCandidate hit = {10 + i, 16, k.x0 + i % 3, k.y0 + i % 2, k.w0 + i % k.spread, 0, 1};
      fpvf_vfSeqPush(hits, &hit, nullptr);
      const int32_t got = FDGroupSeqEleandDataAssociation(nullptr, hits, m.groups, m.scratch,
                                                          &m.e, &m.list, &out, nullptr, nullptr);
      EXPECT_EQ(got, 0);
      EXPECT_EQ(m.list.count, i < 6 ? 0 : 1) << i;
    }
    ASSERT_EQ(m.list.count, 1);
    EXPECT_EQ(m.codes[0], 15);  // the small frontal's code becomes the frontal's
    EXPECT_EQ(m.rects[0].right - m.rects[0].left + 1, k.spread == 1 ? 40 : 41);
    for (int32_t row = 0; row < 240; row++)
      for (int32_t col = 0; col < 320; col++) {
        const bool cleared =
            row >= k.r0 && row <= k.r0 + k.e - 2 && col >= k.c0 && col < k.c0 + k.e;
        ASSERT_EQ(m.mask[row * 320 + col], cleared ? 0 : 1) << row << "," << col;
      }
  }
}


// An unconfirmed face takes candidates whose centre (by the width) lies on its
// rectangle, edges included.
TEST(FaceList, UnconfirmedFaceEdges) {
  struct Case {
    int32_t cx, cy;
    bool taken;
  } cases[] = {{100, 120, true},  {99, 120, false}, {139, 120, true}, {140, 120, false},
               {120, 100, true},  {120, 99, false}, {120, 139, true}, {120, 140, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy);
    MiniEngine m(4, 0);
    m.list.count = 1;
    m.rects[0] = {100, 100, 139, 139};
    m.Add({50, 15, c.cx - 10, c.cy - 10, 20, 20, 2});
    Associate(m);
    EXPECT_EQ(m.found[0], c.taken ? 1 : 0);
    EXPECT_EQ(m.list.count, c.taken ? 1 : 2);
  }
}

}  // namespace
