// Colour models of tracked faces and the face-list housekeeping.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <vector>

#include "vft_hist.h"
#include "vft_test_support.h"

namespace {

using vfttest::Fill;
using vfttest::StaticEngine;

TEST(TrackHistogram, Bins) {
  struct Case {
    int y, u, v, colour, dark;
  } cases[] = {
      {0, 0, 0, 0, 0},           {255, 255, 255, 1330, 1330}, {24, 128, 128, 181, 121 + 55 + 5},
      {0, 111, 111, 48, 0},      {0, 148, 148, 72, 120},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vftColourBin(c.y, c.u, c.v), c.colour) << c.y << "," << c.u << "," << c.v;
    EXPECT_EQ(vftDarkBin(c.y, c.u, c.v), c.dark) << c.y << "," << c.u << "," << c.v;
  }
  EXPECT_EQ(fpvf_vfLogTab[0], 0);
  EXPECT_EQ(fpvf_vfLogTab[1], (int32_t)floor(1048576.0 * log(2.0)));
  EXPECT_EQ(sigmoidTable[16], 92);
  EXPECT_EQ(sigmoidTable[255], 194);
}

// A face at frame (200, 200)-(267, 267): working (50, 50)-(67, 67) at zoom 4.
// Its inner block is one colour, everything else another.
struct ColourFace : StaticEngine {
  int32_t face;
  ColourFace() {
    TrackState* s = st();
    s->view_mode = 1;
    Fill(s->y, 40);
    Fill(s->u, 128);
    Fill(s->v, 128);
    Fill(s->y, 52, 52, 65, 65, 200);
    Fill(s->u, 26, 26, 32, 32, 100);
    Fill(s->v, 26, 26, 32, 32, 160);
    face = AddFace({200, 200, 267, 267});
  }
  const uint32_t* P() const { return list()->hist[list()->slot[face] - 1].prob; }
};

TEST(TrackHistogram, FirstBuildFavoursTheFaceColour) {
  ColourFace f;
  ASSERT_EQ(HistogramMaintenance(f.st(), f.list()), 0);
  ASSERT_EQ(f.list()->slot[f.face], 1);
  EXPECT_EQ(f.P()[vftColourBin(200, 100, 160)], 255u);
  EXPECT_EQ(f.P()[vftColourBin(40, 128, 128)], 0u);  // the ring's colour
  EXPECT_EQ(f.P()[0], 15u);                          // 128 of 2048, scaled to 255
  // A face appearing in view 1 starts a burst of full detections there.
  EXPECT_EQ(f.st()->force, 1);
  EXPECT_EQ(f.st()->force_view, 1);
}

TEST(TrackHistogram, UpdateAveragesOrReplaces) {
  struct Case {
    int32_t dark, other;
  } cases[] = {{0, 7}, {2, 0}};
  for (const Case& c : cases) {
    ColourFace f;
    ASSERT_EQ(HistogramMaintenance(f.st(), f.list()), 0);
    f.list()->dark[f.face] = c.dark;
    ASSERT_EQ(HistogramMaintenance(f.st(), f.list()), 0);
    EXPECT_EQ(f.P()[vftColourBin(200, 100, 160)], 255u) << c.dark;
    EXPECT_EQ(f.P()[0], (uint32_t)c.other) << c.dark;
  }
}

TEST(TrackHistogram, FacesWithoutRoomOrOutsideKeepTheirModel) {
  StaticEngine e(640, 480, 12, 1);
  Fill(e.st()->y, 90);
  e.AddFace({10, 10, 60, 60});
  e.list()->count = 1;
  ASSERT_EQ(HistogramMaintenance(e.st(), e.list()), 0);
  // A second shown face finds no free slot.
  e.list()->capacity = 1;
  e.list()->count = 1;
  e.list()->slot[0] = 0;
  e.list()->slot_used[0] = 1;
  EXPECT_EQ(HistogramMaintenance(e.st(), e.list()), 1);
  EXPECT_EQ(e.list()->slot[0], 0);

  // A face entirely outside the working image: the update is skipped.
  ColourFace f;
  ASSERT_EQ(HistogramMaintenance(f.st(), f.list()), 0);
  const uint32_t before = f.P()[0];
  f.list()->rect[f.face] = {5000, 5000, 5060, 5060};
  EXPECT_EQ(HistogramMaintenance(f.st(), f.list()), 0);
  EXPECT_EQ(f.P()[0], before);
}

