// Face detection and the face reset: faces from the caller, the tracker or the
// still-image detector, their outlines, feature-point records and engines, and the
// default parameters of every feature.
#include <string.h>

#include "fot_tracker.h"
#include "veg_engine.h"
#include "vff_components.h"
#include "vff_context.h"
#include "vff_image.h"
#include "vff_outline.h"
#include "vff_update.h"
#include "vfm_engine.h"
#include "vfm_irisdetect.h"
#include "vfm_settings.h"
#include "vft_api.h"

namespace {

// Bits of the mode word. The low four bits hold the outline model and bit 7 switches the adaptive
// lip mask, so a new flag must stay clear of both.
constexpr uint32_t kVideo = 0x10000, kAllFaces = 0x1000, kRetouchMethod = 0x100000;

// Groups a roll in degrees into orientation codes 1 to 4, in 30-degree steps around 0, 90, 270 and
// 180. A roll outside the list, such as 45, 360 or -1, gives 0, which step 8 of the reset treats
// as unsupported.
int32_t OrientOfRoll(int32_t roll) {
  switch (roll) {
    case 0: case 30: case 330: return 1;
    case 60: case 90: case 120: return 2;
    case 240: case 270: case 300: return 3;
    case 150: case 180: case 210: return 4;
    default: return 0;
  }
}

// Codes count from 1, so code 3 reads entry 2 and gives 270. A code outside 1 to 12 gives -1,
// which the caller turns into VFF_ERR_ORIENTATION.
int32_t RollOfStillCode(int32_t code) {
  static const int32_t kRoll[12] = {0, 90, 270, 180, 30, 60, 120, 150, 210, 240, 300, 330};
  return code >= 1 && code <= 12 ? kRoll[code - 1] : -1;
}

// Unlike the still-image table, an unknown code falls back to 0 degrees and raises no error.
int32_t RollOfTrackCode(int32_t code) {
  static const int32_t kRoll[4] = {0, 90, 270, 180};
  return code >= 1 && code <= 4 ? kRoll[code - 1] : 0;
}

// The limit handed to the detection engines: the stored limit, at most the 32 slots.
int32_t DetectLimit(const VffContext* h) { return h->lMaxFaceNum > VFF_MAX_FACES ? VFF_MAX_FACES : h->lMaxFaceNum; }

// A point counts only when both coordinates are non-zero, so (0, 50) is taken as empty. The second
// bound keeps the loop inside the array whatever lPointNum says.
bool HasPoint(const VffOutline& o) {
  for (int32_t i = 0; i < o.lPointNum && i < VFF_OUTLINE_POINTS; ++i)
    if (o.pt[i].x != 0 && o.pt[i].y != 0) return true;
  return false;
}

// Unsigned subtraction stays right when the 32-bit tick value wraps: from 0xFFFFFFF0 to 0x10 gives
// 32.
int32_t Elapsed(uint32_t t0) { return static_cast<int32_t>(vffJGetCurrentTime() - t0); }

// Also after a failed creation: the tracker leaves its rectangle array in the result
// record for the caller's release to free.
void ReleaseTracker(VffContext* h) {
  if (!h->hTracker && !h->pTrackedRects) return;
  TrackResult result{h->pTrackedRects, h->lTrackedNum, h->lTrackedOrient};
  VFT_UninitialFaceEngine(h->hMem, &h->hTracker, &result);
  // Cleared so that a released array is not handed back to the engine in a later result record.
  h->pTrackedRects = nullptr;
  h->lTrackedNum = 0;
}

}  // namespace

