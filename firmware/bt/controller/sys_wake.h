// The system services' wake workloop "SYS_WAKE_WL": created by the Bluetooth init,
// started with the other Bluetooth workloops; its event runs the wake handler.
#pragma once

#include <cstdint>

#include "dalsys.h"

struct PFAL_SYS_WakeRec {
  uint32_t timer_pending;
  uint32_t reserved;
  DALSYSWorkLoopHandle workloop;
  DALSYSEventHandle* events;
  DALSYSEventHandle start_event;
};
extern PFAL_SYS_WakeRec pfal_sys_wake_wl;
extern DALSYSEventHandle pfal_sys_wake_event;
extern uint32_t pfal_sys_wake_count;

void PFAL_SYS_Init(void);
int PFAL_SYS_CreateWakeWorkloop(void);
// Triggers the start event of the wake workloop (its loop then runs for good).
void PFAL_SYS_StartWakeWorkloop(void);
// Triggers the wake event.
void PFAL_SYS_KickWake(void);
