// Window pre-test, scale ladder and work budget of the sparse scan; the
// views' search mask.
#include <gtest/gtest.h>

#include <math.h>

#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "vfd_integral.h"
#include "vft_scan.h"
#include "vft_test_support.h"
#include "vft_view.h"

namespace {

using vfttest::Fill;
using vfttest::StaticEngine;

// A 40 x 40 level whose sum image is built from rows of given brightness.
struct Level : StaticEngine {
  Level() : StaticEngine(640, 480, 12, 4) {
    st()->level_zoom = 1024;
    st()->level_width = st()->level_height = 40;
    st()->white_balance = 1;
  }
  void Paint(uint8_t upper, uint8_t lower, uint8_t centre) {
    VfImage* lv = st()->views[0];
    Fill(lv, 0, 0, 39, 7, upper);
    Fill(lv, 0, 8, 39, 39, lower);
    Fill(lv, 8, 0, 11, 39, centre);
    ivfIntegralImage_8u16u_32s_C1R_SPARSE_FT(lv->imageData, lv->widthStep,
                                             (uint16_t*)st()->sum->imageData, st()->sum->widthStep,
                                             nullptr, 0, 40, 40);
  }
  int32_t Count(int32_t loose) {
    VftCorners c;
    SixSegCorners(&c, st()->sum, 1);
    int32_t n = 0;
    SparseScanPositions(st(), st()->positions[0], &n, &c, 0, 1024, 1024, 0, 1024, loose);
    return n;
  }
};

TEST(TrackScan, SixSegmentPreTest) {
  struct Case {
    uint8_t upper, lower, centre;
    int32_t strict, loose;
  } cases[] = {
      {60, 120, 120, 1, 1},   // upper segments darker: a face candidate
      {120, 60, 60, 0, 0},    // upper segments brighter
      {60, 120, 40, 0, 1},    // central column darker than the area: loose only
  };
  for (const Case& c : cases) {
    Level l;
    l.Paint(c.upper, c.lower, c.centre);
    EXPECT_EQ(l.Count(0), c.strict) << (int)c.upper << "/" << (int)c.lower << "/" << (int)c.centre;
    EXPECT_EQ(l.Count(1), c.loose) << (int)c.upper << "/" << (int)c.lower << "/" << (int)c.centre;
  }
}

TEST(TrackScan, MaskDecidesUnlessWhiteBalance) {
  Level l;
  l.Paint(60, 120, 120);
  Fill(l.st()->mask, 0);
  EXPECT_EQ(l.Count(0), 1);  // white balance: every window considered
  l.st()->white_balance = 0;
  EXPECT_EQ(l.Count(0), 0);
  // The mask pixel under the window centre (10, 10) at half resolution.
  l.st()->mask->imageData[5 * l.st()->mask->widthStep + 5] = 1;
  EXPECT_EQ(l.Count(0), 1);
}

TEST(TrackScan, ExportedSixSegmentTests) {
  // Corner values p0..p11 of one window at index 0.
  auto run = [](std::vector<int32_t> p, int which, int k) {
    const int32_t* s[12];
    for (int i = 0; i < 12; i++) s[i] = &p[i];
    switch (which) {
      case 0: return vfSixSeg1_feature(s, 0);
      case 1: return vfSixSeg1_feature_Looser(s, 0);
      case 2: return vfSixSeg23_feature(s, 0, k);
      default: return vfSixSeg23_feature_Looser(s, 0, k);
    }
  };
  const std::vector<int32_t> zero(12, 0);
  EXPECT_EQ(run(zero, 0, 0), 1);
  EXPECT_EQ(run(zero, 1, 0), 1);
  EXPECT_EQ(run(zero, 2, 2), 1);
  EXPECT_EQ(run(zero, 3, 3), 1);
  std::vector<int32_t> bright = zero;
  bright[5] = bright[7] = 10;  // m grows: fails the 2-code form, passes the other
  EXPECT_EQ(run(bright, 0, 0), 0);
  EXPECT_EQ(run(bright, 1, 0), 0);
  bright = zero;
  bright[4] = bright[6] = 10;
  EXPECT_EQ(run(bright, 2, 2), 0);
  EXPECT_EQ(run(bright, 2, 3), 1);
  EXPECT_EQ(run(bright, 3, 2), 0);
}

TEST(TrackScan, TableRoot) {
  for (int64_t v : {0, 1, 100, 255, 1000, 4096, 65535, 1000000, 50000000}) {
    EXPECT_NEAR(vftTableRoot(v), sqrt((double)v), 0.02 * sqrt((double)v) + 1) << v;
  }
  EXPECT_EQ(vftTableRoot(-3), -1);
}

TEST(TrackScan, WorkBudgetStopsOnlyAnEmptyList) {
  StaticEngine e;
  e.st()->work_counter = 1183001;
  EXPECT_EQ(SparseDetectAtPositions(nullptr, e.h->frontal, e.st()->positions[0], 0, 0, 2, e.st(),
                                    e.list(), 1, &e.result, nullptr, nullptr),
            1);
  e.AddFace({10, 10, 60, 60});
  EXPECT_EQ(SparseDetectAtPositions(nullptr, e.h->frontal, e.st()->positions[0], 0, 0, 2, e.st(),
                                    e.list(), 1, &e.result, nullptr, nullptr),
            0);
  e.list()->count = 0;
  e.st()->work_counter = 1183000;
  EXPECT_EQ(SparseDetectAtPositions(nullptr, e.h->frontal, e.st()->positions[0], 0, 0, 2, e.st(),
                                    e.list(), 1, &e.result, nullptr, nullptr),
            0);
}

// One sparse detection of the engine's view (two-scale or fine-scale) with a
// storage of its own; its result code.
int32_t SparseDetect(StaticEngine& e, bool two_scale) {
  VfMemStorage* storage = fpvf_vfCreateMemStorage(0, nullptr);
  const int32_t code =
      two_scale ? fpvf_vfSparseDetectObjects_TwoScale(nullptr, e.list(), e.st(), e.h->frontal, &e.result, storage,
                                                      nullptr, nullptr, nullptr, nullptr)
                : fpvf_vfSparseDetectObjects_FineScale(nullptr, e.list(), e.st(), e.h->frontal, &e.result, storage,
                                                       nullptr, nullptr, nullptr, nullptr);
  fpvf_vfReleaseMemStorage(&storage, nullptr);
  return code;
}

// Full levels of a scan over a flat view: no window records passes, so every
// follow-up level is skipped.
std::vector<int32_t> FullLevels(StaticEngine& e, bool two_scale) {
  Fill(e.st()->grey, 100);
  Fill(e.st()->mask, 1);
  e.st()->full = 1;
  e.st()->scan = 1;
  e.st()->whole = 1;
  EXPECT_EQ(SparseDetect(e, two_scale), 0);
  std::vector<int32_t> levels;
  for (int32_t i = 0; i < e.st()->level_log_count; i++) levels.push_back(e.st()->level_log[i]);
  return levels;
}

TEST(TrackScan, ScaleLadderOfAWholeFrameView) {
  StaticEngine e(1920, 1080, 12);  // grey 160 x 90
  const std::vector<int32_t> want = {-172800, -248830, -358300, -429982, -120000};
  EXPECT_EQ(FullLevels(e, true), want);
  EXPECT_NEAR(e.st()->scan_max, pow(1.2, 8), 1e-9);
}

TEST(TrackScan, FineViewLadder) {
  StaticEngine e(1920, 1080, 12);
  e.st()->view_mode = 2;
  e.st()->trigger = 1;  // maximum scale 1.728
  const std::vector<int32_t> want = {-172800, -120000};
  EXPECT_EQ(FullLevels(e, false), want);
}

// The corner grids of the six-segment pre-test, per orientation code (codes
// outside 1..3 take the grid of 4), as offsets x + y * width into the sum image.
TEST(TrackScan, SixSegmentCornerGrids) {
  const int grids[4][12][2] = {
      {{4, 4}, {8, 4}, {12, 4}, {16, 4}, {4, 8}, {8, 8}, {12, 8}, {16, 8}, {4, 12}, {8, 12}, {12, 12}, {16, 12}},
      {{4, 4}, {4, 8}, {4, 12}, {4, 16}, {8, 4}, {8, 8}, {8, 12}, {8, 16}, {12, 4}, {12, 8}, {12, 12}, {12, 16}},
      {{16, 16}, {16, 12}, {16, 8}, {16, 4}, {12, 16}, {12, 12}, {12, 8}, {12, 4}, {8, 16}, {8, 12}, {8, 8}, {8, 4}},
      {{16, 16}, {12, 16}, {8, 16}, {4, 16}, {16, 12}, {12, 12}, {8, 12}, {4, 12}, {16, 8}, {12, 8}, {8, 8}, {4, 8}},
  };
  StaticEngine e;
  const VfImage* sum = e.st()->sum;
  const uint16_t* base = (const uint16_t*)sum->imageData;
  for (int32_t o : {1, 2, 3, 4, 0, 5}) {
    VftCorners c;
    SixSegCorners(&c, sum, o);
    const int g = o >= 1 && o <= 3 ? o - 1 : 3;
    for (int k = 0; k < 12; k++)
      EXPECT_EQ(c.c[k] - base, grids[g][k][0] + grids[g][k][1] * sum->width) << "orientation " << o << " corner " << k;
  }
}

// The four exported feature tests against their stated arithmetic on small random
// corner values (so that the comparisons often stand on their boundaries).
TEST(TrackScan, SixSegmentFeaturesFollowTheirArithmetic) {
  for (uint32_t seed = 1; seed <= 8; seed++) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> small(-6, 6);
    for (int n = 0; n < 4000; n++) {
      int32_t p[12];
      for (int32_t& v : p) v = small(rng);
      const int32_t* s[12];
      std::vector<int32_t> cols[12];
      for (int i = 0; i < 12; i++) cols[i] = {small(rng), p[i]}, s[i] = cols[i].data();
      const int32_t a = p[0] - p[3], b = p[8] - p[11], c = p[1] - p[2], e = p[9] - p[10];
      const int32_t one = (a - b) + (e - c) > 2 * (c - e) ? 0 : (b + a - c - e + 2 * (p[7] + p[5] - p[4] - p[6]) < 1 ? 1 : 0);
      const int32_t one_loose =
          (p[8] - p[11]) + (p[0] - p[3]) + (p[2] - p[1]) + (p[10] - p[9]) + 2 * (p[5] - p[4] - p[6] + p[7]) < 1 ? 1 : 0;
      const int32_t m = e + c - a - b + 2 * (p[4] - p[5] + p[6] - p[7]);
      const bool out23 = (b - a) + (c - e) > 2 * (e - c);
      const int32_t ml = (p[1] - p[2]) - (p[0] - p[3]) + (p[9] - p[10]) - (p[8] - p[11]) + 2 * (p[4] - p[5] + p[6] - p[7]);
      ASSERT_EQ(vfSixSeg1_feature(s, 1), one) << "seed " << seed << " draw " << n;
      ASSERT_EQ(vfSixSeg1_feature_Looser(s, 1), one_loose) << "seed " << seed << " draw " << n;
      for (int32_t k : {2, 3}) {
        const int32_t want = out23 ? 0 : k == 2 ? (m < 1 ? 1 : 0) : (m >= 0 ? 1 : 0);
        const int32_t want_loose = k == 2 ? (ml < 1 ? 1 : 0) : (ml >= 0 ? 1 : 0);
        ASSERT_EQ(vfSixSeg23_feature(s, 1, k), want) << "seed " << seed << " draw " << n << " k " << k;
        ASSERT_EQ(vfSixSeg23_feature_Looser(s, 1, k), want_loose) << "seed " << seed << " draw " << n << " k " << k;
      }
    }
  }
}

