// The power state of a BSS as the engine keeps it in its per-BSS block, and the
// power-management source word, for the link manager and for power save itself. Built
// into the link manager's library, which reads them on its receive, scan and
// link-monitor paths and sets its sources; the BSS's TSF slot, which the link manager's
// BSS set-up stores, and the BSS's TSF read from it.
#include "pwrsave_bss.h"

#include "cli_log.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_engine.h"
#include "slm_common.h"
#include "slm_main.h"
#include "wlan_util_io.h"

namespace {
constexpr uint32_t kLog = 4;
constexpr uint8_t kTypeSlot3 = 3;
constexpr uint64_t kTsfInvalid = 0xdeadbeefdeadbeefull;

bool is_slot_reg(uint32_t reg) {
  return reg == PWRSAVE_TSF_SLOT1_LO || reg == PWRSAVE_TSF_SLOT2_LO || reg == PWRSAVE_TSF_SLOT3_LO;
}
}  // namespace

uint32_t pwrSavePmSourceMask;

PwrSaveBssPsInfo* PwrSave_GetBssPsInfo(uint32_t bssIdx) {
  return bssIdx < SLM_NUM_BSS ? &slmCommonGetBssPrivInfo(bssIdx)->pwr : nullptr;
}

uint32_t PwrSaveUtility_GetOtherActiveBss(uint32_t bssIdx) {
  tHalMacContext* pMac = halGetMacContext();
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b)
    if (b != bssIdx && hal_table::bss_valid(pMac, b)) return b;
  return SLM_NUM_BSS;
}

uint32_t PwrSave_IsBssPwrActive(uint8_t bssIdx) {
  const tHalBssEntry* bss = bssIdx < SLM_NUM_BSS ? halBssTableGetBssInfo(bssIdx) : nullptr;
  if (!bss) {
    cliLogPrintf(kLog, 1, "PwrActive: NULL BSS Context");
    return 1;
  }
  if (!(bss->flags & 1)) {
    cliLogPrintf(kLog, 1, "PwrActive: Invalid BSS Context");
    return 1;
  }
  return (slmCommonGetBssPrivInfo(bssIdx)->pwr.uBssPsFlags & BSS_PS_BMPS) ? 0 : 1;
}

// --- The BSS's TSF slot ---------------------------------------------------------------------
uint32_t PwrSave_GetBssTsfReg(const tHalBssEntry* bss) {
  if (!bss) return PWRSAVE_TSF_SLOT1_LO;
  return bss->tsfSlot == kTypeSlot3 ? PWRSAVE_TSF_SLOT3_LO : PWRSAVE_TSF_SLOT1_LO;
}

void PwrSave_SetBssTsfReg(tHalBssEntry* bss) {
  if (!bss || bss->bssIdx >= 2) return;
  PwrSave_GetBssPsInfo(bss->bssIdx)->pTsfLoReg = PwrSave_GetBssTsfReg(bss);
}

uint64_t PwrSave_GetBssTsf(const tHalBssEntry* bss) {
  if (!bss || bss->bssIdx >= 2) return kTsfInvalid;
  const uint32_t reg = PwrSave_GetBssPsInfo(bss->bssIdx)->pTsfLoReg;
  if (!is_slot_reg(reg)) {
    cliLogPrintf(kLog, 1, "BSS Tsf Lo Register Invalid");
    return kTsfInvalid;
  }
  const uint32_t lo = WLAN_Util_RegRead(reg);
  return uint64_t{WLAN_Util_RegRead(reg + 4)} << 32 | lo;
}
