// The face library's public image descriptor and the pixel-format codes the
// framework accepts. The caller owns the record and the planes.
#ifndef FACELIB_API_VSVL_OFFSCREEN_H
#define FACELIB_API_VSVL_OFFSCREEN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __tag_VSVL_OFFSCREEN {
  uint32_t u32PixelFormat;
  int32_t i32Width;
  int32_t i32Height;  // rows of plane 0
  uint8_t* ppu8Plane[4];
  int32_t pi32Pitch[4];  // bytes per row of each plane
} VSVL_OFFSCREEN;

// Pixel-format codes of the public descriptor.
enum {
  VSVL_PAF_YUYV = 0x501,          // packed 4:2:2, bytes Y0 U Y1 V
  VSVL_PAF_Y1VY0U = 0x506,        // packed 4:2:2, bytes Y1 V Y0 U
  VSVL_PAF_YUV420PLANAR = 0x601,  // Y, U and V planes, chroma half width and height
  VSVL_PAF_YUV422PLANAR = 0x603,  // Y, U and V planes, chroma half width
  VSVL_PAF_YUV444PLANAR = 0x604,  // Y, U and V planes, full size
  VSVL_PAF_YUV420LP = 0x801,      // Y plane, interleaved U,V plane of half height
  VSVL_PAF_YUV420VU = 0x802,      // Y plane, interleaved V,U plane of half height
  VSVL_PAF_YUV422LP = 0x803,      // Y plane, interleaved U,V plane of full height
};

#ifdef __cplusplus
}
#endif

#endif
