// What the kernel and services suites share among themselves and with their
// host-side tests: the timer suite's test group, its lateness seam and entries.
#pragma once

#include <cstdint>

#include "dal_device.h"
#include "time_conv.h"
#include "timer.h"

// The legacy timer suite's test group (the stability loop's timer joins it).
extern timer_group_type tf_kvt_timer_group;

int32_t legacyTimeAddTests(void);
int32_t legacyTimeRemoveTests(void);
// Time conversions of the timer suite; format 0 time stamp, 1 ms, 2 s, 3 julian.
void legacyTimeToMs(uint64_t value, const clk_julian_type* julian, uint32_t format, uint64_t* out);
void legacyTimeFromMs(uint64_t ms, uint32_t format, uint64_t* out, clk_julian_type* julian);

// Test seam: ticks added to every lateness the concurrency test measures.
void tf_kvt_timer_force_lateness(uint32_t ticks);

// The memory-utility list's add and remove, which print the suite's lines.
int32_t services_daltf_utils_init(void);
int32_t services_daltf_utils_deinit(void);

// The string test drivers join the named devices (from tests_register_drivers).
void tf_kvt_register_string_drivers(void);
// Client contexts the string test drivers hold; a device's name through its
// copy operation (the buffer holds 41 bytes).
uint32_t tf_kvt_string_clients(void);
DALResult tf_kvt_string_copy_name(DalDeviceHandle* h, char* buffer);

// The stability loop's 16-bit generator (seed 0xACE1, taps 0, 2, 3 and 5): the
// next value, and a new start for tests.
uint16_t tf_kvt_lfsr_next(void);
void tf_kvt_lfsr_seed(uint16_t seed);
// When the TCXO restart test armed its timer (system timer ticks).
uint64_t tf_kvt_tcxo_armed_ticks(void);
