// Test support for the link manager: the jobs dispatched since a mark of the
// message history ring, and the interim record of later callees.
#pragma once

#include <cstdint>
#include <vector>

#include "hal_msg.h"
#include "slm_main.h"
#include "slm_pending_stubs.h"

namespace slm_test {

inline uint32_t history_mark() { return halMsgHistory.index; }
// The ids of the history entries of `kind` written since `mark`.
inline std::vector<uint32_t> history_since(uint32_t mark, uint32_t kind) {
  std::vector<uint32_t> ids;
  if (!halMsgHistory.entries) return ids;
  for (uint32_t i = mark; i != halMsgHistory.index;) {
    i = (i + 1) % HAL_MSG_HISTORY_ENTRIES;
    if (halMsgHistory.entries[i].kind == kind) ids.push_back(halMsgHistory.entries[i].id);
  }
  return ids;
}
inline std::vector<uint32_t> jobs_since(uint32_t mark) { return history_since(mark, SLM_HISTORY_JOB); }
// The job record kept by an interim job handler: index `k` of slm_pending_jobs.
inline const uint8_t* pending_job(uint32_t k) { return slm_pending_jobs.job[k % SLM_PENDING_JOBS_KEPT]; }

// Posts a job whose handler later work builds (a power-save engine step): its
// interim handler runs slm_pending_steer.onJob on the MTP. Call from a task.
constexpr uint8_t kPendingJobType = 13;
inline void post_pending_job() {
  uint8_t job[SLM_JOB_LEN] = {kPendingJobType};
  slmJobPost(job, 1);
}

}  // namespace slm_test