TEST(TrackHistogram, CompactionKeepsUpdatedFaces) {
  StaticEngine e(640, 480, 12, 4);
  for (int i = 0; i < 4; i++) e.AddFace({10 * i, 0, 10 * i + 9, 9});
  TrackFaceList* l = e.list();
  l->updated[1] = l->updated[3] = 0;
  l->slot[2] = 3;
  CompactFaceList(l, 4);
  EXPECT_EQ(l->count, 2);
  EXPECT_EQ(l->rect[0].left, 0);
  EXPECT_EQ(l->rect[1].left, 20);
  EXPECT_EQ(l->slot[1], 3);  // the slot moves with the face
  EXPECT_EQ(l->slot[2], 0);
}

TEST(TrackHistogram, DarkFramesDropBorderFacesAfterTwentyMisses) {
  struct Case {
    TrackRect r;
    int32_t missed;
    int32_t count;
  } cases[] = {
      {{0, 100, 60, 160}, 21, 0},    // border, missed long enough
      {{0, 100, 60, 160}, 20, 1},    // border, not yet
      {{100, 100, 160, 160}, 50, 1}, // interior faces are never dropped here
  };
  for (const Case& c : cases) {
    StaticEngine e(640, 480, 12, 4);
    e.st()->enhanced_frame = 1;
    const int32_t i = e.AddFace(c.r);
    e.list()->missed[i] = c.missed;
    e.list()->slot[i] = 1;
    e.list()->slot_used[0] = 1;
    fpvf_PostProcessDarkMode(e.list(), e.st());
    EXPECT_EQ(e.list()->count, c.count) << c.r.left << " missed " << c.missed;
    EXPECT_EQ(e.list()->slot_used[0], c.count) << c.r.left;
  }
}

TEST(TrackHistogram, ToneMappings) {
  StaticEngine e(640, 480, 12, 1);
  VfImage* y = e.st()->y;
  Fill(y, 20);
  Fill(y, 0, 0, 9, 9, 60);
  int32_t table[256];
  LogTransform(y, e.st()->enhanced, table, 2);
  // The brightest pixel gets the truncated top of the stretch.
  const int64_t d = fpvf_vfLogTab[60] - fpvf_vfLogTab[20];
  EXPECT_EQ(e.st()->enhanced->imageData[0], ((0xFF00000 / d) * d) >> 20);
  EXPECT_EQ(e.st()->enhanced->imageData[50], 0);
  EXPECT_EQ(table[255], 255);
  LogTransform(y, y, table, 1);
  EXPECT_EQ(y->imageData[0], sigmoidTable[60]);
  EXPECT_EQ(y->imageData[50], sigmoidTable[20]);
}

TEST(TrackHistogram, DarkWindowMode) {
  StaticEngine e(640, 480, 12, 1);
  // Window integral of a uniform 41 x 41 window of value v.
  auto window = [&](uint32_t v) {
    uint16_t* I = (uint16_t*)e.st()->window_sum->imageData;
    const int32_t stride = e.st()->window_sum->width;
    for (int r = 0; r < 42; r++)
      for (int c = 0; c < 42; c++) I[r * stride + c] = (uint16_t)(v * r * c);
  };
  window(40);
  EXPECT_EQ(GetHistMode(e.st(), 0, 0, 20), 1);
  window(120);
  EXPECT_EQ(GetHistMode(e.st(), 0, 0, 20), 0);
  EXPECT_EQ(GetHistMode(e.st(), 0, 0, 0), 0);
  EXPECT_EQ(GetHistMode(e.st(), 30, 30, 20), 0);  // past the integral: refused
  e.st()->enhanced_frame = 1;
  EXPECT_EQ(GetHistMode(e.st(), 0, 0, 20), 1);
}

