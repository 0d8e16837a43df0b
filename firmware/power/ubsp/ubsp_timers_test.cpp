// The image's timers and watchdog on the simulated core, without the main image's
// kernel: queue order, the defer rule, the callback limit and the bark.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "ubsp.h"
#include "ubsp_runtime.h"

namespace {

void (*scenario)() = nullptr;

void run(sim::Chip& chip, void (*body)()) {
  scenario = body;
  std::memcpy(chip.memory().to_host(UBSP_CMEM_BASE, UBSP_IMAGE_SIZE), ubsp_image, UBSP_IMAGE_SIZE);
  chip.boot([](void*) {
    ubsp_cmem_init(0x600);
    ubsp_irq_reset();
    ubsp_timers_clear();
    ubsp_timers_init();
    scenario();
  });
}

uint64_t compare() { return uint64_t{in_dword(UBSP_KTIMER_COMPARE_HI)} << 32 | in_dword(UBSP_KTIMER_COMPARE_LO); }

std::vector<int> g_order;
void record(void* arg) { g_order.push_back(static_cast<int>(reinterpret_cast<intptr_t>(arg))); }
void* tag(int n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n)); }

FW_TEST(UbspTimers, EqualExpiryRunsFirstAndRearmingMovesATimer) {
  static ubsp_timer a, b, c;
  static bool equal, b_first, only_moved;
  static uint64_t programmed;
  g_order.clear();
  run(chip, [] {
    ubsp_timer_init(&a, record, UBSP_TIMER_WLAN, tag(1));
    ubsp_timer_init(&b, record, UBSP_TIMER_WLAN, tag(2));
    ubsp_timer_init(&c, record, UBSP_TIMER_WLAN, tag(3));
    ubsp_timer_set(&a, 1000);
    ubsp_timer_set(&b, 1000);
    equal = a.expiry == b.expiry;
    b_first = ubsp_timers_head() == &b && b.next == &a;
    // The last one re-armed earlier moves to the front; the compare follows the head.
    ubsp_timer_set(&c, 3000);
    ubsp_timer_set(&c, 500);
    only_moved = ubsp_timers_head() == &c && c.next == &b && a.next == nullptr;
    programmed = compare();
    ubsp_busy_wait_us(2000);
    ubsp_timers_process(0);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
  EXPECT_TRUE(equal);
  EXPECT_TRUE(b_first);
  EXPECT_TRUE(only_moved);
  EXPECT_EQ(programmed, c.expiry);
  EXPECT_EQ(g_order, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(a.active | b.active | c.active, 0);
}

// The main image is needed when its event (type 3) comes at most 10 ms after the
// image's own next event, or when nothing but deferrable timers holds the image.
FW_TEST(UbspTimers, DeferRule) {
  struct Case {
    const char* name;
    bool own, ddr, dog;
    uint64_t ddr_extra_ticks;  // beyond 10 ms after the own timer
    bool expected;
  };
  static const Case cases[] = {
      {"type 3 exactly 10 ms after", true, true, false, 0, true},
      {"type 3 10 ms and a tick after", true, true, false, 1, false},
      {"own timer only", true, false, false, 0, false},
      {"type 3 only", false, true, false, 0, true},
      {"deferrable watchdog only", false, false, true, 0, true},
  };
  static bool result[5];
  static uint64_t value[5], own_expiry[5];
  run(chip, [] {
    for (int i = 0; i < 5; ++i) {
      ubsp_timers_clear();
      static ubsp_timer own, ddr, dog;
      ubsp_timer_init(&own, nullptr, UBSP_TIMER_WLAN, nullptr);
      ubsp_timer_init(&ddr, nullptr, UBSP_TIMER_DDR, nullptr);
      ubsp_timer_init_deferrable(&dog, nullptr, UBSP_TIMER_DOG, nullptr, 1);
      if (cases[i].dog) ubsp_timer_set(&dog, 5000);
      if (cases[i].own) ubsp_timer_set(&own, 20000);
      if (cases[i].ddr) {
        ubsp_timer_set(&ddr, 30000);  // 10 ms = 192000 ticks after `own`
        ddr.expiry += cases[i].ddr_extra_ticks;
      }
      own_expiry[i] = own.expiry;
      result[i] = ubsp_timers_defer(&value[i]);
    }
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(result[i], cases[i].expected);
    if (cases[i].own) {
      EXPECT_EQ(value[i], own_expiry[i]);
    }
  }
  EXPECT_EQ(value[4], UBSP_TIMER_NONE);
}

// The undefer puts back the head's expiry, a deferrable timer's too, after the defer
// programmed "none"; a record armed before is not active once initialised again.
FW_TEST(UbspTimers, UndeferProgramsTheHeadAndInitClearsActive) {
  static ubsp_timer dog, t;
  static uint64_t deferred, undeferred;
  static uint8_t active_after_init;
  run(chip, [] {
    ubsp_timer_init_deferrable(&dog, nullptr, UBSP_TIMER_DOG, nullptr, 1);
    ubsp_timer_set(&dog, 150000);
    uint64_t value = 0;
    ubsp_timers_defer(&value);
    deferred = compare();
    ubsp_timers_undefer();
    undeferred = compare();
    ubsp_timer_init(&t, nullptr, UBSP_TIMER_WLAN, nullptr);
    ubsp_timer_set(&t, 1000);
    ubsp_timer_stop(&t);
    t.active = 1;
    ubsp_timer_init(&t, nullptr, UBSP_TIMER_WLAN, nullptr);
    active_after_init = t.active;
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
  EXPECT_EQ(deferred, 0x00FFFFFF00000000u);
  EXPECT_EQ(undeferred, dog.expiry);
  EXPECT_EQ(active_after_init, 0u);
}

void busy_50ms(void*) { ubsp_busy_wait_us(50000); }
void busy_over(void*) { ubsp_busy_wait_us(50005); }

FW_TEST(UbspTimers, ACallbackOfExactlyFiftyMillisecondsIsAllowed) {
  static ubsp_timer t;
  static uint64_t took;
  run(chip, [] {
    ubsp_timer_init(&t, busy_50ms, UBSP_TIMER_WLAN, nullptr);
    ubsp_timer_set(&t, 100);
    ubsp_busy_wait_us(100);
    ubsp_timers_process(0);
    uint32_t index = 0;
    const ubsp_timer_history_entry* h = ubsp_timer_history(&index);
    const ubsp_timer_history_entry& last = h[(index + UBSP_TIMER_HISTORY - 1) % UBSP_TIMER_HISTORY];
    took = last.end - last.start;
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
  EXPECT_EQ(took, 0xEA600u);
}

void expect_fatal(sim::Chip& chip, void (*body)(), const char* message, uint32_t line) {
  run(chip, body);
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, message);
  if (line) {
    EXPECT_EQ(chip.halt().line, line);
  }
}

void busy_a_tick_over(void*) {
  ubsp_busy_wait_us(50000);
  sim::Chip::current().core().consume(1);
}

// A timer whose callback runs `busy` must stop at the callback limit.
void (*g_busy)(void*);
void expect_callback_fatal(sim::Chip& chip, void (*busy)(void*)) {
  g_busy = busy;
  expect_fatal(chip, [] {
    static ubsp_timer t;
    ubsp_timer_init(&t, g_busy, UBSP_TIMER_WLAN, nullptr);
    ubsp_timer_set(&t, 10);
    ubsp_busy_wait_us(10);
    ubsp_timers_process(0);
  }, "Exceeded timer threshold", 349);
  EXPECT_EQ(chip.halt().file, "ubsp_timers");
  EXPECT_EQ(chip.halt().args[1], 0u);
  EXPECT_EQ(chip.halt().args[2], 0u);
}

// One tick over 50 ms (0xEA600 ticks) is already over the limit.
FW_TEST(UbspTimers, ACallbackOneTickOverFiftyMillisecondsIsFatal) {
  expect_callback_fatal(chip, busy_a_tick_over);
  EXPECT_EQ(chip.halt().args[0], 0xEA601u);
}

FW_TEST(UbspTimers, ACallbackOverFiftyMillisecondsIsFatal) { expect_callback_fatal(chip, busy_over); }

// Neither fatal error has an argument.
FW_TEST(UbspTimers, UndeferOfAnEmptyQueueIsFatal) {
  expect_fatal(chip, [] { ubsp_timers_undefer(); }, "uBSP tmr list is NULL! Cannot undefer timers", 450);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(chip.halt().args[i], 0u) << i;
}

FW_TEST(UbspTimers, NullTimerIsFatal) {
  expect_fatal(chip, [] { ubsp_timer_init(nullptr, nullptr, 1, nullptr); }, "Registering NULL timer!", 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(chip.halt().args[i], 0u) << i;
}

// The timers' own registration is the first; six more make seven.
FW_TEST(UbspIrq, SeventhIsrRegistrationIsFatal) {
  expect_fatal(chip, [] {
    for (uint32_t i = 0; i < 6; ++i) ubsp_isr_register(1, nullptr, 0);
  }, "Exceeded ISR reg limit", 363);
}

FW_TEST(UbspIrq, FourthFiqRegistrationIsFatal) {
  expect_fatal(chip, [] {
    for (uint32_t i = 0; i < 4; ++i) ubsp_fiq_register(0, nullptr, 0);
  }, "Exceeded FIQ reg limit", 378);
}

// The watchdog's set-up: its deferrable wake-up timer, the bark on FIQ line 125 and
// the bark's record of count, bark time and bite time.
FW_TEST(UbspDog, InitArmsItsWakeupAndABarkIsFatalWithTheTimes) {
  static bool deferrable, registered;
  run(chip, [] {
    ubsp_dog_init();
    deferrable = ubsp_timers_head() && ubsp_timers_head()->deferrable && ubsp_timers_head()->type == UBSP_TIMER_DOG;
    ubsp_isr handler = nullptr;
    uint32_t argument = 0;
    registered = ubsp_fiq_lookup(125, &handler, &argument) && handler == ubsp_dog_bark;
    handler(125);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_TRUE(deferrable);
  EXPECT_TRUE(registered);
  EXPECT_EQ(chip.halt().message, "uBSP: Dog Bark Detected!");
  EXPECT_EQ(chip.halt().file, "ubsp_dog");
  EXPECT_EQ(chip.halt().args[1], 0x3000u);
  EXPECT_EQ(chip.halt().args[2], 0x31F3u);
}

}  // namespace
