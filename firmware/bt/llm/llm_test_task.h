// Work for the test task of a booted image (diag_test::boot with a priority above
// the link-manager workloop): firmware code runs on the firmware's tasks only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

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

// The same within 100 ms of virtual time, as a test expectation.
inline void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(run_on_test_task(chip, std::move(work), 100 * 19200));  // 19.2 MHz ticks
}

// The events of one code among those a host received.
template <typename Event>
std::vector<Event> of_code(const std::vector<Event>& events, uint8_t code) {
  std::vector<Event> out;
  for (const Event& e : events)
    if (!e.empty() && e[0] == code) out.push_back(e);
  return out;
}

}  // namespace llm_test
