// The master's poll job (kind 25) that keeps a link in its polling sub-state
// served at its poll interval without overrunning a protected job, the polling
// burst (kind 33) after a switch request, and the small job helpers they share
// with the frame interrupt.
#include <cstring>

#include "bt_config.h"
#include "bt_llm.h"
#include "llm_link_jobs.h"
#include "pfal_coex.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_sniff.h"
#include "sys_db.h"

namespace {
constexpr uint8_t kStateActive = 129;
constexpr uint32_t kItemCoexPriorities = 63, kItemScheduling = 22;
constexpr uint16_t kDefaultPollSlots = 40;

// A missing item or an index past the item's length reads as 0, so callers cannot tell an absent
// byte from a stored 0.
uint8_t cfg_byte(uint32_t item, uint32_t at) {
  const uint8_t* p = BT_CFG_Item(static_cast<uint16_t>(item));
  return p && at < BT_CFG_ItemLength(static_cast<uint16_t>(item)) ? p[at] : 0;
}
uint32_t wrap(uint32_t v) { return v & BT_CLOCK_MASK; }
// The job has to leave its queue before its buffer is freed; otherwise the queue would still link
// to a buffer back in the pool.
void free_job(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
}
BT_BufQueue* current_queue() {
  SYS_DB_PiconetRecord* p = SLC_dispatcher.current_piconet;
  return p ? &p->jobs : &SLC_dispatcher.generic;
}
// Two clock ticks make a slot. The difference wraps, so an instant already past gives a very large
// count, not a negative one.
uint32_t slots_until(uint32_t instant, uint32_t clock) { return wrap(instant - clock) >> 1; }
bool voice_kind(uint8_t kind) { return kind == 1 || kind == 34 || kind == 35; }
// The second argument is an index into item 63, not a priority itself.
void master_activity(LLM_LinkRecord* link, uint8_t coex_byte) {
  SLC_ActivityCtx& a = SLC_activity;
  a.link = link;
  a.piconet = link->piconet;
  a.descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_MASTER];
  a.params = nullptr;
  a.ap.mode = 0;
  a.ap.coex_priority = BT_CoexLinkPriority(link->lm, cfg_byte(kItemCoexPriorities, coex_byte));
  a.ap.coex_activity = 3;
  SLC_activityPiconet = link->piconet;
}
// Credit is raised only from 0, so credit the link already holds is kept.
void force_poll(LLM_LmRecord* lm) {
  BT_BufLock();
  lm->sched.forced_poll = 1;
  if (lm->sched.credit == 0) lm->sched.credit = 1;
  lm->sched.mode_flags |= 0x02;
  BT_BufUnlock();
}
}  // namespace

void SLC_RepostPoll(SLC_DispatchJob* job) {
  const auto* link = reinterpret_cast<const LLM_LinkRecord*>(job->context);
  uint16_t slots = link && link->lm ? link->lm->sched.poll_interval : 0;
  if (!slots && link && link->lm) slots = link->lm->proc.poll_interval;
  if (!slots) slots = kDefaultPollSlots;
  const uint32_t step = 2u * slots;
  // Whole intervals are added, so the poll keeps its phase however late it runs. With an interval
  // of 40 slots (step 80), instant 100 and clock 260, 160 / 80 + 1 = 3 steps give 340. The + 1
  // moves the job on even when the clock equals the instant; an instant still ahead is left as it
  // is.
  if (BT_ClockAtOrAfter(SLC_currentClock, job->instant))
    job->instant = wrap(job->instant + (wrap(SLC_currentClock - job->instant) / step + 1) * step);
  SLC_DispatcherPost(job, current_queue());
}

// The template must hold at least 16 bytes. If no job buffer is available, nothing is posted and
// the caller is not told.
void SLC_PostLinkJob(LLM_LinkRecord* link, const uint8_t* tmpl) {
  LLM_LmRecord* lm = link ? link->lm : nullptr;
  if (!lm || !tmpl) return;
  SLC_DispatchJob* job = nullptr;
  SLC_GetDispatchBuffer(&job);
  if (!job) return;
  std::memcpy(job, tmpl, 16);  // instant, duration, priority, kind words
  job->context = reinterpret_cast<uintptr_t>(link);
  job->queued_in = nullptr;
  lm->pending_job = job;
  SLC_DispatcherPost(job, link->piconet ? &link->piconet->jobs : &SLC_dispatcher.generic);
}

void SLC_CancelAllJobs(BT_BufQueue* queue) {
  if (!queue) return;
  while (uint8_t* head = BT_BufQueueGet(queue)) {
    SLC_DispatchJob* job = SLC_Job(head);
    // The job has already left the queue here, and the buffer is freed only after SLC_CancelJob
    // has used it.
    job->queued_in = nullptr;
    SLC_CancelJob(job);
    BT_BufFree(head);
  }
}

