// The simulated processor core: one host thread that runs the firmware's tasks as
// coroutines, an ARM-like status word (mode, IRQ and FIQ disable bits), interrupt
// entry through the vectors the firmware installs, the wait-for-interrupt idle path
// that moves virtual time to the next hardware event, and the halted state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "chip_context.h"

namespace sim {

class Chip;

// Status word bits, as the processor defines them.
constexpr uint32_t kPsrModeMask = 0x1f;
constexpr uint32_t kPsrModeFiq = 0x11;
constexpr uint32_t kPsrModeIrq = 0x12;
constexpr uint32_t kPsrModeSvc = 0x13;
constexpr uint32_t kPsrModeAbt = 0x17;
constexpr uint32_t kPsrModeUnd = 0x1b;
constexpr uint32_t kPsrModeSys = 0x1f;
constexpr uint32_t kPsrI = 0x80;  // IRQ disabled
constexpr uint32_t kPsrF = 0x40;  // FIQ disabled
constexpr uint32_t kPsrT = 0x20;  // Thumb state
constexpr uint32_t kPsrReset = kPsrModeSvc | kPsrI | kPsrF;

// The processor exceptions other than IRQ and FIQ, in vector-table order.
enum class Exception { Undefined, SoftwareInterrupt, PrefetchAbort, DataAbort, Reserved };
constexpr unsigned kExceptionKinds = 5;
// A vector receives the link register the processor sets on entry (the return
// address: the faulting instruction + 8 for a data abort, + 4 for the others).
using ExceptionVector = void (*)(uint32_t link);

// The last exception taken: its kind, the link register and the saved status word
// of its mode (what a debugger reads from the banked registers).
struct ExceptionRecord {
  Exception kind = Exception::Undefined;
  uint32_t link = 0;
  uint32_t spsr = 0;
  uint64_t count = 0;  // exceptions taken since reset
};

struct HaltInfo {
  bool halted = false;
  std::string message;  // the fatal message (format text as given)
  std::string file;
  uint32_t line = 0;
  uint32_t args[3] = {0, 0, 0};
};

// One coroutine of the core (a task, the boot code). Opaque to the firmware.
struct CoreContext;

class Core {
 public:
  explicit Core(Chip& chip);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // --- Used by the firmware's processor layer --------------------------------
  uint32_t psr() const { return psr_; }
  // Writes the status word; a pending interrupt is taken at once when its
  // disable bit goes (or stays) clear.
  void set_psr(uint32_t value) {
    psr_ = value;
    if (in_firmware_) interrupt_window();
  }
  // The exception vectors: the core enters them in IRQ or FIQ mode.
  void set_vectors(void (*irq)(), void (*fiq)());
  void set_exception_vector(Exception kind, ExceptionVector vector);
  void (*irq_vector() const)() { return irq_vector_; }
  void (*fiq_vector() const)() { return fiq_vector_; }
  ExceptionVector exception_vector(Exception kind) const {
    return exception_vectors_[static_cast<unsigned>(kind)];
  }
  // The running firmware code faults: the core enters the kind's vector in its
  // mode (abort for the aborts, undefined for an undefined instruction,
  // supervisor for a software interrupt and the reserved vector) with IRQs off
  // and `link` in the link register. A vector that returns resumes the code with
  // the status word it faulted with. Firmware code only (a test raises it from a
  // component on a task); without a vector the core halts.
  void raise_exception(Exception kind, uint32_t link);
  const ExceptionRecord& last_exception() const { return last_exception_; }

  // A coroutine that starts entry(arg) with the given status word.
  CoreContext* context_create(void (*entry)(void*), void* arg, uint32_t psr);
  // The context will not run again; its host stack is reused once it is not running.
  void context_retire(CoreContext* ctx);
  // Suspends the running context (keeping its status word) and resumes `to`.
  void switch_to(CoreContext* to);
  CoreContext* running() const { return current_; }
  bool on_core() const;  // true when called from firmware code (not the harness)

  // Takes pending interrupts that the status word lets in.
  void interrupt_window() {
    if ((irq_out_[0] && !(psr_ & kPsrI)) || (irq_out_[1] && !(psr_ & kPsrF))) take_interrupts();
  }
  // Wait for interrupt: delivers due events and pending interrupts, moving
  // virtual time forward; hands control back to the harness when nothing is due.
  // As on the processor, an interrupt the status word masks also ends the wait
  // (it is not taken): code that polls the controller with interrupts off sleeps
  // here until one is pending.
  void wait_for_interrupt();
  // The core is powered down (its power sequencer took the wait for interrupt):
  // virtual time moves on as in wait_for_interrupt until the controller raises
  // either output, whatever the status word masks; no interrupt is taken.
  void wait_powered_down();
  // Where the core restarts after a power-down: the code placed at the reset base
  // (register 0xfb21d004, address >> 16), else the entry it was booted at.
  void (*reset_entry() const)(void*);
  // Code at a physical address: an image's entry point the firmware (or the loader)
  // placed there. boot() places its entry at the reset base of the moment.
  void place_code(uint32_t address, void (*entry)(void*));
  void (*code_at(uint32_t address) const)(void*);
  // The running code jumps to an address: its context ends and the code placed there
  // starts with the current status word. The high vectors (0xffff0000..0xffff001f)
  // are the vector table at the reset base. Nothing placed there halts the core
  // ("jump to an address without code", arg: the address).
  [[noreturn]] void jump(uint32_t address);
  // Built-in routines of the chip's ROM and instruction memory at fixed addresses:
  // the firmware calls one with its argument words in order (pointers as host
  // addresses) and gets its result word. Nothing placed there halts the core
  // ("call to an address without a routine", arg: the address).
  using Routine = std::function<uintptr_t(const uintptr_t* args, size_t count)>;
  void place_routine(uint32_t address, Routine routine) { routines_[address] = std::move(routine); }
  uintptr_t call_routine(uint32_t address, std::initializer_list<uintptr_t> args);
  // Virtual time spent by the running code (busy waits): the clock's events due
  // within it fire in tick order, and after each one the interrupts the status
  // word lets in are taken, as on a core that spins while the chip runs on.
  void consume(uint64_t ticks);
  // The one wait on hardware or another processor: checks `done`, and until it
  // holds spends poll_ticks of virtual time per turn (see consume). Returns true
  // once it holds, false when bound_ticks have passed without it.
  bool wait_until(const std::function<bool()>& done, uint64_t poll_ticks, uint64_t bound_ticks);

