#include "llm_scan_jobs.h"

#include "bt_dbg.h"
#include "bt_services.h"
#include "llm_hci_cmd.h"
#include "llm_jobs.h"
#include "llm_link_jobs.h"
#include "llm_conndb.h"
#include "llm_le.h"
#include "llm_pending.h"
#include "pfal_coex.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "sys_db.h"
#include "sys_wake.h"

LLM_InquiryScanRecord LLM_inquiryScanRec;
LLM_PageScanRecord LLM_pageScanRec;
LLM_CoexScanWords LLM_coexScanWords;
uint32_t LLM_activityMaskBits;
uint32_t LLM_activityVotes;

namespace {
constexpr uint32_t kStopWaitUs = 1000000;

bool interlaced_page_scan_enabled() { return LLM_cfgByte(95, 2) != 0; }

uint32_t scan_base() { return (LLM_localClock() + LLM_jobLeadTime()) & LLM_CLOCK_MASK; }

DALSYSEventHandle g_stop_event;
}  // namespace

// --- The scheduler's fill of the scan jobs --------------------------------------------------

void SLC_FillInquiryScanJob(SLC_DispatchJob* job, uint32_t) {
  job->kind = LLM_JOB_INQUIRY_SCAN;
  job->priority = 3;
  job->duration = 4;
  job->instant = LLM_inquiryScanRec.next_window;
}

void SLC_FillPageScanJob(SLC_DispatchJob* job, uint32_t) {
  job->kind = LLM_JOB_PAGE_SCAN;
  job->priority = 4;
  const uint16_t window = SYS_DB_pageScan.window;
  if (interlaced_page_scan_enabled() && LLM_pageScanRec.interlace_allowed)
    job->duration = static_cast<uint16_t>((window + 17) * 2 + (window == 1 ? 2 : 0));
  else
    job->duration = 4;
  job->instant = LLM_pageScanRec.next_window;
}

// --- Scans ---------------------------------------------------------------------------------

void LLM_startInquiryScanJob(void) {
  LLM_InquiryScanRecord& r = LLM_inquiryScanRec;
  if (r.job) return;
  SYS_DB_CreatePools();
  SYS_DB_KickWakeWorkloop();
  const uint32_t base = scan_base();
  const uint32_t interval = SYS_DB_inquiryScan.interval, window = SYS_DB_inquiryScan.window;
  r.window_offset = static_cast<uint16_t>(interval ? (interval - window - 4) % interval : 0);
  r.next_window = LLM_nextPeriodicInstant(base, interval, r.window_offset, base >> 27 & 1, nullptr, 0);
  if (interval == 4096) r.next_window &= ~(1u << 12);
  r.window_limit = 0;
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return;
  r.job = job;
  r.job_state = 0;
  r.scan_state = 0;
  SLC_FillInquiryScanJob(job, base);
  LLM_coexScanWords.inquiry_window = static_cast<uint16_t>(window);
  PFAL_COEX_KTA_PostInquiryScanJob(r.next_window);  // the transport's notification, when it reports
  LLM_postToDispatcher(job, &SLC_dispatcher.generic);
}

void LLM_startPageScanJob(void) {
  LLM_PageScanRecord& r = LLM_pageScanRec;
  if (r.job) return;
  SYS_DB_CreatePools();
  SYS_DB_KickWakeWorkloop();
  const uint32_t base = scan_base();
  r.repeat = 0;
  r.next_window = LLM_nextPeriodicInstant(base, SYS_DB_pageScan.interval, 0, base >> 27 & 1, nullptr, 0);
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return;
  r.job = job;
  r.job_state = 0;
  r.window_count = 0;
  r.job_byte = 0;
  SLC_FillPageScanJob(job, base);
  LLM_coexScanWords.page_window = SYS_DB_pageScan.window;
  PFAL_COEX_KTA_PostPageScanJob(r.next_window);
  LLM_postToDispatcher(job, &SLC_dispatcher.generic);
}

void LLM_stopInquiryScan(void) {
  LLM_withdrawJob(&LLM_inquiryScanRec.job);
  LLM_coexScanWords.inquiry_window = 0;
  LLM_withdrawJob(&PFAL_COEX_transport.inquiry_scan_job);
}

void LLM_pageScanStopped(void) {
  LLM_pageScanRec.state = static_cast<uint8_t>(LLM_pageScanRec.state & ~0x80);
  if (g_stop_event) (void)DALSYS_EventCtrl(g_stop_event, DALSYS_EVENT_CTRL_TRIGGER);
}

