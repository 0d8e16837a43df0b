// Slender-face row distortion: three drivers (packed, planar, semi-planar) walk a
// region's rows from the centre outward and call a row kernel chosen by layout,
// orientation, row parity and mode; each kernel call moves four mirrored pixels.
// Also the luma edge sharpening that follows eye enlargement.
#ifndef FACELIB_RESHAPE_JVN_SLIMFACE_H
#define FACELIB_RESHAPE_JVN_SLIMFACE_H

#include "jvn_records.h"

extern "C" {

typedef int32_t (*JvnProgressFn)(int32_t value, int32_t reserved, void* data);

// The planes of a region: source and destination (the same planes when in place).
typedef struct JvnSlimImage {
  uint32_t format;
  int32_t width, height;
  const uint8_t* src[3];
  int32_t srcPitch[3];
  uint8_t* dst[3];
  int32_t dstPitch[3];
} JvnSlimImage;

// Per-row values handed to a row kernel.
typedef struct JvnSlimRow {
  int32_t r;        // row below the centre; its mirror is height - 1 - r
  int32_t vv;       // v^2, Q15
  int32_t rowPos;   // the row's own offset from the centre, Q15 pixels
  int32_t yAmp;     // vertical amplitude
  int32_t xAmp;     // horizontal amplitude (turned kernels)
  int32_t gRow;     // horizontal gain of row r (orientation 1 and 4)
  int32_t gMirror;  // horizontal gain of the mirror row
  int32_t stepX, invX;
  int32_t step;  // semi-planar at orientation 1 and 4: 1 nearest, 2 linear along x
} JvnSlimRow;

typedef void (*JvnRowKernel)(const JvnSlimImage* img, const JvnSlimRow* row);

#define JVN_ROW_KERNEL(name) void name(const JvnSlimImage* img, const JvnSlimRow* row)
JVN_ROW_KERNEL(jvnProcessOneRow_YUYV_SlimfaceFirst);
JVN_ROW_KERNEL(jvnProcessOneRow_YUYV_SlimfaceSecond);
JVN_ROW_KERNEL(jvnProcessOneRow_YUYV_SlimfaceFirst_90);
JVN_ROW_KERNEL(jvnProcessOneRow_YUYV_SlimfaceSecond_90);
JVN_ROW_KERNEL(jvnProcessOneRow_YUYV_SlimfaceFirst_270);
JVN_ROW_KERNEL(jvnProcessOneRow_YUYV_SlimfaceSecond_270);
JVN_ROW_KERNEL(jvnProcessOneRow_YVYU_SlimfaceFirst);
JVN_ROW_KERNEL(jvnProcessOneRow_YVYU_SlimfaceSecond);
JVN_ROW_KERNEL(jvnProcessOneRow_YVYU_SlimfaceFirst_90);
JVN_ROW_KERNEL(jvnProcessOneRow_YVYU_SlimfaceSecond_90);
JVN_ROW_KERNEL(jvnProcessOneRow_YVYU_SlimfaceFirst_270);
JVN_ROW_KERNEL(jvnProcessOneRow_YVYU_SlimfaceSecond_270);
JVN_ROW_KERNEL(jvnProcessOneRow_YUVPlanar_Slimface_0);
JVN_ROW_KERNEL(jvnProcessOneRow_YUVPlanar_Slimface_90);
JVN_ROW_KERNEL(jvnProcessOneRow_YUVPlanar_Slimface_270);
JVN_ROW_KERNEL(jvnProcessOneRow_YUV_LP_Slimface_0);
JVN_ROW_KERNEL(jvnProcessOneRow_YUV_LP_Slimface_90_Reduced);
JVN_ROW_KERNEL(jvnProcessOneRow_YUV_LP_Slimface_90_Reduced_Video);
JVN_ROW_KERNEL(jvnProcessOneRow_YUV_LP_Slimface_270_Reduced);
JVN_ROW_KERNEL(jvnProcessOneRow_YUV_LP_Slimface_270_Reduced_Video);
JVN_ROW_KERNEL(jvnProcessOneRow_YUV_LP_Slimface_90);
JVN_ROW_KERNEL(jvnProcessOneRow_YUV_LP_Slimface_270);
#undef JVN_ROW_KERNEL

int32_t jvnDistortSlimface_YUVChunky(MMemMgr mm, const JvnDistortCtx* ctx, const uint8_t* src, int32_t width,
                                     int32_t height, int32_t srcPitch, uint8_t* dst, int32_t dstPitch,
                                     int32_t orientation, int32_t isY1VY0U, JvnProgressFn progress,
                                     void* progressData, int32_t progressRange);
int32_t jvnDistortSlimface_YUVPlanar(MMemMgr mm, const JvnDistortCtx* ctx, const uint8_t* srcY, int32_t srcPitchY,
                                     const uint8_t* srcU, const uint8_t* srcV, int32_t srcPitchUV, int32_t width,
                                     int32_t height, uint32_t format, uint8_t* dstY, int32_t dstPitchY,
                                     uint8_t* dstU, uint8_t* dstV, int32_t dstPitchUV, int32_t orientation,
                                     JvnProgressFn progress, void* progressData, int32_t progressRange);
// The planar driver on an image whose U and V planes may have pitches of their own
// (descriptors carry one pitch per plane); the entry above takes one for both.
int32_t jvnDistortSlimfacePlanarImage(const JvnDistortCtx* ctx, const JvnSlimImage* img, int32_t orientation,
                                      JvnProgressFn progress, void* progressData, int32_t progressRange);
int32_t jvnDistortSlimface_YUV_LP(MMemMgr mm, const JvnDistortCtx* ctx, const void* ignored, const uint8_t* srcY,
                                  int32_t srcPitchY, const uint8_t* srcUV, int32_t srcPitchUV, int32_t width,
                                  int32_t height, uint32_t format, uint8_t* dstY, int32_t dstPitchY, uint8_t* dstUV,
                                  int32_t dstPitchUV, int32_t orientation, int32_t mode);

void jvnSharpenEdge_YUYV(const uint8_t* src, int32_t width, int32_t height, int32_t srcPitch, uint8_t* dst,
                         int32_t dstPitch, float strength);
void jvnSharpenEdge_YVYU(const uint8_t* src, int32_t width, int32_t height, int32_t srcPitch, uint8_t* dst,
                         int32_t dstPitch, float strength);
void jvnSharpenEdge_YUVPlanar(const uint8_t* src, int32_t width, int32_t height, int32_t srcPitch, uint8_t* dst,
                              int32_t dstPitch, float strength);

}  // extern "C"

#endif
