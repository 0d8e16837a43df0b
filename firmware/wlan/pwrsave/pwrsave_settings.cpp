// The power-save engine's wake entry (register access, power-up job, chip up at BMPS
// exit), the DXE channel upkeep while the host is awake, the wake-up lead from the NV
// data, the security header length of the PS-Poll template and the setters.
#include "pwrsave_settings.h"

#include "cli_log.h"
#include "hal_core.h"
#include "hal_phy.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_ctx.h"
#include "pwrsave_chip.h"
#include "pwrsave_engine.h"
#include "pwrsave_ntbtt.h"
#include "slm_coex.h"
#include "wlan_bal.h"
#include "wlan_util_io.h"

PwrSaveWakeStats gPwrSaveWakeStats;

namespace {

constexpr uint32_t kLog = 4;
constexpr uint32_t kDxeCh0Ctrl = 0xFB202400, kDxeCh4Ctrl = 0xFB202500;
constexpr uint32_t kDxeCh0Resume = 0x84368A4D, kDxeCh4Resume = 0x8536CE4D;
constexpr uint32_t kDxeChSuspendBit = 1u << 19;  // the channel stops at its next descriptor
constexpr uint32_t kFlagSkipCollapse = 0x2000;

void set_bit(uint32_t& word, uint32_t bit, uint32_t on) { word = on ? (word | bit) : (word & ~bit); }

}  // namespace

void PwrSave_StartDxeKeepTimer(void) {
  CorexTimer_Start(&gPwrSaveGlobalCtx.dxeKeepTimer, PWRSAVE_DXE_KEEP_MS, 1, 0, 0, PwrSave_DxeChanRestoreTimerHandler,
                   nullptr);
}

uint32_t PwrSave_HandleWakeState(uint32_t xs) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  CorexTimer_Stop(&g.retryTimer);
  PwrSaveUtility_WlanChipPwrUp();
  cliLogPrintf(kLog, 2, "XS:%x", xs);
  switch (xs) {
    case PWRSAVE_XS_REG_ACCESS: {
      // The retry timer requests the power-down again once the host is done.
      CorexTimer_Start(&g.retryTimer, gHalFwConfig.retryPeriodMs, 0, 0, 1, PwrSave_RetryTimerHandler, nullptr);
      return WLANBAL_SendMsg(WLANBAL_DIR_SLM_SIGNAL, nullptr, 0);
    }
    case PWRSAVE_XS_PWRUP_JOB:
      g.bWakeJobPending = 0;
      ++gPwrSaveWakeStats.pwrUpJobs;
      PwrSave_StartDxeKeepTimer();
      PwrSaveBmps_HostAwakeToPm0();
      PwrSaveUtility_SuspendHostDxeChannels();
      return 0;
    case PWRSAVE_XS_CHIP_UP:
      return 0;
    default:
      PwrSaveUtility_RequestPwrDown();
      return 0;
  }
}

// While the host is awake the firmware holds its two host DXE channels; the keep
// timer resumes them.
void PwrSaveUtility_SuspendHostDxeChannels(void) {
  PwrSave_HwEvent(PWRSAVE_EV_DXE_SUSPEND);
  WLAN_Util_RegWrite(kDxeCh0Ctrl, kDxeCh0Resume | kDxeChSuspendBit);
  WLAN_Util_RegWriteAlt(kDxeCh4Ctrl, kDxeCh4Resume | kDxeChSuspendBit);
}

void PwrSave_DxeChanRestoreTimerHandler(void*) {
  WLAN_Util_RegWrite(kDxeCh0Ctrl, kDxeCh0Resume);
  WLAN_Util_RegWriteAlt(kDxeCh4Ctrl, kDxeCh4Resume);
}

void PwrSave_LoadWakeLead(uint8_t bssIdx) {
  tHalMacContext* pMac = halGetMacContext();
  const tHalBssEntry* b = halBssTableGetBssInfo(bssIdx);
  if (!b) return;
  // The PHY's NV sleep-time overhead of the band is the settle time.
  uint16_t settle = 0;
  if (halPhy_GetStoValue(pMac, b->rfBand, &settle) == 0) {
    gPwrSaveGlobalCtx.uWakeLeadUs = settle;
    return;
  }
  cliLogPrintf(kLog, 2, "WARNING: Invalid STO or MASK in NV BIN. Default be used!\n");
  if (b->rfBand == 1) {
    gPwrSaveGlobalCtx.uWakeLeadUs = PWRSAVE_WAKE_LEAD_BAND1_US;
  } else if (b->rfBand == 2) {
    gPwrSaveGlobalCtx.uWakeLeadUs =
        phyGetExtPaForBand(2) == 0 ? PWRSAVE_WAKE_LEAD_BAND2_US : PWRSAVE_WAKE_LEAD_BAND2_OPT_US;
  }
}

void PwrSave_SetWakeLead(uint32_t us) { gPwrSaveGlobalCtx.uWakeLeadUs = us; }
void PwrSave_SetNoPwrDownFlag(uint32_t on) { set_bit(gPwrSaveGlobalCtx.uPsFlags, PS_FLAG_NO_PWRDOWN, on); }
void PwrSave_SetSkipCollapse(uint32_t on) { set_bit(gPwrSaveGlobalCtx.uPsFlags2, kFlagSkipCollapse, on); }
void PwrSave_SetBcnMissAssert(uint32_t limit) {
  gPwrSaveGlobalCtx.uBcnMissAssertLimit = limit;
  gPwrSaveGlobalCtx.bBcnMissAssert = 1;
}

void PwrSave_SetFwSleepTime(uint32_t value) { gPwrSaveGlobalCtx.uFwSleepTime = value; }
void PwrSave_SetBcnMissErrFatalCount(uint32_t count) { PwrSave_SetBcnMissAssert(count); }

uint32_t PwrSave_GetSecHdrLen(const tHalBssEntry* bss) {
  tHalStaEntry* sta = nullptr;
  if (!bss || halTable_GetStaEntryPtr(halGetMacContext(), bss->peerStaIdx, &sta) != 0 || !sta) return 0;
  return sta->encType >= 5 && sta->encType <= 7 ? 8 : 0;
}

void PwrSave_Nop(void) {}
