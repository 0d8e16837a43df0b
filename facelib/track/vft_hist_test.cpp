// Colour models of tracked faces and the face-list housekeeping.
#include <gtest/gtest.h>

#include <math.h>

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

}  // namespace
