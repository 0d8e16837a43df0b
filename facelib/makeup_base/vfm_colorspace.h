// Packed-pixel conversions between RGB or BGR and HSV or HSI, and the red-ratio hue
// of YUV pixels and images.
#ifndef FACELIB_MAKEUP_BASE_VFM_COLORSPACE_H
#define FACELIB_MAKEUP_BASE_VFM_COLORSPACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Words 0..255: 255 x 4096 / v; 256..511: 4096 x 256 / (6 d); 512..529: hue sector rows.
extern const int32_t g_vfmHsvTable[530];

uint32_t vfmRGB2HSV(uint32_t rgb);
uint32_t vfmBGR2HSV(uint32_t bgr);
uint32_t vfmHSV2RGB(uint32_t hsv);
uint32_t vfmHSV2BGR(uint32_t hsv);
uint32_t vfmRGB2HSI(uint32_t rgb);
uint32_t vfmBGR2HSI(uint32_t bgr);
uint32_t vfmHSI2RGB(uint32_t hsi);
int32_t vfmYUV2Hue(int32_t y, int32_t u, int32_t v);
void vfmYUYVIMG2Hue(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmY1VY0UIMG2Hue(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);
void vfmYUVIMG2Hue(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);

#ifdef __cplusplus
}
#endif

#endif
