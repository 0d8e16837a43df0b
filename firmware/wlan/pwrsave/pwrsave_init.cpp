// The power-save engine's start-up and shut-down with the SLM, and its host hooks:
// the host-awake and ring-state bits of the applications processor's shared state
// word, and the interrupt controller's wake-up event.
#include "pwrsave_pktflt.h"
#include "pwrsave_init.h"

#include <cstring>
#include <initializer_list>

#include "chip_io.h"
#include "cli_log.h"
#include "dal_device.h"
#include "dal_interrupt.h"
#include "dal_timer.h"
#include "err.h"
#include "hal_intr_regs.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "pwrsave_chip.h"
#include "pwrsave_cmem_lpr.h"
#include "pwrsave_engine.h"
#include "pwrsave_lock.h"
#include "slm_coex.h"
#include "pwrsave_rssi.h"
#include "pwrsave_rxframes.h"
#include "pwrsave_settings.h"
#include "pwrsave_tidelink.h"
#include "pwrsave_timer.h"
#include "pwrsave_txpath.h"
#include "slm_common.h"
#include "slm_main.h"
#include "smsm.h"
#include "wlan_util_io.h"

namespace {

constexpr char kLogSource[] = "pwrsave_init.cpp";
constexpr uint32_t kLog = 4;
constexpr uint32_t kTimerVersion = 0x00010001, kIntrCtrlVersion = 0x00010002;
constexpr uint32_t kIntrWakeup = 105, kIntrWakeupTrigger = 4;
constexpr uint32_t kIntrTxDataPath = 108;
constexpr uint32_t kRegBmuWqEnable = 0xFB08006C, kBmuWqEnableBit7 = 0x80;
constexpr uint32_t kLockAttr = 0x80, kEventAttr = 0x100;
constexpr uint32_t kEventTrigger = 0x100, kEventReset = 0x200;
// Bit 12 marks a host wake that arrived while IMPS was entered; PwrSave_HostAwakeSmsmCb sets it
// and clears it again on a later wake outside IMPS.
constexpr uint32_t kFlag2WakeDeferred = 1u << 12, kFlag2SkipCollapse = 1u << 13;
constexpr uint32_t kFlagBit23 = 1u << 23;
constexpr uint32_t kStatsWord2 = 0xFF000000;

void intr_ctrl_isr(void*) { PwrSave_IntrCtrlCb(); }

// The state-word callback gets its user pointer last and the handler takes it first, so the
// adapter reorders the arguments. PwrSave_DeInit must deregister this same function.
void host_awake_cb(smsm_entry_type, uint32_t oldState, uint32_t newState, void* data) {
  PwrSave_HostAwakeSmsmCb(data, oldState, newState);
}
void ring_state_cb(smsm_entry_type, uint32_t oldState, uint32_t newState, void* data) {
  RingStateSmsmCb(data, oldState, newState);
}

}  // namespace

// Lives outside gPwrSaveGlobalCtx, so the clear in PwrSave_Init does not reset the count.
PwrSaveHostStats gPwrSaveHostStats;

