// Model-based distortion: places the slender-face and eye regions, and runs the
// sharp-chin model (through the slender-face row drivers) or the eye bubble over
// one region.
#ifndef FACELIB_RESHAPE_JVN_DISTORT_H
#define FACELIB_RESHAPE_JVN_DISTORT_H

#include "jvn_records.h"

extern "C" {

enum { JVN_MODEL_SHARP_CHIN = 1, JVN_MODEL_BUBBLE = 2 };

// Horizontal widening factor of the slender-face region for an intensity.
float jvnSlenderWidthFactor(int32_t intensity);
void jvnGetDistortRegion(int32_t frameWidth, int32_t frameHeight, int32_t intensity, int32_t withEyes,
                         JvnDistortCtx* ctx, int32_t out[12], int32_t* done);
int32_t jvnCallForModel(MMemMgr mm, JvnDistortCtx* ctx, const Rect* region, const VSVL_OFFSCREEN* source,
                        VSVL_OFFSCREEN* dest, int32_t model, int32_t flag, uint32_t format);

}  // extern "C"

#endif
