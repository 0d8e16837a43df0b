// The watchdog: task table, the "dog" task's supervision, the hardware kicks,
// sleep hooks and the bark interrupt.
#include "dog.h"

#include <cstring>

#include "chip_io.h"
#include "dal_interrupt.h"
#include "dal_props.h"
#include "err.h"
#include "msg_const.h"
#include "oru.h"
#include "oru_crit_sect.h"
#include "oru_timer.h"
#include "rcevt.h"
#include "rcinit.h"
#include "timer.h"
#include "timetick.h"
#include "txt.h"

dog_state_entry dog_state_table[DOG_NUM_TASKS];

namespace {

constexpr uint32_t kFreeCountdown = 0xffffffffu;
constexpr uint32_t kBlockedCountdown = 255;
constexpr uint32_t kKickPeriodMs = 100;
constexpr uint32_t kMaxStartupMs = 800000;
constexpr uint32_t kCtlEnable = 0x1;
constexpr uint32_t kCtlBarkSleep = 0x4;

struct DogState {
  oru_crit_sect_type table_lock;
  uint8_t in_sleep;
  uint8_t monitor_enabled = 1;
  uint32_t startup_ms = 40000;
  uint32_t startup_ticks = 400;
  uint32_t saved_timer_ms = kKickPeriodMs;
  timer_type dog_timer;
  timer_type aux_timer;
  ORU_TCB* task;
  // Hardware layer.
  uint8_t frozen;
  uint8_t keep_config;
  DalDeviceHandle* intr;
  uint8_t err_option_a;
  uint8_t err_option_b;
  DalDeviceHandle* timetick;
  // Debug records.
  uint32_t sleep_entries;
  uint32_t sleep_exits;
  uint64_t sleep_enter_time;
  uint64_t sleep_exit_time;
  uint32_t sleep_enter_count;
  uint32_t sleep_exit_count;
  uint32_t bark_count;
  uint64_t bark_time;
  uint32_t bark_bark;
  uint32_t bark_bite;
} g_dog;

#define DOG_FATAL(fmt, a1) ERR_FATAL_FILE("dog", fmt, a1, 0, 0)

// The table index of a dog id, or DOG_NUM_TASKS and up when invalid.
uint32_t index_of(int32_t id) { return static_cast<uint32_t>(id) ^ DOG_ID_KEY; }

uint64_t system_time() {
  if (!g_dog.timetick && DAL_StringDeviceAttach("SystemTimer", &g_dog.timetick) != DAL_SUCCESS) {
    g_dog.timetick = nullptr;
    DALSYSPropertyHandle props;
    DALSYSPropertyVar var;
    if (DALSYS_GetDALPropertyHandle(0x0200009b, &props) != DAL_SUCCESS ||
        DALSYS_GetPropertyValue(&props, "SystemTimer", 0, &var) != DAL_SUCCESS ||
        DAL_DeviceAttach(var.Val.dwVal, &g_dog.timetick) != DAL_SUCCESS) {
      g_dog.timetick = nullptr;
      return 0;
    }
  }
  uint64_t now = 0;
  DalTimetick_GetTimetick64(g_dog.timetick, &now);
  return now;
}

// --- Hardware layer ------------------------------------------------------------------
void hal_write_ctl(uint32_t value) {
  if (!g_dog.frozen) out_dword(DOG_HW_CTL, value);
}
void hal_configure(uint32_t bark, uint32_t bite) {
  out_dword(DOG_HW_CFG, DOG_HW_CFG_VALUE);
  out_dword(DOG_HW_BARK, bark);
  out_dword(DOG_HW_BITE, bite);
}
void hal_enable() { hal_write_ctl(in_dword(DOG_HW_CTL) | kCtlEnable); }

void bark_isr(void*) {
  g_dog.bark_count = in_dword(DOG_HW_COUNT);
  g_dog.bark_time = system_time();
  g_dog.bark_bark = in_dword(DOG_HW_BARK);
  g_dog.bark_bite = in_dword(DOG_HW_BITE);
  dog_kick_locked();
  DOG_FATAL("Dog bark timeout.", 0);
}

void register_bark() {
  if (!g_dog.intr && DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &g_dog.intr) != DAL_SUCCESS)
    DOG_FATAL("Dog cannot register with DAL", 0);
  DalInterruptController_RegisterISR(g_dog.intr, DOG_BARK_INTERRUPT, bark_isr, nullptr,
                                     DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER);
}

void lock_table() { oru_enter_crit_sect(&g_dog.table_lock); }
void unlock_table() { oru_leave_crit_sect(&g_dog.table_lock); }

