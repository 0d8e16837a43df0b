#include "llm_jobs.h"

#include "slc_dispatcher.h"
#include "sys_db.h"
#include "sys_wake.h"

void LLM_postToDispatcher(SLC_DispatchJob* job, BT_BufQueue* queue) {
  BT_BufLock();
  SLC_DispatcherPost(job, queue);
  SLC_postedFlag = 1;
  BT_BufUnlock();
  SYS_DB_KickWakeWorkloop();
}

void LLM_withdrawJob(SLC_DispatchJob** slot) {
  BT_BufLock();
  if (slot && *slot) {
    SLC_CancelJob(*slot);  // kinds of 65 or more have no handler
    *slot = nullptr;
  }
  BT_BufUnlock();
}

SLC_DispatchJob* LLM_peekQueueHead(BT_BufQueue* queue) {
  BT_BufLock();
  uint8_t* head = queue ? queue->head : nullptr;
  BT_BufUnlock();
  return head ? SLC_Job(head) : nullptr;
}

namespace {
constexpr uint32_t kClockMask = 0x0FFFFFFFu;
// a - b on the 28-bit clock, read signed: positive when a is after b.
int32_t clock_diff(uint32_t a, uint32_t b) {
  int32_t d = static_cast<int32_t>((a - b) & kClockMask);
  return d >= 0x08000000 ? d - 0x10000000 : d;
}
}  // namespace

uint32_t LLM_nextPeriodicInstant(uint32_t clock, uint32_t interval, uint32_t offset, uint32_t init,
                                 uint32_t* out_delta, int32_t min_delta) {
  const uint32_t flip = init ? (1u << 27) : 0;
  const uint32_t c = (clock ^ flip) & kClockMask;
  const uint32_t period = 2 * interval;
  uint32_t t = (2 * offset + (period ? period * (c / period) : 0)) & kClockMask;
  // The distance is taken on the 28-bit clock, so an instant that wrapped past
  // 2^28 still counts as after the clock. Without a period the offset stands.
  int32_t delta = clock_diff(t, c);
  while (period && delta <= min_delta) {
    t = (t + period) & kClockMask;
    delta = clock_diff(t, c);
  }
  if (out_delta) *out_delta = static_cast<uint32_t>(delta);
  return t ^ flip;
}

uint32_t LLM_localClock(void) { return SYS_DB_GetPiconetClock(SYS_DB_piconets[SYS_DB_PICONETS - 1]); }

void LLM_postLinkServiceJob(LLM_LmRecord* conn) {
  LLM_LinkRecord* link = conn ? conn->link : nullptr;
  if (!link || conn->pending_job || !link->piconet || link->piconet->role != 0) return;
  SLC_DispatchJob* job = nullptr;
  BT_BufLock();
  SLC_GetDispatchBuffer(&job);
  BT_BufUnlock();
  if (!job) return;
  job->kind = LLM_JOB_LINK_SERVICE;
  job->instant = LLM_alignInstant(LLM_localClock());
  job->duration = 4;
  job->priority = 9;
  job->context = reinterpret_cast<uintptr_t>(link);
  conn->pending_job = job;
  LLM_postToDispatcher(job, &SYS_DB_piconets[SYS_DB_PICONETS - 1]->jobs);
}

void LLM_withdrawLinkServiceJob(LLM_LmRecord* conn) {
  if (conn && conn->pending_job && conn->pending_job->kind == LLM_JOB_LINK_SERVICE)
    LLM_withdrawJob(&conn->pending_job);
}
