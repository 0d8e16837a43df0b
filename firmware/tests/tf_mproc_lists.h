// The inter-processor test lists that the suite control tests add and remove by
// keyword, each defined in its own suite file.
#pragma once

#include "tf_suite_seams.h"

extern const tf_test_list tf_mproc_smdl_list;       // the seven SMD-lite port tests
extern const tf_test_list tf_mproc_smem_item_list;  // "[KVT]SmemGetMemItem"
extern const tf_test_list tf_mproc_smem_log_list;   // the two log write-and-verify tests
extern const tf_test_list tf_mproc_smsm_list;       // the state-bit and callback tests
extern const tf_test_list tf_mproc_spinlock_list;   // the leading and contending spinlock tests
extern const tf_test_list tf_mproc_hxp_svc_list;    // the four test-service tests
extern const tf_test_list tf_mproc_hxp_clnt_list;   // the ten message-protocol client tests
extern const tf_test_list tf_mproc_kpi_svc_list;    // the two KPI-service tests
extern const tf_test_list tf_mproc_kpi_clnt_list;   // the two KPI client tests

// Virtual time a test waits for another processor at most, in microseconds.
constexpr uint32_t MPROC_WAIT_BOUND_US = 60000000;
// Waits for done(arg) on the chip's bounded wait; past the bound prints
// "[KVT]Timed out waiting for <what>" and returns false.
bool mproc_wait_for(const char* what, bool (*done)(void*), void* arg, uint32_t poll_us);
