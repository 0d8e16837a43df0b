// The built-in face models in their stored formats, and the model set an
// engine loads at creation.
#ifndef FACELIB_DETECT_VFD_MODELS_H
#define FACELIB_DETECT_VFD_MODELS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const uint8_t vfFaceModelTable[73752];
extern const uint8_t vfFaceModelTableyaw60[89804];
extern const uint8_t vfFaceModelTableyawn60[24716];
extern const uint8_t vfFaceModelTableRoll30[78600];
extern const uint8_t vfFaceModelTableRolln30[22056];
extern const uint8_t vfFaceSparseModelTable[150684];
extern const uint8_t vfSmallFaceSparseModelTable[66812];
extern const uint8_t vfFaceSparseModelTableyaw60[72688];
extern const uint8_t vfFaceSparseModelTableyawn60[6544];
extern const uint8_t vfFaceSparseModelTableRoll30[79028];
extern const uint8_t vfFaceSparseModelTableRolln30[6332];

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