void LLM_stopPageScan(void) {
  LLM_PageScanRecord& r = LLM_pageScanRec;
  if (r.job) {
    // 1. The stop job, and the event the baseband's stop handler signals.
    if (SLC_DispatchJob* stop = LLM_takeJob()) {
      stop->kind = LLM_JOB_PAGE_SCAN_STOP;
      stop->duration = 4;
      stop->priority = 10;
      stop->instant = LLM_alignInstant(LLM_localClock());
      if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMEOUT_EVENT, &g_stop_event, nullptr) != DAL_SUCCESS) {
        BT_DBG_LogText(1, "PsStop object Creation failed");
        g_stop_event = nullptr;
        PFAL_DBG_Fault(LLM_JOB_FAULT_FILE, __LINE__);
      }
      // The stop is in progress until the baseband's stop handler ends it; set
      // before the post, so that a stop the baseband ends at once is never waited for.
      r.state = static_cast<uint8_t>(r.state | 0x80);
      LLM_postToDispatcher(stop, &SLC_dispatcher.generic);
    }
    // 2. The scan job goes.
    LLM_withdrawJob(&r.job);
    // 3. Wait for the baseband to end the stop, at most one second.
    if (g_stop_event && (r.state & 0x80)) {
      DALSYSEventHandle h = g_stop_event;
      uint32_t index = 0;
      (void)DALSYS_EventMultipleWait(&h, 1, kStopWaitUs, &index);
      BT_BufLock();
      g_stop_event = nullptr;
      (void)DALSYS_DestroyObject(h);
      BT_BufUnlock();
      if (r.state & 0x80) PFAL_DBG_Fault(LLM_JOB_FAULT_FILE, __LINE__);
    } else if (g_stop_event) {
      (void)DALSYS_DestroyObject(g_stop_event);
      g_stop_event = nullptr;
    }
    // 4. The transport's notification of the scan goes too.
    LLM_withdrawJob(&PFAL_COEX_transport.page_scan_job);
    // 5. A link half set up by the page scan is released.
    LLM_LinkRecord* link = r.setup_link;
    if (r.state == 0 && link && link->state != 0x81) {
      link->state = 0;
      SYS_DB_CollectAclLinks();
      if (SYS_DB_PiconetRecord* p = link->piconet) {
        SYS_DB_CollectDeviceLinks(p);
        // Its piconet slot and link index go back with it.
        for (uint32_t i = 0; i + 1 < SYS_DB_PICONETS; ++i) {
          if (SYS_DB_piconets[i] != p) continue;
          p->role = 0;
          LLM_indexSetRelease(&LLM_piconetSlots, static_cast<uint8_t>(i));
        }
      }
      LLM_indexSetRelease(&LLM_linkIndexes, link->link_index);
      r.setup_link = nullptr;
      SYS_DB_FreeLinkRecord(link);
    }
    r.reserved_piconet = nullptr;
  }
  LLM_coexScanWords.page_window = 0;
}

void LLM_jobsReset(void) {
  LLM_pageRec = {};
  LLM_inquiryRec = {};
  LLM_roleSwitchRec = {};
  LLM_pollBurstRec = {};
  LLM_inquiryScanRec = {};
  LLM_pageScanRec = {};
  LLM_coexScanWords = {};
  LLM_activityMaskBits = 0;
  LLM_payloadTimerFlag = 0;
  LLM_pingWarningInstant = 0xFFFFFFFFu;
}

void LLM_applyScans(void) {
  const uint8_t scans = LLM_hciSettings.scan_enable;
  if (scans & 1) LLM_startInquiryScanJob();
  else LLM_stopInquiryScan();
  if (scans & 2) LLM_startPageScanJob();
  else LLM_stopPageScan();
  LLM_updateActivityMask();
}

// --- The radio activity mask -------------------------------------------------------------------

void LLM_updateActivityMask(void) {
  const uint32_t old = LLM_activityMaskBits & 0x1FF;
  uint32_t mask = 0;
  if (!(LLM_cfgByte(27, 0) & 1)) mask |= 0x001;
  const uint8_t scans = LLM_hciSettings.scan_enable;
  const bool page = scans & 2, inquiry = scans & 1;
  const uint16_t threshold = LLM_cfgU16(95, 8);
  if (page && LLM_pageScanRec.interlace == 0) mask |= 0x002;
  if (page && LLM_hciSettings.page_scan_type == 1) mask |= 0x004;
  if ((page && SYS_DB_pageScan.interval < threshold) || (inquiry && SYS_DB_inquiryScan.interval < threshold))
    mask |= 0x008;
  if (LLM_scoAnyActive()) mask |= 0x010;
  const uint16_t sniff_threshold = LLM_cfgU16(95, 6);
  for (LLM_LmRecord* conn : SYS_DB_linkList.acl) {
    if (!conn || !conn->link || conn->link == SLC_activity.link) continue;
    mask |= 0x040;
    const uint8_t cm = conn->proc.cm_state;
    const bool sniffing = cm == 74 || cm == 75;
    if (!sniffing) mask |= 0x020;
    else if (conn->link->interval < sniff_threshold) mask |= 0x080;
  }
  if (LLM_advertisingOrInitiating()) mask |= 0x100;
  LLM_activityMaskBits = mask;
  LLM_pageScanRec.interlace_allowed = (mask & 0xBF) == 0 ? 1 : 0;
  if (mask && !old) {
    pm_vote_power_mode(0xD33, 0xFFFF);
    ++LLM_activityVotes;
  }
}

uint32_t LLM_activityMask(void) { return LLM_activityMaskBits; }
