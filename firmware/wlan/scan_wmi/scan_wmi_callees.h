#pragma once

// The power-save look-ups of the group owner are the HAL's (hal_ps_offload.h), through
// the link manager's callees (firmware/wlan/slm/slm_callees.h).
#include "slm_callees.h"
