// The BMPS engine's global decisions: whether the chip may power down now, the PM
// bit a station BSS announces when it leaves its channel, the power-down retry
// timer and the map of BSSes announced asleep.
#include "cli_log.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_engine.h"
#include "pwrsave_lock.h"
#include "slm_coex.h"
#include "slm_common.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "slm_rx_route.h"
#include "wlan_util_io.h"

namespace {

// Decides from the BSS table and each BSS's power-save flags what the engine may do next, and
// keeps the shared bits in gPwrSaveGlobalCtx up to date. The power-down permission walks the valid
// BSSes, runs bss_refusal on each and stops at the first that objects, so one awake BSS holds up
// the chip. The scan PM state and the DPU routing read the same per-BSS BMPS flag. An entry of the
// BSS table counts as valid when bit 0 of its flags is set, and the walks here skip the rest.
constexpr uint32_t kSessionMcc = 2;
constexpr uint32_t kRegRxpTim0 = 0xFB0808F4, kRegRxpTim1 = 0xFB0808F0;
constexpr uint32_t kRefusalNoSleepRole = 0x2, kRefusalNotBmps = 0x4, kRefusalNotDoze = 0x8,
                   kRefusalServicePeriod = 0x10, kRefusalBcnWait = 0x20, kRefusalLinkLoss = 0x40,
                   kRefusalPm1Retry = 0x80, kRefusalEnterNull = 0x100, kRefusalScan = 0x200, kRefusalNoBss = 0x400;

bool dyn_wmm_uapsd(const PwrSaveBssPsInfo& p) { return (p.uBssPsFlags & BSS_PS_UAPSD) && p.bDynWmmPs; }

// The coexistence schemes that keep the PM bit of a dynamic WMM-PS session as it is.
bool coex_scheme_keeps_pm(uint32_t scheme) { return scheme == 0 || scheme == 1 || scheme == 2 || scheme == 7; }

// The first test of the permission check a BSS fails (its refusal bit), 0 when it passes;
// `silent` is set when the test fails without a bit.
uint32_t bss_refusal(const PwrSaveBssPsInfo& p, bool& silent) {
  const uint32_t f = p.uBssPsFlags;
  // The order decides which reason is reported: a dozing BSS with both an open service period and
  // a beacon wait yields 0x10, not 0x30.
  if (!(f & BSS_PS_BMPS)) return kRefusalNotBmps;
  if (p.bmpsState != BMPS_STATE_DOZE) return kRefusalNotDoze;
  if (p.uapsdAcState != 0) return kRefusalServicePeriod;
  if (f & BSS_PS_BCN_WAIT) return kRefusalBcnWait;
  if (gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_LINK_LOSS) return kRefusalLinkLoss;
  if (f & BSS_PS_PM1_RETRY) return kRefusalPm1Retry;
  if (f & BSS_PS_ENTER_NULL) return kRefusalEnterNull;
  if (gPwrSaveGlobalCtx.uPsFlags2 & PS_FLAG2_SCAN_RUNNING) return kRefusalScan;
  // Reached when no bit applies: a dynamic WMM-PS session whose current PM mode is not 1 still
  // blocks the power-down.
  silent = dyn_wmm_uapsd(p) && p.uUapsdCurrentPmMode != 1;
  return 0;
}

}  // namespace

PwrSaveStats gPwrSaveStats;

uint32_t PwrSave_IsPwrDownAllowed(void) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  // Cleared on entry, so the word describes the latest call.
  g.uPwrDownRefusal = 0;
  bool anyBss = false;
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    const tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (!bss || !(bss->flags & 1)) continue;
    anyBss = true;
    // Tested before the session, so a no-sleep role in the MCC session does record its bit.
    if (PwrSave_IsNoSleepRole(bss->systemRole)) {
      g.uPwrDownRefusal |= kRefusalNoSleepRole;
      return 0;
    }
    bool silent = false;
    const uint32_t refusal = bss_refusal(*PwrSave_GetBssPsInfo(b), silent);
    if (bss->ucSessionId == kSessionMcc) {
      if (refusal || silent) return 0;  // MCC's session refuses without a reason bit
      continue;
    }
    if (refusal) {
      g.uPwrDownRefusal |= refusal;
      return 0;
    }
    if (silent) return 0;
  }
  if (!anyBss) {
    cliLogPrintf(4, 1, "Called when no BSS Active");
    g.uPwrDownRefusal |= kRefusalNoBss;
    return 0;
  }
  // Last gate after the BSSes have agreed: a PM frame source still pending refuses too, with
  // uPwrDownRefusal left at 0.
  if (gSlmPmDeferQueue.pmSendSource != 0) {
    cliLogPrintf(4, 1, "Still global pmSend source is pending");
    return 0;
  }
  return 1;
}

