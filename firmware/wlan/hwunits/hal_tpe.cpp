// The TPE's rate-table command protocol. The command register's bit 31 says the
// engine is ready; a command clears it and the engine sets it again once the row is
// written or read.
#include "hal_tpe.h"

#include "hal_bmu_poll.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "wlan_util_io.h"

namespace {

constexpr uint32_t kReadyPolls = 10;
constexpr uint32_t kPollUs = 1;

bool wait_ready() {
  auto ready = [] { return (WLAN_Util_RegRead(HAL_TPE_RATE_CMD) & HAL_TPE_RATE_READY) != 0; };
  return halBmu_Poll(kPollUs, kReadyPolls - 1, ready);
}

}  // namespace

uint32_t halTpe_RateTableWrite(tHalMacContext* pMac, uint32_t row, uint32_t low18, uint32_t high10) {
  if (!(WLAN_Util_RegRead(HAL_TPE_RATE_CMD) & HAL_TPE_RATE_READY)) {
    HAL_LOG(pMac, 2, "HAL TPE RATE TABLE not ready, row %d not written\n", row);
    return 5;
  }
  WLAN_Util_RegWrite(HAL_TPE_RATE_DATA, high10 & 0x3ff);
  WLAN_Util_RegWrite(HAL_TPE_RATE_CMD, ((row << 21) | (low18 & 0x3ffff) << 3 | 3) & ~HAL_TPE_RATE_READY);
  if (!wait_ready()) {
    halLog(pMac, 2, "HAL TPE RATE TABLE write Failed\n");
    return 5;
  }
  return 0;
}

uint32_t halTpe_RateTableRead(tHalMacContext*, uint32_t row, uint32_t* low18, uint32_t* high10) {
  *low18 = *high10 = 0;
  if (!(WLAN_Util_RegRead(HAL_TPE_RATE_CMD) & HAL_TPE_RATE_READY)) return 5;
  WLAN_Util_RegWrite(HAL_TPE_RATE_CMD, (row << 21 | 1) & ~HAL_TPE_RATE_READY);
  if (!wait_ready()) return 5;
  *low18 = WLAN_Util_RegRead(HAL_TPE_RATE_CMD) >> 3 & 0x3ffff;
  *high10 = WLAN_Util_RegRead(HAL_TPE_RATE_DATA) & 0x3ff;
  return 0;
}
