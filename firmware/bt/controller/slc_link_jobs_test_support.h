// Test side: the link jobs at job level on a booted firmware whose baseband is
// stopped. Jobs are taken from the dispatcher pool as the link manager takes
// them and leave their queue as the dispatcher's pass takes them.
#pragma once

#include <cstdint>

#include "bt_buf.h"
#include "pfal_lc.h"
#include "slc_dispatcher.h"
#include "slc_scheduler.h"
#include "slc_sniff.h"
#include "sys_db.h"

namespace link_jobs_test {

constexpr uint32_t kOwn = SYS_DB_PICONETS - 1;  // the own (master) piconet's slot

// The frames stopped, every link's sniff state cleared, the own piconet current.
inline void stop_baseband() {
  SLC_SchedulerStop();
  PFAL_LC_StopBaseband();
  SLC_SniffReset();
  SLC_dispatcher.current_piconet = SYS_DB_piconets[kOwn];
}
inline SLC_DispatchJob* new_job(uint8_t kind, uint32_t instant, uint16_t priority, uintptr_t context) {
  SLC_DispatchJob* job = nullptr;
  SLC_GetDispatchBuffer(&job);
  if (!job) return nullptr;
  job->kind = kind;
  job->instant = instant;
  job->duration = 4;
  job->priority = priority;
  job->context = context;
  return job;
}
inline void take(SLC_DispatchJob* job) {
  if (job && job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
}
// The link manager's sniff exit job for the link, run at once.
inline uint32_t run_sniff_exit(LLM_LinkRecord* link) {
  SLC_DispatchJob* exit = new_job(37, 0, 15, reinterpret_cast<uintptr_t>(link));
  return exit ? SLC_SniffExit(exit) : 0;
}

}  // namespace link_jobs_test
