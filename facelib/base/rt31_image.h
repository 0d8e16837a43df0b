// Interior image record of the common imaging layer, its pixel-format codes and
// the routines that create, release, copy, offset and read or write pixels.
#ifndef FACELIB_BASE_RT31_IMAGE_H
#define FACELIB_BASE_RT31_IMAGE_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Interior pixel-format codes. Bits 0-3 component count, 4-7 bytes per sample,
// 20-23 component order, 24-27 layout variant, 28 planar, 29-31 chroma subsampling.
enum {
  RT31_FMT_YUV = 0x00000013,
  RT31_FMT_3BYTE_2 = 0x00200013,
  RT31_FMT_RGB = 0x00400013,
  RT31_FMT_BGR = 0x00500013,
  RT31_FMT_3BYTE_6 = 0x00600013,
  RT31_FMT_RGB565 = 0x01400013,
  RT31_FMT_YUYV = 0x20000013,
  RT31_FMT_UYVY = 0x21000013,
  RT31_FMT_Y8U4V4 = 0x22000013,
  RT31_FMT_YYUV = 0x23000013,
  RT31_FMT_Y1VY0U = 0x24000013,
  RT31_FMT_Y = 0x10000011,
  RT31_FMT_YUV444PLANAR = 0x10000013,
  RT31_FMT_YUV444PLANAR_ALT = 0x10200013,  // read like YUV444Planar
  RT31_FMT_YUV422PLANAR = 0x30000013,
  RT31_FMT_YUV422LP = 0x35000013,
  RT31_FMT_YUV420PLANAR = 0x50000013,
  RT31_FMT_YUV420LP = 0x51000013,
  RT31_FMT_YUV420VU = 0x52800013,
};

// Pitches count samples. Packed codes and the gray code are reached through
// lPitch (pi32Pitch[0]) and pData; planar codes through the plane form, or through
// lPitch and pData while ppu8Plane[0] is null (the single-buffer form that
// RT31ImgCreate makes).
typedef struct __tag_RT31_OFFSCREEN {
  int32_t lWidth;
  int32_t lHeight;
  uint32_t u32Format;
  union {
    int32_t pi32Pitch[4];
    int32_t lPitch;
  };
  uint8_t* ppu8Plane[4];
  uint8_t* pData;
} RT31_OFFSCREEN;

int32_t RT31ImgCreate(MMemMgr hMemMgr, RT31_OFFSCREEN* pImg, uint32_t u32Format, int32_t lWidth,
                      int32_t lHeight);
void RT31ImgRelease(MMemMgr hMemMgr, RT31_OFFSCREEN* pImg);
int32_t RT31ImgChunky2Plannar(RT31_OFFSCREEN* pImg);
int32_t RT31ImgCpy(const RT31_OFFSCREEN* pSrc, RT31_OFFSCREEN* pDst);
int32_t RT31ImgOffset(RT31_OFFSCREEN* pImg, int32_t x, int32_t y);
// Pixel value: (c0 << 16) | (c1 << 8) | c2 in the order of the layout name.
uint32_t RT31ImgGetPixel(const RT31_OFFSCREEN* pImg, int32_t x, int32_t y);
void RT31ImgSetPixel(RT31_OFFSCREEN* pImg, int32_t x, int32_t y, uint32_t value);
int32_t RT31ImgGetY(const RT31_OFFSCREEN* pImg, int32_t x, int32_t y);
int32_t RT31ImgAlign(uint32_t u32Format, int32_t value);
// dst = (src + lOffset) * lGain / 256 over a block; pitches in samples.
int32_t RT31ImgTune(const void* pSrc, int32_t lSrcPitch, uint32_t srcType, void* pDst,
                    int32_t lDstPitch, uint32_t dstType, int32_t lWidth, int32_t lHeight,
                    int32_t lOffset, int32_t lGain);

#ifdef __cplusplus
}
#endif

#endif
