// The LE scanner's, initiator's and advertising sets' baseband jobs: first
// instants, kinds and priorities, the start and stop hand-shakes with the
// baseband (both bounded in time), the late-dispatcher recovery, the activity
// flags and the coexistence manager's LE scan notices.
#include <cstdio>
#include <cstring>

#include "bt_buf.h"
#include "bt_dbg.h"
#include "cxm.h"
#include "dalsys.h"
#include "llm_conndb.h"
#include "llm_jobs.h"
#include "llm_le.h"
#include "llm_le_conn.h"
#include "llm_pending.h"
#include "llm_scan_jobs.h"
#include "slc_dispatcher.h"
#include "slc_le.h"
#include "sys_db.h"
#include "sys_le_adv.h"
#include "sys_wake.h"

LLM_LeScanRecord LLM_leScanRecs[2];
LLM_AdvLinkShareRecord LLM_AdvLinkShare;
uint8_t LLM_leActivityFlags;

namespace {
constexpr uint32_t kScanStopWaitUs = 1000000, kScanStopSliceUs = 1000;
constexpr uint32_t kAdvStopPolls = 100000, kAdvStopPollUs = 10;
constexpr uint8_t kRunning = 0x81, kStopping = 0x82;
constexpr uint8_t kAdvStopInProgress = 0x08, kScanStopInProgress = 0x10;
constexpr uint8_t kLinkConnectedLe = 14;

bool before(uint32_t a, uint32_t b) {
  const uint32_t d = (b - a) & LLM_CLOCK_MASK;
  return d != 0 && d <= 0x7FFFFFF;
}
uint32_t record_index(const LLM_LeScanRecord* r) { return r == &LLM_leScanRecs[1] ? 1 : 0; }
// The frame engine's window record behind a scan record.
SLC_LeScanRecord& frame_record(const LLM_LeScanRecord* r) { return SLC_leScan[record_index(r)]; }
// The baseband still owns the record's window (its run state's bit 7).
bool baseband_owns(LLM_LeScanRecord* r) {
  if ((r->run_state & 0x80) && !frame_record(r).running) r->run_state = static_cast<uint8_t>(r->run_state & 0x7F);
  return r->run_state & 0x80;
}
bool adv_baseband_owns(uint8_t set) {
  LLM_LeAdvSet& s = LLM_leAdvSets[set];
  if ((s.run_state & 0x80) && !LLM_leFrameSets[set].active) s.run_state = static_cast<uint8_t>(s.run_state & 0x7F);
  return s.run_state & 0x80;
}
DALSYSEventHandle g_scan_stop_event;
}  // namespace

uint32_t LLM_leStopStart(uint32_t now, const SLC_DispatchJob* head) {
  if (!head || !before(head->instant, now)) return now;
  // The dispatcher is late: the stop goes behind its head.
  char text[64];
  std::snprintf(text, sizeof text, "Should be error recovery, local clk %x, dispatch %x", static_cast<unsigned>(now),
                static_cast<unsigned>(head->instant));
  BT_DBG_LogText(2, text);
  return head->instant;
}

// --- Scanning and initiating --------------------------------------------------------------------

void LLM_leScanEnableRequest(LLM_LeScanRecord* record, uint8_t enable) {
  if (!enable) {
    LLM_leScanStop(record);
  } else if (!record->job) {
    record->setup = 0x27;
    LLM_leScanStart(record);
  }
  LLM_updateActivityMask();
}

void LLM_leScanStart(LLM_LeScanRecord* r) {
  if (r->job) return;
  // 1. A window as long as the interval leaves one slot.
  if (r->window == r->interval && r->window) --r->window;
  // 2.-3.
  SYS_DB_KickWakeWorkloop();
  const uint32_t clock = LLM_localClock();
  r->spare = 0;
  r->current_window = r->window_limit = r->window;
  r->next_window = LLM_nextPeriodicInstant(clock, r->interval, 0, clock >> 27 & 1, nullptr, 0);
  // 4.
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return;
  SLC_LeScanRecord& f = frame_record(r);
  f = {};
  f.window = r->window;
  f.interval = r->interval;
  f.mode = r->mode == 2 ? 2 : (r->scan_type ? 1 : 0);
  f.channel_setting = 7;
  SYS_LeChannelListFromMap(7, f.channels);
  f.current_channel = 39;  // the first window steps to 37
  f.filter_policy = r->filter_policy & 1;
  f.backoff.limit = SLC_LE_BACKOFF_LIMIT_MIN;
  f.next_anchor = r->next_window;
  job->context = r->param;
  r->job = job;
  r->job_state = 0;
  r->window_count = 0;
  r->previous_window = (r->next_window - 2u * r->interval) & LLM_CLOCK_MASK;
  r->run_state = kRunning;
  BT_BufLock();
  SLC_FillLeScanJob(job, clock, &f);
  // 5. Scan windows run in the own piconet's queue, whose heads the wake
  // planning reads, for the scanner as for the initiator.
  LLM_LeAdvSet& set = LLM_leSet();
  if (r->mode == 2) set.role_flags |= LLM_LE_INITIATING;
  else if (!r->background) set.role_flags |= LLM_LE_SCANNING;
  LLM_postToDispatcher(job, LLM_ownQueue());
  BT_BufUnlock();
  // 6.
  CxM_MSG_BT2CP_LEScan(1, r->interval, r->window);
}

