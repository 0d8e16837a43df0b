// The kernel: priority-preemptive tasks with signals, the task lock, the interrupt
// lock primitives and interrupt entry.
#pragma once

#include <cstddef>
#include <cstdint>

struct oru_crit_sect_type;
namespace sim {
struct CoreContext;
}

constexpr int ORU_CRIT_SECT_MAX = 16;
constexpr int ORU_TLS_SLOTS = 16;
constexpr int ORU_TASK_NAME_LEN = 12;  // 11 characters and the NUL

typedef uint32_t oru_sigs_type;
typedef uintptr_t oru_task_param_type;
typedef void (*oru_task_func_type)(oru_task_param_type);

struct ORU_TCB {
  void* sp;                 // saved stack pointer: the saved frame on the task's stack
  void* stack_limit;        // lowest usable stack address
  uint32_t switch_count;    // times switched in by the scheduler
  oru_sigs_type sigs;
  oru_sigs_type wait;       // signals waited for; 0 when not waiting
  uint32_t pri;             // higher is more important; 0 only for the idle task
  uint32_t cpu_time;        // accounted counter ticks
  ORU_TCB* next;            // task list, descending priority
  ORU_TCB* prev;
  ORU_TCB* cs_next;         // waiting list of a critical section; not 0 while blocked on one
  ORU_TCB* cs_prev;
  oru_crit_sect_type* cs_stack[ORU_CRIT_SECT_MAX];  // sections held or waited for
  int32_t cs_sp;            // index of the top entry of cs_stack; -1 when empty
  uint8_t suspended;        // never chosen to run
  char task_name[ORU_TASK_NAME_LEN];
  ORU_TCB* self;
  uint32_t stack_size;      // usable bytes after alignment
  int32_t dog_id;           // -1 when none
  uint32_t autodog;
  uint32_t tls[ORU_TLS_SLOTS];
  // The coroutine that runs the task on the simulated core, and what it starts.
  // debug_word: the TCB's 32-bit address as the boot debug record shows it.
  sim::CoreContext* host_context;
  uint32_t debug_word;
  oru_task_func_type entry;
  oru_task_param_type param;
};

extern ORU_TCB* oru_curr_task;

// Signals and waiting.
oru_sigs_type oru_set_sigs(ORU_TCB* tcb, oru_sigs_type sigs);
oru_sigs_type oru_clr_sigs(ORU_TCB* tcb, oru_sigs_type sigs);
oru_sigs_type oru_get_sigs(ORU_TCB* tcb);
oru_sigs_type oru_wait(oru_sigs_type mask);
ORU_TCB* oru_self(void);

// Tasks.
void oru_def_task(ORU_TCB* tcb, void* stack, uint32_t stack_bytes, uint32_t pri,
                  oru_task_func_type entry, oru_task_param_type param, const char* name,
                  uint8_t suspended);
void oru_def_task_ext(ORU_TCB* tcb, void* stack, uint32_t stack_bytes, uint32_t pri,
                      oru_task_func_type entry, oru_task_param_type param, const char* name,
                      uint8_t suspended, int32_t dog_id);
void oru_def_task_w(ORU_TCB* tcb, void* stack, uint32_t stack_words, uint32_t pri,
                    oru_task_func_type entry, oru_task_param_type param);
void oru_task_start(oru_task_func_type entry, oru_task_param_type param);
void oru_kill_task(ORU_TCB* tcb);
uint32_t oru_set_pri(ORU_TCB* tcb, uint32_t pri);
uint32_t oru_set_curr_pri(uint32_t pri);
uint32_t oru_get_curr_pri(void);
void oru_task_lock(void);
void oru_task_free(void);
int oru_tasks_are_locked(void);
#define TASKS_ARE_LOCKED() (oru_tasks_are_locked())
int oru_is_in_irq_mode(void);
uint32_t oru_is_started(void);

// Iterators for diagnostics: the first is the list head.
ORU_TCB* oru_first_task(ORU_TCB* cursor);
ORU_TCB* oru_next_task(ORU_TCB* cursor);
ORU_TCB* oru_prev_task(ORU_TCB* cursor);
uint32_t oru_task_count(void);

// Interrupts.
typedef void (*oru_isr_type)(void);
void oru_set_interrupt_handler(int which, oru_isr_type handler);  // 0 IRQ, else FIQ
uint32_t oru_int_lock(void);   // previous IRQ-disable bit (0x80 or 0)
uint32_t oru_int_free(void);
uint32_t oru_ints_are_locked(void);
uint32_t oru_int_fiq_lock(void);  // previous IRQ and FIQ bits (0xc0 mask)
void oru_int_fiq_restore(uint32_t bits);
void oru_int_enable(int which);
void oru_int_disable(int which);
uint32_t oru_set_psr(uint32_t value);
// The exception entries of the processor layer.
void oru_irq_entry(void);
void oru_fiq_entry(void);

// CPU-time accounting.
void oru_cpu_time_enable(void);
void oru_cpu_time_disable(void);
uint32_t oru_get_total_time(void);
void oru_set_total_time(uint32_t value);

// Starts the kernel with the idle task and "Main Task"; never returns.
[[noreturn]] void oru_init(uint32_t unused0, uint32_t unused1, ORU_TCB* first_tcb, void* stack,
                           uint32_t stack_words, uint32_t pri, oru_task_func_type entry,
                           oru_task_param_type param);
