// Subsystem monitor, task "sys_m": the 50-byte text messages on the port
// "sys_mon", the restart events they name, and the shutdown sequence shared
// with the point-to-point watcher.
#include "sys_m.h"

#include <cstring>
#include <initializer_list>

#include "err.h"
#include "msg_const.h"
#include "oru.h"
#include "oru_timer.h"
#include "rcevt.h"
#include "rcinit.h"
#include "smd.h"
#include "smem.h"
#include "smsm.h"
#include "sys_m_internal.h"
#include "timer.h"

namespace {

constexpr const char* kFile = "sys_m";
constexpr oru_sigs_type kAckWaitSig = 0x0100;
constexpr uint32_t kDogRetryMs = 100;
constexpr uint32_t kDogRetries = 10;

const char* const kRestartEvents[] = {
    "ssr:modem:before_shutdown", "ssr:audss:before_shutdown", "ssr:dsps:before_shutdown",
    "ssr:gnss:before_shutdown",  "ssr:ext_modem:before_shutdown", "ssr:modem:after_powerup",
    "ssr:audss:after_powerup",   "ssr:dsps:after_powerup",   "ssr:gnss:after_powerup",
    "ssr:ext_modem:after_powerup"};
constexpr int32_t kNumRestartEvents = sizeof kRestartEvents / sizeof kRestartEvents[0];

struct sys_m_port_state {
  smdl_handle_type port;
  int32_t event_index;  // -1 when none is being processed
  int32_t read_len;
  int32_t write_result;
  ORU_TCB* task;
  timer_type dog_timer;
  uint32_t dog_retries;
  // One more byte than a message: the text read is always terminated.
  char msg[SYS_M_MSG_LEN + 1];
};
sys_m_port_state g_port;

void log_message_read(const char* text) {
  static const msg_const_record desc = {static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, MSG_LEGACY_HIGH,
                                        "smdl buf read: %s", kFile};
  msg_send_sprintf(&desc, text);
}

void send_message(const char* text) {
  char out[SYS_M_MSG_LEN] = {};
  std::memcpy(out, text, strnlen(text, SYS_M_MSG_LEN));
  g_port.write_result = smdl_write(g_port.port, SYS_M_MSG_LEN, out, 0);
}

void wait_for_acks(uint32_t count) {
  RCEVT_SIGEX_SIGORU self = {oru_self(), kAckWaitSig};
  rcevt_wait_for_count_name(SYS_M_ACK, count, RCEVT_SIGEX_TYPE_SIGORU, &self);
}

// Fires `name` and waits until every module registered for it acknowledged.
void notify_and_wait(const char* name) {
  rcevt_create_name(name);
  rcevt_create_name(SYS_M_ACK);
  rcevt_cb_signal_name(name);
  uint32_t count = rcevt_registered_count_name(name) + rcevt_get_count_name(SYS_M_ACK);
  rcevt_signal_name(name);
  wait_for_acks(count);
}

void sys_m_smd_notify(smdl_handle_type, smdl_event_type event, void*) {
  if (event == SMDL_EVENT_READ && g_port.task) oru_set_sigs(g_port.task, SYS_M_SMDL_READ_SIG);
}

void apps_err_fatal_cb(smsm_entry_type, uint32_t, uint32_t new_state, void*) {
  if (new_state & SMSM_RESET) ERR_FATAL_FILE(kFile, "APPS error fatal", 0, 0, 0);
}

void answer_unknown(const char* text) {
  MSG_SEND_0(kFile, MSG_LEGACY_HIGH, " SELVARN: smdl msg unknown message");
  if (std::strstr(text, "info:version")) {
    send_message("info:version:0:1");
    return;
  }
  size_t word = std::strcspn(text, ":");
  for (const char* known : {"ssr", "info"}) {
    if (word == std::strlen(known) && std::strncmp(text, known, word) == 0) {
      char reply[SYS_M_MSG_LEN + 1] = {};
      std::memcpy(reply, known, word);
      std::memcpy(reply + word, ":unknown", 8);
      send_message(reply);
      return;
    }
  }
  send_message("err:unknown");
}

// Takes the next packet off the port and acts on it; false when none was
// waiting. An empty packet is taken and answers nothing, so what follows it is
// not held up.
bool handle_message() {
  std::memset(g_port.msg, 0, sizeof g_port.msg);
  smdl_read_info info{};
  // A longer packet is cut to the message length; the rest is gone.
  int32_t taken = smdl_rx_take(g_port.port, g_port.msg, SYS_M_MSG_LEN, &info);
  if (taken < 0) ERR_FATAL_FILE(kFile, "Sys_m smdl_read failed", taken, 0, 0);
  int32_t n = static_cast<int32_t>(info.copied);
  g_port.read_len = n;
  if (!taken) return false;
  if (n == 0) return true;
  g_port.msg[n] = '\0';
  log_message_read(g_port.msg);
  for (int32_t i = 0; i < kNumRestartEvents; i++) {
    if (std::strncmp(g_port.msg, kRestartEvents[i], SYS_M_MSG_LEN) != 0) continue;
    MSG_SEND_0(kFile, MSG_LEGACY_HIGH, " SELVARN: smdl msg notify modules");
    g_port.event_index = i;
    notify_and_wait(kRestartEvents[i]);
    g_port.event_index = -1;
    send_message(g_port.msg);
    MSG_SEND_0(kFile, MSG_LEGACY_HIGH, " SELVARN: smdl msg notify modules exit");
    return true;
  }
  if (std::strncmp(g_port.msg, SYS_M_SHUTDOWN, SYS_M_MSG_LEN) == 0) {
    MSG_SEND_0(kFile, MSG_LEGACY_HIGH, " SELVARN: smdl msg initiate shutdown");
    sys_m_shutdown(1);
    return true;
  }
  answer_unknown(g_port.msg);
  return true;
}

}  // namespace