// The table root exactly: t[i] = floor(16 sqrt(i)); below 256 t[v] >> 4, else with
// k the least with v < 256 * 4^k, t[v >> 2k] shifted right by 4 - k, as is at k = 4,
// or left by k - 4.
TEST(TrackScan, TableRootIsExact) {
  auto t = [](int64_t i) { return (int32_t)floor(16.0 * sqrt((double)i)); };
  auto root = [&](int64_t v) -> int32_t {
    if (v < 256) return t(v) >> 4;
    int k = 1;
    while (v >= ((int64_t)256 << (2 * k))) k++;
    const int32_t e = t(v >> (2 * k));
    return k < 4 ? e >> (4 - k) : k == 4 ? e : e << (k - 4);
  };
  std::vector<int64_t> vs = {0, 1, 3, 4, 15, 16, 255, 256, 1023, 1024, 4095, 4096, 16383, 16384,
                             65535, 65536, 262143, 262144, 1048575, 1048576, 16777215, 16777216, 2147483647};
  for (int64_t v = 200; v < 70000; v += 97) vs.push_back(v);
  for (int64_t v : vs) EXPECT_EQ(vftTableRoot(v), root(v)) << v;
  // A few by hand: 10000 -> k 3, t[156] = 199, >> 1 = 99; 65536 -> k 5, t[64] = 128, << 1.
  EXPECT_EQ(vftTableRoot(10000), 99);
  EXPECT_EQ(vftTableRoot(65536), 256);
  EXPECT_EQ(vftTableRoot(255), 15);
  EXPECT_EQ(vftTableRoot(256), 16);
}

// The maximum scale of a whole-frame scan from the grey view's shorter side m:
// r = (m - 1) / 20, d grown by 1.2 from 1.0 until d >= r, maximum d / 1.2 (0.8333
// when r <= 1, which runs no level).
TEST(TrackScan, MaximumScaleOfAWholeFrameScan) {
  struct Case {
    int32_t m;
    double D;
    std::vector<int32_t> levels;
  } cases[] = {
      {21, 0.8333333333333334, {}},       // r = 1
      {22, 1.0, {-100000}},               // r = 1.05
      {26, 1.2, {-120000}},               // r = 1.25, just above 1.2
      {42, 1.728, {-172800, -120000}},    // r = 2.05, just below 1.2^4 = 2.0736
  };
  for (const Case& c : cases) {
    StaticEngine e(1920, 1080, 12);
    e.st()->grey->height = c.m;
    EXPECT_EQ(FullLevels(e, true), c.levels) << "shorter side " << c.m;
    EXPECT_NEAR(e.st()->scan_max, c.D, 1e-12) << "shorter side " << c.m;
  }
}

// One full detection of a flat 160 x 90 grey view (1920 x 1080 at scale 12) with
// the mask open; returns the position count of each orientation code at the last
// full level (1.2: a 133 x 75 level; flat windows have no deviation, so no cascade
// runs and no follow-up level is recorded).
struct FlatScan {
  StaticEngine e{1920, 1080, 12};
  FlatScan() {
    Fill(e.st()->grey, 100);
    Fill(e.st()->mask, 1);
    e.st()->full = 1;
    for (int32_t& c : e.st()->position_count) c = 0;
  }
  std::vector<int32_t> Run(bool two_scale) {
    EXPECT_EQ(SparseDetect(e, two_scale), 0);
    return std::vector<int32_t>(e.st()->position_count, e.st()->position_count + 4);
  }
};

// A full detection on a frame layout without a window zoom gives 2 and scans nothing.
TEST(TrackScan, DetectionRefusesALayoutWithoutWindowZoom) {
  for (bool two_scale : {true, false}) {
    StaticEngine e(1920, 1080, 12);
    Fill(e.st()->grey, 100);
    Fill(e.st()->mask, 1);
    e.st()->full = 1;
    e.st()->format = 0x999;
    e.st()->level_log_count = 0;
    EXPECT_EQ(SparseDetect(e, two_scale), 2) << two_scale;
    EXPECT_EQ(e.st()->level_log_count, 0) << two_scale;
    e.st()->format = VFT_FMT_LPYUV420;
  }
}

