// The per-frame flow: schedule of full detections and views, the output
// smoothing, switching tracking off and on, orientations and failures.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "synth_face_renderer.h"
#include "vft_api.h"
#include "vft_engine.h"
#include "vft_local.h"
#include "vft_test_support.h"

namespace {

using synthface::Frame;
using synthface::RenderOptions;

Frame Render(float cx, float cy, float size, int32_t w = 640, int32_t h = 480, float turn = 0) {
  RenderOptions o;
  o.format = synthface::kNv21;
  o.width = w;
  o.height = h;
  synthface::Shape39 s = synthface::FrontalShape(cx, cy, size);
  if (turn != 0) s = synthface::Rotated(s, turn);
  return synthface::Render(s, o);
}

Frame Flat(int32_t w = 640, int32_t h = 480) {
  RenderOptions o;
  o.format = synthface::kNv21;
  o.width = w;
  o.height = h;
  o.flat = true;
  return synthface::Render(synthface::FrontalShape(0, 0, 10), o);
}

struct Tracker {
  TrackResult result{};
  TrackEngine* h = nullptr;
  Tracker(int32_t w, int32_t h_, int32_t scale, int32_t mode = 7, int32_t faces = 4) {
    Frame f = Flat(w, h_);
    EXPECT_EQ(VFT_InitialFaceEngine(nullptr, &f.offscreen, &result, &h, mode, scale, faces), 0);
    VFT_SetTrackingFrameNumber(h, 5);
  }
  ~Tracker() { VFT_UninitialFaceEngine(nullptr, &h, &result); }
  int32_t Run(Frame& f, int32_t orientation = 7) {
    return VFT_FaceFeatureDetect(nullptr, h, &f.offscreen, &result, orientation, nullptr, nullptr,
                                 nullptr, nullptr);
  }
  TrackState* st() const { return h->state; }
};

TEST(TrackFlow, FullViewsWithoutFaces) {
  struct Case {
    int32_t scale;
    std::vector<int32_t> views;
  } cases[] = {
      {12, {0, 1, 2, 0, 1, 2, 0}}, {16, {0, 1, 2, 3, 0, 1, 2, 3}}, {9, {0, 2, 0, 2, 0}}, {30, {0, 0, 0}},
      {10, {0, 2, 0, 2}},          {11, {0, 1, 2, 0, 1}},            {8, {0, 0, 0}},       {17, {0, 0}}};
  for (const Case& c : cases) {
    Tracker t(640, 480, c.scale);
    Frame f = Flat();
    for (size_t i = 0; i < c.views.size(); i++) {
      ASSERT_EQ(t.Run(f), 0);
      EXPECT_EQ(t.st()->full, 1);
      EXPECT_EQ(t.st()->view_mode, c.views[i]) << "scale " << c.scale << " frame " << i;
    }
  }
}

TEST(TrackFlow, EnhancementTriggersOfFacelessWholeFrames) {
  Tracker t(640, 480, 30);
  Frame f = Flat();
  std::vector<int32_t> triggers;
  for (int i = 0; i < 12; i++) {
    t.Run(f);
    triggers.push_back(t.st()->trigger);
  }
  const std::vector<int32_t> want = {0, 0, 1, 0, 0, 2, 0, 0, 1, 0, 0, 2};
  EXPECT_EQ(triggers, want);
}

TEST(TrackFlow, TracksAMovingFaceWithFullDetectionsEverySixthFrame) {
  Tracker t(640, 480, 12);
  std::vector<int32_t> full;
  int32_t reported = 0;
  double worst = 0;
  for (int i = 0; i < 40; i++) {
    const float cx = 300 + 2.0f * i;
    Frame f = Render(cx, 240, 160);
    ASSERT_EQ(t.Run(f), 0) << i;
    if (t.st()->full) full.push_back(i);
    if (t.result.count == 1) {
      reported++;
      const TrackRect& r = t.result.rects[0];
      worst = fmax(worst, fabs((r.left + r.right) / 2.0 - cx));
      EXPECT_EQ(t.result.orientation, 1);
    }
  }
  EXPECT_GE(reported, 39);
  // Measured: the centre lags the 2 px-per-frame motion by at most about 40 px.
  EXPECT_LT(worst, 60.0);
  // After the burst that follows the first detection, every sixth frame.
  ASSERT_GE(full.size(), 6u);
  for (size_t k = 1; k + 1 < full.size(); k++) {
    if (full[k + 1] - full[k] != 1) {
      EXPECT_EQ(full[k + 1] - full[k], 6) << "after frame " << full[k];
    }
  }
}

TEST(TrackFlow, StillFaceKeepsItsRectangle) {
  Tracker t(640, 480, 12);
  Frame f = Render(320, 240, 160);
  std::vector<TrackRect> out;
  for (int i = 0; i < 30; i++) {
    t.Run(f);
    ASSERT_EQ(t.result.count, 1) << i;
    out.push_back(t.result.rects[0]);
  }
  for (int i = 20; i < 30; i++) {
    EXPECT_EQ(out[i].left, out[19].left) << i;
    EXPECT_EQ(out[i].top, out[19].top) << i;
  }
}

// A tracked face that the cascade finds again on a tracking frame counts a hit and
// clears its misses (re-verification of every face).
TEST(TrackFlow, ARefoundFaceClearsItsMisses) {
  Tracker t(640, 480, 12);
  Frame f = Render(320, 240, 160);
  for (int i = 0; i < 8; i++) t.Run(f);
  ASSERT_EQ(t.result.count, 1);
  TrackFaceList* l = t.h->list;
  ASSERT_EQ(VFT_TrackingFaceLevel(t.h, 2), 0);
  t.st()->frame_counter = 1;
  t.st()->force = 0;
  l->missed[0] = 3;
  const int32_t hits = l->hits[0];
  t.Run(f);
  ASSERT_EQ(t.st()->full, 0);
  ASSERT_EQ(l->count, 1);
  EXPECT_EQ(l->missed[0], 0);
  EXPECT_EQ(l->hits[0], hits + 1);
  EXPECT_EQ(t.st()->verify_log_count, 1);
}

TEST(TrackFlow, TrackingOffAndOn) {
  Tracker t(640, 480, 12);
  Frame f = Render(320, 240, 160);
  t.Run(f);
  ASSERT_EQ(t.result.count, 1);
  EXPECT_EQ(VFT_EnableFaceTracking(t.h, 0), 0);
  EXPECT_EQ(t.Run(f), 5);
  EXPECT_EQ(t.result.count, 0);
  EXPECT_EQ(VFT_EnableFaceTracking(t.h, 1), 0);
  const int32_t before = t.st()->full_detections;
  EXPECT_EQ(t.Run(f), 0);
  EXPECT_EQ(t.st()->full_detections, before + 1);
  int32_t frames = 1;
  while (t.result.count == 0 && frames < 4) t.Run(f), frames++;
  EXPECT_EQ(t.result.count, 1);
  EXPECT_LE(frames, 3);  // measured: found again within 2 frames
  // Tracking frame number 0: a full detection on every frame.
  VFT_SetTrackingFrameNumber(t.h, 0);
  for (int i = 0; i < 5; i++) {
    t.Run(f);
    EXPECT_EQ(t.st()->full, 1) << i;
  }
}

TEST(TrackFlow, StorageFailureGivesFourAndTrackingGoesOn) {
  Tracker t(640, 480, 12);
  Frame f = Render(320, 240, 160);
  for (int i = 0; i < 3; i++) t.Run(f);
  vfdFailAllocationForTesting(1);
  EXPECT_EQ(t.Run(f), 4);
  vfdFailAllocationForTesting(0);
  EXPECT_EQ(t.Run(f), 0);
  EXPECT_EQ(t.result.count, 1);
}

TEST(TrackFlow, FramesThatDoNotMatchTheEngineAreRefused) {
  Tracker t(640, 480, 12);
  Frame other = Flat(320, 240);
  EXPECT_EQ(t.Run(other), 2);
  Frame f = Flat();
  f.offscreen.ppu8Plane[1] = nullptr;
  EXPECT_EQ(t.Run(f), 2);
  f = Flat();
  f.offscreen.pi32Pitch[0] = 100;
  EXPECT_EQ(t.Run(f), 2);
}

TEST(TrackFlow, SmoothingHoldsSmallMovesAndDropsFacesOutsideTheArea) {
  vfttest::StaticEngine e(640, 480, 12, 2);
  TrackFaceList* l = e.list();
  const TrackCandidate c = {100, 0, 100, 100, 100, 100, 2};
  vftAdmitFace(l, e.st(), c, 1);
  const int32_t i = 0;
  fpvf_vfExpSmooth(&e.result, l, e.st());
  ASSERT_EQ(e.result.count, 1);
  const TrackRect first = e.result.rects[0];
  // Found again 4 px away (below a twentieth of the width): reported unchanged.
  for (int k = 0; k < 3; k++) {
    vftShiftHistory(l, i);
    l->rect[i] = {104, 102, 203, 201};
    l->hits[i]++;
    l->updated[i] = 1;
    fpvf_vfExpSmooth(&e.result, l, e.st());
    EXPECT_EQ(e.result.rects[0].left, first.left) << k;
  }
  // The small-face cascade's faces are reported 1.3 times as large.
  l->pose[i] = VFT_POSE_SMALL;
  fpvf_vfExpSmooth(&e.result, l, e.st());
  EXPECT_NEAR(e.result.rects[0].right - e.result.rects[0].left, 1.3 * 100, 3);
  // Less than half the width inside process area B: not reported.
  l->pose[i] = 0;
  const int32_t area[8] = {0, 0, 639, 479, 160, 0, 639, 479};
  ASSERT_EQ(VMFPVF_SetProcessArea(e.h, area), 0);
  fpvf_vfExpSmooth(&e.result, l, e.st());
  EXPECT_EQ(e.result.count, 0);
}

// The output rules on their boundaries, one face of size S centred at (320, 240)
// on a 640 x 480 frame against its previous output R: a face is big when 640 <
// 5 S (held within a tenth of R's width, else a twentieth), a held output needs
// R's width at least 5 times the size change, and a clamped output is kept only
// while its left edge plus half its width (plus one, halved) stays left of its right
// edge inside area B, and likewise vertically.
TEST(TrackFlow, SmoothingRulesOnTheirBoundaries) {
  struct Case {
    const char* what;
    int32_t S;
    TrackRect R, B;
    bool held, kept;
  } cases[] = {
      {"S 128 is not big: 10 px off a 128 px output moves it", 128, {266, 176, 393, 303}, {0, 0, 639, 479}, false, true},
      {"S 129 is big: 10 px off a 128 px output holds it", 129, {266, 176, 393, 303}, {0, 0, 639, 479}, true, true},
      {"a 100 px output 5 px off holds", 100, {275, 190, 374, 289}, {0, 0, 639, 479}, true, true},
      {"a 99 px output 5 px off moves", 100, {276, 190, 374, 288}, {0, 0, 639, 479}, false, true},
      {"a 100 px output 5 px off vertically holds", 100, {270, 195, 369, 294}, {0, 0, 639, 479}, true, true},
      {"a 99 px output 5 px off vertically moves", 100, {270, 196, 368, 294}, {0, 0, 639, 479}, false, true},
      {"a size change of a fifth of the output holds", 120, {270, 190, 369, 289}, {0, 0, 639, 479}, true, true},
      {"a size change above a fifth moves", 121, {270, 190, 369, 289}, {0, 0, 639, 479}, false, true},
      {"52 of 101 columns inside B: dropped", 100, {0, 0, 9, 9}, {319, 0, 639, 479}, false, false},
      {"53 of 101 columns inside B: kept", 100, {0, 0, 9, 9}, {318, 0, 639, 479}, false, true},
      {"52 of 101 rows inside B: dropped", 100, {0, 0, 9, 9}, {0, 0, 639, 241}, false, false},
      {"53 of 101 rows inside B: kept", 100, {0, 0, 9, 9}, {0, 0, 639, 242}, false, true},
      {"52 rows below the top of B: dropped", 100, {0, 0, 9, 9}, {0, 239, 639, 479}, false, false},
      {"53 columns left of the right of B: kept", 100, {0, 0, 9, 9}, {0, 0, 322, 479}, false, true},
      {"a held 100 px output, 52 columns inside B: kept", 100, {275, 190, 374, 289}, {323, 0, 639, 479}, true, true},
      {"a held 100 px output, 51 columns inside B: dropped", 100, {275, 190, 374, 289}, {324, 0, 639, 479}, true, false},
      {"a held 100 px output, 52 rows inside B: kept", 100, {275, 190, 374, 289}, {0, 238, 639, 479}, true, true},
      {"a held 100 px output, 51 rows inside B: dropped", 100, {275, 190, 374, 289}, {0, 239, 639, 479}, true, false},
  };
  for (const Case& c : cases) {
    vfttest::StaticEngine e(640, 480, 12, 4);
    TrackFaceList* l = e.list();
    TrackState* st = e.st();
    st->area_b = c.B;
    const int32_t i = e.AddFace({0, 0, 9, 9});
    l->updated[i] = 2;  // smoothed values as they stand
    l->size[i] = c.S, l->x[i] = 320, l->y[i] = 240;
    l->output[i] = c.R;
    fpvf_vfExpSmooth(&e.result, l, st);
    const int32_t half = c.S >> 1;
    const TrackRect fresh = {320 - half, 240 - half, 320 + half, 240 + half};
    const TrackRect want = c.held ? c.R : fresh;
    EXPECT_EQ(memcmp(&l->output[i], c.held ? &c.R : &fresh, sizeof(TrackRect)), 0) << c.what;
    ASSERT_EQ(e.result.count, c.kept ? 1 : 0) << c.what;
    if (!c.kept) continue;
    const TrackRect clamped = {std::max(want.left, c.B.left), std::max(want.top, c.B.top),
                               std::min(want.right, c.B.right), std::min(want.bottom, c.B.bottom)};
    EXPECT_EQ(memcmp(&e.result.rects[0], &clamped, sizeof(TrackRect)), 0) << c.what;
  }
}

// One flat 640 x 480 frame of the engine's layout.
struct FlatFrame {
  std::vector<uint8_t> pixels = std::vector<uint8_t>((size_t)640 * 480 * 3 / 2, 128);
  TrackFrame f{};
  FlatFrame() {
    f.width = 640;
    f.height = 480;
    f.format = VFT_FMT_LPYUV420;
    f.pitch[0] = f.pitch[1] = 640;
    f.plane[0] = pixels.data();
    f.plane[1] = pixels.data() + (size_t)640 * 480;
  }
  int32_t Run(vfttest::StaticEngine& e) {
    return VMFPVF_FaceFeatureDetect(nullptr, e.h, &f, &e.result, 1, nullptr, nullptr, nullptr, nullptr);
  }
};

// Classes of tracked faces on a tracking frame of 640 x 480 at scale 12 (unit 2048:
// big above 110 px, mid 78, small 58; mid area from (80, 60), 480 x 360; fine area
// from (160, 120), 320 x 240). The class of a lone face is served: its counter
// becomes 0, the others -1, and the view is the class's (side regions 0 top-left, 1
// bottom-left, 2 top-right, 3 bottom-right, right from x 320 and bottom from y 240).
TEST(TrackFlow, TrackingFramesServeTheClassOfTheFace) {
  enum { kBig, kMid, kFine, kSide };
  struct Case {
    int32_t scale, w, cx, cy;
    int32_t cls, region;
  } cases[] = {
      {12, 111, 320, 240, kBig, -1},  {12, 110, 320, 240, kMid, -1},   // wider than big
      {12, 79, 79, 240, kBig, -1},    {12, 78, 79, 240, kSide, 1},     // wider than mid, left of M
      {12, 79, 80, 240, kSide, 1},    {12, 79, 81, 240, kMid, -1},     // on M's left edge
      {12, 79, 320, 59, kBig, -1},    {12, 79, 320, 60, kSide, 2},     // above M, on its top edge
      {12, 79, 561, 240, kBig, -1},   {12, 79, 560, 240, kSide, 3},    // right of M, on its edge
      {12, 79, 320, 421, kBig, -1},   {12, 79, 320, 420, kSide, 3},    // below M, on its edge
      {12, 70, 559, 419, kMid, -1},   {12, 59, 320, 240, kMid, -1},    // inside M
      {12, 58, 320, 240, kFine, -1},  {12, 58, 320, 61, kSide, 2},     // not wider than small
      {12, 40, 161, 200, kFine, -1},  {12, 40, 160, 200, kSide, 0},    // F's left edge
      {12, 40, 479, 300, kFine, -1},  {12, 40, 480, 300, kSide, 3},    // F's right edge
      {12, 40, 200, 121, kFine, -1},  {12, 40, 200, 120, kSide, 0},    // F's top edge
      {12, 40, 400, 359, kFine, -1},  {12, 40, 400, 360, kSide, 3},    // F's bottom edge
      {12, 40, 319, 100, kSide, 0},   {12, 40, 320, 100, kSide, 2},    // the halves
      {12, 40, 100, 239, kSide, 0},   {12, 40, 100, 240, kSide, 1},
      {8, 40, 320, 240, kBig, -1},    {9, 40, 320, 240, kFine, -1},    // only scales 9..16 split
      {16, 40, 320, 240, kFine, -1},  {17, 40, 320, 240, kBig, -1},
  };
  FlatFrame frame;
  for (const Case& c : cases) {
    vfttest::StaticEngine e(640, 480, c.scale, 4);
    TrackState* st = e.st();
    if (c.scale == 12) {
      ASSERT_EQ(st->mid_x, 80);
      ASSERT_EQ(st->mid_y, 60);
      ASSERT_EQ(st->mid_zoom, 3072);
      ASSERT_EQ(st->fine_x, 160);
      ASSERT_EQ(st->fine_y, 120);
      ASSERT_EQ(st->fine_zoom, 2048);
    }
    ASSERT_EQ(VMFPVF_SetTrackingFrameNumber(e.h, 5), 0);
    const int32_t l = c.cx - c.w / 2, t = c.cy - c.w / 2;
    e.AddFace({l, t, l + c.w - 1, t + c.w - 1});
    const int32_t start[4] = {10, 20, 30, 40};
    memcpy(st->class_counter, start, sizeof start);
    st->frame_counter = 1;
    st->force = 0;
    frame.Run(e);
    std::vector<int32_t> want(4, -1);
    want[size_t(c.cls)] = 0;
    EXPECT_EQ(std::vector<int32_t>(st->class_counter, st->class_counter + 4), want)
        << "scale " << c.scale << " width " << c.w << " at " << c.cx << ", " << c.cy;
    EXPECT_EQ(st->view_mode, c.cls) << "scale " << c.scale << " width " << c.w << " at " << c.cx << ", " << c.cy;
    if (c.cls == kSide) {
      EXPECT_EQ(st->side_track, c.region) << "width " << c.w << " at " << c.cx << ", " << c.cy;
    }
  }
}

// Full detections with a face tracked: the view that follows the previous one, the
// cascade set (advanced by whole-frame views only), the grey phase, and the yaw, roll,
// scan and whole-image flags of the view and set; all four at scale 8 and at scale
// 16 in a burst; a set enhancement trigger scans the central box only.
TEST(TrackFlow, FullDetectionFlagsByViewAndCascadeSet) {
  struct Case {
    int32_t scale, force, before_view, set, trigger;
    int32_t view, set_after, yaw, roll, scan, whole;
  } cases[] = {
      {12, 0, 2, 1, 0, 0, 2, 0, 0, 0, 1}, {12, 0, 2, 2, 0, 0, 3, 0, 1, 1, 0},
      {12, 0, 2, 3, 0, 0, 4, 1, 0, 0, 1}, {12, 0, 2, 4, 0, 0, 1, 1, 0, 1, 0},
      {12, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0}, {12, 0, 0, 2, 0, 1, 2, 1, 0, 0, 1},
      {12, 0, 0, 3, 0, 1, 3, 0, 0, 1, 0}, {12, 0, 0, 4, 0, 1, 4, 0, 1, 0, 1},
      {12, 0, 1, 1, 0, 2, 1, 0, 1, 1, 0}, {12, 0, 1, 2, 0, 2, 2, 0, 0, 0, 1},
      {12, 0, 1, 3, 0, 2, 3, 1, 0, 1, 0}, {12, 0, 1, 4, 0, 2, 4, 0, 0, 0, 1},
      {16, 0, 2, 1, 0, 3, 1, 0, 0, 1, 0}, {16, 0, 2, 2, 0, 3, 2, 0, 1, 0, 1},
      {16, 0, 2, 3, 0, 3, 3, 0, 0, 1, 0}, {16, 0, 2, 4, 0, 3, 4, 1, 0, 0, 1},
      {12, 0, 0, 2, 1, 1, 2, 1, 0, 1, 0},  // the trigger: central box only
      {8, 0, 0, 2, 0, 0, 3, 1, 1, 1, 1},   // scale 8: whole frames, every flag
      {16, 1, 0, 2, 0, 1, 2, 1, 1, 1, 1},  // a burst at 16: every flag
      {12, 1, 0, 2, 0, 1, 2, 1, 0, 0, 1},  // a burst below 16: by view and set
  };
  FlatFrame frame;
  for (const Case& c : cases) {
    vfttest::StaticEngine e(640, 480, c.scale, 4);
    TrackState* st = e.st();
    ASSERT_EQ(VMFPVF_SetTrackingFrameNumber(e.h, 5), 0);
    e.AddFace({240, 160, 399, 319});
    st->frame_counter = 0;
    st->next_view = c.before_view;
    st->cascade_set = c.set;
    st->trigger = c.trigger;
    st->force = c.force;
    st->force_view = 0;
    st->force_count = 0;
    st->grey_phase = 2;
    frame.Run(e);
    const std::vector<int32_t> got = {st->full, st->view_mode, st->cascade_set, st->yaw, st->roll, st->scan, st->whole};
    const std::vector<int32_t> want = {1, c.view, c.set_after, c.yaw, c.roll, c.scan, c.whole};
    EXPECT_EQ(got, want) << "scale " << c.scale << " force " << c.force << " after view " << c.before_view
                         << " set " << c.set << " trigger " << c.trigger;
    EXPECT_EQ(st->grey_phase, c.view == 0 ? 0 : 2) << "scale " << c.scale << " view " << c.view;
  }
}

// Bursts of full detections by the view the faces appeared in: in the fine view
// or a side region the side regions are searched in turn, five frames, then the
// whole frame; in the whole frame or the mid view the two alternate for three
// frames and the burst ends on the fine view; a view code of 4 ends it at once.
TEST(TrackFlow, BurstsRunTheirViews) {
  struct Case {
    int32_t force_view;
    std::vector<int32_t> views, sides, force;
  } cases[] = {
      {2, {3, 3, 3, 3, 0}, {0, 1, 2, 3, 0}, {1, 1, 1, 1, 0}},
      {3, {3, 3, 3, 3, 0}, {0, 1, 2, 3, 0}, {1, 1, 1, 1, 0}},
      {0, {1, 0, 2}, {-1, -1, -1}, {1, 1, 0}},
      {1, {1, 0, 2}, {-1, -1, -1}, {1, 1, 0}},
      {4, {0}, {-1}, {0}},
  };
  Frame face = Render(320, 240, 160);
  for (const Case& c : cases) {
    Tracker t(640, 480, 12);
    for (int i = 0; i < 8; i++) t.Run(face);
    ASSERT_EQ(t.result.count, 1);
    TrackState* st = t.st();
    st->force = 1;
    st->force_view = c.force_view;
    st->force_count = 0;
    st->next_view = 0;
    st->side_full = -1;
    std::vector<int32_t> views, sides, force;
    for (size_t i = 0; i < c.views.size(); i++) {
      t.Run(face);
      ASSERT_EQ(t.h->list->count, 1);
      EXPECT_EQ(st->full, 1);
      views.push_back(st->view_mode);
      sides.push_back(st->side_full);
      force.push_back(st->force);
    }
    EXPECT_EQ(views, c.views) << "force view " << c.force_view;
    EXPECT_EQ(sides, c.sides) << "force view " << c.force_view;
    EXPECT_EQ(force, c.force) << "force view " << c.force_view;
    EXPECT_EQ(st->force_count, 0) << "force view " << c.force_view;
  }
}

// The whole-frame brightness decides dark mode on full side-region frames only:
// 16 or less (or not measured) switches it on and clears the trigger, more
// switches it off.
TEST(TrackFlow, SideRegionFramesDecideDarkMode) {
  struct Case {
    int32_t brightness, dark_before, dark, trigger;
  } cases[] = {{16, 0, 1, 0}, {-1, 0, 1, 0}, {17, 0, 0, 2}, {17, 1, 0, 2}, {200, 1, 0, 2}};
  FlatFrame frame;
  for (const Case& c : cases) {
    vfttest::StaticEngine e(640, 480, 16, 4);
    TrackState* st = e.st();
    for (int i = 0; i < 2; i++) frame.Run(e);  // views 0 and 1
    st->brightness = 10;
    frame.Run(e);
    ASSERT_EQ(st->view_mode, 2);
    EXPECT_EQ(st->dark_mode, 0) << "a fine view decides nothing";
    st->brightness = c.brightness;
    st->dark_mode = c.dark_before;
    st->trigger = 2;
    frame.Run(e);
    ASSERT_EQ(st->full, 1);
    ASSERT_EQ(st->view_mode, 3);
    EXPECT_EQ(st->dark_mode, c.dark) << "brightness " << c.brightness << " dark before " << c.dark_before;
    EXPECT_EQ(st->trigger, c.trigger) << "brightness " << c.brightness << " dark before " << c.dark_before;
  }
}

// In mode 9 the orientation argument is the engine's orientation when it is a code of
// 1 to 4; any other value searches upright.
TEST(TrackFlow, ModeNineTakesTheOrientationArgument) {
  FlatFrame frame;
  for (const auto& [given, want] : {std::pair{1, 1}, std::pair{4, 4}, std::pair{2, 2}, std::pair{0, 1},
                                    std::pair{5, 1}, std::pair{-1, 1}}) {
    vfttest::StaticEngine e(640, 480, 12, 4, VFT_FMT_LPYUV420, 9);
    e.st()->orientation = 3;
    EXPECT_EQ(VMFPVF_FaceFeatureDetect(nullptr, e.h, &frame.f, &e.result, given, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(e.st()->orientation, want) << "argument " << given;
  }
}

// A frame record of the exchanged-plane 4:2:0 layout (V plane second) handed to the
// engine directly reads as the same frame in the U-first layout, each chroma plane at
// its own pitch.
TEST(TrackFlow, ExchangedChromaPlanesReadAsTheirLayout) {
  const int32_t W = 640, H = 480, cw = W / 2, ch = H / 2;
  const int32_t pu = cw + 4, pv = cw + 12;
  std::vector<uint8_t> y((size_t)W * H), u((size_t)pu * ch, 0xEE), v((size_t)pv * ch, 0xEE);
  for (int32_t r = 0; r < H; r++)
    for (int32_t c = 0; c < W; c++) y[(size_t)r * W + c] = (uint8_t)(40 + (r * 3 + c) % 150);
  for (int32_t r = 0; r < ch; r++)
    for (int32_t c = 0; c < cw; c++) {
      u[(size_t)r * pu + c] = (uint8_t)(60 + (r * 7 + c * 3) % 100);
      v[(size_t)r * pv + c] = (uint8_t)(70 + (r * 5 + c * 11) % 100);
    }
  std::vector<uint8_t> chroma[2][2];
  for (int k = 0; k < 2; k++) {
    TrackFrame f{};
    f.width = W;
    f.height = H;
    f.format = k ? VFT_FMT_YVU420 : VFT_FMT_YUV420;
    f.pitch[0] = W;
    f.pitch[1] = k ? pv : pu;
    f.pitch[2] = k ? pu : pv;
    f.plane[0] = y.data();
    f.plane[1] = k ? v.data() : u.data();
    f.plane[2] = k ? u.data() : v.data();
    vfttest::StaticEngine e(W, H, 12, 4, f.format);
    ASSERT_EQ(VMFPVF_FaceFeatureDetect(nullptr, e.h, &f, &e.result, 1, nullptr, nullptr, nullptr, nullptr), 0);
    const VfImage* planes[2] = {e.st()->coarse_u, e.st()->coarse_v};
    for (int p = 0; p < 2; p++)
      for (int32_t r = 0; r < planes[p]->height; r++)
        chroma[k][p].insert(chroma[k][p].end(), planes[p]->imageData + (ptrdiff_t)r * planes[p]->widthStep,
                            planes[p]->imageData + (ptrdiff_t)r * planes[p]->widthStep + planes[p]->width);
  }
  EXPECT_EQ(chroma[1][0], chroma[0][0]);
  EXPECT_EQ(chroma[1][1], chroma[0][1]);
  // Every coarse sample is a chroma sample of its plane, none a pad byte.
  for (int p = 0; p < 2; p++)
    for (uint8_t b : chroma[0][p]) ASSERT_NE(b, 0xEE);
}

TEST(TrackFlow, AHandleWithoutTheFrontalCascadeGivesFour) {
  vfttest::StaticEngine e(640, 480, 12, 4);
  FlatFrame frame;
  VfSparseCascade* frontal = e.h->frontal;
  e.h->frontal = nullptr;
  EXPECT_EQ(frame.Run(e), 4);
  e.h->frontal = frontal;
  EXPECT_EQ(frame.Run(e), 0);
}

TEST(TrackFlow, OrientationOfModeNine) {
  // Upright faces are found at orientation 1; the code given in mode 9 is
  // the one searched and reported.
  Tracker t(640, 480, 12, 9);
  Frame f = Render(320, 240, 160);
  EXPECT_EQ(t.Run(f, 1), 0);
  ASSERT_EQ(t.result.count, 1);
  EXPECT_EQ(t.result.orientation, 1);
  struct Case {
    float turn;
    int32_t code;
  } cases[] = {{(float)M_PI, 4}};
  for (const Case& c : cases) {
    Tracker r(640, 480, 12, 9);
    Frame g = Render(320, 240, 160, 640, 480, c.turn);
    int32_t seen = 0;
    for (int i = 0; i < 6; i++) {
      r.Run(g, c.code);
      if (r.result.count > 0) seen = r.result.orientation;
    }
    EXPECT_EQ(seen, c.code) << "turn " << c.turn;
  }
}

// The square NV21 frame `f` turned anticlockwise by `quarters` quarter turns.
Frame Turned(const Frame& f, int quarters) {
  Frame g = f;
  auto turn = [quarters](const uint8_t* src, int32_t sp, uint8_t* dst, int32_t dp, int32_t n,
                         int32_t bpp) {
    for (int32_t y = 0; y < n; y++)
      for (int32_t x = 0; x < n; x++) {
        int32_t sx = x, sy = y;
        if (quarters == 1) sx = n - 1 - y, sy = x;
        if (quarters == 2) sx = n - 1 - x, sy = n - 1 - y;
        if (quarters == 3) sx = y, sy = n - 1 - x;
        memcpy(dst + y * dp + x * bpp, src + sy * sp + sx * bpp, (size_t)bpp);
      }
  };
  const VSVL_OFFSCREEN& a = f.offscreen;
  VSVL_OFFSCREEN& b = g.offscreen;
  turn(a.ppu8Plane[0], a.pi32Pitch[0], b.ppu8Plane[0], b.pi32Pitch[0], f.width, 1);
  turn(a.ppu8Plane[1], a.pi32Pitch[1], b.ppu8Plane[1], b.pi32Pitch[1], f.width / 2, 2);
  return g;
}

TEST(TrackFlow, ExactlyTurnedPicturesReportTheirOrientation) {
  // A picture turned by exact quarter turns (sensor mounted sideways or upside
  // down), searched in mode 9 at the code the camera gives: a quarter turn
  // anticlockwise is 2, a half turn 4, three quarters 3. Other codes find nothing.
  const Frame upright = Render(240, 240, 160, 480, 480);
  struct Case {
    int quarters;
    int32_t code;
  } cases[] = {{1, 2}, {2, 4}, {3, 3}};
  for (const Case& c : cases) {
    Frame g = Turned(upright, c.quarters);
    for (int32_t code = 1; code <= 4; code++) {
      Tracker r(480, 480, 12, 9);
      int32_t seen = 0;
      for (int i = 0; i < 6; i++) {
        r.Run(g, code);
        if (r.result.count > 0) seen = r.result.orientation;
      }
      EXPECT_EQ(seen, code == c.code ? c.code : 0) << "quarters " << c.quarters << " code " << code;
    }
  }
}

// Still images: one call searches every view at each orientation on a planar copy
// of the frame at twice the working size and reports each face once, in frame
// coordinates.
// Two faces side by side: the left half of one picture beside the right half of another.
Frame TwoFaces(float size) {
  Frame a = Render(150, 240, size), b = Render(490, 240, size);
  VSVL_OFFSCREEN& o = a.offscreen;
  const VSVL_OFFSCREEN& p = b.offscreen;
  for (int32_t y = 0; y < 480; y++)
    memcpy(o.ppu8Plane[0] + y * o.pi32Pitch[0] + 320, p.ppu8Plane[0] + y * p.pi32Pitch[0] + 320, 320);
  for (int32_t y = 0; y < 240; y++)
    memcpy(o.ppu8Plane[1] + y * o.pi32Pitch[1] + 320, p.ppu8Plane[1] + y * p.pi32Pitch[1] + 320, 320);
  return a;
}

TEST(TrackFlow, StillImageReportsEachFaceOnceInFrameCoordinates) {
  Frame f = TwoFaces(120);
  const float centres[2] = {150, 490};
  for (int32_t faces : {4, 2, 1}) {
    Tracker t(640, 480, 12, 7, faces);
    ASSERT_EQ(VFT_StillImageFaceDetection(nullptr, t.h, &f.offscreen, &t.result, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(t.result.count, std::min(faces, 2)) << faces << " faces at most";
    EXPECT_EQ(t.result.orientation, 1);
    bool taken[2] = {false, false};
    for (int32_t i = 0; i < t.result.count; i++) {
      const TrackRect& r = t.result.rects[i];
      const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0, side = r.right - r.left;
      const int k = cx < 320 ? 0 : 1;
      EXPECT_FALSE(taken[k]) << "face " << k << " reported twice";
      taken[k] = true;
      EXPECT_NEAR(cx, centres[k], 24) << i;
      EXPECT_NEAR(cy, 220, 30) << i;  // the box sits a little above the shape's centre
      EXPECT_GT(side, 100) << i;
      EXPECT_LT(side, 180) << i;
      EXPECT_NEAR(r.bottom - r.top, side, 8) << i;
    }
    EXPECT_EQ(t.st()->still, 0);
    EXPECT_EQ(t.st()->mode, 7);
  }
}

// Orientation codes 1 to 3 are searched, and 4 too when the mode is 6 or more; the
// first code that finds a face ends the search and is reported.
TEST(TrackFlow, StillImageSearchesTheModesOrientations) {
  const Frame upright = Render(240, 240, 160, 480, 480);
  struct Case {
    int quarters;
    int32_t mode, count, orientation;
  } cases[] = {
      {0, 5, 1, 1}, {1, 5, 1, 2}, {3, 5, 1, 3}, {2, 5, 0, 0}, {2, 6, 1, 4}, {2, 9, 1, 4},
  };
  for (const Case& c : cases) {
    Frame g = c.quarters ? Turned(upright, c.quarters) : upright;
    Tracker t(480, 480, 12, c.mode);
    t.result.orientation = 0;
    EXPECT_EQ(VFT_StillImageFaceDetection(nullptr, t.h, &g.offscreen, &t.result, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(t.result.count, c.count) << "quarters " << c.quarters << " mode " << c.mode;
    if (c.count) {
      EXPECT_EQ(t.result.orientation, c.orientation) << "quarters " << c.quarters << " mode " << c.mode;
    }
  }
}

// Every orientation the still search tries runs seven full detections (three views,
// then the four side regions): 1 to 3, and 4 as well from mode 6. The search's
// buffers come from the caller's memory and go back to it; when they cannot be had
// the call gives 4, no faces, and the engine as it was.
TEST(TrackFlow, StillImagePassesAndTheirMemory) {
  Frame flat = Flat();
  // Afterwards the orientation is the mode's own: 2 for mode 4, 3 for mode 5, else 1.
  struct Case {
    int32_t mode, detections, orientation;
  } cases[] = {{1, 21, 1}, {4, 21, 2}, {5, 21, 3}, {6, 28, 1}, {9, 28, 1}};
  for (const Case& c : cases) {
    Tracker t(640, 480, 12, c.mode);
    const int32_t before = t.st()->full_detections;
    t.result.count = 3;
    EXPECT_EQ(VFT_StillImageFaceDetection(nullptr, t.h, &flat.offscreen, &t.result, nullptr, nullptr, nullptr,
                                          nullptr),
              0);
    EXPECT_EQ(t.result.count, 0);
    EXPECT_EQ(t.st()->full_detections - before, c.detections) << "mode " << c.mode;
    EXPECT_EQ(t.st()->mode, c.mode);
    EXPECT_EQ(t.st()->orientation, c.orientation) << "mode " << c.mode;
  }

  Tracker t(640, 480, 12, 5);
  std::vector<uint8_t> buffer(4u << 20);
  MMemMgr pool = MMemMgrCreate(buffer.data(), (uint32_t)buffer.size());
  ASSERT_NE(pool, nullptr);
  const uint32_t free_before = GetMaxAllocMemSize(pool);
  EXPECT_EQ(VFT_StillImageFaceDetection(pool, t.h, &flat.offscreen, &t.result, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(GetMaxAllocMemSize(pool), free_before);
  // Room for the list of found faces but not for the planar copy (a 320 x 240 frame
  // of 115200 bytes), then for neither.
  std::vector<void*> taken;
  while (GetMaxAllocMemSize(pool) > 60000) {
    void* p = MMemAlloc(pool, 50000);
    if (!p) break;
    taken.push_back(p);
  }
  for (int step = 0; step < 2; step++) {
    const TrackState saved = *t.st();
    t.result.count = 2;
    EXPECT_EQ(VFT_StillImageFaceDetection(pool, t.h, &flat.offscreen, &t.result, nullptr, nullptr, nullptr, nullptr),
              4)
        << step;
    EXPECT_EQ(t.result.count, 0) << step;
    EXPECT_EQ(t.st()->still, 0);
    EXPECT_EQ(t.st()->mode, 5);
    EXPECT_EQ(t.st()->width, saved.width);
    EXPECT_EQ(t.st()->zoom, saved.zoom);
    EXPECT_EQ(t.st()->mid_x, saved.mid_x);
    EXPECT_EQ(t.st()->full_detections, saved.full_detections);
    while (GetMaxAllocMemSize(pool) >= 16) {
      void* p = MMemAlloc(pool, 16);
      if (!p) break;
      taken.push_back(p);
    }
  }
  for (void* p : taken) MMemFree(pool, p);
  MMemMgrDestroy(pool);
}

TEST(TrackFlow, ShapesTurnedInsideThePictureAnswerAsThePictureTurnedUpright) {
  // A face shape turned clockwise by q quarters inside an upright picture (lit left to
  // right) against that picture turned back upright: the search at the shape's code
  // (a clockwise quarter 3, a half turn 4, three quarters 2) finds the face on exactly
  // as many frames as the upright search finds it in the picture turned back, so the
  // turned views, cascades and confirmation answer as the upright ones. Measured: 0, 6
  // and 3 of 6 frames. The clockwise quarter turn is not found even turned upright:
  // there the lighting runs from brow to chin, and the synthetic face passes the
  // cascade only with lighting across it.
  auto frames = [](Frame& g, int32_t code) {
    Tracker r(480, 480, 12, 9);
    int32_t seen = 0;
    for (int i = 0; i < 6; i++) {
      r.Run(g, code);
      if (r.result.count > 0) {
        seen++;
        EXPECT_EQ(r.result.orientation, code);
      }
    }
    return seen;
  };
  struct Case {
    int quarters;
    int32_t code, measured;
  } cases[] = {{1, 3, 0}, {2, 4, 6}, {3, 2, 3}};
  for (const Case& c : cases) {
    Frame g = Render(240, 240, 160, 480, 480, (float)(M_PI / 2 * c.quarters));
    Frame upright = Turned(g, c.quarters);
    const int32_t in_place = frames(g, c.code);
    EXPECT_EQ(in_place, frames(upright, 1)) << "quarters " << c.quarters;
    EXPECT_EQ(in_place, c.measured) << "quarters " << c.quarters;
  }
}

}  // namespace

namespace {

TEST(TrackFlow, TracksAtTheWideWorkingSize) {
  // 1920 x 1080 at scale 30: a 600 x 338 working image, positions packed
  // with the 1024 stride.
  Tracker t(1920, 1080, 30);
  ASSERT_EQ(t.st()->sum_stride, 1024);
  int32_t reported = 0;
  for (int i = 0; i < 12; i++) {
    Frame f = Render(940 + 3.0f * i, 540, 300, 1920, 1080);
    ASSERT_EQ(t.Run(f), 0) << i;
    if (t.result.count == 1) {
      reported++;
      const TrackRect& r = t.result.rects[0];
      EXPECT_NEAR((r.left + r.right) / 2.0, 940 + 3.0 * i, 60) << i;
    }
  }
  EXPECT_GE(reported, 9);  // measured 9: reported from the fourth frame on
}

TEST(TrackFlow, WrittenResultsFrameTheFaceInNv12) {
  RenderOptions o;
  o.format = synthface::kNv12;
  Frame f = synthface::Render(synthface::FrontalShape(320, 240, 160), o);
  TrackResult r{};
  TrackEngine* h = nullptr;
  ASSERT_EQ(VFT_InitialFaceEngine(nullptr, &f.offscreen, &r, &h, 7, 12, 4), 0);
  EXPECT_EQ(VFT_WriteFaceRes(h, 1), 0);
  ASSERT_EQ(VFT_FaceFeatureDetect(nullptr, h, &f.offscreen, &r, 7, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(r.count, 1);
  // Every pixel of the four edges (corners rounded down to even) in luma, and the
  // chroma pairs along them.
  const int32_t l = r.rects[0].left & ~1, t = r.rects[0].top & ~1;
  const int32_t rr = r.rects[0].right & ~1, b = r.rects[0].bottom & ~1;
  ASSERT_LT(l + 4, rr);
  ASSERT_LT(t + 4, b);
  const uint8_t* Y = f.offscreen.ppu8Plane[0];
  const uint8_t* C = f.offscreen.ppu8Plane[1];
  const int32_t py = f.offscreen.pi32Pitch[0], pc = f.offscreen.pi32Pitch[1];
  for (int32_t x = l; x <= rr; x++) {
    EXPECT_EQ(Y[t * py + x], 255) << x;
    EXPECT_EQ(Y[b * py + x], 255) << x;
    EXPECT_EQ(C[(t / 2) * pc + x], 128) << x;
    EXPECT_EQ(C[(b / 2) * pc + x], 128) << x;
  }
  for (int32_t y = t; y <= b; y++) {
    EXPECT_EQ(Y[y * py + l], 255) << y;
    EXPECT_EQ(Y[y * py + rr], 255) << y;
    for (int32_t x : {l, l + 1, rr, rr + 1}) EXPECT_EQ(C[(y / 2) * pc + x], 128) << x << ", " << y;
  }
  EXPECT_NE(Y[(t + 2) * py + l + 2], 255);
  VFT_UninitialFaceEngine(nullptr, &h, &r);
}

// The output smoothing against its stated arithmetic on random lists: new and
// tracked faces, held and moved outputs, small-face enlargement, the clamp to
// process area B, the face-out cap, and a stale entry past the face count.
TEST(TrackFlow, SmoothingFollowsItsArithmeticOnRandomLists) {
  struct Face {
    TrackRect rect, output;
    TrackHistory h;
    int32_t updated, hits, shown, pose, size, size_v, x, x_v, y, y_v;
  };
  for (uint32_t seed = 1; seed <= 40; seed++) {
    uint32_t r = seed * 2246822519u;
    auto rnd = [&](int32_t n) {
      r = r * 1664525u + 1013904223u;
      return (int32_t)((r >> 8) % (uint32_t)n);
    };
    vfttest::StaticEngine e(640, 480, 12, 5);
    TrackFaceList* l = e.list();
    TrackState* st = e.st();
    l->a = 600 + rnd(425);
    l->b = 300 + rnd(300);
    st->face_out = 1 + rnd(5);
    st->orientation = 1 + rnd(4);
    st->area_b = {rnd(120), rnd(90), 639 - rnd(120), 479 - rnd(90)};
    const int32_t n = 1 + rnd(4);
    std::vector<Face> faces(5);
    for (int32_t i = 0; i < 5; i++) {  // entry n.. lie past the count
      Face& f = faces[i];
      const int32_t w = 12 + rnd(150), x0 = rnd(640) - 40, y0 = rnd(480) - 40;
      f.rect = {x0, y0, x0 + w - 1, y0 + w - 1};
      const int32_t d = rnd(3) == 0 ? rnd(3) : rnd(40);
      f.output = {x0 + d, y0 - d, x0 + w - 1 + d + rnd(4), y0 + w - 1 - d};
      f.h = {x0 + rnd(20), x0 + rnd(20), y0 + rnd(20), y0 + rnd(20), w + rnd(9) - 4, w + rnd(9) - 4};
      f.updated = rnd(3);
      f.hits = rnd(4);
      f.shown = rnd(4) != 0;
      f.pose = rnd(3) == 0 ? VFT_POSE_SMALL : rnd(5);
      f.size = w + rnd(11) - 5, f.size_v = rnd(7) - 3;
      f.x = x0 + w / 2 + rnd(7) - 3, f.x_v = rnd(7) - 3;
      f.y = y0 + w / 2 + rnd(7) - 3, f.y_v = rnd(7) - 3;
      l->rect[i] = f.rect, l->output[i] = f.output, l->history[i] = f.h;
      l->updated[i] = f.updated, l->hits[i] = f.hits, l->shown[i] = f.shown, l->pose[i] = f.pose;
      l->size[i] = f.size, l->size_v[i] = f.size_v, l->x[i] = f.x, l->x_v[i] = f.x_v;
      l->y[i] = f.y, l->y_v[i] = f.y_v;
    }
    l->count = n;
    e.result.orientation = 99;
    fpvf_vfExpSmooth(&e.result, l, st);

    const int32_t a = l->a, b = l->b;
    std::vector<TrackRect> want;
    for (int32_t i = 0; i < n; i++) {
      Face& f = faces[i];
      const int32_t z = f.rect.right - f.rect.left + 1;
      const int32_t cx = (f.rect.left + f.rect.right + 1) >> 1, cy = (f.rect.top + f.rect.bottom + 1) >> 1;
      if (f.updated == 1) {
        f.updated = 2;
        if (f.hits != 1) {
          const int32_t m = (((f.h.size0 + 2 * z + f.h.size1) << 8) + 512) >> 10;
          const int32_t S2 = (717 * (f.size + f.size_v) + 307 * m + 512) >> 10;
          f.size_v = (614 * f.size_v + 410 * (S2 - f.size) + 512) >> 10;
          f.size = S2;
          const int32_t mx = (341 * (cx + f.h.x0 + f.h.x1) + 512) >> 10;
          const int32_t X2 = ((f.x_v + f.x) * (1024 - a) + mx * a + 512) >> 10;
          f.x_v = (b * (X2 - f.x) + f.x_v * (1024 - b) + 512) >> 10;
          f.x = X2;
          const int32_t my = (341 * (cy + f.h.y0 + f.h.y1) + 512) >> 10;
          const int32_t Y2 = ((f.y_v + f.y) * (1024 - a) + my * a + 512) >> 10;
          f.y_v = (b * (Y2 - f.y) + f.y_v * (1024 - b) + 512) >> 10;
          f.y = Y2;
        } else {
          f.size = z, f.x = cx, f.y = cy;
        }
      }
      if (f.hits < 1 || !f.shown) continue;
      const int32_t half = f.size >> 1;
      TrackRect out = {f.x - half, f.y - half, f.x + half, f.y + half};
      const TrackRect R = f.output;
      const int32_t zr = R.right - R.left + 1;
      const int32_t dx = abs(((R.left + R.right + 1) >> 1) - f.x), dy = abs(((R.top + R.bottom + 1) >> 1) - f.y);
      const int32_t k = 640 < 5 * f.size ? 10 : 20;
      if (zr >= k * dx && zr >= k * dy && zr >= 5 * abs(zr - f.size)) out = R;
      else f.output = out;
      if (f.pose == VFT_POSE_SMALL) {
        const int32_t h2 = (int32_t)floorf((float)((out.right - out.left + 1) >> 1) * 1.3f + 0.5f);
        const int32_t ox = (out.left + out.right + 1) >> 1, oy = (out.top + out.bottom + 1) >> 1;
        out = {ox - h2, oy - h2, ox + h2, oy + h2};
      }
      const int32_t hw = (out.right - out.left + 2) >> 1, hh = (out.bottom - out.top + 2) >> 1;
      const TrackRect& B = st->area_b;
      out = {std::max(out.left, B.left), std::max(out.top, B.top), std::min(out.right, B.right),
             std::min(out.bottom, B.bottom)};
      if (out.left + hw < out.right && out.top + hh < out.bottom) want.push_back(out);
    }
    const int32_t count = std::min((int32_t)want.size(), st->face_out);
    ASSERT_EQ(e.result.count, count) << "seed " << seed;
    for (int32_t k = 0; k < count; k++) {
      EXPECT_EQ(e.result.rects[k].left, want[k].left) << "seed " << seed << " output " << k;
      EXPECT_EQ(e.result.rects[k].top, want[k].top) << "seed " << seed << " output " << k;
      EXPECT_EQ(e.result.rects[k].right, want[k].right) << "seed " << seed << " output " << k;
      EXPECT_EQ(e.result.rects[k].bottom, want[k].bottom) << "seed " << seed << " output " << k;
    }
    EXPECT_EQ(e.result.orientation, want.empty() ? 99 : st->orientation) << "seed " << seed;
    for (int32_t i = 0; i < 5; i++) {
      const Face& f = faces[i];
      EXPECT_EQ(l->updated[i], f.updated) << "seed " << seed << " face " << i;
      EXPECT_EQ(l->size[i], f.size) << "seed " << seed << " face " << i;
      EXPECT_EQ(l->size_v[i], f.size_v) << "seed " << seed << " face " << i;
      EXPECT_EQ(l->x[i], f.x) << "seed " << seed << " face " << i;
      EXPECT_EQ(l->x_v[i], f.x_v) << "seed " << seed << " face " << i;
      EXPECT_EQ(l->y[i], f.y) << "seed " << seed << " face " << i;
      EXPECT_EQ(l->y_v[i], f.y_v) << "seed " << seed << " face " << i;
      EXPECT_EQ(memcmp(&l->output[i], &f.output, sizeof(TrackRect)), 0) << "seed " << seed << " face " << i;
    }
  }
}

}  // namespace
