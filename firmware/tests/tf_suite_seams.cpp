// The suites' entries into the registration layer. Each suite replaces its pair
// or its list here when it lands; until then a pair registers nothing and a list
// holds no test, so the control tests run and pass.
#include "tf_suite_seams.h"

#include "tf_kvt_power.h"

namespace {

int32_t nothing_yet() { return 0; }
constexpr tf_suite_pair kNotYet = {nothing_yet, nothing_yet};
const TF_TestCase* const kNoTests[] = {nullptr};

}  // namespace


const tf_test_list tf_list_sysdrv_timetick = {kNoTests, 0};
const tf_test_list tf_list_sysdrv_chipinfo = {kNoTests, 0};
const tf_test_list tf_list_sysdrv_gpiointctl = {kNoTests, 0};
const tf_test_list tf_list_sysdrv_dalintctl = {kNoTests, 0};
const tf_test_list tf_list_sysdrv_busywait = {kNoTests, 0};
const tf_test_list tf_list_sysdrv_tlmm = {kNoTests, 0};
const tf_test_list tf_list_sysdrv_dcvs = {kNoTests, 0};
const tf_test_list tf_list_sysdrv_clkrgm = {kNoTests, 0};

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
