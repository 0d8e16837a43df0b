// T-zone highlight: the nose polygon and two side polygons are filled into masks,
// blurred, and brighten the luma through a light table.
#ifndef FACELIB_RESHAPE_JVN_NOSE_H
#define FACELIB_RESHAPE_JVN_NOSE_H

#include "jvn_records.h"

extern "C" {

enum { JVN_TZONE_VERTICES = 24 };

void jvnInitTransformForNose(JvnTransformCtx* ctx, const VSVL_OFFSCREEN* source, const VSVL_OFFSCREEN* dest,
                             int32_t offsetX, int32_t offsetY, int32_t width, int32_t height);
int32_t jvnDoNoseHighlightNew(MMemMgr mm, JvnTransformCtx* ctx, const JvnExpRegion* region, int32_t rollAngle);
int32_t jvnDoNoseHighlight(MMemMgr mm, JvnTransformCtx* ctx, const JvnExpRegion* region);

}  // extern "C"

#endif
