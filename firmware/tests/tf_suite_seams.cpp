// The suites' entries into the registration layer. Each suite replaces its pair
// or its list here when it lands; until then a pair registers nothing and a list
// holds no test, so the control tests run and pass.
#include "tf_suite_seams.h"

namespace {

int32_t nothing_yet() { return 0; }
constexpr tf_suite_pair kNotYet = {nothing_yet, nothing_yet};

}  // namespace

const tf_suite_pair tf_suite_buses = kNotYet;
const tf_suite_pair tf_suite_power = kNotYet;
const tf_suite_pair tf_suite_pmic = kNotYet;

