// Completion of the engine's NULL frames (PM-frame source BMPS): moves the BSS's
// BMPS state on when the frame that announced PM1 or PM0 was acknowledged or
// failed, posts the deferred enter, exit and scan-suspend completions, and asks
// for a chip power-down where the BSS is back asleep.
#include "cli_log.h"
#include "hal_ps.h"
#include "hal_table_entries.h"
#include "pwrsave_engine.h"
#include "pwrsave_ntbtt.h"
#include "slm_coex.h"
#include "pwrsave_uapsd.h"
#include "pwrsave_tidelink.h"
#include "slm_common.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "slm_tx.h"
#include "wlan_util_io.h"

namespace {

constexpr uint32_t kLog = 4;
constexpr uint32_t kRegRegulateTime = 0xFB080888;
constexpr uint8_t kDefaultBcnMissWait = 40;
constexpr uint32_t kSessionMcc = 2;
constexpr uint32_t kCacheCleanInvalidate = 3;
constexpr uint32_t kTideSleep = 1, kTideAwake = 3;

void pm1_ack_expired(void*) { PwrSaveUtility_RequestPwrDown(); }

void start_pm1_guard(PwrSaveBssPsInfo& p, tHalBssEntry* bss, uint8_t waitBi) {
  CorexTimer_Start(&p.nullPm1BcnMissTimer, uint32_t{bss->beaconInterval} * waitBi, 0, 0, 1,
                   PwrSaveBmps_NullPm1BcnMissTimeoutHandler, bss);
}

void stop_pm1_retry(PwrSaveBssPsInfo& p, bool log) {
  if (!(p.uBssPsFlags & BSS_PS_PM1_RETRY)) return;
  CorexTimer_Stop(&p.nullPm1BcnMissTimer);
  p.uBssPsFlags &= ~BSS_PS_PM1_RETRY;
  if (log) cliLogPrintf(kLog, 2, "RESET STATE");
}

void send_null(tHalBssEntry* bss, uint8_t pm) {
  slmPmSendFrm(PM_SRC_BMPS, pm, 0, 0, nullptr, nullptr, 0, bss->selfStaIdx, bss->peerStaIdx);
}

// An acknowledged NULL; false when no power-down request follows.
bool acknowledged(PwrSaveBssPsInfo& p, tHalBssEntry* bss) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  const uint8_t b = bss->bssIdx;
  switch (p.bmpsState) {
    case BMPS_STATE_DOZE:
      if (p.uBssPsFlags & BSS_PS_ENTER_NULL) {
        p.uBssPsFlags &= ~BSS_PS_ENTER_NULL;
        PwrSave_TideLinkEvent(bss, kTideSleep);
        PwrSave_SetPm1Bss(b);
        PwrSaveUtility_BmpsEnterDeferredPost(1, bss);
      } else if (p.uBssPsFlags & BSS_PS_EXIT_NULL) {
        p.uBssPsFlags &= ~(BSS_PS_EXIT_NULL | BSS_PS_BMPS);  // the BSS leaves BMPS
        WLAN_Util_CacheCmd(kCacheCleanInvalidate, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&p)),
                           sizeof p);
        PwrSaveUtility_BmpsExitDeferredPost(1, bss);
      } else {
        ++p.unexpectedTxCompl;
      }
      return false;
    case BMPS_STATE_PM0_SENT:
      p.bmpsState = BMPS_STATE_ACTIVE;
      if (p.bDynWmmPs && (p.uBssPsFlags & BSS_PS_UAPSD) && p.uUapsdCurrentPmMode == 0 && p.bPm0InProgress) {
        p.bPm0InProgress = 0;
        cliLogPrintf(kLog, 2, "WMMPS pm0 successfully sent");
      } else {
        cliLogPrintf(kLog, 2, "WMMPS: Debug : WMMPS %d uapsd %d uapsd_pm_mode %d pm0_progress %d", p.bDynWmmPs,
                     (p.uBssPsFlags & BSS_PS_UAPSD) != 0, p.uUapsdCurrentPmMode, p.bPm0InProgress);
      }
      PwrSave_TideLinkEvent(bss, kTideAwake);
      CorexTimer_Start(&p.udataTimer, bss->psParams.ucActiveWindowMs, 0, 0, 0,
                       PwrSaveBmps_UcastDataReceptionTimeoutHandler, bss);
      return false;
    case BMPS_STATE_PM1_SENT: {
      p.bmpsState = BMPS_STATE_DOZE;
      if ((p.uBssPsFlags & BSS_PS_UAPSD) && p.bDynWmmPs) {
        if (p.uUapsdCurrentPmMode == 1 && p.bPm1InProgress) {
          p.bPm1InProgress = 0;
          cliLogPrintf(kLog, 2, "WMMPS: (TX Success)  pm1 acked");
        } else {
          cliLogPrintf(kLog, 2, "WMMPS: (TX Success)  pm1 in progress already FALSE");
        }
      }
      const uint16_t delay = gHalFwConfig.pm1AckedDelayMs;
      if (delay) CorexTimer_Start(&p.pm1AckTimer, delay, 0, 1, 0, pm1_ack_expired, bss);
      if (bss->ucSessionId == kSessionMcc && p.bMccResumePending) {
        Common_PauseResumeBssTimers(3, 0, 2, 1);
        p.bMccPaused = 1;
        p.bMccResumePending = 0;
      }
      PwrSave_TideLinkEvent(bss, kTideSleep);
      PwrSave_SetPm1Bss(b);
      (void)g;
      return delay == 0;
    }
    default:
      ++p.unexpectedTxCompl;
      return true;
  }
}