int32_t PwrSave_Init(uint32_t hwCounters, uint32_t psStats) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  // A lock left from an earlier start goes; it is made again below.
  PwrSaveUtility_DestroyLock();
  // Zeroes the handles and buffer pointers without releasing what they refer to. The lock must
  // therefore be destroyed first: with hPwrSaveSync already null, PwrSaveUtility_DestroyLock would
  // return without doing anything. The event, the devices and the frame buffers are released by
  // PwrSave_DeInit, which has to run before a restart.
  std::memset(static_cast<void*>(&g), 0, sizeof g);
  // The power-down sequence's retry timer is the one corex timer a longer start restarts.
  CorexTimer_SetPowerDownTimer(&g.retryTimer);
  g.pFwConfig = &gHalFwConfig;
  g.pHwCounters = hwCounters && chip_ram_mapped(hwCounters, 4) ? chip_to_host(hwCounters, 4) : nullptr;
  // Twelve bytes are checked because the third 32-bit word, bytes 8 to 11, is written below. The
  // pointer stays null for a zero or unmapped address, so users must test it.
  g.pPsStats = psStats && chip_ram_mapped(psStats, 12) ? chip_to_host(psStats, 12) : nullptr;
  g.bRegulateUseIntr = 1;
  // Frames of coalescing filters may be held from now on.
  slmEnableCoalesceFilter();
  gHalFwConfig.psPollRetryLimit = 1;
  if (DAL_DeviceAttachEx(nullptr, DALDEVICEID_TIMER, kTimerVersion, &g.hTimerDev) != DAL_SUCCESS) {
    ERR_FATAL_FILE(kLogSource, "PwrSave_Init: DAL_TimerDeviceAttach failure ", 0, 0, 0);
    return -1;
  }
  PwrSaveUtility_InitChipPwrUpHook();
  // These records belong to the link manager's per-BSS data, which the clear of the global context
  // does not reach.
  for (uint32_t b = 0; b < SLM_NUM_BSS; ++b)
    if (slmCommonBssPrivInfo* info = slmCommonGetBssPrivInfo(b)) std::memset(static_cast<void*>(&info->pwr), 0, sizeof info->pwr);
  // The clear above already zeroed these fields, so the writes matter only if a call made since
  // then changed them. uBcnMissAssertLimit is the exception, as it starts from a nonzero value.
  g.ucRegulateState = 0;
  g.uPsFlags2 &= ~(PS_FLAG2_PWRDOWN_STARTED | kFlag2SkipCollapse);
  g.uPwrDownStep = 0;
  g.uPsFlags &= ~kFlagBit23;
  g.bBcnMissAssert = 0;
  g.uBcnMissAssertLimit = 0x1FFFFFFF;
  g.uBcnMissCnt = 0;
  if (g.pPsStats) static_cast<uint32_t*>(g.pPsStats)[2] = kStatsWord2;
  // Cleared before the handler is registered, so that a request left from before the start does
  // not reach it.
  halIntrClear(kIntrTxDataPath);
  halRegisterIntrCback(nullptr, kIntrTxDataPath, 1, 1, PwrSaveUtility_TxDataPathIntrHandler);
  // Read, modify, write: the other bits of the register keep their values.
  WLAN_Util_RegWrite(kRegBmuWqEnable, WLAN_Util_RegRead(kRegBmuWqEnable) | kBmuWqEnableBit7);
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    // The offload bytes were cleared with the records; the RSSI stores start empty.
    if (tHalBssEntry* bss = halBssTableGetBssInfo(b)) PwrSave_ResetRssiSamples(bss);
    PwrSaveUtility_InitBssBmpsTimers(slmCommonGetBssPrivInfo(b));
  }
  // Same attribute and storage as PwrSaveUtility_CreateLock, which returns early once the handle
  // is set, so a later PwrSaveUtility_EnterLock uses this object.
  if (DALSYS_SyncCreate(kLockAttr, &g.hPwrSaveSync, &g.syncObj) != DAL_SUCCESS) {
    ERR_FATAL_FILE(kLogSource, "PwrSave_Init: DALSYS_SyncCreate failure ", 0, 0, 0);
    return -1;
  }
  smsm_cb_register(SMSM_APPS_STATE, PWRSAVE_SMSM_HOST_AWAKE, host_awake_cb, nullptr);
  smsm_cb_register(SMSM_APPS_STATE, PWRSAVE_SMSM_RINGS_ACTIVE, ring_state_cb, nullptr);
  // The event has to exist before the wake-up interrupt is registered below, because that handler
  // triggers it.
  if (DALSYS_EventCreate(kEventAttr, &g.hPsEvent, &g.psEventObj) != DAL_SUCCESS) {
    ERR_FATAL_FILE(kLogSource, "PwrSave_Init: DALSYS_SyncCreate failure ", 0, 0, 0);
    return -1;
  }
  // Starts the event untriggered, so that a wait lasts until the interrupt signals it.
  DALSYS_EventCtrlEx(g.hPsEvent, kEventReset, 0, nullptr, 0);
  if (DAL_DeviceAttachEx(nullptr, DALDEVICEID_INTERRUPTCONTROLLER, kIntrCtrlVersion, &g.hIntrCtrl) != DAL_SUCCESS) {
    ERR_FATAL_FILE(kLogSource, "PwrSave_Init: Failed to Attach to DAL Interrupt Controller Device ", 0, 0, 0);
    return -1;
  }
  // The controller's handler of the wake-up line is the wake-up entry (rising edge).
  if (DalInterruptController_RegisterISR(g.hIntrCtrl, kIntrWakeup, intr_ctrl_isr, nullptr, kIntrWakeupTrigger) !=
      DAL_SUCCESS) {
    ERR_FATAL_FILE(kLogSource, "PwrSave_Init: Failed to Register with DAL Interrupt Controller ", 0, 0, 0);
    return -1;
  }
  // Two separate whole-frame buffers in chip RAM (the DXE copies into them).
  for (uint8_t** b : {&g.pBcnBuf, &g.pDataBuf})
    if (DALSYS_Malloc(PWRSAVE_FRAME_BUF_LEN, reinterpret_cast<void**>(b)) != DAL_SUCCESS) *b = nullptr;
  PwrSave_TxPathInit();
  // The guards are set even if an allocation failed; a null buffer pointer is the sign that there
  // is no buffer.
  g.uBcnBufGuard = PWRSAVE_BCN_BUF_GUARD;
  g.uDataBufGuard = PWRSAVE_DATA_BUF_GUARD;
  PwrSave_TideLinkInit();
  WLAN_PS_RegisterLPRCallbacks();
  return 0;
}

