// Test helper: every rate's power index on every BSS (the BSSs' rate-to-power tables
// and the NV-built table), so that with no constraint set the TX power manager's
// maximum index of any rate on a valid BSS is `index`.
#pragma once

#include <cstdint>
#include <cstring>

#include "hal_context.h"
#include "hal_rate_table.h"

namespace txpwr_test {

inline void set_rate_powers(uint8_t index) {
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b) std::memset(halRate_GetBssR2pTable(b), index, HAL_RATE_POWER_ROWS);
  std::memset(gRatePwrIdx, index, HAL_RATE_POWER_ROWS);
}

}  // namespace txpwr_test
