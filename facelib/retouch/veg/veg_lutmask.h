// Whole-frame skin mask of the preview soften engine: the frame reduced to the
// mask size, converted to YUYV and looked up in the skin-colour table, averaged
// with the previous frame's mask and box-smoothed.
#ifndef FACELIB_RETOUCH_VEG_VEG_LUTMASK_H
#define FACELIB_RETOUCH_VEG_VEG_LUTMASK_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_types.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

// Interior codes of this layer.
enum {
  VEG_MSK_BGR = 16,
  VEG_MSK_RGB = 32,
  VEG_MSK_YUYV = 33,
  VEG_MSK_NV21 = 48,
  VEG_MSK_NV12 = 49,
  VEG_MSK_I420 = 50,
};

// Results of this layer.
enum {
  VEG_MSK_OK = 0,
  VEG_MSK_FAILED = 1,
  VEG_MSK_BAD_ARG = 2,
  VEG_MSK_NO_MEMORY = 4,
};

// A mask plane of this layer.
typedef struct {
  uint8_t* pData;
  int32_t lPitch;
  int32_t lWidth;
  int32_t lHeight;
} VegMaskPlane;

typedef struct {
  MMemMgr hMemMgr;
  VegMaskPlane* pPrevMask;  // null until the first frame
  int32_t bNewSequence;
} VseLutState;

typedef struct {
  MMemMgr hMemMgr;
  VseLutState* pLut;
} SoftenMaskHandle;

typedef struct {
  const Rect* pRects;
  int32_t lCount;
} VegFaceList;

SoftenMaskHandle* velmora_skinsoften_msk_init(MMemMgr mem, int32_t width, int32_t height);
int32_t velmora_skinsoften_msk_uninit(SoftenMaskHandle* handle);
int32_t velmora_skinsoften_msk_process_all_img(SoftenMaskHandle* handle, const VSVL_OFFSCREEN* image, VegMaskPlane* mask,
                                               int32_t frame);

int32_t VSE_Create_LoopupTable(MMemMgr mem, VseLutState** state);
void VSE_Release_LoopupTable(VseLutState* state);
void resetToFirstFrame(VseLutState* state);
int32_t VSE_Video_AllSkinExtract_LoopupTable(VseLutState* state, const VSVL_OFFSCREEN* image, VegMaskPlane* mask,
                                             const VegFaceList* faces);
int32_t VSE_Image_AllSkinExtract_LoopupTable(VseLutState* state, const VSVL_OFFSCREEN* image, VegMaskPlane* mask,
                                             const VegFaceList* faces);
int32_t lutSkinYUYV(const VSVL_OFFSCREEN* yuyv, VegMaskPlane* mask, const Rect* rect);
int32_t _ZoomOut_I420_Simple(const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst);
int32_t _I420ImgToYUYV(const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst);
void freeTempImg(MMemMgr mem, VSVL_OFFSCREEN* img);
// Feathers the mask outside the rectangle over at most 64 pixels a side; min(height - bottom, 64).
int32_t smoothMskEdge(VegMaskPlane* mask, int32_t left, int32_t top, int32_t right, int32_t bottom);

#ifdef __cplusplus
}
#endif

#endif
