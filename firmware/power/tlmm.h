// The pin-multiplexing driver (devices 0x02000020 and 0x0200002B); its interface is
// firmware/kernel/dal_tlmm.h.
#pragma once

#include "dal_device.h"

extern const DALREG_DriverInfo DALTLMM_DriverInfo;
