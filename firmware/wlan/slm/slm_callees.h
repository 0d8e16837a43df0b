// The link manager's callees in other modules, in one include: power save's BSS
// state and timestamps, the coexistence and SoftAP entries, the job and message
// doors, and the HAL's off-channel lookups.
#pragma once

#include "pwrsave_bss.h"   // the BSS power state (PwrSave_IsBssPwrActive)
#include "pwrsave_lock.h"  // the power-save timestamps
#include "slm_coex.h"      // the coexistence entries
#include "slm_ap.h"        // the SoftAP entries
#include "slm_main.h"

// The off-channel arbiter's P2P group-owner lookups and single-absence wait are the
// HAL's (hal_ps_offload.h).
#include "hal_ps_offload.h"