// The dark-image tone curve, row by row as it is published.
TEST(TrackHistogram, SigmoidCurveIsTheWholeTable) {
  static const uint8_t kCurve[256] = {
      0,   8,   17,  24,  32,  38,  45,  51,  57,  62,  67,  72,  76,  80,  84,  88,
      92,  95,  98,  101, 104, 107, 110, 112, 115, 117, 119, 121, 123, 125, 127, 129,
      130, 132, 133, 135, 136, 138, 139, 140, 142, 143, 144, 145, 146, 147, 148, 149,
      150, 151, 152, 153, 154, 154, 155, 156, 157, 157, 158, 159, 159, 160, 161, 161,
      162, 163, 163, 164, 164, 165, 165, 166, 166, 167, 167, 168, 168, 168, 169, 169,
      170, 170, 171, 171, 171, 172, 172, 172, 173, 173, 173, 174, 174, 174, 175, 175,
      175, 175, 176, 176, 176, 177, 177, 177, 177, 178, 178, 178, 178, 179, 179, 179,
      179, 179, 180, 180, 180, 180, 181, 181, 181, 181, 181, 181, 182, 182, 182, 182,
      182, 183, 183, 183, 183, 183, 183, 184, 184, 184, 184, 184, 184, 184, 185, 185,
      185, 185, 185, 185, 185, 186, 186, 186, 186, 186, 186, 186, 186, 186, 187, 187,
      187, 187, 187, 187, 187, 187, 187, 188, 188, 188, 188, 188, 188, 188, 188, 188,
      188, 189, 189, 189, 189, 189, 189, 189, 189, 189, 189, 189, 190, 190, 190, 190,
      190, 190, 190, 190, 190, 190, 190, 190, 190, 191, 191, 191, 191, 191, 191, 191,
      191, 191, 191, 191, 191, 191, 191, 192, 192, 192, 192, 192, 192, 192, 192, 192,
      192, 192, 192, 192, 192, 192, 192, 192, 193, 193, 193, 193, 193, 193, 193, 193,
      193, 193, 193, 193, 193, 193, 193, 193, 193, 193, 193, 194, 194, 194, 194, 194};
  for (int i = 0; i < 256; i++) EXPECT_EQ(sigmoidTable[i], kCurve[i]) << "entry " << i;
  for (int i = 0; i < 256; i++)
    ASSERT_EQ(fpvf_vfLogTab[i], (int32_t)floor(1048576.0 * log(i + 1.0))) << "entry " << i;
}

// The colour model's inner rectangle for every pose and orientation, on a
// face (100, 200)-(179, 279) whose eighth is q = 10.
TEST(TrackHistogram, InnerRectangleByPoseAndOrientation) {
  const TrackRect r = {100, 200, 179, 279};
  const int32_t q = 10;
  struct Case {
    int32_t pose, o;
    TrackRect want;
  } cases[] = {
      {VFT_POSE_YAW60, 1, {100 - q, 200 + q, 179 - 3 * q, 279 + 2 * q}},
      {VFT_POSE_YAW60, 2, {100 + q, 200 + 3 * q, 179 + 2 * q, 279 + q}},
      {VFT_POSE_YAW60, 3, {100 - 2 * q, 200 - q, 179 - q, 279 - 3 * q}},
      {VFT_POSE_YAW60, 4, {100 - q, 200 - 2 * q, 179 - 3 * q, 279 - q}},
      {VFT_POSE_YAWN60, 1, {100 + 3 * q, 200 + q, 179 + q, 279 + 2 * q}},
      {VFT_POSE_YAWN60, 2, {100 + q, 200 - q, 179 + 2 * q, 279 - 3 * q}},
      {VFT_POSE_YAWN60, 3, {100 - 2 * q, 200 + 3 * q, 179 - q, 279 + q}},
      {VFT_POSE_YAWN60, 4, {100 + 3 * q, 200 - 2 * q, 179 + q, 279 - q}},
      {VFT_POSE_FRONTAL, 1, {100 + q, 200 + q, 179 - q, 279 + 2 * q}},
      {VFT_POSE_ROLL30, 2, {100 + q, 200 + q, 179 + 2 * q, 279 - q}},
      {VFT_POSE_ROLLN30, 3, {100 - 2 * q, 200 + q, 179 - q, 279 - q}},
      {VFT_POSE_SMALL, 4, {100 + q, 200 - 2 * q, 179 - q, 279 - q}},
      // Codes outside 1..4 count as 4.
      {VFT_POSE_FRONTAL, 0, {100 + q, 200 - 2 * q, 179 - q, 279 - q}},
      {VFT_POSE_YAW60, 5, {100 - q, 200 - 2 * q, 179 - 3 * q, 279 - q}},
      {VFT_POSE_YAWN60, -1, {100 + 3 * q, 200 - 2 * q, 179 + q, 279 - q}},
  };
  for (const Case& c : cases) {
    const TrackRect got = vftInnerRect(r, q, c.pose, c.o);
    EXPECT_EQ(got.left, c.want.left) << "pose " << c.pose << " orientation " << c.o;
    EXPECT_EQ(got.top, c.want.top) << "pose " << c.pose << " orientation " << c.o;
    EXPECT_EQ(got.right, c.want.right) << "pose " << c.pose << " orientation " << c.o;
    EXPECT_EQ(got.bottom, c.want.bottom) << "pose " << c.pose << " orientation " << c.o;
  }
}

