#include <gtest/gtest.h>

#include "boot_debug.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "oru.h"

using namespace kernel_test;

namespace {

TaskSlot h_slot;
constexpr uint32_t kOuterLine = 50;  // priority 0x80
constexpr uint32_t kInnerLine = 51;  // priority 0x40: preempts the outer handler
constexpr uint32_t kFiqLine = 65;

uint32_t in_interrupt_word() { return in_dword(BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_IN_INTERRUPT); }

void h_entry(oru_task_param_type) {
  for (;;) {
    oru_wait(0x1);
    oru_clr_sigs(oru_self(), 0x1);
    note("H runs");
  }
}

void install(sim::Chip& chip) {
  setup_interrupts(chip);
  use_line(chip, kOuterLine, 0x80, [] {
    note("outer handler");
    trigger(kInnerLine);  // nested: the inner handler runs inside this one
    note(oru_self() == main_tcb() ? "outer after inner: main still current"
                                  : "outer after inner: switched too early");
  });
  use_line(chip, kInnerLine, 0x40, [] {
    EXPECT_TRUE(oru_is_in_irq_mode());
    EXPECT_EQ(in_interrupt_word(), 1u);
    note("inner handler");
    oru_set_sigs(&h_slot.tcb, 0x1);
  });
}

void start_h_and_handlers() {
  oru_set_interrupt_handler(0, dispatch_irq);
  oru_set_interrupt_handler(1, dispatch_fiq);
  define(h_slot, 200, h_entry, "H");
}

FW_TEST(OruInterrupts, SignalFromNestedHandlerSwitchesAtOutermostExit) {
  install(chip);
  boot_kernel(chip, [] {
    start_h_and_handlers();
    trigger(kOuterLine);
    note("main resumes");
    EXPECT_EQ(in_interrupt_word(), 0u);
    EXPECT_FALSE(oru_is_in_irq_mode());
  });
  chip.run_until_idle();
  EXPECT_EQ(events(),
            (std::vector<std::string>{"outer handler", "inner handler",
                                      "outer after inner: main still current", "H runs",
                                      "main resumes"}));
}

FW_TEST(OruInterrupts, NoSwitchWhileTasksAreLocked) {
  install(chip);
  boot_kernel(chip, [] {
    start_h_and_handlers();
    oru_task_lock();
    trigger(kInnerLine);
    note("main after interrupt");
    oru_task_free();
    note("main after task free");
  });
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"inner handler", "main after interrupt", "H runs",
                                                "main after task free"}));
}

FW_TEST(OruInterrupts, InterruptWaitsWhileLockedAndComesWhenFreed) {
  install(chip);
  boot_kernel(chip, [] {
    start_h_and_handlers();
    uint32_t was = oru_int_lock();
    EXPECT_EQ(was, 0u);
    EXPECT_EQ(oru_int_lock(), 0x80u);  // nested lock returns the previous bit
    EXPECT_EQ(oru_ints_are_locked(), 0x80u);
    trigger(kInnerLine);
    note("locked");
    oru_int_free();
    note("freed");
  });
  chip.run_until_idle();
  EXPECT_EQ(events(),
            (std::vector<std::string>{"locked", "inner handler", "H runs", "freed"}));
}

FW_TEST(OruInterrupts, FiqStaysEnabledUnderTheInterruptLock) {
  install(chip);
  use_line(chip, kFiqLine, 0, [] { note("fiq handler"); }, sim::InterruptController::kFiq);
  boot_kernel(chip, [] {
    start_h_and_handlers();
    oru_int_lock();
    trigger(kFiqLine);
    note("after trigger");
    EXPECT_EQ(oru_int_fiq_lock(), 0x80u);
    trigger(kFiqLine);
    note("fiq locked");
    oru_int_fiq_restore(0);
    note("restored");
  });
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"fiq handler", "after trigger", "fiq locked",
                                                "fiq handler", "restored"}));
}

FW_TEST(OruInterrupts, IdleDeliversAnEventFiveSecondsAhead) {
  install(chip);
  static uint64_t woke_at = 0;
  use_line(chip, 60, 0x80, [] {
    woke_at = sim::Chip::current().clock().now();
    oru_set_sigs(&h_slot.tcb, 0x1);
  });
  uint64_t at = 5 * sim::Clock::kTicksPerSecond;
  chip.clock().schedule_at(at, [&] { chip.interrupts().pulse(60); });
  boot_kernel(chip, start_h_and_handlers);
  EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Idle);
  EXPECT_EQ(woke_at, at);
  EXPECT_EQ(events(), (std::vector<std::string>{"H runs"}));
  EXPECT_EQ(oru_curr_task, &oru_idle_tcb);
}

FW_TEST(OruInterrupts, WaitInAHandlerIsFatal) {
  install(chip);
  use_line(chip, 61, 0x80, [] { oru_wait(0x1); });
  boot_kernel(chip, [] {
    start_h_and_handlers();
    trigger(61);
  });
  EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "Assertion !oru_is_in_irq_mode( ) failed");
}

FW_TEST(OruInterrupts, PrimitivesReturnThePreviousState) {
  boot_kernel(chip, [] {
    EXPECT_EQ(oru_ints_are_locked(), 0u);
    oru_int_disable(1);
    EXPECT_EQ(oru_int_fiq_lock(), 0x40u);
    oru_int_fiq_restore(0x40);
    EXPECT_EQ(oru_ints_are_locked(), 0u);
    oru_int_enable(1);
    uint32_t old = oru_set_psr(0x13 | 0xc0);
    EXPECT_EQ(old, 0x33u);  // the task's initial status
    EXPECT_EQ(oru_int_free(), 0x80u);
    EXPECT_EQ(oru_set_psr(old), 0x53u);
  });
  chip.run_until_idle();
}

FW_TEST(OruAccounting, ChargesTasksAndInterruptTimeAcrossACounterCarry) {
  install(chip);
  use_line(chip, 62, 0x80, [] { oru_set_sigs(&h_slot.tcb, 0x1); });
  chip.clock().advance_to(0xffffff00ull);
  uint64_t irq_at = 0x100000100ull;
  chip.clock().schedule_at(irq_at, [&] { chip.interrupts().pulse(62); });
  boot_kernel(chip, [] {
    start_h_and_handlers();  // H runs first and waits
    oru_cpu_time_enable();
    oru_set_total_time(0);
    sim::Chip::current().core().consume(0x40);  // Main computes a while
    note("main waits");
  });
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"main waits", "H runs"}));
  // Main's busy time, then the idle wait up to the interrupt, charged exactly.
  EXPECT_EQ(main_tcb()->cpu_time, 0x40u);
  EXPECT_EQ(oru_idle_tcb.cpu_time, static_cast<uint32_t>(irq_at - 0xffffff00ull - 0x40));
  EXPECT_EQ(oru_get_total_time(), static_cast<uint32_t>(irq_at - 0xffffff00ull));
  EXPECT_EQ(oru_irq_count, 1u);
}

}  // namespace
