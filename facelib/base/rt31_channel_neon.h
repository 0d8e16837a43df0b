// Tuned rows of the channel accessors of two-sample interleaved layouts (chroma
// pairs, the luma of YUYV), written with NEON intrinsics (rt31_neon.h). Each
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

}  // namespace rt31_channel_neon

#endif
