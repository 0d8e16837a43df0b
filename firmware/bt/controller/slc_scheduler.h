// The baseband frame scheduler: once per 1.25 ms frame it decides what the radio
// does next (a due job, a link of the current piconet in round robin, an idle
// frame that may sleep, or a move to another piconet) and tells the coexistence
// manager. Also the sleep hand-shake with the link controller and the wake road.
#pragma once

#include <cstdint>

#include "slc_dispatcher.h"
#include "slc_frame.h"

struct SLC_SchedulerState {
  uint8_t lead;          // ticks added when a piconet switch is planned at once
  uint8_t generic_hold;  // non-zero: the generic queue is not dispatched
  uint8_t last_piconet;  // where the search for a needier piconet starts
  uint8_t commit_pending;
  uint8_t frame_scheduled;
  uint32_t lfsr;
  uint32_t sleep_entry, wake_clock, sleep_ticks;
  uint16_t frame_counters[4];
  uint32_t completed_packets;
  LLM_LinkRecord* first_link;  // the activity's first-link field
  uint32_t restarts;           // frames planned while the radio stopped (SLC_SetIdleActivity)
};
extern SLC_SchedulerState SLC_scheduler;
// The voice channels' jobs (one per channel), owned by the voice path.
extern SLC_DispatchJob* SLC_voiceJobs[2];
// The link controller's slave-sniff variant flag (descriptor 20 for slave frames).
extern uint8_t SLC_slaveSniffVariant;

void SLC_ScheduleMasterFrame(uint32_t clock);
void SLC_ScheduleSlaveFrame(uint32_t clock);
// 0 when the running frame was scheduled (or, with a job matched, there is time
// left), 1 when it is too late for this frame.
uint32_t SLC_ScheduleNowMaster(void);
uint32_t SLC_ScheduleNowSlave(void);
void SLC_CommitActivity(void);
uint32_t SLC_PlanPiconetSwitch(void);
void SLC_SwitchPiconet(SYS_DB_PiconetRecord* to, SYS_DB_PiconetRecord* from);
uint32_t SLC_SelectNeediestPiconet(SYS_DB_PiconetRecord* exclude);
// A master piconet's connected links other than the broadcast link.
bool SLC_PiconetHasConnectedLinks(const SYS_DB_PiconetRecord* p);
void SLC_PostAbsenceMarker(SYS_DB_PiconetRecord* p, uint32_t delay);
void SLC_PlanIdleFrame(void);
void SLC_ReselectLink(void);
uint32_t SLC_LinkPollCheck(LLM_LmRecord* lm, uint32_t clock);
void SLC_EnterSleep(void);
uint32_t SLC_ExitSleep(void);
uint32_t SLC_WakeRequest(void);
// Variant 0: piconet record 3 becomes current and goes to the link controller;
// 1: idle only; 2: the broadcast link with frame mode 1.
void SLC_SetIdleActivity(uint32_t variant);
void SLC_SchedulerReset(void);
void SLC_SchedulerStart(void);
void SLC_SchedulerStop(void);
uint32_t SLC_TimeToNextJob(uint32_t min_priority, uint16_t* duration);
void SLC_CoexAlignClock(SYS_DB_PiconetRecord* p, uint32_t link_count);
// The frame end of a served link: one frame of its service credit is taken off.
void SLC_SchedulerLinkFrameEnd(SLC_ActivityCtx* done);

struct SLC_ScanWindow {
  SLC_DispatchJob* next_job;
  uint32_t end;
  uint16_t maximum, used, base, length;
  uint8_t stop_early;
  uint8_t mode;
};
void SLC_SizeScanWindow(SLC_ScanWindow* w);
extern uint8_t SLC_voiceLinkCount;
// The protected-start guard of an extended exchange.
extern uint8_t SLC_protectedGuard;
extern BT_Clock SLC_protectedMargin;
uint32_t SLC_CheckProtectedStart(uint32_t slots);
