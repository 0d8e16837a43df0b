// Face reset and pipeline through the shared library on a synthetic face: caller
// faces and outlines, unsupported rolls, the tracked-face mapping, the pipeline's
// refusals, its effect order and its progress callback.
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "fot_search.h"
#include "fot_tracker.h"
#include "mmem.h"
#include "outline95.h"
#include "synth_face_renderer.h"
#include "vff_frame_support.h"
#include "vff_outline.h"
#include "vff_retouch_fields.h"
#include "vff_test_support.h"
#include "vfm_engine.h"
#include "vft_engine.h"
#include "vfs_api.h"

extern "C" {
int32_t VFF_ResetFaceInImage(VffContext* h, VSVL_OFFSCREEN* pImg, VffFaceRects* pFaceRect, VffOutlinePts* pOutlinePts,
                             VffParam* pParam, VffFaceInfo* pFaceInfo, uint32_t eModel);
int32_t VFF_Process(VffContext* h, VSVL_OFFSCREEN* pSrc, VffParam* pParam, VffFaceInfo* pFaceInfo,
                    VSVL_OFFSCREEN* pDst, VffProgressFn fn, void* pCbParam);
}

namespace {

using vff_test::LogCapture;
using vff_test::Nv21;

struct Scene {
  Scene() {
    synthface::RenderOptions o;
    o.format = synthface::kNv21;
    shape = synthface::FrontalShape(320, 240, 160);
    frame = synthface::Render(shape, o);
    const synthface::Outline95 outline = synthface::Outline95FromShape39(shape);
    points.assign(outline.begin(), outline.end());
    rects.lFaceNum = 1;
    rects.rcFace[0] = Rect{240, 150, 400, 330};
    rects.lRoll[0] = 0;
    EXPECT_EQ(VFF_LIB(VFF_Create)(nullptr, nullptr, &h), 0);
  }
  ~Scene() { VFF_LIB(VFF_Release)(h); }
  int32_t reset(uint32_t mode, int32_t outlineCount = 95) {
    VffOutlinePts list{points.data(), outlineCount};
    return VFF_LIB(VFF_ResetFaceInImage)(h, &frame.offscreen, &rects, outlineCount ? &list : nullptr, &param, &info,
                                         mode);
  }
  synthface::Shape39 shape;
  synthface::Frame frame;
  std::vector<Point> points;
  VffFaceRects rects{};
  VffContext* h = nullptr;
  VffParam param{};
  VffFaceInfo info{};
};

TEST(VffReset, CallerFacesOutlinesAndRolls) {
  {
    LogCapture log;
    Scene s;
    s.rects.lRoll[0] = 45;
    ASSERT_EQ(s.reset(0x100380, 0), 0);
    EXPECT_EQ(s.h->lOrient[0], 0);
    EXPECT_EQ(s.h->outline[0].lPointNum, 0);
    EXPECT_TRUE(log.has("Face(0) Outline error! Unsupported Roll!\n"));
    EXPECT_EQ(s.param.eSkinSoften.status[0], 2);  // skin features are never marked
    EXPECT_EQ(s.param.eLipstick.status[0], 3);    // no valid feature points
  }
  {
    Scene s;
    ASSERT_EQ(s.reset(0x100380, 16), 0);  // a 16-point outline selects model 1
    EXPECT_EQ(s.h->eModel & 0xF, 1u);
    EXPECT_EQ(s.info.pFeaturePoints[0].group[6].lPointNum, 4);
    EXPECT_EQ(s.param.eEyeLiner.status[0], 4);  // the 16-point model cannot serve it
    EXPECT_EQ(s.param.eLipstick.status[0], 2);
  }
  {
    LogCapture log;
    Scene s;
    ASSERT_EQ(s.reset(0x100380, 95), 0);
    EXPECT_EQ(s.h->eModel & 0xF, 0u);
    EXPECT_EQ(s.info.lFaceNum, 1);
    EXPECT_EQ(s.h->outline[0].lPointNum, 95);
    EXPECT_TRUE(log.has("Face(0) VFM_AutoTuneOutlinePts OK!\n"));
    // Defaults: everything disabled for the face, the eyebrow unsupported everywhere.
    EXPECT_EQ(s.param.eLipstick.status[0], 2);
    EXPECT_EQ(s.param.eLipstick.u32Color, 0x6278DFu);
    EXPECT_EQ(s.param.eEyeBrow.status[0], 4);
    EXPECT_EQ(s.param.eEyeBrow.status[31], 4);
    EXPECT_EQ(s.param.eLipstick.status[1], 4);  // no face there
    // The 95-point record: lips of group 6, mouth corners among them.
    const VffFeaturePoints& rec = s.info.pFeaturePoints[0];
    ASSERT_EQ(rec.group[6].lPointNum, 4);
    EXPECT_EQ(rec.group[6].pPoints[0].x, s.h->outline[0].pt[75].x);
  }
}

// Caller faces: each roll's orientation class (1 upright, 2 and 3 the quarter turns, 4
// upside down, 0 any other roll), the faces handed back, and the face count clamped to
// the 32 slots.
TEST(VffReset, OrientationOfEveryRollAndTheFaceCount) {
  const struct {
    int32_t roll, orient;
  } rolls[] = {{0, 1},   {30, 1},  {330, 1}, {60, 2},  {90, 2},  {120, 2}, {240, 3},
               {270, 3}, {300, 3}, {150, 4}, {180, 4}, {210, 4}, {45, 0},  {360, 0}};
  const int n = static_cast<int>(sizeof rolls / sizeof rolls[0]);
  Scene s;
  s.rects.lFaceNum = n;
  for (int i = 0; i < n; ++i) {
    s.rects.rcFace[i] = Rect{10 * i, 20 + i, 10 * i + 40, 70 + i};
    s.rects.lRoll[i] = rolls[i].roll;
  }
  LogCapture log;
  // Model 2: no outline step, so the caller's faces stand as given.
  ASSERT_EQ(VFF_LIB(VFF_ResetFaceInImage)(s.h, &s.frame.offscreen, &s.rects, nullptr, &s.param, &s.info, 0x100382), 0);
  ASSERT_EQ(s.h->lFaceNum, n);
  EXPECT_EQ(s.info.lFaceNum, n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(s.h->lOrient[i], rolls[i].orient) << rolls[i].roll;
    EXPECT_EQ(s.info.lRoll[i], rolls[i].roll);
    EXPECT_EQ(s.info.rcFace[i].bottom, 70 + i);
  }
  EXPECT_TRUE(log.has("pFaceRect: lFaceNum=14\n"));
  EXPECT_TRUE(log.has("----Face(13):FaceRect=(130,33,170,83)\n"));
  EXPECT_TRUE(log.has("----Face(13):FaceRoll=360\n"));
  EXPECT_TRUE(log.has("Face detect OK! lFaceNum=14, time=0ms\n"));
  EXPECT_TRUE(log.has("Face(13) VFS_ResetFacesInImage OK! time=0ms\n"));  // one retouch engine a face
  EXPECT_FALSE(log.has("Face(14) VFS_ResetFacesInImage OK! time=0ms\n"));
  EXPECT_FALSE(log.has("VFM_UnInitialEngine to Reinitialize OK!"));
  EXPECT_EQ(s.info.pFeaturePoints, s.h->pFeaturePoints);
  EXPECT_EQ(s.info.pIris, s.h->pIris);
  EXPECT_EQ(s.param.eSkinSoften.status[13], 2);  // defaults for every face
  EXPECT_EQ(s.param.eSkinSoften.status[14], 4);  // none beyond the faces

  // More than 32 faces: the first 32 are taken. A negative count is refused.
  s.rects.lFaceNum = 40;
  for (int i = 0; i < 40 && i < VFF_MAX_FACES; ++i) s.rects.rcFace[i] = Rect{i, i, i + 8, i + 8};
  ASSERT_EQ(VFF_LIB(VFF_ResetFaceInImage)(s.h, nullptr, &s.rects, nullptr, &s.param, &s.info, 0x100382), 0);
  EXPECT_EQ(s.h->lFaceNum, 32);
  EXPECT_EQ(s.info.lFaceNum, 32);
  EXPECT_EQ(s.h->rcFace[31].right, 39);
  s.rects.lFaceNum = -1;
  EXPECT_EQ(VFF_LIB(VFF_ResetFaceInImage)(s.h, nullptr, &s.rects, nullptr, &s.param, &s.info, 0x100382), -2);
  EXPECT_EQ(s.h->lFaceNum, 32);

  // No face: face 0 still gets the defaults, the others stay unsupported; the makeup
  // engines are dropped.
  s.rects.lFaceNum = 0;
  log.lines().clear();
  ASSERT_EQ(VFF_LIB(VFF_ResetFaceInImage)(s.h, nullptr, &s.rects, nullptr, &s.param, &s.info, 0x100382), 0);
  EXPECT_EQ(s.h->lFaceNum, 0);
  EXPECT_EQ(s.param.eSkinSoften.status[0], 2);
  EXPECT_EQ(s.param.eSkinSoften.status[1], 4);
  EXPECT_EQ(s.param.eEyeBrow.status[0], 4);
  EXPECT_TRUE(log.has("VFM_UnInitialEngine to Reinitialize OK!"));
  EXPECT_EQ(VFF_LIB(VFF_ResetFaceInImage)(nullptr, nullptr, &s.rects, nullptr, &s.param, &s.info, 0x100382), -2);
}

// The caller's outline of face 0 chooses the model by its point count (4: model 3, 16:
// model 1, 95: model 0, any other: the mode's own); outlines longer than 95 points are cut.
TEST(VffReset, CallerOutlineCountChoosesTheModel) {
  const struct {
    int32_t count;
    uint32_t model;
    int32_t kept;
  } cases[] = {{4, 3, 4}, {16, 1, 16}, {95, 0, 95}, {10, 2, 10}, {120, 2, 95}, {1, 2, 1}};
  // Only the model bits change: the seven-lip-points bit (0x10) of the mode stays.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    Scene s;
    std::vector<Point> pts(static_cast<size_t>(c.count));
    for (int i = 0; i < c.count; ++i) pts[static_cast<size_t>(i)] = s.points[static_cast<size_t>(i % 95)];
    VffOutlinePts list{pts.data(), c.count};
    ASSERT_EQ(VFF_LIB(VFF_ResetFaceInImage)(s.h, nullptr, &s.rects, &list, &s.param, &s.info, 0x100392), 0);
    EXPECT_EQ(s.h->eModel, 0x100390u | c.model);
    EXPECT_EQ(s.h->outline[0].lPointNum, c.kept);
    EXPECT_EQ(s.h->outline[0].pt[c.kept - 1].x, pts[static_cast<size_t>(c.kept - 1)].x);
  }
}

