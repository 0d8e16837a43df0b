// Temporary versions of what the suites call in drivers that do not exist yet.
#include "tf_suite_seams.h"

#include "tf_kvt_power.h"

// The PMIC driver has no target configuration records yet: every kind reads as
// missing, so the PMIC rails' test-client table is empty.
uint32_t tf_pending_pm_target_config_calls;
void* pm_target_config_get(uint32_t) {
  ++tf_pending_pm_target_config_calls;
  return nullptr;
}

// The sleep driver does not write the wake-up time yet: the call is recorded.
uint64_t tf_pending_rpm_wakeup_time;
void rpm_write_wakeup_time(uint32_t low, uint32_t high) {
  tf_pending_rpm_wakeup_time = uint64_t{high} << 32 | low;
}
