// Stand-ins of the ANT radio side not built yet: the engine's radio job and the
// window jobs on the baseband. Each records its call.
#pragma once

#include <cstdint>

struct AntPendingCalls {
  uint32_t bb_start, bb_stop, windows, jobs;
  uint16_t last_priority;
  uint8_t last_duration;
};
extern AntPendingCalls ant_pending_calls;

// The engine's radio job on the reserved ANT link (engine start, stop).
void ant_bb_start(void);
void ant_bb_stop(void);
// The engine's window job (kind 0x3D, with the end job 0x3E of a mode-0 receive
// window) at a Bluetooth instant, for state 1 (transmit) or 3 (receive).
struct AntPostedJob {
  uint8_t state, mode;
  uint32_t clock, fraction;
  uint16_t duration, priority;
};
extern AntPostedJob ant_last_job;
void ant_bb_post_job(uint8_t state, uint32_t clock, uint32_t fraction, uint16_t duration, uint16_t priority,
                     uint8_t mode);
// Posts the ANT window job at the next frame with the priority and duration.
void ant_bb_post_window(uint16_t priority, uint8_t duration);