// Every engine, record and buffer the resets and the face tracking make in a pool comes
// back when the context is released.
TEST(VffReset, ReleaseGivesBackWhatResetsAndTrackingTook) {
  std::vector<uint8_t> pool(size_t{160} << 20);
  MMemMgr mem = MMemMgrCreate(pool.data(), static_cast<uint32_t>(pool.size()));
  const uint32_t free0 = GetMaxAllocMemSize(mem);
  {
    Scene s;
    VffContext* h = nullptr;
    ASSERT_EQ(VFF_LIB(VFF_Create)(mem, nullptr, &h), 0);
    VffOutlinePts list{s.points.data(), 95};
    for (uint32_t mode : {0x101380u, 0x101380u, 0x100380u, 0x100380u}) {
      ASSERT_EQ(VFF_LIB(VFF_ResetFaceInImage)(h, &s.frame.offscreen, &s.rects, &list, &s.param, &s.info, mode), 0)
          << std::hex << mode;
      EXPECT_EQ(h->lFaceNum, 1);
    }
    VffFaceRects found{};
    for (int i = 0; i < 2; ++i) VFF_LIB(VFF_FaceDetect)(h, &s.frame.offscreen, 0x10000, 16, &found);
    EXPECT_NE(h->hTracker, nullptr);
    EXPECT_NE(h->hSoften2, nullptr);
    EXPECT_EQ(VFF_LIB(VFF_Release)(h), 0);
  }
  EXPECT_EQ(GetMaxAllocMemSize(mem), free0);
  MMemMgrDestroy(mem);
}

// The lip key points a face's makeup engine gets follow the record's lip groups: seven
// lip points (mode 3), two mouth points (mode 2), four lip points alone (mode 1); the
// 4-point model has none.
TEST(VffReset, LipKeyPointsByRecordLayout) {
  const struct {
    uint32_t mode;
    int32_t outline;
    bool lips;
  } cases[] = {{0x100380, 95, true}, {0x1003A0, 95, true}, {0x100390, 95, true}, {0x100381, 16, true},
               {0x100383, 4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Scene s;
    LogCapture log;
    ASSERT_EQ(s.reset(c.mode, c.outline), 0);
    EXPECT_EQ(log.has("Face(0) VFM_SetLipKeyPts OK! time=0ms\n"), c.lips);
  }
}

// Faces of a frame without caller faces: from the last tracked faces when a previous
// frame is stored and the video image difference is 0 or more, else by detection.
TEST(VffReset, FacesFromTrackingOrDetection) {
  for (int32_t diff : {0, -1}) {
    SCOPED_TRACE(diff);
    Scene s;
    ASSERT_EQ(s.reset(0x100382, 0), 0);  // stores the frame as the current one
    ASSERT_EQ(VFF_LIB(VFF_ResetFaceInImage)(s.h, &s.frame.offscreen, nullptr, nullptr, &s.param, &s.info, 0x110382), 0);
    EXPECT_EQ(s.h->imgPrevious.i32Width, 640);
    ASSERT_EQ(VFF_LIB(VFF_VideoImageDiff)(s.h, diff), 0);
    LogCapture log;
    VFF_LIB(VFF_ResetFaceInImage)(s.h, &s.frame.offscreen, nullptr, nullptr, &s.param, &s.info, 0x100382);
    EXPECT_EQ(log.has("Get The image face rect from FT!\n"), diff == 0);
    EXPECT_EQ(log.has("Get The image face rect from FD!\n"), diff != 0);
  }
}

// In video mode a face without a caller outline keeps its outline when the faces did not
// change: the second reset skips its outline step.
TEST(VffReset, VideoResetKeepsTheOutlineOfAFaceWithoutCallerPoints) {
  Scene s;
  s.rects.lFaceNum = 2;
  s.rects.rcFace[1] = s.rects.rcFace[0];
  VffOutlinePts lists[2] = {{s.points.data(), 95}, {nullptr, 0}};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    LogCapture log;
    ASSERT_EQ(VFF_LIB(VFF_ResetFaceInImage)(s.h, &s.frame.offscreen, &s.rects, lists, &s.param, &s.info, 0x110380), 0);
    EXPECT_EQ(s.h->outline[1].lPointNum, 95);
    EXPECT_EQ(log.has("Face(1) Outline detect skip and the Outline is OK! time=0ms\n"), pass == 1);
  }
}

// Iris detection in advance: each face of the reset gets its iris record.
TEST(VffReset, IrisInAdvanceForEachFace) {
  for (int32_t on : {1, 0}) {
    SCOPED_TRACE(on);
    Scene s;
    ASSERT_EQ(VFF_LIB(VFF_EnableIrisDetectInAdvance)(s.h, on), 0);
    LogCapture log;
    ASSERT_EQ(s.reset(0x100380, 95), 0);
    EXPECT_EQ(log.has("Face(0) IrisDetect OK! time=0ms\n"), on == 1);
  }
}

// The retouch engines of a reset: one for all faces in all-faces mode or in video mode
// with the retouch method bit, else one a face; a video image difference of 0 already
// takes the video outline step.
TEST(VffReset, RetouchEnginesByModeAndTheVideoOutlineStep) {
  const struct {
    uint32_t mode;
    bool all;
  } modes[] = {{0x101380, true}, {0x110380, true}, {0x100380, false}, {0x010380, false}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    Scene s;
    LogCapture log;
    ASSERT_EQ(s.reset(m.mode, 95), 0);
    EXPECT_EQ(log.has("Face(all) VFS_ResetFacesInImage OK! time=0ms\n"), m.all);
    EXPECT_EQ(log.has("Face(0) VFS_ResetFacesInImage OK! time=0ms\n"), !m.all);
  }
  for (int32_t diff : {0, -1}) {
    SCOPED_TRACE(diff);
    Scene s;
    ASSERT_EQ(VFF_LIB(VFF_VideoImageDiff)(s.h, diff), 0);
    LogCapture log;
    s.reset(0x100380, 0);
    bool video = false;
    for (const std::string& l : log.lines()) video |= l.rfind("Face Video Outline", 0) == 0;
    EXPECT_EQ(video, diff == 0);
  }
}

// The retouch engines' flags: the retouch method bit of the model, with "keep the
// extractor" in video mode and "one mask" in all-faces mode.
TEST(VffReset, RetouchFlagsByMode) {
  const struct {
    uint32_t mode, flags;
  } modes[] = {{0x100380, 0x100000}, {0x000380, 0}, {0x110380, 0x100000 | VFS_FLAG_KEEP_EXTRACTOR},
               {0x101380, 0x100000 | VFS_FLAG_ONE_MASK}, {0x011380, VFS_FLAG_KEEP_EXTRACTOR | VFS_FLAG_ONE_MASK}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    Scene s;
    ASSERT_EQ(s.reset(m.mode, 95), 0);
    EXPECT_EQ(s.h->u32RetouchFlags, m.flags);
    ASSERT_NE(s.h->hRetouch[0], nullptr);
    EXPECT_EQ(vff_test::RetouchFieldsOf(s.h->hRetouch[0]).init_flags, m.flags);
  }
}

// A video reset without caller points tracks the outline of the face (points placed on the
// rendered face) unless the video outline is switched off, which leaves no point and
// asks for the tracker to be created again.
TEST(VffReset, VideoResetTracksTheOutlineUnlessSwitchedOff) {
  const struct {
    uint32_t mode;
    int32_t count;
  } models[] = {{0x110380, 95}, {0x110381, 16}};
  for (const auto& m : models) {
    for (int32_t off : {0, 1}) {
      SCOPED_TRACE(m.mode + off);
      Scene s;
      s.h->bVideoOutlineOff = off;
      s.h->bTrackerRecreate = 0;
      ASSERT_EQ(s.reset(m.mode, 0), 0);
      EXPECT_EQ(s.h->outline[0].lPointNum, m.count);
      int32_t placed = 0;
      for (int32_t k = 0; k < m.count; ++k) placed += s.h->outline[0].pt[k].x != 0 && s.h->outline[0].pt[k].y != 0;
      if (off) {
        EXPECT_EQ(placed, 0);
      } else {
        EXPECT_GT(placed, 0);
      }
      EXPECT_EQ(s.h->bTrackerRecreate, off);
    }
  }
}

// Video detection creates the tracker in mode 7 with the context's face limit and
// sets its tracking frame number to 5.
TEST(VffFaceDetect, VideoDetectionCreatesTheTrackerWithFiveTrackingFrames) {
  Scene s;
  ASSERT_EQ(VFF_LIB(VFF_SetMaxFaceNum)(s.h, 3), 0);
  VffFaceRects found{};
  ASSERT_EQ(VFF_LIB(VFF_FaceDetect)(s.h, &s.frame.offscreen, 0x10000, 12, &found), 0);
  ASSERT_NE(s.h->hTracker, nullptr);
  const TrackState* st = s.h->hTracker->state;
  EXPECT_EQ(st->tracking_frames, 5);
  EXPECT_EQ(st->mode, 7);
  EXPECT_EQ(st->max_faces, 3);
}

// The defaults of a reset clear the previous outlines of its faces.
TEST(VffReset, DefaultsClearThePreviousOutlines) {
  Scene s;
  s.h->outlineBack[0].lPointNum = 7;
  ASSERT_EQ(s.reset(0x100383, 0), 0);
  EXPECT_EQ(s.h->outlineBack[0].lPointNum, 0);
  EXPECT_EQ(s.h->outline[0].lPointNum, 4);
}

// Faces taken from the last tracked faces keep their rectangles when the frames agree,
// and their orientation codes turn back into rolls (1: 0, 2: 90, 3: 270, 4: 180).
TEST(VffReset, TrackedFacesMapBackToRolls) {
  Scene s;
  s.rects.lFaceNum = 4;
  s.rects.rcFace[1] = Rect{20, 30, 120, 150};
  s.rects.lRoll[1] = 90;
  s.rects.rcFace[2] = Rect{420, 30, 520, 150};
  s.rects.lRoll[2] = 270;
  s.rects.rcFace[3] = Rect{20, 300, 120, 420};
  s.rects.lRoll[3] = 180;
  ASSERT_EQ(VFF_LIB(VFF_ResetFaceInImage)(s.h, &s.frame.offscreen, &s.rects, nullptr, &s.param, &s.info, 0x100382), 0);
  s.h->imgPrevious = s.frame.offscreen;
  ASSERT_EQ(VFF_LIB(VFF_VideoImageDiff)(s.h, 0), 0);
  ASSERT_EQ(VFF_LIB(VFF_ResetFaceInImage)(s.h, &s.frame.offscreen, nullptr, nullptr, &s.param, &s.info, 0x100382), 0);
  ASSERT_EQ(s.info.lFaceNum, 4);
  EXPECT_EQ(s.info.lRoll[0], 0);
  EXPECT_EQ(s.info.lRoll[1], 90);
  EXPECT_EQ(s.info.lRoll[2], 270);
  EXPECT_EQ(s.info.lRoll[3], 180);
  EXPECT_EQ(s.info.rcFace[1].left, 20);
  EXPECT_EQ(s.info.rcFace[1].bottom, 150);
  EXPECT_EQ(s.info.rcFace[0].right, 400);
}

