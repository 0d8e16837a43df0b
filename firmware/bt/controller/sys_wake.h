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
// The wake event's handler: awake, it restarts the periodic timers and wakes the
// link manager; with a wake requested it resumes the radio.
void PFAL_SYS_WakeHandler(void);
extern uint32_t pfal_sys_wake_handled;
// Asks the scheduler whether a wake is needed and kicks the wake workloop if so.
void SYS_DB_KickWakeWorkloop(void);
// Leaves power collapse: clock vote, power state, clock state, radio configuration,
// then the scheduler's exit from sleep; kicks the wake workloop when work waits.
void SYS_DB_ResumeRadio(void);
