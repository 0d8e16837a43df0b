// Test support for the link manager: the jobs dispatched since a mark of the
// message history ring, a job that runs a test's function on the MTP, and a log of
// the firmware's writes to chosen registers of the chip model.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "chip_memory.h"

#include "hal_internal.h"
#include "hal_msg.h"
#include "slm_main.h"
#include "slm_callees.h"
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
// running job_hook on the MTP. Call from a task.
constexpr uint8_t kPendingJobType = 70;
inline void (*job_hook)(void) = nullptr;
inline uint32_t run_on_job(void*) {
  if (job_hook) job_hook();
  return 0;
}
inline void post_pending_job() {
  slmJobSetHandler(kPendingJobType, run_on_job);
  uint8_t job[SLM_JOB_LEN] = {kPendingJobType};
  slmJobPost(job, 1);
}

// The firmware's writes to the given registers of the chip model, in order, each with
// the value the register held and the value written; the registers keep their own
// behaviour (it runs first), and get it back when the log goes.
class RegisterLog {
 public:
  struct Write {
    uint32_t address, old, value;
  };
  RegisterLog(sim::AddressSpace& memory, std::initializer_list<uint32_t> addresses) : memory_(memory) {
    for (uint32_t a : addresses) {
      sim::Register& r = memory_.reg(a);
      priors_.push_back({a, r.on_write});
      r.on_write = [this, a, prior = r.on_write](uint32_t old, uint32_t written) {
        if (prior) prior(old, written);
        writes_.push_back({a, old, written});
      };
    }
  }
  ~RegisterLog() {
    for (const Prior& p : priors_) memory_.reg(p.address).on_write = p.hook;
  }
  RegisterLog(const RegisterLog&) = delete;
  RegisterLog& operator=(const RegisterLog&) = delete;

  const std::vector<Write>& writes() const { return writes_; }
  void clear() { writes_.clear(); }
  // The bits `mask` of each value written to `address`, in order.
  std::vector<uint32_t> values(uint32_t address, uint32_t mask = 0xffffffffu) const {
    std::vector<uint32_t> out;
    for (const Write& w : writes_)
      if (w.address == address) out.push_back(w.value & mask);
    return out;
  }
  // The position in writes() of the first write to `address` whose bits `mask`
  // equal `value`, or -1.
  int first(uint32_t address, uint32_t mask, uint32_t value) const {
    for (size_t i = 0; i < writes_.size(); ++i)
      if (writes_[i].address == address && (writes_[i].value & mask) == value) return static_cast<int>(i);
    return -1;
  }

 private:
  struct Prior {
    uint32_t address;
    std::function<void(uint32_t, uint32_t)> hook;
  };
  sim::AddressSpace& memory_;
  std::vector<Prior> priors_;
  std::vector<Write> writes_;
};

}  // namespace slm_test
