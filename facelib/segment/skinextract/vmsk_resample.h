// Resampling, cropping and format conversion of video-mask images, and the
// bilinear resizers of simple images.
#ifndef FACELIB_SEGMENT_SKINEXTRACT_VMSK_RESAMPLE_H
#define FACELIB_SEGMENT_SKINEXTRACT_VMSK_RESAMPLE_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t vfvideomskd_ImgZoomOut_Simple(MMemMgr hMem, const InteriorImg* src, InteriorImg* dst);
int32_t vfvideomskd_ImgZoomOut_SimpleIntegr(MMemMgr hMem, const InteriorImg* src, InteriorImg* dst,
                                            int32_t stepX, int32_t stepY);
// -4002 for a source below 2 x 2 pixels.
int32_t vfvideomskd_ImgZoomOut(const InteriorImg* src, InteriorImg* dst);
// The rectangle is clipped to the image.
int32_t vfvideomskd_ImgLocRect(MMemMgr hMem, const InteriorImg* src, const Rect* rect,
                               InteriorImg* dst);
int32_t vfvideomskd_ImgLocZoom(MMemMgr hMem, const InteriorImg* src, float zoom, const Rect* rect,
                               InteriorImg* dst);
int32_t vfvideomskd_ImgTrans(const InteriorImg* src, InteriorImg* dst);
int32_t vfvideomskd_ImgDownSapling(MMemMgr hMem, int32_t k, const InteriorImg* src,
                                   InteriorImg* dst);
int32_t _ZoomOut_BGR_Simple(const InteriorImg* src, InteriorImg* dst);
int32_t _ZoomOut_YUYV_Simple(const InteriorImg* src, InteriorImg* dst);

void vfvideomskd_Resize_grey(const MyImg* src, MyImg* dst);
void vfvideomskd_Resize_BGR(const MyImg* src, MyImg* dst);
void vfvideomskd_Resize_BGR2(const MyImg* src, MyImg* dst);

#ifdef __cplusplus
}
#endif

#endif
