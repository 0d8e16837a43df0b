// The traffic stress test of the diag service (subsystem 18, code 8): one task
// per description, each producing messages, log records or events as the
// description asks, then ending; the diag task's idle processing frees the
// records of finished tasks.
#include <cstring>

#include "diag.h"
#include "diagdiag.h"
#include "diaglog.h"
#include "diagpkt.h"
#include "event.h"
#include "fw_malloc.h"
#include "msg.h"
#include "oru_timer.h"
#include "osal.h"
#include "smem_layout.h"

using smem_le::ld32;

namespace {

// Validates a request, echoes it, and queues one heap record per 16-byte description on a shared
// list. StartQueued then gives each waiting record a stack and a thread, and that thread sends its
// items through the helper for its kind. The thread reports its end through the record, and
// FreeFinished later unlinks and frees it. A record must therefore stay allocated, at the same
// address, from thread creation until the thread is gone.
constexpr uint32_t kHdr = 8;  // subsystem header, u32 number of tasks
constexpr uint32_t kDescBytes = 16;
constexpr uint32_t kStackBytes = 8192;
constexpr oru_sigs_type kGapSig = 0x1;

struct StressRecord {
  diagdiag_stress_desc desc;
  ORU_TCB tcb;
  timer_type gap_timer;
  uint8_t* stack;
  bool started;
  // Written by the stress task and read by FreeFinished in another context, hence volatile.
  volatile bool done;
  StressRecord* next;
};

// Holds waiting, running and finished records alike, newest first.
StressRecord* g_records = nullptr;
bool g_idle_registered = false;

constexpr uint16_t kStressLine = 1;
// Indexed by argument count; a count above 3 uses the last entry.
const msg_const_record kMsg[4] = {
    {kStressLine, DIAGDIAG_STRESS_SSID, MSG_LEGACY_HIGH, "diag stress: no arguments", "diagdiag_stress"},
    {kStressLine, DIAGDIAG_STRESS_SSID, MSG_LEGACY_HIGH, "diag stress: %d", "diagdiag_stress"},
    {kStressLine, DIAGDIAG_STRESS_SSID, MSG_LEGACY_HIGH, "diag stress: %d %d", "diagdiag_stress"},
    {kStressLine, DIAGDIAG_STRESS_SSID, MSG_LEGACY_HIGH, "diag stress: %d %d %d", "diagdiag_stress"},
};
const msg_const_record kMsgVar = {kStressLine, DIAGDIAG_STRESS_SSID, MSG_LEGACY_HIGH,
                                  "diag stress: %d %d %d %d %d %d %d %d %d", "diagdiag_stress"};
const msg_ksr_const_record kKsr = {kStressLine, DIAGDIAG_STRESS_SSID, MSG_LEGACY_HIGH, 0x5354u};

void Message(uint32_t args, uint32_t i) {
  switch (args) {
    case 0: msg_send_plain(&kMsg[0]); break;
    case 1: msg_send_args_1(&kMsg[1], i); break;
    case 2: msg_send_args_2(&kMsg[2], i, i + 1); break;
    default: msg_send_args_3(&kMsg[3], i, i + 1, i + 2); break;
  }
}

void Compressed(uint32_t args, uint32_t i) {
  switch (args) {
    case 0: msg_ksr_send_0(&kKsr); break;
    case 1: msg_ksr_send_1(&kKsr, i); break;
    case 2: msg_ksr_send_2(&kKsr, i, i + 1); break;
    default: msg_ksr_send_3(&kKsr, i, i + 1, i + 2); break;
  }
}

void Variable(uint32_t args, uint32_t i) {
  // The format has nine conversions, so n stops at 9. All nine values are passed regardless, and n
  // says how many count: args 5 at i = 1 sends 1 to 5.
  uint32_t n = args > 9 ? 9 : args;
  msg_send_var(&kMsgVar, n, i, i + 1, i + 2, i + 3, i + 4, i + 5, i + 6, i + 7, i + 8);
}

void Log(uint32_t payload, uint32_t i) {
  if (payload > 1024) payload = 1024;
  auto* rec = static_cast<uint8_t*>(diaglog_alloc(DIAGDIAG_STRESS_LOG_CODE, LOG_RECORD_HEADER + payload));
  // Without a buffer this item is skipped and the task goes on to the next.
  if (!rec) return;
  for (uint32_t b = 0; b < payload; ++b) rec[LOG_RECORD_HEADER + b] = static_cast<uint8_t>(i + b);
  diaglog_commit(rec);
}

void Event(bool with_payload, uint32_t payload, uint32_t i) {
  if (!with_payload) {
    event_send(DIAGDIAG_STRESS_EVENT_ID);
    return;
  }
  // The length goes out as a uint8_t, so 255 is the most it can express; a request for 300 sends
  // 255.
  uint8_t bytes[255];
  uint32_t n = payload > sizeof bytes ? sizeof bytes : payload;
  for (uint32_t b = 0; b < n; ++b) bytes[b] = static_cast<uint8_t>(i + b);
  event_send_payload(DIAGDIAG_STRESS_EVENT_ID, static_cast<uint8_t>(n), bytes);
}

void diagdiag_test_task(oru_task_param_type param) {
  auto* rec = reinterpret_cast<StressRecord*>(param);
  const diagdiag_stress_desc& d = rec->desc;
  oru_def_timer(&rec->gap_timer, oru_self(), kGapSig);
  for (uint32_t i = 0; i < d.count; ++i) {
    switch (d.kind) {
      case DIAGDIAG_STRESS_MSG: Message(d.arg, i); break;
      case DIAGDIAG_STRESS_MSG_VAR: Variable(d.arg, i); break;
      case DIAGDIAG_STRESS_MSG_KSR: Compressed(d.arg, i); break;
      case DIAGDIAG_STRESS_LOG: Log(d.arg, i); break;
      case DIAGDIAG_STRESS_EVENT: Event(false, 0, i); break;
      case DIAGDIAG_STRESS_EVENT_PAYLOAD: Event(true, d.arg, i); break;
      default: break;
    }
    // The pause also follows the last item: 2 items with a 10 ms gap wait twice. A zero gap never
    // waits here.
    if (d.gap_ms) oru_timed_wait(kGapSig, &rec->gap_timer, d.gap_ms);
  }
  // Must stay the task's last use of the record, which may be freed once the task is gone.
  rec->done = true;
}

// A record is freed only once its task is gone (the kernel let go of its context).
void FreeFinished(void*) {
  StressRecord** link = &g_records;
  while (StressRecord* r = *link) {
    // done alone is not enough, because the task still runs on r->stack when it sets it. A null
    // context alone is not enough either, since an unstarted record is zeroed.
    if (r->started && r->done && r->tcb.host_context == nullptr) {
      *link = r->next;
      free(r->stack);
      free(r);
    } else {
      // Advances only past a kept record; after an unlink, *link already names the next one.
      link = &r->next;
    }
  }
}

// Stops at the first stack that cannot be allocated. That record and any unstarted ones behind it
// stay queued for the next request's call.
bool StartQueued() {
  for (StressRecord* r = g_records; r; r = r->next) {
    if (r->started) continue;
    r->stack = static_cast<uint8_t*>(malloc(kStackBytes));
    if (!r->stack) {
      MSG_SEND_0("diagdiag_stress", MSG_LEGACY_ERROR, "Failed to allocate stack for stress test.\n");
      return false;
    }
    uint32_t pri = osal_get_thread_pri();
    osal_thread_attr_t attr = {kStackBytes, diagdiag_test_task, reinterpret_cast<oru_task_param_type>(r),
                               pri > 1 ? pri - 1 : 1, r->stack, "DIAG_STRESS", 0, -1};
    r->started = true;
    osal_create_thread(&r->tcb, &attr);
  }
  return true;
}

}  // namespace

