// Dense lookup-table Haar cascades: the stored model, loading, the per-window
// geometry prepared at five sub-scales in four window rotations, evaluation,
// and the integer square roots of the variance normalisation.
#ifndef FACELIB_DETECT_VFD_CASCADE_H
#define FACELIB_DETECT_VFD_CASCADE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vfd_integral.h"
#include "vfd_storage.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VF_HAAR_KINDS 11
#define VF_BINS 48

typedef struct VfLUTHaarRects {
  uint8_t slot[3][8];  // bytes x, y, w, h of rectangles A, B, C
} VfLUTHaarRects;

typedef struct VfLUTHaarBinning {
  int32_t bias;  // 8192 - stored offset t
  int32_t gain;
} VfLUTHaarBinning;

typedef struct VfLUTHaarStage {
  int32_t threshold;
  int32_t count;
  int32_t kinds[VF_HAAR_KINDS];
  VfLUTHaarRects* rects;
  int32_t** geometry[4];  // [rotation][sub-scale] -> this stage's words
  uint32_t** packed[4];   // [rotation][sub-scale] -> this stage's packed words
  VfLUTHaarBinning* binning;
  const int16_t* blockA;  // tables of kinds 1 and 5, in the model
  const int16_t* blockB;  // tables of the other kinds; the base's for a mirror
} VfLUTHaarStage;

typedef struct VfLUTHaarCascade {
  int32_t count;  // stages
  int32_t subscales;
  int32_t width;
  int32_t height;
  int32_t* inner_areas;
  VfLUTHaarStage* stages;
  VfMat sum;
  VfMat sqsum;
  VfMat shortsum;
  // Inner-window corners: squared sum TL, TR, BL, BR; sum; short sum.
  uint8_t* corners[12];
} VfLUTHaarCascade;

typedef struct ModuleVersion {
  int32_t major;
  int32_t minor;
  int32_t build;
  int32_t revision;
  const char* version;
  const char* build_date;
  const char* copyright;
} ModuleVersion;

extern const uint8_t vfSquareRootTable[256];

VfLUTHaarCascade* fpvf_LoadLUTHidCascade(MMemMgr mem, const VfLUTHaarCascade* base,
                                         const uint8_t* model, int32_t subscales);
void fpvf_vfInitialCascade(VfLUTHaarCascade* c, const VfImage* sum, const VfImage* sqsum,
                           const VfImage* shortsum);
void fpvf_ReleaseLUTHidCascade(VfLUTHaarCascade* c, MMemMgr mem, int32_t ext_size,
                               uintptr_t ext_base);

void vfSetImagesForHaarClassifierCascade(VfLUTHaarCascade* c, double scale);
int32_t vfRunLUTHaarClassifierCascade(VfLUTHaarCascade* c, int32_t x, int32_t y, int32_t rotation,
                                      int32_t subscale, int32_t* confidence);
int32_t vfComputeStageSum(const VfLUTHaarStage* st, const int32_t* geometry, int32_t factor,
                          const int32_t* base);
int32_t vfComputeStageSum2(const VfLUTHaarStage* st, const int32_t* geometry, int32_t factor,
                           const int32_t* base);
int32_t vfComputeStageSum3(const VfLUTHaarStage* st, const int32_t* geometry, int32_t factor,
                           const int32_t* base);
int32_t vfComputeStageSum4(const VfLUTHaarStage* st, const int32_t* geometry, int32_t factor,
                           const int32_t* base);

int32_t fpvf_vfIsqrt32(int32_t v);
uint32_t fpvf_vfIsqrt64(uint64_t v);

const ModuleVersion* Velmora_Face_Base_GetVersion(void);

// Inner-window corners of a window of scale s (> 0) at the image origin:
// squared sum, sum (elements of sum_bytes) and short sum, four each.
void vfSetInnerWindowCorners(uint8_t* corners[12], const VfMat* sqsum, const VfMat* sum,
                             int32_t sum_bytes, const VfMat* shortsum, int32_t width,
                             int32_t height, double s);

// Squared sum of the inner window at element offset o from four corner
// pointers (TL, TR, BL, BR). 32-bit squared integrals wrap, so their corner
// difference is taken modulo 2^32, where it is exact for any window the
// cascades use (at most 2^32 / 255^2 pixels); 64-bit ones are taken as they are.
static inline uint64_t vfWindowSquaredSum(uint8_t* const* corners, int32_t o, int32_t wide) {
  if (wide) {
    int64_t v[4];
    for (int k = 0; k < 4; k++) memcpy(&v[k], corners[k] + 8 * (ptrdiff_t)o, sizeof v[k]);
    return (uint64_t)v[0] - (uint64_t)v[1] - (uint64_t)v[2] + (uint64_t)v[3];
  }
  uint32_t v[4];
  for (int k = 0; k < 4; k++) memcpy(&v[k], corners[k] + 4 * (ptrdiff_t)o, sizeof v[k]);
  return (uint32_t)(v[0] - v[1] - v[2] + v[3]);
}

// Inverse-deviation factor 2^28 / sqrt(V) of a window variance term V (area
// times squared sum less the squared sum); 0 when V is not positive or its
// root is 0, so that no caller divides by zero.
static inline int32_t vfInverseDeviation(int64_t V) {
  if (V <= 0) return 0;
  const uint32_t root = V < ((int64_t)1 << 31) ? (uint32_t)fpvf_vfIsqrt32((int32_t)V)
                                               : fpvf_vfIsqrt64((uint64_t)V);
  return root == 0 ? 0 : (int32_t)(0x10000000u / root);
}

// Table bin of one classifier: (b + n f) >> 14 scaled by the gain, clamped to
// 0..47; all in wrapping 32-bit arithmetic.
static inline int32_t vfBinOf(int32_t bias, int32_t gain, int32_t factor, int32_t value) {
  int32_t t = (int32_t)((uint32_t)bias + (uint32_t)factor * (uint32_t)value) >> 14;
  int32_t bin = (int32_t)((uint32_t)gain * (uint32_t)t + 0x100000u) >> 21;
  return bin < 0 ? 0 : bin > VF_BINS - 1 ? VF_BINS - 1 : bin;
}

#ifdef __cplusplus
}
#endif

#endif
