// Interior images of the makeup library: creation, plane geometry, views, copies,
// fills, pixel access per layout, and rectangle arithmetic.
#ifndef FACELIB_MAKEUP_BASE_VFM_IMAGE_H
#define FACELIB_MAKEUP_BASE_VFM_IMAGE_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Gives VFM_OK, VFM_ERR_FORMAT for a packed layout it does not know, or VFM_ERR_NOMEM.
int32_t vfmImgCreate(MMemMgr hMem, InteriorImg* img, uint32_t format, int32_t width, int32_t height);
// Needs the hMem that was used at creation; a null record or one without a block is accepted.
void vfmImgRelease(MMemMgr hMem, InteriorImg* img);
// Only the low byte of value is used, and row padding is filled as well.
int32_t vfmImgSet(InteriorImg* img, uint32_t value);
int32_t vfmImgCpy(const InteriorImg* src, InteriorImg* dst);
// Both images need the same format code, and even corners and sizes keep subsampled chroma with
// its pixels.
int32_t vfmImgCpyEx(const InteriorImg* src, int32_t srcX, int32_t srcY, InteriorImg* dst, int32_t dstX,
                    int32_t dstY, int32_t width, int32_t height);
// Changes img itself, so work on a copy of the record when the original must still be released.
int32_t vfmImgOffset(InteriorImg* img, int32_t x, int32_t y);
int32_t vfmImgOffset_YUYV(InteriorImg* img, int32_t x, int32_t y);

// Pixel access: coordinates must lie inside the image (not checked).
uint32_t vfmImgGetPixel(const InteriorImg* img, int32_t x, int32_t y);
void vfmImgSetPixel(InteriorImg* img, int32_t x, int32_t y, uint32_t pixel);
uint32_t vfmImgGetPixel_YUYV(const InteriorImg* img, int32_t x, int32_t y);
void vfmImgSetPixel_YUYV(InteriorImg* img, int32_t x, int32_t y, uint32_t pixel);
int32_t vfmImgGetY(const InteriorImg* img, int32_t x, int32_t y);

void vfmImgRect(Rect* out, int32_t width, int32_t height);
// Reads VFM_IMG_BGR images only; right and bottom are exclusive.
void vfmImgGetValidRect(Rect* out, const InteriorImg* img, uint32_t background);

void vfmRectSet(Rect* r, int32_t left, int32_t top, int32_t right, int32_t bottom);
void vfmRectTrim(Rect* out, const Rect* in, int32_t left, int32_t top, int32_t right, int32_t bottom);
void vfmRectUnion(Rect* out, const Rect* a, const Rect* b);
void vfmRectIntersect(Rect* out, const Rect* a, const Rect* b);

#ifdef __cplusplus
}
#endif

#endif
