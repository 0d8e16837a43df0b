// Reduction of a frame by integer factors into the packed YUV 4:4:4 working
// image of the mask searches (or YUYV into YUYV).
#ifndef FACELIB_SEGMENT_FACEMASK_FMASK_REDUCE_H
#define FACELIB_SEGMENT_FACEMASK_FMASK_REDUCE_H

#include <stdint.h>

#include "rt31_image.h"

#ifdef __cplusplus
extern "C" {
#endif

// The destination has the reduced size (source size / factor); a source smaller
// than destination x factor, a factor below 1 or a missing buffer leaves the
// destination untouched. Odd factors on chroma-subsampled sources take the
// chroma sample at or before the position.
void RT31ReduceImage(const RT31_OFFSCREEN* src, RT31_OFFSCREEN* dst, int32_t sx, int32_t sy);

#ifdef __cplusplus
}
#endif

#endif
