// Skin colour seeds of the face masks: sampling on a grid inside an ellipse,
// ordering by colour distance, trimming to a reference colour, and the
// reference colour itself.
#ifndef FACELIB_SEGMENT_FACEMASK_FMASK_SEEDS_H
#define FACELIB_SEGMENT_FACEMASK_FMASK_SEEDS_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_image.h"
#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { RT31_SEED_CAPACITY = 256 };

typedef struct RT31SeedList {
  int16_t* positions;  // (x, y) pairs
  uint32_t* colours;   // (Y << 16) | (U << 8) | V
  int32_t count;
} RT31SeedList;

// 0, or -1001 when the grid exists but no sample passes the skin test.
int32_t RT31GenerateSeeds(const RT31_OFFSCREEN* image, const Rect* rect, RT31SeedList* seeds,
                          int32_t margin);
void RT31SortSeeds(RT31SeedList* seeds, int32_t* distances);
// 0 or -201 (the list unchanged).
int32_t RT31FilterSeeds(MMemMgr mem, uint32_t reference, RT31SeedList* seeds, int32_t spacing);
// Median luma, most frequent chroma; 0 when the work space cannot be had. No
// colour gives luma 0 (chroma 2); more than 512 colours count the first 512.
uint32_t RT31MidColor(MMemMgr mem, const uint32_t* colours, int32_t count);

#ifdef __cplusplus
}

namespace fmask {
// Skin test and colour distance shared with the face mask.
inline bool SkinCandidate(int32_t Y, int32_t U, int32_t V) {
  return U >= 75 && U <= 140 && V >= 128 && V <= 189 && Y >= 32 && U <= V;
}
inline int32_t ColourDistance(uint32_t c, uint32_t ref) {
  const int32_t dy = static_cast<int32_t>((c >> 16) & 0xFF) - static_cast<int32_t>((ref >> 16) & 0xFF);
  const int32_t du = static_cast<int32_t>((c >> 8) & 0xFF) - static_cast<int32_t>((ref >> 8) & 0xFF);
  const int32_t dv = static_cast<int32_t>(c & 0xFF) - static_cast<int32_t>(ref & 0xFF);
  return 2 * du * du + ((dy * dy) >> 5) + 4 * dv * dv;
}
}  // namespace fmask
#endif

#endif
