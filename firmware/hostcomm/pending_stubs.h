// Devices of drivers that are not built yet, with their final ids: the chip
// information device, which the kernel's stand-in driver serves until then.
#pragma once

#include "dal_device.h"

// --- Chip information ------------------------------------------------------------------
constexpr DALDEVICEID DALDEVICEID_CHIPINFO = 0x0200006F;

#include <cstdint>

// --- Power resource graph: markers ------------------------------------------------------
void npa_define_marker(const char* name);
extern uint32_t pending_npa_markers;
