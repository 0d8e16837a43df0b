// The older face mask of one face at full size: a prior from the face points,
// weakened by the skin-colour table, seeds weighted by the prior, growth and a
// cross closing.
#ifndef FACELIB_SEGMENT_FACEMASK_FMASK_OLDMASK_H
#define FACELIB_SEGMENT_FACEMASK_FMASK_OLDMASK_H

#include <stdint.h>

#include "vmsk_engine.h"
#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { MAX_SEED_NUM = 4096 };

// mask: a mask record of the image's size, its pixels written.
int32_t FaceMaskFromFaceRect(MMemMgr mem, const InteriorImg* image, const FaceRec* face, ImgMask* mask);
uint32_t _GetDist(int32_t Y, int32_t U, int32_t V, uint32_t colour);
uint32_t _GetDist_Opti(int32_t Y1, int32_t U1, int32_t V1, int32_t Y2, int32_t U2, int32_t V2);
// k < 0 is refused (-4002).
int32_t vfvideomskd_MaskClose_Cross(MMemMgr mem, ImgMask* mask, int32_t k);

#ifdef __cplusplus
}
#endif

#endif
