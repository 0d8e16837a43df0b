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

// Creates an engine. Result 2 for a maximum face count below 1 or so large that
// its arrays cannot be sized (above 76,695,812), or a scale above 51.
int32_t VFD_InitialFaceEngine(MMemMgr mem, void** engine, int32_t mode, int32_t scale,
                              int32_t max_faces);
// Detects the faces of one image. The descriptor carries no buffer sizes: every
// plane the format uses must hold its rows times its pitch bytes (plane 0:
// height rows; the half-height chroma planes of 0x601, 0x801 and 0x802:
// (height + 1) / 2 rows). Result 2, before the image is read and with the
// result record untouched, for a null input, engine or result; an unknown
// format; a width or height below 1 or above 16,384; a plane the format needs
// that is null; or a pitch below its row's bytes (negative pitches included) or
// with pitch x rows beyond 2^31 - 1: 3 x width for 0x201, 4 x ((width + 1) / 2)
// for 0x501 (whole Y, U, Y, V groups), the width for luma, (width + 1) / 2 for the
// planar chroma of 0x601 and 0x603, and twice that for the interleaved chroma of
// 0x801, 0x802 and 0x803 (the library's frame check, rt31_image_check.h).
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
