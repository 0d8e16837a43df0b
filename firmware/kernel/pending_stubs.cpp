#include "pending_stubs.h"

#include <stdarg.h>
#include <string.h>

#include <cstring>

#include "chip.h"
#include "chip_io.h"
#include "txt.h"

#include "dal_device.h"
#include "err.h"

pending_dal_counts pending_dal_calls;

// --- Boot-time neighbours ---------------------------------------------------------------
pending_boot_counts pending_boot_calls;
void dog_hw_start(void) { ++pending_boot_calls.dog_hw_start; }
