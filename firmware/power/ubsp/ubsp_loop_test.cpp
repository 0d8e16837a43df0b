// The image's stay on the simulated core without the main image: what `ubsp_init` and
// `ubsp_exit` leave in the state and mode records, the unregistered-interrupt and
// remote-error paths that ask for the hand-back, and the fatal FIQ handlers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "ubsp.h"
#include "ubsp_runtime.h"
#include "ubsp_sleep.h"
#include "ubsp_test_support.h"

namespace {

using ubsp_test::boot;

constexpr uint32_t kDistSetPending = 0xfb20a200;

uint8_t state(uint32_t field) { return in_byte(UBSP_STATE_ADDR + field); }
uint32_t state_word(uint32_t field) { return in_dword(UBSP_STATE_ADDR + field); }

}  // namespace

// The init clears the requests of the last stay, counts the entry, registers the timer
// queue, the remote-error interrupt and the watchdog's bark; the mode record says "in
// uBSP"; an unregistered IRQ then asks for the hand-back; the exit clears the timer
// queue, `initialised` and `in_main` and marks the mode record and the state `exited`.
FW_TEST(UbspLoop, InitAndExitLeaveTheirStateAndModeRecords) {
  static uint8_t after_init[5], in_ubsp_after_init, jump_after_irq, after_exit[3], mode_after_exit[2];
  static uint32_t entries, mode_address, mode, gic_cpu_after_init;
  static bool timers_registered, remote_registered, bark_registered, timers_after_init, timers_after_exit;
  boot(chip, [] {
    for (uint32_t f : {UBSP_STATE_JUMP_REQUEST, UBSP_STATE_POWERDOWN_ALLOWED, UBSP_STATE_DDR_RESTORED})
      out_byte(UBSP_STATE_ADDR + f, 1);
    out_dword(UBSP_STATE_ADDR + UBSP_STATE_ENTRY_COUNT, 5);
    out_dword(0xfb20c000, 0);  // the interrupt controller's CPU interface off
    ubsp_init();
    gic_cpu_after_init = in_dword(0xfb20c000);
    ubsp_isr timer_handler = nullptr;
    uint32_t timer_argument = 0;
    timers_registered = ubsp_irq_lookup(146, &timer_handler, &timer_argument) && timer_handler == ubsp_timers_process;
    ubsp_isr h = nullptr;
    uint32_t a = 0;
    remote_registered = ubsp_irq_lookup(64, &h, &a) && h == ubsp_remote_error;
    bark_registered = ubsp_fiq_lookup(125, &h, &a) && h == ubsp_dog_bark;
    timers_after_init = ubsp_timers_head() != nullptr;
    after_init[0] = state(UBSP_STATE_JUMP_REQUEST);
    after_init[1] = state(UBSP_STATE_DDR_RESTORED);
    after_init[2] = state(UBSP_STATE_INITIALISED);
    entries = state_word(UBSP_STATE_ENTRY_COUNT);
    mode_address = state_word(UBSP_STATE_MODE_RECORD);
    mode = ubsp_cmem_alloc(2, UBSP_CMEM_ID_MODE);
    in_ubsp_after_init = in_byte(mode + UBSP_MODE_IN_UBSP);
    ubsp_isr_dispatch(200);  // no registration for line 200
    jump_after_irq = state(UBSP_STATE_JUMP_REQUEST);
    out_byte(UBSP_STATE_ADDR + UBSP_STATE_IN_MAIN, 1);
    ubsp_exit();
    timers_after_exit = ubsp_timers_head() != nullptr;
    after_exit[0] = state(UBSP_STATE_INITIALISED);
    after_exit[1] = state(UBSP_STATE_IN_MAIN);
    after_exit[2] = state(UBSP_STATE_EXITED);
    mode_after_exit[0] = in_byte(mode + UBSP_MODE_EXITED);
    mode_after_exit[1] = in_byte(mode + UBSP_MODE_IN_UBSP);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off) << chip.halt().message;
  EXPECT_EQ(after_init[0], 0);
  EXPECT_EQ(after_init[1], 0);
  EXPECT_EQ(after_init[2], 1);
  EXPECT_EQ(entries, 6u);
  EXPECT_EQ(gic_cpu_after_init & 1u, 1u) << "the init turns the CPU interface on";
  EXPECT_TRUE(timers_registered) << "the timer interrupt (line 146) goes to the timer queue";
  EXPECT_TRUE(remote_registered) << "the remote-error interrupt (line 64)";
  EXPECT_TRUE(bark_registered) << "the watchdog's bark (FIQ line 125)";
  EXPECT_TRUE(timers_after_init) << "the power manager's deadline timer is queued";
  EXPECT_FALSE(timers_after_exit) << "the exit clears the timer queue";
  EXPECT_EQ(mode_address, mode);
  EXPECT_EQ(in_ubsp_after_init, 1);
  EXPECT_EQ(jump_after_irq, 1);
  EXPECT_EQ(after_exit[0], 0);
  EXPECT_EQ(after_exit[1], 0);
  EXPECT_EQ(after_exit[2], 1);
  EXPECT_EQ(mode_after_exit[0], 1);
  EXPECT_EQ(mode_after_exit[1], 0);
}

// Without the error bit in the inbound point-to-point value, line 64 is set pending again
// (word 2, bit 0) and the hand-back is asked for.
FW_TEST(UbspLoop, ARemoteChangeWithoutTheErrorBitAsksForTheHandBack) {
  static uint32_t pending;
  static uint8_t jump;
  boot(chip, [] {
    const uint32_t smp2p = ubsp_cmem_alloc(8, UBSP_CMEM_ID_SMP2P);
    const uint32_t inbound = smp2p + 8;  // a word of the pool after the record
    out_dword(inbound, 2);
    out_dword(smp2p, inbound);
    out_dword(kDistSetPending + 8, 0);
    out_byte(UBSP_STATE_ADDR + UBSP_STATE_JUMP_REQUEST, 0);
    ubsp_remote_error(64);
    pending = in_dword(kDistSetPending + 8);
    jump = state(UBSP_STATE_JUMP_REQUEST);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off) << chip.halt().message;
  EXPECT_TRUE(pending & 1u);
  EXPECT_EQ(jump, 1);
}

namespace {
struct FatalCase {
  const char* name;
  uint32_t error_bits;  // the bus bridge's failed transfer; ~0: the remote error instead
  const char* message;
  const char* file;
  uint32_t line;
  uint32_t fiq = 0;  // a line pending at the FIQ dispatch instead
};
const FatalCase kFatal[] = {
    {"remote error", ~0u, "uBSP detects remote error", "ubsp_err", 305},
    {"bridge write error", 1, "a2xb write error detected in ubsp!", "ubsp_main", 617},
    {"bridge read error", 2 | 4, "a2xb read error detected in ubsp!", "ubsp_main", 621},
    {"bridge split timeout", 4, "a2xb split timeout error detected in ubsp!", "ubsp_main", 625},
    {"the application processor's reset request", 0, "uBSP_APPS_RESET_REQ FIQ detected!", "ubsp_main", 631, 65},
    {"an FIQ nobody registered", 0, "uBSP detects unregistered FIQ!", "ubsp_main", 437, 140},
};
const FatalCase* g_fatal;

void fatal_case(sim::Chip& chip) {
  boot(chip, [] {
    ubsp_irq_reset();
    if (g_fatal->error_bits == ~0u) {
      const uint32_t smp2p = ubsp_cmem_alloc(8, UBSP_CMEM_ID_SMP2P);
      out_dword(smp2p + 8, 3);
      out_dword(smp2p, smp2p + 8);
      ubsp_remote_error(64);
      return;
    }
    ubsp_init();  // registers the bus-bridge handler on FIQ line 137
    if (g_fatal->fiq) {
      const uint32_t line = g_fatal->fiq;
      out_dword(0xfb20a000 + 0x100 + 4 * (line / 32), 1u << (line % 32));  // enable
      out_dword(0xfb20a000 + 0x200 + 4 * (line / 32), 1u << (line % 32));  // pending
      ubsp_fiq_dispatch();
      return;
    }
    sim::Chip::current().bus_bridge_error(g_fatal->error_bits);
    ubsp_isr handler = nullptr;
    uint32_t argument = 0;
    if (ubsp_fiq_lookup(137, &handler, &argument) && handler) handler(argument);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, g_fatal->message);
  EXPECT_EQ(chip.halt().file, g_fatal->file);
  EXPECT_EQ(chip.halt().line, g_fatal->line);
  EXPECT_EQ(chip.halt().args[1], 0u);
  EXPECT_EQ(chip.halt().args[2], 0u);
  if (g_fatal->fiq == 140) {
    EXPECT_EQ(chip.halt().args[0], 140u);
  } else if (g_fatal->error_bits != ~0u) {
    EXPECT_EQ(chip.halt().args[0], g_fatal->error_bits);
  }
}
}  // namespace

// The fatal ends of the remote-error IRQ and of the bus-bridge FIQ (the lowest error bit
// first), each in its own firmware process.
TEST(UbspLoop, RemoteAndBusBridgeErrorsAreFatal) {
  for (const FatalCase& c : kFatal) {
    SCOPED_TRACE(c.name);
    g_fatal = &c;
    sim::testing::run_isolated(&fatal_case);
  }
}

namespace {
// The hand-back as the main image would see it: the state when the jump lands at the
// reset base (CMEM), and every code the progress register showed on the way.
constexpr uint32_t kKickEvent = 0x100;  // a watchdog kick among the progress codes
struct HandBack {
  std::vector<uint32_t> codes, events;
  uint32_t marker, jump_count, ddr_entry, stored_progress, progress_reg, unregistered_line, powerdowns, spm;
  uint32_t line_high;                         // the word after the recorded line
  uint64_t unregistered_time, time_before;    // the recorded time, and the time before the loop
  uint8_t initialised, in_main, exited, restored, jump_request, mode_exited, mode_in_ubsp;
  bool landed;
};
HandBack g_back;
constexpr uint32_t kLine = 200;  // nobody registers it

void landing(void*) {
  g_back.landed = true;
  g_back.marker = state_word(UBSP_STATE_MARKER);
  g_back.jump_count = state_word(UBSP_STATE_JUMP_COUNT);
  g_back.ddr_entry = state_word(UBSP_STATE_DDR_ENTRY);
  g_back.stored_progress = state_word(UBSP_STATE_PROGRESS);
  g_back.progress_reg = in_dword(sim::kBootProgress);
  g_back.spm = in_dword(0xfb219030);
  g_back.powerdowns = state_word(UBSP_STATE_POWERDOWN_COUNT);
  g_back.unregistered_line = in_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_LINE);
  g_back.line_high = in_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_LINE + 4);
  g_back.unregistered_time = uint64_t{in_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_TIME + 4)} << 32 |
                             in_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_TIME);
  g_back.initialised = state(UBSP_STATE_INITIALISED);
  g_back.in_main = state(UBSP_STATE_IN_MAIN);
  g_back.exited = state(UBSP_STATE_EXITED);
  g_back.restored = state(UBSP_STATE_DDR_RESTORED);
  g_back.jump_request = state(UBSP_STATE_JUMP_REQUEST);
  const uint32_t mode = ubsp_cmem_alloc(2, UBSP_CMEM_ID_MODE);
  g_back.mode_exited = in_byte(mode + UBSP_MODE_EXITED);
  g_back.mode_in_ubsp = in_byte(mode + UBSP_MODE_IN_UBSP);
  sim::Chip::current().core().halt("landed", "test", 0);
}
}  // namespace