TEST(TrackHistogram, RatioUpdateAndAveraging) {
  // ratio 512 halves the ring count before the comparison.
  uint32_t B[5] = {4, 4, 4, 0, 100};
  const uint32_t H[5] = {2, 3, 20, 100, 0};
  EXPECT_EQ(UpdateHistogramNor(5, 512, B, H), 2048);
  EXPECT_EQ(B[0], 0u);                  // H == t: nothing of the face
  EXPECT_EQ(B[1], (4u << 7) / 3);       // (H + 1) << 7 / (t + 1)
  EXPECT_EQ(B[2], (21u << 7) / 3);      // still below 16 (t + 1) = 48
  EXPECT_EQ(B[3], 2048u);               // 100 >= 16: saturated
  EXPECT_EQ(B[4], 0u);
  uint32_t one[1] = {7};
  const uint32_t h1[1] = {9};
  EXPECT_EQ(UpdateHistogramNor(0, 1024, one, h1), 0);  // no bins: nothing changes
  EXPECT_EQ(one[0], 7u);

  uint32_t A[3] = {2048, 1024, 10};
  uint32_t P[3] = {100, 51, 7};
  UpdateHistogramPro(0x7F800 / 2048, 3, 999, A, P, 1);
  EXPECT_EQ(A[0], 255u);
  EXPECT_EQ(A[1], 127u);
  EXPECT_EQ(A[2], 1u);
  EXPECT_EQ(P[0], (255u + 100u) >> 1);
  EXPECT_EQ(P[1], (127u + 51u) >> 1);
  EXPECT_EQ(P[2], (1u + 7u) >> 1);
  UpdateHistogramPro(0x7F800 / 2048, 2, 0, A, P, 0);
  EXPECT_EQ(P[0], (255u * 255u) >> 11);  // replaced, not averaged
  EXPECT_EQ(P[1], (255u * 127u) >> 11);
  EXPECT_EQ(P[2], (1u + 7u) >> 1);       // past n: untouched
}

// Rectangle histograms count every pixel of the inclusive rectangle once,
// reading chroma at half resolution, in each of the three bin variants.
TEST(TrackHistogram, RectangleHistogramsSampleChromaAtHalfResolution) {
  StaticEngine e(640, 480, 12, 1);
  TrackState* s = e.st();
  Fill(s->y, 0, 0, 15, 15, 100);
  Fill(s->u, 0, 0, 7, 7, 128);
  Fill(s->v, 0, 0, 7, 7, 128);
  Fill(s->y, 4, 2, 5, 3, 200);   // a 2 x 2 bright block
  Fill(s->u, 2, 1, 2, 1, 60);    // its chroma sample
  Fill(s->v, 2, 1, 2, 1, 250);
  const TrackRect r = {2, 2, 5, 5};  // 16 pixels
  std::vector<uint32_t> h(VFT_BINS, 0);
  fpvf_vfGetRectHistogram(&r, h.data(), s->y, s->u, s->v);
  EXPECT_EQ(h[vftColourBin(200, 60, 250)], 4u);
  EXPECT_EQ(h[vftColourBin(100, 128, 128)], 12u);
  std::fill(h.begin(), h.end(), 0);
  fpvf_vfGetRectHistogram_Darkmode(&r, h.data(), s->y, s->u, s->v);
  EXPECT_EQ(h[vftDarkBin(200, 60, 250)], 4u);
  EXPECT_EQ(h[vftDarkBin(100, 128, 128)], 12u);
  std::fill(h.begin(), h.end(), 0);
  fpvf_vfGetRectHistogram_MONOmode(&r, h.data(), s->y, s->u, s->v);
  EXPECT_EQ(h[200 >> 2], 4u);
  EXPECT_EQ(h[100 >> 2], 12u);
  std::fill(h.begin(), h.end(), 0);
  vftRectHistogram(VFT_BINS_DARK, &r, h.data(), s->y, s->u, s->v);
  EXPECT_EQ(h[vftDarkBin(200, 60, 250)], 4u);
  // Dark chroma levels: (c - 108) >> 2 clamped to 0..10.
  EXPECT_EQ(vftDarkBin(0, 111, 112), 0 + 11 * 0 + 1);
  EXPECT_EQ(vftDarkBin(0, 116, 151), 11 * 2 + 10);
  EXPECT_EQ(vftDarkBin(0, 107, 147), 0 + 9);
}