// Without video mode every reset finds the outline again; the 16-point model is no
// video mode either.
TEST(VffReset, StillResetsTrackTheOutlineEachTime) {
  Scene s;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    LogCapture log;
    ASSERT_EQ(s.reset(0x100380, 0), 0);
    EXPECT_FALSE(log.has("Face(0) Outline detect skip and the Outline is OK! time=0ms\n"));
  }
  LogCapture log;
  VFF_LIB(VFF_ResetFaceInImage)(s.h, &s.frame.offscreen, nullptr, nullptr, &s.param, &s.info, 0x100381);
  EXPECT_TRUE(log.has("Get The image face rect from FD!\n"));
  EXPECT_FALSE(log.has("Skip face detection!\n"));
}

// The outline the landmark tracker gives leaves the lip points between the landmarks
// (76, 80, 82, 86) at 0; the six points the lipstick reads (the record's lips, which the
// makeup engine hands back from its own map) must all be landmarks on the rendered lips.
TEST(VffReset, LipPointsOfTheTrackedOutlineLieOnTheLips) {
  Scene s;
  ASSERT_EQ(s.reset(0x100380, 0), 0);  // capture, per face, the reset's own outline
  ASSERT_EQ(s.h->outline[0].lPointNum, 95);
  const VffFeaturePoints& rec = s.info.pFeaturePoints[0];
  ASSERT_EQ(rec.group[6].lPointNum, 4);
  ASSERT_EQ(rec.group[7].lPointNum, 2);
  const auto at = [&](int k) { return Point{static_cast<int32_t>(s.shape[2 * k]), static_cast<int32_t>(s.shape[2 * k + 1])}; };
  // Left corner, upper middle, right corner, lower middle; inner upper and lower middles.
  const Point want[6] = {at(25), at(27), at(29), at(31), at(34), at(37)};
  const Point got[6] = {rec.group[6].pPoints[0], rec.group[6].pPoints[1], rec.group[6].pPoints[2],
                        rec.group[6].pPoints[3], rec.group[7].pPoints[0], rec.group[7].pPoints[1]};
  const int32_t mouth = want[2].x - want[0].x, near = mouth / 6;
  ASSERT_GT(mouth, 20);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, near) << "lip point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, near) << "lip point " << i;
  }
  // The rendered lips are thicker than the tolerance: an upper and a lower point swapped or
  // taken from the unset outline points fail above.
  EXPECT_GT(want[3].y - want[1].y, 2 * near);
}

TEST(VffReset, RepeatedVideoResetSkipsTheOutlineStep) {
  LogCapture log;
  Scene s;
  // The 4-point model through the feature detector, faces from the caller, video mode.
  ASSERT_EQ(s.reset(0x110383, 0), 0);
  EXPECT_TRUE(log.has("Face(0) VMFB_FeatureDetect OK! time=0ms\n"));
  EXPECT_EQ(s.h->outline[0].lPointNum, 4);
  log.lines().clear();
  ASSERT_EQ(s.reset(0x110383, 0), 0);
  EXPECT_TRUE(log.has("Face(0) Outline detect skip and the Outline is OK! time=0ms\n"));
  EXPECT_FALSE(log.has("Face(0) VMFB_FeatureDetect OK! time=0ms\n"));
  // A face that moved (same roll) is detected again.
  s.rects.rcFace[0].left += 2;
  log.lines().clear();
  ASSERT_EQ(s.reset(0x110383, 0), 0);
  EXPECT_TRUE(log.has("Face(0) VMFB_FeatureDetect OK! time=0ms\n"));
}

// A reset starts from clear feature-point flags: a face that had no points in the last
// reset is served again once it has them.
TEST(VffReset, FeaturePointFlagsStartClear) {
  Scene s;
  s.rects.lRoll[0] = 45;
  ASSERT_EQ(s.reset(0x100380, 0), 0);
  EXPECT_EQ(s.param.eLipstick.status[0], 3);
  s.rects.lRoll[0] = 0;
  ASSERT_EQ(s.reset(0x100380, 95), 0);
  EXPECT_EQ(s.param.eLipstick.status[0], 2);
  EXPECT_EQ(s.info.pFeaturePoints[0].group[6].lPointNum, 4);
}

TEST(VffOutlineMap, NinetyDegreesAndProportions) {
  VffContext ctx{};
  ctx.lVideoImageDiff = 90;
  VffFrameMap m;
  ASSERT_EQ(vffMakeFrameMap(&ctx, 480, 640, 640, 480, &m), 0);
  EXPECT_EQ(m.tunedW, 640);
  EXPECT_EQ(m.tunedH, 480);
  Rect r{0, 0, 480, 320};
  int32_t code = 1;
  vffMapFaces(&m, &r, &code, 1, 90);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(r.left, 320);
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, 480);
  EXPECT_EQ(vffMakeFrameMap(&ctx, 480, 640, 1000, 700, &m), -102);
  EXPECT_EQ(vffMakeFrameMap(&ctx, 0, 0, 640, 480, &m), -1);
  EXPECT_EQ(vffMakeFrameMap(&ctx, 0, 640, 640, 480, &m), -1) << "turned, no columns: a rolled height of 0";
  // Flipped: left and right mirrored, codes 2 and 3 swapped.
  ctx.lVideoImageDiff = 0;
  ctx.bFlipped = 1;
  ASSERT_EQ(vffMakeFrameMap(&ctx, 640, 480, 640, 480, &m), 0);
  r = Rect{10, 20, 110, 220};
  code = 2;
  vffMapFaces(&m, &r, &code, 1, 0);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(r.left, 530);
  EXPECT_EQ(r.right, 630);
}

