// Time of day in the 1.25 ms timestamp format, timestamp arithmetic and the
// calendar from 1980-01-06.
#pragma once

#include <cstdint>

// Bits 63-16: 1.25 ms periods since the epoch; bits 15-0: the fraction of a
// period in 1/49152 steps.
typedef uint64_t time_type;

struct clk_julian_type {
  uint16_t year;
  uint16_t month;        // 1-12
  uint16_t day;          // 1-31
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t day_of_week;  // 0 = Monday
};

// Run by timer_init: defines and arms the update timer.
void time_init(void);
void time_get(time_type* ts);
void time_get_ms(uint64_t* ms);
uint32_t time_get_secs(void);
uint32_t time_get_stamp(time_type* ts);

// Timestamp arithmetic.
void time_add_ticks(time_type* ts, uint64_t ticks);  // 19.2 MHz ticks
void time_add_ms(time_type* ts, uint64_t ms);
void time_add_sclk(time_type* ts, uint64_t sclk);
// Conversions in place.
void time_to_ms(time_type* ts);
void time_ms_to_ts(time_type* ms);
void time_to_sec(time_type* ts);
void time_sec_to_ts(time_type* secs);

void clk_secs_to_julian(uint32_t secs, clk_julian_type* out);
void clk_ms_to_julian(uint64_t ms, clk_julian_type* out);
uint32_t clk_julian_to_secs(const clk_julian_type* rec);
