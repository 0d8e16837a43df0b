// Temporary versions of rate adaptation's callees whose own work is not built yet (the
// shutdown word).
#pragma once

#include <cstdint>

struct tHalMacContext;

// The WLAN subsystem's shutdown word (non-zero while WLAN goes down).
extern volatile uint32_t gWlanSubsysShutdown;
inline bool ra_WlanShutdownFlag() { return gWlanSubsysShutdown != 0; }
