// Work for the test task of a booted image (diag_test::boot with a priority above
// the link-manager workloop): firmware code runs on the firmware's tasks only.
#pragma once

#include <cstdint>
#include <functional>

#include "diag_test_support.h"

namespace llm_test {

// Runs `work` on the test task; true when it finished within `bound` ticks.
inline bool run_on_test_task(sim::Chip& chip, std::function<void()> work, uint64_t bound) {
  static bool done;
  done = false;
  diag_test::component_work() = [work] {
    work();
    done = true;
  };
  chip.interrupts().pulse(diag_test::kComponentLine);
  chip.run_until([] { return done; }, bound);
  return done;
}

}  // namespace llm_test
