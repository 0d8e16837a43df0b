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
// Posts a job of a type the firmware leaves without a handler (70), handled here by
// running slm_pending_steer.onJob on the MTP. Call from a task.
constexpr uint8_t kPendingJobType = 70;
inline uint32_t run_on_job(void*) {
  if (slm_pending_steer.onJob) slm_pending_steer.onJob();
  return 0;
}
inline void post_pending_job() {
  slmJobSetHandler(kPendingJobType, run_on_job);
  uint8_t job[SLM_JOB_LEN] = {kPendingJobType};
  slmJobPost(job, 1);
}

}  // namespace slm_test