// Orientations searched without tracked faces, by mode; the engine orientation is
// the last one searched.
TEST(TrackScan, OrientationsByMode) {
  struct Case {
    int32_t mode, set, orientation;
    std::vector<int32_t> searched;
    int32_t last;
  } cases[] = {
      {1, 1, 1, {1, 1, 1, 0}, 3}, {2, 1, 1, {1, 1, 1, 0}, 3}, {3, 1, 1, {1, 0, 0, 0}, 1},
      {4, 1, 1, {0, 1, 0, 0}, 2}, {5, 1, 1, {0, 0, 1, 0}, 3}, {6, 1, 1, {0, 0, 0, 1}, 4},
      {7, 1, 1, {1, 1, 1, 1}, 4}, {8, 2, 1, {1, 1, 1, 1}, 4}, {8, 4, 1, {1, 1, 1, 1}, 4},
      {8, 1, 1, {1, 1, 0, 0}, 2}, {8, 3, 1, {1, 1, 0, 0}, 2}, {9, 1, 3, {0, 0, 1, 0}, 3},
      {9, 1, 4, {0, 0, 0, 1}, 4}, {9, 1, 0, {1, 0, 0, 0}, 1},  {9, 1, 5, {1, 0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    FlatScan s;
    TrackState* st = s.e.st();
    st->mode = c.mode;
    st->cascade_set = c.set;
    st->orientation = c.orientation;
    st->scan = 1;
    st->whole = 1;
    const std::vector<int32_t> counts = s.Run(true);
    std::vector<int32_t> searched;
    for (int32_t n : counts) searched.push_back(n > 0 ? 1 : 0);
    EXPECT_EQ(searched, c.searched) << "mode " << c.mode << " set " << c.set << " orientation " << c.orientation;
    EXPECT_EQ(st->orientation, c.last) << "mode " << c.mode << " set " << c.set << " orientation " << c.orientation;
  }
}

// Positions of the last full level (1.2, zoom 1228: 133 x 75, q = 853) around the
// central box (30, 20)-(120, 70), which scales to L 24, T 16, R 99, B 58.
TEST(TrackScan, PositionsOfAFullLevel) {
  const TrackRect box = {30, 20, 120, 70};
  // Mode 3 in view `view` around the box.
  auto around_box = [&box](FlatScan& s, int32_t view) {
    TrackState* st = s.e.st();
    st->mode = 3;
    st->view_mode = view;
    st->central = box;
    return st;
  };
  {
    // The whole-frame view with the scan flag clear: the four bands around the box
    // in steps of 2 px: above rows [0, 6) x columns [0, 111): 3 x 56; below rows
    // [49, 53): 2 x 56; left rows [7, 48) x columns [0, 14): 21 x 7; right columns
    // [90, 111): 21 x 11.
    FlatScan s;
    TrackState* st = around_box(s, 0);
    st->scan = 0;
    st->whole = 0;
    EXPECT_EQ(s.Run(true), (std::vector<int32_t>{3 * 56 + 2 * 56 + 21 * 7 + 21 * 11, 0, 0, 0}));
    EXPECT_EQ(memcmp(&st->central, &box, sizeof box), 0);
    // The first band's first row, in order: (0, 0), (2, 0), ... (110, 0), then row 2.
    const VfWindowRecord* p = st->positions[0];
    EXPECT_EQ(p[0].position, 0);
    EXPECT_EQ(p[1].position, 2);
    EXPECT_EQ(p[55].position, 110);
    EXPECT_EQ(p[56].position, 2 * 256);
    EXPECT_EQ(p[3 * 56].position, 49 * 256);         // the band below
    EXPECT_EQ(p[5 * 56].position, 7 * 256);          // the band on the left
    EXPECT_EQ(p[5 * 56 + 7].position, 9 * 256);
    EXPECT_EQ(p[5 * 56 + 21 * 7].position, 7 * 256 + 90);  // the band on the right
  }
  {
    // A fine view: the box itself, rows [7, 48) x columns [15, 89) in steps of 1 px.
    FlatScan s;
    TrackState* st = around_box(s, 2);
    st->trigger = 1;  // maximum scale 1.728
    EXPECT_EQ(s.Run(false), (std::vector<int32_t>{41 * 74, 0, 0, 0}));
    const VfWindowRecord* p = st->positions[0];
    EXPECT_EQ(p[0].position, 7 * 256 + 15);
    EXPECT_EQ(p[73].position, 7 * 256 + 88);
    EXPECT_EQ(p[74].position, 8 * 256 + 15);
  }
  {
    // With the yaw cascades the fine view takes the whole image, rows [0, 54) x
    // columns [0, 112), in steps of 1.5 px: 36 x 75.
    FlatScan s;
    TrackState* st = around_box(s, 2);
    st->trigger = 1;
    st->yaw = 1;
    EXPECT_EQ(s.Run(false), (std::vector<int32_t>{36 * 75, 0, 0, 0}));
    const VfWindowRecord* p = st->positions[0];
    EXPECT_EQ(p[1].position, 2);  // x 1536 rounds to 2
    EXPECT_EQ(p[2].position, 3);
    EXPECT_EQ(p[75].position, 2 * 256);
    EXPECT_EQ(memcmp(&st->central, &box, sizeof box), 0);
  }
}

// The face-out priority pass over unmatched candidates, with a list of two faces
// of 640 x 480 (A 100 px at the centre, B 60 px centred at (100, 100), 360 from the
// centre by |dx| + |dy|): a full list gives way by priority, odd the farthest face
// when it is farther than the candidate, 2 the narrowest when it is narrower.
TEST(TrackScan, FaceOutPriorityReplacesByDistanceOrWidth) {
  struct Case {
    int32_t faces, priority, cx, cy, w;
    int32_t replaced;  // index replaced, -1 none, 2 appended
  } cases[] = {
      {2, 1, 300, 250, 80, 1},  {2, 3, 300, 250, 80, 1},   // B is farther than the candidate
      {2, 1, 630, 470, 80, -1}, {2, 1, 100, 100, 80, -1},  // candidate farther, or as far
      {2, 1, 101, 100, 80, 1},                             // one pixel nearer
      {2, 2, 300, 250, 80, 1},  {2, 2, 300, 250, 60, -1},  // B narrower; as narrow
      {2, 2, 300, 250, 50, -1}, {2, 2, 300, 250, 61, 1},
      {2, 0, 300, 250, 80, -1},                            // no priority
      {3, 0, 300, 250, 80, 2},  {3, 2, 300, 250, 20, 2},   // room: appended
  };
  for (const Case& c : cases) {
    StaticEngine e(640, 480, 12, c.faces);
    TrackState* st = e.st();
    TrackFaceList* l = e.list();
    st->priority = c.priority;
    e.AddFace({270, 190, 369, 289});
    e.AddFace({70, 70, 129, 129});
    l->slot[1] = 1;
    l->slot_used[0] = 1;
    VfMemStorage* storage = fpvf_vfCreateMemStorage(0, nullptr);
    VfSeq* seq = fpvf_vfCreateSeq(0, 56, sizeof(TrackCandidate), storage, nullptr);
    ASSERT_NE(seq, nullptr);
    const TrackCandidate cand = {50, 0, c.cx - c.w / 2, c.cy - c.w / 2, c.w, 0, 1};
    ASSERT_NE(fpvf_vfSeqPush(seq, &cand, nullptr), nullptr);
    FaceOutPriorityPass(seq, l, st);
    const char* what = c.priority == 2 ? "by width" : "by distance";
    EXPECT_EQ(l->count, c.replaced == 2 ? 3 : 2) << what << " " << c.cx << ", " << c.cy << " w " << c.w;
    const TrackRect a = {270, 190, 369, 289}, b = {70, 70, 129, 129};
    const TrackRect cr = {cand.x, cand.y, cand.x + c.w - 1, cand.y + c.w - 1};
    EXPECT_EQ(memcmp(&l->rect[0], &a, sizeof a), 0) << what << " " << c.cx << ", " << c.cy << " w " << c.w;
    EXPECT_EQ(memcmp(&l->rect[1], c.replaced == 1 ? &cr : &b, sizeof b), 0)
        << what << " " << c.cx << ", " << c.cy << " w " << c.w;
    if (c.replaced == 1) {
      EXPECT_EQ(l->slot[1], 0);
      EXPECT_EQ(l->slot_used[0], 0);
      EXPECT_EQ(l->hits[1], 1);
      EXPECT_EQ(l->shown[1], 1);
    } else {
      EXPECT_EQ(l->slot[1], 1);
      EXPECT_EQ(l->slot_used[0], 1);
    }
    if (c.replaced == 2) {
      EXPECT_EQ(memcmp(&l->rect[2], &cr, sizeof cr), 0);
    }
    fpvf_vfReleaseMemStorage(&storage, nullptr);
  }
}

// A 640 x 480 NV21 frame of one chroma pair, attached to the engine.
struct ChromaFrame {
  std::vector<uint8_t> bytes;
  TrackFrame frame{};
  ChromaFrame(uint8_t u, uint8_t v, uint32_t format = VFT_FMT_LPYUV420, int32_t w = 640, int32_t h = 480) {
    if (format == VFT_FMT_UYV422) {
      bytes.resize((size_t)w * h * 2);
      for (size_t i = 0; i < bytes.size(); i += 4) bytes[i] = u, bytes[i + 1] = (uint8_t)(i / 2 / w), bytes[i + 2] = v, bytes[i + 3] = (uint8_t)(i / 2 / w);
      frame = {w, h, format, {2 * w, 0, 0}, 0, {bytes.data(), nullptr, nullptr}};
      return;
    }
    bytes.assign((size_t)w * h * 3 / 2, 90);
    for (size_t i = (size_t)w * h; i < bytes.size(); i += 2) bytes[i] = v, bytes[i + 1] = u;
    frame = {w, h, format, {w, w, 0}, 0, {bytes.data(), bytes.data() + (size_t)w * h, nullptr}};
  }
  void Attach(TrackState* st) {
    const bool planar = vftIsPlanarFormat(frame.format) != 0;
    st->frame->imageData = planar ? (uint8_t*)&frame : frame.plane[0];
    st->frame->widthStep = frame.pitch[0];
  }
};

int32_t MaskCount(const TrackState* st, uint8_t value) {
  int32_t n = 0;
  const VfImage* m = st->mask;
  for (int32_t y = 0; y < m->height; y++)
    for (int32_t x = 0; x < m->width; x++) n += m->imageData[y * m->widthStep + x] == value;
  return n;
}

TEST(TrackView, SearchMaskOfFullFrames) {
  struct Case {
    const char* name;
    uint8_t u, v;
    int32_t faces, priority, full;
    int32_t ones, zeros;  // expected counts of mask values (80 x 60 mask)
  } cases[] = {
      {"empty list, neutral chroma", 128, 128, 0, 0, 1, 4800, 0},
      {"empty list, not skin", 160, 100, 0, 0, 1, 0, 4800},
      {"full list: labels only", 128, 128, 1, 0, 1, 0, -1},
      {"full list with priority 1 is searched", 128, 128, 1, 1, 1, -1, 0},
  };
  for (const Case& c : cases) {
    StaticEngine e(640, 480, 12, 1);
    ChromaFrame f(c.u, c.v);
    f.Attach(e.st());
    e.st()->full = c.full;
    e.st()->priority = c.priority;
    if (c.faces) e.AddFace({200, 200, 279, 279});
    vftZoomAndToGray(e.st(), e.list());
    if (c.ones >= 0) {
      EXPECT_EQ(MaskCount(e.st(), 1), c.ones) << c.name;
    }
    if (c.zeros >= 0) {
      EXPECT_EQ(MaskCount(e.st(), 0), c.zeros) << c.name;
    }
    if (c.faces) {
      EXPECT_EQ(MaskCount(e.st(), 2), 11 * 11) << c.name;  // face 0 labelled 2
    }
    EXPECT_EQ(e.st()->grey->imageData[0], 90) << c.name;
  }
}

TEST(TrackView, TrackingFramesLeaveTheMask) {
  StaticEngine e(640, 480, 12, 1);
  ChromaFrame f(160, 100);
  f.Attach(e.st());
  Fill(e.st()->mask, 7);
  e.st()->full = 0;
  vftZoomAndToGray(e.st(), e.list());
  EXPECT_EQ(MaskCount(e.st(), 7), 4800);
  EXPECT_EQ(e.st()->grey->imageData[0], 90);
  // Searchable mask bytes under chroma that is not skin stay too: no skin step runs.
  for (uint32_t format : {VFT_FMT_LPYUV420, VFT_FMT_UYV422}) {
    StaticEngine p(640, 480, 12, 1, format);
    ChromaFrame g(160, 100, format);
    g.Attach(p.st());
    Fill(p.st()->mask, 1);
    p.st()->full = 0;
    vftZoomAndToGray(p.st(), p.list());
    EXPECT_EQ(MaskCount(p.st(), 1), 4800) << std::hex << format;
  }
}

TEST(TrackView, SideRegionStartsInTheBottomRightQuarter) {
  StaticEngine e(640, 480, 12, 1, VFT_FMT_UYV422);
  ChromaFrame f(128, 128, VFT_FMT_UYV422);
  f.Attach(e.st());
  e.st()->full = 0;
  e.st()->side_track = 3;
  vftCropFineSearchingSidesRegion(e.st(), e.list());
  // Luma of the rows carries the row index: row 240 starts the region.
  EXPECT_EQ(e.st()->grey->imageData[0], 240 & 255);
  EXPECT_EQ(e.st()->grey->imageData[e.st()->grey->widthStep], (240 + 2) & 255);  // step 2
}

TEST(TrackView, MidViewOfASmallFrameStaysInside) {
  // 160 x 120 is not zoomed: the mid view, 1.5 times the working image,
  // reaches past the frame and reads clamped positions.
  StaticEngine e(160, 120, 12, 1);
  ChromaFrame f(128, 128, VFT_FMT_LPYUV420, 160, 120);
  f.Attach(e.st());
  e.st()->full = 1;
  vftZoomMideScaleImage(e.st(), e.list());
  EXPECT_LT(e.st()->mid_x, 0);
  EXPECT_EQ(e.st()->grey->imageData[0], 90);
  EXPECT_EQ(MaskCount(e.st(), 1), 80 * 60);
}

// A planar frame whose planes are separate exact-size blocks at chosen pitches,
// filled with a pattern of the pixel position (so any pitch shows in the result).
struct PatternFrame {
  std::vector<uint8_t> plane[3];
  TrackFrame frame{};
  PatternFrame(uint32_t format, int32_t w, int32_t h, const int32_t (&pad)[3]) {
    const bool semi = format == VFT_FMT_LPYUV420 || format == VFT_FMT_LPYIUV420 || format == VFT_FMT_LPYIUV422;
    const bool rows422 = format == VFT_FMT_YUV422H || format == VFT_FMT_LPYIUV422;
    const int32_t cw = (w + 1) / 2, ch = rows422 ? h : (h + 1) / 2;
    frame = {w, h, format, {}, 0, {}};
    for (int32_t p = 0; p < (semi ? 2 : 3); p++) {
      const int32_t bytes = p == 0 ? w : semi ? 2 * cw : cw, rows = p == 0 ? h : ch;
      const int32_t pitch = bytes + pad[p];
      plane[p].assign((size_t)pitch * rows, 0xEE);
      for (int32_t y = 0; y < rows; y++)
        for (int32_t x = 0; x < bytes; x++) plane[p][(size_t)y * pitch + x] = (uint8_t)(x * (3 + 4 * p) + y * (5 + 6 * p));
      frame.pitch[p] = pitch;
      frame.plane[p] = plane[p].data();
    }
  }
};

std::vector<uint8_t> Rows(const VfImage* img) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < img->height; y++)
    out.insert(out.end(), img->imageData + (ptrdiff_t)y * img->widthStep,
               img->imageData + (ptrdiff_t)y * img->widthStep + img->width);
  return out;
}

