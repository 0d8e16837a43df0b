// The diag service's own commands: message, log and event mask settings (plain
// and per stream), log on demand, statistics, the time-stamped echo, framing and
// drain control, the registration listing, delayed-response wrapping and the
// traffic stress test.
//
// Statistics codes of subsystem 18 (each answers the 4-byte header and one u32):
//   5121  log records allocated in the diag buffer
//   5122  log record allocations that failed
//   5123  message records allocated
//   5124  message record allocations that failed
//   5125  delayed responses allocated
//   5126  delayed response allocations that failed
//   5127  clears the failed log allocations, then answers them (0)
//   5128  clears the failed message allocations, then answers them (0)
//   5129  clears the failed delayed-response allocations, then answers them (0)
//   5130  event records allocated (stream 1)
//   5131  events lost on stream 1 since start
//   5132  events lost on stream 1 since the last report
//   5133  transmit items the data port could not get
//   5134  request packets dropped by the transport (incomplete copies)
#pragma once

#include <cstdint>

// Registers the built-in tables (the diag task's initialisation).
void diagdiag_tbl_init(void);
// Registers subsystem 50 (once, after the diag task has started).
void diagdiag_ssid50_tbl_init(void);

// The stress test's request: header, u32 number of tasks N, N descriptions.
struct diagdiag_stress_desc {
  uint32_t kind;    // DIAGDIAG_STRESS_*
  uint32_t count;   // items the task produces
  uint32_t arg;     // argument count, payload bytes or log length, by kind
  uint32_t gap_ms;  // pause between items (0: none)
};
constexpr uint32_t DIAGDIAG_STRESS_MSG = 0;         // messages with arg (0-3) arguments
constexpr uint32_t DIAGDIAG_STRESS_MSG_VAR = 1;     // messages with arg (up to 9) arguments
constexpr uint32_t DIAGDIAG_STRESS_MSG_KSR = 2;     // compressed messages, arg (0-3) arguments
constexpr uint32_t DIAGDIAG_STRESS_LOG = 3;         // log records of arg payload bytes
constexpr uint32_t DIAGDIAG_STRESS_EVENT = 4;       // events without payload
constexpr uint32_t DIAGDIAG_STRESS_EVENT_PAYLOAD = 5;  // events with arg payload bytes
constexpr uint16_t DIAGDIAG_STRESS_LOG_CODE = 0x1000;  // equipment 1, item 0
constexpr uint32_t DIAGDIAG_STRESS_EVENT_ID = 1000;
constexpr uint16_t DIAGDIAG_STRESS_SSID = 18;  // the messages' subsystem id

void* diagdiag_stress_test(void* request, uint16_t length);
// Stress records not yet freed: tasks running or finished but not yet collected.
uint32_t diagdiag_stress_held(void);
