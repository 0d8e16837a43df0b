// The link controller's job part for tests, standing where the baseband's frame
// handlers will be: it fills the job-kind entries of the scans and their stop,
// records each job the real scheduler starts {kind, start, duration, priority,
// queue} and answers from its scenario (the page-scan stop completed or never,
// the inquiry's responses on the hand-over queue). A link's LMP goes over the
// simulated air (the frame chain's ACL slots and the remote device on the air).
#pragma once

#include <cstdint>
#include <vector>

#include "bt_buf.h"
#include "bt_core.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_link_jobs.h"
#include "llm_scan_jobs.h"
#include "pfal_lc_regs.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_notify.h"
#include "sys_db.h"
#include "sys_wake.h"
#include "pfal_lc.h"
#include "slc_afh.h"

namespace lc_standin {

struct StartedJob {
  uint8_t kind;
  uint32_t start;
  uint16_t duration, priority;
  int queue;  // -1 the main queue, else the piconet record's slot
};

// One device answering the inquiry: its address, whether it sends an extended
// inquiry response, and the fields of its Inquiry Result.
struct InquiryResponse {
  uint8_t addr[6];
  bool extended = false;
  uint8_t class_of_device[3] = {0x0C, 0x02, 0x5A};
  uint16_t clock_offset = 0x10;
  int8_t rssi = -60;
  uint8_t repetition_mode = 1;
};

struct Scenario {
  bool stop_completes = true;  // the baseband ends a page-scan stop
  uint16_t page_slots = 0;     // the page ends this many slots after it starts
  bool page_succeeds = true;   // page completed (0x81) with 1, else 0
  bool switch_succeeds = true; // role switch finished (0x88) with 1, else 0
};

inline Scenario& scenario() {
  static Scenario s;
  return s;
}
// The devices that answer each inquiry, handed over when the inquiry job starts.
inline std::vector<InquiryResponse>& inquiry_responses() {
  static std::vector<InquiryResponse> r;
  return r;
}
inline std::vector<StartedJob>& started() {
  static std::vector<StartedJob> jobs;
  return jobs;
}

// The page job that has started and runs for the scenario's slots.
inline SLC_DispatchJob*& delayed_page() {
  static SLC_DispatchJob* job;
  return job;
}

inline int queue_of(const SLC_DispatchJob* job) {
  for (uint32_t i = 0; i < SYS_DB_PICONETS; ++i)
    if (SYS_DB_piconets[i] && job->queued_in == &SYS_DB_piconets[i]->jobs) return static_cast<int>(i);
  return -1;
}

// An inquiry response as the baseband hands it over on the hand-over queue:
// {11, result type, the Inquiry Result event's parameters for one response}. The
// result type is the form the host's inquiry mode asks for and the device gave:
// 0 standard (mode 0), 1 with RSSI, 2 extended (mode 2 and a device that sent
// an extended response). The buffer is an HCI event buffer, which the activity
// controller sends on.
inline uint8_t* inquiry_item(const InquiryResponse& r, uint8_t inquiry_mode) {
  const uint8_t type = inquiry_mode == 0 ? 0 : inquiry_mode == 2 && r.extended ? 2 : 1;
  const uint32_t params = type == 2 ? 255 : 15;
  uint8_t* item = LLM_HCI_AllocEvent(params);
  if (!item) return nullptr;
  std::memset(item, 0, params + 2);
  uint8_t* p = item;
  *p++ = 11;
  *p++ = type;
  *p++ = 1;  // one response
  std::memcpy(p, r.addr, 6);
  p += 6;
  *p++ = r.repetition_mode;
  p += type == 0 ? 2 : 1;  // reserved
  std::memcpy(p, r.class_of_device, 3);
  p += 3;
  *p++ = static_cast<uint8_t>(r.clock_offset);
  *p++ = static_cast<uint8_t>(r.clock_offset >> 8);
  if (type != 0) *p = static_cast<uint8_t>(r.rssi);  // the extended response's data stays empty
  return item;
}
inline void hand_over_inquiry_responses() {
  bool any = false;
  for (const InquiryResponse& r : inquiry_responses()) {
    if (uint8_t* item = inquiry_item(r, LLM_hciSettings.inquiry_mode)) {
      BT_BufQueuePut(item, &BT_Queues[BT_Q_LLM_SCHED]);
      any = true;
    }
  }
  if (any) bt_llm_TriggerEvent(BT_LLM_EV_SCHED_QUEUE);
}

// A job the frame engine starts: recorded and taken off its queue. A scan job
// comes back for its next window, as the baseband's scan handler re-posts it
// (the link manager's withdraw ends it); other jobs are done and freed.
inline uint32_t start(SLC_DispatchJob* job) {
  started().push_back({job->kind, job->instant, job->duration, job->priority, queue_of(job)});
  BT_BufQueue* queue = job->queued_in;
  if (queue) (void)BT_BufQueueRemove(queue, SLC_JobBuf(job));
  uint16_t interval = 0;
  switch (job->kind) {
    case LLM_JOB_INQUIRY_SCAN: interval = SYS_DB_inquiryScan.interval; break;
    case LLM_JOB_PAGE_SCAN:
      interval = SYS_DB_pageScan.interval;
      LLM_pageScanRec.state |= 0x80;  // scanning: a stop must wait for the baseband
      break;
    case LLM_JOB_PAGE_SCAN_STOP:
      if (scenario().stop_completes) LLM_pageScanStopped();
      break;
    case LLM_JOB_PAGE:
      // The page runs for its slots (the job comes back once, marked), then ends.
      if (delayed_page() != job && scenario().page_slots && queue) {
        delayed_page() = job;
        job->instant = (job->instant + 2u * scenario().page_slots) & 0x0FFFFFFFu;
        SLC_DispatcherPost(job, queue);
        return 0;
      }
      delayed_page() = nullptr;
      // A page that succeeds leaves the link connected in the baseband (state 0x81,
      // in the ACL link list), as the page handler does.
      if (scenario().page_succeeds && LLM_pageRec.conn && LLM_pageRec.conn->link) {
        LLM_pageRec.conn->link->state = 0x81;
        SYS_DB_CollectAclLinks();
      }
      SLC_NotifyLinkManager(0x81, reinterpret_cast<uintptr_t>(LLM_pageRec.conn ? LLM_pageRec.conn->link : nullptr),
                            scenario().page_succeeds ? 1 : 0);
      break;
    case LLM_JOB_INQUIRY: hand_over_inquiry_responses(); break;
    case LLM_JOB_DETACH: SLC_NotifyLinkManager(0x83, job->context, 0); break;
    case LLM_JOB_ROLE_SWITCH: SLC_NotifyLinkManager(0x88, job->context, scenario().switch_succeeds ? 1 : 0); break;
    default: break;
  }
  // The owners' slots forget a job that ends, as the scheduler clears them.
  if (!interval) {
    for (SLC_DispatchJob** slot : {&LLM_inquiryRec.job, &LLM_pageRec.job, &LLM_roleSwitchRec.job, &LLM_pollBurstRec.job})
      if (*slot == job) *slot = nullptr;
    for (const LLM_LinkTableEntry& e : LLM_linkTable) {
      if (!e.record || !e.record->lm) continue;
      if (e.record->lm->pending_job == job) e.record->lm->pending_job = nullptr;
      if (e.record->lm->presence_job == job) e.record->lm->presence_job = nullptr;
    }
  }
  if (interval && queue) {
    job->instant = (job->instant + 2u * interval) & 0x0FFFFFFFu;
    SLC_DispatcherPost(job, queue);
  } else {
    BT_BufFree(SLC_JobBuf(job));
  }
  return 0;
}

// The frame engine's pass over the main queue at the local clock, as a frame
// start makes it (the platform's sleep planning reads only the piconet queues,
// so main-queue jobs alone do not wake the baseband here). Runs on a firmware task.
inline void dispatch_main_queue() {
  SLC_DispatcherState& d = SLC_dispatcher;
  const uint32_t clock = SLC_currentClock;
  SYS_DB_PiconetRecord* piconet = d.current_piconet;
  d.current_piconet = nullptr;
  d.rr_wraps = 3;
  SLC_currentClock = LLM_localClock();
  while (SLC_DispatchGenericQueue()) {
  }
  SLC_currentClock = clock;
  d.current_piconet = piconet;
}

// An incoming page that the page scan answered: page scan completed (0x82) for
// the link being set up, or without a link (the slave page response timed out).
inline void incoming_page(LLM_LinkRecord* link) { SLC_NotifyLinkManager(0x82, reinterpret_cast<uintptr_t>(link), 0); }

// The jobs due on the slave piconets' queues, started as the frame engine will once
// its slave chain serves them (until then nothing runs those queues). Runs on a
// firmware task; the count started.
inline uint32_t serve_slave_piconets() {
  uint32_t n = 0;
  for (SYS_DB_PiconetRecord* p : SYS_DB_piconets) {
    if (!p || p->role != 1) continue;
    const uint32_t clock = SYS_DB_GetPiconetClock(p);
    while (uint8_t* head = p->jobs.head) {
      SLC_DispatchJob* job = SLC_Job(head);
      if (job->kind && ((clock - job->instant) & 0x0FFFFFFFu) > 0x07FFFFFFu) break;  // not yet due
      if (!job->kind || !SLC_JobStartTable[job->kind]) {
        (void)BT_BufQueueRemove(&p->jobs, head);
        BT_BufFree(head);
        continue;
      }
      (void)SLC_JobStartTable[job->kind](job);
      ++n;
    }
  }
  return n;
}

// Receptions on channels first..last as the baseband counts them for the AFH
// assessment: `samples` packets per channel, `bad` of them with a broken payload.
inline void count_receptions(uint32_t first, uint32_t last, uint8_t samples, uint8_t bad) {
  for (uint32_t c = first; c <= last && c < SLC_AFH_CHANNELS; ++c) {
    SLC_AFH_counters.samples[c] = samples;
    SLC_AFH_counters.level_sum[c] = bad;
  }
}

// Fills the kinds' entries; the recorded list starts empty.
inline void install(Scenario s = {}) {
  scenario() = s;
  started().clear();
  inquiry_responses().clear();
  for (uint32_t kind : {LLM_JOB_INQUIRY_SCAN, LLM_JOB_PAGE_SCAN, LLM_JOB_PAGE_SCAN_STOP, uint32_t{LLM_JOB_ROLE_SWITCH},
                        uint32_t{LLM_JOB_INQUIRY}, uint32_t{LLM_JOB_DETACH}, uint32_t{LLM_JOB_PAGE},
                        uint32_t{LLM_JOB_CHANNEL_MAP}}) {
    SLC_JobStartTable[kind] = start;
    SLC_JobLateTable[kind] = start;
  }
}

}  // namespace lc_standin