// A packed 4:2:2 frame (U Y V Y or Y U Y V) of pitch 2 w: luma 50, U 100, V 200.
std::vector<uint8_t> PackedFlatFrame(uint32_t format, int32_t w, int32_t h) {
  const int32_t pitch = 2 * w;
  std::vector<uint8_t> bytes((size_t)pitch * h);
  for (int32_t y = 0; y < h; y++)
    for (int32_t b = 0; b < pitch; b++) {
      const int32_t k = b & 3;
      const bool luma = format == VFT_FMT_UYV422 ? (k & 1) : !(k & 1);
      bytes[(size_t)y * pitch + b] = luma ? 50 : (format == VFT_FMT_UYV422 ? k == 0 : k == 1) ? 100 : 200;
    }
  return bytes;
}

TEST(TrackView, ChromaPlanesAreReadAtTheirOwnPitches) {
  // 150 x 100 at scale 30 (working image 140 x 92): every view of a frame whose
  // planes have pitches of their own gives the bytes of the same frame with tight
  // pitches, and reads nothing past a plane.
  const int32_t pads[][3] = {{0, 2, 0}, {3, 0, 1}};
  for (uint32_t format : {VFT_FMT_YUV420, VFT_FMT_YUV422H, VFT_FMT_LPYUV420, VFT_FMT_LPYIUV422}) {
    for (int kind : {VFT_VIEW_WHOLE, VFT_VIEW_MID, VFT_VIEW_FINE, VFT_VIEW_SIDE}) {
      std::vector<uint8_t> tight[3];
      for (int32_t run = 0; run < 3; run++) {
        const int32_t none[3] = {0, 0, 0};
        StaticEngine e(150, 100, 30, 8, format);
        PatternFrame f(format, 150, 100, run == 0 ? none : pads[run - 1]);
        TrackState* st = e.st();
        st->frame->imageData = (uint8_t*)&f.frame;
        st->frame->widthStep = f.frame.pitch[0];
        st->full = 1;
        st->mid_x = 3, st->mid_y = 5, st->mid_zoom = 1000;
        st->fine_x = 7, st->fine_y = 3, st->fine_zoom = 800;
        st->side_full = 3;
        st->view_mode = kind;
        vftBuildView(st, e.list());
        const std::vector<uint8_t> got[3] = {Rows(st->grey), Rows(st->coarse_u), Rows(st->coarse_v)};
        for (int32_t i = 0; i < 3; i++) {
          if (run == 0) tight[i] = got[i];
          else EXPECT_EQ(got[i], tight[i]) << std::hex << format << std::dec << " view " << kind << " pads " << run << " image " << i;
        }
      }
    }
  }
}

