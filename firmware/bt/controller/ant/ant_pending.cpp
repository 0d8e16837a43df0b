/*
 * Counts each call and keeps the latest arguments, driving no radio itself. Nothing here resets
 * the counters, so they add up until a reader clears them.
 */
#include "ant_pending.h"

#include "ant.h"

AntPendingCalls ant_pending_calls;

void ant_bb_start(void) { ++ant_pending_calls.bb_start; }
void ant_bb_stop(void) { ++ant_pending_calls.bb_stop; }
void ant_bb_post_window(uint16_t priority, uint8_t duration) {
  ++ant_pending_calls.windows;
  ant_pending_calls.last_priority = priority;
  ant_pending_calls.last_duration = duration;
}

AntPostedJob ant_last_job;
void ant_bb_post_job(uint8_t state, uint32_t clock, uint32_t fraction, uint16_t duration, uint16_t priority,
                     uint8_t mode) {
  ++ant_pending_calls.jobs;
  ant_last_job = {state, mode, clock, fraction, duration, priority};
  // Code that polls ant_bb.state sees the posted window as active.
  ant_bb.state = state;
}
