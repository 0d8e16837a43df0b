// The SoftAP's beacon entries record their calls here (name and arguments), for the
// start-up and life-cycle tests.
#pragma once

#include <cstdint>

#include "pwrsave_bss.h"   // the BSS power state (PwrSave_IsBssPwrActive)
#include "pwrsave_lock.h"  // the power-save timestamps
#include "slm_coex.h"  // the coexistence entries the modules below call
#include "slm_ap.h"    // the SoftAP entries the modules below call
#include "slm_main.h"

struct SlmPendingCall {
  const char* name;
  uint32_t args[4];
};
constexpr uint32_t SLM_PENDING_KEPT = 256;
struct SlmPendingRecord {
  uint32_t count;
  SlmPendingCall calls[SLM_PENDING_KEPT];
};
extern SlmPendingRecord slm_pending_calls;
// The names recorded from call `from` on, in order.
uint32_t slm_pending_count(const char* name, uint32_t from = 0);
const SlmPendingCall* slm_pending_last(const char* name);
void slm_pending_trace(const char* name, uint32_t a0 = 0, uint32_t a1 = 0);


// A test hook: run on the MTP by slm_test::post_pending_job's job.
struct SlmPendingSteer {
  void (*onJob)(void);
};
extern SlmPendingSteer slm_pending_steer;

// The off-channel arbiter's P2P group-owner lookups and single-absence wait are the
// HAL's (hal_ps_offload.h).
#include "hal_ps_offload.h"
