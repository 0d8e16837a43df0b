// The baseband job dispatcher: insertion in start order, purge and reclaim of
// cancelled jobs, the per-frame dispatch of the current piconet queue and of the
// generic queue, the default late path and cancellation.
#include "slc_dispatcher.h"

#include <cstring>

#include "bt_dbg.h"
#include "bt_trace.h"
#include "pfal_lc.h"
#include "sys_util.h"

// Keeps baseband jobs in linked queues, one per piconet and a generic one, and starts those that
// are due. A job comes zeroed from a static pool, is filled in by its caller and is posted into a
// queue ordered by time and priority. Each dispatch pass works from the queue's head, picks a
// handler by the job's kind and ends as soon as a handler returns 1. Kind 0 marks a cancelled job:
// it stays linked until a purge, a reclaim or a dispatch pass frees its buffer.
SLC_DispatcherState SLC_dispatcher;
uint32_t SLC_currentClock;
// Copy of the due job taken before its handler runs, so it stays readable after the handler has
// freed or reposted the job.
SLC_DispatchJob SLC_jobSnapshot;
uint8_t SLC_postedFlag;
uint32_t SLC_linkActivityStarts;
SYS_DB_PiconetRecord* SLC_activityPiconet;

namespace {

constexpr const char* kFile = "SLC_dispatcher";
constexpr uint32_t kTrace = 1;

uint8_t*& next_of(uint8_t* buf) { return BT_BufHeader(buf)->next; }
SLC_DispatchJob* head_of(const BT_BufQueue* q) { return SLC_Job(q->head); }
SLC_DispatchJob* next_job(SLC_DispatchJob* j) { return SLC_Job(next_of(SLC_JobBuf(j))); }

bool at_or_after(uint32_t a, uint32_t b) { return BT_ClockAtOrAfter(a, b); }
uint32_t clock_sub(uint32_t a, uint32_t b) { return (a - b) & BT_CLOCK_MASK; }
uint16_t prio(const SLC_DispatchJob* j) { return j->priority & SLC_PRIO_MASK; }
bool is_protected(const SLC_DispatchJob* j) { return (j->priority & SLC_PRIO_PROTECTED) != 0; }
// Distance in slots of two ticks, correct across the 28-bit clock wrap: instant 0x10 seen from
// clock 0x0FFFFFF0 is 0x20 ticks, so 16 slots.
uint32_t slots_until(uint32_t instant, uint32_t clock) { return clock_sub(instant | 0x10000000, clock) >> 1; }
// A queue pointer as the debug ring's 32-bit word.
uint32_t ring_word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

bool in_queue(const BT_BufQueue* q, const uint8_t* buf) {
  for (uint8_t* b = q->head; b; b = next_of(b))
    if (b == buf) return true;
  return false;
}

// Removes the head; the caller has checked there is one.
void remove_head(BT_BufQueue* q) {
  // The job's queued_in is left as it was, so that mark alone does not prove a job is still
  // queued.
  uint8_t* h = q->head;
  q->head = next_of(h);
  if (!q->head) q->tail = nullptr;
  next_of(h) = nullptr;
  if (q->count) --q->count;
}

BT_BufQueue* current_queue() {
  return SLC_dispatcher.current_piconet ? &SLC_dispatcher.current_piconet->jobs : nullptr;
}

// The kind's handler; kinds past the tables are refused (freed, result 0).
SLC_JobHandler handler(SLC_JobHandler* table, const SLC_DispatchJob* job) {
  return job->kind < SLC_JOB_KINDS ? table[job->kind] : table[0];
}

}  // namespace

void SLC_DispatcherInit(void) {
  // Empties the generic queue without freeing its buffers, so this has to come before any post.
  // The piconets' queues are not touched.
  SLC_dispatcher = {};
  SLC_dispatcher.wake_instant = 0xFFFFFFFF;
  SLC_dispatcher.slots_to_protected = 0xFFFFFFFF;
  SLC_currentClock = 0;
  SLC_jobSnapshot = {};
  SLC_postedFlag = 0;
  SLC_activityPiconet = nullptr;
}

