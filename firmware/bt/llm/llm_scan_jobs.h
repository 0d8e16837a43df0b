// The baseband jobs of the BR/EDR scans: inquiry scan and page scan started on
// their window grid and stopped (the page-scan stop waits for the baseband's
// hand-shake), the scheduler's fill of both scan jobs, and the radio activity
// mask behind the Bluetooth clock vote.
#pragma once

#include <cstdint>

#include "bt_llm.h"
#include "dalsys.h"

struct SLC_DispatchJob;
struct SYS_DB_PiconetRecord;

// What the link manager keeps of each scan beside the window and interval the
// host wrote (SYS_DB_inquiryScan, SYS_DB_pageScan).
struct LLM_InquiryScanRecord {
  uint32_t job_state;
  uint16_t window_count, window_limit;
  SLC_DispatchJob* job;
  uint32_t next_window;  // ticks
  uint16_t window_offset;  // slots
  uint8_t divisor, scan_state;
};
struct LLM_PageScanRecord {
  uint32_t job_state;
  uint16_t window_count;
  uint8_t interlace;          // the scheduler's interlace byte
  uint8_t interlace_allowed;  // written by the activity mask
  SLC_DispatchJob* job;
  uint32_t next_window;  // ticks
  SYS_DB_PiconetRecord* reserved_piconet;  // for a connection being set up by page scan
  LLM_LinkRecord* setup_link;
  uint16_t repeat;
  uint8_t state;  // bit 7: a stop is in progress on the baseband
  uint8_t job_byte;
};
extern LLM_InquiryScanRecord LLM_inquiryScanRec;
extern LLM_PageScanRecord LLM_pageScanRec;
// The scan window lengths published to the coexistence transport (0: no scan).
struct LLM_CoexScanWords {
  uint16_t inquiry_window, page_window;
};
extern LLM_CoexScanWords LLM_coexScanWords;

// Start a scan when its record holds no job; stop it.
void LLM_startInquiryScanJob(void);
void LLM_startPageScanJob(void);
void LLM_stopInquiryScan(void);
void LLM_stopPageScan(void);
// The reset of the job requests' state, after the scheduler's reset emptied its
// queues: the scan, inquiry, page, role-switch and polling-burst records, the published windows, the activity mask, the
// payload timer flag and the ping warning.
void LLM_jobsReset(void);
// The scans the host enabled (Write Scan Enable): each started or stopped, then
// the activity mask.
void LLM_applyScans(void);
// The baseband's page-scan stop handler: the stop is no longer in progress.
void LLM_pageScanStopped(void);

// The scheduler's fill of the scan jobs: kind, priority, duration, start.
void SLC_FillInquiryScanJob(SLC_DispatchJob* job, uint32_t clock);
void SLC_FillPageScanJob(SLC_DispatchJob* job, uint32_t clock);

// The radio activity mask (bits 0-8); the first non-zero mask votes power mode
// 0xD33. Recomputed after every change of a scan, inquiry, page or link state.
extern uint32_t LLM_activityMaskBits;
extern uint32_t LLM_activityVotes;
void LLM_updateActivityMask(void);

// Scan threshold and interlaced page-scan enable (configuration item 95).
constexpr uint32_t LLM_JOB_INQUIRY_SCAN = 13, LLM_JOB_PAGE_SCAN = 14, LLM_JOB_PAGE_SCAN_STOP = 43;
