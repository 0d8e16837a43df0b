#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "firmware_test.h"

namespace {

using Stop = sim::Core::Stop;
constexpr uint32_t kLine = 40;

struct Log {
  std::vector<std::pair<uint64_t, int>> seen;  // tick, what (0 = interrupt)
};
Log* g_log = nullptr;

void irq() {
  sim::Chip& chip = sim::Chip::current();
  uint32_t id = chip.interrupts().acknowledge(sim::InterruptController::kIrq);
  g_log->seen.push_back({chip.clock().now(), 0});
  chip.interrupts().end_of_interrupt(id);
}

// Interrupts on, then `body`, then wait for interrupts for good.
void (*g_body)() = nullptr;
void entry(void*) {
  sim::Core& core = sim::Chip::current().core();
  core.set_vectors(irq, nullptr);
  core.set_psr(sim::kPsrModeSvc | sim::kPsrF);
  if (g_body) g_body();
  for (;;) core.wait_for_interrupt();
}

void use_line(sim::Chip& chip) {
  sim::InterruptController& ic = chip.interrupts();
  ic.set_group_enabled(sim::InterruptController::kIrq, true);
  ic.set_edge(kLine, true);
  ic.set_enabled(kLine, true);
}

// A busy core still sees time pass: the events due within the time it spends
// fire in tick order, and an interrupt they raise is taken before the next one.
FW_TEST(ChipCore, ConsumeFiresDueEventsInOrderAndTakesInterruptsBetween) {
  Log log;
  g_log = &log;
  use_line(chip);
  chip.clock().schedule_at(60, [&] { log.seen.push_back({chip.clock().now(), 2}); });
  chip.clock().schedule_at(30, [&] {
    log.seen.push_back({chip.clock().now(), 1});
    chip.interrupts().pulse(kLine);
  });
  chip.clock().schedule_at(150, [&] { log.seen.push_back({chip.clock().now(), 3}); });
  g_body = [] { sim::Chip::current().core().consume(100); };
  chip.boot(entry);
  EXPECT_EQ(chip.run_for(100), Stop::Limit);
  EXPECT_EQ(log.seen, (std::vector<std::pair<uint64_t, int>>{{30, 1}, {30, 0}, {60, 2}}));
  EXPECT_EQ(chip.clock().now(), 100u);
}

// wait_until sees a change at the first poll after it, and gives up exactly at
// its bound; a peer's event scheduled in the middle of the wait acts.
FW_TEST(ChipCore, WaitUntilEndsAtTheFirstPollAfterTheChangeOrAtItsBound) {
  static bool flag = false;
  static uint64_t got_at = 0;
  static bool result = true;
  chip.clock().schedule_at(1000, [] { flag = true; });
  g_body = [] {
    sim::Core& core = sim::Chip::current().core();
    result = core.wait_until([] { return flag; }, 19, 5000);
    got_at = sim::Chip::current().clock().now();
    // Never true: false once 300 ticks have passed, polls cut to the bound.
    bool never = core.wait_until([] { return false; }, 19, 300);
    if (never) got_at = 0;
  };
  chip.boot(entry);
  EXPECT_EQ(chip.run_until_idle(), Stop::Idle);
  EXPECT_TRUE(result);
  EXPECT_EQ(got_at, 1007u);  // 53 polls of 19 ticks
  EXPECT_EQ(chip.clock().now(), 1307u);
}

// The firmware's periodic timer: every expiry sets the next compare value one
// millisecond on.
constexpr uint64_t kPeriod = 19200;
void rearm() {
  uint64_t at = sim::Chip::current().clock().now() + kPeriod;
  out_dword(sim::kCompareHigh, static_cast<uint32_t>(at >> 32));
  out_dword(sim::kCompareLow, static_cast<uint32_t>(at));
}
void timer_irq() {
  sim::Chip& chip = sim::Chip::current();
  uint32_t id = chip.interrupts().acknowledge(sim::InterruptController::kIrq);
  g_log->seen.push_back({chip.clock().now(), 0});
  rearm();
  chip.interrupts().end_of_interrupt(id);
}
void periodic_entry(void*) {
  sim::Core& core = sim::Chip::current().core();
  core.set_vectors(timer_irq, nullptr);
  core.set_psr(sim::kPsrModeSvc | sim::kPsrF);
  rearm();
  out_dword(sim::kTimerControl, 1);
  for (;;) core.wait_for_interrupt();
}
void use_timer(sim::Chip& chip) {
  sim::InterruptController& ic = chip.interrupts();
  ic.set_group_enabled(sim::InterruptController::kIrq, true);
  ic.set_enabled(sim::kTimerMatchLine, true);
}

// Only the periodic timer is left: run_until_idle stops at the first repeat
// instead of running for ever, but not before a peer's event has fired.
FW_TEST(ChipCore, RunUntilIdleStopsWhenOnlyAPeriodicTimerIsLeft) {
  Log log;
  g_log = &log;
  use_timer(chip);
  bool peer_acted = false;
  chip.clock().schedule_at(5 * kPeriod + 7, [&] { peer_acted = true; });
  chip.boot(periodic_entry);
  EXPECT_EQ(chip.run_until_idle(), Stop::Periodic);
  EXPECT_TRUE(peer_acted);
  ASSERT_GE(log.seen.size(), 5u);
  uint64_t stopped = chip.clock().now();
  EXPECT_LT(stopped, 8 * kPeriod);
  // Running on goes on delivering the timer.
  EXPECT_EQ(chip.run_for(3 * kPeriod), Stop::Limit);
  EXPECT_EQ(chip.clock().now(), stopped + 3 * kPeriod);
  EXPECT_EQ(chip.run_until_idle(), Stop::Periodic);
}

// run_until_idle_within stops where run_until_idle would (nothing pending; only the
// periodic timer) and, for a chip kept busy for good by a hardware event every
// millisecond, at its bound.
FW_TEST(ChipCore, RunUntilIdleWithinStopsAtIdleOrAtItsBound) {
  Log log;
  g_log = &log;
  g_body = nullptr;
  chip.boot(entry);
  EXPECT_EQ(chip.run_until_idle_within(1000 * kPeriod), Stop::Idle);
  EXPECT_EQ(chip.clock().now(), 0u);
  std::function<void()> again = [&] { chip.clock().schedule_in(kPeriod, again); };
  chip.clock().schedule_in(kPeriod, again);
  const uint64_t start = chip.clock().now();
  EXPECT_EQ(chip.run_until_idle_within(50 * kPeriod + 3), Stop::Limit);
  EXPECT_EQ(chip.clock().now(), start + 50 * kPeriod + 3);
}

FW_TEST(ChipCore, RunUntilIdleWithinStopsAtTheFirstRepeatOfAPeriodicTimer) {
  Log log;
  g_log = &log;
  use_timer(chip);
  chip.boot(periodic_entry);
  EXPECT_EQ(chip.run_until_idle_within(1000 * kPeriod), Stop::Periodic);
  EXPECT_LT(chip.clock().now(), 8 * kPeriod);
}

FW_TEST(ChipCore, RunUntilReturnsWhenTheConditionHoldsOrAtItsBound) {
  Log log;
  g_log = &log;
  use_timer(chip);
  chip.boot(periodic_entry);
  EXPECT_EQ(chip.run_until([] { return false; }, 10 * kPeriod + 5), Stop::Limit);
  EXPECT_EQ(chip.clock().now(), 10 * kPeriod + 5);
  EXPECT_EQ(log.seen.size(), 10u);
  EXPECT_EQ(chip.run_until([&] { return log.seen.size() >= 13; }, 100 * kPeriod), Stop::Reached);
  EXPECT_EQ(chip.clock().now(), 13 * kPeriod);
  EXPECT_EQ(chip.run_until([] { return true; }, kPeriod), Stop::Reached);  // holds already
  EXPECT_EQ(chip.clock().now(), 13 * kPeriod);
}

// Each exception enters its own vector in its mode with IRQs off and the link
// register given; a vector that returns resumes the code with its status word.
struct Seen {
  uint32_t link;
  uint32_t psr;
};
std::vector<Seen>* g_seen = nullptr;
void record_exception(uint32_t link) {
  g_seen->push_back({link, sim::Chip::current().core().psr()});
}
uint32_t g_psr_after = 0;
void raise_each(void*) {
  sim::Core& core = sim::Chip::current().core();
  core.set_psr(sim::kPsrModeSvc | sim::kPsrT);
  for (unsigned k = 0; k < sim::kExceptionKinds; ++k) {
    core.set_exception_vector(static_cast<sim::Exception>(k), record_exception);
    core.raise_exception(static_cast<sim::Exception>(k), 0x0d201000 + 4 * k);
  }
  g_psr_after = core.psr();
  for (;;) core.wait_for_interrupt();
}

FW_TEST(ChipCore, ExceptionsEnterTheirVectorsInTheirModes) {
  std::vector<Seen> seen;
  g_seen = &seen;
  chip.boot(raise_each);
  chip.run_until_idle();
  ASSERT_EQ(seen.size(), sim::kExceptionKinds);
  const uint32_t modes[] = {sim::kPsrModeUnd, sim::kPsrModeSvc, sim::kPsrModeAbt,
                            sim::kPsrModeAbt, sim::kPsrModeSvc};
  for (unsigned k = 0; k < sim::kExceptionKinds; ++k) {
    EXPECT_EQ(seen[k].link, 0x0d201000u + 4 * k) << k;
    EXPECT_EQ(seen[k].psr, modes[k] | sim::kPsrI) << k;  // ARM state, IRQs off
  }
  EXPECT_EQ(g_psr_after, sim::kPsrModeSvc | sim::kPsrT);
  const sim::ExceptionRecord& last = chip.core().last_exception();
  EXPECT_EQ(last.kind, sim::Exception::Reserved);
  EXPECT_EQ(last.link, 0x0d201010u);
  EXPECT_EQ(last.spsr, sim::kPsrModeSvc | sim::kPsrT);
  EXPECT_EQ(last.count, sim::kExceptionKinds);
}

void abort_without_vector(void*) {
  sim::Chip::current().core().raise_exception(sim::Exception::DataAbort, 0x0d200108);
}

FW_TEST(ChipCore, AnExceptionWithoutItsVectorHalts) {
  chip.boot(abort_without_vector);
  EXPECT_EQ(chip.run_until_idle(), Stop::Halted);
  EXPECT_EQ(chip.halt().message, "exception taken without its vector");
  EXPECT_EQ(chip.halt().args[0], 3u);
  EXPECT_EQ(chip.halt().args[1], 0x0d200108u);
}

// A failed bus transfer latches its error bits (the syndrome only for the
// hardware) and pulses the bridge's line.
FW_TEST(ChipCore, BusBridgeErrorLatchesAndPulsesItsLine) {
  chip.interrupts().set_edge(sim::kBridgeErrorLine, true);
  chip.bus_bridge_error(2);
  EXPECT_EQ(chip.memory().hw_value(sim::kBridgeErrorStatus), 2u);
  EXPECT_EQ(chip.memory().hw_value(sim::kBridgeErrorSyndrome), 2u);
  EXPECT_TRUE(chip.interrupts().pending(sim::kBridgeErrorLine));
  chip.memory().write(sim::kBridgeErrorSyndrome, 4, 0);
  EXPECT_EQ(chip.memory().hw_value(sim::kBridgeErrorSyndrome), 2u);
}

// A wait for interrupt with IRQs masked ends when a line is pending (nothing is
// taken); code jumps to the addresses code is placed at, the high vectors being the
// table at the reset base; a jump to nowhere halts.
std::vector<int> g_steps;
void at_cmem(void*) {
  sim::Core& core = sim::Chip::current().core();
  g_steps.push_back(2);
  if (core.psr() & sim::kPsrI) g_steps.push_back(3);  // the status word came along
  core.jump(0x12340000);
}
FW_TEST(ChipCore, MaskedWaitEndsOnAPendingLineAndJumpsGoToPlacedCode) {
  Log log;
  g_log = &log;
  g_steps.clear();
  use_line(chip);
  chip.clock().schedule_at(500, [&] { chip.interrupts().pulse(kLine); });
  chip.boot([](void*) {
    sim::Core& core = sim::Chip::current().core();
    core.set_vectors(irq, nullptr);
    core.set_psr(sim::kPsrReset);
    core.wait_for_interrupt();
    g_steps.push_back(sim::Chip::current().clock().now() == 500 ? 1 : -1);
    core.place_code(0xfb280000, at_cmem);
    sim::Chip::current().memory().hw_set(sim::kResetBase, 0xfb28);
    core.jump(0xffff0000);
  });
  EXPECT_EQ(chip.run_until_idle(), Stop::Halted);
  EXPECT_EQ(chip.halt().message, "jump to an address without code");
  EXPECT_EQ(chip.halt().args[0], 0x12340000u);
  EXPECT_EQ(g_steps, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(log.seen.empty());  // masked: never taken
  EXPECT_EQ(chip.core().reset_entry(), at_cmem);
}

// Main memory in self-refresh keeps its contents and faults every access, a firmware
// one halting the core; shared memory stays usable.
FW_TEST(ChipCore, MainMemoryInSelfRefreshFaultsEveryAccess) {
  chip.memory().write(0x0d300000, 4, 0x1234);
  chip.set_main_memory_self_refresh(true);
  EXPECT_EQ(chip.memory().read(0x0d300000, 4), 0u);
  EXPECT_EQ(chip.memory().to_host(0x0d7c1000, 4), nullptr);
  chip.memory().write(sim::kSharedMemBase, 4, 7);
  EXPECT_EQ(chip.memory().read(sim::kSharedMemBase, 4), 7u);
  ASSERT_EQ(chip.memory().faults().size(), 2u);
  EXPECT_EQ(chip.memory().faults()[0].kind, sim::Fault::Kind::SelfRefresh);
  chip.boot([](void*) { out_dword(0x0d200100, 1); });
  EXPECT_EQ(chip.run_until_idle(), Stop::Halted);
  EXPECT_EQ(chip.halt().message, "main memory in self-refresh");
  EXPECT_EQ(chip.halt().args[0], 0x0d200100u);
  chip.set_main_memory_self_refresh(false);
  EXPECT_EQ(chip.memory().read(0x0d300000, 4), 0x1234u);
  EXPECT_EQ(chip.self_refresh_entries(), 1u);
}

}  // namespace