void SLC_GetDispatchBuffer(SLC_DispatchJob** job) {
  BT_BufPool* pool = &BT_StaticPools[BT_POOL_DISPATCH_JOB];
  uint8_t* buf = BT_BufGet(pool);
  if (!buf) {
    // With the pool empty, cancelled jobs still sitting in queues are the only reserve here. If
    // that frees none, the caller gets a null job and must check for it.
    SLC_DispatcherReclaim(1);
    buf = BT_BufGet(pool);
  }
  if (!buf) PFAL_DBG_Fault(kFile, __LINE__);
  else std::memset(buf, 0, sizeof(SLC_DispatchJob));
  *job = SLC_Job(buf);
}

uint8_t SLC_DispatcherPurge(BT_BufQueue* queue) {
  uint8_t freed = 0;
  uint8_t* kept_head = nullptr;
  uint8_t* kept_tail = nullptr;
  uint8_t kept = 0;
  for (uint8_t* b = queue->head; b;) {
    // Save the link first, because the buffer may be freed below.
    uint8_t* next = next_of(b);
    if (SLC_Job(b)->kind == 0) {
      next_of(b) = nullptr;
      BT_BufFree(b);
      ++freed;
    } else {
      next_of(b) = nullptr;
      if (kept_tail) next_of(kept_tail) = b;
      else kept_head = b;
      kept_tail = b;
      ++kept;
    }
    b = next;
  }
  queue->head = kept_head;
  queue->tail = kept_tail;
  queue->count = kept;
  return freed;
}

uint8_t SLC_DispatcherReclaim(uint32_t n) {
  uint32_t total = 0;
  // Each queue is purged whole, so the result can exceed n. With n = 1 and two cancelled generic
  // jobs it returns 2 and looks at no piconet.
  if (SLC_dispatcher.generic.head) total += SLC_DispatcherPurge(&SLC_dispatcher.generic);
  for (uint32_t i = 0; i < SYS_DB_PICONETS && total < n; ++i) {
    SYS_DB_PiconetRecord* p = SYS_DB_piconets[i];
    if (p && p->jobs.head) total += SLC_DispatcherPurge(&p->jobs);
  }
  return static_cast<uint8_t>(total);
}

void SLC_DispatcherPost(SLC_DispatchJob* job, BT_BufQueue* queue) {
  if (!job || !queue) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return;
  }
  uint8_t* buf = SLC_JobBuf(job);
  // A job lives in one queue at a time. Posting one that is still queued, here or
  // in another queue, would break that queue's chain (or make a cycle the frame
  // interrupt walks for ever): it is refused. The mark names the queue the job was
  // put in; the walk confirms it is still there.
  if (job->queued_in && in_queue(job->queued_in, buf)) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return;
  }
  next_of(buf) = nullptr;
  // Frees the cancelled entries, so the walks below meet live jobs only. Pointers kept to
  // cancelled jobs of this queue are invalid from here on.
  SLC_DispatcherPurge(queue);
  uint8_t* prev = nullptr;
  uint8_t* at = queue->head;
  // Pass the entries that are over when the job starts. One at 0x100 lasting 4 ticks is passed by
  // a job at 0x104, but not by one at 0x102.
  while (at && at_or_after(job->instant, SLC_Job(at)->instant + SLC_Job(at)->duration)) {
    prev = at;
    at = next_of(at);
  }
  uint32_t end = job->instant + job->duration;
  while (at) {
    SLC_DispatchJob* e = SLC_Job(at);
    if (prio(job) > prio(e)) break;
    // The entry starts at or after the job's end, so the job fits before it. For an end of 0x108,
    // an entry at 0x108 gives 0 and stops the walk; one at 0x104 gives 0x0FFFFFFC, which means
    // overlap.
    if (clock_sub(e->instant, end) <= 0x8000000) break;
    prev = at;  // overlapping, not above it: the older entry keeps its place
    at = next_of(at);
  }
  next_of(buf) = at;
  if (prev) next_of(prev) = buf;
  else queue->head = buf;
  if (!at) queue->tail = buf;
  job->queued_in = queue;
  ++queue->count;
  PF_DBG_Printf(kTrace, "enq op: %x, cur:0x%x, disp:0x%x, d:%d, p:0x%4x", job->kind, SLC_currentClock,
                job->instant, job->duration >> 1, job->priority);
}