TEST(VffOutline, RecordsAndOutlines) {
  // A record whose counts fit neither short model rebuilds a 95-point outline.
  Point p[3] = {{5, 6}, {7, 8}, {9, 10}};
  VffFeaturePoints rec{};
  rec.group[1] = VffPointGroup{p, 3};
  VffOutline o{};
  _VFFPointsToOutline(&rec, &o);
  EXPECT_EQ(o.lPointNum, 95);
  EXPECT_EQ(o.pt[19].x, 5);
  EXPECT_EQ(o.pt[21].x, 7);
  EXPECT_EQ(o.pt[26].x, 7);
  EXPECT_EQ(o.pt[24].x, 9);
  // The 4-point model round trip.
  VffFeaturePoints four{};
  ASSERT_EQ(vffAllocFeaturePoints(nullptr, &four, 3), 0);
  VffOutline in{};
  in.lPointNum = 4;
  for (int i = 0; i < 4; ++i) in.pt[i] = Point{10 * i + 1, 20 * i + 2};
  vffFillFeaturePoints(&four, &in);
  VffOutline back{};
  _VFFPointsToOutline(&four, &back);
  EXPECT_EQ(back.lPointNum, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(back.pt[i].x, in.pt[i].x);
  vffReleaseFeaturePoints(nullptr, &four);
}

// Record layouts by outline model: buffer offsets and counts of the eight groups, the
// buffer cleared; model 2 has no points.
TEST(VffOutline, RecordLayoutsOfEveryModel) {
  const struct {
    uint32_t eModel;
    int32_t count[8], start[8];
  } layouts[] = {
      {0x3, {0, 0, 0, 1, 1, 0, 2, 0}, {0, 0, 0, 0, 1, 2, 2, 4}},
      {0x1, {2, 2, 2, 2, 2, 1, 4, 0}, {0, 2, 4, 6, 8, 10, 11, 15}},
      {0x20, {2, 3, 3, 4, 4, 2, 4, 0}, {0, 2, 5, 8, 12, 16, 18, 22}},
      {0x10, {2, 3, 3, 4, 4, 2, 7, 7}, {0, 2, 5, 8, 12, 16, 18, 25}},
      {0x100380, {2, 3, 3, 4, 4, 2, 4, 2}, {0, 2, 5, 8, 12, 16, 18, 22}},
  };
  for (const auto& l : layouts) {
    VffFeaturePoints rec;
    memset(&rec, 0x5A, sizeof rec);
    ASSERT_EQ(vffAllocFeaturePoints(nullptr, &rec, l.eModel), 0);
    ASSERT_NE(rec.group[0].pPoints, nullptr);
    int32_t total = 0;
    for (int g = 0; g < 8; ++g) {
      EXPECT_EQ(rec.group[g].lPointNum, l.count[g]) << std::hex << l.eModel << " group " << g;
      EXPECT_EQ(rec.group[g].pPoints - rec.group[0].pPoints, l.start[g]) << std::hex << l.eModel << " group " << g;
      total += l.count[g];
    }
    for (int32_t i = 0; i < total; ++i) EXPECT_EQ(rec.group[0].pPoints[i].x | rec.group[0].pPoints[i].y, 0) << i;
    vffReleaseFeaturePoints(nullptr, &rec);
  }
  VffFeaturePoints none;
  memset(&none, 0x5A, sizeof none);
  ASSERT_EQ(vffAllocFeaturePoints(nullptr, &none, 0x2), 0);
  for (const VffPointGroup& g : none.group) {
    EXPECT_EQ(g.pPoints, nullptr);
    EXPECT_EQ(g.lPointNum, 0);
  }
}

// Outline to record and back for the 16- and 4-point models and the 95-point record of
// seven lip points: every group point is its outline point; the way back writes the
// same points and leaves the others as they were.
TEST(VffOutline, SmallModelsAndSevenLipPointsBothWays) {
  VffOutline o{};
  for (int i = 0; i < VFF_OUTLINE_POINTS; ++i) o.pt[i] = Point{100 + i, 300 + 2 * i};
  const struct {
    uint32_t eModel;
    int32_t points;
    // Outline point of group point k of group g, in group order.
    std::vector<std::vector<int>> map;
  } cases[] = {
      {0x1, 16, {{12, 13}, {1, 2}, {5, 6}, {0, 3}, {4, 7}, {15}, {8, 9, 10, 11}, {}}},
      {0x3, 4, {{}, {}, {}, {0}, {1}, {}, {2, 3}, {}}},
      {0x10, 95, {{3, 15}, {19, -1, 24}, {29, -1, 34}, {39, 42, 45, 48}, {51, 54, 57, 60}, {67, 70},
                  {75, 77, 78, 79, 81, 83, 85}, {87, 88, 89, 90, 91, 92, 94}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    VffFeaturePoints rec;
    ASSERT_EQ(vffAllocFeaturePoints(nullptr, &rec, c.eModel), 0);
    o.lPointNum = c.points;
    vffFillFeaturePoints(&rec, &o);
    std::vector<bool> written(VFF_OUTLINE_POINTS, false);
    for (int g = 0; g < 8; ++g)
      for (size_t k = 0; k < c.map[static_cast<size_t>(g)].size(); ++k) {
        const int a = c.map[static_cast<size_t>(g)][k];
        if (a < 0) continue;  // a midpoint, checked below
        EXPECT_EQ(rec.group[g].pPoints[k].x, o.pt[a].x) << g << ":" << k;
        EXPECT_EQ(rec.group[g].pPoints[k].y, o.pt[a].y) << g << ":" << k;
        written[static_cast<size_t>(a)] = true;
      }
    if (c.points == 95) {
      EXPECT_EQ(rec.group[1].pPoints[1].x, (o.pt[21].x + o.pt[26].x) / 2);
      EXPECT_EQ(rec.group[2].pPoints[1].y, (o.pt[32].y + o.pt[37].y) / 2);
    }
    VffOutline back;
    for (Point& p : back.pt) p = Point{-7, -7};
    back.lPointNum = -1;
    _VFFPointsToOutline(&rec, &back);
    EXPECT_EQ(back.lPointNum, c.points);
    for (int i = 0; i < VFF_OUTLINE_POINTS; ++i) {
      if (c.points == 95 && (i == 21 || i == 26 || i == 32 || i == 37)) continue;  // from the midpoints
      const Point want = written[static_cast<size_t>(i)] ? o.pt[i] : Point{-7, -7};
      EXPECT_EQ(back.pt[i].x, want.x) << i;
      EXPECT_EQ(back.pt[i].y, want.y) << i;
    }
    vffReleaseFeaturePoints(nullptr, &rec);
  }
  // Empty groups: no outline. Any other pattern: 95 points with the usable groups only.
  VffFeaturePoints rec{};
  VffOutline back;
  back.lPointNum = 7;
  _VFFPointsToOutline(&rec, &back);
  EXPECT_EQ(back.lPointNum, 0);
  Point two[2] = {{1, 2}, {3, 4}};
  rec.group[0] = VffPointGroup{two, 2};
  rec.group[1] = VffPointGroup{two, 2};  // 2 points: not a 95-point count for group 1
  for (Point& p : back.pt) p = Point{-7, -7};
  _VFFPointsToOutline(&rec, &back);
  EXPECT_EQ(back.lPointNum, 95);
  EXPECT_EQ(back.pt[3].x, 1);
  EXPECT_EQ(back.pt[15].y, 4);
  EXPECT_EQ(back.pt[19].x, -7);
  EXPECT_EQ(back.pt[0].x, -7);
}

// Orientation codes of mapped faces: the rotation classes of the image difference at
// their bounds, then the mirror swaps; the rolled offsets move the rectangles.
TEST(VffOutlineMap, RotationClassesMirrorsAndOffsets) {
  VffContext ctx{};
  const struct {
    int32_t diff, c, s;
    int32_t prevW, prevH;
    int32_t codes[4];
  } turns[] = {
      {44, 1, 0, 640, 480, {1, 2, 3, 4}},    {45, 0, 1, 480, 640, {3, 1, 4, 2}},   {134, 0, 1, 480, 640, {3, 1, 4, 2}},
      {135, -1, 0, 640, 480, {4, 3, 2, 1}},  {224, -1, 0, 640, 480, {4, 3, 2, 1}}, {225, 0, -1, 480, 640, {2, 4, 1, 3}},
      {314, 0, -1, 480, 640, {2, 4, 1, 3}},  {315, 1, 0, 640, 480, {1, 2, 3, 4}},
  };
  for (const auto& t : turns) {
    SCOPED_TRACE(t.diff);
    ctx.lVideoImageDiff = t.diff;
    VffFrameMap m;
    ASSERT_EQ(vffMakeFrameMap(&ctx, t.prevW, t.prevH, 640, 480, &m), 0);
    EXPECT_EQ(m.c, t.c);
    EXPECT_EQ(m.s, t.s);
    EXPECT_EQ(m.tunedW, 640);
    EXPECT_EQ(m.tunedH, 480);
    Rect r[6] = {};
    int32_t codes[6] = {1, 2, 3, 4, 0, 5};
    vffMapFaces(&m, r, codes, 6, t.diff);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(codes[i], t.codes[i]) << i;
    EXPECT_EQ(codes[4], 0);
    EXPECT_EQ(codes[5], 0);
  }
  // Upright, same size: the rectangle stays, then mirrors and offsets.
  ctx.lVideoImageDiff = 0;
  ctx.lOffsetX = 3;
  ctx.lOffsetY = 4;
  const struct {
    int32_t flipped, vertical;
    Rect want;
    int32_t codes[4];
  } mirrors[] = {
      {0, 0, {103, 54, 203, 154}, {1, 2, 3, 4}},
      {0, 1, {103, 54, 203, 154}, {1, 2, 3, 4}},
      {1, 0, {443, 54, 543, 154}, {1, 3, 2, 4}},
      {1, 1, {103, 334, 203, 434}, {4, 2, 3, 1}},
  };
  for (const auto& mm : mirrors) {
    SCOPED_TRACE(mm.flipped * 10 + mm.vertical);
    ctx.bFlipped = mm.flipped;
    ctx.bVertical = mm.vertical;
    VffFrameMap m;
    ASSERT_EQ(vffMakeFrameMap(&ctx, 640, 480, 640, 480, &m), 0);
    EXPECT_EQ(m.rollOffsetX, 3);
    EXPECT_EQ(m.rollOffsetY, 4);
    Rect r[4];
    int32_t codes[4] = {1, 2, 3, 4};
    for (Rect& q : r) q = Rect{100, 50, 200, 150};
    vffMapFaces(&m, r, codes, 4, 0);
    EXPECT_EQ(r[0].left, mm.want.left);
    EXPECT_EQ(r[0].top, mm.want.top);
    EXPECT_EQ(r[0].right, mm.want.right);
    EXPECT_EQ(r[0].bottom, mm.want.bottom);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(codes[i], mm.codes[i]) << i;
  }
  // A quarter turn swaps the offsets: (|ox c - oy s|, |ox s + oy c|) = (4, 3).
  ctx.bFlipped = ctx.bVertical = 0;
  ctx.lVideoImageDiff = 90;
  VffFrameMap m;
  ASSERT_EQ(vffMakeFrameMap(&ctx, 480, 640, 640, 480, &m), 0);
  EXPECT_EQ(m.rollOffsetX, 4);
  EXPECT_EQ(m.rollOffsetY, 3);
}

// The outline step's refusals, and the trace-points path: the stored outline carried into
// the frame by the rotation (a quarter turn: (x, y) -> (640 - y, x) about the centres),
// mirrored with its sides swapped when flipped, kept as the backup, and -1411.
TEST(VffOutline, TrackOutlineRefusalsAndTracePoints) {
  auto ctx = std::make_unique<VffContext>();
  memset(ctx.get(), 0, sizeof *ctx);
  Nv21 frame(640, 480);
  Rect rects[2] = {{100, 100, 200, 200}, {300, 100, 400, 200}};
  int32_t orients[2] = {1, 1};
  VffOutline outlines[2] = {}, backups[2] = {};
  outlines[0].lPointNum = outlines[1].lPointNum = 95;
  VffContext* h = ctx.get();
  EXPECT_EQ(_VFFTrackOutline(h, nullptr, rects, orients, 1, outlines, backups, 0), -2);
  EXPECT_EQ(_VFFTrackOutline(h, &frame.img, nullptr, orients, 1, outlines, backups, 0), -2);
  EXPECT_EQ(_VFFTrackOutline(h, &frame.img, rects, orients, 1, nullptr, backups, 0), -2);
  EXPECT_EQ(_VFFTrackOutline(h, &frame.img, rects, orients, 0, outlines, backups, 0), -2);
  EXPECT_EQ(_VFFTrackOutline(h, &frame.img, rects, orients, 3, outlines, backups, 0), -2);
  for (int32_t bad : {0, 5}) {
    orients[1] = bad;
    EXPECT_EQ(_VFFTrackOutline(h, &frame.img, rects, orients, 2, outlines, backups, 0), -1412) << bad;
  }
  orients[1] = 4;
  outlines[1].lPointNum = 10;
  EXPECT_EQ(_VFFTrackOutline(h, &frame.img, rects, orients, 2, outlines, backups, 0), -1411);
  outlines[1].lPointNum = 16;

  h->imgPrevious.u32PixelFormat = VSVL_PAF_YUV420VU;
  h->imgPrevious.i32Width = 480;
  h->imgPrevious.i32Height = 640;
  h->lVideoImageDiff = 90;
  for (int flipped : {0, 1}) {
    SCOPED_TRACE(flipped);
    h->bFlipped = flipped;
    for (int i = 0; i < 95; ++i) outlines[0].pt[i] = Point{i, 2 * i};
    outlines[0].lPointNum = 95;
    backups[0] = VffOutline{};
    EXPECT_EQ(_VFFTrackOutline(h, &frame.img, rects, orients, 1, outlines, backups, 0), -1411);
    EXPECT_EQ(outlines[0].lPointNum, 95);
    // Point p of the previous frame lands at (320 - (p.y - 320), 240 + (p.x - 240)).
    auto mapped = [&](int p) { return Point{flipped ? 2 * p : 640 - 2 * p, p}; };
    const struct {
      int at, from;
    } order[] = {{0, flipped ? 18 : 0},   {18, flipped ? 0 : 18},  {19, flipped ? 34 : 19}, {29, flipped ? 24 : 29},
                 {39, flipped ? 57 : 39}, {51, flipped ? 45 : 51}, {63, flipped ? 74 : 63}, {75, flipped ? 81 : 75},
                 {82, flipped ? 86 : 82}, {87, flipped ? 91 : 87}, {92, flipped ? 94 : 92}, {94, flipped ? 92 : 94}};
    for (const auto& o : order) {
      EXPECT_EQ(outlines[0].pt[o.at].x, mapped(o.from).x) << o.at;
      EXPECT_EQ(outlines[0].pt[o.at].y, mapped(o.from).y) << o.at;
    }
    EXPECT_EQ(memcmp(&backups[0], &outlines[0], sizeof(VffOutline)), 0);
    // Every point's source: its own, or its mirror image across the face's sides.
    std::vector<int> mirror(95);
    for (int i = 0; i <= 18; ++i) mirror[i] = 18 - i;
    const int brows[10] = {34, 33, 32, 31, 30, 29, 38, 37, 36, 35}, brows2[10] = {24, 23, 22, 21, 20, 19, 28, 27, 26, 25};
    const int eyes[12] = {57, 56, 55, 54, 53, 52, 51, 62, 61, 60, 59, 58}, eyes2[12] = {45, 44, 43, 42, 41, 40, 39, 50, 49, 48, 47, 46};
    for (int i = 0; i < 10; ++i) mirror[19 + i] = brows[i], mirror[29 + i] = brows2[i];
    for (int i = 0; i < 12; ++i) mirror[39 + i] = eyes[i], mirror[51 + i] = eyes2[i];
    for (int i = 63; i <= 74; ++i) mirror[i] = 74 - (i - 63);
    for (int i = 75; i <= 81; ++i) mirror[i] = 81 - (i - 75);
    for (int i = 82; i <= 86; ++i) mirror[i] = 86 - (i - 82);
    for (int i = 87; i <= 91; ++i) mirror[i] = 91 - (i - 87);
    for (int i = 92; i <= 94; ++i) mirror[i] = 94 - (i - 92);
    for (int i = 0; i < 95; ++i) {
      const int from = flipped ? mirror[i] : i;
      EXPECT_EQ(outlines[0].pt[i].x, mapped(from).x) << i;
      EXPECT_EQ(outlines[0].pt[i].y, mapped(from).y) << i;
    }
  }
  // A stored 16-point outline is carried the same way and becomes 95 points.
  h->bFlipped = 0;
  for (int i = 0; i < 95; ++i) outlines[0].pt[i] = Point{i, 2 * i};
  outlines[0].lPointNum = 16;
  EXPECT_EQ(_VFFTrackOutline(h, &frame.img, rects, orients, 1, outlines, backups, 0), -1411);
  EXPECT_EQ(outlines[0].lPointNum, 95);
  EXPECT_EQ(outlines[0].pt[5].x, 640 - 10);
  EXPECT_EQ(outlines[0].pt[5].y, 5);
  // Frames whose sizes are not proportional: -102 before the outline moves.
  outlines[0].lPointNum = 95;
  outlines[0].pt[0] = Point{1, 1};
  h->lVideoImageDiff = 0;
  h->imgPrevious.i32Width = 481;  // 481 x 640 upright into 640 x 480
  EXPECT_EQ(_VFFTrackOutline(h, &frame.img, rects, orients, 1, outlines, backups, 0), -102);
  EXPECT_EQ(outlines[0].pt[0].x, 1);
  fot_release(h->hMem, &h->hLandmark);  // the hand-made context has no release of its own
}

// The outline from the landmark tracker's image model: each of the 39 landmarks (or the
// 10 of the small model) lands on its outline point, the points between them stay 0.
// The landmarks come from a tracker of the test's own.
TEST(VffOutline, LandmarksFillTheOutline) {
  static std::vector<std::string> lines;
  VFF_SetPrintf([](const char* t) { lines.push_back(t); });
  Scene s;
  const VSVL_OFFSCREEN& f = s.frame.offscreen;
  const int W = f.i32Width, H = f.i32Height;
  for (int full : {1, 0}) {
    SCOPED_TRACE(full);
    FotHandle* ref = fot_create(nullptr);
    ASSERT_NE(ref, nullptr);
    FotFaceBox box{240, 150, 160, 180};
    int32_t code = 1;
    const FotFaceList faces{&box, 1, &code};
    const FotFrame ff{f.u32PixelFormat, f.ppu8Plane[0], W, H, f.pi32Pitch[0]};
    int32_t L[2 * 39 * 2] = {};
    ASSERT_EQ(fot_search(nullptr, ref, &ff, &faces, 0, full, L), 0);
    ASSERT_EQ(fot_search(nullptr, ref, &ff, &faces, 2, full, L), 0);
    fot_release(nullptr, &ref);
    auto lm = [&](int k) { return Point{L[2 * k], L[2 * k + 1]}; };
    auto clamp = [&](Point p) {
      return Point{p.x < 0 ? 0 : p.x > W - 1 ? W - 1 : p.x, p.y < 0 ? 0 : p.y > H - 1 ? H - 1 : p.y};
    };
    std::vector<Point> want(95, Point{0, 0});
    if (full) {
      const int table[][2] = {{0, 0},   {3, 1},   {6, 2},   {9, 3},   {12, 4},  {15, 5},  {18, 6},  {39, 7},  {41, 8},
                              {42, 9},  {43, 10}, {45, 11}, {47, 12}, {48, 13}, {49, 14}, {51, 15}, {53, 16}, {54, 17},
                              {55, 18}, {57, 19}, {59, 20}, {60, 21}, {61, 22}, {67, 23}, {70, 24}, {75, 25}, {77, 26},
                              {78, 27}, {79, 28}, {81, 29}, {83, 30}, {84, 31}, {85, 32}, {87, 25}, {88, 33}, {89, 34},
                              {90, 35}, {91, 29}, {92, 36}, {93, 37}, {94, 38}};
      for (const auto& e : table) want[e[0]] = clamp(lm(e[1]));
    } else {
      const Point l0 = lm(0), l3 = lm(3), l4 = lm(4), l5 = lm(5), l6 = lm(6), l7 = lm(7), l8 = lm(8), l9 = lm(9);
      want[0] = l0, want[3] = lm(1), want[4] = lm(2), want[7] = l3, want[8] = l6, want[9] = l7, want[10] = l8,
      want[11] = l9;
      want[12] = Point{(l0.x + l6.x) / 2 + (l0.y - l6.y) / 4, (l0.y + l6.y) / 2 - (l0.x - l6.x) / 4};
      want[13] = Point{(l8.x + l3.x) / 2 - (l3.y - l8.y) / 4, (l8.y + l3.y) / 2 + (l3.x - l8.x) / 4};
      want[14] = Point{2 * l9.x - l7.x, 2 * l9.y - l7.y};
      want[15] = Point{(l4.x + l5.x) / 2, (l4.y + l5.y) / 2};
      for (Point& p : want) p = clamp(p);
    }
    ASSERT_GT(want[3].x, 240);  // the tracker found the face
    auto ctx = std::make_unique<VffContext>();
    memset(ctx.get(), 0, sizeof *ctx);
    Rect rect{240, 150, 400, 330};
    int32_t orient = 1;
    VffOutline o{}, back{};
    o.lPointNum = full ? 95 : 16;
    lines.clear();
    ASSERT_EQ(_VFFTrackOutline(ctx.get(), &f, &rect, &orient, 1, &o, &back, 0), 0);
    EXPECT_EQ(o.lPointNum, full ? 95 : 16);
    for (int i = 0; i < 95; ++i) {
      EXPECT_EQ(o.pt[i].x, want[i].x) << i;
      EXPECT_EQ(o.pt[i].y, want[i].y) << i;
    }
    EXPECT_EQ(back.lPointNum, full ? 95 : 16);  // the outline before the step
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::string(full ? "fot_search twice OK! pts=39, time=0ms\n" : "fot_search twice OK! pts=10, time=0ms\n")),
              1);
    EXPECT_EQ(ctx->hLandmark, nullptr);  // released after the image model
  }
  VFF_SetPrintf(nullptr);
}

TEST(VffProcess, Refusals) {
  Scene s;
  ASSERT_EQ(s.reset(0x101380, 95), 0);
  auto process = VFF_LIB(VFF_Process);
  vff_test::Nv21 small(320, 240);
  EXPECT_EQ(process(s.h, &s.frame.offscreen, nullptr, nullptr, nullptr, nullptr, nullptr), -2);
  EXPECT_EQ(process(s.h, &s.frame.offscreen, nullptr, nullptr, &small.img, nullptr, nullptr), -102);
  VSVL_OFFSCREEN odd = s.frame.offscreen;
  odd.u32PixelFormat = 0x502;  // shared planes: the format is still checked
  {
    LogCapture log;
    EXPECT_EQ(process(s.h, &odd, nullptr, nullptr, &odd, nullptr, nullptr), -101);
    EXPECT_TRUE(log.has("Error: VFF_Process=-101!!!\n"));
  }
  s.info.lFirstFace = 1;  // all-faces mode (bit 12) treats faces from 0 only
  EXPECT_EQ(process(s.h, &s.frame.offscreen, nullptr, &s.info, &s.frame.offscreen, nullptr, nullptr), -1509);
}

// Step lines of a run in the order they were logged: "<name> OK" or "<name> Skip".
std::vector<std::string> Steps(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    const size_t f = l.find("----Face(");
    if (f == std::string::npos || f == 0 || l.find(") ") == std::string::npos) continue;
    const size_t a = l.find(") ", f) + 2;
    const size_t b = l.find('!', a);
    if (b == std::string::npos) continue;
    out.push_back(l.substr(a, b - a));
  }
  return out;
}

