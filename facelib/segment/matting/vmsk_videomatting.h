// Face matting of video frames: the graph cut decides only a band around the
// previous frame's boundary (or the initial region's), with a colour model
// carried from frame to frame.
#ifndef FACELIB_SEGMENT_MATTING_VMSK_VIDEOMATTING_H
#define FACELIB_SEGMENT_MATTING_VMSK_VIDEOMATTING_H

#include "vmsk_engine.h"
#include "vmsk_greyhist.h"
#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// prevMask (may be null): last frame's matte in this work image's geometry.
// prevModel: last frame's counters; a model whose lBins is set and differs
// from this image's bin count (16 for BGR, 32 otherwise), or that lacks its
// counters, is not used, and neither is a previous mask of another size.
int32_t vfvideomskd_FaceMatting_video(MMemMgr mem, const InteriorImg* img, const FaceRec* face,
                                      const MyImg* prevMask, const FgBgHist* prevModel, MyImg* mask);
// trimap receives a new 8-bit image (released by the caller) with the initial
// region; model gets its counters (freed by the caller).
int32_t InitVideoFaceModel(MMemMgr mem, const InteriorImg* img, const FaceRec* face, FgBgHist* model,
                           MyImg** trimap);
// 0/255 mask to a trimap with a 128 band of half-width 4 along its boundary.
int32_t vfvideomskd__BandWidth3(MMemMgr mem, MyImg* mask);

#ifdef __cplusplus
}
#endif

#endif
