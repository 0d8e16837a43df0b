// Skin extractor engine: its state behind the handle, creation and release, the
// per-slot release, and the face geometry shared by the still-image and the
// video paths (face region, zoom, cut-out, clamping and matte pasting).
#ifndef FACELIB_SEGMENT_SKINEXTRACT_VMSK_ENGINE_H
#define FACELIB_SEGMENT_SKINEXTRACT_VMSK_ENGINE_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VSE_MAX_FACES = 20,
  VSE_FACE_POINTS = 95,
};

// The engine state; the handle is a pointer to it. Per-slot arrays are separate
// blocks of VSE_MAX_FACES entries.
typedef struct Skiner {
  MMemMgr hMem;
  int32_t bUserMask;        // video: the caller supplies the output buffer
  int32_t bInit;            // video: set after the first frame
  ImgMask* pMskOut;         // pData: the output buffer the engine allocated, or null
  int32_t bAnyValid;        // a matte passed the plausibility check since the last reset
  int32_t* plFaceValid;     // per slot: last matte plausible
  int32_t** pplHist_fore;   // per slot: 32 * 32 * 32 foreground counters
  int32_t** pplHist_bkg;    // per slot: background counters
  int32_t* plTotal_fore;    // per slot
  int32_t* plTotal_bkg;     // per slot
  Rect** pprtFacePre;       // per slot: working-frame rectangle of the last valid frame
  ImgMask** ppMskShowArr;   // per slot: the face mask currently shown
  ImgMask* pMskAllPre;      // whole-frame skin mask of the previous frame
  ImgMask* pMskShowPre;     // smoothed union of the shown masks
  ImgMask* pMskUnionPre;    // union of the previous frame's new masks
  Point ptFeaturePre[VSE_MAX_FACES][VSE_FACE_POINTS];
} Skiner;

// One face as the matting code gets it.
typedef struct FaceRec {
  Rect rtFace;
  int32_t lAngle;
  int32_t lPtsNum;
  Point* pptPoints;  // may be null
} FaceRec;

// Job of the banded nearest-neighbour resize of an 8-bit plane.
typedef struct ResizeGrayJob {
  uint8_t* pDst;
  int32_t lDstPitch;
  int32_t lFirstCol;
  int32_t lFirstRow;
  int32_t lColEnd;
  int32_t lRowEnd;
  const uint8_t* pSrc;
  int32_t lSrcWidth;
  int32_t lSrcHeight;
  int32_t lSrcPitch;
  float fScale;  // source pixels per destination pixel
  int32_t lResult;
} ResizeGrayJob;

int32_t VSE_Create(MMemMgr hMem, void** handle);
void VSE_Release(void* handle);
const ModuleVersion* VSE_GetVersion(void);

// -4003 for a null engine, -4008 for a slot outside 0..19.
int32_t _ReleaseFaceSlot(Skiner* skiner, int32_t slot);
void _ResetSkiner(Skiner* skiner);

int32_t _FaceRegionByRoll(const Rect* rect, int32_t angle, int32_t width, int32_t height,
                          int32_t tolerance, Rect* out);
int32_t _GetFaceZoom(const Rect* region, int32_t faceSize, int32_t angle, float ratio, float* zoom);
// The work image is YUYV for every accepted input code except BGR and 4:4:4.
int32_t _LocZoomFace(MMemMgr hMem, const InteriorImg* img, float zoom, const Rect* region,
                     InteriorImg* work);
int32_t _ClampFaceRec(FaceRec* rec, int32_t width, int32_t height);
// An empty rectangle or matte pastes nothing.
int32_t _PasteMatte(const MyImg* matte, const Rect* rect, ImgMask* mask);
// Masks of different sizes are left alone.
void _UnionMask(const ImgMask* src, ImgMask* dst);
void _SmoothAverMask(ImgMask* pre, ImgMask* cur);
// Job entry for a worker thread; returns the job's result word.
int32_t _ResizeGraySimple_Thread(void* job);

#ifdef __cplusplus
}

namespace vmsk {
// Face size: the width for near-upright and upside-down rolls, else the height.
inline int32_t FaceSize(const Rect& r, int32_t angle) {
  const bool upright = angle <= 45 || (angle >= 135 && angle <= 225) || angle >= 315;
  return upright ? r.right - r.left : r.bottom - r.top;
}
// Frees the output buffer the engine holds and allocates a width x height one
// (pitch rounded up to 4) that `mask` then describes; -201 when it fails.
int32_t EngineOutputMask(Skiner* s, ImgMask* mask, int32_t width, int32_t height);
// A caller's output buffer fits a frame when it is not empty, keeps the frame's
// aspect by integer division and its pitch covers the width.
bool CallerMaskFits(const ImgMask& mask, int32_t width, int32_t height);
// A caller's frame can be read: a known code, every plane present with a pitch
// that covers its row.
bool FrameReadable(const InteriorImg* img);
// A caller's faces in a copy the extractor can use: rectangles clamped to the
// frame, roll angles brought into 0..359 (-201, -4005, -4010 as the copy gives).
int32_t SafeFaces(MMemMgr mem, const FaceInfo* src, int32_t width, int32_t height, FaceInfo* dst);
// A caller's face with the corners of its rectangle brought within four image
// sides of the image: the matting clamps what it draws to the image anyway, and
// its sums over the corners must not overflow.
FaceRec NearFace(const FaceRec& face, int32_t width, int32_t height);
}  // namespace vmsk
#endif

#endif