void EnableAll(VffParam* p) {
  uint8_t* all[] = {p->eDeblemish.status,   p->eEyeBright.status,    p->eDepouch.status,      p->eTeethWhite.status,
                    p->eRemoveShine.status, p->eSkinSoften.status,   p->eSkinBright.status,   p->eFoundation.status,
                    p->eSkinMend.status,    p->eEyeBrow.status,      p->eEyeColor.status,     p->eContactLen.status,
                    p->eCatchLight.status,  p->eEyeShadow.status,    p->eEyeLiner.status,     p->eEyeLowerLiner.status,
                    p->eEyeLash.status,     p->eEyeLowerLash.status, p->eBlush.status,        p->eLipstick.status,
                    p->eLipTattoos.status,  p->eNoseHighlight.status, p->eEyeEnlargment.status, p->eSmileDefine.status,
                    p->eCheekLift.status,   p->eSlenderFace.status};
  for (uint8_t* s : all) memset(s, 1, VFF_MAX_FACES);
}

TEST(VffProcess, EffectOrderAndReshapingPasses) {
  LogCapture log;
  Scene s;
  ASSERT_EQ(s.reset(0x100380, 95), 0);
  VffParam req = s.param;
  EnableAll(&req);
  synthface::Frame out = s.frame;
  log.lines().clear();
  ASSERT_EQ(VFF_LIB(VFF_Process)(s.h, &s.frame.offscreen, &req, &s.info, &out.offscreen, nullptr, nullptr), 0);
  const std::vector<std::string> want = {
      "Skin Mask Detect OK", "Deblemish OK",  "Depouch OK",   "EyeBright OK", "TeethWhite OK", "RemoveShine OK", "VFS_SkinSoften OK",
      "Foundation OK", "SkinMend OK",  "EyeBrow Skip", "EyeColor OK",   "ContactLen OK",  "CatchLight OK",
      "EyeShadow OK",  "EyeLine OK",   "EyeLash OK",   "Blush OK",      "Lipstick OK",    "LipTattoos OK",
      "NoseHighlight OK", "SmileDefine OK", "CheekLift OK", "EyeEnlargment OK", "SlenderFace OK"};
  EXPECT_EQ(Steps(log.lines()), want);
  // Step numbers count every effect line of the run; from eye colour on without padding.
  EXPECT_TRUE(log.has(" 1----Face(0) Deblemish OK!\t\ttime= 0     ms\n"));
  EXPECT_TRUE(log.has(" 6----Face(0) VFS_SkinSoften OK!\t\ttime= 0     ms\n"));
  EXPECT_TRUE(log.has(" 7----Face(0) Foundation OK!\t\ttime= 0     ms\n"));
  EXPECT_TRUE(log.has(" 9----Face(0) EyeBrow Skip! \n"));
  EXPECT_TRUE(log.has("10----Face(0) EyeColor OK!\t\ttime= 0     ms\n"));
  EXPECT_TRUE(log.has("16----Face(0) Blush OK!\t\t\ttime= 0     ms\n"));
  EXPECT_TRUE(log.has("22----Face(0) EyeEnlargment OK!\t\ttime= 0     ms\n"));
  EXPECT_TRUE(log.has("23----Face(0) SlenderFace OK!\t\ttime= 0     ms\n"));
  // The eyebrow is unsupported on every face: the request is refused with a warning.
  EXPECT_TRUE(log.has("----10 Warning: eEyeBrow Unsupport! Can't Enable it!\n"));
  EXPECT_NE(memcmp(out.bytes.data(), s.frame.bytes.data(), out.bytes.size()), 0);
}

