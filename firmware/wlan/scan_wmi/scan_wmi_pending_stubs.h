#pragma once

// The power-save look-ups of the group owner are the link manager's stand-ins
// (firmware/wlan/slm/slm_pending_stubs.h).
#include "slm_pending_stubs.h"

