// The scans as the baseband runs them: the inquiry-scan job (kind 13) with its
// windows, response backoff and coexistence reports, the inquiry-scan frames
// (descriptor 19: the window and the FHS response; descriptor 38: the extended
// inquiry response after it), the scan set-ups, and the link controller's scan
// chain (mode 2) that carries a window and its response through the slots.
#pragma once

#include <cstdint>

#include "slc_scheduler.h"

struct SLC_DispatchJob;
struct SLC_ActivityCtx;
struct LLM_LinkRecord;

// A scan's activity record: the window record the window sizing works on, the
// interval, the scan job and the next scan anchor (native clock).
struct SLC_ScanActivity {
  SLC_ScanWindow w;
  uint16_t interval;  // slots
  uint8_t interlaced;
  SLC_DispatchJob* job;
  uint32_t anchor;
};
// A scan's coexistence state: the interval's sub-windows, the LTE gating, and
// whether the scan's activity is reported to the coexistence manager.
struct SLC_ScanCoex {
  uint8_t divisor;      // the interval is split into this many sub-windows (0 taken as 1)
  uint8_t sub_window;
  uint8_t gating_state;  // 1 scanning, 2 and 3 skipped
  uint8_t gating_enable;
  uint8_t gated_skips;
  uint8_t lte_gating;
  uint8_t reported;
  // Page scan: 0 idle, 6 finished, 130 scanning, 131 slave response, 132 response
  // repeated, 133 response complete.
  uint8_t response_state;
};
struct SLC_ScanStats {
  uint32_t windows, ids_received, responses, eir_sent, backoffs;
  uint32_t last_backoff_slots;
};
extern SLC_ScanActivity SLC_inquiryScanAct;
extern SLC_ScanCoex SLC_inquiryScanCoex;
extern SLC_ScanStats SLC_inquiryScanStats;
extern SLC_ScanCoex SLC_pageScanCoex;
// The scan the frame interrupt runs (its window record), or null.
extern SLC_ScanActivity* SLC_activeScan;
// The window record's response flag: 1 when a response window follows at once.
extern uint8_t SLC_scanResponseFlag;

// Both scans: a job that is not yet the scan's starts a new scan whose first
// window is on the job's instant; the anchor moves by whole periods past the
// clock (a period of 0 puts it at the next frame).
void SLC_ScanTakeJob(SLC_ScanActivity* s, SLC_ScanCoex* c, SLC_DispatchJob* job);
void SLC_ScanAdvanceAnchor(SLC_ScanActivity* s, SLC_ScanCoex* c, uint32_t period, uint32_t clock);

// Kind 13 and the inquiry scan's planning, end of window and backoff.
void SLC_PlanInquiryScan(SLC_DispatchJob* job, uint32_t clock);
uint32_t SLC_InquiryScanWindow(SLC_DispatchJob* job);
void SLC_InquiryScanEnd(uint32_t clock);
void SLC_InquiryScanBackoff(uint32_t clock);
// A withdrawn scan job: the coexistence manager hears the scan is off.
void SLC_InquiryScanCancel(SLC_DispatchJob* job);

// The page scan beside its activity record: the response job that carries the
// slave response (kind 14 in the scan link's piconet queue), the scan job the
// response took out of the main queue, the page-response countdown, the channel
// of the pager's ID (the response stays on it), and the counters.
struct SLC_PageScanState {
  SLC_DispatchJob* response_job;
  SLC_DispatchJob* kept_scan_job;
  uint8_t countdown;
  uint8_t new_connection_frames;
  uint8_t response_channel;
  uint32_t fhs_rx_clock;  // the activity clock of the slot the pager's FHS is awaited in
  uint32_t windows, ids_received, ids_sent, fhs_received, connections, failed_responses;
};
extern SLC_ScanActivity SLC_pageScanAct;
extern SLC_PageScanState SLC_pageScan;

// Kind 14 and the page scan's planning, end of window, slave response and the
// connection it forms.
void SLC_PlanPageScan(SLC_DispatchJob* job, uint32_t clock);
uint32_t SLC_PageScanWindow(SLC_DispatchJob* job);
void SLC_PageScanEnd(uint32_t clock);
void SLC_PageScanResponse(void);
void SLC_PageScanConnected(void);
// A withdrawn scan job: the coexistence manager hears the scan is off.
void SLC_PageScanCancel(SLC_DispatchJob* job);

// Kind 43, the synchronous stop of a page scan: the job goes, the response
// state is cleared and the link manager's stop wait ends.
uint32_t SLC_PageScanStop(SLC_DispatchJob* job);

// Descriptors 15 (the window on the anchor), 16 (the window that answers the
// pager's ID), 17 (the slave response: the pager's FHS and the ID that answers
// it) and 18 (the first frames as the new master's slave).
void SLC_PageScanChannelSetup(void);
uint32_t SLC_PageScanWindowRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_PageScanRxDone(SLC_ActivityCtx* done);
uint32_t SLC_PageScanResponseTx(SLC_ActivityCtx* next);
uint32_t SLC_PageScanResponseRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_PageScanResponseRxDone(SLC_ActivityCtx* done);
void SLC_SlaveResponseChannelSetup(void);
uint32_t SLC_SlaveResponseTx(SLC_ActivityCtx* next);
uint32_t SLC_SlaveFhsRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_SlaveFhsRxDone(SLC_ActivityCtx* done);
uint32_t SLC_SlaveFhsRx(SLC_ActivityCtx* done);
uint32_t SLC_SlaveFirstTx(SLC_ActivityCtx* next);

// The page-scan set-ups: the own address, BB_MODE 0x20 and the scan channel of
// the hop clock's phase (native clock, + 0x10000 interlaced); the listen on the
// own access code; the answer to the pager's ID on its channel; the wait for the
// pager's FHS.
void PFAL_LC_SetupPageScanWindow(void);
void PFAL_LC_SetupPageScanListen(void);
void PFAL_LC_SetupPageSuccess(const SLC_ActivityCtx* a);
void PFAL_LC_SetupScanWait(void);
void PFAL_LC_SetupScanWaitIq(void);
// The end of a scan window: BB_RX_CTRL bits 0-1 set, no receive window, BB_MODE bit 7 clear.
void PFAL_LC_SetupScanEnd(void);

// Descriptor 19 and 38 callbacks.
void SLC_InquiryScanChannelSetup(void);
uint32_t SLC_InquiryScanTx(SLC_ActivityCtx* next);
uint32_t SLC_InquiryScanRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_InquiryScanRxDone(SLC_ActivityCtx* done);
uint32_t SLC_EirTx(SLC_ActivityCtx* next);
uint32_t SLC_EirTxRxSetup(SLC_ActivityCtx* next);

// The scan channel of `address` (its 28 hop bits) at phase `x` (5 bits): the
// piconet-less hop inputs, no clock bits.
uint8_t SLC_ScanChannel(uint32_t address, uint32_t x);

// The inquiry-scan set-ups: the general inquiry access code as address, BB_MODE
// 0x20, the scan channel of the native clock's phase CLKN16-12 (16 further in an
// interlaced window); the listen on the inquiry access code for a window.
void PFAL_LC_SetupInquiryScanWindow(void);
void PFAL_LC_SetupInquiryScanListen(void);

// The scan chain of the slot state machine (mode 2).
void PFAL_LC_ScanEntry(void);
