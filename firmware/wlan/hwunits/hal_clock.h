// Bandwidth clock switching of the WLAN core and the 64-bit system-timer read
// that timestamps logs, histories and power-save events.
#pragma once

#include <cstdint>

struct tHalMacContext;

uint32_t halClock_BandwidthFromCbState(uint32_t cbState);
void halClock_SetBranch(uint32_t reg, uint32_t divider, uint32_t a, uint32_t b);
void halClock_SetRoot(uint32_t selectReg, uint32_t cfgReg, uint32_t source, uint32_t divider, uint32_t enable);
void halClock_SetBranches(uint32_t on, uint32_t bandwidth);
void halClock_SetBandwidth(tHalMacContext* pMac, uint32_t cbState);
// The bandwidth in force (0x7fffffff before the first switch).
uint32_t halClock_CurrentBandwidth(void);
// The next switch programs the clocks whatever bandwidth they last took (their
// settings were lost).
void halClock_ForgetBandwidth(void);

uint64_t halSysTimerGetTicks(void);
uint32_t halSysTimerTicksToUs(uint64_t ticks);

// Root configuration registers; each select register lies 4 bytes below.
constexpr uint32_t HAL_CLOCK_ROOTS[4] = {0xfb21b0a4, 0xfb21b0c4, 0xfb21b0e4, 0xfb21b104};
constexpr uint32_t HAL_CLOCK_BRANCHES[13] = {0xfb21b05c, 0xfb21b02c, 0xfb21b058, 0xfb21b060, 0xfb21b068,
                                             0xfb21b06c, 0xfb21b028, 0xfb21b064, 0xfb21b070, 0xfb21b078,
                                             0xfb21b080, 0xfb21b07c, 0xfb21b074};
