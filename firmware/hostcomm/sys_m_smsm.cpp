// Subsystem monitor, task "sys_m_smsm": the point-to-point entries shared with
// the application processor ("slave-kernel" out, "master-kernel" in), and the
// fatal-error notification on them and on the shared state bits.
#include "err.h"
#include "msg_const.h"
#include "npa_links.h"
#include "oru.h"
#include "rcinit.h"
#include "smem.h"
#include "smp2p.h"
#include "smsm.h"
#include "sys_m.h"
#include "sys_m_internal.h"

// Runs the point-to-point side of the restart protocol as state bits in two entries. The watcher
// task opens the outbound entry, then waits on the inbound one and acts on bits that have just
// risen. Outbound bits pile up in one shared word, which code outside this task also extends
// through sys_m_smp2p_set_state. A forced stop sets sys_m_forced_shutdown before the fatal path
// starts, so the notifier there acknowledges a stop instead of reporting an error.
bool sys_m_forced_shutdown;

namespace {

constexpr const char* kFile = "sys_m_smsm";

struct sys_m_smp2p_state {
  smp2p_context_type* tx;
  smp2p_context_type* rx;
  uint32_t last_rx;
  // Bits are added and not taken back: 0x2 followed by 0x8 writes 0xA.
  uint32_t tx_bits;
  bool pass_ubsp;
};
sys_m_smp2p_state g_sm;

}  // namespace

int32_t sys_m_smp2p_set_state(uint32_t bits) {
  // Null until the task has opened the entry. The bits are not remembered here, so the caller must
  // ask again, as sys_m_task does on its timer.
  if (!g_sm.tx) {
    MSG_SEND_0(kFile, MSG_LEGACY_HIGH, " SELVARN: SMP2P not ready");
    return -3;
  }
  g_sm.tx_bits |= bits;
  int32_t st = smp2p_write(g_sm.tx, g_sm.tx_bits);
  MSG_SEND_2(kFile, MSG_LEGACY_HIGH, " SELVARN: SMP2P write state 0x%x return status %d", g_sm.tx_bits, st);
  switch (st) {
    case SMP2P_STATUS_SUCCESS: return 0;
    case SMP2P_STATUS_NOT_INIT: return 1;
    case SMP2P_STATUS_INVALID_PARAM: return 2;
    default: ERR_FATAL_FILE(kFile, "smp2p_write returning invalid code", st, 0, 0);
  }
  return 2;
}

void sys_m_fatal_notify_on_links(void) {
  if (sys_m_forced_shutdown) {
    MSG_SEND_0(kFile, MSG_LEGACY_HIGH, " SELVARN: fatal notifier cb, forced shutdown");
    sys_m_smp2p_set_state(SYS_M_SMP2P_SHUTDOWN_ACK);
  } else {
    MSG_SEND_0(kFile, MSG_LEGACY_HIGH, " SELVARN: fatal notifier cb, ERR FATAL");
    sys_m_smp2p_set_state(SYS_M_SMP2P_ERRFATAL);
  }
  smsm_state_set(SMSM_PYXA_STATE, SMSM_RESET);
}

void sys_m_request_ubsp_addresses(void) { g_sm.pass_ubsp = true; }

void sys_m_smsm_init(void) {}

void sys_m_smsm_task(oru_task_param_type) {
  rcinit_handshake_ready();
  smp2p_context_type* tx = nullptr;
  int32_t st = smp2p_create(&tx, SMEM_APPS, "slave-kernel");
  if (st != SMP2P_STATUS_SUCCESS && st != SMP2P_STATUS_NOT_INIT)
    ERR_FATAL_FILE(kFile, "Sys_m cannot create outbound SMP2P", st, 0, 0);
  // Not-initialized is no failure: the entry opens once the other processor's side is up.
  if (st == SMP2P_STATUS_NOT_INIT && smp2p_wait(tx) != SMP2P_STATUS_SUCCESS)
    ERR_FATAL_FILE(kFile, "Sys_m cannot wait outbound SMP2P", 0, 0, 0);
  g_sm.tx = tx;
  if (npa_define_marker) npa_define_marker("/ssr/smp2p/inited");
  st = smp2p_register(&g_sm.rx, SMEM_APPS, "master-kernel");
  // Not-found is accepted because the other processor may create its entry later.
  if (st != SMP2P_STATUS_SUCCESS && st != SMP2P_STATUS_NOT_FOUND)
    ERR_FATAL_FILE(kFile, "Sys_m cannot listen on SMP2P", st, 0, 0);
  for (;;) {
    if (smp2p_wait(g_sm.rx) != SMP2P_STATUS_SUCCESS) ERR_FATAL_FILE(kFile, "Sys_m cannot wait for SMP2P", 0, 0, 0);
    if (g_sm.pass_ubsp) {
      if (smp2p_set_ubsp_addrs(g_sm.tx, g_sm.rx) != SMP2P_STATUS_SUCCESS)
        ERR_FATAL_FILE(kFile, "Sys_m cannot set addresses in uBSP", 0, 0, 0);
      g_sm.pass_ubsp = false;
    }
    uint32_t value = 0;
    if (smp2p_read(g_sm.rx, &value) != SMP2P_STATUS_SUCCESS) continue;
    MSG_SEND_2(kFile, MSG_LEGACY_HIGH, " SELVARN: SMP2P rx state current 0x%x received 0x%x", g_sm.last_rx, value);
    // Rising bits only: last 0x2 and new 0x3 give 0x1, so a graceful request still standing does
    // not run twice.
    uint32_t raised = (value ^ g_sm.last_rx) & value;
    g_sm.last_rx = value;
    if (raised & SYS_M_SMP2P_FORCE_STOP) {
      MSG_SEND_0(kFile, MSG_LEGACY_HIGH, " SELVARN:  SMP2P force shutdown request");
      sys_m_forced_shutdown = true;
      ERR_FATAL_FILE(kFile, "APPS force stop", 0, 0, 0);
    }
    if (raised & SYS_M_SMP2P_GRACEFUL_SHUTDOWN) {
      MSG_SEND_0(kFile, MSG_LEGACY_HIGH, " SELVARN:  SMP2P graceful shutdown request");
      // Reply 0, since no port message asked for this; the task blocks here until the modules have
      // acknowledged.
      sys_m_shutdown(0);
    }
  }
}