TEST(TrackView, OddWidthPackedFramesTakeChromaFromWholePairs) {
  // Each row of an odd-width packed frame ends with half a pixel pair (no V byte);
  // no view takes V from past it (the next row's U, or past the frame).
  for (uint32_t format : {VFT_FMT_UYV422, VFT_FMT_YUV422}) {
    for (const auto& [w, h] : {std::pair{151, 101}, std::pair{11, 69}}) {
      for (int kind : {VFT_VIEW_WHOLE, VFT_VIEW_MID, VFT_VIEW_FINE, VFT_VIEW_SIDE}) {
        StaticEngine e(w, h, 30, 1, format);
        const int32_t pitch = 2 * w;
        std::vector<uint8_t> bytes = PackedFlatFrame(format, w, h);
        TrackState* st = e.st();
        st->frame->imageData = bytes.data();
        st->frame->widthStep = pitch;
        st->full = 1;
        st->mid_x = 1, st->mid_y = 1, st->mid_zoom = 1000;
        st->fine_x = 2, st->fine_y = 1, st->fine_zoom = 900;
        st->side_full = 3;
        st->view_mode = kind;
        Fill(st->coarse_v, 200);
        vftBuildView(st, e.list());
        const std::vector<uint8_t> v = Rows(st->coarse_v);
        EXPECT_EQ(std::count(v.begin(), v.end(), 200), (ptrdiff_t)v.size())
            << std::hex << format << std::dec << " " << w << " x " << h << " view " << kind;
      }
    }
  }
}

// One picture in the four planar layouts: its chroma is constant over each
// pair of rows and encodes that pair (U = row & ~1, V = 255 - U), so the
// coarse chroma of a view taken at whole-pixel steps must come out the same
// whatever the layout.
struct RowCodedFrame {
  std::vector<uint8_t> plane[3];
  TrackFrame frame{};
  RowCodedFrame(uint32_t format, int32_t w, int32_t h) {
    const bool semi = format == VFT_FMT_LPYUV420 || format == VFT_FMT_LPYIUV422;
    const bool rows422 = format == VFT_FMT_YUV422H || format == VFT_FMT_LPYIUV422;
    const int32_t cw = (w + 1) / 2, ch = rows422 ? h : (h + 1) / 2;
    frame = {w, h, format, {}, 0, {}};
    plane[0].assign((size_t)w * h, 90);
    frame.pitch[0] = w;
    for (int32_t p = 1; p < (semi ? 2 : 3); p++) {
      const int32_t bytes = semi ? 2 * cw : cw;
      plane[p].assign((size_t)bytes * ch, 0);
      for (int32_t r = 0; r < ch; r++) {
        const uint8_t U = (uint8_t)((rows422 ? r : 2 * r) & ~1), V = (uint8_t)(255 - U);
        for (int32_t x = 0; x < bytes; x++) {
          uint8_t b;
          if (!semi) b = p == 1 ? U : V;
          else if (format == VFT_FMT_LPYUV420) b = (x & 1) ? U : V;  // V first
          else b = (x & 1) ? V : U;
          plane[p][(size_t)r * bytes + x] = b;
        }
      }
      frame.pitch[p] = bytes;
    }
    for (int32_t p = 0; p < 3; p++) frame.plane[p] = plane[p].empty() ? nullptr : plane[p].data();
  }
};

TEST(TrackView, ChromaRowsAgreeAcrossPlanarLayouts) {
  struct Case {
    int32_t w, h, kind;
  } cases[] = {
      {160, 120, VFT_VIEW_MID},   // reaches past the frame: clamped positions
      {150, 100, VFT_VIEW_MID},   {150, 100, VFT_VIEW_FINE}, {150, 100, VFT_VIEW_SIDE},
      {400, 300, VFT_VIEW_SIDE},  // a lower side region read in place (no copy, no clamping)
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> ref_u, ref_v;
    for (uint32_t format : {VFT_FMT_YUV420, VFT_FMT_YUV422H, VFT_FMT_LPYUV420, VFT_FMT_LPYIUV422}) {
      StaticEngine e(c.w, c.h, c.w == 150 ? 30 : 12, 8, format);
      RowCodedFrame f(format, c.w, c.h);
      TrackState* st = e.st();
      st->frame->imageData = (uint8_t*)&f.frame;
      st->frame->widthStep = f.frame.pitch[0];
      st->full = 1;  // a full frame: every layout writes its chroma
      if (c.w == 150) {
        st->mid_x = 3, st->mid_y = 6, st->mid_zoom = 1024;
        st->fine_x = 8, st->fine_y = 6, st->fine_zoom = 1024;
      }
      st->side_full = 3;
      if (c.w == 400) st->fine_zoom = 1024;
      st->view_mode = c.kind;
      Fill(st->coarse_u, 7);
      Fill(st->coarse_v, 7);
      vftBuildView(st, e.list());
      const std::vector<uint8_t> u = Rows(st->coarse_u), v = Rows(st->coarse_v);
      if (format == VFT_FMT_YUV420) {
        ref_u = u, ref_v = v;
        continue;
      }
      EXPECT_EQ(u, ref_u) << std::hex << format << std::dec << " " << c.w << " view " << c.kind;
      EXPECT_EQ(v, ref_v) << std::hex << format << std::dec << " " << c.w << " view " << c.kind;
    }
  }
}

// Faces by the frame's edges keep their label blocks (half-size, at zoom 4) within the
// mask, and nothing is written past a mask row or after its last row:
// - by the top edge, (100, 8)-(179, 87): centre (35, 12), size 20, block rows from
//   ((y - e) >> 1) = 1 (row 0 stays searchable), columns 12..22;
// - by the left edge, (8, 100)-(87, 179): columns from 1 (column 0 stays searchable);
// - ending one row past the mask, (100, 400)-(179, 479): rows 50..60 cut to 50..59;
// - ending at column 80, one past the last, (560, 100)-(639, 179): columns 70..79;
// - past the lower or the right border, a block of one row or one column:
//   (200, 472)-(279, 551) at (60, 128) keeps row 59 alone, (632, 200)-(711, 279) at
//   (168, 60) column 79 alone.
TEST(TrackView, LabelBlocksByTheEdgesKeepToTheMask) {
  struct Case {
    TrackRect face;
    int32_t r0, r1, c0, c1;
  } cases[] = {{{100, 8, 179, 87}, 1, 11, 12, 22},    {{8, 100, 87, 179}, 12, 22, 1, 11},
               {{100, 400, 179, 479}, 50, 59, 12, 22}, {{560, 100, 639, 179}, 12, 22, 70, 79},
               {{200, 472, 279, 551}, 59, 59, 25, 35}, {{632, 200, 711, 279}, 25, 35, 79, 79}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "face " << c.face.left << "," << c.face.top);
    StaticEngine e(640, 480, 12, 2);
    ChromaFrame f(128, 128);
    f.Attach(e.st());
    e.st()->full = 1;
    e.AddFace(c.face);
    const VfImage* m = e.st()->mask;
    ASSERT_EQ(m->width, 80);
    const uint8_t* after = m->imageData + (ptrdiff_t)m->height * m->widthStep;
    const std::vector<uint8_t> before(after, after + 64);
    vftZoomAndToGray(e.st(), e.list());
    EXPECT_EQ(MaskCount(e.st(), 2), (c.r1 - c.r0 + 1) * (c.c1 - c.c0 + 1));
    EXPECT_EQ(std::vector<uint8_t>(after, after + 64), before);
    for (int32_t y = 0; y < m->height; y++) {
      for (int32_t x = m->width; x < m->widthStep; x++) EXPECT_NE(m->imageData[y * m->widthStep + x], 2) << y;
      for (int32_t x = 0; x < m->width; x++) {
        const bool in = y >= c.r0 && y <= c.r1 && x >= c.c0 && x <= c.c1;
        if (m->imageData[y * m->widthStep + x] != (in ? 2 : 1)) {
          ADD_FAILURE() << "mask " << x << "," << y;
          break;
        }
      }
    }
  }
}