// What a run hands the face's retouch engine: the soften model of the retouch method
// (0x000 258, 0x100 1, 0x200 and 0x300 0), the soften and brighten levels (0 when
// the effect is off), the multi-thread switch, the depouch level 75 and each
// effect's own level, area and colour.
TEST(VffProcess, RetouchEngineSettingsOfARun) {
  struct Case {
    uint32_t mode;
    bool soften, bright;
    int32_t threads;
    uint32_t model;
  } cases[] = {
      {0x100080, true, true, 1, 258}, {0x100180, true, false, 0, 1},
      {0x100280, false, true, 1, 0},  {0x100380, true, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Scene s;
    ASSERT_EQ(s.reset(c.mode, 95), 0);
    VffParam req = s.param;
    EnableAll(&req);
    memset(req.eSkinSoften.status, c.soften ? 1 : 0, VFF_MAX_FACES);
    memset(req.eSkinBright.status, c.bright ? 1 : 0, VFF_MAX_FACES);
    req.eEyeBright.lLevel = 37;
    req.eTeethWhite.lLevel = 41;
    req.eRemoveShine.lLevel = 43;
    req.eRemoveShine.lArea = 2;
    req.eSkinSoften.lLevel = 47;
    req.eSkinBright.lLevel = 53;
    req.eSkinBright.lRuddy = 29;
    req.eFoundation.u32Color = 0x123456;
    req.eFoundation.lLevel = 31;
    req.eSkinMend.lLevel = 59;
    s.h->bMultiThread = c.threads;
    synthface::Frame out = s.frame;
    ASSERT_EQ(VFF_LIB(VFF_Process)(s.h, &s.frame.offscreen, &req, &s.info, &out.offscreen, nullptr, nullptr), 0);
    ASSERT_NE(s.h->hRetouch[0], nullptr);
    const vff_test::RetouchFields e = vff_test::RetouchFieldsOf(s.h->hRetouch[0]);
    EXPECT_EQ(e.multi_thread, c.threads);
    EXPECT_EQ(e.soften_model, c.model);
    EXPECT_EQ(e.soften, c.soften ? 47 : 0);
    EXPECT_EQ(e.white, c.bright ? 53 : 0);
    EXPECT_EQ(e.white_param, c.bright ? 29 : 0);
    EXPECT_EQ(e.depouch, 75);
    EXPECT_EQ(e.eye_bright, 37);
    EXPECT_EQ(e.teeth, 41);
    EXPECT_EQ(e.shine, 43);
    EXPECT_EQ(e.shine_area, 2);
    EXPECT_EQ(e.complexion_color, 0x123456u);
    EXPECT_EQ(e.complexion, 0);
    EXPECT_EQ(e.complexion2, 31);
    EXPECT_EQ(e.mend, 59);
  }
}

// What a run over one face hands its makeup engine: the multi-thread switch and each
// effect's levels and colours (one eye-shadow and blush intensity given alone; the lip
// gloss level also smooths the lips; the lower liner and lash by their own statuses).
TEST(VffProcess, MakeupEngineSettingsOfARun) {
  for (int32_t threads : {0, 1}) {
    SCOPED_TRACE(threads);
    Scene s;
    ASSERT_EQ(s.reset(0x100380, 95), 0);
    VffParam req = s.param;
    EnableAll(&req);
    memset(req.eEyeLowerLiner.status, threads ? 1 : 0, VFF_MAX_FACES);
    memset(req.eEyeLowerLash.status, threads ? 0 : 1, VFF_MAX_FACES);
    req.eEyeColor.lLevel = 61, req.eEyeColor.u32Color = 0x102030;
    req.eContactLen.lLevel = 62;
    req.eCatchLight.lLevel = 63;
    req.eEyeShadow.lIntensityNum = 1, req.eEyeShadow.lIntensity[0] = 64;
    req.eEyeShadow.lColorNum = 2, req.eEyeShadow.u32Color[0] = 0x405060, req.eEyeShadow.u32Color[1] = 0x708090;
    req.eEyeShadow.lSparkle[0] = 11, req.eEyeShadow.lSparkle[1] = 12, req.eEyeShadow.lGlitter = 13;
    req.eEyeLiner.lLevel = 65, req.eEyeLiner.u32Color = 0x0A0B0C;
    req.eEyeLash.lLevel = 66, req.eEyeLash.u32Color = 0x0D0E0F;
    req.eBlush.lIntensityNum = 1, req.eBlush.lIntensity[0] = 67;
    req.eBlush.lColorNum = 1, req.eBlush.u32Color[0] = 0xA0B0C0;
    req.eLipstick.lLevel = 68, req.eLipstick.lGloss = 21, req.eLipstick.u32Color = 0xC0D0E0;
    req.eLipTattoos.lLevel = 69;
    s.h->bMultiThread = threads;
    synthface::Frame out = s.frame;
    ASSERT_EQ(VFF_LIB(VFF_Process)(s.h, &s.frame.offscreen, &req, &s.info, &out.offscreen, nullptr, nullptr), 0);
    const MakeupEngine* m = static_cast<const MakeupEngine*>(s.h->hMakeup[0]);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->multiThread, threads);
    EXPECT_EQ(m->irisIntensity, 61);
    EXPECT_EQ(m->irisColor, 0x102030u);
    EXPECT_EQ(m->contactLensIntensity, 62);
    EXPECT_EQ(m->catchLightIntensity, 63);
    EXPECT_EQ(m->eyeShadowIntensity[0], 64);
    EXPECT_EQ(m->eyeShadowColorCount, 2);
    EXPECT_EQ(m->eyeShadowColor[0], 0x405060u);
    EXPECT_EQ(m->eyeShadowColor[1], 0x708090u);
    EXPECT_EQ(m->eyeSparkleIntensity[0], 11);
    EXPECT_EQ(m->eyeSparkleIntensity[1], 12);
    EXPECT_EQ(m->eyeGlitterIntensity, 13);
    EXPECT_EQ(m->eyeLineIntensity, 65);
    EXPECT_EQ(m->eyeLineColor, 0x0A0B0Cu);
    EXPECT_EQ(m->lowerEyeLineOn, threads ? 1 : 0);
    EXPECT_EQ(m->eyeLashIntensity, 66);
    EXPECT_EQ(m->eyeLashColor, 0x0D0E0Fu);
    EXPECT_EQ(m->lowerEyeLashOn, threads ? 0 : 1);
    EXPECT_EQ(m->blushIntensity[0], 67);
    EXPECT_EQ(m->blushColor[0], 0xA0B0C0u);
    EXPECT_EQ(m->blushColorCount, 1);
    EXPECT_EQ(m->lipStickIntensity, 68);
    EXPECT_EQ(m->lipGlossIntensity, 21);
    EXPECT_EQ(m->lipSmoothIntensity, 21);
    EXPECT_EQ(m->lipStickColor, 0xC0D0E0u);
    EXPECT_EQ(m->lipTattooIntensity, 69);
  }
}

TEST(VffProcess, ProgressCallbackStopsTheRun) {
  struct Stop {
    static int32_t At12(int32_t p, void*) { return p == 12 ? 12 : 0; }
  };
  auto run = [](bool stop, bool onlyDeblemish) {
    Scene s;
    EXPECT_EQ(s.reset(0x100380, 95), 0);
    VffParam req = s.param;
    if (onlyDeblemish) {
      memset(req.eDeblemish.status, 1, VFF_MAX_FACES);
    } else {
      EnableAll(&req);
    }
    synthface::Frame out = s.frame;
    const int32_t r = VFF_LIB(VFF_Process)(s.h, &s.frame.offscreen, &req, &s.info, &out.offscreen,
                                           stop ? &Stop::At12 : nullptr, nullptr);
    EXPECT_EQ(r, stop ? 12 : 0);
    return out.bytes;
  };
  EXPECT_EQ(run(true, false), run(false, true));
}

// The progress values of a run over one face: 4 first, then 4 more each time up to 100;
// one call after the mask, after each of the five retouch effects, the soften step and
// the foundation, three after skin mend, one after the makeup set-up and each of the ten
// makeup effects, one after each of the first three reshaping features.
TEST(VffProcess, ProgressValuesOfAFullRun) {
  static std::vector<int32_t> values;
  values.clear();
  struct Record {
    static int32_t Take(int32_t p, void*) {
      values.push_back(p);
      return 0;
    }
  };
  Scene s;
  ASSERT_EQ(s.reset(0x100380, 95), 0);
  for (bool all : {true, false}) {
    SCOPED_TRACE(all);
    values.clear();
    VffParam req = s.param;
    if (all) EnableAll(&req);
    synthface::Frame out = s.frame;
    ASSERT_EQ(VFF_LIB(VFF_Process)(s.h, &s.frame.offscreen, &req, &s.info, &out.offscreen, &Record::Take, nullptr), 0);
    std::vector<int32_t> want;
    for (int k = 1; k <= 1 + 11 + 11 + 3; ++k) want.push_back(4 * k > 100 ? 100 : 4 * k);
    EXPECT_EQ(values, want);
  }
}

