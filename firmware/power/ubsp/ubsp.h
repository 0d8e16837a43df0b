// Service entries of the low-power image that the main image calls in its own
// context (allocator of the shared CMEM records, stack guard, vector table mode,
// program-trace unit).
#pragma once

#include <cstdint>

#include "ubsp_layout.h"

// Sets up the shared pool of size bytes (rounded up to 4) and zeroes it.
void ubsp_cmem_init(uint32_t size);
// The record of id (0-11): allocated once, then the same CMEM address for every
// caller. Exhausting the pool is fatal.
uint32_t ubsp_cmem_alloc(uint32_t size, uint32_t id);

// Builds the image's request table from the power-manager buffer (CMEM record 11).
void ubsp_pm_requests_init(void);
// Takes the next acknowledgement from the resource-power processor's channel and
// returns its message id; with no_wait set, -1 when none is there.
int32_t ubsp_rpm_read_ack(uint32_t no_wait);

void stack_protect_init(void);
[[noreturn]] void stack_check_fail(void);

// Builds the RAM vector table for mode 0 (uBSP) or 1 (DDR) when it changes.
void ubsp_set_vector_mode(uint32_t mode);
// The loader's step: the image's code at its CMEM addresses (the hardware reset
// vector 0xFB280000 and the uBSP-mode reset stub), so that a reset with the reset
// base at CMEM runs the image's reset code.
void ubsp_place_code(void);

uint32_t ubsp_trace_start(void);
uint32_t ubsp_trace_stop(void);
// After power collapse: programs the trace unit again when it was on.
void ubsp_trace_resume(void);
