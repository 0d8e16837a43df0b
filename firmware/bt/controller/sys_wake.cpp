#include "sys_wake.h"

#include "pfal_crypto_wake.h"

#include "bt_pending_stubs.h"

PFAL_SYS_WakeRec pfal_sys_wake_wl;
DALSYSEventHandle pfal_sys_wake_event;
uint32_t pfal_sys_wake_count;

namespace {

DALSYSEventHandle g_wake_table[1];
DALSYSSyncHandle g_sys_mutex;
DALSYSSyncObj g_sys_mutex_obj;

// The system services' state cleared at init: word 0 of the state, the patch
// allocation words and the eight S and E window shadows.
struct {
  uint32_t word0;
  uint32_t patch_alloc[2];
  uint32_t shadows_se[8];
} g_sys_state;

uint32_t wake_loop(DALSYSEventHandle, void*) {
  ++pfal_sys_wake_count;
  PFAL_CRYPTO_WakeTimerInit();
  DALSYS_EventCtrl(pfal_sys_wake_event, DALSYS_EVENT_CTRL_RESET);
  for (;;) {
    uint32_t idx = 0;
    if (DALSYS_EventMultipleWait(&pfal_sys_wake_event, 1, DALSYS_EVENT_TIMEOUT_INFINITE, &idx) !=
        DAL_SUCCESS)
      continue;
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
  if (pfal_sys_wake_wl.workloop && pfal_sys_wake_wl.start_event)
    (void)DALSYS_AddEventToWorkLoop(pfal_sys_wake_wl.workloop, wake_loop, &pfal_sys_wake_wl,
                                    pfal_sys_wake_wl.start_event, nullptr);
  (void)DALSYS_EventCreate(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &pfal_sys_wake_event, nullptr);
  g_wake_table[0] = pfal_sys_wake_event;
  return status;
}

void PFAL_SYS_Init(void) {
  (void)PFAL_SYS_CreateWakeWorkloop();
  g_sys_state = {};
  (void)DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g_sys_mutex, &g_sys_mutex_obj);
}

void PFAL_SYS_StartWakeWorkloop(void) {
  if (pfal_sys_wake_wl.start_event)
    DALSYS_EventCtrl(pfal_sys_wake_wl.start_event, DALSYS_EVENT_CTRL_TRIGGER);
}

void PFAL_SYS_KickWake(void) {
  if (pfal_sys_wake_event) DALSYS_EventCtrl(pfal_sys_wake_event, DALSYS_EVENT_CTRL_TRIGGER);
}
