// Expression regions of the reshaping module: smile, cheek lift and the T-zone
// polygons, built from the face's geometry slots.
#ifndef FACELIB_RESHAPE_JVN_EXPRESSION_H
#define FACELIB_RESHAPE_JVN_EXPRESSION_H

#include "jvn_records.h"

#ifdef __cplusplus
extern "C" {
#endif

void jvnInitFaceParams(JvnFaceParams* record, int32_t pointCount, Point* points, int32_t intensity,
                       const Rect* clip);
// Rectangle of region `code` (3 mouth, 6 left cheek, 7 right cheek, else the clip).
void jvnGetExpRegionRect(JvnFaceParams* record, const Point* points, int32_t code, Rect* out);
int32_t jvnAddPointPair(MMemMgr mm, JvnRegionPointPair** list, int32_t sx, int32_t sy, int32_t tx, int32_t ty);
int32_t jvnAddLinePair(MMemMgr mm, JvnRegionLinePair** list, const int32_t source[4], const int32_t target[4]);
int32_t jvnGetExpression(MMemMgr mm, JvnFaceParams* record, int32_t feature, const int32_t switches[3]);
void jvnReleaseExpRegion(MMemMgr mm, JvnFaceParams* record);
void jvnUninitTransform(MMemMgr mm, JvnTransformCtx* transform, JvnFaceParams* record);

#ifdef __cplusplus
}
#endif

#endif
