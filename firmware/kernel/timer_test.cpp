#include "timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip_io.h"
#include "fatal_test_support.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "msg_capture.h"
#include "oru_timer.h"
#include "time_conv.h"
#include "timetick.h"
#include "timer_test_support.h"

using namespace kernel_test;

namespace {

constexpr uint64_t kMs = 19200;  // counter ticks per millisecond
TaskSlot a_slot, b_slot;
timer_type g_timer;
std::vector<uint64_t> g_fired;

uint64_t now() { return sim::Chip::current().clock().now() - timer_test::scenario_origin(); }

FW_TEST(Timer, PeriodicTimerFiresEveryPeriodAndDropsMissedPeriodsAfterAStall) {
  timer_test::boot_firmware(chip, [] {
    define(a_slot, 50, [](oru_task_param_type) {
      // Times count from the task's start: the radios' bring-up before it spends
      // virtual time of its own.
      timer_def(&g_timer, nullptr, oru_self(), 0x10, nullptr, 0);
      for (uint64_t stall : {35u, 20u}) {
        const uint64_t t0 = now();
        timer_set(&g_timer, 10, 10, T_MSEC);
        // The compare register holds the first expiry.
        EXPECT_EQ(in_dword(sim::kCompareLow), static_cast<uint32_t>(sim::Chip::current().clock().now() + 10 * kMs));
        for (int i = 0; i < 4; ++i) {
          oru_wait(0x10);
          oru_clr_sigs(oru_self(), 0x10);
          g_fired.push_back(now() - t0);
          if (i == 1) sim::Chip::current().core().consume(stall * kMs);
        }
        timer_clr(&g_timer, T_MSEC);
        oru_clr_sigs(oru_self(), 0x10);
      }
    }, "A");
  });
  chip.run_for(300 * kMs);
  // Expiries at 10 and 20 ms; a stall to 55 ms makes the 30 ms expiry late: it is
  // notified once at 55 ms, the 40 and 50 ms periods are dropped and the next comes
  // at the period boundary of 60 ms. A stall to 40 ms, exactly one period late:
  // once at 40 ms, then at 50 ms.
  EXPECT_EQ(g_fired, (std::vector<uint64_t>{10 * kMs, 20 * kMs, 55 * kMs, 60 * kMs,  //
                                            10 * kMs, 20 * kMs, 40 * kMs, 50 * kMs}));
}

}  // namespace

