// Declarations of the temporary versions in pending_stubs.cpp.
#ifndef FACELIB_MAKEUP_BASE_PENDING_STUBS_H
#define FACELIB_MAKEUP_BASE_PENDING_STUBS_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void vfmReleaseCurve(MMemMgr hMem, FeatureCurve* curve);

#ifdef __cplusplus
}
#endif

#endif
