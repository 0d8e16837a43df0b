/*
 * Runs a wake event loop on its own workloop and turns each kick into a controller wake-up step.
 * Init creates the workloop and both events. The start event, triggered later, enters the loop,
 * which then waits on the wake event. The handler acts on the scheduler's sleep state, either
 * restarting timers and signalling the link manager or resuming the radio. A resume that finds
 * work waiting can kick the loop again.
 */
#include "sys_wake.h"

#include "pfal_crypto_wake.h"
#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_timer.h"
#include "pfal_lc.h"
#include "pfal_sys.h"
#include "pfal_rm_hw.h"
#include "slc_dispatcher.h"

#include "bt_services.h"

PFAL_SYS_WakeRec pfal_sys_wake_wl;
DALSYSEventHandle pfal_sys_wake_event;
uint32_t pfal_sys_wake_count;

namespace {

DALSYSEventHandle g_wake_table[1];
DALSYSSyncHandle g_sys_mutex;
DALSYSSyncObj g_sys_mutex_obj;

// Word 0 of the system services' state, cleared at init.
uint32_t g_sys_word0;

uint32_t wake_loop(DALSYSEventHandle, void*) {
  ++pfal_sys_wake_count;
  PFAL_CRYPTO_WakeTimerInit();
  DALSYS_EventCtrl(pfal_sys_wake_event, DALSYS_EVENT_CTRL_RESET);
  for (;;) {
    uint32_t idx = 0;
    if (DALSYS_EventMultipleWait(&pfal_sys_wake_event, 1, DALSYS_EVENT_TIMEOUT_INFINITE, &idx) !=
        DAL_SUCCESS)
      continue;
    // Reset before the handler runs, so a kick that arrives during handling leaves the event set
    // and gives another pass.
    DALSYS_EventCtrl(pfal_sys_wake_event, DALSYS_EVENT_CTRL_RESET);
    PFAL_SYS_WakeHandler();
  }
}

}  // namespace

int PFAL_SYS_CreateWakeWorkloop(void) {
  int status = 0;
  pfal_sys_wake_wl.events = g_wake_table;
  if (DALSYS_RegisterWorkLoopEx("SYS_WAKE_WL", 5120, 236, 1, &pfal_sys_wake_wl.workloop, nullptr) !=
      DAL_SUCCESS) {
    PFAL_DBG_Fault("PFAL_SYS", __LINE__);
    pfal_sys_wake_wl.workloop = nullptr;
    status = -1;
  }
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &pfal_sys_wake_wl.start_event, nullptr) !=
      DAL_SUCCESS) {
    PFAL_DBG_Fault("PFAL_SYS", __LINE__);
    pfal_sys_wake_wl.start_event = nullptr;
    status = -1;
  }
  // Attached only when both handles exist; the returned status covers just those two creations.
  if (pfal_sys_wake_wl.workloop && pfal_sys_wake_wl.start_event)
    (void)DALSYS_AddEventToWorkLoop(pfal_sys_wake_wl.workloop, wake_loop, &pfal_sys_wake_wl,
                                    pfal_sys_wake_wl.start_event, nullptr);
  (void)DALSYS_EventCreate(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &pfal_sys_wake_event, nullptr);
  g_wake_table[0] = pfal_sys_wake_event;
  return status;
}

void PFAL_SYS_Init(void) {
  (void)PFAL_SYS_CreateWakeWorkloop();
  g_sys_word0 = 0;
  PFAL_SYS_PatchInit();
  (void)DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g_sys_mutex, &g_sys_mutex_obj);
}

void PFAL_SYS_StartWakeWorkloop(void) {
  if (pfal_sys_wake_wl.start_event)
    DALSYS_EventCtrl(pfal_sys_wake_wl.start_event, DALSYS_EVENT_CTRL_TRIGGER);
}

void PFAL_SYS_KickWake(void) {
  if (pfal_sys_wake_event) DALSYS_EventCtrl(pfal_sys_wake_event, DALSYS_EVENT_CTRL_TRIGGER);
}

uint32_t pfal_sys_wake_handled;

void PFAL_SYS_WakeHandler(void) {
  ++pfal_sys_wake_handled;
  // Without a current piconet the sleep state stays untouched, so a requested wake remains
  // requested.
  if (!SLC_dispatcher.current_piconet) {
    PFAL_DBG_Fault("PFAL_SYS", __LINE__);
    return;
  }
  switch (SLC_sleepState) {
    case 0: {
      bt_core_timer_start(BT_TIMER_PERIODIC_1S, 1000, BT_TIMER_UNIT_MS);
      const uint8_t* t = BT_CFG_Item(BT_CFG_ITEM_TIMERS);
      // The period is little-endian: bytes 0x10, 0x27 give 0x2710, or 10000 ms.
      if (t) bt_core_timer_start(BT_TIMER_PERIODIC_CFG, static_cast<uint32_t>(t[2] | t[3] << 8), BT_TIMER_UNIT_MS);
      bt_llm_TriggerEvent(BT_LLM_EV_WAKE);
      break;
    }
    case 3:
      SYS_DB_ResumeRadio();
      break;
    default:
      break;
  }
}

// Critical section 10 is taken and released first so that a holder finishes
// before the wake is asked for.
void SYS_DB_KickWakeWorkloop(void) {
  bt_core_Lock(10);
  bt_core_Unlock(10);
  BT_BufLock();
  uint32_t wake = SLC_WakeRequest();
  BT_BufUnlock();
  // A merely planned sleep (state 1) is cancelled without a kick; a sleeping controller (state 2)
  // moves to 3 and is kicked.
  if (wake) PFAL_SYS_KickWake();
}

void SYS_DB_ResumeRadio(void) {
  // Held until the scheduler has left sleep, so SYS_DB_KickWakeWorkloop waits for the whole
  // resume.
  bt_core_Lock(10);
  PFAL_VoteClockLevel(0, (PFAL_LC_features & 0x100) ? 5 : 4);
  PFAL_SYS_PowerReinit();
  PFAL_LC_ResetClockState();
  PFAL_RM_HW_RunConfigSeq();
  PFAL_SYS_RestoreCoex();
  BT_BufLock();
  uint32_t work = SLC_ExitSleep();
  BT_BufUnlock();
  bt_core_Unlock(10);
  if (work && !bt_ant_pending) PFAL_SYS_KickWake();
}