void LLM_leScanStop(LLM_LeScanRecord* r) {
  if (!r->job) return;
  // 1.
  const uint32_t now = LLM_alignInstant(LLM_localClock());
  if (SLC_DispatchJob* stop = LLM_takeJob()) {
    // 2.-3.
    SYS_DB_KickWakeWorkloop();
    r->run_state = kStopping;
    const uint32_t start = LLM_leStopStart(now, LLM_peekQueueHead(LLM_ownQueue()));
    // 4.
    if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMEOUT_EVENT, &g_scan_stop_event, nullptr) != DAL_SUCCESS) {
      g_scan_stop_event = nullptr;
      PFAL_DBG_Fault(LLM_JOB_FAULT_FILE, __LINE__);
      BT_BufFree(SLC_JobBuf(stop));
    } else {
      LLM_leActivityFlags |= kScanStopInProgress;
      if (r->run_state & 0x80) SLC_AbortLeRxWindow(r->job);
      stop->kind_byte = static_cast<uint8_t>(record_index(r));
      LLM_fillAndPost(stop, LLM_JOB_LE_SCAN_STOP, start, 0, 10,
                      reinterpret_cast<uintptr_t>(r->mode == 2 ? &LLM_leScanRecs[1] : &LLM_leScanRecs[0]),
                      LLM_ownQueue());
      SYS_DB_KickWakeWorkloop();
      // The baseband leaves the window at its stop job; wait for it, at most 1 s.
      DALSYSEventHandle h = g_scan_stop_event;
      uint32_t index = 0;
      for (uint32_t waited = 0; baseband_owns(r) && waited < kScanStopWaitUs; waited += kScanStopSliceUs)
        (void)DALSYS_EventMultipleWait(&h, 1, kScanStopSliceUs, &index);
      BT_BufLock();
      g_scan_stop_event = nullptr;
      (void)DALSYS_DestroyObject(h);
      BT_BufUnlock();
      if (baseband_owns(r)) PFAL_DBG_Fault(LLM_JOB_FAULT_FILE, __LINE__);
    }
  }
  // The window job is the baseband's to free (it cancelled it at the stop).
  r->job = nullptr;
  r->run_state = 0;
  // 6.
  LLM_leActivityFlags = static_cast<uint8_t>(LLM_leActivityFlags & ~kScanStopInProgress);
  // 7.
  LLM_LeAdvSet& set = LLM_leSet();
  if (r->mode == 2) {
    auto* link = reinterpret_cast<LLM_LinkRecord*>(r->param);
    if (link && link->state != kLinkConnectedLe) LLM_leReleaseReservedLink(link, false);
    r->param = 0;
    LLM_leInit.link = nullptr;
    LLM_leInit.state = 0;
    set.role_flags = static_cast<uint8_t>(set.role_flags & ~LLM_LE_INITIATING);
    LLM_HCI_flushDeferredEvent();
  } else {
    LLM_LE_releaseDuplicateList();
    if (!r->background) set.role_flags = static_cast<uint8_t>(set.role_flags & ~LLM_LE_SCANNING);
  }
  // 8.
  if (!(LLM_leScanRecs[0].run_state & 0x80) && !(LLM_leScanRecs[1].run_state & 0x80)) CxM_MSG_BT2CP_LEScan(0, 0, 0);
}

// --- Advertising --------------------------------------------------------------------------------

