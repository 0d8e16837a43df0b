// Tests of the hardware models without firmware: virtual time moved forward with the
// models' events fired at their own ticks.
#pragma once

#include <cstdint>

#include "chip_clock.h"

namespace sim_test {

inline void run_events_to(sim::Clock& c, uint64_t tick) {
  uint64_t at;
  while (c.next_event(&at) && at <= tick) {
    c.advance_to(at);  // never moves time back
    c.fire_due();
  }
  c.advance_to(tick);
}
inline void run_events_for(sim::Clock& c, uint64_t ticks) { run_events_to(c, c.now() + ticks); }

}  // namespace sim_test
