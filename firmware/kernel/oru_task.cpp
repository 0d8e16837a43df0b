// Tasks, the sorted task list, signals, waits, priorities, the task lock and the
// scheduler.
#include <cstring>

#include "boot_debug.h"
#include "chip.h"
#include "chip_io.h"
#include "dog.h"
#include "oru.h"
#include "oru_crit_sect.h"
#include "oru_internal.h"
#include "oru_timer.h"
#include "orustat.h"

oru_kernel_record oru_kernel = {0, 0, 1, 0, 0, 0, 0, nullptr, nullptr, nullptr, {0, 0}, 0};
ORU_TCB oru_list_head;
ORU_TCB oru_idle_tcb;
ORU_TCB* oru_curr_task = nullptr;

namespace {

constexpr uint32_t ORU_IDLE_STACK_BYTES = 1024;
uint32_t oru_idle_stack[ORU_IDLE_STACK_BYTES / 4];

// Status word of a new task: supervisor mode, Thumb state, IRQ and FIQ enabled.
constexpr uint32_t ORU_INITIAL_PSR = 0x33;

sim::Core& core() { return sim::Chip::current().core(); }

uint32_t low_word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

void oru_idle_loop(oru_task_param_type) {
  // Nothing to run: the core waits for the next interrupt (virtual time moves on).
  for (;;) core().wait_for_interrupt();
}

void oru_context_entry(void* arg) {
  auto* tcb = static_cast<ORU_TCB*>(arg);
  oru_task_start(tcb->entry, tcb->param);
}

// Insert before the first task whose priority is not higher: first among equals.
void oru_link(ORU_TCB* tcb) {
  ORU_TCB* at = &oru_list_head;
  while (at->next && at->next->pri > tcb->pri) at = at->next;
  tcb->next = at->next;
  tcb->prev = at;
  if (at->next) at->next->prev = tcb;
  at->next = tcb;
}

void oru_unlink(ORU_TCB* tcb) {
  if (tcb->prev) tcb->prev->next = tcb->next;
  if (tcb->next) tcb->next->prev = tcb->prev;
  tcb->next = tcb->prev = nullptr;
}

}  // namespace

uint32_t oru_debug_word(const void* p) {
  uint32_t address;
  if (p && host_to_chip(p, &address)) return address;
  return low_word(p);
}

volatile uint32_t* oru_debug_record = nullptr;

void oru_set_curr_task(ORU_TCB* tcb) {
  oru_curr_task = tcb;
  oru_debug_record_write(BOOT_DEBUG_CURR_TASK, tcb ? tcb->debug_word : 0);
}

void oru_autodog_suspend(ORU_TCB* t) {
  if (t->autodog && t->dog_id >= 0) dog_set_blocked(t->dog_id);
}

void oru_autodog_resume(ORU_TCB* t) {
  if (t->autodog && t->dog_id >= 0) dog_clear_blocked(t->dog_id);
}

ORU_TCB* oru_find_best_task(ORU_TCB* start) {
  ORU_ASSERT(start != nullptr, "start_tcb != NULL");
  ORU_TCB* candidate = start;
  while (candidate && !oru_is_ready(candidate)) candidate = candidate->next;
  ORU_ASSERT(candidate != nullptr, "candidate_task != NULL");
  oru_kernel.best = candidate;
  return candidate;
}

void oru_sched(void) {
  sim::Core& c = core();
  if ((c.psr() & sim::kPsrModeMask) != sim::kPsrModeSvc) return;
  if (!oru_kernel.sched_allowed) return;
  ORU_TCB* best = oru_kernel.best;
  if (!best || best == oru_curr_task) return;
  oru_account_time(oru_curr_task);
  oru_set_curr_task(best);
  best->switch_count++;
  // The old task resumes here, with the status word it switched out with.
  c.switch_to(best->host_context);
}

oru_sigs_type oru_set_sigs(ORU_TCB* tcb, oru_sigs_type sigs) {
  uint32_t s = oru_lock_save();
  oru_sigs_type old = tcb->sigs;
  tcb->sigs |= sigs;
  if (tcb->wait & sigs) {
    tcb->wait = 0;
    oru_autodog_resume(tcb);
    if (oru_is_ready(tcb) && oru_kernel.best && tcb->pri > oru_kernel.best->pri) {
      oru_kernel.best = tcb;
      oru_sched();
    }
  }
  oru_lock_restore(s);
  return old;
}

oru_sigs_type oru_clr_sigs(ORU_TCB* tcb, oru_sigs_type sigs) {
  uint32_t s = oru_lock_save();
  oru_sigs_type old = tcb->sigs;
  tcb->sigs &= ~sigs;
  oru_lock_restore(s);
  return old;
}

oru_sigs_type oru_get_sigs(ORU_TCB* tcb) { return tcb->sigs; }

