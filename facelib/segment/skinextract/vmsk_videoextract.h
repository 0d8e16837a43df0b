// Video skin extraction: the face mask of one preview frame, following the
// faces from frame to frame in the engine's face slots.
#ifndef FACELIB_SEGMENT_SKINEXTRACT_VMSK_VIDEOEXTRACT_H
#define FACELIB_SEGMENT_SKINEXTRACT_VMSK_VIDEOEXTRACT_H

#include "vmsk_engine.h"
#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Job of a worker thread: faces first..last into their masks.
typedef struct DealFaceJob {
  MMemMgr hMem;
  Skiner* pSkiner;
  const FaceInfo* pFaceInfo;
  ImgMask** ppMasks;
  const InteriorImg* pImg;
  int32_t lFirst;
  int32_t lLast;
  int32_t lResult;
} DealFaceJob;

// mask: a caller buffer (decided at the first frame, checked on every frame)
// or pData null for one the engine allocates per frame.
int32_t VSE_Video_SkinExtract(void* handle, const InteriorImg* img, const FaceInfo* faceInfo,
                              ImgMask* mask);
int32_t _DealOneFace_video(MMemMgr hMem, Skiner* skiner, const FaceInfo* faceInfo,
                           const InteriorImg* img, int32_t first, int32_t last, ImgMask** masks);
int32_t _DealFace_Thread(void* job);

#ifdef __cplusplus
}
#endif

#endif
