// The link manager's periodic presence windows (kinds 41 and 42): in each window
// the link is served frame by frame (a master polls, a slave listens with the
// widening its drift asks for); outside it, or while the link is not active, the
// job waits for the next window on the link's grid.
#include "bt_config.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "llm_link_jobs.h"
#include "pfal_coex.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_sniff.h"
#include "sys_db.h"

namespace {
constexpr uint8_t kStateActive = 129;
constexpr uint8_t kKindSniffPresence = 42;
constexpr uint32_t kItemCoexPriorities = 63;
constexpr uint8_t kFlagKeepPoll = 0x01, kFlagInWindow = 0x02, kFlagServed = 0x04, kFlagScanning = 0x08;

// A missing item, or an index past its end, reads as 0, so callers need no check of their own.
uint8_t cfg_byte(uint32_t item, uint32_t at) {
  const uint8_t* p = BT_CFG_Item(static_cast<uint16_t>(item));
  return p && at < BT_CFG_ItemLength(static_cast<uint16_t>(item)) ? p[at] : 0;
}
uint32_t wrap(uint32_t v) { return v & BT_CLOCK_MASK; }
BT_BufQueue* current_queue() {
  SYS_DB_PiconetRecord* p = SLC_dispatcher.current_piconet;
  return p ? &p->jobs : &SLC_dispatcher.generic;
}
LLM_PresenceBlock* block_of(const SLC_DispatchJob* job) { return reinterpret_cast<LLM_PresenceBlock*>(job->context); }
// The job must leave its queue before its buffer is freed, or the queue would keep a link to freed
// memory.
void free_job(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  SLC_JobFreeParams(job);
  BT_BufFree(SLC_JobBuf(job));
}
bool searching() { return LLM_inquiryRec.job || LLM_pageRec.job; }
}  // namespace

// Clears the connection's pointer only while it still names this job, so a replacement job stays
// attached. The job buffer itself is not freed here.
void SLC_LinkServiceCancel(SLC_DispatchJob* job) {
  LLM_PresenceBlock* b = block_of(job);
  if (b && b->conn && b->conn->presence_job == job) b->conn->presence_job = nullptr;
  SLC_JobFreeParams(job);
}

// Returns 1 when the link takes the activity for this frame, else 0. Either way a live job is
// normally posted again, so the next call decides afresh whether the window is still open.
uint32_t SLC_LinkServiceWindow(SLC_DispatchJob* job) {
  LLM_PresenceBlock* b = block_of(job);
  LLM_LmRecord* conn = b ? b->conn : nullptr;
  LLM_LinkRecord* link = conn ? conn->link : nullptr;
  if (!link || conn->presence_job != job) {
    free_job(job);
    return 0;
  }
  const uint32_t clock = SLC_currentClock;
  if (link->state != kStateActive || BT_ClockAtOrAfter(clock, b->end)) {
    // The next window on the grid whose end lies after the clock.
    const uint32_t step = 2u * b->interval;
    // Moves the window by whole intervals, which keeps its phase. With an interval of 100 slots
    // the step is 200 ticks; a clock 450 ticks past the end gives 450 / 200 + 1 = 3 steps, so the
    // end lands 150 ticks ahead. The test on step also prevents a division by zero.
    if (step && BT_ClockAtOrAfter(clock, b->end)) {
      const uint32_t steps = wrap(clock - b->end) / step + 1;
      b->start = wrap(b->start + steps * step);
      b->end = wrap(b->start + 2u * b->window);
    }
    // A link that is inactive inside its window is tried again from the current clock, not from a
    // start already past.
    job->instant = BT_ClockAtOrAfter(clock, b->start) ? clock : b->start;
    job->priority = SLC_PRIO_PROTECTED | 9;
    const SYS_DB_PiconetRecord* p = link->piconet;
    if (job->kind == kKindSniffPresence && p) CxM_DP_btPeriodicWindow(link->handle, job->instant, b->extra);
    b->flag = static_cast<uint8_t>(b->flag & ~(kFlagInWindow | kFlagServed));
    SLC_DispatcherPost(job, current_queue());
    return 0;
  }
  if (!SLC_PollLookAhead(job, link)) return 0;
  b->flag |= kFlagInWindow;
  SLC_ActivityCtx& a = SLC_activity;
  const bool slave = !link->piconet || link->piconet->role != 0;
  a.link = link;
  a.piconet = link->piconet;
  a.descriptor = &SLC_ActivityDescTable[slave ? SLC_DESC_ACL_SLAVE : SLC_DESC_ACL_MASTER];
  a.params = nullptr;
  a.ap.mode = slave ? 1 : 0;
  a.ap.coex_priority = BT_CoexLinkPriority(conn, cfg_byte(kItemCoexPriorities, 22));
  a.ap.coex_activity = 3;
  SLC_activityPiconet = link->piconet;
  // A master needs at least one credit for its forced poll; credit already owed is kept.
  if (!slave) {
    BT_BufLock();
    conn->sched.forced_poll = 1;
    if (conn->sched.credit == 0) conn->sched.credit = 1;
    conn->sched.mode_flags |= 0x02;
    BT_BufUnlock();
  } else if (SLC_ResyncRecord* r = SLC_ResyncOf(link->piconet)) {
    const SLC_SniffState* st = SLC_SniffStateOf(link);
    // Without a sniff state the last sync counts as 0, so elapsed is the whole native clock.
    const uint32_t elapsed = wrap(SYS_DB_GetNativeClock() - (st ? st->last_sync : 0));
    r->mode = 4;
    r->anchor = clock;
    r->attempts = 1;
    r->requests[0] = 1;
    const uint32_t w = SLC_ApplyWidening(link, r, elapsed, conn->proc.combined_drift, conn->proc.combined_jitter);
    // The multiply and shift divide by 625, rounding the widening up to a multiple of 625, with
    // 625 as the minimum: 0 and 625 give 625, 626 gives 1250.
    r->window = static_cast<uint16_t>(625u * ((((uint64_t{w} * 0xD1B7) >> 25) + 1)));
    SLC_activeResync = r;
    a.ap.mode = 3;
  }
  if (job->kind == kKindSniffPresence) {
    if (searching() && !(b->flag & kFlagKeepPoll)) b->flag |= kFlagScanning;
    else if (!searching() && (b->flag & kFlagScanning)) b->flag = static_cast<uint8_t>(b->flag & ~kFlagScanning);
  }
  // A configured value below 5, including a missing item, delays the next run by 4 ticks, one
  // frame.
  job->instant = wrap(cfg_byte(kItemCoexPriorities, 1) < 5 ? clock + 4 : clock);
  job->priority = 9;
  if (job->kind == kKindSniffPresence && (b->flag & kFlagScanning)) job->duration = 4;
  SLC_DispatcherPost(job, current_queue());
  return 1;
}
