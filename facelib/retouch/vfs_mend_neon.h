// Tuned form of the skin mend's pixel pairs, written with NEON intrinsics
// (rt31_neon.h): four YUYV pairs per step, each pixel lifted in luma, converted to
// RGB, its blue pulled toward green by the mend curve and converted back, the
// second pixel of a pair on the chroma the first one left. Gives the bytes of the
// portable pair loop of vfs_mend.cpp.
#ifndef FACELIB_RETOUCH_VFS_MEND_NEON_H
#define FACELIB_RETOUCH_VFS_MEND_NEON_H

#include <stdint.h>

namespace vfs_mend_neon {

// Pairs 0 .. pairs - 1 at q (4 bytes each), with the mask values m[2k], m[2k + 1] of
// their pixels, the mend curve T (values 0 .. 256) and a level 1 .. 100. Returns
// the pairs done, a multiple of 4.
int32_t MendPairs(uint8_t* q, const int32_t* m, int32_t pairs, const int32_t* T, int32_t level);

}  // namespace vfs_mend_neon

#endif
