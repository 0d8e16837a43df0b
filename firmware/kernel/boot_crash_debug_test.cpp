// The boot exception handlers and boot crash debug on a full boot: processor
// faults raised on a task, the reset-request and bus-bridge interrupts, and the
// boot debug command through the diag host.
#include "boot_crash_debug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_exception.h"
#include "diag_test_support.h"
#include "dog.h"
#include "firmware_test.h"
#include "rcinit.h"

namespace {

using diag_test::Host;
using Bytes = std::vector<uint8_t>;

struct Rig {
  explicit Rig(sim::Chip& c) : host((diag_test::boot(c), c)) {
    host.connect();
    host.enable_messages();
  }
  bool said(const std::string& part) const { return times_said(part) > 0; }
  int times_said(const std::string& part) const {
    int n = 0;
    for (const auto& m : host.decoder.messages)
      if (m.format.find(part) != std::string::npos) ++n;
    return n;
  }
  Host host;
};

// Each case runs on its own chip: every one ends the firmware.
struct ExceptionCase {
  sim::Exception kind;
  uint32_t type;  // for a direct report: the type given; else unused
  uint32_t line;
  const char* format;
  uint32_t back;  // link register minus the faulting instruction
};
const ExceptionCase kExceptions[] = {
    {sim::Exception::DataAbort, 0, 108, "Data Abort Exception at 0x%x", 8},
    {sim::Exception::PrefetchAbort, 0, 112, "Prefetch Abort Exception at 0x%x", 4},
    {sim::Exception::Undefined, 0, 116, "Undef Abort Exception at 0x%x", 4},
    {sim::Exception::Reserved, 0, 120, "Reserved Exception at 0x%x", 4},
    {sim::Exception::SoftwareInterrupt, 0, 124, "SWI Exception at 0x%x", 4},
};
constexpr uint32_t kLink = 0x0d2345a8;
const ExceptionCase* g_case;

void RaiseOnATask(sim::Chip& chip) {
  Rig rig(chip);
  const sim::Exception kind = g_case->kind;
  rig.host.component([kind] { sim::Chip::current().core().raise_exception(kind, kLink); });
  ASSERT_TRUE(chip.core().halted()) << g_case->format;
  EXPECT_EQ(chip.halt().message, g_case->format);
  EXPECT_EQ(chip.halt().file, "boot_exception_c_handlers");
  EXPECT_EQ(chip.halt().line, g_case->line) << g_case->format;
  EXPECT_EQ(chip.halt().args[0], kLink - g_case->back) << g_case->format;
  EXPECT_EQ(chip.halt().args[1], 0u);
  EXPECT_EQ(boot_exception_saved_lr(), kLink);
}

TEST(BootException, EachVectorReportsTheFaultingInstruction) {
  for (const ExceptionCase& c : kExceptions) {
    g_case = &c;
    sim::testing::run_isolated(RaiseOnATask);
  }
}

FW_TEST(BootException, AnUnknownTypeIsReportedAsUnexpected) {
  Rig rig(chip);
  rig.host.component([] { boot_exception_report(9, 0x1234); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Unexpected exception type!");
  EXPECT_EQ(chip.halt().line, 128u);
}

// A fault inside the fatal path does not start it again: the first error stays.
FW_TEST(BootException, AFaultDuringAFatalErrorKeepsTheFirstError) {
  Rig rig(chip);
  rig.host.component([] {
    err_fatal_lock();
    sim::Chip::current().core().raise_exception(sim::Exception::DataAbort, kLink);
  });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_NE(chip.halt().message, "Data Abort Exception at 0x%x");
}

// The application processor's reset request: a full crash record with the
// watchdog's count, bark and bite values.
FW_TEST(BootCrashDebug, ResetRequestInterruptStopsWithTheWatchdogValues) {
  Rig rig(chip);
  chip.interrupts().pulse(BOOT_RESET_REQ_INTERRUPT);
  chip.run_for(sim::Clock::kTicksPerSecond / 100);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "apps_selvarn_reset_req interrupt detected!");
  EXPECT_EQ(chip.halt().file, "boot_crash_debug");
  EXPECT_EQ(chip.halt().args[1], chip.memory().hw_value(DOG_HW_BARK));
  EXPECT_EQ(chip.halt().args[2], chip.memory().hw_value(DOG_HW_BITE));
  EXPECT_EQ(boot_reset_req_dog_values()[1], chip.halt().args[1]);
}

struct BusErrorCase {
  uint32_t bits;
  const char* message;  // null: the interrupt changes nothing
};
const BusErrorCase kBusErrors[] = {
    {0x1, "a2xb write error detected!"},
    {0x2, "a2xb read error detected!"},
    {0x4, "a2xb split timeout error detected!"},
    {0x6, "a2xb read error detected!"},  // the lowest set bit decides
    {0x5, "a2xb write error detected!"},
    {0x8, nullptr},
};
const BusErrorCase* g_bus;

void BusError(sim::Chip& chip) {
  chip.memory().hw_set(sim::kBridgeErrorStatus, 0xff);  // left over from before reset
  Rig rig(chip);
  EXPECT_EQ(chip.memory().hw_value(BOOT_BUS_ERROR_STATUS), 0x8u);  // all but bit 3 cleared
  chip.bus_bridge_error(g_bus->bits);
  chip.run_for(sim::Clock::kTicksPerSecond / 100);
  if (!g_bus->message) {
    EXPECT_FALSE(chip.core().halted()) << g_bus->bits;
    return;
  }
  ASSERT_TRUE(chip.core().halted()) << g_bus->bits;
  EXPECT_EQ(chip.halt().message, g_bus->message);
  EXPECT_EQ(chip.halt().file, "boot_crash_debug");
  for (uint32_t a : chip.halt().args) EXPECT_EQ(a, 0u) << g_bus->bits;
}

TEST(BootCrashDebug, BusBridgeErrorBitsNameTheFault) {
  for (const BusErrorCase& c : kBusErrors) {
    g_bus = &c;
    sim::testing::run_isolated(BusError);
  }
}

Bytes Cmd(const Bytes& tail) {
  Bytes r = {75, 41, 0x00, 0x20};
  for (uint8_t b : tail) r.push_back(b);
  return r;
}
const Bytes kAck = {75, 41, 0x00, 0x20};

uint32_t g_runs[BOOT_DEBUG_FEATURES];
void Action0() { ++g_runs[0]; }
void Action1() { ++g_runs[1]; }
void Action1Late() { g_runs[1] += 100; }

// Feature 1 value 1 switches the interrupt-lock profiler on and wakes the task
// with 0x2, which runs action 1; a locked interrupt of 20 us is then reported.
FW_TEST(BootCrashDebug, FeatureOneSwitchesTheLockProfilerAndRunsActionOne) {
  Rig rig(chip);
  rig.host.component([] {
    boot_debug_register(Action0, 0);
    boot_debug_register(Action1, 1);
    boot_debug_register(Action1Late, 1);  // a filled slot stays
  });
  rig.host.request(Cmd({1, 1}));
  EXPECT_EQ(rig.host.decoder.responses.back(), kAck);
  EXPECT_EQ(boot_debug_features[1], 1);
  EXPECT_EQ(g_runs[1], 1u);
  EXPECT_EQ(g_runs[0], 0u);
  EXPECT_EQ(rcinit_lookup_task("boot_debug")->sigs & 0x3f, 0u);

  rig.host.component([] {
    oru_int_lock();
    int calls = 0;
    sim::Chip::current().core().wait_until([&] { return calls++ > 0; }, 384, 768);
    oru_int_free();
  });
  EXPECT_TRUE(rig.said("Ints locked for %luus"));

  rig.host.request(Cmd({1}));  // 5 bytes: value 0
  EXPECT_EQ(boot_debug_features[1], 0);
  EXPECT_EQ(g_runs[1], 2u);
  rig.host.request(Cmd({}));  // the bare header: feature 0 (the CMEM check) off
  EXPECT_EQ(rig.host.decoder.responses.back(), kAck);
  EXPECT_EQ(boot_debug_features[0], 0);
  EXPECT_EQ(g_runs[0], 1u);
  EXPECT_FALSE(chip.core().halted());
}

// An id past the table: the message, no change, and no signal for the task.
FW_TEST(BootCrashDebug, InvalidFeatureIdChangesNothing) {
  Rig rig(chip);
  for (uint8_t id : {3, 5, 31}) {
    rig.host.request(Cmd({id, 1}));
    EXPECT_EQ(rig.host.decoder.responses.back(), kAck);
  }
  EXPECT_EQ(rig.times_said("boot_debug: invalid debug feature ID %#x"), 3);  // 3, the first past the table, too
  EXPECT_EQ(boot_debug_features[0], 1);
  EXPECT_EQ(boot_debug_features[1], 0);
  EXPECT_EQ(boot_debug_features[2], 0);
  EXPECT_EQ(rcinit_lookup_task("boot_debug")->sigs, 0u);
  EXPECT_FALSE(chip.core().halted());
}

// Signals of the task's mask that name no action are dropped; the task then
// still runs the actions asked for.
FW_TEST(BootCrashDebug, SignalsThatNameNoActionAreDropped) {
  Rig rig(chip);
  rig.host.component([] {
    boot_debug_register(Action0, 0);
    oru_set_sigs(rcinit_lookup_task("boot_debug"), 0x28);
  });
  rig.host.component([] {});
  EXPECT_EQ(rcinit_lookup_task("boot_debug")->sigs & 0x3f, 0u);
  EXPECT_EQ(g_runs[0], 0u);
  rig.host.request(Cmd({0, 1}));
  EXPECT_EQ(boot_debug_features[0], 1);
  EXPECT_EQ(g_runs[0], 1u);
  EXPECT_FALSE(chip.core().halted());
}

// Seven bytes: answered first, then fatal.
FW_TEST(BootCrashDebug, OverLongRequestIsFatalAfterItsResponse) {
  Rig rig(chip);
  rig.host.request(Cmd({1, 1, 0}));
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Boot Debug Packet is longer than expected!");
  EXPECT_EQ(chip.halt().file, "boot_crash_debug");
  for (uint32_t a : chip.halt().args) EXPECT_EQ(a, 0u);
  rig.host.pump();
  ASSERT_FALSE(rig.host.decoder.responses.empty());
  EXPECT_EQ(rig.host.decoder.responses.back(), kAck);
  EXPECT_EQ(boot_debug_features[1], 0);
}

}  // namespace
