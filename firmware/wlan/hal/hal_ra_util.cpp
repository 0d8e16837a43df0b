// Rate adaptation's small arithmetic, shared by the HAL side and the core: the PER of a
// window, the fold of second-copy rate indices and the zero fill the power-save
// offloads use.
#include <cstring>

#include "hal_ra.h"

uint32_t ra_ComputePer(uint32_t attempts, uint32_t failures, uint32_t candIdx) {
  if (attempts == 0) return candIdx != 0 ? 100 : 0;
  const uint64_t scaled = 100ull * failures;
  uint64_t per = scaled / attempts;
  if (scaled % attempts >= attempts / 2) ++per;
  return per > 100 ? 100 : static_cast<uint32_t>(per);
}

uint32_t ra_MapRateIdx(uint32_t halRate) {
  if (halRate >= 138 && halRate <= 208) return halRate - 72;
  if (halRate >= 226 && halRate <= 265) return halRate - 210;
  return halRate;
}

void ra_MemZero(void* buffer, uint32_t size) {
  if (buffer && size) std::memset(buffer, 0, size);
}