// Packed frames take their skin mask by the grey phase: the fine mask on phases 1
// and 2, the coarse one on phase 0. U 110, V 128 fails the fine mask (1437 c + 587 a
// = -10566 < 4225) and passes the coarse one (40 v - 48 u = -160, not below -480).
TEST(TrackView, PackedFramesChooseTheSkinMaskByGreyPhase) {
  for (int32_t phase : {0, 1, 2}) {
    StaticEngine e(640, 480, 12, 1, VFT_FMT_UYV422);
    ChromaFrame f(110, 128, VFT_FMT_UYV422);
    f.Attach(e.st());
    e.st()->full = 1;
    e.st()->grey_phase = phase;
    vftZoomAndToGray(e.st(), e.list());
    EXPECT_EQ(MaskCount(e.st(), 1), phase ? 0 : 80 * 60) << "phase " << phase;
  }
}

// The 16-bit whole-frame view takes its grey image and chroma from the flow's zoom;
// its builder still runs the chroma mask: coarse chroma that is not skin clears the
// reset mask.
TEST(TrackView, SixteenBitWholeViewRunsTheChromaMask) {
  for (uint32_t format : {VFT_FMT_R5G6B5, VFT_FMT_B5G6R5}) {
    StaticEngine e(640, 480, 12, 1, format);
    std::vector<uint8_t> pixels((size_t)640 * 480 * 2, 0);
    e.st()->frame->imageData = pixels.data();
    e.st()->frame->widthStep = 1280;
    e.st()->full = 1;
    e.st()->view_mode = VFT_VIEW_WHOLE;
    Fill(e.st()->coarse_u, 200);  // 40 v - 48 u = -5600: not skin
    Fill(e.st()->coarse_v, 100);
    vftBuildView(e.st(), e.list());
    EXPECT_EQ(MaskCount(e.st(), 0), 80 * 60) << std::hex << format;
  }
}

// A frame of any accepted layout whose pixels carry their position: RGB layouts
// hold R, G, B patterns, YUV layouts a luma pattern and one chroma pair per
// chroma sample, all within 20..219. Every row ends with three pad bytes and
// every plane with two guard rows, all 0xEE (0x11 once inverted), so a read past
// a row or a plane shows. Want() gives the Y, U, V the tracker takes from pixel
// (x, y) (RGB converted with the Q10 luma weights and the 24-bit layouts' chroma).
struct CodedFrame {
  static constexpr int32_t kPad = 3, kGuardRows = 2;
  uint32_t format;
  int32_t W, H;
  std::vector<uint8_t> plane[3];
  TrackFrame frame{};
  static int32_t R(int32_t x, int32_t y) { return (x * 7 + y * 3) & 255; }
  static int32_t G(int32_t x, int32_t y) { return (x * 5 + y * 11 + 40) & 255; }
  static int32_t B(int32_t x, int32_t y) { return (x * 13 + y * 2 + 90) & 255; }
  static uint8_t Luma(int32_t x, int32_t y) { return (uint8_t)((x * 3 + y * 5) % 200 + 20); }
  static uint8_t CU(int32_t cx, int32_t cy) { return (uint8_t)((cx * 7 + cy * 3) % 200 + 20); }
  static uint8_t CV(int32_t cx, int32_t cy) { return (uint8_t)((cx * 11 + cy * 5 + 60) % 200 + 20); }
  bool Rgb() const { return format == VFT_FMT_R8G8B8 || format == VFT_FMT_B8G8R8 || format == VFT_FMT_B8G8R8A8; }
  bool Rgb16() const { return format == VFT_FMT_R5G6B5 || format == VFT_FMT_B5G6R5; }
  bool Packed422() const {
    return format == VFT_FMT_YUV422 || format == VFT_FMT_UYV422 || format == VFT_FMT_NEGUYV422 ||
           format == VFT_FMT_MONOUYV422;
  }
  bool Tall() const { return format == VFT_FMT_YUV422H || format == VFT_FMT_LPYIUV422; }
  // 16-bit layouts keep 5, 6, 5 bits of each channel, widened by shifts.
  void Channels(int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) const {
    *r = R(x, y), *g = G(x, y), *b = B(x, y);
    if (Rgb16()) *r &= 0xF8, *g &= 0xFC, *b &= 0xF8;
  }
  // Plane p of rows x bytes, padded and guarded; returns its pitch.
  int32_t Alloc(int32_t p, int32_t bytes, int32_t rows) {
    const int32_t pitch = bytes + kPad;
    plane[p].assign((size_t)pitch * (rows + kGuardRows), 0xEE);
    frame.pitch[p] = pitch;
    frame.plane[p] = plane[p].data();
    return pitch;
  }
  CodedFrame(uint32_t f, int32_t w, int32_t h) : format(f), W(w), H(h) {
    frame = {W, H, format, {0, 0, 0}, 0, {nullptr, nullptr, nullptr}};
    if (Rgb() || Rgb16()) {
      const int32_t bpp = format == VFT_FMT_B8G8R8A8 ? 4 : Rgb16() ? 2 : 3, pitch = Alloc(0, bpp * W, H);
      for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) {
          uint8_t* o = &plane[0][(size_t)y * pitch + bpp * x];
          int32_t r, g, b;
          Channels(x, y, &r, &g, &b);
          if (Rgb16()) {
            const uint32_t hi = format == VFT_FMT_R5G6B5 ? r >> 3 : b >> 3, lo = format == VFT_FMT_R5G6B5 ? b >> 3 : r >> 3;
            const uint32_t word = hi << 11 | (uint32_t)(g >> 2) << 5 | lo;
            o[0] = (uint8_t)word, o[1] = (uint8_t)(word >> 8);
          } else if (format == VFT_FMT_R8G8B8) {
            o[0] = (uint8_t)r, o[1] = (uint8_t)g, o[2] = (uint8_t)b;
          } else {
            o[0] = (uint8_t)b, o[1] = (uint8_t)g, o[2] = (uint8_t)r;
            if (bpp == 4) o[3] = 7;
          }
        }
      return;
    }
    if (Packed422()) {
      const int32_t pitch = Alloc(0, 2 * W, H);
      const uint8_t flip = format == VFT_FMT_NEGUYV422 ? 255 : 0;
      for (uint8_t& b : plane[0]) b ^= flip;
      for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) {
          uint8_t* g = &plane[0][(size_t)y * pitch + 4 * (x >> 1)];
          const int32_t k = x & 1;
          if (format == VFT_FMT_YUV422) {
            g[2 * k] = Luma(x, y), g[1] = CU(x >> 1, y);
            if (x + 1 - k < W) g[3] = CV(x >> 1, y);  // a half group has no V byte
          } else {
            g[1 + 2 * k] = Luma(x, y) ^ flip, g[0] = CU(x >> 1, y) ^ flip;
            if (x + 1 - k < W) g[2] = CV(x >> 1, y) ^ flip;
          }
        }
      return;
    }
    const bool semi = format == VFT_FMT_LPYIUV420 || format == VFT_FMT_LPYUV420 || format == VFT_FMT_LPYIUV422;
    const int32_t cw = (W + 1) / 2, ch = Tall() ? H : (H + 1) / 2;
    const int32_t pitch0 = Alloc(0, W, H);
    for (int32_t y = 0; y < H; y++)
      for (int32_t x = 0; x < W; x++) plane[0][(size_t)y * pitch0 + x] = Luma(x, y);
    for (int32_t p = 1; p < (semi ? 2 : 3); p++) {
      const int32_t pitch = Alloc(p, semi ? 2 * cw : cw, ch);
      for (int32_t cy = 0; cy < ch; cy++)
        for (int32_t cx = 0; cx < cw; cx++) {
          uint8_t* o = &plane[p][(size_t)cy * pitch];
          if (!semi) o[cx] = p == 1 ? CU(cx, cy) : CV(cx, cy);
          else if (format == VFT_FMT_LPYUV420) o[2 * cx] = CV(cx, cy), o[2 * cx + 1] = CU(cx, cy);
          else o[2 * cx] = CU(cx, cy), o[2 * cx + 1] = CV(cx, cy);
        }
    }
  }
  void Attach(TrackState* st) {
    st->frame->imageData = vftIsPlanarFormat(format) ? (uint8_t*)&frame : plane[0].data();
    st->frame->widthStep = frame.pitch[0];
  }
  void Want(int32_t x, int32_t y, int32_t* Y, int32_t* U, int32_t* V) const {
    if (Rgb() || Rgb16()) {
      int32_t r, g, b;
      Channels(x, y, &r, &g, &b);
      *Y = (306 * r + 601 * g + 117 * b) >> 10;
      *U = std::clamp(((b - *Y) * 578 + 131072) >> 10, 0, 255);
      *V = std::clamp(((r - *Y) * 730 + 131072) >> 10, 0, 255);
      return;
    }
    *Y = Luma(x, y);
    const int32_t cx = std::min(x >> 1, Packed422() ? W / 2 - 1 : W), cy = Packed422() || Tall() ? y : y >> 1;
    *U = CU(cx, cy), *V = CV(cx, cy);
  }
};

