// Fuzz target: the LMP dispatcher, on the path a received PDU takes. The firmware
// boots once with a master and a slave link; each input is {selector, PDU bytes}:
// the selector's bit 0 picks the link, bits 1-3 its connection-manager state, bits 4-7 the
// length field's excess; the PDU goes to the link's receive queue with LLM event 6.
// Every buffer must come back once the link's queues are emptied, and the
// firmware must keep running.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bt_core.h"
#include "bt_timer.h"
#include "llm_activity.h"
#include "llm_afh.h"
#include "llm_fuzz_support.h"
#include "llm_hci_cmd.h"
#include "llm_jobs.h"
#include "llm_sync.h"
#include "llm_lmp_engine.h"
#include "llm_lmp_test_support.h"
#include "llm_power.h"
#include "llm_timer.h"

namespace {

// The two links, made once, and the pool's free count with them in place.
struct Links {
  LLM_LmRecord* conn[2] = {};
  uint32_t pdu_free = 0;
  Links() {
    conn[0] = lmp_test::make_link(true, 1);
    conn[1] = lmp_test::make_link(false, 2);
    pdu_free = lmp_test::pdu_pool_free();
    // A peer's synchronous request asks the host, who never answers here: its
    // time-out comes after 20 ms rather than 5 s of virtual time.
    LLM_hciSettings.conn_accept_timeout = 0x20;
  }
};

// Connection-manager states: idle, the four set-up states, connected, sniff, hold.
constexpr uint8_t kStates[8] = {0x00, 0x23, 0x24, 0x25, 0x26, 0x47, 0x4A, 0x48};
// Procedure-engine states: idle, security states, the role switch, multi-slot,
// both detach states, QoS, a named-only state.
constexpr uint8_t kEngineStates[16] = {0, 1, 2, 5, 9, 12, 15, 16, 21, 28, 29, 30, 35, 45, 59, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 + 34) return 0;
  llm_fuzz::Firmware& fw = llm_fuzz::firmware();
  static Links* links;
  if (!links) fw.on_task([] { links = new Links; });
  if (!links->conn[0] || !links->conn[1]) std::abort();
  static const uint8_t* in;
  static size_t n;
  in = data;
  n = size;
  fw.on_task([] {
    LLM_LmRecord* conn = links->conn[in[0] & 1];
    conn->proc.cm_state = kStates[in[0] >> 1 & 7];
    conn->proc.security_state = kEngineStates[in[0] >> 4];
    conn->link->last_activity = SYS_DB_GetNativeClock();  // the PDU is the link heard from
    const lmp_test::Pdu pdu(in + 1, in + n);
    const int length = static_cast<int>((n - 1 + (in[0] >> 4)) & 0x1F);
    uint8_t* b = lmp_test::rx_buffer(conn, pdu, length, 0xEE);
    if (!b) std::abort();  // the last input left a buffer behind
    BT_BufQueuePut(b, &conn->queues[LLM_Q_LMP_RX]);
    bt_llm_TriggerEvent(6);
  });
  (void)fw.apps->read_packets(fw.cmd);
  fw.check_running();
  fw.on_task([] {
    for (LLM_LmRecord* c : links->conn) {
      LLM_secReset(c);  // the engine's kept buffers go back with its reset
      lmp_test::flush(c);
      // Neither a response timer an input started nor a supervision timeout it set
      // is carried into the next input.
      LLM_timerStopLinkTimers(c->link);
      c->proc.supervision_timeout = 0;
      c->link->supervision_flags = 0;
      // Nor an AFH instant job or hopping state.
      LLM_afhWithdrawInstant(c);
      c->afh = LLM_AfhLinkState{};
      // Nor a hold negotiation with its link-service job.
      LLM_withdrawLinkServiceJob(c);
      c->proc.mode_state = 0;
      c->proc.mode_requests = 0;
      c->proc.hold = LLM_HoldNegotiation{};
      // Nor a sniff negotiation with its jobs and subrate record.
      lmp_test::drop_mode_state(c);
    }
    bt_core_timer_stop(LLM_TIMER_SUPERVISION);
    LLM_supervision = {};
    BT_BufQueueFlush(&BT_Queues[BT_Q_LLM_JOBS]);
    LLM_lmReset();  // the activity controller lets go of the job it runs
    BT_BufQueueFlush(&LLM_syncJobQueue);
    LLM_syncReset();  // nor a synchronous negotiation with its records
    if (lmp_test::pdu_pool_free() != links->pdu_free) {
      std::fprintf(stderr, "LMP PDU pool: %u free, %u before\n", lmp_test::pdu_pool_free(), links->pdu_free);
      std::abort();
    }
  });
  return 0;
}