void sys_m_shutdown(uint32_t reply) {
  MSG_SEND_1(kFile, MSG_LEGACY_HIGH,
             " SELVARN: sys_m_shutdown process begins, expect degraded runtime operation sys_m_comm = %d", reply);
  notify_and_wait(SYS_M_SHUTDOWN);
  if (reply == 1) send_message(g_port.msg);
  sys_m_smp2p_set_state(SYS_M_SMP2P_SHUTDOWN_ACK);
  MSG_SEND_0(kFile, MSG_LEGACY_HIGH, " SELVARN: sys_m_shutdown process ends, expect degraded runtime operation");
}

void sys_m_init(void) {
  g_port.event_index = -1;
  g_port.port = smdl_open("sys_mon", SMD_APPS_PYXA, 0, 1024, sys_m_smd_notify, nullptr);
  smsm_cb_register(SMSM_APPS_STATE, SMSM_RESET, apps_err_fatal_cb, nullptr);
}

void sys_m_task(oru_task_param_type) {
  g_port.task = oru_self();
  g_port.event_index = -1;
  RCEVT_SIGEX_SIGORU dog = {g_port.task, SYS_M_DOG_SIG};
  rcevt_register_signal_name("dog:hw_init_complete", RCEVT_SIGEX_TYPE_SIGORU, &dog);
  oru_def_timer(&g_port.dog_timer, g_port.task, SYS_M_DOG_SIG);
  rcinit_handshake_ready();
  // Packets that arrived before this task listened (empty ones peek as 0).
  if (g_port.port) oru_set_sigs(g_port.task, SYS_M_SMDL_READ_SIG);
  for (;;) {
    oru_sigs_type sigs = oru_wait(SYS_M_SMDL_READ_SIG | SYS_M_TASKS_COMPLETE_SIG | SYS_M_DOG_SIG);
    if (sigs & SYS_M_SMDL_READ_SIG) {
      oru_clr_sigs(g_port.task, SYS_M_SMDL_READ_SIG);
      // Every packet waiting, one message each.
      while (g_port.port && handle_message()) {
      }
    }
    if (sigs & SYS_M_TASKS_COMPLETE_SIG) {
      MSG_SEND_0(kFile, MSG_LEGACY_HIGH, " SELVARN: tasks complete");
      oru_clr_sigs(g_port.task, SYS_M_TASKS_COMPLETE_SIG);
    }
    if (sigs & SYS_M_DOG_SIG) {
      MSG_SEND_0(kFile, MSG_LEGACY_HIGH, " SELVARN: dog ready");
      oru_clr_sigs(g_port.task, SYS_M_DOG_SIG);
      if (sys_m_smp2p_set_state(SYS_M_SMP2P_READY) != 0 && g_port.dog_retries < kDogRetries) {
        g_port.dog_retries++;
        oru_set_timer(&g_port.dog_timer, kDogRetryMs);
      }
    }
  }
}

void sys_m_initiate_shutdown(void) {
  MSG_SEND_1(kFile, MSG_LEGACY_HIGH, " SELVARN: sys_m_initiate_shutdown forward request task_id %x",
             reinterpret_cast<uintptr_t>(oru_self()));
  smsm_state_set(SMSM_PYXA_STATE, SMSM_SYSTEM_REBOOT_USR);
}

void sys_m_initiate_poweroff(void) {
  MSG_SEND_1(kFile, MSG_LEGACY_HIGH, " SELVARN: sys_m_initiate_poweroff request task_id %x",
             reinterpret_cast<uintptr_t>(oru_self()));
  smsm_state_set(SMSM_PYXA_STATE, SMSM_SYSTEM_PWRDWN_USR);
}

void sys_m_shutdown_ack(void) { sys_m_smp2p_set_state(SYS_M_SMP2P_SHUTDOWN_ACK); }

void sys_m_err_cb_preflush(void) { rcevt_cb_signal_name_unlocked("sys_m_err_cb_preflush"); }
void sys_m_err_cb_postflush(void) { rcevt_cb_signal_name_unlocked("sys_m_err_cb_postflush"); }

// The failure reason the application processor reads after a crash.
char* sys_m_reason_buffer(void) {
  return static_cast<char*>(smem_alloc(SMEM_SSR_REASON_WCNSS0, SYS_M_REASON_BYTES));
}

// Runs in the fatal path, after the crash callbacks: the error (or the
// acknowledged forced stop) on the point-to-point entry, then the reset state bit.
void sys_m_fatal_notify(void) { sys_m_fatal_notify_on_links(); }