constexpr uint32_t kEveryLayout[] = {VFT_FMT_R5G6B5, VFT_FMT_B5G6R5, VFT_FMT_B8G8R8, VFT_FMT_R8G8B8,
                                     VFT_FMT_B8G8R8A8, VFT_FMT_YUV422, VFT_FMT_UYV422, VFT_FMT_NEGUYV422,
                                     VFT_FMT_MONOUYV422, VFT_FMT_YUV420, VFT_FMT_YUV422H, VFT_FMT_LPYIUV420,
                                     VFT_FMT_LPYUV420, VFT_FMT_LPYIUV422};

TEST(TrackView, ViewsPastTheFrameSampleTheNearestFramePixel) {
  // Every layout, views that start before the frame or reach past its right and
  // lower borders: grey pixel (x, i) is frame pixel (ox + ((512 + x * step) >> 10),
  // oy + ((512 + i * step) >> 10)) with both clamped into the frame, and even grey
  // pixels give the coarse chroma sample (x / 2, i / 2). The frame has an odd size,
  // so packed rows end with half a pixel pair, whose chroma is the last whole pair's.
  struct Case {
    int kind;
    int32_t x, y, step;
  } cases[] = {
      {VFT_VIEW_MID, -5, -3, 1100},  // before the frame's top-left corner
      {VFT_VIEW_MID, 20, 14, 1100},  // past the right and lower borders
      {VFT_VIEW_FINE, -1, 2, 900},   // one column before the frame
      {VFT_VIEW_FINE, 3, -1, 1024},  // one row before the frame
      {VFT_VIEW_SIDE, 0, 0, 1024},   // the lower right quarter, past both borders
      {VFT_VIEW_MID, -2, 30, 1535},  // odd steps: sample positions just below a whole pixel
      {VFT_VIEW_FINE, 40, -2, 1023},
  };
  const int32_t W = 151, H = 101;
  for (uint32_t format : kEveryLayout) {
    for (const Case& c : cases) {
      StaticEngine e(W, H, 30, 8, format);
      CodedFrame f(format, W, H);
      TrackState* st = e.st();
      f.Attach(st);
      st->full = 1;
      st->view_mode = c.kind;
      int32_t ox = c.x, oy = c.y;
      if (c.kind == VFT_VIEW_MID) st->mid_x = c.x, st->mid_y = c.y, st->mid_zoom = c.step;
      else st->fine_x = c.x, st->fine_y = c.y, st->fine_zoom = c.step;
      if (c.kind == VFT_VIEW_SIDE) st->side_full = 3, ox = (W + 1) >> 1, oy = (H + 1) >> 1;
      Fill(st->coarse_u, 1);
      Fill(st->coarse_v, 1);
      vftBuildView(st, e.list());
      const VfImage *g = st->grey, *u = st->coarse_u, *v = st->coarse_v;
      int32_t bad = 0;
      for (int32_t i = 0; i < g->height && bad < 3; i++) {
        const int32_t sy = std::clamp(oy + ((512 + i * c.step) >> 10), 0, H - 1);
        for (int32_t x = 0; x < g->width && bad < 3; x++) {
          const int32_t sx = std::clamp(ox + ((512 + x * c.step) >> 10), 0, W - 1);
          int32_t Y, U, V;
          f.Want(sx, sy, &Y, &U, &V);
          const int32_t gotY = g->imageData[i * g->widthStep + x];
          bool ok = gotY == Y;
          int32_t gotU = U, gotV = V;
          if ((i & 1) == 0 && (x & 1) == 0) {
            gotU = u->imageData[(i >> 1) * u->widthStep + (x >> 1)];
            gotV = v->imageData[(i >> 1) * v->widthStep + (x >> 1)];
            // 5-6-5 blue-first chroma has a formula of its own: within a level.
            const int32_t slack = format == VFT_FMT_B5G6R5 ? 1 : 0;
            ok = ok && std::abs(gotU - U) <= slack && std::abs(gotV - V) <= slack;
          }
          if (!ok) {
            bad++;
            ADD_FAILURE() << std::hex << format << std::dec << " view " << c.kind << " origin " << c.x << ","
                          << c.y << " step " << c.step << " at " << x << "," << i << ": Y " << gotY << "/" << Y
                          << " U " << gotU << "/" << U << " V " << gotV << "/" << V;
          }
        }
      }
    }
  }
}

TEST(TrackView, WhenTheListCountsAsFull) {
  struct Case {
    int32_t count, callback, priority, full;
  } cases[] = {
      {4, 0, 0, 1}, {4, 1, 1, 1}, {4, 0, 1, 0}, {3, 0, 0, 0}, {3, 1, 0, 0}, {5, 1, 0, 0},
  };
  StaticEngine e(640, 480, 12, 4);
  for (const Case& c : cases) {
    e.list()->count = c.count;
    e.st()->callback_installed = c.callback;
    e.st()->priority = c.priority;
    EXPECT_EQ(vftListFullForMask(e.st(), e.list()), c.full) << c.count << " " << c.callback << " " << c.priority;
  }
  e.list()->count = 0;
}

TEST(TrackView, ViewsAtTheFrameBordersReadOnlyTheFrame) {
  // Views of every layout whose last sample falls on, or just past, the last
  // column or row of the frame (odd size: packed rows end with half a pair, and
  // the 4:2:0 chroma planes with a half-covered row): the grey image holds
  // exactly the frame pixels at the sampled positions (clamped into the frame),
  // and no chroma byte comes from a row's pad or a plane's guard rows.
  const int32_t W = 151, H = 101;
  for (uint32_t format : kEveryLayout) {
    StaticEngine e(W, H, 30, 8, format);
    CodedFrame f(format, W, H);
    TrackState* st = e.st();
    f.Attach(st);
    st->full = 1;
    const VfImage *g = st->grey, *u = st->coarse_u, *v = st->coarse_v;
    const bool yuv = !f.Rgb() && !f.Rgb16();
    int32_t bad = 0;
    for (int kind : {VFT_VIEW_MID, VFT_VIEW_FINE, VFT_VIEW_SIDE}) {
      // Small 4:2:0 frames copy their fine and side views: whole-pixel steps only.
      const bool copies = format == VFT_FMT_YUV420 && kind != VFT_VIEW_MID;
      for (int32_t step : {700, 950, 1024, 1040, 1100}) {
        if (copies && step != 1024) continue;
        const int32_t span_x = (512 + (g->width - 1) * step) >> 10, span_y = (512 + (g->height - 1) * step) >> 10;
        for (int32_t d = -2; d <= 1 && bad < 5; d++) {
          for (int32_t q = 0; q < (kind == VFT_VIEW_SIDE ? 4 : 3) && bad < 5; q++) {
            // Origins whose last sample lies d columns or rows from the last one.
            int32_t ox = W - 1 - span_x + d, oy = H - 1 - span_y + d;
            if (q == 1) ox = 1 + (d & 1);
            if (q == 2) oy = 1 + (d & 1);
            if (f.Packed422()) ox &= ~1;  // packed views start on a whole pixel pair
            if (kind == VFT_VIEW_SIDE) {
              if (d != 0) continue;
              st->side_full = q;
              ox = (q & 2) ? (W + 1) >> 1 : 0, oy = (q & 1) ? (H + 1) >> 1 : 0;
            }
            if (ox + span_x < 0 || oy + span_y < 0) continue;
            st->view_mode = kind;
            if (kind == VFT_VIEW_MID) st->mid_x = ox, st->mid_y = oy, st->mid_zoom = step;
            else st->fine_x = ox, st->fine_y = oy, st->fine_zoom = step;
            Fill(st->coarse_u, 100);
            Fill(st->coarse_v, 100);
            vftBuildView(st, e.list());
            for (int32_t i = 0; i < g->height && bad < 5; i++) {
              const int32_t sy = std::clamp(oy + ((512 + i * step) >> 10), 0, H - 1);
              for (int32_t x = 0; x < g->width && bad < 5; x++) {
                const int32_t sx = std::clamp(ox + ((512 + x * step) >> 10), 0, W - 1);
                int32_t Y, U, V;
                f.Want(sx, sy, &Y, &U, &V);
                const int32_t got = g->imageData[i * g->widthStep + x];
                if (got != Y && ++bad)
                  ADD_FAILURE() << std::hex << format << std::dec << " view " << kind << " origin " << ox << ","
                                << oy << " step " << step << ": grey " << x << "," << i << " " << got << " want " << Y;
              }
            }
            for (const VfImage* c : {u, v}) {
              for (int32_t j = 0; yuv && j < c->height && bad < 5; j++)
                for (int32_t k = 0; k < c->width && bad < 5; k++) {
                  const int32_t b = c->imageData[j * c->widthStep + k];
                  if ((b < 20 || b > 219) && ++bad)
                    ADD_FAILURE() << std::hex << format << std::dec << " view " << kind << " origin " << ox << ","
                                  << oy << " step " << step << ": chroma " << k << "," << j << " " << b;
                }
            }
          }
        }
      }
    }
  }
}