// Returns 1 when the poll may go out now. On 0 the job has already been posted again behind the
// protected job, so the caller must neither repost nor free it.
uint32_t SLC_PollLookAhead(SLC_DispatchJob* job, LLM_LinkRecord* link) {
  SLC_DispatcherState& d = SLC_dispatcher;
  BT_BufQueue* q = link->piconet ? &link->piconet->jobs : current_queue();
  SLC_DispatchJob* p = SLC_FindProtectedJob(q, SLC_currentClock, 10);
  if (!p) return 1;
  const LLM_LinkSched& s = link->lm->sched;
  const uint32_t left = slots_until(p->instant, SLC_currentClock);
  const LLM_LinkRecord* owner = reinterpret_cast<const LLM_LinkRecord*>(p->context);
  const bool voice_of_link = voice_kind(p->kind) && owner && LLM_scoIsActiveLink(owner);
  auto behind = [&] {
    // Adding 4 before rounding down to a frame start always lands past the protected job's end: an
    // end at 0x106 gives 0x108.
    job->instant = wrap(p->instant + p->duration + 4) & ~3u;
    SLC_DispatcherPost(job, current_queue());
  };
  if (s.slots_needed > left && s.protected_check && !voice_of_link) {
    behind();
    return 0;
  }
  // Less than one frame (2 slots) is left, so the poll gives way whatever the protected job's kind
  // and even without protected_check.
  if (left < 2) {
    behind();
    d.protected_near = 1;
    return 0;
  }
  // Only ever lowered here, so the nearest protected job seen sets the limit.
  if (left < d.slots_to_protected) d.slots_to_protected = left;
  d.protected_near = 1;
  return 1;
}

uint32_t SLC_PollJob(SLC_DispatchJob* job) {
  auto* link = reinterpret_cast<LLM_LinkRecord*>(job->context);
  LLM_LmRecord* lm = link ? link->lm : nullptr;
  const bool valid = lm && lm->sched.resync_job == job && link->state == kStateActive && link->piconet &&
                     link->piconet->role == 0 && !lm->sched.service_job;
  if (!valid) {
    // Cleared only if it points at this job, which is about to be freed; another job's pointer
    // must survive.
    if (lm && lm->sched.resync_job == job) lm->sched.resync_job = nullptr;
    free_job(job);
    return 0;
  }
  master_activity(link, 23);
  if (!SLC_PollLookAhead(job, link)) return 0;
  if (link->lc_substate == 2) force_poll(lm);
  SLC_RepostPoll(job);
  return 1;
}

uint32_t SLC_ServiceBurst(SLC_DispatchJob* job) {
  LLM_PollBurstRecord& rec = LLM_pollBurstRec;
  auto* link = reinterpret_cast<LLM_LinkRecord*>(job->context);
  const SYS_DB_PiconetRecord* p = SLC_dispatcher.current_piconet;
  const bool scheduled = p && (p->acl_count || p->keep_scheduled[0] || p->keep_scheduled[1]);
  if (rec.job != job || !link || !link->lm || !scheduled) {
    if (rec.job == job) rec.job = nullptr;
    free_job(job);
    return 0;
  }
  master_activity(link, 26);
  if (!link->piconet || link->piconet->role != 0) {
    // A slave's burst stays in the slave chain: the master's idle chain would end
    // the slave frames, and nothing would answer the master's polls again.
    SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_SLAVE];
    SLC_activity.ap.mode = 1;
  }
  uint16_t prio = job->priority & SLC_PRIO_MASK;
  // At 0 the burst pauses, then refills its count. A pause of 40 ticks puts the next run about 40
  // ticks on, followed by 80 runs 4 ticks apart before the next pause. Each pause also lowers the
  // priority by one, down to 4, and the job keeps the lowered value.
  if (rec.repeat == 0) {
    const uint16_t pause = static_cast<uint16_t>(cfg_byte(kItemScheduling, 10) | cfg_byte(kItemScheduling, 11) << 8);
    job->instant = wrap(SLC_currentClock + pause) & ~3u;
    if (prio > 4) --prio;
    rec.repeat = 2u * pause;
  } else {
    --rec.repeat;
    job->instant = wrap(SLC_currentClock + 4);
  }
  if (!link->lm->sched.pending_data && prio > 9) prio = 9;
  job->priority = static_cast<uint16_t>((job->priority & ~SLC_PRIO_MASK) | prio);
  SLC_DispatcherPost(job, current_queue());
  return 1;
}
