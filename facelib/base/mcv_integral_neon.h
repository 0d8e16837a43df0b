// Tuned rows of integral images (the portable rows are the callers' own).
#ifndef FACELIB_BASE_MCV_INTEGRAL_NEON_H
#define FACELIB_BASE_MCV_INTEGRAL_NEON_H

#include <stdint.h>

namespace mcv_neon {

// One row of a 16-bit integral: for x in [0, w) sum_row[x + 1] = acc[x] +=
// prefix of (src >> shift), shift 0 or 1, the prefix continuing from *run. With
// sq_row, the squared prefixes (from *run2) go into the 64-bit accumulators acc2
// (when non-null, possibly unaligned; sq_row takes their low words) or onto
// sq_above. Returns the columns done (a multiple of 8).
int32_t IntegralRow16(const uint8_t* src, int32_t w, int shift, uint32_t* acc, uint16_t* sum_row,
                      uint32_t* sq_row, const uint32_t* sq_above, uint8_t* acc2, uint32_t* run,
                      uint64_t* run2);

// One row of a 32-bit integral: row[x + 1] = above[x + 1] + prefix of src, with
// the prefix continuing from *run. With q_row, the squared prefixes (from
// *run2, wrapping at 32 bits) go onto q_above, 32-bit entries or, when q64,
// 64-bit ones (possibly unaligned) taking the prefix as a signed 32-bit value.
// Returns the columns done (a multiple of 8) and leaves both running sums
// there for the caller to finish the row.
int32_t IntegralRow32(const uint8_t* src, int32_t w, const uint32_t* above, uint32_t* row,
                      const uint8_t* q_above, uint8_t* q_row, bool q64, uint32_t* run,
                      uint32_t* run2);

}  // namespace mcv_neon

#endif
