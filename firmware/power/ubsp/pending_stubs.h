// Parts of the low-power image that are not built yet, with their final names and
// signatures. Each temporary version records the call.
#pragma once

#include <cstdint>

#include "ubsp_err.h"

// --- The image's RAM log "ubsp_ulog" ----------------------------------------------
// Until its CMEM log exists, lines are only counted.
void ubsp_ulog_printf(uint32_t nargs, const char* format, ...);

// --- The WLAN path of the stay ---------------------------------------------------
void ubsp_wlan_enter(void);
void ubsp_wlan_exit(void);

// --- The jump to the reset entry -------------------------------------------------
// The processor's jump to the reset vector that the reset code takes on; the
// simulated core's reset into the image's reset code is not there yet, so the
// stand-in stops the core with "JumpToDDR" and the address.
[[noreturn]] void ubsp_jump_to_vector(uint32_t address);

struct ubsp_pending_counts {
  uint32_t ubsp_ulog_printf;
  uint32_t ubsp_wlan_enter;
  uint32_t ubsp_wlan_exit;
  uint32_t ubsp_jump_to_vector;
};
extern ubsp_pending_counts ubsp_pending_calls;