namespace {

TEST(TimeConversion, UnitConversionsRoundAsSpecified) {
  constexpr uint32_t F = 19200000;
  bool ok;
  const struct {
    uint32_t ticks;
    timer_unit_type unit;
    uint32_t expect;
  } from32[] = {
      {9600, T_MSEC, 1},    {9599, T_MSEC, 0},   {19200, T_MSEC, 1},  {1920, T_USEC, 100},
      {959, T_USEC, 0},     {960, T_USEC, 100},  {F, T_SEC, 1},       {F - 1, T_SEC, 0},
      {60 * F / 60, T_MIN, 0}, {123, T_TICK, 123},
  };
  for (const auto& c : from32) {
    EXPECT_EQ(timetick_from_ticks32(c.ticks, c.unit, F, &ok), c.expect) << c.ticks << " " << c.unit;
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(timetick_to_ticks(10, T_MSEC, F, &ok), 192000u);
  EXPECT_EQ(timetick_to_ticks(1, T_USEC, F, &ok), 19u);
  EXPECT_EQ(timetick_to_ticks(2, T_HOUR, F, &ok), 2ull * 3600 * F);
  // 64 bits: microseconds truncate, milliseconds round without overflow.
  EXPECT_EQ(timetick_from_ticks64(29, T_USEC, F, &ok), 1u);
  EXPECT_EQ(timetick_from_ticks64(uint64_t{1} << 55, T_MSEC, F, &ok), 1876499844738ull);
  // An invalid unit leaves the value unchanged.
  EXPECT_EQ(timetick_from_ticks32(77, T_NONE, F, &ok), 77u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(timetick_to_ticks(77, static_cast<timer_unit_type>(7), F, &ok), 77u);
  EXPECT_FALSE(ok);
}

TEST(TimeConversion, TimestampsCountPeriodsOfOneAndAQuarterMilliseconds) {
  time_type ts = 0;
  time_add_ticks(&ts, 24000);  // one period
  EXPECT_EQ(ts, uint64_t{1} << 16);
  time_add_ms(&ts, 5);  // four more
  EXPECT_EQ(ts >> 16, 5u);
  time_type ms = ts;
  time_to_ms(&ms);
  EXPECT_EQ(ms, 6u);  // (25 + 2) / 4
  time_type secs = 3;
  time_sec_to_ts(&secs);
  EXPECT_EQ(secs >> 16, 2400u);
  time_to_sec(&secs);
  EXPECT_EQ(secs, 3u);
}

// Before the timer services start, the time of day reads 0 in every form.
FW_TEST(TimeOfDay, ReadsZeroBeforeInitialisation) {
  kernel_test::boot_kernel(chip, [] {
    time_type ts = 0x1234;
    time_get(&ts);
    EXPECT_EQ(ts, 0u);
    uint64_t ms = 99;
    time_get_ms(&ms);
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(time_get_secs(), 0u);
    ts = 0x1234;
    EXPECT_EQ(time_get_stamp(&ts), 0u);
    EXPECT_EQ(ts, 0u);
  });
  chip.run_until_idle();
}

// Once started (base 0 at slow-clock 0), the time of day is the slow-clock ticks
// since then: 586 ticks of 19.2 MHz each, 256/125 fraction steps a tick, 49152 steps
// a period of 1.25 ms.
bool g_tod_checked;
FW_TEST(TimeOfDay, FollowsTheSlowClockFromItsStart) {
  timer_test::boot_firmware(chip, [] {
    oru_sleep(3 * 1000 + 7);  // well before the first update (about 224 s)
    const uint32_t sclk = timetick_get();
    const uint64_t steps = uint64_t{sclk} * 586 * 256 / 125;
    const time_type want = (steps / 49152) << 16 | steps % 49152;
    time_type ts = 0;
    time_get(&ts);
    EXPECT_EQ(ts, want);
    time_type stamp = 0;
    EXPECT_EQ(time_get_stamp(&stamp), 0u);
    EXPECT_EQ(stamp, want);
    const uint64_t want_ms = ((want >> 16) * 5 + (want & 0xffff) / 9831 + 2) / 4;
    uint64_t ms = 0;
    time_get_ms(&ms);
    EXPECT_EQ(ms, want_ms);
    EXPECT_GE(ms, 3000u);
    EXPECT_EQ(time_get_secs(), static_cast<uint32_t>(want_ms / 1000));
    g_tod_checked = true;
  });
  boot_harness::run_boot(chip, 5 * 19200000ull);
  EXPECT_FALSE(chip.core().halted());
  EXPECT_TRUE(g_tod_checked);
}

TEST(Calendar, DatesAroundTheEpochAndLeapYears) {
  const struct {
    uint32_t secs;
    uint16_t year, month, day, hour, minute, second, dow;
  } cases[] = {
      {0, 1980, 1, 6, 0, 0, 0, 6},                     // the epoch, a Sunday
      {86399, 1980, 1, 6, 23, 59, 59, 6},
      {(31 + 23) * 86400u, 1980, 2, 29, 0, 0, 0, 4},   // leap day, a Friday
      {(31 + 24) * 86400u, 1980, 3, 1, 0, 0, 0, 5},
      {(366 - 5) * 86400u, 1981, 1, 1, 0, 0, 0, 3},    // a Thursday
      {(1461 + 366 + 365 + 365 - 5 + 59) * 86400u, 1987, 3, 1, 0, 0, 0, 6},
      {(1461 - 5 + 31 + 28) * 86400u, 1984, 2, 29, 0, 0, 0, 2},
      {(366 - 5 + 273) * 86400u, 1981, 10, 1, 0, 0, 0, 3},           // a Thursday
      {(366 - 5 + 272) * 86400u + 3723, 1981, 9, 30, 1, 2, 3, 2},
      {(366 - 5 + 364) * 86400u, 1981, 12, 31, 0, 0, 0, 3},
      {(365 - 5) * 86400u, 1980, 12, 31, 0, 0, 0, 2},                  // leap year's last day
  };
  for (const auto& c : cases) {
    clk_julian_type j{};
    clk_secs_to_julian(c.secs, &j);
    EXPECT_EQ(j.year, c.year) << c.secs;
    EXPECT_EQ(j.month, c.month) << c.secs;
    EXPECT_EQ(j.day, c.day) << c.secs;
    EXPECT_EQ(j.hour, c.hour);
    EXPECT_EQ(j.minute, c.minute);
    EXPECT_EQ(j.second, c.second);
    EXPECT_EQ(j.day_of_week, c.dow) << c.secs;
    EXPECT_EQ(clk_julian_to_secs(&j), c.secs);
  }
}

FW_TEST(Timer, EqualExpiriesExpireInSetOrderAndGetNeverReadsZero) {
  timer_test::boot_firmware(chip, [] {
    static timer_type t1, t2;
    timer_def(&t1, nullptr, nullptr, 0, [](timer_cb_data_type) { note("first"); }, 0);
    timer_def(&t2, nullptr, nullptr, 0, [](timer_cb_data_type) { note("second"); }, 0);
    timer_set(&t1, 5, 0, T_MSEC);
    timer_set(&t2, 5, 0, T_MSEC);
    EXPECT_EQ(timer_get(&t1, T_MSEC), 5u);
    sim::Chip::current().core().consume(5 * kMs - 100);
    EXPECT_EQ(timer_get(&t1, T_MSEC), 1u);  // due soon: never 0 while running
    EXPECT_EQ(timer_clr(&t2, T_MSEC), 1u);
    EXPECT_EQ(t2.state, TIMER_CLEARED_FLAG);
    timer_set(&t2, 5, 0, T_MSEC);
  });
  chip.run_for(40 * kMs);
  EXPECT_EQ(events(), (std::vector<std::string>{"first", "second"}));
}

timer_group_type g_group;
FW_TEST(Timer, ADisabledGroupsDueTimersExpireAtOnceInOrderWhenEnabled) {
  timer_test::boot_firmware(chip, [] {
    static timer_type t1, t2, t3, t4;
    timer_def(&t1, &g_group, nullptr, 0, [](timer_cb_data_type) { note("t1 " + std::to_string(now() / kMs)); }, 0);
    timer_def(&t4, &g_group, nullptr, 0, [](timer_cb_data_type) { note("t4 " + std::to_string(now() / kMs)); }, 0);
    timer_def(&t2, &g_group, nullptr, 0, [](timer_cb_data_type) { note("t2 " + std::to_string(now() / kMs)); }, 0);
    timer_def(&t3, &g_group, nullptr, 0, [](timer_cb_data_type) { note("t3 " + std::to_string(now() / kMs)); }, 0);
    timer_set(&t2, 4, 0, T_MSEC);
    timer_set(&t1, 2, 0, T_MSEC);
    timer_set(&t3, 30, 0, T_MSEC);
    timer_group_disable(&g_group);
    timer_set(&t4, 6, 0, T_MSEC);  // set while its group is disabled
    define(a_slot, 50, [](oru_task_param_type) {
      oru_sleep(10);
      timer_group_enable(&g_group);
    }, "A");
  });
  chip.run_for(50 * kMs);
  EXPECT_EQ(events(), (std::vector<std::string>{"t1 10", "t2 10", "t4 10", "t3 30"}));
}

// A periodic callback timer processed exactly one period late is notified once: the
// next expiry is the following period boundary, not the time it was processed at.
FW_TEST(Timer, APeriodicCallbackExactlyOnePeriodLateIsNotifiedOnce) {
  timer_test::boot_firmware(chip, [] {
    define(a_slot, 50, [](oru_task_param_type) {
      static timer_group_type group;
      static timer_type t;
      static uint64_t start;
      timer_def(&t, &group, nullptr, 0, [](timer_cb_data_type) { note("cb " + std::to_string((now() - start) / kMs)); }, 0);
      start = now();
      timer_set(&t, 10, 10, T_MSEC);
      oru_sleep(15);
      const uint32_t was = oru_int_lock();  // the 20 ms expiry is taken at 30 ms
      sim::Chip::current().core().consume(15 * kMs);
      if (!was) oru_int_free();
      oru_sleep(25);
      timer_clr(&t, T_MSEC);
    }, "A");
  });
  chip.run_for(100 * kMs);
  EXPECT_EQ(events(), (std::vector<std::string>{"cb 10", "cb 30", "cb 40", "cb 50"}));
}

// A timer whose state is not one of timer_def's (below or above the range) is
// reported by name of the call, and nothing else happens to it.
FW_TEST(Timer, CallsOnATimerNeverDefinedAreReported) {
  kernel_test::boot_kernel(chip, [] {
    msg_capture_start();
    const struct {
      const char* what;
      void (*call)(timer_type*);
      const char* format;
    } calls[] = {
        {"pause", [](timer_type* t) { timer_pause(t); }, "[timer_pause] : timer_def was not called for timer %x, task %s"},
        {"resume", [](timer_type* t) { timer_resume(t); },
         "[timer_pause] : timer_def was not called for timer %x, task %s"},
        {"clr", [](timer_type* t) { (void)timer_clr_64(t, T_MSEC); },
         "[timer_clr] : timer_def was not called for timer %x, task %s"},
    };
    for (const auto& c : calls) {
      for (uint32_t state : {0u, TIMER_DEF_FLAG - 1, TIMER_RESUMED_FLAG + 1}) {
        timer_type t{};
        t.state = state;
        const uint32_t sent = msg_capture_count();
        c.call(&t);
        ASSERT_EQ(msg_capture_count(), sent + 1) << c.what << " " << state;
        const msg_capture_entry m = msg_capture_recent(0);
        ASSERT_NE(m.desc, nullptr);
        EXPECT_STREQ(m.desc->fmt, c.format) << c.what;
        EXPECT_NE(t.state, TIMER_PAUSED_FLAG) << c.what;
      }
    }
  });
  chip.run_until_idle();
}

// A callback that runs long (here 1 ms) is only reported: this firmware has no
// fatal threshold. A timer defined but never set has no start.
FW_TEST(Timer, ALongCallbackIsNotFatalAndAnUnsetTimerHasNoStart) {
  timer_test::boot_firmware(chip, [] {
    define(a_slot, 50, [](oru_task_param_type) {
      static timer_group_type group;
      static timer_type t;
      timer_def(&t, &group, nullptr, 0, [](timer_cb_data_type) {
        sim::Chip::current().core().consume(kMs);
        note("long callback done");
      }, 0);
      EXPECT_EQ(timer_get_start_64(&t), 0u);
      timer_set(&t, 2, 0, T_MSEC);
      oru_sleep(10);
      note("after");
    }, "A");
  });
  chip.run_for(30 * kMs);
  EXPECT_FALSE(chip.core().halted());
  EXPECT_EQ(events(), (std::vector<std::string>{"long callback done", "after"}));
}

// Defining again a timer that is running, with the same settings, is fatal.
TEST(Timer, DefiningARunningTimerAgainIsFatal) {
  const kernel_test::FatalCase c = {"def twice", [] {
    static timer_group_type group;
    static timer_type t;
    timer_def(&t, &group, oru_self(), 0x4, nullptr, 0);
    timer_set(&t, 50, 0, T_MSEC);
    timer_def(&t, &group, oru_self(), 0x4, nullptr, 0);
  }, "timer_def(%x,%x) called for active timer (list %x)", "timer"};
  kernel_test::expect_fatal(c, timer_test::boot_firmware);
}

// A paused timer keeps what was left and runs it after its resume.
FW_TEST(Timer, PauseKeepsTheRestForTheResume) {
  timer_test::boot_firmware(chip, [] {
    define(a_slot, 50, [](oru_task_param_type) {
      static timer_group_type group;
      static timer_type t;
      static uint64_t start;
      timer_def(&t, &group, nullptr, 0, [](timer_cb_data_type) { note("fired " + std::to_string((now() - start) / kMs)); }, 0);
      start = now();
      timer_set(&t, 10, 0, T_MSEC);
      oru_sleep(3);
      timer_pause(&t);
      oru_sleep(20);
      note("resume " + std::to_string((now() - start) / kMs));
      timer_resume(&t);
    }, "A");
  });
  chip.run_for(60 * kMs);
  EXPECT_EQ(events(), (std::vector<std::string>{"resume 23", "fired 30"}));
}

// The sleep hooks: the time to the first timer of a group that is not deferrable
// (a deferrable group's earlier timer does not count), the same from the deferral,
// which its end balances; a cleared timer has no expiry.
FW_TEST(Timer, SleepHooksSeeTheFirstNonDeferrableTimer) {
  timer_test::boot_firmware(chip, [] {
    define(a_slot, 50, [](oru_task_param_type) {
      static timer_group_type lazy, firm;
      static timer_type soon, later;
      timer_group_set_deferrable(&lazy, 1);
      timer_def(&soon, &lazy, oru_self(), 0x1, nullptr, 0);
      timer_def(&later, &firm, oru_self(), 0x2, nullptr, 0);
      timer_set(&soon, 1, 0, T_MSEC);
      timer_set(&later, 2, 0, T_MSEC);
      const uint64_t till = timer_get_time_till_first_non_deferrable_timer();
      EXPECT_EQ(till, 2 * kMs);
      DalDeviceHandle* tt = nullptr;
      ASSERT_EQ(DAL_StringDeviceAttach("SystemTimer", &tt), DAL_SUCCESS);
      uint64_t at = 0, match = 0;
      DalTimetick_GetTimetick64(tt, &at);
      DalTimetick_GetMatchValue64(tt, &match);
      EXPECT_EQ(match, at + 1 * kMs);  // the deferrable timer's, before the deferral
      EXPECT_EQ(timer_defer_match_interrupt(), till);
      DalTimetick_GetMatchValue64(tt, &match);
      EXPECT_EQ(match, at + 2 * kMs);  // the deferral moves the match to the first firm timer
      timer_undefer_match_interrupt();
      EXPECT_NE(timer_get_expiry_64(&later), 0u);
      timer_clr(&later, T_MSEC);
      EXPECT_EQ(timer_get_expiry_64(&later), 0u);
      note("done");
    }, "A");
  });
  chip.run_for(10 * kMs);
  EXPECT_EQ(events(), (std::vector<std::string>{"done"}));
}

FW_TEST(OruSleep, SleepsTheFullTimeEvenWhenSignalledEarly) {
  timer_test::boot_firmware(chip, [] {
    define(a_slot, 50, [](oru_task_param_type) {
      oru_sleep(100);
      note("A woke at " + std::to_string(now() / kMs) + " ms");
      EXPECT_TRUE(oru_get_sigs(oru_self()) & ORU_SLEEP_SIG);
    }, "A");
    define(b_slot, 40, [](oru_task_param_type) {
      oru_sleep(30);
      EXPECT_EQ(oru_get_sigs(oru_self()) & ORU_SLEEP_SIG, 0u) << "a sleep of its own full time leaves no signal";
      oru_set_sigs(&a_slot.tcb, ORU_SLEEP_SIG);  // an early signal for A
      note("B signalled at " + std::to_string(now() / kMs) + " ms");
    }, "B");
  });
  chip.run_for(300 * kMs);
  EXPECT_EQ(events(), (std::vector<std::string>{"B signalled at 30 ms", "A woke at 100 ms"}));
}

FW_TEST(OruTimer, SetTimerRestartsARunningTimerAndClearsItsPendingSignal) {
  timer_test::boot_firmware(chip, [] {
    static timer_type t;
    oru_def_timer(&t, oru_self(), 0x4);
    EXPECT_EQ(oru_set_timer(&t, 50), 0u);
    oru_set_sigs(oru_self(), 0x4);
    sim::Chip::current().core().consume(20 * kMs);
    EXPECT_EQ(oru_set_timer(&t, 50), 30u);
    EXPECT_EQ(oru_get_sigs(oru_self()) & 0x4, 0u);
    EXPECT_EQ(oru_clr_timer(&t), 50u);
  });
  chip.run_for(10 * kMs);
}

// A kernel timer with a callback calls it on its task's behalf and signals nothing.
FW_TEST(OruTimer, ACallbackTimerCallsItAndSetsNoSignal) {
  timer_test::boot_firmware(chip, [] {
    define(a_slot, 50, [](oru_task_param_type) {
      static timer_type t;
      oru_def_timer_ex(&t, [](timer_cb_data_type d) { note("callback " + std::to_string(d)); }, 7);
      oru_set_timer(&t, 5);
      oru_sleep(10);
      note("signals " + std::to_string(oru_get_sigs(oru_self())));
    }, "A");
  });
  chip.run_for(50 * kMs);
  EXPECT_EQ(events(), (std::vector<std::string>{"callback 7", "signals 0"}));
}

FW_TEST(OruTls, KeysRunOutAfterSixteenAndDeletedKeysRefuse) {
  boot_kernel(chip, [] {
    uint32_t key = 99, value = 0;
    for (uint32_t i = 0; i < 16; ++i) {
      ASSERT_EQ(oru_tls_create(&key, nullptr), 0);
      EXPECT_EQ(key, i);
    }
    EXPECT_EQ(oru_tls_create(&key, nullptr), 1);
    EXPECT_EQ(oru_tls_set(3, 42), 0);
    EXPECT_EQ(oru_tls_get(3, &value), 0);
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(oru_tls_delete(3), 0);
    EXPECT_EQ(oru_tls_get(3, &value), 2);
    EXPECT_EQ(oru_tls_set(16, 1), 2);
    EXPECT_EQ(oru_tls_create(&key, nullptr), 0);
    EXPECT_EQ(key, 3u);  // the lowest free key
  });
  chip.run_until_idle();
}

uint32_t g_destroyed;
FW_TEST(OruTls, KillingATaskRunsTheDestructorsOfItsSlots) {
  boot_kernel(chip, [] {
    static uint32_t key;
    ASSERT_EQ(oru_tls_create(&key, [](uint32_t v) { g_destroyed = v; }), 0);
    define(a_slot, 150, [](oru_task_param_type) { oru_tls_set(key, 7); }, "A");
  });
  chip.run_until_idle();
  EXPECT_EQ(g_destroyed, 7u);
}

}  // namespace
