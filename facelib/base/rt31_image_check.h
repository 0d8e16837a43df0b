// Whether an image a caller hands in can be read: a known layout, sides within
// 1..kMaxFrameSide, and every plane the layout reads present with a pitch of at
// least a row's bytes and pitch x rows within 2^31 - 1. The library's entry points
// run one of these checks before they read or write a pixel, whatever the record
// (the interior one or the public descriptor's planes and pitches).
//
// Row bytes: packed 4:2:2 rows are whole four-byte groups (Y, C, Y, C), so an odd
// width reads 4 x ceil(w / 2) bytes; interleaved chroma rows are whole pairs,
// 2 x ceil(w / 2); separate half-width chroma rows ceil(w / 2); 4:2:0 chroma planes
// ceil(h / 2) rows.
#ifndef FACELIB_BASE_RT31_IMAGE_CHECK_H
#define FACELIB_BASE_RT31_IMAGE_CHECK_H

#include <stdint.h>

// Only declared here, so that components with records of their own can take the
// check of the public descriptor's fields.
typedef struct __tag_RT31_OFFSCREEN RT31_OFFSCREEN;

namespace rt31 {

// Longest side taken: a frame of up to four bytes a pixel stays below 2^31 bytes
// and within the kernels' 32-bit offsets and pixel counts.
constexpr int32_t kMaxFrameSide = 16384;

// Why a frame is refused; each entry point maps it to its own result codes.
enum class FrameFault {
  kNone,
  kFormat,  // a code without a layout (left to the entry point's own format rule)
  kSize,    // a side below 1 or above kMaxFrameSide
  kPlane,   // a plane the layout reads is missing
  kPitch,   // a pitch below the row's bytes, or pitch x rows beyond 2^31 - 1
};

// Planes, row bytes and rows of a public pixel-format code (0x101 .. 0x803) at
// w x h; false for a code without a layout here.
struct PlaneNeeds {
  int32_t count;
  int32_t row_bytes[3];
  int32_t rows[3];
};
bool PublicPlaneNeeds(uint32_t code, int32_t w, int32_t h, PlaneNeeds* out);

// Sides 1..kMaxFrameSide and, for each of `count` planes, a pointer, a pitch of at least
// its row bytes and pitch x rows within 2^31 - 1: the part both checks share.
FrameFault CheckPlaneSpans(int32_t w, int32_t h, int32_t count, const uint8_t* const planes[],
                           const int32_t pitches[], const int32_t row_bytes[], const int32_t rows[]);

// The check of a public descriptor's fields (code, sides, plane pointers and byte
// pitches).
FrameFault CheckPublicFrame(uint32_t code, int32_t w, int32_t h, const uint8_t* const planes[],
                            const int32_t pitches[]);

// Bytes per row of each plane a code reads (0 ends the list); false for a code
// without a layout.
bool PlaneRowBytes(uint32_t code, int32_t w, int32_t rows[3]);

// RT31_OK, RT31_ERR_FORMAT for a code without a layout, RT31_ERR_PARAM otherwise.
int32_t CheckImage(const RT31_OFFSCREEN& img);

}  // namespace rt31

#endif
