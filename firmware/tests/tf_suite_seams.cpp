// The suites' entries into the registration layer. Each suite replaces its pair
// or its list here when it lands; until then a pair registers nothing and a list
// holds no test, so the control tests run and pass.
#include "tf_suite_seams.h"

namespace {

int32_t nothing_yet() { return 0; }
constexpr tf_suite_pair kNotYet = {nothing_yet, nothing_yet};
const TF_TestCase* const kNoTests[] = {nullptr};

}  // namespace

const tf_suite_pair tf_suite_hwengines = kNotYet;
const tf_suite_pair tf_suite_buses = kNotYet;
const tf_suite_pair tf_suite_kernel_dal = kNotYet;
const tf_suite_pair tf_suite_power = kNotYet;
const tf_suite_pair tf_suite_systemdrivers = kNotYet;
const tf_suite_pair tf_suite_sanity = kNotYet;
const tf_suite_pair tf_suite_storage_efs = kNotYet;
const tf_suite_pair tf_suite_storage_flash = kNotYet;
const tf_suite_pair tf_suite_storage_sdcc = kNotYet;
const tf_suite_pair tf_suite_services = kNotYet;
const tf_suite_pair tf_suite_pmic = kNotYet;

const tf_test_list tf_list_stack_protection = {kNoTests, 0};
const tf_test_list tf_list_memory_utility = {kNoTests, 0};
const tf_test_list tf_list_restart_stability = {kNoTests, 0};
const tf_test_list tf_list_timer_def2 = {kNoTests, 0};
const tf_test_list tf_list_sysfeature_restart = {kNoTests, 0};
const tf_test_list tf_list_device_config = {kNoTests, 0};
