// Interrupt lock primitives, IRQ and FIQ entry, and CPU-time accounting.
#include "boot_debug.h"
#include "chip.h"
#include "chip_io.h"
#include "oru.h"
#include "oru_internal.h"
#include "orustat.h"

uint64_t oru_last_count = 0;
uint32_t oru_irq_count = 0;
uint32_t oru_max_charge = 0;

namespace {

constexpr uint32_t ORU_COUNTER_LOW = 0xfb212000;
constexpr uint32_t ORU_COUNTER_HIGH = 0xfb212004;
constexpr uint32_t PSR_IF = sim::kPsrI | sim::kPsrF;

sim::Core& core() { return sim::Chip::current().core(); }

uint32_t caller_word(void* ra) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ra)); }

uint32_t with_mode(uint32_t psr, uint32_t mode) { return (psr & ~sim::kPsrModeMask) | mode; }

}  // namespace

uint32_t oru_int_lock(void) {
  sim::Core& c = core();
  uint32_t psr = c.psr();
  if (!(psr & sim::kPsrI)) {
    c.set_psr(psr | sim::kPsrI);
    // Under the lock: what the hook reports takes locks of its own, which nest.
    orustat_intlock_hook(caller_word(__builtin_return_address(0)));
  }
  return psr & sim::kPsrI;
}

uint32_t oru_int_free(void) {
  orustat_intfree_hook(caller_word(__builtin_return_address(0)));
  sim::Core& c = core();
  uint32_t psr = c.psr();
  c.set_psr(psr & ~sim::kPsrI);
  return psr & sim::kPsrI;
}

uint32_t oru_ints_are_locked(void) { return core().psr() & sim::kPsrI; }

uint32_t oru_int_fiq_lock(void) {
  sim::Core& c = core();
  uint32_t psr = c.psr();
  if (!(psr & PSR_IF)) orustat_intlock_hook(caller_word(__builtin_return_address(0)));
  c.set_psr(psr | PSR_IF);
  return psr & PSR_IF;
}

void oru_int_fiq_restore(uint32_t bits) {
  orustat_intfree_hook(caller_word(__builtin_return_address(0)));
  sim::Core& c = core();
  c.set_psr((c.psr() & ~PSR_IF) | (bits & PSR_IF));
}

void oru_int_enable(int which) {
  sim::Core& c = core();
  c.set_psr(c.psr() & ~(which == 0 ? sim::kPsrI : sim::kPsrF));
}

void oru_int_disable(int which) {
  sim::Core& c = core();
  c.set_psr(c.psr() | (which == 0 ? sim::kPsrI : sim::kPsrF));
}

uint32_t oru_set_psr(uint32_t value) {
  sim::Core& c = core();
  uint32_t old = c.psr();
  c.set_psr(value);
  return old;
}

void oru_set_interrupt_handler(int which, oru_isr_type handler) {
  if (which == 0)
    oru_kernel.irq_handler = handler;
  else
    oru_kernel.fiq_handler = handler;
}

uint64_t oru_read_counter64(void) {
  uint32_t hi, lo;
  do {
    hi = in_dword(ORU_COUNTER_HIGH);
    lo = in_dword(ORU_COUNTER_LOW);
  } while (hi != in_dword(ORU_COUNTER_HIGH));
  return uint64_t{hi} << 32 | lo;
}

void oru_account_time(ORU_TCB* task) {
  if (!oru_kernel.cpu_time_enabled || !task) return;
  uint64_t now = oru_read_counter64();
  auto charge = static_cast<uint32_t>(now - oru_last_count);
  oru_last_count = now;
  task->cpu_time += charge;
  oru_kernel.total_time += charge;
  if (charge > oru_max_charge) oru_max_charge = charge;
}

void oru_cpu_time_enable(void) {
  uint32_t s = oru_lock_save();
  // Charges start from now, not from the counter's zero.
  if (!oru_kernel.cpu_time_enabled) oru_last_count = oru_read_counter64();
  oru_kernel.cpu_time_enabled = 1;
  oru_lock_restore(s);
}

void oru_cpu_time_disable(void) { oru_kernel.cpu_time_enabled = 0; }
uint32_t oru_get_total_time(void) { return oru_kernel.total_time; }
void oru_set_total_time(uint32_t value) { oru_kernel.total_time = value; }

// Entered by the core in IRQ mode with IRQs disabled.
void oru_irq_entry(void) {
  sim::Core& c = core();
  oru_debug_record_write(BOOT_DEBUG_IN_INTERRUPT, 1);
  oru_kernel.int_nest_level++;
  // The dispatcher runs in system mode with IRQs disabled; FIQ stays as it was.
  c.set_psr(with_mode(c.psr(), sim::kPsrModeSys) | sim::kPsrI);
  orustat_intlock_hook(caller_word(__builtin_return_address(0)));
  if (oru_kernel.int_nest_level == 1) {
    oru_account_time(oru_curr_task);
    oru_irq_count++;
  }
  if (oru_kernel.irq_handler) oru_kernel.irq_handler();

  c.set_psr(with_mode(c.psr(), sim::kPsrModeIrq) | PSR_IF);
  oru_kernel.int_nest_level--;
  if (oru_kernel.int_nest_level > 0) {
    orustat_intfree_hook(caller_word(__builtin_return_address(0)));
    return;
  }
  ORU_TCB* best = oru_kernel.best;
  bool preempt = best && best != oru_curr_task && oru_kernel.sched_allowed;
  if (preempt) oru_set_curr_task(best);
  oru_account_time(&oru_idle_tcb);
  orustat_intfree_hook(caller_word(__builtin_return_address(0)));
  oru_debug_record_write(BOOT_DEBUG_IN_INTERRUPT, 0);
  // The interrupted task resumes here when it is chosen again; the core then
  // returns it to the interrupted code with the status it had.
  if (preempt) c.switch_to(best->host_context);
}

// Entered by the core in FIQ mode; FIQ handlers never schedule.
void oru_fiq_entry(void) {
  if (oru_kernel.fiq_handler) oru_kernel.fiq_handler();
}