// Planar views that lie inside the frame, read in place: coarse chroma sample (k, j)
// is the chroma sample (512 + k c) >> 11 columns and (512 + j' c) >> 11 rows from the
// view's chroma start (c twice the view's step; j' = j, or for 4:2:2 layouts 2j + 1
// with three planes and 2j with a pair plane), which the layout and the view give. Sides of 2 mod 4 and odd origins stand on every rounding
// of those starts.
TEST(TrackView, InsidePlanarViewsStartTheirChromaWhereTheLayoutSays) {
  const int32_t W = 402, H = 302;  // working image 160 x 120
  // The mid view at step 1100 from (230, 173) ends on the last column and row: its
  // last sample is (230 + 171, 173 + 128) = (401, 301), still read in place.
  struct View {
    int kind;
    int32_t x, y, step;  // origin and step (mid and fine views)
  } views[] = {{VFT_VIEW_MID, 5, 3, 1024},  {VFT_VIEW_MID, 6, 4, 1024},    {VFT_VIEW_FINE, 7, 5, 1024},
               {VFT_VIEW_FINE, 8, 6, 1024}, {VFT_VIEW_MID, 230, 173, 1100}, {VFT_VIEW_SIDE, 0, 0, 1024}};
  for (uint32_t format : {VFT_FMT_YUV420, VFT_FMT_YUV422H, VFT_FMT_LPYIUV420, VFT_FMT_LPYUV420, VFT_FMT_LPYIUV422}) {
    for (const View& view : views) {
      StaticEngine e(W, H, 12, 8, format);
      CodedFrame f(format, W, H);
      TrackState* st = e.st();
      f.Attach(st);
      st->full = 1;
      st->view_mode = view.kind;
      st->mid_x = st->fine_x = view.x;
      st->mid_y = st->fine_y = view.y;
      st->mid_zoom = st->fine_zoom = view.step;
      st->side_full = 3;  // the lower right quarter
      Fill(st->coarse_u, 1);
      Fill(st->coarse_v, 1);
      vftBuildView(st, e.list());
      const bool semi = format != VFT_FMT_YUV420 && format != VFT_FMT_YUV422H;
      const bool tall = f.Tall();
      int32_t ox = view.x, oy = view.y, col0, row0;
      if (view.kind == VFT_VIEW_SIDE) {
        ox = (W + 1) >> 1, oy = (H + 1) >> 1;
        col0 = (W + 1) >> 2;
        row0 = tall ? (H + 1) >> 1 : (H + 1) >> 2;
      } else {
        col0 = view.x >> 1;
        row0 = tall ? view.y : (semi && view.kind == VFT_VIEW_FINE) ? (view.y + 1) >> 1 : view.y >> 1;
      }
      const VfImage *g = st->grey, *u = st->coarse_u, *v = st->coarse_v;
      int32_t bad = 0;
      for (int32_t i = 0; i < g->height && bad < 3; i++)
        for (int32_t x = 0; x < g->width && bad < 3; x++) {
          const int32_t got = g->imageData[i * g->widthStep + x];
          const int32_t want = CodedFrame::Luma(ox + ((512 + x * view.step) >> 10), oy + ((512 + i * view.step) >> 10));
          if (got != want && ++bad)
            ADD_FAILURE() << std::hex << format << std::dec << " view " << view.kind << " grey " << x << "," << i;
        }
      for (int32_t j = 0; j < u->height && bad < 3; j++)
        for (int32_t k = 0; k < u->width && bad < 3; k++) {
          const int32_t rj = !tall ? j : semi ? 2 * j : 2 * j + 1, cstep = 2 * view.step;
          const int32_t row = row0 + ((512 + rj * cstep) >> 11), col = col0 + ((512 + k * cstep) >> 11);
          const int32_t gu = u->imageData[j * u->widthStep + k], gv = v->imageData[j * v->widthStep + k];
          if ((gu != CodedFrame::CU(col, row) || gv != CodedFrame::CV(col, row)) && ++bad)
            ADD_FAILURE() << std::hex << format << std::dec << " view " << view.kind << " origin " << view.x << ","
                          << view.y << " chroma " << k << "," << j << ": " << gu << "," << gv << " want "
                          << (int)CodedFrame::CU(col, row) << "," << (int)CodedFrame::CV(col, row);
        }
    }
  }
}

// The working planes of an odd-width packed frame, whose last pixel pair is only half
// there, come from clamped positions: luma and both chroma planes are written, the
// chroma from whole pairs only.
TEST(TrackView, WorkingPlanesOfAnOddWidthPackedFrame) {
  for (uint32_t format : {VFT_FMT_UYV422, VFT_FMT_YUV422}) {
    const int32_t w = 151, h = 101, pitch = 2 * w;
    StaticEngine e(w, h, 30, 1, format);
    std::vector<uint8_t> bytes = PackedFlatFrame(format, w, h);
    TrackState* st = e.st();
    st->frame->imageData = bytes.data();
    st->frame->widthStep = pitch;
    Fill(st->y, 1);
    Fill(st->u, 1);
    Fill(st->v, 1);
    vftZoomWorkingPlanes(st, 0);
    for (const auto& [img, want] : {std::pair{st->y, 50}, std::pair{st->u, 100}, std::pair{st->v, 200}}) {
      const std::vector<uint8_t> px = Rows(img);
      EXPECT_EQ(std::count(px.begin(), px.end(), want), (ptrdiff_t)px.size()) << std::hex << format << " " << want;
    }
  }
}

TEST(TrackView, SmallFourTwoZeroFramesCopyTheirFineAndSideViews) {
  // Neither side above 320: the fine view is a plain copy from the fine origin,
  // whatever the fine zoom says, and a lower right side region the block that
  // ends at the frame's corner; a frame one pixel pair wider zooms its fine view
  // at the fine zoom and its side region from the frame's centre.
  for (int32_t W : {320, 322}) {
    const int32_t H = 240;
    StaticEngine e(W, H, 12, 8, VFT_FMT_YUV420);
    CodedFrame f(VFT_FMT_YUV420, W, H);
    TrackState* st = e.st();
    f.Attach(st);
    st->full = 1;
    const VfImage *g = st->grey, *u = st->coarse_u;
    for (int kind : {VFT_VIEW_FINE, VFT_VIEW_SIDE}) {
      for (int32_t q : {0, 3}) {
        if (kind == VFT_VIEW_FINE && q) continue;
        st->view_mode = kind;
        st->fine_x = 4, st->fine_y = 6;
        st->side_full = q;
        const int32_t step = kind == VFT_VIEW_FINE ? 1100 : 1024;
        st->fine_zoom = step;
        vftBuildView(st, e.list());
        const bool copy = W <= 320;
        int32_t ox = 4, oy = 6;
        if (kind == VFT_VIEW_SIDE) {
          ox = copy ? (q ? W - g->width : 0) : (q ? (W + 1) >> 1 : 0);
          oy = copy ? (q ? H - g->height : 0) : (q ? (H + 1) >> 1 : 0);
        }
        auto pos = [&](int32_t o, int32_t k, int32_t limit) {
          return std::min(o + (copy ? k : (512 + k * step) >> 10), limit - 1);
        };
        int32_t bad = 0;
        for (int32_t i = 0; i < g->height && bad < 3; i++)
          for (int32_t x = 0; x < g->width && bad < 3; x++) {
            const int32_t got = g->imageData[i * g->widthStep + x], want = CodedFrame::Luma(pos(ox, x, W), pos(oy, i, H));
            if (got != want && ++bad) ADD_FAILURE() << W << " view " << kind << " q " << q << " grey " << x << "," << i << " " << got << " want " << want;
          }
        if (!copy) continue;
        for (int32_t j = 0; j < u->height && bad < 3; j++)
          for (int32_t k = 0; k < u->width && bad < 3; k++) {
            const int32_t got = u->imageData[j * u->widthStep + k], want = CodedFrame::CU((ox >> 1) + k, (oy >> 1) + j);
            if (got != want && ++bad) ADD_FAILURE() << W << " view " << kind << " q " << q << " U " << k << "," << j << " " << got << " want " << want;
          }
      }
    }
  }
}

}  // namespace
