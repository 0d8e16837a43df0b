// Local search, colour tracking and the association of detections.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "vft_hist.h"
#include "vft_local.h"
#include "vft_test_support.h"

namespace {

using vfttest::Fill;
using vfttest::StaticEngine;

struct Seqs {
  VfMemStorage* storage = fpvf_vfCreateMemStorage(0, nullptr);
  VfSeq* make() { return fpvf_vfCreateSeq(0, 56, sizeof(TrackCandidate), storage, nullptr); }
  ~Seqs() { fpvf_vfReleaseMemStorage(&storage, nullptr); }
};

TEST(TrackAssociation, RawDetectionsConfirmInPairs) {
  struct Case {
    int32_t dx;
    int32_t merged;
  } cases[] = {{0, 1}, {5, 1}, {6, 0}, {-5, 1}};
  for (const Case& c : cases) {
    StaticEngine e;
    e.st()->label_counter = 1;
    Seqs s;
    VfSeq* raw = s.make();
    TrackCandidate a = {10, 0, 100, 100, 20, 0, 1}, b = {30, 1, 100 + c.dx, 100, 20, 0, 1}, m{};
    fpvf_vfSeqPush(raw, &a, nullptr);
    EXPECT_EQ(GroupSeqElement(nullptr, raw, e.st(), &m), 0);
    fpvf_vfSeqPush(raw, &b, nullptr);
    EXPECT_EQ(GroupSeqElement(nullptr, raw, e.st(), &m), c.merged) << "dx " << c.dx;
    if (c.merged) {
      EXPECT_EQ(m.count, 2);
      EXPECT_EQ(m.score, 30);
      EXPECT_EQ(m.pose, 0);  // the earlier detection's
      EXPECT_EQ(m.x, ((200 + c.dx) * 2 + 2) >> 2);
      // Both are consumed: a third one on the same spot confirms nothing.
      fpvf_vfSeqPush(raw, &a, nullptr);
      EXPECT_EQ(GroupSeqElement(nullptr, raw, e.st(), &m), 0);
    }
  }
}

TEST(TrackAssociation, FaceOutPriorityChoosesTheAdmittedFace) {
  struct Case {
    int32_t priority, width;
  } cases[] = {{0, 30}, {2, 40}};
  for (const Case& c : cases) {
    StaticEngine e(640, 480, 12, 1);
    e.st()->priority = c.priority;
    e.st()->label_counter = 1;
    Seqs s;
    VfSeq *raw = s.make(), *confirmed = s.make(), *unmatched = s.make();
    const TrackCandidate narrow = {90, 0, 400, 300, 30, 30, 2};
    fpvf_vfSeqPush(unmatched, &narrow, nullptr);
    const TrackCandidate wide = {20, 0, 100, 100, 40, 0, 1};
    fpvf_vfSeqPush(raw, &wide, nullptr);
    GroupSeqEleandDataAssociation(nullptr, raw, confirmed, unmatched, e.st(), e.list(), &e.result,
                                  nullptr, nullptr);
    fpvf_vfSeqPush(raw, &wide, nullptr);
    EXPECT_EQ(GroupSeqEleandDataAssociation(nullptr, raw, confirmed, unmatched, e.st(), e.list(),
                                            &e.result, nullptr, nullptr),
              1);
    ASSERT_EQ(e.list()->count, 1);
    EXPECT_EQ(e.list()->rect[0].right - e.list()->rect[0].left + 1, c.width) << c.priority;
    EXPECT_EQ(e.list()->shown[0], 1);
    EXPECT_EQ(unmatched->total, 1);  // the other one waits
  }
}

TEST(TrackAssociation, SingleDetectionsAdmittedOnlyWhenSmallOrStrong) {
  struct Case {
    int32_t width, score, admitted;
  } cases[] = {{24, 200, 1}, {30, 200, 0}, {24, 100, 0}, {24, 115, 0}, {24, 116, 1}, {25, 200, 0}};
  for (const Case& c : cases) {
    StaticEngine e(640, 480, 12, 2);
    Seqs s;
    VfSeq *cands = s.make(), *unmatched = s.make();
    const TrackCandidate one = {c.score, 0, 200, 200, c.width, c.width, 1};
    fpvf_vfSeqPush(cands, &one, nullptr);
    FinalAssociation(nullptr, cands, unmatched, e.list(), e.st());
    EXPECT_EQ(e.list()->count, c.admitted) << c.width << " score " << c.score;
  }
}

TEST(TrackAssociation, CandidatesUpdateTheFaceTheyFallOn) {
  StaticEngine e(640, 480, 12, 2);
  const int32_t f = e.AddFace({100, 100, 159, 159}, 1, 0);
  e.list()->updated[f] = 0;
  Seqs s;
  VfSeq *cands = s.make(), *unmatched = s.make();
  const TrackCandidate hit = {300, 1, 104, 102, 56, 56, 2};
  fpvf_vfSeqPush(cands, &hit, nullptr);
  FinalAssociation(nullptr, cands, unmatched, e.list(), e.st());
  ASSERT_EQ(e.list()->count, 1);
  EXPECT_EQ(e.list()->rect[0].left, 104);
  EXPECT_EQ(e.list()->hits[0], 2);
  EXPECT_EQ(e.list()->shown[0], 1);
  EXPECT_EQ(e.list()->pose[0], 1);
  EXPECT_EQ(unmatched->total, 0);
}

TEST(TrackLocal, TransformsRoundTripInEveryView) {
  StaticEngine e(1920, 1080, 12);
  for (int view = 0; view < 4; view++) {
    e.st()->view_mode = view;
    e.st()->full = 1;
    e.st()->side_full = 3;
    int32_t x, y, s, bx, by, bs;
    TransformDetectionCoordinatestoImageCoordinates(40, 30, 20, e.st(), &x, &y, &s);
    TransformImageCoordinatestoDetectionCoordinates(x, y, s, e.st(), &bx, &by, &bs);
    EXPECT_NEAR(bx, 40, 1) << view;
    EXPECT_NEAR(by, 30, 1) << view;
    EXPECT_NEAR(bs, 20, 1) << view;
    if (view == 3) {
      EXPECT_GE(x, 960);  // bottom-right region
      EXPECT_GE(y, 540);
    }
  }
}

// A frame whose only content is a skin-coloured block, for the tracking
// frames' searches.
struct BlockFrame {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(640 * 480 * 3 / 2);
  TrackFrame frame{};
  BlockFrame() {
    std::fill(bytes.begin(), bytes.begin() + 640 * 480, 40);
    std::fill(bytes.begin() + 640 * 480, bytes.end(), 128);
    frame = {640, 480, VFT_FMT_LPYUV420, {640, 640, 0}, 0, {bytes.data(), bytes.data() + 640 * 480, nullptr}};
  }
  void Attach(TrackState* st) {
    st->frame->imageData = (uint8_t*)&frame;
    st->frame->widthStep = 640;
  }
};

// The face of the colour-model tests at working (50, 50)-(67, 67), moved.
void PaintFace(TrackState* st, int32_t dx) {
  Fill(st->y, 40);
  Fill(st->u, 128);
  Fill(st->v, 128);
  Fill(st->y, 52 + dx, 52, 65 + dx, 65, 200);
  Fill(st->u, 26 + dx / 2, 26, 32 + dx / 2, 32, 100);
  Fill(st->v, 26 + dx / 2, 26, 32 + dx / 2, 32, 160);
}

TEST(TrackLocal, ColourFollowsAMovedFaceAndLosesAVanishedOne) {
  struct Case {
    int32_t dx;
    bool vanish;
    int32_t count;
  } cases[] = {{0, false, 1}, {6, false, 1}, {-8, false, 1}, {0, true, 0}};
  for (const Case& c : cases) {
    StaticEngine e;
    e.st()->view_mode = 1;
    PaintFace(e.st(), 0);
    e.AddFace({200, 200, 267, 267});
    ASSERT_EQ(HistogramMaintenance(e.st(), e.list()), 0);
    PaintFace(e.st(), c.dx);
    if (c.vanish) Fill(e.st()->y, 40), Fill(e.st()->u, 128), Fill(e.st()->v, 128);
    ColourTrackAll(e.list(), e.st());
    ASSERT_EQ(e.list()->count, c.count) << c.dx;
    if (c.count == 0) {
      EXPECT_EQ(e.list()->slot_used[0], 0);  // its slot is free again
      continue;
    }
    const TrackRect& r = e.list()->rect[0];
    EXPECT_NEAR(r.left, 200 + 4 * c.dx, 8) << c.dx;
    EXPECT_NEAR(r.right - r.left, 67, 4) << c.dx;
    EXPECT_EQ(e.list()->missed[0], 1);
  }
}

TEST(TrackLocal, LevelOneVerifiesThreeFacesInTurn) {
  StaticEngine e(640, 480, 12, 5);
  BlockFrame frame;
  frame.Attach(e.st());
  e.st()->tracking_level = 1;
  const std::vector<std::vector<int32_t>> want = {{0, 1, 2}, {3, 4, 0}, {1, 2, 3}};
  VfMemStorage* storage = fpvf_vfCreateMemStorage(0, nullptr);
  for (const auto& w : want) {
    e.list()->count = 0;
    for (int i = 0; i < 5; i++) e.AddFace({20 + 110 * i, 100, 99 + 110 * i, 179});
    ASSERT_EQ(fpvf_LocalSparseFaceDetect(nullptr, e.list(), e.st(), e.h->frontal, &e.result, storage,
                                         nullptr, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(e.st()->verify_log_count, 3);
    for (int k = 0; k < 3; k++) EXPECT_EQ(e.st()->verify_log[k], w[k]);
    EXPECT_EQ(e.list()->count, 0);  // no face, no colour model: all lost
  }
  // Level 1 with three faces or fewer: every face, from the first; with four, three.
  for (int32_t n : {1, 3, 4}) {
    e.st()->tracking_level = 1;
    e.st()->verify_next = 0;
    e.list()->count = 0;
    for (int i = 0; i < n; i++) e.AddFace({20 + 110 * i, 100, 99 + 110 * i, 179});
    fpvf_LocalSparseFaceDetect(nullptr, e.list(), e.st(), e.h->frontal, &e.result, storage, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_EQ(e.st()->verify_log_count, std::min(n, 3)) << n << " faces";
    for (int k = 0; k < std::min(n, 3); k++) EXPECT_EQ(e.st()->verify_log[k], k) << n << " faces";
    EXPECT_EQ(e.st()->verify_next, n == 4 ? 3 : 0) << n << " faces";
  }
  // Level 0: no cascade at all; level 2: every face.
  for (int32_t level : {0, 2}) {
    e.st()->tracking_level = level;
    e.list()->count = 0;
    for (int i = 0; i < 5; i++) e.AddFace({20 + 110 * i, 100, 99 + 110 * i, 179});
    fpvf_LocalSparseFaceDetect(nullptr, e.list(), e.st(), e.h->frontal, &e.result, storage, nullptr,
                               nullptr, nullptr, nullptr);
    EXPECT_EQ(e.st()->verify_log_count, level == 0 ? 0 : 5);
  }
  fpvf_vfReleaseMemStorage(&storage, nullptr);
}

TEST(TrackLocal, AbortEndsTheReverification) {
  StaticEngine e(640, 480, 12, 5);
  BlockFrame frame;
  frame.Attach(e.st());
  for (int i = 0; i < 4; i++) e.AddFace({20 + 110 * i, 100, 99 + 110 * i, 179});
  VfMemStorage* storage = fpvf_vfCreateMemStorage(0, nullptr);
  int calls = 0;
  auto abort_cb = [](int32_t, void* user) -> int32_t { return ++*(int*)user >= 2; };
  fpvf_LocalSparseFaceDetect(nullptr, e.list(), e.st(), e.h->frontal, &e.result, storage, nullptr,
                             nullptr, abort_cb, &calls);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(e.st()->verify_log_count, 2);
  EXPECT_EQ(e.st()->stop, 1);
  fpvf_vfReleaseMemStorage(&storage, nullptr);
}

TEST(TrackLocal, PackedPositionsUseTheEngineStride) {
  Seqs s;
  VfSeq* seq = s.make();
  const TrackCandidate r = {0, 0, 300, 40, 30, 30, 0};
  fpvf_vfSeqPush(seq, &r, nullptr);
  EXPECT_EQ(PointInCandidates(seq, (45 << 10) + 305, 10), 1);
  EXPECT_EQ(PointInCandidates(seq, (45 << 10) + 330, 10), 0);
  EXPECT_EQ(PointInCandidates(seq, (45 << 8) + 100, 8), 0);
}

TEST(TrackLocal, IntersectionsMomentsAndHistoryShift) {
  struct Case {
    TrackRect a, b;
    int64_t area;
  } cases[] = {
      {{0, 0, 9, 9}, {5, 5, 14, 14}, 25},  {{0, 0, 9, 9}, {9, 9, 20, 20}, 1},
      {{0, 0, 9, 9}, {10, 0, 20, 9}, 0},   {{0, 0, 9, 9}, {0, 10, 9, 20}, 0},
      {{2, 3, 7, 5}, {0, 0, 9, 9}, 18},    {{0, 0, 9, 9}, {-5, 2, 3, 4}, 12},
      {{0, 0, 9, 9}, {20, 0, 29, 9}, 0},   {{0, 0, 9, 9}, {0, 30, 9, 39}, 0},  // apart by more than a side
      {{0, 0, 9, 9}, {20, 30, 29, 39}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vftIntersection(c.a, c.b), c.area) << c.b.left << "," << c.b.top;
    EXPECT_EQ(vftIntersection(c.b, c.a), c.area) << c.b.left << "," << c.b.top;
  }

  // Moments relative to the window's corner: one pixel of 10 at (5, 7) and
  // one of 3 at (3, 4) in a window starting at (2, 3).
  StaticEngine e(640, 480, 12, 2);
  VfImage* img = e.st()->backproject;
  Fill(img, 0, 0, 20, 20, 0);
  img->imageData[7 * img->widthStep + 5] = 10;
  img->imageData[4 * img->widthStep + 3] = 3;
  img->imageData[9 * img->widthStep + 9] = 100;  // outside the window
  const TrackRect w = {2, 3, 8, 8};
  int64_t m00 = -1, m10 = -1, m01 = -1;
  vfMoments_00_10_01(img, &w, &m00, &m10, &m01);
  EXPECT_EQ(m00, 13);
  EXPECT_EQ(m10, 10 * 3 + 3 * 1);
  EXPECT_EQ(m01, 10 * 4 + 3 * 1);

  const int32_t i = e.AddFace({10, 20, 49, 59});
  TrackHistory& h = e.list()->history[i];
  h = {1, 2, 3, 4, 5, 6};
  vftShiftHistory(e.list(), i);
  EXPECT_EQ(h.x1, 1);
  EXPECT_EQ(h.y1, 3);
  EXPECT_EQ(h.size1, 5);
  EXPECT_EQ(h.x0, 30);  // (10 + 49 + 1) >> 1
  EXPECT_EQ(h.y0, 40);
  EXPECT_EQ(h.size0, 40);

  e.list()->slot[i] = 2;
  e.list()->slot_used[1] = 1;
  e.list()->marker1[i] = e.list()->marker2[i] = 1;
  e.list()->missed[i] = 4;
  vftLoseFace(e.list(), i);
  EXPECT_EQ(e.list()->slot_used[1], 0);
  EXPECT_EQ(e.list()->slot[i], 0);
  EXPECT_EQ(e.list()->hits[i] + e.list()->shown[i] + e.list()->missed[i] + e.list()->updated[i], 0);
  EXPECT_EQ(e.list()->marker1[i] + e.list()->marker2[i], 0);
}

// Back projections write the probability of each pixel's bin over the
// inclusive area, chroma at half resolution, and nothing outside it.
TEST(TrackLocal, BackProjectionsFillTheAreaFromTheModel) {
  StaticEngine e(640, 480, 12, 2);
  TrackState* s = e.st();
  Fill(s->y, 0, 0, 15, 15, 100);
  Fill(s->u, 0, 0, 7, 7, 128);
  Fill(s->v, 0, 0, 7, 7, 128);
  Fill(s->y, 4, 4, 5, 5, 200);
  Fill(s->u, 2, 2, 2, 2, 60);
  Fill(s->v, 2, 2, 2, 2, 250);
  const TrackRect a = {3, 3, 5, 5};
  struct Case {
    const char* name;
    void (*fill)(const VfImage*, const VfImage*, const VfImage*, const uint32_t*, VfImage*,
                 const TrackRect*);
    int32_t face_bin, rest_bin;
    uint8_t face, rest;
  } cases[] = {
      {"normal", BackProject, vftColourBin(200, 60, 250), vftColourBin(100, 128, 128), 9, 4},
      {"dark", BackProjectDark, vftDarkBin(200, 60, 250), vftDarkBin(100, 128, 128), 21, 22},
      {"mono", BackProjectMono, 200 >> 2, 100 >> 2, 31, 32},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> P(VFT_BINS, 0);
    P[c.face_bin] = c.face;
    P[c.rest_bin] = c.rest;
    VfImage* bp = s->backproject;
    Fill(bp, 0, 0, 15, 15, 77);
    c.fill(s->y, s->u, s->v, P.data(), bp, &a);
    for (int y = 2; y <= 6; y++)
      for (int x = 2; x <= 6; x++) {
        const bool in = x >= 3 && x <= 5 && y >= 3 && y <= 5;
        const bool face = x >= 4 && y >= 4 && x <= 5 && y <= 5;
        EXPECT_EQ(bp->imageData[y * bp->widthStep + x], in ? (face ? c.face : c.rest) : 77)
            << c.name << " " << x << "," << y;
      }
  }
}

// Overlap with other updated faces, at zoom 2: more than a third of the
// scaled rectangle's area.
TEST(TrackLocal, OverlapWithUpdatedFaces) {
  StaticEngine e(640, 480, 12, 3);
  TrackFaceList* l = e.list();
  e.AddFace({0, 0, 9, 9});      // the face itself
  e.AddFace({100, 0, 199, 99});
  const TrackRect r = {10, 0, 59, 49};  // frame (20, 0)-(118, 98): 99 x 99
  struct Case {
    TrackRect other;
    int32_t updated, want;
  } cases[] = {
      {{100, 0, 199, 99}, 1, 1},    // 19 x 99 = 1881 of 9801: below a third
      {{85, 0, 199, 99}, 1, 0},     // 34 x 99 = 3366 > 3267
      {{86, 0, 199, 99}, 1, 1},     // 33 x 99 = 3267: exactly a third
      {{0, 0, 199, 99}, 0, 1},      // not updated: ignored
  };
  for (const Case& c : cases) {
    l->rect[1] = c.other;
    l->updated[1] = c.updated;
    EXPECT_EQ(FaceOverlapsUpdated(&r, l, 0, 2048), c.want) << c.other.left << " updated " << c.updated;
  }
  // The face itself never counts.
  l->rect[0] = {0, 0, 300, 300};
  l->rect[1] = {400, 400, 410, 410};
  EXPECT_EQ(FaceOverlapsUpdated(&r, l, 0, 2048), 1);
  EXPECT_EQ(FaceOverlapsUpdated(&r, l, 1, 2048), 0);
}

TEST(TrackAssociation, MergedDetectionRoundsTheAverages) {
  StaticEngine e;
  e.st()->label_counter = 1;
  Seqs s;
  VfSeq* raw = s.make();
  const TrackCandidate a = {10, 3, 100, 100, 20, 0, 1}, b = {30, 1, 103, 102, 22, 0, 1};
  TrackCandidate m{};
  fpvf_vfSeqPush(raw, &a, nullptr);
  fpvf_vfSeqPush(raw, &b, nullptr);
  ASSERT_EQ(GroupSeqElement(nullptr, raw, e.st(), &m), 1);
  EXPECT_EQ(m.x, (203 * 2 + 2) >> 2);
  EXPECT_EQ(m.y, (202 * 2 + 2) >> 2);
  EXPECT_EQ(m.width, (42 * 2 + 2) >> 2);
  EXPECT_EQ(m.score, 30);
  EXPECT_EQ(m.pose, 3);
  EXPECT_EQ(m.count, 2);
  EXPECT_EQ(((TrackCandidate*)fpvf_vfGetSeqElem(raw, 0, nullptr))->label, -1);
  EXPECT_EQ(((TrackCandidate*)fpvf_vfGetSeqElem(raw, 1, nullptr))->label, -1);
}

// After the scan, a matched candidate of very different size takes the face's
// width about its own centre, kept inside the frame.
TEST(TrackAssociation, FinalPassResizesMismatchedCandidates) {
  struct Case {
    TrackRect face;
    TrackCandidate cand;
    TrackRect want;
  } cases[] = {
      {{100, 100, 159, 159}, {300, 0, 90, 90, 90, 90, 2}, {105, 105, 164, 164}},    // too large
      {{100, 100, 159, 159}, {300, 0, 120, 110, 40, 40, 2}, {110, 100, 169, 159}},  // too small
      {{300, 410, 359, 469}, {300, 0, 290, 410, 90, 90, 2}, {305, 420, 364, 479}},  // bottom edge
      {{0, 200, 59, 259}, {300, 0, -40, 190, 90, 90, 2}, {0, 205, 59, 264}},        // left edge
      {{100, 100, 159, 159}, {300, 0, 104, 102, 56, 56, 2}, {104, 102, 159, 157}},  // close: kept
  };
  for (const Case& c : cases) {
    StaticEngine e(640, 480, 12, 2);
    const int32_t f = e.AddFace(c.face, 1, 0);
    e.list()->updated[f] = 0;
    Seqs s;
    VfSeq *cands = s.make(), *unmatched = s.make();
    fpvf_vfSeqPush(cands, &c.cand, nullptr);
    FinalAssociation(nullptr, cands, unmatched, e.list(), e.st());
    ASSERT_EQ(e.list()->count, 1);
    const TrackRect& r = e.list()->rect[0];
    EXPECT_EQ(r.left, c.want.left) << c.cand.x << "," << c.cand.y << " w " << c.cand.width;
    EXPECT_EQ(r.top, c.want.top) << c.cand.x << "," << c.cand.y << " w " << c.cand.width;
    EXPECT_EQ(r.right, c.want.right) << c.cand.x << "," << c.cand.y << " w " << c.cand.width;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.cand.x << "," << c.cand.y << " w " << c.cand.width;
  }
}

// A candidate falls on a tracked face when its centre lies in the face's rectangle,
// edges included: 50-pixel candidates centred on each edge of (100, 100)-(159, 159)
// update the face, those centred one pixel outside do not.
TEST(TrackAssociation, CandidateCentresOnTheFaceEdges) {
  struct Case {
    int32_t x, y, matched;
  } cases[] = {{75, 110, 1}, {74, 110, 0},  {134, 110, 1}, {135, 110, 0},
               {110, 75, 1}, {110, 74, 0},  {110, 134, 1}, {110, 135, 0}};
  for (const Case& c : cases) {
    StaticEngine e(640, 480, 12, 2);
    const int32_t f = e.AddFace({100, 100, 159, 159}, 1, 0);
    e.list()->updated[f] = 0;
    Seqs s;
    VfSeq *cands = s.make(), *unmatched = s.make();
    const TrackCandidate hit = {300, 0, c.x, c.y, 50, 50, 2};
    fpvf_vfSeqPush(cands, &hit, nullptr);
    FinalAssociation(nullptr, cands, unmatched, e.list(), e.st());
    // A match makes the face's second hit at the candidate's rectangle; a candidate
    // off the face confirms no face (it may enter the list as a new one).
    int32_t confirmed = -1;
    for (int32_t i = 0; i < e.list()->count; i++)
      if (e.list()->hits[i] == 2) confirmed = i;
    if (c.matched) {
      ASSERT_EQ(e.list()->count, 1) << c.x << "," << c.y;
      ASSERT_EQ(confirmed, 0) << c.x << "," << c.y;
      EXPECT_EQ(e.list()->rect[0].left, c.x);
      EXPECT_EQ(e.list()->rect[0].top, c.y);
    } else {
      EXPECT_EQ(confirmed, -1) << c.x << "," << c.y;
    }
  }
}

// A face admitted by the final association of an enhanced frame is marked as a dark
// face (its histogram is taken on the enhanced picture); one of a plain frame is not.
TEST(TrackAssociation, FinalAdmissionMarksFacesOfEnhancedFrames) {
  for (int32_t enhanced : {0, 1}) {
    StaticEngine e(640, 480, 12, 2);
    e.st()->enhanced_frame = enhanced;
    Seqs s;
    VfSeq *cands = s.make(), *unmatched = s.make();
    const TrackCandidate pair = {300, 0, 200, 200, 50, 50, 2};
    fpvf_vfSeqPush(cands, &pair, nullptr);
    FinalAssociation(nullptr, cands, unmatched, e.list(), e.st());
    ASSERT_EQ(e.list()->count, 1) << enhanced;
    EXPECT_EQ(e.list()->dark[0], enhanced);
    EXPECT_EQ(e.list()->marker1[0], enhanced);
  }
}

// A confirmed pair clears its square of the search mask: two 40-pixel detections at
// (200, 200) of 640 x 480 (zoom 4) merge into one of working centre (55, 55) and size
// 10, side 10 + 2 * (3070 / 2048) = 12, so mask rows and columns 27 - 3 .. 27 + 3.
TEST(TrackAssociation, ConfirmedPairClearsItsSquareOfTheMask) {
  StaticEngine e(640, 480, 12, 2);
  Fill(e.st()->mask, 1);
  e.st()->label_counter = 1;
  Seqs s;
  VfSeq *raw = s.make(), *confirmed = s.make(), *unmatched = s.make();
  const TrackCandidate a = {100, 0, 200, 200, 40, 0, 1};
  for (int k = 0; k < 2; k++) {
    fpvf_vfSeqPush(raw, &a, nullptr);
    GroupSeqEleandDataAssociation(nullptr, raw, confirmed, unmatched, e.st(), e.list(), &e.result, nullptr, nullptr);
  }
  const VfImage* m = e.st()->mask;
  int32_t wrong = 0;
  for (int32_t y = 0; y < m->height; y++)
    for (int32_t x = 0; x < m->width; x++) {
      const bool cleared = y >= 24 && y <= 30 && x >= 24 && x <= 30;
      wrong += m->imageData[y * m->widthStep + x] != (cleared ? 0 : 1);
    }
  EXPECT_EQ(wrong, 0);
}

// The result callback follows a confirmed pair only when the pair matched or admitted
// a face: with the list full of a face elsewhere, the pair does neither and the
// callback stays silent; with room, the admitted face calls it once.
TEST(TrackAssociation, ResultCallbackOnlyForAMatchOrAnAdmission) {
  for (int32_t full : {1, 0}) {
    StaticEngine e(640, 480, 12, 1);
    if (full) e.AddFace({400, 300, 459, 359});
    e.st()->label_counter = 1;
    e.st()->callback_done = 0;
    Seqs s;
    VfSeq *raw = s.make(), *confirmed = s.make(), *unmatched = s.make();
    int32_t calls = 0;
    auto cb = [](TrackResult*, void* user, void*) -> int32_t {
      ++*static_cast<int32_t*>(user);
      return 0;
    };
    const TrackCandidate a = {100, 0, 200, 200, 40, 0, 1};
    for (int k = 0; k < 2; k++) {
      fpvf_vfSeqPush(raw, &a, nullptr);
      GroupSeqEleandDataAssociation(nullptr, raw, confirmed, unmatched, e.st(), e.list(), &e.result, cb, &calls);
    }
    EXPECT_EQ(calls, full ? 0 : 1) << "list full " << full;
  }
}

// A second hit from a single upright detection shows the face only when the face is
// narrower than 25 pixels; at 25, or turned, it stays tentative.
TEST(TrackAssociation, SecondHitOfASmallUprightFaceShowsIt) {
  struct Case {
    int32_t width, orientation, shown;
  } cases[] = {{24, 1, 1}, {25, 1, 0}, {24, 2, 0}};
  for (const Case& c : cases) {
    StaticEngine e(640, 480, 12, 2);
    const int32_t f = e.AddFace({100, 100, 123, 123}, 1, 0);
    e.list()->updated[f] = 0;
    e.st()->orientation = c.orientation;
    Seqs s;
    VfSeq *cands = s.make(), *unmatched = s.make();
    const TrackCandidate one = {200, 0, 100, 100, c.width, c.width, 1};
    fpvf_vfSeqPush(cands, &one, nullptr);
    FinalAssociation(nullptr, cands, unmatched, e.list(), e.st());
    ASSERT_GE(e.list()->count, 1);
    EXPECT_EQ(e.list()->shown[0], c.shown) << c.width << " orientation " << c.orientation;
    EXPECT_EQ(e.list()->hits[0], c.shown ? 2 : 1) << c.width << " orientation " << c.orientation;
  }
}

// Off the upright orientation a single detection is never admitted, however small and
// strong; a confirmed pair is.
TEST(TrackAssociation, TurnedSingleDetectionsWaitForAPair) {
  for (int32_t count : {1, 2}) {
    StaticEngine e(640, 480, 12, 2);
    e.st()->orientation = 2;
    Seqs s;
    VfSeq *cands = s.make(), *unmatched = s.make();
    const TrackCandidate one = {200, 0, 200, 200, 24, 24, count};
    fpvf_vfSeqPush(cands, &one, nullptr);
    FinalAssociation(nullptr, cands, unmatched, e.list(), e.st());
    EXPECT_EQ(e.list()->count, count == 2 ? 1 : 0) << "count " << count;
  }
}

// Purifying drops the consumed detections (label -1) and labels the rest with their
// width; an empty raw sequence confirms nothing.
TEST(TrackAssociation, PurifyKeepsTheUnconsumed) {
  StaticEngine e;
  Seqs s;
  VfSeq *seq = s.make(), *scratch = s.make();
  TrackCandidate m{};
  EXPECT_EQ(GroupSeqElement(nullptr, seq, e.st(), &m), 0);
  const TrackCandidate used = {10, 0, 5, 5, 20, -1, 1}, left = {20, 1, 50, 60, 30, 7, 1};
  fpvf_vfSeqPush(seq, &used, nullptr);
  fpvf_vfSeqPush(seq, &left, nullptr);
  PurifyFaceSeqEle(nullptr, seq, scratch);
  ASSERT_EQ(seq->total, 1);
  const TrackCandidate* c = (const TrackCandidate*)fpvf_vfGetSeqElem(seq, 0, nullptr);
  EXPECT_EQ(c->x, 50);
  EXPECT_EQ(c->label, 30);
}

// With room for one face, the admitted one of two confirmed candidates is the better
// by the face-out priority: 0 the higher score, odd the one nearer the frame centre
// (|cx - W/2| + |cy - H/2|), 2 the wider.
TEST(TrackAssociation, AdmissionOrderFollowsThePriority) {
  const TrackCandidate near = {100, 0, 300, 220, 40, 40, 2};  // centre (320, 240)
  // Far off one axis, close on the other: centres (330, 40) and (40, 250).
  const TrackCandidate fars[] = {{300, 0, 308, 18, 44, 44, 2}, {300, 0, 18, 228, 44, 44, 2}};
  for (const TrackCandidate& far : fars) {
    for (int32_t priority : {0, 1, 2, 3}) {
      const int32_t left = priority & 1 ? near.x : far.x;
      for (int order = 0; order < 2; order++) {
        StaticEngine e(640, 480, 12, 1);
        e.st()->priority = priority;
        Seqs s;
        VfSeq *cands = s.make(), *unmatched = s.make();
        fpvf_vfSeqPush(cands, order ? &far : &near, nullptr);
        fpvf_vfSeqPush(cands, order ? &near : &far, nullptr);
        FinalAssociation(nullptr, cands, unmatched, e.list(), e.st());
        ASSERT_EQ(e.list()->count, 1) << "priority " << priority;
        EXPECT_EQ(e.list()->rect[0].left, left) << "priority " << priority << " far " << far.x << " order " << order;
      }
    }
  }
}

// A second hit from a single detection of a large face leaves it tentative;
// the match shifts the history from the face's old rectangle.
TEST(TrackAssociation, SingleSecondHitStaysTentative) {
  StaticEngine e(640, 480, 12, 2);
  const int32_t f = e.AddFace({100, 100, 159, 159}, 1, 0);
  TrackFaceList* l = e.list();
  l->updated[f] = 0;
  l->missed[f] = 3;
  l->history[f] = {11, 12, 13, 14, 15, 16};
  Seqs s;
  VfSeq *cands = s.make(), *unmatched = s.make();
  const TrackCandidate one = {100, 2, 110, 104, 50, 50, 1};
  fpvf_vfSeqPush(cands, &one, nullptr);
  FinalAssociation(nullptr, cands, unmatched, l, e.st());
  ASSERT_EQ(l->count, 1);
  EXPECT_EQ(l->hits[0], 1);
  EXPECT_EQ(l->shown[0], 0);
  EXPECT_EQ(l->missed[0], 0);
  EXPECT_EQ(l->pose[0], 2);
  EXPECT_EQ(l->rect[0].left, 110);
  EXPECT_EQ(l->history[0].x1, 11);
  EXPECT_EQ(l->history[0].x0, 130);  // the old rectangle's centre
  EXPECT_EQ(l->history[0].size0, 60);
  EXPECT_EQ(unmatched->total, 0);
}

TEST(TrackAssociation, PointsStrictlyInsideCandidates) {
  Seqs s;
  VfSeq* seq = s.make();
  const TrackCandidate r = {0, 0, 40, 60, 30, 20, 0};  // x 40..70 wide, height 20 in the label
  fpvf_vfSeqPush(seq, &r, nullptr);
  struct Case {
    int32_t x, y, in;
  } cases[] = {{31, 51, 1}, {30, 51, 0}, {59, 51, 1}, {60, 51, 0},
               {31, 50, 0}, {31, 69, 1}, {31, 70, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(PointInCandidates(seq, (c.y << 8) + c.x, 8), c.in) << c.x << "," << c.y;
}

TEST(TrackAssociation, FacesScaledToTheScanLevel) {
  StaticEngine e(640, 480, 12, 2);  // zoom 4: inverse 256
  e.st()->view_mode = 0;
  e.AddFace({100, 100, 179, 179});
  e.AddFace({300, 20, 339, 59});
  Seqs s;
  VfSeq* seq = s.make();
  FacesToScanLevel(nullptr, e.list(), seq, e.st(), 2048);
  ASSERT_EQ(seq->total, 2);
  // Centre 140 -> (140 * 256 + 512) >> 10 = 35, width 80 -> 20; halved by the level.
  const TrackCandidate* a = (const TrackCandidate*)fpvf_vfGetSeqElem(seq, 0, nullptr);
  EXPECT_EQ(a->width, 10);
  EXPECT_EQ(a->label, 10);
  EXPECT_EQ(a->x, 17 - 5);
  EXPECT_EQ(a->y, 17 - 5);
  // Centre (320, 40) -> (80, 10), width 40 -> 10; halved: (40, 5), 5.
  const TrackCandidate* b = (const TrackCandidate*)fpvf_vfGetSeqElem(seq, 1, nullptr);
  EXPECT_EQ(b->width, 5);
  EXPECT_EQ(b->x, 40 - 2);
  EXPECT_EQ(b->y, 5 - 2);
  FacesToScanLevel(nullptr, e.list(), seq, e.st(), 0);
  EXPECT_EQ(seq->total, 0);
}

// The square clamp of a re-found face: each side that leaves the frame moves
// the square back in, or shrinks it when it cannot fit.
TEST(TrackLocal, SquareClampKeepsFoundFacesInTheFrame) {
  struct Case {
    int32_t cx, cy, S, W, H;
    TrackRect want;
  } cases[] = {
      {100, 100, 41, 640, 480, {80, 80, 120, 120}},    // inside
      {10, 100, 41, 640, 480, {0, 80, 40, 120}},       // left: moved right
      {100, 5, 41, 640, 480, {80, 0, 120, 40}},        // top: moved down
      {630, 100, 41, 640, 480, {599, 80, 639, 120}},   // right: moved left
      {100, 470, 41, 640, 480, {80, 439, 120, 479}},   // bottom: moved up
      {10, 5, 41, 640, 480, {0, 0, 40, 40}},           // corner
      {10, 100, 61, 50, 480, {-15, 75, 35, 125}},      // left, too wide: shrunk about the centre
      {40, 100, 61, 50, 480, {15, 75, 65, 125}},       // right, too wide: shrunk about the centre
      {100, 10, 61, 640, 50, {75, -15, 125, 35}},      // top, too high
      {100, 40, 61, 640, 50, {75, 15, 125, 65}},       // bottom, too high
  };
  for (const Case& c : cases) {
    const TrackRect r = vftClampSquare(c.cx, c.cy, c.S, c.W, c.H);
    EXPECT_EQ(r.left, c.want.left) << c.cx << "," << c.cy << " S " << c.S;
    EXPECT_EQ(r.top, c.want.top) << c.cx << "," << c.cy << " S " << c.S;
    EXPECT_EQ(r.right, c.want.right) << c.cx << "," << c.cy << " S " << c.S;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.cx << "," << c.cy << " S " << c.S;
  }
}

// A re-found square is refused where it covers another updated face of
// similar size by more than half the smaller area.
TEST(TrackLocal, RefoundSquareRefusedOverAnotherFace) {
  StaticEngine e(640, 480, 12, 3);
  TrackFaceList* l = e.list();
  e.AddFace({0, 0, 9, 9});
  e.AddFace({100, 100, 139, 139});  // 40 x 40 = 1600
  const TrackRect c = {100, 100, 139, 139};
  struct Case {
    TrackRect cand;
    int32_t updated;
    bool refused;
  } cases[] = {
      {{100, 100, 139, 139}, 1, true},     // the same square
      {{119, 100, 158, 139}, 1, true},     // 21 columns: 840 > 800
      {{120, 100, 159, 139}, 1, false},    // 20 columns: exactly half
      {{100, 100, 139, 139}, 0, false},    // not updated
      {{100, 100, 189, 189}, 1, false},    // 8100 against 1600: five times or more
      {{100, 100, 188, 188}, 1, true},     // 7921: below five times
      {{0, 0, 9, 9}, 1, false},            // only the face itself there
  };
  for (const Case& k : cases) {
    l->updated[1] = k.updated;
    EXPECT_EQ(vftOverlapsOther(l, 0, &k.cand) != 0, k.refused) << k.cand.left << "," << k.cand.right;
  }
  EXPECT_EQ(vftOverlapsOther(l, 1, &c), 0);  // a face never overlaps itself
  // The first face of the list counts as another face too.
  l->updated[0] = 1;
  const TrackRect first = {0, 0, 9, 9};
  EXPECT_NE(vftOverlapsOther(l, 1, &first), 0);
}

// The colour check of a followed face on an enhanced frame (no shift, only
// the check): lost when 8 x the inner area reaches 10 x the histogram
// intersection. Face (40, 40)-(79, 79): inner (45, 45)-(74, 89), 30 x 45 = 1350
// pixels of one bin, so the boundary is a model count of 1080.
TEST(TrackLocal, ColourCheckBoundary) {
  struct Case {
    uint32_t model;
    int32_t kept;
  } cases[] = {{1080, 0}, {1081, 1}, {1050, 0}, {2000, 1}, {0, 0}};
  for (const Case& c : cases) {
    StaticEngine e(640, 480, 12, 2);
    TrackState* s = e.st();
    s->view_mode = 1;
    s->orientation = 1;
    s->enhanced_frame = 1;
    Fill(s->y, 150);
    Fill(s->u, 128);
    Fill(s->v, 128);
    const int32_t f = e.AddFace({160, 160, 319, 319});
    std::vector<TrackHistPair> model(1);
    memset(model.data(), 0, sizeof(TrackHistPair));
    model[0].face[vftDarkBin(150, 128, 128)] = c.model;
    TrackRect r = {40, 40, 79, 79};
    EXPECT_EQ(TrackFaceByColour(e.list(), &r, model.data(), s, f, VFT_POSE_FRONTAL), c.kept) << c.model;
    EXPECT_EQ(r.left, 40);  // enhanced frames never move the face
    EXPECT_EQ(r.top, 40);
  }
}

TEST(TrackLocal, CascadeSearchNeedsACropForTheFormat) {
  StaticEngine e(640, 480, 12, 2);
  const int32_t f = e.AddFace({100, 100, 179, 179});
  e.list()->updated[f] = 0;
  e.st()->format = 0x999;
  EXPECT_EQ(fpvf_LocalCascadeSearch(nullptr, e.h->frontal, e.list(), e.st(), f, 140, 140, 80, 0), 0);
  EXPECT_EQ(e.list()->updated[f], 0);
  VfMemStorage* storage = fpvf_vfCreateMemStorage(0, nullptr);
  EXPECT_EQ(fpvf_LocalSparseFaceDetect(nullptr, e.list(), e.st(), e.h->frontal, &e.result, storage,
                                       nullptr, nullptr, nullptr, nullptr),
            2);
  fpvf_vfReleaseMemStorage(&storage, nullptr);
}


TEST(TrackLocal, TransformsOfEachViewRoundHalfUp) {
  // Products rounded by + 512 >> 10; inputs chosen so that one product of each
  // view lies half a unit below a whole number (x * zoom = k * 1024 + 511).
  auto q10 = [](int32_t v, int32_t z) { return (int32_t)(((int64_t)v * z + 512) >> 10); };
  StaticEngine e(641, 481, 12);
  TrackState* st = e.st();
  st->zoom = 1025, st->inv_zoom = 1023;
  st->mid_x = -37, st->mid_y = 22, st->mid_zoom = 901, st->mid_inv = 1165;
  st->fine_x = 101, st->fine_y = 57, st->fine_zoom = 3001, st->fine_inv = 351;
  struct Case {
    int32_t view, full, side_full, side_track;
    int32_t ox, oy, zoom, inverse;  // the view's origin and zooms
    int32_t dx, ix;                 // detection x and frame x offset on a rounding boundary
  } cases[] = {
      {0, 1, 3, 3, 0, 0, 1025, 1023, 511, 513},
      {1, 1, 3, 3, -37, 22, 901, 1165, 179, 955},
      {2, 0, 3, 3, 101, 57, 3001, 351, 887, 865},
      {3, 1, 3, 0, 321, 241, 3001, 351, 887, 865},   // full frames: the full side region
      {3, 0, 3, 1, 0, 241, 3001, 351, 887, 865},     // tracking frames: the tracking one
      {3, 0, 0, 2, 321, 0, 3001, 351, 887, 865},
      {3, 1, -1, 3, 0, 0, 3001, 351, 887, 865},      // no side region chosen
  };
  for (const Case& c : cases) {
    st->view_mode = c.view, st->full = c.full, st->side_full = c.side_full, st->side_track = c.side_track;
    int32_t x, y, s;
    TransformDetectionCoordinatestoImageCoordinates(c.dx, 40, c.dx + 2, st, &x, &y, &s);
    EXPECT_EQ(x, c.ox + q10(c.dx, c.zoom)) << c.view << " q " << c.side_full << "/" << c.side_track;
    EXPECT_EQ(y, c.oy + q10(40, c.zoom)) << c.view;
    EXPECT_EQ(s, q10(c.dx + 2, c.zoom)) << c.view;
    TransformImageCoordinatestoDetectionCoordinates(c.ox + c.ix, c.oy + 300, c.ix, st, &x, &y, &s);
    EXPECT_EQ(x, q10(c.ix, c.inverse)) << c.view << " q " << c.side_full << "/" << c.side_track;
    EXPECT_EQ(y, q10(300, c.inverse)) << c.view;
    EXPECT_EQ(s, q10(c.ix, c.inverse)) << c.view;
  }
}

TEST(TrackLocal, ColourFollowedFaceBookkeeping) {
  // The face of the colour-model tests, followed: it is updated, its hits and
  // misses grow, the history takes the old rectangle's centre and width, and
  // trends are set only when hits reach 2. The face moves (the chin-side
  // extension pulls the window), so it becomes the found working rectangle at
  // the zoom (4 here).
  struct Case {
    int32_t dx, hits;
  } cases[] = {{0, 1}, {0, 2}, {6, 1}, {-8, 3}};
  for (const Case& c : cases) {
    StaticEngine e;
    e.st()->view_mode = 1;
    PaintFace(e.st(), 0);
    const int32_t f = e.AddFace({200, 200, 267, 267}, c.hits);
    ASSERT_EQ(HistogramMaintenance(e.st(), e.list()), 0);
    TrackFaceList* l = e.list();
    l->missed[f] = 3;
    l->size_v[f] = l->x_v[f] = l->y_v[f] = 9;
    l->history[f] = {11, 21, 12, 22, 13, 23};
    PaintFace(e.st(), c.dx);
    ColourTrackAll(l, e.st());
    ASSERT_EQ(l->count, 1) << c.dx;
    const TrackRect& r = l->rect[0];
    EXPECT_EQ(r.left % 4, 0) << c.dx;
    EXPECT_EQ(r.top % 4, 0) << c.dx;
    EXPECT_EQ(r.right - r.left, 68) << c.dx;
    EXPECT_EQ(r.bottom - r.top, 68) << c.dx;
    EXPECT_NEAR(r.left, 200 + 4 * c.dx, 8) << c.dx;
    EXPECT_EQ(l->updated[0], 1);
    EXPECT_EQ(l->hits[0], c.hits + 1);
    EXPECT_EQ(l->missed[0], 4);
    const TrackHistory& h = l->history[0];
    EXPECT_EQ(h.x1, 11);
    EXPECT_EQ(h.y1, 12);
    EXPECT_EQ(h.size1, 13);
    EXPECT_EQ(h.x0, 234);
    EXPECT_EQ(h.y0, 234);
    EXPECT_EQ(h.size0, 68);
    if (c.hits == 1) {
      EXPECT_EQ(l->size_v[0], (r.right - r.left) - 67) << c.dx;
      EXPECT_EQ(l->x_v[0], vftCentreX(r) - 234) << c.dx;
      EXPECT_EQ(l->y_v[0], vftCentreY(r) - 234) << c.dx;
    } else {
      EXPECT_EQ(l->size_v[0], 9);
      EXPECT_EQ(l->x_v[0], 9);
      EXPECT_EQ(l->y_v[0], 9);
    }
  }
}

// Mean shift of a followed face onto a block of its colour (probability 255,
// elsewhere 0) placed where the face's search window, moved, would lie: the
// window ends on the block, and the found face is the block without the
// chin-side extension, shifted back by a yaw face's sideways offset. Face
// (40, 40)-(59, 59): width 20, extension and yaw offset 5. A move below 2
// pixels in all leaves the face where it was.
TEST(TrackLocal, ColourSearchEndsOnTheFaceColour) {
  struct Case {
    int32_t orientation, pose;
    TrackRect block, want;
  } cases[] = {
      {1, VFT_POSE_FRONTAL, {43, 40, 62, 64}, {43, 40, 62, 59}},  // chin below, moved right
      {1, VFT_POSE_FRONTAL, {40, 43, 59, 67}, {40, 43, 59, 62}},  // moved down
      {2, VFT_POSE_FRONTAL, {40, 43, 64, 62}, {40, 43, 59, 62}},  // chin right, moved down
      {3, VFT_POSE_FRONTAL, {38, 40, 62, 59}, {43, 40, 62, 59}},  // chin left, moved right
      {4, VFT_POSE_FRONTAL, {43, 35, 62, 59}, {43, 40, 62, 59}},  // chin above, moved right
      {1, VFT_POSE_YAW60, {38, 40, 57, 64}, {43, 40, 62, 59}},    // window 5 to the left
      {1, VFT_POSE_YAWN60, {48, 40, 67, 64}, {43, 40, 62, 59}},   // window 5 to the right
      {2, VFT_POSE_YAW60, {43, 45, 67, 64}, {43, 40, 62, 59}},    // window 5 down
      {2, VFT_POSE_YAWN60, {43, 35, 67, 54}, {43, 40, 62, 59}},   // window 5 up
      {3, VFT_POSE_YAW60, {35, 38, 59, 57}, {40, 43, 59, 62}},    // window 5 up
      {3, VFT_POSE_YAWN60, {35, 48, 59, 67}, {40, 43, 59, 62}},   // window 5 down
      {1, VFT_POSE_FRONTAL, {40, 40, 59, 64}, {40, 40, 59, 59}},  // the window itself
      {1, VFT_POSE_FRONTAL, {41, 40, 60, 64}, {40, 40, 59, 59}},  // one pixel: kept
      {1, VFT_POSE_FRONTAL, {41, 41, 60, 65}, {41, 41, 60, 60}},  // one each way: moved
  };
  const int32_t skin = vftColourBin(200, 128, 128), rest = vftColourBin(40, 128, 128);
  ASSERT_NE(skin, rest);
  for (const Case& c : cases) {
    StaticEngine e(640, 480, 12, 2);
    TrackState* s = e.st();
    s->view_mode = 1;
    s->orientation = c.orientation;
    s->enhanced_frame = 0;
    Fill(s->y, 40);
    Fill(s->u, 128);
    Fill(s->v, 128);
    Fill(s->y, c.block.left, c.block.top, c.block.right, c.block.bottom, 200);
    const int32_t f = e.AddFace({160, 160, 239, 239});
    std::vector<TrackHistPair> model(1);
    memset(model.data(), 0, sizeof(TrackHistPair));
    model[0].face[skin] = 100000;
    model[0].prob[skin] = 255;
    TrackRect r = {40, 40, 59, 59};
    ASSERT_EQ(TrackFaceByColour(e.list(), &r, model.data(), s, f, c.pose), 1)
        << c.orientation << " pose " << c.pose << " block " << c.block.left << "," << c.block.top;
    EXPECT_EQ(r.left, c.want.left) << c.orientation << " pose " << c.pose << " block " << c.block.left << "," << c.block.top;
    EXPECT_EQ(r.top, c.want.top) << c.orientation << " pose " << c.pose << " block " << c.block.left << "," << c.block.top;
    EXPECT_EQ(r.right, c.want.right) << c.orientation << " pose " << c.pose;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.orientation << " pose " << c.pose;
  }
}

// A face without a colour model (no histogram slot) cannot be followed: lost.
// A storage failure of the local search gives 4 and leaves the list alone.
TEST(TrackLocal, NoModelOrNoStorage) {
  {
    StaticEngine e;
    e.st()->view_mode = 1;
    PaintFace(e.st(), 0);
    e.AddFace({200, 200, 267, 267});
    ColourTrackAll(e.list(), e.st());
    EXPECT_EQ(e.list()->count, 0);
  }
  StaticEngine e(640, 480, 12, 2);
  BlockFrame frame;
  frame.Attach(e.st());
  e.st()->tracking_level = 0;
  e.AddFace({20, 100, 99, 179});
  VfMemStorage* storage = fpvf_vfCreateMemStorage(0, nullptr);
  int32_t failures = 0;
  for (int32_t n = 1; n < 10; n++) {
    vfdFailAllocationForTesting(n);
    const int32_t code = fpvf_LocalSparseFaceDetect(nullptr, e.list(), e.st(), e.h->frontal, &e.result, storage,
                                                    nullptr, nullptr, nullptr, nullptr);
    const int32_t calls = vfdAllocationCallsForTesting();
    vfdFailAllocationForTesting(0);
    if (calls < n) {
      EXPECT_EQ(code, 0) << n;
      break;
    }
    failures++;
    EXPECT_EQ(code, 4) << "allocation " << n;
    EXPECT_EQ(e.list()->count, 1) << "allocation " << n;
  }
  EXPECT_GE(failures, 1);
  fpvf_vfReleaseMemStorage(&storage, nullptr);
}

// Grouping of unmatched candidates after the scan: two candidates fall into one
// group when twice their intersection exceeds the smaller area; a group keeps
// the larger count, then the higher score, except that upright faces of width 24
// or less keep the later one. A candidate inside another more than 4 times its
// area is dropped.
TEST(TrackAssociation, GroupsKeepOneCandidate) {
  struct Case {
    int32_t orientation;
    TrackCandidate a, b;
    int32_t count, left;  // faces admitted, left edge of the first
  } cases[] = {
      {1, {150, 0, 200, 200, 30, 30, 2}, {200, 0, 202, 202, 30, 30, 2}, 1, 202},  // higher score
      {1, {150, 0, 200, 200, 30, 30, 2}, {100, 0, 202, 202, 30, 30, 2}, 1, 200},
      {1, {100, 0, 200, 200, 30, 30, 3}, {200, 0, 202, 202, 30, 30, 2}, 1, 200},  // larger count
      {1, {150, 0, 200, 200, 24, 24, 2}, {100, 0, 202, 202, 24, 24, 2}, 1, 202},  // small: the later
      {2, {150, 0, 200, 200, 24, 24, 2}, {100, 0, 202, 202, 24, 24, 2}, 1, 200},  // not upright
      {1, {150, 0, 200, 200, 20, 20, 2}, {100, 0, 210, 200, 20, 20, 2}, 2, 200},  // 2 x 200 = 400: apart
      {1, {150, 0, 200, 200, 20, 20, 2}, {100, 0, 209, 200, 20, 20, 2}, 1, 209},  // 2 x 220 > 400: one group
      {1, {100, 0, 200, 200, 60, 60, 2}, {200, 0, 210, 210, 20, 20, 2}, 1, 200},  // inside one 9 times larger
  };
  for (const Case& c : cases) {
    StaticEngine e(640, 480, 12, 3);
    e.st()->orientation = c.orientation;
    e.list()->missed[0] = 5;  // left by an earlier face of that entry
    Seqs s;
    VfSeq *cands = s.make(), *unmatched = s.make();
    fpvf_vfSeqPush(cands, &c.a, nullptr);
    fpvf_vfSeqPush(cands, &c.b, nullptr);
    FinalAssociation(nullptr, cands, unmatched, e.list(), e.st());
    ASSERT_EQ(e.list()->count, c.count) << c.orientation << " " << c.b.x << " score " << c.b.score;
    EXPECT_EQ(e.list()->rect[0].left, c.left) << c.orientation << " " << c.b.x << " score " << c.b.score;
    EXPECT_EQ(e.list()->missed[0], 0);
    EXPECT_EQ(e.list()->hits[0], 1);
    EXPECT_EQ(e.list()->updated[0], 1);
  }
}

// Two detections are one face when their centres differ by at most a quarter
// of the larger width on each axis and the larger width is below 1.5 times the
// smaller.
TEST(TrackAssociation, SameFaceBoundaries) {
  struct Case {
    TrackCandidate b;
    int32_t same;
  } cases[] = {
      {{0, 0, 105, 100, 20, 0, 1}, 1}, {{0, 0, 106, 100, 20, 0, 1}, 0},  // a quarter of 20 is 5
      {{0, 0, 100, 95, 20, 0, 1}, 1},  {{0, 0, 100, 94, 20, 0, 1}, 0},
      {{0, 0, 95, 95, 29, 0, 1}, 1},   {{0, 0, 95, 95, 30, 0, 1}, 0},   // 30 is 1.5 times 20
  };
  const TrackCandidate a = {0, 0, 100, 100, 20, 0, 1};
  for (const Case& c : cases) {
    EXPECT_EQ(SameFaceCandidates(&a, &c.b), c.same) << c.b.x << "," << c.b.y << " w " << c.b.width;
    EXPECT_EQ(SameFaceCandidates(&c.b, &a), c.same) << c.b.x << "," << c.b.y << " w " << c.b.width;
  }
}

}  // namespace