// Bins and images a face's model reads, by format, frame and dark word.
TEST(TrackHistogram, BinsAndImagesChosenPerFace) {
  StaticEngine e(640, 480, 12, 2);
  TrackState* s = e.st();
  TrackFaceList* l = e.list();
  const int32_t f = e.AddFace({100, 100, 160, 160});
  EXPECT_EQ(vftHistBins(s, l, f), VFT_BINS_NORMAL);
  l->dark[f] = 1;
  EXPECT_EQ(vftHistBins(s, l, f), VFT_BINS_DARK);
  l->dark[f] = 2;
  EXPECT_EQ(vftHistBins(s, l, f), VFT_BINS_NORMAL);
  s->enhanced_frame = 1;
  EXPECT_EQ(vftHistBins(s, l, f), VFT_BINS_DARK);
  s->enhanced_frame = 0;
  {
    StaticEngine m(640, 480, 12, 2, VFT_FMT_MONOUYV422);
    const int32_t g = m.AddFace({100, 100, 160, 160});
    m.list()->dark[g] = 1;
    EXPECT_EQ(vftHistBins(m.st(), m.list(), g), VFT_BINS_MONO);
  }

  l->dark[f] = 0;
  s->view_mode = 1;
  VftImageSet im = vftHistImages(s, l, f, 1);
  EXPECT_EQ(im.y, s->y);
  EXPECT_EQ(im.u, s->u);
  EXPECT_EQ(im.v, s->v);
  s->view_mode = 0;
  im = vftHistImages(s, l, f, 1);
  EXPECT_EQ(im.y, s->grey);
  EXPECT_EQ(im.u, s->coarse_u);
  EXPECT_EQ(im.v, s->coarse_v);
  // A full frame with its trigger set reads the working planes in view 0.
  s->full = 1;
  s->trigger = 1;
  im = vftHistImages(s, l, f, 0);
  EXPECT_EQ(im.y, s->y);
  s->full = s->trigger = 0;

  // Dark faces on plain frames read the stretched luma, made once a frame.
  s->view_mode = 1;
  l->dark[f] = 1;
  Fill(s->y, 30);
  Fill(s->y, 0, 0, 3, 3, 90);
  s->enhanced_y_made = 0;
  // The stretch's top, truncated as the tone-mapping test shows.
  const int64_t d = fpvf_vfLogTab[90] - fpvf_vfLogTab[30];
  const uint8_t top = (uint8_t)(((0xFF00000 / d) * d) >> 20);
  im = vftHistImages(s, l, f, 0);
  EXPECT_EQ(im.y, s->enhanced);
  EXPECT_EQ(im.u, s->u);
  EXPECT_EQ(s->enhanced_y_made, 1);
  EXPECT_EQ(s->enhanced->imageData[0], top);
  EXPECT_EQ(s->enhanced->imageData[s->enhanced->widthStep * 10], 0);
  s->enhanced->imageData[0] = 17;  // made already: not made again
  im = vftHistImages(s, l, f, 0);
  EXPECT_EQ(s->enhanced->imageData[0], 17);
  s->enhanced_frame = 1;  // an enhanced frame: the plain planes
  im = vftHistImages(s, l, f, 0);
  EXPECT_EQ(im.y, s->y);
  s->enhanced_frame = 0;

  // The second marker: a fresh stretch for the face, which spoils the frame's copy.
  l->dark[f] = 0;
  l->marker2[f] = 1;
  im = vftHistImages(s, l, f, 0);
  EXPECT_EQ(im.y, s->enhanced);
  EXPECT_EQ(s->enhanced->imageData[0], top);
  EXPECT_EQ(s->enhanced_y_made, 0);
  s->view_mode = 0;
  im = vftHistImages(s, l, f, 1);  // first build in view 0: the grey view
  EXPECT_EQ(im.y, s->grey);
  EXPECT_EQ(im.u, s->coarse_u);
}

