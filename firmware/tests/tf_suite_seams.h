// Where the suites meet the registration layer: the add and remove pair of every
// row of the suite table, and the named lists the control tests of this layer add
// and remove. A pair registers nothing and a list is empty until its suite fills it.
#pragma once

#include <cstdint>

#include "daltf.h"

typedef int32_t (*tf_suite_fn)(void);
struct tf_suite_pair {
  tf_suite_fn add;
  tf_suite_fn remove;
};

// Rows of the suite table served by the suites themselves.
extern const tf_suite_pair tf_suite_hwengines;
extern const tf_suite_pair tf_suite_buses;
extern const tf_suite_pair tf_suite_kernel_dal;
extern const tf_suite_pair tf_suite_mproc;
extern const tf_suite_pair tf_suite_power;
extern const tf_suite_pair tf_suite_systemdrivers;
extern const tf_suite_pair tf_suite_sanity;
extern const tf_suite_pair tf_suite_storage_efs;
extern const tf_suite_pair tf_suite_storage_flash;
extern const tf_suite_pair tf_suite_storage_sdcc;
extern const tf_suite_pair tf_suite_services;
extern const tf_suite_pair tf_suite_pmic;
extern const tf_suite_pair tf_suite_kdss;

struct tf_test_list {
  const TF_TestCase* const* tests;
  uint32_t count;
};

// Lists the control tests of this layer add and remove.
extern const tf_test_list tf_list_stack_protection;    // the two stack-protection tests
extern const tf_test_list tf_list_memory_utility;      // the memory-utility tests
extern const tf_test_list tf_list_restart_stability;   // the two restart stability tests
extern const tf_test_list tf_list_timer_def2;          // "[KVT]TimerDef2"
extern const tf_test_list tf_list_sysfeature_restart;  // the system-feature restart tests
extern const tf_test_list tf_list_device_config;       // the device-configuration tests

// Lists the services and system-driver control tests add and remove by keyword.
extern const tf_test_list tf_list_legacy_time;    // "time": the seven legacy timer tests
extern const tf_test_list tf_list_diag_service;   // "diag": the six diag tests
// "utils" is tf_list_memory_utility.
extern const tf_test_list tf_list_sysdrv_timetick;
extern const tf_test_list tf_list_sysdrv_chipinfo;
extern const tf_test_list tf_list_sysdrv_gpiointctl;
extern const tf_test_list tf_list_sysdrv_dalintctl;
extern const tf_test_list tf_list_sysdrv_busywait;
extern const tf_test_list tf_list_sysdrv_tlmm;
extern const tf_test_list tf_list_sysdrv_dcvs;
extern const tf_test_list tf_list_sysdrv_clkrgm;

// The low-power image's entry-counter read, a record of the buses list.
extern const TF_TestCase tf_kvt_ubsp_counter_test;
