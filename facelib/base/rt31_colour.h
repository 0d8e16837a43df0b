// Colour conversion of the common imaging layer: single-value YUV/RGB/HSL/HSV
// conversions, image converters between the interior layouts and BGR, hue ratio
// planes, and the format-pair dispatcher RT31ImgFmtTrans. Integer Q15 arithmetic.
//
// Packed layouts are passed as first-sample pointer and pitch in bytes; planar and
// semi-planar layouts as the plane pointer array and the pitch array of a record.
#ifndef FACELIB_BASE_RT31_COLOUR_H
#define FACELIB_BASE_RT31_COLOUR_H

#include <stdint.h>

#include "rt31_image.h"

#ifdef __cplusplus
extern "C" {
#endif

// YUV values are (Y << 16) | (U << 8) | V, RGB values (R << 16) | (G << 8) | B.
void RT31YUV2RGB(uint32_t yuv, uint32_t* pRgb);
void RT31RGB2YUV(uint32_t rgb, uint32_t* pYuv);
void RT31RGB2Y(int32_t R, int32_t G, int32_t B, uint8_t* pY);
void RT31YUV2Hue(int32_t Y, int32_t U, int32_t V, uint8_t* pOut);
void RT31YUV2HSL(uint32_t yuv, uint32_t* pHsl);  // H (degrees) << 16 | S << 8 | L
void RT31YUV2HSV(uint32_t yuv, uint32_t* pHsv);  // H (degrees) << 16 | S << 8 | V
void RT31HSL2YUV(uint32_t hsl, uint32_t* pYuv);  // H 0..255 (255 = 360 degrees)
void RT31HSV2YUV(uint32_t hsv, uint32_t* pYuv);  // H in degrees in bits 16..31

typedef uint8_t* const* RT31Planes;
typedef const int32_t* RT31Pitches;

// From BGR.
void RT31BGRIMG2YUV(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                    int32_t lWidth, int32_t lHeight);
void RT31BGRIMG2Y(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                  int32_t lWidth, int32_t lHeight);
void RT31BGRIMG2YUV444Planar(const uint8_t* pSrc, int32_t lSrcPitch, RT31Planes ppDst,
                             RT31Pitches pDstPitch, int32_t lWidth, int32_t lHeight);
void RT31BGRIMG2YUYV(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                     int32_t lWidth, int32_t lHeight);
void RT31BGRIMG2UYVY(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                     int32_t lWidth, int32_t lHeight);
void RT31BGRIMG2YYUV(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                     int32_t lWidth, int32_t lHeight);
void RT31BGRIMG2Y1VY0U(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                       int32_t lWidth, int32_t lHeight);
void RT31BGRIMG2YUV422LP(const uint8_t* pSrc, int32_t lSrcPitch, RT31Planes ppDst,
                         RT31Pitches pDstPitch, int32_t lWidth, int32_t lHeight);
void RT31BGRIMG2YUV422Planar(const uint8_t* pSrc, int32_t lSrcPitch, RT31Planes ppDst,
                             RT31Pitches pDstPitch, int32_t lWidth, int32_t lHeight);
void RT31BGRIMG2Y8U4V4(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                       int32_t lWidth, int32_t lHeight);
void RT31BGRIMG2YUV420LP(const uint8_t* pSrc, int32_t lSrcPitch, RT31Planes ppDst,
                         RT31Pitches pDstPitch, int32_t lWidth, int32_t lHeight);
void RT31BGRIMG2YUV420VU(const uint8_t* pSrc, int32_t lSrcPitch, RT31Planes ppDst,
                         RT31Pitches pDstPitch, int32_t lWidth, int32_t lHeight);
void RT31BGRIMG2YUV420Planar(const uint8_t* pSrc, int32_t lSrcPitch, RT31Planes ppDst,
                             RT31Pitches pDstPitch, int32_t lWidth, int32_t lHeight);
void RT31BGRIMG2RGB(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                    int32_t lWidth, int32_t lHeight);
void RT31BGRIMG2RGB565(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                       int32_t lWidth, int32_t lHeight);

// To BGR.
void RT31YUVIMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                    int32_t lWidth, int32_t lHeight);
void RT31YUV444PlanarIMG2BGR(RT31Planes ppSrc, RT31Pitches pSrcPitch, uint8_t* pDst,
                             int32_t lDstPitch, int32_t lWidth, int32_t lHeight);
// The packed 4:2:2 converters walk from the last pair of the last row backwards,
// so they may write a BGR image over their own source (BGR pitch >= source pitch).
void RT31YUYVIMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                     int32_t lWidth, int32_t lHeight);
void RT31UYVYIMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                     int32_t lWidth, int32_t lHeight);
void RT31YYUVIMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                     int32_t lWidth, int32_t lHeight);
void RT31Y1VY0UIMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                       int32_t lWidth, int32_t lHeight);
void RT31YUV422LPIMG2BGR(RT31Planes ppSrc, RT31Pitches pSrcPitch, uint8_t* pDst,
                         int32_t lDstPitch, int32_t lWidth, int32_t lHeight);
void RT31YUV422PlanarIMG2BGR(RT31Planes ppSrc, RT31Pitches pSrcPitch, uint8_t* pDst,
                             int32_t lDstPitch, int32_t lWidth, int32_t lHeight);
void RT31Y8U4V4IMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                       int32_t lWidth, int32_t lHeight);
void RT31YUV420LPIMG2BGR(RT31Planes ppSrc, RT31Pitches pSrcPitch, uint8_t* pDst,
                         int32_t lDstPitch, int32_t lWidth, int32_t lHeight);
void RT31YUV420VUIMG2BGR(RT31Planes ppSrc, RT31Pitches pSrcPitch, uint8_t* pDst,
                         int32_t lDstPitch, int32_t lWidth, int32_t lHeight);
void RT31YUV420PlanarIMG2BGR(RT31Planes ppSrc, RT31Pitches pSrcPitch, uint8_t* pDst,
                             int32_t lDstPitch, int32_t lWidth, int32_t lHeight);
void RT31RGBIMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                    int32_t lWidth, int32_t lHeight);
void RT31RGB565IMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                       int32_t lWidth, int32_t lHeight);
void RT31RGBIMG2RGB565(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                       int32_t lWidth, int32_t lHeight);

// Hue ratio planes: one byte per pixel, 255 where G >= R, else about 256 G / R.
void RT31YUVIMG2Hue(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                    int32_t lWidth, int32_t lHeight);
void RT31YUYVIMG2Hue(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                     int32_t lWidth, int32_t lHeight);
void RT31Y1VY0UIMG2Hue(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst,
                       int32_t lDstPitch, int32_t lWidth, int32_t lHeight);

// Converts pSrc into pDst's format (pDst allocated, at least pSrc's size): 0, or
// -101 for a pair of formats without a converter.
int32_t RT31ImgFmtTrans(const RT31_OFFSCREEN* pSrc, RT31_OFFSCREEN* pDst);

#ifdef __cplusplus
}
#endif

#endif