// A stay's main loop from its start: the init runs (not yet initialised), the first
// pass finds line 200 pending, which nobody registered: the power manager's handler
// records it and votes for the main image, and the loop jumps back through the high
// vectors to the reset base, with the main memory restored, the stay exited and
// the jump counted. The progress register shows each step's code in order, its other
// bits kept.
FW_TEST(UbspLoop, AnUnregisteredLineHandsTheStayBackThroughTheHighVectors) {
  g_back = {};
  chip.memory().reg(sim::kBootProgress).on_write = [](uint32_t, uint32_t) {
    const uint32_t code = sim::Chip::current().memory().hw_value(sim::kBootProgress) >> 1 & 0xff;
    g_back.codes.push_back(code);
    g_back.events.push_back(code);
  };
  chip.memory().reg(UBSP_DOG_CTL).on_write = [](uint32_t, uint32_t written) {
    if (written & 1) g_back.events.push_back(kKickEvent);  // bit 0: kick
  };
  boot(chip, [] {
    sim::Chip::current().core().place_code(UBSP_CMEM_BASE, landing);
    out_dword(sim::kResetBase, UBSP_CMEM_BASE >> 16);
    out_dword(sim::kBootProgress, 0x80000001);
    out_dword(0xfb219030, 0x1);  // the power sequencer enabled as the last stay left it
    out_dword(UBSP_REQUEST_COUNT_ADDR, 0);
    out_dword(UBSP_STATE_ADDR + UBSP_STATE_JUMP_COUNT, 2);
    out_dword(UBSP_STATE_ADDR + UBSP_STATE_POWERDOWN_COUNT, 0);
    out_byte(UBSP_STATE_ADDR + UBSP_STATE_INITIALISED, 0);
    out_byte(UBSP_STATE_ADDR + UBSP_STATE_EXITED, 0);
    sim::Chip::current().core().consume(uint64_t{1} << 32);  // past 2^32 ticks
    // The main image's next deadline 10 s away: only the line ends this stay.
    const uint32_t shared = ubsp_cmem_alloc(48, UBSP_CMEM_ID_PM_TIMERS);
    const uint64_t deadline = ubsp_now() + 19200ull * 10000;
    out_dword(shared, static_cast<uint32_t>(deadline));
    out_dword(shared + 4, static_cast<uint32_t>(deadline >> 32));
    out_dword(0xfb20a000 + 0x100 + 4 * (kLine / 32), 1u << (kLine % 32));  // enabled
    out_dword(0xfb20a000 + 0x200 + 4 * (kLine / 32), 1u << (kLine % 32));  // pending
    g_back.codes.clear();
    g_back.events.clear();
    ubsp_test::trace_to_ports();
    // What an earlier stay left in the record's line and time words.
    out_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_LINE + 4, 0xFFFFFFFF);
    out_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_TIME, 0xFFFFFFFF);
    out_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_TIME + 4, 0xFFFFFFFF);
    g_back.time_before = ubsp_now();
    ubsp_main_loop();
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  ASSERT_EQ(chip.halt().message, "landed");
  ASSERT_TRUE(g_back.landed);
  const std::vector<uint32_t> want = {0x67, 0x69, 0x6A,                    // the loop's start
                                      0x68, 0x6B, 0x6C,                    // the init
                                      0x6D, 0x6F, 0x70, 0x71,              // one pass and its dispatch
                                      0x74, 0x79, 0x7A, 0x7B, 0x7C, 0x7D};  // restore, exit, jump
  EXPECT_EQ(g_back.codes, want);
  // The watchdog is kicked after the dispatch and again by the exit before its last code.
  const auto after = [](uint32_t code) {
    const auto at = std::find(g_back.events.begin(), g_back.events.end(), code);
    return at == g_back.events.end() || at + 1 == g_back.events.end() ? 0u : *(at + 1);
  };
  EXPECT_EQ(after(0x71), kKickEvent);
  const auto exit_at = std::find(g_back.events.begin(), g_back.events.end(), 0x7Bu);
  EXPECT_NE(std::find(exit_at, g_back.events.end(), kKickEvent), g_back.events.end());
  EXPECT_LT(std::find(exit_at, g_back.events.end(), kKickEvent) - g_back.events.begin(),
            std::find(exit_at, g_back.events.end(), 0x7Cu) - g_back.events.begin());
  EXPECT_EQ(g_back.progress_reg, 0x80000001u | 0x7Du << 1);
  EXPECT_EQ(g_back.stored_progress, 0x7Du);
  EXPECT_EQ(g_back.spm & 1u, 0u) << "the loop's start disables the power sequencer";
  EXPECT_EQ(g_back.marker, 0xDEADD00Du);
  EXPECT_EQ(g_back.jump_count, 3u);
  EXPECT_EQ(g_back.ddr_entry, 0xFFFF0000u);
  EXPECT_EQ(g_back.unregistered_line, kLine);
  EXPECT_EQ(g_back.line_high, 0u);
  EXPECT_GE(g_back.unregistered_time, g_back.time_before);
  EXPECT_LT(g_back.unregistered_time, g_back.time_before + 19200);  // within 1 ms of the loop's start
  EXPECT_EQ(g_back.powerdowns, 0u);
  EXPECT_EQ(g_back.jump_request, 1);
  EXPECT_EQ(g_back.initialised, 0);
  EXPECT_EQ(g_back.in_main, 0);
  EXPECT_EQ(g_back.exited, 1);
  EXPECT_EQ(g_back.restored, 1);
  EXPECT_EQ(g_back.mode_exited, 1);
  EXPECT_EQ(g_back.mode_in_ubsp, 0);
  // Traced: the loop's start, the init, the dispatch of the line and its end, the jump,
  // the restore, the exit, and the jump with the new count.
  using ubsp_test::TraceEvent;
  EXPECT_EQ(ubsp_test::trace_events(chip),
            (std::vector<TraceEvent>{{10, {}}, {5, {}}, {12, {kLine}}, {13, {}}, {7, {}}, {0x21, {}}, {6, {}},
                                     {8, {3}}}));
}

