// Parameter block of the image engine FenrixCore and its presets.
//
// The block is exchanged with the engine by address. On the phone (32-bit) it is
// 556 bytes:
//
//   offset size  field
//        0   24  band geometry: i32 width, i32 rows, then four 32-bit addresses
//                (luma in, chroma in, luma out, chroma out)
//       24   32  16 signed 16-bit gain values
//       56   18  18 index bytes (0 to 10)
//       74    2  zero
//       76  480  16 coefficient sets M0..M15, 30 bytes each
//
// On a 64-bit host the four addresses are pointer-sized, which moves everything after
// them: geometry 0..39 (addresses at 8, 16, 24, 32), gains at 40, index bytes at 72,
// zero at 90, coefficient sets at 92..571, then 4 bytes of tail padding: 576 bytes.
// Each coefficient set is three rows of three i16 coefficients and two zero u16 words.
#ifndef FENRIXWRAP_FENRIX_PARAM_H
#define FENRIXWRAP_FENRIX_PARAM_H

#include <stddef.h>
#include <stdint.h>

// Marks the library's exports; everything else is built hidden.
#define FENRIX_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FenrixCoefRow {
  int16_t coef[3];
  uint16_t zero[2];
} FenrixCoefRow;

typedef struct FenrixCoefSet {
  FenrixCoefRow row[3];
} FenrixCoefSet;

#define FENRIX_GAIN_COUNT 16
#define FENRIX_INDEX_COUNT 18
#define FENRIX_COEF_SET_COUNT 16

typedef struct FenrixParam {
  int32_t width;
  int32_t rows;
  uint8_t* luma_in;
  uint8_t* chroma_in;
  uint8_t* luma_out;
  uint8_t* chroma_out;
  int16_t gain[FENRIX_GAIN_COUNT];
  uint8_t index[FENRIX_INDEX_COUNT];
  uint8_t reserved[2];
  FenrixCoefSet set[FENRIX_COEF_SET_COUNT];
} FenrixParam;

// Fills `block` from the preset that `mode` and `flag` (set when above 0) choose and
// returns `block`. A negative mode writes nothing.
FENRIX_EXPORT FenrixParam* FenrixGetParam(FenrixParam* block, int32_t flag, int32_t mode);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(FenrixCoefRow) == 10, "coefficient row is 10 bytes");
static_assert(sizeof(FenrixCoefSet) == 30, "coefficient set is 30 bytes");
static_assert(offsetof(FenrixParam, width) == 0 && offsetof(FenrixParam, rows) == 4,
              "geometry starts the block");
static_assert(offsetof(FenrixParam, gain) == 8 + 4 * sizeof(void*), "gains follow the addresses");
static_assert(offsetof(FenrixParam, index) == offsetof(FenrixParam, gain) + 32, "index bytes");
static_assert(offsetof(FenrixParam, set) == offsetof(FenrixParam, gain) + 52, "coefficient sets");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(FenrixParam) == 556, "the phone's 32-bit block is 556 bytes");
static_assert(offsetof(FenrixParam, gain) == 24 && offsetof(FenrixParam, set) == 76,
              "32-bit field offsets");
#else
static_assert(sizeof(FenrixParam) == 576, "64-bit block: pointer-sized addresses");
static_assert(offsetof(FenrixParam, gain) == 40 && offsetof(FenrixParam, set) == 92,
              "64-bit field offsets");
#endif
#endif

#endif
