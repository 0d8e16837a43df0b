// Fields of the interior format codes, as the image primitives read them.
#ifndef FACELIB_MAKEUP_BASE_VFM_FORMAT_BITS_H
#define FACELIB_MAKEUP_BASE_VFM_FORMAT_BITS_H

#include <stdint.h>

namespace vfm {

// Plane count of a planar code, bytes per pixel of a packed code of layout 0x00.
inline int32_t fmtChannels(uint32_t code) { return static_cast<int32_t>(code & 0xF); }
inline int32_t fmtBytesPerSample(uint32_t code) { return static_cast<int32_t>((code >> 4) & 0xF); }
inline bool fmtPlanar(uint32_t code) { return (code & 0x10000000u) != 0; }
// 0 full resolution, 1 = 4:2:2, 2 = 4:2:0, 3 = three-byte colour plane plus a byte plane.
inline int32_t fmtChromaClass(uint32_t code) { return static_cast<int32_t>(code >> 29); }
// Layout byte: bits 24-31 with the planar bit cleared.
inline uint32_t fmtLayout(uint32_t code) { return (code >> 24) & 0xEFu; }
// Packed two-byte layouts: 16-bit colour, YUYV, UYVY, Y8U4V4, YYUV, Y1VY0U.
inline bool fmtPackedPairLayout(uint32_t layout) { return layout == 0x01 || (layout >= 0x21 && layout <= 0x25); }

inline int32_t align4(int32_t n) { return (n + 3) & ~3; }

}  // namespace vfm

#endif