  // Stops the core for good. From firmware code it never returns; from the
  // harness it records the halt and throws sim::HaltedOnHarness.
  // Takes plain strings: the halted context's frames are never unwound.
  [[noreturn]] void halt(const char* message, const char* file, uint32_t line, uint32_t a1 = 0,
                         uint32_t a2 = 0, uint32_t a3 = 0);

  // --- Used by the harness ------------------------------------------------------
  // Starts entry(arg) on the core in the reset state (supervisor, IRQ and FIQ off).
  void boot(void (*entry)(void*), void* arg);
  enum class Stop { Idle, Limit, Halted, Off, Periodic, Reached };
  // Runs until every task waits and no event is due (Idle), until only the
  // firmware's periodic timers are left (Periodic, see below), until the core
  // halts, or until the boot code returns (Off).
  //
  // Periodic: the core went idle with only timer events pending (compare match,
  // watchdog; no peer or hardware-model event), no peer acted and no other event
  // fired since the previous such idle point, and the pending deadlines, counted
  // from now, are the same as at an earlier idle point of this stretch: the
  // firmware only repeats itself. A stretch of kPeriodicIdlePoints such idle
  // points without a repeat also ends in Periodic. A one-shot timeout behind a
  // periodic timer is then not waited for: use run_until.
  Stop run_until_idle() { return run(false, 0, nullptr); }
  // As run_until_idle, and also stops (Reached) when `reached` holds, checked at every
  // point where every task waits (not before the run: the firmware first takes what
  // the harness has just sent).
  Stop run_until_idle(const std::function<bool()>& reached);
  // As run_until_idle, and also stops (Limit) once virtual time reaches now +
  // max_ticks: a harness feeding outside input cannot tell a firmware that was
  // asked to stay busy for good (a scan repeated without pause) from one that
  // never settles, and must still get the core back.
  Stop run_until_idle_within(uint64_t max_ticks);
  // Runs until virtual time reaches now + ticks (Limit) or one of the stops above
  // other than Idle and Periodic.
  Stop run_for(uint64_t ticks);
  // Runs until `reached` holds (Reached), checked before the run and at every
  // point where every task waits, or until virtual time reaches now + max_ticks
  // (Limit), the core halts or the boot code returns.
  Stop run_until(const std::function<bool()>& reached, uint64_t max_ticks);
  static constexpr size_t kPeriodicIdlePoints = 256;
  const HaltInfo& halt_info() const { return halt_; }
  bool halted() const { return halt_.halted; }

  uint64_t switches() const { return switches_; }

 private:
  friend void core_context_entry(void* ctx);
  Stop run(bool limited, uint64_t limit, const std::function<bool()>* reached, bool stop_when_idle = false);
  bool only_periodic_left(bool peers_acted);
  bool harness_reached();
  void take_interrupts();
  void idle_wait(bool powered_down);
  void take_irq();
  void take_fiq();
  void to_harness();
  void raw_switch(detail::MachineContext* from, bool from_dying, detail::MachineContext* to,
                  const void* to_stack, size_t to_size);
  void finish_switch(void* fake_stack);
  void after_resume();
  void reap();

  Chip& chip_;
  uint32_t psr_ = kPsrReset;
  const bool* irq_out_;  // the interrupt controller's IRQ and FIQ outputs
  void (*irq_vector_)() = nullptr;
  void (*fiq_vector_)() = nullptr;
  ExceptionVector exception_vectors_[kExceptionKinds] = {};
  ExceptionRecord last_exception_;
  unsigned exception_depth_ = 0;

  void (*reset_entry_)(void*) = nullptr;
  std::map<uint32_t, void (*)(void*)> code_;
  std::map<uint32_t, Routine> routines_;
  CoreContext* current_ = nullptr;  // the firmware context that runs or will resume
  bool in_firmware_ = false;
  detail::MachineContext harness_;
  const void* harness_stack_ = nullptr;
  size_t harness_stack_size_ = 0;
  bool resuming_from_harness_ = false;

  bool limited_ = false;
  bool stop_when_idle_ = false;  // a limited run that also ends at Idle and Periodic
  uint64_t limit_ = 0;
  const std::function<bool()>* reached_ = nullptr;
  std::vector<std::vector<uint64_t>> idle_deadlines_;  // this stretch's idle points
  std::vector<uint64_t> deadlines_;
  uint64_t other_fired_ = 0;
  Stop stop_ = Stop::Off;
  HaltInfo halt_;
  uint64_t switches_ = 0;

  std::vector<CoreContext*> contexts_;  // all, owned
  std::vector<CoreContext*> free_;      // retired, stack reusable
  std::vector<CoreContext*> dying_;     // retired while running
};

struct HaltedOnHarness {
  HaltInfo info;
};

}  // namespace sim
