// Helpers of the sleep tests that boot the whole image.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "chip.h"
#include "diag_test_support.h"

#include "npa.h"
#include "pm.h"
#include "sleep.h"

namespace sleep_test {

// Lines of a log that contain `part`.
inline size_t count(const std::vector<std::string>& log, const std::string& part) {
  size_t n = 0;
  for (const auto& l : log) n += l.find(part) != std::string::npos;
  return n;
}

// The power manager keeps the processor's latency limit while a radio votes active
// (WLAN's start-up calibration leaves its vote so): Bluetooth and WLAN vote inactive
// (on the core).
inline void radios_idle() {
  pm_vote_power_mode(0x00000002, 0xFFFF);
  pm_vote_power_mode(0x10000002, 0xFFFF);
}

// Runs `work` on the component task and returns once it is done and (with `awake`) the
// core is not powered down (at most `max_ticks` of virtual time). Unlike the diag host's pump it does not wait for the firmware to
// settle: a core that power-collapses has the Bluetooth clock unit's alarm pending at
// every wake-up, so it never leaves only periodic timers.
inline void component(sim::Chip& chip, std::function<void()> work, uint64_t max_ticks = 19200 * 1000,
                      bool awake = true) {
  static bool done;
  static std::function<void()> job;
  done = false;
  job = std::move(work);
  diag_test::component_work() = [] {
    job();
    done = true;
  };
  chip.interrupts().pulse(diag_test::kComponentLine);
  if (awake)
    chip.run_until([] { return done && !sim::Chip::current().spm().powered_down(); }, max_ticks);
  else
    chip.run_until([] { return done; }, max_ticks);
}

}  // namespace sleep_test