void LLM_leAdvStart(uint8_t index) {
  LLM_LeAdvSet& s = LLM_leAdvSets[index];
  if (s.job) return;
  // 1.
  SYS_DB_KickWakeWorkloop();
  const uint32_t clock = LLM_localClock();
  s.next_event = LLM_nextPeriodicInstant(clock, s.interval, s.interval / 2u, clock >> 27 & 1, nullptr, 0);
  // 2.
  if (SLC_DispatchJob* job = LLM_takeJob()) {
    s.run_state = kRunning;
    s.first_channel = 0x27;
    s.job = job;
    // 3.
    const bool directed = s.adv_type == 1 || s.adv_type == 4;
    s.role_flags |= s.adv_type == 2 || s.adv_type == 3 ? LLM_LE_ADV_NONCONN : LLM_LE_ADV_CONN;
    // 4. The frame engine's view of the set.
    SYS_DB_AdvSet& f = LLM_leFrameSets[index];
    f = {};
    f.peer_lm = directed && s.link ? s.link->lm : nullptr;
    f.anchor = s.next_event;
    f.interval = s.interval;
    // Undirected sets run without a listening link until LE connections exist.
    f.type = s.adv_type == 1 ? 1 : s.adv_type == 3 ? 3 : s.adv_type == 4 ? 0 : 2;
    std::memcpy(f.channels, s.channel_list, 3);
    f.first_channel = s.current_channel;
    f.current_channel = s.current_channel;
    f.adv_type = s.adv_type;
    f.adv_data = s.adv.length ? s.adv.buffer : nullptr;
    f.adv_len = s.adv.length;
    f.scan_rsp = s.rsp.length ? s.rsp.buffer : nullptr;
    f.scan_rsp_len = s.rsp.length;
    f.own_addr_type = s.own_addr_type;
    std::memcpy(f.adv_addr, s.adv_addr, 6);
    f.peer_addr_type = s.peer_addr_type;
    std::memcpy(f.peer_addr, s.peer_addr, 6);
    f.tx_power_slot = s.tx_power;
    // A connectable set's CONNECT_REQ becomes the slave connection of its reserved link.
    if (LLM_LeConnRecord* r = s.link ? LLM_LE_record(s.link) : nullptr) f.conn = &r->slc;
    BT_BufLock();
    SLC_FillLeAdvJob(job, clock, &f, index);
    LLM_postToDispatcher(job, LLM_ownQueue());
    BT_BufUnlock();
  }
  // 5.
  LLM_updateActivityMask();
}

void LLM_leAdvStop(uint8_t index) {
  LLM_LeAdvSet& s = LLM_leAdvSets[index];
  if (s.job) {
    // 1.
    SYS_DB_KickWakeWorkloop();
    LLM_withdrawJob(&s.job);
    // 2.
    if (SLC_DispatchJob* stop = LLM_takeJob()) {
      s.run_state = kStopping;
      BT_BufLock();
      LLM_leFrameSets[index].job = stop;
      stop->kind_byte = index;
      LLM_fillAndPost(stop, LLM_JOB_LE_ADV_STOP, LLM_alignInstant(LLM_localClock()), 4, 10, index, LLM_ownQueue());
      BT_BufUnlock();
    } else {
      // Without a stop job the frame engine finds the set's job withdrawn.
      LLM_leFrameSets[index].active = 0;
    }
    // 3.
    SYS_DB_KickWakeWorkloop();
    LLM_leActivityFlags |= kAdvStopInProgress;
    uint32_t polls = 0;
    while (adv_baseband_owns(index) && polls < kAdvStopPolls) {
      DALSYS_BusyWait(kAdvStopPollUs);
      ++polls;
    }
    if (adv_baseband_owns(index)) PFAL_DBG_Fault(LLM_JOB_FAULT_FILE, __LINE__);
    LLM_leActivityFlags = static_cast<uint8_t>(LLM_leActivityFlags & ~kAdvStopInProgress);
    s.run_state = 0;
    // 4.
    if (s.adv_type == 0 || s.adv_type == 1 || s.adv_type == 4) {
      s.role_flags = static_cast<uint8_t>(s.role_flags & ~LLM_LE_ADV_CONN);
      if (s.link && s.link->state != kLinkConnectedLe) LLM_leReleaseReservedLink(s.link, true);
      s.link = nullptr;
      s.piconet = nullptr;
    } else {
      s.role_flags = static_cast<uint8_t>(s.role_flags & ~LLM_LE_ADV_NONCONN);
    }
  }
  // 5.
  LLM_updateActivityMask();
}

void LLM_leReleaseReservedLink(LLM_LinkRecord* link, bool counted) {
  if (!link) return;
  LLM_LE_freeRecord(link);
  const uint8_t index = link->link_index;
  SYS_DB_FreeLinkSecurity(link);
  SYS_DB_FreeLinkRecord(link);
  if (index && index < LLM_LINK_COUNT) LLM_indexSetRelease(&LLM_linkIndexes, index);
  if (!counted) return;
  // A release with no reservation counted is a fault; the count stays 0 (a
  // wrapped count would keep the shared piconet for ever).
  if (LLM_AdvLinkShare.count == 0) {
    PFAL_DBG_Fault(LLM_JOB_FAULT_FILE, __LINE__);
    return;
  }
  if (--LLM_AdvLinkShare.count == 0) {
    SYS_DB_ReleasePiconet(LLM_AdvLinkShare.piconet);
    LLM_AdvLinkShare.piconet = nullptr;
  }
}

bool LLM_advertisingOrInitiating(void) {
  return (LLM_leSet().role_flags & 0x0F) || (LLM_leInitiator().run_state & 0x80);
}

const uint8_t* LLM_LE_advSetAddress(void) { return LLM_leAdvSets[0].adv_addr; }
