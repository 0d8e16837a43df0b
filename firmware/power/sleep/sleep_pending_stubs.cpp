#include "sleep_pending_stubs.h"

#include "chip.h"
#include "oru.h"
#include "sleep.h"
#include "sleep_modes.h"

sleep_pending_counts sleep_pending_calls;

// Until the collapse is built the core only waits for its next interrupt: the
// collapse did not happen.
bool sleep_power_collapse(void) {
  ++sleep_pending_calls.collapses;
  const uint32_t was_locked = oru_int_free();
  sim::Chip::current().core().wait_for_interrupt();
  if (was_locked) oru_int_lock();
  return false;
}
void sleep_target_set_wakeup(uint64_t deadline) {
  ++sleep_pending_calls.wakeups_set;
  sleep_pending_calls.last_deadline = deadline;
}
