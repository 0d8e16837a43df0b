// Still-image face detection: create an engine, detect the faces of one
// capture image, release the engine. Rectangles are inclusive, in input pixels.
#ifndef FACELIB_DETECT_VFD_API_H
#define FACELIB_DETECT_VFD_API_H

#include <stdint.h>

#include "mmem.h"
#include "vfd_cascade.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

// Inclusive rectangle {left, top, right, bottom}.
typedef struct FDRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} FDRect;

// The caller's result record; the caller owns both arrays, which need room for
// the engine's maximum face count.
typedef struct FaceDetectResult {
  FDRect* rects;
  int32_t count;
  int32_t* codes;  // orientation codes 1..12 (roll in steps of 30 degrees)
} FaceDetectResult;

// Faces so far, as handed to a face callback.
typedef struct FDOutput {
  FDRect* rects;
  int32_t count;
  int32_t* codes;
} FDOutput;

typedef void (*FDFaceCallback)(FDOutput* faces, void* user);

enum {
  VFD_OK = 0,
  VFD_ERR_MODEL = 1,
  VFD_ERR_ARGUMENT = 2,
  VFD_ERR_MEMORY = 4,
};

int32_t VFD_InitialFaceEngine(MMemMgr mem, void** engine, int32_t mode, int32_t scale,
                              int32_t max_faces);
int32_t VFD_StillImageFaceDetection(MMemMgr mem, void* engine, VSVL_OFFSCREEN* input,
                                    FaceDetectResult* result, FDFaceCallback callback,
                                    void* user);
int32_t VFD_UninitialFaceEngine(MMemMgr mem, void* engine);
int32_t VFD_SetFaceOutPriority(void* engine, int32_t priority);
const ModuleVersion* Velmora_Face_Detection_GetVersion(void);

#ifdef __cplusplus
}
#endif

#endif
