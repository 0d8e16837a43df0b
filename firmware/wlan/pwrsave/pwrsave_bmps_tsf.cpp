#include "pwrsave_bmps_tsf.h"

#include "cli_log.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_engine.h"
#include "slm_coex.h"
#include "wlan_util_io.h"

namespace {

constexpr uint32_t kLog = 4;

}  // namespace

uint32_t PwrSave_GetTsfRegByIdx(uint8_t sessionId) {
  for (uint8_t b = 0; b < 2; ++b) {
    const tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (bss && (bss->flags & 1) && bss->ucSessionId == sessionId) return PwrSave_GetBssTsfReg(bss);
  }
  return PWRSAVE_TSF_SLOT1_LO;
}

uint64_t PwrSave_ReadTsfByIdx(uint8_t sessionId) {
  const uint32_t reg = PwrSave_GetTsfRegByIdx(sessionId);
  const uint32_t lo = WLAN_Util_RegRead(reg);
  return uint64_t{WLAN_Util_RegRead(reg + 4)} << 32 | lo;
}

void PwrSave_WriteTsfByIdx(uint32_t lo, uint32_t hi, uint8_t sessionId) {
  const uint32_t reg = PwrSave_GetTsfRegByIdx(sessionId);
  WLAN_Util_RegWriteAlt(reg, lo);
  WLAN_Util_RegWriteAlt(reg + 4, hi);
}

uint32_t PwrSave_GetTsfSlotFromReg(uint32_t reg) {
  if (reg == PWRSAVE_TSF_SLOT3_LO) return 3;
  if (reg == PWRSAVE_TSF_SLOT2_LO) return 2;
  return 1;
}

void PwrSave_WriteBssTsf(uint32_t lo, uint32_t hi, tHalBssEntry* bss) {
  if (!bss || bss->bssIdx >= 2) return;
  const uint32_t reg = PwrSave_GetBssPsInfo(bss->bssIdx)->pTsfLoReg;
  if (reg != PWRSAVE_TSF_SLOT1_LO && reg != PWRSAVE_TSF_SLOT3_LO) {
    cliLogPrintf(kLog, 1, "BSS Tsf Lo Register Invalid");
    return;
  }
  WLAN_Util_RegWriteAlt(reg, lo);
  WLAN_Util_RegWriteAlt(reg + 4, hi);
}