extern "C" {

// Finds the faces of one frame and stores them in the context. Video mode keeps a tracker alive
// between calls; otherwise the still-image detector runs afresh. The return value is 0 or the
// first error met.
int32_t VFF_FaceDetect(VffContext* h, VSVL_OFFSCREEN* pImg, uint32_t eMode, int32_t lScale, VffFaceRects* pRects) {
  vffJPrintf("\n=============VFF_FaceRectsDetect lScale=%d, MaxFace=%d============\n", lScale,
             h ? h->lMaxFaceNum : 0);
  // A refused call returns before the context or pRects is touched.
  if (!h || !pImg || vffCheckFrame(pImg) != 0) return VFF_ERR_PARAM;
  h->bFacesChanged = 0;
  // The request is worked on in a local and written back near the end, so a still-image call
  // leaves it pending for the next video call.
  int32_t recreate = h->bTrackerRecreate;
  if (pImg->u32PixelFormat != h->imgCurrent.u32PixelFormat || pImg->i32Width != h->imgCurrent.i32Width ||
      pImg->i32Height != h->imgCurrent.i32Height) {
    recreate = 1;
    // A new frame size or format also lifts a suspension, since the faces held so far belong to
    // the old frame.
    h->bTrackingSuspended = 0;
  }
  h->imgCurrent = *pImg;
  int32_t r = 0;
  if (!(eMode & kVideo)) {
    // Four values per face in the order left, top, right, bottom, so the third face starts at
    // rects[8].
    int32_t rects[4 * VFF_MAX_FACES] = {};
    int32_t codes[VFF_MAX_FACES] = {};
    int32_t count = 0;
    r = vffStillDetect(h->hMem, pImg, lScale, DetectLimit(h), rects, codes, &count);
    const int32_t n = count < 0 ? 0 : count > VFF_MAX_FACES ? VFF_MAX_FACES : count;
    h->lFaceNum = n;
    for (int32_t i = 0; i < n; ++i) {
      h->rcFace[i] = Rect{rects[4 * i], rects[4 * i + 1], rects[4 * i + 2], rects[4 * i + 3]};
      const int32_t roll = RollOfStillCode(codes[i]);
      if (roll < 0) {
        // An error from the detector takes precedence over this one, and the loop goes on so that
        // the remaining faces are still stored.
        if (r == 0) r = VFF_ERR_ORIENTATION;
      } else {
        h->lRoll[i] = roll;
      }
    }
  } else {
    // Must come before the handle test below, which then sees no tracker and builds one for the
    // current frame.
    if (recreate) ReleaseTracker(h);
    if (!h->hTracker) {
      TrackResult result{};
      r = VFT_InitialFaceEngine(h->hMem, pImg, &result, &h->hTracker, 7, lScale, DetectLimit(h));
      h->pTrackedRects = result.rects;
      if (r == 0) VFT_SetTrackingFrameNumber(h->hTracker, 5);
    }
    // Cleared even if creation failed: the error path releases the tracker, and a missing handle
    // leads to a new attempt anyway.
    recreate = 0;
    // While tracking is suspended the call succeeds and hands out the faces of the last detection,
    // with bFacesChanged left at 0.
    if (r == 0 && !h->bTrackingSuspended) {
      TrackResult result{h->pTrackedRects, h->lTrackedNum, h->lTrackedOrient};
      r = VFT_FaceFeatureDetect(h->hMem, h->hTracker, pImg, &result, 7, nullptr, nullptr, nullptr, nullptr);
      // The record is read back before r is tested, so the context holds the engine's current
      // array for the next call or the release.
      h->pTrackedRects = result.rects;
      h->lTrackedNum = result.count;
      h->lTrackedOrient = result.orientation;
      if (r == 0) {
        const int32_t n = result.count < 0 ? 0 : result.count > VFF_MAX_FACES ? VFF_MAX_FACES : result.count;
        const int32_t roll = RollOfTrackCode(result.orientation);
        // Compare before the context is overwritten. A different count is a change by itself: two
        // faces before and three now set the flag without looking at rectangles. With equal
        // counts, one differing edge or roll is enough.
        if (n != h->lFaceNum) {
          h->bFacesChanged = 1;
        } else {
          for (int32_t i = 0; i < n; ++i) {
            const TrackRect& t = result.rects[i];
            const Rect& s = h->rcFace[i];
            if (t.left != s.left || t.top != s.top || t.right != s.right || t.bottom != s.bottom ||
                h->lRoll[i] != roll)
              h->bFacesChanged = 1;
          }
        }
        for (int32_t i = 0; i < n; ++i) {
          const TrackRect& t = result.rects[i];
          h->rcFace[i] = Rect{t.left, t.top, t.right, t.bottom};
          h->lRoll[i] = roll;
        }
        h->lFaceNum = n;
      }
    }
  }
  h->bTrackerRecreate = recreate;
  if (pRects) {
    pRects->lFaceNum = h->lFaceNum;
    // The whole array is copied, so entries from lFaceNum upwards are leftovers and must not be
    // read as faces.
    memcpy(pRects->lRoll, h->lRoll, sizeof pRects->lRoll);
    memcpy(pRects->rcFace, h->rcFace, sizeof pRects->rcFace);
  }
  // An error in either mode drops the tracker, and the next video call starts with a new one.
  if (r != 0) {
    ReleaseTracker(h);
    vffJPrintf("Error: %s=%d!!!\n", "VFF_FaceDetect", r);
  }
  return r;
}

// Rebuilds the per-face state for a new frame or face set. The steps depend on their order: the
// model fixes the record layout, the face set decides which outlines are redone, and outlines feed
// the records, engines and default statuses. The image and the other pointers except h may be
// null.
int32_t VFF_ResetFaceInImage(VffContext* h, VSVL_OFFSCREEN* pImg, VffFaceRects* pFaceRect, VffOutlinePts* pOutlinePts,
                             VffParam* pParam, VffFaceInfo* pFaceInfo, uint32_t eModel) {
  vffJPrintf("\n=============VFF_ResetFaceInImage============\n");
  if (pImg && (pImg->i32Width < 1 || pImg->i32Height < 1)) return VFF_ERR_PARAM;
  // A frame the engines cannot read and a negative face count are refused before the
  // context changes; a count above 32 is clamped below.
  if ((pImg && vffCheckFrame(pImg) != 0) || (pFaceRect && pFaceRect->lFaceNum < 0)) return VFF_ERR_PARAM;
  if (pImg)
    vffJPrintf("Input image format=%0x, width=%d, height=%d\n", pImg->u32PixelFormat, pImg->i32Width,
               pImg->i32Height);
  vffJPrintf("eModel=0x%08x, pFaceRect=%p, pOutlinePts=%p, pParam=%p, pFaceInfo=%p\n", eModel,
             static_cast<void*>(pFaceRect), static_cast<void*>(pOutlinePts), static_cast<void*>(pParam),
             static_cast<void*>(pFaceInfo));
  if (!h) return VFF_ERR_PARAM;
  MMemMgr mem = h->hMem;
  if (h->pResetScratch) MMemFree(mem, h->pResetScratch);
  h->pResetScratch = nullptr;
  int32_t r = 0;
  const bool video = (eModel & kVideo) != 0;
  // Step 2: the faces of this frame.
  VffFaceRects faces;
  // The zeroed set is what remains when no branch below fills it, and it means no faces. In video
  // mode that is the case when the caller passes no pFaceRect, because no detection runs here.
  memset(&faces, 0, sizeof faces);
  uint32_t t0 = vffJGetCurrentTime();
  bool changed = false;
  if (pFaceRect) {
    faces = *pFaceRect;
    vffJPrintf("pFaceRect: lFaceNum=%d\n", faces.lFaceNum);
    vffJPrintf("Face detect Skip and the face is OK! \n");
  } else if (!pImg) {
  } else if (video) {
    // Has to happen before imgCurrent takes the new frame further down.
    h->imgPrevious = h->imgCurrent;
    vffJPrintf("Skip face detection!\n");
  } else if (h->imgPrevious.u32PixelFormat && h->imgPrevious.i32Width > 0 && h->imgPrevious.i32Height > 0 &&
             h->lVideoImageDiff >= 0) {
    // A still that follows video reuses the tracked faces, mapped from the size of the video frame
    // to that of the still, instead of running the detector.
    vffJPrintf("Get The image face rect from FT!\n");
    VffFrameMap m;
    r = vffMakeFrameMap(h, h->imgPrevious.i32Width, h->imgPrevious.i32Height, pImg->i32Width, pImg->i32Height, &m);
    if (r == 0) {
      faces.lFaceNum = h->lFaceNum;
      memcpy(faces.rcFace, h->rcFace, sizeof faces.rcFace);
      int32_t codes[VFF_MAX_FACES];
      memcpy(codes, h->lOrient, sizeof codes);
      vffMapFaces(&m, faces.rcFace, codes, faces.lFaceNum, h->lVideoImageDiff);
      // Reverses OrientOfRoll for the right angles only: a roll of 120 became code 2 and returns
      // as 90. Code 0 becomes -1, which step 6 turns into orientation 0 again.
      static const int32_t kRoll[5] = {-1, 0, 90, 270, 180};
      for (int32_t i = 0; i < faces.lFaceNum; ++i) faces.lRoll[i] = kRoll[codes[i]];
    }
  } else {
    vffJPrintf("Get The image face rect from FD!\n");
    // A detection error is logged but not put into r, so the reset carries on with the faces it
    // was given, possibly none.
    const int32_t d = VFF_FaceDetect(h, pImg, eModel, 16, &faces);
    if (d != 0) vffJPrintf("Face detect Error! res=%d, time=%dms\n", d, Elapsed(t0));
  }
  if (faces.lFaceNum < 0) faces.lFaceNum = 0;
  if (faces.lFaceNum > VFF_MAX_FACES) faces.lFaceNum = VFF_MAX_FACES;
  vffJPrintf("Face detect OK! lFaceNum=%d, time=%dms\n", faces.lFaceNum, Elapsed(t0));
  // Declared ahead of the first goto, because C++ forbids jumping over an initialised variable in
  // the same scope. Later locals therefore have to stay inside their own blocks.
  VSVL_OFFSCREEN makeupFrame{};
  VFS_OFFSCREEN retouchFrame{};
  bool outlineFailed = false;
  if (r != 0) goto end;
  if (pImg) {
    // VFF_FaceDetect compares its next frame with this one, so a still of another size makes the
    // following video call rebuild the tracker.
    h->imgCurrent = *pImg;
    _VFFImg2VFSImg(&retouchFrame, pImg);
    _VFFImg2VFMImg(&makeupFrame, pImg);
  }
  // Step 4: a caller's outline decides the model.
  if (pOutlinePts) {
    // The first entry decides for all faces, and only the low four bits change: 16 points turn
    // 0x10002 into 0x10001. Other counts leave the requested model as it is.
    const int32_t n = pOutlinePts[0].lPointNum;
    if (n == 4) eModel = (eModel & ~0xFu) | 3;
    if (n == 16) eModel = (eModel & ~0xFu) | 1;
    if (n == 95) eModel = eModel & ~0xFu;
  }
  // Step 5: feature-point records laid out by the model.
  for (int i = 0; i < VFF_MAX_FACES; ++i) {
    // All 32 slots are rebuilt whatever the face count, since the layout follows the model. Point
    // arrays obtained from an earlier reset must not be used after this.
    vffReleaseFeaturePoints(mem, &h->pFeaturePoints[i]);
    r = vffAllocFeaturePoints(mem, &h->pFeaturePoints[i], eModel);
    if (r != 0) goto end;
  }
  // Step 6: the face set.
  h->eModel = eModel;
  {
    const int32_t n = faces.lFaceNum;
    // VFF_FaceDetect has already written its new faces into the context, so comparing them with
    // the same set passed back by the caller would find no difference. Its flag carries that
    // change over.
    if (h->bFacesChanged) {
      changed = true;
    } else if (h->lFaceNum != n) {
      changed = true;
    } else {
      // Stills count as changed even with identical rectangles, as the picture itself may differ.
      // In video, unchanged faces let step 8 keep outlines it already has.
      changed = !video;
      for (int32_t i = 0; i < n && !changed; ++i)
        changed = memcmp(&h->rcFace[i], &faces.rcFace[i], sizeof(Rect)) != 0 || h->lRoll[i] != faces.lRoll[i];
    }
    h->lFaceNum = n;
    for (int32_t i = 0; i < n; ++i) {
      h->rcFace[i] = faces.rcFace[i];
      h->lRoll[i] = faces.lRoll[i];
      vffJPrintf("----Face(%d):FaceRect=(%d,%d,%d,%d)\n", i, h->rcFace[i].left, h->rcFace[i].top,
                 h->rcFace[i].right, h->rcFace[i].bottom);
      vffJPrintf("----Face(%d):FaceRoll=%d\n", i, h->lRoll[i]);
      h->lOrient[i] = OrientOfRoll(h->lRoll[i]);
    }
  }
  // Step 7: defaults.
  vffDefaultParam(&h->param);
  // Step 8 sets these flags again for faces without usable points, and steps 9 and 11 read them.
  memset(h->fpFlags, 0, sizeof h->fpFlags);
  h->bVideoOutlineFailed = 0;
  for (int32_t i = 0; i < h->lFaceNum; ++i) h->outlineBack[i].lPointNum = 0;
  // Step 8: outlines.
  {
    const uint32_t model = eModel & 0xF;
    const int32_t n = h->lFaceNum;
    // The joint path handles at most the first two faces in one call. Other models, caller
    // outlines and plain stills go through the per-face loop below.
    if ((video || h->lVideoImageDiff >= 0) && (model == 0 || model == 1) && !pOutlinePts) {
      const int32_t count = model == 0 ? 95 : 16;
      h->outline[0].lPointNum = h->outline[1].lPointNum = count;
      if (video) h->imgPrevious = h->imgCurrent;
      int32_t res = 0;
      t0 = vffJGetCurrentTime();
      // With tracking off or no image, res stays 0 and the points already stored are used.
      if (!h->bVideoOutlineOff && pImg) {
        res = _VFFTrackOutline(h, pImg, h->rcFace, h->lOrient, n < 2 ? n : 2, h->outline, h->outlineBack,
                               video ? 1 : 0);
      }
      const bool found = HasPoint(h->outline[0]) || (n == 2 && HasPoint(h->outline[1]));
      // Asks the next video detection for a new tracker. Three faces trigger it even if the first
      // two outlines are good, and the second outline is consulted only when there are exactly two
      // faces.
      if (res == 8 || n < 1 || n > 2 || !found) {
        vffJPrintf("Face Video Outline Invalid! res=%d, time=%dms\n", res, Elapsed(t0));
        h->bTrackerRecreate = 1;
      }
      if (res != 0) {
        h->bVideoOutlineFailed = 1;
        outlineFailed = true;
        vffJPrintf("Face Video Outline Error! res=%d, time=%dms\n", res, Elapsed(t0));
      } else {
        vffJPrintf("Face Video Outline OK! time=%dms\n", Elapsed(t0));
        for (int32_t i = 0; i < 2 && i < n; ++i) {
          vffJPrintf("----Face(%d) Video Outline Pts=%d\n", i, h->outline[i].lPointNum);
          if (HasPoint(h->outline[i])) {
            VFM_AutoTuneOutlinePts(0, h->outline[i].pt, h->outline[i].lPointNum);
            vffJPrintf("Face(%d) VFM_AutoTuneOutlinePts OK!\n", i);
          } else {
            vffJPrintf("----Face(%d) No Video Outline detected\n", i);
          }
        }
      }
    } else {
      for (int32_t i = 0; i < n; ++i) {
        VffOutline& o = h->outline[i];
        t0 = vffJGetCurrentTime();
        // pOutlinePts needs one entry per face. An entry without points falls through to the
        // model's own method for that face.
        if (pOutlinePts && pOutlinePts[i].lPointNum > 0 && pOutlinePts[i].pPoints) {
          h->outlineBack[i] = o;
          const int32_t c = pOutlinePts[i].lPointNum > VFF_OUTLINE_POINTS ? VFF_OUTLINE_POINTS : pOutlinePts[i].lPointNum;
          memcpy(o.pt, pOutlinePts[i].pPoints, sizeof(Point) * static_cast<size_t>(c));
          o.lPointNum = c;
        } else if (model == 2) {
          // Model 2 works without an outline; the zero count also keeps step 9 from filling the
          // record.
          o.lPointNum = 0;
          VFM_AutoTuneOutlinePts(0, o.pt, 0);
          continue;
        } else if (h->lOrient[i] == 0) {
          vffJPrintf("Face(%d) Outline error! Unsupported Roll!\n", i);
          o.lPointNum = 0;
          h->fpFlags[i] |= VFF_FP_NO_POINTS;
          continue;
        } else if (model == 3) {
          if (changed || o.lPointNum != 4) {
            o.lPointNum = 4;
            const int32_t rect[4] = {h->rcFace[i].left, h->rcFace[i].top, h->rcFace[i].right, h->rcFace[i].bottom};
            // The points are written through the first coordinate, so Point must remain adjacent x
            // and y values. A failure here ends the whole reset, whereas a failed track below
            // costs only that face.
            r = vffFeatureDetect(mem, &makeupFrame, rect, h->lOrient[i], &o.pt[0].x);
            if (r != 0) goto end;
            vffJPrintf("Face(%d) VMFB_FeatureDetect OK! time=%dms\n", i, Elapsed(t0));
          } else {
            vffJPrintf("Face(%d) Outline detect skip and the Outline is OK! time=%dms\n", i, Elapsed(t0));
          }
        } else {
          const int32_t count = model == 0 ? 95 : 16;
          // The count test catches a model switch: 16 stored points do not satisfy a request for
          // 95 even if the face has not moved.
          if (changed || o.lPointNum != count) {
            o.lPointNum = count;
            const int32_t res = _VFFTrackOutline(h, pImg, &h->rcFace[i], &h->lOrient[i], 1, &o, &h->outlineBack[i], 0);
            if (res != 0) {
              // The reset still returns 0; the flag empties this face's record in step 9.
              h->fpFlags[i] |= VFF_FP_NO_POINTS;
              outlineFailed = true;
              vffJPrintf("Face(%d) Outline Error! res=%d, time=%dms\n", i, res, Elapsed(t0));
              continue;
            }
          } else {
            vffJPrintf("Face(%d) Outline detect skip and the Outline is OK! time=%dms\n", i, Elapsed(t0));
          }
        }
        const int32_t tr = VFM_AutoTuneOutlinePts(0, o.pt, o.lPointNum);
        if (tr != 0) vffJPrintf("Error: %s=%d!!!\n", "VFM_AutoTuneOutlinePts", tr);
        vffJPrintf("Face(%d) VFM_AutoTuneOutlinePts OK!\n", i);
      }
    }
  }
  // Step 9: feature-point records.
  for (int32_t i = 0; i < h->lFaceNum; ++i) {
    VffFeaturePoints& rec = h->pFeaturePoints[i];
    if (h->fpFlags[i] & VFF_FP_NO_POINTS) {
      for (VffPointGroup& g : rec.group) g.lPointNum = 0;
    } else if (h->outline[i].lPointNum > 0) {
      vffFillFeaturePoints(&rec, &h->outline[i]);
    }
  }
  // Step 10: engines.
  {
    const int32_t n = h->lFaceNum;
    h->lFaceNumOut = n;
    uint32_t flags = eModel & kRetouchMethod;
    if (video) flags |= VFS_FLAG_KEEP_EXTRACTOR;
    if (eModel & kAllFaces) flags |= VFS_FLAG_ONE_MASK;
    // Flags are handed over at VFS_Init, so a change means dropping every retouch engine; the code
    // below creates them again on demand. Going from video to stills is enough to cause this.
    if (flags != h->u32RetouchFlags) {
      for (VfsEngine*& e : h->hRetouch) {
        VFS_UnInit(e);
        e = nullptr;
      }
      h->u32RetouchFlags = flags;
    }
    // Kept across resets. A failed creation is only logged and tried again at the next reset.
    if (!h->hSoften2) {
      h->hSoften2 = VEG_SkinSoften_Init(mem);
      if (!h->hSoften2) vffJPrintf("Face(all) VEG_SkinSoften_Init Error!\n");
    }
    VFS_OUTLINE outlines[VFF_MAX_FACES];
    // These entries point into the context's outlines and copy nothing.
    for (int32_t i = 0; i < VFF_MAX_FACES; ++i) outlines[i] = VFS_OUTLINE{h->outline[i].pt, h->outline[i].lPointNum};
    t0 = vffJGetCurrentTime();
    // Slot 0 alone serves all faces here; otherwise each face has the engine of its own index.
    if ((eModel & kAllFaces) || ((eModel & kVideo) && (eModel & kRetouchMethod))) {
      if (!h->hRetouch[0]) VFS_Init(mem, flags, &h->hRetouch[0]);
      VFS_FACEINFO info{h->rcFace, h->lRoll, outlines, n, 0};
      if (h->hRetouch[0] && pImg) VFS_ResetFacesInImage(h->hRetouch[0], &retouchFrame, &info);
      vffJPrintf("Face(all) VFS_ResetFacesInImage OK! time=%dms\n", Elapsed(t0));
    } else if (n == 0 && video) {
      // Engines that exist receive an empty set, so that the frame without faces reaches them too;
      // none is created for it.
      for (VfsEngine* e : h->hRetouch) {
        VFS_FACEINFO none{nullptr, nullptr, nullptr, 0, 0};
        if (e && pImg) VFS_ResetFacesInImage(e, &retouchFrame, &none);
      }
    } else {
      for (int32_t i = 0; i < n; ++i) {
        t0 = vffJGetCurrentTime();
        if (!h->hRetouch[i]) VFS_Init(mem, flags, &h->hRetouch[i]);
        VFS_FACEINFO info{&h->rcFace[i], &h->lRoll[i], &outlines[i], 1, 0};
        if (h->hRetouch[i] && pImg) VFS_ResetFacesInImage(h->hRetouch[i], &retouchFrame, &info);
        vffJPrintf("Face(%d) VFS_ResetFacesInImage OK! time=%dms\n", i, Elapsed(t0));
      }
    }
    // After a failed outline the makeup engines of the current faces are discarded and the loop
    // below starts them anew. With no faces, all 32 slots are emptied.
    if (outlineFailed || n == 0) {
      const int32_t m = n == 0 ? VFF_MAX_FACES : n;
      for (int32_t i = 0; i < m; ++i) {
        VFM_UnInitialEngine(h->hMakeup[i]);
        h->hMakeup[i] = nullptr;
      }
      vffJPrintf("VFM_UnInitialEngine to Reinitialize OK!");
    }
    for (int32_t i = 0; i < n && pImg; ++i) {
      t0 = vffJGetCurrentTime();
      // A face whose engine cannot be created is passed over without failing the reset, so later
      // code must test the handle, as the iris step does.
      if (!h->hMakeup[i] && VFM_InitialEngine(mem, &h->hMakeup[i]) != 0) continue;
      void* e = h->hMakeup[i];
      VFM_SetInputImage(e, &makeupFrame);
      VFM_EnableAdaptiveLipMask(e, (eModel >> 7) & 1);
      if (h->models.pModelData)
        VFM_SetModelData(e, h->models.pModelData, static_cast<int32_t>(h->models.lModelSize));
      // Takes the previous and the current outline together, before the current one becomes the
      // engine's input.
      if (video) VFM_GetParamBy2FramePts(e, h->outlineBack[i].pt, h->outline[i].pt, h->outline[i].lPointNum);
      VFM_SetInputFaceOutline(e, h->outline[i].pt, h->outline[i].lPointNum);
      VffFeaturePoints& rec = h->pFeaturePoints[i];
      // The point counts of groups 6 and 7 choose the lip mode, and the order of the tests
      // matters: seven points in group 6 give 3 even if group 7 holds two. Flagged faces have
      // empty groups, so the mode stays 0 and no key points are set.
      VfmPointList a{rec.group[6].pPoints, rec.group[6].lPointNum}, b{rec.group[7].pPoints, rec.group[7].lPointNum};
      int32_t lipMode = 0;
      if (a.lPointNum == 7) {
        lipMode = 3;
      } else if (b.lPointNum == 2) {
        lipMode = 2;
      } else if (a.lPointNum == 4 && b.lPointNum == 0) {
        lipMode = 1;
      }
      if (lipMode) {
        VFM_SetLipKeyPts(e, &a, &b, lipMode);
        vffJPrintf("Face(%d) VFM_SetLipKeyPts OK! time=%dms\n", i, Elapsed(t0));
      }
    }
    if (h->bIrisInAdvance && n > 0) {
      for (int32_t i = 0; i < n; ++i) {
        if (!h->hMakeup[i]) continue;
        t0 = vffJGetCurrentTime();
        VfmIrisCircle c0{}, c1{};
        VFM_IrisDetect(h->hMakeup[i], &c0, &c1);
        // Both centres come first and the two radii last.
        h->pIris[i] = VffIris{c0.x, c0.y, c1.x, c1.y, c0.r, c1.r};
        vffJPrintf("Face(%d) IrisDetect OK! time=%dms\n", i, Elapsed(t0));
      }
    }
  }
  // Step 11: default statuses.
  for (int32_t i = 0; i < VFF_MAX_FACES && (i < h->lFaceNum || i == 0); ++i) {
    // Slot 0 gets its defaults even when there are no faces; with three faces, slots 0 to 2 are
    // set.
    vffDefaultStatuses(&h->param, i, h->outline[i].lPointNum, h->fpFlags[i]);
    vffJPrintf("Default Parameter Face(%d) OK!\n", i);
  }
  // Comes after the loop so that it has the last word over the defaults for this feature.
  VFF_Set_Status(h->param.eEyeBrow.status, VFF_STATUS_UNSUPPORTED, -1);
end:
  // Failures that jump to end fill the outputs too, with what the context holds then: a failed
  // allocation in step 5 reports the previous face set. The early parameter returns leave them
  // untouched.
  if (pParam) *pParam = h->param;
  if (pFaceInfo) {
    pFaceInfo->lFaceNum = h->lFaceNum;
    memcpy(pFaceInfo->rcFace, h->rcFace, sizeof pFaceInfo->rcFace);
    memcpy(pFaceInfo->lRoll, h->lRoll, sizeof pFaceInfo->lRoll);
    // The records and irises are shared with the context, not copied, so the caller must not free
    // them, and the next reset changes them.
    pFaceInfo->pFeaturePoints = h->pFeaturePoints;
    pFaceInfo->pIris = h->pIris;
  }
  if (r != 0) vffJPrintf("Error: %s=%d!!!\n", "VFF_ResetFaceInImage", r);
  return r;
}

}  // extern "C"
