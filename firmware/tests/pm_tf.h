// The power manager's unit test: two test tasks, one for the Bluetooth client and one
// for the WLAN client, play a fixed script of power-mode votes. After each vote, and
// again when the step's wait has run out, the power manager hands the step's expected
// resource states to the verify functions here, which read each resource's real state
// back (NPA, the clock driver, the clock mux, the PMIC registers, the resource-power
// requests) and write "test result: %d" lines into the power manager's log.
#pragma once

#include <cstdint>

#include "pm.h"

constexpr uint32_t PM_TF_STEP_COUNT = 27;

// One entry of the list the test plays: a step id and an override that is only logged.
struct pm_tf_list_entry {
  uint32_t step;
  uint32_t override_value;
};

// Starts the unit test with a heap copy of `list`. The tasks start once the application
// processor's shared state has bit 0x1000 clear (checked every 10 s).
void pm_tf_main(const pm_tf_list_entry* list, uint32_t size, uint32_t loop);

// The power manager's test initialisation attaches the verification entries of the
// present, enabled resources; returns the verification table.
pm_test_entry* pm_tf_attach_test_data(pm_resource** table);
pm_test_entry* pm_tf_get_test_data_table(void);
// The 27 steps of the script.
const pm_test_step* pm_tf_step_table(void);

// The test's progress, for the harness: each client's position in the list (0
// Bluetooth, 1 WLAN), whether the tasks exist and whether the list is still held.
struct pm_tf_state {
  uint32_t position[2];
  uint32_t size;
  bool tasks_created;
  bool list_held;
  uint32_t ubsp_lpr_cnt;
  uint32_t kvt_pm_cnt;
};
pm_tf_state pm_tf_get_state(void);

// The actual-result record a verify function fills: {resource index, state, request};
// the LDO reads fill one per set.
struct pm_tf_actual {
  uint32_t resource;
  uint32_t state;
  const uint32_t* request;
};

// Verify functions (pm_tf_verify.cpp).
void pm_verify_npa_scalar(pm_resource* r);
void pm_verify_slp_clk(pm_resource* r);
void pm_verify_bt_clk(pm_resource* r);
void pm_verify_btfm_clk(pm_resource* r);
void pm_verify_bimc_clk(pm_resource* r);
void pm_verify_snoc_clk(pm_resource* r);
void pm_verify_kvt_ubsp(pm_resource* r);
void pm_verify_kvt_pm(pm_resource* r);
void pm_verify_empty(pm_resource* r);
void pm_pmic_read_ldo11(pm_resource* r);
void pm_pmic_read_ldo19(pm_resource* r);
// State reads and the frequency of a mux configuration.
void pm_query_npa_resouce_state(pm_resource* r);
void pm_query_npa_client_resource_state(pm_resource* r, const char* client_name);
void pm_query_dal_clk(pm_resource* r);
void pm_query_ldo_state(pm_resource* r);
uint32_t pm_get_clk_freq(pm_resource* r);
uint32_t pm_calc_clk_freq(const pm_clk_mux_config* config);
// The saved counters the kvt checks compare with.
uint32_t& pm_tf_ubsp_lpr_cnt(void);
uint32_t& pm_tf_kvt_pm_cnt(void);