// One second of supervision: every supervised entry counts down.
void supervise() {
  lock_table();
  if (g_dog.monitor_enabled) {
    for (uint32_t i = 0; i < DOG_NUM_TASKS; ++i) {
      dog_state_entry& e = dog_state_table[i];
      if (!e.tcb || e.countdown == kFreeCountdown) continue;
      if (e.countdown) e.countdown--;
      if (e.countdown == 0) {
        if (e.timeout && !e.blocked) DOG_FATAL("Watchdog detects task starvation", i);
        e.countdown = kBlockedCountdown;
      }
    }
  }
  unlock_table();
}

}  // namespace

void dog_init(void) {
  for (dog_state_entry& e : dog_state_table) {
    std::memset(e.name, 0, sizeof e.name);
    e.countdown = kFreeCountdown;
    e.timeout = 0;
    e.tcb = nullptr;
    e.blocked = 0;
    e.marker = 0xff;
  }
  oru_init_crit_sect(&g_dog.table_lock);
}

int32_t dog_register(ORU_TCB* tcb, uint32_t timeout_ms, uint32_t) {
  if (!tcb) DOG_FATAL("DOG IntRegister with NULL tcb.", 0);
  lock_table();
  uint32_t index = DOG_NUM_TASKS;
  for (uint32_t i = 0; i < DOG_NUM_TASKS && index == DOG_NUM_TASKS; ++i)
    if (dog_state_table[i].tcb == tcb) index = i;
  for (uint32_t i = 0; i < DOG_NUM_TASKS && index == DOG_NUM_TASKS; ++i)
    if (!dog_state_table[i].tcb) index = i;
  if (index == DOG_NUM_TASKS) {
    unlock_table();
    DOG_FATAL("DOG IntRegister: Table full.", 0);
  }
  dog_state_entry& e = dog_state_table[index];
  std::memset(e.name, 0, sizeof e.name);
  txt_strlcpy(e.name, tcb->task_name, sizeof e.name);
  e.tcb = tcb;
  e.timeout = (timeout_ms + 500) / 1000;
  e.countdown = e.timeout ? e.timeout : kBlockedCountdown;
  e.blocked = 0;
  e.marker = 0xff;
  auto id = static_cast<int32_t>(index ^ DOG_ID_KEY);
  tcb->dog_id = id;
  unlock_table();
  return id;
}

void dog_deregister(int32_t id) {
  uint32_t index = index_of(id);
  if (index >= DOG_NUM_TASKS || !dog_state_table[index].tcb)
    DOG_FATAL("DOG Deregister: Invalid ID.", 0);
  lock_table();
  dog_state_entry& e = dog_state_table[index];
  e.tcb->dog_id = -1;
  std::memset(e.name, 0, sizeof e.name);
  e.tcb = nullptr;
  e.timeout = 0;
  e.countdown = kFreeCountdown;
  e.blocked = 0;
  unlock_table();
}

void dog_report(int32_t id) {
  uint32_t index = index_of(id);
  if (index >= DOG_NUM_TASKS) return;
  uint32_t was = oru_int_lock();
  dog_state_table[index].countdown = dog_state_table[index].timeout;
  if (!was) oru_int_free();
}

uint32_t dog_get_report_period(int32_t id) {
  uint32_t index = index_of(id);
  if (index >= DOG_NUM_TASKS || !dog_state_table[index].tcb)
    DOG_FATAL("dog_get_report_period: Invalid ID.", 0);
  uint32_t t = dog_state_table[index].timeout;
  uint32_t period = t == 2 ? 485 : t == 60 ? 5045 : (t * 1000 / 40) * 5;
  dog_report(id);
  return period;
}

void dog_set_blocked(int32_t id) {
  if (id == 0) return;
  uint32_t index = index_of(id);
  if (index >= DOG_NUM_TASKS) ERR_FATAL_FILE("dog", "Assertion index < DOG_NUM_TASKS failed", 0, 0, 0);
  uint32_t was = oru_int_lock();
  dog_state_table[index].blocked = 1;
  if (!was) oru_int_free();
}

void dog_clear_blocked(int32_t id) {
  if (id == 0) return;
  uint32_t index = index_of(id);
  if (index >= DOG_NUM_TASKS) ERR_FATAL_FILE("dog", "Assertion index < DOG_NUM_TASKS failed", 0, 0, 0);
  uint32_t was = oru_int_lock();
  dog_state_entry& e = dog_state_table[index];
  e.blocked = 0;
  e.countdown = e.timeout ? e.timeout : kBlockedCountdown;
  if (!was) oru_int_free();
}

void dog_set_startup_time(uint32_t ms) {
  if (ms <= kMaxStartupMs) {
    g_dog.startup_ms = ms;
    g_dog.startup_ticks = ms / 100;
  } else {
    MSG_SEND_0("dog", MSG_LEGACY_ERROR, "Dog startup time value too large");
  }
}