TEST(TrackHistogram, ForceFlagFollowsTheFirstFace) {
  struct Case {
    int32_t view, force, side_full;
  } cases[] = {{0, 1, 5}, {2, 1, -1}, {3, 1, 5}, {4, 0, 5}, {-1, 0, 5}};
  for (const Case& c : cases) {
    StaticEngine e(640, 480, 12, 2);
    TrackState* s = e.st();
    s->view_mode = c.view;
    s->side_full = 5;
    s->force_count = 3;
    s->force = 7;
    s->trigger = 2;
    s->trigger_count = 4;
    e.AddFace({100, 100, 160, 160}, 0, 0);  // not yet a model
    EXPECT_EQ(HistogramMaintenance(s, e.list()), 0);
    EXPECT_EQ(s->force, c.force) << "view " << c.view;
    EXPECT_EQ(s->side_full, c.side_full) << "view " << c.view;
    if (c.force) {
      EXPECT_EQ(s->force_view, c.view);
      EXPECT_EQ(s->force_count, 0);
    }
    EXPECT_EQ(s->previous_count, 1);
    EXPECT_EQ(s->trigger, 0);
    EXPECT_EQ(s->trigger_count, 0);
    EXPECT_EQ(e.list()->slot[0], 0);  // hits 0: no slot yet
    // A later frame with faces leaves the flag alone; an empty one clears it.
    s->force = 9;
    HistogramMaintenance(s, e.list());
    EXPECT_EQ(s->force, 9);
    e.list()->count = 0;
    s->trigger = 2;
    EXPECT_EQ(HistogramMaintenance(s, e.list()), 0);
    EXPECT_EQ(s->force, 0);
    EXPECT_EQ(s->previous_count, 0);
    EXPECT_EQ(s->trigger, 2);  // an empty list leaves the trigger
  }
}

