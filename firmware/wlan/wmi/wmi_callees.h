// The WMI layer's includes of its neighbours' declarations (no stand-in is left here).
#pragma once

#include <cstdint>

#include "wmi_tlv.h"

struct tHalMacContext;

// --- HAL statistics issues -------------------------------------------------------------------
// The SoftAP protection mask: the link manager's (slm_ap.h, through slm_callees.h).

// --- Link manager (link manager core issue) ---------------------------------------------
// slmJobPost: the HAL's stand-in (hal_bmu.h), shared with the hardware units.



// --- Neighbours of the handler groups ---------------------------------------------------------
// The HAL's power-save side: the requests built here go to its offload handlers
// (every one takes the request over but the host offload, whose request is reused).
#include "hal_ps_offload.h"

