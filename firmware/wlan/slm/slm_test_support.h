// Test support for the link manager: the jobs dispatched since a mark of the
// message history ring, and the interim record of later callees.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "hal_internal.h"
#include "hal_msg.h"
#include "slm_main.h"
#include "slm_pending_stubs.h"
#include "wconn_util.h"

namespace slm_test {

// A HAL-to-SLM message in a command buffer (at least 8 bytes): id, total length, then
// `body` from byte 8, cut at the length.
inline void* slm_msg(uint16_t id, uint16_t length, const std::vector<uint8_t>& body = {}) {
  const uint32_t size = length < 8 ? 8 : length;
  void* mem = nullptr;
  WCONN_Util_CommandBufferMalloc(size, &mem);
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, size);
  hal_bytes::st16(m, id);
  hal_bytes::st16(m + 2, length);
  if (!body.empty()) std::memcpy(m + 8, body.data(), body.size() < size - 8u ? body.size() : size - 8u);
  return m;
}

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
// interim handler runs slm_pending_steer.onJob on the MTP. Call from a task. (37, the
// rate adaptation's link-failure indication: a job type no built work handles; when
// its handler is built, move to another.)
constexpr uint8_t kPendingJobType = 37;
inline void post_pending_job() {
  uint8_t job[SLM_JOB_LEN] = {kPendingJobType};
  slmJobPost(job, 1);
}

}  // namespace slm_test
