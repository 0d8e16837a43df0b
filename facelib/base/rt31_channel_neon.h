// Tuned rows of the channel accessors of two-sample interleaved layouts (chroma
// pairs, the luma of YUYV) and of the four-byte pixel pairs of 4:2:2 layouts, written with NEON intrinsics (rt31_neon.h). Each
// handles the leading samples of a row, 16 per vector step, and returns how many
// it did; the accessor finishes the row with its own loop.
#ifndef FACELIB_BASE_RT31_CHANNEL_NEON_H
#define FACELIB_BASE_RT31_CHANNEL_NEON_H

#include <stdint.h>

namespace rt31_channel_neon {

// even[k] = s[2k], odd[k] = s[2k + 1] (odd may be null: only the even samples).
int32_t Unzip(const uint8_t* s, uint8_t* even, uint8_t* odd, int32_t n);
// d[2k] = even[k], d[2k + 1] = odd[k] (odd null: the odd bytes of d stay).
int32_t Zip(uint8_t* d, const uint8_t* even, const uint8_t* odd, int32_t n);

// 4:2:2 pixel pairs of four bytes with luma at byte offsets y0 and y1 and chroma
// at c1 and c2 (the four offsets are 0 to 3, each once), 16 pairs a step; return
// the pairs done. Split: y[2k] = s[4k + y0], y[2k + 1] = s[4k + y1], u[k] =
// s[4k + c1], v[k] = s[4k + c2] (u and v null: the luma only). Merge: the
// reverse (u and v null: the chroma bytes of d stay).
int32_t SplitPairs(const uint8_t* s, int32_t y0, int32_t y1, int32_t c1, int32_t c2, uint8_t* y, uint8_t* u,
                   uint8_t* v, int32_t pairs);
int32_t MergePairs(uint8_t* d, int32_t y0, int32_t y1, int32_t c1, int32_t c2, const uint8_t* y, const uint8_t* u,
                   const uint8_t* v, int32_t pairs);

}  // namespace rt31_channel_neon

#endif
