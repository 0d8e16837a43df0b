// The watchdog: the "dog" task kicks the hardware watchdog every 100 ms and
// supervises the registered tasks, which must report within their timeouts.
#pragma once

#include <cstdint>

#include "oru.h"
#include "timer.h"

constexpr uint32_t DOG_NUM_TASKS = 200;
constexpr uint32_t DOG_ID_KEY = 0x5a3c0000;  // dog id = table index ^ key
constexpr oru_sigs_type DOG_TIMER_SIG = 0x800;
constexpr oru_sigs_type DOG_AUX_TIMER_SIG = 0x1000;
constexpr oru_sigs_type DOG_STARTUP_SIG = 0x8000;
constexpr uint32_t DOG_BARK_INTERRUPT = 125;

// Hardware watchdog registers.
constexpr uint32_t DOG_HW_BASE = 0xfb21c040;
constexpr uint32_t DOG_HW_CTL = DOG_HW_BASE + 0x28;
constexpr uint32_t DOG_HW_COUNT = DOG_HW_BASE + 0x30;
constexpr uint32_t DOG_HW_CFG = DOG_HW_BASE + 0x34;
constexpr uint32_t DOG_HW_BARK = DOG_HW_BASE + 0x38;
constexpr uint32_t DOG_HW_BITE = DOG_HW_BASE + 0x3c;
constexpr uint32_t DOG_HW_CFG_VALUE = 0x1;  // the platform's configuration word
constexpr uint32_t DOG_BARK_NORMAL = 0x3000;
constexpr uint32_t DOG_BITE_NORMAL = 0x31f3;
constexpr uint32_t DOG_BARK_DUMP = 0x18000;
constexpr uint32_t DOG_BITE_DUMP = 0x28000;
constexpr uint32_t DOG_NO_BARK = 0x1fffff;

struct dog_state_entry {
  char name[12];
  uint32_t countdown;  // seconds left; 0xFFFFFFFF when free
  uint32_t timeout;    // seconds; 0 = not supervised
  ORU_TCB* tcb;        // null = free
  uint8_t blocked;
  uint8_t marker;      // 0xFF
};
extern dog_state_entry dog_state_table[DOG_NUM_TASKS];

int32_t dog_register(ORU_TCB* tcb, uint32_t timeout_ms, uint32_t reserved);
void dog_deregister(int32_t id);
void dog_report(int32_t id);
uint32_t dog_get_report_period(int32_t id);
void dog_set_blocked(int32_t id);
void dog_clear_blocked(int32_t id);
void dog_set_startup_time(uint32_t ms);
void dog_set_sleep_state(uint32_t entering);
void dog_kick(void);
// The dog task's 100 ms kick timer (the low-power image kicks the hardware itself
// during a stay, so the hand-over need not come back for it).
const timer_type* dog_kick_timer(void);
void dog_kick_locked(void);
void dog_freeze(void);
void dog_crash_dump_mode(void);
void dog_set_err_option_a(uint8_t value);
void dog_set_err_option_b(uint8_t value);
void dog_report_dump(void (*print)(const char* text));

// The boot's hardware watchdog start: normal bark and bite times, counter enabled (the
// "dog" task keeps it from firing once it runs).
void dog_hw_start(void);
// Start-up entries "dog_init" and the task "dog".
void dog_init(void);
void dog_task(oru_task_param_type param);
