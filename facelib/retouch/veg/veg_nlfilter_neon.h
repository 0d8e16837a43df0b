// Tuned forms of the preview engine's block filter and chroma stretch, written
// with NEON intrinsics (rt31_neon.h). Each gives the bytes of the portable loop it
// replaces in veg_nlfilter.cpp.
#ifndef FACELIB_RETOUCH_VEG_VEG_NLFILTER_NEON_H
#define FACELIB_RETOUCH_VEG_VEG_NLFILTER_NEON_H

#include <stdint.h>

namespace veg_nl_neon {

// Sum of absolute differences of the 8 x 8 blocks at a and b.
uint32_t Sad8x8(const uint8_t* a, const uint8_t* b, int32_t pitch);
// Sad8x8(a, a + offsets[i], pitch) for i < count into out[i], the block at a loaded once.
void Sad8x8Offsets(const uint8_t* a, int32_t pitch, const int32_t* offsets, int32_t count, uint32_t* out);

// One 8-column block of `rows` rows: d = min(255, ((16 s + sum w_i s[o_i]) * recip) >> 16)
// with the source sample s and its neighbours at the byte offsets o_i. Every weight
// lies in 0 .. 16 (the caller keeps other weight tables on its own loop).
void WeightedBlock8(const uint8_t* s, int32_t srcPitch, uint8_t* d, int32_t dstPitch, int32_t rows,
                    const int32_t* offsets, const int32_t* weights, int32_t count, int32_t recip);

// The U stretch of chroma samples 0 .. count - 1 of one chroma row, each blended
// toward its stretched value by the mask value m[p >> maskShift] (maskShift 0, 1 or
// 2): uAt 0 or 1 for the U byte first or second of each pair of an interleaved row
// (the V bytes are kept), -1 for a planar row. Returns the samples done, a
// multiple of 16.
int32_t StretchRow(uint8_t* row, int32_t uAt, const uint8_t* m, int32_t maskShift, int32_t count, int32_t A);

}  // namespace veg_nl_neon

#endif
