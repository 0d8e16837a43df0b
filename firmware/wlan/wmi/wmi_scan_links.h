// The scan engine's entries that the WMI layer reaches. The scan engine
// (firmware/wlan/scan_wmi) sits above it, so the references are weak: every image links
// it (firmware/image names them); a program without it would have them null.
#pragma once

#include <cstdint>

struct tHalMacContext;

// Suspends the scan scheduler of the firmware's scan module (for `ms`, 0 = until
// enabled) and ends the suspension; 1 without a scan module.
__attribute__((weak)) uint32_t WLANSCANSCHED_DisableScanScheduler(tHalMacContext* pMac, uint32_t requestor,
                                                                  uint32_t ms);
__attribute__((weak)) uint32_t WLANSCANSCHED_EnableScanScheduler(tHalMacContext* pMac, uint32_t requestor);