void dog_set_sleep_state(uint32_t entering) {
  uint32_t was = oru_int_lock();
  uint8_t state = entering ? 1 : 0;
  if (state != g_dog.in_sleep) {
    g_dog.in_sleep = state;
    if (state) {
      g_dog.saved_timer_ms = oru_get_timer(&g_dog.dog_timer);
      hal_write_ctl(in_dword(DOG_HW_CTL) & ~kCtlBarkSleep);
      g_dog.sleep_entries++;
      g_dog.sleep_enter_count = in_dword(DOG_HW_COUNT);
      g_dog.sleep_enter_time = system_time();
    } else {
      if (g_dog.task) oru_set_timer(&g_dog.dog_timer, g_dog.saved_timer_ms ? g_dog.saved_timer_ms : kKickPeriodMs);
      hal_configure(DOG_BARK_NORMAL, DOG_BITE_NORMAL);
      hal_enable();
      g_dog.sleep_exits++;
      g_dog.sleep_exit_count = in_dword(DOG_HW_COUNT);
      g_dog.sleep_exit_time = system_time();
    }
  }
  if (!was) oru_int_free();
}

const timer_type* dog_kick_timer(void) { return &g_dog.dog_timer; }

void dog_kick(void) { hal_write_ctl(in_dword(DOG_HW_CTL) | kCtlEnable); }

void dog_hw_start(void) {
  if (!g_dog.keep_config) hal_configure(DOG_BARK_NORMAL, DOG_BITE_NORMAL);
  hal_enable();
}

void dog_kick_locked(void) {
  uint32_t was = oru_int_lock();
  dog_kick();
  if (!was) oru_int_free();
}

void dog_freeze(void) {
  dog_set_sleep_state(0);
  out_dword(DOG_HW_BARK, DOG_NO_BARK);
  g_dog.frozen = 1;
}

void dog_crash_dump_mode(void) {
  hal_configure(DOG_BARK_DUMP, DOG_BITE_DUMP);
  register_bark();
}

void dog_set_err_option_a(uint8_t value) { if (value <= 1) g_dog.err_option_a = value; }
void dog_set_err_option_b(uint8_t value) { if (value <= 2) g_dog.err_option_b = value; }

void dog_report_dump(void (*print)(const char* text)) {
  char line[80];
  print("Dog Report Information (dog_state_table)\n");
  print(" [idx]   Task Name   Pri  Timeout   Count  Is_Blocked\n");
  for (uint32_t i = 0; i < DOG_NUM_TASKS; ++i) {
    const dog_state_entry& e = dog_state_table[i];
    char name[13];
    std::memcpy(name, e.name, 12);
    name[12] = '\0';
    txt_snprintf(line, sizeof line, " [%3d] %11s  %4d   %6d  %6d       %1d\n", i, name, 0,
                 e.timeout, e.countdown, e.blocked);
    print(line);
  }
  print("End Dog Report\n\n");
}

void dog_task(oru_task_param_type) {
  g_dog.task = oru_self();
  oru_def_timer(&g_dog.dog_timer, g_dog.task, DOG_TIMER_SIG);
  oru_def_timer(&g_dog.aux_timer, g_dog.task, DOG_AUX_TIMER_SIG);
  RCEVT_SIGEX_SIGORU sig = {g_dog.task, DOG_STARTUP_SIG};
  rcevt_register_signal_name("rcinit:initgroups", RCEVT_SIGEX_TYPE_SIGORU, &sig);
  rcinit_handshake_ready();
  dog_kick();
  if (!g_dog.keep_config) hal_configure(DOG_BARK_NORMAL, DOG_BITE_NORMAL);
  out_dword(DOG_HW_BARK, DOG_BARK_NORMAL);
  register_bark();
  oru_set_timer(&g_dog.dog_timer, kKickPeriodMs);
  dog_kick();
  rcevt_signal_name("dog:hw_init_complete");

  uint32_t ticks = 0;
  for (;;) {
    oru_sigs_type sigs = oru_wait(DOG_TIMER_SIG | DOG_STARTUP_SIG);
    if (sigs & DOG_STARTUP_SIG) {
      oru_clr_sigs(g_dog.task, DOG_STARTUP_SIG);
      break;
    }
    oru_clr_sigs(g_dog.task, DOG_TIMER_SIG);
    dog_kick();
    oru_set_timer(&g_dog.dog_timer, kKickPeriodMs);
    if (++ticks >= g_dog.startup_ticks) DOG_FATAL("Watchdog startup timeout", 0);
  }

  for (;;) {
    for (int i = 0; i < 10; ++i) {
      oru_timed_wait(DOG_TIMER_SIG, &g_dog.dog_timer, kKickPeriodMs);
      dog_kick();
      oru_clr_sigs(g_dog.task, DOG_TIMER_SIG);
    }
    supervise();
  }
}
