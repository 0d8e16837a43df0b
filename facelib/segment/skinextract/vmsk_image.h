// Life cycle, copies and views of the video-mask records, and the mask records
// with a rectangle.
#ifndef FACELIB_SEGMENT_SKINEXTRACT_VMSK_IMAGE_H
#define FACELIB_SEGMENT_SKINEXTRACT_VMSK_IMAGE_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Format-coded images.
int32_t vfvideomskd_ImgCreate(MMemMgr mem, InteriorImg* img, uint32_t format, int32_t width,
                              int32_t height);
void vfvideomskd_ImgRelease(MMemMgr mem, InteriorImg* img);
// -4004 for different codes, -4002 for different sizes.
int32_t vfvideomskd_ImgCpy(const InteriorImg* src, InteriorImg* dst);

// Simple images.
MyImg* vfvideomskd_CreateImg(MMemMgr mem, int32_t width, int32_t height, int32_t bits,
                             int32_t channels);
void vfvideomskd_ReleaseImg(MMemMgr mem, MyImg** img);
MyImg* vfvideomskd_CopyImg(MMemMgr mem, const MyImg* src);
int32_t vfvideomskd_CopyImg2(MMemMgr mem, MyImg* dst, const MyImg* src);

// Masks and blocks.
int32_t vfvideomskd_MskCreate(MMemMgr mem, ImgMask* msk, int32_t width, int32_t height);
void vfvideomskd_MskRelease(MMemMgr mem, ImgMask* msk);
int32_t vfvideomskd_MskCpy(MMemMgr mem, const ImgMask* src, ImgMask* dst);
int32_t vfvideomskd_BlockCreate(MMemMgr mem, ImgBlock* block, const Rect* rect);
void vfvideomskd_BlockRelease(MMemMgr mem, ImgBlock* block);

// Face records.
int32_t vfvideomskd_FaceinfoCpy(MMemMgr mem, const FaceInfo* src, FaceInfo* dst);
void vfvideomskd_FaceinfoRelease(MMemMgr mem, FaceInfo* info);

// Views: no allocation; a null input gives an all-zero output.
MyImg* vfvideomskd_MaskToMyImg(MyImg* out, const ImgMask* in);
MyImg* vfvideomskd_MyMaskToMyImg(MyImg* out, const ImgMask* in);
ImgMask* vfvideomskd_MyImgToMyMask(ImgMask* out, const MyImg* in);
void vfvideomskd_TranToMyMask(ImgMask* out, const MyImg* in);
ImgMask* vfvideomskd_MyImgToMask(ImgMask* out, const MyImg* in);

// Plane 0 copies between a simple image and a format-coded image.
int32_t vfvideomskd_RAWImg2VSE(const MyImg* raw, InteriorImg* img);
int32_t vfvideomskd_VSE2RAWImg(const InteriorImg* img, MyImg* raw);

// Byte and packed 32-bit images; nothing happens for different sizes.
void vfvideomskd_U1to_I32(const MyImg* src8, MyImg* dst32);
void U1to_I32_Thres(const MyImg* src8, MyImg* dst32, uint8_t threshold);
void vfvideomskd_I32to_U1(const MyImg* src32, MyImg* dst8);

// Mask records with rectangle.
typedef struct MaskCentre {
  int32_t lRow;
  int32_t lCol;
} MaskCentre;
// -4002 for a size <= 0 or a record whose pData is already set (nothing allocated).
int32_t vfvideomskd_MaskCreate(MMemMgr mem, ImgMask* mask, int32_t width, int32_t height);
int32_t vfvideomskd_MaskCpy(const ImgMask* src, ImgMask* dst);
void vfvideomskd_MaskSet(ImgMask* mask, uint8_t value);
void vfvideomskd_MaskRelease(MMemMgr mem, ImgMask* mask);
// (0, 0) for a null mask or no pixel at or above the threshold.
MaskCentre vfvideomskd_MaskCenter(const ImgMask* mask, uint8_t threshold);
int32_t vfvideomskd_MaskOffset(MMemMgr mem, ImgMask* mask, int32_t dx, int32_t dy);
// (0, 0, 0, 0) for a null mask or an rcMask of another size than the mask.
Rect vfvideomskd_MaskValidRect(const ImgMask* mask, uint8_t value);

#ifdef __cplusplus
}
#endif

#endif