void* diagdiag_stress_test(void* request, uint16_t length) {
  const auto* q = static_cast<const uint8_t*>(request);
  if (length < kHdr) return diagpkt_err_rsp(DIAG_BAD_LEN_F, request, length);
  uint32_t n = ld32(q, 4);
  // The division bounds n before the multiplication can wrap: with length 8 and n = 0x10000000, 16
  // * n is 0 in 32 bits and the equality alone would pass.
  if (n > (length - kHdr) / kDescBytes || length != kHdr + kDescBytes * n)
    return diagpkt_err_rsp(DIAG_BAD_LEN_F, request, length);
  void* rsp = diagpkt_subsys_alloc(diagpkt_get_subsys_id(q), diagpkt_get_subsys_cmd_code(q), length);
  if (!rsp) return nullptr;
  std::memcpy(rsp, q, length);
  diagpkt_commit(rsp);
  // The flag stays false if registration fails, so the next request tries again; after a success
  // no further slot is taken.
  if (!g_idle_registered) g_idle_registered = diag_idle_processing_register(FreeFinished, nullptr) != 0;
  for (uint32_t i = 0; i < n; ++i) {
    auto* r = static_cast<StressRecord*>(malloc(sizeof(StressRecord)));
    if (!r) {
      MSG_SEND_0("diagdiag_stress", MSG_LEGACY_ERROR, "Failed to allocate q_item for stress test.\n");
      return nullptr;
    }
    std::memset(r, 0, sizeof *r);
    const uint8_t* d = q + kHdr + kDescBytes * i;
    r->desc = {ld32(d, 0), ld32(d, 4), ld32(d, 8), ld32(d, 12)};
    r->next = g_records;
    g_records = r;
  }
  StartQueued();
  // The echo was already committed above, so there is no response left to hand back.
  return nullptr;
}

// Counts records not yet freed, including those still waiting for a stack.
uint32_t diagdiag_stress_held(void) {
  uint32_t n = 0;
  for (StressRecord* r = g_records; r; r = r->next) ++n;
  return n;
}
