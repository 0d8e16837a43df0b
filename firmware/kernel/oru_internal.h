// Kernel-private state and helpers shared by the kernel's source files.
#pragma once

#include <cstdint>

#include "chip.h"
#include "err.h"
#include "oru.h"

struct oru_kernel_record {
  uint16_t int_nest_level;
  uint32_t task_count;       // tasks defined with a priority above 0
  uint32_t sched_allowed;    // 0 while tasks are locked
  uint32_t task_lock_count;
  uint32_t started;
  uint32_t total_time;
  uint8_t cpu_time_enabled;
  ORU_TCB* best;             // the task that should run
  oru_isr_type irq_handler;
  oru_isr_type fiq_handler;
  uint32_t scratch[2];
  uint8_t switch_trace_enabled;
};

extern oru_kernel_record oru_kernel;
extern ORU_TCB oru_list_head;
extern ORU_TCB oru_idle_tcb;
// Accounting counters beside the kernel record.
extern uint64_t oru_last_count;
extern uint32_t oru_irq_count;
extern uint32_t oru_max_charge;

// Every kernel assertion: "Assertion <text> failed" in file "oru".
#define ORU_ASSERT(cond, text)                                                          \
  do {                                                                                  \
    if (!(cond)) ERR_FATAL_FILE("oru", "Assertion " text " failed", 0, 0, 0);           \
  } while (0)

inline bool oru_is_ready(const ORU_TCB* t) {
  return !t->suspended && t->wait == 0 && t->cs_next == nullptr;
}

void oru_set_curr_task(ORU_TCB* tcb);  // also the boot debug record's word
ORU_TCB* oru_find_best_task(ORU_TCB* start);
void oru_sched(void);
void oru_account_time(ORU_TCB* task);
uint64_t oru_read_counter64(void);
// The debug record's 32-bit word for a host object: its chip address when it lies
// in the chip's RAM, else the low word of its host address.
uint32_t oru_debug_word(const void* p);
// The kernel's words of the boot debug record (RAM: written through its host
// pointer, set up by oru_init).
extern volatile uint32_t* oru_debug_record;
inline void oru_debug_record_write(uint32_t offset, uint32_t value) {
  if (oru_debug_record) oru_debug_record[offset / 4] = value;
}

// Interrupt lock for the kernel's own sections (no profiling hooks).
inline uint32_t oru_lock_save(void) {
  sim::Core& c = sim::Chip::current().core();
  uint32_t psr = c.psr();
  if (!(psr & sim::kPsrI)) c.set_psr(psr | sim::kPsrI);
  return psr & sim::kPsrI;
}
inline void oru_lock_restore(uint32_t saved) {
  if (!saved) {
    sim::Core& c = sim::Chip::current().core();
    c.set_psr(c.psr() & ~sim::kPsrI);
  }
}

// Automatic watchdog reports around blocking.
void oru_autodog_suspend(ORU_TCB* t);
void oru_autodog_resume(ORU_TCB* t);
struct oru_crit_sect_type;
// Takes a task out of a critical section's waiting list.
void oru_crit_sect_unlink_waiter(oru_crit_sect_type* cs, ORU_TCB* t);
// Re-links a task at its priority; links only tasks that are in the list.
void oru_relink(ORU_TCB* tcb, uint32_t pri);
