// Parts of the low-power image that are not built yet, with their final names and
// signatures. Each temporary version records the call. None is pending now.
#pragma once

#include <cstdint>

#include "ubsp_err.h"
#include "ubsp_wlan.h"