// The face range of a run: the first face and the count from the face information,
// clamped to the 32 faces, the retouch loop at least once; the feature-point log.
TEST(VffProcess, FaceRangeAndFeaturePointLog) {
  Scene s;
  ASSERT_EQ(s.reset(0x100380, 95), 0);
  auto masks = [](const LogCapture& log) {
    std::vector<std::string> out;
    for (const std::string& l : log.lines())
      if (l.rfind("**----Face(", 0) == 0) out.push_back(l.substr(0, l.find(')') + 1));
    return out;
  };
  {
    LogCapture log;
    ASSERT_EQ(VFF_LIB(VFF_Process)(s.h, &s.frame.offscreen, nullptr, &s.info, &s.frame.offscreen, nullptr, nullptr), 0);
    EXPECT_TRUE(log.has("Update Key Points Face(0) ...\n"));
    EXPECT_TRUE(log.has("Face(0) Feature Points Updated!"));
    char frameLine[64];
    snprintf(frameLine, sizeof frameLine, "pi32Pitch[0]=%d, pi32Pitch[1]=%d\n", s.frame.offscreen.pi32Pitch[0],
             s.frame.offscreen.pi32Pitch[1]);
    bool logged = false;
    for (const std::string& l : log.lines())
      logged |= l.rfind("Input image ppu8Plane[0]=", 0) == 0 && l.size() > strlen(frameLine) &&
                l.compare(l.size() - strlen(frameLine), std::string::npos, frameLine) == 0;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(log.has("Input image format=0x802, width=640, height=480\n"));
    const Point p0 = s.h->outline[0].pt[0], p94 = s.h->outline[0].pt[94];
    char first[64], last[64];
    snprintf(first, sizeof first, "%2d=(%4d,%4d)\t", 0, p0.x, p0.y);
    snprintf(last, sizeof last, "%2d=(%4d,%4d)\t", 94, p94.x, p94.y);
    EXPECT_TRUE(log.has(first));
    EXPECT_TRUE(log.has(last));
    EXPECT_EQ(log.count("\n----"), 24);  // 95 points, four a line
    EXPECT_EQ(masks(log), std::vector<std::string>{"**----Face(0)"});
  }
  const struct {
    int32_t first, count;
    std::vector<std::string> passes;
    bool faceSteps;  // the range holds a face: its effects log their steps
  } ranges[] = {
      {-3, 1, {"**----Face(0)"}, true},
      {0, -1, {"**----Face(0)"}, false},
      {40, 5, {"**----Face(32)"}, false},
      {30, 5, {"**----Face(30)", "**----Face(31)"}, true},
  };
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.first * 100 + r.count);
    VffFaceInfo info = s.info;
    info.pFeaturePoints = nullptr;
    info.lFirstFace = r.first;
    info.lFaceNum = r.count;
    LogCapture log;
    ASSERT_EQ(VFF_LIB(VFF_Process)(s.h, &s.frame.offscreen, nullptr, &info, &s.frame.offscreen, nullptr, nullptr), 0);
    EXPECT_EQ(masks(log), r.passes);
    EXPECT_FALSE(log.has("Update Key Points Face(0) ...\n"));
    const std::vector<std::string> steps = Steps(log.lines());
    EXPECT_EQ(std::find(steps.begin(), steps.end(), "Deblemish Skip") != steps.end(), r.faceSteps);
  }
  // All faces in one pass: a single retouch pass whatever the face count.
  {
    Scene two;
    two.rects.lFaceNum = 2;
    two.rects.rcFace[1] = two.rects.rcFace[0];
    VffOutlinePts lists[2] = {{two.points.data(), 95}, {two.points.data(), 95}};
    ASSERT_EQ(VFF_LIB(VFF_ResetFaceInImage)(two.h, &two.frame.offscreen, &two.rects, lists, &two.param, &two.info,
                                            0x101380), 0);
    LogCapture log;
    ASSERT_EQ(VFF_LIB(VFF_Process)(two.h, &two.frame.offscreen, &two.param, nullptr, &two.frame.offscreen, nullptr,
                                   nullptr),
              0);
    EXPECT_EQ(masks(log), std::vector<std::string>{"**----Face(0)"});
    EXPECT_TRUE(log.has("Process all features...\n"));
    for (const std::string& l : log.lines()) EXPECT_EQ(l.find("Error: _ParamUpdate"), std::string::npos) << l;
  }
  // An outline whose only points lie on an axis, or past its count, has no point: the
  // face's makeup and reshaping are skipped without a line.
  {
    const VffOutline kept = s.h->outline[0];
    VffOutline& o = s.h->outline[0];
    memset(&o, 0, sizeof o);
    o.lPointNum = 4;
    o.pt[1] = Point{0, 7};
    o.pt[2] = Point{9, 0};
    o.pt[4] = Point{5, 5};
    LogCapture log;
    ASSERT_EQ(VFF_LIB(VFF_Process)(s.h, &s.frame.offscreen, nullptr, nullptr, &s.frame.offscreen, nullptr, nullptr), 0);
    const std::vector<std::string> steps = Steps(log.lines());
    EXPECT_TRUE(std::find(steps.begin(), steps.end(), "Deblemish Skip") != steps.end());
    EXPECT_TRUE(std::find(steps.begin(), steps.end(), "EyeBrow Skip") == steps.end());
    EXPECT_TRUE(std::find(steps.begin(), steps.end(), "NoseHighlight Skip") == steps.end());
    o = kept;
  }
  // A face flagged without feature points.
  s.h->fpFlags[0] |= 0x4;
  LogCapture log;
  ASSERT_EQ(VFF_LIB(VFF_Process)(s.h, &s.frame.offscreen, nullptr, nullptr, &s.frame.offscreen, nullptr, nullptr), 0);
  EXPECT_TRUE(log.has("Face(0) No Feature Points Valid!\n"));
  EXPECT_FALSE(log.has("Face(0) Feature Points Updated!"));
}

// Each of these face effects enabled alone, at a clear level, changes the frame.
TEST(VffProcess, EachEffectAloneChangesTheFrame) {
  struct Case {
    const char* what;
    void (*enable)(VffParam*);
    const char* step;  // its OK line
  } cases[] = {
      {"lipstick", [](VffParam* p) { memset(p->eLipstick.status, 1, 32), p->eLipstick.lLevel = 90; }, "Lipstick OK"},
      {"blush of one intensity", [](VffParam* p) {
         memset(p->eBlush.status, 1, 32);
         p->eBlush.lIntensity[0] = 90, p->eBlush.lIntensityNum = 1;
         memset(p->eBlush.lIntensity + 1, 0, 3 * sizeof(int32_t));
       }, "Blush OK"},
      {"eye shadow of one intensity", [](VffParam* p) {
         memset(p->eEyeShadow.status, 1, 32);
         p->eEyeShadow.lIntensity[0] = 90, p->eEyeShadow.lIntensityNum = 1;
         memset(p->eEyeShadow.lIntensity + 1, 0, 3 * sizeof(int32_t));
       }, "EyeShadow OK"},
      {"skin soften", [](VffParam* p) { memset(p->eSkinSoften.status, 1, 32), p->eSkinSoften.lLevel = 90; }, "VFS_SkinSoften OK"},
      {"nose highlight", [](VffParam* p) { memset(p->eNoseHighlight.status, 1, 32), p->eNoseHighlight.lLevel = 90; }, "NoseHighlight OK"},
      {"smile", [](VffParam* p) { memset(p->eSmileDefine.status, 1, 32), p->eSmileDefine.lLevel = 90; }, "SmileDefine OK"},
      {"cheek lift", [](VffParam* p) { memset(p->eCheekLift.status, 1, 32), p->eCheekLift.lLevel = 90; }, "CheekLift OK"},
      {"slender face", [](VffParam* p) { memset(p->eSlenderFace.status, 1, 32), p->eSlenderFace.lLevel = 90; }, "SlenderFace OK"},
      {"eye enlargement", [](VffParam* p) { memset(p->eEyeEnlargment.status, 1, 32), p->eEyeEnlargment.lLevel = 90; }, "EyeEnlargment OK"},
  };
  {
    // Nothing enabled: the frame stays as it was.
    Scene s;
    ASSERT_EQ(s.reset(0x100380, 95), 0);
    synthface::Frame out = s.frame;
    ASSERT_EQ(VFF_LIB(VFF_Process)(s.h, &s.frame.offscreen, &s.param, &s.info, &out.offscreen, nullptr, nullptr), 0);
    EXPECT_TRUE(out.bytes == s.frame.bytes);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    ASSERT_EQ(s.reset(0x100380, 95), 0);
    VffParam req = s.param;
    c.enable(&req);
    synthface::Frame out = s.frame;
    LogCapture log;
    ASSERT_EQ(VFF_LIB(VFF_Process)(s.h, &s.frame.offscreen, &req, &s.info, &out.offscreen, nullptr, nullptr), 0);
    EXPECT_TRUE(out.bytes != s.frame.bytes);
    const std::vector<std::string> steps = Steps(log.lines());
    EXPECT_TRUE(std::find(steps.begin(), steps.end(), c.step) != steps.end());
  }
}

// The second soften engine serves the whole frame only for mode bits 8 to 11 of 0x300 in
// video all-faces mode, whatever the outline model; other modes soften through the face's
// retouch engine.
TEST(VffProcess, WholeFrameSoftenByMode) {
  const struct {
    uint32_t mode;
    bool whole;
  } modes[] = {{0x111381, true}, {0x111380, true}, {0x101380, false}, {0x111280, false}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    Scene s;
    ASSERT_EQ(s.reset(m.mode, 95), 0);
    VffParam req = s.param;
    memset(req.eSkinSoften.status, 1, VFF_MAX_FACES);
    req.eSkinSoften.lLevel = 60;
    synthface::Frame out = s.frame;
    LogCapture log;
    ASSERT_EQ(VFF_LIB(VFF_Process)(s.h, &s.frame.offscreen, &req, nullptr, &out.offscreen, nullptr, nullptr), 0);
    const std::vector<std::string> steps = Steps(log.lines());
    EXPECT_EQ(std::find(steps.begin(), steps.end(), "VEG_SkinSoften OK") != steps.end(), m.whole);
    EXPECT_EQ(std::find(steps.begin(), steps.end(), "VFS_SkinSoften OK") != steps.end(), !m.whole);
  }
}

// Faces beyond the reset's count are not reshaped, even when an earlier reset left an
// outline there.
TEST(VffProcess, OnlyTheResetFacesAreReshaped) {
  Scene s;
  s.rects.lFaceNum = 2;
  s.rects.rcFace[1] = s.rects.rcFace[0];
  VffOutlinePts lists[2] = {{s.points.data(), 95}, {s.points.data(), 95}};
  ASSERT_EQ(VFF_LIB(VFF_ResetFaceInImage)(s.h, &s.frame.offscreen, &s.rects, lists, &s.param, &s.info, 0x100380), 0);
  s.rects.lFaceNum = 1;
  ASSERT_EQ(s.reset(0x100380, 95), 0);  // one face now
  bool stale = false;  // face 1's entry still holds points of the first reset
  for (int i = 0; i < s.h->outline[1].lPointNum && i < 95; ++i)
    stale |= s.h->outline[1].pt[i].x != 0 && s.h->outline[1].pt[i].y != 0;
  ASSERT_TRUE(stale);
  LogCapture log;
  ASSERT_EQ(VFF_LIB(VFF_Process)(s.h, &s.frame.offscreen, nullptr, nullptr, &s.frame.offscreen, nullptr, nullptr), 0);
  for (const std::string& l : log.lines()) EXPECT_EQ(l.find("----Face(1) NoseHighlight"), std::string::npos) << l;
  const std::vector<std::string> steps = Steps(log.lines());
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "NoseHighlight Skip"), 1);
}

