// Parts of the low-power image that are not built yet, with their final names and
// signatures. Each temporary version records the call.
#pragma once

#include <cstdint>

#include "ubsp_err.h"

// --- The WLAN path of the stay ---------------------------------------------------
void ubsp_wlan_enter(void);
void ubsp_wlan_exit(void);

struct ubsp_pending_counts {
  uint32_t ubsp_wlan_enter;
  uint32_t ubsp_wlan_exit;
};
extern ubsp_pending_counts ubsp_pending_calls;
