// Block records of the denoiser: a plain block (vsdB), a block with a border on
// each side (vsdBE), a block placed in an image (vsdCB), the mirror fill of the
// border, loading and storing a block's area from and to one image channel, and
// a block loop (vsdCL) that walks an image in block order.
//
// A record owns its buffer when it allocated it (data null at initialisation);
// a record whose data is set before initialisation is a view and keeps its data
// and pitch. The release functions free whatever buffer the record holds, so a
// view is never passed to them (the pyramids skip their band views).
#ifndef FACELIB_DENOISE_VSD_BLOCK_H
#define FACELIB_DENOISE_VSD_BLOCK_H

#include <stdint.h>

#include "mmem.h"
#include "vsd_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vsdB {
  uint8_t* pData;
  uint32_t u32Type;
  int32_t lWidth;
  int32_t lHeight;
  int32_t lPitch;  // samples per buffer row
} vsdB;

typedef struct vsdBE {
  vsdB b;
  int32_t lLeft, lTop, lRight, lBottom;
} vsdBE;

typedef struct vsdCB {
  vsdBE e;
  int32_t x, y;  // image position of buffer column lLeft and row lTop
  int32_t lImgWidth, lImgHeight;
} vsdCB;

typedef struct vsdLT {
  uint8_t* pCol;
  int32_t lColPitch;
  uint8_t* pRow;
  int32_t lRowPitch;
} vsdLT;

typedef struct vsdCL {
  vsdCB cb;
  int32_t lStepX, lStepY;
  Rect inner;
  Rect outer;
  Rect area;
  vsdLT lt;
} vsdCL;

int32_t vsdB_Init_Ex(MMemMgr mem, vsdB* b, uint32_t type, int32_t width, int32_t height);
int32_t vsdB_Init(vsdB* b, uint32_t type, int32_t width, int32_t height);
int32_t vsdB_Create(MMemMgr mem, vsdB* b, uint32_t type, int32_t width, int32_t height);
int32_t vsdBE_Init_Ex(MMemMgr mem, vsdBE* be, uint32_t type, const Rect* edges, int32_t width,
                      int32_t height);
int32_t vsdBE_Init(vsdBE* be, uint32_t type, const Rect* edges, int32_t width, int32_t height);
int32_t vsdBE_Create(MMemMgr mem, vsdBE* be, uint32_t type, const Rect* edges, int32_t width,
                     int32_t height);
int32_t vsdCB_Init_Ex(MMemMgr mem, vsdCB* cb, uint32_t type, const Rect* edges, vsdSize size,
                      int32_t img_width, int32_t img_height);
int32_t vsdCB_Init(vsdCB* cb, uint32_t type, const Rect* edges, vsdSize size, int32_t img_width,
                   int32_t img_height);
int32_t vsdCB_Create(MMemMgr mem, vsdCB* cb, uint32_t type, const Rect* edges, vsdSize size,
                     int32_t img_width, int32_t img_height);
void vsdB_Release(MMemMgr mem, vsdB* b);
void vsdBE_Release(MMemMgr mem, vsdBE* be);
void vsdCB_Release(MMemMgr mem, vsdCB* cb);
void vsdSetRectExt(Rect* r, int32_t v);

void vsdBE_ValidBlock(vsdB* out, const vsdBE* in);
void vsdCB_OffSetValidRect(vsdCB* cb, int32_t x, int32_t y);
void GetValidBlock(vsdCB* out, const vsdCB* in);

// Fills the buffer outside the valid rectangle [l, r) x [t, b) by reflecting
// about the valid area's edge rows and columns without repeating them
// (v2 v1 v0 | v1 v2), reflecting again as often as a wide border needs, so that
// every border sample is written. Only 1-byte samples are filled.
void vsdMirrorFill(uint8_t* data, int32_t width, int32_t height, int32_t pitch, uint32_t type,
                   Rect valid);
void vsdBE_MirrorFill(vsdBE* be);
void vsdCB_AutoMirrorFill(vsdCB* cb, int32_t extra_right, int32_t extra_bottom);

// Image channel: first sample, pitch in samples, element type, step between the
// channel's samples and its offset within a pixel. dir nonzero loads.
void vsdB_UpdateBlock(vsdB* b, uint8_t* img, int32_t img_pitch, uint32_t img_type, uint32_t step,
                      uint32_t offset, int32_t img_x, int32_t img_y, uint32_t dir);
void vsdCB_LoadBlock(vsdCB* cb, uint8_t* img, int32_t img_pitch, uint32_t img_type, uint32_t step,
                     uint32_t offset);
void vsdCB_UpdateValid(vsdCB* cb, uint32_t dir, uint8_t* img, int32_t img_pitch,
                       uint32_t img_type, uint32_t step, uint32_t offset);
void _vsdCB_UpdateBlock(vsdCB* cb, uint32_t dir, uint8_t* img, int32_t img_pitch,
                        uint32_t img_type, uint32_t step, uint32_t offset);

int32_t vsdLoopNext(Point* pos, vsdSize step, Rect area);
void vsdUpdateLoopExt(Rect* edges, int32_t img_width, int32_t img_height, const Rect* block,
                      const Rect* area, const Rect* inner, const Rect* outer);
int32_t vsdCL_Create(MMemMgr mem, vsdCL* cl, const vsdSize* block, const Rect* area,
                     const Rect* inner, const Rect* outer, uint32_t type, int32_t img_width,
                     int32_t img_height);
int32_t vsdCL_LoopNext(vsdCL* cl);
void vsdCL_GetLoopLT(Point* out, const vsdCL* cl);
void vsdCL_GetLoopRB(Point* out, const vsdCL* cl);
void vsdCL_GetLoopValid(vsdCB* out, const vsdCL* cl);
int32_t vsdLT_Create(MMemMgr mem, vsdLT* lt, const vsdCL* cl);
void vsdLT_Release(MMemMgr mem, vsdLT* lt);
void vsdLT_SaveToBlock(vsdCL* cl);
void vsdLT_LoadFromBlockRB(vsdCL* cl);
void vsdCL_UpdateBlockLoop(vsdCL* cl);
void vsdCL_UpdateBlock(vsdCL* cl, uint32_t dir, uint8_t* img, int32_t img_pitch,
                       uint32_t img_type, uint32_t step, uint32_t offset);
void vsdCL_Init(vsdCL* out, const vsdCB* cb, int32_t step_x, int32_t step_y, const Rect* inner,
                const Rect* outer, const Rect* area, const vsdLT* lt);
void vsdCL_Release(MMemMgr mem, vsdCL* cl);

#ifdef __cplusplus
}
#endif

#endif
