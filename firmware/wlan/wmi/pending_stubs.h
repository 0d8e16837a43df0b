// Entries of the WMI layer's neighbours that are not built yet, at their final names
// and signatures. The handler groups log and refuse (1); the initialisation steps
// succeed unless a test asks otherwise; each records its calls in pending_wmi_calls.
#pragma once

#include <cstdint>

#include "wmi_tlv.h"

struct tHalMacContext;

// --- HAL statistics issues -------------------------------------------------------------------
// The SoftAP protection mask: the link manager's stand-in (slm_pending_stubs.h).

// --- Link manager (link manager core issue) ---------------------------------------------
// slmJobPost: the HAL's stand-in (hal_bmu.h), shared with the hardware units.


struct pending_wmi_counts {
  uint32_t bmu_traces;
};
extern pending_wmi_counts pending_wmi_calls;


// --- Neighbours of the handler groups ---------------------------------------------------------
// The HAL's power-save side: the requests built here go to its offload handlers
// (every one takes the request over but the host offload, whose request is reused).
#include "hal_ps_offload.h"

