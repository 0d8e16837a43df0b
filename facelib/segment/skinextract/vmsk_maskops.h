// Operations on masks, rectangles, blocks and face records between the larger
// steps of the skin extractor.
#ifndef FACELIB_SEGMENT_SKINEXTRACT_VMSK_MASKOPS_H
#define FACELIB_SEGMENT_SKINEXTRACT_VMSK_MASKOPS_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t vfvideomskd_Thres_Msk(ImgMask* msk, int32_t threshold);
// Pixel-wise maximum of the non-zero source pixels into dst; each mask is
// stepped by its own pitch.
int32_t vfvideomskd_UnionMask(const ImgMask* src, ImgMask* dst);
int32_t vfvideomskd_GetMskArear(const MyImg* img, int32_t value);
// rect = (min x, min y, max x, max y), inclusive; (0, 0, 0, 0) when nothing matches.
int32_t vfvideomskd_MskBound(const ImgMask* msk, int32_t value, Rect* rect);
// Copy of a with the pixels that are 255 in both a and b cleared; null for
// images of different sizes.
MyImg* vfvideomskd_MskAbstract(MMemMgr hMem, const MyImg* a, const MyImg* b);

int32_t vfvideomskd_TransformRect(const Rect* in, Rect* out, int32_t width, int32_t height,
                                  int32_t x0, int32_t y0, int32_t scale);

int32_t vfvideomskd_UpdateBlock(InteriorImg* img, ImgBlock* block, int32_t channel, int32_t toBlock);
int32_t vfvideomskd_BlockZoomOut_Simple(const ImgBlock* src, ImgBlock* dst);

int32_t vfvideomskd_FaceinfoAdjust(FaceInfo* info, int32_t width, int32_t height);
int32_t vfvideomskd_FaceinfoResize(MMemMgr hMem, float sx, float sy, const FaceInfo* src,
                                   FaceInfo* dst);

#ifdef __cplusplus
}
#endif

#endif
