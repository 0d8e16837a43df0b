// Calls of the sleep framework into the power collapse ("cpu_vdd") that is not
// built yet, with their final names and signatures (see sleep_modes.h). Each
// temporary version records the call and succeeds.
#pragma once

#include <cstdint>

struct sleep_pending_counts {
  uint32_t collapses;
  uint32_t wakeups_set;
  uint64_t last_deadline;
};
extern sleep_pending_counts sleep_pending_calls;