SLC_DispatchJob* SLC_FindProtectedJob(BT_BufQueue* queue, uint32_t clock, uint32_t p) {
  for (SLC_DispatchJob* j = head_of(queue); j; j = next_job(j))
    if (prio(j) > p && is_protected(j) && !at_or_after(clock, j->instant)) return j;
  return nullptr;
}

// The clock is not considered, so a protected job already due counts too. The priority is masked
// here, so a raw priority word can be passed.
SLC_DispatchJob* SLC_FindProtectedAbove(BT_BufQueue* queue, uint32_t, uint32_t p) {
  for (SLC_DispatchJob* j = head_of(queue); j; j = next_job(j))
    if (prio(j) > (p & SLC_PRIO_MASK) && is_protected(j)) return j;
  return nullptr;
}

SLC_DispatchJob* SLC_FindJobAbove(BT_BufQueue* queue, uint32_t p) {
  for (SLC_DispatchJob* j = head_of(queue); j; j = next_job(j))
    if (prio(j) > p) return j;
  return nullptr;
}

uint32_t SLC_DispatchPiconetQueue(void) {
  SLC_DispatcherState& d = SLC_dispatcher;
  d.protected_near = 0;
  d.slots_to_protected = 0xFFFFFFFF;
  d.dispatcher_ran = 1;
  d.job_matched = 0;
  BT_BufQueue* q = current_queue();
  const uint32_t clock = SLC_currentClock;
  while (q && q->head) {
    SLC_DispatchJob* job = head_of(q);
    d.current_job = job;
    if (job->kind == 0) {
      remove_head(q);
      BT_BufFree(SLC_JobBuf(job));
      continue;
    }
    // Only the head is examined. A higher-priority job placed ahead of an overlapping earlier one
    // holds that one back, and it is then dispatched late. The distance is stored for an
    // unprotected head as well.
    if (!at_or_after(clock, job->instant)) {
      d.slots_to_protected = slots_until(job->instant, clock);
      if (d.slots_to_protected < 10 && is_protected(job)) d.protected_near = 1;
      return 0;
    }
    SLC_jobSnapshot = *job;
    d.job_matched = 1;
    if (is_protected(job)) {
      d.protected_near = 1;
      d.slots_to_protected = 0;
    } else if (SLC_DispatchJob* p = SLC_FindProtectedJob(q, clock, 10)) {
      d.slots_to_protected = slots_until(p->instant, clock);
      d.protected_near = 1;
    }
    // The handler receives a job that is off the queue and may free or repost it, so the kind and
    // the timing are read before the call.
    remove_head(q);
    const uint8_t kind = job->kind;
    const bool on_time = ((job->instant ^ clock) & BT_CLOCK_MASK) == 0;
    uint32_t started;
    if (on_time) {
      started = handler(SLC_JobStartTable, job)(job);
    } else {
      if (is_protected(job)) PF_DBG_Printf(kTrace, "Late Opcode:%x, c:0x%x", kind, clock);
      started = handler(SLC_JobLateTable, job)(job);
    }
    if (started == 1) {
      SYS_DebugRingPut(kind, ring_word(q), clock);
      if (on_time) PF_DBG_Printf(kTrace, "match dispatch 0x%x, cur 0x%x", kind, clock);
      else PF_DBG_Printf(kTrace, "past Opcode:0x%x, c:0x%x", kind, clock);
      return 1;
    }
    // Nothing was started, so the next head gets its chance in the same pass.
    d.protected_near = 0;
    d.job_matched = 0;
  }
  return 0;
}

uint32_t SLC_DispatchGenericQueue(void) {
  SLC_DispatcherState& d = SLC_dispatcher;
  BT_Clock now = {SLC_currentClock, 0}, g = now;
  if (d.current_piconet) PFAL_LC_ClockSub(&now, &d.current_piconet->offset, &g);
  // Rounded down to a four-tick frame, 0x1007 becoming 0x1004. It is refreshed even when the check
  // below leaves the queue unserved.
  d.generic_clock = g.clock & BT_CLOCK_MASK & ~3u;
  if (d.rr_wraps < 3) return 0;
  BT_BufQueue* q = &d.generic;
  while (q->head) {
    SLC_DispatchJob* job = head_of(q);
    if (job->kind == 0) {
      remove_head(q);
      BT_BufFree(SLC_JobBuf(job));
      continue;
    }
    if (!at_or_after(d.generic_clock, job->instant)) return 0;
    const uint8_t kind = job->kind;
    // Unlike in the piconet queue, the job is still linked during the call, so its handler has to
    // dequeue it. Late jobs take this path too.
    if (handler(SLC_JobStartTable, job)(job) == 1) {
      SYS_DebugRingPut(kind, ring_word(current_queue()), d.generic_clock);
      PF_DBG_Printf(kTrace, "Generic Opcode:0x%x, c:0x%x", kind, d.generic_clock);
      return 1;
    }
    // A handler that started nothing and left its job at the head would be called
    // again for ever in this frame: the job waits for the next one.
    if (q->head == SLC_JobBuf(job)) return 0;
  }
  return 0;
}

