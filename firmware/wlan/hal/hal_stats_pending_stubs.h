// The statistics, filter, power, peer and indication messages reach power save's RSSI,
// suspend filters and NoA start through this header.
#pragma once

#include <cstdint>

#include "hal_ps_offload.h"