// Levels are signed 32-bit values that nothing bounds on the way in (0..100 is what callers use): every
// effect must take the extremes without an arithmetic overflow (the sanitizer build fails on one) and
// leave a picture of the frame's size behind.
TEST(VffProcess, EveryEffectTakesLevelsAtTheInt32Extremes) {
  for (const int32_t level : {INT32_MAX, INT32_MIN, 1000000, -1000000}) {
    SCOPED_TRACE(level);
    Scene s;
    ASSERT_EQ(s.reset(0x100380, 95), 0);
    VffParam req = s.param;
    EnableAll(&req);
    int32_t* levels[] = {&req.eEyeBright.lLevel,    &req.eTeethWhite.lLevel,   &req.eRemoveShine.lLevel,
                         &req.eRemoveShine.lArea,   &req.eSkinSoften.lLevel,   &req.eSkinBright.lLevel,
                         &req.eSkinBright.lRuddy,   &req.eFoundation.lLevel,   &req.eSkinMend.lLevel,
                         &req.eEyeBrow.lIntensity,  &req.eEyeBrow.lThickness,  &req.eEyeColor.lLevel,
                         &req.eContactLen.lLevel,   &req.eCatchLight.lLevel,   &req.eEyeLiner.lLevel,
                         &req.eEyeLash.lLevel,      &req.eEyeShadow.lGlitter,  &req.eLipstick.lLevel,
                         &req.eLipstick.lGloss,     &req.eLipTattoos.lLevel,   &req.eNoseHighlight.lLevel,
                         &req.eEyeEnlargment.lLevel, &req.eSmileDefine.lLevel, &req.eCheekLift.lLevel,
                         &req.eSlenderFace.lLevel};
    for (int32_t* l : levels) *l = level;
    for (int32_t i = 0; i < 4; ++i) {
      req.eEyeShadow.lIntensity[i] = req.eEyeShadow.lSparkle[i] = req.eBlush.lIntensity[i] = level;
    }
    synthface::Frame out = s.frame;
    EXPECT_EQ(VFF_LIB(VFF_Process)(s.h, &s.frame.offscreen, &req, &s.info, &out.offscreen, nullptr, nullptr), 0);
    EXPECT_EQ(out.bytes.size(), s.frame.bytes.size());
  }
}

// A separate destination is the in-place run's frame, whichever effect writes it first:
// the preview's whole-frame soften (which then reads the source itself, the frame not
// copied first), a retouch effect before it, or no soften at all. Two frames, since the
// soften's skin mask carries across frames; the destination starts as other bytes.
TEST(VffProcess, SeparateDestinationGivesTheInPlaceBytes) {
  struct Case {
    const char* name;
    bool retouch, soften, bright;  // retouch: deblemish, bags, eyes, teeth and shine
    bool sharedLuma;               // the destination's luma is the source's, its chroma its own
  };
  const Case cases[] = {{"soften and brighten first", false, true, true, false},
                        {"brighten alone first", false, false, true, false},
                        {"retouch effects before the soften", true, true, true, false},
                        {"no soften", false, false, false, false},
                        {"luma in place, chroma apart", false, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene inPlace, separate;
    for (int frame = 0; frame < 2; ++frame) {
      ASSERT_EQ(inPlace.reset(0x111380, 95), 0);
      ASSERT_EQ(separate.reset(0x111380, 95), 0);
      VffParam req = separate.param;
      EnableAll(&req);
      for (uint8_t* r : {req.eDeblemish.status, req.eDepouch.status, req.eEyeBright.status, req.eTeethWhite.status,
                         req.eRemoveShine.status})
        memset(r, c.retouch ? 1 : 2, VFF_MAX_FACES);
      memset(req.eSkinSoften.status, c.soften ? 1 : 2, VFF_MAX_FACES);
      memset(req.eSkinBright.status, c.bright ? 1 : 2, VFF_MAX_FACES);
      req.eSkinSoften.lLevel = 60, req.eSkinBright.lLevel = 40, req.eSkinBright.lRuddy = 30;
      VffParam reqInPlace = req;
      synthface::Frame own = inPlace.frame, out = separate.frame;
      memset(out.bytes.data(), 0x5A, out.bytes.size());
      synthface::Frame src = separate.frame;
      const size_t luma = static_cast<size_t>(src.offscreen.ppu8Plane[1] - src.bytes.data());
      if (c.sharedLuma) out.offscreen.ppu8Plane[0] = src.offscreen.ppu8Plane[0];
      ASSERT_EQ(VFF_LIB(VFF_Process)(inPlace.h, &own.offscreen, &reqInPlace, &inPlace.info, &own.offscreen, nullptr,
                                     nullptr),
                0);
      ASSERT_EQ(VFF_LIB(VFF_Process)(separate.h, &src.offscreen, &req, &separate.info, &out.offscreen, nullptr,
                                     nullptr),
                0);
      EXPECT_NE(own.bytes, inPlace.frame.bytes) << "the look changes the frame";
      if (c.sharedLuma) {
        std::copy(src.bytes.begin(), src.bytes.begin() + static_cast<ptrdiff_t>(luma), out.bytes.begin());
      } else {
        EXPECT_EQ(src.bytes, inPlace.frame.bytes) << "the source is left as it was";
      }
      EXPECT_TRUE(out.bytes == own.bytes) << "frame " << frame;
    }
  }
}

// The detection step on the synthetic face (centre (320, 240), 160 wide):
// the still detector and the tracker both report it upright, where it is.
TEST(VffReset, FaceDetectReportsTheFaceUprightWhereItIs) {
  for (uint32_t mode : {0u, 0x10000u}) {
    Scene s;
    VffFaceRects rects{};
    int32_t r = 0;
    for (int k = 0; k < (mode ? 4 : 1); k++) r = VFF_LIB(VFF_FaceDetect)(s.h, &s.frame.offscreen, mode, 16, &rects);
    ASSERT_EQ(r, 0) << std::hex << mode;
    ASSERT_EQ(rects.lFaceNum, 1) << std::hex << mode;
    const Rect& f = rects.rcFace[0];
    EXPECT_NEAR((f.left + f.right) / 2, 320, 24) << std::hex << mode;
    EXPECT_NEAR((f.top + f.bottom) / 2, 240, 40) << std::hex << mode;
    // The detectors' boxes take in some of the head around the 160-pixel face.
    EXPECT_GT(f.right - f.left, 120) << std::hex << mode;
    EXPECT_LT(f.right - f.left, 260) << std::hex << mode;
    EXPECT_NEAR(f.bottom - f.top, f.right - f.left, 8) << std::hex << mode;
    EXPECT_EQ(rects.lRoll[0], 0) << std::hex << mode;
  }
}

// The feature-point record of each outline model: its group sizes and where
// each group starts in the one buffer, then every group point taken from its
// outline point (or the midpoint of two), and back.
TEST(VffOutline, GroupLayoutsAndPointsOfEveryModel) {
  struct Layout {
    uint32_t model;
    int32_t outline;
    int32_t count[8], start[8];
    std::vector<std::vector<std::vector<int32_t>>> points;  // per group, per point: outline points
  } layouts[] = {
      {3, 4, {0, 0, 0, 1, 1, 0, 2, 0}, {0, 0, 0, 0, 1, 2, 2, 4},
       {{}, {}, {}, {{0}}, {{1}}, {}, {{2}, {3}}, {}}},
      {1, 16, {2, 2, 2, 2, 2, 1, 4, 0}, {0, 2, 4, 6, 8, 10, 11, 15},
       {{{12}, {13}}, {{1}, {2}}, {{5}, {6}}, {{0}, {3}}, {{4}, {7}}, {{15}}, {{8}, {9}, {10}, {11}}, {}}},
      {0x20, 95, {2, 3, 3, 4, 4, 2, 4, 0}, {0, 2, 5, 8, 12, 16, 18, 22},
       {{{3}, {15}}, {{19}, {21, 26}, {24}}, {{29}, {32, 37}, {34}}, {{39}, {42}, {45}, {48}},
        {{51}, {54}, {57}, {60}}, {{67}, {70}}, {{75}, {78}, {81}, {84}}, {}}},
      {0x10, 95, {2, 3, 3, 4, 4, 2, 7, 7}, {0, 2, 5, 8, 12, 16, 18, 25},
       {{{3}, {15}}, {{19}, {21, 26}, {24}}, {{29}, {32, 37}, {34}}, {{39}, {42}, {45}, {48}},
        {{51}, {54}, {57}, {60}}, {{67}, {70}}, {{75}, {77}, {78}, {79}, {81}, {83}, {85}},
        {{87}, {88}, {89}, {90}, {91}, {92}, {94}}}},
      {0, 95, {2, 3, 3, 4, 4, 2, 4, 2}, {0, 2, 5, 8, 12, 16, 18, 22},
       {{{3}, {15}}, {{19}, {21, 26}, {24}}, {{29}, {32, 37}, {34}}, {{39}, {42}, {45}, {48}},
        {{51}, {54}, {57}, {60}}, {{67}, {70}}, {{75}, {78}, {81}, {84}}, {{89}, {93}}}},
  };
  for (const Layout& l : layouts) {
    VffFeaturePoints rec{};
    ASSERT_EQ(vffAllocFeaturePoints(nullptr, &rec, l.model), 0);
    for (int g = 0; g < 8; ++g) {
      EXPECT_EQ(rec.group[g].lPointNum, l.count[g]) << std::hex << l.model << " group " << g;
      EXPECT_EQ(rec.group[g].pPoints - rec.group[0].pPoints, l.start[g]) << std::hex << l.model << " group " << g;
    }
    VffOutline in{};
    in.lPointNum = l.outline;
    for (int i = 0; i < l.outline; ++i) in.pt[i] = Point{3 * i + 1, 5 * i + 2};
    vffFillFeaturePoints(&rec, &in);
    for (int g = 0; g < 8; ++g)
      for (int32_t k = 0; k < l.count[g]; ++k) {
        const std::vector<int32_t>& from = l.points[g][k];
        const Point want = from.size() == 1 ? in.pt[from[0]]
                                            : Point{(in.pt[from[0]].x + in.pt[from[1]].x) / 2,
                                                    (in.pt[from[0]].y + in.pt[from[1]].y) / 2};
        EXPECT_EQ(rec.group[g].pPoints[k].x, want.x) << std::hex << l.model << " point " << g << ":" << k;
        EXPECT_EQ(rec.group[g].pPoints[k].y, want.y) << std::hex << l.model << " point " << g << ":" << k;
      }
    // Back: every listed outline point gets its group point; the others keep theirs.
    VffOutline back{};
    for (int i = 0; i < VFF_OUTLINE_POINTS; ++i) back.pt[i] = Point{-7, -7};
    _VFFPointsToOutline(&rec, &back);
    EXPECT_EQ(back.lPointNum, l.outline) << std::hex << l.model;
    std::vector<bool> written(VFF_OUTLINE_POINTS, false);
    for (int g = 0; g < 8; ++g)
      for (int32_t k = 0; k < l.count[g]; ++k)
        for (int32_t a : l.points[g][k]) {
          written[a] = true;
          EXPECT_EQ(back.pt[a].x, rec.group[g].pPoints[k].x) << std::hex << l.model << " outline point " << a;
        }
    for (int i = 0; i < VFF_OUTLINE_POINTS; ++i)
      if (!written[i]) {
        EXPECT_EQ(back.pt[i].x, -7) << std::hex << l.model << " outline point " << i;
      }
    vffReleaseFeaturePoints(nullptr, &rec);
  }
  // No outline model: no buffer, no groups.
  VffFeaturePoints none{};
  ASSERT_EQ(vffAllocFeaturePoints(nullptr, &none, 2), 0);
  for (int g = 0; g < 8; ++g) EXPECT_EQ(none.group[g].lPointNum, 0);
  VffOutline o{};
  o.lPointNum = 5;
  _VFFPointsToOutline(&none, &o);
  EXPECT_EQ(o.lPointNum, 0);
}

}  // namespace
