// Landmark model store: the regression matrices, score weights and yaw weights of
// the three point models, read in place from one read-only blob embedded in the
// library. The blob starts with a small header (magic, layout version, section
// sizes, checksum); all values are little-endian.
#ifndef FACELIB_FEATURES_LANDMARK_FOT_MODELS_H
#define FACELIB_FEATURES_LANDMARK_FOT_MODELS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FOT_MODEL_MAGIC 0x4D544F46u  // "FOTM"
#define FOT_MODEL_LAYOUT_VERSION 1u

// Section element counts, in blob order.
#define FOT_MODEL_START39_COUNT (4u * 78u * 2809u)   // i16
#define FOT_MODEL_FOLLOW39_COUNT (4u * 78u * 2809u)  // i16
#define FOT_MODEL_SET10_COUNT (4u * 20u * 721u)      // i16
#define FOT_MODEL_SET5_COUNT (4u * 10u * 361u)       // i16
#define FOT_MODEL_SCORE39_COUNT 2304u                // i32, units of 2^-14
#define FOT_MODEL_SCORE10_COUNT 720u                 // i32
#define FOT_MODEL_YAW_COUNT 48u                      // f32, (x, y) per point
#define FOT_MODEL_SECTIONS 7u

// Header: magic, layout version, header bytes, the seven section counts, payload
// bytes, FNV-1a checksum of the payload; 12 little-endian u32.
#define FOT_MODEL_HEADER_BYTES 48u

typedef struct FotModelSet {
  const int16_t* start39;   // 4 stages × 78 rows × 2809 columns
  const int16_t* follow39;  // same layout, for shapes that start from a shape
  const int16_t* set10;     // 4 × 20 × 721
  const int16_t* set5;      // 4 × 10 × 361
  const int32_t* score39;   // points 7 to 38
  const int32_t* score10;   // all 10 points; the 5-point model reads the first 360
  const float* yaw;         // 24 (x, y) weight pairs
} FotModelSet;

// The model set in use, or null when its blob does not pass the header check.
// The built-in blob is checked once, an installed test blob when installed.
const FotModelSet* fotActiveModels(void);

// Checks a blob and, when it passes, fills the section pointers. 0 or -1.
int32_t fotParseModelBlob(const void* blob, uint32_t size, FotModelSet* out);

// Test seam, not exported from the shared library: use this blob (caller-owned,
// kept alive while trackers use it) instead of the built-in one; null restores it.
void fotSetModelBlobForTesting(const void* blob, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
