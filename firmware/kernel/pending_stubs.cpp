#include "pending_stubs.h"

#include <stdarg.h>
#include <string.h>

#include <cstring>

#include "chip.h"
#include "chip_io.h"
#include "txt.h"

#include "dal_device.h"
#include "err.h"

// While the main image runs, the run-time abort ends here.
void ubsp_err_signal(void) {
  static const msg_const_record desc = {289, MSG_SSID_DFLT, MSG_LEGACY_FATAL,
                                        "Signal Raised!(DDR mode)", "ubsp_err"};
  err_fatal(&desc, 0, 0, 0);
}

pending_dal_counts pending_dal_calls;

// --- Boot-time neighbours ---------------------------------------------------------------
pending_boot_counts pending_boot_calls;
void dog_hw_start(void) { ++pending_boot_calls.dog_hw_start; }