oru_sigs_type oru_wait(oru_sigs_type mask) {
  ORU_ASSERT(!oru_is_in_irq_mode(), "!oru_is_in_irq_mode( )");
  ORU_ASSERT(!TASKS_ARE_LOCKED(), "!TASKS_ARE_LOCKED( )");
  uint32_t s = oru_lock_save();
  if (!(oru_curr_task->sigs & mask)) {
    oru_curr_task->wait = mask;
    oru_autodog_suspend(oru_curr_task);
    oru_find_best_task(oru_list_head.next);
    oru_sched();
  }
  oru_sigs_type sigs = oru_curr_task->sigs;
  oru_lock_restore(s);
  return sigs;
}

ORU_TCB* oru_self(void) { return oru_curr_task; }

void oru_def_task_ext(ORU_TCB* tcb, void* stack, uint32_t stack_bytes, uint32_t pri,
                      oru_task_func_type entry, oru_task_param_type param, const char* name,
                      uint8_t suspended, int32_t dog_id) {
  ORU_ASSERT(!oru_is_in_irq_mode(), "!oru_is_in_irq_mode( )");
  uint32_t s = oru_lock_save();

  auto raw = reinterpret_cast<uintptr_t>(stack);
  uintptr_t base = (raw + 3) & ~uintptr_t{3};
  uint32_t skew = static_cast<uint32_t>(base - raw);
  uint32_t size = stack_bytes > skew ? stack_bytes - skew : 0;
  auto* base_p = reinterpret_cast<uint8_t*>(base);
  if (size) std::memset(base_p, 0, size);

  // Initial frame at the top (rounded down to 8 bytes): status, r0-r12, lr, pc.
  // On the host the coroutine does the work; the frame keeps what a debugger sees.
  uint32_t* frame = nullptr;
  if (size >= 16 * 4) {
    uintptr_t top = (base + size) & ~uintptr_t{7};
    frame = reinterpret_cast<uint32_t*>(top - 16 * 4);
    frame[0] = ORU_INITIAL_PSR;
    frame[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry));
    frame[2] = static_cast<uint32_t>(param);
    frame[11] = low_word(base_p);  // r10 = stack limit
    frame[14] = frame[15] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&oru_task_start));
  }

  tcb->sp = frame;
  tcb->stack_limit = base_p;
  tcb->stack_size = size;
  tcb->switch_count = 0;
  tcb->sigs = 0;
  tcb->wait = 0;
  tcb->pri = pri;
  tcb->cpu_time = 0;
  tcb->cs_next = tcb->cs_prev = nullptr;
  std::memset(tcb->cs_stack, 0, sizeof tcb->cs_stack);
  tcb->cs_sp = -1;
  tcb->suspended = suspended;
  tcb->self = tcb;
  tcb->debug_word = oru_debug_word(tcb);
  tcb->dog_id = dog_id;
  tcb->autodog = 0;
  size_t n = 0;
  if (name)
    while (n < ORU_TASK_NAME_LEN - 1 && name[n]) ++n;
  if (n) std::memcpy(tcb->task_name, name, n);
  tcb->task_name[n] = '\0';
  tcb->entry = entry;
  tcb->param = param;
  tcb->host_context = core().context_create(oru_context_entry, tcb, ORU_INITIAL_PSR);

  if (pri != 0) {
    oru_link(tcb);
    oru_kernel.task_count++;
    if (oru_is_ready(tcb) && oru_kernel.best && pri > oru_kernel.best->pri) {
      oru_kernel.best = tcb;
      oru_sched();
    }
  }
  oru_lock_restore(s);
}

void oru_def_task(ORU_TCB* tcb, void* stack, uint32_t stack_bytes, uint32_t pri,
                  oru_task_func_type entry, oru_task_param_type param, const char* name,
                  uint8_t suspended) {
  oru_def_task_ext(tcb, stack, stack_bytes, pri, entry, param, name, suspended, -1);
}

void oru_def_task_w(ORU_TCB* tcb, void* stack, uint32_t stack_words, uint32_t pri,
                    oru_task_func_type entry, oru_task_param_type param) {
  oru_def_task_ext(tcb, stack, stack_words * 4, pri, entry, param, nullptr, 0, -1);
}

void oru_task_start(oru_task_func_type entry, oru_task_param_type param) {
  entry(param);
  oru_kill_task(oru_curr_task);
}

void oru_kill_task(ORU_TCB* tcb) {
  uint32_t s = oru_lock_save();
  oru_tls_run_destructors(tcb);
  oru_task_lock();
  if (!tcb->next && !tcb->prev) {
    oru_task_free();
    oru_lock_restore(s);
    return;
  }
  orustat_task_removed(tcb);
  oru_unlink(tcb);
  oru_clr_task_timers(tcb);
  oru_autodog_suspend(tcb);

  while (tcb->cs_sp >= 0) {
    oru_crit_sect_type* cs = tcb->cs_stack[tcb->cs_sp];
    if (tcb->cs_next) {
      // Blocked on this section: leave its waiting list.
      oru_crit_sect_unlink_waiter(cs, tcb);
      tcb->cs_stack[tcb->cs_sp--] = nullptr;
    } else {
      // Held: give it up entirely, however deep the task had entered it.
      cs->lock_count = 1;
      oru_leave_crit_sect_internals(cs, tcb, 0);
    }
  }

  oru_kernel.task_count--;
  // A later signal must not bring a dead task back: it is never ready again.
  tcb->suspended = 1;
  core().context_retire(tcb->host_context);
  tcb->host_context = nullptr;
  if (tcb == oru_curr_task) {
    oru_kernel.task_lock_count = 0;
    oru_kernel.sched_allowed = 1;
  }
  oru_find_best_task(oru_list_head.next);
  oru_sched();
  oru_task_free();
  oru_lock_restore(s);
}

