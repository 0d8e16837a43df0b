// Transform core of the reshaping module: an inverse-mapping warp of one region,
// driven by point pairs and line pairs, sampled per pixel layout.
#ifndef FACELIB_RESHAPE_JVN_TRANSFORM_H
#define FACELIB_RESHAPE_JVN_TRANSFORM_H

#include <array>

#include "jvn_records.h"

extern "C" {

// Prepared pairs, coordinates in Q15.
typedef struct JvnPointPair {
  int32_t sx, sy, tx, ty;
  int32_t dx, dy;  // whole pixels
  struct JvnPointPair* next;
} JvnPointPair;

typedef struct JvnLinePair {
  int32_t a0x, a0y, a1x, a1y, b0x, b0y, b1x, b1y;
  int32_t uX, uY;
  int32_t nBx, nBy, nAx, nAy;
  int32_t adx, ady;  // whole pixels
  struct JvnLinePair* next;
} JvnLinePair;

void jvnInitTransform(JvnTransformCtx* ctx, const VSVL_OFFSCREEN* source, const VSVL_OFFSCREEN* dest,
                      int32_t offsetX, int32_t offsetY);
int32_t jvnDoTransform(MMemMgr mm, JvnTransformCtx* ctx, const JvnExpRegion* region);
void jvnDestroyPointPairAA(MMemMgr mm, JvnPointPair** head);
void jvnDestroyLinePairAA(MMemMgr mm, JvnLinePair** head);

}  // extern "C"

// Border weights: entry d = floor(2^30 / (32 d^2 + 32 d + 136)) - 513.
constexpr std::array<int32_t, 256> MakeJvnWeightTable() {
  std::array<int32_t, 256> t{};
  for (int64_t d = 0; d < 256; ++d) t[d] = static_cast<int32_t>((int64_t{1} << 30) / (32 * d * d + 32 * d + 136) - 513);
  return t;
}
inline constexpr std::array<int32_t, 256> weightTable = MakeJvnWeightTable();

// Source position (Q15) of the target position (x, y) (Q15) under the pairs.
void jvnWarpPoint(const JvnTransformCtx* ctx, const JvnPointPair* points, const JvnLinePair* lines,
                  int32_t x, int32_t y, int32_t* outX, int32_t* outY);

#endif