// The resource-power processor's line 105 pending at a pass is only a wake-up: its
// pending bit is cleared, the watchdog kicked and the core waits for the next interrupt
// (progress 0x72), with nothing dispatched and no hand-back.
FW_TEST(UbspLoop, LineOneHundredFiveIsAnEarlyWakeUpOnly) {
  g_back = {};
  chip.memory().reg(sim::kBootProgress).on_write = [](uint32_t, uint32_t) {
    g_back.events.push_back(sim::Chip::current().memory().hw_value(sim::kBootProgress) >> 1 & 0xff);
  };
  chip.memory().reg(UBSP_DOG_CTL).on_write = [](uint32_t, uint32_t written) {
    if (written & 1) g_back.events.push_back(kKickEvent);
  };
  boot(chip, [] {
    sim::Chip::current().core().place_code(UBSP_CMEM_BASE, landing);
    out_dword(sim::kResetBase, UBSP_CMEM_BASE >> 16);
    out_dword(UBSP_REQUEST_COUNT_ADDR, 0);
    out_byte(UBSP_STATE_ADDR + UBSP_STATE_INITIALISED, 0);
    const uint32_t shared = ubsp_cmem_alloc(48, UBSP_CMEM_ID_PM_TIMERS);
    const uint64_t deadline = ubsp_now() + 19200ull * 10000;
    out_dword(shared, static_cast<uint32_t>(deadline));
    out_dword(shared + 4, static_cast<uint32_t>(deadline >> 32));
    out_dword(0xfb20a000 + 0x100 + 4 * (105 / 32), 1u << (105 % 32));  // enabled
    out_dword(0xfb20a000 + 0x200 + 4 * (105 / 32), 1u << (105 % 32));  // pending
    g_back.events.clear();
    ubsp_main_loop();
  });
  chip.run_until_idle();
  EXPECT_FALSE(g_back.landed);
  EXPECT_EQ(chip.memory().read(0xfb20a200 + 4 * (105 / 32), 4) >> (105 % 32) & 1, 0u) << "still pending";
  const std::vector<uint32_t>& e = g_back.events;
  const auto pass = std::find(e.begin(), e.end(), 0x6Fu);
  ASSERT_NE(pass, e.end());
  const std::vector<uint32_t> rest(pass + 1, e.end());
  ASSERT_GE(rest.size(), 3u);
  EXPECT_EQ(rest[0], kKickEvent);
  EXPECT_EQ(rest[1], 0x72u);
  EXPECT_EQ(rest[2], kKickEvent) << "the wait for an interrupt kicks the watchdog first";
  EXPECT_EQ(std::find(e.begin(), e.end(), 0x70u), e.end()) << "nothing is dispatched";
  EXPECT_EQ(chip.memory().read(UBSP_STATE_ADDR + UBSP_STATE_PROGRESS, 4), 0x6Fu) << "0x72 goes to the register only";
  EXPECT_EQ(chip.memory().read(UBSP_STATE_ADDR + UBSP_STATE_IN_MAIN, 1), 1u) << "the loop runs";
}

