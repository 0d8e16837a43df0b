// Local search, colour tracking and the association of detections.
#include <gtest/gtest.h>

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
  } cases[] = {{24, 200, 1}, {30, 200, 0}, {24, 100, 0}};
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

}  // namespace
