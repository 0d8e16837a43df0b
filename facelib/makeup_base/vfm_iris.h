// Release of the both-eye data and the iris masks of a face (two records each, first
// eye first); the records themselves stay with the caller.
#ifndef FACELIB_MAKEUP_BASE_VFM_IRIS_H
#define FACELIB_MAKEUP_BASE_VFM_IRIS_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void ReleaseBothEyeData(MMemMgr hMem, VfmEyeData* data);
void ReleaseBothIrisMask(MMemMgr hMem, VfmIrisMask* masks);

#ifdef __cplusplus
}
#endif

#endif
