// Per-layout kernels of the colour-by-mask blend (tint modes), the masked smoothing of
// YUYV frames, the three-point affine warp of a mask, and the key-point equality test.
#ifndef FACELIB_MAKEUP_BASE_VFM_KERNELS_H
#define FACELIB_MAKEUP_BASE_VFM_KERNELS_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// colour: packed Y<<16 | U<<8 | V; intensity in 1/256; mode bits 0 (adapt the
// intensity to the mean luma), 1 (weight by luma), 2 (shift the luma).
void vfmImgColorByMask_YUYV_Arm(InteriorImg* img, const AreaMask* mask, uint32_t colour, int32_t intensity,
                                int32_t mode);
void vfmImgColorByMask_Y1VY0U_Arm(InteriorImg* img, const AreaMask* mask, uint32_t colour, int32_t intensity,
                                  int32_t mode);
void vfmImgColorByMask_YUV422_Arm(InteriorImg* img, const AreaMask* mask, uint32_t colour, int32_t intensity,
                                  int32_t mode);
void vfmImgColorByMask_YUV422LP_Arm(InteriorImg* img, const AreaMask* mask, uint32_t colour, int32_t intensity,
                                    int32_t mode);
void vfmImgColorByMask_YUV420_Arm(InteriorImg* img, const AreaMask* mask, uint32_t colour, int32_t intensity,
                                  int32_t mode);
void vfmImgColorByMask_YUV420LP_Arm(InteriorImg* img, const AreaMask* mask, uint32_t colour, int32_t intensity,
                                    int32_t mode);
void vfmImgColorByMask_YUV420_VUVU_Arm(InteriorImg* img, const AreaMask* mask, uint32_t colour, int32_t intensity,
                                       int32_t mode);

// Statistics passes: weight W (returned) and weighted luma sum over the mask values
// above 1. The packed forms read luma at every second byte.
int64_t ImgColorByMask_YUYV_Arm_1(const uint8_t* mask, int32_t maskPitch, const uint8_t* luma, int32_t pitch,
                                  int32_t width, int32_t height, int64_t* sum);
int64_t ImgColorByMask_Y1VY0U_Arm_1(const uint8_t* mask, int32_t maskPitch, const uint8_t* luma, int32_t pitch,
                                    int32_t width, int32_t height, int64_t* sum);
int64_t ImgColorByMask_YUV422_Arm_1(const uint8_t* mask, int32_t maskPitch, const uint8_t* luma, int32_t pitch,
                                    int32_t width, int32_t height, int64_t* sum);
int64_t ImgColorByMask_YUV422LP_Arm_1(const uint8_t* mask, int32_t maskPitch, const uint8_t* luma, int32_t pitch,
                                      int32_t width, int32_t height, int64_t* sum);
int64_t ImgColorByMask_YUV420_Arm_1(const uint8_t* mask, int32_t maskPitch, const uint8_t* luma, int32_t pitch,
                                    int32_t width, int32_t height, int64_t* sum);
int64_t ImgColorByMask_YUV420LP_Arm_1(const uint8_t* mask, int32_t maskPitch, const uint8_t* luma, int32_t pitch,
                                      int32_t width, int32_t height, int64_t* sum);
int64_t ImgColorByMask_YUV420_VUVU_Arm_1(const uint8_t* mask, int32_t maskPitch, const uint8_t* luma, int32_t pitch,
                                         int32_t width, int32_t height, int64_t* sum);

// Paint passes over a region already clipped to the frame. The packed forms take the
// region's first luma byte (rows on 4-byte boundaries); the planar forms the frame
// and the region's top and left (even).
void ImgColorByMask_YUYV_Arm_2(const uint8_t* mask, int32_t maskPitch, uint8_t* luma, int32_t pitch, int32_t width,
                               int32_t height, uint32_t colour, int32_t mode, int32_t intensity, int32_t meanY);
void ImgColorByMask_Y1VY0U_Arm_2(const uint8_t* mask, int32_t maskPitch, uint8_t* luma, int32_t pitch,
                                 int32_t width, int32_t height, uint32_t colour, int32_t mode, int32_t intensity,
                                 int32_t meanY);
void ImgColorByMask_YUV422_Arm_2(const uint8_t* mask, int32_t maskPitch, InteriorImg* img, int32_t top, int32_t left,
                                 int32_t width, int32_t height, uint32_t colour, int32_t mode, int32_t intensity,
                                 int32_t meanY);
void ImgColorByMask_YUV422LP_Arm_2(const uint8_t* mask, int32_t maskPitch, InteriorImg* img, int32_t top,
                                   int32_t left, int32_t width, int32_t height, uint32_t colour, int32_t mode,
                                   int32_t intensity, int32_t meanY);
void ImgColorByMask_YUV420_Arm_2(const uint8_t* mask, int32_t maskPitch, InteriorImg* img, int32_t top, int32_t left,
                                 int32_t width, int32_t height, uint32_t colour, int32_t mode, int32_t intensity,
                                 int32_t meanY);
void ImgColorByMask_YUV420LP_Arm_2(const uint8_t* mask, int32_t maskPitch, InteriorImg* img, int32_t top,
                                   int32_t left, int32_t width, int32_t height, uint32_t colour, int32_t mode,
                                   int32_t intensity, int32_t meanY);
void ImgColorByMask_YUV420_VUVU_Arm_2(const uint8_t* mask, int32_t maskPitch, InteriorImg* img, int32_t top,
                                      int32_t left, int32_t width, int32_t height, uint32_t colour, int32_t mode,
                                      int32_t intensity, int32_t meanY);

int32_t vfmImgSmoothByMask_YUYV_Arm(MMemMgr unused, InteriorImg* img, const AreaMask* mask, int32_t radius,
                                    int32_t intensity);
// Warps the source mask into the destination rectangle by the affine map of the two
// point triples; collinear destination points paint nothing.
void vfmDeformByThreePts_Arm(const AreaMask* src, const Point* srcPts, const Point* dstPts, AreaMask* dst,
                             VfmTestFunc combine);
int32_t vfmIsSameFeaturePts(const Point* a, const Point* b, int32_t count);

#ifdef __cplusplus
}
#endif

#endif
