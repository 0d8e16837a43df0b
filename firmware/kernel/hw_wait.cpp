/*
 * Turns microsecond intervals into counter ticks and leaves the polling to the current core's
 * wait_until; the fatal form adds err_fatal on a timeout.
 */
#include "hw_wait.h"

#include "chip.h"
#include "err.h"

bool hw_wait(bool (*done)(void*), void* arg, uint32_t poll_us, uint32_t bound_us) {
  return sim::Chip::current().core().wait_until([done, arg] { return done(arg); },
                                                hw_wait_ticks(poll_us), hw_wait_ticks(bound_us));
}

bool hw_wait_polls(bool (*done)(void*), void* arg, uint32_t poll_us, uint32_t polls) {
  const uint64_t poll = hw_wait_ticks(poll_us);
  // The bound multiplies the already rounded interval, so it spans whole polls: 1 us and 1000
  // polls give 19 * 1000 = 19000 ticks, not 19200.
  return sim::Chip::current().core().wait_until([done, arg] { return done(arg); }, poll, poll * polls);
}

void hw_wait_or_fatal(const msg_const_record* site, uint32_t a1, bool (*done)(void*), void* arg,
                      uint32_t poll_us, uint32_t bound_us) {
  if (!hw_wait(done, arg, poll_us, bound_us)) err_fatal(site, a1, bound_us, 0);
}
