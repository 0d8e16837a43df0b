// The "SystemTimer" driver at 19.2 MHz: its conversions by unit and direction, the
// elapsed count, milliseconds across whole seconds and the 64-bit compare register.
#include "timetick.h"

#include <gtest/gtest.h>

#include <string>

#include "firmware_test.h"
#include "kernel_test_support.h"
#include "oru_timer.h"
#include "timer_test_support.h"

using namespace kernel_test;

namespace {

TaskSlot a_slot;
constexpr uint64_t F = 19200000;

FW_TEST(Timetick, ConversionsElapsedMillisecondsAndTheCompareRegister) {
  timer_test::boot_firmware(chip, [] {
    define(a_slot, 50, [](oru_task_param_type) {
      DalDeviceHandle* h = nullptr;
      ASSERT_EQ(DAL_StringDeviceAttach("SystemTimer", &h), DAL_SUCCESS);
      // Each value is the rule's arithmetic at F = 19.2 MHz.
      const struct {
        const char* what;
        uint32_t in;
        timer_unit_type unit;
        uint32_t to;  // CvtToTimetick32(in)
      } rows32[] = {
          {"5 us", 5, T_USEC, 96},
          {"3 ms", 3, T_MSEC, 57600},
          {"2 s", 2, T_SEC, 38400000},
          {"1 min", 1, T_MIN, 1152000000},
      };
      for (const auto& r : rows32) {
        uint32_t to = 0;
        DalTimetick_CvtToTimetick32(h, r.in, r.unit, &to);
        EXPECT_EQ(to, r.to) << r.what;
      }
      const struct {
        uint32_t ticks;
        timer_unit_type unit;
        uint32_t out;
      } from32[] = {
          {9600, T_MSEC, 1},         {9599, T_MSEC, 0},          {1920, T_USEC, 100}, {2880, T_USEC, 200},
          {2879, T_USEC, 100},       {38399999, T_SEC, 1},       {38400000, T_SEC, 2},
          {1152000000, T_MIN, 1},    {1151999999, T_MIN, 0},     {4000000000u, T_HOUR, 0},
          {4000000000u, T_TICK, 4000000000u}, {12345, static_cast<timer_unit_type>(7), 12345},
      };
      for (const auto& r : from32) {
        uint32_t out = 0;
        DalTimetick_CvtFromTimetick32(h, r.ticks, r.unit, &out);
        EXPECT_EQ(out, r.out) << r.ticks << " in unit " << int(r.unit);
      }
      const struct {
        uint64_t in;
        timer_unit_type unit;
        uint64_t to, from;  // CvtToTimetick64(in), CvtFromTimetick64(in)
      } rows64[] = {
          {2, T_MIN, 2 * 60 * F, 0},
          {1, T_HOUR, 3600 * F, 0},
          {192, T_USEC, 192 * F / 1000000, 10},
          {3 * F + 9600, T_MSEC, (3 * F + 9600) * F / 1000, 3001},  // whole seconds, then the rounded rest
          {3 * F + 9599, T_MSEC, (3 * F + 9599) * F / 1000, 3000},
          {3 * F + 5, T_SEC, (3 * F + 5) * F, 3},
          {120 * F, T_MIN, 120 * 60 * F * F, 2},
      };
      for (const auto& r : rows64) {
        uint64_t to = 0, from = 0;
        DalTimetick_CvtToTimetick64(h, r.in, r.unit, &to);
        DalTimetick_CvtFromTimetick64(h, r.in, r.unit, &from);
        EXPECT_EQ(to, r.to) << r.in << " in unit " << int(r.unit);
        EXPECT_EQ(from, r.from) << r.in << " ticks in unit " << int(r.unit);
      }
      // From microseconds, by truncating division.
      const struct {
        uint64_t us;
        timer_unit_type unit;
        uint32_t out;
      } from_us[] = {{2999, T_MSEC, 2},        {3000000, T_SEC, 3},
                     {119999999, T_MIN, 1},    {1000, T_TICK, 19200},
                     {5, T_USEC, 5},           {7199999999ull, T_HOUR, 1},
                     {7200000000ull, T_HOUR, 2}, {77, static_cast<timer_unit_type>(7), 0}};  // invalid: 0
      for (const auto& r : from_us) {
        uint32_t out = 0;
        DalTimetick_CvtFromUsec(h, r.us, r.unit, &out);
        EXPECT_EQ(out, r.out) << r.us << " us in unit " << int(r.unit);
      }
      const struct {
        uint32_t in;
        timer_unit_type unit;
        uint64_t us;
      } to_us[] = {{19200000, T_TICK, 1000000}, {96, T_TICK, 5},           {7, T_MSEC, 7000},
                   {2, T_MIN, 120000000},       {3, T_SEC, 3000000},      {2, T_HOUR, 7200000000ull},
                   {9, T_USEC, 9},              {77, static_cast<timer_unit_type>(7), 77}};  // invalid: as given
      for (const auto& r : to_us) {
        uint64_t us = 0;
        DalTimetick_CvtToUsec(h, r.in, r.unit, &us);
        EXPECT_EQ(us, r.us) << r.in << " in unit " << int(r.unit);
      }
      // Elapsed: the count since a start in the unit, 500.5 ms rounding up; the
      // milliseconds across whole seconds follow the counter within the truncation of
      // each reading's rest.
      uint32_t start = 0, ms0 = 0, ms1 = 0, elapsed = 0;
      DalTimetick_GetTimetick(h, &start);
      sim::Chip::current().core().consume(F / 2 + 9600);
      DalTimetick_GetElapsed(h, start, T_MSEC, &elapsed);
      EXPECT_EQ(elapsed, 501u);
      const uint64_t t0 = sim::Chip::current().clock().now();
      DalTimetick_GetMs(h, &ms0);
      oru_sleep(2500);
      DalTimetick_GetMs(h, &ms1);
      const uint64_t true_ms = (sim::Chip::current().clock().now() - t0) * 1000 / F;
      EXPECT_GE(ms1 - ms0 + 1, true_ms);
      EXPECT_LE(ms1 - ms0, true_ms + 1);
      // The compare register holds all 56 bits: high word (24 bits) and low word.
      // (The kernel's next expiry is put back at once.)
      uint64_t set = 0, got = 0, kernel = 0;
      DalTimetick_GetMatchValue64(h, &kernel);
      DalTimetick_SetMatchValue64(h, 0x00AB12345678ABCDull, &set);
      DalTimetick_GetMatchValue64(h, &got);
      uint32_t kept = 0;
      DalTimetick_GetMatchValue(h, &kept);
      DalTimetick_SetMatchValue64(h, kernel, &set);
      EXPECT_EQ(kept, 0x5678ABCDu) << "the low word is kept";
      EXPECT_EQ(got, 0x00AB12345678ABCDull);
      note("done");
    }, "A");
  });
  chip.run_for(4 * F);
  EXPECT_EQ(events(), (std::vector<std::string>{"done"}));
}

// The legacy slow-clock calls: counter / 586 ticks, milliseconds by whole 32768-tick
// seconds plus the rest, and the 64-bit extension that grows only on a wrap.
FW_TEST(Timetick, LegacyMillisecondsFollowTheSlowClock) {
  timer_test::boot_firmware(chip, [] {
    define(a_slot, 50, [](oru_task_param_type) {
      DalDeviceHandle* h = nullptr;
      ASSERT_EQ(DAL_StringDeviceAttach("SystemTimer", &h), DAL_SUCCESS);
      // {slow-clock count reached, timetick_get_ms there}; counts ascending.
      const uint32_t rows[][2] = {
          {3 * 32768 + 33, 3001},  // 3 whole seconds, then 33 ticks = 1.007 ms
          {100000, 3051},          // 3 whole seconds and 1696 ticks
          {7 * 32768 - 1, 6999},   {7 * 32768, 7000}, {12 * 32768 + 65, 12001},
      };
      for (const auto& r : rows) {
        uint64_t xo = 0;
        DalTimetick_GetTimetick64(h, &xo);
        ASSERT_LE(xo, uint64_t{r[0]} * 586) << r[0];
        sim::Chip::current().core().consume(uint64_t{r[0]} * 586 - xo);
        const uint32_t sclk = timetick_get();
        const uint32_t ms = timetick_get_ms();
        const uint64_t first = timetick_get_sclk64(), second = timetick_get_sclk64();
        uint64_t checked = 0, count = 0;
        timetick_get_ms_checked(&checked);
        DalTimetick_GetTimetick64(h, &count);
        EXPECT_EQ(sclk, r[0]);
        EXPECT_EQ(ms, r[1]) << r[0];
        EXPECT_EQ(first, uint64_t{r[0]}) << "no wrap: the upper part stays 0";
        EXPECT_EQ(second, first);
        EXPECT_EQ(checked, count / 19200) << r[0];
        EXPECT_GT(checked, 0u);
      }
      note("done");
    }, "A");
  });
  chip.run_for(20 * F);
  EXPECT_EQ(events(), (std::vector<std::string>{"done"}));
}

}  // namespace