uint32_t PwrSave_GetScanPmState(const tHalBssEntry* bss) {
  if (!bss || bss->bssIdx >= SLM_NUM_BSS || !(bss->flags & 1) || !PwrSave_IsStaRole(bss->systemRole)) return 0;
  const PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  uint32_t state = 0;
  if ((bss->psFlags & 1) && (p.uBssPsFlags & BSS_PS_BMPS))
    state = p.bmpsState != BMPS_STATE_ACTIVE && p.bmpsState != BMPS_STATE_PM0_SENT;
  // Overrides the state found above: with scheme 3 and U-APSD PM mode 0 a dozing BSS drops from 1
  // to 0, while scheme 2 leaves it at 1.
  if (dyn_wmm_uapsd(p) && !coex_scheme_keeps_pm(slmCoexGetOpMode()) && p.uUapsdCurrentPmMode == 0) {
    state = 0;
    cliLogPrintf(4, 2, "TVK: Scan PM state - %d U-PM-MODE %d", state, p.uUapsdCurrentPmMode);
  }
  cliLogPrintf(4, 2, "TVK: Scan PM state - %d", state);
  return state;
}

void PwrSave_RetryTimerHandler(void*) {
  ++gPwrSaveStats.retryExpiries;
  PwrSaveUtility_RequestPwrDown();
}

uint32_t PwrSave_GetStaBssIdx(void) {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    const tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (bss && (bss->flags & 1) && bss->systemRole == 3) return b;
  }
  // The count doubles as "not found", so a caller must compare the result before using it as an
  // index. Role 6 does not match here, although PwrSave_IsStaRole accepts it.
  return SLM_NUM_BSS;
}

void PwrSave_UpdateDpuRouting(const tHalBssEntry* bss) {
  if (!bss || bss->bssIdx >= SLM_NUM_BSS) return;
  if (bss->psParams.uPsFeatures & (PS_FEAT_PATTERN_WAKE | 0x10)) return;  // offloads keep the frames
  // During a scan the walk is skipped and the routing changes even if a BSS is in BMPS.
  if (!(gPwrSaveGlobalCtx.uPsFlags2 & PS_FLAG2_SCAN_RUNNING)) {
    for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
      const tHalBssEntry* e = halBssTableGetBssInfo(b);
      if (e && (e->flags & 1) && PwrSave_IsStaRole(e->systemRole) &&
          (PwrSave_GetBssPsInfo(b)->uBssPsFlags & BSS_PS_BMPS))
        return;  // a BSS in BMPS still needs the firmware path
    }
  }
  Common_UpdateDpuRxRoutingBitmap(bss->bssIdx, 1, 0);
}

void PwrSaveUtility_RestoreRxpTimRegs(void) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  // The lock keeps the two writes and the flag together. The flag is not tested, so both saved
  // values must have been filled beforehand.
  const uint32_t token = PwrSaveUtility_EnterLock();
  WLAN_Util_RegWrite(kRegRxpTim0, g.uSavedRxpTim0);
  WLAN_Util_RegWrite(kRegRxpTim1, g.uSavedRxpTim1);
  g.uPsFlags &= ~PS_FLAG_RXP_TIM_SWAPPED;
  PwrSaveUtility_ExitLock(token);
}

void PwrSave_SetPm1Bss(uint8_t bssIdx) {
  // Shifting a 32-bit value by 32 or more is undefined, so larger indexes are ignored.
  if (bssIdx < 32) gPwrSaveGlobalCtx.uPm1BssMap |= 1u << bssIdx;
}
void PwrSave_ClearPm1Bss(uint8_t bssIdx) {
  if (bssIdx < 32) gPwrSaveGlobalCtx.uPm1BssMap &= ~(1u << bssIdx);
}

void PwrSaveUtility_SetTimIntrArmBits(uint32_t bits) {
  constexpr uint32_t kArm = BSS_PS_CTRL_TIM | BSS_PS_CTRL_TIM_CLR | BSS_PS_CTRL_DTIM;
  // Multiplying by the lowest arm bit shifts all three into place, which relies on the TIM,
  // TIM-cleared and DTIM bits being adjacent in that order. With bits = 5, TIM and DTIM are armed
  // and TIM-cleared is not.
  const uint32_t set = (bits & 7) * BSS_PS_CTRL_TIM;
  for (uint8_t i = 0; i < SLM_NUM_BSS; ++i) {
    const tHalBssEntry* bss = halBssTableGetBssInfo(i);
    if (!bss || !(bss->flags & 1)) continue;
    PwrSaveBssPsInfo* p = PwrSave_GetBssPsInfo(i);
    p->uBssPsCtrl = (p->uBssPsCtrl & ~kArm) | set;
  }
}
