#include "sleep_pending_stubs.h"

#include "chip.h"
#include "oru.h"
#include "sleep.h"
#include "sleep_modes.h"

sleep_pending_counts sleep_pending_calls;

// Until the collapse is built the core only waits for its next interrupt.
void cpu_vdd_enter_headswitched(uint64_t deadline) {
  ++sleep_pending_calls.cpu_vdd_enters;
  sleep_stats_set_duration(0, 1);
  sleep_pending_calls.last_deadline = deadline;
  const uint32_t was_locked = oru_int_free();
  sim::Chip::current().core().wait_for_interrupt();
  if (was_locked) oru_int_lock();
}
void cpu_vdd_enter_handshake(uint64_t deadline) { cpu_vdd_enter_headswitched(deadline); }
void cpu_vdd_exit(void) {
  ++sleep_pending_calls.cpu_vdd_exits;
  sleep_stats_set_duration(2, 1);
}
