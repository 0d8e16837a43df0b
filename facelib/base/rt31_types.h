// Shared records and result codes of the common imaging layer.
#ifndef FACELIB_BASE_RT31_TYPES_H
#define FACELIB_BASE_RT31_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of the common imaging layer (signed 32-bit).
enum {
  RT31_OK = 0,
  RT31_ERR_SYNC = -1,          // lock or event call failed / null handle; bad element type
  RT31_ERR_PARAM = -2,         // invalid argument
  RT31_ERR_FORMAT = -101,      // unsupported or mismatching pixel format
  RT31_ERR_MASK_SIZE = -102,   // sizes of two masks differ
  RT31_ERR_NO_MEMORY = -201,   // allocation failed
  RT31_ERR_SAMPLE_TYPE = -701, // unsupported combination of sample types
  RT31_ERR_FILTER_MODE = -800, // unsupported filter mode
  RT31_BIGNUM_OK = 10,         // 64-bit helpers: success
  RT31_BIGNUM_OVERFLOW = -10,  // 64-bit helpers: overflow
};

// Sample type codes: bits 4 to 7 bytes per sample, bit 8 signed.
enum {
  RT31_TYPE_U8 = 0x10,
  RT31_TYPE_I8 = 0x110,
  RT31_TYPE_U16 = 0x20,
};

typedef struct {
  int32_t x;
  int32_t y;
} Point;

// Right and bottom exclusive; empty when left >= right or top >= bottom.
typedef struct {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} Rect;

// Version record every component reports.
typedef struct {
  int32_t lMajor;
  int32_t lMinor;
  int32_t lRevision;
  int32_t lBuild;
  const char* Version;
  const char* BuildDate;
  const char* CopyRight;
} ModuleVersion;

#ifdef __cplusplus
}
#endif

#endif
