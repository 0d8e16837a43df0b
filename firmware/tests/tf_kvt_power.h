// What the power suites (buses, power, PMIC) show their host-side tests.
#pragma once

#include <cstdint>

#include "daltf.h"

// Persistent arbiter clients created so far in this boot (never lowered).
uint32_t tf_kvt_buses_active_clients(void);
// The buses tests whose records stand in no list, the DDR stress last; a host
// script adds them to the registry when it wants them.
const TF_TestCase* const* tf_kvt_buses_unlisted(uint32_t* count);
extern const TF_TestCase tf_kvt_stress_ddr_test;
// A DDR stress worker's error status (0 good, 0xFFFFFFFF after a failure).
uint32_t tf_kvt_stress_ddr_thread_status(uint32_t thread);

// The PMIC rails' test clients: the rail records of the PMIC driver's "PAM" target
// configuration, as the PAM walks and the rail tests read them.
struct tf_pmic_kv {
  uint32_t key, length, value;
};
struct tf_pmic_mode_record {  // one resource-power request of a mode: 9 key-value pairs
  tf_pmic_kv pairs[9];
};
static_assert(sizeof(tf_pmic_mode_record) == 108, "a mode's request record is 108 bytes");
struct tf_pmic_ldo_entry {
  const tf_pmic_mode_record* modes;  // one per mode, from mode 0
  uint8_t flag;
  uint8_t reserved[3];
};
struct tf_pmic_dependency {
  const char* name;
  uint32_t client_type;
  uint32_t reserved;
};
struct tf_pmic_rail {
  const char* resource_name;
  uint32_t highest_mode;
  uint32_t resource_attributes;
  const void* resource_data;  // tf_pmic_ldo_entry array
  const char* node_name;
  uint32_t node_attributes;
  const void* node_data;
  const tf_pmic_dependency* dependencies;
  uint32_t dependency_count;
};
struct tf_pmic_client_table {
  const tf_pmic_rail* rails;
  uint32_t count;
};
// The table, read from the PMIC target configuration on first use.
const tf_pmic_client_table& tf_pmic_test_clients(void);

// The PMIC driver's target configuration records by kind (7: the PAM rails
// {reserved, reserved, rail array, pointer to the u16 rail count}); null for a kind
// or property it does not have.
void* pm_target_config_get(uint32_t kind);

// Whether the PMIC stability cycles are running (the GPIO sweeps are quiet then).
uint8_t tf_kvt_pmic_stability_running(void);
// Repetitions the last "[KVT]pmicGpioL4Test" ran.
uint32_t tf_kvt_pmic_l4_repetitions(void);

// The resource power manager tests, in the power list's order.
constexpr uint32_t TF_KVT_RPM_TESTS = 10;
extern const TF_TestCase* const tf_kvt_rpm_tests[TF_KVT_RPM_TESTS];
// Posts every test value of every key of one resource type; 0 when every request
// got a message id.
uint32_t Pmic_Rpm_Test(uint32_t type);

// Writes the 64-bit wake-up time the resource power manager reads for an assisted
// power collapse (the sleep driver's).
void rpm_write_wakeup_time(uint32_t low, uint32_t high);
// Passes the last "[KVT]Test_RPMSetTypeTest" ran.
uint32_t tf_kvt_rpm_set_type_passes(void);
// Puts the last "[KVT]RPMPostRequestWithMultiKeyTest" made into its buffer.
uint32_t tf_kvt_rpm_multi_key_puts(void);

// The resource, bus and rail stability tests, in the power list's order.
constexpr uint32_t TF_KVT_STABILITY_TESTS = 3;
extern const TF_TestCase* const tf_kvt_stability_tests[TF_KVT_STABILITY_TESTS];
// Walks one PMIC rail's modes on its test resource (the rail cycles' step);
// false when the rail is invalid or its client could not be made.
bool tf_kvt_npa_rail_walk(uint32_t rail);
// The test resource name of a rail ("/pmic/tst_cl/..."); false for an invalid rail.
bool tf_kvt_pmic_test_resource(uint32_t rail, char* name, uint32_t size);
// The NPA tests, in the power list's order.
constexpr uint32_t TF_KVT_NPA_TESTS = 7;
extern const TF_TestCase* const tf_kvt_npa_tests[TF_KVT_NPA_TESTS];
// Driver calls of the two test nodes so far.
uint32_t tf_kvt_npa_driver_calls(void);
// Times the two test nodes were defined in this boot.
uint32_t tf_kvt_npa_node_definitions(void);
// The ULog tests, in the power list's order.
constexpr uint32_t TF_KVT_ULOG_TESTS = 5;
extern const TF_TestCase* const tf_kvt_ulog_tests[TF_KVT_ULOG_TESTS];
// Repetitions the last "[KVT]RPMUlogL4Test" ran.
uint32_t tf_kvt_ulog_l4_runs(void);
