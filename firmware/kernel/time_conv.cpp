// Time of day, timestamp arithmetic and calendar conversions.
#include "time_conv.h"

#include "err.h"
#include "oru.h"
#include "timer.h"
#include "timetick.h"

namespace {

// One 1.25 ms period is 24000 ticks of 19.2 MHz, and 24000 * 256 / 125 = 49152.
constexpr uint64_t kStepsPerPeriod = 49152;
constexpr uint64_t kMaxSclkAdd = 0x6fd60fba1a36ull;
constexpr uint32_t kUpdatePeriodTicks = 0xfff00000u;  // about 224 s at 19.2 MHz
constexpr uint32_t kUpdateBusy = 0x80000000u;

// base and sclk_at_base belong together: the time is base plus the slow-clock ticks since
// sclk_at_base. update_word lets time_get notice that the pair changed while it was reading.
struct TimeOfDay {
  time_type base = 0;
  uint32_t sclk_at_base = 0;
  uint8_t initialised = 0;
  timer_type update_timer{};
  uint32_t update_word = 0;
} g_tod;

// The base plus the slow-clock ticks since it.
time_type time_now_from_base() {
  time_type ts = g_tod.base;
  time_add_sclk(&ts, timetick_get() - g_tod.sclk_at_base);
  return ts;
}

void time_update(timer_cb_data_type) {
  timetick_get_sclk64();
  uint32_t was = oru_int_lock();
  // Restarting the count here keeps it from growing into the busy bit.
  if (g_tod.update_word + 1 >= 0x7fffffffu) g_tod.update_word = 0;
  // Busy while the pair is being replaced. One update takes the word from 0 to 0x80000001 and then
  // to 2.
  g_tod.update_word = (g_tod.update_word | kUpdateBusy) + 1;
  // Must come before sclk_at_base moves, because the new base is computed from the old pair.
  g_tod.base = time_now_from_base();
  g_tod.sclk_at_base = timetick_get();
  g_tod.update_word = (g_tod.update_word + 1) & ~kUpdateBusy;
  if (!was) oru_int_free();
}

// Year starts within the 4-year cycle and month starts within a year.
constexpr uint16_t kYearStart[4] = {0, 366, 731, 1096};
// Weekday of 1 January in each year of the first cycle, 0 being Monday: Tuesday for 1980, Thursday
// for 1981.
constexpr uint16_t kFirstWeekday[4] = {1, 3, 4, 5};
constexpr uint16_t kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr uint16_t kLeapMonthStart[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
constexpr uint32_t kEpochOffsetSecs = 432000;  // 1980-01-01 to 1980-01-06

}  // namespace

void time_init(void) {
  // time_get reports 0 until the update timer has been armed.
  g_tod.initialised = 0;
  timer_def(&g_tod.update_timer, nullptr, nullptr, 0, time_update, 0);
  timer_set(&g_tod.update_timer, kUpdatePeriodTicks, kUpdatePeriodTicks, T_TICK);
  g_tod.initialised = 1;
  g_tod.update_word = 0;
}

void time_get(time_type* ts) {
  if (!g_tod.initialised) {
    *ts = 0;
    return;
  }
  // Reads without locking. If the word moved or shows busy, the pair may be half old and half new,
  // and it is read again with interrupts locked.
  uint32_t word = g_tod.update_word;
  time_type base = g_tod.base;
  // Unsigned 32-bit subtraction, so a single wrap of the slow clock since the last update still
  // gives the right distance.
  uint32_t delta = timetick_get() - g_tod.sclk_at_base;
  if (word != g_tod.update_word || (word & kUpdateBusy)) {
    uint32_t was = oru_int_lock();
    base = g_tod.base;
    delta = timetick_get() - g_tod.sclk_at_base;
    if (!was) oru_int_free();
  }
  time_add_sclk(&base, delta);
  *ts = base;
}

void time_get_ms(uint64_t* ms) {
  time_get(ms);
  time_to_ms(ms);
}
uint32_t time_get_secs(void) {
  uint64_t ms;
  time_get_ms(&ms);
  return static_cast<uint32_t>(ms / 1000);
}
uint32_t time_get_stamp(time_type* ts) {
  time_get(ts);
  return 0;
}

void time_add_ticks(time_type* ts, uint64_t ticks) {
  // Ticks become 1/49152 steps, rounded down. 2 ms is 38400 ticks or 78643 steps: one period and a
  // fraction of 29491.
  uint64_t steps = ticks * 256 / 125;
  uint64_t fraction = (*ts & 0xffff) + steps;
  uint64_t periods = (*ts >> 16) + fraction / kStepsPerPeriod;
  *ts = (periods << 16) | (fraction % kStepsPerPeriod);
}
void time_add_ms(time_type* ts, uint64_t ms) { time_add_ticks(ts, ms * 19200); }
void time_add_sclk(time_type* ts, uint64_t sclk) {
  if (sclk > kMaxSclkAdd)
    ERR_FATAL_FILE("time_conv",
                   "Adding sclks[1]=%i sclks[0]=%i sclks to timestamp is not supported,"
                   "               use timetick_sclk64_add_xo instead",
                   static_cast<uint32_t>(sclk >> 32), static_cast<uint32_t>(sclk), 0);
  time_add_ticks(ts, sclk * TIMETICK_XO_PER_SCLK);
}

// Works in quarter milliseconds: 5 for each period, 0 to 4 from the fraction, plus 2 to round.
// Three periods (3.75 ms) give 17 / 4 = 4.
void time_to_ms(time_type* ts) { *ts = ((*ts >> 16) * 5 + (*ts & 0xffff) / 9831 + 2) / 4; }
// Whole periods only: 5 ms become 4 periods, while 1 ms becomes 0.
void time_ms_to_ts(time_type* ms) { *ms = (*ms * 4 / 5) << 16; }
// A second is 800 periods, or 800 * 65536 = 2^21 * 25 in the raw format.
void time_to_sec(time_type* ts) { *ts = (*ts >> 21) / 25; }
void time_sec_to_ts(time_type* secs) { *secs = *secs * 52428800ull; }

void clk_secs_to_julian(uint32_t secs, clk_julian_type* out) {
  // Counting from 1 January 1980 makes each 4-year cycle begin with its leap year. For secs = 0
  // this gives day 5, hence 6 January, a Sunday.
  uint64_t s = uint64_t{secs} + kEpochOffsetSecs;
  out->second = static_cast<uint16_t>(s % 60);
  s /= 60;
  out->minute = static_cast<uint16_t>(s % 60);
  s /= 60;
  out->hour = static_cast<uint16_t>(s % 24);
  uint64_t days = s / 24;
  uint64_t cycles = days / 1461;
  auto in_cycle = static_cast<uint32_t>(days % 1461);
  uint32_t yic = 3;
  while (yic > 0 && in_cycle < kYearStart[yic]) --yic;
  uint32_t day_of_year = in_cycle - kYearStart[yic];
  out->year = static_cast<uint16_t>(1980 + 4 * cycles + yic);
  // A cycle of 1461 days is 208 weeks and 5 days, so each one moves the weekday on by 5.
  out->day_of_week = static_cast<uint16_t>((kFirstWeekday[yic] + 5 * cycles + day_of_year) % 7);
  const uint16_t* starts = yic == 0 ? kLeapMonthStart : kMonthStart;
  uint32_t month = 11;
  while (month > 0 && day_of_year < starts[month]) --month;
  out->month = static_cast<uint16_t>(month + 1);
  out->day = static_cast<uint16_t>(day_of_year - starts[month] + 1);
}

void clk_ms_to_julian(uint64_t ms, clk_julian_type* out) {
  clk_secs_to_julian(static_cast<uint32_t>(ms / 1000), out);
}

uint32_t clk_julian_to_secs(const clk_julian_type* rec) {
  uint32_t years = rec->year - 1980u;
  uint32_t yic = years % 4;
  const uint16_t* starts = yic == 0 ? kLeapMonthStart : kMonthStart;
  // A month outside 1 to 12 is taken as January, which keeps the table index in range. day_of_week
  // is not read.
  uint32_t month = rec->month >= 1 && rec->month <= 12 ? rec->month - 1u : 0;
  uint64_t days = 1461ull * (years / 4) + kYearStart[yic] + starts[month] + rec->day - 1;
  uint64_t secs = ((days * 24 + rec->hour) * 60 + rec->minute) * 60 + rec->second;
  return static_cast<uint32_t>(secs - kEpochOffsetSecs);
}