// A plain rebuild of a face's colour model from its stated rules, to hold the
// tracker's against on noise: bins, the inner rectangle of a frontal face, the
// ring and its area, the ratio, the first build and the averaged update.
struct ModelReference {
  const VfImage *Y, *U, *V;
  static int32_t Bin(int32_t y, int32_t u, int32_t v) {
    return 121 * ((y >> 3) / 3) + 11 * ((u >> 3) / 3) + (v >> 3) / 3;
  }
  void Count(TrackRect r, std::vector<uint32_t>& h) const {
    r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, Y->width - 1),
         std::min(r.bottom, Y->height - 1)};
    for (int32_t y = r.top; y <= r.bottom; y++)
      for (int32_t x = r.left; x <= r.right; x++)
        h[Bin(Y->imageData[y * Y->widthStep + x], U->imageData[(y / 2) * U->widthStep + x / 2],
              V->imageData[(y / 2) * V->widthStep + x / 2])]++;
  }
  // H, the scaled ring B and the ratio of a working rectangle at orientation 1.
  int32_t Pair(const TrackRect& r, std::vector<uint32_t>& H, std::vector<uint32_t>& B) const {
    const int32_t W = Y->width, Hh = Y->height;
    const int32_t w = r.right - r.left + 1, q = w / 8, h = w / 2;
    TrackRect in = {r.left + q, r.top + q, r.right - q, r.bottom + 2 * q};
    in = {std::max(in.left, 0), std::max(in.top, 0), std::min(in.right, W - 1), std::min(in.bottom, Hh - 1)};
    const int64_t a_in = (int64_t)(in.right - in.left + 1) * (in.bottom - in.top + 1);
    const int32_t L = std::max(r.left - h, 0), T = std::max(r.top - h, 0);
    const int32_t R = std::min(r.right + h, W - 1), Bt = std::min(r.bottom + h, Hh - 1);
    const int32_t l2 = std::max(r.left, 0), t2 = std::max(r.top, 0);
    const int32_t r2 = std::min(r.right, W - 1), b2 = std::min(r.bottom, Hh - 1);
    const int64_t a_ring = (int64_t)(R - L + 1) * (Bt - T + 1) - (int64_t)(r2 - l2 - 1) * (b2 - t2 - 1);
    const int32_t ratio = (int32_t)((a_in << 10) / a_ring);
    H.assign(VFT_BINS, 0);
    B.assign(VFT_BINS, 0);
    Count(in, H);
    Count({r.left - h, r.top - h, r.right + h, r.top}, B);
    Count({r.left - h, r.bottom, r.right + h, r.bottom + h}, B);
    Count({r.left - h, r.top, r.left, r.bottom}, B);
    Count({r.right, r.top, r.right + h, r.bottom}, B);
    for (uint32_t& b : B) b = (uint32_t)(((int64_t)ratio * b) >> 10);
    return ratio;
  }
  static std::vector<uint32_t> Normalised(std::vector<uint32_t> p) {
    const uint32_t m = *std::max_element(p.begin(), p.end());
    const int64_t s = m ? 0x7F800 / m : 0x7F800;
    for (uint32_t& v : p) v = (uint32_t)((s * v) >> 11);
    return p;
  }
  std::vector<uint32_t> First(const TrackRect& r) const {
    std::vector<uint32_t> H, B, P(VFT_BINS);
    Pair(r, H, B);
    for (int k = 0; k < VFT_BINS; k++)
      P[k] = H[k] < B[k] ? 0 : H[k] < 16 * (B[k] + 1) ? ((H[k] + 1) << 7) / (B[k] + 1) : 2048;
    return Normalised(P);
  }
  std::vector<uint32_t> Update(const TrackRect& r, const std::vector<uint32_t>& old) const {
    std::vector<uint32_t> H, B, A(VFT_BINS), P(VFT_BINS);
    const int32_t ratio = Pair(r, H, B);
    for (int k = 0; k < VFT_BINS; k++) {
      const uint32_t t = (uint32_t)(((int64_t)ratio * B[k]) >> 10);
      A[k] = H[k] <= t ? 0 : H[k] < 16 * (t + 1) ? ((H[k] + 1) << 7) / (t + 1) : 2048;
    }
    A = Normalised(A);
    for (int k = 0; k < VFT_BINS; k++) P[k] = (A[k] + old[k]) >> 1;
    return P;
  }
};

TEST(TrackHistogram, ModelsOfNoisyFacesMatchAPlainRebuild) {
  // Working rectangles: inside, over the left and the bottom edge.
  const TrackRect faces[] = {{50, 30, 89, 69}, {-6, 20, 29, 55}, {100, 90, 131, 121}};
  for (uint32_t seed = 1; seed <= 4; seed++) {
    for (const TrackRect& face : faces) {
      StaticEngine e(640, 480, 12, 1);
      TrackState* s = e.st();
      s->view_mode = 1;
      s->orientation = 1;
      s->inv_zoom = 1024;  // the list's rectangle is the working one
      uint32_t x = seed * 2654435761u;
      auto noise = [&](VfImage* img, int32_t lo, int32_t span) {
        for (int32_t r = 0; r < img->height; r++)
          for (int32_t c = 0; c < img->width; c++) {
            x = x * 1664525u + 1013904223u;
            img->imageData[r * img->widthStep + c] = (uint8_t)(lo + (x >> 16) % span);
          }
      };
      noise(s->y, 60, 120);
      noise(s->u, 100, 60);
      noise(s->v, 110, 50);
      const ModelReference ref{s->y, s->u, s->v};
      e.AddFace(face);
      ASSERT_EQ(HistogramMaintenance(s, e.list()), 0);
      const uint32_t* P = e.list()->hist[e.list()->slot[0] - 1].prob;
      const std::vector<uint32_t> first = ref.First(face);
      ASSERT_EQ(std::vector<uint32_t>(P, P + VFT_BINS), first) << "seed " << seed << " face " << face.left;
      noise(s->y, 70, 110);  // the next frame
      const std::vector<uint32_t> next = ref.Update(face, first);
      ASSERT_EQ(HistogramMaintenance(s, e.list()), 0);
      EXPECT_EQ(std::vector<uint32_t>(P, P + VFT_BINS), next) << "seed " << seed << " face " << face.left;
    }
  }
}

}  // namespace
