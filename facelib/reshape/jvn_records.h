// Records shared by the reshaping module: result codes, pixel formats, the engine
// with its region list, the face geometry, the distortion context, the transform
// context and the expression regions, plus the rotation and eye-bubble helpers.
#ifndef FACELIB_RESHAPE_JVN_RECORDS_H
#define FACELIB_RESHAPE_JVN_RECORDS_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_types.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of the reshaping module (positive, unlike the rest of the library).
enum {
  JVN_OK = 0,
  JVN_ERR_PARAM = 2,
  JVN_ERR_UNSUPPORTED = 3,
  JVN_ERR_NO_MEMORY = 4,
  JVN_ERR_STOPPED = 6,
};

// Formats handled beside the public YUV codes.
enum {
  JVN_FMT_RGB565 = 0x101,
  JVN_FMT_RGB565B = 0x105,
  JVN_FMT_BGR24 = 0x201,
  JVN_FMT_RGB24 = 0x204,
  JVN_FMT_YUV420PLANAR_B = 0x605,  // handled exactly like 0x601
};

typedef struct JvnRegionList {
  Rect* rects;  // room for three rectangles
  int32_t count;
} JvnRegionList;

typedef struct JvnDistortCtx JvnDistortCtx;
typedef void (*JvnUpdateFn)(int32_t t, int32_t* dx, int32_t* dy, const JvnDistortCtx* ctx);

struct JvnDistortCtx {
  int32_t strength;   // Q15
  int32_t strength2;  // Q15
  int32_t stepX, stepY;            // Q15 normalised size of one pixel
  int32_t halfWidth, halfHeight;   // Q15 pixels
  int32_t imageWidth, imageHeight;
  uint32_t symmetry;
  int32_t regionLeft, regionTop, regionRight, regionBottom;
  int32_t orientation;
  Point points[12];
  JvnUpdateFn update;
  void* work[2];
};

// Point and line pairs of an expression region, in frame pixels.
typedef struct JvnRegionPointPair {
  int32_t sx, sy, tx, ty;
  struct JvnRegionPointPair* next;
} JvnRegionPointPair;

typedef struct JvnRegionLinePair {
  int32_t s[4];  // source line x0, y0, x1, y1
  int32_t t[4];  // target line x0, y0, x1, y1
  struct JvnRegionLinePair* next;
} JvnRegionLinePair;

typedef struct JvnExpRegion {
  int32_t left, top, right, bottom;
  JvnRegionPointPair* points;
  JvnRegionLinePair* lines;
  struct JvnExpRegion* next;
} JvnExpRegion;

typedef struct JvnFaceParams {
  Point* points;  // geometry slots, not owned
  int32_t pointCount;
  int32_t eyeMouthSpan;
  int32_t spanFraction1, spanFraction2;
  int32_t mouthWidth;
  int32_t span06, span71, span45, span98;
  int32_t clipLeft, clipTop, clipRight, clipBottom;
  JvnExpRegion* regions;
  int32_t strength;  // Q15
} JvnFaceParams;

typedef struct JvnTransformCtx {
  int32_t left, top, right, bottom;
  int32_t borderLeft, borderTop, borderRight, borderBottom;  // Q15
  int32_t sourceWidthQ15, sourceHeightQ15;
  int32_t highlightIntensity, highlightSpan;
  int32_t rotatedWidth, rotatedHeight;
  uint32_t format;
  int32_t offsetX, offsetY;
  int32_t destWidth, destHeight;
  uint8_t* sourcePlane0;
  int32_t sourcePitch0;
  uint8_t* sourcePlane1;
  uint8_t* sourcePlane2;
  int32_t sourcePitch1, sourcePitch2;
  uint8_t* destPlane0;
  int32_t destPitch0;
  uint8_t* destPlane1;
  uint8_t* destPlane2;
  int32_t destPitch1, destPitch2;
} JvnTransformCtx;

typedef struct JvnEngine {
  MMemMgr mm;
  int32_t imageWidth, imageHeight;
  uint32_t format;
  int32_t mode;
  int32_t feature;
  int32_t intensity1, intensity2;
  JvnRegionList* regions;
  int32_t rotation;
  int32_t roll;
  int32_t rotatedWidth, rotatedHeight;
  JvnDistortCtx* distort;
  JvnFaceParams* expression;
  JvnTransformCtx* transform;
} JvnEngine;

// Working record of one region computation: slots 0..11 the synthetic points in
// slot order, 12..23 the expression points, 24..35 scratch.
typedef struct JvnFaceGeometry {
  Point slots[36];
} JvnFaceGeometry;

// Slot k of the geometry holds synthetic point nJvnPtMap[k].
extern const int32_t nJvnPtMap[12];

// Formats the region computation accepts.
int jvnIsAcceptedFormat(uint32_t format);
int jvnIsPlanarFormat(uint32_t format);      // 0x601, 0x603, 0x605
int jvnIsSemiPlanarFormat(uint32_t format);  // 0x801..0x803
// Chroma rows of a planar or semi-planar format of the given height.
int32_t jvnChromaRows(uint32_t format, int32_t height);

void jvnRotateRegionsAndPoints(int32_t width, int32_t height, Rect* rects, int32_t rectCount,
                               int32_t degrees, Point* points, int32_t pointCount,
                               int32_t* outWidth, int32_t* outHeight);
void jvnRotateFaceFeaturesForNose(int32_t width, int32_t height, Rect* rects, int32_t rectCount,
                                  int32_t degrees, Point* points, int32_t pointCount, int32_t q15,
                                  int32_t* outWidth, int32_t* outHeight);
void jvnBubbleRectFromSegment(const Point* p, const Point* q, Rect* out);
void jvnCalcBubbleRect(Point* a0, Point* a1, Point* b0, Point* b1, int32_t intensity, Rect out[2]);

void jvnInitBubble(int32_t intensity, JvnDistortCtx* ctx);
void jvnGetCenterBubble(int32_t* cx, int32_t* cy);
void jvnUpdateValueBubble(int32_t t, int32_t* dx, int32_t* dy, const JvnDistortCtx* ctx);
void jvnInitSharpChin(int32_t intensity, JvnDistortCtx* ctx);
void jvnGetCenterSharpChin(int32_t* cx, int32_t* cy);
void jvnUpdateValueSharpChin(int32_t t, int32_t* dx, int32_t* dy, const JvnDistortCtx* ctx);

#ifdef __cplusplus
}
#endif

#endif