uint32_t SLC_JobStartLate(SLC_DispatchJob* job) {
  job->instant = SLC_currentClock;
  BT_BufQueue* q = current_queue();
  // Reaching the head's instant counts as a conflict. At clock 0x200 with duration 4 and a head at
  // 0x204, the job is reposted in front of it and the running dispatch pass then starts it as on
  // time. If it overlaps a head of equal priority, it queues behind.
  if (q && q->head && at_or_after(SLC_currentClock + job->duration, head_of(q)->instant)) {
    SLC_DispatcherPost(job, q);
    return 0;
  }
  return handler(SLC_JobStartTable, job)(job);
}

void SLC_JobFreeParams(SLC_DispatchJob* job) {
  // Only for kinds whose context is a pool buffer, not a link or piconet pointer. The zeroed
  // context makes a second call free nothing.
  if (job->context) BT_BufFree(reinterpret_cast<uint8_t*>(job->context));
  job->context = 0;
}

void SLC_CancelJob(SLC_DispatchJob* job) {
  if (!job) return;
  // The cancel handler runs while the kind and the other fields are still intact.
  if (job->kind < SLC_JOB_KINDS && SLC_JobCancelTable[job->kind]) SLC_JobCancelTable[job->kind](job);
  job->kind = 0;
  // Priority 0 keeps the searches for higher-priority jobs from matching this entry while it is
  // still queued.
  job->priority = 0;
  job->duration = 0;
}

void SLC_SetClockInstant(SLC_PeriodicTiming* t, uint32_t anchor, uint16_t interval, uint16_t offset) {
  t->anchor = anchor & BT_CLOCK_MASK;
  t->interval = interval;
  t->offset = offset;
  t->next = (anchor + offset) & BT_CLOCK_MASK;
}

void SLC_AdvanceClockInstant(SLC_PeriodicTiming* t, uint32_t clock) {
  if (at_or_after(clock, t->anchor)) {
    if (t->interval == 0) {  // no period: the anchor cannot move past the clock
      PFAL_DBG_Fault(kFile, __LINE__);
    } else {
      // Moves to the first anchor strictly after the clock: anchor 0x100, interval 0x50 and clock
      // 0x150 give two steps, so 0x1A0.
      uint32_t steps = clock_sub(clock, t->anchor) / t->interval + 1;
      t->anchor = (t->anchor + steps * t->interval) & BT_CLOCK_MASK;
    }
  }
  t->next = (t->anchor + t->offset) & BT_CLOCK_MASK;
}

void SLC_JobRetimePeriodic(SLC_DispatchJob* job, uint32_t clock, uint8_t kind, uint8_t period) {
  clock &= BT_CLOCK_MASK & ~3u;
  uint32_t step = 4u * period;
  // Rounds up to the job's own grid, and the clock's frame itself qualifies. With job 0x100 and
  // period 2 (8 ticks), clock 0x10A gives 0x108 and clock 0x10C gives 0x110. Period 0 skips the
  // division and only aligns the instant.
  if (step && !at_or_after(job->instant, clock))
    job->instant += (clock_sub(clock, job->instant) + step - 1) / step * step;
  job->kind = kind;
  job->priority = 0;
  job->instant &= BT_CLOCK_MASK & ~3u;
  job->duration = 4;
}

// Odd values go up to the next even tick, 5 to 6; 0xFFFF wraps to 0.
uint16_t SLC_RoundUpToSlot(uint16_t ticks) { return static_cast<uint16_t>((ticks + 1) & ~1u); }