namespace {
uint32_t g_handled_argument, g_pending_in_handler;
void record_handler(uint32_t argument) {
  g_handled_argument = argument;
  g_pending_in_handler = in_dword(kDistSetPending + 8) & 1u;
}
}  // namespace

// A registered line's dispatch clears its pending bit before its handler runs with the
// registered argument, and traces the line's entry and the exit.
FW_TEST(UbspLoop, ARegisteredLineIsClearedThenHandledWithItsArgument) {
  static uint32_t pending_after;
  g_handled_argument = 0;
  g_pending_in_handler = 1;
  boot(chip, [] {
    ubsp_irq_reset();
    ubsp_test::trace_to_ports();
    ubsp_isr_register(5, record_handler, 0x1234);  // line 64
    out_dword(0xfb20a000 + 0x100 + 8, 1u);  // enabled
    out_dword(kDistSetPending + 8, 1u);      // pending
    ubsp_isr_dispatch(64);
    pending_after = in_dword(kDistSetPending + 8) & 1u;
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off) << chip.halt().message;
  EXPECT_EQ(g_handled_argument, 0x1234u);
  EXPECT_EQ(g_pending_in_handler, 0u);
  EXPECT_EQ(pending_after, 0u);
  using ubsp_test::TraceEvent;
  EXPECT_EQ(ubsp_test::trace_events(chip), (std::vector<TraceEvent>{{12, {64}}, {13, {}}}));
}

// After a dispatched line the pass powers down when the votes allowed it, counting the
// power-down, and otherwise waits for the next interrupt; either way the progress word
// keeps the pass's 0x6F (0x70 and 0x71 go to the register only).
namespace {
bool g_allow;
void pass_handler(uint32_t) {
  if (g_allow) out_byte(UBSP_STATE_ADDR + UBSP_STATE_POWERDOWN_ALLOWED, 1);
}
ubsp_timer g_far_timer;
}  // namespace

TEST(UbspLoop, APassPowersDownOnlyWhenAllowedAndCountsIt) {
  for (bool allow : {false, true}) {
    SCOPED_TRACE(allow ? "allowed" : "not allowed");
    g_allow = allow;
    sim::testing::run_isolated([](sim::Chip& chip) {
      boot(chip, [] {
        out_dword(UBSP_REQUEST_COUNT_ADDR, 0);
        out_byte(UBSP_STATE_ADDR + UBSP_STATE_INITIALISED, 1);  // the stay is set up already
        out_byte(UBSP_STATE_ADDR + UBSP_STATE_JUMP_REQUEST, 0);
        out_byte(UBSP_STATE_ADDR + UBSP_STATE_POWERDOWN_ALLOWED, 0);
        out_dword(UBSP_STATE_ADDR + UBSP_STATE_POWERDOWN_COUNT, 0);
        ubsp_irq_reset();
        ubsp_timers_init();
        ubsp_timer_init(&g_far_timer, [](void*) {}, UBSP_TIMER_WLAN, nullptr);
        ubsp_timer_set(&g_far_timer, 10000000);  // 10 s: room for the deep power-down
        ubsp_isr_register(5, pass_handler, 0);    // line 64
        out_dword(0xfb20a000 + 0x100 + 8, 1u);
        out_dword(kDistSetPending + 8, 1u);
        ubsp_main_loop();
      });
      EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Idle) << chip.halt().message;
      EXPECT_EQ(chip.memory().read(UBSP_STATE_ADDR + UBSP_STATE_POWERDOWN_COUNT, 4), g_allow ? 1u : 0u);
      EXPECT_EQ(chip.memory().read(UBSP_STATE_ADDR + UBSP_STATE_PROGRESS, 4), g_allow ? 0x78u : 0x6Fu);
    });
  }
}