void oru_relink(ORU_TCB* tcb, uint32_t pri) {
  bool listed = tcb->next || tcb->prev;
  if (listed) oru_unlink(tcb);
  tcb->pri = pri;
  if (listed) oru_link(tcb);
}

uint32_t oru_set_pri(ORU_TCB* tcb, uint32_t pri) {
  uint32_t old = tcb->pri;
  if (old == pri) return old;
  uint32_t s = oru_lock_save();
  oru_relink(tcb, pri);
  if (oru_kernel.best && pri > oru_kernel.best->pri && oru_is_ready(tcb)) {
    oru_kernel.best = tcb;
    oru_sched();
  }
  oru_lock_restore(s);
  return old;
}

uint32_t oru_set_curr_pri(uint32_t pri) { return oru_set_pri(oru_curr_task, pri); }
uint32_t oru_get_curr_pri(void) { return oru_curr_task->pri; }

void oru_task_lock(void) {
  if (oru_is_in_irq_mode()) return;
  uint32_t s = oru_lock_save();
  oru_kernel.sched_allowed = 0;
  oru_kernel.task_lock_count++;
  oru_lock_restore(s);
}

void oru_task_free(void) {
  if (oru_is_in_irq_mode()) return;
  uint32_t s = oru_lock_save();
  if (oru_kernel.task_lock_count > 0) {
    if (--oru_kernel.task_lock_count == 0) {
      oru_kernel.sched_allowed = 1;
      oru_sched();
    }
  }
  oru_lock_restore(s);
}

int oru_tasks_are_locked(void) { return oru_kernel.sched_allowed == 0; }

int oru_is_in_irq_mode(void) {
  uint32_t mode = core().psr() & sim::kPsrModeMask;
  return mode == sim::kPsrModeIrq || mode == sim::kPsrModeSys;
}

uint32_t oru_is_started(void) { return oru_kernel.started; }

ORU_TCB* oru_first_task(ORU_TCB*) { return &oru_list_head; }
ORU_TCB* oru_next_task(ORU_TCB* cursor) { return cursor ? cursor->next : nullptr; }
ORU_TCB* oru_prev_task(ORU_TCB* cursor) { return cursor ? cursor->prev : nullptr; }
uint32_t oru_task_count(void) { return oru_kernel.task_count; }

void oru_init(uint32_t, uint32_t, ORU_TCB* first_tcb, void* stack, uint32_t stack_words,
              uint32_t pri, oru_task_func_type entry, oru_task_param_type param) {
  sim::Core& c = core();
  c.set_psr(sim::kPsrModeSvc | sim::kPsrI | sim::kPsrF);
  oru_debug_record = static_cast<volatile uint32_t*>(chip_to_host(BOOT_DEBUG_RECORD_ADDR, 0x1000));
  c.set_vectors(oru_irq_entry, oru_fiq_entry);
  oru_tls_init();
  orudiag_init();
  uint32_t s = oru_lock_save();
  oru_kernel.int_nest_level = 0;

  // The list holds only the idle task.
  std::memset(&oru_idle_tcb, 0, sizeof oru_idle_tcb);
  oru_idle_tcb.debug_word = oru_debug_word(&oru_idle_tcb);
  oru_list_head.next = &oru_idle_tcb;
  oru_list_head.prev = nullptr;
  oru_set_curr_task(&oru_idle_tcb);
  oru_kernel.best = &oru_idle_tcb;
  oru_def_task(&oru_idle_tcb, oru_idle_stack, ORU_IDLE_STACK_BYTES, 0, oru_idle_loop, 0,
               "ORU Idle Task", 0);
  oru_idle_tcb.next = nullptr;
  oru_idle_tcb.prev = &oru_list_head;
  orustat_reset();

  first_tcb->debug_word = oru_debug_word(first_tcb);
  oru_set_curr_task(first_tcb);
  oru_kernel.best = first_tcb;
  oru_def_task(first_tcb, stack, stack_words * 4, pri, entry, param, "Main Task", 0);

  oru_lock_restore(s);
  ORU_TCB* best = oru_find_best_task(oru_list_head.next);
  oru_set_curr_task(best);
  oru_kernel.started = 1;
  // The boot code's context ends here; the first task starts with its own status.
  c.context_retire(c.running());
  c.switch_to(best->host_context);
  for (;;) {
  }
}
