// Shared codes and small records of the image denoiser.
#ifndef FACELIB_DENOISE_VSD_TYPES_H
#define FACELIB_DENOISE_VSD_TYPES_H

#include <stdint.h>

#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of the denoiser.
enum {
  VSD_OK = 0,
  VSD_ERR_PLANE = -1,         // missing plane or null record
  VSD_ERR_PARAM = -2,         // null argument or mismatched images
  VSD_ERR_FORMAT = -101,      // unsupported pixel format
  VSD_ERR_DESCRIPTOR = -103,  // unsuitable plane geometry
  VSD_ERR_NO_MEMORY = -201,   // memory exhausted
  VSD_ERR_TYPE = -701,        // element type not supported by a plane operation
};

// Element type codes of blocks and planes: bits 4-7 bytes per sample, bit 8 signed.
enum {
  VSD_TYPE_U8 = 0x10,
  VSD_TYPE_I8 = 0x110,
  VSD_TYPE_U16 = 0x20,
  VSD_TYPE_SIGNED = 0x100,
};

static inline int32_t vsdTypeBytes(uint32_t type) { return (int32_t)((type >> 4) & 0xF); }

typedef struct vsdSize {
  int32_t w;
  int32_t h;
} vsdSize;

#ifdef __cplusplus
}
#endif

#endif
