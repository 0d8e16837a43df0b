// Calls of the sleep framework into the sleep entry's hardware steps that are not
// built yet, with their final names and signatures (see sleep_modes.h). Each
// temporary version records the call and succeeds.
#pragma once

#include <cstdint>

struct sleep_pending_counts {
  uint32_t cpu_vdd_inits;
  uint32_t cpu_vdd_enters;
  uint32_t cpu_vdd_exits;
  uint32_t cxo_inits;
  uint32_t cxo_enters;
  uint32_t rpm_enters;
  uint32_t rpm_exits;
  uint64_t last_deadline;
};
extern sleep_pending_counts sleep_pending_calls;
