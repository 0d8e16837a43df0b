// The firmware booted with a test task above the link-manager workloop; the tests
// call the link manager's operations from it.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "bt_dbg.h"
#include "diag_test_support.h"

namespace llm_test {

constexpr uint64_t kMs = 19200;  // chip clock ticks

inline diag_test::Host boot(sim::Chip& chip) {
  diag_test::boot(chip, 230);
  return diag_test::Host(chip);
}
// Runs `work` on the test task and checks that it ran to its end.
inline void on_task(diag_test::Host& host, std::function<void()> work) {
  static bool done;
  done = false;
  host.component([work] {
    work();
    done = true;
  });
  EXPECT_TRUE(done) << "the test task did not finish its work";
}
inline uint32_t fault_count() { return PFAL_DBG_GetFaultRecord() ? PFAL_DBG_GetFaultRecord()->count : 0; }
inline std::string first_fault() {
  const PFAL_DBG_FaultRecord* r = PFAL_DBG_GetFaultRecord();
  return r && r->count ? std::string(r->first_file) + ":" + std::to_string(r->first_line) : "";
}

}  // namespace llm_test
