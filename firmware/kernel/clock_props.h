// Layouts of the clock device's structure properties: source rows, frequency-plan
// rows, the log defaults and the flag initialisation entries.
#pragma once

#include <cstdint>

// One "ClockSources" row; a row with source id 0 ends the table.
struct ClockSourceConfigType {
  uint32_t source, input, ref_select, pre_div, post_div, l, m, n, out_select, options;
  uint32_t freq_hz, voltage;
};
static_assert(sizeof(ClockSourceConfigType) == 12 * 4, "a source row is 12 words");

// Source option flags.
constexpr uint32_t CLOCK_SOURCE_VOTABLE = 0x1;
constexpr uint32_t CLOCK_SOURCE_MAIN_OUTPUT = 0x2;
constexpr uint32_t CLOCK_SOURCE_AUX_OUTPUT = 0x4;
constexpr uint32_t CLOCK_SOURCE_EARLY_OUTPUT = 0x8;

// One frequency-plan row; a row of frequency 0 ends the plan. The divider is in
// half units (2 = divide by 1).
struct ClockMuxConfigType {
  uint32_t freq_hz, source, divider, m, n, d, voltage, min_chip_version, chip_id, spare;
};
static_assert(sizeof(ClockMuxConfigType) == 10 * 4, "a plan row is 10 words");

struct ClockLogType {
  uint32_t log_size;
  uint32_t global_flags;
};

// "ClockInitFlags": {type, clock or power-domain name, or source id; flags}, ended
// by type 0. Types: 1 clock, 2 the clock's domain, 3 source, 4 power domain.
struct ClockFlagInitType {
  uint8_t type;
  union {
    const char* name;
    uintptr_t source;
  } target;
  uint32_t flags;
};

// "SIMClockConfig" and "UARTClockConfig", read by SetUARTBaudClock.
struct ClockSIMConfigType {
  uint32_t spare;
  uint32_t source;
  uint32_t multiplier;
};