// A failed NULL; false when no power-down request follows.
bool failed(PwrSaveBssPsInfo& p, tHalBssEntry* bss, uint8_t waitBi) {
  cliLogPrintf(kLog, 2, "FAIL");
  switch (p.bmpsState) {
    case BMPS_STATE_PM0_SENT:
      if (p.bDynWmmPs && (p.uBssPsFlags & BSS_PS_UAPSD)) {
        if (p.bPm0InProgress) {
          p.bPm0InProgress = 0;
          PwrSaveUapsd_PrepareSwitchToPm1Mode(bss->bssIdx, 0);
        } else {
          cliLogPrintf(kLog, 2, "WMMPS: FATAL Null PM0 tx comp failed when switch_to_pm0 is %d", p.bPm0InProgress);
        }
      }
      p.bmpsState = BMPS_STATE_PM1_SENT;
      p.uBssPsCtrl &= ~BSS_PS_CTRL_REGULATE_NULL;
      send_null(bss, 1);
      PwrSave_SetPm1Bss(bss->bssIdx);
      PwrSaveUtility_SendFwStatusMsg(1, nullptr, bss->bssIdx);
      return false;
    case BMPS_STATE_DOZE:
      if (p.uBssPsFlags & BSS_PS_ENTER_NULL) {
        p.uBssPsFlags &= ~BSS_PS_ENTER_NULL;
        PwrSaveUtility_BmpsEnterDeferredPost(0, bss);
        return false;
      }
      if (p.uBssPsFlags & BSS_PS_EXIT_NULL) {
        p.uBssPsFlags &= ~(BSS_PS_EXIT_NULL | BSS_PS_BMPS);
        PwrSaveUtility_BmpsExitDeferredPost(0, bss);
        return false;
      }
      ++p.unexpectedTxCompl;
      return true;
    case BMPS_STATE_PM1_SENT:
      p.uBssPsFlags |= BSS_PS_PM1_RETRY;
      p.bmpsState = BMPS_STATE_DOZE;
      cliLogPrintf(kLog, 2, "PM1 Failed");
      if ((p.uBssPsFlags & BSS_PS_UAPSD) && p.bDynWmmPs && p.uUapsdCurrentPmMode == 1) p.bPm1InProgress = 0;
      start_pm1_guard(p, bss, waitBi);
      return false;
    default:
      ++p.unexpectedTxCompl;
      return true;
  }
}

}  // namespace

void PwrSave_TxCompletionHandler(uint32_t txOk, tHalBssEntry* bss) {
  if (!bss || bss->bssIdx >= SLM_NUM_BSS || !(bss->flags & 1)) {
    ++gPwrSaveStats.invalidTxCompl;
    cliLogPrintf(kLog, 1, "TxCompletion: Invalid Bss");
    return;
  }
  cliLogPrintf(kLog, 2, "TxCompletion: Bssid:%d Status: %x", bss->bssIdx, txOk);
  ++gPwrSaveStats.txCompl[txOk ? 1 : 0];
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  const uint8_t waitBi = bss->psParams.ucBcnMissWaitBi ? bss->psParams.ucBcnMissWaitBi : kDefaultBcnMissWait;
  const bool scanPm1 =
      (g.uPsFlags2 & PS_FLAG2_SCAN_RUNNING) && (p.uBssPsFlags & BSS_PS_SCAN_PM1) && !p.bEnterNullPending;
  bool pwrDown = true;
  if (p.uBssPsCtrl & BSS_PS_CTRL_REGULATE_NULL) {
    p.uBssPsCtrl &= ~BSS_PS_CTRL_REGULATE_NULL;
    p.bmpsState = BMPS_STATE_DOZE;
  } else if (txOk) {
    if (scanPm1) {
      stop_pm1_retry(p, false);
      p.uBssPsFlags &= ~BSS_PS_SCAN_PM1;
      PwrSave_TideLinkEvent(bss, kTideSleep);
      PwrSave_SetPm1Bss(bss->bssIdx);
      PwrSaveUtility_BmpsSuspendDeferredPost(txOk);
      pwrDown = false;
    } else if (!(p.uBssPsFlags & BSS_PS_BMPS)) {
      g.uRegulateTime = WLAN_Util_RegRead(kRegRegulateTime);
    } else {
      p.bEnterNullPending = 0;
      stop_pm1_retry(p, true);
      pwrDown = acknowledged(p, bss);
    }
  } else if (!(p.uBssPsFlags & BSS_PS_BMPS)) {
    // A NULL of the traffic regulation failed: regulation goes off for the BSS.
    CorexTimer_Stop(&g.regulateTimer);
    if (g.ucRegulateState == 1) {
      p.uBssPsCtrl |= BSS_PS_CTRL_REGULATE_NULL;
      send_null(bss, static_cast<uint8_t>(slmCoexIsActiveForCurrentSession()));
    }
    g.ucRegulateState = 0;
    bss->psParams.uPsFeatures &= ~PS_FEAT_TRAFFIC_REG;
    PwrSaveUtility_SendFwStatusMsg(11, nullptr, bss->bssIdx);
  } else if (scanPm1) {
    p.uBssPsFlags |= BSS_PS_PM1_RETRY;
    cliLogPrintf(kLog, 2, "SPM1 Failed");
    start_pm1_guard(p, bss, waitBi);
    p.uBssPsFlags &= ~BSS_PS_SCAN_PM1;
    PwrSaveUtility_BmpsSuspendDeferredPost(txOk);
    pwrDown = false;
  } else {
    p.bEnterNullPending = 0;
    pwrDown = failed(p, bss, waitBi);
  }
  if (pwrDown) PwrSaveUtility_RequestPwrDown();
}
