// Stand-ins of the ANT radio side not built yet: the window jobs on the baseband
// and the frame interrupt's test counters. Each records its call.
#pragma once

#include <cstdint>

struct AntTestCounters {
  uint16_t received, errors, bit_errors, crc_errors;
  uint32_t total;
};
extern AntTestCounters ant_test_counters;

struct AntPendingCalls {
  uint32_t bb_start, bb_stop, windows;
  uint16_t last_priority;
  uint8_t last_duration;
};
extern AntPendingCalls ant_pending_calls;

// The engine's radio job on the reserved ANT link (engine start, stop).
void ant_bb_start(void);
void ant_bb_stop(void);
// Posts the ANT window job at the next frame with the priority and duration.
void ant_bb_post_window(uint16_t priority, uint8_t duration);