void PwrSave_DeInit(void) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  WLAN_PS_DeRegisterLPRCallbacks();
  PwrSave_TideLinkDeInit();
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) PwrSaveUtility_DeinitBssBmpsTimers(slmCommonGetBssPrivInfo(b));
  halDeRegisterIntrCback(nullptr, kIntrTxDataPath, 1);
  PwrSaveUtility_DestroyLock();
  if (g.hPsEvent) DALSYS_DestroyObject(g.hPsEvent);
  g.hPsEvent = nullptr;
  if (g.hIntrCtrl) {
    // A failure is only logged; the controller is detached and its handle cleared all the same.
    if (DalInterruptController_Unregister(g.hIntrCtrl, kIntrWakeup) != DAL_SUCCESS)
      cliLogPrintf(kLog, 2, "Failed to unregister with DAL Interrupt Controller");
    DAL_DeviceDetach(g.hIntrCtrl);
    g.hIntrCtrl = nullptr;
  }
  smsm_cb_deregister(SMSM_APPS_STATE, PWRSAVE_SMSM_HOST_AWAKE, host_awake_cb);
  smsm_cb_deregister(SMSM_APPS_STATE, PWRSAVE_SMSM_RINGS_ACTIVE, ring_state_cb);
  if (g.hTimerDev) DAL_DeviceDetach(g.hTimerDev);
  g.hTimerDev = nullptr;
  // Clearing each pointer after the free keeps a second shut-down from freeing it twice.
  for (uint8_t** b : {&g.pBcnBuf, &g.pDataBuf}) {
    if (*b) DALSYS_Free(*b);
    *b = nullptr;
  }
  slmDeinitCoalesceBuffer();
}

// Neither state word is examined, so whatever change is reported here is handled as a host wake.
void PwrSave_HostAwakeSmsmCb(void*, uint32_t, uint32_t) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  if (gHalFwConfig.impsCtrl) {
    if (g.uPsFlags2 & PS_FLAG2_IMPS) {
      ++gPwrSaveHostStats.awakeInImps;
      // The wake is only recorded: no mutex is queried and no job is posted while IMPS is entered.
      g.uPsFlags2 |= kFlag2WakeDeferred;
      return;
    }
    g.uPsFlags2 &= ~kFlag2WakeDeferred;
  }
  uint32_t owner = 0;
  // The result chooses the path and is also the token for the release. Nonzero handles the wake
  // here, in interrupt context; zero leaves it to a power-up job.
  const uint32_t held = PwrSaveUtility_IsHwMutexHeld(&owner);
  if (held) {
    PwrSave_StartDxeKeepTimer();
    PwrSaveBmps_HostAwakeToPm0();
    PwrSaveUtility_SuspendHostDxeChannels();
    // Released last, after the keep timer, the PM0 switch and the channel suspend.
    PwrSaveUtility_ReleaseHwMutex(held);
    return;
  }
  PwrSaveUtility_ReleaseHwMutex(held);
  // While a power-up job is outstanding, further wakes add no second one.
  if (g.bWakeJobPending) return;
  uint8_t job[SLM_JOB_LEN] = {};
  job[0] = PWRSAVE_JOB_PWR_UP;
  // Set before the post: the job may run as soon as it is queued.
  g.bWakeJobPending = 1;
  // A failed post takes the mark back; otherwise later wakes would return early with no job
  // queued.
  if (slmJobPost(job, 1) != 0) g.bWakeJobPending = 0;
}

void RingStateSmsmCb(void*, uint32_t oldState, uint32_t newState) {
  // Only a change of bit 0x200 counts. From 0x400 to 0x600 it rises and bRingState becomes 1; from
  // 0x600 to 0x200 it stays set, so the call is logged and bRingState keeps its value.
  const bool was = (oldState & PWRSAVE_SMSM_RINGS_ACTIVE) != 0, is = (newState & PWRSAVE_SMSM_RINGS_ACTIVE) != 0;
  if (!was && is) gPwrSaveGlobalCtx.bRingState = 1;
  else if (was && !is) gPwrSaveGlobalCtx.bRingState = 0;
  else cliLogPrintf(kLog, 2, "@Error in RingStateSmsmCb");
}

// Runs in interrupt context and only signals the event, leaving the work to whoever waits on it. A
// failed trigger is fatal.
int32_t PwrSave_IntrCtrlCb(void) {
  if (DALSYS_EventCtrlEx(gPwrSaveGlobalCtx.hPsEvent, kEventTrigger, 0, nullptr, 0) != DAL_SUCCESS)
    ERR_FATAL_FILE(kLogSource, "DALSYS_EventCtrl: DALSYS_SyncCreate failure ", 0, 0, 0);
  return 0;
}
