// The imported image engine (stand-in): processes, in place, the rows that the
// parameter block's band geometry names (see fenrix_param.h for the block).
//
// Stand-in contract: words 2 and 3 of the geometry are read, words 4 and 5 written
// (the wrapper points both pairs at the same band). Luma rows get the tone curve
// v -> (v + 1 + sum(gain[0..7]) mod 255) mod 256 and chroma rows (rows / 2 of them)
// v -> (v + 1 + sum(gain[8..15]) mod 255) mod 256: deterministic, row-local and never
// idempotent, so a test sees whether a row was processed once, twice or not at all.
// Safe on several threads at once on disjoint bands.
#ifndef HOST_FENRIX_CORE_H
#define HOST_FENRIX_CORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FENRIX_CORE_OK 0
#define FENRIX_CORE_NULL_BLOCK (-1)
#define FENRIX_CORE_BAD_GEOMETRY (-2)
#define FENRIX_CORE_NULL_PLANE (-3)

// Returns FENRIX_CORE_OK, or one of the negative codes above without touching the image.
int32_t FenrixCore(void* block);

#ifdef __cplusplus
}
#endif

#endif
