// The framework's image services: the conversions of the public descriptor into the
// makeup and retouch records, and the exported routines on interior images.
#ifndef FACELIB_FRAMEWORK_VFF_IMAGE_H
#define FACELIB_FRAMEWORK_VFF_IMAGE_H

#include "vfm_resample.h"
#include "vfm_types.h"
#include "vfs_api.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

// Public code to the makeup library's public code; other codes stay. Returns dst.
VSVL_OFFSCREEN* _VFFImg2VFMImg(VSVL_OFFSCREEN* dst, const VSVL_OFFSCREEN* src);
// Public descriptor to the retouch record (format index, packed or planar shape).
VFS_OFFSCREEN* _VFFImg2VFSImg(VFS_OFFSCREEN* dst, const VSVL_OFFSCREEN* src);
// Rows of plane i that the framework copies for a public code (0: no such plane);
// false for a code the framework does not accept.
int vffPlaneRows(uint32_t code, int32_t height, int plane, int32_t* rows);
// The entry points' check of a caller's frame before anything reads or writes it:
// VFF_ERR_PARAM for sides outside 1..16384, a missing plane or a pitch below its row
// bytes; 0 otherwise (a code without a layout is left to the caller's format rule).
int32_t vffCheckFrame(const VSVL_OFFSCREEN* img);

// The makeup library's routines under the framework's prefix.
uint32_t vffImgGetPixel(const InteriorImg* img, int32_t x, int32_t y);
int32_t vffImgGetY(const InteriorImg* img, int32_t x, int32_t y);
uint32_t vffImgGetPixel_YUYV(const InteriorImg* img, int32_t x, int32_t y);
void vffImgSetPixel_YUYV(InteriorImg* img, int32_t x, int32_t y, uint32_t pixel);
int32_t vffImgOffset_YUYV(InteriorImg* img, int32_t x, int32_t y);
void vffImgSetPixel(InteriorImg* img, int32_t x, int32_t y, uint32_t pixel);
void vffImgRect(Rect* out, int32_t width, int32_t height);
void vffDrawRectInImage(InteriorImg* img, const Rect* rect, uint32_t colour, int32_t halfWidth);
void vffDrawPointInImage(InteriorImg* img, const Point* centre, uint32_t colour, int32_t radius);
int32_t vffDrawLineInImage(InteriorImg* img, const Point* p0, const Point* p1, uint32_t colour, int32_t halfWidth);
void vffImgGetValidRect(Rect* out, const InteriorImg* img, uint32_t background);
void vffGrayResize(const uint8_t* src, int32_t srcPitch, int32_t srcW, int32_t srcH, uint8_t* dst, int32_t dstPitch,
                   int32_t dstW, int32_t dstH, int32_t mode);
int32_t vffImgCpyEx(const InteriorImg* src, int32_t srcX, int32_t srcY, InteriorImg* dst, int32_t dstX, int32_t dstY,
                    int32_t width, int32_t height);
int32_t vffImgCpy(const InteriorImg* src, InteriorImg* dst);
void vffImgRelease(MMemMgr hMem, InteriorImg* img);

// The framework's own routines.
int32_t vffImgCreate(MMemMgr hMem, InteriorImg* img, uint32_t code, int32_t width, int32_t height);
int32_t vffImgSet(InteriorImg* img, uint32_t value);
int32_t vffImgOffset(InteriorImg* img, int32_t x, int32_t y);
void vffImgResize(const InteriorImg* src, InteriorImg* dst, int32_t mode);
void vffDrawEllipseInImage(InteriorImg* img, const VfmEllipse* ellipse, uint32_t colour);

#ifdef __cplusplus
}
#endif

#endif
