// The built-in face models in their stored formats, and the model set an
// engine loads at creation.
#ifndef FACELIB_DETECT_VFD_MODELS_H
#define FACELIB_DETECT_VFD_MODELS_H

#include <stdint.h>

#include "vfd_builtin_models.h"

#ifdef __cplusplus
extern "C" {
#endif

// The eleven exported tables (vfFaceModelTable, vfFaceModelTableyaw60,
// vfFaceModelTableyawn60, vfFaceModelTableRoll30, vfFaceModelTableRolln30 and
// the sparse vfFaceSparseModelTable, vfSmallFaceSparseModelTable,
// vfFaceSparseModelTableyaw60, vfFaceSparseModelTableyawn60,
// vfFaceSparseModelTableRoll30, vfFaceSparseModelTableRolln30), converted at
// build time; their sizes come from the generated header.

// Models of one still-image engine, in loading order: dense frontal, turned 60,
// its mirror, rolled 30, its mirror; sparse small frontal, turned 60, its
// mirror, rolled 30, its mirror.
typedef struct VfdModelSet {
  const uint8_t* dense[5];
  const uint8_t* sparse[5];
} VfdModelSet;

const VfdModelSet* vfdCurrentModelSet(void);
// Test seam: engines created afterwards load these models; null restores the
// built-in ones. The set must outlive those engines.
void vfdSetModelSetForTesting(const VfdModelSet* set);

#ifdef __cplusplus
}
#endif

#endif
