/*
 * Runs firmware in coroutines, each on its own host stack, and moves control between them and the
 * test harness. run switches into current_; firmware hands control back through to_harness when it
 * idles, halts or its boot code returns, with the reason in stop_. Simulated time moves in consume
 * and idle_wait, which fire clock events, and interrupts run as nested calls on the stack of the
 * current context. psr_ belongs to the running context and is saved in its CoreContext at each
 * switch.
 */
#include "chip_core.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

#include "chip.h"

#if SIM_SANITIZE_ADDRESS
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace sim {

namespace {
// Host stacks run host code (and the sanitizers' bookkeeping), not the firmware's
// stack budget: the firmware's own stack stays as the firmware sets it up.
#if SIM_SANITIZE_ADDRESS
constexpr size_t kHostStackSize = 1024 * 1024;
#else
constexpr size_t kHostStackSize = 256 * 1024;
#endif
constexpr size_t kGuard = 4096;
// Bounds nested vector calls, so a runaway nesting ends in a halt with a message before it can use
// up the host stack.
constexpr unsigned kMaxExceptionDepth = 64;
}  // namespace

// A coroutine with its stack. contexts_ owns it until the core is destroyed; after retirement the
// same object and stack are handed out again through free_.
struct CoreContext {
  detail::MachineContext mc;
  uint8_t* mapping = nullptr;  // guard page + stack
  uint8_t* stack = nullptr;
  size_t stack_size = 0;
  void (*entry)(void*) = nullptr;
  void* arg = nullptr;
  uint32_t psr = 0;  // the status word it resumes with
  bool retired = false;
};

// Every fresh context starts here and does what a resumed one does after its switch. current_ must
// already point to it, because after_resume loads psr_ from there.
void core_context_entry(void* p) {
  auto* ctx = static_cast<CoreContext*>(p);
  Core& core = Chip::current().core();
  core.finish_switch(nullptr);
  core.after_resume();
  ctx->entry(ctx->arg);
  // The boot code returned (tasks never return: the kernel kills them).
  core.stop_ = Core::Stop::Off;
  // Retired while it is still current_, so it goes to dying_ and not to free_: this code is still
  // running on that stack. Clearing current_ afterwards makes later runs return Off.
  core.context_retire(ctx);
  core.current_ = nullptr;
  core.to_harness();
  std::abort();
}

Core::Core(Chip& chip) : chip_(chip), irq_out_(chip.interrupts().outputs()) {}

Core::~Core() {
  for (CoreContext* c : contexts_) {
#if SIM_SANITIZE_ADDRESS
    ASAN_UNPOISON_MEMORY_REGION(c->stack, c->stack_size);
#endif
    munmap(c->mapping, c->stack_size + kGuard);
    delete c;
  }
}

bool Core::on_core() const { return in_firmware_; }

void Core::set_vectors(void (*irq)(), void (*fiq)()) {
  irq_vector_ = irq;
  fiq_vector_ = fiq;
}

void Core::set_exception_vector(Exception kind, ExceptionVector vector) {
  exception_vectors_[static_cast<unsigned>(kind)] = vector;
}

// The vector is an ordinary nested call. If it returns, the interrupted status comes back, and the
// interrupt window follows only then, under the old mask bits.
void Core::raise_exception(Exception kind, uint32_t link) {
  if (!in_firmware_) {
    std::fprintf(stderr, "sim: a processor exception raised outside firmware code\n");
    std::abort();
  }
  static const uint32_t kModes[kExceptionKinds] = {kPsrModeUnd, kPsrModeSvc, kPsrModeAbt,
                                                   kPsrModeAbt, kPsrModeSvc};
  const unsigned k = static_cast<unsigned>(kind);
  if (k >= kExceptionKinds || !exception_vectors_[k])
    halt("exception taken without its vector", "sim", 0, k, link);
  if (++exception_depth_ > kMaxExceptionDepth) halt("exception nesting overflow", "sim", 0);
  const uint32_t spsr = psr_;
  last_exception_.kind = kind;
  last_exception_.link = link;
  last_exception_.spsr = spsr;
  ++last_exception_.count;
  // The F bit is kept as it was, so a fast interrupt can still be taken inside the handler.
  psr_ = (psr_ & ~(kPsrModeMask | kPsrT)) | kModes[k] | kPsrI;
  exception_vectors_[k](link);
  psr_ = spsr;
  --exception_depth_;
  interrupt_window();
}

CoreContext* Core::context_create(void (*entry)(void*), void* arg, uint32_t psr) {
  CoreContext* ctx;
  if (!free_.empty()) {
    ctx = free_.back();
    free_.pop_back();
#if SIM_SANITIZE_ADDRESS
    // Frames that were live when it was retired left their poisoning behind.
    ASAN_UNPOISON_MEMORY_REGION(ctx->stack, ctx->stack_size);
#endif
  } else {
    ctx = new CoreContext;
    void* m = mmap(nullptr, kHostStackSize + kGuard, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) {
      std::perror("sim: mmap stack");
      std::abort();
    }
    ctx->mapping = static_cast<uint8_t*>(m);
    // Stacks grow downwards, so an overflow hits this page and faults instead of overwriting other
    // memory.
    mprotect(ctx->mapping, kGuard, PROT_NONE);
    ctx->stack = ctx->mapping + kGuard;
    ctx->stack_size = kHostStackSize;
    contexts_.push_back(ctx);
  }
  ctx->entry = entry;
  ctx->arg = arg;
  ctx->psr = psr;
  ctx->retired = false;
  detail::context_prepare(&ctx->mc, ctx->stack, ctx->stack_size, core_context_entry, ctx);
  return ctx;
}

// A second retirement must do nothing: two entries in free_ would give one stack to two contexts.
void Core::context_retire(CoreContext* ctx) {
  if (!ctx || ctx->retired) return;
  ctx->retired = true;
  if (ctx == current_ && in_firmware_)
    dying_.push_back(ctx);
  else
    free_.push_back(ctx);
}

// Must run on a stack other than the dying ones, since context_create may reuse them from here on.
void Core::reap() {
  for (CoreContext* c : dying_) free_.push_back(c);
  dying_.clear();
}

// Returns only when something switches back to from; a dying context never gets that far. A null
// save slot tells the address sanitizer to drop the leaving stack's fake frames.
void Core::raw_switch(detail::MachineContext* from, bool from_dying, detail::MachineContext* to,
                      const void* to_stack, size_t to_size) {
#if SIM_SANITIZE_ADDRESS
  void* fake = nullptr;
  __sanitizer_start_switch_fiber(from_dying ? nullptr : &fake, to_stack, to_size);
  detail::context_switch(from, to);
  finish_switch(fake);
#else
  (void)from_dying;
  (void)to_stack;
  (void)to_size;
  detail::context_switch(from, to);
#endif
}

// First thing on the stack that just got the core (also in a fresh context).
void Core::finish_switch(void* fake_stack) {
#if SIM_SANITIZE_ADDRESS
  const void* prev_stack;
  size_t prev_size;
  __sanitizer_finish_switch_fiber(fake_stack, &prev_stack, &prev_size);
  // to_harness needs these bounds for the way back. The flag is still set here because
  // after_resume, which clears it, runs later.
  if (resuming_from_harness_) {
    harness_stack_ = prev_stack;
    harness_stack_size_ = prev_size;
  }
#else
  (void)fake_stack;
#endif
}

// Runs in a firmware context that just got the core back.
void Core::after_resume() {
  resuming_from_harness_ = false;
  in_firmware_ = true;
  reap();
  psr_ = current_->psr;
  interrupt_window();
}

// The code after raw_switch runs when this context gets the core back; by then current_ points to
// it again, so after_resume restores its own status.
void Core::switch_to(CoreContext* to) {
  CoreContext* from = current_;
  if (to == from) return;
  ++switches_;
  from->psr = psr_;
  current_ = to;
  raw_switch(&from->mc, from->retired, &to->mc, to->stack, to->stack_size);
  after_resume();
}

void Core::to_harness() {
  CoreContext* from = current_;
  bool dying = true;
  // Without a current context nothing will resume here, so the registers go into a throwaway slot.
  detail::MachineContext scratch;
  detail::MachineContext* save = &scratch;
  if (from) {
    from->psr = psr_;
    dying = from->retired;
    save = &from->mc;
  }
  in_firmware_ = false;
  raw_switch(save, dying, &harness_, harness_stack_, harness_stack_size_);
  after_resume();
}

Core::Stop Core::run(bool limited, uint64_t limit, const std::function<bool()>* reached, bool stop_when_idle) {
  if (halt_.halted) return Stop::Halted;
  if (!current_) return Stop::Off;
  if (in_firmware_) {
    std::fprintf(stderr, "sim: the harness run call came from firmware code\n");
    std::abort();
  }
  // The limit and the condition are looked at in idle_wait, not in consume, so busy firmware can
  // run past the limit before it stops.
  limited_ = limited;
  stop_when_idle_ = limited && stop_when_idle;
  limit_ = limit;
  reached_ = reached;
  idle_deadlines_.clear();
  other_fired_ = chip_.clock().other_fired();
  resuming_from_harness_ = true;
  raw_switch(&harness_, false, &current_->mc, current_->stack, current_->stack_size);
  in_firmware_ = false;
  reached_ = nullptr;
  // When the boot code has returned, no firmware context resumes to do this, so its stack is freed
  // here.
  reap();
  return halt_.halted ? Stop::Halted : stop_;
}

Core::Stop Core::run_for(uint64_t ticks) {
  return run(true, chip_.clock().now() + ticks, nullptr);
}

Core::Stop Core::run_until_idle(const std::function<bool()>& reached) {
  if (halt_.halted) return Stop::Halted;
  if (!current_) return Stop::Off;
  return run(false, 0, &reached);
}

Core::Stop Core::run_until_idle_within(uint64_t max_ticks) {
  return run(true, chip_.clock().now() + max_ticks, nullptr, true);
}

Core::Stop Core::run_until(const std::function<bool()>& reached, uint64_t max_ticks) {
  if (halt_.halted) return Stop::Halted;
  if (!current_) return Stop::Off;
  if (reached()) return Stop::Reached;
  return run(true, chip_.clock().now() + max_ticks, &reached);
}

// The harness's condition runs as harness code: a fault it causes does not halt
// the core.
bool Core::harness_reached() {
  if (!reached_) return false;
  in_firmware_ = false;
  bool r = (*reached_)();
  in_firmware_ = true;
  return r;
}

// Tells whether the firmware only repeats itself: a set of timer deadlines already seen at an
// earlier idle point of this run counts as a cycle. With one timer rearmed for 100 ticks each
// time, the second idle point matches the first. Peer activity or a change in other_fired starts
// the record afresh.
bool Core::only_periodic_left(bool peers_acted) {
  Clock& clock = chip_.clock();
  if (peers_acted || !clock.only_timer_events() || clock.other_fired() != other_fired_) {
    other_fired_ = clock.other_fired();
    idle_deadlines_.clear();
    if (!clock.only_timer_events()) return false;
  }
  clock.deadlines_from_now(&deadlines_);
  for (const auto& seen : idle_deadlines_)
    if (seen == deadlines_) return true;
  // Timers whose pattern takes long to repeat also count as periodic after this many points, which
  // bounds the record and the run.
  if (idle_deadlines_.size() >= kPeriodicIdlePoints) return true;
  idle_deadlines_.push_back(deadlines_);
  return false;
}

// Only prepares the context; the entry first runs at the next run call.
void Core::boot(void (*entry)(void*), void* arg) {
  if (current_) {
    std::fprintf(stderr, "sim: the core is already booted\n");
    std::abort();
  }
  current_ = context_create(entry, arg, kPsrReset);
  reset_entry_ = entry;
  // The register holds the upper half of the address: 0x0010 means 0x00100000. jump and
  // reset_entry look code up under the same key.
  place_code(chip_.memory().hw_value(kResetBase) << 16, entry);
  psr_ = kPsrReset;
  stop_ = Stop::Off;
}

// Fast interrupts go first. Each handler returns to the old mask bits, so an output it leaves
// raised is taken again; the loop ends only when the raised outputs are masked or gone.
void Core::take_interrupts() {
  for (;;) {
    if (irq_out_[InterruptController::kFiq] && !(psr_ & kPsrF))
      take_fiq();
    else if (irq_out_[InterruptController::kIrq] && !(psr_ & kPsrI))
      take_irq();
    else
      return;
  }
}

void Core::take_irq() {
  if (!irq_vector_) halt("IRQ taken without an IRQ vector", "sim", 0);
  if (++exception_depth_ > kMaxExceptionDepth) halt("interrupt nesting overflow", "sim", 0);
  uint32_t spsr = psr_;
  psr_ = (psr_ & ~kPsrModeMask) | kPsrModeIrq | kPsrI;
  irq_vector_();
  // The handler may have run other tasks in between; this context resumes with
  // the status it was interrupted with.
  psr_ = spsr;
  --exception_depth_;
}

void Core::take_fiq() {
  if (!fiq_vector_) halt("FIQ taken without an FIQ vector", "sim", 0);
  if (++exception_depth_ > kMaxExceptionDepth) halt("interrupt nesting overflow", "sim", 0);
  uint32_t spsr = psr_;
  psr_ = (psr_ & ~kPsrModeMask) | kPsrModeFiq | kPsrI | kPsrF;
  fiq_vector_();
  psr_ = spsr;
  --exception_depth_;
}

// Events fire at their own times, the end included: from 100 with 50 ticks, those at 120 and 150
// fire and one at 160 stays. Called from the harness, it fires events but takes no interrupts.
void Core::consume(uint64_t ticks) {
  Clock& clock = chip_.clock();
  const uint64_t end = clock.now() + ticks;
  uint64_t next;
  // An interrupt taken here may run other tasks that spend time of their own:
  // the clock may then already be past `end`.
  while (clock.next_event(&next) && next <= end) {
    clock.advance_to(next);
    clock.fire_due();
    if (in_firmware_) interrupt_window();
  }
  clock.advance_to(end);
  if (in_firmware_) interrupt_window();
}

bool Core::wait_until(const std::function<bool()>& done, uint64_t poll_ticks,
                      uint64_t bound_ticks) {
  if (done()) return true;
  // A step of 0 would never move the clock and the loop would not end.
  if (poll_ticks == 0) poll_ticks = 1;
  Clock& clock = chip_.clock();
  const uint64_t start = clock.now();
  for (;;) {
    uint64_t spent = clock.now() - start;
    if (spent >= bound_ticks) return false;
    // The last step is cut to the bound: polling every 10 within 25 tests after 10, 20 and 25
    // ticks.
    consume(poll_ticks < bound_ticks - spent ? poll_ticks : bound_ticks - spent);
    if (done()) return true;
  }
}

// Code placed at the present reset base wins; the boot entry serves when the base points to an
// address without code.
void (*Core::reset_entry() const)(void*) {
  auto entry = code_at(chip_.memory().hw_value(kResetBase) << 16);
  return entry ? entry : reset_entry_;
}

void Core::place_code(uint32_t address, void (*entry)(void*)) { code_[address] = entry; }

void (*Core::code_at(uint32_t address) const)(void*) {
  auto it = code_.find(address);
  return it == code_.end() ? nullptr : it->second;
}

uintptr_t Core::call_routine(uint32_t address, std::initializer_list<uintptr_t> args) {
  auto it = routines_.find(address);
  if (it == routines_.end()) halt("call to an address without a routine", "sim", 0, address);
  return it->second(args.begin(), args.size());
}

void Core::jump(uint32_t address) {
  constexpr uint32_t kHighVectors = 0xffff0000;
  uint32_t target = address;
  // The high vector page is an alias of the reset base: with 0x0010 in the register, 0xffff0008
  // becomes 0x00100008.
  if (address >= kHighVectors && address < kHighVectors + 0x20)
    target = (chip_.memory().hw_value(kResetBase) << 16) + (address - kHighVectors);
  auto entry = code_at(target);
  if (!entry) halt("jump to an address without code", "sim", 0, address);
  CoreContext* next = context_create(entry, nullptr, psr_);
  // Retired before the switch, so the new context's after_resume puts this stack back into free_.
  context_retire(current_);
  switch_to(next);
  std::abort();  // a retired context never resumes
}

void Core::wait_for_interrupt() { idle_wait(false); }
void Core::wait_powered_down() { idle_wait(true); }

// Each pass looks at peers and due events first, then interrupts, then the harness's condition,
// and moves time only if none of them ends the wait. After a stop the next run continues in this
// loop and checks everything again.
void Core::idle_wait(bool powered_down) {
  Clock& clock = chip_.clock();
  for (;;) {
    // Peers act first; whatever they raised is looked at below.
    bool peers_acted = chip_.poll_peers();
    clock.fire_due();
    // Masked or not, a raised output ends the wait; only unmasked ones are taken.
    if (irq_out_[InterruptController::kIrq] || irq_out_[InterruptController::kFiq]) {
      if (!powered_down) take_interrupts();
      return;
    }
    if (harness_reached()) {
      stop_ = Stop::Reached;
      to_harness();
      continue;
    }
    uint64_t next;
    if (clock.next_event(&next) && (!limited_ || next <= limit_)) {
      // run_for and run_until skip this test, so periodic timers keep firing up to their limit.
      if ((!limited_ || stop_when_idle_) && only_periodic_left(peers_acted)) {
        stop_ = Stop::Periodic;
        to_harness();
        continue;
      }
      clock.advance_to(next);
      continue;
    }
    // With no event left the clock stays where it is. Otherwise it moves up to the limit: at limit
    // 1000 with the next event at 1200, it stops at 1000.
    if (stop_when_idle_ && !clock.next_event(&next)) {
      stop_ = Stop::Idle;  // nothing left to wait for
    } else {
      if (limited_ && clock.now() < limit_) clock.advance_to(limit_);
      stop_ = limited_ ? Stop::Limit : Stop::Idle;
    }
    to_harness();
  }
}

// Never returns to its caller, and callers rely on that: call_routine would otherwise use an end
// iterator. The first halt's details are kept if another follows.
void Core::halt(const char* message, const char* file, uint32_t line, uint32_t a1, uint32_t a2,
                uint32_t a3) {
  if (!halt_.halted) {
    halt_.halted = true;
    halt_.message = message;
    halt_.file = file;
    halt_.line = line;
    halt_.args[0] = a1;
    halt_.args[1] = a2;
    halt_.args[2] = a3;
  }
  stop_ = Stop::Halted;
  // Harness code has no firmware context to suspend, so the halt reaches it as an exception.
  if (!in_firmware_) throw HaltedOnHarness{halt_};
  // The halted context stays suspended for good; the harness sees the halt.
  for (;;) to_harness();
}

}  // namespace sim
